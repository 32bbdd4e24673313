// Calibration runs made as users make them, generated here with motions and iron of this file's
// own: a level turn held by hand that wobbles a few times a turn, a turn on a rolling boat, a
// turn at an uneven speed (dwelling, pausing, going back, more than one turn), a 3D run whose
// magnetometer offset drifts with temperature, Zone 3D on five positions laid out as users lay
// them out; beside them the bad runs next door: a step of the iron in a short turn, a step at
// the very start or end of a turn, a boat's turn that keeps only a few per cent of its points
// with strong iron. Every result is judged by its true heading error at the attitudes its type
// serves, against the iron the device keeps (the last): a result within 1 degree must be offered,
// one more than 3 degrees off must not be; a refusal that asks for another point is a refusal.
//
// MAGUSERS_FULL=1 runs every family over many draws (minutes, Release); otherwise a few draws of
// each, and the draws once judged wrongly. MAGUSERS_TABLE=1 prints each run: family, draw,
// predicted, true error, offered.

#include "magdraws.h"

#include "kernel/link/numeric.h"

#include <QtTest>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

using namespace magtest;

namespace {

using Rng = std::mt19937;

// Iron a device carries: symmetric soft iron (induced magnetisation) that couples every axis,
// a hard-iron vector, mounted slightly turned. Mild: a few per cent and a thousand nT; strong:
// up to a fifth and several thousand.
Model deviceIron(Rng& rng, bool strong)
{
    return strong ? drawnIron(rng, 0.12, 0.22, 6000) : drawnIron(rng, 0.03, 0.05, 1200);
}

// Iron whose horizontal part is nearly a circle while its vertical part is strong (a magnet or a
// steel mass below the sensor): a large vertical offset, a vertical scale far from one, soft
// iron coupling the vertical into the horizontal axes. The sensor sees K f + b, K symmetric with
// its horizontal block a scaled identity.
Model verticalIron(Rng& rng)
{
    const double c = uniform(rng, 0.8, 1.2);
    M3 K{};
    K[0][0] = K[1][1] = c;
    K[0][2] = K[2][0] = c * uniform(rng, -0.15, 0.15);
    K[1][2] = K[2][1] = c * uniform(rng, -0.15, 0.15);
    K[2][2] = c * (1 + uniform(rng, -0.3, 0.3));
    Model m;
    m.M = inv(K);
    m.b = V3{uniform(rng, -6000, 6000), uniform(rng, -6000, 6000), uniform(rng, -8000, 8000)};
    m.A = mounting(uniform(rng, -4, 4), uniform(rng, -3, 3), uniform(rng, -3, 3));
    m.H = uniform(rng, 15000, 22000);
    m.Z = -uniform(rng, 40000, 50000);
    return m;
}

// One sample as the device reports it: its attitude (reported rightly, up to white noise, on the
// 0.01 degree grid) and the magnetometer vector of the iron it had then.
struct Sample
{
    Pose truth;
    Pose reported;
    V3 mag;
};

// A run: its samples and the iron the device is left with.
struct Run
{
    std::vector<Sample> samples;
    Model last;
};

// Samples along true poses, with white noise of the magnetometers (nT) and the angles (degrees);
// `ironAt(i)` the iron at sample i.
Run sampled(const std::vector<Pose>& poses, Rng& rng, double magNoise, double angleNoise,
            const std::function<Model(int)>& ironAt)
{
    Run r;
    const int n = int(poses.size());
    for (int i = 0; i < n; ++i) {
        const Pose& p = poses[std::size_t(i)];
        const Model m = ironAt(i);
        Sample s;
        s.truth = p;
        s.reported = Pose{grid(wrap360(p.heading + gauss(rng, angleNoise))), grid(p.pitch + gauss(rng, angleNoise)),
                          grid(p.roll + gauss(rng, angleNoise))};
        const V3 v = m.run(p);
        for (int k = 0; k < 3; ++k)
            s.mag[std::size_t(k)] = v[std::size_t(k)] + gauss(rng, magNoise);
        r.samples.push_back(s);
    }
    r.last = ironAt(n - 1);
    return r;
}

// Hands the engine one position as the kernel does (the alignment record, then a record per
// sample) and calculates; whether the result is offered for acceptance.
bool calculated(PMagFieldClb* e, const Run& run)
{
    return calculatedFrom(e, run.samples);
}

struct Outcome
{
    bool offered = false;
    bool rotation = false; // refused before any fit: the device was not turned enough
    double predicted = 0.0;
    double truth = 0.0;
    int usedPercent = 0;
    int leftOut = 0; // samples no field gives, left out
};

// ---- 2D: one level turn

// The heading along a turn at the share s of the run (degrees): evenly, or unevenly.
enum class Speed { Even, Varying, Dwelling, Pausing, Reversing, OneAndAThird, TwoAndAHalf, EndStop, EndBack, EndFast };

double headingAt(Speed speed, double s, double from, double turns)
{
    switch (speed) {
    case Speed::Even:
        return from + 360.0 * turns * s;
    case Speed::Varying: // fast, then slow, then fast
        return from + 360.0 * turns * (s + 0.8 * std::sin(2 * Pi * s) / (2 * Pi));
    case Speed::Dwelling: { // stops a while at three headings
        const double stops[] = {0.2, 0.5, 0.8};
        double moved = s;
        for (double at : stops)
            moved -= std::clamp(s - at, 0.0, 0.06);
        return from + 360.0 * turns * moved / 0.82;
    }
    case Speed::Pausing: // stands still for a fifth of the run half-way
        return from + 360.0 * turns * (s < 0.4 ? s : s < 0.6 ? 0.4 : s - 0.2) / 0.8;
    case Speed::Reversing: // a turn and a quarter, then back a quarter
        return from + 360.0 * (s < 0.8 ? 1.25 * s / 0.8 : 1.25 - 0.25 * (s - 0.8) / 0.2);
    case Speed::OneAndAThird:
        return from + 360.0 * 1.3 * s;
    case Speed::TwoAndAHalf:
        return from + 360.0 * 2.5 * s;
    // The last 4 % of the run: held still, turned back, or turned three times as fast.
    case Speed::EndStop:
        return from + 360.0 * turns * std::min(s, 0.96) / 0.96;
    case Speed::EndBack:
        return from + 360.0 * turns * (s < 0.96 ? s / 0.96 : 1.0 - (s - 0.96) / 0.96);
    case Speed::EndFast:
        return from + 360.0 * turns * (s < 0.96 ? s : 0.96 + 3.0 * (s - 0.96)) / 1.08;
    }
    return from;
}

// A level turn of n samples that wobbles by +-amplitude (pitch and roll, degrees) `cycles` times a
// turn, each with a phase of its own.
std::vector<Pose> wobblingTurn(Rng& rng, int n, double amplitude, double cycles, Speed speed)
{
    std::vector<Pose> out;
    const double from = uniform(rng, 0, 360), turns = uniform(rng, 1.0, 1.1);
    const double pa = amplitude * uniform(rng, 0.6, 1.0), ra = amplitude * uniform(rng, 0.6, 1.0);
    const double pp = uniform(rng, 0, 2 * Pi), rp = uniform(rng, 0, 2 * Pi);
    const double rc = cycles * uniform(rng, 0.8, 1.25);
    for (int i = 0; i < n; ++i) {
        const double s = double(i) / n;
        out.push_back(Pose{wrap360(headingAt(speed, s, from, turns)), pa * std::sin(2 * Pi * cycles * s + pp),
                           ra * std::sin(2 * Pi * rc * s + rp)});
    }
    return out;
}

// The same turn made on a table sloping by a tilt drawn from `least` to `most` degrees, towards a
// direction drawn at random.
void onSlope(Rng& rng, std::vector<Pose>* poses, double least, double most)
{
    const double tilt = uniform(rng, least, most), towards = uniform(rng, 0, 2 * Pi);
    for (Pose& p : *poses) {
        p.pitch += tilt * std::cos(towards);
        p.roll += tilt * std::sin(towards);
    }
}

// A turn on a boat rolling by +-roll at `hz` (and pitching a little, more slowly), at 100 samples a
// second (the engine's bench rate), taking `seconds`.
std::vector<Pose> boatTurn(Rng& rng, double seconds, double roll, double hz, double pitch = 2.0)
{
    std::vector<Pose> out;
    const int n = int(seconds * 100);
    const double from = uniform(rng, 0, 360), rp = uniform(rng, 0, 2 * Pi), pp = uniform(rng, 0, 2 * Pi);
    const double pitchHz = hz * uniform(rng, 0.6, 0.8);
    for (int i = 0; i < n; ++i) {
        const double t = i / 100.0, s = double(i) / n;
        out.push_back(Pose{wrap360(from + 360.0 * 1.05 * s + 2.0 * std::sin(2 * Pi * hz * t + rp)),
                           pitch * std::sin(2 * Pi * pitchHz * t + pp), roll * std::sin(2 * Pi * hz * t + rp)});
    }
    return out;
}

Outcome judged2D(EngineBench& bench, const Run& run)
{
    Outcome o;
    bench.setModel(run.last);
    o.offered = calculated(bench.e, run);
    o.rotation = bench.e->rotationRequired != 0;
    o.predicted = bench.e->predictedHeadingError;
    o.truth = worstTurns(bench.e, run.last, 0.0, 0.0);
    o.usedPercent = int(std::lround(bench.e->usedPointsPercent));
    o.leftOut = bench.e->leftOutSamples;
    return o;
}

// The iron of a 2D run that steps by a horizontal vector of `size` nT (on the engine's vectors)
// at the share `at` of the run.
std::function<Model(int)> steppedIron(const Model& first, Rng& rng, double size, int n, double at)
{
    const double a = uniform(rng, 0, 2 * Pi);
    Model second = first;
    const V3 sensor = mul(tr(first.A), V3{size * std::cos(a), size * std::sin(a), 0.0});
    for (int k = 0; k < 3; ++k)
        second.b[std::size_t(k)] += sensor[std::size_t(k)];
    const int split = int(std::lround(at * n));
    return [first, second, split](int i) { return i < split ? first : second; };
}

// The iron of a 2D run that moves by a horizontal vector of `size` nT evenly from the share `from`
// of the run over the share `over`.
std::function<Model(int)> rampedIron(const Model& first, Rng& rng, double size, int n, double from, double over)
{
    const double a = uniform(rng, 0, 2 * Pi);
    const V3 sensor = mul(tr(first.A), V3{size * std::cos(a), size * std::sin(a), 0.0});
    return [first, sensor, n, from, over](int i) {
        const double w = std::clamp((double(i) / n - from) / over, 0.0, 1.0);
        Model m = first;
        for (int k = 0; k < 3; ++k)
            m.b[std::size_t(k)] += w * sensor[std::size_t(k)];
        return m;
    };
}

// ---- 2D in a vehicle driven in circles

// The device tells its tilt from its accelerometers. In a vehicle driven round a circle they feel
// the turn's acceleration across the vehicle (speed times turn rate) and, where the speed changes,
// its change along it: the reported roll and pitch lean by atan(a/g) while the vehicle stays level
// (a road's camber of up to half a degree, reported rightly). A right turn (heading rising) pulls
// towards the right, which reads as the right side raised. 100 samples a second.
enum class Circling {
    Steady,   // one direction, speed and radius held
    BothWays, // a circle one way, then one the other way
    Speeding, // one direction, the speed rising and falling by a third twice a circle
    Spiral,   // one direction, the speed held, the radius closing to half
};

Run drivenInCircles(Rng& rng, Circling kind, const Model& iron, double rollOff)
{
    constexpr double g = 9.81, rate = 100.0;
    const double radius = uniform(rng, 5, 30);
    const double speed = std::sqrt(std::tan(rollOff * Pi / 180) * g * radius);
    const double circles = kind == Circling::BothWays ? 2.0 : uniform(rng, 1.05, 1.5);
    const double sense = rng() % 2 ? 1.0 : -1.0;
    const double camber = uniform(rng, -0.5, 0.5), magNoise = uniform(rng, 20, 80);
    const double length = circles * 2 * Pi * radius * (kind == Circling::Spiral ? 0.75 : 1.0);
    Run r;
    r.last = iron;
    double heading = uniform(rng, 0, 360), travelled = 0.0;
    while (travelled < length) {
        const double s = travelled / length;
        double v = speed, along = 0.0, rad = radius, way = sense;
        if (kind == Circling::Speeding) {
            const double w = 2 * Pi * 2.0 * circles;
            v = speed * (1.0 + std::sin(w * s) / 3.0);
            along = speed / 3.0 * std::cos(w * s) * w / length * v; // dv/dt = dv/ds * ds/dt
        } else if (kind == Circling::Spiral) {
            rad = radius * (1.0 - 0.5 * s);
        } else if (kind == Circling::BothWays && s >= 0.5) {
            way = -sense;
        }
        const double omega = way * v / rad; // rad/s, clockwise positive
        Sample smp;
        smp.truth = Pose{grid(wrap360(heading)), grid(gauss(rng, 0.05)), grid(camber + gauss(rng, 0.05))};
        smp.reported = Pose{grid(wrap360(smp.truth.heading + gauss(rng, 0.03))),
                            grid(smp.truth.pitch + std::atan2(along, g) * 180 / Pi + gauss(rng, 0.03)),
                            grid(smp.truth.roll - std::atan2(v * omega, g) * 180 / Pi + gauss(rng, 0.03))};
        const V3 m = iron.run(smp.truth);
        for (int k = 0; k < 3; ++k)
            smp.mag[std::size_t(k)] = m[std::size_t(k)] + gauss(rng, magNoise);
        r.samples.push_back(smp);
        heading += omega / rate * 180 / Pi;
        travelled += v / rate;
    }
    return r;
}

// ---- 3D: one run through many attitudes

// A tumble: the heading round four times while pitch and roll swing through +-tilt, at rates of
// their own; or separate turns, level and at +-tilt of pitch and of roll, one after the other.
std::vector<Pose> tumble(Rng& rng, int n, double tilt, bool separate)
{
    std::vector<Pose> out;
    const double from = uniform(rng, 0, 360);
    if (separate) {
        const double tilts[][2] = {{0, 0}, {tilt, 0}, {0, tilt}, {-tilt, 0}, {0, -tilt}};
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < n / 5; ++i)
                out.push_back(Pose{wrap360(from + 40.0 * k + 360.0 * i / (n / 5)), tilts[k][0], tilts[k][1]});
        return out;
    }
    const double pp = uniform(rng, 0, 2 * Pi), rp = uniform(rng, 0, 2 * Pi);
    for (int i = 0; i < n; ++i) {
        const double s = double(i) / n;
        out.push_back(Pose{wrap360(from + 4 * 360.0 * s), tilt * std::sin(2 * Pi * 2.5 * s + pp),
                           tilt * std::sin(2 * Pi * 1.7 * s + rp)});
    }
    return out;
}

// ---- Zone 3D: positions set up one by one

struct Spot
{
    double azimuth, pitch; // in units of the zone's half-widths
};

// `typoAt`: the position (from 0) whose reference is typed `typo` degrees off, -1 for none.
Outcome zone(Rng& rng, const std::vector<Spot>& layout, int typoAt = -1, double typo = 0.0)
{
    EngineBench bench(MagFieldClbZone3D);
    bench.clock.on = true; // (a point set up by hand 50 s after the last)
    const Model iron = deviceIron(rng, rng() % 2);
    bench.setModel(iron);
    PMagFieldClb* e = bench.e;
    const double declination = uniform(rng, -10, 10);
    bench.k.deviceParam()->image.Params.Mdec = float(declination);
    const double centre = uniform(rng, 0, 360), level = uniform(rng, -10, 10);
    const double wide = uniform(rng, 10, 45), high = uniform(rng, 5, 30), referencesOff = uniform(rng, 0.1, 0.5);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    Outcome o;
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const Spot& spot = layout[k];
        const double typed = wrap360(centre + wide * spot.azimuth);
        // The device stands where the user set it up: its true magnetic heading is the typed
        // reference, off by a little, less the declination.
        const double mistyped = int(k) == typoAt ? typo : 0.0;
        const Pose truth{wrap360(typed - declination + gauss(rng, referencesOff) + mistyped), level + high * spot.pitch,
                         gauss(rng, 1.5)};
        e->referenceAzimuth = typed;
        e->bias = 0.0;
        const Run run = sampled(std::vector<Pose>(100, truth), rng, 25, 0.05, [&iron](int) { return iron; });
        o.offered = calculatedFrom(e, run.samples, &bench.clock);
        o.leftOut += e->leftOutSamples;
        e->markRunAccepted();
        const double v[3] = {unwrapTo(truth.heading, centre), truth.pitch, truth.roll};
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], v[d]);
            hi[d] = std::max(hi[d], v[d]);
        }
    }
    o.predicted = e->predictedHeadingError;
    for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4; ++b)
            for (int c = 0; c <= 4; ++c)
                o.truth = std::max(o.truth, headingOff(e, iron, Pose{wrap360(lo[0] + (hi[0] - lo[0]) * a / 4),
                                                                      lo[1] + (hi[1] - lo[1]) * b / 4,
                                                                      lo[2] + (hi[2] - lo[2]) * c / 4}));
    return o;
}

// ---- The families

struct Family
{
    const char* name;
    std::function<Outcome(Rng&, int draw)> run;
    int draws;     // in CTest
    int fullDraws; // with MAGUSERS_FULL
    // Where the family does not hold: why (how many it gets wrong at most: kBounds).
    const char* open = nullptr;
    // Draws beyond the first `draws` that CTest runs too: runs that were once judged wrongly. What
    // the family says does not hold yet never excuses them.
    std::vector<int> caught = {};
    // What does not hold: good runs refused, or bad runs offered.
    bool openOnOffers = false;
    // Every run goes round: another turn asked of one is a good run refused.
    bool goesRound = false;
};

Outcome wobble(Rng& rng, int n, double amplitude, double cycles, Speed speed = Speed::Even)
{
    EngineBench bench(MagFieldClb2D);
    const Model iron = deviceIron(rng, rng() % 2);
    const double magNoise = uniform(rng, 20, 100);
    const Run run = sampled(wobblingTurn(rng, n, amplitude, cycles, speed), rng, magNoise, 0.03,
                            [&iron](int) { return iron; });
    return judged2D(bench, run);
}

