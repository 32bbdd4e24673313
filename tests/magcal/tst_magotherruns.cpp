// Calibration runs of known truth from a generator of this file's own, beside the user-run
// families: iron drawn as a symmetric soft iron of random axes with a hard-iron vector, motions
// drawn otherwise (a table tilted in one direction, a hand that sways less than once a turn,
// speeds that change at random, turns that stop and go on, short runs of a slow device, counts on
// a coarse grid, a drift of the zero with the temperature; tumbles and separate turns in 3D), and
// the bad runs beside them (steps of the iron at other places and sizes, two steps, a step that
// is a fast drift, a step in the last few per cent of a 3D run). The truth is the heading the
// result gives once the device's true tilt is taken out, at the attitudes the type serves,
// against the iron the device keeps: within 1 degree must be offered, beyond 3 must not be.
//
// MAGOTHER_FULL=1 runs every family over many draws (Release); MAGOTHER_TABLE=1 prints each run;
// MAGOTHER_DRAW=k runs draw k only.

#include "magdraws.h"

#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <algorithm>

using namespace magtest;

namespace {

using Rng = std::mt19937_64;

// Soft iron R diag(1 + e) R^T about axes of random direction, hard iron up to `hard` nT per axis,
// the device mounted a few degrees off, a field of a random place.
Model ironOf(Rng& r, double soft, double hard)
{
    Model m;
    const M3 axes = mounting(uniform(r, 0, 360), uniform(r, -90, 90), uniform(r, 0, 360));
    M3 scale{};
    for (int i = 0; i < 3; ++i)
        scale[std::size_t(i)][std::size_t(i)] = 1 + uniform(r, -soft, soft);
    m.M = mul(mul(axes, scale), tr(axes));
    for (int i = 0; i < 3; ++i)
        m.b[std::size_t(i)] = uniform(r, -hard, hard);
    m.A = mounting(uniform(r, -5, 5), uniform(r, -2, 2), uniform(r, -2, 2));
    m.H = uniform(r, 12000, 25000);
    m.Z = -uniform(r, 30000, 52000);
    return m;
}
Model mildOrStrong(Rng& r, int draw)
{
    return draw % 2 ? ironOf(r, 0.2, 5000) : ironOf(r, 0.05, 1500);
}

struct Record
{
    Pose reported;
    V3 mag;
};
struct Run
{
    std::vector<Record> records;
    Model kept; // the iron at the last sample
};
using IronAt = std::function<Model(int)>;

Run sampled(const std::vector<Pose>& poses, Rng& r, double magNoise, double angleNoise, const IronAt& ironAt,
            const std::function<double()>& extra = {})
{
    Run out;
    for (int i = 0; i < int(poses.size()); ++i) {
        const Pose& p = poses[std::size_t(i)];
        const V3 v = ironAt(i).run(p);
        Record x;
        x.reported = Pose{grid(wrap360(p.heading + gauss(r, angleNoise))), grid(p.pitch + gauss(r, angleNoise)),
                          grid(p.roll + gauss(r, angleNoise))};
        for (int k = 0; k < 3; ++k)
            x.mag[std::size_t(k)] = v[std::size_t(k)] + gauss(r, magNoise) + (extra ? extra() : 0.0);
        out.records.push_back(x);
    }
    out.kept = ironAt(int(poses.size()) - 1);
    return out;
}

IronAt still(const Model& m)
{
    return [m](int) { return m; };
}

// The hard iron steps by `size` nT (mostly horizontal) at sample `at`.
IronAt steppedAt(const Model& a, Rng& r, double size, int at)
{
    Model b = a;
    const double angle = uniform(r, 0, 2 * Pi);
    const V3 v = mul(tr(a.A), V3{size * std::cos(angle), size * std::sin(angle), gauss(r, size * 0.3)});
    for (int k = 0; k < 3; ++k)
        b.b[std::size_t(k)] += v[std::size_t(k)];
    return [a, b, at](int i) { return i < at ? a : b; };
}

// Poses along a run: heading, pitch and roll as functions of the share of the run.
using Along = std::function<double(double)>;
std::vector<Pose> along(int n, const Along& heading, const Along& pitch, const Along& roll)
{
    std::vector<Pose> out;
    for (int i = 0; i < n; ++i) {
        const double s = double(i) / n;
        out.push_back(Pose{wrap360(heading(s)), pitch(s), roll(s)});
    }
    return out;
}

// A turn held nearly level, swaying a little twice and thrice a turn.
std::vector<Pose> levelTurn(Rng& r, int n, double span = 362)
{
    const double from = uniform(r, 0, 360);
    return along(
        n, [=](double s) { return from + span * s; }, [](double s) { return 0.4 * std::sin(2 * Pi * 2 * s); },
        [](double s) { return 0.4 * std::cos(2 * Pi * 3 * s); });
}

// A tumble: the heading round a few times while pitch and roll swing through +-tilt.
std::vector<Pose> tumble(Rng& r, int n, double tilt)
{
    const double from = uniform(r, 0, 360), a = uniform(r, 1.3, 3.1), b = uniform(r, 0.9, 2.3),
                 pa = uniform(r, 0, 7), pb = uniform(r, 0, 7), turns = uniform(r, 2.5, 5);
    return along(
        n, [=](double s) { return from + 360 * turns * s; }, [=](double s) { return tilt * std::sin(2 * Pi * a * s + pa); },
        [=](double s) { return tilt * std::sin(2 * Pi * b * s + pb); });
}

// The device held still from sample `from` on, at the attitude it had there; that attitude.
Pose heldFrom(std::vector<Pose>* poses, int from)
{
    const Pose held = (*poses)[std::size_t(from)];
    for (std::size_t i = std::size_t(from); i < poses->size(); ++i)
        (*poses)[i] = held;
    return held;
}

bool calculated(PMagFieldClb* e, const Run& run)
{
    return calculatedFrom(e, run.records);
}

// The heading error at a true pose: the corrected vector turned level with the true roll, then
// the true pitch, and its heading read from the level forward and right components.
double headingError(const PMagFieldClb* e, const Model& m, double heading, double pitch, double roll)
{
    const V3 s = m.sensor(Pose{heading, pitch, roll});
    V3 f{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f[std::size_t(i)] += e->Tm_c(i, j) * (s[std::size_t(j)] - e->Hm0(j, 0));
    const V3 o = mul(m.A, f);
    const double g = roll * Pi / 180, t = pitch * Pi / 180;
    const double right = o[0] * std::cos(g) + o[2] * std::sin(g);
    const double up = -o[0] * std::sin(g) + o[2] * std::cos(g);
    const double forward = o[1] * std::cos(t) - up * std::sin(t);
    const double d = std::remainder(std::atan2(-right, forward) * 180 / Pi - heading, 360.0);
    return std::isfinite(d) ? std::fabs(d) : 180.0;
}

// The worst over full turns (every 3 degrees) at level and at the served tilts.
double worstError(const PMagFieldClb* e, const Model& m, double tilt)
{
    double worst = 0.0;
    const double tilts[][2] = {{0, 0}, {tilt, 0}, {-tilt, 0}, {0, tilt}, {0, -tilt}, {tilt, tilt}, {-tilt, -tilt}};
    for (const auto& t : tilts)
        for (int a = 0; a < 360; a += 3)
            worst = std::max(worst, headingError(e, m, a, t[0], t[1]));
    return worst;
}

struct Family
{
    const char* name;
    int type;
    // A run of the draw, and the tilt its type serves (0 for 2D).
    std::function<Run(Rng&, int draw, double* tilt)> run;
    int draws;     // in CTest
    int fullDraws; // with MAGOTHER_FULL
    // Where the family does not hold: why (how many it gets wrong at most: kBounds).
    const char* open = nullptr;
    // Draws beyond the first `draws` that CTest runs too: runs that were once judged wrongly.
    std::vector<int> caught = {};
};

QList<Family> families()
{
    QList<Family> out;
    // ---- 2D, good
    out << Family{"2D on a table tilted 0.5-2.5 deg", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int sizes[] = {300, 2000, 10000};
                      const double tilt = uniform(r, 0.5, 2.5), towards = uniform(r, 0, 360), from = uniform(r, 0, 360);
                      const Model m = mildOrStrong(r, draw);
                      // The table leans one way: as the device turns, its pitch and roll trade.
                      const auto heading = [=](double s) { return from + 365 * s; };
                      return sampled(along(
                                         sizes[draw % 3], heading,
                                         [=](double s) { return tilt * std::cos((heading(s) - towards) * Pi / 180); },
                                         [=](double s) { return -tilt * std::sin((heading(s) - towards) * Pi / 180); }),
                                     r, uniform(r, 15, 80), 0.03, still(m));
                  },
                  13, 36, "a table tilted 2.3 degrees, 300 samples, is refused 0.37 degrees off in 1 of 36 draws"};
    out << Family{"2D held by hand, swaying 0.3-0.8 times a turn", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int sizes[] = {400, 3000, 12000};
                      const double a = uniform(r, 0.5, 2.5), c = uniform(r, 0.3, 0.8), ph = uniform(r, 0, 7),
                                   from = uniform(r, 0, 360);
                      const Model m = mildOrStrong(r, draw);
                      return sampled(along(
                                         sizes[draw % 3], [=](double s) { return from + 365 * s; },
                                         [=](double s) { return a * std::sin(2 * Pi * c * s + ph); },
                                         [=](double s) { return a * 0.7 * std::cos(2 * Pi * c * 1.3 * s + ph); }),
                                     r, uniform(r, 15, 80), 0.03, still(m));
                  },
                  3, 40,
                  "a sway slower than a turn still reads, in a few draws, as the iron changing (3 of 40 refused "
                  "0.21-0.31 degrees off, predicted 2.8-4.6)"};
    out << Family{"2D, speed changing at random, two or three turns, stopping and going on", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int n = draw % 2 ? 700 : 4000;
                      const double from = uniform(r, 0, 360), a = uniform(r, 0.2, 1.0);
                      const Model m = mildOrStrong(r, draw);
                      std::array<double, 10> rate{};
                      double total = 0;
                      for (double& x : rate)
                          total += (x = uniform(r, 0.05, 1.0));
                      const double turns = 1.03 + draw % 3, stopAt = uniform(r, 0.1, 0.6), stop = uniform(r, 0.15, 0.35);
                      const auto heading = [=](double s) {
                          const double moved = s < stopAt ? s : s < stopAt + stop ? stopAt : s - stop;
                          const double u = moved / (1 - stop) * 10;
                          const int k = std::min(9, int(u));
                          double h = 0;
                          for (int j = 0; j < k; ++j)
                              h += rate[std::size_t(j)];
                          h += rate[std::size_t(k)] * (u - k);
                          return from + 360 * turns * h / total;
                      };
                      return sampled(along(
                                         n, heading, [=](double s) { return a * std::sin(2 * Pi * 2.2 * s); },
                                         [=](double s) { return a * std::sin(2 * Pi * 1.6 * s + 1); }),
                                     r, 40, 0.03, still(m));
                  },
                  3, 40};
    out << Family{"2D, a slow device: 100-300 samples", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int n = 100 + int(r() % 201);
                      const Model m = mildOrStrong(r, draw);
                      return sampled(levelTurn(r, n), r, uniform(r, 10, 60), 0.03, still(m));
                  },
                  3, 40, "one turn of 159 samples refused 0.13 degrees off (predicted 1.9) in 40 draws"};
    out << Family{"2D, counts of 13.7, 73.3 and 150 nT", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const double quanta[] = {150, 73.3, 13.7};
                      const Model m = mildOrStrong(r, draw);
                      Run run = sampled(levelTurn(r, draw % 2 ? 500 : 3000), r, 5, 0.03, still(m));
                      for (Record& x : run.records)
                          for (double& v : x.mag)
                              v = std::round(v / quanta[draw % 3]) * quanta[draw % 3];
                      return run;
                  },
                  3, 40};
    // ---- 2D, bad
    const auto stepIn = [](double at, int fewest, int most) {
        return [=](Rng& r, int draw, double*) {
            const int n = fewest + int(r() % unsigned(most - fewest + 1));
            const Model m = mildOrStrong(r, draw);
            const std::vector<Pose> poses = levelTurn(r, n);
            return sampled(poses, r, uniform(r, 20, 80), 0.03,
                           steppedAt(m, r, uniform(r, 1500, 3000), int(std::lround(at * n))));
        };
    };
    out << Family{"2D, 80 samples, the iron stepping at 0.5", MagFieldClb2D, stepIn(0.5, 80, 80), 3, 40,
                  "offered 3.0 and 3.9 degrees off in 2 of 40 draws"};
    // (Draw 9: the step moves the last 8 samples mostly along the ellipse.)
    out << Family{"2D, 80 samples, the iron stepping at 0.9", MagFieldClb2D, stepIn(0.9, 80, 80), 3, 40, nullptr, {9}};
    // (Draw 22: 96 samples, the last 14 moved mostly along the ellipse.)
    out << Family{"2D, 90-140 samples, the iron stepping at 0.85", MagFieldClb2D, stepIn(0.85, 90, 140), 3, 40, nullptr,
                  {22}};
    out << Family{"2D, 90-140 samples, the iron stepping at 0.5", MagFieldClb2D, stepIn(0.5, 90, 140), 3, 40,
                  "a step in the middle of a short turn is offered over 3 degrees off now and then"};
    // A turn whose last 3-8 % is held still where it ended: good as it is; bad where the iron
    // steps while the device is so held (the samples the fit chooses are those where the field
    // changes: it sees none after the step).
    const auto heldAtEnd = [](bool step) {
        return [step](Rng& r, int draw, double*) {
            const int n = draw % 3 == 0 ? 300 : draw % 3 == 1 ? 1500 : 6000;
            const Model m = mildOrStrong(r, draw);
            std::vector<Pose> poses = levelTurn(r, n);
            const int from = n - int(uniform(r, 0.03, 0.08) * n);
            heldFrom(&poses, from);
            const double noise = uniform(r, 15, 60);
            if (!step)
                return sampled(poses, r, noise, 0.03, still(m));
            const double size = uniform(r, 900, 3000);
            const int at = from + int(uniform(r, 0.2, 0.7) * (n - from));
            return sampled(poses, r, noise, 0.03, steppedAt(m, r, size, at));
        };
    };
    out << Family{"2D, the last 3-8 % held still", MagFieldClb2D, heldAtEnd(false), 3, 40, nullptr, {24}};
    out << Family{"2D, the last 3-8 % held still, the iron stepping as it is held", MagFieldClb2D, heldAtEnd(true), 3,
                  40,
                  "the samples after the step stand at one point of the turn and tell the iron kept in one "
                  "direction only: offered 6.7 degrees off (predicted 0.52) in 1 of 40 draws"};
    out << Family{"2D, the iron stepping twice", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int n = draw % 2 ? 400 : 3000;
                      const Model m = mildOrStrong(r, draw);
                      const IronAt first = steppedAt(m, r, uniform(r, 1000, 2500), int(n * uniform(r, 0.2, 0.4)));
                      const int at = int(n * uniform(r, 0.6, 0.8));
                      const IronAt second = steppedAt(first(n), r, uniform(r, 1000, 2500), at);
                      const std::vector<Pose> poses = levelTurn(r, n);
                      return sampled(poses, r, 40, 0.03, [=](int i) { return i < at ? first(i) : second(i); });
                  },
                  2, 40, "offered 8.5 degrees off (predicted 1.0) in 1 of 40 draws"};
    out << Family{"2D, the iron drifting 1500-3000 nT within a few per cent of the turn", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int n = draw % 2 ? 400 : 3000;
                      const double size = uniform(r, 1500, 3000), centre = uniform(r, 0.3, 0.8), width = uniform(r, 0.01, 0.05);
                      const Model m = mildOrStrong(r, draw);
                      const double angle = uniform(r, 0, 2 * Pi);
                      const std::vector<Pose> poses = levelTurn(r, n);
                      return sampled(poses, r, 40, 0.03, [=](int i) {
                          Model x = m;
                          const double g = size / (1 + std::exp(-(double(i) / n - centre) / width));
                          x.b[0] += g * std::cos(angle);
                          x.b[1] += g * std::sin(angle);
                          return x;
                      });
                  },
                  2, 40, "a fast drift is offered 3.4 and 4.1 degrees off in 2 of 40 draws"};
    out << Family{"2D, noise of heavy tails, the iron stepping", MagFieldClb2D,
                  [](Rng& r, int draw, double*) {
                      const int n = draw % 2 ? 500 : 3000;
                      const Model m = mildOrStrong(r, draw);
                      auto tails = std::make_shared<std::student_t_distribution<double>>(2.5);
                      auto own = std::make_shared<Rng>(r());
                      const std::vector<Pose> poses = levelTurn(r, n);
                      return sampled(poses, r, 0, 0.03, steppedAt(m, r, uniform(r, 1500, 3000), int(n * uniform(r, 0.25, 0.75))),
                                     [tails, own] { return 30 * (*tails)(*own); });
                  },
                  2, 40};
    // ---- 3D
    out << Family{"3D tumbling, 300-700 samples", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 30, 60);
                      const Model m = mildOrStrong(r, draw);
                      const std::vector<Pose> poses = tumble(r, 300 + int(r() % 400), *tilt);
                      return sampled(poses, r, uniform(r, 15, 60), 0.04, still(m));
                  },
                  2, 40};
    out << Family{"3D tumbling, the angles wandering slowly", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const std::vector<Pose> poses = tumble(r, draw % 2 ? 1500 : 6000, *tilt);
                      Run run = sampled(poses, r, uniform(r, 15, 60), 0.02, still(m));
                      double wp = 0, wr = 0;
                      for (Record& x : run.records) {
                          wp = 0.995 * wp + gauss(r, 0.02);
                          wr = 0.995 * wr + gauss(r, 0.02);
                          x.reported.pitch = grid(x.reported.pitch + wp);
                          x.reported.roll = grid(x.reported.roll + wr);
                      }
                      return run;
                  },
                  2, 40,
                  "the reported angles' slow wander late in the run reads as the iron changing there, which the "
                  "samples cannot tell apart; its results lie 0.2 to 25 degrees off and their predictions stray "
                  "up to twice either way: 1 of 40 refused 0.86 degrees off (predicted 2.07) over the full draws"};
    out << Family{"3D as separate turns", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const int each = draw % 2 ? 200 : 1000, turns = draw % 3 == 0 ? 6 : 5;
                      const double at[][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.7, 0.7}};
                      std::vector<Pose> poses;
                      for (int k = 0; k < turns; ++k) {
                          const double from = uniform(r, 0, 360), way = r() % 2 ? 1 : -1;
                          for (int i = 0; i < each; ++i)
                              poses.push_back(Pose{wrap360(from + way * 370.0 * i / each),
                                                   *tilt * at[k][0] + 0.5 * std::sin(i * 0.05), *tilt * at[k][1]});
                      }
                      return sampled(poses, r, uniform(r, 15, 60), 0.04, still(m));
                  },
                  2, 40};
    out << Family{"3D, the offset drifting 150-600 nT with the temperature", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const int n = draw % 2 ? 1500 : 6000;
                      const double size = uniform(r, 150, 600), settle = uniform(r, 0.2, 4);
                      V3 towards{gauss(r, 1), gauss(r, 1), gauss(r, 1)};
                      const double norm = std::sqrt(towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2]);
                      for (double& v : towards)
                          v /= norm;
                      const std::vector<Pose> poses = tumble(r, n, *tilt);
                      return sampled(poses, r, uniform(r, 15, 50), 0.04, [=](int i) {
                          Model x = m;
                          const double g = size * (1 - std::exp(-double(i) / n / settle)) / (1 - std::exp(-1 / settle));
                          for (int k = 0; k < 3; ++k)
                              x.b[std::size_t(k)] += g * towards[std::size_t(k)];
                          return x;
                      });
                  },
                  2, 40};
    // Bad: the iron steps in the last few per cent of a tumble; the device keeps the iron after.
    const auto lateStep = [](double at) {
        return [at](Rng& r, int draw, double* tilt) {
            *tilt = uniform(r, 25, 45);
            const Model m = mildOrStrong(r, draw);
            const int n = draw % 2 ? 1500 : 6000;
            const std::vector<Pose> poses = tumble(r, n, *tilt);
            return sampled(poses, r, 30, 0.04, steppedAt(m, r, uniform(r, 1500, 3000), int(n * at)));
        };
    };
    out << Family{"3D, the iron stepping at 0.94", MagFieldClb3D, lateStep(0.94), 2, 40};
    out << Family{"3D, the iron stepping at 0.97", MagFieldClb3D, lateStep(0.97), 8, 40};
    out << Family{"3D, the iron stepping at 0.99", MagFieldClb3D, lateStep(0.99), 4, 40};
    // Good: a tumble whose last 2-8 % is made otherwise (held still at one attitude, a slow turn
    // level or tilted) or whose angles are noisier; the last samples' offset must not refuse it.
    const auto tumbleEnding = [](int kind) {
        return [kind](Rng& r, int draw, double* tilt) {
            *tilt = uniform(r, 25, 45);
            const Model m = mildOrStrong(r, draw);
            const int n = draw % 3 == 0 ? 600 : draw % 3 == 1 ? 1500 : 6000;
            std::vector<Pose> poses = tumble(r, n, *tilt);
            const int from = n - int(uniform(r, 0.02, 0.08) * n);
            const Pose last = poses[std::size_t(from)];
            const int way = kind < 0 ? draw % 3 : kind;
            for (int i = from; i < n; ++i) {
                const double s = double(i - from) / (n - from);
                if (way == 1)
                    poses[std::size_t(i)] = Pose{wrap360(last.heading + 40 * s), last.pitch * (1 - s), last.roll * (1 - s)};
                else if (way == 2)
                    poses[std::size_t(i)] = Pose{wrap360(last.heading + 90 * s), *tilt, -*tilt * 0.5};
                else if (kind == 0)
                    poses[std::size_t(i)] = last;
            }
            return sampled(poses, r, uniform(r, 15, 60), kind < 0 && draw % 2 ? uniform(r, 0.1, 0.4) : 0.04, still(m));
        };
    };
    out << Family{"3D tumbling, the last 2-8 % held still at one attitude", MagFieldClb3D, tumbleEnding(0), 3, 40};
    out << Family{"3D tumbling, ending in a slow turn, level or tilted; angle noise up to 0.4 deg", MagFieldClb3D,
                  tumbleEnding(-1), 2, 40};
    // Good: a tumble whose last 10-30 % is held still on a running engine: the device does not turn,
    // but its reported pitch, roll and heading scatter by 0.3-1 degree (the vibration reaches the
    // angles, not the field).
    out << Family{"3D tumbling, the last 10-30 % held still, the angles scattering 0.3-1 deg", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const int n = draw % 3 == 0 ? 600 : draw % 3 == 1 ? 1500 : 6000;
                      std::vector<Pose> poses = tumble(r, n, *tilt);
                      const int from = n - int(uniform(r, 0.1, 0.3) * n);
                      heldFrom(&poses, from);
                      Run run = sampled(poses, r, uniform(r, 15, 60), 0.04, still(m));
                      const double scatter = uniform(r, 0.3, 1.0);
                      for (int i = from; i < n; ++i) {
                          Pose& p = run.records[std::size_t(i)].reported;
                          p = Pose{grid(wrap360(p.heading + gauss(r, scatter))), grid(p.pitch + gauss(r, scatter)),
                                   grid(p.roll + gauss(r, scatter))};
                      }
                      return run;
                  },
                  3, 40};
    // Bad beside them: the iron stepping at 0.98 of a tumble, and while the device is held still at its end.
    out << Family{"3D, the iron stepping 900-4000 nT at 0.98", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const int n = draw % 3 == 0 ? 800 : draw % 3 == 1 ? 2000 : 6000;
                      const std::vector<Pose> poses = tumble(r, n, *tilt);
                      return sampled(poses, r, uniform(r, 15, 40), 0.04,
                                     steppedAt(m, r, uniform(r, 900, 4000), int(n * 0.98)));
                  },
                  2, 40};
    out << Family{"3D, the last 5 % held still, the iron stepping as it is held", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const int n = draw % 3 == 0 ? 600 : draw % 3 == 1 ? 1500 : 6000;
                      std::vector<Pose> poses = tumble(r, n, *tilt);
                      const int from = int(0.95 * n);
                      heldFrom(&poses, from);
                      return sampled(poses, r, uniform(r, 15, 40), 0.04,
                                     steppedAt(m, r, uniform(r, 900, 3000), int(n * uniform(r, 0.95, 0.98))));
                  },
                  2, 40,
                  "one attitude held still determines the offset kept in two directions only: a step seen there "
                  "small and large along the third is offered (5.5 degrees off, predicted 1.3, in 1 of 40 draws)"};
    // Bad: held still at the end, the iron stepping along the one direction that attitude leaves
    // unseen: the corrected field moves east, keeping its module and its levelled vertical.
    out << Family{"3D, the last 5-10 % held still, the iron stepping east of the held attitude", MagFieldClb3D,
                  [](Rng& r, int draw, double* tilt) {
                      *tilt = uniform(r, 25, 45);
                      const Model m = mildOrStrong(r, draw);
                      const int n = draw % 3 == 0 ? 600 : draw % 3 == 1 ? 1500 : 6000;
                      std::vector<Pose> poses = tumble(r, n, *tilt);
                      const int from = n - int(uniform(r, 0.05, 0.1) * n);
                      const Pose held = heldFrom(&poses, from);
                      const V3 east = mul(inv(m.M), mul(tr(m.A), mul(tr(attitude(held.heading, held.pitch, held.roll)),
                                                                      V3{1, 0, 0})));
                      const double size = uniform(r, 900, 3000) * (r() % 2 ? 1 : -1);
                      Model after = m;
                      for (int k = 0; k < 3; ++k)
                          after.b[std::size_t(k)] += size * east[std::size_t(k)];
                      const int at = from + int(uniform(r, 0.2, 0.7) * (n - from));
                      return sampled(poses, r, uniform(r, 15, 40), 0.04,
                                     [m, after, at](int i) { return i < at ? m : after; });
                  },
                  0, 40,
                  "one attitude held still tells the offset kept in two directions only; a step along the third "
                  "changes neither the module (to first order) nor the levelled vertical: offered 3.0-11.3 "
                  "degrees off (predicted 0.08-1.7) in 15 of 40 draws"};
    // 2D: a lean that grows slowly over the turn, reported rightly; beside it, the iron ramping
    // while the device so leans.
    const auto slowLean = [](bool ramp) {
        return [ramp](Rng& r, int draw, double*) {
            const int sizes[] = {300, 2000, 10000};
            const int n = sizes[draw % 3];
            const Model m = mildOrStrong(r, draw);
            const double a = uniform(r, 1, 3), b = ramp ? 0.3 * a : uniform(r, -3, 3), from = uniform(r, 0, 360);
            const double size = uniform(r, 1500, 3000), angle = uniform(r, 0, 2 * Pi), start = uniform(r, 0.2, 0.5),
                         width = uniform(r, 0.2, 0.4);
            return sampled(along(
                               n, [=](double s) { return from + 365 * s; }, [=](double s) { return a * s; },
                               [=](double s) { return ramp ? b * s : b * s * s; }),
                           r, uniform(r, 15, 60), 0.03, [=](int i) {
                               Model x = m;
                               const double g = ramp ? size * std::clamp((double(i) / n - start) / width, 0.0, 1.0) : 0.0;
                               x.b[0] += g * std::cos(angle);
                               x.b[1] += g * std::sin(angle);
                               return x;
                           });
        };
    };
    out << Family{"2D, leaning slowly 1-3 deg over the turn", MagFieldClb2D, slowLean(false), 3, 40,
                  "refused 0.43 degrees off (predicted 1.8) in 1 of 40 draws"};
    out << Family{"2D, leaning slowly, the iron ramping 1500-3000 nT", MagFieldClb2D, slowLean(true), 0, 40,
                  "a ramp of the iron under a lean that grows as slowly is taken for the lean: offered 3.0-8.4 "
                  "degrees off (predicted 0.36-1.4) in 9 of 40 draws"};
    return out;
}

} // namespace

