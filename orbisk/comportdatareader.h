#pragma once

#include "orbisk/idatareader.h"
#include "orbisk/novatelframeassembler.h"

class PSerial;

// Cuts the NovAtel binary messages out of the chunks the serial worker delivers and emits
// every one whose CRC is valid, unchanged, as selectedNextPackage.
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

    // The built-in BESTPOS log (ID 42, 28-byte header, 72-byte body, 104 bytes) fed by testSend.
    static QByteArray testMessage();

public slots:
    void testSend();
    void receiveData(QByteArray array);

private:
    PSerial *m_serial;
    NovatelFrameAssembler m_assembler;
};
