// Fit preparation, the 2D, 2D-2T, 3D, Zone 3D and VG3D fits and their figures.

#include "magcal/lsqsolver.h"
#include "magcal/pmagfieldclb.h"

#include "decoding/pdata.h"
#include "kernel/link/numeric.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using magfit::Mat3;
using magfit::Vec3;

namespace {

constexpr double kGravity = 9.8106;
constexpr int kSettlingValues = 500;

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
    const double ct = std::cos(t), st = std::sin(t), cr = std::cos(r), sr = std::sin(r);
    return Mat3{{{cr, 0.0, sr}, {st * sr, ct, -st * cr}, {-ct * sr, st, ct * cr}}};
}

// One sample of a fit: its magnetometer vector (nT), pitch and roll (radians).
using Sample = std::array<double, 5>;
// A least-squares stage's row as a function of one sample: fills the row, returns the right-hand
// side. What noise in the sample does to the stage can be told from it.
using RowOf = std::function<double(const Sample& v, double* row)>;

// The 3D ellipsoid fit of magnetometer vectors (object frame, nT) with the pitch and roll of each
// (radians): centre, sphere matrix and the turn that makes the vertical follow gravity. `solved`
// sees each of its four least-squares stages (general quadric, centred quadric, axis lengths,
// tilt) right after its solve, with the stage's rows, and may move the solution, so that the
// spread of each stage can be carried through the ones after it.
struct Ellipsoid
{
    std::vector<double> g9; // the general quadric
    Vec3 Hc{};
    QList<Vec3> w; // the vectors mapped onto the sphere
    Mat3 Tm{};
};
using StageSolved = std::function<void(int stage, const magfit::LeastSquares& ls, std::vector<double>& x,
                                       const RowOf& rowOf)>;

// Fills a least-squares system of n rows from rowOf over the samples.
void fillStage(magfit::LeastSquares& ls, const QList<Sample>& m, const RowOf& rowOf)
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
    magfit::LeastSquares general(n, 9);
    fillStage(general, m, generalRow);
    std::vector<double> g9 = general.solve();
    solved(0, general, g9, generalRow);
    out.g9 = g9;
    const double a = g9[0], b = g9[1], c = g9[2], d = g9[3], e = g9[4], f = g9[5];
    const double g = g9[6], h = g9[7], ii = g9[8];

    // 5. Centre.
    const Vec3 Hc = magfit::solve3(Mat3{{{a, d, f}, {d, b, e}, {f, e, c}}}, Vec3{-g, -h, -ii});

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
    magfit::LeastSquares centred(n, 6);
    fillStage(centred, m, centredRow);
    std::vector<double> q6 = centred.solve();
    solved(1, centred, q6, centredRow);

    // 7. Principal axes of the centred quadric.
    const Mat3 R = magfit::principalAxes(Mat3{{{q6[0], q6[3], q6[5]}, {q6[3], q6[1], q6[4]}, {q6[5], q6[4], q6[2]}}});

    // 8. Axis lengths in the principal axes.
    const RowOf axesRow = [T2, Hc, R](const Sample& v, double* row) {
        const Vec3 w{v[0] - Hc[0], v[1] - Hc[1], v[2] - Hc[2]};
        const Vec3 r = magfit::multiply(R, w);
        row[0] = r[0] * r[0];
        row[1] = r[1] * r[1];
        row[2] = r[2] * r[2];
        return T2;
    };
    magfit::LeastSquares axes(n, 3);
    fillStage(axes, m, axesRow);
    std::vector<double> p3 = axes.solve();
    solved(2, axes, p3, axesRow);
    Mat3 Dg{};
    for (int k = 0; k < 3; ++k)
        Dg[k][k] = std::sqrt(std::fabs(p3[k]));

    // 9. Sphere matrix.
    const Mat3 S = magfit::multiply(magfit::transposed(R), magfit::multiply(Dg, R));
    QList<Vec3>& w = out.w;
    w.resize(n);
    for (int i = 0; i < n; ++i)
        w[i] = magfit::multiply(S, Vec3{m[i][0] - Hc[0], m[i][1] - Hc[1], m[i][2] - Hc[2]});

    // 10. Misalignment: the vertical component of G w follows gravity.
    const RowOf tiltRow = [Hc, S](const Sample& v, double* row) {
        const Vec3 wi = magfit::multiply(S, Vec3{v[0] - Hc[0], v[1] - Hc[1], v[2] - Hc[2]});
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
    magfit::LeastSquares tilt(n, 9);
    fillStage(tilt, m, tiltRow);
    std::vector<double> p9 = tilt.solve();
    solved(3, tilt, p9, tiltRow);
    Mat3 G{{{1.0, p9[0], p9[1]}, {p9[2], p9[3], p9[4]}, {p9[5], p9[6], p9[7]}}};

    // 11. Normalisation.
    const double sign = magfit::det3(G) >= 0 ? 1.0 : -1.0;
    for (auto& row : G) {
        const double len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        for (double& v : row)
            v = v * sign / len;
    }
    Mat3 Tm = magfit::multiply(G, S);

    // 12. Scale to the total intensity.
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += length3(magfit::multiply(Tm, Vec3{m[i][0] - Hc[0], m[i][1] - Hc[1], m[i][2] - Hc[2]}));
    mean /= n;
    for (auto& row : Tm)
        for (double& v : row)
            v *= fieldT / mean;
    out.Tm = Tm;
    out.Hc = Hc;
    return out;
}

// ---- How the noise of a fit reaches the heading
//
// Every least-squares stage of a fit tells how large the noise it did not explain is (the spread
// of its residuals) and how that noise reaches its solution (its design). Each independent
// component of that noise, one standard deviation large, moves the stage's solution; carried
// through the stages after it, it moves the result (Tm_c, Hm0). Where the device then shows the
// heading, at the attitudes the calibration serves, the moves add up to the heading's variance.

// Each move is one standard deviation: a secant rather than a tangent, so that a fit that bends
// within its own spread shows as the larger error it is.
constexpr double kMoveStep = 1.0;

// One least-squares stage: its residual spread and how unit noise reaches its solution.
struct StageSpread
{
    bool known = false; // a full-rank solve
    int cols = 0;
    double sigma = 0.0;
    std::vector<double> noiseToSolution;

    // The residuals' spread, grown by their correlation along the run (`runs`: the samples of
    // each position, one run when empty).
    static StageSpread of(const magfit::LeastSquares& ls, const std::vector<int>& runs = {}, bool alongRun = true)
    {
        StageSpread s;
        s.known = ls.fullRank();
        if (s.known) {
            s.cols = ls.cols();
            s.sigma = ls.residualSpread();
            if (alongRun)
                s.sigma *= std::sqrt(magfit::correlationFactor(ls.residuals(), runs));
            s.noiseToSolution = ls.noiseToSolution();
        }
        return s;
    }
    // Moves a solution by kMoveStep of the j-th component of its noise.
    void move(int j, std::vector<double>* x) const
    {
        for (int k = 0; k < cols && k < int(x->size()); ++k)
            (*x)[std::size_t(k)] += kMoveStep * sigma * noiseToSolution[std::size_t(k * cols + j)];
    }
};

// A result moved by one component of its noise (kMoveStep of it). `turn`: the heading (radians)
// by which its own frame stands turned from the result's (a VG3D fit's heading offset), which
// the device never shows.
struct Moved
{
    Mat3 T;
    Vec3 h;
    double turn = 0.0;
};

struct Attitude
{
    double heading, pitch, roll; // degrees
};

// No prediction could be made (a stage without a solution): the worst.
constexpr double kNoPrediction = std::numeric_limits<double>::infinity();

// A full turn, every 10 degrees of heading, at level and at the largest pitch and roll, each on
// either side (degrees).
std::vector<Attitude> servedAttitudes(double pitchSpan, double rollSpan)
{
    std::vector<Attitude> out;
    const double tilts[5][2] = {{0, 0}, {pitchSpan, 0}, {-pitchSpan, 0}, {0, rollSpan}, {0, -rollSpan}};
    for (int k = 0; k < 5; ++k) {
        if (k > 0 && tilts[k][0] == 0.0 && tilts[k][1] == 0.0)
            continue;
        for (int a = 0; a < 360; a += 10)
            out.push_back(Attitude{double(a), tilts[k][0], tilts[k][1]});
    }
    return out;
}

// Attitude matrix, device frame to east-north-up (radians).
Mat3 attitudeMatrix(double psi, double t, double g)
{
    const double cp = std::cos(psi), sp = std::sin(psi), ct = std::cos(t), st = std::sin(t), cg = std::cos(g),
                 sg = std::sin(g);
    return Mat3{{{cp * cg + sp * st * sg, sp * ct, cp * sg - sp * st * cg},
                 {cp * st * sg - sp * cg, cp * ct, -sp * sg - cp * st * cg},
                 {-ct * sg, st, ct * cg}}};
}

// The headings a device calibrated with T (m - h) shows at the served attitudes, and how a moved
// result changes them. The field is east-north-up, in the frame whose vectors T (m - h) are.
class HeadingProbe
{
public:
    HeadingProbe(const Mat3& T, const Vec3& h, const Vec3& field, const std::vector<Attitude>& served)
        : m_known(magfit::det3(T) != 0.0 && std::isfinite(magfit::det3(T)))
        , m_azimuth(std::atan2(field[0], field[1]))
    {
        if (!m_known)
            return;
        const Mat3 Ti = magfit::inverse3(T);
        for (const Attitude& at : served) {
            const Mat3 C = attitudeMatrix(degToRad(at.heading), degToRad(at.pitch), degToRad(at.roll));
            const Vec3 tf = magfit::multiply(Ti, magfit::multiply(magfit::transposed(C), field));
            m_attitudes.push_back(C);
            m_measured.push_back(Vec3{tf[0] + h[0], tf[1] + h[1], tf[2] + h[2]});
        }
    }
    bool known() const { return m_known; }
    std::size_t size() const { return m_measured.size(); }
    // The heading change (radians) at attitude a of a moved result, or not a number.
    double change(std::size_t a, const Moved& mv) const
    {
        const Vec3& m = m_measured[a];
        const Vec3 f = magfit::multiply(mv.T, Vec3{m[0] - mv.h[0], m[1] - mv.h[1], m[2] - mv.h[2]});
        const Vec3 v = magfit::multiply(m_attitudes[a], f);
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || (v[0] == 0.0 && v[1] == 0.0))
            return std::numeric_limits<double>::quiet_NaN();
        return std::remainder(std::atan2(v[0], v[1]) - m_azimuth - mv.turn, kTwoPi);
    }
    // The heading variance at each attitude that the moves by the noise's components give.
    std::vector<double> variance(const std::vector<Moved>& moved) const
    {
        std::vector<double> out(size(), 0.0);
        for (std::size_t a = 0; a < size(); ++a)
            for (const Moved& mv : moved) {
                const double d = change(a, mv) / kMoveStep;
                out[a] += d * d;
            }
        return out;
    }
    // With the square of the sum of the changes the shifts give (the bias of a fit's noisy rows).
    std::vector<double> variance(const std::vector<Moved>& moved, const std::vector<Moved>& shifted) const
    {
        std::vector<double> out = variance(moved);
        for (std::size_t a = 0; a < size(); ++a) {
            double offset = 0.0;
            for (const Moved& mv : shifted)
                offset += change(a, mv);
            out[a] += offset * offset;
        }
        return out;
    }

