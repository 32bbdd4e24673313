// Converting a recorded hour of FullOutput at 200 Hz (720,000 records) into a text report, on
// one core, with the conversion's progress signals counted (they are throttled to about a
// thousand per file).

#include "convert/pconverter.h"
#include "decodingbench.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

constexpr int kRecords = 720000;   // one hour at 200 Hz

// A FullOutput session: the calibrated image, an alignment record and varied samples whose
// status word runs through its seven sub-frames.
bool writeHour(const QString& base)
{
    PParam param;
    calibrate(param);
    param.image.OutputDataFormat = 0;
    param.image.ProgramType = 222;
    param.image.Params.Period = 200;
    if (!param.savePrm(base + ".prm"))
        return false;
    QByteArray bytes(50 + qsizetype(kRecords) * 34, '\0');
    quint32 x = 0x2545F491u;
    for (int i = 0; i < kRecords; ++i) {
        char* r = bytes.data() + 50 + qsizetype(i) * 34;
        for (int k = 0; k < 34; ++k) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            r[k] = char(x);
        }
        r[32] = char((quint8(r[32]) & 0xF8) | quint8(i % 7));
    }
    QFile f(base + ".bin");
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void BM_ConvertHourOfFullOutputToText(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("hour");
    if (!writeHour(base)) {
        state.SkipWithError("cannot write the session");
        return;
    }
    PConverter converter;
    qint64 reports = 0;
    QObject::connect(&converter, &PConverter::positionChanged, [&reports](int, int) { ++reports; });
    bool ok = true;
    for (auto _ : state)
        ok = converter.convertBinToTxt(base + ".bin") && ok;
    if (!ok)
        state.SkipWithError("conversion failed");
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["progress_signals_per_file"] = double(reports) / double(state.iterations());
    state.counters["report_MB"] = double(QFile(base + ".txt").size()) / 1e6;
}
BENCHMARK(BM_ConvertHourOfFullOutputToText)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
