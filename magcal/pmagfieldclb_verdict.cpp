// The verdict on a calibration result: the heading error it predicts (predictedHeadingError) at
// the attitudes its type serves, a result predicted beyond kMaxPredictedHeadingError not being
// offered. Each entry point below is the list of checks its calibration type gets; each check is
// the unit that answers its question:
//   headingnoise, fitnoise  how the fit's own noise reaches the heading
//   ellipsoidparts          what the parts, the drift and the last samples of a 3D run show
//   changesearch            where a 2D run's iron changed
//   turnends                the ends of a 2D run
//   turnwander              how far a planar turn's iron and angles wandered
//   leancoupling            the lean's coupling through the iron
//   zonepositions           Zone 3D's positions
//   vg3dverdict             VG3D
//   verdictstats            the statistics tables they judge by
// What the fits found reaches the checks through magfitsteps.h; the fits are in
// pmagfieldclb_fit.cpp.

#include "magcal/pmagfieldclb.h"

#include "magcal/changesearch.h"
#include "magcal/ellipsoidparts.h"
#include "magcal/fitnoise.h"
#include "magcal/headingnoise.h"
#include "magcal/leancoupling.h"
#include "magcal/magfitsteps.h"
#include "magcal/planarsamples.h"
#include "magcal/refusal.h"
#include "magcal/spoiltsamples.h"
#include "magcal/turnends.h"
#include "magcal/turnwander.h"
#include "magcal/vg3dverdict.h"
#include "magcal/zonepositions.h"

#include "kernel/link/numeric.h"
#include "params/pparam.h"
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using magfit::levelling;
using magfit::levelSamples;
using magfit::Planar;
using magfit::Sample;
using magfit::toMat3;
using magfit::Vec3;

