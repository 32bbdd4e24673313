#include "tests/support/simdevice.h"

#include "tests/support/ptyspeed.h"
#include "tests/support/simpacker.h"

#include <QTest>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

quint16 storedSum(const QByteArray& p)
{
    const qsizetype n = p.size();
    return n < 2 ? 0 : quint16(quint8(p[n - 2]) | quint8(p[n - 1]) << 8);
}

bool isPackage(const QByteArray& unit)
{
    return unit.size() >= 8 && quint8(unit[0]) == 0xAA && quint8(unit[1]) == 0x55;
}

// Commands the device never answers.
bool isOneWay(quint8 code)
{
    switch (code) {
    case 0xFE: case 0xB0: case 0xBA: case 0x71: case 0x72: case 0x26: case 0x27:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SimPackage::isCommand() const
{
    return sumOk && bytes.size() == 9 && quint8(bytes[2]) == 0 && quint8(bytes[4]) == 7 && quint8(bytes[5]) == 0;
}

quint8 SimPackage::commandCode() const
{
    return isCommand() ? quint8(bytes[6]) : 0;
}

SimDevice::SimDevice(QObject* parent)
    : QObject(parent)
{
    m_startNs = steadyNs();
    m_paramMemory = sim::noise(ParamMemorySize, 0x0B0B);
    m_paramBlock = sim::noise(ParamBlockSize, 0x4141);
    m_devInfo = sim::noise(DevInfoSize, 0x1212);
    m_firmware = QByteArray("SIM 1.0").leftJustified(FirmwareSize, '\0');
    m_bit = QByteArray(BitSize, '\0');
    m_gnssModels = "OEM615,OEM719,OEM7720";

    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        qWarning("SimDevice: openpty failed: %s", strerror(errno));
        m_master = m_slave = -1;
        return;
    }
    m_portName = QString::fromLocal8Bit(name);
    termios t{};
    if (tcgetattr(m_slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
    }
    sim::setTerminalBaudRate(m_slave, m_baud);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = pipeFds[0];
        m_wakeWrite = pipeFds[1];
    }
    m_lastPumpNs = steadyNs();
    m_thread = std::thread([this] { runResponder(); });
}

SimDevice::~SimDevice()
{
    m_quit = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    closeFds();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

qint64 SimDevice::nowMs() const
{
    return (steadyNs() - m_startNs) / 1000000;
}

double SimDevice::preciseNowMs() const
{
    return double(steadyNs() - m_startNs) * 1e-6;
}

void SimDevice::wake()
{
    if (m_wakeWrite >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t r = ::write(m_wakeWrite, &c, 1);
    }
}

void SimDevice::closeFds()
{
    Lock lock(m_mutex);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

// The rate the program runs the line at. While it holds the slave (exclusive mode, as the serial
// port library sets it) that is the slave's current rate. Once it has closed the port the
// library has restored the old termios, so bytes still in flight are judged by the rate seen
// last while the port was held.
qint32 SimDevice::programRate()
{
    if (m_slave < 0)
        return 0;
    const qint32 current = sim::terminalBaudRate(m_slave);
    int exclusive = 0;
    if (ioctl(m_slave, TIOCGEXCL, &exclusive) != 0 || exclusive) {
        if (!m_sawHeld || current != m_heldRate)
            m_heldRateSinceNs = steadyNs();
        // One entry per opening: the rate the program settled on while it held the port.
        if (!m_sawHeld)
            m_heldRates.append(current);
        else if (!m_heldRates.isEmpty())
            m_heldRates.last() = current;
        m_heldRate = current;
        m_sawHeld = true;
        m_listening = true;
        return current;
    }
    if (m_sawHeld) {
        m_sawHeld = false;
        m_releasedAtMs = nowMs();
    }
    if (m_heldRate && nowMs() - m_releasedAtMs < 100)
        return m_heldRate; // bytes still in flight from before the close
    m_heldRate = 0;
    m_listening = false;
    return current;
}

// An opening program takes the port (exclusive) a moment before it sets its rate: the device's
// output waits until a rate has held for a few milliseconds, so that nothing slips through in
// that moment at the rate the line had before.
bool SimDevice::outputRateSettled() const
{
    return !m_sawHeld || steadyNs() - m_heldRateSinceNs >= 3'000'000;
}

// --- line -----------------------------------------------------------------------------------

bool SimDevice::isOpen() const
{
    Lock lock(m_mutex);
    return m_master >= 0 && !m_vanished;
}

QString SimDevice::portName() const
{
    return m_portName;
}

void SimDevice::setBaudRate(qint32 baud)
{
    Lock lock(m_mutex);
    m_baud = baud;
    int exclusive = 0;
    if (m_slave >= 0 && ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && !exclusive)
        sim::setTerminalBaudRate(m_slave, baud);
}

qint32 SimDevice::baudRate() const
{
    Lock lock(m_mutex);
    return m_baud;
}

qint32 SimDevice::lineBaudRate() const
{
    Lock lock(m_mutex);
    return sim::terminalBaudRate(m_slave);
}

void SimDevice::setPaced(bool on)
{
    Lock lock(m_mutex);
    m_paced = on;
}

void SimDevice::setOutputLostWhileReleased(bool on)
{
    Lock lock(m_mutex);
    m_lostWhileReleased = on;
}

// --- replies --------------------------------------------------------------------------------

void SimDevice::setParamMemory(const QByteArray& memory)
{
    Lock lock(m_mutex);
    m_paramMemory = memory;
}

QByteArray SimDevice::paramMemory() const
{
    Lock lock(m_mutex);
    return m_paramMemory;
}

void SimDevice::setParamBlock(const QByteArray& block)
{
    Lock lock(m_mutex);
    m_paramBlock = block;
}

QByteArray SimDevice::paramBlock() const
{
    Lock lock(m_mutex);
    return m_paramBlock;
}

void SimDevice::setDevInfo(const QByteArray& info)
{
    Lock lock(m_mutex);
    m_devInfo = info;
}

void SimDevice::setFirmwareText(const QByteArray& text)
{
    Lock lock(m_mutex);
    m_firmware = text.left(FirmwareSize).leftJustified(FirmwareSize, '\0');
}

void SimDevice::setBitResult(const QByteArray& result)
{
    Lock lock(m_mutex);
    m_bit = result;
}

void SimDevice::setGnssModels(const QByteArray& commaText)
{
    Lock lock(m_mutex);
    m_gnssModels = commaText;
}

QByteArray SimDevice::lastTextCommand() const
{
    Lock lock(m_mutex);
    return m_lastText;
}

namespace {

// Appends a copy of the bytes. Appending a whole QByteArray to an empty one shares its buffer,
// whose count the other holder (another thread, a caller) drops outside the responder's lock.
void appendBytes(QByteArray* to, const QByteArray& bytes)
{
    to->append(bytes.constData(), bytes.size());
}

// Bytes that are the responder thread's own: they share no buffer with the caller's copy, whose
// reference count the caller's thread changes without the responder's lock.
QByteArray ownBytes(const QByteArray& bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

QList<QByteArray> ownBytes(const QList<QByteArray>& units)
{
    QList<QByteArray> own;
    own.reserve(units.size());
    for (const QByteArray& unit : units)
        own.append(ownBytes(unit));
    return own;
}

} // namespace

void SimDevice::setReply(quint8 command, const QList<QByteArray>& units)
{
    const QList<QByteArray> own = ownBytes(units);
    Lock lock(m_mutex);
    m_replies.insert(command, own);
}

void SimDevice::clearReply(quint8 command)
{
    Lock lock(m_mutex);
    m_replies.remove(command);
}

void SimDevice::setHandler(Handler handler)
{
    Lock lock(m_mutex);
    m_handler = std::move(handler);
}

// --- streaming ------------------------------------------------------------------------------

namespace {

// A stream whose bytes are the responder thread's own: nothing of it shares a buffer with the
// caller's copy, whose reference counts another thread changes.
SimStream ownCopy(const SimStream& stream)
{
    SimStream own = stream;
    own.first = ownBytes(stream.first);
    own.units = ownBytes(stream.units);
    return own;
}

} // namespace

void SimDevice::setStream(quint8 startCommand, const SimStream& stream)
{
    const SimStream own = ownCopy(stream);
    Lock lock(m_mutex);
    m_streams.insert(startCommand, own);
}

void SimDevice::startStreaming(const SimStream& stream)
{
    const SimStream own = ownCopy(stream);
    {
        Lock lock(m_mutex);
        m_stream = own;
        m_streaming = true;
        m_streamIndex = 0;
        m_streamSent = 0;
        m_nextUnitMs = double(nowMs());
        m_firstAfterRead.clear();
        if (!m_stream.first.isEmpty()) {
            if (m_stream.firstAfterRead) {
                // The units wait for the first, whose delay starts in pumpStream.
                m_firstAfterRead = m_stream.first;
                m_nextUnitMs = std::numeric_limits<double>::max();
            } else if (m_stream.firstDelayMs > 0) {
                m_delayed.append({qint64(m_nextUnitMs) + m_stream.firstDelayMs, m_stream.first});
                m_nextUnitMs += m_stream.firstDelayMs + 1;
            } else {
                queueUnit(m_stream.first);
            }
        }
    }
    wake();
}

void SimDevice::stopStreaming()
{
    Lock lock(m_mutex);
    m_streaming = false;
    m_delayed.clear();
    m_firstAfterRead.clear();
}

void SimDevice::setStreamThroughStop(bool on)
{
    Lock lock(m_mutex);
    m_streamThroughStop = on;
}

void SimDevice::setRequestStream(quint8 pollCommand, const SimStream& stream)
{
    const SimStream own = ownCopy(stream);
    Lock lock(m_mutex);
    m_pollCommand = pollCommand;
    m_requestStream = own;
    m_requestIndex = 0;
    m_requestsAnswered = 0;
}

int SimDevice::requestsAnswered() const
{
    Lock lock(m_mutex);
    return m_requestsAnswered;
}

bool SimDevice::isStreaming() const
{
    Lock lock(m_mutex);
    return m_streaming;
}

int SimDevice::streamedUnits() const
{
    Lock lock(m_mutex);
    return m_streamSent;
}

int SimDevice::junkWritten() const
{
    Lock lock(m_mutex);
    return m_junkWritten;
}

int SimDevice::resetsDone() const
{
    Lock lock(m_mutex);
    return m_resetsDone;
}

int SimDevice::relayHoldsDone() const
{
    Lock lock(m_mutex);
    return m_relayHolds;
}

// --- faults ---------------------------------------------------------------------------------

void SimDevice::setFaults(const SimFaults& faults)
{
    {
        Lock lock(m_mutex);
        m_faults = faults;
        m_chunkIndex = 0;
        m_unitsSinceReset = 0;
        m_relayPassed = 0;
        m_relayHoldUntilMs = -1;
        m_relayBurst = 0;
    }
    wake();
}

SimFaults SimDevice::faults() const
{
    Lock lock(m_mutex);
    return m_faults;
}

void SimDevice::setSilent(bool on)
{
    Lock lock(m_mutex);
    m_faults.silent = on;
}

void SimDevice::vanish()
{
    {
        Lock lock(m_mutex);
        m_vanished = true;
        m_streaming = false;
        m_out.clear();
        m_wholeUntil = 0;
        m_writeEnds.clear();
    }
    closeFds();
    wake();
}

void SimDevice::powerCycle(const QByteArray& startUp, const SimStream& then)
{
    {
        Lock lock(m_mutex);
        m_streaming = false;
        m_out.clear();
        m_wholeUntil = 0;
        m_writeEnds.clear();
        m_sliceLeft = 0;
        m_delayed.clear();
        m_afterRead.clear();
        m_firstAfterRead.clear();
        m_awaitingFollow = 0;
        m_in.clear();
        m_out.append(startUp);
        if (!then.units.isEmpty())
            startStreaming(then);
    }
    wake();
}

void SimDevice::vanishOn(quint8 command, const QByteArray& lastBytes, bool afterItsPackage)
{
    Lock lock(m_mutex);
    m_vanishOnCommand = command;
    m_vanishAfterFollow = afterItsPackage;
    m_vanishLastBytes = lastBytes;
}

void SimDevice::sendRaw(const QByteArray& bytes)
{
    {
        Lock lock(m_mutex);
        appendBytes(&m_out, bytes);
    }
    wake();
}

void SimDevice::sendLater(const QByteArray& unit, int delayMs)
{
    queueAt(&m_delayed, unit, delayMs);
}

void SimDevice::sendAfterRead(const QByteArray& unit, int delayMs)
{
    queueAt(&m_afterRead, unit, delayMs);
}

void SimDevice::queueAt(QList<QPair<qint64, QByteArray>>* list, const QByteArray& unit, int delayMs)
{
    const QByteArray own = ownBytes(unit);
    {
        Lock lock(m_mutex);
        const qint64 at = nowMs() + qMax(0, delayMs);
        qsizetype i = list->size();
        while (i > 0 && list->at(i - 1).first > at)
            --i;
        list->insert(i, {at, own});
    }
    wake();
}

void SimDevice::sendRightAfter(const QByteArray& unit)
{
    const QByteArray own = ownBytes(unit);
    {
        Lock lock(m_mutex);
        m_writeEnds.append(m_out.size());
        queueUnit(own);
    }
    wake();
}

void SimDevice::dropLater()
{
    Lock lock(m_mutex);
    m_delayed.clear();
    m_afterRead.clear();
}

// --- record ---------------------------------------------------------------------------------

QList<SimPackage> SimDevice::received() const
{
    Lock lock(m_mutex);
    return m_received;
}

QList<quint8> SimDevice::receivedCommands() const
{
    Lock lock(m_mutex);
    QList<quint8> codes;
    for (const SimPackage& p : m_received) {
        if (p.isCommand())
            codes.append(p.commandCode());
    }
    return codes;
}

QByteArray SimDevice::receivedBytes() const
{
    Lock lock(m_mutex);
    return m_receivedBytes;
}

qint64 SimDevice::garbledBytes() const
{
    Lock lock(m_mutex);
    return m_garbled;
}

void SimDevice::clearReceived()
{
    Lock lock(m_mutex);
    m_received.clear();
    m_receivedBytes.clear();
    m_garbled = 0;
}

QByteArray SimDevice::sentData() const
{
    Lock lock(m_mutex);
    return m_sentData;
}

QList<qint32> SimDevice::heldRates() const
{
    // A copy of its own: the responder thread rewrites the last entry in place.
    Lock lock(m_mutex);
    QList<qint32> rates = m_heldRates;
    rates.detach();
    return rates;
}

void SimDevice::clearHeldRates()
{
    Lock lock(m_mutex);
    m_heldRates.clear();
}

qint64 SimDevice::sentBytes() const
{
    Lock lock(m_mutex);
    return m_sent;
}

bool SimDevice::waitForPackages(int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return received().size() >= n; }, timeoutMs);
}

bool SimDevice::waitForCommands(int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return receivedCommands().size() >= n; }, timeoutMs);
}

