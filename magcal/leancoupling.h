#pragma once
// The lean's coupling: levelled with the angles the device reports rightly, a sample of a planar
// turn still moves with its lean where the iron couples the vertical field (and the vertical
// axis's offset) into the horizontal axes, which a level turn never shows. What a turn's
// levelled vertical shows of that coupling (levelVertical) moves a leaning sample back to where
// a level device would have measured it (leanShift, verticalAtLevel); what it does not show is
// taken as large as the ellipse's departure from a circle (shapeCoupling). leanCoupling carries
// both to the heading. To first order in the lean (radians, as sines along the levelled axes);
// the iron taken as symmetric where the turn tells the coupling.

#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"
#include "magcal/planarsamples.h"

#include <QList>

#include <array>
#include <optional>
#include <vector>

namespace magverdict {

using magfit::Ellipse;

// How far the iron may couple the vertical into the horizontal axes, as a share of the field it
// sees, where nothing shows it: as far as the horizontal iron the ellipse shows departs from a
// circle.
double shapeCoupling(const Ellipse& el);


// The levelled vertical of a sample h at a lean (along the axes) less what the lean moved it by
// (see levelVertical; z: as it gives it).
double verticalAtLevel(const Vec3& h, const std::array<double, 2>& lean, const Ellipse& el, const Vec3& z, double fieldZ);

// What a turn's levelled vertical shows of the iron's coupling: the vertical a level device would
// have measured, against the corrected horizontal vector g, z0 + a . g. The levelled vertical, less
// what its own lean moved it by (the levelled horizontal vector, the field's horizontal through the
// vertical's scale, taken as the horizontal's, and the vertical field through a: a second pass
// with the first's a). Samples given by `vectorAt(i)` (levelled) and `leanAt(i)` (along the axes).
template <typename VectorAt, typename LeanAt>
Vec3 levelVertical(int n, const Ellipse& el, double fieldZ, const VectorAt& vectorAt, const LeanAt& leanAt)
{
    Vec3 z{};
    for (int pass = 0; pass < 2; ++pass) {
        Mat3 N{};
        Vec3 b{};
        for (int i = 0; i < n; ++i) {
            const Vec3& h = vectorAt(i);
            const std::array<double, 2> g = el.corrected(h);
            const double v = verticalAtLevel(h, leanAt(i), el, z, fieldZ);
            const Vec3 row{1.0, g[0], g[1]};
            for (std::size_t j = 0; j < 3; ++j) {
                b[j] += row[j] * v;
                for (std::size_t k = 0; k < 3; ++k)
                    N[j][k] += row[j] * row[k];
            }
        }
        z = magfit::solve3(N, b);
    }
    return z;
}

// A single turn's coupling of its lean as its levelled vertical shows it (levelVertical): the
// turn's level vertical z, each of its samples' leans along the axes and the median's, through its
// ellipse. Not known where z is not (turnCoupling).
struct TurnCoupling
{
    const Ellipse& el;
    Vec3 z{};
    double fieldZ = 0.0;
    std::array<double, 2> median{};
    std::vector<std::array<double, 2>> leans;

    // How far sample i (levelled, h) lies from where a level device would have measured it.
    std::array<double, 2> shiftOf(int i, const Vec3& h) const;
    // Its levelled vertical as a level device would have measured it.
    double verticalOf(int i, const Vec3& h) const;
};
// Of a turn's levelled vectors h with their pitch and roll (radians), its ellipse and its median
// attitude (mp, mr).
std::optional<TurnCoupling> turnCoupling(const QList<Vec3>& h, const QList<double>& pitch, const QList<double>& roll,
                                         const Ellipse& el, double mp, double mr, double fieldZ);

// How far a sample levelled at a lean l (along the axes) lies from where a level device would have
// measured it, to first order:
//   l v - fieldZ W^-1 l + a (l . g)
// v the vertical the level device measures (z0 + a . g), W^-1 the horizontal iron, a the vertical's
// share of the horizontal field g (symmetric iron couples the horizontal axes into the vertical as
// it couples the vertical into them; the levelled vertical follows g by a). The vertical axis's
// offset and scale, which no horizontal shape shows, are in v.
std::array<double, 2> leanShift(const std::array<double, 2>& lean, const std::array<double, 2>& g, const Vec3& z,
                                const Ellipse& el, double fieldZ);

// A sample's levelled vertical as a level device would have measured it (verticalAtLevel, at its
// lean along the axes), less what the turn's level vertical z gives at its corrected horizontal
// vector (levelVertical).
double verticalFromLevel(const Vec3& levelled, const std::array<double, 2>& lean, const Ellipse& el, const Vec3& z,
                         double fieldZ);
// How far a sample's levelled vertical, as a level device would have measured it, lies from what
// the turn's level vertical gives at its corrected horizontal vector (levelVertical). Beyond kFarOff
// of the horizontal field the sample read its vertical axis at full scale, or beside a magnet,
// and is no turn's either, unless such samples run to the end of what is searched: a magnet that
// came there may have stayed, and the device keeps that iron.
double verticalOff(const Vec3& levelled, double pitch, double roll, const Ellipse& el, const Vec3& z, double fieldZ);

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
                                 double fieldH, double fieldZ, const HeadingProbe& probe);

} // namespace magverdict
