// The lean's coupling (leancoupling.h).

#include "magcal/leancoupling.h"

#include "magcal/fitnoise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace magverdict {

using magfit::ellipseOf;

double shapeCoupling(const Ellipse& el)
{
    const double s = (el.W[0][0] + el.W[1][1]) / 2.0;
    double coupling = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            coupling = std::max(coupling, std::fabs(el.W[i][j] / s - (i == j ? 1.0 : 0.0)));
    return coupling;
}

double verticalAtLevel(const Vec3& h, const std::array<double, 2>& lean, const Ellipse& el, const Vec3& z, double fieldZ)
{
    const double scale = 2.0 / (el.W[0][0] + el.W[1][1]);
    const std::array<double, 2> g = el.corrected(h);
    return h[2] + lean[0] * h[0] + lean[1] * h[1] - scale * (lean[0] * g[0] + lean[1] * g[1])
           + (z[1] * lean[0] + z[2] * lean[1]) * fieldZ;
}

std::array<double, 2> leanShift(const std::array<double, 2>& lean, const std::array<double, 2>& g, const Vec3& z,
                                const Ellipse& el, double fieldZ)
{
    const double det = el.W[0][0] * el.W[1][1] - el.W[0][1] * el.W[1][0];
    const double Wi[2][2] = {{el.W[1][1] / det, -el.W[0][1] / det}, {-el.W[1][0] / det, el.W[0][0] / det}};
    const double vertical = z[0] + z[1] * g[0] + z[2] * g[1];
    const double along = lean[0] * g[0] + lean[1] * g[1];
    std::array<double, 2> by{};
    for (std::size_t j = 0; j < 2; ++j)
        by[j] = lean[j] * vertical - fieldZ * (Wi[j][0] * lean[0] + Wi[j][1] * lean[1]) + z[1 + j] * along;
    return by;
}

std::array<double, 2> TurnCoupling::shiftOf(int i, const Vec3& h) const
{
    const std::array<double, 2>& own = leans[std::size_t(i)];
    return leanShift({own[0] - median[0], own[1] - median[1]}, el.corrected(h), z, el, fieldZ);
}

double TurnCoupling::verticalOf(int i, const Vec3& h) const
{
    return verticalAtLevel(h, leans[std::size_t(i)], el, z, fieldZ);
}

std::optional<TurnCoupling> turnCoupling(const QList<Vec3>& h, const QList<double>& pitch, const QList<double>& roll,
                                         const Ellipse& el, double mp, double mr, double fieldZ)
{
    const int count = int(h.size());
    TurnCoupling out{el, {}, fieldZ, leanAlongAxes(mp, mr), {}};
    std::vector<std::array<double, 2>>& leans = out.leans;
    leans.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        leans.push_back(leanAlongAxes(pitch[i], roll[i]));
    const Vec3 z = levelVertical(count, el, fieldZ, [&](int i) -> const Vec3& { return h[i]; },
                                 [&](int i) { return leans[std::size_t(i)]; });
    if (!std::isfinite(z[0]) || !std::isfinite(z[1]) || !std::isfinite(z[2]))
        return std::nullopt;
    out.z = z;
    return out;
}

double verticalFromLevel(const Vec3& levelled, const std::array<double, 2>& lean, const Ellipse& el, const Vec3& z,
                         double fieldZ)
{
    const std::array<double, 2> g = el.corrected(levelled);
    return verticalAtLevel(levelled, lean, el, z, fieldZ) - (z[0] + z[1] * g[0] + z[2] * g[1]);
}

double verticalOff(const Vec3& levelled, double pitch, double roll, const Ellipse& el, const Vec3& z, double fieldZ)
{
    return std::fabs(verticalFromLevel(levelled, leanAlongAxes(pitch, roll), el, z, fieldZ));
}

