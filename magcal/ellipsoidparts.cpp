// What the parts, the drift and the last samples of a 3D run show (ellipsoidparts.h).

#include "magcal/ellipsoidparts.h"

#include "magcal/fitnoise.h"
#include "magcal/lsqsolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

namespace magverdict {

using magfit::levelling;

namespace {

// A part of a run determines a direction of a result when its noise there stays within
// kPartResolve of heading at every served attitude. A part that sees other attitudes than the
// whole (a run made as separate turns) leaves some directions rough: its data say nothing there,
// and a fit of its own may lie anywhere along them (even turned over) without anything having
// changed. Those directions are not compared.
constexpr double kPartResolve = 1.0 * kPi / 180.0;

// How much worse than the best the last samples may determine the offset in a direction (the
// ratio of their noise along it) for that direction to count: a device held still at the end sees
// one field direction, and the offset along it is left to the noise.
constexpr double kTailDetermines = 300.0;

// The inverse of a symmetric 3 x 3 matrix in the directions it determines (eigenvalues within
// kTailDetermines^2 of the largest), and the projection onto them.
// A sample's two rows' first twelve terms (the correction's nine, the offset's three): the module's
// move and the levelled vertical's, for the corrected vector fi of the offset-free yi, up being l.
template <std::size_t N>
void fieldRows(const Mat3& T, const Vec3& fi, const Vec3& yi, const Vec3& l, double nf, std::array<double, N>& j1,
               std::array<double, N>& j2)
{
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k) {
            j1[std::size_t(3 * a + k)] = fi[std::size_t(a)] * yi[std::size_t(k)] / nf;
            j2[std::size_t(3 * a + k)] = l[std::size_t(a)] * yi[std::size_t(k)];
        }
    for (int k = 0; k < 3; ++k) {
        double t1 = 0.0, t2 = 0.0;
        for (int a = 0; a < 3; ++a) {
            t1 += fi[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)] / nf;
            t2 += l[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)];
        }
        j1[std::size_t(9 + k)] = -t1;
        j2[std::size_t(9 + k)] = -t2;
    }
}

std::pair<Mat3, Mat3> determinedInverse(const Mat3& N)
{
    const magfit::SymmetricEigen e = magfit::symmetricEigen(N);
    const double largest = std::max({e.values[0], e.values[1], e.values[2]});
    Mat3 inverse{}, onto{};
    for (int k = 0; k < 3; ++k) {
        const double v = e.values[std::size_t(k)];
        if (!(largest > 0.0) || !(v * kTailDetermines * kTailDetermines > largest))
            continue;
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) {
                const double outer = e.vectors[std::size_t(a)][std::size_t(k)] * e.vectors[std::size_t(c)][std::size_t(k)];
                inverse[std::size_t(a)][std::size_t(c)] += outer / v;
                onto[std::size_t(a)][std::size_t(c)] += outer;
            }
    }
    return {inverse, onto};
}

} // namespace

// The number of samples in each of `count` parts of n in a row.
std::vector<int> partsOf(int n, int count)
{
    std::vector<int> out;
    for (int k = 0; k < count; ++k)
        out.push_back(n * (k + 1) / count - n * k / count);
    return out;
}

// The levelled vertical of the corrected field, the run's mean.
double levelledVertical(const Mat3& T, const Vec3& h, const QList<Sample>& m)
{
    const int n = int(m.size());
    double vertical = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vec3 up = levelling(m[i][3], m[i][4])[2];
        const Vec3 f = magfit::multiply(T, Vec3{m[i][0] - h[0], m[i][1] - h[1], m[i][2] - h[2]});
        vertical += verticalOf(up, f) / n;
    }
    return vertical;
}

OffsetDrift offsetDrift(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT)
{
    constexpr int P = 13, Q = P + 3;
    OffsetDrift out;
    const int n = int(m.size());
    if (n < 4 * Q)
        return out;
    // A sample's offset-free vector and its corrected one (made again where needed, not stored).
    const auto offsetFree = [&](int i) { return Vec3{m[i][0] - h[0], m[i][1] - h[1], m[i][2] - h[2]}; };
    std::vector<Vec3> up(static_cast<std::size_t>(n));
    double vertical = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vec3 fi = magfit::multiply(T, offsetFree(i));
        up[std::size_t(i)] = levelling(m[i][3], m[i][4])[2];
        vertical += verticalOf(up[std::size_t(i)], fi) / n;
    }
    std::vector<double> N(Q * Q, 0.0), b(Q, 0.0);
    std::vector<double> moduleResiduals, verticalResiduals;
    moduleResiduals.reserve(std::size_t(n));
    verticalResiduals.reserve(std::size_t(n));
    double rr = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vec3 yi = offsetFree(i);
        const Vec3 fi = magfit::multiply(T, yi);
        const Vec3& l = up[std::size_t(i)];
        const double nf = magfit::length3(fi), t = (i + 0.5) / n - 0.5;
        std::array<double, Q> j1{}, j2{};
        fieldRows(T, fi, yi, l, nf, j1, j2);
        for (int k = 0; k < 3; ++k) {
            j1[std::size_t(P + k)] = j1[std::size_t(9 + k)] * t;
            j2[std::size_t(P + k)] = j2[std::size_t(9 + k)] * t;
        }
        j2[12] = -1.0;
        const double r1 = nf - fieldT, r2 = verticalOf(l, fi) - vertical;
        for (int a = 0; a < Q; ++a) {
            b[std::size_t(a)] += j1[std::size_t(a)] * r1 + j2[std::size_t(a)] * r2;
            for (int c = a; c < Q; ++c)
                N[std::size_t(a * Q + c)] += j1[std::size_t(a)] * j1[std::size_t(c)] + j2[std::size_t(a)] * j2[std::size_t(c)];
        }
        rr += r1 * r1 + r2 * r2;
        moduleResiduals.push_back(r1);
        verticalResiduals.push_back(r2);
    }
    for (int a = 0; a < Q; ++a)
        for (int c = 0; c < a; ++c)
            N[std::size_t(a * Q + c)] = N[std::size_t(c * Q + a)];
    std::vector<double> values, vectors;
    magfit::symmetricEigen(Q, N, &values, &vectors);
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, v);
    std::vector<double> solution(Q, 0.0);
    Mat3 unit{};
    double explained = 0.0;
    int rank = 0;
    for (int k = 0; k < Q; ++k) {
        const double lambda = values[std::size_t(k)];
        if (!(lambda > 1e-12 * largest))
            continue;
        double vb = 0.0;
        for (int a = 0; a < Q; ++a)
            vb += vectors[std::size_t(a * Q + k)] * b[std::size_t(a)];
        for (int a = 0; a < Q; ++a)
            solution[std::size_t(a)] -= vectors[std::size_t(a * Q + k)] * vb / lambda;
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c)
                unit[std::size_t(a)][std::size_t(c)] +=
                    vectors[std::size_t((P + a) * Q + k)] * vectors[std::size_t((P + c) * Q + k)] / lambda;
        explained += vb * vb / lambda;
        ++rank;
    }
    const int rows = 2 * n;
    if (!(rows > rank) || !(largest > 0.0))
        return out;
    const double correlation =
        (magfit::correlationFactor(moduleResiduals) + magfit::correlationFactor(verticalResiduals)) / 2.0;
    const double sigma2 = std::max(0.0, rr - explained) / double(rows - rank) * correlation;
    out.drift = Vec3{solution[P], solution[P + 1], solution[P + 2]};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
            out.covariance[std::size_t(a)][std::size_t(c)] = sigma2 * unit[std::size_t(a)][std::size_t(c)];
    const Mat3 inverse = magfit::inverse3(out.covariance);
    const Vec3 w = magfit::multiply(inverse, out.drift);
    const double statistic = w[0] * out.drift[0] + w[1] * out.drift[1] + w[2] * out.drift[2];
    out.seen = std::isfinite(statistic) && statistic > kDriftSeen;
    return out;
}

