#pragma once
// How each fit's own noise moves its result: the 3D ellipsoid fit's four stages and the planar
// fits' conics and maps, each stage's solution moved by one standard deviation of each component
// of its noise (and by the shift its noisy rows give it) and carried through the stages after it
// to the result (Tm_c, Hm0). The moves, seen at the served attitudes, give the heading error the
// fit's noise makes (headingnoise.h). From the samples the fit took: the 3D fit's selected
// samples, the planar fits' level samples of each position; the noise as each stage's residuals
// show it.

#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"
#include "magcal/planarsamples.h"

#include <QList>

#include <vector>

namespace magverdict {

// The 3D fit of samples with how its noise moves it: each stage's spread, and the shift its noisy
// rows give it, carried through the stages after it.
struct EllipsoidPrediction
{
    magfit::Ellipsoid fit;
    bool known = true; // every stage solved
    std::vector<Moved> moved, shifted;
};

// The moves are carried through the stages after the one moved over an evenly spread part of at
// most kPropagated samples, each as the difference it makes there to the result of that part
// without the move: how a stage's solution reaches the result depends on where the samples lie,
// which a few thousand of them tell as well as all. Runs of at most so many use every sample.
constexpr int kPropagated = 4096;

QList<Sample> evenlySpread(const QList<Sample>& m, int most);

// How the noise of the ellipsoid fit of m moves it: `fit` and what its four stages found
// (magfit::keepStages), taken over and let go once read (their residuals are the run's size, and
// the searches that follow need the memory).
EllipsoidPrediction predictedEllipsoid(const QList<Sample>& m, double fieldT, const magfit::Ellipsoid& fit,
                                       std::vector<magfit::StageFound> found);
// The ellipsoid fit of m made here, with how its noise moves it.
EllipsoidPrediction predictedEllipsoid(const QList<Sample>& m, double fieldT);

// A planar fit of samples and how its noise moves it: every position's conic through its ellipse
// and targets (the levelled vertical, or the field's with `fieldVertical`) into the map (the
// horizontal axes', or with `tilted` the 2D-2T map of every axis over all positions), with the
// shift of its noisy rows, and the map's own spread (`resultOnly`: the fit alone). `levelled`:
// the positions' samples levelled.
struct PlanarPrediction
{
    bool known = false;
    magfit::Planar result;
    std::vector<Moved> moved, shifted;
    std::vector<std::vector<double>> conics; // each position's
};

// `fitMap`: a single turn's 2D map as the fit made it (none: made here).
PlanarPrediction predictedPlanar(const PlanarSamples& d, const std::vector<const Levelled*>& levelled,
                                 bool fieldVertical, bool tilted, double fieldH, double fieldZ, bool resultOnly = false,
                                 const magfit::PlanarMap* fitMap = nullptr);

} // namespace magverdict
