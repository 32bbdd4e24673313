// Zone 3D's positions (zonepositions.h).

#include "magcal/zonepositions.h"

#include "magcal/ellipsoidparts.h"
#include "magcal/verdictstats.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace magverdict {

namespace {

// How far a reference set up by hand (sighted, or taken from a map) is off, at the least (degrees).
constexpr double kReferenceSetUp = 0.25;

// The fastest a warming magnetometer's offset drifts (nT/s): points whose slope is told no better
// cannot tell it.
constexpr double kWarmingDrift = 10.0;

// A chi-square of three terms at one in twenty: the statistic a slope of noise alone reaches.
constexpr double kDriftLikely = 7.81;

// The result of the zone's solutions x (per measured axis the row of P (expected, 10000)) in the
// object frame, where the attitudes are.
Moved zoneResult(const Mat3& A, const std::array<std::vector<double>, 3>& x)
{
    Mat3 Lm{};
    Vec3 hm{};
    for (int axis = 0; axis < 3; ++axis) {
        for (int c = 0; c < 3; ++c)
            Lm[axis][c] = x[std::size_t(axis)][std::size_t(c)];
        hm[axis] = 10000.0 * x[std::size_t(axis)][3];
    }
    return Moved{magfit::multiply(A, magfit::multiply(magfit::inverse3(Lm), magfit::transposed(A))),
                 magfit::multiply(A, hm)};
}

// The zone's fit and how its noise reaches the heading inside the zone.
struct ZoneFit
{
    explicit ZoneFit(std::array<magfit::LeastSquares, 3> systems)
        : rows(std::move(systems))
    {
    }
    std::array<magfit::LeastSquares, 3> rows;
    Mat3 L{};
    std::vector<double> own; // the variance of each position's mean vector, per axis (nT^2)
    std::vector<Moved> moved;
    std::vector<Attitude> zone;
    Moved result{};
    bool spreadKnown = false;
    double predicted = 0.0;
};

ZoneFit zoneFit(const ZonePositions& in)
{
    ZoneFit fit{in.systems(in.references)};
    const qsizetype K = in.pitch.size();
    const Mat3& A = in.alignment;
    const double mdec = in.declination;
    const Vec3& h = in.field;
    std::array<magfit::LeastSquares, 3>& rows = fit.rows;
    Mat3& L = fit.L;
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
    const auto& expected = in.expected;
    const auto& systems = in.systems;
    // The heading error to expect inside the zone the positions span. With a few positions more
    // than four the residuals say little: the noise of each position's means, from the scatter of
    // its samples, counts as well.
    double scatter = 0.0; // variance of one position's mean vector, per axis (nT^2)
    std::vector<double>& own = fit.own; // each position's
    own.assign(static_cast<std::size_t>(K), 0.0);
    if (in.samplesTold) {
        int from = 0;
        qsizetype index = 0;
        for (int count : std::as_const(in.blocks)) {
            double magVar = 0.0, angleVar = 0.0;
            for (int s = 0; s < 5; ++s) {
                const QList<double>& l = in.samples[std::size_t(s)];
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
            const double var = (magVar + in.fieldT * in.fieldT * angleVar) / count;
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
    bool& spreadKnown = fit.spreadKnown;
    spreadKnown = K > 4 && in.samplesTold;
    for (StageSpread& st : spread) {
        spreadKnown = spreadKnown && st.known;
        st.sigma = std::max(pooled, std::sqrt(scatter));
    }
    const auto resultOf = [&A](const std::array<std::vector<double>, 3>& x) { return zoneResult(A, x); };
    std::vector<Moved>& moved = fit.moved;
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
            const Vec3 de = magfit::multiply(L, expected(in.references[k] + step, k));
            const Vec3 e0 = magfit::multiply(L, expected(in.references[k] - step, k));
            for (int axis = 0; axis < 3; ++axis) {
                const double r = rows[axis].residuals()[std::size_t(k)];
                const double g = (de[std::size_t(axis)] - e0[std::size_t(axis)]) / (2 * step);
                residual += r * r;
                sensitivity += g * g;
            }
        }
        // A few residuals tell that uncertainty roughly, and a layout that follows each reference
        // closely (a row: the zone's corners off its line are extrapolated from it) leaves little
        // of it in them: it is taken no smaller than a reference set up by hand is off.
        const double told = sensitivity > 0.0 ? std::sqrt(residual / sensitivity * double(K) / double(K - 4)) : 0.0;
        const double reference = std::isfinite(told) ? std::max(told, kReferenceSetUp) : told;
        for (qsizetype k = 0; k < K && reference > 0.0 && std::isfinite(reference); ++k) {
            QList<double> references = in.references;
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
        const double v[3] = {unwrapTo(in.references[k] - mdec, in.references[0] - mdec), in.pitch[k],
                             in.roll[k]};
        for (int d = 0; d < 3; ++d) {
            lo[d] = k == 0 ? v[d] : std::min(lo[d], v[d]);
            hi[d] = k == 0 ? v[d] : std::max(hi[d], v[d]);
        }
    }
    std::vector<Attitude>& zone = fit.zone;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                zone.push_back(Attitude{lo[0] + (hi[0] - lo[0]) * a / 2.0, lo[1] + (hi[1] - lo[1]) * b / 2.0,
                                        lo[2] + (hi[2] - lo[2]) * c / 2.0});
    fit.result = resultOf(solution);
    const Moved& result = fit.result;
    fit.predicted = spreadKnown ? headingDeviation(result.T, result.h, moved, h, zone) : kNoPrediction;
    return fit;
}

// Each position's reference checked by the others: left out (its azimuth free, its
// measured vector still holding the fit in the two other directions), how far the others
// and its own vector put it from what was typed, and how well they tell it.
// (*unchecked: what each reference the others leave unchecked makes of the heading, per attitude
// of the zone.)
void checkedByOthers(const ZonePositions& in, const ZoneFit& fit, ZoneVerdict* out, std::vector<double>* unchecked)
{
    const qsizetype K = in.pitch.size();
    if (!(fit.spreadKnown && K > 4))
        return;
    const std::array<magfit::LeastSquares, 3>& rows = fit.rows;
    const Mat3& L = fit.L;
    const std::vector<double>& own = fit.own;
    const std::vector<Attitude>& zone = fit.zone;
    const Moved& result = fit.result;
    const Vec3& h = in.field;
    const auto& expected = in.expected;
    const auto& systems = in.systems;
    const auto resultOf = [&in](const std::array<std::vector<double>, 3>& x) { return zoneResult(in.alignment, x); };
    const std::vector<double>& U = rows[0].noiseToSolution(); // (X^T X)^-1 = U U^T
    std::vector<std::array<double, 4>> X(static_cast<std::size_t>(K));
    std::vector<Vec3> g(static_cast<std::size_t>(K)), r(static_cast<std::size_t>(K));
    const double step = 1e-3; // degrees
    for (qsizetype k = 0; k < K; ++k) {
        const Vec3 e = expected(in.references[k], k);
        X[std::size_t(k)] = {e[0], e[1], e[2], 10000.0};
        const Vec3 up = magfit::multiply(L, expected(in.references[k] + step, k));
        const Vec3 down = magfit::multiply(L, expected(in.references[k] - step, k));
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
    unchecked->assign(zone.size(), 0.0);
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
            QList<double> references = in.references;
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
                (*unchecked)[a] = std::max((*unchecked)[a], v);
            }
        }
    }
    out->positionsChecked = true;
    out->disagreeing = culprit;
    if (culprit >= 0) {
        out->predicted = kNoPrediction;
        return;
    }
    out->predicted = headingDeviation(result.T, result.h, fit.moved, h, zone, {}, *unchecked);
    out->leastChecked = leastChecked;
}

} // namespace

