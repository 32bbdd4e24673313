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
// Every 0xAA opens a frame. A frame whose sync bytes, header length (5 or more), total length
// (65535 at most) and CRC hold is a message when its last byte arrives; the frames that started
// inside it are dropped. A message that lies inside a frame still open (a relay's log carrying
// another receiver's whole message in its body, or a false frame whose corrupt length reaches
// over it) is held until that frame settles: when the frame turns out a message, it wins and
// what it held inside is dropped; when it fails, what it held comes out. Messages come out in
// stream order, each once. A false frame holds the messages behind it until the bytes its length
// claims have arrived; the frames that hold messages can be given up sooner (the reader gives up
// one whose claimed bytes cannot have arrived in the time the line has had, and all of them when
// the port closes): a frame given up is never a message, so that a message let out never comes
// out again inside a frame that turns out whole later. Frames ending on the same byte go to the
// one that started first. The result depends on the bytes only, never on how they were chunked
// (nor on when held messages were let out, but for the frames given up).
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
    // with a valid CRC, synchronously and in stream order, once no open frame holds it.
    void push(QByteArrayView chunk, const Sink &sink);

    // Lets out every message held inside a frame still open, in stream order, and gives up the
    // frames that held them: their bytes are settled, none of them is a message any more.
    void releaseHeld(const Sink &sink);

    // Messages held inside frames still open.
    qsizetype heldMessages() const { return qsizetype(m_held.size()); }
    // The earliest open frame holds every message held (they all lie behind its start): when
    // there is one, its start and the stream position just past the last byte it claims so far
    // (the bytes it needs before it can be judged: its whole length once its header is in).
    bool firstHolder(qint64 *start, qint64 *claimedEnd) const;
    // Gives up the earliest open frame when it holds messages, and lets out, in stream order,
    // the held messages that no open frame holds any more.
    void giveUpFirstHolder(const Sink &sink);
    // The stream position just past the first message held; -1 when none is.
    qint64 firstHeldEnd() const;
    // Within a sink: the stream position just past the message it is given.
    qint64 messageEnd() const { return m_messageEnd; }
    // Bytes pushed so far: the stream position of the next byte.
    qint64 streamPosition() const { return m_base + m_window.size(); }
    // The start of the earliest open frame (the stream position when none is open): the bytes
    // before it are settled.
    qint64 earliestOpenStart() const { return firstOpenStart(); }

    // Bytes kept for frames that are still open.
    qsizetype pendingBytes() const { return m_window.size(); }
    // Frames still waiting for bytes.
    qsizetype openFrames() const { return qsizetype(m_open.size()); }

    // Body length field of a header: 0 when fewer than 10 bytes are present.
    static quint16 messageLength(const QByteArray &buffer);

private:
    // An open frame starting at stream position `start`, looked at again once the byte at `at`
    // is in; `whole` when it is a message that ends there. `id` numbers the open frames in the
    // order they were opened, which is the order of their starts (a number is taken again once
    // its frame has gone; `start` tells the two apart).
    struct Open
    {
        qint64 at;
        qint64 id;
        qint64 start;
        bool whole;
    };
    static bool later(const Open &a, const Open &b);

    bool examine(qint64 start, qint64 *at, bool *whole);
    bool alive(const Open &open) const;
    void schedule(const Open &open);
    void drop(qint64 id);
    void releaseFree(const Sink &sink);
    void emitMessage(qint64 start, const QByteArray &message, const Sink &sink);
    void hold(qint64 start, const QByteArray &message);
    void dropSettled();
    qint64 firstOpenStart() const;
    quint32 frameCrc(qsizetype from, qsizetype to);
    void compact();

    QByteArray m_window;  // stream bytes from m_base on
    qint64 m_base = 0;    // stream position of m_window[0]
    qint64 m_scan = 0;    // the next stream position to look at for a 0xAA
    std::vector<Open> m_open; // min-heap on (at, start)
    // An open frame as opened: its start, whether it may still be a message, whether it holds
    // messages, and the stream position just past the last byte it needs so far. A frame opened
    // earlier holds whatever a later one holds.
    struct Opened
    {
        qint64 start;
        bool live;
        bool holds = false;
        qint64 needs = 0;
    };
    // The open frames in the order they were opened, from the earliest still open on;
    // m_firstId is the id of the first.
    std::deque<Opened> m_opened;
    qint64 m_firstId = 0;
    // Messages inside frames still open, in stream order, with their starts.
    std::deque<std::pair<qint64, QByteArray>> m_held;
    // m_prefix[i] is the CRC of window bytes [m_prefixFrom, i) for i in [m_prefixFrom, m_prefixTo];
    // empty when m_prefixTo <= m_prefixFrom.
    std::vector<quint32> m_prefix;
    qint64 m_messageEnd = -1;
    qsizetype m_prefixFrom = 0;
    qsizetype m_prefixTo = 0;
};
