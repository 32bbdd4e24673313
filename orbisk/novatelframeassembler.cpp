#include "orbisk/novatelframeassembler.h"

#include "orbisk/novatelcrc.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uchar Sync1 = 0xAA;
constexpr uchar Sync2 = 0x44;
constexpr uchar Sync3 = 0x12;
constexpr int CrcSize = 4;
// The window's settled bytes are dropped once they outweigh the rest (and this many at least),
// so that moving the rest costs at most as much as taking the settled ones in did.
constexpr qsizetype CompactAfter = 4096;
} // namespace

quint16 NovatelFrameAssembler::messageLength(const QByteArray &buffer)
{
    if (buffer.size() < 10)
        return 0;
    return quint16(uchar(buffer.at(8)) | (uchar(buffer.at(9)) << 8));
}

// Heap order: the frame whose next byte comes first on top; of two frames that end on the same
// byte, the one that started first.
bool NovatelFrameAssembler::later(const Open &a, const Open &b)
{
    return a.at != b.at ? a.at > b.at : a.id > b.id;
}

void NovatelFrameAssembler::schedule(const Open &open)
{
    m_open.push_back(open);
    std::push_heap(m_open.begin(), m_open.end(), &NovatelFrameAssembler::later);
    m_opened[size_t(open.id - m_firstId)].needs = open.at + 1;
}

// The frame numbered `id` cannot be a message.
void NovatelFrameAssembler::drop(qint64 id)
{
    m_opened[size_t(id - m_firstId)].live = false;
    dropSettled();
}

// Forgets the frames at the front that can no longer be messages.
void NovatelFrameAssembler::dropSettled()
{
    while (!m_opened.empty() && !m_opened.front().live) {
        m_opened.pop_front();
        ++m_firstId;
    }
}

// Whether a frame in the heap is still open: not dropped, and not gone with a message it was
// inside (its number may since belong to a later frame).
bool NovatelFrameAssembler::alive(const Open &open) const
{
    const qint64 index = open.id - m_firstId;
    if (index < 0 || index >= qint64(m_opened.size()))
        return false;
    const Opened &opened = m_opened[size_t(index)];
    return opened.live && opened.start == open.start;
}

qint64 NovatelFrameAssembler::firstOpenStart() const
{
    return m_opened.empty() ? m_scan : m_opened.front().start;
}

// Lets out the held messages that no open frame starts before any more.
void NovatelFrameAssembler::releaseFree(const Sink &sink)
{
    while (!m_held.empty() && (m_opened.empty() || m_opened.front().start > m_held.front().first)) {
        const qint64 start = m_held.front().first;
        const QByteArray message = std::move(m_held.front().second);
        m_held.pop_front();
        emitMessage(start, message, sink);
    }
}

void NovatelFrameAssembler::emitMessage(qint64 start, const QByteArray &message, const Sink &sink)
{
    m_messageEnd = start + message.size();
    sink(message);
    m_messageEnd = -1;
}

// A message inside the frames still open, all of which started before it: each of them that
// held nothing so far holds something now.
void NovatelFrameAssembler::hold(qint64 start, const QByteArray &message)
{
    m_held.emplace_back(start, message);
    for (auto it = m_opened.rbegin(); it != m_opened.rend() && !it->holds; ++it)
        it->holds = true;
}

bool NovatelFrameAssembler::firstHolder(qint64 *start, qint64 *claimedEnd) const
{
    if (m_held.empty() || m_opened.empty())
        return false;
    *start = m_opened.front().start;
    *claimedEnd = m_opened.front().needs;
    return true;
}

qint64 NovatelFrameAssembler::firstHeldEnd() const
{
    return m_held.empty() ? -1 : m_held.front().first + m_held.front().second.size();
}

void NovatelFrameAssembler::giveUpFirstHolder(const Sink &sink)
{
    if (m_held.empty() || m_opened.empty() || !m_opened.front().holds)
        return;
    m_opened.pop_front();
    ++m_firstId;
    dropSettled();
    releaseFree(sink);
    compact();
}

