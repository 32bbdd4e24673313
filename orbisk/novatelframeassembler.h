#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// Cuts NovAtel OEM binary messages (sync 0xAA 0x44 0x12, header length at offset 3, body length
// at offsets 8-9, CRC-32 behind the body) out of a byte stream delivered in chunks of any size.
//
// Every 0xAA opens a frame. A message is handed out the moment its last byte arrives: a frame
// whose sync bytes, header length (5 or more), total length (65535 at most) and CRC hold is a
// message when it ends, unless it lies inside a message handed out before. A frame still waiting
// for the bytes its length field claims does not hold back the messages behind it: a whole
// message that ends first settles it, and the frame is dropped. So a corrupt length field costs
// only its own message, however long it claims to be and however slowly the receiver sends.
// Frames ending on the same byte go to the one that started first. The result depends on the
// bytes only, never on how they were chunked.
//
// Each byte costs bounded work whatever the input: the frames still open wait in a heap ordered
// by the byte each one needs next, so a frame is looked at only when that byte arrives (a few
// times at most: sync bytes, header, whole frame); the bytes from the earliest open frame on
// stay in one window (that frame started less than 65535 bytes ago), settled bytes dropped once
// they outweigh the rest; the CRC of the window is kept for every prefix, and the CRC of any
// frame in it comes from two of those values (the CRC is linear), so no byte is run through the
// CRC twice.
class NovatelFrameAssembler
{
public:
    using Sink = std::function<void(const QByteArray &message)>;

    static constexpr int MinHeaderLength = 5;   // three sync bytes, the length byte, one more
    static constexpr int MaxMessageSize = 65535; // lengths are 16-bit on the wire

    // Feeds every byte of `chunk` through the framing; `sink` receives each complete message
    // with a valid CRC, synchronously and in stream order.
    void push(QByteArrayView chunk, const Sink &sink);

    // Bytes kept for frames that are still open.
    qsizetype pendingBytes() const { return m_window.size(); }
    // Frames still waiting for bytes.
    qsizetype openFrames() const { return qsizetype(m_open.size()); }

    // Body length field of a header: 0 when fewer than 10 bytes are present.
    static quint16 messageLength(const QByteArray &buffer);

private:
    // An open frame, looked at again once the byte at stream position `at` is in; `whole` when
    // it is a message that ends there. `id` numbers the open frames in the order they were
    // opened, which is the order of their starts.
    struct Open
    {
        qint64 at;
        qint64 id;
        bool whole;
    };
    static bool later(const Open &a, const Open &b);

    bool examine(qint64 start, qint64 *at, bool *whole);
    qint64 startOf(qint64 id) const { return m_opened[size_t(id - m_firstId)].first; }
    void schedule(const Open &open);
    void drop(qint64 id);
    qint64 firstOpenStart() const;
    quint32 frameCrc(qsizetype from, qsizetype to);
    void compact();

    QByteArray m_window;  // stream bytes from m_base on
    qint64 m_base = 0;    // stream position of m_window[0]
    qint64 m_scan = 0;    // the next stream position to look at for a 0xAA
    std::vector<Open> m_open; // min-heap on (at, start)
    // Start and liveness of the open frames in the order they were opened, from the earliest
    // still open on; m_firstId is the id of the first.
    std::deque<std::pair<qint64, bool>> m_opened;
    qint64 m_firstId = 0;
    // m_prefix[i] is the CRC of window bytes [m_prefixFrom, i) for i in [m_prefixFrom, m_prefixTo];
    // empty when m_prefixTo <= m_prefixFrom.
    std::vector<quint32> m_prefix;
    qsizetype m_prefixFrom = 0;
    qsizetype m_prefixTo = 0;
};
