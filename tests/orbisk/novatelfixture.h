#pragma once

// Builds NovAtel binary messages for the tests with a table-driven CRC of its own, so that the
// logger's bit-by-bit CRC is never checked against itself.

#include "support/fulldisk.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <array>
#include <csignal>

#include <sys/resource.h>

namespace novatelfixture {

inline quint32 crc(QByteArrayView bytes)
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
    for (const char ch : bytes)
        c = table[(c ^ uchar(ch)) & 0xFFu] ^ (c >> 8);
    return c;
}

inline QByteArray withCrc(QByteArray frame)
{
    char tail[4];
    qToLittleEndian<quint32>(crc(frame), tail);
    frame.append(tail, 4);
    return frame;
}

// A message with a long (28-byte) header unless `headerLength` says otherwise; the length
// field holds `lengthField` when given, else the body size.
inline QByteArray message(quint16 id, const QByteArray &body, int headerLength = 28,
                          int lengthField = -1)
{
    QByteArray header(qMax(headerLength, 10), '\0');
    header[0] = char(0xAA);
    header[1] = char(0x44);
    header[2] = char(0x12);
    header[3] = char(headerLength);
    qToLittleEndian<quint16>(id, header.data() + 4);
    header[7] = char(0x20);
    qToLittleEndian<quint16>(quint16(lengthField < 0 ? body.size() : lengthField),
                             header.data() + 8);
    for (int i = 10; i < header.size(); ++i)
        header[i] = char(0x30 + i);
    header.truncate(headerLength);
    return withCrc(header + (headerLength >= 10 ? body : QByteArray()));
}

// A body of `size` bytes that never contains a sync byte.
inline QByteArray body(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 13 + 1) % 0xA0);
    return b;
}

// A relay's log: a message of the relaying receiver whose body carries `carried` (another
// receiver's bytes) behind a few bytes of its own and ahead of `tail` more.
inline QByteArray relayed(quint16 id, const QByteArray &carried, int seed, int tail = 5)
{
    return message(id, body(6, seed) + carried + body(tail, seed + 1));
}

inline QByteArray concat(const QList<QByteArray> &parts)
{
    QByteArray all;
    for (const QByteArray &p : parts)
        all += p;
    return all;
}

// While alive, no file of this process may grow beyond `bytes` (the shared support's).
using ::FileSizeLimit;

} // namespace novatelfixture