void NovatelFrameAssembler::releaseHeld(const Sink &sink)
{
    // The frames that hold messages come first (a frame holds what every later one holds).
    bool gaveUp = false;
    while (!m_opened.empty() && m_opened.front().holds) {
        m_opened.pop_front();
        ++m_firstId;
        gaveUp = true;
    }
    if (!gaveUp)
        return;
    dropSettled();
    releaseFree(sink);
    compact();
}

void NovatelFrameAssembler::push(QByteArrayView chunk, const Sink &sink)
{
    if (chunk.isEmpty())
        return;
    if (m_window.isEmpty()) {
        // Nothing open: the search starts at the chunk's first 0xAA.
        const void *sync = std::memchr(chunk.data(), Sync1, size_t(chunk.size()));
        const qsizetype skip = sync ? static_cast<const char *>(sync) - chunk.data() : chunk.size();
        m_base += skip;
        m_scan = m_base;
        m_prefixFrom = m_prefixTo = 0;
        if (!sync)
            return;
        m_window.append(chunk.data() + skip, chunk.size() - skip);
    } else {
        m_window.append(chunk.data(), chunk.size());
    }

    const qint64 end = m_base + m_window.size();
    // The first 0xAA at or after m_scan (end when there is none).
    const auto nextSync = [this, end] {
        if (m_scan >= end)
            return end;
        const char *from = m_window.constData() + (m_scan - m_base);
        const void *sync = std::memchr(from, Sync1, size_t(end - m_scan));
        return sync ? m_base + (static_cast<const char *>(sync) - m_window.constData()) : end;
    };

    // Bytes are taken in stream order: a frame is looked at again when the byte it waits for is
    // reached, before any 0xAA behind that byte opens a frame.
    qint64 next = nextSync();
    for (;;) {
        if (!m_open.empty() && m_open.front().at < next) {
            std::pop_heap(m_open.begin(), m_open.end(), &NovatelFrameAssembler::later);
            const Open open = m_open.back();
            m_open.pop_back();
            if (!alive(open))
                continue;
            if (!open.whole) {
                Open again{0, open.id, open.start, false};
                if (examine(open.start, &again.at, &again.whole)) {
                    schedule(again);
                } else {
                    drop(open.id);
                    releaseFree(sink);
                }
                continue;
            }
            // A message. The frames opened after it started inside it: they go. Messages held
            // inside it go too: the whole message wins over the messages it carries.
            const QByteArray message(m_window.constData() + (open.start - m_base), open.at - open.start + 1);
            m_opened.erase(m_opened.begin() + (open.id - m_firstId), m_opened.end());
            while (!m_held.empty() && m_held.back().first > open.start)
                m_held.pop_back();
            m_scan = open.at + 1;
            next = nextSync();
            if (m_opened.empty()) {
                // No frame open before it: every frame in the heap has gone.
                m_open.clear();
                emitMessage(open.start, message, sink);
            } else {
                // Inside a frame still open: held until that frame settles.
                hold(open.start, message);
            }
            continue;
        }
        if (next >= end)
            break;
        m_scan = next + 1;
        Open open{0, m_firstId + qint64(m_opened.size()), next, false};
        if (examine(next, &open.at, &open.whole)) {
            m_opened.push_back(Opened{next, true});
            schedule(open);
        }
        next = nextSync();
    }
    m_scan = end;
    compact();
}

