#pragma once
// What the parts, the drift and the last samples of a 3D run show of the iron beyond their
// noise, each as a heading variance per served attitude held against the result T (m - h):
// - the parts (ellipsoidPartsBeyondNoise): each eighth of the run's selected samples moves the
//   result, to first order, as far as its own data ask, in the directions it determines;
// - the drift (offsetDrift): an offset that moves steadily along the run (the magnetometers' zero
//   with the temperature), and the result held against the offset kept at the run's end;
// - the last samples (heldAgainstLastSamples): the offset the last 1, 2 and 5 % of the run ask for,
//   the selected samples' and the run's own (which the selection may never take).
// Each sample asks that its corrected module be the field's and its levelled vertical (the
// vertical of T (m - h) through its reported pitch and roll) the run's: the angles are taken as
// right, their noise white, and the residuals' correlation along the run grows the noise.
// Samples: magnetometer vector (nT) with pitch and roll (radians).

#include "magcal/headingnoise.h"
#include "magcal/magfitsteps.h"

#include <QList>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace magverdict {

// A sample's levelled vertical: the vertical component of its corrected vector f through the
// levelling's vertical row `up`.
inline double verticalOf(const Vec3& up, const Vec3& f)
{
    return up[0] * f[0] + up[1] * f[1] + up[2] * f[2];
}

// The levelled vertical of the corrected field, the run's mean.
double levelledVertical(const Mat3& T, const Vec3& h, const QList<Sample>& m);

// The number of samples in each of `count` parts of n in a row.
std::vector<int> partsOf(int n, int count);

// A slow drift of the offset along a 3D run (the magnetometers' zero with the temperature): the
// result T (m - h) moved to first order, as the parts of the run are in
// ellipsoidPartsBeyondNoise (each sample asks that its corrected module be the field's and its
// levelled vertical a constant), with three terms more: the hard iron's move times the time from
// the run's middle. The drift and its covariance (nT, nT^2), and whether it stands beyond its
// noise (its statistic beyond what three terms reach once in a thousand runs of white noise).
struct OffsetDrift
{
    bool seen = false;
    Vec3 drift{};
    Mat3 covariance{};
};

constexpr double kDriftSeen = 16.3;

OffsetDrift offsetDrift(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT);

// The offset the last samples of a 3D run ask for, the result's T held: each sample asks that its
// corrected module be the field's and its levelled vertical the whole run's. A change of the iron
// in the last few per cent of a run leaves the whole's result on the iron before it, while the
// device keeps the one after; no part of the run is short enough to tell it. The offset's move
// from the result's and its covariance (nT, nT^2), and whether it stands beyond its noise (as a
// drift does, kDriftSeen); nothing where the last samples do not determine it.
struct TailOffset
{
    bool seen = false;
    Vec3 move{};
    Mat3 covariance{};
};

// The shares of a run whose last samples are fitted (each fit takes kFewestInTail samples at least).
constexpr double kTailShares[] = {0.01, 0.02, 0.05};

// The offset the samples of m from `from` on ask for, their corrected module the field's and
// their levelled vertical `vertical`. A move seen is the one the samples less the one furthest from
// the result ask for: one sample alone never moves it.
TailOffset tailOffset(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT, int from, double vertical);

// What the parts of a 3D run show beyond their noise (heading variance per served attitude), each
// part compared with the whole in what it determines. The whole's result T (m - h) is moved, in
// its nine soft-iron elements, three hard-iron elements and the levelled vertical c it gives, as
// far as each part's own data ask for, to first order: each sample asks that its corrected
// module be the field's and its levelled vertical be c. The part's move is taken only along the
// directions it determines, and counts beyond what its noise (grown by its correlation along the
// run) and the whole's would make of it there. Linear in the samples: each part's normal
// equations are 13 x 13 sums.
// A 3D run is compared in eighths: slow errors of the angles wander in and out of halves, and
// shorter parts see more of them; each part is judged only in what it determines.
constexpr int kParts = 8;

// What each part and the slow wander of the angles showed (heading variance per served attitude),
// where asked for: the result is the largest of the parts' sum and the wander.
struct PartsShown
{
    std::vector<std::vector<double>> parts; // each part's share of the sum
    std::vector<double> slow;
};

std::vector<double> ellipsoidPartsBeyondNoise(const Mat3& T, const Vec3& h, const QList<Sample>& m,
                                              const std::vector<int>& parts, double fieldT, const Vec3& field,
                                              const std::vector<Attitude>& served, const Vec3& removed = {},
                                              PartsShown* shown = nullptr);

