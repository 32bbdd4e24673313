// VG3D: how far the heading-offset fit's result can be trusted (vg3dverdict.h).

#include "magcal/vg3dverdict.h"

#include "kernel/link/numeric.h"
#include "kernel/link/pmatrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace magverdict {

PartFit headingOffsetPart(const magfit::HeadingOffsetFit& fit, double wholePsi, const SelectedSamples& s,
                          qsizetype from, qsizetype to)
{
    PartFit out;
    if (!fit.solved)
        return out;
    out.result = Moved{fit.Tm, fit.hard, fit.psi - wholePsi};
    std::array<std::vector<double>, 3> residuals;
    double rss = 0.0;
    PMatrix C(3, 3);
    for (qsizetype i = from; i < to; ++i) {
        anglesToMatrix(s.heading[i], s.pitch[i], s.roll[i], C);
        const Vec3 f = magfit::multiply(fit.Tm, Vec3{s.x[i], s.y[i], s.z[i]});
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
}

namespace {

// The result T (m - h) held against the offset moved by `move` (nT) with the covariance
// `covariance` (nT^2): what the heading's change goes beyond kBeyondNoise times what the noise makes
// of it, per served attitude of `probe`.
std::vector<double> heldAgainst(const HeadingProbe& probe, const Mat3& T, const Vec3& h, const Vec3& move,
                                const Mat3& covariance)
{
    std::vector<double> out(probe.size(), 0.0);
    const Moved kept{T, Vec3{h[0] + move[0], h[1] + move[1], h[2] + move[2]}};
    const std::vector<double> expected = probe.variance(offsetNoise(T, h, covariance));
    for (std::size_t a = 0; a < out.size(); ++a) {
        const double c = probe.change(a, kept);
        const double excess = c * c - kBeyondNoise * expected[a];
        if (std::isfinite(excess) && excess > 0.0)
            out[a] = excess;
    }
    return out;
}

} // namespace

std::vector<double> driftKeptBeyondNoise(const HeadingProbe& probe, const Mat3& T, const Vec3& h, const OffsetDrift& drift)
{
    if (!drift.seen || !probe.known())
        return std::vector<double>(probe.size(), 0.0);
    // (Half the drift beyond the run's middle, and half its noise.)
    const Vec3& d = drift.drift;
    Mat3 quarter = drift.covariance;
    for (Vec3& row : quarter)
        for (double& v : row)
            v *= 0.25;
    return heldAgainst(probe, T, h, Vec3{0.5 * d[0], 0.5 * d[1], 0.5 * d[2]}, quarter);
}

std::vector<double> stepKeptBeyondNoise(const HeadingProbe& probe, const Mat3& T, const Vec3& h, const QList<Sample>& m,
                                        double fieldT, int from)
{
    std::vector<double> out(probe.size(), 0.0);
    if (!probe.known() || from < 0 || from >= m.size())
        return out;
    // The change must stay: the later half of the samples after it asks for it too (iron brought
    // near for a moment and taken away again leaves the device the iron before it); where that half
    // is too short to be fitted alone, the last kFewestInTail samples.
    const double vertical = levelledVertical(T, h, m);
    const TailOffset after = tailOffset(T, h, m, fieldT, from, vertical);
    const int n = int(m.size());
    const TailOffset later =
        tailOffset(T, h, m, fieldT, std::max(from, std::min(from + (n - from) / 2, n - kFewestInTail)), vertical);
    if (!after.seen || !later.seen)
        return out;
    const std::vector<double> whole = heldAgainst(probe, T, h, after.move, after.covariance);
    const std::vector<double> end = heldAgainst(probe, T, h, later.move, later.covariance);
    for (std::size_t a = 0; a < out.size(); ++a)
        out[a] = std::min(whole[a], end[a]);
    return out;
}

} // namespace magverdict
