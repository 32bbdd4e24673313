#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

// Cuts NovAtel OEM binary messages (sync 0xAA 0x44 0x12, header length at offset 3, body length
// at offsets 8-9, CRC-32 behind the body) out of a byte stream delivered in chunks of any size.
//
// A frame that is rejected (bad CRC, header too short to be one, or a total length beyond
// 65535 bytes) is not simply thrown away: every byte after its first sync byte is searched
// again, so a corrupted length field cannot swallow the messages that follow it, and a 0xAA
// that breaks a half-seen sync sequence starts a new one. In other words a message is found at
// every place where a sync sequence starts a frame with a right CRC, unless it lies inside an
// earlier message that was found.
//
// Each byte costs constant work whatever the input: the bytes of undecided frames stay in one
// window, the CRC of the window is kept for every prefix, and the CRC of any frame in it comes
// from two of those values (the CRC is linear), so a rejected frame's bytes are never run
// through the CRC again, however many frames start inside it.
class NovatelFrameAssembler
{
public:
    using Sink = std::function<void(const QByteArray &message)>;

    static constexpr int MinHeaderLength = 5;   // three sync bytes, the length byte, one more
    static constexpr int MaxMessageSize = 65535; // lengths are 16-bit on the wire

    // Feeds every byte of `chunk` through the framing; `sink` receives each complete message
    // with a valid CRC, synchronously and in stream order.
    void push(QByteArrayView chunk, const Sink &sink);

    // Body length field of a header: 0 when fewer than 10 bytes are present.
    static quint16 messageLength(const QByteArray &buffer);

private:
    enum class Verdict { Message, NoMessage, NeedMore };
    Verdict examine(qsizetype at, qsizetype *length);
    quint32 frameCrc(qsizetype from, qsizetype to);
    void compact();

    QByteArray m_window;   // bytes from the earliest frame still undecided
    qsizetype m_pos = 0;   // where the search goes on in the window
    // m_prefix[i] is the CRC of window bytes [m_prefixFrom, i) for i in [m_prefixFrom, m_prefixTo];
    // empty when m_prefixTo <= m_prefixFrom.
    std::vector<quint32> m_prefix;
    qsizetype m_prefixFrom = 0;
    qsizetype m_prefixTo = 0;
};
