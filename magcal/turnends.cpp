// The ends of a 2D run (turnends.h).

#include "magcal/turnends.h"

#include "magcal/leancoupling.h"
#include "magcal/neighbours.h"
#include "magcal/regressors.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace magverdict {

using magfit::levelSamples;

double lastReach(double pace, double span, bool verticalMoved)
{
    return (verticalMoved ? 2.0 : kFlickPaces) * pace * span;
}

double fastPace(const std::vector<double>& along, const QList<int>& at)
{
    const int n = int(along.size());
    std::vector<double> paces;
    for (int i = 1; i < n && at.size() >= n; ++i) {
        const int j = std::max(0, i - kStepWindow);
        if (at[i] > at[j])
            paces.push_back(std::fabs(along[std::size_t(i)] - along[std::size_t(j)]) / double(at[i] - at[j]));
    }
    if (paces.empty())
        return 0.0;
    const auto q = paces.begin() + std::ptrdiff_t(paces.size() * 9 / 10);
    std::nth_element(paces.begin(), q, paces.end());
    return *q;
}

double turnsOwnJump(const std::vector<double>& along, const QList<int>& at, int before, double noise)
{
    const int n = std::min({int(along.size()), int(at.size()), before});
    const auto median3 = [](double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    std::vector<double> jumps;
    for (int i = 3; i + 2 < n; ++i) {
        if (at[i + 2] - at[i - 3] != 5)
            continue;
        // The three samples after against the three before, each by its median (a sample off alone,
        // noise of heavy tails, moves neither), less the pace the six differences show mostly.
        const auto a = [&](int j) { return along[std::size_t(j)]; };
        double d[5];
        for (int j = 0; j < 5; ++j)
            d[j] = a(i - 2 + j) - a(i - 3 + j);
        std::nth_element(d, d + 2, d + 5);
        const double jump = median3(a(i), a(i + 1), a(i + 2)) - median3(a(i - 3), a(i - 2), a(i - 1)) - 3.0 * d[2];
        jumps.push_back(std::fabs(jump));
    }
    if (int(jumps.size()) < kOwnJumps)
        return 0.0;
    const auto q = jumps.end() - kOwnJumps;
    std::nth_element(jumps.begin(), q, jumps.end());
    // Less what the noise of the samples makes of it where it makes most.
    return std::max(0.0, *q - kOwnJumpNoise * std::sqrt(6.0 * noise));
}

double neighbourNoise(int n, const QList<int>& at, const std::vector<double>& series)
{
    if (int(series.size()) != n || at.size() != n)
        return 0.0;
    double noise = 0.0, largest = 0.0;
    int pairs = 0;
    for (int i = 1; i < n; ++i)
        if (at[i] - at[i - 1] == 1 && std::isfinite(series[std::size_t(i)]) && std::isfinite(series[std::size_t(i - 1)])) {
            const double d = series[std::size_t(i)] - series[std::size_t(i - 1)];
            noise += d * d / 2.0;
            largest = std::max(largest, d * d / 2.0);
            ++pairs;
        }
    return pairs >= kStepWindow ? (noise - largest) / (pairs - 1) : 0.0;
}

std::vector<double> placesAlong(const std::vector<double>& angle, double fieldH)
{
    const int n = int(angle.size());
    std::vector<double> along(static_cast<std::size_t>(n));
    double place = 0.0;
    for (int i = 0; i < n; ++i) {
        place = i == 0 ? angle[0] : place + std::remainder(angle[std::size_t(i)] - place, 2 * kPi);
        along[std::size_t(i)] = place * fieldH;
    }
    return along;
}

double alongBeyondReach(double move, double slope, double fast, double span, bool verticalMoved, double ownJump)
{
    const double turned = lastReach(std::max(std::fabs(slope), fast), span, verticalMoved);
    const double reach = verticalMoved ? turned : std::max(turned, ownJump);
    return std::copysign(std::max(0.0, std::fabs(move) - reach), move);
}

LevelledJump levelledJump(const magfit::Ellipse& el, double ux, double uy, double along, double across, double sd)
{
    return {levelledMove(el, across * ux - along * uy, across * uy + along * ux),
            {levelledMove(el, sd * ux, sd * uy), levelledMove(el, -sd * uy, sd * ux)}};
}

EndStep endStep(int n, const TurnShape& shape, const QList<int>& at, double fieldH)
{
    EndStep out;
    if (at.size() != n || n < 2 * kFewestInState || !(fieldH > 0.0))
        return out;
    if (!shape.known)
        return out;
    const Ellipse& el = shape.el;
    if (!(std::fabs(determinantOf(el)) > 0.0))
        return out;
    // Angles in a row (no jump of a turn) and distances, both in nT, and the noise of one
    // sample's distance: from the differences of neighbours in time, which a slow wander of the
    // distances hardly reaches (less the largest difference: a step makes one, which over a short
    // turn's few pairs would hide itself in the noise it is judged by).
    const std::vector<double>& radial = shape.radial;
    const std::vector<double> along = placesAlong(shape.angle, fieldH);
    // The turn's pace along the ellipse (nT a run sample) where it turns fast (fastPace): a turn
    // that dwells at a heading goes on at such a pace.
    const double fast = fastPace(std::vector<double>(along.begin(), along.end() - 1), at);
    const double s2 = neighbourNoise(n, at, radial);
    if (!(s2 > 1e-6))
        return out;
    const int first = std::max(n - int(std::ceil(kStepTail * n)), 1);
    // A hand that stops and goes jumps along the ellipse from one sample to the next as a step of
    // the iron there would: the turn's own jumps before the tail say how far it does.
    const double ownJump = turnsOwnJump(along, at, first, s2);
    out.ownJump = ownJump;
    // The lines of a window [lo, hi] about sample k, with a bend at sample `bend` (none: -1) and
    // sample `skip` left out (none: -1): the jump at k along and across the ellipse (beyond what a
    // bend between k - 1 and k makes of it), and its statistic.
    struct Jump
    {
        bool known = false;
        double along = 0.0, across = 0.0, unit = 0.0, spread2 = 0.0, wald = 0.0;
        double local = 0.0; // the spread the window's lines leave (nT^2, a sample)
    };
    constexpr int kMostColumns = 5;
    const auto jumpAt = [&](int k, int lo, int hi, int bend, int skip) {
        Jump out;
        // The turn's last one or two samples are too few to tell a jump along the ellipse from a
        // turn that stops or goes back there: the line goes on through them with a jump, its move
        // along counted only beyond what such a turn makes of it (below).
        const bool last = hi == n - 1 && hi - k + 1 < kFewestInState - 1;
        const int jump = last ? 2 : 3;
        const int m = (last ? 3 : 4) + (bend < 0 ? 0 : 1);
        const auto columns = [&](int j, double* c) {
            const double x = at[j] - at[k], after = j >= k ? 1.0 : 0.0;
            c[0] = 1.0;
            c[1] = x;
            if (!last)
                c[2] = x * after;
            c[jump] = after;
            if (bend >= 0) {
                const double b = at[bend] - at[k];
                c[jump + 1] = bend > k ? std::max(x - b, 0.0) : std::min(x - b, 0.0);
            }
        };
        // Normal equations with the two series and the jump's unit vector as right sides, by
        // elimination with partial pivoting.
        double A[kMostColumns][kMostColumns + 3] = {};
        for (int j = lo; j <= hi; ++j) {
            if (j == skip)
                continue;
            double c[kMostColumns];
            columns(j, c);
            for (int a = 0; a < m; ++a) {
                for (int b = 0; b < m; ++b)
                    A[a][b] += c[a] * c[b];
                A[a][m] += c[a] * along[std::size_t(j)];
                A[a][m + 1] += c[a] * radial[std::size_t(j)];
            }
        }
        A[jump][m + 2] = 1.0;
        const double scale = A[0][0];
        for (int c = 0; c < m; ++c) {
            int pivot = c;
            for (int r = c + 1; r < m; ++r)
                if (std::fabs(A[r][c]) > std::fabs(A[pivot][c]))
                    pivot = r;
            if (!(std::fabs(A[pivot][c]) > 1e-9 * scale))
                return out;
            for (int b = 0; b < m + 3; ++b)
                std::swap(A[c][b], A[pivot][b]);
            for (int r = 0; r < m; ++r)
                if (r != c) {
                    const double f = A[r][c] / A[c][c];
                    for (int b = c; b < m + 3; ++b)
                        A[r][b] -= f * A[c][b];
                }
        }
        double xa[kMostColumns], xr[kMostColumns];
        for (int a = 0; a < m; ++a) {
            xa[a] = A[a][m] / A[a][a];
            xr[a] = A[a][m + 1] / A[a][a];
        }
        out.unit = A[jump][m + 2] / A[jump][jump];
        if (!(out.unit > 0.0))
            return out;
        // A line that bends between sample k - 1 and k meets the later one's line at k by up to
        // the bend over the run samples between them (those the selection left out too: a turn
        // that stops there leaves them unchosen).
        const double gap = k > 0 ? std::max(1.0, double(at[k] - at[k - 1])) : 1.0;
        const auto beyondBend = [](double jump, double bend) {
            return jump - std::clamp(jump, std::min(bend, 0.0), std::max(bend, 0.0));
        };
        const auto beyondReach = [](double jump, double reach) {
            return std::copysign(std::max(0.0, std::fabs(jump) - reach), jump);
        };
        // The last samples' move along counts beyond what a turn that stops, turns back, hurries
        // or goes on after dwelling there makes of it (lastReach). (Their levelled vertical, not
        // moved back by the lean's coupling here, follows a hand's tilt through strong iron: what
        // it shows is judged in lastStep, where it is.)
        out.along = last ? alongBeyondReach(xa[2], xa[1], fast, std::max(1.0, double(at[hi] - at[std::max(k - 1, 0)])),
                                            false, ownJump)
                         : beyondReach(beyondBend(xa[3], xa[2] * gap), ownJump);
        out.across = last ? xr[2] : beyondBend(xr[3], xr[2] * gap);
        // Within the window, the noise its own lines leave where it is larger (a sample far off).
        double left = 0.0;
        for (int j = lo; j <= hi; ++j) {
            if (j == skip)
                continue;
            double c[kMostColumns];
            columns(j, c);
            double fa = 0.0, fr = 0.0;
            for (int a = 0; a < m; ++a) {
                fa += c[a] * xa[a];
                fr += c[a] * xr[a];
            }
            const double da = along[std::size_t(j)] - fa, dr = radial[std::size_t(j)] - fr;
            left += (da * da + dr * dr) / 2.0;
        }
        const int freedom = hi - lo + 1 - (skip >= lo && skip <= hi ? 1 : 0) - m;
        out.local = freedom > 0 ? left / freedom : std::numeric_limits<double>::infinity();
        out.spread2 = std::max(s2, out.local);
        out.wald = (out.along * out.along + out.across * out.across) / (out.spread2 * out.unit);
        out.known = std::isfinite(out.wald);
        return out;
    };
    double best = kEndSeen;
    for (int k = first; k <= n - 1; ++k) {
        // The window's samples about sample k in time.
        int lo = k, hi = k;
        while (lo > 0 && at[k] - at[lo - 1] <= kStepWindow)
            --lo;
        while (hi + 1 < n && at[hi + 1] - at[k] <= kStepWindow)
            ++hi;
        if (k - lo < kFewestInState - 1 || hi - k + 1 < (hi == n - 1 ? 1 : kFewestInState))
            continue;
        // Straight lines, or with a bend of either three samples or more from k (the lines keep
        // those to tell the jump by), where it fits the window better; tried where the straight
        // ones leave more than twice the noise or see a jump.
        const auto judged = [&](int skip) {
            Jump likeliest = jumpAt(k, lo, hi, -1, skip);
            if (likeliest.known && likeliest.local <= 2.0 * s2 && !(likeliest.wald > best))
                return likeliest;
            for (int bend = lo + 1; bend < hi; ++bend) {
                if (std::abs(bend - k) < 3 || bend == skip)
                    continue;
                const Jump j = jumpAt(k, lo, hi, bend, skip);
                if (j.known && (!likeliest.known || j.local < likeliest.local))
                    likeliest = j;
            }
            return likeliest;
        };
        Jump likeliest = judged(-1);
        if (!likeliest.known || !(likeliest.wald > best))
            continue;
        // A jump that one sample makes (noise of heavy tails) is none: it must stand with any
        // sample of the window left out; but the run's very last sample, alone after it, is what
        // the device keeps (a magnet set down beside it as the run ends, one sample off or many:
        // the last is not told from noise of heavy tails, and is taken for what it shows).
        for (int skip = lo; skip <= (k == n - 1 ? hi - 1 : hi) && likeliest.wald > best; ++skip) {
            const Jump j = judged(skip);
            if (!j.known || j.wald < likeliest.wald)
                likeliest = j;
        }
        if (!likeliest.known || !(likeliest.wald > best))
            continue;
        best = likeliest.wald;
        // The move in the corrected frame, along the radius and the ellipse at the sample, levelled
        // through the inverse of the ellipse's matrix.
        const double t = along[std::size_t(k)] / fieldH, ux = std::cos(t), uy = std::sin(t);
        const LevelledJump jump = levelledJump(el, ux, uy, likeliest.along, likeliest.across,
                                               std::sqrt(likeliest.spread2 * likeliest.unit));
        out.found = true;
        out.from = k;
        out.move = jump.move;
        out.noise = jump.noise;
    }
    return out;
}

bool endsOffCircle(const PlanarSamples& tail, double mp, double mr, const Ellipse& el, const Vec3& z, double fieldH,
                   double fieldZ)
{
    const qsizetype t = std::min({tail.pitch.size(), tail.roll.size(), tail.x.size(), tail.y.size(), tail.z.size()});
    for (qsizetype i = t - 1; i >= 0; --i) {
        if (!tail.numbersAt(i))
            continue;
        const std::array<double, 2> own = leanAlongAxes(tail.pitch[i], tail.roll[i]);
        const std::array<double, 2> median = leanAlongAxes(mp, mr);
        const std::array<double, 2> lean{own[0] - median[0], own[1] - median[1]};
        const double beyond = std::max(0.0, std::hypot(lean[0], lean[1]) - kTailLean);
        const double allowed = kEndOff + kEndLeanGrowth * std::fabs(fieldZ) / fieldH * beyond;
        QList<magfit::Levelling> R;
        QList<Vec3> levelled;
        levelSamples({tail.pitch[i]}, {tail.roll[i]}, {tail.x[i]}, {tail.y[i]}, {tail.z[i]}, &R, &levelled);
        const std::array<double, 2> g = el.corrected(levelled[0]);
        const double r = std::hypot(g[0], g[1]);
        const std::array<double, 2> by = leanShift(lean, g, z, el, fieldZ);
        const double along = r > 0.0 ? (g[0] * (el.W[0][0] * by[0] + el.W[0][1] * by[1])
                                        + g[1] * (el.W[1][0] * by[0] + el.W[1][1] * by[1])) / r
                                     : 0.0;
        const double off = std::fabs(r - fieldH - along) / fieldH;
        return !(off <= allowed);
    }
    return false;
}

namespace {

// A tail sample as tailStep takes it: the distance left once the lean's coupling is taken off,
// the lean, the angle, and the tail sample it is.
struct TailRow
{
    double r, lx, ly, c, s;
    int at;
    double v = 0.0; // the levelled vertical as a level device would have measured it, less the turn's
};

// The tail's very last sample (tail sample t - 1, the run's last) judged against the line of the
// samples before it within twice kStepWindow run samples, along the circle (its angle, nT of the
// horizontal field) and across it (its distance): a magnet set down beside the device as the run
// ends moves it, however few samples it reaches, and the device keeps that iron. What the
// sample's move along goes beyond what a turn makes of it there (lastReach, the vertical judged
// against its own line) counts, with its move across, where both stand beyond what noise makes of
// them among the tail's samples (kEndSeen). The noise: the larger of the distances' from sample to
// sample and what the line leaves.
void lastStep(const std::vector<TailRow>& rows, const std::vector<double>& angles, int t, const Ellipse& el,
              double fieldH, double ownJump, TailStep* out)
{
    const int m = int(rows.size());
    if (m < kFewestInState + 1 || rows.back().at != t - 1 || !(fieldH > 0.0))
        return;
    if (!(std::fabs(determinantOf(el)) > 0.0))
        return;
    // Angles in a row (no jump of a turn), as nT along the circle.
    const std::vector<double> along = placesAlong(angles, fieldH);
    // The noise of a distance and of a vertical, from neighbours in time, and the tail's pace where
    // it turns fast, all without the last sample.
    QList<int> at;
    std::vector<double> distance, vertical;
    for (int i = 0; i + 1 < m; ++i) {
        at.append(rows[std::size_t(i)].at);
        distance.push_back(rows[std::size_t(i)].r);
        vertical.push_back(rows[std::size_t(i)].v);
    }
    const double s2 = neighbourNoise(m - 1, at, distance), verticalNoise = neighbourNoise(m - 1, at, vertical);
    if (!(s2 > 0.0))
        return;
    const double fast = fastPace(std::vector<double>(along.begin(), along.end() - 1), at);
    // The line of the samples before the last within its window, along and across.
    const int lastAt = rows.back().at;
    int lo = m - 1;
    while (lo > 0 && lastAt - rows[std::size_t(lo - 1)].at <= 2 * kStepWindow)
        --lo;
    const int w = m - 1 - lo;
    if (w < kFewestInState || !(s2 > 1e-6))
        return;
    double sx = 0.0, sa = 0.0, sr = 0.0, sv = 0.0;
    for (int j = lo; j < m - 1; ++j) {
        sx += rows[std::size_t(j)].at - lastAt;
        sa += along[std::size_t(j)];
        sr += rows[std::size_t(j)].r;
        sv += rows[std::size_t(j)].v;
    }
    const double mx = sx / w, ma = sa / w, mr = sr / w, mv = sv / w;
    double sxx = 0.0, sxa = 0.0, sxr = 0.0, sxv = 0.0;
    for (int j = lo; j < m - 1; ++j) {
        const double x = rows[std::size_t(j)].at - lastAt - mx;
        sxx += x * x;
        sxa += x * (along[std::size_t(j)] - ma);
        sxr += x * (rows[std::size_t(j)].r - mr);
        sxv += x * (rows[std::size_t(j)].v - mv);
    }
    if (!(sxx > 0.0))
        return;
    const double slopeA = sxa / sxx, slopeR = sxr / sxx, slopeV = sxv / sxx;
    double left = 0.0;
    for (int j = lo; j < m - 1; ++j) {
        const double x = rows[std::size_t(j)].at - lastAt - mx;
        const double da = along[std::size_t(j)] - ma - slopeA * x, dr = rows[std::size_t(j)].r - mr - slopeR * x;
        left += (da * da + dr * dr) / 2.0;
    }
    const double local = w > 2 ? left / (w - 2) : std::numeric_limits<double>::infinity();
    const double spread2 = std::max(s2, local);
    // At the last sample (x = 0): what the lines give, and how far that is uncertain.
    const double unit = 1.0 + 1.0 / w + mx * mx / sxx;
    const double jumpAlong = along[std::size_t(m - 1)] - (ma - slopeA * mx);
    const double across = rows.back().r - (mr - slopeR * mx);
    const double jumpVertical = rows.back().v - (mv - slopeV * mx);
    const bool verticalMoved = verticalNoise > 0.0 && jumpVertical * jumpVertical > kLastVerticalSeen * verticalNoise * unit;
    const double beyond =
        alongBeyondReach(jumpAlong, slopeA, fast, std::max(1, lastAt - rows[std::size_t(m - 2)].at), verticalMoved,
                         std::max(ownJump, turnsOwnJump(along, at, m - 1, s2)));
    const double wald = (beyond * beyond + across * across) / (spread2 * unit);
    if (!std::isfinite(wald) || !(wald > kEndSeen))
        return;
    const LevelledJump jump = levelledJump(el, rows.back().c, rows.back().s, beyond, across, std::sqrt(spread2 * unit));
    out->lastFound = true;
    out->lastMove = jump.move;
    out->lastNoise = jump.noise;
}

} // namespace

TailStep tailStep(const PlanarSamples& tail, double mp, double mr, const Ellipse& el, const Vec3& z, double fieldH,
                  double fieldZ, double ownJump)
{
    TailStep out;
    const int t = int(tail.x.size());
    if (t < 2 * kFewestInTail || tail.pitch.size() < t || tail.roll.size() < t || tail.y.size() < t
        || tail.z.size() < t)
        return out;
    if (!(std::fabs(determinantOf(el)) > 0.0))
        return out;
    QList<magfit::Levelling> R;
    QList<Vec3> levelledTail;
    levelSamples(tail.pitch, tail.roll, tail.x, tail.y, tail.z, &R, &levelledTail);
    std::vector<double> verticalOffs(std::size_t(t), 0.0);
    for (int i = 0; i < t; ++i)
        verticalOffs[std::size_t(i)] = verticalOff(levelledTail[i], tail.pitch[i], tail.roll[i], el, z, fieldZ);
    const int staying = farVerticalFrom(verticalOffs, fieldH);
    const std::array<double, 2> median = leanAlongAxes(mp, mr);
    std::vector<TailRow> rows;
    std::vector<double> angles;
    rows.reserve(std::size_t(t));
    angles.reserve(std::size_t(t));
    for (int i = 0; i < t; ++i) {
        const std::array<double, 2> own = leanAlongAxes(tail.pitch[i], tail.roll[i]);
        const std::array<double, 2> lean{own[0] - median[0], own[1] - median[1]};
        if (!(std::hypot(lean[0], lean[1]) <= kTailLean))
            continue;
        const std::array<double, 2> g = el.corrected(levelledTail[i]);
        const double r = std::hypot(g[0], g[1]);
        if (!(r > 0.0) || noTurnSample(levelledTail[i], r, verticalOffs[std::size_t(i)], i >= staying, fieldH))
            continue;
        const double ex = g[0] / r, ey = g[1] / r;
        const std::array<double, 2> by = leanShift(lean, g, z, el, fieldZ);
        const double along = ex * (el.W[0][0] * by[0] + el.W[0][1] * by[1]) + ey * (el.W[1][0] * by[0] + el.W[1][1] * by[1]);
        rows.push_back({r - fieldH - along, lean[0], lean[1], ex, ey, i, verticalFromLevel(levelledTail[i], own, el, z, fieldZ)});
        // Its place along the circle as a level device would have measured it.
        const double sx = el.W[0][0] * by[0] + el.W[0][1] * by[1], sy = el.W[1][0] * by[0] + el.W[1][1] * by[1];
        angles.push_back(std::atan2(g[1] - sy, g[0] - sx));
    }
    const int m = int(rows.size());
    lastStep(rows, angles, t, el, fieldH, ownJump, &out);
    if (m < 2 * kFewestInTail)
        return out;
    // The base: the offset and each lean times 1, cos and sin of the angle, and the second order
    // where the tail asks for it beyond what noise makes of three terms. The lean as its
    // neighbours show it (the sample itself left out; a gap where samples lean beyond kTailLean
    // parts the stretches): levelled with its own angles a little off, a sample moves by the
    // vertical field times their noise, and a term in its own lean takes that noise's coupling
    // (the vertical field) for the true lean's (what the iron couples): a device that steadies, is
    // put down or leans at the end changes its true lean there, and the levelled samples do not
    // follow, so the step would take up what that term predicts.
    QList<int> rowAt;
    rowAt.reserve(m);
    for (const TailRow& w : rows)
        rowAt.append(w.at);
    const std::vector<double> nx = neighboursMean(m, kLeanNeighbours, [&](int i) { return rows[std::size_t(i)].lx; }, &rowAt);
    const std::vector<double> ny = neighboursMean(m, kLeanNeighbours, [&](int i) { return rows[std::size_t(i)].ly; }, &rowAt);
    constexpr int kTerms = 10, kFirstOrder = 7;
    const auto rowOf = [&](int i, double* x) {
        const TailRow& w = rows[std::size_t(i)];
        const double px = nx[std::size_t(i)], py = ny[std::size_t(i)];
        const double all[kTerms] = {1.0, px, py, px * w.c, px * w.s, py * w.c, py * w.s, px * px, py * py, px * py};
        std::copy(all, all + kTerms, x);
    };
    std::vector<double> distances(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        distances[std::size_t(i)] = rows[std::size_t(i)].r;
    const auto leftOf = [&](const Regressors& X) {
        double rss = 0.0;
        for (double v : X.residuals(distances))
            rss += v * v;
        return rss;
    };
    Regressors first = regressors(m, kFirstOrder, 1, [&](int i, double* x) {
        double all[kTerms];
        rowOf(i, all);
        std::copy(all, all + kFirstOrder, x);
    });
    if (!first.known)
        return out;
    Regressors curved = regressors(m, kTerms, 1, rowOf);
    const Regressors* X = &first;
    if (curved.known && curved.cols > first.cols && m - curved.cols > kFewestInTail) {
        const double a = leftOf(first), b = leftOf(curved), k = double(curved.cols - first.cols);
        const double spread2 = b / double(m - curved.cols);
        if (spread2 > 0.0 && (a - b) / spread2 > k + 4.0 * std::sqrt(2.0 * k))
            X = &curved;
    }
    const std::vector<double> r = X->residuals(distances);
    const int p = X->cols;
    // Each split's reduction of the sum of squares from the tail's sums: the step's column is 1
    // from the split on; the base's rows are whitened, so what they leave of it is its count less
    // the squares of the sums of their rows over the tail after the split.
    std::vector<double> sums(static_cast<std::size_t>(p), 0.0);
    double sr = 0.0, best = 0.0, bestLeft = 0.0, bestSum = 0.0;
    int bestFrom = -1;
    for (int i = m - 1; i >= kFewestInTail; --i) {
        const double* x = X->row(i);
        for (int k = 0; k < p; ++k)
            sums[std::size_t(k)] += x[k];
        sr += r[std::size_t(i)];
        if (m - i < kFewestInState)
            continue;
        double left = double(m - i);
        for (double v : sums)
            left -= v * v;
        if (!(left > 1e-9 * double(m - i)))
            continue;
        const double w = sr * sr / left;
        if (w > best) {
            best = w;
            bestLeft = left;
            bestSum = sr;
            bestFrom = i;
        }
    }
    if (bestFrom < 0)
        return out;
    // Judged against the noise the base and the step leave (a step left in the residuals would
    // read as their own slow wander).
    std::vector<double> withStep = X->residuals([&] {
        std::vector<double> v = distances;
        for (int i = bestFrom; i < m; ++i)
            v[std::size_t(i)] -= bestSum / bestLeft;
        return v;
    }());
    double rss = 0.0;
    for (double v : withStep)
        rss += v * v;
    const double s2 = rss / double(std::max(m - p - 1, 1)) * magfit::correlationFactor(withStep);
    if (!(s2 > 0.0) || !(best / s2 > kEndSeen))
        return out;
    // The angle the samples after the step show.
    double cx = 0.0, cy = 0.0;
    for (int i = bestFrom; i < m; ++i) {
        cx += rows[std::size_t(i)].c;
        cy += rows[std::size_t(i)].s;
    }
    const double cn = std::hypot(cx, cy);
    if (!(cn > 0.0))
        return out;
    cx /= cn;
    cy /= cn;
    const double d = bestSum / bestLeft, sd = std::sqrt(s2 / bestLeft);
    out.found = true;
    out.from = rows[std::size_t(bestFrom)].at;
    out.move = levelledMove(el, d * cx, d * cy);
    out.noise = levelledMove(el, sd * cx, sd * cy);
    return out;
}


void endStepBeyondNoise(const EndStep& step, int searched, int count, const LevelledHardIron& movedBy,
                        const HeadingProbe& probe, std::vector<double>* seenOut)
{
    if (!step.found)
        return;
    std::vector<double>& seen = *seenOut;
    std::vector<double> gone(std::size_t(searched), 0.0);
    double mean = 0.0;
    for (int i = step.from; i < searched; ++i)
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

void tailStepBeyondNoise(const TailStep& step, int tailFrom, int count, const QList<int>* at,
                         const LevelledHardIron& movedBy, const HeadingProbe& probe, std::vector<double>* seenOut)
{
    std::vector<double>& seen = *seenOut;
    if (step.found) {
        const int stepAt = tailFrom + step.from;
        double mean = 0.0;
        for (int i = 0; i < count && at && i < at->size(); ++i)
            mean += (*at)[i] >= stepAt ? 1.0 / count : 0.0;
        const double share = 1.0 - mean;
        const Moved counted = movedBy(share * step.move[0], share * step.move[1]);
        const std::vector<double> expected = probe.variance({movedBy(share * step.noise[0], share * step.noise[1])});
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
    if (step.lastFound) {
        const Moved counted = movedBy(step.lastMove[0], step.lastMove[1]);
        const std::vector<double> expected = probe.variance({movedBy(step.lastNoise[0][0], step.lastNoise[0][1]),
                                                             movedBy(step.lastNoise[1][0], step.lastNoise[1][1])});
        for (std::size_t a = 0; a < seen.size(); ++a) {
            const double c = probe.change(a, counted);
            const double excess = c * c - kBeyondNoise * expected[a];
            if (std::isfinite(excess) && excess > 0.0)
                seen[a] = std::max(seen[a], excess);
        }
    }
}

} // namespace magverdict
