// Fuzz target of the search for a frame of one size in a byte stream (the plug-ins' frame read).
// The first byte of the input chooses the size; the rest is the stream. Checked on every input:
// - every frame taken is whole: AA 55, a length field holding size - 2 (its low 16 bits), a
//   right sum;
// - the frames taken from bytes that arrive whole, in chunks the input chooses, or byte by byte
//   are the same, and the same as a plain search of the whole stream at every byte in turn;
// - the search for a unit with a check of its own finds where a plain scan finds the first whole
//   device package or "$" sentence with its sum (and TSS1 record, when asked), and keeps every byte from which one may still
//   complete.

#include "kernel/link/framesearch.h"

#include <QByteArray>
#include <QList>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr quint32 kSizes[] = {10, 38, 42, 58, 60, 136, 174, 2056};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "frame search property broken: %s\n", what);
    std::abort();
}

bool wholeFrame(const uint8_t* b, quint32 size)
{
    if (b[0] != 0xAA || b[1] != 0x55 || quint32(b[4] | b[5] << 8) != ((size - 2) & 0xFFFF))
        return false;
    unsigned sum = 0;
    for (quint32 i = 2; i < size - 2; ++i)
        sum += b[i];
    return (sum & 0xFFFF) == unsigned(b[size - 2] | b[size - 1] << 8);
}

// Bytes arrive in chunks; after each, every frame found is taken, as a reader does that holds
// what it has not decided yet.
template <typename Chunker>
QList<QByteArray> take(const QByteArray& stream, quint32 size, Chunker nextChunkSize)
{
    const PFrameSearch::Rule rule{-1, size, size};
    QList<QByteArray> frames;
    QByteArray held;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype n = qMin<qsizetype>(nextChunkSize(), stream.size() - at);
        held += stream.mid(at, n);
        at += n;
        for (;;) {
            const PFrameSearch::Found f =
                PFrameSearch::find(reinterpret_cast<const quint8*>(held.constData()), held.size(), rule);
            held.remove(0, f.at);
            if (!f.whole)
                break;
            if (f.size != size || held.size() < qsizetype(size))
                fail("a frame of another size taken");
            frames.append(held.left(size));
            held.remove(0, size);
        }
    }
    return frames;
}

// A "$" sentence with its sum at b, whole within n bytes: printable characters, "*hh", CR LF,
// at most 143 bytes; the length, or 0.
// A TSS1 record: ":", six hexadecimal digits, " ", then sign and four digits for heave, a status
// character, sign and four digits for roll, " ", sign and four digits for pitch, CR LF.
bool tss1Record(const uint8_t* b, qsizetype n)
{
    if (n < 27 || b[0] != ':' || b[7] != ' ' || b[19] != ' ' || b[25] != '\r' || b[26] != '\n')
        return false;
    for (int k = 1; k <= 6; ++k)
        if (!std::isxdigit(b[k]))
            return false;
    for (int field : {8, 14, 20}) {
        if (b[field] != ' ' && b[field] != '+' && b[field] != '-')
            return false;
        for (int k = field + 1; k <= field + 4; ++k)
            if (!std::isdigit(b[k]))
                return false;
    }
    return b[13] > ' ' && b[13] < 0x7F;
}

qsizetype checkedSentence(const uint8_t* b, qsizetype n)
{
    if (n < 1 || b[0] != '$')
        return 0;
    for (qsizetype k = 1; k + 1 < n && k < 142; ++k) {
        if (b[k] == '\r') {
            if (b[k + 1] != '\n' || k < 4 || b[k - 3] != '*')
                return 0;
            unsigned sum = 0;
            for (qsizetype i = 1; i < k - 3; ++i)
                sum ^= b[i];
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", sum);
            const auto upper = [](uint8_t c) { return c >= 'a' && c <= 'f' ? uint8_t(c - 32) : c; };
            return upper(b[k - 2]) == uint8_t(digits[0]) && upper(b[k - 1]) == uint8_t(digits[1]) ? k + 2 : 0;
        }
        if (b[k] < 0x20 || b[k] > 0x7E)
            return 0;
    }
    return 0;
}

// A whole device package at b within n bytes: AA 55 01, length 6 to 2054, right sum.
bool devicePackage(const uint8_t* b, qsizetype n)
{
    if (n < 8 || b[0] != 0xAA || b[1] != 0x55 || b[2] != 0x01)
        return false;
    const qsizetype length = b[4] | b[5] << 8;
    return length >= 6 && length <= 2054 && length + 2 <= n && wholeFrame(b, quint32(length + 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quint32 frameSize = kSizes[data[0] % std::size(kSizes)];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto* s = reinterpret_cast<const uint8_t*>(stream.constData());

    // The plain search: at every byte in turn, a whole frame is taken and the search goes on
    // behind it.
    QList<QByteArray> plain;
    for (qsizetype p = 0; p + qsizetype(frameSize) <= stream.size();) {
        if (wholeFrame(s + p, frameSize)) {
            plain.append(stream.mid(p, frameSize));
            p += frameSize;
        } else {
            ++p;
        }
    }

    const QList<QByteArray> whole = take(stream, frameSize, [&] { return qMax<qsizetype>(1, stream.size()); });
    for (const QByteArray& f : whole)
        if (!wholeFrame(reinterpret_cast<const uint8_t*>(f.constData()), frameSize))
            fail("a frame taken that is not whole");
    if (whole != plain)
        fail("the search differs from a plain search at every byte");

    quint32 x = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        x = (x ^ data[i]) * 16777619u;
    const QList<QByteArray> split = take(stream, frameSize, [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return qsizetype(1 + x % 97);
    });
    if (split != whole)
        fail("chunked arrival differs from whole arrival");
    if (size <= 4096 && take(stream, frameSize, [] { return qsizetype(1); }) != whole)
        fail("byte-by-byte arrival differs from whole arrival");

    const qsizetype n = stream.size();
    const PFrameSearch::Rule device{0x01, 0, 2056};
    // Without and with TSS1 records among the units found.
    for (const bool tss1 : {false, true}) {
        const auto unitAt = [tss1](const uint8_t* b, qsizetype avail) {
            return devicePackage(b, avail) || checkedSentence(b, avail) > 0 || (tss1 && tss1Record(b, avail));
        };
        qsizetype first = -1;
        for (qsizetype p = 0; p < n && first < 0; ++p) {
            if (unitAt(s + p, n - p))
                first = p;
        }
        const PFrameSearch::Checked checked = PFrameSearch::findChecked(s, n, device, tss1);
        if (checked.at != first)
            fail("the search for a checked unit differs from a plain scan");
        if (first >= 0)
            continue;
        if (checked.keepFrom < 0 || checked.keepFrom > n)
            fail("kept bytes outside the stream");
        // Whatever follows, nothing before keepFrom completes one: three endings tried.
        for (const QByteArray& more :
             {QByteArray(2100, char(0x7E)), QByteArray("*00\r\n"), QByteArray("0000 +0000F-0000 +0000\r\n")}) {
            const QByteArray longer = stream + more;
            const auto* l = reinterpret_cast<const uint8_t*>(longer.constData());
            for (qsizetype p = 0; p < checked.keepFrom; ++p)
                if (unitAt(l + p, longer.size() - p))
                    fail("a unit completed before the bytes kept");
        }
    }
    return 0;
}