QList<Family> families()
{
    QList<Family> out;
    // Good: 2D turns held by hand, wobbling a few times a turn, the angles reported rightly.
    out << Family{"2D held by hand, wobbling +-0.5-2 deg 1-3 times a turn",
                  [](Rng& rng, int draw) {
                      const int sizes[] = {500, 2000, 20000};
                      return wobble(rng, sizes[draw % 3], uniform(rng, 0.5, 2.0), uniform(rng, 1.0, 3.0));
                  },
                  3, 60, nullptr,
                  // (Draws 2 and 53: 20,000 samples, refused 0.20 and 0.23 degrees off while the search
                  // took terms of each sample's own angle, whose noise the distances share.)
                  {53}};
    // Good: held still for most of the run, turned once within 3 to 25 % of it, anywhere in it:
    // the turn spans a small share of the run's values.
    out << Family{"2D held still for most of the run, turned once within 3-25 % of it",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = draw % 2 ? 1000 : 3000;
                      const Model iron = deviceIron(rng, draw % 3 == 0);
                      const double share = uniform(rng, 0.03, 0.25);
                      const int start = int(uniform(rng, 0, 1 - share) * n);
                      const std::vector<Pose> turn = wobblingTurn(rng, int(share * n), uniform(rng, 0.3, 1.0), 2.0, Speed::Even);
                      std::vector<Pose> poses;
                      for (int i = 0; i < n; ++i) // still at the turn's first pose before it, at its last after
                          poses.push_back(turn[std::size_t(std::clamp(i - start, 0, int(turn.size()) - 1))]);
                      const Run run = sampled(poses, rng, uniform(rng, 20, 100), 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  3, 60,
                  "the halves, each a cluster of still samples and part of the turn, and a step between a "
                  "still stretch and the rest read such a run as a change of the iron: 10 of 60 results within "
                  "1 degree refused over the full draws (predicted 2.4 to 154)",
                  // (Draws 4 and 22: another turn asked while the span left out a fiftieth of the run's
                  // values at each end, most of a short turn's far side.)
                  {4, 22}, false, true};
    // Good: a turn held by hand whose end leans, the angles reported rightly: tilted 8 to 15 deg
    // for its last 1 to 10 % far north or south (a small horizontal field under a large vertical
    // one), or lifted 25 to 40 deg for its last 1 to 5 %, half the draws far north or south.
    // Leaning, the sensor reads the vertical field on its horizontal axes, far from the turn's
    // level samples.
    const auto leaningEnd = [](bool lifted) {
        return [lifted](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int sizes[] = {300, 2000};
            const int n = sizes[draw % 2];
            Model iron = deviceIron(rng, draw % 3 == 0);
            if (!lifted || draw % 4 >= 2) {
                iron.H = uniform(rng, 5000, 8000);
                iron.Z = -uniform(rng, 50000, 60000);
            }
            std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.3, 1.0), 2.0, Speed::Even);
            const double tilt = lifted ? uniform(rng, 25, 40) : uniform(rng, 8, 15), towards = uniform(rng, 0, 2 * Pi);
            const int from = n - std::max(1, int(n * (lifted ? uniform(rng, 0.01, 0.05) : uniform(rng, 0.01, 0.1))));
            for (int i = from; i < n; ++i) {
                poses[std::size_t(i)].pitch += tilt * std::cos(towards);
                poses[std::size_t(i)].roll += tilt * std::sin(towards);
            }
            const Run run = sampled(poses, rng, uniform(rng, 20, 60), 0.03, [&iron](int) { return iron; });
            return judged2D(bench, run);
        };
    };
    out << Family{"2D held by hand far north or south, the end tilted 8-15 deg", leaningEnd(false), 3, 60,
                  "4 of 59 results within 1 degree refused over the full draws (0.29 to 0.92 off, predicted "
                  "2.7 to 7.0), as before the run's last sample was judged",
                  // (Draws 0, 1 and 4: refused 0.18 to 0.31 degrees off, no prediction, while the last sample
                  // was judged far from the turn by its raw horizontal axes, leaning: 26 of 59 then.)
                  {0, 1, 4}};
    out << Family{"2D held by hand, the end lifted 25-40 deg", leaningEnd(true), 4, 60,
                  "1 of 58 results within 1 degree refused over the full draws (0.16 degrees off, predicted 3.8; "
                  "7 of 58 on main)",
                  // (Draws 2, 5, 6 and 7: refused 0.06 to 0.59 degrees off, no prediction, while the last
                  // sample was judged far from the turn by its raw horizontal axes, lifted: 34 of 58 then.)
                  {5, 6, 7}};
    // Bad: a magnet comes and stays below the sensor for the last 2 to 10 % of a turn on a boat,
    // moving the vertical axis 0.55 to 1.5 times the horizontal field and the horizontal ones 0.1
    // to 0.4 times; and a magnet that stays for a hand-held turn's last 1 to 10 samples as its end
    // is lifted 15 to 30 deg (0.6 to 2 times the horizontal field).
    const auto stayingMagnet = [](bool boat) {
        return [boat](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const Model iron = deviceIron(rng, draw % 2);
            std::vector<Pose> poses = boat ? boatTurn(rng, uniform(rng, 30, 60), uniform(rng, 5, 15), uniform(rng, 0.1, 0.3))
                                           : wobblingTurn(rng, draw % 2 ? 300 : 2000, uniform(rng, 0.3, 1.0), 2.0, Speed::Even);
            const int n = int(poses.size());
            const int from = boat ? n - int(n * uniform(rng, 0.02, 0.1)) : n - 1 - int(rng() % 10);
            const double a = uniform(rng, 0, 2 * Pi);
            const double across = (boat ? uniform(rng, 0.1, 0.4) : uniform(rng, 0.6, 2.0)) * iron.H;
            const double down = boat ? uniform(rng, 0.55, 1.5) * iron.H * (rng() % 2 ? 1 : -1) : 0.0;
            Model after = iron;
            const V3 sensor = mul(tr(iron.A), V3{across * std::cos(a), across * std::sin(a), down});
            for (int k = 0; k < 3; ++k)
                after.b[std::size_t(k)] += sensor[std::size_t(k)];
            if (!boat) {
                const double tilt = uniform(rng, 15, 30), towards = uniform(rng, 0, 2 * Pi);
                for (int i = from; i < n; ++i) {
                    poses[std::size_t(i)].pitch += tilt * std::cos(towards);
                    poses[std::size_t(i)].roll += tilt * std::sin(towards);
                }
            }
            const Run run = sampled(poses, rng, boat ? 30 : uniform(rng, 20, 60), 0.03,
                                    [iron, after, from](int i) { return i < from ? iron : after; });
            return judged2D(bench, run);
        };
    };
    out << Family{"2D on a boat, a magnet below the sensor coming for the last 2-10 % and staying", stayingMagnet(true), 2, 60,
                  nullptr,
                  // (Draws 2, 3 and 4: offered, while the samples whose levelled vertical lay far were left
                  // out of the searches of the run's last samples even where they ran to its end: 25 of 60
                  // then.)
                  {2, 3, 4}};
    out << Family{"2D held by hand, the end lifted 15-30 deg, a magnet coming for the last 1-10 samples and staying",
                  stayingMagnet(false), 3, 60,
                  "beyond 15 deg the last sample is held against the circle only as far as the coupling's second "
                  "order allows, which grows with the lean: 15 of 60 offered 44 to 180 degrees off (predicted 0.05 to "
                  "0.75) over the full draws (58 on main, where a lifted end was never judged); one of them, draw 56, "
                  "had the magnet for its last sample only, a lone jump left out as a reading gone wrong",
                  // (Draws 0, 1, 4 and 5: offered 56 to 176 degrees off while a last sample leaning beyond 15
                  // deg was not judged.)
                  {4, 5}, true};
    // Bad: a magnet comes for the run's last 1 to 10 samples and stays (the device set down beside
    // one): the device keeps an iron 2 to 4 times the horizontal field off, which the turn never saw.
    out << Family{"2D held by hand, a magnet coming for the last 1-10 samples and staying",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int sizes[] = {150, 500, 2000};
                      const int n = sizes[draw % 3], last = 1 + draw % 10;
                      const Model iron = deviceIron(rng, draw % 2);
                      const Run run = sampled(wobblingTurn(rng, n, uniform(rng, 0.5, 2.0), 2.0, Speed::Even), rng,
                                              uniform(rng, 20, 100), 0.03,
                                              steppedIron(iron, rng, uniform(rng, 2, 4) * iron.H, n, double(n - last) / n));
                      return judged2D(bench, run);
                  },
                  3, 60,
                  "a magnet set down for the run's very last sample only is one sample far off the circle, "
                  "which no run can tell from a reading gone wrong: it is left out, so that a single spoilt "
                  "sample never refuses a good run, and the draws where the magnet came for one sample (6 of "
                  "60) are offered 175 to 180 degrees off",
                  // (Draws 9, 34 and 54: offered 177 to 179 degrees off, predicted 0.25 to 0.96, while
                  // the samples of a staying magnet, off the circle, were left out of the search of the
                  // run's last samples as a passing one's are. Draw 10, caught then too, is one whose
                  // magnet came for the last sample alone.)
                  {9, 34, 54},
                  true};
    // Bad: something set down beside the device for the run's last sample only, the iron stepping
    // along the turn's ellipse there (across its radius): the sample stays on the circle, and only
    // where it lies along it, far ahead of the turn, tells the step.
    out << Family{"2D held by hand, the iron stepping along the turn at the last sample",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int sizes[] = {500, 2000, 6000};
                      const int n = sizes[draw % 3];
                      const Model iron = deviceIron(rng, draw % 2);
                      const std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.5, 2.0), 2.0, Speed::Even);
                      // Along the ellipse at the last pose: the sensor's vector a little further round.
                      Pose further = poses.back();
                      further.heading = wrap360(further.heading + 0.5);
                      const V3 here = iron.sensor(poses.back()), there = iron.sensor(further);
                      const double length = std::hypot(there[0] - here[0], there[1] - here[1], there[2] - here[2]);
                      const double size = uniform(rng, 0.15, 0.5) * iron.H * (draw % 4 < 2 ? 1 : -1);
                      Model after = iron;
                      for (std::size_t k = 0; k < 3; ++k)
                          after.b[k] += size * (there[k] - here[k]) / length;
                      const Run run = sampled(poses, rng, uniform(rng, 20, 100), 0.03,
                                              [iron, after, n](int i) { return i < n - 1 ? iron : after; });
                      return judged2D(bench, run);
                  },
                  3, 60, nullptr,
                  // (Draws 11, 21 and 43: offered 20 to 23 degrees off, predicted 0.6 to 1.1, while the last
                  // sample was judged along the circle only where it lay in the fit's level band.)
                  {11, 21, 43}};
    // Good beside it: a turn that dwells near its end, then goes on for its last one to three
    // samples at its pace or twice it.
    out << Family{"2D held by hand, dwelling near the end and turning on for the last 1-3 samples",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int sizes[] = {150, 500, 2000};
                      const int n = sizes[draw % 3], last = 1 + draw % 3;
                      const Model iron = deviceIron(rng, draw % 2);
                      std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.5, 2.0), 2.0, Speed::Even);
                      const int dwell = std::max(3, int(uniform(rng, 0.02, 0.08) * n));
                      const double pace = std::remainder(poses[1].heading - poses[0].heading, 360.0)
                                          * (draw % 2 ? 2.0 : 1.0);
                      const double held = poses[std::size_t(n - last - dwell)].heading;
                      for (int i = n - last - dwell; i < n; ++i)
                          poses[std::size_t(i)].heading = wrap360(held + pace * std::max(0, i - (n - last) + 1));
                      const Run run = sampled(poses, rng, uniform(rng, 20, 100), 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  3, 60,
                  "refused 0.2 to 0.65 degrees off (predicted 1.9 to 2.6) in 3 of 59 draws over the full draws, "
                  "as with the last samples not judged along the circle",
                  // (Draws 15, 21 and 33: refused 0.1 to 0.7 degrees off, predicted 4.0 to 4.8, while the last
                  // sample's move along the circle was held against the pace of the dwell alone.)
                  {15, 21, 33}};
    // Good: at an uneven speed (dwelling, pausing, going back, 1.3 or 2.5 turns), wobbling a little.
    out << Family{"2D held by hand at an uneven speed",
                  [](Rng& rng, int draw) {
                      const Speed speeds[] = {Speed::Varying, Speed::Dwelling, Speed::Pausing, Speed::Reversing,
                                              Speed::OneAndAThird, Speed::TwoAndAHalf};
                      return wobble(rng, draw % 2 ? 600 : 3000, uniform(rng, 0.3, 1.5), uniform(rng, 1.0, 3.0),
                                    speeds[draw % 6]);
                  },
                  6, 48, "one turn of 3,000 samples refused 0.59 degrees off (predicted 1.79) in 48 draws"};
    // Good: a calm turn on a rolling boat.
    out << Family{"2D on a boat rolling +-5-15 deg at 0.1-0.3 Hz",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, false);
                      const Run run = sampled(boatTurn(rng, draw % 2 ? 30 : 60, uniform(rng, 5, 15), uniform(rng, 0.1, 0.3)),
                                              rng, 30, 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  2, 40, nullptr,
                  // (Draws 21 and 26: refused 0.13 and 0.09 degrees off, predicted 1.9 and 2.7, while the lean
                  // of a level moment's first and last samples was taken from the moment before or after.
                  // Draw 19: refused 0.93 degrees off, predicted 2.1, while the levelled vertical of the
                  // level moments, each leaning its own way, was judged as measured.)
                  {19, 21, 26}};
    // Good: a calm turn on a rolling boat, four samples reading twice the field (a magnet passing
    // by) while the boat leans: the fit never takes them, and the iron never changed.
    out << Family{"2D on a boat rolling +-5-15 deg at 0.1-0.3 Hz, four samples twice the field while leaning",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, draw % 2);
                      const std::vector<Pose> poses = boatTurn(rng, uniform(rng, 30, 60), uniform(rng, 5, 15), uniform(rng, 0.1, 0.3));
                      Run run = sampled(poses, rng, 30, 0.03, [&iron](int) { return iron; });
                      const int n = int(run.samples.size());
                      for (int k = 0; k < 4; ++k) {
                          int i = int(rng() % std::uint64_t(n));
                          while (std::fabs(poses[std::size_t(i)].roll) < 3.0)
                              i = (i + 1) % n;
                          for (double& v : run.samples[std::size_t(i)].mag)
                              v *= 2.0;
                      }
                      return judged2D(bench, run);
                  },
                  3, 40, nullptr,
                  // (Draws 0, 1 and 9: refused 0.14 to 0.54 degrees off while the samples far off the circle were
                  // searched with the rest of the run: 14 of 39 then. Draw 15: refused 0.74 off, predicted 3.9,
                  // while those whose vertical alone lay far were searched among the run's last samples.)
                  {0, 1, 9, 15}};
    // Bad beside it: strong iron on a boat, a few per cent of the points kept.
    out << Family{"2D on a boat rolling +-10 deg at 0.1 Hz, strong iron",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, true);
                      const Run run = sampled(boatTurn(rng, draw % 2 ? 30 : 50, uniform(rng, 8, 12), uniform(rng, 0.08, 0.12)),
                                              rng, 30, 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  2, 40,
                  "strong iron on a boat keeps a few per cent of the points, in bursts as the roll passes level, "
                  "and the lean's coupling, which the bursts cannot tell, is counted as large as the ellipse's "
                  "shape: 1 of 20 results within 1 degree refused (predicted 22)",
                  // (Draws 11, 33 and 35: four bursts, offered 8.3, 4.1 and 8.2 degrees off, predicted under 1.
                  // Draws 4, 20 and 38: refused 0.17-0.47 degrees off, predicted 2.1-46, while the lean of a
                  // burst's first and last samples was taken from the bursts beside it. Draw 14: refused 0.92
                  // off, predicted 1.95, while the bursts' levelled vertical was judged as measured.)
                  {4, 11, 14, 20, 33, 35, 38}};
    // Bad beside it: iron whose ellipse is nearly a circle, strong in the vertical only, on a boat:
    // the ellipse's shape tells nothing of how far the lean moves the level samples.
    out << Family{"2D on a boat rolling +-5-15 deg at 0.08-0.3 Hz, iron strong in the vertical only",
                  [](Rng& rng, int) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = verticalIron(rng);
                      const double hz = uniform(rng, 0.08, 0.3);
                      const Run run = sampled(boatTurn(rng, uniform(rng, 30, 60), uniform(rng, 5, 15), hz, uniform(rng, 1, 5)),
                                              rng, 30, 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  3, 400,
                  "a boat keeps a few per cent of the points, in bursts as the roll passes level, and where the "
                  "iron's vertical is strong, the search finds a change between bursts that their lean explains "
                  "as well: 5 of 280 results within 1 degree refused over the full draws (predicted 2.4 to 12, "
                  "and one n/a)",
                  // (Draws 255, 387 and 398: offered 3.3 to 3.5 degrees off, predicted 1.1 to 1.4, while the
                  // lean's coupling was bounded by the ellipse's shape alone. Draws 11, 12, 21 and 22: refused
                  // 0.14-0.60 degrees off, predicted 2.3-24, while the lean of a burst's first and last samples
                  // was taken from the bursts beside it. Draws 122, 174 and 342: refused 0.67-0.78 off,
                  // predicted 3.9-19, while the bursts' halves and levelled vertical were judged as measured,
                  // each burst leaning its own way: 18 of 280 refused then.)
                  {11, 12, 21, 22, 122, 174, 255, 342, 387, 398}};
    // Bad beside them: the iron stepping 1,500 to 2,500 nT on a boat, as a level moment ends (the
    // roll leaving the level band after it passes level) or in the last 5 % of the turn.
    out << Family{"2D on a boat rolling +-5-15 deg at 0.08-0.3 Hz, the iron stepping as a level moment ends or in the last 5 %",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = draw % 3 == 2 ? verticalIron(rng) : deviceIron(rng, draw % 3 == 1);
                      const std::vector<Pose> poses = boatTurn(rng, uniform(rng, 30, 90), uniform(rng, 5, 15),
                                                               uniform(rng, 0.08, 0.3), uniform(rng, 1, 4));
                      const int n = int(poses.size());
                      double at = uniform(rng, 0.95, 0.99);
                      if (draw % 2 == 0) {
                          // The first sample after a passage through level where the roll is 1 degree or more.
                          int i = int(uniform(rng, 0.2, 0.8) * n);
                          while (i + 1 < n && std::fabs(poses[std::size_t(i)].roll) >= 1.0)
                              ++i;
                          while (i + 1 < n && std::fabs(poses[std::size_t(i)].roll) < 1.0)
                              ++i;
                          at = double(i) / n;
                      }
                      const Run run = sampled(poses, rng, uniform(rng, 20, 40), 0.03,
                                              steppedIron(iron, rng, uniform(rng, 1500, 2500), n, at));
                      return judged2D(bench, run);
                  },
                  0, 200, nullptr,
                  // (Draws 10, 40 and 42, a step as a moment ends, were offered 4.4 to 8.9 degrees off,
                  // predicted 0.40 to 1.4, while only the level moments were searched: their lean, each
                  // told within its own moment, took up the step. Draws 3, 87 and 185, a step after the
                  // last level moment, 5.5 to 7.0 off, predicted 0.15 to 0.86, while the samples after
                  // it were never looked at. 53 of 191 over the full draws then.)
                  {3, 10, 40, 42, 87, 185}};
    // A turn on a table sloping 3 to 10 degrees, wobbling a little, strong iron (every other draw
    // strong in the vertical only): the level heading takes the tilt through the iron's coupling.
    out << Family{"2D on a table sloping 3-10 deg, strong iron",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int sizes[] = {300, 1000, 5000};
                      const Model iron = draw % 2 ? verticalIron(rng) : deviceIron(rng, true);
                      std::vector<Pose> poses = wobblingTurn(rng, sizes[draw % 3], uniform(rng, 0.0, 1.0),
                                                             uniform(rng, 1.0, 3.0), Speed::Even);
                      onSlope(rng, &poses, 3, 10);
                      const Run run = sampled(poses, rng, uniform(rng, 20, 80), 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  3, 100,
                  "the lean's coupling counted whole, what the ellipse's shape bounds besides takes a result a "
                  "little off to the limit: 4 of 8 within 1 degree refused (predicted 2.1 to 2.7)",
                  // (Draws 7, 9 and 12: offered 10.5, 4.3 and 3.1 degrees off, predicted 0.59, 0.13 and 1.55,
                  // while the coupling was bounded by the ellipse's shape alone.)
                  {7, 9, 12}};
    // A turn on a table sloping up to 10 degrees, wobbling a little, strong iron that couples the
    // vertical into the horizontal axes otherwise than the horizontal into the vertical (iron that
    // is not symmetric), or a sensor tilted 2 to 5 degrees on its mount: what the levelled vertical
    // shows of the coupling is not what the horizontal axes take.
    out << Family{"2D on a table sloping 0-10 deg, iron not symmetric or the sensor tilted on its mount",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int sizes[] = {150, 500, 2000};
                      Model iron = draw % 2 ? verticalIron(rng) : deviceIron(rng, true);
                      M3 E = identity();
                      if (draw % 4 < 2) {
                          // The vertical's couplings each way drawn apart; the horizontal block kept
                          // symmetric (a turn about the vertical is a mounting no calibration sees).
                          E[0][1] = E[1][0] = uniform(rng, -0.08, 0.08);
                          for (int i = 0; i < 2; ++i)
                              E[i][2] = uniform(rng, -0.08, 0.08), E[2][i] = uniform(rng, -0.08, 0.08);
                      } else {
                          const double a = uniform(rng, 2, 5), t = uniform(rng, 0, 2 * Pi);
                          E = mounting(0.0, a * std::cos(t), a * std::sin(t));
                      }
                      iron.M = inv(mul(E, inv(iron.M)));
                      std::vector<Pose> poses = wobblingTurn(rng, sizes[draw % 3], uniform(rng, 0.0, 1.5),
                                                             uniform(rng, 1.0, 3.0), Speed::Even);
                      onSlope(rng, &poses, 0, 10);
                      const Run run = sampled(poses, rng, uniform(rng, 20, 80), 0.03, [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  4, 80,
                  "3 of 21 results within 1 degree refused over the full draws: two (0.58 and 0.87 degrees off, "
                  "predicted 2.0 and 2.2) are refused with the lean's coupling left out as well; one 0.98 degrees "
                  "off is taken to 1.77 by the coupling the levelled vertical shows (1.26 degrees of it)",
                  // (Draw 9, and 1 and 3: offered 11.1, 4.0 and 5.4 degrees off, predicted 1.1, 0.75 and 0.41,
                  // with the coupling the levelled vertical shows left out.)
                  {9}};
    // Bad: a step of the iron in a short turn (100 to 140 samples: 10 s at 10 to 14 Hz).
    out << Family{"2D short turn, the iron stepping at 0.3 or 0.7",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = 100 + int(rng() % 41);
                      const Model iron = deviceIron(rng, draw % 2);
                      const Run run = sampled(wobblingTurn(rng, n, 0.3, 2.0, Speed::Even), rng, uniform(rng, 25, 100), 0.03,
                                              steppedIron(iron, rng, uniform(rng, 1500, 2500), n, draw % 4 < 2 ? 0.3 : 0.7));
                      return judged2D(bench, run);
                  },
                  4, 48};
    // A turn of 30 to 79 samples (a slow device, or a short run): good, and the iron stepping at
    // 0.3, 0.5 or 0.7 of it.
    const auto shortTurn = [](bool stepped) {
        return [stepped](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int n = 30 + int(rng() % 50);
            const Model iron = deviceIron(rng, draw % 2);
            const double ats[] = {0.3, 0.5, 0.7};
            const Run run = sampled(wobblingTurn(rng, n, 0.3, 2.0, Speed::Even), rng, uniform(rng, 25, 100), 0.03,
                                    stepped ? steppedIron(iron, rng, uniform(rng, 1500, 2500), n, ats[draw % 3])
                                            : std::function<Model(int)>([iron](int) { return iron; }));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D turn of 30-79 samples", shortTurn(false), 6, 60};
    // (Its first six draws were offered 4.5 to 9.1 degrees off, predicted 0.54 to 1.6, while turns of
    // fewer than 80 samples were not searched: 56 of 58 over the full draws.)
    out << Family{"2D turn of 30-79 samples, the iron stepping at 0.3, 0.5 or 0.7", shortTurn(true), 6, 60,
                  "2 of 58 offered over 3 degrees off over the full draws (3.1 and 3.7, predicted 0.33 and 0.17)",
                  {0, 1, 2, 3, 4, 5},
                  true};
    // Good: a turn of 20 to 79 samples whose angles are noisy (0.1 to 0.3 degrees): the levelling's
    // noise through the vertical field is some 100 to 250 nT a sample.
    out << Family{"2D turn of 20-79 samples, the angles noisy 0.1-0.3 deg",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = 20 + int(rng() % 60);
                      const Model iron = deviceIron(rng, draw % 2);
                      const Run run = sampled(wobblingTurn(rng, n, 0.3, 2.0, Speed::Even), rng, uniform(rng, 20, 60),
                                              uniform(rng, 0.1, 0.3), [iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  6, 200,
                  "18 of 182 results within 1 degree refused over the full draws (4 while turns of fewer than 80 "
                  "samples were not searched; predicted 1.8 to 4.6, one with too few level samples): the "
                  "angles' noise reaches the distances through the same terms as the true wobble, with "
                  "another coupling, and the search reads what those leave as a change",
                  // (Draws 0, 1, 8, 9, 10 and 17: refused 0.10 to 0.50 degrees off, predicted 2.3 to 4.0,
                  // while a change found in a turn of fewer than 80 samples counted at the usual threshold:
                  // 58 of 182 over the full draws.)
                  {0, 1, 8, 9, 10, 17}};
    // A run of 10 s at 2 to 5 Hz held by hand, rocked by 1 to 4 degrees two to four times a turn (the
    // level band keeps some of its samples): good, and the iron stepping 1,500 to 2,500 nT.
    const auto rocked = [](bool stepped) {
        return [stepped](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int n = 20 + int(rng() % 31);
            const Model iron = deviceIron(rng, draw % 2);
            const Run run = sampled(wobblingTurn(rng, n, uniform(rng, 1.0, 4.0), uniform(rng, 2.0, 4.0), Speed::Even), rng,
                                    uniform(rng, 20, 60), 0.03,
                                    stepped ? steppedIron(iron, rng, uniform(rng, 1500, 2500), n, uniform(rng, 0.2, 0.8))
                                            : std::function<Model(int)>([iron](int) { return iron; }));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D turn of 20-50 samples rocked 1-4 deg", rocked(false), 6, 200,
                  "34 of 113 results within 1 degree refused over the full draws (12 while turns of fewer than "
                  "80 samples were not searched): in 22 the level band keeps fewer than 11 samples, too few "
                  "to tell a change of the iron by (of the 43 over 3 degrees off, 4 were offered then, none "
                  "now)"};
    // (Draws 1, 2, 7 and 10 were offered 4.7 to 7.8 degrees off, predicted 0.16 to 1.7, while turns of
    // fewer than 80 samples were not searched: 98 of 193 over the full draws.)
    out << Family{"2D turn of 20-50 samples rocked 1-4 deg, the iron stepping", rocked(true), 6, 200,
                  "14 of 193 offered over 3 degrees off over the full draws (3.4 to 6.5, predicted 0.36 to "
                  "1.7): a step the few samples' lean takes up, or found short of beyond doubt",
                  // (Draws 38, 52 and 66: 11 to 19 level samples, offered 3.5 to 6.0 degrees off while such
                  // turns were not searched; 33 of 193 then. Draws 37 and 65: 5.3 and 6.6 off, predicted
                  // 1.6 and 0.81, while only the level samples were searched; 21 of 193 then. Draw 152: 6.0
                  // off, predicted 1.2, its band widened to a third of the samples while the quadrants were
                  // counted about the middle of the whole span; 15 of 193 then. Now its five level samples
                  // go round less than three quadrants of their ellipse, and the turn is asked again.)
                  {1, 2, 7, 10, 37, 38, 52, 65, 66, 152}, true};
    // Bad: a short turn held by hand (100 to 300 samples) wobbling 0.5 to 3 degrees, the iron
    // stepping 1,500 to 2,500 nT near its middle: the levelled vertical tells such a step partly
    // through the lean.
    out << Family{"2D turn of 100-300 samples held by hand, wobbling 0.5-3 deg, the iron stepping near the middle",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = 100 + int(rng() % 201);
                      const Model iron = draw % 3 == 2 ? verticalIron(rng) : deviceIron(rng, draw % 3 == 1);
                      const Run run = sampled(wobblingTurn(rng, n, uniform(rng, 0.5, 3.0), uniform(rng, 0.7, 4.0), Speed::Even),
                                              rng, uniform(rng, 20, 120), 0.03,
                                              steppedIron(iron, rng, uniform(rng, 1500, 2500), n, uniform(rng, 0.4, 0.6)));
                      return judged2D(bench, run);
                  },
                  3, 400,
                  "47 of 386 offered over 3 degrees off over the full draws (3.0 to 8.4, predicted 0.27 to 1.7; 59 "
                  "while the whole run's samples and its last ones were not searched at whatever attitude)",
                  // (Draws 221, 242, 253, 292 and 394: offered 4.3 to 7.6 degrees off, predicted 0.61 to 1.5,
                  // while the vertical and the halves of every single turn were judged at level as well.)
                  {42, 43, 221, 242, 253, 292, 394}, true};
    // A slow device (10 to 20 Hz) on a boat: a few level samples as the roll passes level, one to
    // four at a time. Good, and the iron stepping 1,500 to 2,500 nT within the turn.
    const auto slowBoat = [](bool stepped) {
        return [stepped](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const Model iron = draw % 3 == 2 ? verticalIron(rng) : deviceIron(rng, draw % 3 == 1);
            const std::vector<Pose> fast = boatTurn(rng, uniform(rng, 30, 90), uniform(rng, 5, 15),
                                                    uniform(rng, 0.08, 0.3), uniform(rng, 1, 4));
            const int every = 5 + int(rng() % 6);
            std::vector<Pose> poses;
            for (std::size_t i = 0; i < fast.size(); i += std::size_t(every))
                poses.push_back(fast[i]);
            const int n = int(poses.size());
            const Run run = sampled(poses, rng, uniform(rng, 20, 40), 0.03,
                                    stepped ? steppedIron(iron, rng, uniform(rng, 1500, 2500), n, uniform(rng, 0.2, 0.8))
                                            : std::function<Model(int)>([iron](int) { return iron; }));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D on a boat, a slow device at 10-20 Hz", slowBoat(false), 3, 90,
                  "5 of 83 results within 1 degree refused over the full draws (3 of 83 while turns of fewer "
                  "than 80 samples were not searched): three keep too few level samples to tell a change by, "
                  "and in two (predicted 7.2 and 176) the lean of the few level samples, each at a lean of its "
                  "own, reads as a step",
                  // (Draws 49 and 76: refused 0.56 and 0.90 degrees off, predicted 2.8 and 28, while the halves
                  // and the levelled vertical were judged as measured only: 7 of 83 then.)
                  {49, 76}};
    out << Family{"2D on a boat, a slow device at 10-20 Hz, the iron stepping", slowBoat(true), 3, 90, nullptr,
                  // (Draws 3, 5, 9 and 10: offered 4.7 to 9.6 degrees off, predicted 0.66 to 1.3, while turns
                  // of fewer than 80 samples were not searched. Draws 11, 23 and 30: 4.8 to 7.1 off,
                  // predicted 0.12 to 0.73, while only the level samples were searched: 13 of 82 then.)
                  {3, 5, 9, 10, 11, 23, 30}};
    // Good: a turn held by hand whose angles carry 0.2-0.3 deg of noise, its last 3-8 % held
    // still at one heading and steadied, or leaning steadily 5-12 deg. The attitude the device
    // reports changes there, the iron does not.
    out << Family{"2D held by hand, angles 0.2-0.3 deg noisy, the last seconds held still or leaning",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, draw % 2);
                      const int sizes[] = {600, 1500, 4000};
                      std::vector<Pose> poses = wobblingTurn(rng, sizes[(draw / 2) % 3], uniform(rng, 0.5, 2.0), uniform(rng, 1.0, 3.0),
                                                             Speed::Even);
                      const int n = int(poses.size()), from = n - int(n * uniform(rng, 0.03, 0.08));
                      const double lean = uniform(rng, 5, 12), towards = uniform(rng, 0, 2 * Pi);
                      const Pose at = poses[std::size_t(from)];
                      for (int i = from; i < n; ++i) {
                          Pose& p = poses[std::size_t(i)];
                          const double s = std::min(1.0, 5.0 * (i - from) / double(n - from));
                          if (draw % 2 == 0)
                              p = Pose{at.heading, 0.2 * p.pitch, 0.2 * p.roll};
                          else
                              p = Pose{p.heading, p.pitch + s * lean * std::cos(towards), p.roll + s * lean * std::sin(towards)};
                      }
                      const Run run = sampled(poses, rng, uniform(rng, 20, 50), uniform(rng, 0.2, 0.3),
                                              [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  6, 60,
                  "2 of 57 results within 1 degree refused over the full draws (0.46 and 0.45 degrees off, "
                  "predicted 2.0 and 3.6), as before the run's last samples were searched at whatever attitude",
                  // (Draws 11, 23, 29, 33, 40, 50 and 57: refused 0.12 to 0.79 degrees off, predicted 1.8 to 2.7,
                  // while the last samples' lean was taken from each sample's own angles alone. Draws 0, 22 and
                  // 48: refused 0.20 to 0.50 off, predicted 2.6 to 3.4, while the sample's own lean stood beside
                  // its neighbours'.)
                  {0, 11, 22, 23, 29, 33, 40, 48, 50, 57}};
    // Turns of 20 to 79 samples whose iron steps for their last `last` samples (none: the iron still),
    // with noise of `least` to `most` nT.
    const auto shortEnding = [](double least, double most, int last) {
        return [=](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int n = 20 + int(rng() % 60);
            const Model iron = deviceIron(rng, draw % 2);
            const Run run = sampled(wobblingTurn(rng, n, 0.3, 2.0, Speed::Even), rng, uniform(rng, least, most), 0.03,
                                    last > 0 ? steppedIron(iron, rng, uniform(rng, 1500, 2500), n, double(n - last) / n)
                                             : std::function<Model(int)>([iron](int) { return iron; }));
            return judged2D(bench, run);
        };
    };
    // Bad: a turn of 20 to 79 samples whose iron steps as its last three samples come (the device
    // set down at the end of a slow run): the iron kept is seen by those three alone.
    out << Family{"2D turn of 20-79 samples, the iron stepping for its last three samples", shortEnding(25, 100, 3), 3,
                  100, "1 of 100 offered over 3 degrees off over the full draws (8.0, predicted 0.71)",
                  // (Draws 1, 5, 21, 43, 51 and 55: offered 5.2 to 9.8 degrees off, predicted 0.10 to 1.65,
                  // while a step was looked for only where it left four samples or more in the state kept,
                  // against a noise its own jump took part in.)
                  {1, 5, 21, 43, 51, 55}, true};
    // The same turns, the iron stepping for their last two samples (a step that moves them mostly
    // along the ellipse looks like a turn that hurries at its end), or for their last three with
    // noise of 150 to 300 nT (the jump hides in the noise).
    out << Family{"2D turn of 20-79 samples, the iron stepping for its last two samples", shortEnding(25, 100, 2), 3, 100,
                  "a step that moves a turn's last two samples mostly along the ellipse looks like a turn that "
                  "hurries at its end, and the prediction does not count it: 37 of 100 offered over 3 "
                  "degrees off over the full draws (4.5 to 10.4, predicted 0.04 to 1.6)",
                  {}, true};
    out << Family{"2D turn of 20-79 samples with noise of 150-300 nT, the iron stepping for its last three samples",
                  shortEnding(150, 300, 3), 3, 100,
                  "the last three samples' jump stays within what noise of 150-300 nT makes of it, and the "
                  "prediction does not say what such a step would do: 56 of 100 offered over 3 degrees off over "
                  "the full draws (3.3 to 10.2, predicted 0.18 to 1.5)",
                  {}, true};
    // Good beside them: the same noisy turns with the iron still.
    out << Family{"2D turn of 20-79 samples with noise of 150-300 nT", shortEnding(150, 300, 0), 3, 100,
                  "1 of 86 results within 1 degree refused over the full draws (0.82 off, predicted 2.3)"};
    // A step at the very start (good when the result fits the iron the device keeps) and at the
    // very end (bad: the device keeps an iron the turn hardly saw).
    const auto endStep = [](bool atStart) {
        return [atStart](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int sizes[] = {200, 500, 2000};
            const int n = sizes[draw % 3];
            const Model iron = deviceIron(rng, draw % 2);
            const double at = atStart ? uniform(rng, 0.01, 0.05) : uniform(rng, 0.95, 0.99);
            const Run run = sampled(wobblingTurn(rng, n, 0.3, 2.0, Speed::Even), rng, uniform(rng, 25, 100), 0.03,
                                    steppedIron(iron, rng, uniform(rng, 1500, 2500), n, at));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D, the iron stepping in the first 5 %", endStep(true), 3, 48};
    // A turn made slowly by hand, with noise near what the selection keeps: it keeps every second
    // or third sample, so the level samples stand a little under or over ten run samples apart
    // here and there while the lean hardly moves across; the iron steps in the first 5 % (good
    // where the result fits the iron kept).
    out << Family{"2D turned slowly, every second or third sample kept, the iron stepping in the first 5 %",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = 20000 + int(rng() % 10000);
                      const Model iron = draw % 3 == 2 ? verticalIron(rng) : deviceIron(rng, draw % 3 == 1);
                      const std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.2, 1.5), uniform(rng, 1.0, 3.0),
                                                                   Speed::Even);
                      const Run run = sampled(poses, rng, uniform(rng, 19, 25), 0.03,
                                              steppedIron(iron, rng, uniform(rng, 1500, 2500), n, uniform(rng, 0.01, 0.05)));
                      return judged2D(bench, run);
                  },
                  0, 200,
                  "a stretch of the run the level samples' gaps part from its neighbours keeps too few samples "
                  "to stand for its lean: 4 of 184 results within 1 degree refused over the full draws (predicted "
                  "1.9 to 3.9)",
                  // (Draws 119, 138 and 163: refused 0.93, 0.79 and 0.68 degrees off, predicted 1.8, 1.9 and 3.3,
                  // while a line through a stretch's few neighbours, carried out to the sample, stood for its lean
                  // however little it told.)
                  {119, 138, 163}};
    // (Draws 12 and 30: 200 samples, the step at 0.963 and 0.978 moving the last 4 to 7 samples
    // mostly along the ellipse.)
    out << Family{"2D, the iron stepping in the last 5 %", endStep(false), 3, 48, nullptr, {12, 30}};
    // Runs made yet other ways, tried against the mend (full draws only): two and a half turns
    // with pauses on a 100 nT grid, noise of heavy tails, a fast roll on a boat with mild iron, a
    // step at the very end in a long turn.
    out << Family{"2D, two and a half turns pausing, values on a 100 nT grid",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, draw % 2);
                      std::vector<Pose> poses = wobblingTurn(rng, draw % 2 ? 800 : 3000, 0.7, 2.0,
                                                             draw % 3 ? Speed::TwoAndAHalf : Speed::Pausing);
                      Run run = sampled(poses, rng, 10, 0.03, [&iron](int) { return iron; });
                      for (Sample& x : run.samples)
                          for (double& v : x.mag)
                              v = std::round(v / 100.0) * 100.0;
                      return judged2D(bench, run);
                  },
                  0, 24};
    out << Family{"2D, noise of heavy tails",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, draw % 2);
                      Run run = sampled(wobblingTurn(rng, draw % 2 ? 600 : 4000, 1.0, 2.5, Speed::Even), rng, 0, 0.03,
                                        [&iron](int) { return iron; });
                      std::student_t_distribution<double> t(3.0);
                      for (Sample& x : run.samples)
                          for (double& v : x.mag)
                              v += 30.0 * t(rng);
                      return judged2D(bench, run);
                  },
                  0, 24,
                  "two of 24 turns refused 0.12 and 0.24 degrees off (predicted 3.2, and no prediction)"};
    out << Family{"2D on a boat rolling +-15 deg at 0.3 Hz, mild iron",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const Model iron = deviceIron(rng, false);
                      const Run run = sampled(boatTurn(rng, draw % 2 ? 40 : 90, 15, 0.3, 3.0), rng, 30, 0.03,
                                              [&iron](int) { return iron; });
                      return judged2D(bench, run);
                  },
                  0, 24};
    out << Family{"2D, the iron stepping at 0.98 of a long turn",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = draw % 2 ? 5000 : 12000;
                      const Model iron = deviceIron(rng, draw % 2);
                      const Run run = sampled(wobblingTurn(rng, n, 0.5, 2.0, Speed::Even), rng, 40, 0.03,
                                              steppedIron(iron, rng, uniform(rng, 1500, 2500), n, 0.98));
                      return judged2D(bench, run);
                  },
                  0, 24};
    // The end of a turn varied (full draws only): 100 to 20,000 samples, at an uneven speed or
    // stopping, turning back or hurrying at the very end; with the iron still (good), or stepping
    // by 300 to 2,500 nT in the last 10 % (a result within 1 degree of the iron kept must be
    // offered, one over 3 degrees off refused).
    const auto endVaried = [](bool stepping) {
        return [stepping](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int sizes[] = {100, 137, 300, 1000, 5000, 20000};
            const int n = sizes[draw % 6];
            const Speed speeds[] = {Speed::EndStop, Speed::EndBack, Speed::EndFast, Speed::Varying, Speed::Dwelling};
            const Speed speed = speeds[(draw / 6) % 5];
            const Model iron = deviceIron(rng, draw % 2);
            const double size = uniform(rng, 300, 2500), at = uniform(rng, 0.9, 0.99);
            const std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.2, 1.0), uniform(rng, 1.0, 3.0), speed);
            const Run run = sampled(poses, rng, uniform(rng, 20, 80), 0.03,
                                    stepping ? steppedIron(iron, rng, size, n, at)
                                             : std::function<Model(int)>([&iron](int) { return iron; }));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D, 100-20,000 samples, the end of the turn stopping, turning back or hurrying", endVaried(false), 0,
                  60,
                  "three turns of 20,000 samples of 60 refused 0.08, 0.09 and 0.22 degrees off (predicted 2.3, 5.5 "
                  "and 2.1): one is read as a ramp of the iron; one as a change the search at the neighbours' angle "
                  "still shows, just over the threshold (23 against 20); the third's refusal does not come from the "
                  "change search (its statistic stays below the threshold)",
                  {0, 1, 6, 7, 12, 13}};
    // (Draw 19: 137 samples, draw 30: 100 samples held still at the end, the step moving the last
    // samples mostly along the ellipse.)
    out << Family{"2D, 100-20,000 samples, the end of the turn uneven, the iron stepping 300-2,500 nT in the last 10 %",
                  endVaried(true), 0, 60, nullptr, {19, 30}};
    // Held by hand, stopping and going: bursts of 1-4 samples turning `least` to twice as many
    // degrees a sample, dwells between them, about a turn in all, the angles wobbling +-0.5-2 deg;
    // the run ends in a dwell or in a burst. `ironAt` as in sampled, for n samples.
    const auto stopAndGo = [](Rng& rng, int n, double least, const std::function<Model(int)>& ironAt) {
        const double target = 360.0 * uniform(rng, 1.0, 1.15);
        std::vector<std::vector<double>> bursts;
        double turned = 0.0;
        int moving = 0;
        while (turned < target) {
            std::vector<double> burst(1 + rng() % 4u);
            for (double& d : burst)
                turned += d = uniform(rng, least, 2 * least);
            moving += int(burst.size());
            bursts.push_back(burst);
        }
        // The dwells before, between and after the bursts; the last one empty a third of the time.
        std::vector<double> weight(bursts.size() + 1);
        double total = 0.0;
        for (double& w : weight)
            total += w = uniform(rng, 0.2, 1.0);
        if (rng() % 3u == 0)
            total -= weight.back(), weight.back() = 0.0;
        const int still = std::max(0, n - moving);
        std::vector<int> dwell(weight.size());
        int given = 0;
        for (std::size_t k = 0; k < weight.size(); ++k)
            given += dwell[k] = int(still * weight[k] / total);
        dwell.front() += still - given;
        const double from = uniform(rng, 0, 360), amplitude = uniform(rng, 0.5, 2.0), phase = uniform(rng, 0, 2 * Pi);
        std::vector<Pose> poses;
        double h = from;
        const auto add = [&] {
            const double s = double(poses.size()) / n;
            poses.push_back(Pose{wrap360(h), amplitude * std::sin(2 * Pi * 2.0 * s + phase),
                                 amplitude * std::cos(2 * Pi * 2.3 * s + phase)});
        };
        for (std::size_t k = 0; k < dwell.size(); ++k) {
            for (int i = 0; i < dwell[k]; ++i)
                add();
            if (k < bursts.size())
                for (double d : bursts[k])
                    h += d, add();
        }
        poses.resize(std::size_t(n), poses.back());
        return sampled(poses, rng, uniform(rng, 20, 60), 0.03, ironAt);
    };
    const auto stoppingAndGoing = [stopAndGo](int ending) {
        return [stopAndGo, ending](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int sizes[] = {300, 120, 2000};
            const int n = sizes[draw % 3];
            const double least = (draw / 3) % 2 ? 12.0 : 5.0;
            const Model iron = deviceIron(rng, draw % 2);
            // The iron kept, or a magnet set down for the last 2-10 samples and staying (2-4 times
            // the horizontal field), or the iron stepping 800-2,500 nT in the last 5 %.
            const int last = 2 + draw % 9;
            const double at = ending == 2 ? uniform(rng, 0.95, 0.99) : double(n - last) / n;
            const double size = ending == 1 ? uniform(rng, 2, 4) * iron.H : uniform(rng, 800, 2500);
            const Run run = stopAndGo(rng, n, least,
                                      ending == 0 ? std::function<Model(int)>([iron](int) { return iron; })
                                                  : steppedIron(iron, rng, size, n, at));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D held by hand, stopping and going: bursts of 5-24 deg a sample, dwells, about a turn",
                  stoppingAndGoing(0), 8, 80,
                  "5 of 74 refused 0.09 to 0.69 degrees off (predicted 1.9 to 3.5) over the full draws (53 while "
                  "a jump along the circle among the last samples was held against no jump the turn made before)"};
    out << Family{"2D held by hand, stopping and going, a magnet coming for the last 2-10 samples and staying",
                  stoppingAndGoing(1), 4, 80};
    out << Family{"2D held by hand, stopping and going, the iron stepping 800-2,500 nT in the last 5 %",
                  stoppingAndGoing(2), 4, 80,
                  "a step along the circle no larger than the jumps the turn made before, with no turn after it, "
                  "reads as the hand's next jump: 9 of 74 offered 3.5 to 7.1 degrees off (predicted 0.26 to 1.7) "
                  "over the full draws (5 while every jump among the last samples was taken for a step)",
                  {}, true};
    // Held by hand at an uneven speed, the noise of heavy tails on each axis (Student's t with two
    // degrees of freedom, 40 nT): good, or the iron stepping 800-2,000 nT at 0.2-0.8 of the turn.
    const auto heavyTails = [](bool stepping) {
        return [stepping](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const int n = draw % 2 ? 120 : 2000;
            const Model iron = deviceIron(rng, (draw / 2) % 2);
            const std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.5, 2.0), 2.0, Speed::Varying);
            Run run = sampled(poses, rng, 0, 0.03,
                              stepping ? steppedIron(iron, rng, uniform(rng, 800, 2000), n, uniform(rng, 0.2, 0.8))
                                       : std::function<Model(int)>([iron](int) { return iron; }));
            std::student_t_distribution<double> t(2.0);
            for (Sample& x : run.samples)
                for (double& v : x.mag)
                    v += 40.0 * t(rng);
            return judged2D(bench, run);
        };
    };
    out << Family{"2D held by hand, noise of heavy tails (t of 2 degrees of freedom, 40 nT)", heavyTails(false), 4, 80,
                  "a few samples far out in a short stretch read as the iron changing there: 15 of 80 refused 0.07 "
                  "to 0.91 degrees off (predicted 2.0 to 4.8, one without a prediction) over the full draws"};
    out << Family{"2D held by hand, noise of heavy tails, the iron stepping 800-2,000 nT", heavyTails(true), 4, 80,
                  "2 of 51 offered 3.2 and 3.7 degrees off (predicted 0.49 and 0.70) over the full draws", {}, true};
    // Bad: a long turn held by hand, soft iron far from a circle (the horizontal axes scaled 0.6-0.75
    // and 1.25-1.45), noisy magnetometers (100 nT), the iron moving 800-2,000 nT evenly over 10-40 %
    // of the turn from 0.3 of it: each sample's angle is noisy enough there that the search is
    // made at its neighbours' angle too, which tells such a slow move with a weaker statistic.
    out << Family{"2D, 20,000 samples wobbling, soft iron far from a circle, 100 nT of noise, the iron ramping",
                  [](Rng& rng, int) {
                      EngineBench bench(MagFieldClb2D);
                      const int n = 20000;
                      Model iron = deviceIron(rng, true);
                      iron.M[0][0] = uniform(rng, 0.6, 0.75);
                      iron.M[1][1] = uniform(rng, 1.25, 1.45);
                      iron.M[0][1] = iron.M[1][0] = uniform(rng, -0.2, 0.2);
                      const std::vector<Pose> poses = wobblingTurn(rng, n, uniform(rng, 0.5, 2.0), uniform(rng, 1.0, 3.0), Speed::Even);
                      const double size = uniform(rng, 800, 2000), over = uniform(rng, 0.1, 0.4);
                      const Run run = sampled(poses, rng, 100, 0.03, rampedIron(iron, rng, size, n, 0.3, over));
                      return judged2D(bench, run);
                  },
                  0, 60, nullptr,
                  // (Draws 32 and 38: offered 4.9 and 3.1 degrees off, predicted 1.5 and 1.7, while the
                  // search at the neighbours' angle took the place of the one that found the move.)
                  {32, 38}};
    // Good: 3D whose magnetometer offset drifts 200 to 600 nT with temperature (settling as it
    // warms), judged against the offset it ends at.
    out << Family{"3D, the offset drifting 200-600 nT",
                  [](Rng& rng, int draw) {
                      EngineBench bench(MagFieldClb3D);
                      const Model iron = deviceIron(rng, draw % 2);
                      const double tilt = uniform(rng, 30, 45), size = uniform(rng, 200, 600);
                      const double settle = uniform(rng, 0.3, 1.5);
                      const double az = uniform(rng, 0, 2 * Pi), el = std::asin(uniform(rng, -1, 1));
                      const V3 towards{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
                      const int n = draw % 3 == 2 ? 4000 : 1200;
                      const std::vector<Pose> poses = tumble(rng, n, tilt, draw % 4 == 3);
                      const int count = int(poses.size());
                      const Run run = sampled(poses, rng, uniform(rng, 25, 50), 0.04, [&](int i) {
                          Model m = iron;
                          const double gone = size * (1 - std::exp(-double(i) / count / settle));
                          for (int k = 0; k < 3; ++k)
                              m.b[std::size_t(k)] += gone * towards[std::size_t(k)];
                          return m;
                      });
                      bench.setModel(run.last);
                      Outcome o;
                      o.offered = calculated(bench.e, run);
                      o.rotation = bench.e->rotationRequired != 0;
                      o.predicted = bench.e->predictedHeadingError;
                      o.truth = worstTurns(bench.e, run.last, tilt, tilt);
                      o.leftOut = bench.e->leftOutSamples;
                      return o;
                  },
                  3, 54};
    // Good: Zone 3D on five positions as users lay them out, every reference a little off.
    const char* unchecked = "five positions leave one residual an axis, and freeing a position leaves about one "
                            "to tell the others' references by: where it happens to be small, a position of "
                            "high leverage is taken for one typed off and another point is asked though the "
                            "references are sound (full draws: corners and centre 5 of 39, a cross 7 of 30 "
                            "refused)";
    // A row leaves the zone's corners off its line to be extrapolated, and it follows each reference
    // so closely that its residuals hardly show how far they are off: a reference is taken to be off
    // at least about as far as one set up by hand is, which some rows whose references happen to be close
    // cannot carry to those corners.
    const char* rowCorners = "a row's result at the zone's corners off its line rests on references its residuals "
                             "hardly see; another point is asked where a hand-set reference's error would carry "
                             "too far there (full draws: 12 of 18 refused)";
    out << Family{"Zone 3D, four corners and the centre",
                  [](Rng& rng, int) { return zone(rng, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}); }, 3, 40,
                  unchecked};
    out << Family{"Zone 3D, a cross",
                  [](Rng& rng, int) { return zone(rng, {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}); }, 3, 40,
                  unchecked};
    out << Family{"Zone 3D, a row",
                  [](Rng& rng, int) { return zone(rng, {{-1, -1}, {-0.5, -0.5}, {0, 0}, {0.5, 0.5}, {1, 1}}); }, 3, 40,
                  rowCorners};
    // Bad beside them: the same corners and centre, one corner's reference typed 3 to 6 degrees
    // off among the sound ones. Its residual is a fraction of the one sound references leave
    // (the corner's leverage near one): what refuses it is the question whether it is checked.
    out << Family{"Zone 3D, four corners and the centre, a corner typed 3-6 deg off",
                  [](Rng& rng, int draw) {
                      const double typo = std::copysign(uniform(rng, 3, 6), draw % 2 ? 1.0 : -1.0);
                      return zone(rng, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}, draw % 4, typo);
                  },
                  4, 40,
                  "a corner of leverage near one typed off shows in the residuals no more than sound "
                  "references do (2 of 33 offered 3.7 and 3.8 deg off over the full draws)",
                  {}, true};
    // Bad: one reference typed 8 to 15 degrees off in each user layout, at every position in turn
    // (a corner, the centre, an arm of the cross, a row's end).
    out << Family{"Zone 3D, five positions, references typed 8-15 deg off",
                  [](Rng& rng, int draw) {
                      const std::vector<Spot> layouts[] = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}},
                                                           {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}},
                                                           {{-1, -1}, {-0.5, -0.5}, {0, 0}, {0.5, 0.5}, {1, 1}}};
                      const double typo = std::copysign(uniform(rng, 8, 15), draw % 2 ? 1.0 : -1.0);
                      return zone(rng, layouts[draw % 3], (draw / 3) % 5, typo);
                  },
                  3, 60,
                  "five positions leave one residual an axis, and it does not reach a position of "
                  "leverage near one: a reference typed off there is in no residual, and the result is "
                  "offered (full draws: 1 of 60, a cross's arm typed 10 deg off, predicted 0.23)",
                  {}, true};
    // Bad: a vehicle driven in circles, its reported roll (and pitch where the speed changes) off
    // by the turn's acceleration while it stays level; judged driving straight and level after.
    // Held steady, the roll's error is a tilt fixed in the vehicle: levelled through it, the field's
    // vertical part lands on the horizontal axes as a constant, which the ellipse takes as hard
    // iron. The samples are those of a device standing on a slope with its sensor tilted back on
    // its mount by as much, a good run (circlingAndTiltedSensorAlike): no check can refuse the one
    // and offer the other. Where the turn's acceleration changes (both ways, a changing speed, a
    // closing spiral) the reported tilt moves while the field does not follow it, and most are
    // refused.
    const auto vehicle = [](Circling kind) {
        return [kind](Rng& rng, int draw) {
            EngineBench bench(MagFieldClb2D);
            const Model iron = deviceIron(rng, draw % 2);
            const Run run = drivenInCircles(rng, kind, iron, uniform(rng, 1, 8));
            return judged2D(bench, run);
        };
    };
    out << Family{"2D in a vehicle driven in steady circles one way, the roll off 1-8 deg", vehicle(Circling::Steady), 2, 32,
                  "the samples of steady circles are those of a good run on a slope with the sensor tilted back "
                  "on its mount: 20 of 31 bad runs offered 3.4 to 18.7 degrees off over the full draws (predicted "
                  "0.15 to 1.51), 14 of the 15 with mild iron",
                  {}, true};
    out << Family{"2D in a vehicle driven in circles both ways, the roll off 1-8 deg", vehicle(Circling::BothWays), 2, 32,
                  "the level samples are those within the tolerance of the median roll, one of the two circles: "
                  "7 of 31 bad runs offered 3.1 to 10.1 degrees off over the full draws (predicted 0.21 to 0.85)",
                  {}, true};
    out << Family{"2D in a vehicle driven in circles, the speed changing", vehicle(Circling::Speeding), 2, 32,
                  "1 of 30 bad runs offered 3.9 degrees off over the full draws (predicted 1.48)", {}, true};
    out << Family{"2D in a vehicle driven in a closing spiral", vehicle(Circling::Spiral), 2, 32,
                  "3 of 32 offered 4.2 to 11.6 degrees off over the full draws (predicted 1.24 to 1.43)", {}, true};
    return out;
}

