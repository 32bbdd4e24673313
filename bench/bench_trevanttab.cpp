// The program's own CPU time per second of the densest stream with the visualization page in
// front: the full-output format at the highest rate 921600 bit/s allows (1990 packages of 42
// bytes a second, averaging 1), handed to the kernel in the serial worker's 10 ms chunks, while
// the page shows its numeric panels, overlays and plots (the data plot large, the others as
// thumbnails) and the event loop runs their timers.
//
// The first seconds fill the data plot's window (ten seconds of records); the iterations, one
// second of stream each, then run in the steady state a long run stays in. Counters, medians
// over the seconds: "percent_of_one_core" (process CPU time of a steady second; target: at most
// 15), "percent_while_filling" (the same for the seconds that fill the window), "slowest_second_ms"
// (the longest wall time a steady second of stream took: above 1000 the program falls behind the
// device), "points_per_line" (the data plot's window at the end). A second benchmark gives the
// page open and idle, with no device: "percent_of_one_core" over thirty seconds of its timers.
// A third benchmark draws frames of the 3-D model alone at the size the large view has here
// (720 x 480, the shipped models, the pose turning each frame): "cpu_ms_per_frame", the process
// CPU time a frame costs (the renderer's threads included).
// Offscreen by default; run in a Release tree without sanitizers. With QT_QPA_PLATFORM=xcb under
// xvfb-run and LIBGL_ALWAYS_SOFTWARE=1 the same figures hold for a machine without a graphics
// card, where the 3-D model renders through Mesa's software renderer (and the cockpit is a
// raster picture). The page's program folder holds the shipped 3-D models.

#include "app/mainwindow.h"
#include "app/programfolder.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"
#include "views/runtrevant3dmodel.h"
#include "views/runtrevanttab.h"
#include "views/trevantplot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int kRate = 1990;  // packages per second at 921600 bit/s (11 bits per byte)
constexpr int kChunkMs = 10; // the serial worker's read cycle
constexpr int kFillSeconds = 12; // the data plot keeps ten seconds

QByteArray package(quint8 code, const QByteArray& payload)
{
    const int length = int(payload.size()) + 6;
    QByteArray p;
    p.append(char(0xAA)).append(char(0x55)).append(char(1)).append(char(code));
    p.append(char(length & 0xFF)).append(char(length >> 8)).append(payload).append(2, '\0');
    quint32 s = 0;
    for (qsizetype i = 2; i + 2 < p.size(); ++i)
        s += quint8(p[i]);
    p[p.size() - 2] = char(s & 0xFF);
    p[p.size() - 1] = char((s >> 8) & 0xFF);
    return p;
}

// A format-0 sample: attitude, raw sensor words, and the status word's part index cycling.
QByteArray fullOutputSample(int i)
{
    QByteArray pl(34, '\0');
    auto put = [&](int at, quint16 v) {
        pl[at] = char(v & 0xFF);
        pl[at + 1] = char(v >> 8);
    };
    put(0, quint16(9000 + i % 100));
    put(2, quint16(-150 + i % 50));
    put(4, quint16(230 + i % 30));
    for (int k = 0; k < 9; ++k)
        put(6 + 2 * k, quint16(100 * (k + 1) + i % 7));
    put(28, 0);
    put(30, 1200);
    put(32, quint16(0x0640 | (i % 7)));
    return package(0x80, pl);
}