namespace {

// tailOffset() with the sample `lone` (-1 for none) not in the fit.
TailOffset tailOffsetWithout(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT, int from,
                             double vertical, int lone)
{
    TailOffset out;
    const int n = int(m.size());
    if (n - from < kFewestInTail || from < 0)
        return out;
    // The directions the samples determine: those the field's own change shows (the module's
    // rows) and the levelled vertical's mean. The reported angles' scatter about an attitude held
    // still (a device on a running engine) would show another, made of the angles' noise alone,
    // which the vertical's residuals carry too: an offset fitted along it follows that noise.
    Mat3 shown{};
    Vec3 meanUp{};
    for (int i = from; i < n; ++i) {
        if (i == lone)
            continue;
        const Vec3 up = levelling(m[i][3], m[i][4])[2];
        const Vec3 f = magfit::multiply(T, Vec3{m[i][0] - h[0], m[i][1] - h[1], m[i][2] - h[2]});
        const double nf = magfit::length3(f);
        Vec3 j1{};
        for (int k = 0; k < 3; ++k) {
            meanUp[std::size_t(k)] += up[std::size_t(k)];
            for (int a = 0; a < 3; ++a)
                j1[std::size_t(k)] -= f[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)] / nf;
        }
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c)
                shown[std::size_t(a)][std::size_t(c)] += j1[std::size_t(a)] * j1[std::size_t(c)];
    }
    if (const double nu = magfit::length3(meanUp); nu > 0.0) {
        Vec3 j2{};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                j2[std::size_t(k)] -= meanUp[std::size_t(a)] / nu * T[std::size_t(a)][std::size_t(k)];
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c)
                shown[std::size_t(a)][std::size_t(c)] +=
                    double(n - from - (lone >= from ? 1 : 0)) * j2[std::size_t(a)] * j2[std::size_t(c)];
    }
    const Mat3 within = determinedInverse(shown).second;
    Vec3 x = h;
    Mat3 N{};
    std::vector<double> residuals;
    for (int iteration = 0; iteration < 4; ++iteration) {
        N = Mat3{};
        Vec3 b{};
        residuals.clear();
        for (int i = from; i < n; ++i) {
            if (i == lone)
                continue;
            const Vec3 up = levelling(m[i][3], m[i][4])[2];
            const Vec3 f = magfit::multiply(T, Vec3{m[i][0] - x[0], m[i][1] - x[1], m[i][2] - x[2]});
            const double nf = magfit::length3(f);
            Vec3 j1{}, j2{};
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) {
                    j1[std::size_t(k)] -= f[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)] / nf;
                    j2[std::size_t(k)] -= up[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)];
                }
            const double r1 = nf - fieldT, r2 = verticalOf(up, f) - vertical;
            for (int a = 0; a < 3; ++a) {
                b[std::size_t(a)] += j1[std::size_t(a)] * r1 + j2[std::size_t(a)] * r2;
                for (int c = 0; c < 3; ++c)
                    N[std::size_t(a)][std::size_t(c)] +=
                        j1[std::size_t(a)] * j1[std::size_t(c)] + j2[std::size_t(a)] * j2[std::size_t(c)];
            }
            residuals.push_back(r1);
            residuals.push_back(r2);
        }
        // Fitted, and judged below, within the directions shown.
        N = magfit::multiply(within, magfit::multiply(N, within));
        const Vec3 step = magfit::multiply(determinedInverse(N).first, magfit::multiply(within, b));
        if (!std::isfinite(step[0] + step[1] + step[2]))
            return out;
        for (int k = 0; k < 3; ++k)
            x[std::size_t(k)] -= step[std::size_t(k)];
    }
    // The spread the last samples leave (the last pass's, at the offset before its step: close
    // enough once the steps are small), grown by its correlation along the run.
    double rr = 0.0;
    for (double r : residuals)
        rr += r * r;
    const int rows = int(residuals.size());
    if (rows <= 3)
        return out;
    std::vector<double> module, vert;
    for (int k = 0; k < rows; k += 2) {
        module.push_back(residuals[std::size_t(k)]);
        vert.push_back(residuals[std::size_t(k + 1)]);
    }
    const double sigma2 = rr / double(rows - 3)
                          * (magfit::correlationFactor(module) + magfit::correlationFactor(vert)) / 2.0;
    // Judged in the directions the last samples determine: the move along the others is noise.
    const auto [inverse, onto] = determinedInverse(N);
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
            out.covariance[std::size_t(a)][std::size_t(c)] = sigma2 * inverse[std::size_t(a)][std::size_t(c)];
    out.move = magfit::multiply(onto, Vec3{x[0] - h[0], x[1] - h[1], x[2] - h[2]});
    const Vec3 w = magfit::multiply(N, out.move);
    const double statistic = (w[0] * out.move[0] + w[1] * out.move[1] + w[2] * out.move[2]) / sigma2;
    out.seen = std::isfinite(statistic) && statistic > kDriftSeen;
    return out;
}

} // namespace

TailOffset tailOffset(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT, int from, double vertical)
{
    const TailOffset out = tailOffsetWithout(T, h, m, fieldT, from, vertical, -1);
    if (!out.seen)
        return out;
    // One sample alone never moves the tail: a reading gone wrong (a spike too small to be left
    // out of the run) is the sample furthest from the result, and the move is the rest's; a
    // magnet that comes and stays moves two samples or more.
    int worst = -1;
    double furthest = -1.0;
    for (int i = std::max(from, 0); i < int(m.size()); ++i) {
        const Vec3 up = levelling(m[i][3], m[i][4])[2];
        const Vec3 f = magfit::multiply(T, Vec3{m[i][0] - h[0], m[i][1] - h[1], m[i][2] - h[2]});
        const double e = std::hypot(magfit::length3(f) - fieldT, verticalOf(up, f) - vertical);
        if (e > furthest)
            furthest = e, worst = i;
    }
    return worst < 0 ? out : tailOffsetWithout(T, h, m, fieldT, from, vertical, worst);
}