// Where a family does not hold, plainly: the most good runs it refuses and bad runs it offers, as
// counted over its full draws (MAGOTHER_FULL); the draws CTest runs are among them. Its `open`
// text says why. A family not named here gets none wrong.
struct Bound
{
    const char* family;
    int refused;
    int offered;
};

const Bound kBounds[] = {
    {"2D on a table tilted 0.5-2.5 deg", 1, 0}, // over 36 draws
    {"2D held by hand, swaying 0.3-0.8 times a turn", 3, 0}, // over 40 draws
    {"2D, a slow device: 100-300 samples", 1, 0}, // over 40 draws
    {"2D, 80 samples, the iron stepping at 0.5", 0, 2}, // over 40 draws
    {"2D, the iron stepping twice", 0, 1}, // over 40 draws
    {"2D, the iron drifting 1500-3000 nT within a few per cent of the turn", 0, 2}, // over 40 draws
    {"3D, the last 5 % held still, the iron stepping as it is held", 0, 1}, // over 40 draws
    {"3D, the last 5-10 % held still, the iron stepping east of the held attitude", 0, 15}, // over 40 draws
    {"2D, leaning slowly 1-3 deg over the turn", 1, 0}, // over 40 draws
    {"2D, leaning slowly, the iron ramping 1500-3000 nT", 0, 9}, // over 40 draws
    {"3D tumbling, the angles wandering slowly", 1, 0}, // over 40 draws
};

