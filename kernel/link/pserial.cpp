#include "kernel/link/pserial.h"

#include "kernel/link/linetime.h"
#include "kernel/link/protocol.h"
#include "kernel/link/pwaiting.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>

PSerial::PSerial(QObject* parent)
    : QThread(parent)
{
}

PSerial::~PSerial()
{
    close();
    // The worker looks at its stop flag at least every cycle; a port that is still opening
    // must not outlive the object that owns its thread.
    if (isRunning())
        wait();
}

void PSerial::setSettings(const P_SerialSettings* settings)
{
    if (settings)
        m_settings = *settings;
}

QSerialPort::SerialPortError PSerial::lastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

QString PSerial::lastErrorString() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastErrorString;
}

void PSerial::setError(QSerialPort::SerialPortError error, const QString& text)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = error;
    m_lastErrorString = text;
}

bool PSerial::sendCommand(quint8 code, int quietAfterMs)
{
    queueCommand(code, quietAfterMs);
    return true;
}

bool PSerial::sendData(const char* data, int length)
{
    if (length < 0 || (length > 0 && !data))
        return false;
    if (length > 0)
        queueData(QByteArray(data, length));
    return true;
}

quint64 PSerial::queueCommand(quint8 code, int quietAfterMs)
{
    Outgoing package{makeCommandPackage(code), qMax(0, quietAfterMs)};
    QMutexLocker lock(&m_queueMutex);
    package.number = ++m_lastQueued;
    m_queue.append(std::move(package));
    return m_lastQueued;
}

quint64 PSerial::queueData(const QByteArray& data)
{
    if (data.isEmpty())
        return 0;
    Outgoing package{data, 0};
    QMutexLocker lock(&m_queueMutex);
    package.number = ++m_lastQueued;
    m_queue.append(std::move(package));
    return m_lastQueued;
}

PSerial::Withdrawn PSerial::withdraw(const QList<quint64>& numbers)
{
    Withdrawn w;
    QMutexLocker lock(&m_queueMutex);
    for (const quint64 n : numbers) {
        if (n == 0)
            continue;
        const auto at = std::find_if(m_queue.begin(), m_queue.end(), [n](const Outgoing& p) { return p.number == n; });
        if (at != m_queue.end()) {
            m_queue.erase(at);
            ++w.dropped;
        } else if (n <= m_lastTaken) {
            ++w.handed;
        }
    }
    return w;
}

quint64 PSerial::lastQueued() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_lastQueued;
}

qint64 PSerial::leftLineAtMs(quint64 queued) const
{
    QMutexLocker lock(&m_queueMutex);
    if (queued > m_lastGone)
        return -1;
    // The first entry at or after it: its own time, or, where it has aged out of the list, the
    // oldest time known (later than its own).
    const auto at = std::lower_bound(m_goneTimes.begin(), m_goneTimes.end(), queued,
                                     [](const std::pair<quint64, qint64>& e, quint64 n) { return e.first < n; });
    return at == m_goneTimes.end() ? m_lastGoneAtMs : at->second;
}

void PSerial::noteGone()
{
    constexpr std::size_t Kept = 4096;
    if (!m_goneTimes.empty() && m_goneTimes.back().first >= m_lastGone)
        return;
    m_goneTimes.emplace_back(m_lastGone, m_lastGoneAtMs);
    while (m_goneTimes.size() > Kept)
        m_goneTimes.pop_front();
}

int PSerial::queuedCount() const
{
    QMutexLocker lock(&m_queueMutex);
    return int(m_queue.size());
}

bool PSerial::isPortOpen() const
{
    QMutexLocker lock(&m_stopMutex);
    return m_portOpen && !m_stop;
}

bool PSerial::stopRequested() const
{
    QMutexLocker lock(&m_stopMutex);
    return m_stop;
}

