// Fit preparation and dispatch, and the 2D and 2D-2T fits and their figures, as the calibration
// types give them: each fit runs its steps (magfitsteps.h) and hands what it found to the verdict
// (pmagfieldclb_verdict.cpp), which tells how far the result can be trusted (the heading error it
// predicts). The 3D, Zone 3D and VG3D fits are in pmagfieldclb_fit3d.cpp.

#include "magcal/lsqsolver.h"
#include "magcal/magfitsteps.h"
#include "magcal/pmagfieldclb.h"
#include "magcal/spoiltsamples.h"

#include "decoding/pdata.h"
#include "kernel/link/numeric.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using magfit::Mat3;
using magfit::Vec3;
using magfit::column;
using magfit::conicSystem;
using magfit::Ellipse;
using magfit::ellipseOf;
using magfit::ellipseTargets;
using magfit::levelSamples;
using magfit::Planar;
using magfit::tiltedMap;
using magfit::fromMat3;
using magfit::fromVec3;
using magfit::length3;
using magfit::levelling;
using magfit::Sample;
using magfit::toMat3;

namespace {

constexpr int kSettlingValues = 500;

} // namespace

void PMagFieldClb::rateAccuracy(double e, double* accuracy, quint8* code)
{
    if (!std::isfinite(e) || e > 25.5) {
        *accuracy = 25.5;
        *code = 255;
    } else if (e < 0.1) {
        *accuracy = 0.1;
        *code = 1;
    } else {
        *accuracy = e;
        *code = quint8(std::min(255.0, roundHalfUp(e * 10.0)));
    }
}

// ---------------------------------------------------------------------------------------------
// Low-pass filter

void PMagFieldClb::lowPassFilter(const QList<double>& series, double* minimum, double* mean, double* maximum,
                                 bool dropSettling)
{
    const qsizetype n = series.size();
    const auto& p = deviceSet()->image.Params;
    const double tau = p.T_H * 0.1;
    const double dt = p.Period != 0 ? 1.0 / p.Period : 0.0;
    samplePeriod = dt;
    double lo = 1e20, hi = 1e-20, sum = 0.0;
    if (n == 0) {
        *minimum = 0.0;
        *mean = 0.0;
        *maximum = 0.0;
        return;
    }
    qsizetype first = 0;
    // The settling values are dropped only when values remain to be rated.
    if (dropSettling && n > kSettlingValues)
        first = kSettlingValues;
    // Without an output rate there is no time step: the series is rated unfiltered.
    const bool filtered = tau != 0.0 && dt != 0.0;
    const double a = filtered ? (2.0 * tau - dt) / (2.0 * tau + dt) : 0.0;
    const double b = filtered ? dt / (2.0 * tau + dt) : 0.0;
    double y = series[0];
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0)
            y = filtered ? a * y + (series[i - 1] + series[i]) * b : series[i];
        if (i < first)
            continue;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
        sum += y;
    }
    *minimum = lo;
    *maximum = hi;
    *mean = sum / double(n - first);
}

// ---------------------------------------------------------------------------------------------
// Preparation and dispatch

