// The plot's drawing cost and the viewer's loading time (Release, offscreen; compare medians:
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true).
//
//   PlotRepaint/N:         a 1920 x 1080 plot of 28 lines of N points each (the same hour of
//                          data sampled more densely) painted again, the data unchanged since
//                          the last paint.
//   PlotPaintAfterAdd/N:   the same plot, full at N points a line, painted after one more point
//                          on every line (the oldest one leaves), as the live data plot pays it:
//                          update mode 1 (the statistics of each line per point), then the
//                          rescale of its 50 ms timer and the paint. Target: at most 1.5 x
//                          PlotRepaint/N.
//   PlotDragPan/N:         the same plot, painted after each move of a right drag by 10 screen
//                          pixels (a pan), as a user drags it: compare with PlotRepaint/N. The
//                          drag moves in whole logical units, not whole pixels, so the last
//                          drawing's columns are not taken over as in a pan by whole pixels.
//   PositionPlotRepaint/H/S: the position plot (markers, two lines, no point limit) after H hours
//                          of one position a second, painted after the next second's points, as
//                          the 80 x 80 thumbnail (S = 0) or the large view (S = 1). Target: 24 h
//                          at most 2 x 1 h.
//   ViewerRepaint, ViewerPanMove: the viewer showing an hour of format 12 at 200 Hz with all its
//                          lines, painted again unchanged, and painted after one move of a right
//                          drag (a pan). Target: a pan move within 2 x the unchanged repaint.
//   ViewerLoad:            that hour (720,000 records) loaded by the viewer, its progress dialog
//                          served meanwhile (counter: event-loop turns seen by a 20 ms timer
//                          during the load).
//   ViewerOpen/H:          H hours of format 0 at 200 Hz (17 lines, 720,000 records an hour)
//                          opened by the viewer: the load and its first paint. Counters: the
//                          heap the page holds after it per record, the growth of the process's
//                          resident memory by then and its peak during the load, per record,
//                          the load and the first paint in seconds, for the process's first
//                          open and for the next one (the first meets memory that a virtual
//                          machine may back only when it is first touched). Target: at most
//                          about 80 bytes a record, a day within 10 s on a quiet machine.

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
#include <QMenu>
#include <QMouseEvent>
#include <QAction>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <malloc.h>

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
    // The live plot's mode; its timer's rescale is called here before each paint.
    plot.setUpdateMode(1);
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    const double dt = 3600.0 / double(state.range(0));
    double t = 3600.0;
    quint32 seed = 7;
    auto addSecond = [&] {
        for (int l = 0; l < kLines; ++l) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
            plot.addPoint(l, QPointF(t, std::sin(t * 0.01 * (1 + l % 7)) * 10.0 + l * 2.0 + noise));
        }
        t += dt;
        plot.updatePlot();
        plot.render(&image);
    };
    addSecond();   // the first point after the fill, and the first paint
    for (auto _ : state) {
        addSecond();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PlotPaintAfterAdd)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A right drag on `plot`: the press at `start`, then one move and one paint into `image` per
