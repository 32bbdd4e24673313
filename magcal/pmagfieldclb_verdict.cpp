// The verdict on a calibration result: the heading error it predicts (predictedHeadingError) at
// the attitudes its type serves, from the noise the fit's residuals show carried through its
// design, what parts of the run show beyond their noise, and what the data cannot determine.
// The fits themselves are in pmagfieldclb_fit.cpp; this unit runs their steps again on moved data
// and on parts of a run.

#include "magcal/lsqsolver.h"
#include "magcal/magfitsteps.h"
#include "magcal/pmagfieldclb.h"
#include "magcal/verdictstats.h"
#include "magcal/changesearch.h"
#include "magcal/ellipsoidparts.h"
#include "magcal/fitnoise.h"
#include "magcal/headingnoise.h"
#include "magcal/leancoupling.h"
#include "magcal/neighbours.h"
#include "magcal/planarsamples.h"
#include "magcal/regressors.h"
#include "magcal/turnends.h"
#include "magcal/turnwander.h"

#include "kernel/link/numeric.h"
#include "params/pparam.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

using magfit::conicRow;
using magfit::conicSystem;
using magfit::Ellipse;
using magfit::ellipseOf;
using magfit::Ellipsoid;
using magfit::ellipsoidFit;
using magfit::ellipseTargets;
using magfit::levelling;
using magfit::levelSamples;
using magfit::Mat3;
using magfit::Planar;
using magfit::planarMap;
using magfit::RowOf;
using magfit::Sample;
using magfit::StageSolved;
using magfit::tiltedMap;
using magfit::toMat3;
using magfit::Vec3;
using magverdict::fisherSeen;
using magverdict::studentBeyond;

