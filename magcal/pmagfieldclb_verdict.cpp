// The verdict on a calibration result: the heading error it predicts (predictedHeadingError) at
// the attitudes its type serves, from the noise the fit's residuals show carried through its
// design, what parts of the run show beyond their noise, and what the data cannot determine.
// The fits themselves are in pmagfieldclb_fit.cpp; this unit runs their steps again on moved data
// and on parts of a run.

#include "magcal/lsqsolver.h"
#include "magcal/magfitsteps.h"
#include "magcal/pmagfieldclb.h"
#include "magcal/verdictstats.h"
#include "magcal/changesearch.h"
#include "magcal/ellipsoidparts.h"
#include "magcal/fitnoise.h"
#include "magcal/headingnoise.h"
#include "magcal/leancoupling.h"
#include "magcal/neighbours.h"
#include "magcal/planarsamples.h"
#include "magcal/regressors.h"
#include "magcal/turnends.h"

#include "kernel/link/numeric.h"
#include "params/pparam.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

using magfit::conicRow;
using magfit::conicSystem;
using magfit::Ellipse;
using magfit::ellipseOf;
using magfit::Ellipsoid;
using magfit::ellipsoidFit;
using magfit::ellipseTargets;
using magfit::levelling;
using magfit::levelSamples;
using magfit::Mat3;
using magfit::Planar;
using magfit::planarMap;
using magfit::RowOf;
using magfit::Sample;
using magfit::StageSolved;
using magfit::tiltedMap;
using magfit::toMat3;
using magfit::Vec3;
using magverdict::fisherSeen;
using magverdict::studentBeyond;

namespace magverdict {
namespace {


// The centres of the two halves of a turn (levelled vectors) from one conic whose shape they share,
// each half with its own linear and constant terms, and how the noise of that fit moves them. Where the iron
// changed during the turn, the centres of the halves differ; a conic of one shape over both would
// take up the change in its shape.
struct HalfCentres
{
    bool known = false;
    std::array<Vec3, 2> centre{}; // levelled, the vertical 0
    std::array<std::vector<Vec3>, 2> moves;
};

HalfCentres halfCentres(const QList<Vec3>& h, const std::vector<double>& change = {})
{
    HalfCentres out;
    const int n = int(h.size());
    if (n < 2 * 8 || (!change.empty() && change.size() != std::size_t(n)))
        return out;
    // The second half's constant is free too: a centre moved changes it. The half a sample belongs
    // to rides in its fourth element.
    // With a change of the iron (how far each sample has gone from the first state to the second,
    // 0 to 1): the first state's linear terms, and the change of the linear terms and of the
    // constant as far as the sample has gone. Halves: the second half has gone all the way.
    const auto halfRow = [](const Sample& v, double* row) {
        const double x = v[0], y = v[1], u = v[3];
        row[0] = x * x;
        row[1] = y * y;
        row[2] = 2 * x * y;
        row[3] = (1.0 - u) * 2 * x;
        row[4] = (1.0 - u) * 2 * y;
        row[5] = u * 2 * x;
        row[6] = u * 2 * y;
        row[7] = -u;
        return 1.0;
    };
    const auto sampleAt = [&](int i) {
        return Sample{h[i][0], h[i][1], h[i][2], change.empty() ? (i < n / 2 ? 0.0 : 1.0) : change[std::size_t(i)], 0.0};
    };
    magfit::LeastSquares conic(n, 8);
    for (int i = 0; i < n; ++i)
        conic.rhs(i) = halfRow(sampleAt(i), conic.row(i));
    std::vector<double> q = conic.solve();
    // The halves' arcs are short: their conics lean with the noise. Taken back by the shift that
    // noise of the residuals' size gives them.
    // (Its fourth element is no noise: the state a sample is in.)
    const std::vector<double> lean = noiseBias(conic, q, halfRow, n, sampleAt, nullptr, -1, kLevelledHorizontal);
    for (std::size_t k = 0; k < lean.size() && k < q.size(); ++k)
        q[k] -= lean[k];
    const StageSpread st = StageSpread::of(conic);
    if (!st.known)
        return out;
    // [[a, b], [b, c]] o = -(d, e)
    const auto centres = [](const std::vector<double>& x) {
        const double a = x[0], c = x[1], b = x[2], det = a * c - b * b;
        std::array<Vec3, 2> o{};
        for (int k = 0; k < 2; ++k) {
            const double d = x[std::size_t(3 + 2 * k)], e = x[std::size_t(4 + 2 * k)];
            o[std::size_t(k)] = Vec3{-(c * d - b * e) / det, -(a * e - b * d) / det, 0.0};
        }
        return o;
    };
    out.centre = centres(q);
    for (int j = 0; j < st.cols; ++j) {
        std::vector<double> qm = q;
        st.move(j, &qm);
        const std::array<Vec3, 2> o = centres(qm);
        for (int k = 0; k < 2; ++k)
            out.moves[std::size_t(k)].push_back(o[std::size_t(k)]);
    }
    out.known = std::isfinite(out.centre[0][0]) && std::isfinite(out.centre[0][1]) && std::isfinite(out.centre[1][0])
                && std::isfinite(out.centre[1][1]);
    return out;
}

// The fit of a turn's levelled vertical to a constant and the levelled horizontal components, and
// with `tilt` the reported pitch and roll (radians) as well.
magfit::StreamedFit verticalFit(const QList<Vec3>& h, const QList<double>* pitch = nullptr,
                                const QList<double>* roll = nullptr)
{
    const int cols = pitch && roll ? 5 : 3;
    return magfit::streamedLeastSquares(int(h.size()), cols, [&](int first, int count, double* a, double* b) {
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            double* row = a + std::size_t(k) * std::size_t(cols);
            row[0] = 1.0;
            row[1] = h[i][0];
            row[2] = h[i][1];
            if (cols == 5) {
                row[3] = (*pitch)[i];
                row[4] = (*roll)[i];
            }
            b[k] = h[i][2];
        }
    });
}

// The samples as if the device had stood still at each position's median attitude, where its
// levelled horizontal components say so: levelled with the median, they keep to their ellipse at
// least as well as with the reported angles. A position that truly rocked keeps its angles
// (levelled still, its horizontal components would wander with the rocking by the vertical field
// times the tilt; its vertical hardly shows it).
// The positions that stood still, levelled at their median attitude (none where a position keeps
// its reported angles), and the samples with the angles they are levelled at.
struct StoodStill
{
    PlanarSamples samples;
    std::vector<std::optional<Levelled>> levelled;
};

// The spread of a turn's levelled vertical about a constant and a linear coupling of its levelled
// horizontal components: what a still iron leaves of it, its noise and anything else. Levelled
// still where the device tilted and said so, it wanders with the tilt times the horizontal field.
double verticalSpread(const QList<Vec3>& h)
{
    const magfit::StreamedFit fit = verticalFit(h);
    return fit.fullRank ? fit.spread : std::numeric_limits<double>::infinity();
}

// The spread of a turn's levelled horizontal components about their own ellipse (nT): levelled
// through angles that are off, by the vertical field times the error; through the right ones, by
// the noise and what the iron's coupling of the vertical axis does as the device rocks.
// `conic`: the solution of the turn's conic where the fit has it (none: solved here).
double horizontalSpread(const QList<Vec3>& h, double fieldH, const std::vector<double>* conic = nullptr)
{
    const Ellipse el = ellipseOf(conic ? *conic : conicSystem(h).solve(), h, fieldH, false);
    if (!el.ellipse || h.isEmpty())
        return std::numeric_limits<double>::infinity();
    double rr = 0.0;
    for (const Vec3& v : h) {
        const std::array<double, 2> g = el.corrected(v);
        const double r = std::hypot(g[0], g[1]) - fieldH;
        rr += r * r;
    }
    return std::sqrt(rr / double(h.size()));
}

// Whether a turn's reported angles are off, as its levelled vertical tells: levelled through angles
// off by a small turn, the vertical gains the turn times the levelled horizontal components (the
// field itself, some 20,000 nT per radian), while a tilt told rightly moves it only by what the
// iron couples (a fraction of that). The vertical fitted with a constant, the horizontal
// components, the reported lean (its neighbours', see likeliestChanges) and the lean times the
// horizontal components: the size of the last four terms' coefficients, about 1 where the angles
// wander off and the device does not, about nothing where the device tilts and says so. Not a
// number where the lean does not move enough to tell.
constexpr double kAnglesOff = 0.5;

double anglesOff(const QList<Vec3>& h, const QList<double>& pitch, const QList<double>& roll, double mp, double mr,
                 const QList<int>* at = nullptr)
{
    const int n = int(h.size());
    if (n < 32 || pitch.size() != n || roll.size() != n)
        return std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> lp = neighboursMean(n, kLeanNeighbours, [&](int i) {
        return -std::sin(pitch[i]) * std::cos(roll[i]) + std::sin(mp) * std::cos(mr);
    }, at);
    const std::vector<double> lr =
        neighboursMean(n, kLeanNeighbours, [&](int i) { return std::sin(roll[i]) - std::sin(mr); }, at);
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < n; ++i) {
        mx += h[i][0] / n;
        my += h[i][1] / n;
    }
    const magfit::StreamedFit fit = magfit::streamedLeastSquares(n, 9, [&](int first, int count, double* a, double* b) {
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            const double x = h[i][0] - mx, y = h[i][1] - my, p = lp[std::size_t(i)], r = lr[std::size_t(i)];
            double* row = a + std::size_t(k) * 9;
            const double v[9] = {1.0, x, y, p, r, p * x, p * y, r * x, r * y};
            std::copy(v, v + 9, row);
            b[k] = h[i][2];
        }
    });
    if (!fit.fullRank)
        return std::numeric_limits<double>::quiet_NaN();
    double size = 0.0;
    for (int k = 5; k < 9; ++k)
        size += fit.x[std::size_t(k)] * fit.x[std::size_t(k)];
    return std::sqrt(size / 2.0);
}