// Runs every family; the table's rows; whether every rule held (failures are reported).
struct Row
{
    QByteArray family;
    int draw;
    Outcome o;
};

} // namespace

// Where a family does not hold, plainly: the most good runs it refuses and bad runs it offers, as
// counted over its full draws (MAGUSERS_FULL); the draws CTest runs are among them. Its `open`
// text says why. A family not named here gets none wrong.
struct Bound
{
    const char* family;
    int refused;
    int offered;
};

const Bound kBounds[] = {
    {"2D held still for most of the run, turned once within 3-25 % of it", 10, 0}, // over 60 draws
    {"2D held by hand far north or south, the end tilted 8-15 deg", 4, 0}, // over 60 draws
    {"2D held by hand, the end lifted 25-40 deg", 1, 0}, // over 60 draws
    // (Draw 56: the magnet came for the last sample only, a lone jump left out as a reading gone wrong.)
    {"2D held by hand, the end lifted 15-30 deg, a magnet coming for the last 1-10 samples and staying", 0, 15}, // over 60 draws
    {"2D held by hand, a magnet coming for the last 1-10 samples and staying", 0, 6}, // over 60 draws
    {"2D held by hand, dwelling near the end and turning on for the last 1-3 samples", 3, 0}, // over 60 draws
    {"2D held by hand at an uneven speed", 1, 0}, // over 48 draws
    {"2D on a boat rolling +-10 deg at 0.1 Hz, strong iron", 1, 0}, // over 40 draws
    {"2D on a boat rolling +-5-15 deg at 0.08-0.3 Hz, iron strong in the vertical only", 5, 0}, // over 400 draws
    {"2D on a table sloping 3-10 deg, strong iron", 4, 0}, // over 100 draws
    {"2D on a table sloping 0-10 deg, iron not symmetric or the sensor tilted on its mount", 3, 0}, // over 80 draws
    {"2D turn of 30-79 samples, the iron stepping at 0.3, 0.5 or 0.7", 0, 2}, // over 60 draws
    {"2D turn of 20-79 samples, the angles noisy 0.1-0.3 deg", 18, 0}, // over 200 draws
    {"2D turn of 20-50 samples rocked 1-4 deg", 34, 0}, // over 200 draws
    {"2D turn of 20-50 samples rocked 1-4 deg, the iron stepping", 0, 14}, // over 200 draws
    {"2D turn of 100-300 samples held by hand, wobbling 0.5-3 deg, the iron stepping near the middle", 0, 47}, // over 400 draws
    {"2D on a boat, a slow device at 10-20 Hz", 5, 0}, // over 90 draws
    {"2D held by hand, angles 0.2-0.3 deg noisy, the last seconds held still or leaning", 2, 0}, // over 60 draws
    {"2D turn of 20-79 samples, the iron stepping for its last three samples", 0, 1}, // over 100 draws
    {"2D turn of 20-79 samples, the iron stepping for its last two samples", 0, 37}, // over 100 draws
    {"2D turn of 20-79 samples with noise of 150-300 nT, the iron stepping for its last three samples", 0, 56}, // over 100 draws
    {"2D turn of 20-79 samples with noise of 150-300 nT", 1, 0}, // over 100 draws
    {"2D turned slowly, every second or third sample kept, the iron stepping in the first 5 %", 4, 0}, // over 200 draws
    {"2D, noise of heavy tails", 2, 0}, // over 24 draws
    {"2D, 100-20,000 samples, the end of the turn stopping, turning back or hurrying", 3, 0}, // over 60 draws
    {"2D held by hand, stopping and going: bursts of 5-24 deg a sample, dwells, about a turn", 5, 0}, // over 80 draws
    {"2D held by hand, stopping and going, the iron stepping 800-2,500 nT in the last 5 %", 0, 9}, // over 80 draws
    {"2D held by hand, noise of heavy tails (t of 2 degrees of freedom, 40 nT)", 15, 0}, // over 80 draws
    {"2D held by hand, noise of heavy tails, the iron stepping 800-2,000 nT", 0, 2}, // over 80 draws
    {"Zone 3D, four corners and the centre", 5, 0}, // over 40 draws
    {"Zone 3D, a cross", 7, 0}, // over 40 draws
    {"Zone 3D, a row", 12, 0}, // over 40 draws
    {"Zone 3D, four corners and the centre, a corner typed 3-6 deg off", 0, 2}, // over 40 draws
    {"Zone 3D, five positions, references typed 8-15 deg off", 0, 1}, // over 60 draws
    {"2D in a vehicle driven in steady circles one way, the roll off 1-8 deg", 0, 20}, // over 32 draws
    {"2D in a vehicle driven in circles both ways, the roll off 1-8 deg", 0, 7}, // over 32 draws
    {"2D in a vehicle driven in circles, the speed changing", 0, 1}, // over 32 draws
    {"2D in a vehicle driven in a closing spiral", 0, 3}, // over 32 draws
};