namespace magverdict {
namespace {

// A Zone 3D point stands where the zone is least determined when that attitude is within this
// share of the zone's span of it in azimuth and in pitch.
constexpr double kBesideLeastDetermined = 0.25;
// Setting up the next point by hand takes about fifty seconds besides its samples: a drift seen over
// the points' samples taken back to back moves the offset through the calibration as many times
// further as a point and its setting up outlast its samples (six for the run's ten seconds).
constexpr double kSettingUp = 50.0;
constexpr double kPointsApart = 6.0;
// A place within this share of the zone's span of one asked for before (or within kHandSetUp) is
// that place.
constexpr double kAskedAgain = 0.1;
// How far off the place asked a hand sets a point up, in azimuth, pitch and roll (degrees).
constexpr double kHandSetUp = 3.0;

// A change growing evenly over a turn is as likely as the likeliest (a step at the turn's middle
// tells an even change by three quarters of its statistic, and an even change a step so).
constexpr double kEvenAlike = 0.9;

// The fewest samples a 3D or VG3D fit's noise is told by: twice its thirteen terms.
constexpr int kFewestFitted = 26;

// How many times what noise makes of a change's statistic a position's turn of a 2D-2T map must
// reach for the change to count (see where it is used).
constexpr double kPositionChangeSeen = 2.0;

// What the searches of a map's turns found likeliest, each turn's added up: the statistic of a
// change growing evenly over the turn, and of the likeliest change of any kind (the even one
// among them).
struct TurnsChanged
{
    double even = 0.0, likeliest = 0.0;
};

// The heading error to expect from a planar result (degrees): what the fit's own noise makes of
// it, with what each position's turn shows beyond that noise: where its iron changed (2D: the
// whole turn searched, on a boat the whole run too), a step among its last samples, the run's
// last samples at whatever attitude, the halves of the turn, its levelled vertical's wander and
// the levelling's slow tilt (the larger of those two counts, and only where it is larger than what
// the others show), how far the result moves when levelled as if the device had stood still, the
// coupling the turn's shape cannot tell (`unknown`), and a single turn's lean through the iron's
// coupling. The positions' add up.
// `given`: the result judged (none: the map's, made here or as the fit made it, `fitMap`); `fitted`:
// the single position's steps as the fit made them.
// `after`: the samples of a single turn that came after the fit's (searched for a change only);
// `at`: the run sample of each of the turn's samples, then of each of `after`'s. `tail`: the run's
// last samples at whatever attitude, of its `runSize`; `wholeRun`: the run's samples (at run
// samples `wholeRunAt`).
double planarHeadingError(const Planar* given, const PlanarSamples& d, bool fieldVertical, bool tilted, double fieldH,
                          double fieldZ, const std::vector<Attitude>& served, Reasons* why,
                          const std::vector<double>& unknown = {}, const magfit::PlanarSteps* fitted = nullptr,
                          const magfit::PlanarMap* fitMap = nullptr, const PlanarSamples* after = nullptr,
                          const QList<int>* at = nullptr, const PlanarSamples* tail = nullptr, int runSize = 0,
                          const PlanarSamples* wholeRun = nullptr, const QList<int>* wholeRunAt = nullptr,
                          TurnsChanged* turnsChanged = nullptr)
{
    const std::vector<Levelled> levelled = levelledPositions(d, fitted);
    std::vector<const Levelled*> positions;
    for (const Levelled& l : levelled)
        positions.push_back(&l);
    // The fit's own noise.
    const PlanarPrediction whole = predictedPlanar(d, positions, fieldVertical, tilted, fieldH, fieldZ, false, fitMap);
    const Planar& result = given ? *given : whole.result;
    const auto unknownFor = [&](Refusal r, int sample = -1) {
        why->addEverywhere(r, kNoPrediction, served.size(), sample);
        return kNoPrediction;
    };
    if (!whole.known)
        return unknownFor(Refusal::NoShape);
    const Vec3 field{0.0, fieldH, fieldZ};
    const HeadingProbe probe(result.T, result.h, field, served);
    if (!probe.known())
        return unknownFor(Refusal::NoShape);
    // The fit's own scatter: where the iron changed beyond doubt, the change's (its samples
    // scatter about a result between the two states); told after the turns are searched.
    const std::vector<double> scatter = probe.variance(whole.moved, whole.shifted);
    bool changedSurely = false, changedRamp = false, changedAngles = false;
    int changedAt = -1;
    // Each check's heading variance: what a position's checks show, the largest of them, adds up
    // over the positions; what its vertical's wander and the levelling's slow tilt show counts
    // only where larger than that.
    std::vector<double> beyond(served.size(), 0.0), hidden(served.size(), 0.0);
    const auto largest = [](std::vector<double>* into, const std::vector<double>& v) {
        for (std::size_t a = 0; a < into->size() && a < v.size(); ++a)
            (*into)[a] = std::max((*into)[a], v[a]);
    };
    bool endsOff = false;
    // The grid a coarse sensor's horizontal axes lie on (the coarser of the two).
    const double grid = std::max(magfit::gridStep(d.x, {}), magfit::gridStep(d.y, {}));
    int from = 0;
    for (std::size_t position = 0; position < levelled.size(); ++position) {
        const int count = int(levelled[position].h.size());
        const QList<double> pitch = d.pitch.mid(from, count), roll = d.roll.mid(from, count);
        from += count;
        const QList<Vec3>& h = levelled[position].h;
        const double mp = levelled[position].pitch, mr = levelled[position].roll;
        const LevelledHardIron movedBy(result, mp, mr);
        std::vector<double> seen(served.size(), 0.0);
        // Where the iron changed along the turn: searched in every position's turn, a single
        // one's with the run's level samples after the fit's. Each is levelled about its own
        // median attitude, so a position tilted on purpose is searched as a level turn is.
        // (With several positions, `after` holds each position's in turn, `after->blocks` counting
        // them; a position's turn is searched with its own, as when its run was made.)
        const bool single = levelled.size() == 1;
        qsizetype afterFrom = 0, afterCount = after && single ? after->x.size() : 0;
        if (after && !single && after->blocks.size() == qsizetype(levelled.size())) {
            for (std::size_t k = 0; k < position; ++k)
                afterFrom += after->blocks[qsizetype(k)];
            afterCount = after->blocks[qsizetype(position)];
        }
        const bool more = afterCount > 0 && afterFrom + afterCount <= after->x.size();
        QList<Vec3> moreH;
        QList<double> morePitch, moreRoll;
        if (more) {
            morePitch = after->pitch.mid(afterFrom, afterCount);
            moreRoll = after->roll.mid(afterFrom, afterCount);
            QList<magfit::Levelling> R;
            levelSamples(morePitch, moreRoll, after->x.mid(afterFrom, afterCount), after->y.mid(afterFrom, afterCount),
                         after->z.mid(afterFrom, afterCount), &R, &moreH);
        }
        // The run sample of each searched sample: a single turn's (with those after it), or each
        // position's in its own run, every position's in turn.
        QList<int> positionAt =
            !single && at && at->size() == d.x.size() + (after ? after->x.size() : 0) ? at->mid(from - count, count)
                                                                                     : QList<int>{};
        if (!positionAt.isEmpty() && more)
            positionAt.append(at->mid(d.x.size() + afterFrom, afterCount));
        const QList<int>* turnAt = single ? at : positionAt.isEmpty() ? nullptr : &positionAt;
        const bool timed = turnAt && turnAt->size() == h.size() + moreH.size();
        const SearchedTurn searched{h, pitch, roll, moreH, morePitch, moreRoll, timed ? turnAt : nullptr, grid};
        // The run sample of a searched sample, where told: the run just made is the last
        // position's.
        const bool told = timed && position + 1 == levelled.size();
        const auto runSample = [&](int i) { return told && i >= 0 && i < turnAt->size() ? (*turnAt)[i] : -1; };
        const TurnShape shape = turnShape(searched, whole.conics[position], fieldH);
        // A single 2D-2T position's turn, judged alone to be kept for the next, is searched only to
        // tell where its halves differ: the map of the positions is judged with the change.
        const bool locateOnly = fieldVertical && !tilted;
        std::vector<IronChange> changes = likeliestChanges(searched, shape, mp, mr, count);
        if (turnsChanged && !changes.empty()) {
            turnsChanged->even += changes.front().rampWald;
            turnsChanged->likeliest += changes.front().searchWald;
        }
        if (!fieldVertical && levelled.size() == 1 && searched.size() < kFewestSearched) {
            std::fill(seen.begin(), seen.end(), kNoPrediction);
            why->add(Refusal::TooFewLevel, seen);
        }
        // A single turn's coupling of its lean, as its level vertical shows it.
        const std::optional<TurnCoupling> coupling =
            !fieldVertical && levelled.size() == 1 && shape.known && count >= 6
                ? turnCoupling(h, pitch, roll, shape.el, mp, mr, fieldZ)
                : std::nullopt;
        // Where the device leans most of the run (a boat), the run's samples at whatever attitude
        // are searched too, and the vertical and the halves are judged as a level device would
        // have measured them as well.
        const bool leaning = coupling && wholeRun && wholeRunAt && wholeRun->x.size() > 2 * count
                             && leansMostOfRun(*wholeRun, pitch, roll, mp, mr);
        // Where a change stands: where the iron had gone half as far as it went.
        for (IronChange& change : changes) {
            double most = 0.0;
            for (double g : change.gone)
                most = std::max(most, g);
            for (std::size_t i = 0; i < change.gone.size(); ++i)
                if (most > 0.0 && change.gone[i] >= 0.5 * most) {
                    change.at = runSample(int(i));
                    break;
                }
        }
        // A position's turn in a map of several counts a change where its statistic reaches
        // kPositionChangeSeen times what noise makes of it: searched so, turns by hand and on a
        // boat with no change at all reach kChangeSeen about one in six (their distances' noise
        // is less white than the search takes it) and twice it about one in a hundred.
        if (!single)
            for (IronChange& change : changes)
                change.seen *= kPositionChangeSeen;
        // A position kept only for the next is searched to tell where, not judged on it.
        const std::vector<IronChange> notJudged;
        const std::vector<IronChange>& judgedTurn = locateOnly ? notJudged : changes;
        std::vector<IronChange> judgedChanges = judgedTurn;
        if (leaning) {
            const std::vector<IronChange> raw = rawChanges(*wholeRun, mp, mr, shape.el, coupling->z,
                                                           whole.conics[position], fieldH, fieldZ, *wholeRunAt, at, count);
            judgedChanges.insert(judgedChanges.end(), raw.begin(), raw.end());
        }
        // (A change that grew evenly over the whole turn is the offset drifting: named so.)
        bool drifting = false;
        for (std::size_t c = 0; c < judgedChanges.size(); ++c) {
            const IronChange& change = judgedChanges[c];
            // (A step of the reported lean that moves the samples as the vertical field through
            // it does: the angles moved, not the iron. Told in a single turn only, and not where the
            // device leans most of the run: a boat's lean jumps all along.)
            const bool angles = single && !leaning && c < judgedTurn.size() && attitudeStepped(searched, change, fieldZ);
            std::vector<double> one(served.size(), 0.0);
            changesBeyondNoise({change}, movedBy, probe, &one);
            if (change.wald > change.sure && !changedSurely) {
                changedSurely = true;
                changedAt = change.at;
                changedRamp = change.ramp;
                changedAngles = angles;
            }
            if (change.wald > change.seen && !drifting && change.ramp)
                drifting = true;
            why->add(change.ramp ? Refusal::OffsetDrifted : angles ? Refusal::Wandered : Refusal::IronChanged, one,
                     change.ramp || angles ? -1 : change.at);
            largest(&seen, one);
        }
        // A step among the last samples, as their angles show it.
        double ownJump = 0.0;
        if (told && turnAt->size() == searched.size()) {
            const EndStep step = endStep(searched.size(), shape, *turnAt, fieldH);
            ownJump = step.ownJump;
            std::vector<double> one(served.size(), 0.0);
            endStepBeyondNoise(step, searched.size(), count, movedBy, probe, &one);
            why->add(Refusal::LastSamples, one, step.found ? runSample(step.from) : -1);
            largest(&seen, one);
        }
        // The run's last samples, at whatever attitude: a step among them, the very last apart,
        // and the last off the circle.
        if (coupling && tail && runSize > 0) {
            const int tailFrom = runSize - int(tail->x.size());
            endsOff = endsOffCircle(*tail, mp, mr, shape.el, coupling->z, fieldH, fieldZ);
            const TailStep step = tailStep(*tail, mp, mr, shape.el, coupling->z, fieldH, fieldZ, ownJump);
            std::vector<double> one(served.size(), 0.0);
            tailStepBeyondNoise(step, tailFrom, count, at, movedBy, probe, &one);
            why->add(Refusal::LastSamples, one, step.found ? tailFrom + step.from : runSize - 1);
            largest(&seen, one);
        }
        // The halves of the turn.
        const std::vector<double> apart = halvesBeyondNoise(h, judgedTurn, leaning ? &*coupling : nullptr, movedBy, probe);
        // (Halves apart tell a change between them: the likeliest place the search found, else
        // where they meet.)
        int apartAt = -1;
        for (const std::vector<IronChange>* list : {&changes, &judgedChanges})
            for (const IronChange& change : *list)
                if (apartAt < 0 && change.at >= 0)
                    apartAt = change.at;
        if (apartAt < 0)
            apartAt = runSample(count / 2);
        why->add(drifting ? Refusal::OffsetDrifted : Refusal::IronChanged, apart, drifting ? -1 : apartAt);
        largest(&seen, apart);
        // The levelled vertical's wander (where the device leans most of the run, as a level device
        // would have measured it: on a boat each level moment leans its own way, and the iron's
        // coupling moves the vertical with it), and the levelling's slow tilt.
        double vertical = 0.0;
        int verticalStep = -1;
        if (leaning) {
            QList<Vec3> atLevel = h;
            for (int i = 0; i < count; ++i)
                atLevel[i][2] = coupling->verticalOf(i, h[i]);
            vertical = verticalExcursion(atLevel, &verticalStep);
        } else {
            vertical = verticalExcursion(h, &verticalStep);
        }
        const std::vector<double> wander = wanderHidden(vertical, slowTilt(h, pitch, roll, fieldH), fieldZ, movedBy, probe);
        std::vector<double> wandered(served.size(), 0.0);
        for (std::size_t a = 0; a < beyond.size(); ++a) {
            beyond[a] += seen[a];
            if (std::isfinite(wander[a])) {
                hidden[a] = std::max(hidden[a], wander[a]);
                wandered[a] = wander[a];
            }
        }
        // Where a single turn's vertical shows a step beyond its noise, or the search finds one
        // beyond doubt, the iron stepped: the vertical's wander and the levelling's slow tilt (the
        // vertical's residuals correlated from sample to sample) are that step's. Named so, where
        // the search found it (a step in the first or last quarter reads in the vertical as a
        // drift), else where the vertical's step came. (A map's turns, tilted on purpose, wander
        // in their vertical with the lean they are levelled about: named as before.)
        bool wanders = false;
        for (double v : wandered)
            wanders = wanders || v > 0.0;
        int steppedAt = -1;
        bool sure = false;
        bool anglesStepped = false;
        for (const IronChange& change : changes)
            if (steppedAt < 0 && !change.ramp && change.wald > change.seen && change.at >= 0) {
                steppedAt = change.at;
                sure = change.wald > change.sure;
                anglesStepped = single && !leaning && attitudeStepped(searched, change, fieldZ);
            }
        const bool stepped = single && wanders && !drifting && !anglesStepped && (verticalStep >= 0 || sure);
        if (stepped && steppedAt < 0)
            steppedAt = runSample(verticalStep);
        why->add(stepped ? Refusal::IronChanged : Refusal::Wandered, wandered, stepped ? steppedAt : -1);
    }
    why->add(!changedSurely    ? Refusal::Scatter
             : changedRamp     ? Refusal::OffsetDrifted
             : changedAngles   ? Refusal::Wandered
                               : Refusal::IronChanged,
             scatter, changedSurely && !changedRamp && !changedAngles ? changedAt : -1);
    // Levelled as if the device had stood still at each position.
    const std::vector<double> still =
        stoodStillBeyondNoise(d, levelled, fieldVertical, tilted, fieldH, fieldZ, at, whole, probe);
    why->add(Refusal::Wandered, still);
    for (std::size_t a = 0; a < hidden.size(); ++a)
        hidden[a] = std::max(hidden[a], still[a]);
    for (std::size_t a = 0; a < beyond.size(); ++a)
        beyond[a] = std::max(beyond[a], hidden[a]);
    // The coupling the turn's shape cannot tell.
    std::vector<double> shaped(beyond.size(), 0.0);
    for (std::size_t a = 0; a < beyond.size(); ++a) {
        shaped[a] = unknown.empty() ? 0.0 : unknown[std::min(a, unknown.size() - 1)];
        beyond[a] += shaped[a];
    }
    why->add(Refusal::Leaning, shaped);
    // A single turn's lean through the iron's coupling (the 2D-2T map fixes it from its positions).
    if (!fieldVertical && !tilted && levelled.size() == 1) {
        const std::vector<double> lean = leanCoupling(d, levelled[0], whole.conics[0], fieldH, fieldZ, probe);
        why->add(Refusal::Leaning, lean);
        for (std::size_t a = 0; a < beyond.size(); ++a)
            beyond[a] += lean[a];
    }
    if (endsOff)
        return unknownFor(Refusal::LastSamples, runSize - 1);
    return headingDeviation(result.T, result.h, whole.moved, field, served, whole.shifted, beyond);
}

// Whether the offset moved between a map's positions (2D-2T) beyond the noise: the map
// measured = P (t, 1) fitted again with an offset of its own for every position after the first,
// each measured axis, and what those offsets take out of the residuals held against the noise
// they leave (grown by its correlation along the runs), beyond a chi-square of their number of
// terms at one in a thousand. The magnetometers warming between the turns (or iron moved
// between them) moves every target's measured vector alike.
bool offsetsApart(const std::array<QList<double>, 3>& targets, const std::array<QList<double>, 3>& measured,
                  const QList<int>& blocks)
{
    const int M = int(targets[0].size()), K = int(blocks.size());
    const int p = 4 + K - 1;
    if (K < 2 || M < 4 * p)
        return false;
    double before = 0.0, after = 0.0;
    std::vector<double> left;
    left.reserve(std::size_t(3 * M));
    std::vector<int> runs;
    for (int axis = 0; axis < 3; ++axis) {
        for (const bool own : {false, true}) {
            const int cols = own ? p : 4;
            magfit::LeastSquares ls(M, cols);
            int position = 0, counted = 0;
            for (int i = 0; i < M; ++i) {
                while (position + 1 < K && i >= counted + blocks[position])
                    counted += blocks[position++];
                double* row = ls.row(i);
                for (int c = 0; c < 3; ++c)
                    row[c] = targets[std::size_t(c)][i];
                row[3] = 10000.0;
                for (int k = 1; own && k < K; ++k)
                    row[3 + k] = k == position ? 10000.0 : 0.0;
                ls.rhs(i) = measured[std::size_t(axis)][i];
            }
            ls.solve();
            if (!ls.fullRank())
                return false;
            const double rss = ls.residualSpread() * ls.residualSpread() * double(M - cols);
            (own ? after : before) += rss;
            if (own) {
                const std::vector<double>& r = ls.residuals();
                left.insert(left.end(), r.begin(), r.end());
                runs.push_back(M);
            }
        }
    }
    const double sigma2 = after / double(3 * (M - p)) * magfit::correlationFactor(left, runs);
    // (Chi-square of 3, 6, 9 ... terms beyond which noise goes once in a thousand.)
    const double seen = kDriftSeen + 5.8 * double(K - 2);
    return sigma2 > 0.0 && (before - after) / sigma2 > seen;
}

// Where a run through many attitudes stepped, or whether its offset drifted (offsetStepAt),
// searched about the result T (m - h), and about each half's own ellipsoid: a single fit of a run
// whose iron stepped may lie far off both states, where each half's lies on its own; the search
// about the result that leaves least is taken.
OffsetStep stepAlongRun(const Mat3& T, const Vec3& h, const QList<Sample>& m, double fieldT)
{
    const int n = int(m.size());
    OffsetStep found = offsetStepAt(T, h, m, fieldT);
    for (const int half : {0, 1}) {
        const int from = half == 0 ? 0 : n / 2, count = half == 0 ? n / 2 : n - n / 2;
        const magfit::Ellipsoid part = magfit::ellipsoidFit(m.mid(from, count), fieldT);
        const OffsetStep other = offsetStepAt(part.Tm, part.Hc, m, fieldT);
        if (other.spread < found.spread)
            found = other;
    }
    return found;
}

// A run's own last samples (the spoilt left out), with where each stands in the run: five times
// the longest tail share of the run and three times the fewest a tail is fitted from (for a change
// among them, looked for a half as far again, held against twice as many before it). None where
// the run's series differ in length or hold fewer than the `selected` samples the fit chose.
struct RunTail
{
    QList<Sample> samples;
    QList<int> at;
};

RunTail lastOfRun(const QList<double>& magX, const QList<double>& magY, const QList<double>& magZ,
                  const QList<double>& pitchDeg, const QList<double>& rollDeg, const magfit::SpoiltSamples& spoilt,
                  qsizetype selected)
{
    RunTail tail;
    const qsizetype N = magX.size();
    if (magY.size() != N || magZ.size() != N || pitchDeg.size() != N || rollDeg.size() != N || N < selected)
        return tail;
    const qsizetype count = qsizetype(std::lround(5.0 * kTailShares[std::size(kTailShares) - 1] * double(N))) + 3 * kFewestInTail;
    qsizetype from = N;
    for (qsizetype taken = 0; from > 0 && taken < count;)
        if (!spoilt.out(--from))
            ++taken;
    for (qsizetype i = from; i < N; ++i)
        if (!spoilt.out(i)) {
            tail.samples.append(Sample{magX[i], magY[i], magZ[i], degToRad(pitchDeg[i]), degToRad(rollDeg[i])});
            tail.at.append(int(i));
        }
    return tail;
}

} // namespace
} // namespace magverdict

