#include "orbisk/comportdatareader.h"

#include "kernel/link/linetime.h"
#include "kernel/link/pserial.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// A BESTPOS log as the receiver sends it: single-point position, WGS84, 14 satellites in view.
constexpr unsigned char BestPosLog[104] = {
    0xAA, 0x44, 0x12, 0x1C, 0x2A, 0x00, 0x00, 0x20, 0x48, 0x00, 0x00, 0x00, 0x8C,
    0xB4, 0x4B, 0x09, 0x50, 0xB6, 0x99, 0x14, 0x20, 0x00, 0x00, 0x02, 0x58, 0xF8,
    0x78, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x2B, 0x5B, 0x4E,
    0x74, 0x28, 0xE0, 0x4B, 0x40, 0x4B, 0x7C, 0xFA, 0x4B, 0x0F, 0xCF, 0x42, 0x40,
    0x76, 0x4F, 0x1E, 0x16, 0x6A, 0x07, 0x67, 0x40, 0x00, 0x00, 0x64, 0x41, 0x3D,
    0x00, 0x00, 0x00, 0x5A, 0x64, 0x9B, 0x3F, 0x08, 0xAC, 0x7C, 0x3F, 0xF2, 0xD2,
    0x1D, 0x40, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x0E, 0x0C, 0x0C, 0x00, 0x00, 0x06, 0x00, 0x33, 0xFE, 0x94, 0xF8, 0xCD,
};

} // namespace

ComPortDataReader::ComPortDataReader(PSerial *serial, QObject *parent)
    : IDataReader(parent)
    , m_serial(serial)
{
    if (m_serial)
        connect(m_serial, &PSerial::serialReceived, this, &ComPortDataReader::receiveData);
    m_stopwatch.start();
    m_clock = [this] { return m_stopwatch.elapsed(); };
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_holdTimer, &QTimer::timeout, this, &ComPortDataReader::releaseOverdue);
}

ComPortDataReader::~ComPortDataReader() = default;

QByteArray ComPortDataReader::testMessage()
{
    return QByteArray(reinterpret_cast<const char *>(BestPosLog), sizeof BestPosLog);
}

void ComPortDataReader::testSend()
{
    receiveData(testMessage());
}

void ComPortDataReader::setHoldMarginMs(int ms)
{
    m_holdMarginMs = ms;
    watchHeld();
}

void ComPortDataReader::setLineSettings(const P_SerialSettings &settings)
{
    m_line = settings;
    watchHeld();
}

void ComPortDataReader::setClock(std::function<qint64()> monotonicMs)
{
    if (monotonicMs)
        m_clock = std::move(monotonicMs);
}

qint64 ComPortDataReader::lineMs(qint64 bytes) const
{
    return PLineTime::ms(m_serial ? m_serial->settings() : m_line, bytes);
}

void ComPortDataReader::receiveData(QByteArray array)
{
    if (array.isEmpty())
        return;
    const qint64 now = m_clock();
    m_assembler.push(array, [this](const QByteArray &message) { emitMessage(message); });
    m_arrivals.push_back({m_assembler.streamPosition(), now});
    const qint64 settled = m_assembler.earliestOpenStart();
    while (!m_arrivals.empty() && m_arrivals.front().end <= settled)
        m_arrivals.pop_front();
    runPositionActionIfPassed();
    watchHeld();
}

void ComPortDataReader::releaseHeld()
{
    m_assembler.releaseHeld([this](const QByteArray &message) { emitMessage(message); });
    runPositionActionIfPassed();
    watchHeld();
}

void ComPortDataReader::releaseOverdue()
{
    // Bytes the worker has read already may complete the frame: they are taken in first.
    if (QAbstractEventDispatcher::instance(thread()))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_holdDeadline = -1;
    const qint64 now = m_clock();
    for (;;) {
        const qint64 deadline = firstHolderDeadline();
        if (deadline < 0 || deadline > now)
            break;
        m_assembler.giveUpFirstHolder([this](const QByteArray &message) { emitMessage(message); });
    }
    runPositionActionIfPassed();
    watchHeld();
}

void ComPortDataReader::atStreamPosition(qint64 position, std::function<void()> action)
{
    m_positionActions.emplace_back(position, std::move(action));
    runPositionActionIfPassed();
}

void ComPortDataReader::emitMessage(const QByteArray &message)
{
    // The actions at positions before the message's last byte come first: the message arrived
    // after them.
    while (!m_positionActions.empty() && m_assembler.messageEnd() > m_positionActions.front().first) {
        const std::function<void()> action = std::move(m_positionActions.front().second);
        m_positionActions.pop_front();
        action();
    }
    emit selectedNextPackage(message);
}

void ComPortDataReader::runPositionActionIfPassed()
{
    const qint64 held = m_assembler.firstHeldEnd();
    while (!m_positionActions.empty() && (held < 0 || held > m_positionActions.front().first)) {
        const std::function<void()> action = std::move(m_positionActions.front().second);
        m_positionActions.pop_front();
        action();
    }
}

// When the earliest frame holding messages is to be given up (by the clock), -1 when none holds
// any or the line's rate is unknown. The frame's first byte came no later than the chunk that
// brought it; its last cannot come sooner than its bytes' line time after that.
qint64 ComPortDataReader::firstHolderDeadline() const
{
    qint64 start = 0;
    qint64 claimedEnd = 0;
    if (!m_assembler.firstHolder(&start, &claimedEnd))
        return -1;
    const qint64 line = lineMs(claimedEnd - start);
    if (line < 0)
        return -1;
    return arrivalOf(start) + line + m_holdMarginMs;
}

// The time the chunk holding stream position `position` came.
qint64 ComPortDataReader::arrivalOf(qint64 position) const
{
    const auto it = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), position,
                                     [](qint64 p, const Arrival &a) { return p < a.end; });
    return it != m_arrivals.end() ? it->ms : m_clock();
}

// The timer runs for the earliest frame holding messages: only when it goes can anything it
// holds come out.
void ComPortDataReader::watchHeld()
{
    const qint64 deadline = firstHolderDeadline();
    if (deadline < 0) {
        m_holdTimer.stop();
        m_holdDeadline = -1;
        return;
    }
    // A thread without an event loop (a test feeding bytes by hand) has no timers: what is
    // held waits for its frame, for releaseOverdue or for releaseHeld.
    if (deadline == m_holdDeadline || !QAbstractEventDispatcher::instance(thread()))
        return;
    m_holdDeadline = deadline;
    m_holdTimer.start(int(std::clamp<qint64>(deadline - m_clock(), 0, std::numeric_limits<int>::max())));
}