void PMagFieldClb::calculate()
{
    const int N = int(std::min<qsizetype>(
        {qsizetype(std::max(sampleCount, 0)), runHeading.size(), runPitch.size(), runRoll.size(), runMagX.size(),
         runMagY.size(), runMagZ.size()}));
    if (m_journal.isEmpty() || !m_runJournaled) {
        m_journal.append(PositionJournal{});
        m_runJournaled = true;
    }
    PositionJournal& journal = m_journal.last();
    if (N > 0)
        ++m_runsMade;

    // 1. Early failure: the alignment entries of this run go again.
    if (N == 0 || statusWordFault) {
        if (journal.alignment > 0) {
            PositionJournal alignmentOnly;
            alignmentOnly.alignment = journal.alignment;
            removeJournal(alignmentOnly);
            journal.alignment = 0;
        }
        if (calibrationType == MagFieldClb2D2T || calibrationType == MagFieldClbZone3D)
            statusWord |= NEXT_REQUESTED;
        emit calculated(false);
        return;
    }

    PParam* dev = deviceSet();
    const PMatrix A = dev->alignment;

    // 2. Merge. A first position's merged series are the run's own lists, shared (from here on
    // the run's lists are only read).
    const std::array<const QList<double>*, 6> run{&runHeading, &runPitch, &runRoll, &runMagX, &runMagY, &runMagZ};
    const std::array<QList<double>*, 6> merged{&allPositionsHeading,   &allPositionsSeries[0], &allPositionsSeries[1],
                                               &allPositionsSeries[2], &allPositionsSeries[3], &allPositionsSeries[4]};
    bool shareRun = true;
    for (std::size_t k = 0; k < run.size(); ++k)
        shareRun = shareRun && merged[k]->isEmpty() && run[k]->size() == N;
    for (std::size_t k = 0; k < run.size(); ++k) {
        if (shareRun) {
            *merged[k] = *run[k];
            continue;
        }
        merged[k]->reserve(merged[k]->size() + N);
        for (int b = 0; b < N; ++b)
            merged[k]->append(run[k]->at(b));
    }
    journal.merged = N;

    // 3. Reference field of the position.
    {
        PMatrix v(3, 1);
        if (!positionAlignmentMagX.isEmpty()) {
            v(0, 0) = positionAlignmentMagX.last();
            v(1, 0) = positionAlignmentMagY.last();
            v(2, 0) = positionAlignmentMagZ.last();
        }
        v = A * (dev->curMagScale * (v - dev->curMagBias));
        positionMag0X.append(roundTo(v(0, 0), 6));
        positionMag0Y.append(roundTo(v(1, 0), 6));
        positionMag0Z.append(roundTo(v(2, 0), 6));
    }

    // The samples no field of the run can give (a value not a number, all axes zero, an axis at
    // full scale or stuck, a sample far off the run's surface) are in no mean, no fit and no check;
    // VG3D fits the heading too.
    {
        const magfit::RunShape shape = calibrationType == MagFieldClb2D || calibrationType == MagFieldClb2D2T
                                           ? magfit::RunShape::LevelTurn
                                       : calibrationType == MagFieldClbZone3D ? magfit::RunShape::Still
                                                                              : magfit::RunShape::Tumble;
        const magfit::RunSamples samples{runMagX,
                                         runMagY,
                                         runMagZ,
                                         runPitch,
                                         runRoll,
                                         calibrationType == MagFieldClbVG3D ? &runHeading : nullptr,
                                         &runFullScale};
        m_spoilt = magfit::spoiltSamples(samples, shape, dev->geoT);
        leftOutSamples = m_spoilt.count;
        m_mergedSpoilt.reserve(m_mergedSpoilt.size() + N);
        for (int b = 0; b < N; ++b)
            m_mergedSpoilt.append(m_spoilt.out(b) ? 1 : 0);
    }
    const auto usable = [this](int b) { return !m_spoilt.out(b); };
    // A planar turn's level band lies about the median attitude of the samples selected: one whose
    // magnetometer alone went wrong still tells the attitude there and is selected; the band
    // leaves it out.
    const bool planar = calibrationType == MagFieldClb2D || calibrationType == MagFieldClb2D2T;
    const auto selectable = [&](int b) {
        return usable(b) || (planar && m_spoilt.kind[std::size_t(b)] != std::uint8_t(magfit::Spoilt::NotNumber));
    };
    int first = 0; // the first sample to select (N where there is none)
    while (first < N && !selectable(first))
        ++first;

    // 4. Position means.
    for (auto& l : positionMeans)
        l.append(0.0);
    {
        double sp = 0, sr = 0, sx = 0, sy = 0, sz = 0;
        int counted = 0;
        for (int b = 0; b < N; ++b) {
            if (!usable(b))
                continue;
            sp += runPitch.at(b);
            sr += unwrapNear(runRoll.at(b), runRoll.at(first));
            sx += runMagX.at(b);
            sy += runMagY.at(b);
            sz += runMagZ.at(b);
            ++counted;
        }
        // (No sample that is all numbers: no mean either.)
        const double c = counted > 0 ? double(counted) : std::numeric_limits<double>::quiet_NaN();
        positionMeans[0].last() = roundTo(sp / c, 2);
        positionMeans[1].last() = roundTo(sr / c, 2);
        positionMeans[2].last() = roundTo(sx / c, 6);
        positionMeans[3].last() = roundTo(sy / c, 6);
        positionMeans[4].last() = roundTo(sz / c, 6);
    }

    // 5. Field and thresholds.
    fieldT = dev->geoT;
    fieldH = dev->geoH;
    fieldZ = dev->geoZ;
    auto& p = dev->image.Params;
    if (p.ClbInclinationThreshold != 0 && p.ClbSuccessThreshold != 0) {
        cutThreshold = qint32(p.ClbMagDispThreshold);
        inclinationThreshold = inclinationThresholdLimit = p.ClbInclinationThreshold * 0.01;
        successThreshold = p.ClbSuccessThreshold;
    } else {
        p.ClbMagDispThreshold = 1000;
        p.ClbInclinationThreshold = 150;
        p.ClbSuccessThreshold = 2500;
        cutThreshold = 1000;
        inclinationThreshold = inclinationThresholdLimit = 1.5;
        successThreshold = 2500;
    }

    // 6. Samples recorded while the field changed.
    auto select = [this](int b) {
        m_selectedAt.append(b);
        selectedHeading.append(runHeading.at(b));
        selectedPitch.append(runPitch.at(b));
        selectedRoll.append(runRoll.at(b));
        selectedMagX.append(runMagX.at(b));
        selectedMagY.append(runMagY.at(b));
        selectedMagZ.append(runMagZ.at(b));
    };
    for (QList<double>* l : {&selectedHeading, &selectedPitch, &selectedRoll, &selectedMagX, &selectedMagY, &selectedMagZ})
        l->reserve(l->size() + N);
    m_selectedAt.reserve(m_selectedAt.size() + N);
    // (A run with no sample left selects none.)
    usedSampleCount = first < N ? 1 : 0;
    if (first < N)
        select(first);
    if (N > 11) {
        const double cut = double(quint32(cutThreshold));
        for (int u = first + 1; u < N - 10; ++u) {
            if (!selectable(u))
                continue;
            if (variance(runMagX, u, u + 10) > cut || variance(runMagY, u, u + 10) > cut
                || variance(runMagZ, u, u + 10) > cut) {
                ++usedSampleCount;
                select(u);
            }
        }
    }
    positionUsedCounts.append(usedSampleCount);
    m_positionRuns.append(m_runsMade);
    journal.perPosition = 1;

    // 7. Fit.
    statusWord |= DATA_CALCULATING;
    bool offered = false;
    bool positionSound = false; // 2D-2T: the 2D fit of this position alone
    switch (calibrationType) {
    case MagFieldClb2D:
        offered = calculate2D();
        break;
    case MagFieldClb2D2T:
        offered = calculate2D();
        positionSound = offered && fitSucceeded && resultSound(Tm_c, Hm0, predictedHeadingError);
        m_turnReasons = m_reasons;
        offered = offered && calculate2D2T();
        break;
    case MagFieldClb3D:
        offered = calculate3D();
        break;
    case MagFieldClbZone3D:
        offered = calculateZone3D();
        break;
    case MagFieldClbVG3D:
        offered = calculateVG3D();
        break;
    default:
        break;
    }
    // Offered only when sound; a result not offered is no success either.
    if (offered && !resultOfferable())
        offered = false;
    // 2D-2T: one position, or positions whose tilts do not differ enough to fix the vertical
    // terms, cannot be judged; a sound one is kept for the next.
    if (calibrationType == MagFieldClb2D2T)
        anotherPositionNeeded = (positionMeans[0].size() < 2 || m_tiltsTooClose) && positionSound ? 1 : 0;
    // Zone 3D: four positions leave nothing to tell how far their references are off, and a
    // position no other checks needs one placed where it would.
    // (Not where the offset drifted, or where the place that would be asked was asked before: another
    // point there would not mend it.)
    if (calibrationType == MagFieldClbZone3D)
        anotherPositionNeeded =
            !offered && !m_zoneDrifted && (positionMeans[0].size() == 4 || (m_zoneUnchecked && nextPointKnown)) ? 1 : 0;
    // Why a result is not offered: the check that refused it. Where samples no field gives took a
    // quarter of the run or all of it, too few remain.
    refusal = Refusal::None;
    refusalAt = -1;
    if (!offered && !(calibrationType == MagFieldClb2D2T && anotherPositionNeeded)) {
        if (calibrationType == MagFieldClbZone3D) {
            // The positions' offset drifting is said before a place: a point more does not mend it.
            // A place a point was set up at as asked is not asked again (but once for a partner beside
            // it): the result is refused for the points' scatter, which that point did not settle.
            refusal = disagreeingPosition ? Refusal::ReferenceApart
                      : m_zoneDrifted     ? Refusal::OffsetDrifted
                      : !nextPointKnown   ? (m_zoneAskedAgain ? Refusal::Scatter : Refusal::None)
                      : uncheckedPosition ? Refusal::PointUnchecked
                                          : Refusal::ZoneUndetermined;
            if (refusal == Refusal::PointUnchecked || refusal == Refusal::ZoneUndetermined)
                m_askedPlaces.append({nextPointAzimuth, nextPointPitch, nextPointRoll});
        }
        else if (rotationRequired)
            refusal = Refusal::None;
        // 2D-2T: a first position its own turn refuses is refused for what that turn showed.
        else if (calibrationType == MagFieldClb2D2T && !positionSound && positionMeans[0].size() < 2
                 && m_turnReasons.dominant() != Refusal::None)
            refusal = m_turnReasons.dominant(), refusalAt = m_turnReasons.at();
        else if (!(predictedHeadingError <= kMaxPredictedHeadingError))
            refusal = m_reasons.dominant(), refusalAt = m_reasons.at();
        else
            refusal = Refusal::NoShape;
        const int left = N - leftOutSamples;
        if (leftOutSamples > 0 && (left == 0 || (calibrationType != MagFieldClbZone3D && 4 * leftOutSamples >= N)))
            refusal = Refusal::TooFewLeft, refusalAt = -1;
    }
    // 2D-2T: another position asked for because the tilts were alike.
    if (calibrationType == MagFieldClb2D2T && anotherPositionNeeded && m_tiltsTooClose && positionMeans[0].size() >= 2)
        refusal = Refusal::TiltsTooClose;
    if (!offered)
        fitSucceeded = 0;
    if (offered)
        statusWord |= ACCEPT_REQUESTED;
    if (calibrationType == MagFieldClb2D2T || calibrationType == MagFieldClbZone3D)
        statusWord |= NEXT_REQUESTED;
    if (fitSucceeded)
        statusWord |= SUCCESS;
    statusWord &= quint16(~DATA_CALCULATING);

    // 8.
    usedPointsPercent = usedSampleCount * 100.0 / N;

    // 9. Corrected series of the 3D types, every sample of the run.
    if (calibrationType == MagFieldClb3D || calibrationType == MagFieldClbVG3D) {
        const Mat3 T = toMat3(Tm_c);
        const Vec3 h = column(Hm0);
        for (int k = 5; k < 8; ++k)
            allPositionsSeries[std::size_t(k)].reserve(allPositionsSeries[std::size_t(k)].size() + N);
        for (int b = 0; b < N; ++b) {
            const Vec3 c = magfit::multiply(T, Vec3{runMagX.at(b) - h[0], runMagY.at(b) - h[1], runMagZ.at(b) - h[2]});
            allPositionsSeries[5].append(c[0]);
            allPositionsSeries[6].append(c[1]);
            allPositionsSeries[7].append(c[2]);
        }
        journal.corrected = N;
    }

    // 10. Corrected position means.
    {
        const PMatrix At = A.transposed();
        for (qsizetype j = 0; j < positionMeans[0].size(); ++j) {
            PMatrix m(3, 1);
            m(0, 0) = positionMeans[2][j];
            m(1, 0) = positionMeans[3][j];
            m(2, 0) = positionMeans[4][j];
            m = A * (Tm_c * ((At * m) - Hm0));
            positionMeans[5][j] = roundTo(m(0, 0), 6);
            positionMeans[6][j] = roundTo(m(1, 0), 6);
            positionMeans[7][j] = roundTo(m(2, 0), 6);
        }
    }

    // 11. Zone 3D position evaluation.
    if (calibrationType == MagFieldClbZone3D) {
        evaluateZone3D();
        journal.zone = 1;
        journal.accuracy = 1;
    }

    // 12. Result to the sensor frame.
    if (calibrationType != MagFieldClbZone3D) {
        const PMatrix At = A.transposed();
        Tm_c = At * Tm_c * A;
        Hm0 = At * Hm0;
    }

    // 13. Grade: Zone 3D from the largest azimuth error; the others the largest code, compared
    // as signed bytes as the device reads ClbSuccess.
    if (calibrationType == MagFieldClbZone3D) {
        gradeZone3D();
        journal.grades = 1;
        journal.angular = 1;
    } else {
        qint8 best = 0;
        for (quint8 code : std::as_const(runAccuracyCodes))
            best = std::max(best, qint8(code));
        grade = quint8(best);
        runGrades.append(grade);
        journal.grades = 1;
    }

    // 14.
    positionMerged = 1;
    emit calculated(fitSucceeded != 0);
}

