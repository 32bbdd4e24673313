// CPU time the program spends on one second of the densest stream a line carries: the
// full-output format at the highest rate 921600 bit/s allows (1990 packages of 42 bytes), cut
// into the 10 ms chunks the serial worker hands over, through the package reader, the streaming
// step, the decoder with the raw-sensor compensation, the averaging, the emitted record and the
// recorder (".bin" written and flushed per record). One iteration is one second of stream:
// "percent_of_one_core" is the CPU time per iteration as a share of that second (target: below 5).
// Run in a Release tree without sanitizers.

#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

namespace {

constexpr int kRate = 1990;           // packages per second at 921600 bit/s (11 bits per byte)
constexpr int kChunkMs = 10;          // the serial worker's read cycle

quint16 sum16(const QByteArray &p)
{
    quint32 s = 0;
    for (qsizetype i = 2; i + 2 < p.size(); ++i)
        s += quint8(p[i]);
    return quint16(s);
}

QByteArray package(quint8 code, const QByteArray &payload)
{
    const int length = int(payload.size()) + 6;
    QByteArray p;
    p.append(char(0xAA)).append(char(0x55)).append(char(1)).append(char(code));
    p.append(char(length & 0xFF)).append(char(length >> 8)).append(payload).append(2, '\0');
    const quint16 s = sum16(p);
    p[p.size() - 2] = char(s & 0xFF);
    p[p.size() - 1] = char(s >> 8);
    return p;
}

// A format-0 sample: attitude, raw sensor words, and the status word's sub-frame index cycling.
QByteArray fullOutputSample(int i)
{
    QByteArray pl(34, '\0');
    auto put = [&](int at, quint16 v) {
        pl[at] = char(v & 0xFF);
        pl[at + 1] = char(v >> 8);
    };
    put(0, quint16(9000 + i % 100));
    put(2, quint16(-150));
    put(4, 230);
    for (int k = 0; k < 9; ++k)
        put(6 + 2 * k, quint16(100 * (k + 1) + i % 7));
    put(28, 0);
    put(30, 1200);
    put(32, quint16(0x0640 | (i % 7)));
    return package(0x80, pl);
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void streamOneSecond(benchmark::State &state, bool recording)
{
    QTemporaryDir dir;
    PKernel kernel;
    TPrmData &dev = kernel.deviceParam()->image;
    dev.OutputDataFormat = FullOutput;
    dev.Params.Period = kRate;
    dev.averagingCount = 1;
    dev.gyroScale = 100;
    dev.accScale = 10000;
    dev.magScale = 10;
    kernel.setRecordEnabled(true);
    kernel.setRecording(recording);
    PData *data = kernel.data();
    data->setDataDir(dir.path() + "/");
    data->reset();
    {
        QMutexLocker lock(data->mutex());
        data->current.running = 1;
    }
    // As the run start leaves it: the reader feeds the streaming step.
    QObject::connect(kernel.reader(), &PCommandsDataReader::selectedNextPackage, &kernel, &PKernel::runTrevantStep8);
    QByteArray begset(50, '\0');
    kernel.receiveRawData(package(0, begset));

    // One second of stream in 10 ms chunks.
    QByteArray second;
    for (int i = 0; i < kRate; ++i)
        second += fullOutputSample(i);
    QList<QByteArray> chunks;
    const qsizetype chunk = second.size() * kChunkMs / 1000;
    for (qsizetype at = 0; at < second.size(); at += chunk)
        chunks.append(second.mid(at, chunk));

    int emitted = 0;
    QObject::connect(&kernel, qOverload<P_Data>(&PKernel::completeRunTrevant), &kernel, [&](const P_Data &) { ++emitted; });

    const double cpu0 = threadCpuSeconds();
    for (auto _ : state) {
        for (const QByteArray &c : chunks)
            kernel.receiveRawData(c);
    }
    const double cpu = threadCpuSeconds() - cpu0;
    state.SetItemsProcessed(state.iterations() * kRate);
    state.SetBytesProcessed(state.iterations() * second.size());
    state.counters["percent_of_one_core"] = 100.0 * cpu / double(state.iterations());
    if (emitted != kRate * state.iterations() || data->currentRecord().skipCount != 0)
        state.SkipWithError("packages were lost");
    {
        QMutexLocker lock(data->mutex());
        data->current.running = 0;
    }
}

void BM_FullOutputStreamSecondRecorded(benchmark::State &state)
{
    streamOneSecond(state, true);
}

void BM_FullOutputStreamSecondNotRecorded(benchmark::State &state)
{
    streamOneSecond(state, false);
}

} // namespace

BENCHMARK(BM_FullOutputStreamSecondRecorded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullOutputStreamSecondNotRecorded)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
