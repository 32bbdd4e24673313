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
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(HoldLimitMs);
    connect(&m_holdTimer, &QTimer::timeout, this, &ComPortDataReader::releaseHeld);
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
    watchHeld();
}

void ComPortDataReader::releaseHeld()
{
    m_holdTimer.stop();
    m_holdTimed = -1;
    m_assembler.releaseHeld([this](const QByteArray &message) { emitMessage(message); });
}

// The wait of held messages runs from the moment holding began; a new run (the earlier one
// settled) starts it afresh.
void ComPortDataReader::watchHeld()
{
    if (m_assembler.heldMessages() == 0) {
        m_holdTimer.stop();
        m_holdTimed = -1;
        return;
    }
    if (m_holdTimed == m_assembler.holdsBegun())
        return;
    m_holdTimed = m_assembler.holdsBegun();
    // A thread without an event loop (a test feeding bytes by hand) has no timers: what is
    // held waits for its frame or for releaseHeld.
    if (QAbstractEventDispatcher::instance(thread()))
        m_holdTimer.start();
}
