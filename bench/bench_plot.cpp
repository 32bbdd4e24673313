// The plot's drawing cost and the viewer's loading time.
//
//   PlotRepaint/N:        a 1920 x 1080 plot of 28 lines of N points each (the same hour of
//                         data sampled more densely) painted again, the data unchanged since
//                         the last paint.
//   PlotPaintAfterAdd/N:  the same plot painted after one more point on every line (each line's
//                         drawing is rebuilt from its points).
//   ViewerLoad:           an hour of format 12 at 200 Hz (720,000 records) loaded by the viewer,
//                         its progress dialog served meanwhile (counter: event-loop turns seen
//                         by a 20 ms timer during the load).

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/filedataviewertab.h"
#include "views/trevantplot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace {

constexpr int kLines = 28;
const QSize kSize(1920, 1080);

// The same hour of data sampled more or less densely: every line a few slow waves plus noise,
// so that the picture stays the same while the point count grows.
void fillPlot(TrevantPlot& plot, int points)
{
    plot.setUpdateMode(2);
    for (int l = 0; l < kLines; ++l)
        plot.addLine(QStringLiteral("line %1").arg(l), QColor::fromHsv((l * 37) % 360, 255, 200), true, 4);
    constexpr double kSpan = 3600.0;
    constexpr double kTwoPi = 6.283185307179586;
    quint32 seed = 1;
    for (int i = 0; i < points; ++i) {
        const double t = kSpan * i / points;
        for (int l = 0; l < kLines; ++l) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
            const double waves = 1 + l % 7;
            plot.addPoint(l, QPointF(t, std::sin(kTwoPi * waves * t / kSpan) * 10.0 + l * 2.0 + noise));
        }
    }
    plot.calculateExtremums();
    plot.updatePlot();
}

void PlotRepaint(benchmark::State& state)
{
    TrevantPlot plot;
    plot.resize(kSize);
    plot.show();
    fillPlot(plot, int(state.range(0)));
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    plot.render(&image);   // the first paint builds the drawings
    for (auto _ : state) {
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = double(state.range(0)) * kLines;
}
BENCHMARK(PlotRepaint)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlotPaintAfterAdd(benchmark::State& state)
{
    TrevantPlot plot;
    plot.resize(kSize);
    plot.show();
    fillPlot(plot, int(state.range(0)));
    plot.setMaxPointCount(int(state.range(0)));
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    double t = 3600.0;
    for (auto _ : state) {
        for (int l = 0; l < kLines; ++l)
            plot.addPoint(l, QPointF(t, l * 2.0));
        t += 3600.0 / double(state.range(0));
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PlotPaintAfterAdd)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An hour of format 12 at 200 Hz: the 50-byte initial-alignment record, then 94-byte records
// whose status word part runs 0..6 and whose sensor words follow slow waves.
QString writeHourOfFormat12(const QTemporaryDir& dir, int records)
{
    PParam p;
    p.image.Params.Period = 200;
    p.image.Params.DeviceType = 5;
    p.image.OutputDataFormat = 12;
    p.image.averagingCount = 1;
    QFile prm(dir.filePath(QStringLiteral("hour.prm")));
    if (!prm.open(QIODevice::WriteOnly))
        return {};
    prm.write(reinterpret_cast<const char*>(&p.image), sizeof p.image);

    QByteArray bin(50, '\0');
    bin.reserve(50 + qsizetype(records) * 94);
    char record[94];
    for (int i = 0; i < records; ++i) {
        std::memset(record, 0, sizeof record);
        for (int k = 0; k < 16; ++k) {
            const qint16 v = qint16(1000.0 * std::sin(i * 0.0005 * (k + 1)));
            std::memcpy(record + 2 * k, &v, 2);
        }
        const quint16 word = quint16(0x1230 + (i % 7));
        std::memcpy(record + 32, &word, 2);
        bin.append(record, sizeof record);
    }
    QFile f(dir.filePath(QStringLiteral("hour.bin")));
    if (!f.open(QIODevice::WriteOnly) || f.write(bin) != bin.size())
        return {};
    return f.fileName();
}

void ViewerLoad(benchmark::State& state)
{
    const int records = 3600 * 200;
    QTemporaryDir dir;
    const QString path = writeHourOfFormat12(dir, records);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the session");
        return;
    }
    PKernel kernel;
    int turns = 0;
    int points = 0;
    for (auto _ : state) {
        FileDataViewerTab page(&kernel);
        page.resize(1280, 800);
        page.show();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start(20);
        page.loadFile(path);
        ticker.stop();
        points = int(page.lines().constFirst()->points.size());
        benchmark::DoNotOptimize(points);
    }
    state.counters["records"] = records;
    state.counters["points per line"] = points;
    state.counters["event turns"] = double(turns) / double(state.iterations());
}
BENCHMARK(ViewerLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