Bound boundOf(const char* family)
{
    for (const Bound& b : kBounds)
        if (std::strcmp(b.family, family) == 0)
            return b;
    return Bound{family, 0, 0};
}

class TestMagUserRuns : public QObject
{
    Q_OBJECT
private slots:
    void goodOfferedBadRefused_data();
    void goodOfferedBadRefused();
    void fullScaleSamples_data();
    void fullScaleSamples();
    void noNumbersIn3D_data();
    void noNumbersIn3D();
    void samplesNoFieldGivesAreLeftOut_data();
    void samplesNoFieldGivesAreLeftOut();
    void twoTiltTurnsWithSamplesNoFieldGives_data();
    void twoTiltTurnsWithSamplesNoFieldGives();
    void twoTiltTurnsIronStep_data();
    void twoTiltTurnsIronStep();
    void zonePositionEndsNoFieldGives_data();
    void zonePositionEndsNoFieldGives();
    void zoneAdviceFollowed_data();
    void zoneAdviceFollowed();
    void goodRunsLoseNoSample_data();
    void goodRunsLoseNoSample();
    void lastSampleAlone_data();
    void lastSampleAlone();
    void spoiltSamplesOfATurn_data();
    void spoiltSamplesOfATurn();
    void circlingAndTiltedSensorAlike_data();
    void circlingAndTiltedSensorAlike();
    void ironChangedAtTheEnd_data();
    void ironChangedAtTheEnd();
};