// `at`: the run sample of each sample of a single turn, where known.
StoodStill stoodStill(const PlanarSamples& d, const std::vector<Levelled>& reported, double fieldH,
                      const QList<int>* at = nullptr)
{
    StoodStill out{d, {}};
    int from = 0;
    for (const Levelled& l : reported) {
        const int count = int(l.h.size());
        const double mp = l.pitch, mr = l.roll;
        Levelled still;
        still.R = QList<magfit::Levelling>{magfit::Levelling(mp, mr)};
        still.h = QList<Vec3>(count);
        still.pitch = mp;
        still.roll = mr;
        for (int i = 0; i < count; ++i)
            still.h[i] = magfit::multiply(still.R[0], Vec3{d.x[from + i], d.y[from + i], d.z[from + i]});
        const QList<int> timed = at && reported.size() == 1 && at->size() >= count ? at->mid(0, count) : QList<int>();
        const double wrong = anglesOff(l.h, d.pitch.mid(from, count), d.roll.mid(from, count), mp, mr,
                                       timed.isEmpty() ? nullptr : &timed);
        // Soft iron that scales the vertical axis unlike the horizontal ones couples the lean into
        // the vertical as wrong angles would: the angles count as off only where levelling still
        // keeps the horizontal components to their ellipse at least as well.
        if ((wrong > kAnglesOff || !(wrong >= 0.0))
            && horizontalSpread(still.h, fieldH) <= horizontalSpread(l.h, fieldH, l.conic ? &l.q : nullptr)
            && verticalSpread(still.h) <= verticalSpread(l.h)) {
            for (int i = from; i < from + count; ++i) {
                out.samples.pitch[i] = mp;
                out.samples.roll[i] = mr;
            }
            out.levelled.push_back(std::move(still));
        } else {
            out.levelled.push_back(std::nullopt);
        }
        from += count;
    }
    return out;
}

// How far the iron wandered along one turn, as the levelled vertical shows it (nT squared). Turned
// at one attitude with iron that stands still, the levelled vertical is a constant and a linear
// coupling of the levelled horizontal components (the iron's vertical terms); a step or a drift of
// the iron adds to it what the ellipse of the horizontal components cannot tell from its shape.
// Fitted with a drift over the run, and with a step after each sample from a quarter to three
// quarters of it: an excursion at the start or at the end of the run from its mean that stands
// beyond kExcursionSeen standard deviations of its noise (the steps tried are many) counts, less
// half a standard deviation; the largest square of those.
constexpr double kExcursionSeen = 3.5;
constexpr double kExcursionSure = 0.5;

double verticalExcursion(const QList<Vec3>& h)
{
    const int n = int(h.size());
    double worst = 0.0;
    if (n < 16)
        return worst;
    // Each step's fit from the fit without it: the step's column u, taken off what the constant
    // and the coupling explain (M u), gives the step's coefficient u^T r / u^T M u from the
    // residuals r, and leaves r^T r - (u^T r)^2 / u^T M u; every split's sums come from running
    // sums, so the splits cost a pass.
    const magfit::StreamedFit base = verticalFit(h);
    if (!base.fullRank)
        return worst;
    const std::vector<double>& r = base.residuals;
    double mx = 0.0, my = 0.0, rr = 0.0;
    for (int i = 0; i < n; ++i) {
        mx += h[i][0] / n;
        my += h[i][1] / n;
        rr += r[std::size_t(i)] * r[std::size_t(i)];
    }
    // The design with its horizontals centred (the same span, better conditioned).
    const auto design = [&](int i) { return Vec3{1.0, h[i][0] - mx, h[i][1] - my}; };
    Mat3 G{};
    for (int i = 0; i < n; ++i) {
        const Vec3 x = design(i);
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                G[std::size_t(j)][std::size_t(k)] += x[std::size_t(j)] * x[std::size_t(k)];
    }
    const Mat3 Gi = magfit::inverse3(G);
    // One column u, given by u^T r, X^T u, u^T u and its values at the run's ends less its mean.
    const auto consider = [&](double ur, const Vec3& q, double uu, double front, double back) {
        const Vec3 gq = magfit::multiply(Gi, q);
        const double uMu = uu - (q[0] * gq[0] + q[1] * gq[1] + q[2] * gq[2]);
        if (!(uMu > 1e-12 * uu) || !std::isfinite(uMu))
            return;
        const double step = ur / uMu, rss = std::max(rr - ur * ur / uMu, 0.0);
        const double sd = std::sqrt(rss / double(n - 4) / uMu);
        for (double end : {front, back}) {
            const double excursion = std::fabs(step * end), spread = sd * std::fabs(end);
            if (excursion > kExcursionSeen * spread && std::isfinite(excursion))
                worst = std::max(worst, (excursion - kExcursionSure * spread) * (excursion - kExcursionSure * spread));
        }
    };
    // The drift.
    {
        double ur = 0.0, uu = 0.0, mean = 0.0;
        Vec3 q{};
        for (int i = 0; i < n; ++i) {
            const double u = (i + 0.5) / n;
            const Vec3 x = design(i);
            ur += u * r[std::size_t(i)];
            uu += u * u;
            mean += u / n;
            for (int k = 0; k < 3; ++k)
                q[std::size_t(k)] += u * x[std::size_t(k)];
        }
        // Centred, u loses its mean: u^T r and M u stay (the constant is in the design).
        consider(ur, q, uu, 0.5 / n - mean, (n - 0.5) / n - mean);
    }
    // A step after each sample from a quarter to three quarters of the run.
    std::vector<double> tailR(std::size_t(n) + 1, 0.0);
    std::vector<Vec3> tailX(std::size_t(n) + 1, Vec3{});
    for (int i = n - 1; i >= 0; --i) {
        const Vec3 x = design(i);
        tailR[std::size_t(i)] = tailR[std::size_t(i) + 1] + r[std::size_t(i)];
        for (int k = 0; k < 3; ++k)
            tailX[std::size_t(i)][std::size_t(k)] = tailX[std::size_t(i) + 1][std::size_t(k)] + x[std::size_t(k)];
    }
    for (int split = n / 4; split <= 3 * n / 4; ++split) {
        const double mean = double(n - split) / n;
        consider(tailR[std::size_t(split)], tailX[std::size_t(split)], double(n - split), -mean, 1.0 - mean);
    }
    return worst;
}

