#include "orbisk/novatelframeassembler.h"

#include "orbisk/novatelcrc.h"

#include <cstring>

namespace {
constexpr uchar Sync1 = 0xAA;
constexpr uchar Sync2 = 0x44;
constexpr uchar Sync3 = 0x12;
constexpr int CrcSize = 4;
// The window's searched bytes are dropped once they outweigh the rest (and this many at least),
// so that moving the rest costs at most as much as searching them did.
constexpr qsizetype CompactAfter = 4096;
} // namespace

quint16 NovatelFrameAssembler::messageLength(const QByteArray &buffer)
{
    if (buffer.size() < 10)
        return 0;
    return quint16(uchar(buffer.at(8)) | (uchar(buffer.at(9)) << 8));
}

void NovatelFrameAssembler::push(QByteArrayView chunk, const Sink &sink)
{
    if (chunk.isEmpty())
        return;
    if (m_pos >= m_window.size()) {
        // Nothing undecided: the search starts at the chunk's first 0xAA.
        const void *sync = std::memchr(chunk.data(), Sync1, size_t(chunk.size()));
        if (!sync)
            return;
        m_window.clear();
        m_pos = 0;
        m_prefixFrom = m_prefixTo = 0;
        m_window.append(static_cast<const char *>(sync), chunk.data() + chunk.size() - static_cast<const char *>(sync));
    } else {
        m_window.append(chunk.data(), chunk.size());
    }

    for (;;) {
        const qsizetype size = m_window.size();
        const void *sync = std::memchr(m_window.constData() + m_pos, Sync1, size_t(size - m_pos));
        if (!sync) {
            m_pos = size;
            break;
        }
        m_pos = static_cast<const char *>(sync) - m_window.constData();
        qsizetype length = 0;
        const Verdict verdict = examine(m_pos, &length);
        if (verdict == Verdict::NeedMore)
            break;
        if (verdict == Verdict::NoMessage) {
            ++m_pos; // the bytes after this sync byte are searched again
            continue;
        }
        const QByteArray message(m_window.constData() + m_pos, length);
        m_pos += length;
        sink(message);
    }
    compact();
}

// Whether a frame that starts with 0xAA at `at` is a message (its size in *length), is not one,
// or cannot be told before more bytes arrive.
NovatelFrameAssembler::Verdict NovatelFrameAssembler::examine(qsizetype at, qsizetype *length)
{
    const auto *b = reinterpret_cast<const uchar *>(m_window.constData()) + at;
    const qsizetype have = m_window.size() - at;
    if (have < 2)
        return Verdict::NeedMore;
    if (b[1] != Sync2)
        return Verdict::NoMessage;
    if (have < 3)
        return Verdict::NeedMore;
    if (b[2] != Sync3)
        return Verdict::NoMessage;
    if (have < 4)
        return Verdict::NeedMore;
    const int header = b[3];
    if (header < MinHeaderLength)
        return Verdict::NoMessage;
    if (have < header)
        return Verdict::NeedMore;
    // A header shorter than 10 bytes has no room for the length field: no body.
    const int body = header >= 10 ? (b[8] | (b[9] << 8)) : 0;
    const int total = header + body + CrcSize;
    if (total > MaxMessageSize)
        return Verdict::NoMessage;
    if (have < total)
        return Verdict::NeedMore;
    const qsizetype crcAt = at + total - CrcSize;
    const quint32 stored = quint32(b[total - 4]) | (quint32(b[total - 3]) << 8)
                           | (quint32(b[total - 2]) << 16) | (quint32(b[total - 1]) << 24);
    if (frameCrc(at, crcAt) != stored)
        return Verdict::NoMessage;
    *length = total;
    return Verdict::Message;
}

// CRC of window bytes [from, to), from the prefix CRCs, extending them as far as `to`.
quint32 NovatelFrameAssembler::frameCrc(qsizetype from, qsizetype to)
{
    if (m_prefixTo <= m_prefixFrom || from < m_prefixFrom || from > m_prefixTo) {
        // The frame starts beyond every byte run through the CRC so far: start afresh there.
        m_prefixFrom = m_prefixTo = from;
        if (qsizetype(m_prefix.size()) <= from)
            m_prefix.resize(size_t(m_window.size()) + 1);
        m_prefix[size_t(from)] = 0;
    }
    if (to > m_prefixTo) {
        if (qsizetype(m_prefix.size()) <= to)
            m_prefix.resize(size_t(m_window.size()) + 1);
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

void NovatelFrameAssembler::compact()
{
    if (m_pos >= m_window.size()) {
        m_window.clear();
        m_pos = 0;
        m_prefixFrom = m_prefixTo = 0;
        return;
    }
    if (m_pos < CompactAfter || m_pos < m_window.size() - m_pos)
        return;
    m_window.remove(0, m_pos);
    if (m_prefixTo > m_pos) {
        // Prefix values stay valid relative to each other: only their places move.
        const qsizetype keepFrom = qMax(m_prefixFrom, m_pos);
        std::memmove(m_prefix.data() + (keepFrom - m_pos), m_prefix.data() + keepFrom,
                     size_t(m_prefixTo - keepFrom + 1) * sizeof(quint32));
        m_prefixFrom = keepFrom - m_pos;
        m_prefixTo -= m_pos;
    } else {
        m_prefixFrom = m_prefixTo = 0;
    }
    m_pos = 0;
}
