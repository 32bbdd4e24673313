// What a paint of a numeric panel costs (Release, offscreen): the main panel and the TALVO strip
// painted into an image of the size the visualization page gives them in a window of W x H, the
// values changing before each paint as a running device changes them (a panel paints at most ten
// times a second, when what it shows changed).
//
//   PanelPaint/panel/W/H: panel 0 the main panel (format 13), 1 the strip (format 13).

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/panelsnapshot.h"
#include "views/runtalvodata.h"
#include "views/runtrevantdata.h"
#include "views/runtrevanttab.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

void PanelPaint(benchmark::State& state)
{
    const bool strip = state.range(0) != 0;
    // The central area of the page: the window less its menu, tool, tab and status bars.
    const QSize central(int(state.range(1)) - 44, int(state.range(2)) - 115);
    const QSize size = strip ? RunTrevantTab::talvoPanelRect(central).size() : RunTrevantTab::mainPanelRect(central).size();
    PKernel kernel;
    kernel.workingParam()->image.OutputDataFormat = 13;
    kernel.deviceParam()->image.Params.DeviceType = 1;
    kernel.deviceParam()->image.Params.Period = 100;
    RunTrevantData main(&kernel, nullptr);
    RunTalvoData talvo(&kernel, nullptr);
    QImage image(size, QImage::Format_RGB32);
    int i = 0;
    for (auto _ : state) {
        {
            P_Data& r = kernel.data()->averaged;
            ++i;
            r.heading = (i * 7) % 36000 / 100.0;
            r.pitch = -89.99 + (i % 1000) * 0.13;
            r.roll = -179.99 + (i % 3000) * 0.11;
            r.latitude = -89.1234567 + i * 1e-7;
            r.longitude = -179.6184272 + i * 1e-7;
            for (int k = 0; k < 3; ++k) {
                r.gyro[k] = -299.99 + i * 0.01 * (k + 1);
                r.acc[k] = -9.9999 + i * 0.0001;
                r.mag[k] = -99999.0 + i;
                r.insOffset[k] = -99999.99 + i * 0.01;
            }
        }
        const PanelSnapshot s = takePanelSnapshot(&kernel);
        QPainter p(&image);
        if (strip)
            talvo.draw(p, size, s);
        else
            main.draw(p, size, s);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}
BENCHMARK(PanelPaint)
    ->ArgsProduct({{0, 1}, {900, 1920}, {550, 1080}})
    ->ArgNames({"strip", "window_w", "window_h"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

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