// How far slowly wandering angle errors may have tilted one turn's levelling (radians squared,
// about each levelled horizontal axis). Levelled through angles off by a small turn w about the
// horizontal, a vector gains Z (w_y, -w_x) on its horizontal components and w_x h_y - w_y h_x on
// its vertical. The run's mean tilt error the turn's ellipse takes into its hard iron (-Z c), and
// the levelled vertical shows it only as its coupling c = (-w_y, w_x) to the levelled horizontal
// components, which the iron's vertical terms give too. Fitted with that coupling and with a
// linear term in the reported pitch and roll (which takes up the tilt of a turn that truly rocks,
// with iron that couples the vertical), what wanders along the run stays in the vertical's
// residuals, correlated from sample to sample where white noise is not: their
// covariance at a lag of one sample, where it stands beyond kSlowSeen standard deviations of what
// white noise gives it. The vertical sees the tilt across the horizontal field only, half of it
// as the device turns, so twice that over the field squared is how far the angles go astray
// slowly, and the run's own tilt error may be as large: on each axis up to the coupling the
// vertical shows (iron that cancels it aside). Never less than nothing.

std::array<double, 2> slowTilt(const QList<Vec3>& h, const QList<double>& pitch, const QList<double>& roll,
                               double fieldH)
{
    const int n = int(h.size());
    if (n < 16 || pitch.size() != n || roll.size() != n || !(fieldH > 0.0))
        return {0.0, 0.0};
    const magfit::StreamedFit fit = verticalFit(h, &pitch, &roll);
    const std::vector<double>& c = fit.x;
    const std::vector<double>& res = fit.residuals;
    if (!fit.fullRank || res.size() != std::size_t(n))
        return {0.0, 0.0};
    double c0 = 0.0, c1 = 0.0;
    for (std::size_t i = 0; i < res.size(); ++i) {
        c0 += res[i] * res[i] / n;
        if (i + 1 < res.size())
            c1 += res[i] * res[i + 1] / n;
    }
    if (!(c1 > kSlowSeen * c0 / std::sqrt(double(n))) || !std::isfinite(c1))
        return {0.0, 0.0};
    const double wander = 2.0 * c1 / (fieldH * fieldH);
    return {std::min(wander, c[1] * c[1]), std::min(wander, c[2] * c[2])};
}

