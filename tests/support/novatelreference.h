#pragma once
// NovAtel framing in its plainest form, apart from the receiver's reader it checks. A frame opens
// at every 0xAA; it is whole when its sync bytes, header length (5 or more), total size (header +
// body length + 4, at most 65535) and CRC hold and the stream reaches its last byte. Whole frames
// are taken in the order their last bytes arrive (of two ending on the same byte, the one starting
// first): one that starts inside a message taken before is not a message; one that starts before
// messages taken before holds them in its body and takes their place (the outer message wins).
// A message lies inside a frame still open at the end of the stream when that frame starts before
// it and the stream ends before the frame could be judged; such a message comes out only when the
// stream's end lets out what is held (`heldReleased`), as the reader does when its port closes.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace testsupport {

// The receiver's CRC-32 (reflected polynomial 0xEDB88320, no inversion), from a table of its own.
inline quint32 novatelReferenceCrc(const char *data, qsizetype size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ uchar(data[i])) & 0xFFu] ^ (c >> 8);
    return c;
}

inline QList<QByteArray> plainNovatelFrames(const QByteArray &s, bool heldReleased = false)
{
    const auto *b = reinterpret_cast<const unsigned char *>(s.constData());
    const qsizetype n = s.size();
    // Every whole frame, as (one past its last byte, its first byte); every frame that the end of
    // the stream leaves undecided, by its first byte.
    std::vector<std::pair<qsizetype, qsizetype>> whole;
    std::vector<qsizetype> undecided;
    for (qsizetype at = 0; at < n; ++at) {
        if (b[at] != 0xAA)
            continue;
        if (at + 4 > n) {
            if ((at + 1 >= n || b[at + 1] == 0x44) && (at + 2 >= n || b[at + 2] == 0x12))
                undecided.push_back(at);
            continue;
        }
        if (b[at + 1] != 0x44 || b[at + 2] != 0x12 || b[at + 3] < 5)
            continue;
        const int header = b[at + 3];
        if (at + header > n) {
            undecided.push_back(at);
            continue;
        }
        const int body = header >= 10 ? b[at + 8] | b[at + 9] << 8 : 0;
        const qsizetype total = header + body + 4;
        if (total > 65535)
            continue;
        if (at + total > n) {
            undecided.push_back(at);
            continue;
        }
        const unsigned char *crc = b + at + total - 4;
        const quint32 stored = quint32(crc[0]) | quint32(crc[1]) << 8 | quint32(crc[2]) << 16 | quint32(crc[3]) << 24;
        if (novatelReferenceCrc(s.constData() + at, total - 4) == stored)
            whole.emplace_back(at + total, at);
    }
    std::sort(whole.begin(), whole.end());
    // The messages taken, as (first byte, one past the last), apart and in stream order.
    std::vector<std::pair<qsizetype, qsizetype>> taken;
    const auto inside = [&taken](qsizetype at) {
        for (const auto &[start, end] : taken)
            if (start < at && at < end)
                return true;
        return false;
    };
    for (const auto &[end, start] : whole) {
        if (inside(start))
            continue;
        while (!taken.empty() && taken.back().first > start)
            taken.pop_back();
        taken.emplace_back(start, end);
    }
    // The first frame left open that no message took in: the messages after its start wait in it.
    qsizetype open = n;
    for (const qsizetype at : undecided) {
        if (!inside(at)) {
            open = at;
            break;
        }
    }
    QList<QByteArray> out;
    for (const auto &[start, end] : taken)
        if (heldReleased || start < open)
            out.append(s.mid(start, end - start));
    return out;
}

} // namespace testsupport