void TestMagUserRuns::goodOfferedBadRefused_data()
{
    QTest::addColumn<int>("family");
    const QList<Family> all = families();
    for (qsizetype i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << int(i);
}

void TestMagUserRuns::goodOfferedBadRefused()
{
    QFETCH(int, family);
    static const QList<Family> all = families();
    const Family& f = all[family];
    const bool full = qEnvironmentVariableIsSet("MAGUSERS_FULL");
    const std::vector<int> draws = familyDraws(full, f.draws, f.fullDraws, f.caught);
    // Good runs refused and bad runs offered, counted against the family's bound; a draw once
    // judged wrongly (caught) is never excused.
    const Bound bound = boundOf(f.name);
    QStringList failures, refused, offered;
    const int only = qEnvironmentVariableIsSet("MAGUSERS_DRAW") ? qEnvironmentVariableIntValue("MAGUSERS_DRAW") : -1;
    for (int draw : draws) {
        if (only >= 0 && draw != only)
            continue;
        quint32 seed = 2166136261u + quint32(draw) * 7919u;
        for (const char* c = f.name; *c; ++c)
            seed = (seed ^ quint8(*c)) * 16777619u;
        Rng rng(seed);
        const Outcome o = f.run(rng, draw);
        const bool caught = std::find(f.caught.begin(), f.caught.end(), draw) != f.caught.end();
        if (qEnvironmentVariableIsSet("MAGUSERS_TABLE"))
            std::fflush(stdout), std::printf("ROW|%s|%d|%.6g|%.6g|%d|%d|%d|%d\n", f.name, draw, o.predicted, o.truth, int(o.offered),
                        int(o.rotation), o.usedPercent, o.leftOut);
        if (o.offered && o.truth > 3.0)
            (caught ? failures : offered)
                << QStringLiteral("draw %1 offered %2 deg off (predicted %3)").arg(draw).arg(o.truth).arg(o.predicted);
        if (!o.offered && !o.rotation && o.truth <= 1.0)
            (caught ? failures : refused)
                << QStringLiteral("draw %1 refused %2 deg off (predicted %3)").arg(draw).arg(o.truth).arg(o.predicted);
        if (o.rotation && f.goesRound)
            failures << QStringLiteral("draw %1: another turn asked of a turn that went round").arg(draw);
    }
    if (refused.size() > bound.refused)
        failures << QStringLiteral("%1 good runs refused, at most %2: %3")
                        .arg(refused.size()).arg(bound.refused).arg(refused.join(QStringLiteral("; ")));
    if (offered.size() > bound.offered)
        failures << QStringLiteral("%1 bad runs offered, at most %2: %3")
                        .arg(offered.size()).arg(bound.offered).arg(offered.join(QStringLiteral("; ")));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

// A magnet passing the device, an axis held at full scale, values that are no numbers: a few
// samples, or a burst, while a boat leans or while a hand-held turn goes on, the run's first
// sample included. The fit never takes them, and the result and its verdict are those without
// them.
enum class Motion { Boat, SlowBoat, Hand, ShortHand };
enum class Spoilt {
    FullScale, // every axis at full scale, each with the sign of its reading
    BothEnds,  // every axis at full scale, the sign alternating: the span's two ends
    First,     // the run's first sample (always selected) at full scale
    NoNumber,  // one axis not a number
    Vertical,  // the vertical axis alone at full scale
};

void TestMagUserRuns::fullScaleSamples_data()
{
    QTest::addColumn<Motion>("motion");
    QTest::addColumn<Spoilt>("spoilt");
    QTest::addColumn<int>("spikes");
    QTest::addColumn<bool>("burst");
    QTest::addColumn<int>("draw");
    for (int draw = 0; draw < 3; ++draw) {
        QTest::addRow("boat, one sample, draw %d", draw) << Motion::Boat << Spoilt::FullScale << 1 << false << draw;
        QTest::addRow("boat, four samples, draw %d", draw) << Motion::Boat << Spoilt::FullScale << 4 << false << draw;
        QTest::addRow("boat, a burst of 40 samples, draw %d", draw) << Motion::Boat << Spoilt::FullScale << 40 << true << draw;
        QTest::addRow("boat, a burst of 150 samples, draw %d", draw) << Motion::Boat << Spoilt::FullScale << 150 << true << draw;
        QTest::addRow("boat, six samples at both ends, draw %d", draw) << Motion::Boat << Spoilt::BothEnds << 6 << false << draw;
        QTest::addRow("boat, a slow device, one sample, draw %d", draw) << Motion::SlowBoat << Spoilt::FullScale << 1 << false << draw;
        QTest::addRow("boat, a slow device, four samples, draw %d", draw) << Motion::SlowBoat << Spoilt::FullScale << 4 << false << draw;
        QTest::addRow("by hand, one sample, draw %d", draw) << Motion::Hand << Spoilt::FullScale << 1 << false << draw;
        QTest::addRow("by hand, three samples, draw %d", draw) << Motion::Hand << Spoilt::FullScale << 3 << false << draw;
        QTest::addRow("by hand, a burst of 10 samples, draw %d", draw) << Motion::Hand << Spoilt::FullScale << 10 << true << draw;
        QTest::addRow("by hand, a burst of 40 samples, draw %d", draw) << Motion::Hand << Spoilt::FullScale << 40 << true << draw;
        QTest::addRow("by hand, six samples at both ends, draw %d", draw) << Motion::Hand << Spoilt::BothEnds << 6 << false << draw;
        QTest::addRow("by hand, the first sample, draw %d", draw) << Motion::Hand << Spoilt::First << 1 << false << draw;
        QTest::addRow("by hand, two samples no number, draw %d", draw) << Motion::Hand << Spoilt::NoNumber << 2 << false << draw;
        QTest::addRow("by hand, a burst of 20 samples, the vertical axis, draw %d", draw) << Motion::Hand << Spoilt::Vertical << 20 << true << draw;
        QTest::addRow("by hand, 30-79 samples, one sample, draw %d", draw) << Motion::ShortHand << Spoilt::FullScale << 1 << false << draw;
        QTest::addRow("by hand, 30-79 samples, four at both ends, draw %d", draw) << Motion::ShortHand << Spoilt::BothEnds << 4 << false << draw;
    }
}

void TestMagUserRuns::fullScaleSamples()
{
    QFETCH(Motion, motion);
    QFETCH(Spoilt, spoilt);
    QFETCH(int, spikes);
    QFETCH(bool, burst);
    QFETCH(int, draw);
    Rng rng(977u + quint32(draw) * 131u + quint32(motion) * 17u + quint32(spoilt) * 5u + quint32(spikes));
    const Model iron = deviceIron(rng, draw % 2);
    std::vector<Pose> poses;
    const bool boat = motion == Motion::Boat || motion == Motion::SlowBoat;
    if (boat) {
        const std::vector<Pose> fast = boatTurn(rng, uniform(rng, 30, 60), uniform(rng, 5, 15), uniform(rng, 0.1, 0.3));
        const std::size_t every = motion == Motion::SlowBoat ? 8 : 1;
        for (std::size_t i = 0; i < fast.size(); i += every)
            poses.push_back(fast[i]);
    } else {
        const int n = motion == Motion::ShortHand ? 30 + int(rng() % 50) : draw % 2 ? 500 : 2000;
        poses = wobblingTurn(rng, n, uniform(rng, 0.5, 2.0), uniform(rng, 1.0, 3.0), Speed::Even);
    }
    const int n = int(poses.size());
    const Run clean = sampled(poses, rng, boat ? 30 : uniform(rng, 20, 100), 0.03, [&iron](int) { return iron; });
    Run spiked = clean;
    // On a boat, starting while it leans; by hand, anywhere; never at the run's last sample (a
    // magnet there may stay: such a run is not offered).
    const auto where = [&poses, n, boat](int from, int count) {
        return from + count < n && (!boat || std::fabs(poses[std::size_t(from)].roll) >= 3.0);
    };
    int sign = 1;
    const auto spoil = [&](int i) {
        V3& m = spiked.samples[std::size_t(i)].mag;
        if (spoilt == Spoilt::NoNumber) {
            m[std::size_t(rng() % 3)] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        if (spoilt == Spoilt::Vertical) {
            m[2] = std::copysign(81920.0, m[2]);
            return;
        }
        for (double& v : m)
            v = spoilt == Spoilt::BothEnds ? sign * 81920.0 : std::copysign(81920.0, v);
    };
    if (spoilt == Spoilt::First) {
        spoil(0);
    } else {
        for (int k = 0; k < (burst ? 1 : spikes); ++k) {
            const int length = burst ? spikes : 1;
            int at = int(rng() % std::uint64_t(n));
            while (!where(at, length))
                at = (at + 1) % n;
            for (int i = at; i < at + length; ++i)
                spoil(i);
            sign = -sign;
        }
    }
    EngineBench a(MagFieldClb2D), b(MagFieldClb2D);
    const Outcome without = judged2D(a, clean), with = judged2D(b, spiked);
    const QString told = QStringLiteral("%1 deg off, predicted %2, %3 (rotation asked: %4); without them %5 deg off, "
                                        "predicted %6, %7; used %8 and %9 %")
                             .arg(with.truth).arg(with.predicted)
                             .arg(QLatin1String(with.offered ? "offered" : "refused")).arg(with.rotation)
                             .arg(without.truth).arg(without.predicted)
                             .arg(QLatin1String(without.offered ? "offered" : "refused")).arg(with.usedPercent).arg(without.usedPercent);
    // Without them the selection differs a little: the windows about each such sample show a
    // change and are taken (a held axis reads the same value over a burst, and the windows within
    // it are not), and the level band, about the selection's median lean, moves with them. A good
    // result fits the iron as well as without them, and a verdict with room stays.
    QVERIFY2(!with.rotation || without.rotation, qPrintable(told));
    if (without.truth <= 1.0)
        QVERIFY2(with.truth <= without.truth + 0.25, qPrintable(told));
    if (without.offered && without.predicted <= 1.0)
        QVERIFY2(with.offered, qPrintable(told));
}

// A 3D run with samples whose values are not numbers (records the device spoilt): the fit never
// takes them, and the result and its verdict are those without them.
void TestMagUserRuns::noNumbersIn3D_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("atFirst");
    QTest::addColumn<int>("draw");
    for (int draw = 0; draw < 3; ++draw) {
        QTest::addRow("one sample, draw %d", draw) << 1 << false << draw;
        QTest::addRow("three samples, draw %d", draw) << 3 << false << draw;
        QTest::addRow("the first sample, draw %d", draw) << 1 << true << draw;
    }
}

void TestMagUserRuns::noNumbersIn3D()
{
    QFETCH(int, count);
    QFETCH(bool, atFirst);
    QFETCH(int, draw);
    Rng rng(3301u + quint32(draw) * 97u + quint32(count) * 7u + (atFirst ? 1u : 0u));
    const Model iron = deviceIron(rng, draw % 2);
    const double tilt = uniform(rng, 30, 45);
    const std::vector<Pose> poses = tumble(rng, draw % 2 ? 1200 : 4000, tilt, draw == 2);
    const int n = int(poses.size());
    const Run clean = sampled(poses, rng, uniform(rng, 25, 50), 0.04, [&iron](int) { return iron; });
    Run spoilt = clean;
    for (int k = 0; k < count; ++k) {
        const int at = atFirst ? 0 : int(rng() % std::uint64_t(n - 20)) + 10;
        spoilt.samples[std::size_t(at)].mag[std::size_t(rng() % 3)] = std::numeric_limits<double>::quiet_NaN();
    }
    EngineBench a(MagFieldClb3D), b(MagFieldClb3D);
    a.setModel(iron);
    b.setModel(iron);
    const bool cleanOffered = calculated(a.e, clean), spoiltOffered = calculated(b.e, spoilt);
    const double without = worstTurns(a.e, iron, tilt, tilt), with = worstTurns(b.e, iron, tilt, tilt);
    const QString told = QStringLiteral("%1 deg off, predicted %2, %3; without them %4 deg off, predicted %5, %6")
                             .arg(with).arg(b.e->predictedHeadingError)
                             .arg(QLatin1String(spoiltOffered ? "offered" : "refused")).arg(without)
                             .arg(a.e->predictedHeadingError).arg(QLatin1String(cleanOffered ? "offered" : "refused"));
    QVERIFY2(without <= 1.0, qPrintable(told));
    QVERIFY2(with <= without + 0.05, qPrintable(told));
    if (cleanOffered && a.e->predictedHeadingError <= 1.0)
        QVERIFY2(spoiltOffered, qPrintable(told));
}

// 3D, Zone 3D and VG3D runs with one to five samples no field gives, at the start, in the middle or
// as the very last: an axis or all three at full scale, an axis stuck at the value it read before,
// all axes zero, a value that is not a number. Each run is judged against its clean twin by its true
// heading error: the result is as good, a run the clean twin offers with room is offered, and the
// samples are counted as left out (a stuck axis only where it went off the field: a value repeated
// near where the field stood is the field's).
enum class Spoil { FullScaleAxis, FullScaleAll, Stuck, Zero, NoNumber, Jump, Spike };
enum class Where { First, Second, Middle, BeforeLast, Last };

namespace {

// Spoils `count` samples of `samples` from `at` on (clamped into the run) as `spoil` says.
void spoilSamples(std::vector<Sample>* samples, int at, int count, Spoil spoil, Rng& rng)
{
    const int n = int(samples->size());
    at = std::clamp(at, 0, n - count);
    const std::size_t axis = rng() % 3;
    // Stuck at the value read just before (just after, for the run's first samples).
    const int held = at > 0 ? at - 1 : at + count;
    const double stuck = (*samples)[std::size_t(held)].mag[axis];
    for (int i = at; i < at + count; ++i) {
        V3& m = (*samples)[std::size_t(i)].mag;
        switch (spoil) {
        case Spoil::FullScaleAxis:
            m[axis] = std::copysign(81920.0, m[axis]);
            break;
        case Spoil::FullScaleAll:
            for (double& v : m)
                v = std::copysign(81920.0, v);
            break;
        case Spoil::Stuck:
            m[axis] = stuck;
            break;
        case Spoil::Zero:
            m = V3{0.0, 0.0, 0.0};
            break;
        case Spoil::NoNumber:
            m[axis] = std::numeric_limits<double>::quiet_NaN();
            break;
        case Spoil::Jump: // a reading gone wrong on one axis, 5,000 to 50,000 nT off
            m[axis] += std::copysign(5000.0 * std::pow(10.0, double(rng() % 1000) / 1000.0), m[axis]);
            break;
        case Spoil::Spike: // one axis 1,500 to 3,000 nT off: within the field's magnitude
            m[axis] += std::copysign(1500.0 + 1500.0 * double(rng() % 1000) / 1000.0, m[axis]);
            break;
        }
    }
}

struct Judged
{
    bool offered = false;
    double predicted = 0.0, truth = 0.0;
    int leftOut = 0;
    int refusal = 0; // Refusal, where refused
};

// Positions of a run of the given type made one after another, each accepted, judged at the end by
// the true heading error at the served attitudes.
Judged judgedPositions(int type, const Model& iron, const std::vector<std::vector<Sample>>& positions, double pitch,
                       double roll)
{
    EngineBench bench(type);
    bench.setModel(iron);
    Judged j;
    for (const std::vector<Sample>& p : positions) {
        j.offered = calculatedFrom(bench.e, p, &bench.clock);
        j.leftOut += bench.e->leftOutSamples;
        bench.e->markRunAccepted();
    }
    j.predicted = bench.e->predictedHeadingError;
    j.refusal = int(bench.e->refusal);
    j.truth = worstTurns(bench.e, iron, pitch, roll);
    return j;
}

} // namespace

void TestMagUserRuns::samplesNoFieldGivesAreLeftOut_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("count");
    QTest::addColumn<Where>("where");
    const std::pair<int, const char*> types[] = {{MagFieldClb3D, "3D"}, {MagFieldClbZone3D, "Zone 3D"}, {MagFieldClbVG3D, "VG3D"}};
    const std::pair<Spoil, const char*> spoils[] = {{Spoil::FullScaleAxis, "an axis at full scale"},
                                                    {Spoil::FullScaleAll, "all axes at full scale"},
                                                    {Spoil::Stuck, "an axis stuck"},
                                                    {Spoil::Zero, "all axes zero"},
                                                    {Spoil::NoNumber, "not a number"},
                                                    {Spoil::Jump, "an axis jumping 5,000-50,000 nT"}};
    const std::pair<Where, const char*> places[] = {{Where::First, "first"}, {Where::Middle, "middle"}, {Where::Last, "last"}};
    for (const auto& t : types)
        for (const auto& s : spoils)
            for (int count : {1, 5})
                for (const auto& w : places)
                    // (Five samples jumping each their own way at the run's end are a field the
                    // device may keep: one jump is the reading gone wrong.)
                    if (s.first != Spoil::Jump || count == 1)
                        QTest::addRow("%s, %s, %d, %s", t.second, s.second, count, w.second)
                            << t.first << s.first << count << w.first;
}

void TestMagUserRuns::samplesNoFieldGivesAreLeftOut()
{
    QFETCH(int, type);
    QFETCH(Spoil, spoil);
    QFETCH(int, count);
    QFETCH(Where, where);
    Rng rng(7717u + quint32(type) * 131u + quint32(spoil) * 17u + quint32(count) * 5u + quint32(where));
    const bool zone = type == MagFieldClbZone3D;
    Model iron = deviceIron(rng, rng() % 2);
    if (type == MagFieldClbVG3D) {
        // The model's field where the device is.
        EngineBench at(type);
        const V3 f = placed(at.k.deviceParam());
        iron.E = f[0];
        iron.H = f[1];
        iron.Z = f[2];
    }
    const double tilt = uniform(rng, 30, 45);
    const auto judged = [&](const std::vector<std::vector<Sample>>& positions, const std::vector<double>& references) {
        EngineBench bench(type);
        if (type == MagFieldClbVG3D)
            placed(bench.k.deviceParam());
        bench.setModel(iron);
        Judged j;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            bench.e->referenceAzimuth = zone ? references[k] : 0.0;
            bench.e->bias = 0.0;
            j.offered = calculatedFrom(bench.e, positions[k], &bench.clock);
            j.leftOut += bench.e->leftOutSamples;
            bench.e->markRunAccepted();
        }
        j.predicted = bench.e->predictedHeadingError;
        if (zone) {
            for (int a = 0; a <= 4; ++a)
                for (int b = 0; b <= 4; ++b)
                    j.truth = std::max(j.truth, headingOff(bench.e, iron, Pose{wrap360(references[0] - 20 + 10 * a),
                                                                              -20.0 + 10.0 * b, 0.0}));
        } else {
            j.truth = worstTurns(bench.e, iron, tilt, tilt);
        }
        return j;
    };
    std::vector<std::vector<Sample>> clean;
    std::vector<double> references;
    if (zone) {
        // Seven positions: the corners of a zone 40 deg wide and 40 high, its centre, two more inside.
        const double spots[][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}, {0.5, -0.3}, {-0.4, 0.6}};
        const double centre = uniform(rng, 0, 360);
        for (const auto& s : spots) {
            const double reference = wrap360(centre + 20.0 * s[0]);
            const Pose truth{wrap360(reference + gauss(rng, 0.1)), 20.0 * s[1], gauss(rng, 1.0)};
            references.push_back(reference);
            clean.push_back(sampled(std::vector<Pose>(100, truth), rng, 25, 0.05, [&iron](int) { return iron; }).samples);
        }
    } else {
        const std::vector<Pose> poses = tumble(rng, 1200, tilt, false);
        clean.push_back(sampled(poses, rng, uniform(rng, 25, 50), 0.04, [&iron](int) { return iron; }).samples);
    }
    std::vector<std::vector<Sample>> spoilt = clean;
    // The first samples of the first position, samples in the middle of the middle one, the last
    // samples of the last.
    std::vector<Sample>& run = where == Where::First ? spoilt.front() : where == Where::Last ? spoilt.back()
                                                                                             : spoilt[spoilt.size() / 2];
    const int n = int(run.size());
    spoilSamples(&run, where == Where::First ? 0 : where == Where::Last ? n - count : n / 2, count, spoil, rng);
    const Judged without = judged(clean, references), with = judged(spoilt, references);
    const QString told = QStringLiteral("%1 deg off, predicted %2, %3, %4 left out; without them %5 deg off, predicted "
                                        "%6, %7, %8 left out")
                             .arg(with.truth).arg(with.predicted).arg(QLatin1String(with.offered ? "offered" : "refused"))
                             .arg(with.leftOut).arg(without.truth).arg(without.predicted)
                             .arg(QLatin1String(without.offered ? "offered" : "refused")).arg(without.leftOut);
    QVERIFY2(without.leftOut == 0, qPrintable(told));
    QVERIFY2(with.truth <= without.truth + 0.05, qPrintable(told));
    if (without.offered && without.predicted <= 1.0)
        QVERIFY2(with.offered, qPrintable(told));
    // (A jump of a few thousand nT may stay within what the run's surface lets a sample be.)
    if (spoil != Spoil::Stuck && spoil != Spoil::Jump)
        QVERIFY2(with.leftOut >= count, qPrintable(told));
}