// The heading error to expect from a planar result (degrees): the whole's prediction, with what
// the wandering of the iron along every position's turn shows beyond it. The halves of the turn:
// each half's centre, the shape shared, moved into the result as a change of its hard iron; where
// the noise leaves the difference of the centres uncertain by more than kHalvesResolve (radians of
// heading), the conic of a half turn is too rough to tell a change of the iron from its own bias,
// and the halves tell nothing; the positions' add up. The vertical: a change of the iron it shows
// is taken to be as large on each horizontal axis, where a single turn cannot tell it from the
// ellipse's shape, or, where it is larger, the hard iron a tilt of the levelling as large as the
// angles' slow wander puts there, or how far the result moves when levelled as if the device had
// stood still, beyond its noise; the worst position's counts, where it is larger than what the
// halves show.
// `given`: the result judged (none: the map's, made here or as the fit made it, `fitMap`); `fitted`:
// the single position's steps as the fit made them.
// `after`: the samples of a single turn that came after the fit's (searched for a change only);
// `at`: the run sample of each of the turn's samples, then of each of `after`'s.
double planarHeadingError(const Planar* given, const PlanarSamples& d, bool fieldVertical, bool tilted, double fieldH,
                          double fieldZ, const std::vector<Attitude>& served, const std::vector<double>& unknown = {},
                          const magfit::PlanarSteps* fitted = nullptr, const magfit::PlanarMap* fitMap = nullptr,
                          const PlanarSamples* after = nullptr, const QList<int>* at = nullptr,
                          const PlanarSamples* tail = nullptr, int runSize = 0,
                          const PlanarSamples* wholeRun = nullptr, const QList<int>* wholeRunAt = nullptr)
{
    const std::vector<Levelled> levelled = levelledPositions(d, fitted);
    std::vector<const Levelled*> positions;
    for (const Levelled& l : levelled)
        positions.push_back(&l);
    const PlanarPrediction whole = predictedPlanar(d, positions, fieldVertical, tilted, fieldH, fieldZ, false, fitMap);
    const Planar& result = given ? *given : whole.result;
    if (!whole.known)
        return kNoPrediction;
    const Vec3 field{0.0, fieldH, fieldZ};
    const HeadingProbe probe(result.T, result.h, field, served);
    if (!probe.known())
        return kNoPrediction;
    std::vector<double> beyond(served.size(), 0.0), hidden(served.size(), 0.0);
    bool endsOff = false;
    int from = 0;
    for (std::size_t position = 0; position < levelled.size(); ++position) {
        const int count = int(levelled[position].h.size());
        const QList<double> pitch = d.pitch.mid(from, count), roll = d.roll.mid(from, count);
        from += count;
        const QList<Vec3>& h = levelled[position].h;
        const double mp = levelled[position].pitch, mr = levelled[position].roll;
        const Mat3 Rt = magfit::transposed(levelling(mp, mr));
        // The result with its hard iron moved by a levelled horizontal vector.
        const auto movedBy = [&](double x, double y) {
            const Vec3 v = magfit::multiply(Rt, Vec3{x, y, 0.0});
            return Moved{result.T, Vec3{result.h[0] + v[0], result.h[1] + v[1], result.h[2] + v[2]}};
        };
        std::vector<double> seen(served.size(), 0.0);
        // What two states of the iron, fitted with the conic's shape shared, show beyond their
        // noise: the result lies between them, `share` of their difference from the farther.
        const auto apartBeyondNoise = [&](const HalfCentres& c, double share) {
            std::vector<double> out(seen.size(), 0.0);
            if (!c.known)
                return out;
            const auto apartBy = [&](const Vec3& a, const Vec3& b) {
                return movedBy((a[0] - b[0]) * share, (a[1] - b[1]) * share);
            };
            const Moved apart = apartBy(c.centre[0], c.centre[1]);
            std::vector<Moved> noise;
            for (std::size_t j = 0; j < c.moves[0].size(); ++j)
                noise.push_back(
                    apartBy(Vec3{c.moves[0][j][0] - c.centre[0][0], c.moves[0][j][1] - c.centre[0][1], 0.0},
                            Vec3{c.moves[1][j][0] - c.centre[1][0], c.moves[1][j][1] - c.centre[1][1], 0.0}));
            const std::vector<double> expected = probe.variance(noise);
            // Resolved or not is the difference's, not a heading's: at some headings the noise
            // of a short arc's centres happens to leave the heading alone while the difference
            // it gives them does not.
            double roughest = 0.0;
            for (double e : expected)
                roughest = std::max(roughest, e);
            if (roughest <= kHalvesResolve * kHalvesResolve)
                for (std::size_t a = 0; a < seen.size(); ++a) {
                    const double d = probe.change(a, apart);
                    const double excess = d * d - kBeyondNoise * expected[a];
                    if (std::isfinite(excess) && excess > 0.0)
                        out[a] = excess;
                }
            return out;
        };
        // The change of the iron its samples ask for most where they ask for it beyond what noise
        // makes of the likeliest of so many, and the halves of the turn.
        // Searched in the turns of a 2D calibration. The positions of a 2D-2T calibration stand
        // tilted on purpose, and their distances from the ellipse carry tilt terms of the second
        // order that a search takes for a change (a position wobbling by 6 degrees, exact data).
        const bool more = after && levelled.size() == 1 && !after->x.isEmpty();
        QList<Vec3> moreH;
        if (more) {
            QList<magfit::Levelling> R;
            levelSamples(after->pitch, after->roll, after->x, after->y, after->z, &R, &moreH);
        }
        const QList<double> none;
        const bool timed = levelled.size() == 1 && at && at->size() == h.size() + moreH.size();
        const SearchedTurn searched{h,     pitch, roll, moreH, more ? after->pitch : none, more ? after->roll : none,
                                    timed ? at : nullptr};
        const TurnShape shape = fieldVertical ? TurnShape() : turnShape(searched, whole.conics[position], fieldH);
        const std::vector<IronChange> changes =
            fieldVertical ? std::vector<IronChange>{} : likeliestChanges(searched, shape, mp, mr, count);
        if (!fieldVertical && levelled.size() == 1 && searched.size() < kFewestSearched)
            std::fill(seen.begin(), seen.end(), kNoPrediction);
        // A single turn's level vertical (what it shows of the iron's coupling of the lean).
        std::optional<Vec3> levelZ;
        std::vector<std::array<double, 2>> leans; // each sample's, along the axes
        if (!fieldVertical && levelled.size() == 1 && shape.known && count >= 6) {
            leans.reserve(std::size_t(count));
            for (int i = 0; i < count; ++i)
                leans.push_back(leanAlongAxes(pitch[i], roll[i]));
            const Vec3 z = levelVertical(count, shape.el, fieldZ, [&](int i) -> const Vec3& { return h[i]; },
                                         [&](int i) { return leans[std::size_t(i)]; });
            if (std::isfinite(z[0]) && std::isfinite(z[1]) && std::isfinite(z[2]))
                levelZ = z;
        }
        // Where the device leans most of the run (a boat), the run's samples at whatever attitude
        // are searched too, and the vertical and the halves are judged as a level device would
        // have measured them as well.
        const bool leaning = levelZ && wholeRun && wholeRunAt && wholeRun->x.size() > 2 * count
                             && leansMostOfRun(*wholeRun, pitch, roll, mp, mr);
        std::vector<IronChange> judgedChanges = changes;
        if (leaning) {
            const std::vector<IronChange> raw = rawChanges(*wholeRun, mp, mr, shape.el, *levelZ,
                                                           whole.conics[position], fieldH, fieldZ, *wholeRunAt, at, count);
            judgedChanges.insert(judgedChanges.end(), raw.begin(), raw.end());
        }
        for (const IronChange& change : judgedChanges) {
            if (!(change.wald > change.seen))
                continue;
            // The result lies between the states, at the mean of how far the samples had gone.
            // It serves the iron the device keeps (the last state), and is held against every
            // state the iron stood in for a tenth of the turn or more: a state left at the very
            // start of a turn is a moment's, one at its very end is what the device keeps.
            const double share = servedShare(change.gone, change.mean);
            // Along a short arc of one state only the move's radial part is told (the fit itself
            // follows that part only, where the state is a few of its samples); across it the move
            // may be anything. Where the iron kept is such a state (the last, a minority of the
            // turn) and the change is there beyond doubt, the result's error against the iron the
            // device keeps is not known.
            double C[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
            for (const std::array<double, 2>& m : change.noise)
                for (int a = 0; a < 2; ++a)
                    for (int b = 0; b < 2; ++b)
                        C[a][b] += m[std::size_t(a)] * m[std::size_t(b)];
            const magfit::SymmetricEigen e =
                magfit::symmetricEigen(Mat3{{{C[0][0], C[0][1], 0.0}, {C[1][0], C[1][1], 0.0}, {0.0, 0.0, 0.0}}});
            bool unknownKept = false;
            for (int k = 0; k < 3 && std::fabs(change.gone.back() - change.mean) > 0.5; ++k) {
                const double sd = std::sqrt(std::max(e.values[std::size_t(k)], 0.0));
                const std::array<double, 2> v{e.vectors[0][std::size_t(k)], e.vectors[1][std::size_t(k)]};
                if (std::hypot(v[0], v[1]) < 0.5)
                    continue; // the padding axis
                const Moved one = movedBy(share * sd * v[0], share * sd * v[1]);
                for (std::size_t a = 0; a < seen.size(); ++a) {
                    const double c = probe.change(a, one);
                    unknownKept = unknownKept || !(c * c <= kHalvesResolve * kHalvesResolve);
                }
            }
            const bool sure = change.wald > change.sure;
            if (sure && unknownKept) {
                std::fill(seen.begin(), seen.end(), kNoPrediction);
                continue;
            }
            // Told from noise by the search, the change counts where it stands beyond three
            // standard deviations of its noise, as the halves do, and where its noise leaves the
            // difference of the states resolved (as the halves' is) within kHalvesResolve. A
            // change the search tells from noise beyond doubt (kChangeSure) counts as far as it
            // goes beyond its noise, however roughly its noise leaves it resolved: a ramp of the
            // iron over the turn is found surely, yet the half change between its ends, where the
            // result lies, is resolved to a degree or two; the iron at any heading is uncertain by
            // what the change does there.
            // (Each component of the noise taken both ways, its half difference: a component's
            // sign is the solver's choice.)
            std::vector<double> expected(seen.size(), 0.0);
            for (const std::array<double, 2>& m : change.noise) {
                const Moved up = movedBy(share * m[0], share * m[1]), down = movedBy(-share * m[0], -share * m[1]);
                for (std::size_t a = 0; a < seen.size(); ++a) {
                    const double d = (probe.change(a, up) - probe.change(a, down)) / 2.0;
                    expected[a] += d * d;
                }
            }
            double roughest = 0.0;
            for (double x : expected)
                roughest = std::max(roughest, x);
            const bool resolved = roughest <= 4.0 * share * share * kHalvesResolve * kHalvesResolve;
            const Moved counted = movedBy(share * change.move[0], share * change.move[1]);
            for (std::size_t a = 0; a < seen.size() && (sure || resolved); ++a) {
                const double d = probe.change(a, counted);
                const double excess = d * d - (sure ? 1.0 : kBeyondNoise) * expected[a];
                if (std::isfinite(excess) && excess > 0.0)
                    seen[a] = std::max(seen[a], excess);
            }
        }
        // A step among the last samples, as their angles show it, held against the iron kept as
        // a change found by the search is.
        if (!fieldVertical && levelled.size() == 1 && at && at->size() == searched.size()) {
            const EndStep step = endStep(searched.size(), shape, *at, fieldH);
            if (step.found) {
                std::vector<double> gone(std::size_t(searched.size()), 0.0);
                double mean = 0.0;
                for (int i = step.from; i < searched.size(); ++i)
                    gone[std::size_t(i)] = 1.0;
                for (int i = step.from; i < count; ++i)
                    mean += 1.0 / count;
                const double share = servedShare(gone, mean);
                const Moved counted = movedBy(share * step.move[0], share * step.move[1]);
                std::vector<Moved> noise;
                for (const std::array<double, 2>& m : step.noise)
                    noise.push_back(movedBy(share * m[0], share * m[1]));
                const std::vector<double> expected = probe.variance(noise);
                for (std::size_t a = 0; a < seen.size(); ++a) {
                    const double c = probe.change(a, counted);
                    const double excess = c * c - kBeyondNoise * expected[a];
                    if (std::isfinite(excess) && excess > 0.0)
                        seen[a] = std::max(seen[a], excess);
                }
            }
        }
        // A step among the run's last samples, at whatever attitude, held against the iron kept as
        // a change found by the search is. The result lies at the share of the fit's samples
        // after it.
        if (levelZ && tail && runSize > 0) {
            endsOff = endsOffCircle(*tail, mp, mr, shape.el, *levelZ, fieldH, fieldZ);
            const TailStep step = tailStep(*tail, mp, mr, shape.el, *levelZ, fieldH, fieldZ);
            if (step.found) {
                const int stepAt = runSize - int(tail->x.size()) + step.from;
                double mean = 0.0;
                for (int i = 0; i < count && at && i < at->size(); ++i)
                    mean += (*at)[i] >= stepAt ? 1.0 / count : 0.0;
                const double share = 1.0 - mean;
                const Moved counted = movedBy(share * step.move[0], share * step.move[1]);
                const std::vector<double> expected =
                    probe.variance({movedBy(share * step.noise[0], share * step.noise[1])});
                double roughest = 0.0;
                for (double v : expected)
                    roughest = std::max(roughest, v);
                for (std::size_t a = 0; a < seen.size() && roughest <= kHalvesResolve * kHalvesResolve; ++a) {
                    const double c = probe.change(a, counted);
                    const double excess = c * c - kBeyondNoise * expected[a];
                    if (std::isfinite(excess) && excess > 0.0)
                        seen[a] = std::max(seen[a], excess);
                }
            }
            // The run's very last sample apart: the iron the device keeps moved by what it shows,
            // after every sample of the fit.
            if (step.lastFound) {
                const Moved counted = movedBy(step.lastMove[0], step.lastMove[1]);
                const std::vector<double> expected = probe.variance(
                    {movedBy(step.lastNoise[0][0], step.lastNoise[0][1]), movedBy(step.lastNoise[1][0], step.lastNoise[1][1])});
                for (std::size_t a = 0; a < seen.size(); ++a) {
                    const double c = probe.change(a, counted);
                    const double excess = c * c - kBeyondNoise * expected[a];
                    if (std::isfinite(excess) && excess > 0.0)
                        seen[a] = std::max(seen[a], excess);
                }
            }
        }
        // The halves compare what a change found leaves: the change itself is held against the
        // iron kept above (a moment's iron at the start pulls the first half's centre).
        QList<Vec3> left = h;
        for (const IronChange& change : changes)
            if (change.wald > change.seen)
                for (int i = 0; i < count && std::size_t(i) < change.gone.size(); ++i) {
                    left[i][0] += change.gone[std::size_t(i)] * change.move[0];
                    left[i][1] += change.gone[std::size_t(i)] * change.move[1];
                }
        std::vector<double> apart = apartBeyondNoise(halfCentres(left), 0.5);
        // Where the device leans most of the run, the halves count where they differ both as
        // measured and as a level device would have measured them (each sample moved back by what
        // its lean does through the iron's coupling, leanShift): on a boat each level moment leans
        // its own way, and what the lean moves differs from half to half. (Not elsewhere: a turn
        // held by hand that leans a little tells a change of the iron partly through its lean, and
        // a short one has little else to tell it by.)
        if (leaning && std::any_of(apart.begin(), apart.end(), [](double v) { return v > 0.0; })) {
            const std::array<double, 2> median = leanAlongAxes(mp, mr);
            for (int i = 0; i < count; ++i) {
                const std::array<double, 2>& own = leans[std::size_t(i)];
                const std::array<double, 2> by =
                    leanShift({own[0] - median[0], own[1] - median[1]}, shape.el.corrected(h[i]), *levelZ, shape.el, fieldZ);
                left[i][0] -= by[0];
                left[i][1] -= by[1];
            }
            const std::vector<double> atLevel = apartBeyondNoise(halfCentres(left), 0.5);
            for (std::size_t a = 0; a < apart.size(); ++a)
                apart[a] = std::min(apart[a], atLevel[a]);
        }
        for (std::size_t a = 0; a < seen.size(); ++a)
            seen[a] = std::max(seen[a], apart[a]);
        // (Where the device leans most of the run, the vertical as a level device would have
        // measured it: on a boat each level moment leans its own way, and the iron's coupling moves
        // the vertical with it.)
        double vertical = 0.0;
        if (leaning) {
            QList<Vec3> atLevel = h;
            for (int i = 0; i < count; ++i)
                atLevel[i][2] = verticalAtLevel(h[i], leans[std::size_t(i)], shape.el, *levelZ, fieldZ);
            vertical = verticalExcursion(atLevel);
        } else {
            vertical = verticalExcursion(h);
        }
        const std::array<double, 2> tilt = slowTilt(h, pitch, roll, fieldH);
        // Per nT of the iron on each horizontal axis (a move of 100 nT, well within the linear).
        const double unit = 100.0;
        const Moved alongX = movedBy(unit, 0.0), alongY = movedBy(0.0, unit);
        for (std::size_t a = 0; a < beyond.size(); ++a) {
            const double cx = probe.change(a, alongX) / unit, cy = probe.change(a, alongY) / unit;
            // The vertical's wander, read as iron that moved or as the levelling's tilt: the
            // larger counts, not both.
            const double h = std::max(vertical * (cx * cx + cy * cy),
                                      fieldZ * fieldZ * (tilt[0] * cx * cx + tilt[1] * cy * cy));
            beyond[a] += seen[a];
            if (std::isfinite(h))
                hidden[a] = std::max(hidden[a], h);
        }
    }
    // Levelled as if the device had stood still at each position, as a planar turn is made: a
    // result that moves further than its noise makes it move took in what the reported angles
    // wandered by, and slow angle errors hide from the fit's residuals (the ellipse bends with
    // them). The difference beyond that noise counts.
    const StoodStill standing = stoodStill(d, levelled, fieldH, at);
    std::vector<const Levelled*> stillLevelled;
    for (std::size_t k = 0; k < levelled.size(); ++k)
        stillLevelled.push_back(standing.levelled[k] ? &*standing.levelled[k] : &levelled[k]);
    const PlanarPrediction still =
        predictedPlanar(standing.samples, stillLevelled, fieldVertical, tilted, fieldH, fieldZ, true);
    const Moved stood{still.result.T, still.result.h};
    const std::vector<double> noise = probe.variance(whole.moved, whole.shifted);
    for (std::size_t a = 0; a < hidden.size(); ++a) {
        const double c = probe.change(a, stood);
        const double excess = c * c - noise[a];
        if (std::isfinite(excess) && excess > 0.0)
            hidden[a] = std::max(hidden[a], excess);
    }
    for (std::size_t a = 0; a < beyond.size(); ++a)
        beyond[a] = std::max(beyond[a], hidden[a]);
    for (std::size_t a = 0; a < beyond.size(); ++a)
        beyond[a] += unknown.empty() ? 0.0 : unknown[std::min(a, unknown.size() - 1)];
    // A single turn's lean through the iron's coupling (the 2D-2T map fixes it from its positions).
    if (!fieldVertical && !tilted && levelled.size() == 1) {
        const std::vector<double> lean = leanCoupling(d, levelled[0], whole.conics[0], fieldH, fieldZ, probe);
        for (std::size_t a = 0; a < beyond.size(); ++a)
            beyond[a] += lean[a];
    }
    if (endsOff)
        return kNoPrediction;
    return headingDeviation(result.T, result.h, whole.moved, field, served, whole.shifted, beyond);
}

} // namespace
} // namespace magverdict