using namespace magverdict;

void PMagFieldClb::predict2D(const magfit::Ellipse& el, const magfit::PlanarSteps& steps, const magfit::PlanarMap& map,
                             const QList<double>& lp, const QList<double>& lr, const QList<double>& lx,
                             const QList<double>& ly, const QList<double>& lz, bool fixedVertical,
                             const std::array<QList<double>, 5>& after, const QList<int>& at)
{
    const int n = int(lp.size());
    // The heading error to expect at level. A 2D result does not correct the vertical axis: where
    // the turn was made tilted, the iron's coupling of the vertical field into the horizontal
    // axes, which a level turn never shows, reaches the heading at level. Not known, it is taken
    // as large as the horizontal iron the ellipse shows (2D-2T fixes it from its positions).
    std::vector<double> unknown;
    if (!fixedVertical) {
        const double coupling = shapeCoupling(el);
        const double tilt = std::acos(std::clamp(std::cos(median(lp)) * std::cos(median(lr)), -1.0, 1.0));
        const double e = coupling * std::sin(tilt) * std::fabs(fieldZ) / fieldH;
        unknown.assign(1, std::isfinite(e) ? e * e : kNoPrediction);
    }
    const PlanarSamples later{after[0], after[1], after[2], after[3], after[4], {int(after[0].size())}};
    // The run's last samples, at whatever attitude.
    PlanarSamples tail;
    const qsizetype N = std::min({runPitch.size(), runRoll.size(), runMagX.size(), runMagY.size(), runMagZ.size()});
    // (A sample no field of the run gives is none there: not a number, as the checks pass over.)
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (qsizetype b = N - std::min<qsizetype>(N, qsizetype(std::ceil(kTailSearched * double(N))));
         b < N; ++b) {
        const bool out = m_spoilt.out(b);
        tail.pitch.append(degToRad(runPitch.at(b)));
        tail.roll.append(degToRad(runRoll.at(b)));
        tail.x.append(out ? none : runMagX.at(b));
        tail.y.append(out ? none : runMagY.at(b));
        tail.z.append(out ? none : runMagZ.at(b));
    }
    tail.blocks = {int(tail.x.size())};
    // The whole run, every stride-th sample (at most kRawSearched).
    PlanarSamples wholeRun;
    QList<int> wholeRunAt;
    {
        const qsizetype stride = std::max<qsizetype>(1, (N + kRawSearched - 1) / kRawSearched);
        for (qsizetype b = 0; b < N; b += stride) {
            const bool out = m_spoilt.out(b);
            wholeRun.pitch.append(degToRad(runPitch.at(b)));
            wholeRun.roll.append(degToRad(runRoll.at(b)));
            wholeRun.x.append(out ? none : runMagX.at(b));
            wholeRun.y.append(out ? none : runMagY.at(b));
            wholeRun.z.append(out ? none : runMagZ.at(b));
            wholeRunAt.append(int(b));
        }
        wholeRun.blocks = {int(wholeRun.x.size())};
    }
    m_reasons = Reasons{};
    predictedHeadingError = planarHeadingError(nullptr, PlanarSamples{lp, lr, lx, ly, lz, {n}}, fixedVertical, false,
                                               fieldH, fieldZ, servedAttitudes(0.0, 0.0), &m_reasons, unknown, &steps,
                                               &map, &later, at.isEmpty() ? nullptr : &at,
                                               fixedVertical ? nullptr : &tail, int(N), &wholeRun, &wholeRunAt);
}

