#pragma once
// The ends of a 2D run: whether the iron the device keeps changed among the run's last samples,
// where the fit's selection (it looks ten samples ahead) and a search of the whole turn tell it
// least.
// - endStep: a step among the last fifth of the level turn the fit took (and the run's level
//   samples after it), as the samples' places along the ellipse in time and their distances from
//   it show it;
// - tailStep: a step among the run's last tenth at whatever attitude within kTailLean, each sample
//   levelled and moved back by the lean's coupling (leancoupling.h); with lastStep, the run's very
//   last sample against the line of the samples before it;
// - endsOffCircle: the run's last sample off the result's circle beyond what its lean allows.
// Written once for these checks: a sample's place along the circle (nT of the horizontal field),
// the noise of a series from neighbours one run sample apart, a turn's fast pace and how far a turn
// may move its last samples along the circle (lastReach), and a jump at a sample levelled through
// the ellipse with its noise. The two lines a last sample is judged against stay two fits: endStep
// fits the samples on both sides of each sample of its window (with a bend where the turn stops
// or turns back), lastStep the samples before the run's last only.
// Assumes: the distances' noise white from sample to sample (told by neighbours in time, the
// largest difference left out: a step makes one); a turn's angle goes on smoothly in time, or
// stops and goes in jumps that it makes again and again before its last fifth (turnsOwnJump): a
// jump along the circle among the last samples counts beyond the largest such jumps but two.

#include "magcal/changesearch.h"
#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"
#include "magcal/planarsamples.h"

#include <QList>

#include <array>
#include <vector>