using namespace magverdict;

void PMagFieldClb::predict2D(const magfit::Ellipse& el, const magfit::PlanarSteps& steps, const magfit::PlanarMap& map,
                             const QList<double>& lp, const QList<double>& lr, const QList<double>& lx,
                             const QList<double>& ly, const QList<double>& lz, bool fixedVertical,
                             const std::array<QList<double>, 5>& after, const QList<int>& at)
{
    const int n = int(lp.size());
    // The heading error to expect at level. A 2D result does not correct the vertical axis: where
    // the turn was made tilted, the iron's coupling of the vertical field into the horizontal
    // axes, which a level turn never shows, reaches the heading at level. Not known, it is taken
    // as large as the horizontal iron the ellipse shows (2D-2T fixes it from its positions).
    std::vector<double> unknown;
    if (!fixedVertical) {
        const double coupling = shapeCoupling(el);
        const double tilt = std::acos(std::clamp(std::cos(median(lp)) * std::cos(median(lr)), -1.0, 1.0));
        const double e = coupling * std::sin(tilt) * std::fabs(fieldZ) / fieldH;
        unknown.assign(1, std::isfinite(e) ? e * e : kNoPrediction);
    }
    const PlanarSamples later{after[0], after[1], after[2], after[3], after[4], {int(after[0].size())}};
    // The run's last samples, at whatever attitude.
    PlanarSamples tail;
    const qsizetype N = std::min({runPitch.size(), runRoll.size(), runMagX.size(), runMagY.size(), runMagZ.size()});
    for (qsizetype b = N - std::min<qsizetype>(N, qsizetype(std::ceil(kTailSearched * double(N))));
         b < N; ++b) {
        tail.pitch.append(degToRad(runPitch.at(b)));
        tail.roll.append(degToRad(runRoll.at(b)));
        tail.x.append(runMagX.at(b));
        tail.y.append(runMagY.at(b));
        tail.z.append(runMagZ.at(b));
    }
    tail.blocks = {int(tail.x.size())};
    // The whole run, every stride-th sample (at most kRawSearched).
    PlanarSamples wholeRun;
    QList<int> wholeRunAt;
    {
        const qsizetype stride = std::max<qsizetype>(1, (N + kRawSearched - 1) / kRawSearched);
        for (qsizetype b = 0; b < N; b += stride) {
            wholeRun.pitch.append(degToRad(runPitch.at(b)));
            wholeRun.roll.append(degToRad(runRoll.at(b)));
            wholeRun.x.append(runMagX.at(b));
            wholeRun.y.append(runMagY.at(b));
            wholeRun.z.append(runMagZ.at(b));
            wholeRunAt.append(int(b));
        }
        wholeRun.blocks = {int(wholeRun.x.size())};
    }
    predictedHeadingError = planarHeadingError(nullptr, PlanarSamples{lp, lr, lx, ly, lz, {n}}, fixedVertical, false,
                                               fieldH, fieldZ, servedAttitudes(0.0, 0.0), unknown, &steps, &map,
                                               &later, at.isEmpty() ? nullptr : &at, fixedVertical ? nullptr : &tail,
                                               int(N), &wholeRun, &wholeRunAt);
}