// 2D-2T: a level turn and a tilted one, held by hand or on a rolling boat, with one to five samples
// no field gives at the first, middle or very last sample of either turn. Each is judged against
// its clean twin by its true heading error at level and at the tilts the turns reached: the result
// is as good, a calibration the twin offers with room is offered, and the samples are counted as
// left out (a stuck axis only where it went off the field).
enum class Held { Hand, Boat, RollingBoat }; // a boat rolling 2-6 deg; 5-15 deg

void TestMagUserRuns::twoTiltTurnsWithSamplesNoFieldGives_data()
{
    QTest::addColumn<Held>("held");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("turn"); // 0 the level turn, 1 the tilted one
    QTest::addColumn<Where>("where");
    QTest::addColumn<int>("count");
    const std::pair<Spoil, const char*> spoils[] = {{Spoil::FullScaleAxis, "an axis at full scale"},
                                                    {Spoil::FullScaleAll, "all axes at full scale"},
                                                    {Spoil::Stuck, "an axis stuck"},
                                                    {Spoil::Zero, "all axes zero"},
                                                    {Spoil::NoNumber, "not a number"}};
    const std::pair<Where, const char*> places[] = {{Where::First, "first"}, {Where::Middle, "middle"}, {Where::Last, "last"}};
    for (Held held : {Held::Hand, Held::Boat})
        for (const auto& s : spoils)
            for (int turn : {0, 1})
                for (const auto& w : places)
                    for (int count : {1, 5})
                        QTest::addRow("%s, %s, %s turn, %d at its %s", held == Held::Hand ? "by hand" : "boat", s.second,
                                      turn ? "tilted" : "level", count, w.second)
                            << held << s.first << turn << w.first << count;
}

void TestMagUserRuns::twoTiltTurnsWithSamplesNoFieldGives()
{
    QFETCH(Held, held);
    QFETCH(Spoil, spoil);
    QFETCH(int, turn);
    QFETCH(Where, where);
    QFETCH(int, count);
    Rng rng(5521u + quint32(held) * 977u + quint32(spoil) * 131u + quint32(turn) * 17u + quint32(where) * 5u
            + quint32(count));
    const Model iron = deviceIron(rng, rng() % 2);
    // The level turn, then one tilted 5-12 deg towards a side drawn at random.
    const double tilt = uniform(rng, 5, 12), towards = uniform(rng, 0, 2 * Pi);
    std::vector<std::vector<Sample>> clean;
    double pitch = 0.0, roll = 0.0; // as far as the turns reached
    for (int k = 0; k < 2; ++k) {
        std::vector<Pose> poses = held == Held::Hand ? wobblingTurn(rng, int(uniform(rng, 300, 1200)), 1.5, 2.0, Speed::Even)
                                                     : boatTurn(rng, uniform(rng, 20, 60), uniform(rng, 2, 6), uniform(rng, 0.1, 0.3));
        for (Pose& p : poses) {
            p.pitch += k * tilt * std::cos(towards);
            p.roll += k * tilt * std::sin(towards);
            pitch = std::max(pitch, std::fabs(p.pitch));
            roll = std::max(roll, std::fabs(p.roll));
        }
        clean.push_back(sampled(poses, rng, 30, 0.05, [&iron](int) { return iron; }).samples);
    }
    const auto judged = [&](const std::vector<std::vector<Sample>>& turns) {
        return judgedPositions(MagFieldClb2D2T, iron, turns, pitch, roll);
    };
    std::vector<std::vector<Sample>> spoilt = clean;
    std::vector<Sample>& run = spoilt[std::size_t(turn)];
    const int n = int(run.size());
    spoilSamples(&run, where == Where::First ? 0 : where == Where::Last ? n - count : n / 2, count, spoil, rng);
    const Judged without = judged(clean), with = judged(spoilt);
    const QString told = QStringLiteral("%1 deg off, predicted %2, %3, %4 left out; without them %5 deg off, predicted "
                                        "%6, %7, %8 left out")
                             .arg(with.truth).arg(with.predicted).arg(QLatin1String(with.offered ? "offered" : "refused"))
                             .arg(with.leftOut).arg(without.truth).arg(without.predicted)
                             .arg(QLatin1String(without.offered ? "offered" : "refused")).arg(without.leftOut);
    QVERIFY2(without.leftOut == 0, qPrintable(told));
    QVERIFY2(with.truth <= without.truth + 0.05, qPrintable(told));
    if (without.offered && without.predicted <= 1.0)
        QVERIFY2(with.offered, qPrintable(told));
    if (spoil != Spoil::Stuck)
        QVERIFY2(with.leftOut >= count, qPrintable(told));
}

// 2D-2T: the iron steps by 800-2,000 nT inside the level or the tilted turn, in its first 5 %, its
// middle or its last 5 %, held by hand or on a boat; the device keeps the iron it stepped to for
// the rest. Each draw is judged by its true heading error at level and at the tilts the turns
// reached, against that iron, beside its clean twin (the same poses and noise, no step, judged
// against its own iron). Counted against the row's bound: stepped runs offered more than 3 deg
// off; good twins (within 1 deg) refused, and twins refused for a change; stepped runs refused,
// their twin offered, for another reason than the iron changing or the last points moving, or, for
// a step in the turn just made, without the run sample where it changed (within 5 % of the turn).
// The bounds are the counts over the 16 draws of MAGUSERS_FULL; the draws CTest runs are among them.
// The place of a step in a turn: its start, middle or end (the rows' names and draws go by it).
int placeOf(Where where)
{
    return where == Where::First ? 0 : where == Where::Last ? 2 : 1;
}

struct StepBound
{
    int badOffered = 0, goodTwinRefused = 0, twinForChange = 0, notNamed = 0;
};
Q_DECLARE_METATYPE(StepBound)

void TestMagUserRuns::twoTiltTurnsIronStep_data()
{
    QTest::addColumn<Held>("held");
    QTest::addColumn<int>("turn"); // 0 the level turn, 1 the tilted one
    QTest::addColumn<Where>("where");
    QTest::addColumn<StepBound>("bound");
    const char* places[] = {"first 5 %", "middle", "last 5 %"};
    // Not held yet, as measured: on a boat a step in the tilted turn's last 5 % is offered 3.5-7.6
    // deg off in half the draws; a boat's step is often refused for the turn's scatter, or placed
    // seconds from where it came; a boat's level turn judged alone is refused now and then, its
    // halves apart beyond their noise. By hand, one step in the tilted turn's last 5 % is offered
    // 3.1 deg off.
    const struct
    {
        Held held;
        int turn;
        Where where;
        StepBound bound;
    } rows[] = {
        {Held::Hand, 0, Where::First, {0, 1, 1, 0}},  {Held::Hand, 0, Where::Middle, {0, 1, 0, 0}},
        {Held::Hand, 0, Where::Last, {0, 2, 0, 0}},   {Held::Hand, 1, Where::First, {0, 2, 0, 1}},
        {Held::Hand, 1, Where::Middle, {0, 2, 0, 2}}, {Held::Hand, 1, Where::Last, {1, 1, 0, 0}},
        {Held::Boat, 0, Where::First, {0, 0, 0, 1}},  {Held::Boat, 0, Where::Middle, {0, 2, 2, 4}},
        {Held::Boat, 0, Where::Last, {0, 0, 0, 5}},   {Held::Boat, 1, Where::First, {0, 1, 1, 11}},
        {Held::Boat, 1, Where::Middle, {0, 0, 1, 12}}, {Held::Boat, 1, Where::Last, {8, 0, 0, 1}},
        // A boat rolling 5-15 deg. Not held yet, as measured: each turn's level samples come a bunch
        // per roll, and the search of a position's turn, taking their noise as white, now and then
        // reads a clean turn as a change (its statistic up to 6 times the doubled threshold); a
        // step in the middle of a turn is offered 5-6 deg off in one draw in 16, one in the tilted
        // turn's last 5 % in 9 of 16 (3.0-7.7 deg off), and 3 of the others refused are placed
        // a few hundred samples or more from where it came.
        {Held::RollingBoat, 0, Where::Middle, {1, 0, 1, 8}}, {Held::RollingBoat, 1, Where::Middle, {1, 1, 1, 6}},
        {Held::RollingBoat, 1, Where::Last, {9, 0, 0, 3}},
    };
    for (const auto& r : rows)
        QTest::addRow("%s, %s turn, step in its %s",
                      r.held == Held::Hand ? "by hand" : r.held == Held::Boat ? "boat" : "boat rolling 5-15 deg",
                      r.turn ? "tilted" : "level",
                      places[placeOf(r.where)])
            << r.held << r.turn << r.where << r.bound;
}

void TestMagUserRuns::twoTiltTurnsIronStep()
{
    QFETCH(Held, held);
    QFETCH(int, turn);
    QFETCH(Where, where);
    QFETCH(StepBound, bound);
    struct Verdict
    {
        bool offered = false;
        int stoppedAt = -1; // the turn refused without asking for another, -1 where none was
        Refusal why = Refusal::None;
        int at = -1;
        double predicted = 0.0, truth = 0.0;
    };
    QStringList offeredOff, twinRefused, twinForChange, notNamed;
    const int draws = qEnvironmentVariableIsSet("MAGUSERS_FULL") ? 16 : 4;
    for (int draw = 0; draw < draws; ++draw) {
        Rng rng(7717u + quint32(held) * 613u + quint32(turn) * 101u + quint32(placeOf(where)) * 29u + quint32(draw) * 7u);
        const Model iron = deviceIron(rng, draw % 2);
        const double tilt = uniform(rng, 5, 12), towards = uniform(rng, 0, 2 * Pi);
        std::vector<std::vector<Pose>> turns;
        double pitch = 0.0, roll = 0.0;
        for (int k = 0; k < 2; ++k) {
            std::vector<Pose> poses = held == Held::Hand
                                          ? wobblingTurn(rng, int(uniform(rng, 300, 1200)), 1.5, 2.0, Speed::Even)
                                          : boatTurn(rng, uniform(rng, 20, 60), held == Held::Boat ? uniform(rng, 2, 6) : uniform(rng, 5, 15),
                                                     uniform(rng, 0.1, 0.3));
            for (Pose& p : poses) {
                p.pitch += k * tilt * std::cos(towards);
                p.roll += k * tilt * std::sin(towards);
                pitch = std::max(pitch, std::fabs(p.pitch));
                roll = std::max(roll, std::fabs(p.roll));
            }
            turns.push_back(poses);
        }
        const int n = int(turns[std::size_t(turn)].size());
        const double share = where == Where::First ? uniform(rng, 0.01, 0.05)
                             : where == Where::Last ? uniform(rng, 0.95, 0.99)
                                                    : uniform(rng, 0.4, 0.6);
        const int split = int(std::lround(share * n));
        const std::function<Model(int)> stepped = steppedIron(iron, rng, uniform(rng, 800, 2000), n, share);
        const Model kept = stepped(n - 1);
        std::vector<std::vector<Sample>> clean, step;
        for (int k = 0; k < 2; ++k) {
            Rng a = rng, b = rng; // the same noise on both
            rng.discard(7);
            clean.push_back(sampled(turns[std::size_t(k)], a, 30, 0.05, [&iron](int) { return iron; }).samples);
            step.push_back(sampled(turns[std::size_t(k)], b, 30, 0.05, [&](int i) {
                               return k < turn ? iron : k > turn ? kept : stepped(i);
                           }).samples);
        }
        const auto judged = [&](const std::vector<std::vector<Sample>>& runs, const Model& truth) {
            EngineBench bench(MagFieldClb2D2T);
            bench.setModel(truth);
            Verdict v;
            for (int k = 0; k < 2; ++k) {
                v.offered = calculatedFrom(bench.e, runs[std::size_t(k)]);
                v.why = bench.e->refusal;
                v.at = bench.e->refusalAt;
                v.predicted = bench.e->predictedHeadingError;
                if (!v.offered && !bench.e->anotherPositionNeeded) {
                    v.stoppedAt = k;
                    break;
                }
                bench.e->markRunAccepted();
            }
            // What the result gives, offered or not (a first turn's alone: at level).
            v.truth = v.stoppedAt == 0 ? worstTurns(bench.e, truth, 0.0, 0.0) : worstTurns(bench.e, truth, pitch, roll);
            return v;
        };
        const Verdict twin = judged(clean, iron), with = judged(step, kept);
        const QString told =
            QStringLiteral("draw %1 (step at sample %2 of %3): %4, %5 deg off, predicted %6, refusal %7 at %8 on turn %9; "
                           "twin %10, %11 deg off, predicted %12, refusal %13 at %14 on turn %15")
                .arg(draw).arg(split).arg(n).arg(QLatin1String(with.offered ? "offered" : "refused")).arg(with.truth)
                .arg(with.predicted).arg(int(with.why)).arg(with.at).arg(with.stoppedAt)
                .arg(QLatin1String(twin.offered ? "offered" : "refused")).arg(twin.truth).arg(twin.predicted).arg(int(twin.why)).arg(twin.at).arg(twin.stoppedAt);
        if (qEnvironmentVariableIsSet("MAGUSERS_TABLE"))
            std::fflush(stdout), std::printf("ROW|%s|%d|%d|%.6g|%d|%d|%d|%.6g|%.6g|%d|%d|%d|%d\n", QTest::currentDataTag(), draw,
                                             int(with.offered), with.truth, int(with.why), with.at, int(twin.offered),
                                             twin.truth, twin.predicted, int(twin.why), twin.stoppedAt, split, n);
        if (with.offered && with.truth > 3.0)
            offeredOff << told;
        if (!twin.offered && twin.truth <= 1.0)
            twinRefused << told;
        if (!twin.offered && twin.why == Refusal::IronChanged)
            twinForChange << told;
        if (!with.offered && twin.offered) {
            // The turn just made: the run sample where the iron changed, within 5 % of its turn.
            const int stoppedTurn = with.stoppedAt < 0 ? 1 : with.stoppedAt;
            if (with.why != Refusal::IronChanged && with.why != Refusal::LastSamples)
                notNamed << QStringLiteral("refused for another reason: ") + told;
            else if (with.why == Refusal::IronChanged && stoppedTurn == turn
                     && !(with.at >= 0 && std::abs(with.at - split) <= std::max(10, n / 20)))
                notNamed << QStringLiteral("not told where: ") + told;
        }
    }
    QStringList failures;
    const auto counted = [&failures](const char* what, const QStringList& found, int most) {
        if (found.size() > most)
            failures << QStringLiteral("%1: %2, at most %3:\n").arg(QLatin1String(what)).arg(found.size()).arg(most)
                            + found.join(QStringLiteral("\n"));
    };
    counted("stepped runs offered more than 3 deg off", offeredOff, bound.badOffered);
    counted("good twins refused", twinRefused, bound.goodTwinRefused);
    counted("twins refused for a change", twinForChange, bound.twinForChange);
    counted("stepped runs refused without the change and where", notNamed, bound.notNamed);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
}