bool PSerial::open(const QString& portName)
{
    close();
    m_portName = portName;

    PWaiting waiting;
    waiting.prepare();
    connect(this, &PSerial::serialPortOpened, &waiting, &PWaiting::completeProcess);

    // A close() before the timer fires voids this start.
    const quint64 token = ++m_startToken;
    QTimer::singleShot(StartDelayMs, this, [this, token] {
        if (token == m_startToken)
            beginStep1();
    });
    waiting.wait(OpenTimeoutMs);

    // A close() that came while waiting has already told the worker to stop.
    const bool opened = waiting.result() && isPortOpen();
    if (!opened)
        close();
    return opened;
}

bool PSerial::close()
{
    {
        QMutexLocker lock(&m_stopMutex);
        m_stop = true;
    }
    ++m_startToken;
    if (QThread::currentThread() != this)
        wait(QDeadlineTimer(CloseTimeoutMs));
    return true;
}

void PSerial::stop()
{
    QMutexLocker lock(&m_stopMutex);
    m_stop = true;
}

void PSerial::beginStep1()
{
    if (isRunning())
        return;
    {
        // Cleared here, before the thread exists, so that a stop requested while the port is
        // still opening is seen by the worker once it has opened the port.
        QMutexLocker lock(&m_stopMutex);
        m_stop = false;
        m_portOpen = false;
    }
    m_runSettings = m_settings;
    m_runPortName = m_portName;
    start(QThread::InheritPriority);
}

bool PSerial::takeNext(Outgoing* package, qint64* waitMs)
{
    QMutexLocker lock(&m_queueMutex);
    if (m_queue.isEmpty())
        return false;
    if (m_quietUntilMs >= 0) {
        const qint64 left = m_quietUntilMs - m_lineClock.elapsed();
        if (left > 0) {
            if (waitMs)
                *waitMs = left;
            return false;
        }
        m_quietUntilMs = -1;
    }
    *package = m_queue.takeFirst();
    m_lastTaken = package->number;
    return true;
}

void PSerial::writePackage(QSerialPort& port, const Outgoing& package, int waitMs)
{
    if (const int delay = m_writeDelayMs.exchange(0); delay > 0)
        QThread::msleep(ulong(delay));
    const auto gone = [this, &package](qint64 lineMs) {
        QMutexLocker lock(&m_queueMutex);
        m_lastGone = package.number;
        m_lastGoneAtMs = PLineTime::nowMs() + lineMs;
        noteGone();
    };
    if (port.write(package.bytes) < 0) {
        gone(0);
        return;
    }
    port.waitForBytesWritten(waitMs);
    // Written means handed to the driver: the bytes still take their line time to leave.
    const qint64 line = qMax<qint64>(0, PLineTime::ms(m_runSettings, package.bytes.size()));
    gone(line);
    if (package.quietAfterMs > 0)
        m_quietUntilMs = m_lineClock.elapsed() + line + package.quietAfterMs;
}

void PSerial::flushQueue(QSerialPort& port)
{
    QElapsedTimer clock;
    clock.start();
    Outgoing package;
    while (clock.elapsed() < FlushOnStopMs) {
        qint64 wait = 0;
        if (!takeNext(&package, &wait)) {
            if (wait <= 0)
                break;
            // The pause after a stop holds here too, within the time the flush has.
            QThread::msleep(ulong(qMin<qint64>(wait, qMax<qint64>(1, FlushOnStopMs - clock.elapsed()))));
            continue;
        }
        const int left = int(FlushOnStopMs - clock.elapsed());
        writePackage(port, package, qBound(1, left, WriteWaitMs));
        if (port.error() != QSerialPort::NoError && port.error() != QSerialPort::TimeoutError)
            break;
    }
    // Whatever the port still buffers gets the rest of the time to leave.
    while (port.bytesToWrite() > 0 && clock.elapsed() < FlushOnStopMs) {
        if (!port.waitForBytesWritten(qBound(1, int(FlushOnStopMs - clock.elapsed()), WriteWaitMs)))
            break;
    }
}