void PMagFieldClb::predict2D2T(const magfit::Planar& result)
{
    const int M = int(ellipseSeries[0].size());
    // The heading error to expect at level and at the tilts of the positions: the targets come
    // from each position's own ellipse, so the spread of every position's conic is carried
    // through its targets to the map, besides the map's own.
    QList<int> blocks;
    int counted = 0;
    for (const PositionJournal& j : std::as_const(m_journal)) {
        if (j.ellipse > 0)
            blocks.append(j.ellipse);
        counted += j.ellipse;
    }
    // Positions not told apart: no ellipse's noise can be told.
    if (counted != M) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    m_tiltsTooClose = !tiltsApart(ellipseSeries[0], ellipseSeries[1], blocks);
    if (m_tiltsTooClose) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < M; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(ellipseSeries[0][i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(ellipseSeries[1][i])));
    }
    const PlanarSamples samples{ellipseSeries[0], ellipseSeries[1], ellipseSeries[2], ellipseSeries[3],
                                ellipseSeries[4], blocks};
    predictedHeadingError =
        planarHeadingError(&result, samples, true, true, fieldH, fieldZ, servedAttitudes(pitchSpan, rollSpan));
}

void PMagFieldClb::predict3D(const QList<magfit::Sample>& m, const magfit::Ellipsoid& fit,
                             const std::vector<magfit::StageFound>& stages)
{
    const int n = int(m.size());
    // The fit's own noise carried to the heading.
    const EllipsoidPrediction whole = predictedEllipsoid(m, fieldT, fit, stages);
    if (!whole.known) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < n; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(selectedPitch[i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(selectedRoll[i])));
    }
    const Vec3 field{0.0, fieldH, fieldZ};
    const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);
    // The run's own last samples, recorded after the last the fit chose.
    QList<Sample> runTail;
    const qsizetype N = runMagX.size();
    if (calibrationType == MagFieldClb3D && runMagY.size() == N && runMagZ.size() == N && runPitch.size() == N
        && runRoll.size() == N && N >= n) {
        const qsizetype from = N - qsizetype(std::lround(kTailShares[std::size(kTailShares) - 1] * double(N)));
        for (qsizetype i = std::max<qsizetype>(from, 0); i < N; ++i)
            runTail.append(Sample{runMagX[i], runMagY[i], runMagZ[i], degToRad(runPitch[i]), degToRad(runRoll[i])});
    }
    // An offset that drifts along the run.
    const OffsetDrift drift = offsetDrift(fit.Tm, fit.Hc, m, fieldT);
    if (!drift.seen) {
        // The parts of the run, and its last samples.
        std::vector<double> beyond =
            ellipsoidPartsBeyondNoise(fit.Tm, fit.Hc, m, partsOf(n, kParts), fieldT, field, served);
        heldAgainstLastSamples(fit.Tm, fit.Hc, m, runTail, N, fieldT, field, served, &beyond);
        predictedHeadingError = headingDeviation(fit.Tm, fit.Hc, whole.moved, field, served, whole.shifted, beyond);
        return;
    }
    // The drift taken out of the noise and the parts and held against the result, and the last
    // samples.
    std::optional<std::vector<double>> beyond = driftedBeyondNoise(fit.Tm, fit.Hc, m, drift, fieldT, field, served);
    if (!beyond) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    heldAgainstLastSamples(fit.Tm, fit.Hc, m, runTail, N, fieldT, field, served, &*beyond);
    predictedHeadingError = headingDeviation(fit.Tm, fit.Hc, {}, field, served, {}, *beyond);
}