// Looks at the frame that starts with the 0xAA at stream position `start`, with the bytes in so
// far. False when it cannot be a message; otherwise *at says when to look at it again: at the
// byte it needs next, or (with *whole) at its last byte when it is a whole message already.
bool NovatelFrameAssembler::examine(qint64 start, qint64 *at, bool *whole)
{
    const qsizetype from = qsizetype(start - m_base);
    const auto *b = reinterpret_cast<const uchar *>(m_window.constData()) + from;
    const qsizetype have = m_window.size() - from;
    const auto waitFor = [&](qsizetype count) {
        *at = start + count - 1;
        *whole = false;
        return true;
    };
    if (have < 2)
        return waitFor(2);
    if (b[1] != Sync2)
        return false;
    if (have < 3)
        return waitFor(3);
    if (b[2] != Sync3)
        return false;
    if (have < 4)
        return waitFor(4);
    const int header = b[3];
    if (header < MinHeaderLength)
        return false;
    if (have < header)
        return waitFor(header);
    // A header shorter than 10 bytes has no room for the length field: no body.
    const int body = header >= 10 ? (b[8] | (b[9] << 8)) : 0;
    const int total = header + body + CrcSize;
    if (total > MaxMessageSize)
        return false;
    if (have < total)
        return waitFor(total);
    const quint32 stored = quint32(b[total - 4]) | (quint32(b[total - 3]) << 8)
                           | (quint32(b[total - 2]) << 16) | (quint32(b[total - 1]) << 24);
    if (frameCrc(from, from + total - CrcSize) != stored)
        return false;
    *at = start + total - 1;
    *whole = true;
    return true;
}

// CRC of window bytes [from, to), from the prefix CRCs, extending them as far as `to`.
quint32 NovatelFrameAssembler::frameCrc(qsizetype from, qsizetype to)
{
    // The prefixes must cover every open frame; when none opened before this one is open, they
    // may start afresh here, as long as no byte is run through the CRC twice.
    const qsizetype first = qMin(from, qsizetype(firstOpenStart() - m_base));
    const bool none = m_prefixTo <= m_prefixFrom;
    if (none || first < m_prefixFrom || (first == from && from >= m_prefixTo)) {
        m_prefixFrom = m_prefixTo = first;
        if (qsizetype(m_prefix.size()) <= first)
            m_prefix.resize(size_t(m_window.size()) + 1);
        m_prefix[size_t(first)] = 0;
    }
    if (to > m_prefixTo) {
        if (qsizetype(m_prefix.size()) <= to) {
            // Grown in large steps: the window of a frame that stays open grows a chunk at a time.
            m_prefix.resize(std::max(size_t(m_window.size()) + 1, 2 * m_prefix.size()));
        }
        const auto *bytes = reinterpret_cast<const uchar *>(m_window.constData());
        const quint32 *table = crc32Table();
        quint32 *prefix = m_prefix.data();
        quint32 crc = prefix[m_prefixTo];
        for (qsizetype i = m_prefixTo; i < to; ++i) {
            crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFFu];
            prefix[i + 1] = crc;
        }
        m_prefixTo = to;
    }
    const quint32 before = m_prefix[size_t(from)];
    const quint32 upTo = m_prefix[size_t(to)];
    return before == 0 ? upTo : upTo ^ crc32Shift(before, quint32(to - from));
}

// Drops the bytes before the earliest open frame (all of them when none is open).
void NovatelFrameAssembler::compact()
{
    if (m_opened.empty()) {
        m_open.clear(); // only frames that have gone
        m_base += m_window.size();
        m_window.clear();
        m_prefixFrom = m_prefixTo = 0;
        return;
    }
    const qsizetype drop = qsizetype(firstOpenStart() - m_base);
    if (drop < CompactAfter || drop < m_window.size() - drop)
        return;
    m_window.remove(0, drop);
    m_base += drop;
    if (m_prefixTo > drop) {
        // Prefix values stay valid relative to each other: only their places move.
        const qsizetype keepFrom = qMax(m_prefixFrom, drop);
        std::memmove(m_prefix.data() + (keepFrom - drop), m_prefix.data() + keepFrom,
                     size_t(m_prefixTo - keepFrom + 1) * sizeof(quint32));
        m_prefixFrom = keepFrom - drop;
        m_prefixTo -= drop;
    } else {
        m_prefixFrom = m_prefixTo = 0;
    }
}