void PMagFieldClb::predict2D2T(const magfit::Planar& result)
{
    const int M = int(ellipseSeries[0].size());
    m_reasons = Reasons{};
    // The heading error to expect at level and at the tilts of the positions: the targets come
    // from each position's own ellipse, so the spread of every position's conic is carried
    // through its targets to the map, besides the map's own.
    QList<int> blocks;
    int counted = 0;
    for (const PositionJournal& j : std::as_const(m_journal)) {
        if (j.ellipse > 0)
            blocks.append(j.ellipse);
        counted += j.ellipse;
    }
    // Positions not told apart: no ellipse's noise can be told.
    if (counted != M) {
        predictedHeadingError = kNoPrediction;
        m_reasons.addEverywhere(Refusal::Scatter, kNoPrediction, 1);
        return;
    }
    m_tiltsTooClose = !tiltsApart(ellipseSeries[0], ellipseSeries[1], blocks);
    if (m_tiltsTooClose) {
        predictedHeadingError = kNoPrediction;
        m_reasons.addEverywhere(Refusal::TiltsTooClose, kNoPrediction, 1);
        return;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < M; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(ellipseSeries[0][i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(ellipseSeries[1][i])));
    }
    const PlanarSamples samples{ellipseSeries[0], ellipseSeries[1], ellipseSeries[2], ellipseSeries[3],
                                ellipseSeries[4], blocks};
    // Each position's turn is searched with its run's level samples after the fit's, as a 2D turn is.
    QList<int> afterBlocks;
    int afterCounted = 0;
    for (const PositionJournal& j : std::as_const(m_journal))
        if (j.ellipse > 0) {
            afterBlocks.append(j.after);
            afterCounted += j.after;
        }
    const bool timed = m_ellipseAt.size() == M && m_turnAfterAt.size() == m_turnAfter[0].size()
                       && afterCounted == m_turnAfter[0].size() && afterBlocks.size() == blocks.size();
    const PlanarSamples later{m_turnAfter[0], m_turnAfter[1], m_turnAfter[2], m_turnAfter[3], m_turnAfter[4],
                              afterBlocks};
    const QList<int> at = timed ? m_ellipseAt + m_turnAfterAt : QList<int>{};
    TurnsChanged turns;
    predictedHeadingError =
        planarHeadingError(&result, samples, true, true, fieldH, fieldZ, servedAttitudes(pitchSpan, rollSpan), &m_reasons,
                           {}, nullptr, nullptr, timed ? &later : nullptr, timed ? &at : nullptr, nullptr, 0, nullptr,
                           nullptr, &turns);
    // A map its noise refuses, where the positions' offsets stand apart and every turn's likeliest
    // change grew evenly along it (kEvenAlike): the magnetometers warming, which the map's scatter
    // is. (Offsets apart alone tell no cause: a map a little short of the turns' shapes leaves them
    // so too.)
    if (!(predictedHeadingError <= kMaxPredictedHeadingError)
        && (m_reasons.dominant() == Refusal::Scatter || m_reasons.dominant() == Refusal::Wandered)
        && turns.likeliest > 0.0 && turns.even >= kEvenAlike * turns.likeliest
        && offsetsApart({ellipseSeries[5], ellipseSeries[6], ellipseSeries[7]},
                        {ellipseSeries[2], ellipseSeries[3], ellipseSeries[4]}, blocks))
        m_reasons.namedAs({Refusal::Scatter, Refusal::Wandered}, Refusal::OffsetDrifted, -1);
}

