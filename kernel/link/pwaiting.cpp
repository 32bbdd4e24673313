#include "kernel/link/pwaiting.h"

#include <QEventLoop>
#include <QTimer>

PWaiting::PWaiting(QObject* parent)
    : QObject(parent)
{
}

void PWaiting::prepare()
{
    m_waiting = true;
    m_result = false;
    m_completed = false;
    m_clock.start();
    disconnect(this, nullptr, nullptr, nullptr);
}

void PWaiting::wait(int ms)
{
    m_waiting = true;
    m_result = false;
    m_completed = false;
    m_clock.start();
    if (ms > 0) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(ms);
        QEventLoop* outer = m_loop;
        m_loop = &loop;
        loop.exec(QEventLoop::AllEvents);
        m_loop = outer;
    }
    m_waiting = false;
}

void PWaiting::completeProcess(bool success)
{
    m_waiting = false;
    m_completed = true;
    m_result = success;
    if (m_loop)
        m_loop->quit();
}
