#pragma once
// NovAtel framing in its plainest form, apart from the receiver's reader it checks: at every 0xAA,
// in stream order, a frame whose sync bytes, header length (5 or more), total size (header + body
// length + 4, at most 65535) and CRC hold is a message and the search goes on behind it; otherwise
// the search goes on at the next byte. A frame that the stream ends inside of ends the search.

#include <QByteArray>
#include <QList>

#include <array>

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

inline QList<QByteArray> plainNovatelFrames(const QByteArray &s)
{
    QList<QByteArray> out;
    const auto *b = reinterpret_cast<const unsigned char *>(s.constData());
    const qsizetype n = s.size();
    qsizetype at = 0;
    while (at + 4 <= n) {
        if (b[at] != 0xAA || b[at + 1] != 0x44 || b[at + 2] != 0x12 || b[at + 3] < 5) {
            ++at;
            continue;
        }
        const int header = b[at + 3];
        if (at + header > n)
            break;
        const int body = header >= 10 ? b[at + 8] | b[at + 9] << 8 : 0;
        const qsizetype total = header + body + 4;
        if (total > 65535) {
            ++at;
            continue;
        }
        if (at + total > n)
            break; // the stream ends inside the frame: nothing behind it can be told
        const unsigned char *crc = b + at + total - 4;
        const quint32 stored = quint32(crc[0]) | quint32(crc[1]) << 8 | quint32(crc[2]) << 16 | quint32(crc[3]) << 24;
        if (novatelReferenceCrc(s.constData() + at, total - 4) != stored) {
            ++at;
            continue;
        }
        out.append(s.mid(at, total));
        at += total;
    }
    return out;
}

} // namespace testsupport