void PMagFieldClb::predict3D(const QList<magfit::Sample>& m, const magfit::Ellipsoid& fit,
                             std::vector<magfit::StageFound> stages)
{
    const int n = int(m.size());
    m_reasons = Reasons{};
    // The fit's own noise carried to the heading. (A few samples more than the ellipsoid's terms
    // fit it nearly exactly, and leave its noise untold: unknown, not none.)
    const EllipsoidPrediction whole = predictedEllipsoid(m, fieldT, fit, std::move(stages));
    if (!whole.known || n < kFewestFitted) {
        predictedHeadingError = kNoPrediction;
        m_reasons.addEverywhere(Refusal::NoShape, kNoPrediction, 1);
        return;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < n; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(selectedPitch[i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(selectedRoll[i])));
    }
    const Vec3 field{0.0, fieldH, fieldZ};
    const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);
    // The run's own last samples, recorded after the last the fit chose (of those a field of the
    // run gives).
    const qsizetype N = runMagX.size();
    const auto [runTail, runTailAt] = calibrationType == MagFieldClb3D
        ? lastOfRun(runMagX, runMagY, runMagZ, runPitch, runRoll, m_spoilt, n)
        : RunTail{};
    const HeadingProbe probe(fit.Tm, fit.Hc, field, served);
    // What the last samples show, held against the result where it is more than the rest shows.
    std::vector<double> last(served.size(), 0.0);
    heldAgainstLastSamples(fit.Tm, fit.Hc, m, runTail, N, fieldT, field, served, &last);
    // A change of the iron in the very last samples that stays: the last samples' move is that
    // change, told with where it began.
    const LastStep step = lastStep(fit.Tm, fit.Hc, m, runTail, N, fieldT, field, served);
    for (std::size_t a = 0; a < last.size() && a < step.variance.size(); ++a)
        last[a] = std::max(last[a], step.variance[a]);
    const int stepAt = step.samples > 0 ? runTailAt[runTailAt.size() - step.samples] : -1;
    const std::size_t end = step.samples > 0 ? m_reasons.add(Refusal::IronChanged, last, stepAt)
                                             : m_reasons.add(Refusal::LastSamples, last, int(N) - 1);
    const auto withLast = [&last](std::vector<double> beyond) {
        for (std::size_t a = 0; a < beyond.size() && a < last.size(); ++a)
            beyond[a] = std::max(beyond[a], last[a]);
        return beyond;
    };
    // The run's end names the refusal only where it decided it: without what the last samples show
    // the result would have been offered, or a change among them stands so plainly beyond the
    // noise that the result's error is unknown with it. Otherwise what refuses the rest of the run
    // is named (a run the fit's noise or a change along it refuses shows at its end too), below.
    const bool plain = step.samples > 0 && std::any_of(last.begin(), last.end(), [](double v) { return !std::isfinite(v); });
    const auto decided = [&](double without) {
        if (!(predictedHeadingError <= kMaxPredictedHeadingError)) {
            if (without <= kMaxPredictedHeadingError || plain)
                m_reasons.decidedBy(end);
            else
                m_reasons.setAside(end);
        }
    };
    // Where a change came among the last samples and the rest refuses too: it refuses the rest as
    // well (its samples make the whole's scatter) where the samples before it fit a result their
    // own noise would offer, with no step and no drift along them.
    const auto aloneBefore = [&] {
        // (Only where the whole's own noise refuses it: what else refuses a run the samples before
        // its end are not judged by.)
        if (!(headingDeviation(fit.Tm, fit.Hc, whole.moved, field, served, whole.shifted, {}) > kMaxPredictedHeadingError))
            return false;
        qsizetype cut = 0;
        while (cut < n && cut < m_selectedAt.size() && m_selectedAt[cut] < stepAt)
            ++cut;
        if (stepAt < 0 || cut < kFewestFitted)
            return false;
        const QList<Sample> before = m.mid(0, cut);
        const EllipsoidPrediction p = predictedEllipsoid(before, fieldT);
        const HeadingProbe own(p.fit.Tm, p.fit.Hc, field, served);
        if (!p.known || !own.known()
            || !(headingDeviation(p.fit.Tm, p.fit.Hc, p.moved, field, served, p.shifted, {}) <= kMaxPredictedHeadingError))
            return false;
        const OffsetStep along = stepAlongRun(p.fit.Tm, p.fit.Hc, before, fieldT);
        return along.at < 0 && !along.drifted && !offsetDrift(p.fit.Tm, p.fit.Hc, before, fieldT).seen;
    };
    // An offset that drifts along the run.
    const OffsetDrift drift = offsetDrift(fit.Tm, fit.Hc, m, fieldT);
    if (!drift.seen) {
        // The parts of the run, and its last samples.
        const std::vector<int> parts = partsOf(n, kParts);
        PartsShown shown;
        const std::vector<double> beyond =
            ellipsoidPartsBeyondNoise(fit.Tm, fit.Hc, m, parts, fieldT, field, served, {}, &shown);
        int from = 0;
        for (std::size_t k = 0; k < shown.parts.size() && k < parts.size(); ++k) {
            // The part's middle, in the run.
            const int middle = from + parts[k] / 2;
            m_reasons.add(Refusal::IronChanged, shown.parts[k], middle < m_selectedAt.size() ? m_selectedAt[middle] : -1);
            from += parts[k];
        }
        m_reasons.add(Refusal::Wandered, shown.slow);
        if (probe.known())
            m_reasons.add(Refusal::Scatter, probe.variance(whole.moved, whole.shifted));
        else
            m_reasons.addEverywhere(Refusal::NoShape, kNoPrediction, served.size());
        predictedHeadingError = headingDeviation(fit.Tm, fit.Hc, whole.moved, field, served, whole.shifted, withLast(beyond));
        decided(headingDeviation(fit.Tm, fit.Hc, whole.moved, field, served, whole.shifted, beyond));
    } else {
        // The drift taken out of the noise and the parts and held against the result, and the last
        // samples.
        std::optional<std::vector<double>> beyond = driftedBeyondNoise(fit.Tm, fit.Hc, m, drift, fieldT, field, served);
        if (!beyond) {
            predictedHeadingError = kNoPrediction;
            m_reasons.addEverywhere(Refusal::OffsetDrifted, kNoPrediction, served.size());
            return;
        }
        m_reasons.add(Refusal::OffsetDrifted, *beyond);
        predictedHeadingError = headingDeviation(fit.Tm, fit.Hc, {}, field, served, {}, withLast(*beyond));
        decided(headingDeviation(fit.Tm, fit.Hc, {}, field, served, {}, *beyond));
    }
    // What refuses a run along its length (its parts apart, its noise, its offset moving, its
    // angles wandering) is named by what moved the iron there: a step, where one tells the samples
    // beyond their noise and better than a steady drift does, at its place; a drift.
    if (predictedHeadingError <= kMaxPredictedHeadingError)
        return;
    const Refusal named = m_reasons.dominant();
    // (The last samples that moved off with no step among them: where the offset drifts all along,
    // that drift.)
    const bool endMoved = named == Refusal::LastSamples;
    if (named != Refusal::IronChanged && named != Refusal::Scatter && named != Refusal::Wandered
        && named != Refusal::OffsetDrifted && !endMoved)
        return;
    // (The change the scan of the run's end found, where it decided: a change of the iron there,
    // told against the trend of the samples before it.)
    const bool endStepped = named == Refusal::IronChanged && m_reasons.at() == stepAt && stepAt >= 0;
    if (endStepped)
        return;
    const OffsetStep found = stepAlongRun(fit.Tm, fit.Hc, m, fieldT);
    const std::vector<Refusal> along{Refusal::IronChanged, Refusal::Scatter,       Refusal::Wandered,
                                     Refusal::OffsetDrifted, Refusal::LastSamples};
    // (A step the search puts at its last splits, where the scan of the run's end found one, is that
    // one: the scan reads the run's own last samples, which the selection never takes.)
    const int foundAt = found.at >= 0 && found.at < m_selectedAt.size() ? m_selectedAt[found.at] : -1;
    const bool theEnds = stepAt >= 0 && found.at >= n - 2 * kFewestInTail;
    if (found.at >= 0 && !endMoved && !theEnds)
        m_reasons.namedAs(along, Refusal::IronChanged, foundAt);
    else if (stepAt >= 0 && (theEnds || aloneBefore()))
        m_reasons.decidedBy(end);
    else if (drift.seen || found.drifted)
        m_reasons.namedAs(along, Refusal::OffsetDrifted, -1);
}

