// The samples of a run no field of the run can give (spoiltsamples.h).

#include "magcal/spoiltsamples.h"

#include "magcal/magfitsteps.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace magfit {

Span turnSpan(const QList<double>& values, double gap, const std::vector<std::uint8_t>* skip)
{
    std::vector<double> v;
    v.reserve(std::size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double x = values[i];
        if (std::isfinite(x) && !(skip && std::size_t(i) < skip->size() && (*skip)[std::size_t(i)] != 0))
            v.push_back(x);
    }
    if (v.empty())
        return {};
    const std::size_t n = v.size();
    if (n < 3) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return {*lo, *hi};
    }
    // The outer values at each end, in order: v[0..outer] and v[n-1-outer..n-1].
    const std::size_t outer = std::min(n / 10 + 1, (n - 1) / 2);
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(outer), v.end());
    std::sort(v.begin(), v.begin() + std::ptrdiff_t(outer));
    const std::size_t top = n - 1 - outer;
    if (top > outer)
        std::nth_element(v.begin() + std::ptrdiff_t(outer) + 1, v.begin() + std::ptrdiff_t(top), v.end());
    std::sort(v.begin() + std::ptrdiff_t(top) + 1, v.end());
    std::size_t lo = 1, hi = n - 2;
    for (std::size_t i = outer; i >= 1; --i)
        if (v[i] - v[i - 1] > gap) {
            lo = std::max(lo, i);
            break;
        }
    for (std::size_t i = top; i + 1 < n; ++i)
        if (v[i + 1] - v[i] > gap) {
            hi = std::min(hi, i);
            break;
        }
    return {v[lo], v[hi]};
}

int SpoiltSamples::counted(Spoilt why) const
{
    return int(std::count(kind.begin(), kind.end(), std::uint8_t(why)));
}

namespace {

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

double quantileOf(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    const auto at = v.begin() + std::ptrdiff_t(std::clamp(q, 0.0, 1.0) * double(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// The least-squares solution of rows . x = 1 from the sums of their products (n terms, n <= 9),
// by elimination with partial pivoting; false where the sums do not determine it.
template <std::size_t N>
bool solveNormal(std::array<std::array<double, N>, N> A, std::array<double, N> b, std::array<double, N>* x)
{
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < N; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k]))
                p = i;
        if (!(std::fabs(A[p][k]) > 1e-12 * std::max(1.0, std::fabs(A[k][k]))))
            return false;
        std::swap(A[k], A[p]);
        std::swap(b[k], b[p]);
        for (std::size_t i = k + 1; i < N; ++i) {
            const double f = A[i][k] / A[k][k];
            for (std::size_t j = k; j < N; ++j)
                A[i][j] -= f * A[k][j];
            b[i] -= f * b[k];
        }
    }
    for (std::size_t k = N; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < N; ++j)
            s -= A[k][j] * (*x)[j];
        (*x)[k] = s / A[k][k];
    }
    for (double v : *x)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A central quadric p^T A p + 2 g . p = 1 in d dimensions (2 or 3) through points p, and each
// point's normalised radius about its centre (1 on it). Not known where the sums do not determine
// it or it is no ellipse (ellipsoid).
template <int D>
struct CentralQuadric
{
    static constexpr std::size_t kTerms = D == 2 ? 5 : 9;
    bool known = false;
    std::array<std::array<double, D>, D> A{};
    std::array<double, D> centre{};
    double k = 0.0;

    static std::array<double, kTerms> termsOf(const std::array<double, D>& p)
    {
        if constexpr (D == 2)
            return {p[0] * p[0], p[1] * p[1], 2 * p[0] * p[1], 2 * p[0], 2 * p[1]};
        else
            return {p[0] * p[0], p[1] * p[1], p[2] * p[2], 2 * p[0] * p[1], 2 * p[0] * p[2],
                    2 * p[1] * p[2], 2 * p[0],        2 * p[1],        2 * p[2]};
    }

