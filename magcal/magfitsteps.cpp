// The steps of the magnetometer fits (magfitsteps.h): the ellipsoid fit's stages, the levelling,
// conic, ellipse, targets and maps of the planar fits.

#include "magcal/magfitsteps.h"

#include <cmath>
#include <functional>

namespace magfit {

Mat3 toMat3(const PMatrix& m)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m(i, j);
    return r;
}

PMatrix fromMat3(const Mat3& m)
{
    PMatrix r(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m[i][j];
    return r;
}

Vec3 column(const PMatrix& m)
{
    return {m(0, 0), m(1, 0), m(2, 0)};
}

PMatrix fromVec3(const Vec3& v)
{
    PMatrix r(3, 1);
    for (int i = 0; i < 3; ++i)
        r(i, 0) = v[i];
    return r;
}

double length3(const Vec3& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Levelling matrix of pitch t and roll r (radians): the attitude matrix at heading 0.
Mat3 levelling(double t, double r)
{
    return Levelling(t, r).matrix();
}

Levelling::Levelling(double t, double r)
    : ct(std::cos(t))
    , st(std::sin(t))
    , cr(std::cos(r))
    , sr(std::sin(r))
{
}

StageSolved keepStages(std::vector<StageFound>* found)
{
    return [found](int, const LeastSquares& ls, std::vector<double>& x, const RowOf& rowOf) {
        found->push_back(StageFound{x, ls.fullRank(), ls.cols(), ls.residualSpread(), ls.residuals(),
                                    ls.noiseToSolution(), rowOf});
    };
}

// Fills a least-squares system of n rows from rowOf over the samples.
void fillStage(LeastSquares& ls, const QList<Sample>& m, const RowOf& rowOf)
{
    for (int i = 0; i < ls.rows(); ++i)
        ls.rhs(i) = rowOf(m[i], ls.row(i));
}

Ellipsoid ellipsoidFit(const QList<Sample>& m, double fieldT, const StageSolved& solved)
{
    const double T2 = fieldT * fieldT;
    const int n = int(m.size());
    Ellipsoid out;

    // 3. General quadric.
    const RowOf generalRow = [T2](const Sample& v, double* row) {
        const double x = v[0], y = v[1], z = v[2];
        row[0] = x * x;
        row[1] = y * y;
        row[2] = z * z;
        row[3] = 2 * x * y;
        row[4] = 2 * y * z;
        row[5] = 2 * z * x;
        row[6] = 2 * x;
        row[7] = 2 * y;
        row[8] = 2 * z;
        return T2;
    };
    // One system for the stages in turn, as many rows each: its storage is written again.
    LeastSquares general(n, 9);
    fillStage(general, m, generalRow);
    std::vector<double> g9 = general.solve();
    if (solved)
        solved(0, general, g9, generalRow);
    out.g9 = g9;
    const double a = g9[0], b = g9[1], c = g9[2], d = g9[3], e = g9[4], f = g9[5];
    const double g = g9[6], h = g9[7], ii = g9[8];

    // 5. Centre.
    const Vec3 Hc = solve3(Mat3{{{a, d, f}, {d, b, e}, {f, e, c}}}, Vec3{-g, -h, -ii});

    // 6. Centred quadric.
    const RowOf centredRow = [T2, Hc](const Sample& v, double* row) {
        const Vec3 w{v[0] - Hc[0], v[1] - Hc[1], v[2] - Hc[2]};
        const double x = w[0], y = w[1], z = w[2];
        row[0] = x * x;
        row[1] = y * y;
        row[2] = z * z;
        row[3] = 2 * x * y;
        row[4] = 2 * y * z;
        row[5] = 2 * z * x;
        return T2;
    };
    LeastSquares& centred = general;
    centred.refill(6);
    fillStage(centred, m, centredRow);
    std::vector<double> q6 = centred.solve();
    if (solved)
        solved(1, centred, q6, centredRow);

    // 7. Principal axes of the centred quadric.
    const Mat3 R = principalAxes(Mat3{{{q6[0], q6[3], q6[5]}, {q6[3], q6[1], q6[4]}, {q6[5], q6[4], q6[2]}}});

    // 8. Axis lengths in the principal axes.
    const RowOf axesRow = [T2, Hc, R](const Sample& v, double* row) {
        const Vec3 w{v[0] - Hc[0], v[1] - Hc[1], v[2] - Hc[2]};
        const Vec3 r = multiply(R, w);
        row[0] = r[0] * r[0];
        row[1] = r[1] * r[1];
        row[2] = r[2] * r[2];
        return T2;
    };
    LeastSquares& axes = general;
    axes.refill(3);
    fillStage(axes, m, axesRow);
    std::vector<double> p3 = axes.solve();
    if (solved)
        solved(2, axes, p3, axesRow);
    Mat3 Dg{};
    for (int k = 0; k < 3; ++k)
        Dg[k][k] = std::sqrt(std::fabs(p3[k]));

    // 9. Sphere matrix.
    const Mat3 S = multiply(transposed(R), multiply(Dg, R));
    QList<Vec3>& w = out.w;
    w.resize(n);
    for (int i = 0; i < n; ++i)
        w[i] = multiply(S, Vec3{m[i][0] - Hc[0], m[i][1] - Hc[1], m[i][2] - Hc[2]});

    // 10. Misalignment: the vertical component of G w follows gravity.
    const RowOf tiltRow = [Hc, S](const Sample& v, double* row) {
        const Vec3 wi = multiply(S, Vec3{v[0] - Hc[0], v[1] - Hc[1], v[2] - Hc[2]});
        const double t = v[3], r = v[4];
        const double gx = -kGravity * std::cos(t) * std::sin(r);
        const double gy = kGravity * std::sin(t);
        const double gz = kGravity * std::cos(t) * std::cos(r);
        row[0] = -gx * wi[1];
        row[1] = -gx * wi[2];
        row[2] = -gy * wi[0];
        row[3] = -gy * wi[1];
        row[4] = -gy * wi[2];
        row[5] = -gz * wi[0];
        row[6] = -gz * wi[1];
        row[7] = -gz * wi[2];
        row[8] = 1.0;
        return gx * wi[0];
    };
    LeastSquares& tilt = general;
    tilt.refill(9);
    fillStage(tilt, m, tiltRow);
    std::vector<double> p9 = tilt.solve();
    if (solved)
        solved(3, tilt, p9, tiltRow);
    Mat3 G{{{1.0, p9[0], p9[1]}, {p9[2], p9[3], p9[4]}, {p9[5], p9[6], p9[7]}}};

    // 11. Normalisation.
    const double sign = det3(G) >= 0 ? 1.0 : -1.0;
    for (auto& row : G) {
        const double len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        for (double& v : row)
            v = v * sign / len;
    }
    Mat3 Tm = multiply(G, S);

    // 12. Scale to the total intensity.
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += length3(multiply(Tm, Vec3{m[i][0] - Hc[0], m[i][1] - Hc[1], m[i][2] - Hc[2]}));
    mean /= n;
    for (auto& row : Tm)
        for (double& v : row)
            v *= fieldT / mean;
    out.Tm = Tm;
    out.Hc = Hc;
    return out;
}

// Levelling of the samples (pitch and roll in radians): the matrices and the levelled vectors.
void levelSamples(const QList<double>& lp, const QList<double>& lr, const QList<double>& lx, const QList<double>& ly,
                  const QList<double>& lz, QList<Levelling>* R, QList<Vec3>* h)
{
    const int n = int(lp.size());
    // A large page's worth of room more: all but the lists' first part lies in whole large pages.
    if (std::size_t(n) * sizeof(Vec3) >= kLargeBlock && R->isEmpty() && h->isEmpty()) {
        R->reserve(n + qsizetype(kLargeBlock / sizeof(Levelling)));
        h->reserve(n + qsizetype(kLargeBlock / sizeof(Vec3)));
        adviseLarge(R->data(), std::size_t(R->capacity()) * sizeof(Levelling));
        adviseLarge(h->data(), std::size_t(h->capacity()) * sizeof(Vec3));
    }
    R->resize(n);
    h->resize(n);
    for (int i = 0; i < n; ++i) {
        (*R)[i] = Levelling(lp[i], lr[i]);
        (*h)[i] = multiply((*R)[i].matrix(), Vec3{lx[i], ly[i], lz[i]});
    }
}

// The conic a hx^2 + c hy^2 + 2b hx hy + 2d hx + 2e hy = 1 through the levelled vectors.
double conicRow(const Sample& v, double* row)
{
    const double x = v[0], y = v[1];
    row[0] = x * x;
    row[1] = y * y;
    row[2] = 2 * x * y;
    row[3] = 2 * x;
    row[4] = 2 * y;
    return 1.0;
}

LeastSquares conicSystem(const QList<Vec3>& h)
{
    LeastSquares conic(int(h.size()), 5);
    for (int i = 0; i < conic.rows(); ++i)
        conic.rhs(i) = conicRow(Sample{h[i][0], h[i][1], h[i][2], 0.0, 0.0}, conic.row(i));
    return conic;
}

namespace {

// The ellipse of a conic scaled over n levelled vectors given one by one (vectorAt(i)), with the
// corrected vectors where `vectors`.
template <typename VectorAt>
Ellipse ellipseOver(const std::vector<double>& q, int n, const VectorAt& vectorAt, double fieldH, bool vectors)
{
    Ellipse el;
    const double a = q[0], c = q[1], b = q[2], d = q[3], e = q[4];
    // Geometry.
    const double th = 0.5 * std::atan2(2 * b, a - c);
    const double ce = std::cos(th), se = std::sin(th);
    const double a1 = a * ce * ce + c * se * se + b * std::sin(2 * th);
    const double c1 = a * se * se + c * ce * ce - b * std::sin(2 * th);
    const double disc = a * c - b * b;
    const double qd = 2 * b * d * e - disc - c * d * d - a * e * e;
    el.ellipse = disc > 0 && qd * (a + c) < 0;
    const double uc = -(d * ce + e * se) / a1;
    const double vc = -(e * ce - d * se) / c1;
    const double s0 = std::sqrt(std::fabs(a1)), s1 = std::sqrt(std::fabs(c1));
    // W = Q^T S Q with Q = [[ce, se], [-se, ce]]; o = Q^T (uc, vc).
    double (&W)[2][2] = el.W;
    W[0][0] = ce * ce * s0 + se * se * s1;
    W[0][1] = ce * se * s0 - se * ce * s1;
    W[1][0] = se * ce * s0 - ce * se * s1;
    W[1][1] = se * se * s0 + ce * ce * s1;
    const double ox = ce * uc - se * vc;
    const double oy = se * uc + ce * vc;
    el.ox = ox;
    el.oy = oy;

    // Scale to the horizontal intensity.
    double rbar = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vec3& v = vectorAt(i);
        const double px = v[0] - ox, py = v[1] - oy;
        rbar += std::hypot(W[0][0] * px + W[0][1] * py, W[1][0] * px + W[1][1] * py);
    }
    rbar /= n;
    for (auto& r : W)
        for (double& v : r)
            v *= fieldH / rbar;

    // Corrected horizontal vectors.
    if (!vectors)
        return el;
    el.gx.resize(n);
    el.gy.resize(n);
    for (int i = 0; i < n; ++i) {
        const std::array<double, 2> g = el.corrected(vectorAt(i));
        el.gx[i] = g[0];
        el.gy[i] = g[1];
    }
    return el;
}

} // namespace

Ellipse ellipseOf(const std::vector<double>& q, const QList<Vec3>& h, double fieldH, bool vectors)
{
    return ellipseOver(q, int(h.size()), [&h](int i) -> const Vec3& { return h[i]; }, fieldH, vectors);
}

Ellipse ellipseOf(const std::vector<double>& q, int n, const std::function<const Vec3&(int)>& vectorAt, double fieldH)
{
    return ellipseOver(q, n, vectorAt, fieldH, false);
}

// Target vectors in the device frame: the corrected horizontal vector with the levelled vertical
// (2D) or the field's vertical (2D-2T), turned back by the levelling.
void ellipseTargets(const Ellipse& el, const QList<Levelling>& R, const QList<Vec3>& h, bool fieldVertical,
                    double fieldZ, LargeVector<Vec3>* into)
{
    const int n = int(h.size());
    const bool vectors = el.gx.size() == n && el.gy.size() == n;
    into->reserve(into->size() + std::size_t(n));
    for (int i = 0; i < n; ++i)
        into->push_back(ellipseTarget(vectors ? std::array<double, 2>{el.gx[i], el.gy[i]} : el.corrected(h[i]),
                                      R.size() == 1 ? R[0] : R[i], h[i], fieldVertical, fieldZ));
}

// 2D: measured = P (tx, ty, 1), one least-squares problem per horizontal axis (stage = axis).
Planar planarMap(const LargeVector<Vec3>& t, const QList<double>& lx, const QList<double>& ly, const StageSolved& solved)
{
    const int n = int(t.size());
    std::array<std::vector<double>, 3> x;
    LeastSquares map(n, 3);
    for (int axis = 0; axis < 2; ++axis) {
        if (axis > 0)
            map.refill(3);
        for (int i = 0; i < n; ++i) {
            double* row = map.row(i);
            row[0] = t[i][0];
            row[1] = t[i][1];
            row[2] = 1.0;
            map.rhs(i) = axis == 0 ? lx[i] : ly[i];
        }
        x[std::size_t(axis)] = map.solve();
        if (solved)
            solved(axis, map, x[std::size_t(axis)], RowOf());
    }
    return planarOf(x, false);
}

Planar planarOf(const std::array<std::vector<double>, 3>& x, bool tilted)
{
    if (tilted) {
        Mat3 L{};
        Vec3 last{};
        for (int axis = 0; axis < 3; ++axis) {
            for (int k = 0; k < 3; ++k)
                L[std::size_t(axis)][std::size_t(k)] = x[std::size_t(axis)][std::size_t(k)];
            last[std::size_t(axis)] = x[std::size_t(axis)][3];
        }
        return Planar{inverse3(L), last};
    }
    double P[2][3] = {};
    for (int axis = 0; axis < 2; ++axis)
        for (int k = 0; k < 3; ++k)
            P[axis][k] = x[std::size_t(axis)][std::size_t(k)];
    const double detP = P[0][0] * P[1][1] - P[0][1] * P[1][0];
    const double K[2][2] = {{P[1][1] / detP, -P[0][1] / detP}, {-P[1][0] / detP, P[0][0] / detP}};
    Planar r;
    r.T[0][0] = K[0][0];
    r.T[0][1] = K[0][1];
    r.T[1][0] = K[1][0];
    r.T[1][1] = K[1][1];
    r.T[2][2] = 1.0;
    r.h = Vec3{P[0][2], P[1][2], 0.0};
    return r;
}

// 2D-2T: measured = P (t, 1), one least-squares problem per measured axis (stage = axis).
Planar tiltedMap(const std::array<QList<double>, 3>& targets, const std::array<QList<double>, 3>& measured,
                 const StageSolved& solved)
{
    const int M = int(targets[0].size());
    std::array<std::vector<double>, 3> x;
    LeastSquares map(M, 4);
    for (int axis = 0; axis < 3; ++axis) {
        if (axis > 0)
            map.refill(4);
        for (int i = 0; i < M; ++i) {
            double* row = map.row(i);
            row[0] = targets[0][i];
            row[1] = targets[1][i];
            row[2] = targets[2][i];
            row[3] = 1.0;
            map.rhs(i) = measured[std::size_t(axis)][i];
        }
        x[std::size_t(axis)] = map.solve();
        if (solved)
            solved(axis, map, x[std::size_t(axis)], RowOf());
    }
    return planarOf(x, true);
}

} // namespace magfit