namespace magverdict {
namespace {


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
                          double fieldZ, const std::vector<Attitude>& served, const std::vector<double>& unknown = {},
                          const magfit::PlanarSteps* fitted = nullptr, const magfit::PlanarMap* fitMap = nullptr,
                          const PlanarSamples* after = nullptr, const QList<int>* at = nullptr,
                          const PlanarSamples* tail = nullptr, int runSize = 0,
                          const PlanarSamples* wholeRun = nullptr, const QList<int>* wholeRunAt = nullptr)
{
    const std::vector<Levelled> levelled = levelledPositions(d, fitted);
    std::vector<const Levelled*> positions;
    for (const Levelled& l : levelled)
        positions.push_back(&l);
    // The fit's own noise.
    const PlanarPrediction whole = predictedPlanar(d, positions, fieldVertical, tilted, fieldH, fieldZ, false, fitMap);
    const Planar& result = given ? *given : whole.result;
    if (!whole.known)
        return kNoPrediction;
    const Vec3 field{0.0, fieldH, fieldZ};
    const HeadingProbe probe(result.T, result.h, field, served);
    if (!probe.known())
        return kNoPrediction;
    std::vector<double> beyond(served.size(), 0.0), hidden(served.size(), 0.0);
    bool endsOff = false;
    int from = 0;
    for (std::size_t position = 0; position < levelled.size(); ++position) {
        const int count = int(levelled[position].h.size());
        const QList<double> pitch = d.pitch.mid(from, count), roll = d.roll.mid(from, count);
        from += count;
        const QList<Vec3>& h = levelled[position].h;
        const double mp = levelled[position].pitch, mr = levelled[position].roll;
        const LevelledHardIron movedBy(result, mp, mr);
        std::vector<double> seen(served.size(), 0.0);
        // Where the iron changed along the turn. Searched in the turns of a 2D calibration, with
        // the run's level samples after the fit's. The positions of a 2D-2T calibration stand
        // tilted on purpose, and their distances from the ellipse carry tilt terms of the second
        // order that a search takes for a change (a position wobbling by 6 degrees, exact data).
        const bool more = after && levelled.size() == 1 && !after->x.isEmpty();
        QList<Vec3> moreH;
        if (more) {
            QList<magfit::Levelling> R;
            levelSamples(after->pitch, after->roll, after->x, after->y, after->z, &R, &moreH);
        }
        const QList<double> none;
        const bool timed = levelled.size() == 1 && at && at->size() == h.size() + moreH.size();
        const SearchedTurn searched{h,     pitch, roll, moreH, more ? after->pitch : none, more ? after->roll : none,
                                    timed ? at : nullptr};
        const TurnShape shape = fieldVertical ? TurnShape() : turnShape(searched, whole.conics[position], fieldH);
        const std::vector<IronChange> changes =
            fieldVertical ? std::vector<IronChange>{} : likeliestChanges(searched, shape, mp, mr, count);
        if (!fieldVertical && levelled.size() == 1 && searched.size() < kFewestSearched)
            std::fill(seen.begin(), seen.end(), kNoPrediction);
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
        std::vector<IronChange> judgedChanges = changes;
        if (leaning) {
            const std::vector<IronChange> raw = rawChanges(*wholeRun, mp, mr, shape.el, coupling->z,
                                                           whole.conics[position], fieldH, fieldZ, *wholeRunAt, at, count);
            judgedChanges.insert(judgedChanges.end(), raw.begin(), raw.end());
        }
        changesBeyondNoise(judgedChanges, movedBy, probe, &seen);
        // A step among the last samples, as their angles show it.
        if (!fieldVertical && levelled.size() == 1 && at && at->size() == searched.size())
            endStepBeyondNoise(endStep(searched.size(), shape, *at, fieldH), searched.size(), count, movedBy, probe,
                               &seen);
        // The run's last samples, at whatever attitude: a step among them, the very last apart,
        // and the last off the circle.
        if (coupling && tail && runSize > 0) {
            endsOff = endsOffCircle(*tail, mp, mr, shape.el, coupling->z, fieldH, fieldZ);
            tailStepBeyondNoise(tailStep(*tail, mp, mr, shape.el, coupling->z, fieldH, fieldZ),
                                runSize - int(tail->x.size()), count, at, movedBy, probe, &seen);
        }
        // The halves of the turn.
        const std::vector<double> apart = halvesBeyondNoise(h, changes, leaning ? &*coupling : nullptr, movedBy, probe);
        for (std::size_t a = 0; a < seen.size(); ++a)
            seen[a] = std::max(seen[a], apart[a]);
        // The levelled vertical's wander (where the device leans most of the run, as a level device
        // would have measured it: on a boat each level moment leans its own way, and the iron's
        // coupling moves the vertical with it), and the levelling's slow tilt.
        double vertical = 0.0;
        if (leaning) {
            QList<Vec3> atLevel = h;
            for (int i = 0; i < count; ++i)
                atLevel[i][2] = coupling->verticalOf(i, h[i]);
            vertical = verticalExcursion(atLevel);
        } else {
            vertical = verticalExcursion(h);
        }
        const std::vector<double> wander = wanderHidden(vertical, slowTilt(h, pitch, roll, fieldH), fieldZ, movedBy, probe);
        for (std::size_t a = 0; a < beyond.size(); ++a) {
            beyond[a] += seen[a];
            if (std::isfinite(wander[a]))
                hidden[a] = std::max(hidden[a], wander[a]);
        }
    }
    // Levelled as if the device had stood still at each position.
    const std::vector<double> still =
        stoodStillBeyondNoise(d, levelled, fieldVertical, tilted, fieldH, fieldZ, at, whole, probe);
    for (std::size_t a = 0; a < hidden.size(); ++a)
        hidden[a] = std::max(hidden[a], still[a]);
    for (std::size_t a = 0; a < beyond.size(); ++a)
        beyond[a] = std::max(beyond[a], hidden[a]);
    // The coupling the turn's shape cannot tell.
    for (std::size_t a = 0; a < beyond.size(); ++a)
        beyond[a] += unknown.empty() ? 0.0 : unknown[std::min(a, unknown.size() - 1)];
    // A single turn's lean through the iron's coupling (the 2D-2T map fixes it from its positions).
    if (!fieldVertical && !tilted && levelled.size() == 1) {
        const std::vector<double> lean = leanCoupling(d, levelled[0], whole.conics[0], fieldH, fieldZ, probe);
        for (std::size_t a = 0; a < beyond.size(); ++a)
            beyond[a] += lean[a];
    }
    if (endsOff)
        return kNoPrediction;
    return headingDeviation(result.T, result.h, whole.moved, field, served, whole.shifted, beyond);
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
    for (qsizetype b = N - std::min<qsizetype>(N, qsizetype(std::ceil(kTailSearched * double(N))));
         b < N; ++b) {
        tail.pitch.append(degToRad(runPitch.at(b)));
        tail.roll.append(degToRad(runRoll.at(b)));
        tail.x.append(runMagX.at(b));
        tail.y.append(runMagY.at(b));
        tail.z.append(runMagZ.at(b));
    }
    tail.blocks = {int(tail.x.size())};
    // The whole run, every stride-th sample (at most kRawSearched).
    PlanarSamples wholeRun;
    QList<int> wholeRunAt;
    {
        const qsizetype stride = std::max<qsizetype>(1, (N + kRawSearched - 1) / kRawSearched);
        for (qsizetype b = 0; b < N; b += stride) {
            wholeRun.pitch.append(degToRad(runPitch.at(b)));
            wholeRun.roll.append(degToRad(runRoll.at(b)));
            wholeRun.x.append(runMagX.at(b));
            wholeRun.y.append(runMagY.at(b));
            wholeRun.z.append(runMagZ.at(b));
            wholeRunAt.append(int(b));
        }
        wholeRun.blocks = {int(wholeRun.x.size())};
    }
    predictedHeadingError = planarHeadingError(nullptr, PlanarSamples{lp, lr, lx, ly, lz, {n}}, fixedVertical, false,
                                               fieldH, fieldZ, servedAttitudes(0.0, 0.0), unknown, &steps, &map,
                                               &later, at.isEmpty() ? nullptr : &at, fixedVertical ? nullptr : &tail,
                                               int(N), &wholeRun, &wholeRunAt);
}

void PMagFieldClb::predict2D2T(const magfit::Planar& result)
{
    const int M = int(ellipseSeries[0].size());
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
        return;
    }
    m_tiltsTooClose = !tiltsApart(ellipseSeries[0], ellipseSeries[1], blocks);
    if (m_tiltsTooClose) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < M; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(ellipseSeries[0][i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(ellipseSeries[1][i])));
    }
    const PlanarSamples samples{ellipseSeries[0], ellipseSeries[1], ellipseSeries[2], ellipseSeries[3],
                                ellipseSeries[4], blocks};
    predictedHeadingError =
        planarHeadingError(&result, samples, true, true, fieldH, fieldZ, servedAttitudes(pitchSpan, rollSpan));
}

