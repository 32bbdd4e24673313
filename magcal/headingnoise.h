#pragma once
// How the noise a fit leaves reaches the heading a device calibrated with its result shows, at
// the attitudes its calibration type serves: the heading error to expect (headingDeviation).
// From each least-squares stage of the fit: the spread of its residuals (grown by their
// correlation along the run) and how unit noise reaches its solution. Each independent component
// of that noise, one standard deviation large, moves the result; the heading changes the moves
// make add up as variances (white, independent components), with the shift that noise in rows
// made of the data themselves gives the solution (noiseBias), and what parts of a run show beyond
// what their noise makes of their difference (partsBeyondNoise). Headings are compared in the
// frame of the model field, east-north-up.

#include "magcal/lsqsolver.h"
#include "magcal/magfitsteps.h"

#include "kernel/link/numeric.h"

#include <QList>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace magverdict {

using magfit::Mat3;
using magfit::Sample;
using magfit::Vec3;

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
    // `ls`: a solved system, a LeastSquares or what a fit's stage found (magfit::StageFound).
    template <typename Solved>
    static StageSpread of(const Solved& ls, const std::vector<int>& runs = {}, bool alongRun = true)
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

// The result T (m - h) with its offset moved by one standard deviation along each principal
// direction of the offset's covariance (nT^2).
std::vector<Moved> offsetNoise(const Mat3& T, const Vec3& h, const Mat3& covariance);

struct Attitude
{
    double heading, pitch, roll; // degrees
};

// No prediction could be made (a stage without a solution): the worst.
constexpr double kNoPrediction = std::numeric_limits<double>::infinity();

// A full turn, every 10 degrees of heading, at level and at the largest pitch and roll, each on
// either side (degrees).
std::vector<Attitude> servedAttitudes(double pitchSpan, double rollSpan);

// The headings a device calibrated with T (m - h) shows at the served attitudes, and how a moved
// result changes them. The field is east-north-up, in the frame whose vectors T (m - h) are.
class HeadingProbe
{
public:
    HeadingProbe(const Mat3& T, const Vec3& h, const Vec3& field, const std::vector<Attitude>& served);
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
                        const std::vector<double>& beyond = {});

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
                                     const std::vector<Attitude>& served);

// How far (radians of heading) the noise may leave a difference of the iron between two states (the
// halves of a turn, a change found) for the difference to count.
constexpr double kHalvesResolve = 1.0 * kPi / 180.0;

// The fewest samples a fit of a run's last samples takes (a 3D offset, a 2D step among them).
constexpr int kFewestInTail = 12;

// A slow wander of residuals counts where their lag-one covariance stands beyond this many
// standard deviations of what white noise gives it.
constexpr double kSlowSeen = 3.0;
// How far noise in the data shifts a least-squares solution whose rows hold the data itself
// (errors in the variables): with independent noise of variance s^2 on each element of a
// sample, the rows and right side move by J dv and j dv, and on average the solution by
// -(A^T A)^-1 sum_i J_i S (J_i^T x - j_i). The size of the noise is told by the residuals, whose
// variance is sum over the elements of s^2 (J^T x - j)^2: the magnetometers' when only they
// reach the rows; where the angles do too, the magnetometers' variance `magVariance` (from a
// stage of theirs alone) is taken as known and the rest of the residuals is the angles'.
// *magVariance receives the magnetometers' variance a stage of theirs alone tells. Empty
// without a full-rank solve. `elements`: the sample's elements that reach the rows (bit k for
// element k); the others add nothing.
constexpr unsigned kEveryElement = 0x1f, kMagnetic = 0x7, kLevelledHorizontal = 0x3;

// `ls`: the solved stage (a LeastSquares or what a fit's stage found); `sampleAt(i)` gives the i-th
// of the n samples; `rowOf` is called as a RowOf is.
template <typename Solved, typename SampleAt, typename RowFn>
std::vector<double> noiseBias(const Solved& ls, const std::vector<double>& x, const RowFn& rowOf, int n,
                              const SampleAt& sampleAt, double* magVariance = nullptr, int total = -1,
                              unsigned elements = kEveryElement)
{
    const int p = ls.cols();
    if (total < n)
        total = n;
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
        const Sample sample = sampleAt(i);
        const double rhs = rowOf(sample, row.data());
        double r = -rhs;
        for (int k = 0; k < p; ++k)
            r += row[std::size_t(k)] * x[std::size_t(k)];
        rr += r * r;
        for (int e = 0; e < 5; ++e) {
            if (!(elements & (1u << e)))
                continue;
            const int kind = e < 3 ? 0 : 1;
            Sample vu = sample, vd = sample;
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
    // The samples may be an evenly spread part of the `total` the stage was solved over: the
    // sums of its rows stand for theirs in proportion.
    rr *= double(total) / double(total - p);
    for (std::vector<double>& j : Jc)
        for (double& v : j)
            v *= double(total) / double(n);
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

// The i-th levelled vector as a sample of the planar fits.
inline auto levelledSample(const QList<Vec3>& h)
{
    return [&h](int i) { return Sample{h[i][0], h[i][1], h[i][2], 0.0, 0.0}; };
}

// Moves a solution by a shift (none when the shift is empty).
void shift(const std::vector<double>& by, std::vector<double>* x);

} // namespace magverdict