// iteration, to the offset from `start` that `offset` gives for the move's number.
template <typename Offset>
void rightDrag(benchmark::State& state, TrevantPlot& plot, QImage& image, QPointF start, Offset offset)
{
    plot.render(&image);
    QMouseEvent press(QEvent::MouseButtonPress, start, plot.mapToGlobal(start), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &press);
    int step = 0;
    for (auto _ : state) {
        const QPointF at = start + QPointF(offset(step++), 0);
        QMouseEvent move(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&plot, &move);
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The drag moves in whole logical units, the mouse position divided by the scale and rounded:
// at this size (scale 1.08) 10 pixels are 9 or 10 units, 9.72 or 10.8 pixels, so every column's
// edges fall between other points than at the last paint.
void PlotDragPan(benchmark::State& state)
{
    TrevantPlot plot;
    plot.resize(kSize);
    plot.show();
    fillPlot(plot, int(state.range(0)));
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    // Right and back within 300 pixels, 10 pixels a move.
    rightDrag(state, plot, image, QPointF(960, 540), [](int step) {
        const int k = step % 60;
        return 10.0 * (k < 30 ? k + 1 : 59 - k);
    });
}
BENCHMARK(PlotDragPan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A position a second of a device at rest for `seconds`: the GNSS offset wanders around the
// start point (a first-order random process of about 1.5 m with a minute's correlation, plus
// 0.3 m of noise), the inertial offset follows it smoothly.
struct PositionTrack
{
    quint32 seed = 99;
    double gn = 0, ge = 0, in = 0, ie = 0;
    double gauss()
    {
        seed = seed * 1664525u + 1013904223u;
        const double u1 = (double(seed >> 8) + 1.0) / double(1u << 24);
        seed = seed * 1664525u + 1013904223u;
        const double u2 = double(seed >> 8) / double(1u << 24);
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    void next(TrevantPlot& plot)
    {
        const double a = std::exp(-1.0 / 60.0);
        const double b = 1.5 * std::sqrt(1.0 - a * a);
        gn = a * gn + b * gauss();
        ge = a * ge + b * gauss();
        in += (gn - in) * 0.2;
        ie += (ge - ie) * 0.2;
        plot.addPoint(0, QPointF(std::round(ie * 100.0) / 100.0, std::round(in * 100.0) / 100.0));
        plot.addPoint(1, QPointF(std::round((ge + 0.3 * gauss()) * 100.0) / 100.0,
                                 std::round((gn + 0.3 * gauss()) * 100.0) / 100.0));
    }
};

void PositionPlotRepaint(benchmark::State& state)
{
    const int seconds = int(state.range(0)) * 3600;
    const QSize size = state.range(1) ? QSize(760, 560) : QSize(80, 80);
    TrevantPlot plot;
    plot.resize(size);
    plot.show();
    plot.setDrawStyle(1);
    plot.setXQuarterLabels(true);
    plot.setXLabelPrecision(2);
    plot.addLine(QStringLiteral("Position Rel. (m)"), Qt::red, true, 4);
    plot.addLine(QStringLiteral("GNSS pos. (m)"), Qt::cyan, true, 4);
    PositionTrack track;
    plot.setUpdateMode(2);
    for (int i = 0; i < seconds; ++i)
        track.next(plot);
    plot.calculateExtremums();
    // The page's update mode: statistics and rescale with every point.
    plot.setUpdateMode(0);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    track.next(plot);
    plot.render(&image);
    for (auto _ : state) {
        track.next(plot);
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points per line"] = double(plot.lines().constFirst()->points.size());
}
BENCHMARK(PositionPlotRepaint)
    ->ArgsProduct({{1, 8, 24}, {0, 1}})
    ->ArgNames({"hours", "large"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// `hours` of format 0 at 200 Hz for a device with magnetometers (17 lines): the 50-byte
// initial-alignment record, then 34-byte records whose status word part runs 0..6 and whose
// other words follow slow waves. Written a minute at a time.
QString writeHoursOfFormat0(const QTemporaryDir& dir, int hours)
{
    PParam p;
    p.image.Params.Period = 200;
    p.image.Params.DeviceType = 1;
    p.image.OutputDataFormat = 0;
    p.image.averagingCount = 1;
    QFile prm(dir.filePath(QStringLiteral("day.prm")));
    if (!prm.open(QIODevice::WriteOnly))
        return {};
    prm.write(reinterpret_cast<const char*>(&p.image), sizeof p.image);

    QFile f(dir.filePath(QStringLiteral("day.bin")));
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(50, '\0')) != 50)
        return {};
    constexpr int kRecord = 34;
    const qint64 records = qint64(hours) * 3600 * 200;
    QByteArray minute;
    for (qint64 i = 0; i < records;) {
        minute.clear();
        for (int k = 0; k < 60 * 200 && i < records; ++k, ++i) {
            char record[kRecord];
            for (int w = 0; w < 16; ++w) {
                const qint16 v = qint16(1000.0 * std::sin(double(i) * 0.00005 * (w + 1)) + double(i % 13));
                std::memcpy(record + 2 * w, &v, 2);
            }
            const quint16 word = quint16(0x1230 + (i % 7));
            std::memcpy(record + 32, &word, 2);
            minute.append(record, kRecord);
        }
        if (f.write(minute) != minute.size())
            return {};
    }
    return f.fileName();
}

// Bytes the heap holds (the main arena's and the large blocks' mapped on their own).
double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// A line of /proc/self/status in kB ("VmHWM:", "VmRSS:").
double statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key)));
    }
    return 0.0;
}