std::vector<double> ellipsoidPartsBeyondNoise(const Mat3& T, const Vec3& h, const QList<Sample>& m,
                                              const std::vector<int>& parts, double fieldT, const Vec3& field,
                                              const std::vector<Attitude>& served, const Vec3& removed,
                                              PartsShown* shown)
{
    constexpr int P = 13;
    const std::size_t A = served.size();
    std::vector<double> out(A, 0.0);
    const HeadingProbe probe(T, h, field, served);
    const int n = int(m.size());
    if (!probe.known() || parts.size() < 2 || n < 2 * P)
        return out;
    // The levelled vertical the whole gives.
    std::vector<Vec3> f(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n)), up(static_cast<std::size_t>(n));
    double vertical = 0.0;
    for (int i = 0; i < n; ++i) {
        y[std::size_t(i)] = Vec3{m[i][0] - h[0], m[i][1] - h[1], m[i][2] - h[2]};
        f[std::size_t(i)] = magfit::multiply(T, y[std::size_t(i)]);
        up[std::size_t(i)] = levelling(m[i][3], m[i][4])[2];
        vertical += verticalOf(up[std::size_t(i)], f[std::size_t(i)]) / n;
    }
    // The offset's drift, where it was found, taken out first (see offsetDrift).
    if (std::isfinite(removed[0]) && std::isfinite(removed[1]) && std::isfinite(removed[2])
        && (removed[0] != 0.0 || removed[1] != 0.0 || removed[2] != 0.0)) {
        vertical = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = (i + 0.5) / n - 0.5;
            Vec3& yi = y[std::size_t(i)];
            for (int k = 0; k < 3; ++k)
                yi[std::size_t(k)] -= t * removed[std::size_t(k)];
            f[std::size_t(i)] = magfit::multiply(T, yi);
            const Vec3& l = up[std::size_t(i)];
            vertical += verticalOf(l, f[std::size_t(i)]) / n;
        }
    }
    struct Normal
    {
        std::vector<double> N = std::vector<double>(P * P, 0.0);
        std::vector<double> b = std::vector<double>(P, 0.0);
        double rr = 0.0;
        int rows = 0;
        std::vector<double> moduleResiduals, verticalResiduals;
    };
    // Each sample's two rows: the module and the levelled vertical, less what they should be;
    // added to its part's sums and to the whole's.
    const auto add = [&](Normal& s, Normal& w, int i) {
        const Vec3& fi = f[std::size_t(i)];
        const Vec3& yi = y[std::size_t(i)];
        const Vec3& l = up[std::size_t(i)];
        const double nf = magfit::length3(fi);
        std::array<double, P> j1{}, j2{};
        fieldRows(T, fi, yi, l, nf, j1, j2);
        j2[12] = -1.0;
        const double r1 = nf - fieldT, r2 = verticalOf(l, fi) - vertical;
        for (int a = 0; a < P; ++a) {
            const double v = j1[std::size_t(a)] * r1 + j2[std::size_t(a)] * r2;
            s.b[std::size_t(a)] += v;
            w.b[std::size_t(a)] += v;
            // The normal matrix is symmetric: its upper triangle, mirrored below.
            for (int c = a; c < P; ++c) {
                const double e = j1[std::size_t(a)] * j1[std::size_t(c)] + j2[std::size_t(a)] * j2[std::size_t(c)];
                s.N[std::size_t(a * P + c)] += e;
                w.N[std::size_t(a * P + c)] += e;
            }
        }
        for (Normal* t : {&s, &w}) {
            t->rr += r1 * r1 + r2 * r2;
            t->rows += 2;
            t->moduleResiduals.push_back(r1);
            t->verticalResiduals.push_back(r2);
        }
    };
    std::vector<Normal> sums(parts.size());
    Normal whole;
    whole.moduleResiduals.reserve(std::size_t(n));
    whole.verticalResiduals.reserve(std::size_t(n));
    int from = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        for (int i = from; i < from + parts[k] && i < n; ++i)
            add(sums[k], whole, i);
        from += parts[k];
    }
    const auto mirror = [](Normal& t) {
        for (int a = 0; a < P; ++a)
            for (int c = 0; c < a; ++c)
                t.N[std::size_t(a * P + c)] = t.N[std::size_t(c * P + a)];
    };
    for (Normal& t : sums)
        mirror(t);
    mirror(whole);
    // A result moved by d (soft iron, hard iron; the vertical leaves the heading alone).
    const auto moved = [&](const std::vector<double>& d) {
        Moved mv{T, h};
        for (int a = 0; a < 3; ++a) {
            for (int k = 0; k < 3; ++k)
                mv.T[std::size_t(a)][std::size_t(k)] += d[std::size_t(3 * a + k)];
            mv.h[std::size_t(a)] += d[std::size_t(9 + a)];
        }
        return mv;
    };
    // The solution of a part's normal equations along its eigenvectors, its noise along each.
    struct Solved
    {
        std::vector<double> values, vectors, along; // along[k]: the move's component on vector k
        double sigma = 0.0;
        bool known = false;
    };
    const auto solve = [&](const Normal& s) {
        Solved out;
        magfit::symmetricEigen(P, s.N, &out.values, &out.vectors);
        double largest = 0.0;
        for (double v : out.values)
            largest = std::max(largest, v);
        out.along.assign(P, 0.0);
        double explained = 0.0;
        int rank = 0;
        for (int k = 0; k < P; ++k) {
            if (!(out.values[std::size_t(k)] > 1e-12 * largest))
                continue;
            double vb = 0.0;
            for (int a = 0; a < P; ++a)
                vb += out.vectors[std::size_t(a * P + k)] * s.b[std::size_t(a)];
            out.along[std::size_t(k)] = -vb / out.values[std::size_t(k)];
            explained += vb * vb / out.values[std::size_t(k)];
            ++rank;
        }
        if (s.rows <= rank || !(largest > 0.0))
            return out;
        const double correlation = (magfit::correlationFactor(s.moduleResiduals)
                                    + magfit::correlationFactor(s.verticalResiduals))
                                   / 2.0;
        out.sigma = std::sqrt(std::max(0.0, s.rr - explained) / double(s.rows - rank) * correlation);
        out.known = std::isfinite(out.sigma);
        return out;
    };
    const Solved w = solve(whole);
    if (!w.known)
        return out;
    // Angles that wander slowly off tilt the levelled vertical to and fro: its residuals are then
    // correlated from sample to sample, where white noise leaves them not (their covariance at a
    // lag of one sample beyond kSlowSeen standard deviations of what white noise gives it). The fit
    // takes the run's own mean tilt error into its alignment, unseen, and it may be as large as
    // the wander: the vertical sees a tilt across the horizontal field only, half of it as the
    // device turns, so twice the covariance over the horizontal field squared. Its heading change
    // at each attitude counts, a tilt about either horizontal axis of the device, the larger.
    std::vector<double> slow(A, 0.0);
    {
        const std::vector<double>& r = whole.verticalResiduals;
        double c0 = 0.0, c1 = 0.0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            c0 += r[i] * r[i] / double(r.size());
            if (i + 1 < r.size())
                c1 += r[i] * r[i + 1] / double(r.size());
        }
        const double horizontal = std::hypot(field[0], field[1]);
        if (c1 > kSlowSeen * c0 / std::sqrt(double(r.size())) && horizontal > 0.0) {
            const double tilt = std::sqrt(2.0 * c1) / horizontal;
            for (int axis = 0; axis < 2; ++axis) {
                const double c = std::cos(tilt), sn = std::sin(tilt);
                const Mat3 R = axis == 0 ? Mat3{{{1, 0, 0}, {0, c, -sn}, {0, sn, c}}}
                                         : Mat3{{{c, 0, sn}, {0, 1, 0}, {-sn, 0, c}}};
                const Moved tilted{magfit::multiply(R, T), h};
                for (std::size_t a = 0; a < A; ++a) {
                    const double d = probe.change(a, tilted);
                    if (std::isfinite(d))
                        slow[a] = std::max(slow[a], d * d);
                }
            }
        }
    }
    const auto vectorOf = [&](const Solved& s, int k, double scale) {
        std::vector<double> d(P, 0.0);
        for (int a = 0; a < P; ++a)
            d[std::size_t(a)] = s.vectors[std::size_t(a * P + k)] * scale;
        return d;
    };
    if (shown) {
        shown->parts.assign(sums.size(), std::vector<double>(A, 0.0));
        shown->slow = slow;
    }
    for (std::size_t index = 0; index < sums.size(); ++index) {
        const Normal& part = sums[index];
        const Solved p = solve(part);
        if (!p.known)
            continue;
        // The directions the part determines, and the part's move along them.
        std::vector<int> determined;
        std::vector<double> move(P, 0.0);
        for (int k = 0; k < P; ++k) {
            const double lambda = p.values[std::size_t(k)];
            if (!(lambda > 0.0) || p.along[std::size_t(k)] == 0.0)
                continue;
            const Moved sd = moved(vectorOf(p, k, p.sigma / std::sqrt(lambda)));
            double worst = 0.0;
            for (std::size_t a = 0; a < A; ++a)
                worst = std::max(worst, std::fabs(probe.change(a, sd)));
            if (!(worst <= kPartResolve))
                continue;
            determined.push_back(k);
            for (int a = 0; a < P; ++a)
                move[std::size_t(a)] += p.vectors[std::size_t(a * P + k)] * p.along[std::size_t(k)];
        }
        if (determined.empty())
            continue;
        // Within the determined directions: the whole's own move and noise taken off.
        const auto project = [&](const std::vector<double>& d) {
            std::vector<double> out(P, 0.0);
            for (int k : determined) {
                double c = 0.0;
                for (int a = 0; a < P; ++a)
                    c += p.vectors[std::size_t(a * P + k)] * d[std::size_t(a)];
                for (int a = 0; a < P; ++a)
                    out[std::size_t(a)] += p.vectors[std::size_t(a * P + k)] * c;
            }
            return out;
        };
        std::vector<double> wholeMove(P, 0.0);
        for (int k = 0; k < P; ++k)
            for (int a = 0; a < P; ++a)
                wholeMove[std::size_t(a)] += w.vectors[std::size_t(a * P + k)] * w.along[std::size_t(k)];
        const std::vector<double> wm = project(wholeMove);
        for (int a = 0; a < P; ++a)
            move[std::size_t(a)] -= wm[std::size_t(a)];
        const Moved apart = moved(move);
        std::vector<double> expected(A, 0.0);
        for (int k : determined) {
            const Moved sd = moved(vectorOf(p, k, p.sigma / std::sqrt(p.values[std::size_t(k)])));
            for (std::size_t a = 0; a < A; ++a) {
                const double c = probe.change(a, sd);
                expected[a] += std::isfinite(c) ? c * c : 0.0;
            }
        }
        for (int k = 0; k < P; ++k) {
            const double mu = w.values[std::size_t(k)];
            if (!(mu > 0.0))
                continue;
            const Moved sd = moved(project(vectorOf(w, k, w.sigma / std::sqrt(mu))));
            for (std::size_t a = 0; a < A; ++a) {
                const double c = probe.change(a, sd);
                expected[a] -= std::isfinite(c) ? c * c : 0.0;
            }
        }
        for (std::size_t a = 0; a < A; ++a) {
            const double d = probe.change(a, apart);
            const double excess = d * d - kBeyondNoise * std::max(0.0, expected[a]);
            if (std::isfinite(excess) && excess > 0.0) {
                out[a] += excess / double(parts.size());
                if (shown)
                    shown->parts[index][a] = excess / double(parts.size());
            }
        }
    }
    for (std::size_t a = 0; a < A; ++a)
        out[a] = std::max(out[a], slow[a]);
    return out;
}

