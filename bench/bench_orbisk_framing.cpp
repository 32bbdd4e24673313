// Throughput of Orbisk's NovAtel framing and CRC check on a clean stream of BESTPOS-sized logs
// delivered in serial-sized chunks.
#include "orbisk/comportdatareader.h"
#include "orbisk/novatelcrc.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray cleanStream(int messages)
{
    QByteArray stream;
    for (int i = 0; i < messages; ++i)
        stream += ComPortDataReader::testMessage();
    return stream;
}

void framing(benchmark::State &state)
{
    const QByteArray stream = cleanStream(1000);
    const int chunk = int(state.range(0));
    ComPortDataReader reader;
    qint64 count = 0;
    QObject::connect(&reader, &IDataReader::selectedNextPackage, [&count](const QByteArray &) { ++count; });
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            reader.receiveData(stream.mid(at, chunk));
    }
    benchmark::DoNotOptimize(count);
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(framing)->Arg(64)->Arg(4096);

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
