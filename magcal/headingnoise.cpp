// How the noise of a fit reaches the heading (headingnoise.h).

#include "magcal/headingnoise.h"

#include <algorithm>

namespace magverdict {

// A full turn, every 10 degrees of heading, at level and at the largest pitch and roll, each on
// either side (degrees).
std::vector<Moved> offsetNoise(const Mat3& T, const Vec3& h, const Mat3& covariance)
{
    // The covariance is split along its eigenvectors, the columns of e.vectors, into three
    // uncorrelated moves of one standard deviation each, whose squared effects can then be added.
    // A diagonal covariance of 4, 9 and 0 gives moves of 2, 3 and 0. T is held, and an eigenvalue
    // that rounding left below zero counts as zero.
    std::vector<Moved> out;
    const magfit::SymmetricEigen e = magfit::symmetricEigen(covariance);
    for (int k = 0; k < 3; ++k) {
        const double sd = std::sqrt(std::max(0.0, e.values[std::size_t(k)]));
        out.push_back(Moved{T, Vec3{h[0] + sd * e.vectors[0][std::size_t(k)], h[1] + sd * e.vectors[1][std::size_t(k)],
                                    h[2] + sd * e.vectors[2][std::size_t(k)]}});
    }
    return out;
}

// A span of zero would only repeat the level turn, so its two tilts are skipped: both spans
// nonzero give 5 x 36 = 180 attitudes, one zero 108, both zero 36.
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

namespace {

// Attitude matrix, device frame to east-north-up (radians).
Mat3 attitudeMatrix(double psi, double t, double g)
{
    // The columns are the device's axes in east, north and up. The second, (sp * ct, cp * ct, st),
    // is the axis the heading is told along: at a heading of 90 degrees and no tilt it points
    // east.
    const double cp = std::cos(psi), sp = std::sin(psi), ct = std::cos(t), st = std::sin(t), cg = std::cos(g),
                 sg = std::sin(g);
    return Mat3{{{cp * cg + sp * st * sg, sp * ct, cp * sg - sp * st * cg},
                 {cp * st * sg - sp * cg, cp * ct, -sp * sg - cp * st * cg},
                 {-ct * sg, st, ct * cg}}};
}

} // namespace

HeadingProbe::HeadingProbe(const Mat3& T, const Vec3& h, const Vec3& field, const std::vector<Attitude>& served)
    : m_known(magfit::det3(T) != 0.0 && std::isfinite(magfit::det3(T)))
    , m_azimuth(std::atan2(field[0], field[1]))
{
    // Without an inverse of T no reading can be worked out, so no attitude is stored and callers
    // must ask known() first.
    if (!m_known)
        return;
    const Mat3 Ti = magfit::inverse3(T);
    for (const Attitude& at : served) {
        const Mat3 C = attitudeMatrix(degToRad(at.heading), degToRad(at.pitch), degToRad(at.roll));
        // The reading that the result T (m - h) turns into exactly the field at this attitude: the
        // field in the device's frame, taken back through T, plus h. The result itself thus has no
        // error here, and what a moved one shows is the move's doing.
        const Vec3 tf = magfit::multiply(Ti, magfit::multiply(magfit::transposed(C), field));
        m_attitudes.push_back(C);
        m_measured.push_back(Vec3{tf[0] + h[0], tf[1] + h[1], tf[2] + h[2]});
    }
}

double headingDeviation(const Mat3& T, const Vec3& h, const std::vector<Moved>& moved, const Vec3& field,
                        const std::vector<Attitude>& served, const std::vector<Moved>& shifted,
                        const std::vector<double>& beyond)
{
    const HeadingProbe probe(T, h, field, served);
    if (!probe.known())
        return kNoPrediction;
    const std::vector<double> variance = probe.variance(moved, shifted);
    double worst = 0.0;
    for (std::size_t a = 0; a < probe.size(); ++a) {
        // Variances add, in squared radians, and attitudes past the end of `beyond` get nothing
        // more. A total of 0.0004 gives 0.02 rad, about 1.15 degrees.
        const double total = variance[a] + (a < beyond.size() ? beyond[a] : 0.0);
        // An infinite or undefined variance means that the error is unknown. It has to be caught
        // before std::max, which would pass over a NaN and keep the smaller worst.
        if (!std::isfinite(total))
            return kNoPrediction;
        worst = std::max(worst, total);
    }
    return radToDeg(std::sqrt(worst));
}

std::vector<double> partsBeyondNoise(const PartFit& whole, const std::vector<PartFit>& parts, const Vec3& field,
                                     const std::vector<Attitude>& served)
{
    std::vector<double> out(served.size(), 0.0);
    const HeadingProbe probe(whole.result.T, whole.result.h, field, served);
    if (!whole.known || !probe.known() || parts.empty())
        return out;
    const std::vector<double> wholeVariance = probe.variance(whole.moved);
    for (const PartFit& part : parts) {
        // The part's noise is seen about its own result, while its change of heading below is told
        // by the whole's probe.
        const HeadingProbe own(part.result.T, part.result.h, field, served);
        if (!part.known || !own.known())
            continue;
        const std::vector<double> partVariance = own.variance(part.moved);
        for (std::size_t a = 0; a < out.size(); ++a) {
            const double d = probe.change(a, part.result);
            // The part's samples are in the whole too, so their errors are shared, and the
            // difference between the two is expected to vary by the part's variance less the
            // whole's.
            const double expected = std::max(0.0, partVariance[a] - wholeVariance[a]);
            const double excess = d * d - kBeyondNoise * expected;
            // The sum is divided by the number of all parts, so one that is skipped or within its
            // noise counts as zero: excesses of 4 and 0 from two parts give 2.
            if (std::isfinite(excess) && excess > 0.0)
                out[a] += excess / double(parts.size());
        }
    }
    return out;
}

// Adds element by element up to the shorter length, so an empty `by` leaves x as it is.
void shift(const std::vector<double>& by, std::vector<double>* x)
{
    for (std::size_t k = 0; k < by.size() && k < x->size(); ++k)
        (*x)[k] += by[k];
}

} // namespace magverdict