void heldAgainstLastSamples(const Mat3& T, const Vec3& h, const QList<Sample>& m, const QList<Sample>& runTail,
                            qsizetype runSize, double fieldT, const Vec3& field, const std::vector<Attitude>& served,
                            std::vector<double>* beyond)
{
    const HeadingProbe probe(T, h, field, served);
    if (!probe.known())
        return;
    const int n = int(m.size());
    const double vertical = levelledVertical(T, h, m);
    // The offset the device keeps, where the last samples put it elsewhere beyond their noise (a
    // step of the iron near the end reads in part as a drift): the result is held against it.
    const auto heldAgainst = [&](const TailOffset& tail) {
        if (!tail.seen)
            return;
        const Moved kept{T, Vec3{h[0] + tail.move[0], h[1] + tail.move[1], h[2] + tail.move[2]}};
        std::vector<Moved> noise;
        const magfit::SymmetricEigen e = magfit::symmetricEigen(tail.covariance);
        for (int k = 0; k < 3; ++k) {
            const double sd = std::sqrt(std::max(0.0, e.values[std::size_t(k)]));
            noise.push_back(Moved{T, Vec3{h[0] + sd * e.vectors[0][std::size_t(k)], h[1] + sd * e.vectors[1][std::size_t(k)],
                                          h[2] + sd * e.vectors[2][std::size_t(k)]}});
        }
        const std::vector<double> expected = probe.variance(noise);
        for (std::size_t a = 0; a < beyond->size(); ++a) {
            const double c = probe.change(a, kept);
            const double excess = c * c - kBeyondNoise * expected[a];
            if (std::isfinite(excess) && excess > 0.0)
                (*beyond)[a] = std::max((*beyond)[a], excess);
        }
    };
    for (double share : kTailShares) {
        const int from = n - int(std::lround(share * n));
        if (from >= n / 2)
            heldAgainst(tailOffset(T, h, m, fieldT, from, vertical));
        if (!runTail.isEmpty())
            heldAgainst(tailOffset(T, h, runTail, fieldT, int(runTail.size()) - int(std::lround(share * double(runSize))),
                                   vertical));
    }
}

namespace {

// How far beyond what it takes to be seen a change whose size the samples after it leave open
// must stand for the error to be unknown (a magnet set down, thousands of nT); one nearer the
// noise may be a device come to rest at the run's end, its angles' own scatter.
constexpr double kOpenUnknown = 2.5;

} // namespace