void PMagFieldClb::predictZone3D()
{
    disagreeingPosition = 0;
    uncheckedPosition = 0;
    m_zoneUnchecked = false;
    const qsizetype K = positionMeans[0].size();
    const Mat3 A = toMat3(deviceSet()->alignment);
    const double mdec = deviceSet()->image.Params.Mdec;
    const Vec3 h{0.0, fieldH, fieldZ};
    std::array<magfit::LeastSquares, 3> rows = zoneSystems(positionReferenceAzimuths);
    Mat3 L{};
    std::array<std::vector<double>, 3> solution;
    std::array<StageSpread, 3> spread;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> x = rows[std::size_t(axis)].solve();
        solution[std::size_t(axis)] = x;
        // The positions are set up one by one: their residuals are not along a run.
        spread[std::size_t(axis)] = StageSpread::of(rows[std::size_t(axis)], {}, false);
        for (int c = 0; c < 3; ++c)
            L[std::size_t(axis)][std::size_t(c)] = x[std::size_t(c)];
    }
    const auto expected = [this](double reference, qsizetype k) { return zoneExpected(reference, k); };
    const auto systems = [this](const QList<double>& references) { return zoneSystems(references); };
    // The heading error to expect inside the zone the positions span. With a few positions more
    // than four the residuals say little: the noise of each position's means, from the scatter of
    // its samples, counts as well.
    {
        double scatter = 0.0; // variance of one position's mean vector, per axis (nT^2)
        std::vector<double> own(static_cast<std::size_t>(K), 0.0); // each position's
        QList<int> merged;
        int counted = 0;
        for (const PositionJournal& j : std::as_const(m_journal)) {
            if (j.merged > 0)
                merged.append(j.merged);
            counted += j.merged;
        }
        if (counted == allPositionsSeries[0].size()) {
            int from = 0;
            qsizetype index = 0;
            for (int count : std::as_const(merged)) {
                double magVar = 0.0, angleVar = 0.0;
                for (int s = 0; s < 5; ++s) {
                    const QList<double>& l = allPositionsSeries[std::size_t(s)];
                    double mean = 0.0, var = 0.0;
                    for (int i = from; i < from + count; ++i)
                        mean += l[i];
                    mean /= count;
                    for (int i = from; i < from + count; ++i)
                        var += (l[i] - mean) * (l[i] - mean);
                    var /= std::max(count - 1, 1);
                    if (s < 2)
                        angleVar += degToRad(degToRad(var)) / 2.0;
                    else
                        magVar += var / 3.0;
                }
                const double var = (magVar + fieldT * fieldT * angleVar) / count;
                if (index < K)
                    own[std::size_t(index)] = var;
                ++index;
                scatter = std::max(scatter, var);
                from += count;
            }
        }
        // The residuals of the three axes pooled: a typed reference that is off moves all three.
        // With four positions there are none, and nothing tells how far the references are off:
        // the result is not offered on their silence, nor when the positions' samples are not
        // told apart.
        double rss = 0.0;
        for (const StageSpread& st : spread)
            rss += st.sigma * st.sigma * double(K - 4);
        const double pooled = K > 4 ? std::sqrt(rss / double(3 * (K - 4))) : 0.0;
        bool spreadKnown = K > 4 && counted == allPositionsSeries[0].size();
        for (StageSpread& st : spread) {
            spreadKnown = spreadKnown && st.known;
            st.sigma = std::max(pooled, std::sqrt(scatter));
        }
        const auto resultOf = [&A](const std::array<std::vector<double>, 3>& x) {
            Mat3 Lm{};
            Vec3 hm{};
            for (int axis = 0; axis < 3; ++axis) {
                for (int c = 0; c < 3; ++c)
                    Lm[axis][c] = x[std::size_t(axis)][std::size_t(c)];
                hm[axis] = 10000.0 * x[std::size_t(axis)][3];
            }
            // In the object frame, where the attitudes are.
            return Moved{magfit::multiply(A, magfit::multiply(magfit::inverse3(Lm), magfit::transposed(A))),
                         magfit::multiply(A, hm)};
        };
        std::vector<Moved> moved;
        for (int axis = 0; axis < 3; ++axis) {
            const StageSpread& st = spread[std::size_t(axis)];
            for (int j = 0; j < st.cols; ++j) {
                std::array<std::vector<double>, 3> x = solution;
                st.move(j, &x[std::size_t(axis)]);
                moved.push_back(resultOf(x));
            }
        }
        // The typed references carry an uncertainty of their own through the fit: as large as
        // the residuals show when all of them are taken for references that are off (a turn of
        // a position's expected vector about the vertical), each position's moved in turn.
        if (spreadKnown) {
            double residual = 0.0, sensitivity = 0.0;
            for (qsizetype k = 0; k < K; ++k) {
                const double step = 1e-3; // degrees
                const Vec3 de = magfit::multiply(L, expected(positionReferenceAzimuths[k] + step, k));
                const Vec3 e0 = magfit::multiply(L, expected(positionReferenceAzimuths[k] - step, k));
                for (int axis = 0; axis < 3; ++axis) {
                    const double r = rows[axis].residuals()[std::size_t(k)];
                    const double g = (de[std::size_t(axis)] - e0[std::size_t(axis)]) / (2 * step);
                    residual += r * r;
                    sensitivity += g * g;
                }
            }
            const double reference = sensitivity > 0.0 ? std::sqrt(residual / sensitivity * double(K) / double(K - 4))
                                                        : 0.0;
            for (qsizetype k = 0; k < K && reference > 0.0 && std::isfinite(reference); ++k) {
                QList<double> references = positionReferenceAzimuths;
                references[k] += kMoveStep * reference;
                std::array<magfit::LeastSquares, 3> r = systems(references);
                std::array<std::vector<double>, 3> x;
                for (int axis = 0; axis < 3; ++axis)
                    x[std::size_t(axis)] = r[std::size_t(axis)].solve();
                moved.push_back(resultOf(x));
            }
        }
        // The zone: the positions' headings, pitches and rolls, each from its least to its
        // largest, at both ends and in the middle.
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (qsizetype k = 0; k < K; ++k) {
            const double v[3] = {unwrapTo(positionReferenceAzimuths[k] - mdec, positionReferenceAzimuths[0] - mdec),
                                 positionMeans[0][k], positionMeans[1][k]};
            for (int d = 0; d < 3; ++d) {
                lo[d] = k == 0 ? v[d] : std::min(lo[d], v[d]);
                hi[d] = k == 0 ? v[d] : std::max(hi[d], v[d]);
            }
        }
        std::vector<Attitude> zone;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    zone.push_back(Attitude{lo[0] + (hi[0] - lo[0]) * a / 2.0, lo[1] + (hi[1] - lo[1]) * b / 2.0,
                                            lo[2] + (hi[2] - lo[2]) * c / 2.0});
        const Moved result = resultOf(solution);
        predictedHeadingError = spreadKnown ? headingDeviation(result.T, result.h, moved, h, zone) : kNoPrediction;

        // Each position's reference checked by the others: left out (its azimuth free, its
        // measured vector still holding the fit in the two other directions), how far the others
        // and its own vector put it from what was typed, and how well they tell it.
        if (spreadKnown && K > 4) {
            const std::vector<double>& U = rows[0].noiseToSolution(); // (X^T X)^-1 = U U^T
            std::vector<std::array<double, 4>> X(static_cast<std::size_t>(K));
            std::vector<Vec3> g(static_cast<std::size_t>(K)), r(static_cast<std::size_t>(K));
            const double step = 1e-3; // degrees
            for (qsizetype k = 0; k < K; ++k) {
                const Vec3 e = expected(positionReferenceAzimuths[k], k);
                X[std::size_t(k)] = {e[0], e[1], e[2], 10000.0};
                const Vec3 up = magfit::multiply(L, expected(positionReferenceAzimuths[k] + step, k));
                const Vec3 down = magfit::multiply(L, expected(positionReferenceAzimuths[k] - step, k));
                for (int a = 0; a < 3; ++a) {
                    g[std::size_t(k)][std::size_t(a)] = (up[std::size_t(a)] - down[std::size_t(a)]) / (2 * step);
                    r[std::size_t(k)][std::size_t(a)] = rows[std::size_t(a)].residuals()[std::size_t(k)];
                }
            }
            const auto hat = [&](qsizetype j, qsizetype k) {
                double v = 0.0;
                for (int c = 0; c < 4; ++c) {
                    double uj = 0.0, uk = 0.0;
                    for (int b = 0; b < 4; ++b) {
                        uj += X[std::size_t(j)][std::size_t(b)] * U[std::size_t(b * 4 + c)];
                        uk += X[std::size_t(k)][std::size_t(b)] * U[std::size_t(b * 4 + c)];
                    }
                    v += uj * uk;
                }
                return v;
            };
            const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
            double rss = 0.0, magnetic = 0.0;
            std::vector<double> lever(static_cast<std::size_t>(K));
            for (qsizetype k = 0; k < K; ++k) {
                lever[std::size_t(k)] = hat(k, k);
                rss += dot(r[std::size_t(k)], r[std::size_t(k)]);
                magnetic += (1.0 - lever[std::size_t(k)]) * 3.0 * own[std::size_t(k)];
            }
            double worst = 0.0;
            qsizetype culprit = -1;
            // A reference off shows in the residuals only by the share of it the fit does not
            // follow (one less the position's leverage); the rest goes into the result, and the
            // references' uncertainty pooled from the residuals takes a corner of five level
            // positions typed 3 degrees off for a quarter of a degree. What its residual says of
            // a position's reference may be its own error or the others' magnified: the heading
            // error it makes if it alone is off by what goes beyond three standard deviations
            // of d (the magnetic noise's and the others' references') counts in the prediction,
            // the worst such position.
            const HeadingProbe probe(result.T, result.h, h, zone);
            std::vector<double> unchecked(zone.size(), 0.0);
            double uncheckedMost = 0.0;
            qsizetype leastChecked = -1;
            const double apart = K > 5 ? studentBeyond(int(K) - 5, 0.005 / double(K)) : 0.0;
            for (qsizetype k = 0; k < K; ++k) {
                const Vec3& gk = g[std::size_t(k)];
                const double gg = dot(gk, gk), free = 1.0 - lever[std::size_t(k)];
                if (!(gg > 0.0) || !(free > 1e-12))
                    continue;
                // Its reference as the others and its own vector put it: off by d (degrees).
                const double d = dot(gk, r[std::size_t(k)]) / (gg * free);
                // The references' noise, told by the others once this one is free.
                double others = 0.0;
                for (qsizetype j = 0; j < K; ++j)
                    if (j != k)
                        others += (1.0 - lever[std::size_t(j)]) * dot(g[std::size_t(j)], g[std::size_t(j)]);
                const double left = rss - dot(gk, r[std::size_t(k)]) * dot(gk, r[std::size_t(k)]) / (gg * free);
                const double ref2 = others > 0.0 ? std::max(0.0, left - magnetic) / others : 0.0;
                // How well the others tell it: their noise carried to d.
                double told = 0.0;
                for (qsizetype j = 0; j < K; ++j) {
                    const double m = j == k ? free : -hat(j, k);
                    told += m * m * (own[std::size_t(j)] * gg
                                     + (j == k ? 0.0 : ref2 * dot(gk, g[std::size_t(j)]) * dot(gk, g[std::size_t(j)])));
                }
                told /= (gg * free) * (gg * free);
                // Apart beyond what the references' noise, told by the others with few degrees of
                // freedom, lets it be: Student's t at 0.25 % on either side, shared among the
                // positions (each is tried; with nine or ten positions typed right, one of them
                // came out beyond 0.25 % in one zone in twelve and was named).
                const int freedom = int(K) - 5;
                // (A reference a millionth of a degree off is none.)
                const double z = std::fabs(d) > 1e-6 ? std::fabs(d) / std::sqrt(ref2 + told) : 0.0;
                if (freedom > 0 && z > apart && z / apart > worst) {
                    worst = z / apart;
                    culprit = k;
                }
                // Beyond the noise the references and the magnets give d. Five positions leave each
                // axis one residual, three in all: freeing this one leaves two to tell the others'
                // references by (the magnetic noise alone took every corner of high leverage for
                // a reference off by what the others' small errors, magnified, made of its d).
                const double noise = ref2 + told;
                const double excess = d * d - kBeyondNoise * noise;
                if (probe.known() && std::isfinite(excess) && excess > 0.0) {
                    QList<double> references = positionReferenceAzimuths;
                    references[k] -= std::copysign(std::sqrt(excess), d);
                    std::array<magfit::LeastSquares, 3> sys = systems(references);
                    std::array<std::vector<double>, 3> x;
                    for (int axis = 0; axis < 3; ++axis)
                        x[std::size_t(axis)] = sys[std::size_t(axis)].solve();
                    const Moved alone = resultOf(x);
                    for (std::size_t a = 0; a < zone.size(); ++a) {
                        const double c = probe.change(a, alone);
                        const double v = std::isfinite(c) ? c * c : kNoPrediction;
                        if (v > uncheckedMost) {
                            uncheckedMost = v;
                            leastChecked = k;
                        }
                        unchecked[a] = std::max(unchecked[a], v);
                    }
                }
            }
            // Positions are named as the dialog numbers them: by the runs made.
            const auto runOf = [this](qsizetype k) {
                return quint8(std::clamp<qsizetype>(k < m_positionRuns.size() ? m_positionRuns[k] : k + 1, 1, 255));
            };
            if (culprit >= 0) {
                disagreeingPosition = runOf(culprit);
                predictedHeadingError = kNoPrediction;
            } else {
                const double checked = predictedHeadingError;
                predictedHeadingError = headingDeviation(result.T, result.h, moved, h, zone, {}, unchecked);
                // Refused only for what the others cannot check: another position can, set up
                // where the one least checked stands (its partner there shares its error).
                m_zoneUnchecked = checked <= kMaxPredictedHeadingError
                                  && !(predictedHeadingError <= kMaxPredictedHeadingError);
                if (m_zoneUnchecked && leastChecked >= 0) {
                    uncheckedPosition = runOf(leastChecked);
                    // Where it stood: its true azimuth (the reference typed at the start and the
                    // bias typed for it), from 0 to 360.
                    const double stood = std::fmod(positionReferenceAzimuths[leastChecked], 360.0);
                    uncheckedAzimuth = stood < 0.0 ? stood + 360.0 : stood + 0.0; // never -0
                    uncheckedPitch = positionMeans[0][leastChecked];
                }
            }
        }
    }

}