private:
    bool m_known;
    double m_azimuth;
    std::vector<Mat3> m_attitudes;
    std::vector<Vec3> m_measured;
};

// The heading error (degrees) to expect from a device calibrated with T (m - h), at the worst of
// the served attitudes: the root of the sum of the squares of the heading changes that the moves
// by the noise's components give (its variance), of the square of the sum of those the shifts
// give (the bias of the fit's noisy rows), and of what the data show beyond their noise
// (`beyond`, a variance per attitude, radians squared).
double headingDeviation(const Mat3& T, const Vec3& h, const std::vector<Moved>& moved, const Vec3& field,
                        const std::vector<Attitude>& served, const std::vector<Moved>& shifted = {},
                        const std::vector<double>& beyond = {})
{
    const HeadingProbe probe(T, h, field, served);
    if (!probe.known())
        return kNoPrediction;
    const std::vector<double> variance = probe.variance(moved, shifted);
    double worst = 0.0;
    for (std::size_t a = 0; a < probe.size(); ++a) {
        const double total = variance[a] + (a < beyond.size() ? beyond[a] : 0.0);
        if (!std::isfinite(total))
            return kNoPrediction;
        worst = std::max(worst, total);
    }
    return radToDeg(std::sqrt(worst));
}

// A difference between parts of a run counts only beyond three standard deviations of what their
// noise would make of it: the parts' own predictions are rougher than the whole's.
constexpr double kBeyondNoise = 9.0;

// A fit made on part of the run: its result and how its own noise moves it.
struct PartFit
{
    bool known = false;
    Moved result;
    std::vector<Moved> moved;
};

// What the parts of a run show beyond their noise (heading variance per served attitude): each
// part's result against the whole's, less what the noise alone would make of their difference
// (the part's own variance less the whole's, as for nested fits of independent noise). A step, a
// drift or a slow error of the angles moves the parts apart; white noise leaves about nothing.
// `whole` is the whole run's fit of the same kind as the parts'.
std::vector<double> partsBeyondNoise(const PartFit& whole, const std::vector<PartFit>& parts, const Vec3& field,
                                     const std::vector<Attitude>& served)
{
    std::vector<double> out(served.size(), 0.0);
    const HeadingProbe probe(whole.result.T, whole.result.h, field, served);
    if (!whole.known || !probe.known() || parts.empty())
        return out;
    const std::vector<double> wholeVariance = probe.variance(whole.moved);
    for (const PartFit& part : parts) {
        const HeadingProbe own(part.result.T, part.result.h, field, served);
        if (!part.known || !own.known())
            continue;
        const std::vector<double> partVariance = own.variance(part.moved);
        for (std::size_t a = 0; a < out.size(); ++a) {
            const double d = probe.change(a, part.result);
            const double expected = std::max(0.0, partVariance[a] - wholeVariance[a]);
            const double excess = d * d - kBeyondNoise * expected;
            if (std::isfinite(excess) && excess > 0.0)
                out[a] += excess / double(parts.size());
        }
    }
    return out;
}

// How far noise in the data shifts a least-squares solution whose rows hold the data itself
// (errors in the variables): with independent noise of variance s^2 on each element of a
// sample, the rows and right side move by J dv and j dv, and on average the solution by
// -(A^T A)^-1 sum_i J_i S (J_i^T x - j_i). The size of the noise is told by the residuals, whose
// variance is sum over the elements of s^2 (J^T x - j)^2: the magnetometers' when only they
// reach the rows; where the angles do too, the magnetometers' variance `magVariance` (from a
// stage of theirs alone) is taken as known and the rest of the residuals is the angles'.
// *magVariance receives the magnetometers' variance a stage of theirs alone tells. Empty
// without a full-rank solve.
std::vector<double> noiseBias(const magfit::LeastSquares& ls, const std::vector<double>& x, const RowOf& rowOf,
                              const QList<Sample>& data, double* magVariance = nullptr)
{
    const int p = ls.cols();
    const int n = int(data.size());
    const std::vector<double>& U = ls.noiseToSolution();
    if (!ls.fullRank() || U.size() != std::size_t(p) * std::size_t(p) || n <= p || int(x.size()) != p)
        return {};
    const std::size_t np = static_cast<std::size_t>(p);
    std::vector<double> row(np), up(np), down(np);
    std::array<std::vector<double>, 2> Jc{std::vector<double>(np, 0.0), std::vector<double>(np, 0.0)};
    double rr = 0.0, cc[2] = {0.0, 0.0};
    // Steps: 1 nT, 1e-4 radians (the rows are smooth in both).
    const double steps[5] = {1.0, 1.0, 1.0, 1e-4, 1e-4};
    for (int i = 0; i < n; ++i) {
        const double rhs = rowOf(data[i], row.data());
        double r = -rhs;
        for (int k = 0; k < p; ++k)
            r += row[std::size_t(k)] * x[std::size_t(k)];
        rr += r * r;
        for (int e = 0; e < 5; ++e) {
            const int kind = e < 3 ? 0 : 1;
            Sample vu = data[i], vd = data[i];
            vu[std::size_t(e)] += steps[e];
            vd[std::size_t(e)] -= steps[e];
            const double bu = rowOf(vu, up.data()), bd = rowOf(vd, down.data());
            double c = -(bu - bd) / (2 * steps[e]);
            for (int k = 0; k < p; ++k)
                c += (up[std::size_t(k)] - down[std::size_t(k)]) / (2 * steps[e]) * x[std::size_t(k)];
            cc[kind] += c * c;
            for (int k = 0; k < p; ++k)
                Jc[std::size_t(kind)][std::size_t(k)] += (up[std::size_t(k)] - down[std::size_t(k)]) / (2 * steps[e]) * c;
        }
    }
    rr *= double(n) / double(n - p);
    double s2[2] = {0.0, 0.0};
    if (cc[1] > 0.0 && magVariance && *magVariance >= 0.0) {
        s2[0] = *magVariance;
        s2[1] = std::max(0.0, rr - s2[0] * cc[0]) / cc[1];
    } else if (cc[0] > 0.0) {
        s2[0] = rr / cc[0];
        if (magVariance)
            *magVariance = s2[0];
    } else if (cc[1] > 0.0) {
        s2[1] = rr / cc[1];
    }
    // (A^T A)^-1 = U U^T.
    std::vector<double> t(np, 0.0), out(np, 0.0);
    for (int j = 0; j < p; ++j)
        for (int k = 0; k < p; ++k)
            t[std::size_t(j)] += U[std::size_t(k * p + j)] * (s2[0] * Jc[0][std::size_t(k)] + s2[1] * Jc[1][std::size_t(k)]);
    for (int k = 0; k < p; ++k)
        for (int j = 0; j < p; ++j)
            out[std::size_t(k)] -= U[std::size_t(k * p + j)] * t[std::size_t(j)];
    return out;
}

// Moves a solution by a shift (none when the shift is empty).
void shift(const std::vector<double>& by, std::vector<double>* x)
{
    for (std::size_t k = 0; k < by.size() && k < x->size(); ++k)
        (*x)[k] += by[k];
}

// The 3D fit of samples with how its noise moves it: each stage's spread, and the shift its noisy
// rows give it, carried through the stages after it.
struct EllipsoidPrediction
{
    Ellipsoid fit;
    bool known = true; // every stage solved
    std::vector<Moved> moved, shifted;
};

EllipsoidPrediction predictedEllipsoid(const QList<Sample>& m, double fieldT)
{
    EllipsoidPrediction out;
    std::array<StageSpread, 4> stages;
    std::array<std::vector<double>, 4> bias;
    double magVariance = -1.0; // told by the general quadric
    out.fit = ellipsoidFit(m, fieldT,
                           [&](int k, const magfit::LeastSquares& ls, std::vector<double>& x, const RowOf& rowOf) {
                               stages[std::size_t(k)] = StageSpread::of(ls);
                               double own = -1.0;
                               bias[std::size_t(k)] =
                                   noiseBias(ls, x, rowOf, m, k == 0 ? &magVariance : k == 3 ? &magVariance : &own);
                           });
    for (int k = 0; k < 4; ++k) {
        const StageSpread& st = stages[std::size_t(k)];
        out.known = out.known && st.known;
        for (int j = 0; j <= st.cols; ++j) {
            const Ellipsoid p = ellipsoidFit(m, fieldT,
                                             [&](int stage, const magfit::LeastSquares&, std::vector<double>& x,
                                                 const RowOf&) {
                                                 if (stage != k)
                                                     return;
                                                 if (j < st.cols)
                                                     st.move(j, &x);
                                                 else
                                                     shift(bias[std::size_t(k)], &x);
                                             });
            (j < st.cols ? out.moved : out.shifted).push_back(Moved{p.Tm, p.Hc});
        }
    }
    return out;
}

// ---- The steps of the 2D fits, shared by the fit and the carrying of its noise