LastStep lastStep(const Mat3& T, const Vec3& h, const QList<Sample>& m, const QList<Sample>& runTail,
                  qsizetype runSize, double fieldT, const Vec3& field, const std::vector<Attitude>& served)
{
    LastStep out;
    out.variance.assign(served.size(), 0.0);
    const HeadingProbe probe(T, h, field, served);
    const int n = int(m.size()), t = int(runTail.size());
    if (!probe.known() || n < 2 * kFewestInTail || t < 2 + kFewestInTail)
        return out;
    const double vertical = levelledVertical(T, h, m);
    // A sample's two rows at the result: how the offset moves them, and what they miss by.
    struct Rows
    {
        Vec3 j1{}, j2{};
        double r1 = 0.0, r2 = 0.0;
    };
    std::vector<Rows> rows(static_cast<std::size_t>(t)); // rows[j]: the (j+1)-th sample from the end
    for (int j = 0; j < t; ++j) {
        const Sample& s = runTail[t - 1 - j];
        Rows& r = rows[std::size_t(j)];
        const Vec3 up = levelling(s[3], s[4])[2];
        const Vec3 f = magfit::multiply(T, Vec3{s[0] - h[0], s[1] - h[1], s[2] - h[2]});
        const double nf = magfit::length3(f);
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                r.j1[std::size_t(k)] -= f[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)] / nf;
                r.j2[std::size_t(k)] -= up[std::size_t(a)] * T[std::size_t(a)][std::size_t(k)];
            }
        r.r1 = nf - fieldT;
        r.r2 = verticalOf(up, f) - vertical;
    }
    // The rows' own noise, from one sample to the next: the result's misfit and the angles' slow
    // wander change little between neighbours, a step once (the median leaves it, and a lone jump,
    // aside). Grown by the correlation the residuals keep over a few samples.
    std::vector<double> differences;
    for (int j = 1; j < t; ++j) {
        const Rows &a = rows[std::size_t(j)], &b = rows[std::size_t(j - 1)];
        differences.push_back((b.r1 - a.r1) * (b.r1 - a.r1));
        differences.push_back((b.r2 - a.r2) * (b.r2 - a.r2));
    }
    std::nth_element(differences.begin(), differences.begin() + std::ptrdiff_t(differences.size() / 2), differences.end());
    // (The median of a chi-square of one degree is 0.455; a difference holds two samples' noise.)
    double sigma2 = differences[differences.size() / 2] / 0.455 / 2.0;
    {
        std::vector<double> module, vert;
        for (int j = 0; j < t; ++j) {
            module.push_back(rows[std::size_t(j)].r1 - (j > 0 ? rows[std::size_t(j - 1)].r1 : rows[0].r1));
            vert.push_back(rows[std::size_t(j)].r2 - (j > 0 ? rows[std::size_t(j - 1)].r2 : rows[0].r2));
        }
        // White noise leaves differences correlated at -1/2 from one to the next, and none beyond
        // (pairs with a difference beyond five of its standard deviations, a step's or a jump's,
        // not counted).
        const double wide = 25.0 * 2.0 * sigma2;
        double c0 = 0.0, c1 = 0.0;
        for (const std::vector<double>* r : {&module, &vert})
            for (std::size_t i = 1; i + 1 < r->size(); ++i) {
                const double a = (*r)[i], b = (*r)[i + 1];
                if (a * a > wide || b * b > wide)
                    continue;
                c0 += (a * a + b * b) / 2.0;
                c1 += a * b;
            }
        const double rho = c0 > 0.0 ? c1 / c0 : -0.5;
        // Differences of noise correlated at lag one by p correlate at (p - 1) / 2: p = 2 rho + 1.
        const double p = std::clamp(2.0 * rho + 1.0, 0.0, 0.95);
        sigma2 *= (1.0 + p) / (1.0 - p) / (1.0 - p);
    }
    if (!(sigma2 > 0.0) || !std::isfinite(sigma2))
        return out;
    // Beyond the noise once in a hundred thousand, by the number of directions compared: the scan
    // looks at many lengths, and angles that scatter widely leave the rows' noise heavier-tailed
    // than a normal one.
    constexpr double seenBeyond[] = {0.0, 19.5, 23.0, 25.9};
    // Changes up to the largest share of the run's end are looked for, and a half as far again to
    // see them end. Over windows longer than kFewestInTail the result's own misfit (large where
    // the run went wrong elsewhere) may bend with the attitude beyond any trend: what it reads
    // as a change grows with the window to the end of the scan, where a change's falls beyond
    // the samples it moved. A long change counts where it stands out before the scan's end.
    const int share = int(std::lround(kTailShares[std::size(kTailShares) - 1] * double(runSize)));
    const int longest = std::min(t / 3, std::max(kFewestInTail, share + share / 2));
    const auto add = [](Mat3* N, Vec3* b, const Rows& r, double e1, double e2, double sign) {
        for (int a = 0; a < 3; ++a) {
            (*b)[std::size_t(a)] += sign * (r.j1[std::size_t(a)] * e1 + r.j2[std::size_t(a)] * e2);
            for (int c = 0; c < 3; ++c)
                (*N)[std::size_t(a)][std::size_t(c)] +=
                    sign * (r.j1[std::size_t(a)] * r.j1[std::size_t(c)] + r.j2[std::size_t(a)] * r.j2[std::size_t(c)]);
        }
    };
    // The sums of the last j samples' rows, j = 0 .. t: the normal matrix, and for each residual
    // its sum, and its sum times the sample's place from the end (for its trend), and the
    // places' own.
    struct Sums
    {
        Mat3 N{};
        double r1 = 0.0, r2 = 0.0, jr1 = 0.0, jr2 = 0.0, j = 0.0, jj = 0.0, rr = 0.0;
        std::array<Vec3, 4> b{}; // J' times r1, r2, j r1... : J1' 1, J2' 1, J1' j, J2' j
    };
    std::vector<Sums> sums(static_cast<std::size_t>(t + 1));
    for (int j = 0; j < t; ++j) {
        Sums next = sums[std::size_t(j)];
        const Rows& r = rows[std::size_t(j)];
        Vec3 none{};
        add(&next.N, &none, r, 0.0, 0.0, 1.0);
        next.r1 += r.r1;
        next.r2 += r.r2;
        next.rr += r.r1 * r.r1 + r.r2 * r.r2;
        next.jr1 += j * r.r1;
        next.jr2 += j * r.r2;
        next.j += j;
        next.jj += double(j) * j;
        for (int a = 0; a < 3; ++a) {
            next.b[0][std::size_t(a)] += r.j1[std::size_t(a)] * r.r1 + r.j2[std::size_t(a)] * r.r2;
            next.b[1][std::size_t(a)] += r.j1[std::size_t(a)];
            next.b[2][std::size_t(a)] += r.j2[std::size_t(a)];
            next.b[3][std::size_t(a)] += j * r.j1[std::size_t(a)];
        }
        sums[std::size_t(j + 1)] = next;
    }
    // (J2' j is needed too; kept beside.)
    std::vector<Vec3> sumJ2j(static_cast<std::size_t>(t + 1));
    for (int j = 0; j < t; ++j)
        for (int a = 0; a < 3; ++a)
            sumJ2j[std::size_t(j + 1)][std::size_t(a)] = sumJ2j[std::size_t(j)][std::size_t(a)] + j * rows[std::size_t(j)].j2[std::size_t(a)];
    const auto offsetOf = [](const Mat3& inverse, const Vec3& b) {
        const Vec3 x = magfit::multiply(inverse, b);
        return Vec3{-x[0], -x[1], -x[2]};
    };
    // The residuals a change leaves: the samples after it against the trend of those before it
    // (the result's own misfit changes with the attitude, slowly; the change at once).
    struct Trend
    {
        double a1 = 0.0, b1 = 0.0, a2 = 0.0, b2 = 0.0;
        double at(double j, bool second) const { return second ? a2 + b2 * j : a1 + b1 * j; }
    };
    struct Found
    {
        double ratio = 0.0;
        int samples = 0;
        Vec3 move{};
        Trend trend{};
        Vec3 change{};
        bool open = false;
        Mat3 covariance{}, onto{};
    };
    Found shortest, longer; // up to kFewestInTail, beyond
    double atEnd = 0.0;     // the statistic at the scan's end
    int furthest = 0;
    for (int k = 2; k <= longest; ++k) {
        // The trend of as many samples before the last k, twice kFewestInTail at least.
        const int before = std::min(t, k + std::max(2 * k, 2 * kFewestInTail));
        const Sums &s0 = sums[std::size_t(k)], &s1 = sums[std::size_t(before)];
        const double L = before - k, sj = s1.j - s0.j, sjj = s1.jj - s0.jj, spread = sjj - sj * sj / L;
        if (!(spread > 0.0))
            continue;
        Trend tr;
        tr.b1 = ((s1.jr1 - s0.jr1) - sj * (s1.r1 - s0.r1) / L) / spread;
        tr.a1 = ((s1.r1 - s0.r1) - tr.b1 * sj) / L;
        tr.b2 = ((s1.jr2 - s0.jr2) - sj * (s1.r2 - s0.r2) / L) / spread;
        tr.a2 = ((s1.r2 - s0.r2) - tr.b2 * sj) / L;
        // The samples before scatter about their trend as the noise does, or more where the
        // result's misfit bends within them: the trend is held against the samples after no
        // closer than that.
        const double sr1 = s1.r1 - s0.r1, sr2 = s1.r2 - s0.r2;
        const double scatter = ((s1.rr - s0.rr) - sr1 * sr1 / L - sr2 * sr2 / L
                                - tr.b1 * ((s1.jr1 - s0.jr1) - sj * sr1 / L) - tr.b2 * ((s1.jr2 - s0.jr2) - sj * sr2 / L))
                               / (2.0 * L - 4.0);
        const double noise2 = std::max(sigma2, scatter);
        // The last k samples against it, without the one furthest from it: one sample alone never
        // makes a change.
        // (Beyond twice kFewestInTail the trend moves little from one length to the next: the
        // furthest is the last one's or the sample added, and the scan stays linear.)
        const auto off = [&](int j) {
            const double e1 = rows[std::size_t(j)].r1 - tr.at(j, false), e2 = rows[std::size_t(j)].r2 - tr.at(j, true);
            return e1 * e1 + e2 * e2;
        };
        if (k <= 2 * kFewestInTail) {
            furthest = 0;
            for (int j = 1; j < k; ++j)
                if (off(j) > off(furthest))
                    furthest = j;
        } else if (off(k - 1) > off(furthest)) {
            furthest = k - 1;
        }
        // J' e over the last k: J' r less J1' (a1 + b1 j) and J2' (a2 + b2 j).
        Vec3 be{};
        for (int a = 0; a < 3; ++a)
            be[std::size_t(a)] = s0.b[0][std::size_t(a)] - tr.a1 * s0.b[1][std::size_t(a)] - tr.b1 * s0.b[3][std::size_t(a)]
                                 - tr.a2 * s0.b[2][std::size_t(a)] - tr.b2 * sumJ2j[std::size_t(k)][std::size_t(a)];
        Mat3 Na = s0.N;
        const Rows& rf = rows[std::size_t(furthest)];
        add(&Na, &be, rf, rf.r1 - tr.at(furthest, false), rf.r2 - tr.at(furthest, true), -1.0);
        const auto [inverseA, ontoA] = determinedInverse(Na);
        const int rank = int(std::lround(ontoA[0][0] + ontoA[1][1] + ontoA[2][2]));
        const Vec3 x = offsetOf(inverseA, be);
        // The trend's own error where it is held against the samples after it, common to them all.
        const double after = (k - 1) / 2.0, centre = sj / L;
        const double grown = 1.0 + double(k - 1) * (1.0 / L + (after - centre) * (after - centre) / spread);
        const double statistic = -(x[0] * be[0] + x[1] * be[1] + x[2] * be[2]) / (noise2 * grown);
        if (k == longest)
            atEnd = std::isfinite(statistic) ? statistic : 0.0;
        if (!std::isfinite(statistic) || rank <= 0 || !(statistic > seenBeyond[std::min(rank, 3)]))
            continue;
        const double ratio = statistic / seenBeyond[std::min(rank, 3)];
        Found& f = k <= kFewestInTail ? shortest : longer;
        if (ratio > f.ratio && k <= std::max(kFewestInTail, share)) {
            f.ratio = ratio;
            f.samples = k;
            f.trend = tr;
            f.change = x;
            // The iron kept: the result's offset moved as those samples ask of it.
            Vec3 b = s0.b[0];
            for (int a = 0; a < 3; ++a)
                b[std::size_t(a)] -= rf.j1[std::size_t(a)] * rf.r1 + rf.j2[std::size_t(a)] * rf.r2;
            f.move = offsetOf(inverseA, b);
            for (int a = 0; a < 3; ++a)
                for (int c = 0; c < 3; ++c)
                    f.covariance[std::size_t(a)][std::size_t(c)] = noise2 * inverseA[std::size_t(a)][std::size_t(c)];
            f.open = rank < 3;
            f.onto = ontoA;
        }
    }
    // (A change that went on growing to the scan's end is the misfit's.)
    const bool longCounts = longer.samples > 0 && atEnd < 0.8 * longer.ratio * seenBeyond[3];
    const Found& found = longCounts && longer.ratio > shortest.ratio ? longer : shortest;
    if (found.samples == 0)
        return out;
    out.samples = found.samples;
    const Trend& trend = found.trend;
    const Vec3& change = found.change;
    const Vec3& move = found.move;
    const Mat3& covarianceKept = found.covariance;
    const bool open = found.open;
    // Where it began: the samples from the end on that the change fits better than the trend before
    // it does, most of all taken together.
    {
        double gain = 0.0, most = 0.0;
        const int reach = std::min(t, 2 * out.samples + kFewestInTail);
        for (int j = 0; j < reach; ++j) {
            const Rows& r = rows[std::size_t(j)];
            const double e1 = r.r1 - trend.at(j, false), e2 = r.r2 - trend.at(j, true);
            double m1 = e1, m2 = e2;
            for (int a = 0; a < 3; ++a) {
                m1 += r.j1[std::size_t(a)] * change[std::size_t(a)];
                m2 += r.j2[std::size_t(a)] * change[std::size_t(a)];
            }
            gain += e1 * e1 + e2 * e2 - m1 * m1 - m2 * m2;
            if (gain > most)
                most = gain, out.samples = j + 1;
        }
    }
    // The samples after it leave the offset open along a direction (a few samples a degree apart
    // see it across the field not at all). A change far beyond the noise: the iron the device
    // keeps is not known, nor the error. Nearer the noise: a move as large as the one seen is
    // taken as possible along the open directions.
    if (open && found.ratio > kOpenUnknown) {
        out.variance.assign(served.size(), std::numeric_limits<double>::infinity());
        return out;
    }
    // The result held against the iron kept.
    std::vector<Moved> kept{Moved{T, Vec3{h[0] + move[0], h[1] + move[1], h[2] + move[2]}}};
    if (open) {
        const double size = magfit::length3(move);
        const magfit::SymmetricEigen directions = magfit::symmetricEigen(found.onto);
        for (int k = 0; k < 3; ++k)
            if (directions.values[std::size_t(k)] < 0.5)
                kept.push_back(Moved{T, Vec3{h[0] + size * directions.vectors[0][std::size_t(k)],
                                             h[1] + size * directions.vectors[1][std::size_t(k)],
                                             h[2] + size * directions.vectors[2][std::size_t(k)]}});
    }
    const std::vector<double> expected = probe.variance(offsetNoise(T, h, covarianceKept));
    // A change plainly beyond the noise: the iron kept is known only to the noise of the few
    // samples after it (two or three samples determine the offset across the field poorly).
    const bool plain = found.ratio > kOpenUnknown;
    for (std::size_t a = 0; a < out.variance.size(); ++a)
        for (const Moved& mv : kept) {
            const double c = probe.change(a, mv);
            const double excess = plain ? c * c + expected[a] : c * c - kBeyondNoise * expected[a];
            if (std::isfinite(excess) && excess > out.variance[a])
                out.variance[a] = excess;
        }
    return out;
}