void PMagFieldClb::predictVG3D(const magfit::HeadingOffsetFit& whole, const std::array<magfit::HeadingOffsetFit, 2>& halves)
{
    const qsizetype n = std::min({selectedHeading.size(), selectedPitch.size(), selectedRoll.size(),
                                  selectedMagX.size(), selectedMagY.size(), selectedMagZ.size()});
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(selectedPitch[i]));
        rollSpan = std::max(rollSpan, std::fabs(selectedRoll[i]));
    }
    const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);

    // How the noise of the residuals of a range's last step, C (Tm_c m + b) against the turned
    // model field (grown by their correlation along the run), moves its result through the inverse
    // of that step's normal matrix (the heading offset's part left out of the result).
    const auto partOf = [&](const magfit::HeadingOffsetFit& fit, qsizetype from, qsizetype to) {
        PartFit out;
        if (!fit.solved)
            return out;
        out.result = Moved{fit.Tm, fit.hard, fit.psi - whole.psi};
        std::array<std::vector<double>, 3> residuals;
        double rss = 0.0;
        PMatrix C(3, 3);
        for (qsizetype i = from; i < to; ++i) {
            anglesToMatrix(selectedHeading[i], selectedPitch[i], selectedRoll[i], C);
            const Vec3 f = magfit::multiply(fit.Tm, Vec3{selectedMagX[i], selectedMagY[i], selectedMagZ[i]});
            for (int r = 0; r < 3; ++r) {
                const double v = C(r, 0) * (f[0] + fit.b[0]) + C(r, 1) * (f[1] + fit.b[1])
                                 + C(r, 2) * (f[2] + fit.b[2]) - fit.g[std::size_t(r)];
                residuals[std::size_t(r)].push_back(v);
                rss += v * v;
            }
        }
        const qsizetype count = to - from;
        double correlation = 0.0;
        for (const std::vector<double>& axis : residuals)
            correlation += magfit::correlationFactor(axis) / 3.0;
        const double sigma = 3 * count > 13 ? std::sqrt(rss / double(3 * count - 13) * correlation) : 0.0;
        // N = L D L^T: the columns of L^-T D^-1/2 span the inverse of N.
        const auto F = [&fit](int r, int k) { return fit.factors[std::size_t(r * 13 + k)]; };
        bool spreadKnown = true;
        for (int j = 0; j < 13; ++j) {
            const double dj = F(j, j) != 0.0 ? 1.0 / F(j, j) : 0.0;
            if (!(dj > 0.0)) {
                spreadKnown = false;
                break;
            }
            double u[13] = {};
            for (int i = 12; i >= 0; --i) {
                double v = i == j ? 1.0 / std::sqrt(dj) : 0.0;
                for (int m = i + 1; m < 13; ++m)
                    v -= F(m, i) * u[m];
                u[i] = v;
            }
            std::array<double, 13> xm = fit.x;
            for (int k = 0; k < 13; ++k)
                xm[std::size_t(k)] += kMoveStep * sigma * u[k];
            const Mat3 Tmm{{{xm[0], xm[1], xm[2]}, {xm[3], xm[4], xm[5]}, {xm[6], xm[7], xm[8]}}};
            const Vec3 hm = magfit::multiply(magfit::inverse3(Tmm), Vec3{xm[9], xm[10], xm[11]});
            out.moved.push_back(Moved{Tmm, Vec3{-hm[0], -hm[1], -hm[2]}});
        }
        out.known = spreadKnown;
        return out;
    };
    const PartFit wholePart = partOf(whole, 0, n);
    std::vector<PartFit> parts{partOf(halves[0], 0, n / 2), partOf(halves[1], n / 2, n)};
    // The heading error to expect at level and at the tilts of the samples, with what the halves
    // show beyond it. The halves are fitted in the whole's heading frame.
    predictedHeadingError = wholePart.known ? headingDeviation(whole.Tm, whole.hard, wholePart.moved, whole.g, served, {},
                                                               partsBeyondNoise(wholePart, parts, whole.g, served))
                                            : kNoPrediction;
}