ZoneVerdict zoneVerdict(const ZonePositions& in)
{
    const ZoneFit fit = zoneFit(in);
    ZoneVerdict out;
    out.predicted = out.checked = fit.predicted;
    std::vector<double> unchecked;
    checkedByOthers(in, fit, &out, &unchecked);
    // Where the zone is least determined.
    const HeadingProbe probe(fit.result.T, fit.result.h, in.field, fit.zone);
    if (probe.known() && !fit.zone.empty()) {
        const std::vector<double> variance = probe.variance(fit.moved);
        double most = -1.0;
        for (std::size_t a = 0; a < fit.zone.size(); ++a) {
            const double v = variance[a] + (a < unchecked.size() ? unchecked[a] : 0.0);
            if (std::isfinite(v) && v > most) {
                most = v;
                out.leastDetermined = fit.zone[a];
                out.leastDeterminedKnown = true;
            }
        }
    }
    return out;
}

ZoneDrift zoneDrift(const ZonePositions& in)
{
    ZoneDrift out;
    if (!in.samplesTold)
        return out;
    // Per axis, the sums of each position's slope weighted by its precision.
    std::array<double, 3> weighted{}, precision{};
    std::vector<double> left;
    std::vector<int> runs;
    int from = 0;
    for (int count : std::as_const(in.blocks)) {
        if (count >= 8) {
            const double mid = (count - 1) / 2.0;
            double tt = 0.0;
            for (int i = 0; i < count; ++i)
                tt += (i - mid) * (i - mid);
            for (int axis = 0; axis < 3; ++axis) {
                const QList<double>& l = in.samples[std::size_t(2 + axis)];
                double mean = 0.0, ty = 0.0;
                for (int i = from; i < from + count; ++i)
                    mean += l[i] / count;
                for (int i = from; i < from + count; ++i)
                    ty += (i - from - mid) * (l[i] - mean);
                const double slope = ty / tt;
                double rss = 0.0;
                for (int i = from; i < from + count; ++i) {
                    const double r = l[i] - mean - slope * (i - from - mid);
                    rss += r * r;
                    left.push_back(r);
                }
                runs.push_back(count);
                const double variance = rss / double(count - 2) / tt;
                if (variance > 0.0 && std::isfinite(variance)) {
                    weighted[std::size_t(axis)] += slope / variance;
                    precision[std::size_t(axis)] += 1.0 / variance;
                }
            }
        }
        from += count;
    }
    // (The residuals' correlation along each position grows the lines' noise.)
    const double grown = left.empty() ? 1.0 : magfit::correlationFactor(left, runs);
    double statistic = 0.0;
    for (int axis = 0; axis < 3; ++axis)
        if (precision[std::size_t(axis)] > 0.0) {
            statistic += weighted[std::size_t(axis)] * weighted[std::size_t(axis)] / precision[std::size_t(axis)];
            out.slope[std::size_t(axis)] = weighted[std::size_t(axis)] / precision[std::size_t(axis)];
        }
    out.statistic = std::isfinite(statistic) ? statistic / grown : 0.0;
    out.seen = out.statistic > kDriftSeen;
    out.likely = out.statistic > kDriftLikely;
    // Points too short to tell a warming drift from their noise (the slope's uncertainty, a second,
    // beyond the fastest a warming device drifts) are not judged by what a drift would do.
    out.told = in.samplePeriod > 0.0;
    for (int axis = 0; axis < 3; ++axis)
        out.told = out.told && precision[std::size_t(axis)] > 0.0
                   && std::sqrt(grown / precision[std::size_t(axis)]) / in.samplePeriod <= kWarmingDrift;
    // What the drift does to the result: each position's mean moved to the offset at the end of the
    // last, the positions' samples taken back to back (the least time they can have taken), the
    // zone's fit made again; the largest heading change inside the zone.
    const qsizetype K = in.pitch.size();
    if (out.told && in.blocks.size() == K && K >= 4 && in.systems && in.expected) {
        // (A system solved is consumed: each solve takes a copy of the positions' rows.)
        const std::array<magfit::LeastSquares, 3> base = in.systems(in.references);
        std::array<magfit::LeastSquares, 3> rows = base;
        for (qsizetype k = 0; k < K; ++k)
            out.pointSeconds += double(in.blocks[k]) * in.samplePeriod / double(K);
        const Mat3 At = magfit::transposed(in.alignment);
        // Where the positions' times are known, in the order they were taken, and each position's
        // as long as half its samples at the device's rate at least (a clock that stood still tells
        // nothing), the samples from each position's middle to the last's end at that rate; else
        // back to back.
        // (Only where the slope is told to a tenth of the fastest warming drift: a slope told more
        // roughly, carried as far as points set up by hand lie apart, is its noise.)
        bool timed = in.taken.size() == K;
        for (int axis = 0; axis < 3 && timed; ++axis)
            timed = std::sqrt(grown / precision[std::size_t(axis)]) / in.samplePeriod <= 0.1 * kWarmingDrift;
        for (qsizetype k = 0; k < K && timed; ++k)
            timed = std::isfinite(in.taken[k][0]) && std::isfinite(in.taken[k][1])
                    && in.taken[k][1] - in.taken[k][0] >= 0.5 * double(in.blocks[k] - 1) * in.samplePeriod
                    && (k == 0 || in.taken[k][0] >= in.taken[k - 1][1]);
        out.timed = timed;
        std::vector<double> ahead(static_cast<std::size_t>(K)); // samples from each position's middle to the end
        {
            const double end = timed ? in.taken[K - 1][1] / in.samplePeriod : double(from - 1);
            double at = 0.0;
            for (qsizetype k = 0; k < K; ++k) {
                const double centre = timed ? (in.taken[k][0] + in.taken[k][1]) / 2.0 / in.samplePeriod
                                            : at + (in.blocks[k] - 1) / 2.0;
                at += in.blocks[k];
                ahead[std::size_t(k)] = end - centre;
            }
        }
        std::array<std::vector<double>, 3> x;
        for (int axis = 0; axis < 3; ++axis)
            x[std::size_t(axis)] = rows[std::size_t(axis)].solve();
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (qsizetype k = 0; k < K; ++k) {
            const double v[3] = {unwrapTo(in.references[k] - in.declination, in.references[0] - in.declination),
                                 in.pitch[k], in.roll[k]};
            for (int dd = 0; dd < 3; ++dd) {
                lo[dd] = k == 0 ? v[dd] : std::min(lo[dd], v[dd]);
                hi[dd] = k == 0 ? v[dd] : std::max(hi[dd], v[dd]);
            }
        }
        std::vector<Attitude> zone;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    zone.push_back(Attitude{lo[0] + (hi[0] - lo[0]) * a / 2.0, lo[1] + (hi[1] - lo[1]) * b / 2.0,
                                            lo[2] + (hi[2] - lo[2]) * c / 2.0});
        const Moved result = zoneResult(in.alignment, x);
        const HeadingProbe probe(result.T, result.h, in.field, zone);
        // The heading change at each attitude of the zone that an offset drifting at `slope` (nT a
        // sample, the sensor's axes) makes: each position's mean moved to the offset at the end of
        // the last, the zone's fit made again.
        const auto changes = [&](const Vec3& slope) {
            std::array<magfit::LeastSquares, 3> moved = base;
            for (qsizetype k = 0; k < K; ++k) {
                const double t = ahead[std::size_t(k)];
                const Vec3 d = magfit::multiply(At, Vec3{slope[0] * t, slope[1] * t, slope[2] * t});
                for (int axis = 0; axis < 3; ++axis)
                    moved[std::size_t(axis)].rhs(int(k)) += d[std::size_t(axis)];
            }
            std::array<std::vector<double>, 3> y;
            for (int axis = 0; axis < 3; ++axis)
                y[std::size_t(axis)] = moved[std::size_t(axis)].solve();
            const Moved drifted = zoneResult(in.alignment, y);
            std::vector<double> c(zone.size(), kNoPrediction);
            if (!out.timed) {
                for (std::size_t a = 0; a < zone.size(); ++a)
                    c[a] = radToDeg(probe.change(a, drifted));
                return c;
            }
            // (What the device measures where the offset kept its last value, read through the
            // result the drifting samples gave: a drift of a thousand nT through the points moves
            // the fit well beyond where its change is linear.)
            const HeadingProbe kept(drifted.T, drifted.h, in.field, zone);
            if (kept.known())
                for (std::size_t a = 0; a < zone.size(); ++a)
                    c[a] = -radToDeg(kept.change(a, result));
            return c;
        };
        if (probe.known()) {
            // What noise alone makes of the slope taken out (the statistic's share beyond a
            // chi-square of three terms at one in twenty).
            const double beyondNoise = std::sqrt(std::max(0.0, 1.0 - kDriftLikely / out.statistic));
            const std::vector<double> change = changes(out.slope);
            // At the times taken, a drift the points' own samples tell only roughly may still move
            // the offset far between points set up minutes apart: what the slope's uncertainty
            // (each axis's standard deviation) carried that far makes counts too, where the samples
            // make a drift likely. (A still device's slope is its noise: carried over minutes of
            // setting up, it alone would refuse every zone taken slowly, however often taken again.)
            std::vector<double> unknown(zone.size(), 0.0);
            if (timed && out.likely)
                for (int axis = 0; axis < 3; ++axis) {
                    Vec3 unit{};
                    unit[std::size_t(axis)] = std::sqrt(grown / precision[std::size_t(axis)]);
                    const std::vector<double> c = changes(unit);
                    for (std::size_t a = 0; a < zone.size(); ++a)
                        unknown[a] += c[a] * c[a];
                }
            for (std::size_t a = 0; a < zone.size(); ++a) {
                const double e = std::hypot(beyondNoise * change[a], std::sqrt(unknown[a]));
                out.effect = std::max(out.effect, std::isfinite(e) ? e : kNoPrediction);
            }
        }
    }
    return out;
}

} // namespace magverdict
