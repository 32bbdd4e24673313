// How far the iron and the angles wandered along a planar turn (turnwander.h).

#include "magcal/turnwander.h"

#include "magcal/lsqsolver.h"
#include "magcal/neighbours.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace magverdict {

using magfit::conicSystem;
using magfit::ellipseOf;

HalfCentres halfCentres(const QList<Vec3>& h, const std::vector<double>& change)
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

namespace {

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

} // namespace

StoodStill stoodStill(const PlanarSamples& d, const std::vector<Levelled>& reported, double fieldH,
                      const QList<int>* at)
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

double verticalExcursion(const QList<Vec3>& h, int* stepAt)
{
    const int n = int(h.size());
    double worst = 0.0;
    int worstAt = -1;
    if (stepAt)
        *stepAt = -1;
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
    const auto consider = [&](double ur, const Vec3& q, double uu, double front, double back, int split) {
        const Vec3 gq = magfit::multiply(Gi, q);
        const double uMu = uu - (q[0] * gq[0] + q[1] * gq[1] + q[2] * gq[2]);
        if (!(uMu > 1e-12 * uu) || !std::isfinite(uMu))
            return;
        const double step = ur / uMu, rss = std::max(rr - ur * ur / uMu, 0.0);
        const double sd = std::sqrt(rss / double(n - 4) / uMu);
        for (double end : {front, back}) {
            const double excursion = std::fabs(step * end), spread = sd * std::fabs(end);
            const double counted = (excursion - kExcursionSure * spread) * (excursion - kExcursionSure * spread);
            if (excursion > kExcursionSeen * spread && std::isfinite(excursion) && counted > worst) {
                worst = counted;
                worstAt = split;
            }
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
        consider(ur, q, uu, 0.5 / n - mean, (n - 0.5) / n - mean, -1);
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
        consider(tailR[std::size_t(split)], tailX[std::size_t(split)], double(n - split), -mean, 1.0 - mean, split);
    }
    if (stepAt)
        *stepAt = worstAt;
    return worst;
}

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

std::vector<double> apartBeyondNoise(const HalfCentres& c, double share, const LevelledHardIron& movedBy,
                                     const HeadingProbe& probe)
{
    std::vector<double> out(probe.size(), 0.0);
    if (!c.known)
        return out;
    const auto apartBy = [&](const Vec3& a, const Vec3& b) {
        return movedBy((a[0] - b[0]) * share, (a[1] - b[1]) * share);
    };
    const Moved apart = apartBy(c.centre[0], c.centre[1]);
    std::vector<Moved> noise;
    for (std::size_t j = 0; j < c.moves[0].size(); ++j)
        noise.push_back(apartBy(Vec3{c.moves[0][j][0] - c.centre[0][0], c.moves[0][j][1] - c.centre[0][1], 0.0},
                                Vec3{c.moves[1][j][0] - c.centre[1][0], c.moves[1][j][1] - c.centre[1][1], 0.0}));
    const std::vector<double> expected = probe.variance(noise);
    // (At some headings the noise of a short arc's centres happens to leave the heading alone
    // while the difference it gives them does not.)
    double roughest = 0.0;
    for (double e : expected)
        roughest = std::max(roughest, e);
    if (roughest <= kHalvesResolve * kHalvesResolve)
        for (std::size_t a = 0; a < out.size(); ++a) {
            const double d = probe.change(a, apart);
            const double excess = d * d - kBeyondNoise * expected[a];
            if (std::isfinite(excess) && excess > 0.0)
                out[a] = excess;
        }
    return out;
}

std::vector<double> halvesBeyondNoise(const QList<Vec3>& h, const std::vector<IronChange>& changes,
                                      const TurnCoupling* atLevel, const LevelledHardIron& movedBy,
                                      const HeadingProbe& probe)
{
    const int count = int(h.size());
    QList<Vec3> left = h;
    for (const IronChange& change : changes)
        if (change.wald > change.seen)
            for (int i = 0; i < count && std::size_t(i) < change.gone.size(); ++i) {
                left[i][0] += change.gone[std::size_t(i)] * change.move[0];
                left[i][1] += change.gone[std::size_t(i)] * change.move[1];
            }
    std::vector<double> apart = apartBeyondNoise(halfCentres(left), 0.5, movedBy, probe);
    if (atLevel && std::any_of(apart.begin(), apart.end(), [](double v) { return v > 0.0; })) {
        for (int i = 0; i < count; ++i) {
            const std::array<double, 2> by = atLevel->shiftOf(i, h[i]);
            left[i][0] -= by[0];
            left[i][1] -= by[1];
        }
        const std::vector<double> level = apartBeyondNoise(halfCentres(left), 0.5, movedBy, probe);
        for (std::size_t a = 0; a < apart.size(); ++a)
            apart[a] = std::min(apart[a], level[a]);
    }
    return apart;
}

std::vector<double> stoodStillBeyondNoise(const PlanarSamples& d, const std::vector<Levelled>& levelled,
                                          bool fieldVertical, bool tilted, double fieldH, double fieldZ,
                                          const QList<int>* at, const PlanarPrediction& whole,
                                          const HeadingProbe& probe)
{
    const StoodStill standing = stoodStill(d, levelled, fieldH, at);
    std::vector<const Levelled*> stillLevelled;
    for (std::size_t k = 0; k < levelled.size(); ++k)
        stillLevelled.push_back(standing.levelled[k] ? &*standing.levelled[k] : &levelled[k]);
    const PlanarPrediction still =
        predictedPlanar(standing.samples, stillLevelled, fieldVertical, tilted, fieldH, fieldZ, true);
    const Moved stood{still.result.T, still.result.h};
    const std::vector<double> noise = probe.variance(whole.moved, whole.shifted);
    std::vector<double> out(probe.size(), 0.0);
    for (std::size_t a = 0; a < out.size(); ++a) {
        const double c = probe.change(a, stood);
        const double excess = c * c - noise[a];
        if (std::isfinite(excess) && excess > 0.0)
            out[a] = excess;
    }
    return out;
}

std::vector<double> wanderHidden(double vertical, const std::array<double, 2>& tilt, double fieldZ,
                                 const LevelledHardIron& movedBy, const HeadingProbe& probe)
{
    // Per nT of the iron on each horizontal axis (a move of 100 nT, well within the linear).
    const double unit = 100.0;
    const Moved alongX = movedBy(unit, 0.0), alongY = movedBy(0.0, unit);
    std::vector<double> out(probe.size(), 0.0);
    for (std::size_t a = 0; a < out.size(); ++a) {
        const double cx = probe.change(a, alongX) / unit, cy = probe.change(a, alongY) / unit;
        out[a] = std::max(vertical * (cx * cx + cy * cy), fieldZ * fieldZ * (tilt[0] * cx * cx + tilt[1] * cy * cy));
    }
    return out;
}

} // namespace magverdict