// Levelled with the angles the device reports rightly, a sample still moves with its lean where
// the iron couples the vertical field (and the vertical axis's offset) into the horizontal axes,
// which a level turn never shows. Where the lean follows the heading, or the level samples come
// in a few short stretches each leaning its own way (a rolling boat is level for a moment twice
// a roll), the ellipse bends with it, and its residuals do not tell; a turn made tilted (a
// sloping table) carries the whole of its tilt into the level heading. What the turn shows of the
// coupling (its levelled vertical) moves the samples back to where a level device would have
// measured them; what it does not show is taken as large as the ellipse's shape shows: each of
// its four terms (either lean along either horizontal axis) moves every sample along its radius
// by that much of the field times its lean (less the turn's median) along the radius. The heading
// variance per attitude the moves give, each refitted over an evenly spread part of at most
// kPropagated samples.
std::vector<double> leanCoupling(const PlanarSamples& d, const Levelled& l, const std::vector<double>& q,
                                 double fieldH, double fieldZ, const HeadingProbe& probe)
{
    std::vector<double> out(probe.size(), 0.0);
    const int n = int(l.h.size());
    const Ellipse el = ellipseOf(q, l.h, fieldH, false);
    if (!el.ellipse || n < 6 || d.x.size() < n)
        return out;
    const double perLean = shapeCoupling(el) * std::fabs(fieldZ); // nT per radian of lean
    if (!std::isfinite(perLean))
        return out;
    // Each sample's lean of the sensor's vertical axis, along either horizontal axis: (-sin t cos r,
    // sin r).
    const auto leanOf = [&](int i) {
        return std::array<double, 2>{-std::sin(d.pitch[i]) * std::cos(d.roll[i]), std::sin(d.roll[i])};
    };
    const int m = std::min(n, kPropagated);
    PlanarSamples part;
    std::vector<int> at(static_cast<std::size_t>(m));
    // The part's samples: corrected horizontal vector and lean.
    std::vector<std::array<double, 2>> partG(static_cast<std::size_t>(m)), partLean(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) {
        const int i = int(std::int64_t(n) * k / m);
        at[std::size_t(k)] = i;
        partG[std::size_t(k)] = el.corrected(l.h[i]);
        partLean[std::size_t(k)] = leanOf(i);
        part.pitch.append(d.pitch[i]);
        part.roll.append(d.roll[i]);
        part.x.append(d.x[i]);
        part.y.append(d.y[i]);
        part.z.append(d.z[i]);
    }
    part.blocks = {m};
    const auto refit = [&](const PlanarSamples& x) {
        const std::vector<Levelled> lv = levelledPositions(x);
        const PlanarPrediction p = predictedPlanar(x, {&lv[0]}, false, false, fieldH, fieldZ, true);
        return Moved{p.result.T, p.result.h};
    };
    const Moved base = refit(part);
    std::vector<double> baseChange(out.size());
    for (std::size_t a = 0; a < out.size(); ++a)
        baseChange[a] = probe.change(a, base);
    const auto add = [&](const Moved& one) {
        for (std::size_t a = 0; a < out.size(); ++a) {
            const double c = probe.change(a, one) - baseChange[a];
            out[a] += std::isfinite(c) ? c * c : kNoPrediction;
        }
    };
    const double sp = std::sin(l.pitch) * std::cos(l.roll), sr = std::sin(l.roll);
    // What the turn itself shows of the coupling (levelVertical, leanShift), refitted from what a
    // level device would have measured: the change is the error the lean made at level, counted
    // whole.
    {
        const Vec3 z = levelVertical(n, el, fieldZ, [&](int i) -> const Vec3& { return l.h[i]; },
                                     [&](int i) { return leanAlongAxes(d.pitch[i], d.roll[i]); });
        const double det = el.W[0][0] * el.W[1][1] - el.W[0][1] * el.W[1][0];
        if (std::isfinite(z[0]) && std::isfinite(z[1]) && std::isfinite(z[2]) && std::isfinite(1.0 / det)) {
            // The samples a level device would have measured, at level: their whole lean taken
            // off (the turn's tilt with it, which a level turn does not have either).
            PlanarSamples x = part;
            for (int k = 0; k < m; ++k) {
                const int i = at[std::size_t(k)];
                const std::array<double, 2>& g = partG[std::size_t(k)];
                const std::array<double, 2> by = leanShift(leanAlongAxes(d.pitch[i], d.roll[i]), g, z, el, fieldZ);
                x.pitch[k] = 0.0;
                x.roll[k] = 0.0;
                x.x[k] = l.h[i][0] - by[0];
                x.y[k] = l.h[i][1] - by[1];
                x.z[k] = z[0] + z[1] * g[0] + z[2] * g[1];
            }
            add(refit(x));
        }
    }
    // Beyond it, the coupling the turn does not show (iron that is not symmetric, the terms of
    // the second order) is taken as large as the ellipse's shape shows.
    for (int term = 0; term < 4 && perLean > 0.0; ++term) {
        PlanarSamples x = part;
        for (int k = 0; k < m; ++k) {
            const int i = at[std::size_t(k)];
            const Vec3& h = l.h[i];
            const std::array<double, 2>& g = partG[std::size_t(k)];
            const double t = std::atan2(g[1], g[0]);
            const double lean = term < 2 ? partLean[std::size_t(k)][0] + sp : partLean[std::size_t(k)][1] - sr;
            const double by = perLean * lean * (term % 2 == 0 ? std::cos(t) : std::sin(t));
            const double ux = h[0] - el.ox, uy = h[1] - el.oy, r = std::hypot(ux, uy);
            if (!(r > 0.0))
                continue;
            const Mat3 R = l.R.size() == 1 ? Mat3(l.R[0]) : Mat3(l.R[i]);
            const Vec3 v = magfit::multiply(magfit::transposed(R), Vec3{by * ux / r, by * uy / r, 0.0});
            x.x[k] += v[0];
            x.y[k] += v[1];
            x.z[k] += v[2];
        }
        add(refit(x));
    }
    return out;
}

} // namespace magverdict
