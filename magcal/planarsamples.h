#pragma once
// A planar calibration's samples as the verdict reads them: the level samples of one or more
// positions (2D: one turn; 2D-2T: a turn a position), each position's levelled as the fit
// levels them, and whether the 2D-2T positions stand at tilts apart enough to fix the vertical
// terms. Pitch and roll in radians, magnetic vectors in nT in the object frame.

#include "magcal/magfitsteps.h"

#include <QList>

#include <vector>

namespace magverdict {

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

// Each position's samples levelled: the levelling matrices (one, or one per sample) and the
// levelled vectors, and the position's median attitude (radians); as the fit made them, with its
// solved conic and its targets, where it gives them.
struct Levelled : magfit::PlanarSteps
{
    double pitch = 0.0, roll = 0.0;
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