namespace {

// The pseudo-inverse of a symmetric n x n matrix (row by row) in the directions it determines.
std::vector<double> determinedInverse(int n, const std::vector<double>& a)
{
    std::vector<double> values, vectors, out(std::size_t(n * n), 0.0);
    magfit::symmetricEigen(n, a, &values, &vectors);
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, v);
    for (int k = 0; k < n; ++k) {
        const double lambda = values[std::size_t(k)];
        if (!(largest > 0.0) || !(lambda > 1e-12 * largest))
            continue;
        for (int a1 = 0; a1 < n; ++a1)
            for (int c = 0; c < n; ++c)
                out[std::size_t(a1 * n + c)] +=
                    vectors[std::size_t(a1 * n + k)] * vectors[std::size_t(c * n + k)] / lambda;
    }
    return out;
}

} // namespace

namespace {

// A sample's two rows for the steady fit of a 3D result: its thirteen terms (the correction's
// nine, the offset's three, the levelled vertical) and what it misses by.
constexpr int kSteady = 13;
struct Rows
{
    std::array<double, kSteady> j1{}, j2{};
    double r1 = 0.0, r2 = 0.0;
};

template <int M>
struct Moving
{
    std::array<double, kSteady * M> B{};
    std::array<double, M * M> C{};
    std::array<double, M> c{};
    // `w`: the weight of each of the M / 3 groups of the offset's terms in this row.
    void add(const Rows& r, const std::array<double, M / 3>& w)
    {
        std::array<double, M> o1{}, o2{};
        for (int g = 0; g < M / 3; ++g)
            for (int k = 0; k < 3; ++k) {
                o1[std::size_t(3 * g + k)] = r.j1[std::size_t(9 + k)] * w[std::size_t(g)];
                o2[std::size_t(3 * g + k)] = r.j2[std::size_t(9 + k)] * w[std::size_t(g)];
            }
        for (int k = 0; k < M; ++k) {
            for (int a = 0; a < kSteady; ++a)
                B[std::size_t(a * M + k)] += r.j1[std::size_t(a)] * o1[std::size_t(k)] + r.j2[std::size_t(a)] * o2[std::size_t(k)];
            for (int l = 0; l < M; ++l)
                C[std::size_t(k * M + l)] += o1[std::size_t(k)] * o1[std::size_t(l)] + o2[std::size_t(k)] * o2[std::size_t(l)];
            c[std::size_t(k)] += o1[std::size_t(k)] * r.r1 + o2[std::size_t(k)] * r.r2;
        }
    }
};

} // namespace