// Levelling of the samples (pitch and roll in radians): the matrices and the levelled vectors.
void levelSamples(const QList<double>& lp, const QList<double>& lr, const QList<double>& lx, const QList<double>& ly,
                  const QList<double>& lz, QList<Mat3>* R, QList<Vec3>* h)
{
    const int n = int(lp.size());
    R->resize(n);
    h->resize(n);
    for (int i = 0; i < n; ++i) {
        (*R)[i] = levelling(lp[i], lr[i]);
        (*h)[i] = magfit::multiply((*R)[i], Vec3{lx[i], ly[i], lz[i]});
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

QList<Sample> samplesOf(const QList<Vec3>& h)
{
    QList<Sample> out(h.size());
    for (qsizetype i = 0; i < h.size(); ++i)
        out[i] = Sample{h[i][0], h[i][1], h[i][2], 0.0, 0.0};
    return out;
}

magfit::LeastSquares conicSystem(const QList<Vec3>& h)
{
    magfit::LeastSquares conic(int(h.size()), 5);
    fillStage(conic, samplesOf(h), conicRow);
    return conic;
}

// The ellipse of a conic (a, c, b, d, e), scaled to the horizontal intensity, and the corrected
// horizontal vectors W (h - o).
struct Ellipse
{
    bool ellipse = false;
    double W[2][2]{};
    double ox = 0.0, oy = 0.0;
    QList<double> gx, gy;
};

Ellipse ellipseOf(const std::vector<double>& q, const QList<Vec3>& h, double fieldH)
{
    Ellipse el;
    const int n = int(h.size());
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
        const double px = h[i][0] - ox, py = h[i][1] - oy;
        rbar += std::hypot(W[0][0] * px + W[0][1] * py, W[1][0] * px + W[1][1] * py);
    }
    rbar /= n;
    for (auto& r : W)
        for (double& v : r)
            v *= fieldH / rbar;

    // Corrected horizontal vectors.
    el.gx.resize(n);
    el.gy.resize(n);
    for (int i = 0; i < n; ++i) {
        const double px = h[i][0] - ox, py = h[i][1] - oy;
        el.gx[i] = W[0][0] * px + W[0][1] * py;
        el.gy[i] = W[1][0] * px + W[1][1] * py;
    }
    return el;
}

// Target vectors in the device frame: the corrected horizontal vector with the levelled vertical
// (2D) or the field's vertical (2D-2T), turned back by the levelling.
QList<Vec3> ellipseTargets(const Ellipse& el, const QList<Mat3>& R, const QList<Vec3>& h, bool fieldVertical,
                           double fieldZ)
{
    const int n = int(h.size());
    QList<Vec3> t(n);
    for (int i = 0; i < n; ++i) {
        const double zt = fieldVertical ? fieldZ : h[i][2];
        t[i] = magfit::multiply(magfit::transposed(R[i]), Vec3{el.gx[i], el.gy[i], zt});
    }
    return t;
}

// A result of the planar fits: Tm_c (m - Hm0).
struct Planar
{
    Mat3 T{};
    Vec3 h{};
};

// 2D: measured = P (tx, ty, 1), one least-squares problem per horizontal axis (stage = axis).
Planar planarMap(const QList<Vec3>& t, const QList<double>& lx, const QList<double>& ly, const StageSolved& solved)
{
    const int n = int(t.size());
    double P[2][3] = {};
    for (int axis = 0; axis < 2; ++axis) {
        magfit::LeastSquares map(n, 3);
        for (int i = 0; i < n; ++i) {
            double* row = map.row(i);
            row[0] = t[i][0];
            row[1] = t[i][1];
            row[2] = 1.0;
            map.rhs(i) = axis == 0 ? lx[i] : ly[i];
        }
        std::vector<double> x = map.solve();
        if (solved)
            solved(axis, map, x, RowOf());
        for (int k = 0; k < 3; ++k)
            P[axis][k] = x[std::size_t(k)];
    }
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
    Mat3 L{};
    Vec3 last{};
    for (int axis = 0; axis < 3; ++axis) {
        magfit::LeastSquares map(M, 4);
        for (int i = 0; i < M; ++i) {
            double* row = map.row(i);
            row[0] = targets[0][i];
            row[1] = targets[1][i];
            row[2] = targets[2][i];
            row[3] = 1.0;
            map.rhs(i) = measured[std::size_t(axis)][i];
        }
        std::vector<double> x = map.solve();
        if (solved)
            solved(axis, map, x, RowOf());
        for (int k = 0; k < 3; ++k)
            L[axis][k] = x[std::size_t(k)];
        last[axis] = x[3];
    }
    return Planar{magfit::inverse3(L), last};
}

// Whether the positions of a 2D-2T calibration (pitch and roll in radians, `blocks` samples each)
// stand at tilts that differ enough to fix the vertical terms: two of them at least kTiltsApart
// standard deviations of their samples' angles apart (the angles' noise lets the vertical of the
// targets wander as much within a position), and apart at all.
constexpr double kTiltsApart = 3.0;

bool tiltsApart(const QList<double>& pitch, const QList<double>& roll, const QList<int>& blocks)
{
    std::vector<std::array<double, 2>> means;
    double scatter = 0.0;
    int from = 0;
    for (int count : blocks) {
        std::array<double, 2> mean{0.0, 0.0};
        for (int i = from; i < from + count; ++i) {
            mean[0] += pitch[i] / count;
            mean[1] += roll[i] / count;
        }
        double var = 0.0;
        for (int i = from; i < from + count; ++i)
            var += ((pitch[i] - mean[0]) * (pitch[i] - mean[0]) + (roll[i] - mean[1]) * (roll[i] - mean[1]))
                   / std::max(2 * (count - 1), 1);
        scatter = std::max(scatter, std::sqrt(var));
        means.push_back(mean);
        from += count;
    }
    double apart = 0.0;
    for (std::size_t a = 0; a < means.size(); ++a)
        for (std::size_t b = a + 1; b < means.size(); ++b)
            apart = std::max(apart, std::hypot(means[a][0] - means[b][0], means[a][1] - means[b][1]));
    return apart > 0.0 && apart >= kTiltsApart * scatter;
}

// Level samples of one or more positions (pitch, roll in radians; magnetic vectors), `blocks`
// samples each.
struct PlanarSamples
{
    QList<double> pitch, roll, x, y, z;
    QList<int> blocks;

    PlanarSamples part(int from, int count) const
    {
        return PlanarSamples{pitch.mid(from, count), roll.mid(from, count), x.mid(from, count), y.mid(from, count),
                             z.mid(from, count), {count}};
    }
};

// A planar fit of samples and how its noise moves it: every position's conic through its ellipse
// and targets (the levelled vertical, or the field's with `fieldVertical`) into the map (the
// horizontal axes', or with `tilted` the 2D-2T map of every axis over all positions), with the
// shift of its noisy rows, and the map's own spread (`resultOnly`: the fit alone).
struct PlanarPrediction
{
    bool known = false;
    Planar result;
    std::vector<Moved> moved, shifted;
};

PlanarPrediction predictedPlanar(const PlanarSamples& d, bool fieldVertical, bool tilted, double fieldH, double fieldZ,
                                 bool resultOnly = false)
{
    PlanarPrediction out;
    out.known = true;
    struct Position
    {
        QList<Mat3> R;
        QList<Vec3> h;
        std::vector<double> q, bias;
        StageSpread spread;
    };
    std::vector<Position> positions;
    std::array<QList<double>, 3> targets, measured{d.x, d.y, d.z};
    int from = 0;
    for (int count : d.blocks) {
        Position p;
        levelSamples(d.pitch.mid(from, count), d.roll.mid(from, count), d.x.mid(from, count), d.y.mid(from, count),
                     d.z.mid(from, count), &p.R, &p.h);
        magfit::LeastSquares conic = conicSystem(p.h);
        p.q = conic.solve();
        if (!resultOnly) {
            p.spread = StageSpread::of(conic);
            p.bias = noiseBias(conic, p.q, conicRow, samplesOf(p.h));
            out.known = out.known && p.spread.known;
        }
        const QList<Vec3> t = ellipseTargets(ellipseOf(p.q, p.h, fieldH), p.R, p.h, fieldVertical, fieldZ);
        for (const Vec3& v : t)
            for (int k = 0; k < 3; ++k)
                targets[std::size_t(k)].append(v[std::size_t(k)]);
        positions.push_back(p);
        from += count;
    }
    const auto map = [&](const std::array<QList<double>, 3>& t, const StageSolved& solved) {
        if (tilted)
            return tiltedMap(t, measured, solved);
        QList<Vec3> v(t[0].size());
        for (qsizetype i = 0; i < v.size(); ++i)
            v[i] = Vec3{t[0][i], t[1][i], t[2][i]};
        return planarMap(v, d.x, d.y, solved);
    };
    std::vector<StageSpread> mapSpread(3);
    std::vector<int> runs(d.blocks.begin(), d.blocks.end());
    out.result = map(targets, [&](int axis, const magfit::LeastSquares& ls, std::vector<double>&, const RowOf&) {
        mapSpread[std::size_t(axis)] = StageSpread::of(ls, runs);
    });
    if (resultOnly)
        return out;
    from = 0;
    for (const Position& p : positions) {
        const int count = int(p.h.size());
        for (int j = 0; j <= p.spread.cols; ++j) {
            std::vector<double> qm = p.q;
            if (j < p.spread.cols)
                p.spread.move(j, &qm);
            else
                shift(p.bias, &qm);
            const QList<Vec3> t = ellipseTargets(ellipseOf(qm, p.h, fieldH), p.R, p.h, fieldVertical, fieldZ);
            std::array<QList<double>, 3> tm = targets;
            for (int i = 0; i < count; ++i)
                for (int k = 0; k < 3; ++k)
                    tm[std::size_t(k)][from + i] = t[i][std::size_t(k)];
            const Planar r = map(tm, StageSolved());
            (j < p.spread.cols ? out.moved : out.shifted).push_back(Moved{r.T, r.h});
        }
        from += count;
    }
    for (int axis = 0; axis < (tilted ? 3 : 2); ++axis) {
        const StageSpread& st = mapSpread[std::size_t(axis)];
        out.known = out.known && st.known;
        for (int j = 0; j < st.cols; ++j) {
            const Planar r = map(targets,
                                 [&](int a, const magfit::LeastSquares&, std::vector<double>& x, const RowOf&) {
                                     if (a == axis)
                                         st.move(j, &x);
                                 });
            out.moved.push_back(Moved{r.T, r.h});
        }
    }
    return out;
}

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

HalfCentres halfCentres(const QList<Vec3>& h)
{
    HalfCentres out;
    const int n = int(h.size());
    if (n < 2 * 8)
        return out;
    // The second half's constant is free too: a centre moved changes it. The half a sample belongs
    // to rides in its fourth element.
    const RowOf halfRow = [](const Sample& v, double* row) {
        const double x = v[0], y = v[1];
        const bool second = v[3] > 0.5;
        row[0] = x * x;
        row[1] = y * y;
        row[2] = 2 * x * y;
        row[3] = second ? 0.0 : 2 * x;
        row[4] = second ? 0.0 : 2 * y;
        row[5] = second ? 2 * x : 0.0;
        row[6] = second ? 2 * y : 0.0;
        row[7] = second ? -1.0 : 0.0;
        return 1.0;
    };
    QList<Sample> samples(n);
    for (int i = 0; i < n; ++i)
        samples[i] = Sample{h[i][0], h[i][1], h[i][2], i < n / 2 ? 0.0 : 1.0, 0.0};
    magfit::LeastSquares conic(n, 8);
    fillStage(conic, samples, halfRow);
    std::vector<double> q = conic.solve();
    // The halves' arcs are short: their conics lean with the noise. Taken back by the shift that
    // noise of the residuals' size gives them.
    const std::vector<double> lean = noiseBias(conic, q, halfRow, samples);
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

// The levelled vertical of a turn against a constant, the levelled horizontal components and
// `cols` - 3 more columns that `more` fills for each sample.
magfit::LeastSquares verticalSystem(const QList<Vec3>& h, int cols, const std::function<void(int, double*)>& more)
{
    const int n = int(h.size());
    magfit::LeastSquares ls(n, cols);
    for (int i = 0; i < n; ++i) {
        double* row = ls.row(i);
        row[0] = 1.0;
        row[1] = h[i][0];
        row[2] = h[i][1];
        more(i, row + 3);
        ls.rhs(i) = h[i][2];
    }
    return ls;
}

// The spread of a turn's levelled vertical about a constant and a linear coupling of its levelled
// horizontal components: what a still iron leaves of it, its noise and anything else.
double verticalSpread(const QList<Vec3>& h)
{
    magfit::LeastSquares ls = verticalSystem(h, 3, [](int, double*) {});
    ls.solve();
    return ls.fullRank() ? ls.residualSpread() : std::numeric_limits<double>::infinity();
}

// The samples as if the device had stood still at each position's median attitude, where its
// levelled vertical says so: levelled with the median, the vertical keeps to its iron's coupling
// at least as well as with the reported angles. A position that truly rocked keeps its angles
// (levelled still, its vertical would wander with the rocking).
PlanarSamples stoodStill(const PlanarSamples& d)
{
    PlanarSamples out = d;
    int from = 0;
    for (int count : d.blocks) {
        const PlanarSamples p = d.part(from, count);
        const double mp = median(p.pitch), mr = median(p.roll);
        QList<Mat3> R;
        QList<Vec3> reported, still;
        levelSamples(p.pitch, p.roll, p.x, p.y, p.z, &R, &reported);
        levelSamples(QList<double>(count, mp), QList<double>(count, mr), p.x, p.y, p.z, &R, &still);
        if (verticalSpread(still) <= verticalSpread(reported))
            for (int i = from; i < from + count; ++i) {
                out.pitch[i] = mp;
                out.roll[i] = mr;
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
    magfit::LeastSquares base = verticalSystem(h, 3, [](int, double*) {});
    base.solve();
    if (!base.fullRank())
        return worst;
    const std::vector<double> r = base.residuals();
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
constexpr double kSlowSeen = 3.0;

std::array<double, 2> slowTilt(const QList<Vec3>& h, const QList<double>& pitch, const QList<double>& roll,
                               double fieldH)
{
    const int n = int(h.size());
    constexpr int cols = 5;
    if (n < 16 || pitch.size() != n || roll.size() != n || !(fieldH > 0.0))
        return {0.0, 0.0};
    magfit::LeastSquares ls = verticalSystem(h, cols, [&](int i, double* more) {
        more[0] = pitch[i];
        more[1] = roll[i];
    });
    const std::vector<double> c = ls.solve();
    const std::vector<double>& res = ls.residuals();
    if (!ls.fullRank() || res.size() != std::size_t(n))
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
constexpr double kHalvesResolve = 1.0 * kPi / 180.0;
double planarHeadingError(const Planar& result, const PlanarSamples& d, bool fieldVertical, bool tilted, double fieldH,
                          double fieldZ, const std::vector<Attitude>& served, const std::vector<double>& unknown = {})
{
    const PlanarPrediction whole = predictedPlanar(d, fieldVertical, tilted, fieldH, fieldZ);
    if (!whole.known)
        return kNoPrediction;
    const Vec3 field{0.0, fieldH, fieldZ};
    const HeadingProbe probe(result.T, result.h, field, served);
    if (!probe.known())
        return kNoPrediction;
    std::vector<double> beyond(served.size(), 0.0), hidden(served.size(), 0.0);
    int from = 0;
    for (int count : d.blocks) {
        const PlanarSamples p = d.part(from, count);
        from += count;
        QList<Mat3> R;
        QList<Vec3> h;
        levelSamples(p.pitch, p.roll, p.x, p.y, p.z, &R, &h);
        const Mat3 Rt = magfit::transposed(levelling(median(p.pitch), median(p.roll)));
        // The result with its hard iron moved by a levelled horizontal vector.
        const auto movedBy = [&](double x, double y) {
            const Vec3 v = magfit::multiply(Rt, Vec3{x, y, 0.0});
            return Moved{result.T, Vec3{result.h[0] + v[0], result.h[1] + v[1], result.h[2] + v[2]}};
        };
        std::vector<double> seen(served.size(), 0.0);
        const HalfCentres c = halfCentres(h);
        if (c.known) {
            // Where each half's iron would put the result: half the difference of the centres.
            const auto halfApart = [&](const Vec3& a, const Vec3& b) {
                return movedBy((a[0] - b[0]) / 2, (a[1] - b[1]) / 2);
            };
            const Moved apart = halfApart(c.centre[0], c.centre[1]);
            std::vector<Moved> noise;
            for (std::size_t j = 0; j < c.moves[0].size(); ++j)
                noise.push_back(
                    halfApart(Vec3{c.moves[0][j][0] - c.centre[0][0], c.moves[0][j][1] - c.centre[0][1], 0.0},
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
                        seen[a] = excess;
                }
        }
        const double vertical = verticalExcursion(h);
        const std::array<double, 2> tilt = slowTilt(h, p.pitch, p.roll, fieldH);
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
    const PlanarPrediction still = predictedPlanar(stoodStill(d), fieldVertical, tilted, fieldH, fieldZ, true);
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
    return headingDeviation(result.T, result.h, whole.moved, field, served, whole.shifted, beyond);
}

} // namespace

void PMagFieldClb::rateAccuracy(double e, double* accuracy, quint8* code)
{
    if (!std::isfinite(e) || e > 25.5) {
        *accuracy = 25.5;
        *code = 255;
    } else if (e < 0.1) {
        *accuracy = 0.1;
        *code = 1;
    } else {
        *accuracy = e;
        *code = quint8(std::min(255.0, roundHalfUp(e * 10.0)));
    }
}

// ---------------------------------------------------------------------------------------------
// Low-pass filter

void PMagFieldClb::lowPassFilter(const QList<double>& series, double* minimum, double* mean, double* maximum,
                                 bool dropSettling)
{
    const qsizetype n = series.size();
    const auto& p = deviceSet()->image.Params;
    const double tau = p.T_H * 0.1;
    const double dt = p.Period != 0 ? 1.0 / p.Period : 0.0;
    samplePeriod = dt;
    double lo = 1e20, hi = 1e-20, sum = 0.0;
    if (n == 0) {
        *minimum = 0.0;
        *mean = 0.0;
        *maximum = 0.0;
        return;
    }
    QList<double> y(n, 0.0);
    y[0] = series[0];
    // Without an output rate there is no time step: the series is rated unfiltered.
    if (tau == 0.0 || dt == 0.0) {
        y = series;
    } else {
        const double a = (2.0 * tau - dt) / (2.0 * tau + dt);
        const double b = dt / (2.0 * tau + dt);
        for (qsizetype i = 1; i < n; ++i)
            y[i] = a * y[i - 1] + (series[i - 1] + series[i]) * b;
    }
    qsizetype first = 0;
    // The settling values are dropped only when values remain to be rated.
    if (dropSettling && n > kSettlingValues)
        first = kSettlingValues;
    for (qsizetype i = first; i < n; ++i) {
        lo = std::min(lo, y[i]);
        hi = std::max(hi, y[i]);
        sum += y[i];
    }
    *minimum = lo;
    *maximum = hi;
    *mean = sum / double(n - first);
}

// ---------------------------------------------------------------------------------------------
// Preparation and dispatch

void PMagFieldClb::calculate()
{
    const int N = int(std::min<qsizetype>(
        {qsizetype(std::max(sampleCount, 0)), runHeading.size(), runPitch.size(), runRoll.size(), runMagX.size(),
         runMagY.size(), runMagZ.size()}));
    if (m_journal.isEmpty() || !m_runJournaled) {
        m_journal.append(PositionJournal{});
        m_runJournaled = true;
    }
    PositionJournal& journal = m_journal.last();

    // 1. Early failure: the alignment entries of this run go again.
    if (N == 0 || statusWordFault) {
        if (journal.alignment > 0) {
            PositionJournal alignmentOnly;
            alignmentOnly.alignment = journal.alignment;
            removeJournal(alignmentOnly);
            journal.alignment = 0;
        }
        if (calibrationType == MagFieldClb2D2T || calibrationType == MagFieldClbZone3D)
            statusWord |= NEXT_REQUESTED;
        emit calculated(false);
        return;
    }

    PParam* dev = deviceSet();
    const PMatrix A = dev->alignment;

    // 2. Merge.
    for (int b = 0; b < N; ++b) {
        allPositionsHeading.append(runHeading[b]);
        allPositionsSeries[0].append(runPitch[b]);
        allPositionsSeries[1].append(runRoll[b]);
        allPositionsSeries[2].append(runMagX[b]);
        allPositionsSeries[3].append(runMagY[b]);
        allPositionsSeries[4].append(runMagZ[b]);
    }
    journal.merged = N;

    // 3. Reference field of the position.
    {
        PMatrix v(3, 1);
        if (!positionAlignmentMagX.isEmpty()) {
            v(0, 0) = positionAlignmentMagX.last();
            v(1, 0) = positionAlignmentMagY.last();
            v(2, 0) = positionAlignmentMagZ.last();
        }
        v = A * (dev->curMagScale * (v - dev->curMagBias));
        positionMag0X.append(roundTo(v(0, 0), 6));
        positionMag0Y.append(roundTo(v(1, 0), 6));
        positionMag0Z.append(roundTo(v(2, 0), 6));
    }

    // 4. Position means.
    for (auto& l : positionMeans)
        l.append(0.0);
    {
        double sp = 0, sr = 0, sx = 0, sy = 0, sz = 0;
        for (int b = 0; b < N; ++b) {
            sp += runPitch[b];
            sr += unwrapNear(runRoll[b], runRoll[0]);
            sx += runMagX[b];
            sy += runMagY[b];
            sz += runMagZ[b];
        }
        positionMeans[0].last() = roundTo(sp / N, 2);
        positionMeans[1].last() = roundTo(sr / N, 2);
        positionMeans[2].last() = roundTo(sx / N, 6);
        positionMeans[3].last() = roundTo(sy / N, 6);
        positionMeans[4].last() = roundTo(sz / N, 6);
    }

    // 5. Field and thresholds.
    fieldT = dev->geoT;
    fieldH = dev->geoH;
    fieldZ = dev->geoZ;
    auto& p = dev->image.Params;
    if (p.ClbInclinationThreshold != 0 && p.ClbSuccessThreshold != 0) {
        cutThreshold = qint32(p.ClbMagDispThreshold);
        inclinationThreshold = inclinationThresholdLimit = p.ClbInclinationThreshold * 0.01;
        successThreshold = p.ClbSuccessThreshold;
    } else {
        p.ClbMagDispThreshold = 1000;
        p.ClbInclinationThreshold = 150;
        p.ClbSuccessThreshold = 2500;
        cutThreshold = 1000;
        inclinationThreshold = inclinationThresholdLimit = 1.5;
        successThreshold = 2500;
    }

    // 6. Samples recorded while the field changed.
    auto select = [this](int b) {
        selectedHeading.append(runHeading[b]);
        selectedPitch.append(runPitch[b]);
        selectedRoll.append(runRoll[b]);
        selectedMagX.append(runMagX[b]);
        selectedMagY.append(runMagY[b]);
        selectedMagZ.append(runMagZ[b]);
    };
    usedSampleCount = 1;
    select(0);
    if (N > 11) {
        const double cut = double(quint32(cutThreshold));
        for (int u = 1; u < N - 10; ++u) {
            if (variance(runMagX, u, u + 10) > cut || variance(runMagY, u, u + 10) > cut
                || variance(runMagZ, u, u + 10) > cut) {
                ++usedSampleCount;
                select(u);
            }
        }
    }
    positionUsedCounts.append(usedSampleCount);
    journal.perPosition = 1;

    // 7. Fit.
    statusWord |= DATA_CALCULATING;
    bool offered = false;
    bool positionSound = false; // 2D-2T: the 2D fit of this position alone
    switch (calibrationType) {
    case MagFieldClb2D:
        offered = calculate2D();
        break;
    case MagFieldClb2D2T:
        offered = calculate2D();
        positionSound = offered && fitSucceeded && resultSound(Tm_c, Hm0, predictedHeadingError);
        offered = offered && calculate2D2T();
        break;
    case MagFieldClb3D:
        offered = calculate3D();
        break;
    case MagFieldClbZone3D:
        offered = calculateZone3D();
        break;
    case MagFieldClbVG3D:
        offered = calculateVG3D();
        break;
    default:
        break;
    }
    // Offered only when sound; a result not offered is no success either.
    if (offered && !resultOfferable())
        offered = false;
    // 2D-2T: one position, or positions whose tilts do not differ enough to fix the vertical
    // terms, cannot be judged; a sound one is kept for the next.
    if (calibrationType == MagFieldClb2D2T)
        anotherPositionNeeded = (positionMeans[0].size() < 2 || m_tiltsTooClose) && positionSound ? 1 : 0;
    if (!offered)
        fitSucceeded = 0;
    if (offered)
        statusWord |= ACCEPT_REQUESTED;
    if (calibrationType == MagFieldClb2D2T || calibrationType == MagFieldClbZone3D)
        statusWord |= NEXT_REQUESTED;
    if (fitSucceeded)
        statusWord |= SUCCESS;
    statusWord &= quint16(~DATA_CALCULATING);

    // 8.
    usedPointsPercent = usedSampleCount * 100.0 / N;

    // 9. Corrected series of the 3D types, every sample of the run.
    if (calibrationType == MagFieldClb3D || calibrationType == MagFieldClbVG3D) {
        const Mat3 T = toMat3(Tm_c);
        const Vec3 h = column(Hm0);
        for (int b = 0; b < N; ++b) {
            const Vec3 c = magfit::multiply(T, Vec3{runMagX[b] - h[0], runMagY[b] - h[1], runMagZ[b] - h[2]});
            allPositionsSeries[5].append(c[0]);
            allPositionsSeries[6].append(c[1]);
            allPositionsSeries[7].append(c[2]);
        }
        journal.corrected = N;
    }

    // 10. Corrected position means.
    {
        const PMatrix At = A.transposed();
        for (qsizetype j = 0; j < positionMeans[0].size(); ++j) {
            PMatrix m(3, 1);
            m(0, 0) = positionMeans[2][j];
            m(1, 0) = positionMeans[3][j];
            m(2, 0) = positionMeans[4][j];
            m = A * (Tm_c * ((At * m) - Hm0));
            positionMeans[5][j] = roundTo(m(0, 0), 6);
            positionMeans[6][j] = roundTo(m(1, 0), 6);
            positionMeans[7][j] = roundTo(m(2, 0), 6);
        }
    }

    // 11. Zone 3D position evaluation.
    if (calibrationType == MagFieldClbZone3D) {
        evaluateZone3D();
        journal.zone = 1;
        journal.accuracy = 1;
    }

    // 12. Result to the sensor frame.
    if (calibrationType != MagFieldClbZone3D) {
        const PMatrix At = A.transposed();
        Tm_c = At * Tm_c * A;
        Hm0 = At * Hm0;
    }

    // 13. Grade: Zone 3D from the largest azimuth error; the others the largest code, compared
    // as signed bytes as the device reads ClbSuccess.
    if (calibrationType == MagFieldClbZone3D) {
        gradeZone3D();
        journal.grades = 1;
        journal.angular = 1;
    } else {
        qint8 best = 0;
        for (quint8 code : std::as_const(runAccuracyCodes))
            best = std::max(best, qint8(code));
        grade = quint8(best);
        runGrades.append(grade);
        journal.grades = 1;
    }

    // 14.
    positionMerged = 1;
    emit calculated(fitSucceeded != 0);
}

// ---------------------------------------------------------------------------------------------
// 2D

bool PMagFieldClb::calculate2D()
{
    // 1. Spread test.
    if (runMagX.isEmpty() || runMagY.isEmpty() || selectedPitch.isEmpty()) {
        rotationRequired = 1;
        fitSucceeded = 0;
        return false;
    }
    const double minX = minOf(runMagX), maxX = maxOf(runMagX);
    const double minY = minOf(runMagY), maxY = maxOf(runMagY);
    if (0.5 * fieldH > std::fabs(maxX - minX) || 0.5 * fieldH > std::fabs(maxY - minY)) {
        rotationRequired = 1;
        fitSucceeded = 0;
        return false;
    }

    // 2. Level samples: tolerances widen, roll first, until three quadrants are occupied or
    // every selected sample is admitted.
    const double medP = median(selectedPitch);
    const double medR = median(selectedRoll);
    const double cx = (minX + maxX) / 2.0;
    const double cy = (minY + maxY) / 2.0;
    double spanP = 0.0, spanR = 0.0;
    for (qsizetype i = 0; i < selectedPitch.size(); ++i) {
        spanP = std::max(spanP, std::fabs(selectedPitch[i] - medP));
        spanR = std::max(spanR, std::fabs(selectedRoll[i] - medR));
    }
    double tP = inclinationThreshold;
    double tR = inclinationThresholdLimit;
    QList<qsizetype> level;
    bool widenRoll = true;
    for (;;) {
        level.clear();
        bool quadrant[4] = {false, false, false, false};
        for (qsizetype i = 0; i < selectedPitch.size(); ++i) {
            if (std::fabs(selectedPitch[i] - medP) <= tP && std::fabs(selectedRoll[i] - medR) <= tR) {
                level.append(i);
                const double dx = selectedMagX[i] - cx;
                const double dy = selectedMagY[i] - cy;
                quadrant[dx >= 0 ? (dy >= 0 ? 0 : 3) : (dy >= 0 ? 1 : 2)] = true;
            }
        }
        const int occupied = int(quadrant[0]) + int(quadrant[1]) + int(quadrant[2]) + int(quadrant[3]);
        if (occupied >= 3)
            break;
        if (!(tP < spanP || tR < spanR) || !std::isfinite(spanP) || !std::isfinite(spanR)) {
            // Every selected sample is admitted and still the turn does not show.
            rotationRequired = 1;
            fitSucceeded = 0;
            return false;
        }
        if (widenRoll)
            tR += 0.5;
        else
            tP += 0.5;
        widenRoll = !widenRoll;
    }

    // 3. The level samples (stored in the engine once the turn is known to go round, below).
    const int n = int(level.size());
    QList<double> lp, lr, lx, ly, lz;
    for (qsizetype i : std::as_const(level)) {
        lp.append(degToRad(selectedPitch[i]));
        lr.append(degToRad(selectedRoll[i]));
        lx.append(selectedMagX[i]);
        ly.append(selectedMagY[i]);
        lz.append(selectedMagZ[i]);
    }

    // 4. Levelling.
    QList<Mat3> R;
    QList<Vec3> h;
    levelSamples(lp, lr, lx, ly, lz, &R, &h);

    // 5. Conic a hx^2 + c hy^2 + 2b hx hy + 2d hx + 2e hy = 1.
    magfit::LeastSquares conic = conicSystem(h);
    const std::vector<double> q = conic.solve();
    const StageSpread conicSpread = StageSpread::of(conic);

    // 6, 7. Ellipse geometry, scaled to the horizontal intensity.
    const Ellipse el = ellipseOf(q, h, fieldH);
    fitSucceeded = el.ellipse ? 1 : 0;
    const QList<double>& gx = el.gx;
    const QList<double>& gy = el.gy;

    // 8. The three quadrants that made the samples level were counted about the middle of their
    // span, which a short arc of the turn also fills; about the centre of the fitted ellipse,
    // such an arc stays within two. Then the device was not turned enough, as when three
    // quadrants are never reached.
    bool around[4] = {false, false, false, false};
    for (int i = 0; i < n; ++i)
        around[gx[i] >= 0 ? (gy[i] >= 0 ? 0 : 3) : (gy[i] >= 0 ? 1 : 2)] = true;
    if (fitSucceeded && int(around[0]) + int(around[1]) + int(around[2]) + int(around[3]) < 3) {
        rotationRequired = 1;
        fitSucceeded = 0;
        return false;
    }

    // 3 (continued). Store the level samples.
    usedSampleCount = n;
    if (!positionUsedCounts.isEmpty())
        positionUsedCounts.last() = n;
    selectedPitch = lp;
    selectedRoll = lr;
    selectedMagX = lx;
    selectedMagY = ly;
    selectedMagZ = lz;
    ellipseSeries[0].append(lp);
    ellipseSeries[1].append(lr);
    ellipseSeries[2].append(lx);
    ellipseSeries[3].append(ly);
    ellipseSeries[4].append(lz);

    // 8, 9. Corrected horizontal vectors and module series.
    moduleErrorBefore.clear();
    moduleErrorAfter.clear();
    calibratedModule.clear();
    for (int i = 0; i < n; ++i) {
        allPositionsSeries[5].append(gx[i]);
        allPositionsSeries[6].append(gy[i]);
        allPositionsSeries[7].append(0.0);
        moduleErrorBefore.append(std::hypot(h[i][0], h[i][1]));
        moduleErrorAfter.append(std::hypot(gx[i], gy[i]));
        calibratedModule.append(moduleErrorAfter.last());
    }
    for (QList<double>* l : {&moduleErrorBefore, &moduleErrorAfter}) {
        double mean = 0;
        for (double v : std::as_const(*l))
            mean += v;
        mean /= n;
        for (double& v : *l)
            v -= mean;
    }

    // 10. Accuracy.
    double lo = 0, mean = 0, hi = 0;
    lowPassFilter(calibratedModule, &lo, &mean, &hi, false);
    calibrationError = std::fabs(hi - lo) / 2.0;
    rateAccuracy(radToDeg(calibrationError / mean), &headingAccuracy, &accuracyCode);
    runHeadingAccuracies.append(headingAccuracy);
    runAccuracyCodes.append(accuracyCode);

    // 11. Target vectors in the device frame.
    const bool fixedVertical = calibrationType == MagFieldClb2D2T;
    const QList<Vec3> t = ellipseTargets(el, R, h, fixedVertical, fieldZ);
    for (int i = 0; i < n; ++i) {
        ellipseSeries[5].append(t[i][0]);
        ellipseSeries[6].append(t[i][1]);
        ellipseSeries[7].append(t[i][2]);
    }
    if (!m_journal.isEmpty()) {
        PositionJournal& j = m_journal.last();
        j.ellipse = n;
        j.corrected = n;
        j.accuracy = 1;
    }

    // 12, 13. Least-squares map measured = P (tx, ty, 1), one row per horizontal axis, and the
    // result.
    const Planar result = planarMap(t, lx, ly, StageSolved());
    Tm_c = fromMat3(result.T);
    Hm0 = fromVec3(result.h);

    // The heading error to expect at level. A 2D result does not correct the vertical axis: where
    // the turn was made tilted, the iron's coupling of the vertical field into the horizontal
    // axes, which a level turn never shows, reaches the heading at level. Not known, it is taken
    // as large as the horizontal iron the ellipse shows (2D-2T fixes it from its positions).
    std::vector<double> unknown;
    if (!fixedVertical) {
        const double s = (el.W[0][0] + el.W[1][1]) / 2.0;
        double coupling = 0.0;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                coupling = std::max(coupling, std::fabs(el.W[i][j] / s - (i == j ? 1.0 : 0.0)));
        const double tilt = std::acos(std::clamp(std::cos(median(lp)) * std::cos(median(lr)), -1.0, 1.0));
        const double e = coupling * std::sin(tilt) * std::fabs(fieldZ) / fieldH;
        unknown.assign(1, std::isfinite(e) ? e * e : kNoPrediction);
    }
    predictedHeadingError = planarHeadingError(result, PlanarSamples{lp, lr, lx, ly, lz, {n}}, fixedVertical, false,
                                               fieldH, fieldZ, servedAttitudes(0.0, 0.0), unknown);
    return true;
}

bool PMagFieldClb::calculate2D2T()
{
    m_tiltsTooClose = false;
    const int M = int(ellipseSeries[0].size());
    for (const auto& l : ellipseSeries)
        if (l.size() != M)
            return false;
    // measured = P (t, 1), one least-squares problem per measured axis.
    const std::array<QList<double>, 3> targets{ellipseSeries[5], ellipseSeries[6], ellipseSeries[7]};
    const std::array<QList<double>, 3> measured{ellipseSeries[2], ellipseSeries[3], ellipseSeries[4]};
    const Planar result = tiltedMap(targets, measured, StageSolved());
    Tm_c = fromMat3(result.T);
    Hm0 = fromVec3(result.h);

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
        return true;
    }
    m_tiltsTooClose = !tiltsApart(ellipseSeries[0], ellipseSeries[1], blocks);
    if (m_tiltsTooClose) {
        predictedHeadingError = kNoPrediction;
        return true;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < M; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(ellipseSeries[0][i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(ellipseSeries[1][i])));
    }
    const PlanarSamples samples{ellipseSeries[0], ellipseSeries[1], ellipseSeries[2], ellipseSeries[3],
                                ellipseSeries[4], blocks};
    predictedHeadingError =
        planarHeadingError(result, samples, true, true, fieldH, fieldZ, servedAttitudes(pitchSpan, rollSpan));
    return true;
}

// ---------------------------------------------------------------------------------------------
// 3D

bool PMagFieldClb::calculate3D()
{
    // 1. Angles to radians.
    for (double& v : selectedPitch)
        v = degToRad(v);
    for (double& v : selectedRoll)
        v = degToRad(v);

    const int n = int(std::min({selectedMagX.size(), selectedMagY.size(), selectedMagZ.size(), selectedPitch.size(),
                                selectedRoll.size()}));
    // 2. Rotation test.
    for (const QList<double>* axis : {&selectedMagX, &selectedMagY, &selectedMagZ}) {
        const double r = n > 0 ? maxOf(*axis) - minOf(*axis) : 0.0;
        if (n == 0 || fieldH * 0.5 > r) {
            rotationRequired = 1;
            fitSucceeded = 0;
            return false;
        }
    }
    const double T2 = fieldT * fieldT;
    QList<Sample> m(n);
    for (int i = 0; i < n; ++i)
        m[i] = Sample{selectedMagX[i], selectedMagY[i], selectedMagZ[i], selectedPitch[i], selectedRoll[i]};
    const EllipsoidPrediction whole = predictedEllipsoid(m, fieldT);
    const Ellipsoid& fit = whole.fit;
    const std::vector<double>& g9 = fit.g9;
    const double a = g9[0], b = g9[1], c = g9[2], d = g9[3], e = g9[4], f = g9[5];
    const double g = g9[6], h = g9[7], ii = g9[8];

    // 4. Ellipsoid test.
    const double J2 = a * b + a * c + b * c - d * d - e * e - f * f;
    const double D3 = a * b * c + 2 * d * e * f - a * e * e - b * f * f - c * d * d;
    const double D4 = magfit::det4({{{a, d, f, g}, {d, b, e, h}, {f, e, c, ii}, {g, h, ii, -T2}}});
    fitSucceeded = (J2 > 0 && (a + b + c) * D3 > 0 && D4 < 0) ? 1 : 0;
    const QList<Vec3>& w = fit.w;
    Tm_c = fromMat3(fit.Tm);
    Hm0 = fromVec3(fit.Hc);

    // The heading error to expect: the whole fit's, and what its two halves show beyond it.
    {
        double pitchSpan = 0.0, rollSpan = 0.0;
        for (int i = 0; i < n; ++i) {
            pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(selectedPitch[i])));
            rollSpan = std::max(rollSpan, std::fabs(radToDeg(selectedRoll[i])));
        }
        const Vec3 field{0.0, fieldH, fieldZ};
        const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);
        std::vector<PartFit> halves;
        for (const QList<Sample>& part : {m.mid(0, n / 2), m.mid(n / 2)}) {
            const EllipsoidPrediction p = predictedEllipsoid(part, fieldT);
            halves.push_back(PartFit{p.known, Moved{p.fit.Tm, p.fit.Hc}, p.moved});
        }
        const PartFit wholePart{whole.known, Moved{fit.Tm, fit.Hc}, whole.moved};
        predictedHeadingError = whole.known ? headingDeviation(fit.Tm, fit.Hc, whole.moved, field, served, whole.shifted,
                                                               partsBeyondNoise(wholePart, halves, field, served))
                                            : kNoPrediction;
    }

    // 13. Accuracy.
    QList<std::array<double, 3>> quadrant(n);
    for (int i = 0; i < n; ++i)
        quadrant[i] = w[i];
    calculate3DAccuracy(selectedPitch, selectedRoll, quadrant);
    return true;
}

void PMagFieldClb::calculate3DAccuracy(const QList<double>& pitchRad, const QList<double>& rollRad,
                                       const QList<std::array<double, 3>>& quadrant)
{
    const int n = int(std::min({pitchRad.size(), rollRad.size(), quadrant.size(), selectedMagX.size(),
                                selectedMagY.size(), selectedMagZ.size()}));
    const Mat3 T = toMat3(Tm_c);
    const Vec3 hi0 = column(Hm0);

    // 1. Module deviations.
    moduleErrorBefore.clear();
    moduleErrorAfter.clear();
    QList<Vec3> F(n);
    for (int i = 0; i < n; ++i) {
        const Vec3 m{selectedMagX[i], selectedMagY[i], selectedMagZ[i]};
        moduleErrorBefore.append(length3(m));
        F[i] = magfit::multiply(T, Vec3{m[0] - hi0[0], m[1] - hi0[1], m[2] - hi0[2]});
        moduleErrorAfter.append(length3(F[i]));
    }
    for (QList<double>* l : {&moduleErrorBefore, &moduleErrorAfter}) {
        if (l->isEmpty())
            continue;
        double mean = 0;
        for (double v : std::as_const(*l))
            mean += v;
        mean /= double(l->size());
        for (double& v : *l)
            v -= mean;
    }

    // 2. Calibration error.
    double lo = 1000000.0, hi = -1000000.0;
    for (double v : std::as_const(moduleErrorAfter)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    calibrationError = std::fabs(hi - lo) * 0.5;

    // 3.
    accuracyCode = fitSucceeded ? 255 : 0;

    // 5. Level limit.
    double lim = degToRad(double(deviceSet()->image.Params.PR_treshold_LC));
    if (lim == 0.0)
        lim = degToRad(20.0);

    // 4, 6. Level full turn: the last uninterrupted run of level samples that reached all four
    // quadrants.
    int counters[4] = {0, 0, 0, 0};
    QList<double> pairsX, pairsY;
    QList<double> l;
    bool found = false;
    for (int i = 0; i < n; ++i) {
        const double t = pitchRad[i], r = rollRad[i];
        if (std::fabs(t) < lim && std::fabs(r) < lim) {
            const Vec3 hv = magfit::multiply(levelling(t, r), F[i]);
            pairsX.append(hv[0]);
            pairsY.append(hv[1]);
            const double qx = quadrant[i][0], qy = quadrant[i][1];
            ++counters[qx >= 0 ? (qy >= 0 ? 0 : 3) : (qy >= 0 ? 1 : 2)];
            if (counters[0] >= 1 && counters[1] >= 1 && counters[2] >= 1 && counters[3] >= 1) {
                l.clear();
                for (qsizetype k = 0; k < pairsX.size(); ++k)
                    l.append(std::hypot(pairsX[k], pairsY[k]));
                found = true;
            }
        } else {
            counters[0] = counters[1] = counters[2] = counters[3] = 0;
            pairsX.clear();
            pairsY.clear();
        }
    }

    // 7. Heading accuracy.
    if (found) {
        accuracyKnown = 1;
        double fmin = 0, fmean = 0, fmax = 0;
        lowPassFilter(l, &fmin, &fmean, &fmax, true);
        calibrationError = (fmax - fmin) * 0.5;
        rateAccuracy(radToDeg(calibrationError / fmean), &angularAccuracy, &accuracyCode);
    }
}

// ---------------------------------------------------------------------------------------------
// Zone 3D

bool PMagFieldClb::calculateZone3D()
{
    // 1. Four positions at least (one reference azimuth for each).
    const qsizetype K = positionMeans[0].size();
    if (K < 4 || positionReferenceAzimuths.size() < K) {
        fitSucceeded = 0;
        return false;
    }
    PParam* dev = deviceSet();
    const Mat3 A = toMat3(dev->alignment);
    const Mat3 At = magfit::transposed(A);
    const double mdec = dev->image.Params.Mdec;

    // 2. Reference field, east-north-up.
    const Vec3 h{0.0, fieldH, fieldZ};

    // 3, 4. measured = P (expected, 10000) in the sensor frame, one least-squares problem per
    // measured axis (exact with four positions), for the typed references or moved ones.
    const auto expected = [&](double reference, qsizetype k) {
        PMatrix C(3, 3);
        anglesToMatrix(reference - mdec, positionMeans[0][k], positionMeans[1][k], C);
        return magfit::multiply(At, magfit::multiply(magfit::transposed(toMat3(C)), h));
    };
    const auto systems = [&](const QList<double>& references) {
        std::array<magfit::LeastSquares, 3> rows{magfit::LeastSquares(int(K), 4), magfit::LeastSquares(int(K), 4),
                                                 magfit::LeastSquares(int(K), 4)};
        for (qsizetype k = 0; k < K; ++k) {
            const Vec3 e = expected(references[k], k);
            const Vec3 y = magfit::multiply(At, Vec3{positionMeans[2][k], positionMeans[3][k], positionMeans[4][k]});
            for (int axis = 0; axis < 3; ++axis) {
                double* row = rows[axis].row(int(k));
                row[0] = e[0];
                row[1] = e[1];
                row[2] = e[2];
                row[3] = 10000.0;
                rows[axis].rhs(int(k)) = y[axis];
            }
        }
        return rows;
    };
    std::array<magfit::LeastSquares, 3> rows = systems(positionReferenceAzimuths);
    // Positions whose expected vectors do not span four dimensions leave P zero.
    Mat3 L{};
    Vec3 hard{};
    std::array<std::vector<double>, 3> solution;
    std::array<StageSpread, 3> spread;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> x = rows[axis].solve();
        solution[std::size_t(axis)] = x;
        // The positions are set up one by one: their residuals are not along a run.
        spread[std::size_t(axis)] = StageSpread::of(rows[axis], {}, false);
        for (int c = 0; c < 3; ++c)
            L[axis][c] = x[c];
        hard[axis] = 10000.0 * x[3];
    }

    // 5. Tm_c (measured - Hm0) is the expected vector.
    const Mat3 Tm = magfit::inverse3(L);
    Tm_c = fromMat3(Tm);
    Hm0 = fromVec3(hard);
    // The heading error to expect inside the zone the positions span. With a few positions more
    // than four the residuals say little: the noise of each position's means, from the scatter of
    // its samples, counts as well.
    {
        double scatter = 0.0; // variance of one position's mean vector, per axis (nT^2)
        QList<int> merged;
        int counted = 0;
        for (const PositionJournal& j : std::as_const(m_journal)) {
            if (j.merged > 0)
                merged.append(j.merged);
            counted += j.merged;
        }
        if (counted == allPositionsSeries[0].size()) {
            int from = 0;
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
                scatter = std::max(scatter, (magVar + fieldT * fieldT * angleVar) / count);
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
    }

    // 6. Ellipsoid test of (m - Hm0)^T Q (m - Hm0) = T^2.
    const Mat3 Q = magfit::multiply(magfit::transposed(Tm), Tm);
    const Vec3 Lq = magfit::multiply(Q, hard); // -L
    const double d = hard[0] * Lq[0] + hard[1] * Lq[1] + hard[2] * Lq[2] - fieldT * fieldT;
    const double J = Q[0][0] * Q[1][1] + Q[0][0] * Q[2][2] + Q[1][1] * Q[2][2] - Q[0][1] * Q[0][1]
                     - Q[0][2] * Q[0][2] - Q[1][2] * Q[1][2];
    const double I = Q[0][0] + Q[1][1] + Q[2][2];
    const double D3 = Q[0][0] * Q[1][1] * Q[2][2] + 2 * Q[0][1] * Q[0][2] * Q[1][2] - Q[0][0] * Q[1][2] * Q[1][2]
                      - Q[1][1] * Q[0][2] * Q[0][2] - Q[2][2] * Q[0][1] * Q[0][1];
    const double D4 = magfit::det4({{{Q[0][0], Q[0][1], Q[0][2], -Lq[0]},
                                     {Q[1][0], Q[1][1], Q[1][2], -Lq[1]},
                                     {Q[2][0], Q[2][1], Q[2][2], -Lq[2]},
                                     {-Lq[0], -Lq[1], -Lq[2], d}}});
    fitSucceeded = (J > 0 && I * D3 > 0 && D4 < 0) ? 1 : 0;
    return true;
}

double PMagFieldClb::horizontalAzimuth(double a, double b)
{
    if (std::fabs(b) > std::fabs(a)) {
        const double s = std::atan(a / b);
        if (b < 0)
            return kPi - s;
        return a > 0 ? kTwoPi - s : -s;
    }
    const double s = std::atan(b / a);
    return a < 0 ? s + kPi / 2 : s + 3 * kPi / 2;
}

void PMagFieldClb::evaluateZone3D()
{
    const TVEMParamPayload& p = deviceSet()->image.Params;
    const double mdec = p.Mdec;
    // 1.
    zonePitch.clear();
    zoneTrueAzimuth.clear();
    zoneAzimuthBefore.clear();
    zoneAzimuthAfter.clear();
    runZoneValues.clear();
    const qsizetype P = std::min(positionMeans[0].size(), positionReferenceAzimuths.size());
    const QList<double>& ref = positionReferenceAzimuths;
    const QList<double>& pitch = positionMeans[0];

    // 2. Azimuths before and after, brought near the latest position's reference.
    const double lastRef = ref.isEmpty() ? 0.0 : ref.last();
    QList<bool> afterKnown(P, false);
    for (qsizetype j = 0; j < P; ++j) {
        const double t = degToRad(positionMeans[0][j]);
        const double r = degToRad(positionMeans[1][j]);
        const double ct = std::cos(t), st = std::sin(t), cr = std::cos(r), sr = std::sin(r);
        auto azimuth = [&](double x, double y, double z) {
            const double a = x * cr + z * sr;
            const double b = x * sr * st + y * ct - z * st * cr;
            return radToDeg(horizontalAzimuth(a, b));
        };
        const double before = azimuth(positionMeans[2][j], positionMeans[3][j], positionMeans[4][j]);
        const double after = azimuth(positionMeans[5][j], positionMeans[6][j], positionMeans[7][j]);
        afterKnown[j] = std::isfinite(after);
        zonePitch.append(pitch[j]);
        zoneTrueAzimuth.append(ref[j]);
        zoneAzimuthBefore.append(unwrapTo(before, lastRef) + mdec);
        zoneAzimuthAfter.append(unwrapTo(after, lastRef) + mdec);
        runZoneValues.append(zoneAzimuthAfter.last());
    }

    // 3.
    zoneSearchActive = 0;
    if (P > 0) {
        // 4. Corner positions; the lowest index wins a tie.
        qsizetype i1 = 0, i2 = 0, i3 = 0, i4 = 0;
        for (qsizetype k = 1; k < P; ++k) {
            const double Jk = ref[k] * (pitch[k] - 90.0), Kk = ref[k] * (pitch[k] + 90.0);
            if (Jk < ref[i1] * (pitch[i1] - 90.0))
                i1 = k;
            if (Jk > ref[i2] * (pitch[i2] - 90.0))
                i2 = k;
            if (Kk < ref[i3] * (pitch[i3] + 90.0))
                i3 = k;
            if (Kk > ref[i4] * (pitch[i4] + 90.0))
                i4 = k;
        }
        const double r1 = ref[i1], r2 = ref[i2], r3 = ref[i3], r4 = ref[i4];
        const double p1 = pitch[i1], p2 = pitch[i2], p3 = pitch[i3], p4 = pitch[i4];
        // 5. Zone bounds.
        zoneAzimuthFrom = std::min((r1 + r4) / 2, (r2 + r3) / 2);
        zoneAzimuthTo = std::max((r1 + r4) / 2, (r2 + r3) / 2);
        zonePitchFrom = std::min((p1 + p3) / 2, (p2 + p4) / 2);
        zonePitchTo = std::max((p1 + p3) / 2, (p2 + p4) / 2);
        // 6. Spread and centre.
        const double AZ = p.Az_Zone_min ? p.Az_Zone_min : 15;
        const double PZ = p.P_Zone_min ? p.P_Zone_min : 20;
        const double ZC = p.Zone_ctr_lim ? p.Zone_ctr_lim : 5;
        if (std::fabs(r4 - r2) > AZ && std::fabs(r4 - r3) > AZ && std::fabs(r2 - r1) > AZ && std::fabs(p4 - p1) > PZ
            && std::fabs(p4 - p3) > PZ && std::fabs(p2 - p1) > PZ) {
            zoneSearchActive = 1;
            if (zoneHits < 255)
                ++zoneHits;
            const double ca = (r3 + r4) / 2, cp = (p1 + p4) / 2;
            for (qsizetype k = 0; k < P; ++k) {
                if (std::fabs(pitch[k] - cp) < ZC && std::fabs(ref[k] - ca) < ZC) {
                    zoneDetected = 1;
                    break;
                }
            }
        }
    }

    // 7. Azimuth errors, each against the position's own reference, across 0/360 as well. An
    // azimuth that could not be computed (a zero corrected field) has no error to offer.
    runHeadingAccuracies.clear();
    for (qsizetype j = 0; j < P; ++j) {
        headingAccuracy = afterKnown[j] ? std::fabs(wrapTo180(runZoneValues[j] - ref[j])) : qQNaN();
        runHeadingAccuracies.append(headingAccuracy);
    }

    // 8.
    if (zoneDetected) {
        if (zoneMisses < 255)
            ++zoneMisses;
        accuracyKnown = 1;
    }
}

void PMagFieldClb::gradeZone3D()
{
    // The largest azimuth error; one that is no number grades as the worst.
    double e = 0.0;
    for (double v : std::as_const(runHeadingAccuracies)) {
        if (!std::isfinite(v)) {
            e = qQNaN();
            break;
        }
        e = std::max(e, v);
    }
    rateAccuracy(e, &angularAccuracy, &grade);
    runGrades.append(grade);
    runAngularAccuracies.append(angularAccuracy);
}

// ---------------------------------------------------------------------------------------------
// VG3D

void PMagFieldClb::vg3dSums(NormalSums* S, NormalTerms* T, qsizetype from, qsizetype to) const
{
    for (auto& axis : *S)
        for (auto& row : axis)
            row.fill(0.0);
    for (auto& axis : *T)
        axis.fill(0.0);
    const qsizetype n = std::min({selectedHeading.size(), selectedPitch.size(), selectedRoll.size(),
                                  selectedMagX.size(), selectedMagY.size(), selectedMagZ.size()});
    PMatrix C(3, 3);
    double phi[13];
    for (qsizetype i = std::max<qsizetype>(from, 0); i < (to < 0 ? n : std::min(to, n)); ++i) {
        anglesToMatrix(selectedHeading[i], selectedPitch[i], selectedRoll[i], C);
        const double m[3] = {selectedMagX[i], selectedMagY[i], selectedMagZ[i]};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 3; ++j)
                    phi[3 * c + j] = C(r, c) * m[j];
                phi[9 + c] = C(r, c);
            }
            phi[12] = r < 2 ? 1.0 : 0.0;
            auto& Sr = (*S)[std::size_t(r)];
            auto& Tr = (*T)[std::size_t(r)];
            for (int k = 0; k < 13; ++k) {
                Tr[std::size_t(k)] += phi[k];
                for (int j = k; j < 13; ++j)
                    Sr[std::size_t(k)][std::size_t(j)] += phi[k] * phi[j];
            }
        }
    }
    for (auto& Sr : *S)
        for (std::size_t k = 0; k < 13; ++k)
            for (std::size_t j = 0; j < k; ++j)
                Sr[k][j] = Sr[j][k];
}

void PMagFieldClb::headingOffsetStep(double psi, const NormalSums& S, const NormalTerms& T)
{
    // 1.
    normalSolution.fill(0.0);
    normalFactors.fill(0.0);
    // 2. The model field turned by psi about the vertical, and its negated derivative.
    const double hE = modelField.value(0), hN = modelField.value(1), hU = modelField.value(2);
    const double c = std::cos(psi), s = std::sin(psi);
    const double g[3] = {hE * c + hN * s, -hE * s + hN * c, hU};
    const double gp[3] = {hE * s - hN * c, hE * c + hN * s, 0.0};
    // 3. Normal matrix.
    auto N = [this](int k, int j) -> double& { return normalMatrix[std::size_t(k * 13 + j)]; };
    for (int k = 0; k < 12; ++k) {
        for (int j = 0; j < 12; ++j)
            N(k, j) = S[0][k][j] + S[1][k][j] + S[2][k][j];
        double v = 0.0;
        for (int r = 0; r < 3; ++r)
            v += gp[r] * S[r][k][12];
        N(k, 12) = N(12, k) = v;
    }
    N(12, 12) = gp[0] * gp[0] * S[0][12][12] + gp[1] * gp[1] * S[1][12][12] + gp[2] * gp[2] * S[2][12][12];
    // 4. Right side.
    double v[13];
    for (int k = 0; k < 12; ++k)
        v[k] = g[0] * T[0][k] + g[1] * T[1][k] + g[2] * T[2][k];
    v[12] = T[0][12] * (gp[0] * g[0] + gp[1] * g[1] + gp[2] * g[2]);
    // 5. A singular system leaves the solution zero.
    m_normalSolved = magfit::solveLinearSystem(13, normalMatrix.data(), v, normalFactors.data(), normalSolution.data());
}

double PMagFieldClb::headingOffsetStart(const std::function<double(double)>& step)
{
    const double starts[4] = {0.0, kPi / 2, kPi, -kPi / 2};
    double refined[4], increment[4];
    for (int i = 0; i < 4; ++i) {
        increment[i] = step(starts[i]);
        refined[i] = starts[i] + increment[i];
    }
    // Signed comparison; the earlier start wins a tie.
    int lo = 0, hi = 0;
    for (int i = 1; i < 4; ++i) {
        if (increment[i] < increment[lo])
            lo = i;
        if (increment[i] > increment[hi])
            hi = i;
    }
    return std::atan2(std::sin(refined[lo]) + std::sin(refined[hi]), std::cos(refined[lo]) + std::cos(refined[hi]));
}

bool PMagFieldClb::refineHeadingOffset(double* psi, const std::function<double(double)>& step)
{
    for (int k = 0; k < kMaxHeadingOffsetSteps; ++k) {
        const double d = step(*psi);
        if (!std::isfinite(d))
            return false;
        *psi += d;
        if (std::fabs(d) < 1e-6)
            return true;
    }
    return false;
}

bool PMagFieldClb::calculateVG3D()
{
    const TVEMParamPayload& p = deviceSet()->image.Params;
    // 1.
    samplePeriod = p.Period != 0 ? 1.0 / p.Period : 0.0;

    // 2. The model field at the device's place and date, east-north-up.
    const QDate date = decimalYearToDate(p.Mdec_date);
    geoMagModel.setLatitude(p.Latitude);
    geoMagModel.setLongitude(p.Longitude);
    geoMagModel.setAltitude(p.Altitude);
    geoMagModel.setYear(date.year());
    geoMagModel.setMonth(date.month());
    geoMagModel.setDay(date.day());
    geoMagModel.calculate();
    modelField = {geoMagModel.eastComponent(), geoMagModel.northComponent(), -geoMagModel.verticalComponent()};

    const qsizetype n = std::min({selectedHeading.size(), selectedPitch.size(), selectedRoll.size(),
                                  selectedMagX.size(), selectedMagY.size(), selectedMagZ.size()});
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(selectedPitch[i]));
        rollSpan = std::max(rollSpan, std::fabs(selectedRoll[i]));
    }
    const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);

    // 3-6 over the samples from `from` to `to`: the result, and how the noise of the residuals of
    // its last step, C (Tm_c m + b) against the turned model field (grown by their correlation
    // along the run), moves it through the inverse of that step's normal matrix (the heading
    // offset's part left out of the result).
    struct RangeFit
    {
        bool solved = false;
        double psi = 0.0;
        Mat3 Tm{};
        Vec3 b{}, hard{}, g{};
        bool spreadKnown = false;
        std::vector<Moved> moved;
    };
    const auto fitRange = [&](qsizetype from, qsizetype to) {
        RangeFit out;
        // 3. Sums over the selected samples.
        NormalSums S;
        NormalTerms T;
        vg3dSums(&S, &T, from, to);

        // 4-6. Heading offset: four starts, then Gauss-Newton steps.
        const auto step = [&](double psi) {
            headingOffsetStep(psi, S, T);
            return normalSolution[12];
        };
        double psi = headingOffsetStart(step);
        // An iteration that does not settle, or whose last system had no solution, is a failed
        // fit. So is a heading offset the samples do not determine (a level turn, or turns at one
        // tilt only: the soft-iron matrix can take up any turn about the vertical), whose pivot
        // is lost in rounding against its diagonal.
        const bool settled = refineHeadingOffset(&psi, step);
        const double offsetPivot = normalFactors[12 * 13 + 12] != 0.0 ? 1.0 / normalFactors[12 * 13 + 12] : 0.0;
        const bool offsetDetermined = offsetPivot > 1e-9 * normalMatrix[12 * 13 + 12];
        if (!settled || !m_normalSolved || !offsetDetermined)
            return out;
        out.solved = true;
        out.psi = psi;
        const std::array<double, 13>& x = normalSolution;
        out.Tm = Mat3{{{x[0], x[1], x[2]}, {x[3], x[4], x[5]}, {x[6], x[7], x[8]}}};
        out.b = Vec3{x[9], x[10], x[11]};
        const Vec3 hb = magfit::multiply(magfit::inverse3(out.Tm), out.b);
        out.hard = Vec3{-hb[0], -hb[1], -hb[2]};

        const double hE = modelField.value(0), hN = modelField.value(1), hU = modelField.value(2);
        const double c = std::cos(psi), s = std::sin(psi);
        out.g = Vec3{hE * c + hN * s, -hE * s + hN * c, hU};
        std::array<std::vector<double>, 3> residuals;
        double rss = 0.0;
        PMatrix C(3, 3);
        for (qsizetype i = from; i < to; ++i) {
            anglesToMatrix(selectedHeading[i], selectedPitch[i], selectedRoll[i], C);
            const Vec3 f = magfit::multiply(out.Tm, Vec3{selectedMagX[i], selectedMagY[i], selectedMagZ[i]});
            for (int r = 0; r < 3; ++r) {
                const double v = C(r, 0) * (f[0] + out.b[0]) + C(r, 1) * (f[1] + out.b[1])
                                 + C(r, 2) * (f[2] + out.b[2]) - out.g[r];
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
        const auto F = [this](int r, int k) { return normalFactors[std::size_t(r * 13 + k)]; };
        out.spreadKnown = true;
        for (int j = 0; j < 13; ++j) {
            const double dj = F(j, j) != 0.0 ? 1.0 / F(j, j) : 0.0;
            if (!(dj > 0.0)) {
                out.spreadKnown = false;
                break;
            }
            double u[13] = {};
            for (int i = 12; i >= 0; --i) {
                double v = i == j ? 1.0 / std::sqrt(dj) : 0.0;
                for (int m = i + 1; m < 13; ++m)
                    v -= F(m, i) * u[m];
                u[i] = v;
            }
            std::array<double, 13> xm = x;
            for (int k = 0; k < 13; ++k)
                xm[std::size_t(k)] += kMoveStep * sigma * u[k];
            const Mat3 Tmm{{{xm[0], xm[1], xm[2]}, {xm[3], xm[4], xm[5]}, {xm[6], xm[7], xm[8]}}};
            const Vec3 hm = magfit::multiply(magfit::inverse3(Tmm), Vec3{xm[9], xm[10], xm[11]});
            out.moved.push_back(Moved{Tmm, Vec3{-hm[0], -hm[1], -hm[2]}});
        }
        return out;
    };

    // The halves of the run first: the whole's last step stays in the normal matrices.
    const RangeFit firstHalf = fitRange(0, n / 2), secondHalf = fitRange(n / 2, n);
    const RangeFit whole = fitRange(0, n);
    std::vector<PartFit> halves;
    for (const RangeFit* h : {&firstHalf, &secondHalf})
        halves.push_back(PartFit{h->solved && h->spreadKnown, Moved{h->Tm, h->hard, h->psi - whole.psi}, h->moved});
    if (!whole.solved) {
        fitSucceeded = 0;
        accuracyCode = 0;
        return false;
    }

    // 7. Result: Tm_c m + b = Tm_c (m - Hm0).
    const Mat3& Tm = whole.Tm;
    Tm_c = fromMat3(Tm);
    Hm0 = fromVec3(whole.hard);
    // The heading error to expect at level and at the tilts of the samples, with what the halves
    // show beyond it. The halves are fitted in the whole's heading frame.
    {
        const PartFit wholePart{whole.spreadKnown, Moved{Tm, whole.hard}, whole.moved};
        predictedHeadingError = whole.spreadKnown
                                    ? headingDeviation(Tm, whole.hard, whole.moved, whole.g, served, {},
                                                       partsBeyondNoise(wholePart, halves, whole.g, served))
                                    : kNoPrediction;
    }

    // 8.
    fitSucceeded = 1;

    // 9. Figures, the quadrant taken from the corrected vector.
    QList<double> pitchRad(n), rollRad(n);
    QList<std::array<double, 3>> quadrant(n);
    const Vec3 h0 = column(Hm0);
    for (qsizetype i = 0; i < n; ++i) {
        pitchRad[i] = degToRad(selectedPitch[i]);
        rollRad[i] = degToRad(selectedRoll[i]);
        const Vec3 m{selectedMagX[i] - h0[0], selectedMagY[i] - h0[1], selectedMagZ[i] - h0[2]};
        quadrant[i] = magfit::multiply(Tm, m);
    }
    calculate3DAccuracy(pitchRad, rollRad, quadrant);
    // 10.
    return true;
}
