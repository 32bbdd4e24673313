// Fuzz target of the package reader. Checked on every input:
// - every unit emitted is either a whole package (AA 55 01, length field = size - 2, right
//   sum) or a sentence of a known head that ends in CR LF, holds no zero byte and is no longer
//   than its kind's longest length; no package is longer than the parameter package (2056
//   bytes), the longest the device sends;
// - the same bytes fed whole, byte by byte or in any chunking give the same units and the same
//   skip count, unless a whole package carries in its payload a unit with a check of its own (a
//   package with a right sum, a "$" sentence with its sum): cut before its end, such a package
//   is taken for a false claim with a real unit behind it;
// - on a line with a clock that jumps as the input chooses and the rest settled at the end,
//   every unit emitted is still whole as above; settling after a whole feed only adds units
//   behind those the feed gave.

#include "kernel/link/framesearch.h"
#include "kernel/link/packagereader.h"
#include "kernel/link/protocol.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Result
{
    QList<QByteArray> units;
    quint32 skips = 0;
    bool operator==(const Result& o) const { return units == o.units && skips == o.skips; }
};

[[noreturn]] void fail(const char* what, const QByteArray& unit)
{
    std::fprintf(stderr, "package reader property broken: %s (unit of %lld bytes:%s)\n", what,
                 static_cast<long long>(unit.size()), qPrintable(PCommandsDataReader::hexText(unit.left(64))));
    std::abort();
}

// Head and longest length of each sentence kind (from "$" or ":" to the line feed).
struct Head
{
    const char* text;
    int longest;
};
constexpr Head kHeads[] = {
    {"$PAPR", 95},  {"$PAPS", 143}, {":", 27},      {"$PGAM", 115}, {"$HEHDT", 20}, {"$PSXN", 63},
    {"$GPHDT", 20}, {"$GPHDM", 20}, {"$GPVTG", 47}, {"$GPVBW", 31}, {"$GPVHW", 35},
};

void checkUnit(const QByteArray& u)
{
    const auto* b = reinterpret_cast<const unsigned char*>(u.constData());
    const qsizetype n = u.size();
    if (n >= 3 && b[0] == 0xAA) {
        if (n < 8 || b[1] != 0x55 || b[2] != 0x01)
            fail("bad package header", u);
        if ((b[4] | b[5] << 8) != n - 2)
            fail("length field differs from size", u);
        if (n > 2056)
            fail("package longer than any the device sends", u);
        unsigned sum = 0;
        for (qsizetype i = 2; i < n - 2; ++i)
            sum += b[i];
        if ((sum & 0xFFFF) != unsigned(b[n - 2] | b[n - 1] << 8))
            fail("package with a wrong sum", u);
        return;
    }
    for (const Head& h : kHeads) {
        const qsizetype len = qsizetype(std::strlen(h.text));
        if (n >= len && std::memcmp(b, h.text, size_t(len)) == 0) {
            if (n < len + 2 || b[n - 2] != '\r' || b[n - 1] != '\n')
                fail("sentence not ending in CR LF", u);
            if (n > h.longest)
                fail("sentence longer than its kind allows", u);
            if (std::memchr(b, 0, size_t(n)))
                fail("sentence with a zero byte", u);
            return;
        }
    }
    fail("unit that is neither package nor sentence", u);
}

template <typename Chunker>
Result run(const QByteArray& input, Chunker nextChunkSize)
{
    PTrevantCommandsDataReader reader;
    Result r;
    QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                     [&r](const QByteArray& unit) { r.units.append(unit); });
    qsizetype at = 0;
    while (at < input.size()) {
        const qsizetype n = qMin<qsizetype>(nextChunkSize(), input.size() - at);
        reader.receiveData(input.mid(at, n));
        at += n;
    }
    r.skips = reader.skips();
    return r;
}

// The bytes on a line at 9600 bit/s, with the clock moving between chunks by what the input says
// and the reader looking at what it holds each time; at the end, everything held is settled.
Result runTimed(const QByteArray& input, quint32 x)
{
    PTrevantCommandsDataReader reader;
    qint64 now = 0;
    reader.setLineSettings(P_SerialSettings{9600, 8, 0, 1, 0});
    reader.setClock([&now] { return now; });
    Result r;
    QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                     [&r](const QByteArray& unit) { r.units.append(unit); });
    qsizetype at = 0;
    while (at < input.size()) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const qsizetype n = qMin<qsizetype>(1 + x % 200, input.size() - at);
        reader.receiveData(input.mid(at, n));
        at += n;
        now += qint64(x >> 24) * 4;
        if ((x & 0x3FF) == 0x100)
            reader.settle();
    }
    reader.settle();
    r.skips = reader.skips();
    return r;
}

// Whether a whole package of the input carries a unit with a check of its own in its payload.
bool carriesCheckedUnit(const QByteArray& input)
{
    static const PFrameSearch::Rule rule{PProtocol::TypeData, 0, PProtocol::LongestDevicePackage};
    const auto* d = reinterpret_cast<const quint8*>(input.constData());
    const qsizetype n = input.size();
    for (qsizetype i = 0; i < n; ++i) {
        quint32 size = 0;
        if (d[i] != PProtocol::Sync1 || PFrameSearch::judge(d + i, n - i, rule, &size) != PFrameSearch::Verdict::Whole)
            continue;
        if (PFrameSearch::findChecked(d + i + 1, qsizetype(size) - 1, rule).at >= 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    const Result whole = run(input, [&] { return qMax<qsizetype>(1, input.size()); });
    for (const QByteArray& u : whole.units)
        checkUnit(u);

    // A chunking chosen by the input itself.
    quint32 x = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        x = (x ^ data[i]) * 16777619u;
    const Result split = run(input, [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return qsizetype(1 + x % 64);
    });
    const bool nested = carriesCheckedUnit(input);
    if (!nested && !(split == whole))
        fail("chunked feed differs from whole feed", input.left(64));

    if (!nested && size <= 4096) {
        const Result single = run(input, [] { return qsizetype(1); });
        if (!(single == whole))
            fail("byte-by-byte feed differs from whole feed", input.left(64));
    }

    for (const QByteArray& u : runTimed(input, x | 1).units)
        checkUnit(u);
    {
        PTrevantCommandsDataReader reader;
        Result settled;
        QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage,
                         [&settled](const QByteArray& unit) { settled.units.append(unit); });
        reader.receiveData(input);
        reader.settle();
        for (const QByteArray& u : settled.units)
            checkUnit(u);
        if (settled.units.mid(0, whole.units.size()) != whole.units)
            fail("settling changed the units a feed had given", input.left(64));
    }
    return 0;
}