// A program folder with the shipped 3-D models in its configs.
void useProgramFolder(const QTemporaryDir& folder)
{
    overrideProgramFolder(folder.path());
    QDir(folder.path()).mkpath(QStringLiteral("configs"));
    for (const char* name : {"base.mgl", "model.mgl"})
        QFile::copy(QStringLiteral(KALVERO_SOURCE_DIR "/resources/configs/") + QLatin1String(name),
                    folder.path() + QStringLiteral("/configs/") + QLatin1String(name));
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void waitUntil(const QElapsedTimer& clock, qint64 ms)
{
    const qint64 left = ms - clock.elapsed();
    if (left <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_VisualizationPageFullOutputSecond(benchmark::State& state)
{
    QTemporaryDir folder;
    useProgramFolder(folder);
    MainWindow window(117);
    window.resize(1280, 800);
    window.show();

    PKernel& kernel = *window.kernel();
    TPrmData& dev = kernel.deviceParam()->image;
    kernel.workingParam()->image.OutputDataFormat = FullOutput;
    dev = kernel.workingParam()->image;
    dev.OutputDataFormat = FullOutput;
    dev.Params.Period = kRate;
    dev.averagingCount = 1;
    dev.gyroScale = 100;
    dev.accScale = 10000;
    dev.magScale = 10;
    PData* data = kernel.data();
    data->reset();
    {
        // As an automatic start leaves it: the page takes the stream over when it opens.
        QMutexLocker lock(data->mutex());
        data->current.running = 1;
        data->current.autoStarted = 1;
        data->current.begsetReceived = 1;
    }
    QObject::connect(kernel.reader(), &PCommandsDataReader::selectedNextPackage, &kernel, &PKernel::runTrevantStep8);
    window.tabs()->showRunTrevantTab();
    auto* page = qobject_cast<RunTrevantTab*>(window.tabs()->pageOfKind(Tabs::RunTrevant));
    if (!page) {
        state.SkipWithError("no visualization page");
        return;
    }
    // The view the argument names is made the large one (the data plot, the 3-D model or the
    // cockpit).
    QWidget* plot = page->view(RunTrevantTab::DataView);
    QWidget* large = page->view(int(state.range(0)));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), large->mapToGlobal(QPointF(10, 10)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(large, &release);

    QByteArray second;
    for (int i = 0; i < kRate; ++i)
        second += fullOutputSample(i);
    QList<QByteArray> chunks;
    const qsizetype chunk = second.size() * kChunkMs / 1000;
    for (qsizetype at = 0; at < second.size(); at += chunk)
        chunks.append(second.mid(at, chunk));

    // A second of warming up: the animation, the first paints, the fonts.
    QElapsedTimer warm;
    warm.start();
    waitUntil(warm, 1000);

    int emitted = 0;
    QObject::connect(&kernel, qOverload<P_Data>(&PKernel::completeRunTrevant), &kernel, [&](const P_Data&) { ++emitted; });
    // One second of stream, paced by the wall clock as the device sends it; its CPU time and
    // wall time.
    auto streamSecond = [&](double* cpuSeconds, double* wallMs) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < chunks.size(); ++i) {
            kernel.receiveRawData(chunks[i]);
            waitUntil(clock, qint64(i + 1) * kChunkMs);
        }
        *cpuSeconds = processCpuSeconds() - cpu0;
        *wallMs = double(clock.nsecsElapsed()) * 1e-6;
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };

    std::vector<double> fillCpu;
    for (int s = 0; s < kFillSeconds; ++s) {
        double cpu = 0, wall = 0;
        streamSecond(&cpu, &wall);
        fillCpu.push_back(100.0 * cpu);
    }
    const int emittedBefore = emitted;
    std::vector<double> steadyCpu, steadyWall;
    for (auto _ : state) {
        double cpu = 0, wall = 0;
        streamSecond(&cpu, &wall);
        steadyCpu.push_back(100.0 * cpu);
        steadyWall.push_back(wall);
    }
    state.counters["percent_of_one_core"] = median(steadyCpu);
    double sum = 0;
    for (double c : steadyCpu)
        sum += c;
    state.counters["mean_percent_of_one_core"] = steadyCpu.empty() ? 0.0 : sum / double(steadyCpu.size());
    state.counters["percent_while_filling"] = median(fillCpu);
    state.counters["slowest_second_ms"] = *std::max_element(steadyWall.begin(), steadyWall.end());
    state.counters["records_per_second"] = double(emitted - emittedBefore) / double(state.iterations());
    auto* plotView = qobject_cast<TrevantPlot*>(plot);
    state.counters["points_per_line"] =
        plotView && !plotView->lines().isEmpty() ? double(plotView->lines().constFirst()->points.size()) : 0.0;
    {
        QMutexLocker lock(data->mutex());
        data->current.running = 0;
        data->current.autoStarted = 0;
    }
    overrideProgramFolder(QString());
}

// The page as a user opens it without a device: the 3-D model large, nothing running. One
// iteration is one second of the event loop.
void BM_VisualizationPageIdleSecond(benchmark::State& state)
{
    QTemporaryDir folder;
    useProgramFolder(folder);
    MainWindow window(117);
    window.resize(1280, 800);
    window.show();
    window.tabs()->showRunTrevantTab();
    if (!window.tabs()->pageOfKind(Tabs::RunTrevant)) {
        state.SkipWithError("no visualization page");
        return;
    }
    QElapsedTimer warm;
    warm.start();
    waitUntil(warm, 1500);

    std::vector<double> cpu;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        waitUntil(clock, 1000);
        cpu.push_back(100.0 * (processCpuSeconds() - cpu0) * 1000.0 / std::max<qint64>(1, clock.elapsed()));
    }
    std::sort(cpu.begin(), cpu.end());
    double sum = 0;
    for (double c : cpu)
        sum += c;
    state.counters["percent_of_one_core"] = cpu.empty() ? 0.0 : sum / double(cpu.size());
    state.counters["busiest_second_percent"] = cpu.empty() ? 0.0 : cpu.back();
    overrideProgramFolder(QString());
}

// Frames of the 3-D model alone, the pose turning by a degree each frame.
void BM_Model3DFrame(benchmark::State& state)
{
    QTemporaryDir folder;
    useProgramFolder(folder);
    PKernel kernel;
    RunTrevant3DModel view(&kernel, nullptr);
    view.resize(720, 480);
    view.show();
    if (view.grabFramebuffer().isNull()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    const double cpu0 = processCpuSeconds();
    int frames = 0;
    for (auto _ : state) {
        {
            QMutexLocker lock(kernel.data()->mutex());
            P_Data& out = kernel.data()->averaged;
            out.previousSubFrameMask = 127;
            out.heading = frames % 360;
            out.pitch = 10;
            out.roll = -5;
        }
        benchmark::DoNotOptimize(view.grabFramebuffer().constBits());
        ++frames;
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * (processCpuSeconds() - cpu0) / std::max(1, frames);
    overrideProgramFolder(QString());
}

} // namespace

BENCHMARK(BM_Model3DFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VisualizationPageIdleSecond)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Twelve seconds of filling and twenty steady ones: more than 30 s of stream.
// The argument is the large view: the data plot, the 3-D model or the cockpit.
BENCHMARK(BM_VisualizationPageFullOutputSecond)
    ->Arg(RunTrevantTab::DataView)
    ->Arg(RunTrevantTab::Model3DView)
    ->Arg(RunTrevantTab::CockpitView)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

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
