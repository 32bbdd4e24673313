// The 3D ellipsoid fit of the magnetic calibration on 10,000 selected samples: a device turned
// through broad tilts and headings in a 49,000 nT field, with soft and hard iron; the 2D fit of a
// level turn of 1,000 and 5,000 samples with its predicted heading error. The whole calculation of
// a position (selection, fit, figures and verdict) of 2,000 to 200,000 samples, 2D and 3D, from
// samples whose residuals are not white: angles that wander slowly off (over the run, or at a pace
// of their own) and iron that drifts.

#include "kernel/pkernel.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.141592653589793;

struct Samples
{
    QList<double> pitch, roll, x, y, z;
};

// Field (0, H, Z) east-north-up seen by a device at heading, pitch, roll (degrees), then
// distorted by an inverse soft-iron matrix and shifted by a hard-iron vector.
Samples makeSamples(int n, double H, double Z, bool level = false)
{
    const double Minv[3][3] = {{0.95, -0.02, 0.03}, {-0.01, 1.04, -0.05}, {0.02, -0.03, 0.98}};
    const double b[3] = {1200, -800, 350};
    Samples s;
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        const double hd = std::fmod(u * 360.0 * (level ? 1.0 : 5.0), 360.0),
                     pt = (level ? 0.3 : 60.0) * std::sin(2 * kPi * u * 3.0),
                     rl = (level ? 0.3 : 55.0) * std::sin(2 * kPi * u * 2.0 + 0.7);
        const double p = hd * kPi / 180, t = pt * kPi / 180, g = rl * kPi / 180;
        const double C[3][3] = {
            {std::cos(p) * std::cos(g) + std::sin(p) * std::sin(t) * std::sin(g), std::sin(p) * std::cos(t),
             std::cos(p) * std::sin(g) - std::sin(p) * std::sin(t) * std::cos(g)},
            {std::cos(p) * std::sin(t) * std::sin(g) - std::sin(p) * std::cos(g), std::cos(p) * std::cos(t),
             -std::sin(p) * std::sin(g) - std::cos(p) * std::sin(t) * std::cos(g)},
            {-std::cos(t) * std::sin(g), std::sin(t), std::cos(t) * std::cos(g)}};
        double f[3];
        for (int k = 0; k < 3; ++k)
            f[k] = C[1][k] * H + C[2][k] * Z; // C^T (0, H, Z)
        double m[3];
        for (int k = 0; k < 3; ++k)
            m[k] = Minv[k][0] * f[0] + Minv[k][1] * f[1] + Minv[k][2] * f[2] + b[k];
        s.pitch << pt;
        s.roll << rl;
        s.x << m[0];
        s.y << m[1];
        s.z << m[2];
    }
    return s;
}

// An engine in a 20,000 nT / -45,000 nT field, given its samples before each fit.
struct FitBench
{
    static constexpr double H = 20000, Z = -45000;
    PKernel kernel;
    PMagFieldClb* e = kernel.magFieldClb();

    FitBench()
    {
        e->fieldH = H;
        e->fieldZ = Z;
        e->fieldT = std::sqrt(H * H + Z * Z);
        e->inclinationThreshold = e->inclinationThresholdLimit = 1.5;
        kernel.deviceParam()->image.Params.Period = 100;
    }
    void load(const Samples& s)
    {
        e->runMagX = s.x;
        e->runMagY = s.y;
        e->selectedPitch = s.pitch;
        e->selectedRoll = s.roll;
        e->selectedMagX = s.x;
        e->selectedMagY = s.y;
        e->selectedMagZ = s.z;
        e->usedSampleCount = int(s.x.size());
    }
};