void PMagFieldClb::predictZone3D()
{
    disagreeingPosition = 0;
    uncheckedPosition = 0;
    nextPointKnown = 0;
    m_zoneUnchecked = false;
    m_zoneDrifted = false;
    m_zoneAskedAgain = false;
    ZonePositions positions;
    positions.references = positionReferenceAzimuths;
    positions.pitch = positionMeans[0];
    positions.roll = positionMeans[1];
    // Each position's samples, those no field of its run gives left out.
    int counted = 0;
    bool empty = false; // a position with no sample left
    const bool flagged = m_mergedSpoilt.size() == allPositionsSeries[0].size();
    for (const PositionJournal& j : std::as_const(m_journal)) {
        int kept = 0;
        for (int b = counted; b < counted + j.merged && b < allPositionsSeries[0].size(); ++b) {
            if (flagged && m_mergedSpoilt[b])
                continue;
            for (std::size_t k = 0; k < positions.samples.size(); ++k)
                positions.samples[k].append(allPositionsSeries[k][b]);
            ++kept;
        }
        if (j.merged > 0)
            positions.blocks.append(kept);
        counted += j.merged;
        empty = empty || (j.merged > 0 && kept == 0);
    }
    positions.samplesTold = counted == allPositionsSeries[0].size() && !empty;
    positions.alignment = toMat3(deviceSet()->alignment);
    positions.declination = deviceSet()->image.Params.Mdec;
    positions.field = Vec3{0.0, fieldH, fieldZ};
    positions.fieldT = fieldT;
    positions.samplePeriod = deviceSet()->image.Params.Period != 0 ? 1.0 / deviceSet()->image.Params.Period : 0.0;
    // When each position was taken, from the first position's first record (seconds).
    if (positionTakenMs.size() == positionMeans[0].size() && !positionTakenMs.isEmpty()
        && positionTakenMs[0][0] >= 0) {
        const qint64 origin = positionTakenMs[0][0];
        for (const std::array<qint64, 2>& t : std::as_const(positionTakenMs))
            positions.taken.append({t[0] >= 0 ? double(t[0] - origin) / 1000.0 : kNoPrediction,
                                    t[1] >= 0 ? double(t[1] - origin) / 1000.0 : kNoPrediction});
    }
    positions.expected = [this](double reference, qsizetype k) { return zoneExpected(reference, k); };
    positions.systems = [this](const QList<double>& references) { return zoneSystems(references); };
    // The positions' noise inside the zone, and each reference checked by the others.
    const ZoneVerdict zone = zoneVerdict(positions);
    predictedHeadingError = zone.predicted;
    // An offset drifting through the positions: what it did over their samples, taken back to
    // back, counts in the prediction as many times over as points set up by hand lie apart.
    // (Named where it is seen, or where it alone takes the prediction beyond what is offered.)
    const ZoneDrift drift = zoneDrift(positions);
    m_zoneDrifted = drift.seen;
    // What the drift alone does to the result (none where its slope is not told well enough).
    double driftAlone = -1.0;
    if (drift.told) {
        // Where the times the points were taken are not known, as far as setting them up by hand
        // takes (at most as for the run's ten seconds: shorter points' slopes carried further are
        // their noise).
        const double apart = drift.timed                ? 1.0
                             : drift.pointSeconds > 0.0 ? std::min(kPointsApart, (drift.pointSeconds + kSettingUp) / drift.pointSeconds)
                                                        : 1.0;
        driftAlone = apart * drift.effect;
        const double withDrift = std::hypot(predictedHeadingError, driftAlone);
        m_zoneDrifted = m_zoneDrifted
                        || (predictedHeadingError <= kMaxPredictedHeadingError && !(withDrift <= kMaxPredictedHeadingError));
        predictedHeadingError = withDrift;
    }
    // A place asked for before is not asked again: within a tenth of the zone's span of it (or as
    // far as a hand sets a point up off the place asked) in azimuth, pitch and roll; a point set up
    // for it stands within twice that of a place asked near it.
    double span[3] = {0, 0, 0};
    {
        const double mdec = deviceSet()->image.Params.Mdec;
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (qsizetype j = 0; j < positionReferenceAzimuths.size() && j < positionMeans[0].size(); ++j) {
            const double v[3] = {unwrapTo(positionReferenceAzimuths[j] - mdec, positionReferenceAzimuths[0] - mdec),
                                 positionMeans[0][j], positionMeans[1][j]};
            for (int d = 0; d < 3; ++d) {
                lo[d] = j == 0 ? v[d] : std::min(lo[d], v[d]);
                hi[d] = j == 0 ? v[d] : std::max(hi[d], v[d]);
            }
        }
        for (int d = 0; d < 3; ++d)
            span[d] = hi[d] - lo[d];
    }
    const auto near = [&](double azimuth, double pitch, double roll, const std::array<double, 3>& p, double hand) {
        const double apart[3] = {std::fabs(std::remainder(azimuth - p[0], 360.0)), std::fabs(pitch - p[1]),
                                 std::fabs(roll - p[2])};
        bool close = true;
        for (int d = 0; d < 3; ++d)
            close = close && apart[d] <= std::max(hand, kAskedAgain * span[d]);
        return close;
    };
    // The points the dialog carries for each position: its typed azimuth (the reference and its bias),
    // and the pitch and roll its samples show. A place was asked for and tried where a point asked
    // for was set up there: it is not asked again, but for a partner beside the point there (to
    // check its reference), and where the place was asked for once only, once more beside the two
    // there whose references the others do not tell apart (a third tells which one is off); never a
    // third time. A place never tried (the user set up the next point elsewhere) may be asked.
    // (`partner`: the position a partner is asked for, -1 for none.)
    const auto askedBefore = [&](double azimuth, double pitch, double roll, qsizetype partner) {
        qsizetype there = 0, asked = 0;
        bool partnerThere = false;
        for (qsizetype j = 0; j < positionReferenceAzimuths.size() && j < positionMeans[0].size(); ++j)
            if (near(azimuth, pitch, roll, {positionReferenceAzimuths[j], positionMeans[0][j], positionMeans[1][j]},
                     2.0 * kHandSetUp)) {
                ++there;
                partnerThere = partnerThere || j == partner;
            }
        if (there == 0)
            return false;
        for (const std::array<double, 3>& p : std::as_const(m_askedPlaces))
            if (near(azimuth, pitch, roll, p, kHandSetUp))
                ++asked;
        if (partner >= 0 && partnerThere && (there == 1 || (there == 2 && asked <= 1)))
            return false;
        return asked > 0 || there >= 2;
    };
    // Where a point does the most: the zone's least determined attitude, its heading as typed (the
    // reference and the bias, declination added back).
    const auto nextAt = [this, &askedBefore](double azimuth, double pitch, double roll, qsizetype partner = -1) {
        // Shown to a tenth of a degree, from 0 to 359.9 (never 360.0 or -0.0).
        double a = std::fmod(azimuth, 360.0);
        if (a < 0.0)
            a += 360.0;
        if (roundTo(a, 1) >= 360.0)
            a = 0.0;
        if (askedBefore(a, pitch, roll, partner)) {
            nextPointKnown = 0;
            m_zoneAskedAgain = true;
            return;
        }
        nextPointAzimuth = a + 0.0;
        nextPointPitch = pitch;
        nextPointRoll = roll;
        nextPointKnown = 1;
        m_zoneAskedAgain = false;
    };
    // Where no place is left to ask, a drift beyond what the points' noise makes of it one time in
    // twenty is what else is wrong, unless what it does to the result is told and under a tenth of
    // what the positions' noise does (adding under half a per cent to it: a still device's noise
    // slopes so one time in twenty).
    const auto nothingToAsk = [this, &drift, &zone, driftAlone] {
        if (!nextPointKnown && m_zoneAskedAgain && drift.likely && (!drift.told || !(driftAlone < 0.1 * zone.predicted)))
            m_zoneDrifted = true;
    };
    if (zone.leastDeterminedKnown)
        nextAt(zone.leastDetermined.heading + deviceSet()->image.Params.Mdec, zone.leastDetermined.pitch,
               zone.leastDetermined.roll);
    nothingToAsk();
    if (!zone.positionsChecked)
        return;
    // Positions are named as the dialog numbers them: by the runs made.
    const auto runOf = [this](qsizetype k) {
        return quint8(std::clamp<qsizetype>(k < m_positionRuns.size() ? m_positionRuns[k] : k + 1, 1, 255));
    };
    if (zone.disagreeing >= 0) {
        disagreeingPosition = runOf(zone.disagreeing);
        return;
    }
    // Refused only for what the others cannot check: another position can, set up where the one
    // least checked stands (its partner there shares its error).
    m_zoneUnchecked = zone.checked <= kMaxPredictedHeadingError && !(predictedHeadingError <= kMaxPredictedHeadingError);
    // A partner beside it does the most where that point stands where the zone is least
    // determined; where the zone is least determined away from it (a row leaves the zone's corners
    // off its line), a point set up there checks it and those corners at once.
    const auto besideLeastDetermined = [&](qsizetype k) {
        if (!zone.leastDeterminedKnown)
            return true;
        const double mdec = deviceSet()->image.Params.Mdec;
        double lo[2] = {0, 0}, hi[2] = {0, 0};
        for (qsizetype j = 0; j < positionReferenceAzimuths.size() && j < positionMeans[0].size(); ++j) {
            const double v[2] = {unwrapTo(positionReferenceAzimuths[j] - mdec, positionReferenceAzimuths[k] - mdec),
                                 positionMeans[0][j]};
            for (int d = 0; d < 2; ++d) {
                lo[d] = j == 0 ? v[d] : std::min(lo[d], v[d]);
                hi[d] = j == 0 ? v[d] : std::max(hi[d], v[d]);
            }
        }
        const double apart[2] = {unwrapTo(zone.leastDetermined.heading, positionReferenceAzimuths[k] - mdec)
                                     - (positionReferenceAzimuths[k] - mdec),
                                 zone.leastDetermined.pitch - positionMeans[0][k]};
        for (int d = 0; d < 2; ++d)
            if (std::fabs(apart[d]) > kBesideLeastDetermined * (hi[d] - lo[d]))
                return false;
        return true;
    };
    if (m_zoneUnchecked && zone.leastChecked >= 0 && zone.leastChecked < positionReferenceAzimuths.size()
        && zone.leastChecked < positionMeans[0].size()) {
        uncheckedPosition = runOf(zone.leastChecked);
        // Where it stood: its true azimuth (the reference typed at the start and the bias typed
        // for it), its pitch and roll.
        if (besideLeastDetermined(zone.leastChecked))
            nextAt(positionReferenceAzimuths[zone.leastChecked], positionMeans[0][zone.leastChecked],
                   positionMeans[1][zone.leastChecked], zone.leastChecked);
    }
    nothingToAsk();
}

