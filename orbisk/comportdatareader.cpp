#include "orbisk/comportdatareader.h"

#include "kernel/link/pserial.h"

#include <QAbstractEventDispatcher>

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
    m_clock.start();
    m_holdTimer.setSingleShot(true);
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

void ComPortDataReader::receiveData(QByteArray array)
{
    m_assembler.push(array, [this](const QByteArray &message) { emitMessage(message); });
    if (m_assembler.heldMessages() > 0)
        m_arrivals.push_back({m_assembler.streamPosition(), m_clock.elapsed()});
    watchHeld();
}

void ComPortDataReader::releaseHeld()
{
    m_assembler.releaseHeld([this](const QByteArray &message) { emitMessage(message); });
    watchHeld();
}

// Gives up the frames that have held messages for the hold limit: those that began holding in a
// chunk that came that long ago or earlier.
void ComPortDataReader::releaseOverdue()
{
    m_holdDeadline = -1;
    const qint64 now = m_clock.elapsed();
    qint64 upTo = -1;
    for (const Arrival &arrival : m_arrivals) {
        if (now - arrival.ms < m_holdLimitMs)
            break;
        upTo = arrival.end;
    }
    if (upTo >= 0)
        m_assembler.releaseHeldSince(upTo, [this](const QByteArray &message) { emitMessage(message); });
    watchHeld();
}

// The timer runs for the frame that has held messages longest, from the arrival of the chunk in
// which it began to: the bytes that came since do not put it off.
void ComPortDataReader::watchHeld()
{
    const qint64 since = m_assembler.holdingSince();
    if (since < 0) {
        m_arrivals.clear();
        m_holdTimer.stop();
        m_holdDeadline = -1;
        return;
    }
    while (m_arrivals.size() > 1 && m_arrivals.front().end < since)
        m_arrivals.pop_front();
    const qint64 deadline = (m_arrivals.empty() ? m_clock.elapsed() : m_arrivals.front().ms) + m_holdLimitMs;
    // A thread without an event loop (a test feeding bytes by hand) has no timers: what is
    // held waits for its frame or for releaseHeld.
    if (deadline == m_holdDeadline || !QAbstractEventDispatcher::instance(thread()))
        return;
    m_holdDeadline = deadline;
    m_holdTimer.start(int(qMax<qint64>(0, deadline - m_clock.elapsed())));
}