    template <typename PointAt>
    CentralQuadric(int n, const PointAt& pointAt, const std::vector<char>& use)
    {
        std::array<std::array<double, kTerms>, kTerms> S{};
        std::array<double, kTerms> t{};
        int used = 0;
        for (int i = 0; i < n; ++i) {
            if (!use[std::size_t(i)])
                continue;
            const std::array<double, kTerms> r = termsOf(pointAt(i));
            for (std::size_t a = 0; a < kTerms; ++a) {
                t[a] += r[a];
                for (std::size_t b = a; b < kTerms; ++b)
                    S[a][b] += r[a] * r[b];
            }
            ++used;
        }
        if (used < 3 * int(kTerms))
            return;
        for (std::size_t a = 0; a < kTerms; ++a)
            for (std::size_t b = 0; b < a; ++b)
                S[a][b] = S[b][a];
        std::array<double, kTerms> q{};
        if (!solveNormal(S, t, &q))
            return;
        std::array<double, D> g{};
        if constexpr (D == 2) {
            A = {{{q[0], q[2]}, {q[2], q[1]}}};
            g = {q[3], q[4]};
            const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
            if (!(A[0][0] > 0.0 && det > 0.0))
                return;
            centre = {-(A[1][1] * g[0] - A[0][1] * g[1]) / det, -(-A[1][0] * g[0] + A[0][0] * g[1]) / det};
        } else {
            A = {{{q[0], q[3], q[4]}, {q[3], q[1], q[5]}, {q[4], q[5], q[2]}}};
            g = {q[6], q[7], q[8]};
            const double m2 = A[0][0] * A[1][1] - A[0][1] * A[1][0];
            const double det = det3(A);
            if (!(A[0][0] > 0.0 && m2 > 0.0 && det > 0.0))
                return;
            const Vec3 c = multiply(inverse3(A), Vec3{g[0], g[1], g[2]});
            centre = {-c[0], -c[1], -c[2]};
        }
        double cAc = 0.0;
        for (int a = 0; a < D; ++a)
            for (int b = 0; b < D; ++b)
                cAc += centre[std::size_t(a)] * A[std::size_t(a)][std::size_t(b)] * centre[std::size_t(b)];
        k = 1.0 + cAc;
        known = k > 0.0 && std::isfinite(k);
    }

    double radius(const std::array<double, D>& p) const
    {
        double s = 0.0;
        for (int a = 0; a < D; ++a)
            for (int b = 0; b < D; ++b)
                s += (p[std::size_t(a)] - centre[std::size_t(a)]) * A[std::size_t(a)][std::size_t(b)]
                     * (p[std::size_t(b)] - centre[std::size_t(b)]);
        return std::sqrt(std::max(0.0, s / k));
    }
};

// Distances from a band of radii: 0 within the band of the candidates' 5th to 95th percentiles,
// else how far beyond it (in the radii's unit).
struct RadiusBand
{
    double lo = 0.0, hi = 0.0;
    RadiusBand(const std::vector<double>& radius, const std::vector<char>& use)
    {
        std::vector<double> r;
        for (std::size_t i = 0; i < radius.size(); ++i)
            if (use[i])
                r.push_back(radius[i]);
        lo = quantileOf(r, 0.05);
        hi = quantileOf(r, 0.95);
    }
    double off(double r) const { return r > hi ? r - hi : r < lo ? lo - r : 0.0; }
};

} // namespace

double gridStep(const QList<double>& values, const std::vector<std::uint8_t>& skip)
{
    std::vector<double> v;
    v.reserve(std::size_t(values.size()));
    double largest = 0.0;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (std::isfinite(values[i]) && !(std::size_t(i) < skip.size() && skip[std::size_t(i)] != 0)) {
            v.push_back(values[i]);
            largest = std::max(largest, std::fabs(values[i]));
        }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    if (v.size() < kGridValues)
        return 0.0;
    double step = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < v.size(); ++i)
        step = std::min(step, v[i] - v[i - 1]);
    // (Sums and products of a step in doubles: whole within a millionth of a step, or rounding.)
    const double tolerance = std::max(1e-6 * step, 1e-12 * largest);
    std::size_t whole = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double d = v[i] - v[i - 1];
        whole += std::fabs(d - step * std::round(d / step)) <= tolerance ? 1 : 0;
    }
    return step > 0.0 && std::isfinite(step) && double(whole) >= kGridShare * double(v.size() - 1) ? step : 0.0;
}