// The result held against the offset the last samples ask for where it stands beyond their noise
// (tailOffset), over the last kTailShares of the selected samples m (from the middle on) and of
// the run's own last samples `runTail` (the last of its `runSize`: a device held still at the end
// gives the selection none, its field does not change, though the device keeps the iron they
// see): what the move goes beyond kBeyondNoise times its noise's variance, the largest, kept in
// *beyond where it is larger.
void heldAgainstLastSamples(const Mat3& T, const Vec3& h, const QList<Sample>& m, const QList<Sample>& runTail,
                            qsizetype runSize, double fieldT, const Vec3& field, const std::vector<Attitude>& served,
                            std::vector<double>* beyond);

// A change of the iron in a 3D run's very last samples that stays to the end (a magnet set down,
// a door shut): every sample after it sits at the same offset, where a reading gone wrong moves
// one sample alone. The run's own last samples `runTail` are scanned from the end, the result's T
// held: the offset the last k of them ask for (k from 2 to half as far again as the largest
// share of the run), less the one furthest off, against the trend of the samples before them
// (the result's own misfit changes slowly with the attitude, a change at once), judged against
// the rows' noise from one sample to the next (a few samples cannot tell their own). A long
// change counts where it stands out before the scan's end: the misfit's grows to it. Where a
// change is seen the device keeps an iron the result does not know: the move the samples
// determine is held against the result; where they leave a direction open (two samples a degree
// apart see the offset across the field not at all), a change far beyond the noise leaves the
// error unknown, a nearer one is taken as large along it. A change plainly beyond the noise is
// held against the result with the noise of the few samples that determine it added (two or three
// samples determine the offset across the field poorly), not taken off.
// `samples`: how many last samples the change took (0 where none was seen); `variance`: what the
// result held against it goes beyond kBeyondNoise times its noise, or with its noise for a change
// plainly seen, per served attitude (infinite where unknown).
struct LastStep
{
    int samples = 0;
    std::vector<double> variance;
};

LastStep lastStep(const Mat3& T, const Vec3& h, const QList<Sample>& m, const QList<Sample>& runTail,
                  qsizetype runSize, double fieldT, const Vec3& field, const std::vector<Attitude>& served);

// Where along a 3D run its offset stepped, where one step tells the samples m better than a
// steady drift does (a step of the iron reads in part as a drift): the index in m of the first
// sample after it, -1 where a drift tells them as well, or where no step stands beyond the noise. The result's T held, each sample's
// module and levelled vertical (as in offsetDrift); a drift along the run is told by a step at
// its middle no better than by itself, less a quarter, and a step by itself as much more.
// Looked for from a twentieth of the run (stepSearchEdge) to its last kFewestInTail samples. The step must tell the samples beyond what noise makes of the likeliest of a run's splits (three
// terms, as a planar turn's search takes them: kChangeSeen).
constexpr double kStepSeen = 20.0;
// A drift told by the offset's three terms times the time and times its square: beyond this many of
// the noise's variance (a chi-square of six terms reaches 22.5 once in a thousand runs of white
// noise; the tumbles of good runs, their noise grown by its correlation, reached 18-27 now and then,
// the offset warming 0.5-5 nT/s 50-490).
constexpr double kCurvedDriftSeen = 40.0;
// `spread`: the variance of what the steady fit and the step leave per row (nT^2; infinite where
// nothing was fitted): a result far off (a single fit of a run whose iron stepped in its middle
// may be) leaves much, and is searched about a better one.
struct OffsetStep
{
    int at = -1;
    bool drifted = false; // no step, but a drift beyond the noise (what the step leaves)
    int best = -1;        // where a step would fit the samples best, told or not
    double spread = std::numeric_limits<double>::infinity();
};
OffsetStep offsetStepAt(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT);
// The samples at a run's start (of n) that offsetStepAt puts no step among.
int stepSearchEdge(int n);

// A run whose offset drifted (offsetDrift seen): its noise and its parts told by the samples with
// the drift taken out (the drift left in them would read as correlated noise), and the result
// held against the offset the device keeps as those samples put it (half the drift beyond the
// run's middle). Heading variance per served attitude; none where the steady fit is not known.
std::optional<std::vector<double>> driftedBeyondNoise(const Mat3& T, const Vec3& h, const QList<Sample>& m,
                                                      const OffsetDrift& drift, double fieldT, const Vec3& field,
                                                      const std::vector<Attitude>& served);

} // namespace magverdict
