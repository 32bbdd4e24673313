// Fuzz target of Orbisk's NovAtel framing. Checked on every input:
// - every message emitted starts with 0xAA 0x44 0x12, is exactly header length + body length
//   + 4 bytes long (body length 0 when the header is too short to hold it), never longer than
//   65535 bytes, and carries a right CRC (checked here with a table CRC of its own);
// - the same bytes fed whole, byte by byte or in any chunking give the same messages;
// - on inputs up to 16 KB, the messages are those of the plainest search: of all whole frames
//   (sync bytes, header length 5 or more, size and CRC hold), taken in the order they end; one
//   that starts inside a message taken before is none, one that holds messages taken before in
//   its body takes their place (the outer message wins).

#include "orbisk/comportdatareader.h"
#include "support/novatelreference.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using testsupport::novatelReferenceCrc;
using testsupport::plainNovatelFrames;

[[noreturn]] void fail(const char *what, const QByteArray &message)
{
    std::fprintf(stderr, "NovAtel framing property broken: %s (message of %lld bytes: %s)\n", what,
                 static_cast<long long>(message.size()), message.left(40).toHex(' ').constData());
    std::abort();
}


void checkMessage(const QByteArray &m)
{
    const auto *b = reinterpret_cast<const unsigned char *>(m.constData());
    const qsizetype n = m.size();
    if (n < 9 || b[0] != 0xAA || b[1] != 0x44 || b[2] != 0x12)
        fail("no sync bytes", m);
    const int header = b[3];
    const int body = header >= 10 ? (b[8] | b[9] << 8) : 0;
    if (n != header + body + 4)
        fail("size differs from header and body length", m);
    if (n > 65535)
        fail("longer than 65535 bytes", m);
    const quint32 stored = quint32(b[n - 4]) | quint32(b[n - 3]) << 8 | quint32(b[n - 2]) << 16
                           | quint32(b[n - 1]) << 24;
    if (novatelReferenceCrc(m.constData(), n - 4) != stored)
        fail("wrong CRC", m);
}


template <typename Chunker>
QList<QByteArray> run(const QByteArray &input, Chunker nextChunkSize)
{
    ComPortDataReader reader;
    QList<QByteArray> out;
    QObject::connect(&reader, &IDataReader::selectedNextPackage,
                     [&out](const QByteArray &m) { out.append(m); });
    qsizetype at = 0;
    while (at < input.size()) {
        const qsizetype n = qMin<qsizetype>(nextChunkSize(), input.size() - at);
        reader.receiveData(input.mid(at, n));
        at += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const QList<QByteArray> whole = run(input, [&] { return qMax<qsizetype>(1, input.size()); });
    for (const QByteArray &m : whole)
        checkMessage(m);
    if (size <= 16384 && plainNovatelFrames(input) != whole)
        fail("messages differ from the plain search", input);

    quint32 x = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        x = (x ^ data[i]) * 16777619u;
    const QList<QByteArray> split = run(input, [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return qsizetype(1 + x % 64);
    });
    if (split != whole)
        fail("chunked feed differs from whole feed", input);

    if (size <= 4096 && run(input, [] { return qsizetype(1); }) != whole)
        fail("byte-by-byte feed differs from whole feed", input);
    return 0;
}
