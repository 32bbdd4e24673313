#pragma once
// How far the iron and the angles wandered along a planar turn, beyond what the whole turn's fit
// and a search for a change tell: the halves of the turn (their centres, the shape shared), its
// levelled vertical (a step or a drift of the iron that the ellipse takes into its shape), the
// levelling's slow tilt (angles that wander off slowly, which the ellipse bends with), and how far
// the result moves when the turn is levelled as if the device had stood still (where its angles
// are off rather than its tilt). Each as a heading variance per served attitude held against the
// result.
// From the level samples of each position, levelled with the reported angles; the iron's
// coupling of the vertical (linear in the levelled horizontal components) taken out of the
// vertical first. Residuals' slow wander told by their lag-one covariance beyond what white noise
// gives it (kSlowSeen).

#include "magcal/changesearch.h"
#include "magcal/fitnoise.h"
#include "magcal/headingnoise.h"
#include "magcal/leancoupling.h"
#include "magcal/planarsamples.h"

#include <QList>

#include <array>
#include <optional>
#include <vector>

namespace magverdict {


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

HalfCentres halfCentres(const QList<Vec3>& h, const std::vector<double>& change = {});

// What two states of the iron fitted with the conic's shape shared (halfCentres) show beyond their
// noise, the result lying between them, `share` of their difference from the farther (heading
// variance per attitude). Resolved or not is the difference's, not a heading's: where the noise
// leaves it uncertain by more than kHalvesResolve, the conic of a half turn is too rough to tell a
// change of the iron from its own bias, and the halves tell nothing.
std::vector<double> apartBeyondNoise(const HalfCentres& c, double share, const LevelledHardIron& movedBy,
                                     const HeadingProbe& probe);

// The halves of a turn (levelled vectors h) compared in what the changes found (beyond what noise
// makes of them) leave: the changes themselves are held against the iron kept by the search (a
// moment's iron at the start pulls the first half's centre). `atLevel`: where the device leans most
// of the run, the turn's coupling of its lean: the halves count where they differ both as
// measured and as a level device would have measured them (each sample moved back by what its
// lean does through the iron's coupling): on a boat each level moment leans its own way, and what
// the lean moves differs from half to half. (Not elsewhere: a turn held by hand that leans a
// little tells a change of the iron partly through its lean, and a short one has little else to
// tell it by.)
std::vector<double> halvesBeyondNoise(const QList<Vec3>& h, const std::vector<IronChange>& changes,
                                      const TurnCoupling* atLevel, const LevelledHardIron& movedBy,
                                      const HeadingProbe& probe);

// The samples as if the device had stood still at each position's median attitude, where its
// levelled horizontal components say so: levelled with the median, they keep to their ellipse at
// least as well as with the reported angles. A position that truly rocked keeps its angles
// (levelled still, its horizontal components would wander with the rocking by the vertical field
// times the tilt; its vertical hardly shows it).
// The positions that stood still, levelled at their median attitude (none where a position keeps
// its reported angles), and the samples with the angles they are levelled at.
struct StoodStill
{
    PlanarSamples samples;
    std::vector<std::optional<Levelled>> levelled;
};

// `at`: the run sample of each sample of a single turn, where known.
StoodStill stoodStill(const PlanarSamples& d, const std::vector<Levelled>& reported, double fieldH,
                      const QList<int>* at = nullptr);

// Levelled as if the device had stood still at each position, as a planar turn is made: a result
// that moves further than its noise makes it move (`whole`: the planar fit's prediction) took in
// what the reported angles wandered by, and slow angle errors hide from the fit's residuals (the
// ellipse bends with them). The difference beyond that noise (heading variance per attitude, 0
// where none).
std::vector<double> stoodStillBeyondNoise(const PlanarSamples& d, const std::vector<Levelled>& levelled,
                                          bool fieldVertical, bool tilted, double fieldH, double fieldZ,
                                          const QList<int>* at, const PlanarPrediction& whole,
                                          const HeadingProbe& probe);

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

// `stepAt`, where given: the sample after which a step made the largest excursion that counts, -1
// where the drift made it or none counts.
double verticalExcursion(const QList<Vec3>& h, int* stepAt = nullptr);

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
std::array<double, 2> slowTilt(const QList<Vec3>& h, const QList<double>& pitch, const QList<double>& roll,
                               double fieldH);

// What the vertical's wander (verticalExcursion, nT squared) and the levelling's slow tilt
// (slowTilt) hide from the heading at each attitude: the vertical's, read as iron that moved, as
// large on each horizontal axis, or the hard iron the tilt puts there; the larger counts, not
// both. Not a number where the probe tells none.
std::vector<double> wanderHidden(double vertical, const std::array<double, 2>& tilt, double fieldZ,
                                 const LevelledHardIron& movedBy, const HeadingProbe& probe);

} // namespace magverdict