namespace magverdict {

// A step of the iron among the last samples of a turn, as the samples' angles about the ellipse's
// centre show it. Moved by a vector, the samples after a step leave the ellipse by its part along
// their radius and slide along it by the rest; along the short arc of a state the iron kept for
// its last few samples, the radial part alone is told by their distances from the ellipse (the
// slide reads as a turn made a little faster). In time, though, the angle of a turn goes on
// smoothly, and a slide jumps: about each sample of the last kStepTail of the turn, the angles and
// the distances of the samples up to kStepWindow run samples either side are fitted with a line
// on either side, meeting or jumping at the sample, each jump against the noise of the distances
// (the magnetometers' noise moves a sample as far along the ellipse as across it). A turn that
// stops, starts or turns back bends its line: what a bend between the sample and the one before
// it makes of the jump does not count, and a bend of either line a few samples away is fitted
// too where the straight lines do not fit, the jump judged as the likeliest bend leaves it. A
// jump that one sample of the window makes is none: a step is looked for up to the turn's last
// two samples, not at its very last (one sample off is not told from noise of heavy tails). The
// likeliest step, where its statistic (two terms) stands beyond what noise makes of it among the
// tail's samples (kEndSeen), with its move (levelled, nT) and the moves one standard deviation of
// its noise gives it.
constexpr int kStepWindow = 8;
constexpr double kStepTail = 0.2;
// The run's last samples' move along the circle counts beyond what a turn that stops, turns back,
// hurries or goes on after dwelling there makes of it: `paces` times its pace (nT a run sample:
// the larger of the line's and the turn's where it turns fast) over the `span` of run samples
// from the one before them to the end. A hand ends a turn with a flick of several times its pace;
// an iron that comes there moves the sample's levelled vertical as well, in all but the rare
// direction along the horizontal circle: where the vertical moved beyond four standard deviations
// of its noise (kLastVerticalSeen), twice the pace is all a turn makes of it.
constexpr double kLastVerticalSeen = 16.0;
constexpr double kFlickPaces = 8.0;
double lastReach(double pace, double span, bool verticalMoved);
// A turn's pace along the circle where it turns fast (nT a run sample): where the tenth of its
// moves over kStepWindow samples that go furthest begins (over so many samples the noise of each
// hardly reaches it), given the samples' places along the circle and their run samples `at`.
double fastPace(const std::vector<double>& along, const QList<int>& at);
// How far the turn jumps along the circle beyond its pace (a hand that stops and goes), among the
// samples before `before` (places along the circle and run samples `at`): at each sample of six in
// a row, the median place of the three from it on against that of the three before, less three
// times the median of their differences (the pace); the kOwnJumps-th largest (a jump the turn
// makes once may be a step of the iron; a hand that stops and goes makes it again and again),
// less kOwnJumpNoise standard deviations of what the noise of one sample's place (variance
// `noise`) makes of it; 0 for a smooth turn.
constexpr int kOwnJumps = 3;
constexpr double kOwnJumpNoise = 4.0;
double turnsOwnJump(const std::vector<double>& along, const QList<int>& at, int before, double noise);
// The noise of one value of a series (variance), from the differences of neighbours one run sample
// apart (`at`), less the largest (a step makes one); 0 where too few.
double neighbourNoise(int n, const QList<int>& at, const std::vector<double>& series);
// Angles about a centre (radians) in a row, without a turn's jump, as nT along a circle of the
// horizontal field: each sample's place along the circle.
std::vector<double> placesAlong(const std::vector<double>& angle, double fieldH);
// How far a move of the last samples along the circle goes beyond what a turn that stops, turns
// back, hurries or goes on after dwelling there makes of it (lastReach of the larger of the
// line's pace `slope` and the turn's fast pace `fast`, over `span` run samples; where the vertical
// stayed, no less than the jumps the turn made before, `ownJump`: turnsOwnJump), signed as the move.
double alongBeyondReach(double move, double slope, double fast, double span, bool verticalMoved, double ownJump);
// A jump at a sample whose radius points along (ux, uy), `along` the circle and `across` it (nT of
// the corrected vectors), levelled through the ellipse (levelledMove), with the moves one standard
// deviation `sd` of its noise gives it across and along.
struct LevelledJump
{
    std::array<double, 2> move{};
    std::array<std::array<double, 2>, 2> noise{};
};
LevelledJump levelledJump(const magfit::Ellipse& el, double ux, double uy, double along, double across, double sd);

struct EndStep
{
    bool found = false;
    int from = 0; // the first sample in the state kept
    std::array<double, 2> move{};
    std::array<std::array<double, 2>, 2> noise{};
    double ownJump = 0.0; // the turn's own jumps before its last fifth (turnsOwnJump)
};

// `n`: the turn's samples; `shape`: their ellipse.
EndStep endStep(int n, const TurnShape& shape, const QList<int>& at, double fieldH);

// A step of the iron among the run's last samples, at whatever attitude: on a boat the level
// samples come in moments, and the iron may change after the last of them, where neither the fit
// nor the search looks. Levelled with its reported angles and moved back by what its lean does
// through the iron's coupling (leanShift, with the level vertical the turn shows), a sample lies off
// the result's ellipse along its radius by what is left of the coupling (each lean's terms, told
// by the samples themselves; of the second order where they ask for it) and by a step's move. The
// step is looked for over the run's last kTailSearched share (where it leans within kTailLean;
// beyond it the coupling's terms of the third order reach the noise): the likeliest split, where
// its statistic goes beyond what noise makes of the largest of so many (kEndSeen), counts as a
// change of the iron kept, along the radius at the angle the samples after it show (across it the
// short arc tells nothing).
constexpr double kTailSearched = 0.1;
constexpr double kTailLean = 0.26; // sin 15 degrees
struct TailStep
{
    bool found = false;
    int from = 0;                // the first sample of the tail in the state after the step
    std::array<double, 2> move{}; // levelled
    std::array<double, 2> noise{}; // one standard deviation of it, levelled
    // The tail's very last sample apart from the samples before it, along the circle and across it
    // (lastStep), as endStep judges a turn's: the move it shows and the moves one standard
    // deviation of its noise gives it, levelled.
    bool lastFound = false;
    std::array<double, 2> lastMove{};
    std::array<std::array<double, 2>, 2> lastNoise{};
};
// Off the result's circle by more than this share of the horizontal field, the run's last sample
// tells that the device keeps an iron the turn never saw (a magnet came at the end and may have
// stayed): no result of the turn can be offered. Levelled and moved back by its lean's coupling,
// the last samples of good turns lie within a twentieth of it (noise of 300 nT, a boat leaning up
// to kTailLean with strong iron in the vertical).
constexpr double kEndOff = 0.2;
// Beyond kTailLean the coupling's second order grows with the lean, and with the vertical field
// it takes into the horizontal: the share allowed grows by this much of the vertical field, in
// units of the horizontal, per unit of lean (sine) beyond kTailLean.
constexpr double kEndLeanGrowth = 0.3;
// Whether the run's last sample (the last whose values are numbers) lies off the result's circle
// beyond what its lean allows. `z`: the turn's level vertical (levelVertical).
bool endsOffCircle(const PlanarSamples& tail, double mp, double mr, const Ellipse& el, const Vec3& z, double fieldH,
                   double fieldZ);

// A step found among the last samples of a turn (endStep, over `searched` samples, the fit's
// `count` first), held against the iron kept as a change found by the search is (heading variance
// per attitude, the largest kept in *seen).
void endStepBeyondNoise(const EndStep& step, int searched, int count, const LevelledHardIron& movedBy,
                        const HeadingProbe& probe, std::vector<double>* seen);
// A step among the run's last samples at whatever attitude (tailStep, the tail beginning at run
// sample `tailFrom`), held against the iron kept as a change found by the search is: the result
// lies at the share of the fit's `count` samples (run samples `at`) after it; and the run's very
// last sample apart: the iron the device keeps moved by what it shows, after every sample of the
// fit (heading variance per attitude, the largest kept in *seen).
void tailStepBeyondNoise(const TailStep& step, int tailFrom, int count, const QList<int>* at,
                         const LevelledHardIron& movedBy, const HeadingProbe& probe, std::vector<double>* seen);

// `z`: the turn's level vertical (levelVertical); `ownJump`: the level turn's own jumps (EndStep),
// which the run's last sample may make too.
TailStep tailStep(const PlanarSamples& tail, double mp, double mr, const Ellipse& el, const Vec3& z, double fieldH,
                  double fieldZ, double ownJump = 0.0);

} // namespace magverdict