void PMagFieldClb::predict3D(const QList<magfit::Sample>& m, const magfit::Ellipsoid& fit,
                             const std::vector<magfit::StageFound>& stages)
{
    const int n = int(m.size());
    // The fit's own noise carried to the heading.
    const EllipsoidPrediction whole = predictedEllipsoid(m, fieldT, fit, stages);
    if (!whole.known) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    double pitchSpan = 0.0, rollSpan = 0.0;
    for (int i = 0; i < n; ++i) {
        pitchSpan = std::max(pitchSpan, std::fabs(radToDeg(selectedPitch[i])));
        rollSpan = std::max(rollSpan, std::fabs(radToDeg(selectedRoll[i])));
    }
    const Vec3 field{0.0, fieldH, fieldZ};
    const std::vector<Attitude> served = servedAttitudes(pitchSpan, rollSpan);
    // The run's own last samples, recorded after the last the fit chose.
    QList<Sample> runTail;
    const qsizetype N = runMagX.size();
    if (calibrationType == MagFieldClb3D && runMagY.size() == N && runMagZ.size() == N && runPitch.size() == N
        && runRoll.size() == N && N >= n) {
        const qsizetype from = N - qsizetype(std::lround(kTailShares[std::size(kTailShares) - 1] * double(N)));
        for (qsizetype i = std::max<qsizetype>(from, 0); i < N; ++i)
            runTail.append(Sample{runMagX[i], runMagY[i], runMagZ[i], degToRad(runPitch[i]), degToRad(runRoll[i])});
    }
    // An offset that drifts along the run.
    const OffsetDrift drift = offsetDrift(fit.Tm, fit.Hc, m, fieldT);
    if (!drift.seen) {
        // The parts of the run, and its last samples.
        std::vector<double> beyond =
            ellipsoidPartsBeyondNoise(fit.Tm, fit.Hc, m, partsOf(n, kParts), fieldT, field, served);
        heldAgainstLastSamples(fit.Tm, fit.Hc, m, runTail, N, fieldT, field, served, &beyond);
        predictedHeadingError = headingDeviation(fit.Tm, fit.Hc, whole.moved, field, served, whole.shifted, beyond);
        return;
    }
    // The drift taken out of the noise and the parts and held against the result, and the last
    // samples.
    std::optional<std::vector<double>> beyond = driftedBeyondNoise(fit.Tm, fit.Hc, m, drift, fieldT, field, served);
    if (!beyond) {
        predictedHeadingError = kNoPrediction;
        return;
    }
    heldAgainstLastSamples(fit.Tm, fit.Hc, m, runTail, N, fieldT, field, served, &*beyond);
    predictedHeadingError = headingDeviation(fit.Tm, fit.Hc, {}, field, served, {}, *beyond);
}

