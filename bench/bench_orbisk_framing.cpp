// Throughput of Orbisk's NovAtel framing and CRC check:
// - a clean stream of BESTPOS logs in serial-sized chunks;
// - BESTPOS-sized logs with noise between them (0 to 24 random bytes, sync bytes among them) in
//   64-byte chunks;
// - BESTPOS logs with a corrupt header before every tenth, its length field claiming 60000 body
//   bytes, so that false frames are open over the logs behind them, which wait inside them until
//   they fail (the rest are let out at the end, as when the port closes);
// - a hostile stream: a long header announcing a 65535-byte message every 28 bytes, so that
//   every header opens a frame that reaches 64 KB ahead and fails its CRC.
#include "orbisk/comportdatareader.h"
#include "orbisk/novatelcrc.h"

#include <benchmark/benchmark.h>

#include <QtEndian>

namespace {

QByteArray cleanStream(int messages)
{
    QByteArray stream;
    for (int i = 0; i < messages; ++i)
        stream += ComPortDataReader::testMessage();
    return stream;
}

// Logs of the BESTPOS size with their own CRC, and noise between them.
QByteArray noisyStream(int messages, qint64 *validCount)
{
    quint32 x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const QByteArray log = ComPortDataReader::testMessage();
    QByteArray stream;
    *validCount = 0;
    for (int i = 0; i < messages; ++i) {
        const int noise = int(next() % 25);
        for (int k = 0; k < noise; ++k)
            stream.append(next() % 8 == 0 ? char(0xAA) : char(next()));
        QByteArray m = log;
        for (int k = 28; k < 100; ++k)
            m[k] = char(next() % 0xA0); // body without sync bytes
        const quint32 crc = calculateBlockCrc32(100, reinterpret_cast<const uchar *>(m.constData()));
        qToLittleEndian<quint32>(crc, m.data() + 100);
        stream += m;
        ++*validCount;
    }
    return stream;
}

QByteArray openFrameStream(int messages)
{
    QByteArray corrupt = ComPortDataReader::testMessage();
    qToLittleEndian<quint16>(quint16(60000), corrupt.data() + 8);
    QByteArray stream;
    for (int i = 0; i < messages; ++i) {
        if (i % 10 == 0)
            stream += corrupt;
        stream += ComPortDataReader::testMessage();
    }
    return stream;
}

// Every 28 bytes a long header whose length field makes the message exactly 65535 bytes long.
QByteArray hostileStream(qsizetype size)
{
    QByteArray header(28, char(0x30));
    header[0] = char(0xAA);
    header[1] = char(0x44);
    header[2] = char(0x12);
    header[3] = char(28);
    qToLittleEndian<quint16>(quint16(65535 - 28 - 4), header.data() + 8);
    QByteArray stream;
    while (stream.size() < size)
        stream += header;
    return stream;
}

void feed(benchmark::State &state, const QByteArray &stream, int chunk, qint64 expected)
{
    qint64 count = 0;
    for (auto _ : state) {
        ComPortDataReader reader;
        QObject::connect(&reader, &IDataReader::selectedNextPackage, [&count](const QByteArray &) { ++count; });
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            reader.receiveData(stream.mid(at, chunk));
        reader.releaseHeld();
    }
    if (expected >= 0 && count != expected * qint64(state.iterations()))
        state.SkipWithError("messages were lost");
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void framing(benchmark::State &state)
{
    feed(state, cleanStream(1000), int(state.range(0)), 1000);
}
BENCHMARK(framing)->Arg(64)->Arg(4096);

void framingWithNoise(benchmark::State &state)
{
    qint64 valid = 0;
    const QByteArray stream = noisyStream(1000, &valid);
    feed(state, stream, int(state.range(0)), valid);
}
BENCHMARK(framingWithNoise)->Arg(64)->Arg(4096);

void framingBehindOpenFrames(benchmark::State &state)
{
    feed(state, openFrameStream(1000), int(state.range(0)), 1000);
}
BENCHMARK(framingBehindOpenFrames)->Arg(64)->Arg(4096);

// The same stream fed again and again to one reader, as over a long connection: what each
// further byte costs once the reader's buffers have grown to what the open frames need.
void framingBehindOpenFramesSteady(benchmark::State &state)
{
    const QByteArray stream = openFrameStream(1000);
    const int chunk = int(state.range(0));
    ComPortDataReader reader;
    qint64 count = 0;
    QObject::connect(&reader, &IDataReader::selectedNextPackage, [&count](const QByteArray &) { ++count; });
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            reader.receiveData(stream.mid(at, chunk));
    }
    reader.releaseHeld();
    if (count != 1000 * qint64(state.iterations()))
        state.SkipWithError("messages were lost");
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(framingBehindOpenFramesSteady)->Arg(64)->Arg(4096);

// Arguments: chunk size, stream size in KiB. No frame ends before the first 64 KiB: the longer
// stream shows what each further byte costs once frames end (and fail) as fast as they open.
void framingHostileHeaders(benchmark::State &state)
{
    feed(state, hostileStream(state.range(1) * 1024), int(state.range(0)), 0);
}
BENCHMARK(framingHostileHeaders)->Args({64, 100})->Args({64, 1024})->Unit(benchmark::kMillisecond);

void crc(benchmark::State &state)
{
    const QByteArray stream = cleanStream(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(calculateBlockCrc32(quint32(stream.size()),
                                                     reinterpret_cast<const uchar *>(stream.constData())));
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(crc);

} // namespace

BENCHMARK_MAIN();
