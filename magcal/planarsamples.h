#pragma once
// A planar calibration's samples as the verdict's checks read them, and what those checks share
// about them: the level samples of one or more positions (2D: one turn; 2D-2T: a turn a
// position), each position's levelled as the fit levels them; a sample's lean along the levelled
// axes; a move of the iron levelled through a turn's ellipse, and the result it moves; a sample
// that is no turn's (a value not a number, or far from the turn); and whether the 2D-2T positions
// stand at tilts apart enough to fix the vertical terms. Pitch and roll in radians, magnetic
// vectors in nT in the object frame.

#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"

#include <QList>

#include <array>
#include <cmath>
#include <vector>

namespace magverdict {

using magfit::Vec3;

// Level samples of one or more positions (pitch, roll in radians; magnetic vectors), `blocks`
// samples each.
struct PlanarSamples
{
    QList<double> pitch, roll, x, y, z;
    QList<int> blocks;

    // Whether every value of sample i is a number.
    bool numbersAt(qsizetype i) const
    {
        return std::isfinite(pitch[i]) && std::isfinite(roll[i]) && std::isfinite(x[i]) && std::isfinite(y[i])
               && std::isfinite(z[i]);
    }
};

// Each position's samples levelled: the levelling matrices (one, or one per sample) and the
// levelled vectors, and the position's median attitude (radians); as the fit made them, with its
// solved conic and its targets, where it gives them.
struct Levelled : magfit::PlanarSteps
{
    double pitch = 0.0, roll = 0.0;
};

// A sample's lean of the sensor's vertical axis along the levelled axes: x with the roll, y with
// the pitch.
inline std::array<double, 2> leanAlongAxes(double pitch, double roll)
{
    return {std::sin(roll), -std::sin(pitch) * std::cos(roll)};
}

// The determinant of an ellipse's matrix W, and a move (cx, cy) of its corrected vectors as the
// levelled move of the iron that makes it: through the inverse of W.
inline double determinantOf(const magfit::Ellipse& el)
{
    return el.W[0][0] * el.W[1][1] - el.W[0][1] * el.W[1][0];
}
inline std::array<double, 2> levelledMove(const magfit::Ellipse& el, double cx, double cy)
{
    const double det = determinantOf(el);
    return {(el.W[1][1] * cx - el.W[0][1] * cy) / det, (-el.W[1][0] * cx + el.W[0][0] * cy) / det};
}

// A sample of the run lying off the result's circle by more than this share of the horizontal
// field is no turn's (an axis held at its full scale, a magnet passing by): no change of the iron
// a result could follow, and one such sample among the tilted ones the fit never takes would
// outweigh the whole run's noise in the searches of the run's samples (tailStep, rawChanges).
constexpr double kFarOff = 0.5;
// A sample that is no sample of a turn: a value that is not a number, its levelled vertical off
// beyond kFarOff of the horizontal field (`verticalOff`, see leancoupling.h; such samples are the
// turn's where they run to the end of what is searched, `toTheEnd`: a magnet that came there may
// have stayed, and the device keeps that iron), or its corrected distance from the centre,
// `radius`, off the horizontal field by more than kFarOff of it.
inline bool noTurnSample(const Vec3& levelled, double radius, double verticalOff, bool toTheEnd, double fieldH)
{
    return !std::isfinite(levelled[0]) || !std::isfinite(levelled[1]) || !std::isfinite(levelled[2])
           || (!toTheEnd && !(verticalOff <= kFarOff * fieldH)) || !(std::fabs(radius - fieldH) <= kFarOff * fieldH);
}
// The first of the samples whose verticals lie off (verticalOff) beyond kFarOff up to the last
// (the count of them if none does): those from it on run to the end.
int farVerticalFrom(const std::vector<double>& off, double fieldH);

// A planar result with its hard iron moved by a levelled horizontal vector (nT) of a position at
// median pitch `mp` and roll `mr` (radians): how a change of the iron in the levelled frame reaches
// the result.
struct LevelledHardIron
{
    magfit::Planar result;
    Mat3 Rt{}; // the position's levelling, turned back
    LevelledHardIron(const magfit::Planar& result, double mp, double mr)
        : result(result)
        , Rt(magfit::transposed(magfit::levelling(mp, mr)))
    {
    }
    Moved operator()(double x, double y) const
    {
        const Vec3 v = magfit::multiply(Rt, Vec3{x, y, 0.0});
        return Moved{result.T, Vec3{result.h[0] + v[0], result.h[1] + v[1], result.h[2] + v[2]}};
    }
};

// `fitted`: a single position's steps as the fit made them (none: levelled here).
std::vector<Levelled> levelledPositions(const PlanarSamples& d, const magfit::PlanarSteps* fitted = nullptr);

// Whether the positions of a 2D-2T calibration (pitch and roll in radians, `blocks` samples each)
// stand at tilts that differ enough to fix the vertical terms: two of them at least kTiltsApart
// standard deviations of their samples' angles apart (the angles' noise lets the vertical of the
// targets wander as much within a position), and apart at all.
constexpr double kTiltsApart = 3.0;

bool tiltsApart(const QList<double>& pitch, const QList<double>& roll, const QList<int>& blocks);

} // namespace magverdict