SpoiltSamples spoiltSamples(const RunSamples& run, RunShape shape, double fieldT)
{
    const int n = int(std::min({run.x.size(), run.y.size(), run.z.size(), run.pitch.size(), run.roll.size()}));
    SpoiltSamples out;
    out.kind.assign(std::size_t(run.x.size()), std::uint8_t(Spoilt::None));
    const auto mark = [&out](int i, Spoilt why) {
        if (out.kind[std::size_t(i)] == std::uint8_t(Spoilt::None))
            out.kind[std::size_t(i)] = std::uint8_t(why);
    };
    // By their values alone.
    for (int i = 0; i < n; ++i) {
        const double x = run.x[i], y = run.y[i], z = run.z[i];
        const bool numbers = std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(run.pitch[i])
                             && std::isfinite(run.roll[i])
                             && !(run.heading && i < run.heading->size() && !std::isfinite(run.heading->at(i)));
        if (!numbers)
            mark(i, Spoilt::NotNumber);
        else if (x == 0.0 && y == 0.0 && z == 0.0)
            mark(i, Spoilt::Zero);
        else if (run.fullScale && i < run.fullScale->size() && run.fullScale->at(i) != 0)
            mark(i, Spoilt::FullScale);
    }
    for (qsizetype i = n; i < run.x.size(); ++i)
        mark(int(i), Spoilt::NotNumber);
    const auto live = [&out](int i) { return out.kind[std::size_t(i)] == std::uint8_t(Spoilt::None); };
    // Full scale told by the values where no raw word says it: a sensor swamped holds an axis at the
    // end of its range, one value beyond the field's magnitude, its run's largest (or least), in a
    // share kSwamped of the run or more while the other axes move over a share kFarOff of the field
    // (the device turned on). Then no surface of the run's own tells the samples far: most are
    // spoilt. (A few clipped samples lie off the surface the rest make, and are far below; a coarse
    // sensor repeats its extreme on the grid in a few samples as it turns, and a device dwelling
    // moves no other axis.)
    {
        const std::array<const QList<double>*, 3> axes{&run.x, &run.y, &run.z};
        double reach = fieldT > 0.0 && std::isfinite(fieldT) ? fieldT : 0.0;
        if (!(reach > 0.0)) {
            std::vector<double> m;
            for (int i = 0; i < n; ++i)
                if (live(i))
                    m.push_back(std::sqrt(run.x[i] * run.x[i] + run.y[i] * run.y[i] + run.z[i] * run.z[i]));
            reach = m.empty() ? 0.0 : medianOf(m);
        }
        for (std::size_t k = 0; k < 3 && reach > 0.0; ++k) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (int i = 0; i < n; ++i)
                if (live(i)) {
                    lo = std::min(lo, (*axes[k])[i]);
                    hi = std::max(hi, (*axes[k])[i]);
                }
            for (const double end : {lo, hi}) {
                if (!(std::fabs(end) >= reach))
                    continue;
                int count = 0;
                std::array<double, 3> least{}, most{};
                least.fill(std::numeric_limits<double>::infinity());
                most.fill(-std::numeric_limits<double>::infinity());
                for (int i = 0; i < n; ++i)
                    if (live(i) && (*axes[k])[i] == end) {
                        ++count;
                        for (std::size_t o = 0; o < 3; ++o) {
                            least[o] = std::min(least[o], (*axes[o])[i]);
                            most[o] = std::max(most[o], (*axes[o])[i]);
                        }
                    }
                bool moved = false;
                for (std::size_t o = 0; o < 3; ++o)
                    moved = moved || (o != k && most[o] - least[o] > kFarOff * reach);
                if (count >= kHeldAtEnd && double(count) >= kSwamped * double(n) && moved)
                    for (int i = 0; i < n; ++i)
                        if (live(i) && (*axes[k])[i] == end)
                            mark(i, Spoilt::FullScale);
            }
        }
    }

    // The vectors the surface is fitted to: levelled for a level turn.
    std::vector<Vec3> v(std::size_t(n), Vec3{});
    for (int i = 0; i < n; ++i) {
        if (!live(i))
            continue;
        const Vec3 m{run.x[i], run.y[i], run.z[i]};
        v[std::size_t(i)] = shape == RunShape::LevelTurn
                                ? multiply(levelling(degToRad(run.pitch[i]), degToRad(run.roll[i])), m)
                                : m;
    }
    int liveCount = 0;
    std::vector<double> magnitude;
    for (int i = 0; i < n; ++i)
        if (live(i)) {
            ++liveCount;
            magnitude.push_back(length3(v[std::size_t(i)]));
        }
    double scale = fieldT > 0.0 && std::isfinite(fieldT) ? fieldT : medianOf(magnitude);
    if (liveCount < 3 || !(scale > 0.0)) {
        out.count = n - liveCount + int(run.x.size() - n);
        return out;
    }

    // At first sight: within each axis's span of the run (beyond a gap of kFarOff of the field, a
    // value is no turn's).
    const double gap = kFarOff * scale;
    std::array<Span, 3> span;
    for (int a = 0; a < 3; ++a) {
        QList<double> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = v[std::size_t(i)][std::size_t(a)];
        span[std::size_t(a)] = turnSpan(values, gap, &out.kind);
    }
    std::vector<char> use(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        bool inside = live(i);
        for (int a = 0; a < 3 && inside; ++a) {
            const double c = v[std::size_t(i)][std::size_t(a)];
            inside = c >= span[std::size_t(a)].lo - gap && c <= span[std::size_t(a)].hi + gap;
        }
        use[std::size_t(i)] = inside;
    }
    const Vec3 middle{(span[0].lo + span[0].hi) / 2, (span[1].lo + span[1].hi) / 2, (span[2].lo + span[2].hi) / 2};

    // Each sample's distance from the run's surface, a share of the field's magnitude.
    std::vector<double> off(std::size_t(n), 0.0);
    // (Where the samples do not determine the surface, a value repeated on an axis tells nothing.)
    bool surfaceKnown = true;
    if (shape == RunShape::Still) {
        std::array<std::vector<double>, 3> axes;
        for (int i = 0; i < n; ++i)
            if (use[std::size_t(i)])
                for (int a = 0; a < 3; ++a)
                    axes[std::size_t(a)].push_back(v[std::size_t(i)][std::size_t(a)]);
        const Vec3 c{medianOf(axes[0]), medianOf(axes[1]), medianOf(axes[2])};
        for (int i = 0; i < n; ++i) {
            const Vec3& p = v[std::size_t(i)];
            off[std::size_t(i)] = length3(Vec3{p[0] - c[0], p[1] - c[1], p[2] - c[2]}) / scale;
        }
    } else if (shape == RunShape::Tumble) {
        const auto pointAt = [&](int i) {
            const Vec3& p = v[std::size_t(i)];
            return std::array<double, 3>{(p[0] - middle[0]) / scale, (p[1] - middle[1]) / scale,
                                         (p[2] - middle[2]) / scale};
        };
        const CentralQuadric<3> q(n, pointAt, use);
        surfaceKnown = q.known;
        std::vector<double> radius(std::size_t(n), 0.0);
        for (int i = 0; i < n; ++i)
            radius[std::size_t(i)] = q.known ? q.radius(pointAt(i)) : length3(Vec3{pointAt(i)[0], pointAt(i)[1], pointAt(i)[2]});
        const RadiusBand band(radius, use);
        for (int i = 0; i < n; ++i)
            off[std::size_t(i)] = q.known ? std::fabs(radius[std::size_t(i)] - 1.0) : band.off(radius[std::size_t(i)]);
    } else {
        // A level turn: the levelled horizontal ellipse, and the levelled vertical about the plane
        // it lies in (soft iron couples the horizontal field into the vertical axis: around the
        // turn the vertical moves with the horizontal components), or about its median where the
        // samples fix no plane.
        std::vector<double> up;
        Mat3 normal{};
        Vec3 right{};
        for (int i = 0; i < n; ++i)
            if (use[std::size_t(i)]) {
                const Vec3& p = v[std::size_t(i)];
                up.push_back(p[2]);
                const double row[3] = {1.0, (p[0] - middle[0]) / scale, (p[1] - middle[1]) / scale};
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b)
                        normal[std::size_t(a)][std::size_t(b)] += row[a] * row[b];
                    right[std::size_t(a)] += row[a] * (p[2] - middle[2]);
                }
            }
        const double median = medianOf(up);
        const Vec3 plane = solve3(normal, right);
        // (A singular system solves to zeros.)
        const bool planeKnown = up.size() >= 6 && (plane[0] != 0.0 || plane[1] != 0.0 || plane[2] != 0.0);
        const auto vertical = [&](const Vec3& p) {
            return planeKnown ? middle[2] + plane[0] + plane[1] * (p[0] - middle[0]) / scale
                                    + plane[2] * (p[1] - middle[1]) / scale
                              : median;
        };
        const auto pointAt = [&](int i) {
            const Vec3& p = v[std::size_t(i)];
            return std::array<double, 2>{(p[0] - middle[0]) / scale, (p[1] - middle[1]) / scale};
        };
        const CentralQuadric<2> q(n, pointAt, use);
        surfaceKnown = q.known;
        std::vector<double> radius(std::size_t(n), 0.0), across;
        for (int i = 0; i < n; ++i) {
            const std::array<double, 2> p = pointAt(i);
            radius[std::size_t(i)] = q.known ? q.radius(p) : std::hypot(p[0], p[1]);
            if (use[std::size_t(i)]) {
                const std::array<double, 2> c = q.known ? q.centre : std::array<double, 2>{0.0, 0.0};
                across.push_back(std::hypot(p[0] - c[0], p[1] - c[1]));
            }
        }
        // The horizontal radius, a share of the field's magnitude.
        const double horizontal = medianOf(across);
        const RadiusBand band(radius, use);
        for (int i = 0; i < n; ++i) {
            const double r = radius[std::size_t(i)];
            const double h = q.known ? std::fabs(r - 1.0) * horizontal : band.off(r);
            off[std::size_t(i)] = std::hypot(h, (v[std::size_t(i)][2] - vertical(v[std::size_t(i)])) / scale);
        }
    }

    // Stuck: a stretch repeating one value on an axis with a sample of it off the surface beyond
    // its noise (the run's distances from it: half-normal, their median 0.674 of a deviation).
    std::vector<double> usedOff;
    for (int i = 0; i < n; ++i)
        if (use[std::size_t(i)])
            usedOff.push_back(off[std::size_t(i)]);
    const double sd = medianOf(usedOff) / 0.6745;
    // (A device held still repeats what it reads: an axis stuck there reads its field, unless it is
    // far off, at full scale.)
    const double stuckBeyond = shape == RunShape::Still ? kFarOff : std::max(kStuckNoise * sd, kStuckOff);
    const std::array<const QList<double>*, 3> raw{&run.x, &run.y, &run.z};
    // A level turn's axes go on smoothly in time: a stuck stretch, while another axis moves beyond
    // its noise over it (the device turns), leaves the line its neighbours on either side make
    // beyond the axis's noise, as the rest of the run
    // keeps within it. An axis held still, or on a coarse grid, keeps to its line; a device
    // dwelling moves no axis. (Over a longer stretch the line tells nothing: the wobble of a hand
    // moves the vertical axis back and forth about a value it repeats.)
    // How far off its neighbours' line an axis must be to leave it beyond its noise (infinite where
    // too few samples tell the noise).
    // On a sensor's grid the bends take a few values (0, half a step, a step): their median says
    // half a step whatever the noise, and a stuck stretch a few steps off its line stays within ten
    // of it. At the end of a run through many attitudes (`onGrid`), the noise besides the grid is
    // told by the bends' spread less the grid's own (a step's square over twelve a sample), and an
    // axis leaves its line beyond that noise and a step. (A level turn's line between the
    // neighbours of a stretch is judged by the median still: a turn that stops at once bends its
    // axes there by a step or two.)
    const auto bendBeyond = [&](std::size_t k, bool onGrid) {
        std::vector<double> bend;
        for (int i = 1; i + 1 < n; ++i)
            if (live(i - 1) && live(i) && live(i + 1))
                bend.push_back(std::fabs((*raw[k])[i] - ((*raw[k])[i - 1] + (*raw[k])[i + 1]) / 2));
        if (bend.size() < 5)
            return std::numeric_limits<double>::infinity();
        const double step = onGrid ? gridStep(*raw[k], out.kind) : 0.0;
        if (step > 0.0) {
            // (The largest fiftieth left out: a stuck stretch's own bends.)
            std::sort(bend.begin(), bend.end());
            const std::size_t kept = bend.size() - bend.size() / 50;
            double squares = 0.0;
            for (std::size_t i = 0; i < kept; ++i)
                squares += bend[i] * bend[i];
            const double white = std::sqrt(std::max(0.0, squares / double(kept) / 1.5 - step * step / 12.0));
            return std::max(kStuckNoise * white + step, kStuckOff * scale);
        }
        // (The bend of white noise: 1.22 of its deviation.)
        return std::max(kStuckNoise * medianOf(bend) / 0.6745 / 1.2247, kStuckOff * scale);
    };
    std::array<double, 3> lineBeyond, pace{};
    lineBeyond.fill(std::numeric_limits<double>::infinity());
    if (shape == RunShape::LevelTurn)
        for (std::size_t k = 0; k < 3; ++k) {
            lineBeyond[k] = bendBeyond(k, false);
            std::vector<double> step;
            for (int i = 0; i + 1 < n; ++i)
                if (live(i) && live(i + 1))
                    step.push_back(std::fabs((*raw[k])[i + 1] - (*raw[k])[i]));
            pace[k] = step.empty() ? 0.0 : quantileOf(step, 0.9);
        }
    const auto othersMove = [&](std::size_t k, int from, int to) {
        for (std::size_t o = 0; o < 3; ++o) {
            if (o == k)
                continue;
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (int i = from; i < to; ++i) {
                lo = std::min(lo, (*raw[o])[i]);
                hi = std::max(hi, (*raw[o])[i]);
            }
            if (hi - lo > lineBeyond[o])
                return true;
        }
        return false;
    };
    // A run through many attitudes, at its very end: a stretch that runs to the last sample has no
    // neighbour after it, and a few samples barely leave the surface. Its axis held one value while
    // the line of the samples before it says it moved on beyond the axis's noise (a smooth turn
    // keeps to that line over a few samples), and another axis moved beyond its own: stuck. A
    // device come to rest moves no axis; values on a coarse grid repeat where the axis turns back.
    std::array<double, 3> endBeyond;
    endBeyond.fill(std::numeric_limits<double>::infinity());
    int lastLive = -1;
    for (int i = 0; i < n; ++i)
        if (live(i))
            lastLive = i;
    if (shape == RunShape::Tumble)
        for (std::size_t k = 0; k < 3; ++k)
            endBeyond[k] = bendBeyond(k, true);
    // How an axis goes on over [from, to) from the line of the `before` samples before it: how far
    // it leaves the line, how far those keep to it, how far it moves.
    struct OnLine
    {
        double left = 0.0, kept = 0.0, moved = 0.0;
    };
    const auto onLine = [&](std::size_t k, int from, int to, int before) {
        // (A parabola: over a dozen samples a turning device bends every axis.)
        const QList<double>& x = *raw[k];
        Mat3 N{};
        Vec3 r{};
        for (int i = from - before; i < from; ++i) {
            const double j = double(i - from) / before;
            const double p[3] = {1.0, j, j * j};
            for (int a = 0; a < 3; ++a) {
                r[std::size_t(a)] += p[a] * x[i];
                for (int c = 0; c < 3; ++c)
                    N[std::size_t(a)][std::size_t(c)] += p[a] * p[c];
            }
        }
        const Vec3 q = multiply(inverse3(N), r);
        const auto line = [&](int i) {
            const double j = double(i - from) / before;
            return q[0] + q[1] * j + q[2] * j * j;
        };
        OnLine o;
        for (int i = from - before; i < from; ++i)
            o.kept = std::max(o.kept, std::fabs(x[i] - line(i)));
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int i = from; i < to; ++i) {
            o.left = std::max(o.left, std::fabs(x[i] - line(i)));
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
        o.moved = hi - lo;
        return o;
    };
    // The curve the samples on both sides of [from, to) make together (a cubic over up to `count`
    // live samples each side, with a jump between the sides: the iron may have stepped there), and
    // how far the stretch leaves it at the level of either side, the nearer; how far those keep to
    // it. None where a side has fewer than kStuckSide samples, or one not live. (On a coarse grid
    // an axis repeats its value where it turns back, off its two neighbours' line by the curve's
    // sag, and where the iron steps by a few steps of the grid: neither leaves this curve. A stuck
    // axis does, as the device turns on.)
    const auto acrossLine = [&](std::size_t k, int from, int to, int count) -> std::optional<OnLine> {
        const int before = std::min(count, from), after = std::min(count, n - to);
        if (before < kStuckSide || after < kStuckSide)
            return std::nullopt;
        for (int i = from - before; i < to + after; ++i)
            if ((i < from || i >= to) && !live(i))
                return std::nullopt;
        const QList<double>& x = *raw[k];
        const double mid = 0.5 * (from + to - 1), half = 0.5 * (to - from) + count;
        const auto terms = [&](int i, double* a) {
            const double j = (i - mid) / half;
            a[0] = 1.0;
            a[1] = j;
            a[2] = j * j;
            a[3] = j * j * j;
            a[4] = i >= to ? 1.0 : 0.0;
        };
        magfit::LeastSquares ls(before + after, 5);
        int row = 0;
        for (int i = from - before; i < to + after; ++i) {
            if (i >= from && i < to)
                continue;
            terms(i, ls.row(row));
            ls.rhs(row++) = x[i];
        }
        const std::vector<double> q = ls.solve();
        if (!ls.fullRank() || q.size() != 5)
            return std::nullopt;
        const auto line = [&](int i, bool stepped) {
            double a[5];
            terms(i, a);
            a[4] = stepped ? 1.0 : 0.0;
            double v = 0.0;
            for (int c = 0; c < 5; ++c)
                v += a[c] * q[std::size_t(c)];
            return v;
        };
        OnLine o;
        for (int i = from - before; i < to + after; ++i)
            if (i < from || i >= to)
                o.kept = std::max(o.kept, std::fabs(x[i] - line(i, i >= to)));
        double first = 0.0, second = 0.0;
        for (int i = from; i < to; ++i) {
            first = std::max(first, std::fabs(x[i] - line(i, false)));
            second = std::max(second, std::fabs(x[i] - line(i, true)));
        }
        o.left = std::min(first, second);
        return o;
    };
    const auto leavesAcross = [&](std::size_t k, int from, int to) {
        const std::optional<OnLine> o = acrossLine(k, from, to, std::max(2 * (to - from), 12));
        return !o || o->left > std::max(lineBeyond[k], 3.0 * o->kept);
    };
    // Stuck: the axis leaves its line, the others keep to theirs (the device turned on as before:
    // one come to rest leaves every line), one of them moving beyond its noise.
    const auto stuckAtTheEnd = [&](std::size_t k, int from, int to) {
        const int length = to - from;
        const int before = std::max(3 * length, 12);
        if (!std::isfinite(endBeyond[k]) || length < 3 || length > kStuckLine || to != lastLive + 1 || from - before < 0)
            return false;
        for (int i = from - before; i < to; ++i)
            if (!live(i))
                return false;
        const OnLine self = onLine(k, from, to, before);
        // (Or it repeats its value more times than the axis ever does by chance: off a grid coarser
        // than its noise an axis turning on repeats a value seldom, and the chance of so many
        // repeats in a row, at most one in a thousand runs, is told by how often it repeats along
        // the rest of the run.)
        int pairs = 0, repeats = 0;
        for (int i = 0; i + 1 < from; ++i)
            if (live(i) && live(i + 1)) {
                ++pairs;
                repeats += (*raw[k])[i] == (*raw[k])[i + 1] ? 1 : 0;
            }
        const double chance = double(repeats + 1) / double(pairs + 2);
        const bool seldom = std::pow(chance, double(length - 1)) * double(n) < kRepeatsUnlikely;
        if (!(self.left > std::max(endBeyond[k], 3.0 * self.kept)) && !seldom)
            return false;
        bool moving = false;
        for (std::size_t o = 0; o < 3; ++o) {
            if (o == k)
                continue;
            const OnLine other = onLine(o, from, to, before);
            if (!std::isfinite(endBeyond[o]) || other.left > std::max(endBeyond[o], 3.0 * other.kept))
                return false;
            moving = moving || other.moved > endBeyond[o] / 2;
        }
        return moving;
    };
    for (std::size_t k = 0; k < 3; ++k) {
        const QList<double>* axis = raw[k];
        if (!surfaceKnown)
            break;
        const auto value = [&](int i) { return (*axis)[i]; };
        const auto offLine = [&](int from, int to) {
            // The live samples either side of the stretch that make the line (at the run's ends
            // no line: the two beyond it on a coarse grid would throw it anywhere).
            const int a = from - 1, b = to;
            if (a < 0 || b >= n || !live(a) || !live(b) || to - from > kStuckLine)
                return 0.0;
            // (Neighbours further apart than the axis moves at its fast pace make no line: the
            // device turned fast there, or dwelt and then went on.)
            if (std::fabs(value(b) - value(a)) > 2.0 * pace[k] * (b - a))
                return 0.0;
            double most = 0.0;
            for (int i = from; i < to; ++i)
                most = std::max(most, std::fabs(value(i) - (value(a) + (value(b) - value(a)) * (i - a) / (b - a))));
            return most;
        };
        int from = 0;
        while (from < n) {
            int to = from + 1;
            while (to < n && live(from) && live(to) && (*axis)[to] == (*axis)[from])
                ++to;
            if (to - from >= 2) {
                // Off the surface by its own samples: among samples within the turn's span, one
                // beyond it (a magnet, another axis at full scale) is off by another axis, and is
                // judged alone below; a stretch all beyond it by its own.
                bool within = false;
                for (int i = from; i < to; ++i)
                    within = within || use[std::size_t(i)];
                double most = 0.0;
                for (int i = from; i < to; ++i)
                    if (use[std::size_t(i)] || !within)
                        most = std::max(most, off[std::size_t(i)]);
                if (!(most <= stuckBeyond)
                    || (std::isfinite(lineBeyond[k]) && offLine(from, to) > lineBeyond[k] && othersMove(k, from, to)
                        && leavesAcross(k, from, to))
                    || stuckAtTheEnd(k, from, to)) {
                    for (int i = from; i < to; ++i)
                        mark(i, Spoilt::Stuck);
                }
            }
            from = to;
        }
    }

    // Far: alone, or in a stretch the field comes back from (a stretch lasts while its samples stay
    // off beyond a quarter of how far is far: a magnet passing comes and goes through samples less
    // far off). A stretch of two or more that runs to the run's end is a field the device keeps.
    // Off the ellipsoid of a run through many attitudes, or the point of a device held still, a
    // sample is far already beyond kJumpNoise of the run's own noise (and kJumpOff of the field);
    // a level turn's levelled vertical moves with every lean, and only kFarOff is far there.
    // (A stretch does not run on through samples no further off than the run's own keep: a turn
    // on a rolling boat with strong iron lies off its level surface by a twelfth of the field.)
    const double farOff =
        shape == RunShape::LevelTurn ? kFarOff : std::min(kFarOff, std::max(kJumpNoise * sd, kJumpOff));
    const double back = std::min(farOff, std::max(farOff / 4, kOwnNoise * sd));
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (live(i))
            last = i;
    int i = 0;
    while (i < n) {
        if (!live(i) || !(off[std::size_t(i)] > back)) {
            ++i;
            continue;
        }
        std::vector<int> stretch;
        int far = 0;
        int j = i;
        for (; j < n; ++j) {
            if (!live(j))
                continue;
            if (!(off[std::size_t(j)] > back))
                break;
            stretch.push_back(j);
            far += off[std::size_t(j)] > farOff ? 1 : 0;
        }
        const bool toTheEnd = stretch.back() == last;
        if (far > 0 && (stretch.size() == 1 || !toTheEnd))
            for (int k : stretch)
                mark(k, Spoilt::Far);
        i = j;
    }

    // A lone jump across the ellipsoid of a run through many attitudes moves a sample along it as
    // much as off it: the sample apart from the line its neighbours make (the first and the last
    // from the line of the next two) beyond kJumpNoise of how far the run's samples are from
    // theirs, and kJumpOff of the field, and half as far again as either neighbour is (a neighbour of a
    // jump is half as far from its own line), is far.
    // A level turn's levelled vectors go on as smoothly in time (the reported angles level them,
    // the wobble of a hand or a boat's roll is slow beside the samples), and its surface, fitted
    // loosely, tells a spike of a few thousand nT on one axis nothing (along the circle it stays on
    // it); its neighbours in time tell it, beyond kLevelJumpNoise and kLevelJumpOff. The last
    // sample has a neighbour on one side only: moved along the turn it is as well the iron's step
    // that the device keeps, and it is a lone jump only beyond kJumpOff, off the turn's surface by
    // kJumpOff more than the one before it. At the run's ends a lone jump is told from a step of
    // the iron that stays (the last two samples moved alike) by the next sample in: on the line of
    // the ones beyond it.
    const bool level = shape == RunShape::LevelTurn;
    if ((shape == RunShape::Tumble || level) && n >= 5) {
        std::vector<int> at; // the live samples, in order
        for (int k = 0; k < n; ++k)
            if (live(k))
                at.push_back(k);
        const int m = int(at.size());
        std::vector<double> apart(std::size_t(m), 0.0);
        const auto gap = [&](int a, int b, int c) { // a from the line through b and c (b next to a)
            const Vec3 &p = v[std::size_t(at[std::size_t(a)])], &q = v[std::size_t(at[std::size_t(b)])],
                       &r = v[std::size_t(at[std::size_t(c)])];
            const bool between = (b < a) != (c < a);
            Vec3 d{};
            for (int k = 0; k < 3; ++k)
                d[std::size_t(k)] = p[std::size_t(k)]
                                    - (between ? (q[std::size_t(k)] + r[std::size_t(k)]) / 2
                                               : 2 * q[std::size_t(k)] - r[std::size_t(k)]);
            return length3(d) / scale;
        };
        // a from the line through b and c, carried on to a (b and c on one side of it).
        const auto beyondLine = [&](int a, int b, int c) {
            const Vec3 &p = v[std::size_t(at[std::size_t(a)])], &q = v[std::size_t(at[std::size_t(b)])],
                       &r = v[std::size_t(at[std::size_t(c)])];
            const double t = double(a - b) / double(b - c);
            Vec3 d{};
            for (int k = 0; k < 3; ++k)
                d[std::size_t(k)] = p[std::size_t(k)] - (q[std::size_t(k)] + t * (q[std::size_t(k)] - r[std::size_t(k)]));
            return length3(d) / scale;
        };
        if (m >= 5) {
            apart[0] = gap(0, 1, 2);
            apart[std::size_t(m - 1)] = gap(m - 1, m - 2, m - 3);
            for (int k = 1; k + 1 < m; ++k)
                apart[std::size_t(k)] = gap(k, k - 1, k + 1);
            const double typical = medianOf(apart) / 0.6745;
            const double beyond = std::max(kJumpNoise * typical, kJumpOff);
            const double levelBeyond = std::max(kLevelJumpNoise * typical, kLevelJumpOff);
            // The last sample beside the one before it: where that one is as far from the line of
            // the two before it, the two moved together (a field the device keeps), not one alone.
            const double lastPair = gap(m - 2, m - 3, m - 4);
            // The first and the last sample are held against a line carried on from two samples: a
            // jump of the sample next to them shows there twice over. So the second sample is
            // held against the first as the line of the third and fourth puts it, and the one
            // before the last against the last likewise.
            const double firstPair = gap(1, 2, 3);
            for (int k = 0; k < m; ++k) {
                const double a = apart[std::size_t(k)];
                const double before = k == m - 1 ? std::max(apart[std::size_t(k - 1)], kEndPair * lastPair)
                                      : k == 1   ? beyondLine(0, 2, 3)
                                      : k > 0    ? apart[std::size_t(k - 1)]
                                                 : kEndPair * firstPair;
                const double after = k == m - 2 ? beyondLine(m - 1, m - 3, m - 4)
                                     : k + 1 < m ? apart[std::size_t(k + 1)]
                                                 : 0.0;
                if (!(a > (level && k < m - 1 ? levelBeyond : beyond) && a >= 1.5 * before && a >= 1.5 * after))
                    continue;
                // A lone jump lies in its neighbours' own lines too (half as far); a turn that stops
                // or starts at once bends there, and its neighbours keep to their lines.
                if ((k > 0 && apart[std::size_t(k - 1)] < kJumpSeen * a) || (k + 1 < m && apart[std::size_t(k + 1)] < kJumpSeen * a))
                    continue;
                if (level) {
                    const double near = std::max(k > 0 ? off[std::size_t(at[std::size_t(k - 1)])] : 0.0,
                                                 k + 1 < m ? off[std::size_t(at[std::size_t(k + 1)])] : 0.0);
                    if (k == m - 1 && !(off[std::size_t(at[std::size_t(k)])] > near + kJumpOff))
                        continue;
                }
                mark(at[std::size_t(k)], Spoilt::Far);
            }
            // A level turn's first two or three samples off its surface together, beyond kJumpNoise
            // of the run's own distances and kJumpOff, the field back after them: a magnet taken
            // away, iron that changed and changed back, a reading gone wrong. No sample before
            // them makes a line; the device keeps the field after them.
            if (level && m >= 8) {
                const double startBeyond = std::max(kJumpNoise * sd, kJumpOff);
                for (int k : {3, 2}) {
                    bool apartTogether = true, back = true;
                    for (int j = 0; j < k; ++j)
                        apartTogether = apartTogether && off[std::size_t(at[std::size_t(j)])] > startBeyond;
                    for (int j = k; j < k + 3; ++j)
                        back = back && off[std::size_t(at[std::size_t(j)])] <= startBeyond;
                    if (apartTogether && back) {
                        for (int j = 0; j < k; ++j)
                            mark(at[std::size_t(j)], Spoilt::Far);
                        break;
                    }
                }
            }
        }
    }

    out.count = 0;
    for (std::uint8_t k : out.kind)
        out.count += k != std::uint8_t(Spoilt::None) ? 1 : 0;
    return out;
}

bool headingContradicted(const Mat3& T, const Vec3& b, const Vec3& g, double heading, double pitch, double roll,
                         const Vec3& m)
{
    PMatrix C(3, 3);
    anglesToMatrix(heading, pitch, roll, C);
    const Vec3 f = multiply(T, m);
    const Vec3 c{f[0] + b[0], f[1] + b[1], f[2] + b[2]};
    double e = 0.0, north = 0.0;
    for (int k = 0; k < 3; ++k) {
        e += C(0, k) * c[std::size_t(k)];
        north += C(1, k) * c[std::size_t(k)];
    }
    // The angle between the two horizontals: beyond a right angle where their product is negative.
    const double along = e * g[0] + north * g[1];
    const double across = e * g[1] - north * g[0];
    return std::fabs(std::atan2(across, along)) > kContradicted;
}

} // namespace magfit