// The peak of the resident memory starts again from what the process holds now.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void ViewerOpen(benchmark::State& state)
{
    const int hours = int(state.range(0));
    QTemporaryDir dir;
    const QString path = writeHoursOfFormat0(dir, hours);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the session");
        return;
    }
    const double records = double(hours) * 3600 * 200;
    PKernel kernel;
    double heap = 0, resident = 0, peak = 0, load = 0, paint = 0, doubles = 0, chunks = 0;
    int lines = 0;
    auto open = [&] {
        malloc_trim(0);
        const double heapBefore = heapBytes();
        resetPeakResident();
        const double residentBefore = statusKilobytes("VmRSS:");
        FileDataViewerTab page(&kernel);
        page.resize(1280, 800);
        page.show();
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer clock;
        clock.start();
        page.loadFile(path);
        load = clock.nsecsElapsed() * 1e-9;
        clock.restart();
        page.render(&image);
        paint = clock.nsecsElapsed() * 1e-9;
        heap = heapBytes() - heapBefore;
        resident = (statusKilobytes("VmRSS:") - residentBefore) * 1024.0;
        peak = (statusKilobytes("VmHWM:") - residentBefore) * 1024.0;
        lines = int(page.lines().size());
        doubles = 0;
        chunks = 0;
        for (const PlotLine* l : page.lines()) {
            doubles += double(l->points.chunksInDoubles());
            chunks += double(l->points.chunksInDoubles() + l->points.chunksInFloats());
        }
        benchmark::DoNotOptimize(image.constBits());
    };
    // The first open in the process meets memory the system has not handed out before, which a
    // virtual machine may back only at its first touch; the timed one reuses what it gave back.
    open();
    state.counters["first open: load s"] = load;
    state.counters["first open: paint s"] = paint;
    for (auto _ : state)
        open();
    state.counters["records"] = records;
    state.counters["lines"] = lines;
    state.counters["heap B/record"] = heap / records;
    state.counters["resident B/record"] = resident / records;
    state.counters["peak B/record"] = peak / records;
    state.counters["load s"] = load;
    state.counters["first paint s"] = paint;
    // Chunks of a line's values that floats do not hold to the line's resolution.
    state.counters["chunks in doubles"] = doubles;
    state.counters["chunks"] = chunks;
}
BENCHMARK(ViewerOpen)->Arg(1)->Arg(24)->ArgName("hours")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The viewer with the hour loaded and every line of the set shown.
struct LoadedViewer
{
    QTemporaryDir dir;
    PKernel kernel;
    FileDataViewerTab page{&kernel};
    bool ok = false;
    LoadedViewer()
    {
        const QString path = writeHourOfFormat12(dir, 3600 * 200);
        if (path.isEmpty())
            return;
        page.resize(1280, 800);
        page.show();
        page.loadFile(path);
        for (QAction* a : page.contextMenu()->actions()) {
            if (!a->isChecked())
                a->trigger();
        }
        ok = !page.lines().isEmpty() && !page.lines().constFirst()->points.isEmpty();
    }
};

void ViewerRepaint(benchmark::State& state)
{
    LoadedViewer viewer;
    if (!viewer.ok) {
        state.SkipWithError("cannot load the session");
        return;
    }
    QImage image(viewer.page.size(), QImage::Format_ARGB32_Premultiplied);
    viewer.page.render(&image);
    for (auto _ : state) {
        viewer.page.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["lines"] = double(viewer.page.lines().size());
}
BENCHMARK(ViewerRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void ViewerPanMove(benchmark::State& state)
{
    LoadedViewer viewer;
    if (!viewer.ok) {
        state.SkipWithError("cannot load the session");
        return;
    }
    FileDataViewerTab& page = viewer.page;
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    // Back and forth by 40 pixels, a pan of the whole hour each move (at the viewer's scale of
    // 0.8, 50 whole units).
    rightDrag(state, page, image, QPointF(640, 400), [](int step) { return step % 2 ? 40.0 : -40.0; });
    state.counters["lines"] = double(page.lines().size());
}
BENCHMARK(ViewerPanMove)->Unit(benchmark::kMillisecond)->UseRealTime();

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
