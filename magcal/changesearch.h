#pragma once
// Where a 2D run's iron changed: the change of the iron along a level turn that its samples ask
// for most (likeliestChanges), whole-run: a step after any sample, a ramp over the turn, iron on
// and off between points of a grid; its Wald statistic against what noise makes of the
// likeliest of so many; a second change where the first stands out; the move of the iron and its
// noise. On a boat (leansMostOfRun) the whole run at any attitude within kRawLean is searched
// too, levelled and moved back by the lean's coupling (rawChanges).
// From: the samples' distances from the turn's ellipse along their radius, levelled where the fit
// levels, less what a slightly different ellipse leaves and what the reported lean explains (its
// neighbours' lean, to the second order where the data ask for it: regressors.h); the fit's
// level samples and the run's level ones after them.
// Assumes: the distances' noise white where the iron stood still, grown by its correlation along
// the run where a change is judged; the reported angles right, their own noise white.
//
// Levelled with angles the device reports rightly, a sample's levelled vector still moves with its
// tilt where the iron couples the sensor's vertical axis (the hard iron's vertical part, soft iron
// that turns the vertical field into the horizontal axes): to first order, by each of the two
// components of the tilt (the levelled lean of the sensor's vertical axis, less the turn's median)
// times a vector linear in the field the sensor sees. Along a sample's radius about the ellipse's
// centre that is each lean times 1, cos, sin, cos 2 and sin 2 of the sample's angle; in the
// levelled vertical, each lean times 1 and the levelled horizontal components. The searches for a
// change of the iron and for angles that wander off take out first what the reported attitude
// explains there: a device that rocks, and says so, shows neither.

#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"
#include "magcal/planarsamples.h"

#include <QList>

#include <array>
#include <vector>

