#pragma once

#include "orbisk/idatareader.h"
#include "orbisk/novatelframeassembler.h"

#include <QElapsedTimer>
#include <QTimer>

#include <deque>

class PSerial;

// Cuts the NovAtel binary messages out of the chunks the serial worker delivers and emits
// every one whose CRC is valid, unchanged, as selectedNextPackage. A message inside a frame still
// open waits for that frame to settle (the frame wins when it turns out a message). A frame that
// has held messages for HoldLimitMs (counted from the arrival of the first one it held, however
// many bytes came since) is given up and what it held comes out: a false frame whose corrupt
// length reaches far ahead costs the messages behind it no more than that wait, and a message let
// out is never written again inside its frame. releaseHeld lets out at once whatever still waits.
class ComPortDataReader : public IDataReader
{
    Q_OBJECT
public:
    // With a serial worker, its chunks arrive queued here, one call per chunk, in order.
    explicit ComPortDataReader(PSerial *serial = nullptr, QObject *parent = nullptr);
    ~ComPortDataReader() override;

    static quint16 messageLength(const QByteArray &buffer)
    {
        return NovatelFrameAssembler::messageLength(buffer);
    }

    static constexpr int HoldLimitMs = 1000;
    // Tests stretch the limit, so that only the end of a connection lets held messages out.
    void setHoldLimitMs(int ms) { m_holdLimitMs = ms; }

    // Emits the messages still held inside open frames and gives up those frames (the port has
    // closed or recording stops: nothing more is to settle them).
    void releaseHeld();
    qsizetype heldMessages() const { return m_assembler.heldMessages(); }

    // The built-in BESTPOS log (ID 42, 28-byte header, 72-byte body, 104 bytes) fed by testSend.
    static QByteArray testMessage();

public slots:
    void testSend();
    void receiveData(QByteArray array);

private:
    void emitMessage(const QByteArray &message) { emit selectedNextPackage(message); }
    void releaseOverdue();
    void watchHeld();

    // A chunk's arrival: the stream position just past it and the time it came.
    struct Arrival
    {
        qint64 end;
        qint64 ms;
    };

    PSerial *m_serial;
    NovatelFrameAssembler m_assembler;
    QElapsedTimer m_clock;
    QTimer m_holdTimer;
    int m_holdLimitMs = HoldLimitMs;
    qint64 m_holdDeadline = -1; // when the timer is due (m_clock), -1 when it is not running
    // The chunks that arrived since the earliest open frame began holding messages, in order.
    std::deque<Arrival> m_arrivals;
};