int stepSearchEdge(int n)
{
    return std::max(kFewestInTail, n / 20);
}

OffsetStep offsetStepAt(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT)
{
    OffsetStep out;
    // Each sample's two rows: the steady fit's thirteen terms (the correction's nine, the offset's
    // three, the levelled vertical), and the offset's three again, which a step or a drift moves.
    constexpr int P = kSteady, K = 3;
    const int n = int(m.size());
    if (n < 4 * kFewestInTail || n < 2 * (P + K))
        return out;
    const double vertical = levelledVertical(T, h, m);
    const auto rowsOf = [&](int i) {
        Rows r;
        const Vec3 yi{m[i][0] - h[0], m[i][1] - h[1], m[i][2] - h[2]};
        const Vec3 fi = magfit::multiply(T, yi);
        const Vec3 up = levelling(m[i][3], m[i][4])[2];
        const double nf = magfit::length3(fi);
        fieldRows(T, fi, yi, up, nf, r.j1, r.j2);
        r.j2[12] = -1.0;
        r.r1 = nf - fieldT;
        r.r2 = verticalOf(up, fi) - vertical;
        return r;
    };
    // The sums of the steady terms (A, b) and of the offset's terms where they move (B, C, c): by a
    // step (once, after it), or by a drift (the offset's three times the time, and times its
    // square: an offset warming settles, and a steady drift that slows is no step).
    std::vector<double> A(P * P, 0.0), b(P, 0.0);
    Moving<K> total;
    Moving<2 * K> drift;
    // (The time's square about its mean over the run, so that the drift's two groups are apart.)
    const auto timeOf = [n](int i) { return (i + 0.5) / n - 0.5; };
    const double squareMean = 1.0 / 12.0;
    for (int i = 0; i < n; ++i) {
        const Rows r = rowsOf(i);
        for (int a = 0; a < P; ++a) {
            b[std::size_t(a)] += r.j1[std::size_t(a)] * r.r1 + r.j2[std::size_t(a)] * r.r2;
            for (int c = 0; c < P; ++c)
                A[std::size_t(a * P + c)] += r.j1[std::size_t(a)] * r.j1[std::size_t(c)] + r.j2[std::size_t(a)] * r.j2[std::size_t(c)];
        }
        total.add(r, {1.0});
        const double t = timeOf(i);
        drift.add(r, {t, t * t - squareMean});
    }
    const std::vector<double> W = determinedInverse(P, A);
    std::vector<double> Wb(P, 0.0);
    for (int a = 0; a < P; ++a)
        for (int c = 0; c < P; ++c)
            Wb[std::size_t(a)] += W[std::size_t(a * P + c)] * b[std::size_t(c)];
    // What the moving terms take out of the residuals beyond the steady fit: u' S^-1 u, S and u the
    // Schur complement and the moving terms' sums less what the steady terms explain of them.
    const auto gainOf = [&](const auto& moving) {
        constexpr int M = int(std::tuple_size_v<std::decay_t<decltype(moving.c)>>);
        std::vector<double> S(std::size_t(M * M), 0.0), u(std::size_t(M), 0.0);
        std::array<double, P * M> WB{};
        for (int a = 0; a < P; ++a)
            for (int k = 0; k < M; ++k)
                for (int d = 0; d < P; ++d)
                    WB[std::size_t(a * M + k)] += W[std::size_t(a * P + d)] * moving.B[std::size_t(d * M + k)];
        for (int k = 0; k < M; ++k) {
            u[std::size_t(k)] = moving.c[std::size_t(k)];
            for (int a = 0; a < P; ++a)
                u[std::size_t(k)] -= moving.B[std::size_t(a * M + k)] * Wb[std::size_t(a)];
            for (int l = 0; l < M; ++l) {
                double v = moving.C[std::size_t(k * M + l)];
                for (int a = 0; a < P; ++a)
                    v -= moving.B[std::size_t(a * M + k)] * WB[std::size_t(a * M + l)];
                S[std::size_t(k * M + l)] = v;
            }
        }
        const std::vector<double> Si = determinedInverse(M, S);
        double gain = 0.0;
        for (int k = 0; k < M; ++k)
            for (int l = 0; l < M; ++l)
                gain += u[std::size_t(k)] * Si[std::size_t(k * M + l)] * u[std::size_t(l)];
        return gain;
    };
    const double drifted = gainOf(drift);
    // Every split from a twentieth of the run (in its first twentieth, the result fits the iron
    // kept) to the last kFewestInTail samples, the sums of the samples after it from the totals
    // less those before it.
    const int edge = stepSearchEdge(n);
    Moving<K> before;
    int at = -1;
    double best = 0.0;
    for (int s = 0; s + kFewestInTail <= n; ++s) {
        if (s >= edge) {
            Moving<K> after;
            for (std::size_t k = 0; k < after.B.size(); ++k)
                after.B[k] = total.B[k] - before.B[k];
            for (std::size_t k = 0; k < after.C.size(); ++k)
                after.C[k] = total.C[k] - before.C[k];
            for (std::size_t k = 0; k < after.c.size(); ++k)
                after.c[k] = total.c[k] - before.c[k];
            const double g = gainOf(after);
            if (std::isfinite(g) && g > best)
                best = g, at = s;
        }
        before.add(rowsOf(s), {1.0});
    }
    if (at < 0)
        return out;
    // Told beyond the noise: the spread of what the steady terms and the step leave, grown by its
    // correlation along the run.
    constexpr int Q = P + K;
    std::vector<double> N(Q * Q, 0.0), v(Q, 0.0);
    std::vector<double> module, vert;
    module.reserve(std::size_t(n));
    vert.reserve(std::size_t(n));
    std::vector<Rows> none;
    const auto fullRow = [&](const Rows& r, int i, std::array<double, Q>* j1, std::array<double, Q>* j2) {
        for (int a = 0; a < P; ++a) {
            (*j1)[std::size_t(a)] = r.j1[std::size_t(a)];
            (*j2)[std::size_t(a)] = r.j2[std::size_t(a)];
        }
        for (int k = 0; k < K; ++k) {
            (*j1)[std::size_t(P + k)] = i >= at ? r.j1[std::size_t(9 + k)] : 0.0;
            (*j2)[std::size_t(P + k)] = i >= at ? r.j2[std::size_t(9 + k)] : 0.0;
        }
    };
    for (int i = 0; i < n; ++i) {
        const Rows r = rowsOf(i);
        std::array<double, Q> j1{}, j2{};
        fullRow(r, i, &j1, &j2);
        for (int a = 0; a < Q; ++a) {
            v[std::size_t(a)] += j1[std::size_t(a)] * r.r1 + j2[std::size_t(a)] * r.r2;
            for (int c = 0; c < Q; ++c)
                N[std::size_t(a * Q + c)] += j1[std::size_t(a)] * j1[std::size_t(c)] + j2[std::size_t(a)] * j2[std::size_t(c)];
        }
    }
    const std::vector<double> Ni = determinedInverse(Q, N);
    std::vector<double> x(Q, 0.0);
    for (int a = 0; a < Q; ++a)
        for (int c = 0; c < Q; ++c)
            x[std::size_t(a)] += Ni[std::size_t(a * Q + c)] * v[std::size_t(c)];
    double rr = 0.0;
    for (int i = 0; i < n; ++i) {
        const Rows r = rowsOf(i);
        std::array<double, Q> j1{}, j2{};
        fullRow(r, i, &j1, &j2);
        double e1 = r.r1, e2 = r.r2;
        for (int a = 0; a < Q; ++a) {
            e1 -= j1[std::size_t(a)] * x[std::size_t(a)];
            e2 -= j2[std::size_t(a)] * x[std::size_t(a)];
        }
        module.push_back(e1);
        vert.push_back(e2);
        rr += e1 * e1 + e2 * e2;
    }
    const double sigma2 =
        rr / double(2 * n - Q) * (magfit::correlationFactor(module) + magfit::correlationFactor(vert)) / 2.0;
    out.spread = rr / double(2 * n - Q);
    out.best = at;
    out.at = best > drifted + kDriftSeen * sigma2 && best > kStepSeen * sigma2 ? at : -1;
    out.drifted = out.at < 0 && drifted > kCurvedDriftSeen * sigma2;
    return out;
}