namespace magverdict {

using magfit::Ellipse;

// The change of the iron along one turn that its levelled horizontal components ask for most: a
// step after any sample, a change growing evenly over the turn, or iron on from one to another of
// up to kChangeGrid points of the turn and off again. The samples' distances from the turn's
// ellipse, less what a slightly different ellipse would leave and what the reported tilt explains,
// are white where the iron stood still; a change of the iron by a vector (and of the field's size)
// moves the distances after it by its part along each sample's radius, as far as the sample has
// gone from the first state to the second. How strongly the data ask for such a change is its Wald
// statistic over the white spread of the distances. Every candidate's statistic comes from
// running sums: the search is a pass over the samples.
constexpr int kChangeGrid = 32;
// Noise alone makes the Wald statistic of three terms, the largest over a turn's splits, exceed
// about 20 once in a hundred turns (a search from a twentieth to nineteen twentieths of the turn).
constexpr double kChangeSeen = 20.0;
// Steps in the first and last twentieth of a turn leave few samples in one state: the statistic
// changes more from split to split there, and the largest of so many nearly independent ones
// reaches further.
constexpr double kEndSeen = 24.0;
// Iron on and off is looked for over the grid's windows (465 of 32 points), nearly independent
// where they are short: beyond 24 a statistic of three terms comes once in a hundred turns among so
// many.
constexpr double kWindowSeen = 24.0;
// A change whose statistic is this many times what noise makes of the likeliest of its kind is
// there beyond doubt: noise of the size the fit shows takes a statistic of three terms beyond
// four times those thresholds far less than once in a million turns. Below it, noise that the
// fit takes as white and that is not (angle noise reaches the distances unevenly round the turn)
// reaches twice or thrice the threshold now and then with a short, rough change.
constexpr double kChangeSure = 4.0;
// The fewest samples a turn is searched with as a whole (the base's nine terms and a change's three
// leave eight to tell the noise by), and that a step leaves in a state. A shorter turn is searched
// with the ellipse's own terms and a change only, against what its roughly told noise makes of
// the statistic; one too short for that (the five terms and a change's three leave three) cannot
// tell a change of the iron from noise: its result is not offered as certain.
constexpr int kShortestSearched = 20;
constexpr int kFewestSearched = 11;
// A turn of fewer samples than this tells its noise over few of them, and what the fit takes as
// white there is often not (the angles' noise reaches the distances through terms that also carry
// the true lean, with another coupling): a change found in it counts only beyond doubt.
constexpr int kShortestTold = 80;
// On a coarse sensor's grid the rounding is noise too, and no white one: an axis turning back
// dwells within a step, and a stretch of samples keeps one rounding. A change told from noise short
// of doubt (below `sure`) that moves the distances, root mean square over the samples of its
// smaller state, by no more than this many steps of the grid is the sensor's own rounding, not the
// iron (a short turn on a 50-150 nT grid shows such changes of 20-50 nT).
constexpr double kGridSteps = 1.0;
constexpr int kFewestInState = 4;

struct IronChange
{
    std::vector<double> gone; // per sample, 0 to 1
    double wald = 0.0;
    double mean = 0.0; // the mean of `gone`: the share of the turn made in the second state
    double seen = kChangeSeen; // the statistic beyond which noise seldom takes it there (it counts)
    double sure = kChangeSure * kChangeSeen; // beyond which it is there beyond doubt
    // The iron's move from the first state to the second, levelled (nT), and the moves one
    // standard deviation of its noise gives it.
    std::array<double, 2> move{};
    std::vector<std::array<double, 2>> noise;
    // The run sample where the iron had gone half way (rawChanges), -1 where not told here.
    int at = -1;
    // The change grew evenly over the whole turn: an offset drifting (the magnetometers warming)
    // rather than iron that came.
    bool ramp = false;
    // The even change's statistic over the whole turn, beside the likeliest's (wald), over the
    // distances' white spread as the search took it.
    double rampWald = 0.0;
    double searchWald = 0.0; // the likeliest's, as the search took it
};

// How far (as a share of a change) the result, which lies at `mean` (of how far the fit's samples
// had gone), stands from the farthest state it is held against: the last, and any the iron stood in for a tenth of the turn
// or more (a state of a moment at the start, found a few samples off where it ended).
constexpr double kHeldState = 0.1;
double servedShare(const std::vector<double>& gone, double mean);

// A turn's samples as the searches for a change take them: the fit's, then the run's last ones
// after them (levelled alike), read where they are.
struct SearchedTurn
{
    const QList<Vec3>& h;
    const QList<double>& pitch;
    const QList<double>& roll;
    const QList<Vec3>& moreH;
    const QList<double>& morePitch;
    const QList<double>& moreRoll;
    // The run sample of each (the fit's, then the last ones), where known.
    const QList<int>* at = nullptr;
    // The grid the horizontal axes' values lie on (a coarse sensor's step, nT; 0 where none).
    double grid = 0.0;