void PSerial::run()
{
    QSerialPort port;
    port.setPortName(m_runPortName);
    const P_SerialSettings s = m_runSettings;
    const bool configured = port.setBaudRate(s.baudRate, QSerialPort::AllDirections)
        && port.setDataBits(QSerialPort::DataBits(s.dataBits)) && port.setParity(QSerialPort::Parity(s.parity))
        && port.setStopBits(QSerialPort::StopBits(s.stopBits))
        && port.setFlowControl(QSerialPort::FlowControl(s.flowControl));
    const bool opened = configured && port.open(QIODevice::ReadWrite);
    setError(port.error(), port.errorString());

    bool keep = false;
    if (opened) {
        QMutexLocker lock(&m_stopMutex);
        keep = !m_stop; // close() may have come while the port was opening
        m_portOpen = keep;
        if (!keep)
            m_stop = true;
    }
    if (!keep) {
        if (port.isOpen())
            port.close();
        {
            QMutexLocker lock(&m_stopMutex);
            m_stop = true;
            m_portOpen = false;
        }
        emit serialPortOpened(false);
        return;
    }

    {
        // Packages queued before the port opened are not sent.
        QMutexLocker lock(&m_queueMutex);
        m_queue.clear();
        m_lastGone = m_lastQueued;
        m_lastGoneAtMs = PLineTime::nowMs();
        noteGone();
    }
    // Nor is anything taken that reached the port before this opening (the late answer to a
    // command sent at another rate, still in the driver's or the adapter's buffer): it would be
    // read as the answer to the next command.
    port.clear(QSerialPort::Input);
    emit serialPortOpened(true);

    bool lost = false;
    int failedReads = 0; // a hung-up line reports a read error at once, every time
    Outgoing package;
    m_quietUntilMs = -1;
    m_lineClock.start();
    bool streaming = false; // the last cycle read something
    while (!stopRequested()) {
        bool gotData = false;
        if (streaming) {
            // More is on its way: one sleep lets the next slice gather, then it is read.
            QThread::msleep(GatherMs);
        } else if ((port.waitForReadyRead(ReadWaitMs) || port.bytesAvailable() > 0)
                   && port.bytesAvailable() < GatherBytes) {
            QThread::msleep(GatherMs);
        }
        // Whatever the line brought before `seen` is taken in now: this chunk and the ones
        // before it hold every byte that had come by then.
        const qint64 seen = PLineTime::nowMs();
        port.waitForReadyRead(0);
        if (port.bytesAvailable() > 0) {
            const QByteArray chunk = port.readAll();
            if (!chunk.isEmpty()) {
                gotData = true;
                emit serialReceived(chunk, seen);
            }
        }
        // Published after the chunk was handed on: a reader that sees this time has the chunk
        // in its queue.
        m_lineSeenMs.store(seen, std::memory_order_release);
        streaming = gotData;
        const QSerialPort::SerialPortError readError = port.error();
        if (readError == QSerialPort::ResourceError)
            lost = true; // the device or its adapter is gone
        else if (readError == QSerialPort::ReadError && !gotData)
            lost = ++failedReads >= LostAfterFailedReads;
        else
            failedReads = 0;
        if (lost)
            break;
        if (readError != QSerialPort::NoError)
            port.clearError();

        // The next package is taken from the queue only once the port has passed the last one
        // on to the driver: a line that takes nothing (a device that stops reading) leaves the
        // rest queued, where a failed exchange can still take its packages back, rather than
        // piling them up in the port's own buffer to go out whenever the line moves.
        if (port.bytesToWrite() > 0)
            port.waitForBytesWritten(0);
        else if (takeNext(&package))
            writePackage(port, package, WriteWaitMs);
        if (port.error() == QSerialPort::ResourceError) {
            lost = true;
            break;
        }
        if (port.error() != QSerialPort::NoError)
            port.clearError();
    }

    if (lost)
        setError(QSerialPort::ResourceError, QStringLiteral("The serial line was lost"));
    else
        flushQueue(port);
    port.close();
    {
        QMutexLocker lock(&m_stopMutex);
        m_stop = true;
        m_portOpen = false;
    }
    if (lost)
        emit lineLost();
}

QStringList availablePortNames()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        names.append(info.portName());
    return names;
}