// ---------------------------------------------------------------------------------------------
// 2D

bool PMagFieldClb::calculate2D()
{
    // 1. Spread test.
    if (runMagX.isEmpty() || runMagY.isEmpty() || selectedPitch.isEmpty()) {
        rotationRequired = 1;
        fitSucceeded = 0;
        return false;
    }
    const double gap = fieldH > 0.0 ? 0.5 * fieldH : std::numeric_limits<double>::infinity();
    const std::vector<std::uint8_t>* spoilt = &m_spoilt.kind;
    const magfit::Span spanX = magfit::turnSpan(runMagX, gap, spoilt), spanY = magfit::turnSpan(runMagY, gap, spoilt);
    const double minX = spanX.lo, maxX = spanX.hi;
    const double minY = spanY.lo, maxY = spanY.hi;
    if (0.5 * fieldH > std::fabs(maxX - minX) || 0.5 * fieldH > std::fabs(maxY - minY)) {
        rotationRequired = 1;
        fitSucceeded = 0;
        return false;
    }

    // 2. Level samples: tolerances widen, roll first, until three quadrants are occupied or
    // every selected sample is admitted.
    const double medP = median(selectedPitch);
    const double medR = median(selectedRoll);
    const double cx = (minX + maxX) / 2.0;
    const double cy = (minY + maxY) / 2.0;
    double spanP = 0.0, spanR = 0.0;
    for (qsizetype i = 0; i < selectedPitch.size(); ++i) {
        spanP = std::max(spanP, std::fabs(selectedPitch[i] - medP));
        spanR = std::max(spanR, std::fabs(selectedRoll[i] - medR));
    }
    double tP = inclinationThreshold;
    double tR = inclinationThresholdLimit;
    // A sample twice as far from the middle as the span's edges (a turn's samples stay within its
    // corners, at most 1.41 times as far), or whose vertical axis reads beyond its span by more
    // than the gap (the span leaves out what lies beyond one), was read while a magnet passed or at
    // full scale, and is never level; nor is one that is no number.
    const double halfX = (maxX - minX) / 2.0, halfY = (maxY - minY) / 2.0;
    const magfit::Span spanZ = magfit::turnSpan(runMagZ, gap, spoilt);
    const auto within = [&](double x, double y, double z) {
        const double u = (x - cx) / halfX, v = (y - cy) / halfY;
        return u * u + v * v <= 4.0 && z >= spanZ.lo - gap && z <= spanZ.hi + gap;
    };
    const auto inBand = [&](double pitch, double roll) {
        return std::fabs(pitch - medP) <= tP && std::fabs(roll - medR) <= tR;
    };
    const bool timed = m_selectedAt.size() == selectedPitch.size();
    const auto level = [&](qsizetype i) {
        return inBand(selectedPitch.at(i), selectedRoll.at(i))
               && within(selectedMagX.at(i), selectedMagY.at(i), selectedMagZ.at(i))
               && !(timed && m_spoilt.out(m_selectedAt[i]));
    };
    qsizetype levelCount = 0;
    bool widenRoll = true;
    for (;;) {
        levelCount = 0;
        bool quadrant[4] = {false, false, false, false};
        for (qsizetype i = 0; i < selectedPitch.size(); ++i) {
            if (level(i)) {
                ++levelCount;
                const double dx = selectedMagX[i] - cx;
                const double dy = selectedMagY[i] - cy;
                quadrant[dx >= 0 ? (dy >= 0 ? 0 : 3) : (dy >= 0 ? 1 : 2)] = true;
            }
        }
        const int occupied = int(quadrant[0]) + int(quadrant[1]) + int(quadrant[2]) + int(quadrant[3]);
        if (occupied >= 3)
            break;
        if (!(tP < spanP || tR < spanR) || !std::isfinite(spanP) || !std::isfinite(spanR)) {
            // Every selected sample is admitted and still the turn does not show.
            rotationRequired = 1;
            fitSucceeded = 0;
            return false;
        }
        if (widenRoll)
            tR += 0.5;
        else
            tP += 0.5;
        widenRoll = !widenRoll;
    }

    // 3. The level samples (stored in the engine once the turn is known to go round, below).
    const int n = int(levelCount);
    QList<double> lp, lr, lx, ly, lz;
    QList<int> at; // the run sample of each
    // Every selected sample level (a turn made flat): the magnetic lists are the selected ones,
    // shared.
    const bool allLevel = n == selectedPitch.size() && selectedMagX.size() == n && selectedMagY.size() == n
                          && selectedMagZ.size() == n;
    if (allLevel) {
        lx = selectedMagX;
        ly = selectedMagY;
        lz = selectedMagZ;
    }
    for (QList<double>* l : {&lp, &lr, &lx, &ly, &lz})
        if (!allLevel || l == &lp || l == &lr)
            l->reserve(n);
    at.reserve(n + 10);
    for (qsizetype i = 0; i < selectedPitch.size(); ++i) {
        if (!level(i))
            continue;
        at.append(timed ? m_selectedAt[i] : int(i));
        lp.append(degToRad(selectedPitch[i]));
        lr.append(degToRad(selectedRoll[i]));
        if (allLevel)
            continue;
        lx.append(selectedMagX[i]);
        ly.append(selectedMagY[i]);
        lz.append(selectedMagZ[i]);
    }

    // 4. Levelling.
    QList<magfit::Levelling> R;
    QList<Vec3> h;
    levelSamples(lp, lr, lx, ly, lz, &R, &h);

    // 5. Conic a hx^2 + c hy^2 + 2b hx hy + 2d hx + 2e hy = 1.
    // (Kept for the verdict, which reads its solve's results only: its design goes now.)
    magfit::LeastSquares conic = conicSystem(h);
    const std::vector<double> q = conic.solve();
    conic.releaseDesign();

    // 6, 7. Ellipse geometry, scaled to the horizontal intensity.
    const Ellipse el = ellipseOf(q, h, fieldH);
    fitSucceeded = el.ellipse ? 1 : 0;
    const QList<double>& gx = el.gx;
    const QList<double>& gy = el.gy;

    // 8. The three quadrants that made the samples level were counted about the middle of their
    // span, which a short arc of the turn also fills; about the centre of the fitted ellipse,
    // such an arc stays within two. Then the device was not turned enough, as when three
    // quadrants are never reached.
    bool around[4] = {false, false, false, false};
    for (int i = 0; i < n; ++i)
        around[gx[i] >= 0 ? (gy[i] >= 0 ? 0 : 3) : (gy[i] >= 0 ? 1 : 2)] = true;
    if (fitSucceeded && int(around[0]) + int(around[1]) + int(around[2]) + int(around[3]) < 3) {
        rotationRequired = 1;
        fitSucceeded = 0;
        return false;
    }

    // 3 (continued). Store the level samples.
    usedSampleCount = n;
    if (!positionUsedCounts.isEmpty())
        positionUsedCounts.last() = n;
    selectedPitch = lp;
    selectedRoll = lr;
    selectedMagX = lx;
    selectedMagY = ly;
    selectedMagZ = lz;
    // (A first position's lists are the level samples' own, shared: no copy.)
    const std::array<const QList<double>*, 5> levelLists{&lp, &lr, &lx, &ly, &lz};
    for (std::size_t k = 0; k < levelLists.size(); ++k) {
        if (ellipseSeries[k].isEmpty())
            ellipseSeries[k] = *levelLists[k];
        else
            ellipseSeries[k].append(*levelLists[k]);
    }
    m_ellipseAt.append(at);

    // (The series the result does not need, steps 8 to 11, are made after the verdict, in the
    // memory it leaves.)
    const bool fixedVertical = calibrationType == MagFieldClb2D2T;

    // 12, 13. Least-squares map measured = P (tx, ty, 1), one row per horizontal axis, and the
    // result, what each of its stages found kept for the verdict.
    // The run's last samples, which the selection never reaches (it looks ten ahead), as far as
    // they are level as the fit's: the iron the device keeps may have come among them.
    std::optional<magfit::PlanarMap> map(std::in_place);
    map->targets.reserve(std::size_t(n));
    ellipseTargets(el, R, h, fixedVertical, fieldZ, &map->targets);
    map->result = magfit::planarMap(map->targets, lx, ly, magfit::keepStages(&map->stages));
    std::array<QList<double>, 5> after;
    const qsizetype N = std::min({runPitch.size(), runRoll.size(), runMagX.size(), runMagY.size(), runMagZ.size()});
    if (N > 11)
        for (qsizetype b = N - 10; b < N; ++b)
            if (!m_spoilt.out(b) && inBand(runPitch.at(b), runRoll.at(b))
                && within(runMagX.at(b), runMagY.at(b), runMagZ.at(b))) {
                at.append(int(b));
                after[0].append(degToRad(runPitch.at(b)));
                after[1].append(degToRad(runRoll.at(b)));
                after[2].append(runMagX.at(b));
                after[3].append(runMagY.at(b));
                after[4].append(runMagZ.at(b));
            }
    const int afterCount = int(after[0].size());
    for (std::size_t k = 0; k < after.size(); ++k)
        m_turnAfter[k].append(after[k]);
    m_turnAfterAt.append(at.size() == n + afterCount ? at.mid(n) : QList<int>(afterCount, -1));
    predict2D(el, magfit::PlanarSteps{R, h, &conic, q}, *map, lp, lr, lx, ly, lz, fixedVertical, after,
              timed ? at : QList<int>{});
    const Planar result = map->result;
    map.reset();
    // The run ends level and far from the turn: a magnet came and may have stayed, and the device
    // keeps an iron the turn never saw. Not offered. (A last sample that leans is judged by the
    // verdict, levelled: leaning, it reads the vertical field on the horizontal axes.)
    bool endsFar = false;
    for (qsizetype b = N - 1; b >= 0; --b) {
        if (m_spoilt.out(b) || !std::isfinite(runMagX.at(b)) || !std::isfinite(runMagY.at(b))
            || !std::isfinite(runMagZ.at(b)))
            continue;
        endsFar = inBand(runPitch.at(b), runRoll.at(b)) && !within(runMagX.at(b), runMagY.at(b), runMagZ.at(b));
        break;
    }
    if (endsFar) {
        predictedHeadingError = std::numeric_limits<double>::infinity();
        m_reasons.addEverywhere(Refusal::LastSamples, predictedHeadingError, 1, int(N) - 1);
    }
    Tm_c = fromMat3(result.T);
    Hm0 = fromVec3(result.h);

    // 8, 9. Corrected horizontal vectors and module series.
    moduleErrorBefore.clear();
    moduleErrorAfter.clear();
    calibratedModule.clear();
    for (QList<double>* l : {&moduleErrorBefore, &moduleErrorAfter, &calibratedModule})
        l->reserve(n);
    // The corrected horizontal series of a first position are the ellipse's own, shared.
    const bool ownCorrected = allPositionsSeries[5].isEmpty() && allPositionsSeries[6].isEmpty();
    if (ownCorrected) {
        allPositionsSeries[5] = gx;
        allPositionsSeries[6] = gy;
    }
    for (int k = ownCorrected ? 7 : 5; k < 8; ++k)
        allPositionsSeries[std::size_t(k)].reserve(allPositionsSeries[std::size_t(k)].size() + n);
    for (int i = 0; i < n; ++i) {
        if (!ownCorrected) {
            allPositionsSeries[5].append(gx[i]);
            allPositionsSeries[6].append(gy[i]);
        }
        allPositionsSeries[7].append(0.0);
        moduleErrorBefore.append(std::hypot(h[i][0], h[i][1]));
        moduleErrorAfter.append(std::hypot(gx[i], gy[i]));
        calibratedModule.append(moduleErrorAfter.last());
    }
    for (QList<double>* l : {&moduleErrorBefore, &moduleErrorAfter}) {
        double mean = 0;
        for (double v : std::as_const(*l))
            mean += v;
        mean /= n;
        for (double& v : *l)
            v -= mean;
    }

    // 10. Accuracy.
    double lo = 0, mean = 0, hi = 0;
    lowPassFilter(calibratedModule, &lo, &mean, &hi, false);
    calibrationError = std::fabs(hi - lo) / 2.0;
    rateAccuracy(radToDeg(calibrationError / mean), &headingAccuracy, &accuracyCode);
    runHeadingAccuracies.append(headingAccuracy);
    runAccuracyCodes.append(accuracyCode);

    // 11. Target vectors in the device frame.
    // (Made here into the series; the verdict makes them again from the same conic where it needs
    // them, rather than a list of them kept through it.)
    for (int k = 5; k < 8; ++k)
        ellipseSeries[std::size_t(k)].reserve(ellipseSeries[std::size_t(k)].size() + n);
    for (int i = 0; i < n; ++i) {
        const Vec3 t = magfit::ellipseTarget({gx[i], gy[i]}, R.size() == 1 ? R[0] : R[i], h[i], fixedVertical, fieldZ);
        ellipseSeries[5].append(t[0]);
        ellipseSeries[6].append(t[1]);
        ellipseSeries[7].append(t[2]);
    }
    if (!m_journal.isEmpty()) {
        PositionJournal& j = m_journal.last();
        j.ellipse = n;
        j.after = afterCount;
        j.corrected = n;
        j.accuracy = 1;
    }

    return !endsFar;
}

bool PMagFieldClb::calculate2D2T()
{
    m_tiltsTooClose = false;
    const int M = int(ellipseSeries[0].size());
    for (const auto& l : ellipseSeries)
        if (l.size() != M)
            return false;
    // measured = P (t, 1), one least-squares problem per measured axis.
    const std::array<QList<double>, 3> targets{ellipseSeries[5], ellipseSeries[6], ellipseSeries[7]};
    const std::array<QList<double>, 3> measured{ellipseSeries[2], ellipseSeries[3], ellipseSeries[4]};
    const Planar result = tiltedMap(targets, measured);
    Tm_c = fromMat3(result.T);
    Hm0 = fromVec3(result.h);

    predict2D2T(result);
    return true;
}