    int size() const { return int(h.size() + moreH.size()); }
    bool consistent() const
    {
        return pitch.size() == h.size() && roll.size() == h.size() && morePitch.size() == moreH.size()
               && moreRoll.size() == moreH.size();
    }
    const Vec3& vector(int i) const { return i < h.size() ? h[i] : moreH[i - h.size()]; }
    double pitchAt(int i) const { return i < h.size() ? pitch[i] : morePitch[i - h.size()]; }
    double rollAt(int i) const { return i < h.size() ? roll[i] : moreRoll[i - h.size()]; }
};

// A searched turn's ellipse (its conic's, scaled over the turn's samples), and each sample's angle
// about its centre and distance from it along its radius (nT). Not known without a solved conic
// (all zeros) whose curve is an ellipse.
struct TurnShape
{
    bool known = false;
    Ellipse el;
    std::vector<double> angle, radial;
};

TurnShape turnShape(const SearchedTurn& turn, const std::vector<double>& q, double fieldH);

// `mp`, `mr`: the turn's median attitude; `shape`: its conic's ellipse over the turn.
// The first `fitted` samples are the fit's; the rest (the run's last, which the fit's selection
// never reaches) are searched too: the iron the device keeps may have come there.
// `angles`: how the angle's terms are taken (see changesearch.cpp): decided after a search that
// finds a change, or at the angle each sample's neighbours show.
enum class SearchAngles { Decided, Neighbours };
std::vector<IronChange> likeliestChanges(const SearchedTurn& turn, const TurnShape& shape, double mp, double mr,
                                         int fitted, SearchAngles angles = SearchAngles::Decided);

// The changes found beyond what noise makes of them (wald beyond seen) held against the iron the
// device keeps (heading variance per attitude, the largest kept in *seen): the result lies between
// the states, at the mean of how far the fit's samples had gone (servedShare). A change there
// beyond doubt whose kept state is told along its short arc only leaves the result's error
// unknown (*seen filled with kNoPrediction).
void changesBeyondNoise(const std::vector<IronChange>& changes, const LevelledHardIron& movedBy,
                        const HeadingProbe& probe, std::vector<double>* seen);

// Whether a step found along a turn is the reported attitude's rather than the iron's: levelled
// with angles off by a small lean d (an attitude reference that levels itself again), a sample's
// levelled horizontal vector moves by the vertical field times d, far beyond what any iron
// couples into it at such a lean (a fifth of the field turned twice and a few thousand nT of hard
// iron give under half the vertical field per radian). Where the reported lean (along the axes)
// jumped where the iron stepped (kLeanStepSamples after and as many before, placed at their run
// samples, a line with one slope through each side; no jump told across a gap of the fit's
// selection over kLeanStepGap times as many run samples) by kLeanStepAbove times any jump it makes
// away from there (a hand's wobble bends the lean smoothly, but one fast for the turn's samples
// jumps as much all along), and the step's move lies within kLeanStepMatch of the vertical field
// times that jump (in size, and within 45 degrees of its direction either
// way), the angles moved, not the iron. (The verdict asks it of a single turn that does not lean
// most of the run: on a boat, and across the positions of a map, the lean jumps all along.)
// `fieldZ`: the field's vertical (nT).
constexpr double kLeanStepMatch = 2.0;
constexpr int kLeanStepSamples = 5;
constexpr double kLeanStepAbove = 2.0;
constexpr double kLeanStepGap = 3.0;
bool attitudeStepped(const SearchedTurn& turn, const IronChange& change, double fieldZ);

// The lean within which the whole run is searched (rawChanges): there the second order's terms
// told by the search leave little.
constexpr double kRawLean = 0.17; // sin 10 degrees
// The most samples of a run searched so (every stride-th beyond).
constexpr qsizetype kRawSearched = 20000;

// Whether the device leans beyond the band of the fit's own samples (`pitch`, `roll`, about their
// median `mp`, `mr`) for most of the run: on a boat the level samples come in moments, a few per
// cent of the run. Elsewhere the fit's samples are the run's.
bool leansMostOfRun(const PlanarSamples& run, const QList<double>& pitch, const QList<double>& roll, double mp,
                    double mr);

// The run's samples at whatever attitude, searched for a change of the iron as a level turn is:
// on a boat the level samples come in moments, a few per cent of the run, and a step between
// moments hides in their lean's terms, which the moments tell only by how they differ; the whole
// run sweeps its lean continuously. Each sample levelled with its reported angles and moved back by
// what its lean does through the iron's coupling (leanShift, with the level vertical the turn
// shows), within kRawLean. `at`: the run sample of each of the fit's `count`; the changes' `mean`
// is the share of the fit's samples after them.
std::vector<IronChange> rawChanges(const PlanarSamples& run, double mp, double mr, const Ellipse& el, const Vec3& z,
                                   const std::vector<double>& conic, double fieldH, double fieldZ, const QList<int>& runAt,
                                   const QList<int>* at, int count);

} // namespace magverdict