// Zone 3D positions as users place them, five to twelve, every reference 0.1-0.5 deg off, with one
// sample no field gives as the first of the first position, the last of the last, or the last of one
// between: the verdict is its clean twin's (offered or not, the same point asked for, in the same
// place) and the result as good, and the sample is counted as left out.
void TestMagUserRuns::zonePositionEndsNoFieldGives_data()
{
    QTest::addColumn<std::vector<Spot>>("layout");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("where"); // 0 the first position's first sample, 1 the last's last, 2 a middle one's last
    const std::pair<const char*, std::vector<Spot>> layouts[] = {
        {"corners and centre", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}},
        {"a cross", {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
        {"a row", {{-1, -1}, {-0.5, -0.5}, {0, 0}, {0.5, 0.5}, {1, 1}}},
        {"six", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}, {0.5, -0.3}}},
        {"twelve", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}, {0.5, -0.3}, {-0.4, 0.6}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {0.3, 0.3}}}};
    const std::pair<Spoil, const char*> spoils[] = {{Spoil::FullScaleAxis, "an axis at full scale"},
                                                    {Spoil::FullScaleAll, "all axes at full scale"},
                                                    {Spoil::Zero, "all axes zero"},
                                                    {Spoil::NoNumber, "not a number"}};
    const char* places[] = {"the first sample of the first position", "the last sample of the last position",
                            "the last sample of a position between"};
    for (const auto& l : layouts)
        for (const auto& s : spoils)
            for (int where = 0; where < 3; ++where)
                QTest::addRow("%s, %s, %s", l.first, s.second, places[where]) << l.second << s.first << where;
}

void TestMagUserRuns::zonePositionEndsNoFieldGives()
{
    QFETCH(std::vector<Spot>, layout);
    QFETCH(Spoil, spoil);
    QFETCH(int, where);
    Rng rng(3307u + quint32(layout.size()) * 71u + quint32(layout[1].azimuth * 4 + 4) * 13u + quint32(spoil) * 7u
            + quint32(where));
    const Model iron = deviceIron(rng, rng() % 2);
    const double declination = std::array<double, 4>{-8, 0, 7.5, -15}[rng() % 4];
    const double centre = std::array<double, 4>{45, 355, 5, 200}[rng() % 4];
    const double wide = uniform(rng, 10, 40), high = uniform(rng, 8, 25), level = uniform(rng, -5, 5);
    std::vector<double> typed;
    std::vector<std::vector<Sample>> clean;
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (const Spot& spot : layout) {
        typed.push_back(wrap360(centre + wide * spot.azimuth));
        const double off = std::copysign(uniform(rng, 0.1, 0.5), uniform(rng, -1, 1));
        const Pose truth{wrap360(typed.back() + off - declination), level + high * spot.pitch, gauss(rng, 1.5)};
        clean.push_back(sampled(std::vector<Pose>(100, truth), rng, 25, 0.05, [&iron](int) { return iron; }).samples);
        const double v[3] = {unwrapTo(truth.heading, centre), truth.pitch, truth.roll};
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], v[d]);
            hi[d] = std::max(hi[d], v[d]);
        }
    }
    struct Verdict
    {
        Judged j;
        bool another = false, placeKnown = false;
        double azimuth = 0, pitch = 0, roll = 0;
        int named = 0;
    };
    const auto judged = [&](const std::vector<std::vector<Sample>>& positions) {
        EngineBench bench(MagFieldClbZone3D);
        bench.setModel(iron);
        bench.k.deviceParam()->image.Params.Mdec = float(declination);
        PMagFieldClb* e = bench.e;
        Verdict v;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            e->referenceAzimuth = typed[k];
            e->bias = 0.0;
            v.j.offered = calculatedFrom(e, positions[k]);
            v.j.leftOut += e->leftOutSamples;
            e->markRunAccepted();
        }
        v.j.predicted = e->predictedHeadingError;
        v.another = e->anotherPositionNeeded;
        v.placeKnown = e->nextPointKnown;
        v.azimuth = e->nextPointAzimuth;
        v.pitch = e->nextPointPitch;
        v.roll = e->nextPointRoll;
        v.named = e->uncheckedPosition + 100 * e->disagreeingPosition;
        for (int a = 0; a <= 4; ++a)
            for (int b = 0; b <= 4; ++b)
                for (int c = 0; c <= 4; ++c)
                    v.j.truth = std::max(v.j.truth, headingOff(e, iron, Pose{wrap360(lo[0] + (hi[0] - lo[0]) * a / 4),
                                                                              lo[1] + (hi[1] - lo[1]) * b / 4,
                                                                              lo[2] + (hi[2] - lo[2]) * c / 4}));
        return v;
    };
    std::vector<std::vector<Sample>> spoilt = clean;
    std::vector<Sample>& run = spoilt[where == 0 ? 0 : where == 1 ? spoilt.size() - 1 : spoilt.size() / 2];
    spoilSamples(&run, where == 0 ? 0 : int(run.size()) - 1, 1, spoil, rng);
    const Verdict without = judged(clean), with = judged(spoilt);
    const auto text = [](const Verdict& v) {
        return QStringLiteral("%1 deg off, predicted %2, %3%4, %5 left out")
            .arg(v.j.truth).arg(v.j.predicted)
            .arg(QLatin1String(v.j.offered ? "offered" : v.another ? "another point" : "refused"))
            .arg(v.placeKnown ? QStringLiteral(" at %1/%2/%3").arg(v.azimuth, 0, 'f', 1).arg(v.pitch, 0, 'f', 1).arg(v.roll, 0, 'f', 1)
                              : QString())
            .arg(v.j.leftOut);
    };
    const QString told = text(with) + QStringLiteral("; without it ") + text(without);
    QVERIFY2(without.j.leftOut == 0, qPrintable(told));
    QVERIFY2(with.j.leftOut >= 1, qPrintable(told));
    QVERIFY2(with.j.truth <= without.j.truth + 0.05, qPrintable(told));
    QVERIFY2(with.j.offered == without.j.offered && with.another == without.another && with.named == without.named,
             qPrintable(told));
    QVERIFY2(with.placeKnown == without.placeKnown, qPrintable(told));
    if (without.placeKnown && !without.j.offered)
        QVERIFY2(std::fabs(std::remainder(with.azimuth - without.azimuth, 360.0)) < 0.05
                     && std::fabs(with.pitch - without.pitch) < 0.05 && std::fabs(with.roll - without.roll) < 0.05,
                 qPrintable(told));
}

// Zone 3D positions as users place them, every reference 0.1-0.5 deg off, about azimuths across
// north and at declinations to -15 deg; above all five in a row across the zone's diagonal, which
// tells little across its line. A result is offered only where the whole zone, its corners off a
// row's line included, is within 3 deg, and where another point is asked, the place shown, set up
// to a tenth of a degree, leads to an offer within three points; a place set up as asked is not
// asked for again, but once for a partner beside the point there. (MAGUSERS_FULL=1: many draws of
// each layout; MAGUSERS_TABLE=1 prints each.)
void TestMagUserRuns::zoneAdviceFollowed_data()
{
    QTest::addColumn<std::vector<Spot>>("layout");
    QTest::addColumn<int>("draw");
    QTest::addColumn<int>("seed"); // each layout its own draws
    const std::pair<const char*, std::vector<Spot>> layouts[] = {
        {"a row", {{-1, -1}, {-0.5, -0.5}, {0, 0}, {0.5, 0.5}, {1, 1}}},
        {"corners and centre", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}},
        {"a cross", {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
        {"six", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}, {0.5, -0.3}}},
        {"eight", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}, {0.5, -0.3}, {-0.4, 0.6}, {0, -1}}}};
    const bool full = qEnvironmentVariableIsSet("MAGUSERS_FULL");
    for (int i = 0; i < int(std::size(layouts)); ++i)
        for (int draw = 0; draw < (full ? 120 : i == 0 ? 6 : 2); ++draw)
            QTest::addRow("%s, draw %d", layouts[i].first, draw) << layouts[i].second << draw << 52711 + 100003 * i;
    // Without MAGUSERS_FULL, the rows once offered 3.8-22.6 deg off when the references' error
    // was taken from the residuals alone.
    if (!full)
        for (int draw : {91, 92, 106, 112})
            QTest::addRow("a row, draw %d", draw) << layouts[0].second << draw << 52711;
}

void TestMagUserRuns::zoneAdviceFollowed()
{
    QFETCH(std::vector<Spot>, layout);
    QFETCH(int, draw);
    QFETCH(int, seed);
    Rng rng(quint32(seed) + quint32(draw) * 389u);
    const Model iron = deviceIron(rng, draw % 2);
    const double declination = std::array<double, 4>{-8, 0, 7.5, -15}[std::size_t(draw % 4)];
    const double centre = std::array<double, 5>{45, 355, 5, 200, 120}[std::size_t(draw % 5)];
    const double wide = uniform(rng, 10, 40), high = uniform(rng, 8, 25), level = uniform(rng, -5, 5);
    EngineBench bench(MagFieldClbZone3D);
    bench.setModel(iron);
    bench.k.deviceParam()->image.Params.Mdec = float(declination);
    PMagFieldClb* e = bench.e;
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    // A position set up at a true azimuth (as typed, the declination added), its reference typed
    // `off` degrees from it.
    const auto setUp = [&](double azimuth, double pitch, double roll, double off) {
        const Pose truth{wrap360(azimuth - declination), pitch, roll};
        e->referenceAzimuth = wrap360(azimuth + off);
        e->bias = 0.0;
        const bool offered = calculatedFrom(e, sampled(std::vector<Pose>(100, truth), rng, 25, 0.05,
                                                       [&iron](int) { return iron; }).samples);
        e->markRunAccepted();
        const double v[3] = {unwrapTo(truth.heading, centre - declination), truth.pitch, truth.roll};
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], v[d]);
            hi[d] = std::max(hi[d], v[d]);
        }
        return offered;
    };
    // The worst heading error over the zone the positions span (their box), corners included.
    const auto truthNow = [&] {
        double t = 0;
        for (int a = 0; a <= 4; ++a)
            for (int b = 0; b <= 4; ++b)
                for (int c = 0; c <= 4; ++c)
                    t = std::max(t, headingOff(e, iron, Pose{wrap360(lo[0] + (hi[0] - lo[0]) * a / 4),
                                                             lo[1] + (hi[1] - lo[1]) * b / 4, lo[2] + (hi[2] - lo[2]) * c / 4}));
        return t;
    };
    bool offered = false;
    for (const Spot& spot : layout)
        offered = setUp(centre + wide * spot.azimuth, level + high * spot.pitch, gauss(rng, 1.5),
                        std::copysign(uniform(rng, 0.1, 0.5), uniform(rng, -1, 1)));
    const bool firstOffered = offered;
    const double firstPredicted = e->predictedHeadingError, firstTruth = truthNow();
    QStringList asked;
    QList<std::array<double, 3>> places;
    bool askedAgain = false;
    for (int follow = 0; !offered && follow < 3 && e->nextPointKnown; ++follow) {
        const double azimuth = std::round(e->nextPointAzimuth * 10) / 10, pitch = std::round(e->nextPointPitch * 10) / 10,
                     roll = std::round(e->nextPointRoll * 10) / 10;
        // (A place asked for again, to a tenth of a degree: the point set up there did not help. Once
        // more it may be asked for a partner beside the point set up there, to check its reference;
        // never a third time.)
        int before = 0;
        for (const std::array<double, 3>& p : std::as_const(places))
            before += std::fabs(std::remainder(p[0] - azimuth, 360.0)) < 0.05 && std::fabs(p[1] - pitch) < 0.05
                              && std::fabs(p[2] - roll) < 0.05
                          ? 1
                          : 0;
        askedAgain = askedAgain || before >= 2 || (before == 1 && !e->uncheckedPosition);
        places.append({azimuth, pitch, roll});
        // (Beside point N: the place of a point the others check least.)
        asked << QStringLiteral("%1/%2/%3%4").arg(azimuth, 0, 'f', 1).arg(pitch, 0, 'f', 1).arg(roll, 0, 'f', 1)
                     .arg(e->uncheckedPosition ? QStringLiteral(" beside point %1").arg(e->uncheckedPosition) : QString());
        offered = setUp(azimuth, pitch, roll, 0.0);
    }
    const double truth = truthNow();
    const QString told = QStringLiteral("first %1 (predicted %2, %3 deg off); asked at [%4]; then %5, predicted %6, %7 deg off")
                             .arg(QLatin1String(firstOffered ? "offered" : "refused"))
                             .arg(firstPredicted).arg(firstTruth).arg(asked.join(QLatin1Char(' ')))
                             .arg(QLatin1String(offered ? "offered" : "refused"))
                             .arg(e->predictedHeadingError).arg(truth);
    if (qEnvironmentVariableIsSet("MAGUSERS_TABLE"))
        std::fflush(stdout), std::printf("ZONEPROBE|%s|%g|%g|%.1f|%.1f|%s\n", QTest::currentDataTag(), centre, declination, wide, high, qPrintable(told));
    QVERIFY2(!askedAgain, qPrintable(told));
    QVERIFY2(offered, qPrintable(told));
    QVERIFY2(truth <= 3.0, qPrintable(told));
}

// Good runs that repeat values on the field as they should: values on a 100 nT grid, a device that
// dwells at one attitude, a slow device of a few samples a second. No sample of them is left out.
void TestMagUserRuns::goodRunsLoseNoSample_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("grid");    // nT, 0 for none
    QTest::addColumn<double>("dwelling"); // the share of the run held still
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("atTheEnd"); // held still for the run's last samples, else anywhere
    QTest::addColumn<int>("losing");    // draws of the 40 of MAGUSERS_FULL that lose a sample, at most
    QTest::newRow("3D, 100 nT grid") << int(MagFieldClb3D) << 100.0 << 0.0 << 1500 << false << 0;
    QTest::newRow("3D, 100 nT grid, dwelling a third of the run") << int(MagFieldClb3D) << 100.0 << 0.33 << 1500 << false << 0;
    QTest::newRow("3D, a slow device: 50 samples") << int(MagFieldClb3D) << 100.0 << 0.0 << 50 << false << 0;
    // (A run's last samples: an axis turning back on a grid repeats its value while others move.)
    QTest::newRow("3D, a slow device: 120 samples") << int(MagFieldClb3D) << 100.0 << 0.0 << 120 << false << 0;
    QTest::newRow("3D, 100 nT grid, held still for the last 5 %") << int(MagFieldClb3D) << 100.0 << 0.05 << 1500 << true << 0;
    QTest::newRow("3D, 100 nT grid, held still for the last 3 samples") << int(MagFieldClb3D) << 100.0 << 0.002 << 1500 << true << 0;
    // (Where the device comes to rest or moves on, a sample on the grid may lie off its neighbours'
    // line as a lone jump does, or a grid value repeat where the surface says the axis moved: one
    // draw in 40 loses one to seven samples. The verdict stays the good run's: offered.)
    QTest::newRow("VG3D, 100 nT grid, dwelling a third of the run") << int(MagFieldClbVG3D) << 100.0 << 0.33 << 1500 << false << 1;
    QTest::newRow("VG3D, 100 nT grid, held still for the last 5 %") << int(MagFieldClbVG3D) << 100.0 << 0.05 << 1500 << true << 0;
    QTest::newRow("2D, 100 nT grid, dwelling a third of the run") << int(MagFieldClb2D) << 100.0 << 0.33 << 1500 << false << 1;
    QTest::newRow("2D, a slow device: 12 samples") << int(MagFieldClb2D) << 0.0 << 0.0 << 12 << false << 0;
    // A short turn stopped at once and started again: the samples where it stops and starts bend
    // its path by half a sample's move, a few hundred nT.
    QTest::newRow("2D, 100 samples, dwelling a third of the run") << int(MagFieldClb2D) << 0.0 << 0.33 << 100 << false << 0;
    QTest::newRow("2D, a slow device on a 150 nT grid: 30 samples") << int(MagFieldClb2D) << 150.0 << 0.0 << 30 << false << 1;
    QTest::newRow("Zone 3D position, 100 nT grid") << int(MagFieldClbZone3D) << 100.0 << 1.0 << 100 << false << 0;
}

