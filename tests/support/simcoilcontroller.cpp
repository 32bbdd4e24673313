/*
 * Holds both ends of a raw pseudo-terminal and gathers what is written to the slave. Nothing reads
 * in the background: bytes move from the master into m_heard only when a caller asks or the line
 * closes.
 */
#include "simcoilcontroller.h"

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

SimCoilController::SimCoilController()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios tio{};
    if (tcgetattr(m_slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        tcsetattr(m_slave, TCSANOW, &tio);
    }
    // Non-blocking, so that drain() ends on an empty line instead of hanging in read().
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_portName = QString::fromLocal8Bit(name);
}

SimCoilController::~SimCoilController()
{
    vanish();
}

void SimCoilController::drain()
{
    if (m_master < 0)
        return;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof(buf));
        if (n <= 0)
            break;
        m_heard.append(buf, int(n));
    }
}

QByteArray SimCoilController::received()
{
    drain();
    return m_heard;
}

bool SimCoilController::waitForBytes(int n, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        drain();
        if (m_heard.size() >= n)
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

void SimCoilController::vanish()
{
    // Bytes still queued would be lost with the close; received() can return them afterwards.
    drain();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Marks both ends closed, so a repeated call, as from the destructor, closes nothing.
    m_master = m_slave = -1;
}
