// Throughput of the package reader over a realistic device stream: data packages of several
// output formats, NMEA-style sentences, TSS1 records and a little junk, delivered in chunks
// as the serial worker hands them over. Reported as bytes per second (MB/s).

#include "kernel/link/packagereader.h"
#include "kernel/link/protocol.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

#include <random>

namespace {

QByteArray randomBytes(std::mt19937& rng, int n)
{
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(rng() & 0xFF);
    return b;
}

QByteArray nmea(const QByteArray& body)
{
    quint8 x = 0;
    for (char c : body)
        x ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(x, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// About 4 MB: mostly binary packages (42 to 185 bytes), every 5th unit a sentence, junk
// between some units.
QByteArray makeStream(bool withSentences)
{
    std::mt19937 rng(42);
    const int packageSizes[] = {42, 102, 137, 185, 50, 38};
    const quint8 codes[] = {0x80, 0x51, 0x58, 0x61, 0x53, 0x8C};
    const QByteArray sentences[] = {
        nmea("PAPR,123456.78,12.345,-1.234,0.567,5545.12345,N,03736.54321,E,150.2,1.1,2.2,3.3,0,0"),
        QByteArray(":XXAAAA MHHHHQMRRRRSMPPPP\r\n"),
        nmea("HEHDT,123.45,T"),
        nmea("PGAM,1.2,3.4,5.6,7.8,9.0,1.1,2.2,3.3,4.4,5.5,6.6,7.7,8.8,9.9,0"),
    };
    QByteArray stream;
    stream.reserve(4 << 20);
    for (int i = 0; stream.size() < (4 << 20); ++i) {
        if (withSentences && i % 5 == 4) {
            stream += sentences[(i / 5) % 4];
        } else {
            const int k = int(rng() % 6);
            stream += makePackage(1, codes[k], randomBytes(rng, packageSizes[k] - 8));
        }
        if (i % 50 == 49)
            stream += randomBytes(rng, 7); // line noise
    }
    return stream;
}

void readStream(benchmark::State& state, bool withSentences)
{
    static const QByteArray mixed = makeStream(true);
    static const QByteArray packagesOnly = makeStream(false);
    const QByteArray& stream = withSentences ? mixed : packagesOnly;
    const int chunkSize = int(state.range(0));
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        chunks.append(stream.mid(at, chunkSize));

    PTrevantCommandsDataReader reader;
    qint64 units = 0;
    qint64 unitBytes = 0;
    QObject::connect(&reader, &PCommandsDataReader::selectedNextPackage, [&](const QByteArray& unit) {
        ++units;
        unitBytes += unit.size();
    });
    for (auto _ : state) {
        for (const QByteArray& chunk : chunks)
            reader.receiveData(chunk);
    }
    benchmark::DoNotOptimize(unitBytes);
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
    state.counters["units/pass"] = double(units) / double(state.iterations());
    state.counters["skips"] = double(reader.skips());
}

void BM_ReaderMixedStream(benchmark::State& state)
{
    readStream(state, true);
}
void BM_ReaderPackagesOnly(benchmark::State& state)
{
    readStream(state, false);
}

} // namespace

BENCHMARK(BM_ReaderMixedStream)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderPackagesOnly)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
