#pragma once

#include "orbisk/idatareader.h"
#include "orbisk/novatelframeassembler.h"

#include <QTimer>

class PSerial;

// Cuts the NovAtel binary messages out of the chunks the serial worker delivers and emits
// every one whose CRC is valid, unchanged, as selectedNextPackage. A message inside a frame still
// open waits for that frame to settle (the frame wins when it turns out a message), for
// HoldLimitMs at most: a false frame whose corrupt length reaches far ahead costs the messages
// behind it no more than that wait. releaseHeld lets out at once whatever still waits.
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

    // Emits the messages still held inside open frames (the port has closed: nothing more will
    // settle them).
    void releaseHeld();

    // The built-in BESTPOS log (ID 42, 28-byte header, 72-byte body, 104 bytes) fed by testSend.
    static QByteArray testMessage();

public slots:
    void testSend();
    void receiveData(QByteArray array);

private:
    void emitMessage(const QByteArray &message) { emit selectedNextPackage(message); }
    void watchHeld();

    PSerial *m_serial;
    NovatelFrameAssembler m_assembler;
    QTimer m_holdTimer;
    qint64 m_holdTimed = -1; // the run of held messages the timer runs for
};