void TestMagUserRuns::goodRunsLoseNoSample()
{
    QFETCH(int, type);
    QFETCH(double, grid);
    QFETCH(double, dwelling);
    QFETCH(int, samples);
    QFETCH(bool, atTheEnd);
    QFETCH(int, losing);
    const int draws = qEnvironmentVariableIsSet("MAGUSERS_FULL") ? 40 : 4;
    QStringList lost, failures;
    for (int draw = 0; draw < draws; ++draw) {
        Rng rng(4409u + quint32(draw) * 7u + quint32(samples) + quint32(type));
        Model iron = deviceIron(rng, draw % 2);
        EngineBench bench(type);
        if (type == MagFieldClbVG3D) { // the model's field where the device is
            const V3 f = placed(bench.k.deviceParam());
            iron.E = f[0];
            iron.H = f[1];
            iron.Z = f[2];
        }
        std::vector<Pose> poses = type == MagFieldClb2D ? wobblingTurn(rng, samples, 1.0, 2.0, Speed::Even)
                                                        : tumble(rng, samples, 40.0, false);
        // Held still from a place in the run for the share dwelling.
        const int still = std::max(1, int(std::lround(dwelling * samples)));
        const int from = atTheEnd ? samples - still - 1 : int(uniform(rng, 0, 1 - dwelling) * samples);
        for (int i = from + 1; i < std::min(samples, from + still + (atTheEnd ? 1 : 0)); ++i)
            poses[std::size_t(i)] = poses[std::size_t(from)];
        Run run = sampled(poses, rng, grid > 0 ? 10.0 : 30.0, 0.03, [&iron](int) { return iron; });
        if (grid > 0)
            for (Sample& x : run.samples)
                for (double& v : x.mag)
                    v = std::round(v / grid) * grid;
        bench.setModel(iron);
        const bool offered = calculatedFrom(bench.e, run.samples);
        if (bench.e->leftOutSamples == 0)
            continue;
        // What the run gives where it lost samples.
        const double truth = worstTurns(bench.e, iron, type == MagFieldClb2D ? 0.0 : 40.0, type == MagFieldClb2D ? 0.0 : 40.0);
        const QString told = QStringLiteral("draw %1: %2 left out, %3, %4 deg off, predicted %5")
                                 .arg(draw).arg(bench.e->leftOutSamples)
                                 .arg(QLatin1String(offered ? "offered" : "refused")).arg(truth)
                                 .arg(bench.e->predictedHeadingError);
        lost << told;
        if ((type != MagFieldClbZone3D && !offered && !(truth > 1.0)) || (offered && truth > 3.0))
            failures << told;
    }
    if (lost.size() > losing)
        failures << QStringLiteral("%1 draws lost samples, at most %2: ").arg(lost.size()).arg(losing)
                        + lost.join(QStringLiteral("; "));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

// A 3D run whose very last sample went wrong on one axis by 1,000-4,000 nT: too little to be left
// out of the run, it must not decide the run either (one sample alone cannot tell a magnet that
// stays from a reading gone wrong). Beside it, the iron that changes for the last 60 samples and
// stays there: the result is judged against the iron the device keeps, and one more
// than 3 degrees off that is never offered.
void TestMagUserRuns::lastSampleAlone_data()
{
    QTest::addColumn<double>("size");  // nT
    QTest::addColumn<int>("samples"); // the last samples it moves
    for (double size : {1000.0, 2000.0, 3000.0, 4000.0})
        QTest::addRow("the last sample, one axis %g nT", size) << size << 1;
    QTest::newRow("the iron moved 2000-4000 nT for the last 60 samples") << 3000.0 << 60;
}

void TestMagUserRuns::lastSampleAlone()
{
    QFETCH(double, size);
    QFETCH(int, samples);
    QStringList failures;
    for (int draw = 0; draw < 8; ++draw) {
        Rng rng(6151u + quint32(draw) * 53u + quint32(size) + quint32(samples) * 7u);
        const Model iron = deviceIron(rng, draw % 2);
        const double tilt = uniform(rng, 30, 45);
        const std::vector<Pose> poses = tumble(rng, 1200, tilt, draw % 3 == 2);
        const int n = int(poses.size());
        Model kept = iron;
        const std::size_t axis = rng() % 3;
        if (samples > 1) // the offset moved by size (within a third) along a direction drawn
            for (int k = 0; k < 3; ++k)
                kept.b[std::size_t(k)] += size * uniform(rng, -0.66, 0.66);
        const Run clean = sampled(poses, rng, uniform(rng, 25, 50), 0.04, [&](int i) { return i >= n - samples ? kept : iron; });
        Run run = clean;
        if (samples == 1) {
            V3& m = run.samples.back().mag;
            m[axis] += std::copysign(size, m[axis]);
        }
        const auto judged = [&](const Run& r, const Model& truth, Outcome* o) {
            EngineBench bench(MagFieldClb3D);
            bench.setModel(truth);
            o->offered = calculated(bench.e, r);
            o->predicted = bench.e->predictedHeadingError;
            o->truth = worstTurns(bench.e, truth, tilt, tilt);
        };
        Outcome with, without;
        judged(run, kept, &with);
        const QString told = QStringLiteral("draw %1: %2 deg off, predicted %3, %4").arg(draw).arg(with.truth)
                                 .arg(with.predicted).arg(QLatin1String(with.offered ? "offered" : "refused"));
        if (with.offered && with.truth > 3.0)
            failures << told;
        if (samples == 1) {
            // Judged against its clean twin, the run without the reading gone wrong.
            Run twin = run;
            twin.samples.back() = sampled({poses.back()}, rng, 0.0, 0.0, [&](int) { return iron; }).samples.front();
            twin.samples.back().reported = run.samples.back().reported;
            judged(twin, iron, &without);
            if (with.truth > without.truth + 0.05 || (without.offered && without.predicted <= 1.0 && !with.offered))
                failures << told + QStringLiteral("; without it %1 deg off, predicted %2, %3").arg(without.truth)
                                       .arg(without.predicted).arg(QLatin1String(without.offered ? "offered" : "refused"));
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

// 2D and 2D-2T turns held by hand with one to five samples no field gives at the run's start, in
// its middle or as its very last (in 2D-2T the first position's first, the second's middle or
// last), a jump also as the second sample or the one before the last: each kind as above, and a spike of 1,500-3,000 nT on one axis (within the field's
// magnitude; its neighbours in time tell it). Over several draws each run is judged by its true heading error
// against the iron the generator gave it, beside its clean twin: the result is as good, a run the
// twin offers with room is offered (no such sample takes part in any check), and the clean twin
// loses no sample. MAGTURNS_DRAWS=k runs k draws of each (4 in CTest).
void TestMagUserRuns::spoiltSamplesOfATurn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("count");
    QTest::addColumn<Where>("where");
    const std::pair<int, const char*> types[] = {{MagFieldClb2D, "2D"}, {MagFieldClb2D2T, "2D-2T"}};
    const std::pair<Spoil, const char*> spoils[] = {{Spoil::FullScaleAxis, "an axis at full scale"},
                                                    {Spoil::FullScaleAll, "all axes at full scale"},
                                                    {Spoil::Stuck, "an axis stuck"},
                                                    {Spoil::Zero, "all axes zero"},
                                                    {Spoil::NoNumber, "not a number"},
                                                    {Spoil::Jump, "an axis jumping 5,000-50,000 nT"},
                                                    {Spoil::Spike, "an axis jumping 1,500-3,000 nT"}};
    const std::pair<Where, const char*> places[] = {{Where::First, "first"}, {Where::Middle, "middle"}, {Where::Last, "last"}};
    for (const auto& t : types)
        for (const auto& s : spoils)
            for (int count : {1, 2, 5})
                for (const auto& w : places)
                    // (A spike within the field's magnitude as the very last sample is as well the
                    // iron's step the device keeps.)
                    // (Two samples jumping together at the run's start are told by the field
                    // coming back after them.)
                    if (((s.first != Spoil::Jump && s.first != Spoil::Spike) || count == 1
                         || (s.first == Spoil::Jump && count == 2 && w.first == Where::First))
                        && (s.first != Spoil::Spike || w.first != Where::Last))
                        QTest::addRow("%s, %s, %d, %s", t.second, s.second, count, w.second)
                            << t.first << s.first << count << w.first;
    // One sample next to an end: the end sample, held against the line of the two beyond it, sees
    // such a jump twice over. (A spike as the second sample is left out as well; but a short
    // turn's verdict near its bound moves with any one of its first samples left out.)
    for (const auto& t : types) {
        for (const auto& w : {std::pair{Where::Second, "second"}, std::pair{Where::BeforeLast, "before the last"}})
            QTest::addRow("%s, an axis jumping 5,000-50,000 nT, 1, %s", t.second, w.second)
                << t.first << Spoil::Jump << 1 << w.first;
        QTest::addRow("%s, an axis jumping 1,500-3,000 nT, 1, before the last", t.second)
            << t.first << Spoil::Spike << 1 << Where::BeforeLast;
    }
}

void TestMagUserRuns::spoiltSamplesOfATurn()
{
    QFETCH(int, type);
    QFETCH(Spoil, spoil);
    QFETCH(int, count);
    QFETCH(Where, where);
    const bool twoTilts = type == MagFieldClb2D2T;
    QStringList failures;
    const int draws = qEnvironmentVariableIsSet("MAGTURNS_DRAWS") ? qEnvironmentVariableIntValue("MAGTURNS_DRAWS") : 4;
    for (int draw = 0; draw < draws; ++draw) {
        Rng rng(8111u + quint32(type) * 131u + quint32(spoil) * 17u + quint32(count) * 5u + quint32(where) * 3u
                + quint32(draw) * 1009u);
        const Model iron = deviceIron(rng, draw % 2);
        // 2D: one turn; 2D-2T: two, tilted apart by 5-10 deg along pitch and along roll.
        const double tilt = twoTilts ? uniform(rng, 5, 10) : 0.0;
        std::vector<std::vector<Sample>> clean;
        for (int k = 0; k < (twoTilts ? 2 : 1); ++k) {
            std::vector<Pose> poses = wobblingTurn(rng, draw % 2 ? 400 : 1500, uniform(rng, 0.5, 2.0),
                                                   uniform(rng, 1.0, 3.0), Speed::Even);
            for (Pose& p : poses)
                (k == 0 ? p.pitch : p.roll) += tilt;
            clean.push_back(sampled(poses, rng, uniform(rng, 20, 100), 0.03, [&iron](int) { return iron; }).samples);
        }
        std::vector<std::vector<Sample>> spoilt = clean;
        const bool atStart = where == Where::First || where == Where::Second;
        std::vector<Sample>& run = atStart ? spoilt.front() : spoilt.back();
        const int n = int(run.size());
        const int at = where == Where::First ? 0
                       : where == Where::Second ? 1
                       : where == Where::BeforeLast ? n - count - 1
                       : where == Where::Last ? n - count
                                              : n / 2;
        spoilSamples(&run, at, count, spoil, rng);
        const auto judged = [&](const std::vector<std::vector<Sample>>& positions) {
            return judgedPositions(type, iron, positions, tilt, tilt);
        };
        const Judged without = judged(clean), with = judged(spoilt);
        const QString told = QStringLiteral("draw %1: %2 deg off, predicted %3, %4 (reason %10), %5 left out; without "
                                            "them %6 deg off, predicted %7, %8, %9 left out")
                                 .arg(draw).arg(with.truth).arg(with.predicted)
                                 .arg(QLatin1String(with.offered ? "offered" : "refused")).arg(with.leftOut)
                                 .arg(without.truth).arg(without.predicted)
                                 .arg(QLatin1String(without.offered ? "offered" : "refused")).arg(without.leftOut)
                                 .arg(with.refusal);
        // (Without them the selection, which looks ten samples ahead, may differ a little; a jump
        // along the circle, within what the turn lets a sample be, stays in and moves the result
        // by a tenth of a degree.)
        if (without.leftOut != 0 || with.truth > without.truth + 0.25
            || (without.offered && without.predicted <= 1.0 && !with.offered) || (with.offered && with.truth > 3.0))
            failures << told;
        // (A jump of a few thousand nT may stay within what the turn lets a sample be.)
        else if (spoil != Spoil::Stuck && spoil != Spoil::Jump && spoil != Spoil::Spike && with.leftOut < count)
            failures << told;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

// A vehicle driven in steady circles reports a roll off by the turn while it stays level. A device
// standing on a slope of that roll (reported rightly) whose sensor is tilted back on its mount by
// as much reads the same field at every heading: the same samples, a good run at level where the
// vehicle's is bad. It is offered; a check that refused the vehicle's circles would refuse it.
void TestMagUserRuns::circlingAndTiltedSensorAlike_data()
{
    QTest::addColumn<double>("rollOff"); // degrees
    for (double rollOff : {2.0, 4.0, 6.0, 8.0})
        QTest::addRow("the roll off %g deg", rollOff) << rollOff;
}

void TestMagUserRuns::circlingAndTiltedSensorAlike()
{
    QFETCH(double, rollOff);
    QStringList failures;
    for (int draw = 0; draw < 2; ++draw) {
        Rng rng(7717u + quint32(rollOff) * 31u + quint32(draw) * 1009u);
        const Model iron = deviceIron(rng, false);
        const Run run = drivenInCircles(rng, Circling::Steady, iron, rollOff);
        // The roll's error as sent, and the road's camber.
        std::vector<double> off, camber;
        for (const Sample& x : run.samples) {
            off.push_back(x.reported.roll - x.truth.roll);
            camber.push_back(x.truth.roll);
        }
        std::sort(off.begin(), off.end());
        std::sort(camber.begin(), camber.end());
        const double e = off[off.size() / 2], c = camber[camber.size() / 2];
        QVERIFY(std::fabs(std::fabs(e) - rollOff) < 0.1);
        // The sensor turned back by the roll's error on its mount (a rotation: the same soft and
        // hard iron, the axes turned).
        Model tilted = iron;
        tilted.M = inv(mul(mul(inv(iron.M), magtest::tr(iron.A)), mul(attitude(0.0, 0.0, e), iron.A)));
        for (double h = 0; h < 360; h += 15)
            for (double p : {-1.0, 0.0, 1.0}) {
                const V3 a = iron.run(Pose{h, p, c}), b = tilted.run(Pose{h, p, c + e});
                QVERIFY2(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < 1e-6 * iron.T(),
                         qPrintable(QStringLiteral("heading %1, pitch %2: not the same field").arg(h).arg(p)));
            }
        EngineBench bench(MagFieldClb2D);
        bench.setModel(iron);
        const bool offered = calculated(bench.e, run);
        const double vehicleOff = worstTurns(bench.e, iron, 0.0, 0.0), tiltedOff = worstTurns(bench.e, tilted, 0.0, 0.0);
        const QString told = QStringLiteral("draw %1: predicted %2, the vehicle %3 deg off, the tilted sensor %4 deg off")
                                 .arg(draw).arg(bench.e->predictedHeadingError).arg(vehicleOff).arg(tiltedOff);
        if (vehicleOff <= 3.0 || tiltedOff > 1.0)
            failures << told + QStringLiteral(": not the pair this test is about");
        else if (!offered)
            failures << told + QStringLiteral(": the tilted sensor's good run refused");
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

// The very end of a 3D run: the iron changed for its last few samples and stayed (the device
// keeps it), beside the readings gone wrong there that the device does not keep (one axis of the
// last sample jumping, the last 1-5 samples at full scale, zero, not a number or stuck), and the
// clean run. A change more than 3 degrees off is never offered, and its refusal says the iron
// changed and where; a run whose readings went wrong at the end is offered as its clean twin is.
enum class End { IronChanged, Spoilt, Clean };

void TestMagUserRuns::ironChangedAtTheEnd_data()
{
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("count"); // the last samples it touches
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<double>("size"); // nT: the iron's change, from size to twice as much
    QTest::addColumn<int>("offeredOff"); // of the 32 draws of MAGUSERS_FULL, offered more than 3 deg off, at most
    for (int count : {2, 5, 12, 60})
        QTest::addRow("the iron changed 2,000-4,000 nT for the last %d samples", count) << End::IronChanged << count
                                                                                      << Spoil::Jump << 2000.0 << 0;
    // (The last three samples' change shown six standard deviations, the strongest sample aside,
    // stays below what the scan of the last samples takes from their noise alone: one draw in 32
    // is offered 3.2 deg off. Taking less from the noise refuses good runs that end as they went.)
    for (int count : {2, 3})
        QTest::addRow("the iron changed 800-1,600 nT for the last %d samples", count) << End::IronChanged << count
                                                                                    << Spoil::Jump << 800.0
                                                                                    << (count == 3 ? 1 : 0);
    QTest::newRow("the last sample, one axis 1,000-4,000 nT off") << End::Spoilt << 1 << Spoil::Jump << 0.0 << 0;
    const std::pair<Spoil, const char*> spoils[] = {{Spoil::FullScaleAxis, "an axis at full scale"},
                                                    {Spoil::FullScaleAll, "all axes at full scale"},
                                                    {Spoil::Stuck, "an axis stuck"},
                                                    {Spoil::Zero, "all axes zero"},
                                                    {Spoil::NoNumber, "not a number"}};
    for (const auto& s : spoils)
        for (int count : {1, 2, 3, 5})
            QTest::addRow("the last %d samples, %s", count, s.second) << End::Spoilt << count << s.first << 0.0 << 0;
    QTest::newRow("clean") << End::Clean << 0 << Spoil::Jump << 0.0 << 0;
}

void TestMagUserRuns::ironChangedAtTheEnd()
{
    QFETCH(End, end);
    QFETCH(int, count);
    QFETCH(Spoil, spoil);
    QFETCH(double, size);
    QFETCH(int, offeredOff);
    QStringList failures, offeredBad;
    // (MAGUSERS_FULL=1: many draws of each.)
    const bool full = qEnvironmentVariableIsSet("MAGUSERS_FULL");
    std::vector<int> draws(std::size_t(full ? 32 : end == End::Spoilt ? 3 : 6));
    std::iota(draws.begin(), draws.end(), 0);
    // (Draws once judged wrongly: an axis stuck while the device turned on, its stretch too short
    // to leave the ellipsoid.)
    if (!full && end == End::Spoilt && spoil == Spoil::Stuck && count == 5)
        draws.insert(draws.end(), {17, 18, 30});
    // (A change of the last two samples that only one of them shows beyond the noise, its size
    // along the directions it leaves open taken as no more than it shows.)
    if (!full && end == End::IronChanged && count == 2 && size < 1000.0)
        draws.push_back(23);
    for (int draw : draws) {
        Rng rng(9203u + quint32(draw) * 61u + quint32(end) * 7u + quint32(count) * 13u + quint32(spoil) * 3u);
        const Model iron = deviceIron(rng, draw % 2);
        const double tilt = uniform(rng, 30, 45);
        const std::vector<Pose> poses = tumble(rng, 1200, tilt, draw % 3 == 2);
        const int n = int(poses.size());
        Model kept = iron;
        if (end == End::IronChanged) { // the offset moved size to twice that along a direction drawn
            const double moved = uniform(rng, size, 2 * size);
            V3 d{gauss(rng, 1), gauss(rng, 1), gauss(rng, 1)};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k)
                kept.b[std::size_t(k)] += moved * d[std::size_t(k)] / length;
        }
        const double magNoise = uniform(rng, 25, 50), angleNoise = 0.04;
        const Run clean =
            sampled(poses, rng, magNoise, angleNoise, [&](int i) { return i >= n - count ? kept : iron; });
        // How plainly the samples the change moved show it, were its direction known: in the
        // field's frame the corrected field moves by R A M d; a sample's module sees the move along
        // the field, its levelled vertical the move along the vertical, each against its noise. A
        // move across both (east, at a level attitude) is seen at second order only.
        double shown = 0.0, most = 0.0;
        if (end == End::IronChanged) {
            const V3 d{kept.b[0] - iron.b[0], kept.b[1] - iron.b[1], kept.b[2] - iron.b[2]};
            const V3 field{iron.E, iron.H, iron.Z};
            const double vertical = std::hypot(magNoise, iron.T() * angleNoise * Pi / 180);
            for (int i = n - count; i < n; ++i) {
                const Pose& p = poses[std::size_t(i)];
                const V3 g = mul(attitude(p.heading, p.pitch, p.roll), mul(iron.A, mul(iron.M, d)));
                const double along = (g[0] * field[0] + g[1] * field[1] + g[2] * field[2]) / iron.T();
                const double one = along * along / (magNoise * magNoise) + g[2] * g[2] / (vertical * vertical);
                shown += one;
                most = std::max(most, one);
            }
            // (One sample alone never decides: the one that shows it most set aside.)
            shown -= most;
        }
        Run run = clean;
        if (end == End::Spoilt && spoil == Spoil::Jump) {
            V3& m = run.samples.back().mag;
            const std::size_t axis = rng() % 3;
            m[axis] += std::copysign(uniform(rng, 1000, 4000), m[axis]);
        } else if (end == End::Spoilt) {
            spoilSamples(&run.samples, n - count, count, spoil, rng);
        }
        struct Seen
        {
            Judged j;
            Refusal why = Refusal::None;
            int at = -1;
        };
        const auto judged = [&](const Run& r) {
            EngineBench bench(MagFieldClb3D);
            bench.setModel(kept);
            Seen o;
            o.j.offered = calculated(bench.e, r);
            o.j.predicted = bench.e->predictedHeadingError;
            o.j.truth = worstTurns(bench.e, kept, tilt, tilt);
            o.why = bench.e->refusal;
            o.at = bench.e->refusalAt;
            return o;
        };
        const Seen with = judged(run);
        const QString told = QStringLiteral("draw %1: %2 deg off, predicted %3, %4 (reason %5 at %6), the change shown %7")
                                 .arg(draw).arg(with.j.truth).arg(with.j.predicted)
                                 .arg(QLatin1String(with.j.offered ? "offered" : "refused"))
                                 .arg(int(with.why)).arg(with.at).arg(shown);
        // (A change the samples show less than five standard deviations, had one known its
        // direction and set aside the sample that shows it most, no check of them tells from
        // their noise.)
        if (with.j.offered && with.j.truth > 3.0 && !(end == End::IronChanged && shown < 25.0))
            offeredBad << told;
        if (end == End::IronChanged && !with.j.offered) {
            // Where the iron changed: the first sample the change moved, as the engine counts them.
            // (A change over the last 5 % may be told by the scatter it gives the result instead.)
            const bool named = with.why == Refusal::IronChanged || (count > 12 && with.why == Refusal::Scatter);
            if (!named || (with.why == Refusal::IronChanged && std::abs(with.at - (n - count)) > std::max(1, count / 4)))
                failures << told + QStringLiteral(": not told as the iron changing at sample %1").arg(n - count);
        }
        if (end == End::Clean && !with.j.offered && with.j.truth <= 1.0)
            failures << told;
        if (end == End::Spoilt) {
            // Judged against its clean twin.
            const Seen without = judged(clean);
            if (with.j.truth > without.j.truth + 0.05 || (without.j.offered && without.j.predicted <= 1.0 && !with.j.offered))
                failures << told + QStringLiteral("; clean %1 deg off, predicted %2, %3").arg(without.j.truth)
                                       .arg(without.j.predicted).arg(QLatin1String(without.j.offered ? "offered" : "refused"));
        }
    }
    if (offeredBad.size() > offeredOff)
        failures << QStringLiteral("%1 offered more than 3 deg off, at most %2: ").arg(offeredBad.size()).arg(offeredOff)
                        + offeredBad.join(QStringLiteral("; "));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestMagUserRuns)
#include "tst_maguserruns.moc"
