#pragma once

#include "kernel/link/linetime.h"
#include "kernel/link/pserial.h"
#include "orbisk/idatareader.h"
#include "orbisk/novatelframeassembler.h"

#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

// Cuts the NovAtel binary messages out of the chunks the serial worker delivers and emits
// every one whose CRC is valid, unchanged, as selectedNextPackage. A message inside a frame still
// open waits for that frame to settle (the frame wins when it turns out a message): a relay's
// log, however long, comes out whole and the log it carries never on its own. A frame holding
// messages is given up once its claimed bytes cannot have arrived: when the time they need at the
// line's rate (from the chunk in which the frame began), plus HoldMarginMs, has passed. A false
// frame whose corrupt length reaches far ahead thus costs the messages behind it no more than the
// line time of its claim and the margin, and a message let out is never written again inside its
// frame. releaseHeld lets out at once whatever still waits.
class ComPortDataReader : public IDataReader
{
    Q_OBJECT
public:
    // With a serial worker, its chunks arrive queued here, one call per chunk, in order, and the
    // line's rate is the worker's.
    explicit ComPortDataReader(PSerial *serial = nullptr, QObject *parent = nullptr);
    ~ComPortDataReader() override;

    static quint16 messageLength(const QByteArray &buffer)
    {
        return NovatelFrameAssembler::messageLength(buffer);
    }

    // Beyond its bytes' line time, what a frame may take to arrive (a receiver's pause, the
    // worker's and the window's delays) before it counts as one that cannot be whole.
    static constexpr int HoldMarginMs = PLineTime::HoldMarginMs;
    // Tests stretch the margin, so that only the end of a connection lets held messages out.
    void setHoldMarginMs(int ms);
    // The line settings without a serial worker (default 115200 bit/s, 8 data bits, no parity,
    // one stop bit).
    void setLineSettings(const P_SerialSettings &settings);
    // Milliseconds a frame of `bytes` bytes takes on the line at least; -1 at an unknown rate.
    qint64 lineMs(qint64 bytes) const;
    // Where the reader takes its time from (a millisecond stopwatch); tests replace it.
    void setClock(std::function<qint64()> monotonicMs);

    // Emits the messages still held inside open frames and gives up those frames (the port has
    // closed or recording stops: nothing more is to settle them).
    void releaseHeld();
    // Gives up the frames holding messages whose claimed bytes would all have arrived by now,
    // and lets out what they held. The reader calls it by itself when the first is due.
    void releaseOverdue();
    qsizetype heldMessages() const { return m_assembler.heldMessages(); }
    // Bytes taken in so far: the stream position of the next byte.
    qint64 streamPosition() const { return m_assembler.streamPosition(); }
    // Runs `action` once every message that ends at or before stream position `position` has
    // come out or has gone inside a message that won over it: at once when none is held, else
    // right before the first message behind that position comes out, or once the last held one
    // before it has gone. Actions wait in the order they were asked for and run in that order.
    void atStreamPosition(qint64 position, std::function<void()> action);
    // Actions still waiting for their position.
    qsizetype waitingActions() const { return qsizetype(m_positionActions.size()); }

    // The built-in BESTPOS log (ID 42, 28-byte header, 72-byte body, 104 bytes) fed by testSend.
    static QByteArray testMessage();

public slots:
    void testSend();
    void receiveData(QByteArray array);

private:
    void emitMessage(const QByteArray &message);
    void runPositionActionIfPassed();
    bool firstHolderOverdue(qint64 now) const;
    qint64 firstHolderDeadline() const;
    qint64 arrivalOf(qint64 position) const;
    void watchHeld();

    // A chunk's arrival: the stream position just past it and the time it came.
    struct Arrival
    {
        qint64 end;
        qint64 ms;
    };

    PSerial *m_serial;
    P_SerialSettings m_line{115200, 8, 0, 1, 0};
    NovatelFrameAssembler m_assembler;
    QElapsedTimer m_stopwatch;
    std::function<qint64()> m_clock;
    QTimer m_holdTimer;
    int m_holdMarginMs = HoldMarginMs;
    qint64 m_holdDeadline = -1; // when the timer is due (m_clock), -1 when it is not running
    // The chunks that arrived since the earliest open frame began, in order.
    std::deque<Arrival> m_arrivals;
    std::deque<std::pair<qint64, std::function<void()>>> m_positionActions;
};
