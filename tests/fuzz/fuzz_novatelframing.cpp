// Fuzz target of Orbisk's NovAtel framing. Checked on every input:
// - every message emitted starts with 0xAA 0x44 0x12, is exactly header length + body length
//   + 4 bytes long (body length 0 when the header is too short to hold it), never longer than
//   65535 bytes, and carries a right CRC (checked here with a table CRC of its own);
// - the same bytes fed whole, byte by byte or in any chunking give the same messages;
// - on inputs up to 16 KB, the messages are those of the plainest search: of all whole frames
//   (sync bytes, header length 5 or more, size and CRC hold), taken in the order they end; one
//   that starts inside a message taken before is none, one that holds messages taken before in
//   its body takes their place (the outer message wins);
// and, on those inputs too:
// - fed at the pace of a 115200 bit/s line (with at most one pause shorter than the hold's
//   margin), the frames given up by the clock are never ones that turn out whole: the messages
//   are those of the plain search with what the end of the stream leaves held let out, also when
//   the clock then runs on a minute and gives up every frame still holding messages;
// - held messages let out at any moment (by the clock after long pauses, or all at once at
//   chosen stream positions) come out valid, in stream order, never overlapping, and a message of
//   the plain search that does not come out is overlapped by one that does (nothing vanishes
//   without a trace); let out at the same stream positions, any chunking gives the same messages.

#include "orbisk/comportdatareader.h"
#include "support/novatelreference.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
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

// Feeds the input to a reader on a clock of its own: each chunk comes when its last byte has
// crossed a 115200 bit/s line (10 bits a byte), later by the pauses nextPauseMs gives before it;
// after each chunk the reader gives up the frames that are overdue. At the end the clock runs on
// a minute when `late`, and what is still held is let out.
template <typename Chunker, typename Pauser>
QList<QByteArray> runTimed(const QByteArray &input, Chunker nextChunkSize, Pauser nextPauseMs, bool late)
{
    ComPortDataReader reader;
    qint64 now = 0;
    reader.setClock([&now] { return now; });
    QList<QByteArray> out;
    QObject::connect(&reader, &IDataReader::selectedNextPackage,
                     [&out](const QByteArray &m) { out.append(m); });
    qint64 paused = 0;
    qsizetype at = 0;
    while (at < input.size()) {
        const qsizetype n = qMin<qsizetype>(nextChunkSize(), input.size() - at);
        paused += nextPauseMs();
        at += n;
        now = at * 10000 / 115200 + paused;
        reader.receiveData(input.mid(at - n, n));
        reader.releaseOverdue();
    }
    if (late) {
        now += 60000;
        reader.releaseOverdue();
    }
    reader.releaseHeld();
    return out;
}

// Feeds the input in chunks that end at every stream position of `releases` (ascending), letting
// out everything held there.
template <typename Chunker>
QList<QByteArray> runReleasing(const QByteArray &input, const std::vector<qsizetype> &releases, Chunker nextChunkSize)
{
    ComPortDataReader reader;
    QList<QByteArray> out;
    QObject::connect(&reader, &IDataReader::selectedNextPackage,
                     [&out](const QByteArray &m) { out.append(m); });
    qsizetype at = 0;
    size_t next = 0;
    while (at < input.size()) {
        while (next < releases.size() && releases[next] <= at) {
            reader.releaseHeld();
            ++next;
        }
        qsizetype n = qMin<qsizetype>(nextChunkSize(), input.size() - at);
        if (next < releases.size())
            n = qMin<qsizetype>(n, releases[next] - at);
        reader.receiveData(input.mid(at, n));
        at += n;
    }
    reader.releaseHeld();
    return out;
}

// Where each message lies in the input, taking them in order, each at or behind the end of the
// one before; fails when one cannot be found so (twice, overlapping or out of order).
std::vector<std::pair<qsizetype, qsizetype>> placeInOrder(const QByteArray &input, const QList<QByteArray> &messages)
{
    std::vector<std::pair<qsizetype, qsizetype>> places;
    qsizetype from = 0;
    for (const QByteArray &m : messages) {
        const qsizetype found = input.indexOf(m, from);
        if (found < 0)
            fail("a message twice, overlapping another or out of order", m);
        places.emplace_back(found, found + m.size());
        from = found + m.size();
    }
    return places;
}

// Messages let out early: each valid, in stream order, none overlapping; every message of the
// plain search either among them or overlapped by one of them.
void checkReleased(const QByteArray &input, const QList<QByteArray> &out, const QList<QByteArray> *plain)
{
    for (const QByteArray &m : out)
        checkMessage(m);
    const auto places = placeInOrder(input, out);
    if (!plain)
        return;
    const auto plainPlaces = placeInOrder(input, *plain);
    size_t k = 0;
    for (const auto &[start, end] : plainPlaces) {
        while (k < places.size() && places[k].second <= start)
            ++k;
        if (k == places.size() || places[k].first >= end)
            fail("a message vanished without a trace", input.mid(start, end - start));
    }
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

    const auto nextRandom = [&x](quint32 below) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % below;
    };
    // The frames given up take the plain search to tell right from wrong: inputs it can judge.
    if (size > 16384)
        return 0;
    const auto smallChunk = [&] { return qsizetype(1 + nextRandom(300)); };
    const QList<QByteArray> plainReleased = plainNovatelFrames(input, true);

    // At the line's pace, with one pause shorter than the margin somewhere.
    const qsizetype pauseAt = qsizetype(nextRandom(quint32(size + 1)));
    const qint64 pauseMs = qint64(nextRandom(ComPortDataReader::HoldMarginMs - 100));
    for (const bool late : {false, true}) {
        qsizetype fed = 0;
        bool paused = false;
        const QList<QByteArray> paced = runTimed(
            input,
            [&] {
                const qsizetype n = smallChunk();
                fed += n;
                return n;
            },
            [&] {
                if (paused || fed <= pauseAt)
                    return qint64(0);
                paused = true;
                return pauseMs;
            },
            late);
        if (paced != plainReleased)
            fail(late ? "paced feed, given up a minute on, differs from the plain search"
                      : "paced feed differs from the plain search",
                 input);
        checkReleased(input, paced, nullptr);
    }

    // Long pauses: frames that would have turned out whole are given up.
    const QList<QByteArray> stalled = runTimed(
        input, smallChunk, [&] { return nextRandom(4) == 0 ? qint64(nextRandom(7000)) : 0; }, false);
    checkReleased(input, stalled, &plainReleased);

    // Everything held let out at chosen positions, whatever the chunking.
    std::vector<qsizetype> releases;
    for (int i = int(nextRandom(6)); i > 0; --i)
        releases.push_back(qsizetype(nextRandom(quint32(size + 1))));
    std::sort(releases.begin(), releases.end());
    const QList<QByteArray> released = runReleasing(input, releases, [&] { return input.size() + 1; });
    checkReleased(input, released, &plainReleased);
    if (runReleasing(input, releases, smallChunk) != released)
        fail("chunked feed with releases differs from whole feed with the same releases", input);
    return 0;
}