void PMagFieldClb::predictZone3D()
{
    disagreeingPosition = 0;
    uncheckedPosition = 0;
    m_zoneUnchecked = false;
    const qsizetype K = positionMeans[0].size();
    const Mat3 A = toMat3(deviceSet()->alignment);
    const double mdec = deviceSet()->image.Params.Mdec;
    const Vec3 h{0.0, fieldH, fieldZ};
    std::array<magfit::LeastSquares, 3> rows = zoneSystems(positionReferenceAzimuths);
    Mat3 L{};
    std::array<std::vector<double>, 3> solution;
    std::array<StageSpread, 3> spread;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> x = rows[std::size_t(axis)].solve();
        solution[std::size_t(axis)] = x;
        // The positions are set up one by one: their residuals are not along a run.
        spread[std::size_t(axis)] = StageSpread::of(rows[std::size_t(axis)], {}, false);
        for (int c = 0; c < 3; ++c)
            L[std::size_t(axis)][std::size_t(c)] = x[std::size_t(c)];
    }
    const auto expected = [this](double reference, qsizetype k) { return zoneExpected(reference, k); };
    const auto systems = [this](const QList<double>& references) { return zoneSystems(references); };
    // The heading error to expect inside the zone the positions span. With a few positions more
    // than four the residuals say little: the noise of each position's means, from the scatter of
    // its samples, counts as well.
    {
        double scatter = 0.0; // variance of one position's mean vector, per axis (nT^2)
        std::vector<double> own(static_cast<std::size_t>(K), 0.0); // each position's
        QList<int> merged;
        int counted = 0;
        for (const PositionJournal& j : std::as_const(m_journal)) {
            if (j.merged > 0)
                merged.append(j.merged);
            counted += j.merged;
        }
        if (counted == allPositionsSeries[0].size()) {
            int from = 0;
            qsizetype index = 0;
            for (int count : std::as_const(merged)) {
                double magVar = 0.0, angleVar = 0.0;
                for (int s = 0; s < 5; ++s) {
                    const QList<double>& l = allPositionsSeries[std::size_t(s)];
                    double mean = 0.0, var = 0.0;
                    for (int i = from; i < from + count; ++i)
                        mean += l[i];
                    mean /= count;
                    for (int i = from; i < from + count; ++i)
                        var += (l[i] - mean) * (l[i] - mean);
                    var /= std::max(count - 1, 1);
                    if (s < 2)
                        angleVar += degToRad(degToRad(var)) / 2.0;
                    else
                        magVar += var / 3.0;
                }
                const double var = (magVar + fieldT * fieldT * angleVar) / count;
                if (index < K)
                    own[std::size_t(index)] = var;
                ++index;
                scatter = std::max(scatter, var);
                from += count;
            }
        }
        // The residuals of the three axes pooled: a typed reference that is off moves all three.
        // With four positions there are none, and nothing tells how far the references are off:
        // the result is not offered on their silence, nor when the positions' samples are not
        // told apart.
        double rss = 0.0;
        for (const StageSpread& st : spread)
            rss += st.sigma * st.sigma * double(K - 4);
        const double pooled = K > 4 ? std::sqrt(rss / double(3 * (K - 4))) : 0.0;
        bool spreadKnown = K > 4 && counted == allPositionsSeries[0].size();
        for (StageSpread& st : spread) {
            spreadKnown = spreadKnown && st.known;
            st.sigma = std::max(pooled, std::sqrt(scatter));
        }
        const auto resultOf = [&A](const std::array<std::vector<double>, 3>& x) {
            Mat3 Lm{};
            Vec3 hm{};
            for (int axis = 0; axis < 3; ++axis) {
                for (int c = 0; c < 3; ++c)
                    Lm[axis][c] = x[std::size_t(axis)][std::size_t(c)];
                hm[axis] = 10000.0 * x[std::size_t(axis)][3];
            }
            // In the object frame, where the attitudes are.
            return Moved{magfit::multiply(A, magfit::multiply(magfit::inverse3(Lm), magfit::transposed(A))),
                         magfit::multiply(A, hm)};
        };
        std::vector<Moved> moved;
        for (int axis = 0; axis < 3; ++axis) {
            const StageSpread& st = spread[std::size_t(axis)];
            for (int j = 0; j < st.cols; ++j) {
                std::array<std::vector<double>, 3> x = solution;
                st.move(j, &x[std::size_t(axis)]);
                moved.push_back(resultOf(x));
            }
        }
        // The typed references carry an uncertainty of their own through the fit: as large as
        // the residuals show when all of them are taken for references that are off (a turn of
        // a position's expected vector about the vertical), each position's moved in turn.
        if (spreadKnown) {
            double residual = 0.0, sensitivity = 0.0;
            for (qsizetype k = 0; k < K; ++k) {
                const double step = 1e-3; // degrees
                const Vec3 de = magfit::multiply(L, expected(positionReferenceAzimuths[k] + step, k));
                const Vec3 e0 = magfit::multiply(L, expected(positionReferenceAzimuths[k] - step, k));
                for (int axis = 0; axis < 3; ++axis) {
                    const double r = rows[axis].residuals()[std::size_t(k)];
                    const double g = (de[std::size_t(axis)] - e0[std::size_t(axis)]) / (2 * step);
                    residual += r * r;
                    sensitivity += g * g;
                }
            }
            const double reference = sensitivity > 0.0 ? std::sqrt(residual / sensitivity * double(K) / double(K - 4))
                                                        : 0.0;
            for (qsizetype k = 0; k < K && reference > 0.0 && std::isfinite(reference); ++k) {
                QList<double> references = positionReferenceAzimuths;
                references[k] += kMoveStep * reference;
                std::array<magfit::LeastSquares, 3> r = systems(references);
                std::array<std::vector<double>, 3> x;
                for (int axis = 0; axis < 3; ++axis)
                    x[std::size_t(axis)] = r[std::size_t(axis)].solve();
                moved.push_back(resultOf(x));
            }
        }
        // The zone: the positions' headings, pitches and rolls, each from its least to its
        // largest, at both ends and in the middle.
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (qsizetype k = 0; k < K; ++k) {
            const double v[3] = {unwrapTo(positionReferenceAzimuths[k] - mdec, positionReferenceAzimuths[0] - mdec),
                                 positionMeans[0][k], positionMeans[1][k]};
            for (int d = 0; d < 3; ++d) {
                lo[d] = k == 0 ? v[d] : std::min(lo[d], v[d]);
                hi[d] = k == 0 ? v[d] : std::max(hi[d], v[d]);
            }
        }
        std::vector<Attitude> zone;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    zone.push_back(Attitude{lo[0] + (hi[0] - lo[0]) * a / 2.0, lo[1] + (hi[1] - lo[1]) * b / 2.0,
                                            lo[2] + (hi[2] - lo[2]) * c / 2.0});
        const Moved result = resultOf(solution);
        predictedHeadingError = spreadKnown ? headingDeviation(result.T, result.h, moved, h, zone) : kNoPrediction;

        // Each position's reference checked by the others: left out (its azimuth free, its
        // measured vector still holding the fit in the two other directions), how far the others
        // and its own vector put it from what was typed, and how well they tell it.
        if (spreadKnown && K > 4) {
            const std::vector<double>& U = rows[0].noiseToSolution(); // (X^T X)^-1 = U U^T
            std::vector<std::array<double, 4>> X(static_cast<std::size_t>(K));
            std::vector<Vec3> g(static_cast<std::size_t>(K)), r(static_cast<std::size_t>(K));
            const double step = 1e-3; // degrees
            for (qsizetype k = 0; k < K; ++k) {
                const Vec3 e = expected(positionReferenceAzimuths[k], k);
                X[std::size_t(k)] = {e[0], e[1], e[2], 10000.0};
                const Vec3 up = magfit::multiply(L, expected(positionReferenceAzimuths[k] + step, k));
                const Vec3 down = magfit::multiply(L, expected(positionReferenceAzimuths[k] - step, k));
                for (int a = 0; a < 3; ++a) {
                    g[std::size_t(k)][std::size_t(a)] = (up[std::size_t(a)] - down[std::size_t(a)]) / (2 * step);
                    r[std::size_t(k)][std::size_t(a)] = rows[std::size_t(a)].residuals()[std::size_t(k)];
                }
            }
            const auto hat = [&](qsizetype j, qsizetype k) {
                double v = 0.0;
                for (int c = 0; c < 4; ++c) {
                    double uj = 0.0, uk = 0.0;
                    for (int b = 0; b < 4; ++b) {
                        uj += X[std::size_t(j)][std::size_t(b)] * U[std::size_t(b * 4 + c)];
                        uk += X[std::size_t(k)][std::size_t(b)] * U[std::size_t(b * 4 + c)];
                    }
                    v += uj * uk;
                }
                return v;
            };
            const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
            double rss = 0.0, magnetic = 0.0;
            std::vector<double> lever(static_cast<std::size_t>(K));
            for (qsizetype k = 0; k < K; ++k) {
                lever[std::size_t(k)] = hat(k, k);
                rss += dot(r[std::size_t(k)], r[std::size_t(k)]);
                magnetic += (1.0 - lever[std::size_t(k)]) * 3.0 * own[std::size_t(k)];
            }
            double worst = 0.0;
            qsizetype culprit = -1;
            // A reference off shows in the residuals only by the share of it the fit does not
            // follow (one less the position's leverage); the rest goes into the result, and the
            // references' uncertainty pooled from the residuals takes a corner of five level
            // positions typed 3 degrees off for a quarter of a degree. What its residual says of
            // a position's reference may be its own error or the others' magnified: the heading
            // error it makes if it alone is off by what goes beyond three standard deviations
            // of d (the magnetic noise's and the others' references') counts in the prediction,
            // the worst such position.
            const HeadingProbe probe(result.T, result.h, h, zone);
            std::vector<double> unchecked(zone.size(), 0.0);
            double uncheckedMost = 0.0;
            qsizetype leastChecked = -1;
            const double apart = K > 5 ? studentBeyond(int(K) - 5, 0.005 / double(K)) : 0.0;
            for (qsizetype k = 0; k < K; ++k) {
                const Vec3& gk = g[std::size_t(k)];
                const double gg = dot(gk, gk), free = 1.0 - lever[std::size_t(k)];
                if (!(gg > 0.0) || !(free > 1e-12))
                    continue;
                // Its reference as the others and its own vector put it: off by d (degrees).
                const double d = dot(gk, r[std::size_t(k)]) / (gg * free);
                // The references' noise, told by the others once this one is free.
                double others = 0.0;
                for (qsizetype j = 0; j < K; ++j)
                    if (j != k)
                        others += (1.0 - lever[std::size_t(j)]) * dot(g[std::size_t(j)], g[std::size_t(j)]);
                const double left = rss - dot(gk, r[std::size_t(k)]) * dot(gk, r[std::size_t(k)]) / (gg * free);
                const double ref2 = others > 0.0 ? std::max(0.0, left - magnetic) / others : 0.0;
                // How well the others tell it: their noise carried to d.
                double told = 0.0;
                for (qsizetype j = 0; j < K; ++j) {
                    const double m = j == k ? free : -hat(j, k);
                    told += m * m * (own[std::size_t(j)] * gg
                                     + (j == k ? 0.0 : ref2 * dot(gk, g[std::size_t(j)]) * dot(gk, g[std::size_t(j)])));
                }
                told /= (gg * free) * (gg * free);
                // Apart beyond what the references' noise, told by the others with few degrees of
                // freedom, lets it be: Student's t at 0.25 % on either side, shared among the
                // positions (each is tried; with nine or ten positions typed right, one of them
                // came out beyond 0.25 % in one zone in twelve and was named).
                const int freedom = int(K) - 5;
                // (A reference a millionth of a degree off is none.)
                const double z = std::fabs(d) > 1e-6 ? std::fabs(d) / std::sqrt(ref2 + told) : 0.0;
                if (freedom > 0 && z > apart && z / apart > worst) {
                    worst = z / apart;
                    culprit = k;
                }
                // Beyond the noise the references and the magnets give d. Five positions leave each
                // axis one residual, three in all: freeing this one leaves two to tell the others'
                // references by (the magnetic noise alone took every corner of high leverage for
                // a reference off by what the others' small errors, magnified, made of its d).
                const double noise = ref2 + told;
                const double excess = d * d - kBeyondNoise * noise;
                if (probe.known() && std::isfinite(excess) && excess > 0.0) {
                    QList<double> references = positionReferenceAzimuths;
                    references[k] -= std::copysign(std::sqrt(excess), d);
                    std::array<magfit::LeastSquares, 3> sys = systems(references);
                    std::array<std::vector<double>, 3> x;
                    for (int axis = 0; axis < 3; ++axis)
                        x[std::size_t(axis)] = sys[std::size_t(axis)].solve();
                    const Moved alone = resultOf(x);
                    for (std::size_t a = 0; a < zone.size(); ++a) {
                        const double c = probe.change(a, alone);
                        const double v = std::isfinite(c) ? c * c : kNoPrediction;
                        if (v > uncheckedMost) {
                            uncheckedMost = v;
                            leastChecked = k;
                        }
                        unchecked[a] = std::max(unchecked[a], v);
                    }
                }
            }
            // Positions are named as the dialog numbers them: by the runs made.
            const auto runOf = [this](qsizetype k) {
                return quint8(std::clamp<qsizetype>(k < m_positionRuns.size() ? m_positionRuns[k] : k + 1, 1, 255));
            };
            if (culprit >= 0) {
                disagreeingPosition = runOf(culprit);
                predictedHeadingError = kNoPrediction;
            } else {
                const double checked = predictedHeadingError;
                predictedHeadingError = headingDeviation(result.T, result.h, moved, h, zone, {}, unchecked);
                // Refused only for what the others cannot check: another position can, set up
                // where the one least checked stands (its partner there shares its error).
                m_zoneUnchecked = checked <= kMaxPredictedHeadingError
                                  && !(predictedHeadingError <= kMaxPredictedHeadingError);
                if (m_zoneUnchecked && leastChecked >= 0) {
                    uncheckedPosition = runOf(leastChecked);
                    // Where it stood: its true azimuth (the reference typed at the start and the
                    // bias typed for it), from 0 to 360.
                    const double stood = std::fmod(positionReferenceAzimuths[leastChecked], 360.0);
                    uncheckedAzimuth = stood < 0.0 ? stood + 360.0 : stood + 0.0; // never -0
                    uncheckedPitch = positionMeans[0][leastChecked];
                }
            }
        }
    }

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

    // How the noise of the residuals of a range's last step, C (Tm_c m + b) against the turned
    // model field (grown by their correlation along the run), moves its result through the inverse
    // of that step's normal matrix (the heading offset's part left out of the result).
    const auto partOf = [&](const magfit::HeadingOffsetFit& fit, qsizetype from, qsizetype to) {
        PartFit out;
        if (!fit.solved)
            return out;
        out.result = Moved{fit.Tm, fit.hard, fit.psi - whole.psi};
        std::array<std::vector<double>, 3> residuals;
        double rss = 0.0;
        PMatrix C(3, 3);
        for (qsizetype i = from; i < to; ++i) {
            anglesToMatrix(selectedHeading[i], selectedPitch[i], selectedRoll[i], C);
            const Vec3 f = magfit::multiply(fit.Tm, Vec3{selectedMagX[i], selectedMagY[i], selectedMagZ[i]});
            for (int r = 0; r < 3; ++r) {
                const double v = C(r, 0) * (f[0] + fit.b[0]) + C(r, 1) * (f[1] + fit.b[1])
                                 + C(r, 2) * (f[2] + fit.b[2]) - fit.g[std::size_t(r)];
                residuals[std::size_t(r)].push_back(v);
                rss += v * v;
            }
        }
        const qsizetype count = to - from;
        double correlation = 0.0;
        for (const std::vector<double>& axis : residuals)
            correlation += magfit::correlationFactor(axis) / 3.0;
        const double sigma = 3 * count > 13 ? std::sqrt(rss / double(3 * count - 13) * correlation) : 0.0;
        // N = L D L^T: the columns of L^-T D^-1/2 span the inverse of N.
        const auto F = [&fit](int r, int k) { return fit.factors[std::size_t(r * 13 + k)]; };
        bool spreadKnown = true;
        for (int j = 0; j < 13; ++j) {
            const double dj = F(j, j) != 0.0 ? 1.0 / F(j, j) : 0.0;
            if (!(dj > 0.0)) {
                spreadKnown = false;
                break;
            }
            double u[13] = {};
            for (int i = 12; i >= 0; --i) {
                double v = i == j ? 1.0 / std::sqrt(dj) : 0.0;
                for (int m = i + 1; m < 13; ++m)
                    v -= F(m, i) * u[m];
                u[i] = v;
            }
            std::array<double, 13> xm = fit.x;
            for (int k = 0; k < 13; ++k)
                xm[std::size_t(k)] += kMoveStep * sigma * u[k];
            const Mat3 Tmm{{{xm[0], xm[1], xm[2]}, {xm[3], xm[4], xm[5]}, {xm[6], xm[7], xm[8]}}};
            const Vec3 hm = magfit::multiply(magfit::inverse3(Tmm), Vec3{xm[9], xm[10], xm[11]});
            out.moved.push_back(Moved{Tmm, Vec3{-hm[0], -hm[1], -hm[2]}});
        }
        out.known = spreadKnown;
        return out;
    };
    const PartFit wholePart = partOf(whole, 0, n);
    std::vector<PartFit> parts{partOf(halves[0], 0, n / 2), partOf(halves[1], n / 2, n)};
    // The heading error to expect at level and at the tilts of the samples, with what the halves
    // show beyond it. The halves are fitted in the whole's heading frame.
    predictedHeadingError = wholePart.known ? headingDeviation(whole.Tm, whole.hard, wholePart.moved, whole.g, served, {},
                                                               partsBeyondNoise(wholePart, parts, whole.g, served))
                                            : kNoPrediction;
}
