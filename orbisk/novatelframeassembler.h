#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts NovAtel OEM binary messages (sync 0xAA 0x44 0x12, header length at offset 3, body length
// at offsets 8-9, CRC-32 behind the body) out of a byte stream delivered in chunks of any size.
//
// A frame that is rejected (bad CRC, header too short to be one, or a total length beyond
// 65535 bytes) is not simply thrown away: every byte after its first sync byte is searched
// again, so a corrupted length field cannot swallow the messages that follow it, and a 0xAA
// that breaks a half-seen sync sequence starts a new one.
class NovatelFrameAssembler
{
public:
    using Sink = std::function<void(const QByteArray &message)>;

    // Framing states: searching for 0xAA, expecting 0x44, expecting 0x12, header length byte,
    // filling the header, filling body and CRC.
    enum State : quint8 { SeekSync1 = 0, SeekSync2, SeekSync3, HeaderLength, Header, BodyAndCrc };

    static constexpr int MinHeaderLength = 5;   // three sync bytes, the length byte, one more
    static constexpr int MaxMessageSize = 65535; // lengths are 16-bit on the wire

    // Feeds every byte of `chunk` through the framing; `sink` receives each complete message
    // with a valid CRC, synchronously and in stream order.
    void push(QByteArrayView chunk, const Sink &sink);

    State state() const { return m_state; }
    // Bytes of the frame under way (after a message, that message until the next sync).
    const QByteArray &frame() const { return m_frame; }

    // Body length field of a header: 0 when fewer than 10 bytes are present.
    static quint16 messageLength(const QByteArray &buffer);

private:
    void step(uchar byte, const Sink &sink);
    void startFrame();
    void reject();

    QByteArray m_frame;
    int m_expected = 0;     // size the frame must reach in the current state
    State m_state = SeekSync1;
    QByteArray m_rescan;    // bytes of a rejected frame waiting to be searched again
    qsizetype m_rescanPos = 0;
};