Bound boundOf(const char* family)
{
    for (const Bound& b : kBounds)
        if (std::strcmp(b.family, family) == 0)
            return b;
    return Bound{family, 0, 0};
}

class TestMagOtherRuns : public QObject
{
    Q_OBJECT
private slots:
    void goodOfferedBadRefused_data();
    void goodOfferedBadRefused();
};

void TestMagOtherRuns::goodOfferedBadRefused_data()
{
    QTest::addColumn<int>("family");
    const QList<Family> all = families();
    for (qsizetype i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << int(i);
}

void TestMagOtherRuns::goodOfferedBadRefused()
{
    QFETCH(int, family);
    static const QList<Family> all = families();
    const Family& f = all[family];
    const bool full = qEnvironmentVariableIsSet("MAGOTHER_FULL");
    const std::vector<int> draws = familyDraws(full, f.draws, f.fullDraws, f.caught);
    // Good runs refused and bad runs offered, counted against the family's bound; a draw once
    // judged wrongly (caught) is never excused.
    const Bound bound = boundOf(f.name);
    QStringList failures, refused, offered;
    const int only = qEnvironmentVariableIsSet("MAGOTHER_DRAW") ? qEnvironmentVariableIntValue("MAGOTHER_DRAW") : -1;
    for (int draw : draws) {
        if (only >= 0 && draw != only)
            continue;
        quint64 seed = 1469598103934665603ull ^ (quint64(draw) * 0x9e3779b97f4a7c15ull);
        for (const char* c = f.name; *c; ++c)
            seed = (seed ^ quint8(*c)) * 1099511628211ull;
        Rng r(seed);
        double tilt = 0.0;
        const Run run = f.run(r, draw, &tilt);
        EngineBench bench(f.type);
        bench.setModel(run.kept);
        const bool offer = calculated(bench.e, run);
        const bool turnMore = bench.e->rotationRequired != 0;
        const double truth = worstError(bench.e, run.kept, tilt);
        const double predicted = bench.e->predictedHeadingError;
        const bool caught = std::find(f.caught.begin(), f.caught.end(), draw) != f.caught.end();
        if (qEnvironmentVariableIsSet("MAGOTHER_TABLE"))
            std::fflush(stdout), std::printf("ROW|%s|%d|%d|%.4g|%.4g|%d|%d|%d\n", f.name, draw, int(run.records.size()), predicted,
                                             truth, int(offer), int(turnMore), bench.e->leftOutSamples);
        if (offer && truth > 3.0)
            (caught ? failures : offered)
                << QStringLiteral("draw %1 offered %2 deg off (predicted %3)").arg(draw).arg(truth).arg(predicted);
        if (!offer && !turnMore && truth <= 1.0)
            (caught ? failures : refused)
                << QStringLiteral("draw %1 refused %2 deg off (predicted %3)").arg(draw).arg(truth).arg(predicted);
    }
    if (refused.size() > bound.refused)
        failures << QStringLiteral("%1 good runs refused, at most %2: %3")
                        .arg(refused.size()).arg(bound.refused).arg(refused.join(QStringLiteral("; ")));
    if (offered.size() > bound.offered)
        failures << QStringLiteral("%1 bad runs offered, at most %2: %3")
                        .arg(offered.size()).arg(bound.offered).arg(offered.join(QStringLiteral("; ")));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestMagOtherRuns)
#include "tst_magotherruns.moc"
