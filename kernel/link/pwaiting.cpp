#include "kernel/link/pwaiting.h"

#include <QCoreApplication>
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
        // The thread sleeps until an event comes; the limit's own timer event is the last one
        // it needs. Not a QEventLoop: entering one drops a quit the application has posted, and
        // a program closed during the wait would then never end.
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        limit.start(ms);
        while (m_waiting && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_waiting = false;
}

void PWaiting::completeProcess(bool success)
{
    m_waiting = false;
    m_completed = true;
    m_result = success;
}