void PMagFieldClb::predictVG3D(const magfit::HeadingOffsetFit& whole, const std::array<magfit::HeadingOffsetFit, 2>& halves)
{
    const qsizetype n = std::min({selectedHeading.size(), selectedPitch.size(), selectedRoll.size(),
                                  selectedMagX.size(), selectedMagY.size(), selectedMagZ.size()});
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(selectedPitch[i]));
        rollSpan = std::max(rollSpan, std::fabs(selectedRoll[i]));
    }
    const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);
    if (n < kFewestFitted) {
        m_reasons = Reasons{};
        predictedHeadingError = kNoPrediction;
        m_reasons.addEverywhere(Refusal::Scatter, kNoPrediction, 1);
        return;
    }

    // The fit's own noise, and what its halves show beyond it.
    const SelectedSamples samples{selectedHeading, selectedPitch, selectedRoll, selectedMagX, selectedMagY, selectedMagZ};
    const auto partOf = [&](const magfit::HeadingOffsetFit& fit, qsizetype from, qsizetype to) {
        return headingOffsetPart(fit, whole.psi, samples, from, to);
    };
    const PartFit wholePart = partOf(whole, 0, n);
    std::vector<PartFit> parts{partOf(halves[0], 0, n / 2), partOf(halves[1], n / 2, n)};
    // The heading error to expect at level and at the tilts of the samples, with what the halves
    // show beyond it. The halves are fitted in the whole's heading frame.
    m_reasons = Reasons{};
    if (!wholePart.known) {
        predictedHeadingError = kNoPrediction;
        m_reasons.addEverywhere(Refusal::NoShape, kNoPrediction, 1);
        return;
    }
    std::vector<double> apart = partsBeyondNoise(wholePart, parts, whole.g, served);
    const HeadingProbe probe(whole.Tm, whole.hard, whole.g, served);
    if (probe.known())
        m_reasons.add(Refusal::Scatter, probe.variance(wholePart.moved));
    m_reasons.add(Refusal::IronChanged, apart);
    QList<Sample> m(n);
    for (qsizetype i = 0; i < n; ++i)
        m[i] = Sample{selectedMagX[i], selectedMagY[i], selectedMagZ[i], degToRad(selectedPitch[i]),
                      degToRad(selectedRoll[i])};
    const double size = std::sqrt(whole.g[0] * whole.g[0] + whole.g[1] * whole.g[1] + whole.g[2] * whole.g[2]);
    // The run's end, as a 3D run's: the device keeps the iron its last samples see (a magnet set
    // down, a door shut in the last few per cent moves the halves too little to tell).
    const qsizetype N = runMagX.size();
    const auto [runTail, runTailAt] = lastOfRun(runMagX, runMagY, runMagZ, runPitch, runRoll, m_spoilt, n);
    // (Only a step that stays to the end: the last samples' offset alone leaves directions a turn
    // through a part of the headings does not tell.)
    std::vector<double> last(served.size(), 0.0);
    const LastStep step = lastStep(whole.Tm, whole.hard, m, runTail, N, size, whole.g, served);
    for (std::size_t a = 0; a < last.size() && a < step.variance.size(); ++a)
        last[a] = std::max(last[a], step.variance[a]);
    const int stepAt = step.samples > 0 && step.samples <= runTailAt.size() ? runTailAt[runTailAt.size() - step.samples] : -1;
    const std::size_t end =
        m_reasons.add(stepAt >= 0 ? Refusal::IronChanged : Refusal::LastSamples, last, stepAt >= 0 ? stepAt : int(N) - 1);
    // A step along the run that stays: the device keeps the iron after it. An offset drifting along
    // the run: the device keeps the offset of the run's end (the halves, fitted each about its own
    // middle, tell only part of either). The drift is not held where a step tells the samples
    // better than a drift does: a step reads in part as a drift, and one early in the run leaves
    // the result on the iron kept.
    const OffsetDrift drift = offsetDrift(whole.Tm, whole.hard, m, size);
    const OffsetStep stepFound = stepAlongRun(whole.Tm, whole.hard, m, size);
    const std::vector<double> drifted = stepFound.at < 0 ? driftKeptBeyondNoise(probe, whole.Tm, whole.hard, drift)
                                                         : std::vector<double>(served.size(), 0.0);
    const std::vector<double> stepped = stepKeptBeyondNoise(probe, whole.Tm, whole.hard, m, size, stepFound.at);
    // A drift curved as the search sees it, which no step beats and the steady drift misses (a
    // step among the last fifth of a short run reads so): the device keeps the offset its last
    // samples ask for, as far as the later half of them asks for it too.
    const std::vector<double> curved = stepFound.at < 0 && stepFound.drifted && !drift.seen
                                           ? stepKeptBeyondNoise(probe, whole.Tm, whole.hard, m, size, stepFound.best)
                                           : std::vector<double>(served.size(), 0.0);
    m_reasons.add(Refusal::OffsetDrifted, curved);
    m_reasons.add(Refusal::OffsetDrifted, drifted);
    m_reasons.add(Refusal::IronChanged, stepped,
                  stepFound.at >= 0 && stepFound.at < m_selectedAt.size() ? m_selectedAt[stepFound.at] : -1);
    for (std::size_t a = 0; a < apart.size() && a < drifted.size() && a < stepped.size(); ++a)
        apart[a] = std::max({apart[a], drifted[a], stepped[a], a < curved.size() ? curved[a] : 0.0});
    std::vector<double> withEnd = apart;
    for (std::size_t a = 0; a < withEnd.size() && a < last.size(); ++a)
        withEnd[a] = std::max(withEnd[a], last[a]);
    predictedHeadingError = headingDeviation(whole.Tm, whole.hard, wholePart.moved, whole.g, served, {}, withEnd);
    // The run's end names the refusal only where it decided it (as a 3D run's).
    if (!(predictedHeadingError <= kMaxPredictedHeadingError)) {
        const bool plain = stepAt >= 0 && std::any_of(last.begin(), last.end(), [](double v) { return !std::isfinite(v); });
        const double without = headingDeviation(whole.Tm, whole.hard, wholePart.moved, whole.g, served, {}, apart);
        if (without <= kMaxPredictedHeadingError || plain)
            m_reasons.decidedBy(end);
        else
            m_reasons.setAside(end);
    }
    // What refuses it along the run (its halves apart, its noise, its last samples moved off) is
    // named by what moved the iron there, as a 3D run's is: a step at its place, or the offset
    // drifting; searched about the ellipsoid of the samples (the model field's size), the reported
    // angles levelling them. (A step the run's end found, where it is what refuses, is named at its
    // place; last samples moved off with no step among them are named by the drift along the run.)
    const Refusal named = m_reasons.dominant();
    if (predictedHeadingError <= kMaxPredictedHeadingError
        || (named != Refusal::IronChanged && named != Refusal::Scatter && named != Refusal::LastSamples)
        || (stepAt >= 0 && named == Refusal::IronChanged && m_reasons.at() == stepAt))
        return;
    const magfit::Ellipsoid fit = magfit::ellipsoidFit(m, size);
    const OffsetStep found = stepAlongRun(fit.Tm, fit.Hc, m, size);
    const std::vector<Refusal> along{Refusal::IronChanged, Refusal::Scatter, Refusal::LastSamples};
    if (found.at >= 0 && named != Refusal::LastSamples)
        m_reasons.namedAs(along, Refusal::IronChanged, found.at < m_selectedAt.size() ? m_selectedAt[found.at] : -1);
    else if (found.drifted || offsetDrift(fit.Tm, fit.Hc, m, size).seen)
        m_reasons.namedAs(along, Refusal::OffsetDrifted, -1);
}