bool SimDevice::waitForSent(int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            Lock lock(m_mutex);
            return m_out.isEmpty() || m_master < 0;
        },
        timeoutMs);
}

bool SimDevice::waitForRead(int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            {
                // Polling the master also moves what is still on its way from the slave into its
                // queue, so an empty poll means nothing written is left unread.
                Lock lock(m_mutex);
                if (m_master >= 0) {
                    pollfd fd{m_master, POLLIN, 0};
                    if (::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN))
                        return false;
                }
            }
            return m_reading == 0; // and what was read before is framed
        },
        timeoutMs);
}

int SimDevice::unreadBytes() const
{
    Lock lock(m_mutex);
    int unread = 0;
    if (m_slave < 0 || ioctl(m_slave, FIONREAD, &unread) != 0)
        return 0;
    return unread;
}

bool SimDevice::waitForUnread(int n, int timeoutMs) const
{
    const qint64 deadline = nowMs() + timeoutMs;
    while (unreadBytes() < n) {
        if (nowMs() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// --- responder thread -----------------------------------------------------------------------

void SimDevice::runResponder()
{
    char buffer[4096];
    while (!m_quit) {
        qint64 timeoutNs = 5000000; // also how often the program's line rate is sampled
        int master;
        {
            Lock lock(m_mutex);
            master = m_master;
            programRate();
            if (!m_out.isEmpty() || m_vanishDeadlineMs >= 0)
                timeoutNs = 1000000;
            else if (m_streaming && !m_faults.silent && !m_vanished)
                // Asleep until the next unit is due, to the nanosecond: a fast stream never
                // rounds its wait down to nothing and spins. A silent stream sends nothing and
                // moves no due time, so it only samples the line.
                timeoutNs = qint64(qBound(0.0, (m_nextUnitMs - preciseNowMs()) * 1e6, 5e6));
        }
        pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {master, POLLIN, 0}};
        const int nfds = master >= 0 && !m_deaf ? 2 : 1;
        const timespec timeout{time_t(timeoutNs / 1000000000), long(timeoutNs % 1000000000)};
        ::ppoll(fds, nfds_t(nfds), &timeout, nullptr);
        if (fds[0].revents & POLLIN) {
            while (::read(m_wakeRead, buffer, sizeof buffer) > 0) {
            }
        }
        if (nfds == 2) {
            // Read until the line is found empty, also after a wait that saw nothing: the time
            // of that last look bounds from below when the next bytes arrived.
            for (;;) {
                ssize_t r;
                int error = 0;
                const qint64 lookedMs = nowMs();
                ++m_reading;
                {
                    Lock lock(m_mutex);
                    if (m_master < 0) {
                        --m_reading;
                        break;
                    }
                    r = ::read(m_master, buffer, sizeof buffer);
                    error = errno;
                }
                if (r < 0 && (error == EAGAIN || error == EWOULDBLOCK))
                    m_lineQuietMs = lookedMs;
                if (r > 0)
                    onBytes(QByteArray(buffer, int(r)));
                --m_reading;
                if (r <= 0)
                    break;
            }
        }
        pumpStream();
        pumpOutput();
    }
}

void SimDevice::onBytes(const QByteArray& bytes)
{
    QList<SimPackage> framed;
    {
        Lock lock(m_mutex);
        if (programRate() != m_baud) {
            m_garbled += bytes.size();
            return;
        }
        m_receivedBytes.append(bytes);
        m_in.append(bytes);
        // The device's own framing: AA 55, length, whole package; anything else is skipped.
        for (;;) {
            qsizetype start = 0;
            while (start < m_in.size()
                   && !(quint8(m_in[start]) == 0xAA && (start + 1 >= m_in.size() || quint8(m_in[start + 1]) == 0x55)))
                ++start;
            m_in.remove(0, start);
            if (m_in.size() < 6)
                break;
            const int length = quint8(m_in[4]) | quint8(m_in[5]) << 8;
            if (length < 6) {
                m_in.remove(0, 1);
                continue;
            }
            if (m_in.size() < length + 2)
                break;
            SimPackage p;
            p.bytes = m_in.left(length + 2);
            p.sumOk = sim::sum16(p.bytes) == storedSum(p.bytes);
            p.atMs = nowMs();
            p.quietMs = m_lineQuietMs;
            m_in.remove(0, length + 2);
            framed.append(p);
        }
        // Each package is recorded and acted on under one lock: whoever sees it recorded also
        // sees the state it left (the one-way switches, stored blocks, queued answers).
        for (const SimPackage& p : framed) {
            m_received.append(p);
            onPackage(p);
        }
    }
    for (const SimPackage& p : framed)
        emit packageReceived(p.bytes);
    wake();
}

void SimDevice::onPackage(const SimPackage& package)
{
    Lock lock(m_mutex);
    if (m_vanished || m_faults.silent)
        return;

    if (m_vanishOnCommand >= 0) {
        const bool hit = m_vanishAfterFollow
            ? (m_awaitingFollow == m_vanishOnCommand && !package.isCommand())
            : (package.isCommand() && package.commandCode() == m_vanishOnCommand);
        if (hit) {
            // Its last words, if any, then the line goes dead once they have been read.
            m_vanishOnCommand = -1;
            m_awaitingFollow = 0;
            m_streaming = false;
            appendBytes(&m_out, m_vanishLastBytes);
            if (m_out.isEmpty())
                m_vanishDeadlineMs = nowMs();
            else
                m_vanishAtByte = m_sent + m_out.size();
            return;
        }
    }

    if (m_awaitingFollow && !package.isCommand()) {
        const int command = m_awaitingFollow;
        m_awaitingFollow = 0;
        const qsizetype n = package.bytes.size();
        bool ok = package.sumOk;
        if (command == 0x0E) {
            ok = ok && n == 8 + ParamMemorySize;
            if (ok)
                m_paramMemory = package.bytes.mid(6, ParamMemorySize);
        } else if (command == 0x40) {
            ok = ok && n == 8 + ParamBlockSize;
            if (ok)
                m_paramBlock = package.bytes.mid(6, ParamBlockSize);
        } else if (command == 0xA1) {
            if (ok)
                m_lastText = package.bytes.mid(6, n - 8);
        }
        if (ok)
            queueUnits({sim::ack(quint8(command), storedSum(package.bytes))});
        return;
    }

    if (m_handler) {
        QList<QByteArray> answer;
        if (m_handler(package, &answer)) {
            queueUnits(answer);
            return;
        }
    }
    if (!package.isCommand())
        return;
    m_awaitingFollow = 0;
    const quint8 code = package.commandCode();
    const quint16 echo = storedSum(package.bytes);
    applyCommand(code);

    if (m_replies.contains(code)) {
        queueUnits(m_replies.value(code));
        return;
    }
    if (m_pollCommand != 0 && code == 0xC1) {
        queueUnit(sim::ack(code, echo));
        if (!m_requestStream.first.isEmpty())
            m_delayed.append({nowMs() + m_requestStream.firstDelayMs, m_requestStream.first});
        return;
    }
    if (m_pollCommand != 0 && code == m_pollCommand && !m_requestStream.units.isEmpty()) {
        queueUnit(m_requestStream.units.at(m_requestIndex));
        m_requestIndex = (m_requestIndex + 1) % int(m_requestStream.units.size());
        ++m_requestsAnswered;
        return;
    }
    if (m_streams.contains(code)) {
        SimStream stream = m_streams.value(code);
        if (stream.acknowledgeStart)
            queueUnit(sim::ack(code, echo));
        if (stream.nothingAfterAcknowledgement) {
            m_streaming = false;
            return;
        }
        if (stream.firstWithAcknowledgement && !stream.first.isEmpty()) {
            queueUnit(stream.first);
            stream.first.clear();
            m_wholeUntil = m_out.size();
        }
        startStreaming(stream);
        return;
    }
    if (code == 0xFE) {
        if (m_streaming && !m_streamThroughStop && m_faults.bytesAfterStop > 0 && !m_stream.units.isEmpty()) {
            // What the device had in its output when the stop came still leaves it: from the
            // middle of a unit on.
            const qsizetype from = m_stream.units.at(m_streamIndex).size() / 2;
            QByteArray tail;
            for (int i = m_streamIndex; tail.size() < from + m_faults.bytesAfterStop;
                 i = (i + 1) % int(m_stream.units.size()))
                tail += m_stream.units.at(i);
            appendBytes(&m_out, tail.mid(from, m_faults.bytesAfterStop));
        }
        if (!m_streamThroughStop) {
            m_streaming = false;
            m_delayed.clear();
            m_afterRead.clear();
            m_firstAfterRead.clear();
        }
        return;
    }
    queueUnits(defaultAnswer(package));
    if (code == 0xC2) {
        // COM1 moves to the rate of the code in parameter memory byte 946 once the
        // acknowledgement is out (at the old rate).
        static const qint32 rates[] = {4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
        const int rateCode = m_paramMemory.size() > 946 ? quint8(m_paramMemory[946]) : 0;
        m_pendingBaud = rateCode >= 1 && rateCode <= 10 ? rates[rateCode - 1] : 115200;
    }
}

void SimDevice::applyCommand(quint8 code)
{
    switch (code) {
    case 0xB0: m_lowPower = true; break;
    case 0xBA: m_lowPower = false; break;
    case 0x71: m_gnssOn = true; break;
    case 0x72: m_gnssOn = false; break;
    case 0x26: m_vg3d = true; break;
    case 0x27: m_vg3d = false; break;
    case 0xF7: ++m_magCopies; break;
    case 0xF8: ++m_clbCopies; break;
    case 0x2F: {
        // Soft iron Tm_c (9 floats at 510) := identity, hard iron Hm0 (3 floats at 546) := 0.
        static const QByteArray cleared = sim::hex(
            "0000803F 00000000 00000000"
            "00000000 0000803F 00000000"
            "00000000 00000000 0000803F"
            "00000000 00000000 00000000");
        if (m_paramMemory.size() >= 510 + cleared.size())
            m_paramMemory.replace(510, cleared.size(), cleared);
        ++m_magClears;
        break;
    }
    default:
        break;
    }
}

bool SimDevice::lowPower() const
{
    Lock lock(m_mutex);
    return m_lowPower;
}

bool SimDevice::gnssOn() const
{
    Lock lock(m_mutex);
    return m_gnssOn;
}

bool SimDevice::vg3dCalibrating() const
{
    Lock lock(m_mutex);
    return m_vg3d;
}

int SimDevice::magCopies() const
{
    Lock lock(m_mutex);
    return m_magCopies;
}

int SimDevice::clbCopies() const
{
    Lock lock(m_mutex);
    return m_clbCopies;
}

int SimDevice::magClears() const
{
    Lock lock(m_mutex);
    return m_magClears;
}

QList<SimPackage> SimDevice::receivedAiding() const
{
    Lock lock(m_mutex);
    QList<SimPackage> out;
    for (const SimPackage& p : m_received) {
        if (p.bytes.size() >= 8 && quint8(p.bytes[2]) == 0x01 && quint8(p.bytes[3]) == 0x62)
            out.append(p);
    }
    return out;
}

QList<QByteArray> SimDevice::defaultAnswer(const SimPackage& package)
{
    const quint8 code = package.commandCode();
    switch (code) {
    case 0x0B:
        return {sim::devicePackage(code, m_paramMemory)};
    case 0x12:
        return {sim::devicePackage(code, m_devInfo)};
    case 0x1A:
        return {sim::devicePackage(code, m_bit)};
    case 0x1F:
        return {sim::devicePackage(code, m_firmware)};
    case 0x41:
        return {sim::devicePackage(code, m_paramBlock)};
    case 0xA0:
        return {sim::devicePackage(code, m_gnssModels)};
    case 0x0E:
    case 0x40:
    case 0xA1:
        m_awaitingFollow = code;
        return {};
    default:
        if (isOneWay(code))
            return {};
        return {sim::ack(code, storedSum(package.bytes))};
    }
}

void SimDevice::queueUnits(const QList<QByteArray>& units)
{
    for (const QByteArray& unit : units)
        queueUnit(unit);
}

void SimDevice::queueUnit(QByteArray unit)
{
    if (m_vanished)
        return;
    if (isPackage(unit)) {
        if (m_faults.wrongSizes != 0) {
            unit = sim::withWrongSize(unit, m_faults.wrongSizeDelta);
            if (m_faults.wrongSizes > 0)
                --m_faults.wrongSizes;
        }
        if (m_faults.wrongSums != 0) {
            unit = sim::withWrongSum(unit);
            if (m_faults.wrongSums > 0)
                --m_faults.wrongSums;
        }
    }
    if (m_faults.noiseAfterUnits >= 0 && m_unitsSent >= m_faults.noiseAfterUnits)
        unit = sim::noise(int(unit.size()), m_noiseSeed++);
    if (m_unitsSent > 0 && !m_faults.junkBetween.isEmpty()) {
        appendBytes(&m_out, m_faults.junkBetween);
        ++m_junkWritten;
    }
    if (m_faults.cutNextUnitAt >= 0) {
        unit.truncate(m_faults.cutNextUnitAt);
        m_faults.cutNextUnitAt = -1;
        m_vanishAtByte = m_sent + m_out.size() + unit.size();
        // Nothing of it goes out and nothing is queued before it: the line goes once read.
        if (m_vanishAtByte == m_sent)
            m_vanishDeadlineMs = nowMs() + 5000;
    }
    appendBytes(&m_out, unit);
    ++m_unitsSent;
    if (m_faults.vanishAfterUnits >= 0 && m_unitsSent >= m_faults.vanishAfterUnits) {
        m_faults.vanishAfterUnits = -1;
        m_vanishAtByte = m_sent + m_out.size();
    }
}

void SimDevice::pumpStream()
{
    Lock lock(m_mutex);
    if (m_faults.silent || m_vanished)
        return;
    if (!m_firstAfterRead.isEmpty() && m_out.isEmpty()) {
        // Nothing unread, nor on its way into the slave's queue (polling moves it there).
        pollfd fd{m_slave, POLLIN, 0};
        if (::poll(&fd, 1, 0) == 0) {
            const qint64 due = nowMs() + qMax(0, m_stream.firstDelayMs);
            m_delayed.append({due, m_firstAfterRead});
            m_firstAfterRead.clear();
            m_nextUnitMs = double(due + 1);
        }
    }
    while (!m_delayed.isEmpty() && nowMs() >= m_delayed.first().first)
        queueUnit(m_delayed.takeFirst().second);
    if (!m_afterRead.isEmpty() && nowMs() >= m_afterRead.first().first && m_out.isEmpty() && m_slave >= 0) {
        // Nothing unread on the program's side. Polling the slave first moves what is still on
        // its way from the master into its queue (the input queue alone may not show it yet).
        pollfd fd{m_slave, POLLIN, 0};
        if (::poll(&fd, 1, 0) == 0)
            queueUnit(m_afterRead.takeFirst().second);
    }
    if (!m_streaming)
        return;
    if (m_stream.units.isEmpty()) {
        m_streaming = false;
        return;
    }
    const double preciseNow = preciseNowMs(); // units are due at fractional milliseconds
    if (preciseNow - m_nextUnitMs > 1000 && m_faults.relayPassBytes <= 0)
        m_nextUnitMs = preciseNow; // fell far behind (line too slow): do not burst
    // A relay holding the line keeps what the device sends meanwhile.
    const qsizetype most = m_faults.relayPassBytes > 0 ? (qsizetype(1) << 22) : 65536;
    while (m_streaming && preciseNow >= m_nextUnitMs && m_out.size() < most) {
        if (m_stream.rateHz <= 0 && !m_out.isEmpty())
            break;
        // A device that runs while no program holds the line sends into the void.
        programRate(); // the line as it is now, not as it was before the last wait
        if (m_listening) {
            const QByteArray& unit = m_stream.units.at(m_streamIndex);
            const bool reset = m_faults.resetEveryUnits > 0 && m_unitsSinceReset >= m_faults.resetEveryUnits
                && (m_faults.resetCount < 0 || m_resetsDone < m_faults.resetCount);
            if (reset) {
                // Cut in the middle of the unit: what the device sends as it starts again follows.
                appendBytes(&m_out, unit.left(unit.size() / 2));
                appendBytes(&m_out, m_faults.resetBytes);
                m_unitsSinceReset = 0;
                ++m_resetsDone;
                if (m_faults.silentAfterReset && m_resetsDone == m_faults.resetCount)
                    m_faults.silent = true;
            } else {
                queueUnit(unit);
                ++m_unitsSinceReset;
            }
        }
        m_streamIndex = (m_streamIndex + 1) % int(m_stream.units.size());
        ++m_streamSent;
        if (m_stream.rateHz > 0)
            m_nextUnitMs += 1000.0 / m_stream.rateHz; // fractional: rates above 1000 Hz too
        if (m_stream.count >= 0 && m_streamSent >= m_stream.count)
            m_streaming = false;
        if (m_faults.silent)
            break; // silent after its last reset
    }
}

void SimDevice::pumpOutput()
{
    bool vanishNow = false;
    {
        Lock lock(m_mutex);
        if (m_vanishDeadlineMs >= 0) {
            // Read to the end once nothing is unread, nor still on its way into the slave's queue
            // (polling the slave moves it there; the queue's count alone may miss it).
            pollfd fd{m_slave, POLLIN, 0};
            if (::poll(&fd, 1, 0) != 1 || !(fd.revents & POLLIN) || nowMs() >= m_vanishDeadlineMs)
                vanishNow = true;
        }
        const qint64 ns = steadyNs();
        const double rate = m_baud / 10.0;
        m_byteCredit = std::min(m_byteCredit + (ns - m_lastPumpNs) * 1e-9 * rate, std::max(64.0, rate * 0.02));
        m_lastPumpNs = ns;
        const bool rightRate = programRate() == m_baud;
        // Held back while an opening program may not have set its rate yet.
        const bool settled = outputRateSettled();
        if (m_pendingBaud && m_out.isEmpty()) {
            m_baud = m_pendingBaud;
            m_pendingBaud = 0;
        }
        const bool relay = m_faults.relayPassBytes > 0 && !m_faults.relayHoldsMs.isEmpty();
        if (relay && m_relayHoldUntilMs >= 0 && nowMs() >= m_relayHoldUntilMs) {
            // The hold ends: all the relay holds goes at once.
            m_relayHoldUntilMs = -1;
            m_relayBurst = m_out.size();
            m_relayPassed = 0;
            ++m_relayHolds;
        }
        // Nothing follows the last byte before the device vanishes.
        while (settled && !m_out.isEmpty() && m_master >= 0 && m_vanishDeadlineMs < 0
               && !(relay && m_relayHoldUntilMs >= 0)) {
            qsizetype n = m_out.size();
            const bool burst = relay && m_relayBurst > 0;
            const bool chunked = !m_faults.chunkSizes.isEmpty();
            if (chunked) {
                if (nowMs() < m_nextChunkMs)
                    break;
                if (m_sliceLeft <= 0)
                    m_sliceLeft = qMax(1, m_faults.chunkSizes.at(m_chunkIndex++ % int(m_faults.chunkSizes.size())));
                n = qMin<qsizetype>(n, m_sliceLeft);
            }
            if (burst) {
                n = qMin<qsizetype>(n, m_relayBurst);
            } else if (m_paced) {
                n = qMin<qsizetype>(n, qsizetype(m_byteCredit));
                if (!chunked && m_wholeUntil > 0)
                    n = qMax(n, qMin(m_wholeUntil, m_out.size())); // the line's pace follows it
                if (n <= 0)
                    break;
            }
            if (relay && !burst)
                n = qMin<qsizetype>(n, qMax<qint64>(1, m_faults.relayPassBytes - m_relayPassed));
            if (m_vanishAtByte >= 0)
                n = qMin<qsizetype>(n, qMax<qint64>(1, m_vanishAtByte - m_sent));
            if (!m_writeEnds.isEmpty() && m_writeEnds.first() > 0)
                n = qMin(n, m_writeEnds.first());
            // At another rate than the program's, the device's bytes arrive as noise.
            const QByteArray bytes = rightRate ? m_out.left(n) : sim::noise(int(n), m_noiseSeed++);
            // No port listens: the bytes leave the device and reach no one.
            const bool lost = m_lostWhileReleased && !m_listening;
            const ssize_t w = lost ? ssize_t(n) : ::write(m_master, bytes.constData(), size_t(n));
            if (w <= 0)
                break;
            m_sentData.append(bytes.constData(), qsizetype(w));
            m_out.remove(0, w);
            m_wholeUntil = qMax<qsizetype>(0, m_wholeUntil - w);
            for (qsizetype& end : m_writeEnds)
                end -= w;
            while (!m_writeEnds.isEmpty() && m_writeEnds.first() <= 0)
                m_writeEnds.removeFirst();
            m_sent += w;
            if (burst) {
                m_relayBurst -= w;
            } else {
                m_byteCredit -= double(w);
                if (relay && (m_relayPassed += w) >= m_faults.relayPassBytes) {
                    const QList<int>& holds = m_faults.relayHoldsMs;
                    m_relayHoldUntilMs = nowMs() + holds.at(m_relayHolds % int(holds.size()));
                }
            }
            if (chunked) {
                m_sliceLeft -= int(w);
                if (m_sliceLeft <= 0) {
                    const QList<int>& gaps = m_faults.chunkGapsMs;
                    const int slice = (m_chunkIndex - 1) % int(m_faults.chunkSizes.size());
                    m_nextChunkMs = nowMs() + (gaps.isEmpty() ? m_faults.chunkGapMs : gaps.at(slice % int(gaps.size())));
                }
            }
            if (m_vanishAtByte >= 0 && m_sent >= m_vanishAtByte) {
                // Let the program read what was written before the line goes dead; a program
                // on a loaded machine may take its time, one that never reads is not waited for
                // long.
                m_vanishAtByte = -1;
                m_vanishDeadlineMs = nowMs() + 5000;
                break;
            }
        }
    }
    if (vanishNow) {
        {
            Lock lock(m_mutex);
            m_vanishDeadlineMs = -1;
        }
        vanish();
    }
}

namespace sim {

SimStream formatStream(quint8 code, int rateHz, int distinct, int count, bool extended)
{
    SimStream s;
    // The rate byte holds rates up to 255 Hz; a faster device sends 0 (its rate stays as set).
    s.first = begsetPackage(quint8(rateHz >= 1 && rateHz <= 255 ? rateHz : 0), extended);
    for (int i = 0; i < qMax(1, distinct); ++i)
        s.units.append(formatSample(code, i));
    s.rateHz = rateHz;
    s.count = count;
    return s;
}

SimStream adcStream(int rateHz, int distinct, int count)
{
    SimStream s;
    for (int i = 0; i < qMax(1, distinct); ++i)
        s.units.append(adcPackage(i));
    s.rateHz = rateHz;
    s.count = count;
    return s;
}

} // namespace sim