std::optional<std::vector<double>> driftedBeyondNoise(const Mat3& T, const Vec3& h, const QList<Sample>& m,
                                                      const OffsetDrift& drift, double fieldT, const Vec3& field,
                                                      const std::vector<Attitude>& served)
{
    const int n = int(m.size());
    QList<Sample> still = m;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            still[i][std::size_t(k)] -= ((i + 0.5) / n - 0.5) * drift.drift[std::size_t(k)];
    const EllipsoidPrediction steady = predictedEllipsoid(still, fieldT);
    const HeadingProbe own(steady.fit.Tm, steady.fit.Hc, field, served);
    const HeadingProbe probe(T, h, field, served);
    if (!steady.known || !own.known() || !probe.known())
        return std::nullopt;
    std::vector<double> beyond = own.variance(steady.moved, steady.shifted);
    const std::vector<double> parts =
        ellipsoidPartsBeyondNoise(steady.fit.Tm, steady.fit.Hc, still, partsOf(n, kParts), fieldT, field, served);
    const Vec3& d = drift.drift;
    const Moved kept{steady.fit.Tm,
                     Vec3{steady.fit.Hc[0] + 0.5 * d[0], steady.fit.Hc[1] + 0.5 * d[1], steady.fit.Hc[2] + 0.5 * d[2]}};
    std::vector<Moved> noise;
    const magfit::SymmetricEigen e = magfit::symmetricEigen(drift.covariance);
    for (int k = 0; k < 3; ++k) {
        const double sd = 0.5 * std::sqrt(std::max(0.0, e.values[std::size_t(k)]));
        noise.push_back(Moved{T, Vec3{h[0] + sd * e.vectors[0][std::size_t(k)], h[1] + sd * e.vectors[1][std::size_t(k)],
                                      h[2] + sd * e.vectors[2][std::size_t(k)]}});
    }
    const std::vector<double> expected = probe.variance(noise);
    for (std::size_t a = 0; a < beyond.size(); ++a) {
        const double c = probe.change(a, kept);
        const double excess = c * c - kBeyondNoise * expected[a];
        beyond[a] += parts[a] + (std::isfinite(excess) && excess > 0.0 ? excess : 0.0);
    }
    return beyond;
}

} // namespace magverdict