void fit(benchmark::State& state, bool level)
{
    FitBench b;
    const Samples s = makeSamples(int(state.range(0)), FitBench::H, FitBench::Z, level);
    for (auto _ : state) {
        state.PauseTiming();
        b.load(s);
        state.ResumeTiming();
        benchmark::DoNotOptimize(level ? b.e->calculate2D() : b.e->calculate3D());
    }
    if (!b.e->fitSucceeded)
        state.SkipWithError("the fit failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Fit3D(benchmark::State& state)
{
    fit(state, false);
}
BENCHMARK(BM_Fit3D)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Fit2D(benchmark::State& state)
{
    fit(state, true);
}
BENCHMARK(BM_Fit2D)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A position as the device reports it: five turns of the heading, level (2D) or swinging through
// +-40 degrees of pitch and +-35 of roll (3D); the reported pitch and roll wander slowly off by up
// to 0.3 degrees (a period of a fifth of the run), the hard iron drifts by 150 nT over the run,
// 50 nT of white noise on each axis.
// With `wander` (samples) the angles' slow error keeps its own pace instead, whatever the run's
// length: two swings of about 0.3 degrees, periods of `wander` and 1.37 times it (a device whose
// attitude filter wanders over seconds, a long run holding many of its swings).
// With `levelFirst`, the run's first share (0 to 1) is level turns before the swings begin (a
// device turned flat first, then tilted).
// With `boat`, a level turn rolls +-10 degrees every 500 samples and pitches +-2 every 700 (a
// boat at 100 Hz): level for moments only.
// With `stepAt` (0 to 1), the hard iron steps by 2,500 nT there (something set down beside the
// device) and stays.
// With `tilt` (degrees), a level turn leans slowly as it goes: its pitch grows evenly to `tilt` over
// the run and its roll to -0.6 times that, ever faster (a hand that lets the device sink).
void feedPosition(PMagFieldClb* e, int n, bool level, double wander = 0.0, double levelFirst = 0.0, bool boat = false,
                  double stepAt = 0.0, double tilt = 0.0)
{
    const double H = FitBench::H, Z = FitBench::Z;
    const double Minv[3][3] = {{0.95, -0.02, 0.03}, {-0.01, 1.04, -0.05}, {0.02, -0.03, 0.98}};
    const double b[3] = {1200, -800, 350};
    std::mt19937 rng(20250101u);
    std::normal_distribution<double> noise(0.0, 50.0);
    e->clearRunSeries();
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        const double hd = std::fmod(u * 360.0 * 5.0, 360.0);
        const bool flat = level || u < levelFirst;
        const double pt = boat ? 2.0 * std::sin(2 * kPi * i / 700.0) : flat ? tilt * u : 40.0 * std::sin(2 * kPi * u * 3.0);
        const double rl = boat ? 10.0 * std::sin(2 * kPi * i / 500.0)
                          : flat ? -0.6 * tilt * u * u
                                 : 35.0 * std::sin(2 * kPi * u * 2.0 + 0.7);
        const double p = hd * kPi / 180, t = pt * kPi / 180, g = rl * kPi / 180;
        const double C[3][3] = {
            {std::cos(p) * std::cos(g) + std::sin(p) * std::sin(t) * std::sin(g), std::sin(p) * std::cos(t),
             std::cos(p) * std::sin(g) - std::sin(p) * std::sin(t) * std::cos(g)},
            {std::cos(p) * std::sin(t) * std::sin(g) - std::sin(p) * std::cos(g), std::cos(p) * std::cos(t),
             -std::sin(p) * std::sin(g) - std::cos(p) * std::sin(t) * std::cos(g)},
            {-std::cos(t) * std::sin(g), std::sin(t), std::cos(t) * std::cos(g)}};
        double f[3];
        for (int k = 0; k < 3; ++k)
            f[k] = C[1][k] * H + C[2][k] * Z;
        double m[3];
        for (int k = 0; k < 3; ++k)
            m[k] = Minv[k][0] * f[0] + Minv[k][1] * f[1] + Minv[k][2] * f[2] + b[k] + 150.0 * u + noise(rng);
        if (stepAt > 0.0 && u >= stepAt) {
            m[0] += 2500.0 * 0.6;
            m[1] -= 2500.0 * 0.8;
        }
        const double slow = wander > 0.0 ? 0.2 * std::sin(2 * kPi * i / wander) + 0.15 * std::sin(2 * kPi * i / (1.37 * wander) + 1.1)
                                         : 0.3 * std::sin(2 * kPi * u * 5.0);
        e->runHeading << hd;
        e->runPitch << pt + slow;
        e->runRoll << rl - 0.7 * slow;
        e->runMagX << m[0];
        e->runMagY << m[1];
        e->runMagZ << m[2];
    }
    e->sampleCount = n;
}

void calculation(benchmark::State& state, int type, double wander = 0.0, double levelFirst = 0.0, bool boat = false,
                 double stepAt = 0.0, double tilt = 0.0)
{
    FitBench b;
    PParam* d = b.kernel.deviceParam();
    d->geoH = FitBench::H;
    d->geoZ = FitBench::Z;
    d->geoT = std::sqrt(FitBench::H * FitBench::H + FitBench::Z * FitBench::Z);
    d->image.Params.ClbMagDispThreshold = 1000;
    d->image.Params.ClbInclinationThreshold = 150;
    d->image.Params.ClbSuccessThreshold = 2500;
    const int n = int(state.range(0));
    int used = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.e->reset();
        b.e->calibrationType = type;
        feedPosition(b.e, n, type == MagFieldClb2D, wander, levelFirst, boat, stepAt, tilt);
        state.ResumeTiming();
        b.e->calculate();
        used = b.e->usedSampleCount;
    }
    if (!std::isfinite(b.e->predictedHeadingError) && stepAt == 0.0)
        state.SkipWithError("no prediction");
    state.counters["used"] = used;
    state.counters["predicted"] = b.e->predictedHeadingError;
    state.counters["offered"] = b.e->resultOfferable();
    state.counters["refusedAt"] = b.e->refusalAt;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Calculate2D(benchmark::State& state)
{
    calculation(state, MagFieldClb2D);
}
BENCHMARK(BM_Calculate2D)->Arg(2000)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_Calculate3D(benchmark::State& state)
{
    calculation(state, MagFieldClb3D);
}
BENCHMARK(BM_Calculate3D)->Arg(2000)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The angles wandering slowly by about 0.3 degrees at a pace of their own (periods of 1,500 and
// 2,055 samples: 15 s and more at 100 Hz), however long the run.
void BM_Calculate2DWander(benchmark::State& state)
{
    calculation(state, MagFieldClb2D, 1500.0);
}
BENCHMARK(BM_Calculate2DWander)->Arg(20000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// On a boat: the level samples a few per cent of the run, the whole run searched besides.
void BM_Calculate2DBoat(benchmark::State& state)
{
    calculation(state, MagFieldClb2D, 0.0, 0.0, true);
}
BENCHMARK(BM_Calculate2DBoat)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The iron stepping at 3 % of the run, the angles wandering: the change is found, and judged.
void BM_Calculate2DStep(benchmark::State& state)
{
    calculation(state, MagFieldClb2D, 1500.0, 0.0, false, 0.03);
}
BENCHMARK(BM_Calculate2DStep)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A turn that leans slowly by 2 degrees as it goes, its offset drifting, the angles wandering and
// the iron stepping at half the run: the change search's bases take the lean's terms to the
// second order.
void BM_Calculate2DTiltStep(benchmark::State& state)
{
    calculation(state, MagFieldClb2D, 1500.0, 0.0, false, 0.5, 2.0);
}
BENCHMARK(BM_Calculate2DTiltStep)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_Calculate3DWander(benchmark::State& state)
{
    calculation(state, MagFieldClb3D, 1500.0);
}
BENCHMARK(BM_Calculate3DWander)->Arg(20000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The iron stepping half way through a run through many attitudes: refused, and what refused it
// named (the step searched along the run about the whole's result and each half's, the samples
// before the end's change judged alone).
void BM_Calculate3DStep(benchmark::State& state)
{
    calculation(state, MagFieldClb3D, 0.0, 0.0, false, 0.5);
}
BENCHMARK(BM_Calculate3DStep)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The iron stepping in the run's last 3 per cent and staying: the scan of the run's end finds the
// change, and the samples before it are fitted and judged alone (refused, named at its time).
void BM_Calculate3DEndStep(benchmark::State& state)
{
    calculation(state, MagFieldClb3D, 0.0, 0.0, false, 0.97);
}
BENCHMARK(BM_Calculate3DEndStep)->Arg(2000)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// VG3D, the iron stepping at 93 per cent: the step searched along the run and the samples after
// it held against the result, the offset's drift besides (refused, named at its time).
void BM_CalculateVG3DStep(benchmark::State& state)
{
    calculation(state, MagFieldClbVG3D, 0.0, 0.0, false, 0.93);
}
BENCHMARK(BM_CalculateVG3DStep)->Arg(2000)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The first fifth of the run level turns: the 3D accuracy's level full turn spans it all.
void BM_Calculate3DLevelFirst(benchmark::State& state)
{
    calculation(state, MagFieldClb3D, 0.0, 0.2);
}
BENCHMARK(BM_Calculate3DLevelFirst)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
