// The 3D, Zone 3D and VG3D fits and their figures, as the calibration types give them: each fit
// runs its steps (magfitsteps.h) and hands what it found to the verdict (pmagfieldclb_verdict.cpp).
// Preparation, dispatch and the planar fits are in pmagfieldclb_fit.cpp.

#include "magcal/lsqsolver.h"
#include "magcal/magfitsteps.h"
#include "magcal/pmagfieldclb.h"

#include "kernel/link/numeric.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using magfit::column;
using magfit::fromMat3;
using magfit::fromVec3;
using magfit::length3;
using magfit::levelling;
using magfit::Mat3;
using magfit::Sample;
using magfit::toMat3;
using magfit::Vec3;

// ---------------------------------------------------------------------------------------------
// 3D

bool PMagFieldClb::calculate3D()
{
    // 1. Angles to radians.
    for (double& v : selectedPitch)
        v = degToRad(v);
    for (double& v : selectedRoll)
        v = degToRad(v);

    const int n = int(std::min({selectedMagX.size(), selectedMagY.size(), selectedMagZ.size(), selectedPitch.size(),
                                selectedRoll.size()}));
    // 2. Rotation test.
    for (const QList<double>* axis : {&selectedMagX, &selectedMagY, &selectedMagZ}) {
        const double r = n > 0 ? maxOf(*axis) - minOf(*axis) : 0.0;
        if (n == 0 || fieldH * 0.5 > r) {
            rotationRequired = 1;
            fitSucceeded = 0;
            return false;
        }
    }
    const double T2 = fieldT * fieldT;
    QList<Sample> m(n);
    for (int i = 0; i < n; ++i)
        m[i] = Sample{selectedMagX[i], selectedMagY[i], selectedMagZ[i], selectedPitch[i], selectedRoll[i]};
    // 3-12. The ellipsoid fit, what each of its stages found kept for the verdict.
    std::vector<magfit::StageFound> stages;
    const magfit::Ellipsoid fit = magfit::ellipsoidFit(m, fieldT, magfit::keepStages(&stages));
    predict3D(m, fit, std::move(stages));
    const std::vector<double>& g9 = fit.g9;
    const double a = g9[0], b = g9[1], c = g9[2], d = g9[3], e = g9[4], f = g9[5];
    const double g = g9[6], h = g9[7], ii = g9[8];

    // 4. Ellipsoid test.
    const double J2 = a * b + a * c + b * c - d * d - e * e - f * f;
    const double D3 = a * b * c + 2 * d * e * f - a * e * e - b * f * f - c * d * d;
    const double D4 = magfit::det4({{{a, d, f, g}, {d, b, e, h}, {f, e, c, ii}, {g, h, ii, -T2}}});
    fitSucceeded = (J2 > 0 && (a + b + c) * D3 > 0 && D4 < 0) ? 1 : 0;
    const QList<Vec3>& w = fit.w;
    Tm_c = fromMat3(fit.Tm);
    Hm0 = fromVec3(fit.Hc);

    // 13. Accuracy.
    calculate3DAccuracy(selectedPitch, selectedRoll, w);
    return true;
}

void PMagFieldClb::calculate3DAccuracy(const QList<double>& pitchRad, const QList<double>& rollRad,
                                       const QList<std::array<double, 3>>& quadrant)
{
    const int n = int(std::min({pitchRad.size(), rollRad.size(), quadrant.size(), selectedMagX.size(),
                                selectedMagY.size(), selectedMagZ.size()}));
    const Mat3 T = toMat3(Tm_c);
    const Vec3 hi0 = column(Hm0);

    // 1. Module deviations.
    moduleErrorBefore.clear();
    moduleErrorAfter.clear();
    moduleErrorBefore.reserve(n);
    moduleErrorAfter.reserve(n);
    // The corrected vector of a sample.
    const auto corrected = [&](int i) {
        return magfit::multiply(T, Vec3{selectedMagX.at(i) - hi0[0], selectedMagY.at(i) - hi0[1],
                                        selectedMagZ.at(i) - hi0[2]});
    };
    for (int i = 0; i < n; ++i) {
        const Vec3 m{selectedMagX.at(i), selectedMagY.at(i), selectedMagZ.at(i)};
        moduleErrorBefore.append(length3(m));
        moduleErrorAfter.append(length3(corrected(i)));
    }
    for (QList<double>* l : {&moduleErrorBefore, &moduleErrorAfter}) {
        if (l->isEmpty())
            continue;
        double mean = 0;
        for (double v : std::as_const(*l))
            mean += v;
        mean /= double(l->size());
        for (double& v : *l)
            v -= mean;
    }

    // 2. Calibration error.
    double lo = 1000000.0, hi = -1000000.0;
    for (double v : std::as_const(moduleErrorAfter)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    calibrationError = std::fabs(hi - lo) * 0.5;

    // 3.
    accuracyCode = fitSucceeded ? 255 : 0;

    // 5. Level limit.
    double lim = degToRad(double(deviceSet()->image.Params.PR_treshold_LC));
    if (lim == 0.0)
        lim = degToRad(20.0);

    // 4, 6. Level full turn: the last uninterrupted run of level samples that reached all four
    // quadrants (once the run has, each further sample of it adds its own).
    int counters[4] = {0, 0, 0, 0};
    QList<double> pairsX, pairsY;
    QList<double> l;
    bool found = false, runFound = false;
    for (int i = 0; i < n; ++i) {
        const double t = pitchRad[i], r = rollRad[i];
        if (std::fabs(t) < lim && std::fabs(r) < lim) {
            const Vec3 hv = magfit::multiply(levelling(t, r), corrected(i));
            pairsX.append(hv[0]);
            pairsY.append(hv[1]);
            const double qx = quadrant[i][0], qy = quadrant[i][1];
            ++counters[qx >= 0 ? (qy >= 0 ? 0 : 3) : (qy >= 0 ? 1 : 2)];
            if (counters[0] >= 1 && counters[1] >= 1 && counters[2] >= 1 && counters[3] >= 1) {
                if (!runFound) {
                    l.clear();
                    for (qsizetype k = 0; k < pairsX.size(); ++k)
                        l.append(std::hypot(pairsX[k], pairsY[k]));
                } else {
                    l.append(std::hypot(hv[0], hv[1]));
                }
                found = runFound = true;
            }
        } else {
            counters[0] = counters[1] = counters[2] = counters[3] = 0;
            pairsX.clear();
            pairsY.clear();
            runFound = false;
        }
    }

    // 7. Heading accuracy.
    if (found) {
        accuracyKnown = 1;
        double fmin = 0, fmean = 0, fmax = 0;
        lowPassFilter(l, &fmin, &fmean, &fmax, true);
        calibrationError = (fmax - fmin) * 0.5;
        rateAccuracy(radToDeg(calibrationError / fmean), &angularAccuracy, &accuracyCode);
    }
}

// ---------------------------------------------------------------------------------------------
// Zone 3D

bool PMagFieldClb::calculateZone3D()
{
    m_zoneUnchecked = false;
    // 1. Four positions at least (one reference azimuth for each).
    const qsizetype K = positionMeans[0].size();
    if (K < 4 || positionReferenceAzimuths.size() < K) {
        fitSucceeded = 0;
        return false;
    }
    // 2-4. measured = P (expected, 10000) in the sensor frame, one least-squares problem per
    // measured axis (exact with four positions).
    std::array<magfit::LeastSquares, 3> rows = zoneSystems(positionReferenceAzimuths);
    // Positions whose expected vectors do not span four dimensions leave P zero.
    Mat3 L{};
    Vec3 hard{};
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> x = rows[axis].solve();
        for (int c = 0; c < 3; ++c)
            L[axis][c] = x[c];
        hard[axis] = 10000.0 * x[3];
    }

    // 5. Tm_c (measured - Hm0) is the expected vector.
    const Mat3 Tm = magfit::inverse3(L);
    Tm_c = fromMat3(Tm);
    Hm0 = fromVec3(hard);
    predictZone3D();

    // 6. Ellipsoid test of (m - Hm0)^T Q (m - Hm0) = T^2.
    const Mat3 Q = magfit::multiply(magfit::transposed(Tm), Tm);
    const Vec3 Lq = magfit::multiply(Q, hard); // -L
    const double d = hard[0] * Lq[0] + hard[1] * Lq[1] + hard[2] * Lq[2] - fieldT * fieldT;
    const double J = Q[0][0] * Q[1][1] + Q[0][0] * Q[2][2] + Q[1][1] * Q[2][2] - Q[0][1] * Q[0][1]
                     - Q[0][2] * Q[0][2] - Q[1][2] * Q[1][2];
    const double I = Q[0][0] + Q[1][1] + Q[2][2];
    const double D3 = Q[0][0] * Q[1][1] * Q[2][2] + 2 * Q[0][1] * Q[0][2] * Q[1][2] - Q[0][0] * Q[1][2] * Q[1][2]
                      - Q[1][1] * Q[0][2] * Q[0][2] - Q[2][2] * Q[0][1] * Q[0][1];
    const double D4 = magfit::det4({{{Q[0][0], Q[0][1], Q[0][2], -Lq[0]},
                                     {Q[1][0], Q[1][1], Q[1][2], -Lq[1]},
                                     {Q[2][0], Q[2][1], Q[2][2], -Lq[2]},
                                     {-Lq[0], -Lq[1], -Lq[2], d}}});
    fitSucceeded = (J > 0 && I * D3 > 0 && D4 < 0) ? 1 : 0;
    return true;
}

Vec3 PMagFieldClb::zoneExpected(double reference, qsizetype k) const
{
    // The reference field, east-north-up, seen by the sensor at the position's attitude.
    PParam* dev = deviceSet();
    const Mat3 At = magfit::transposed(toMat3(dev->alignment));
    PMatrix C(3, 3);
    anglesToMatrix(reference - double(dev->image.Params.Mdec), positionMeans[0][k], positionMeans[1][k], C);
    return magfit::multiply(At, magfit::multiply(magfit::transposed(toMat3(C)), Vec3{0.0, fieldH, fieldZ}));
}

std::array<magfit::LeastSquares, 3> PMagFieldClb::zoneSystems(const QList<double>& references) const
{
    const qsizetype K = positionMeans[0].size();
    const Mat3 At = magfit::transposed(toMat3(deviceSet()->alignment));
    std::array<magfit::LeastSquares, 3> rows{magfit::LeastSquares(int(K), 4), magfit::LeastSquares(int(K), 4),
                                             magfit::LeastSquares(int(K), 4)};
    for (qsizetype k = 0; k < K; ++k) {
        const Vec3 e = zoneExpected(references[k], k);
        const Vec3 y = magfit::multiply(At, Vec3{positionMeans[2][k], positionMeans[3][k], positionMeans[4][k]});
        for (int axis = 0; axis < 3; ++axis) {
            double* row = rows[std::size_t(axis)].row(int(k));
            row[0] = e[0];
            row[1] = e[1];
            row[2] = e[2];
            row[3] = 10000.0;
            rows[std::size_t(axis)].rhs(int(k)) = y[std::size_t(axis)];
        }
    }
    return rows;
}

double PMagFieldClb::horizontalAzimuth(double a, double b)
{
    if (std::fabs(b) > std::fabs(a)) {
        const double s = std::atan(a / b);
        if (b < 0)
            return kPi - s;
        return a > 0 ? kTwoPi - s : -s;
    }
    const double s = std::atan(b / a);
    return a < 0 ? s + kPi / 2 : s + 3 * kPi / 2;
}

void PMagFieldClb::evaluateZone3D()
{
    const TVEMParamPayload& p = deviceSet()->image.Params;
    const double mdec = p.Mdec;
    // 1.
    zonePitch.clear();
    zoneTrueAzimuth.clear();
    zoneAzimuthBefore.clear();
    zoneAzimuthAfter.clear();
    runZoneValues.clear();
    const qsizetype P = std::min(positionMeans[0].size(), positionReferenceAzimuths.size());
    const QList<double>& ref = positionReferenceAzimuths;
    const QList<double>& pitch = positionMeans[0];

    // 2. Azimuths before and after, brought near the latest position's reference.
    const double lastRef = ref.isEmpty() ? 0.0 : ref.last();
    QList<bool> afterKnown(P, false);
    for (qsizetype j = 0; j < P; ++j) {
        const double t = degToRad(positionMeans[0][j]);
        const double r = degToRad(positionMeans[1][j]);
        const double ct = std::cos(t), st = std::sin(t), cr = std::cos(r), sr = std::sin(r);
        auto azimuth = [&](double x, double y, double z) {
            const double a = x * cr + z * sr;
            const double b = x * sr * st + y * ct - z * st * cr;
            return radToDeg(horizontalAzimuth(a, b));
        };
        const double before = azimuth(positionMeans[2][j], positionMeans[3][j], positionMeans[4][j]);
        const double after = azimuth(positionMeans[5][j], positionMeans[6][j], positionMeans[7][j]);
        afterKnown[j] = std::isfinite(after);
        zonePitch.append(pitch[j]);
        zoneTrueAzimuth.append(ref[j]);
        zoneAzimuthBefore.append(unwrapTo(before, lastRef) + mdec);
        zoneAzimuthAfter.append(unwrapTo(after, lastRef) + mdec);
        runZoneValues.append(zoneAzimuthAfter.last());
    }

    // 3.
    zoneSearchActive = 0;
    if (P > 0) {
        // 4. Corner positions; the lowest index wins a tie.
        qsizetype i1 = 0, i2 = 0, i3 = 0, i4 = 0;
        for (qsizetype k = 1; k < P; ++k) {
            const double Jk = ref[k] * (pitch[k] - 90.0), Kk = ref[k] * (pitch[k] + 90.0);
            if (Jk < ref[i1] * (pitch[i1] - 90.0))
                i1 = k;
            if (Jk > ref[i2] * (pitch[i2] - 90.0))
                i2 = k;
            if (Kk < ref[i3] * (pitch[i3] + 90.0))
                i3 = k;
            if (Kk > ref[i4] * (pitch[i4] + 90.0))
                i4 = k;
        }
        const double r1 = ref[i1], r2 = ref[i2], r3 = ref[i3], r4 = ref[i4];
        const double p1 = pitch[i1], p2 = pitch[i2], p3 = pitch[i3], p4 = pitch[i4];
        // 5. Zone bounds.
        zoneAzimuthFrom = std::min((r1 + r4) / 2, (r2 + r3) / 2);
        zoneAzimuthTo = std::max((r1 + r4) / 2, (r2 + r3) / 2);
        zonePitchFrom = std::min((p1 + p3) / 2, (p2 + p4) / 2);
        zonePitchTo = std::max((p1 + p3) / 2, (p2 + p4) / 2);
        // 6. Spread and centre.
        const double AZ = p.Az_Zone_min ? p.Az_Zone_min : 15;
        const double PZ = p.P_Zone_min ? p.P_Zone_min : 20;
        const double ZC = p.Zone_ctr_lim ? p.Zone_ctr_lim : 5;
        if (std::fabs(r4 - r2) > AZ && std::fabs(r4 - r3) > AZ && std::fabs(r2 - r1) > AZ && std::fabs(p4 - p1) > PZ
            && std::fabs(p4 - p3) > PZ && std::fabs(p2 - p1) > PZ) {
            zoneSearchActive = 1;
            if (zoneHits < 255)
                ++zoneHits;
            const double ca = (r3 + r4) / 2, cp = (p1 + p4) / 2;
            for (qsizetype k = 0; k < P; ++k) {
                if (std::fabs(pitch[k] - cp) < ZC && std::fabs(ref[k] - ca) < ZC) {
                    zoneDetected = 1;
                    break;
                }
            }
        }
    }

    // 7. Azimuth errors, each against the position's own reference, across 0/360 as well. An
    // azimuth that could not be computed (a zero corrected field) has no error to offer.
    runHeadingAccuracies.clear();
    for (qsizetype j = 0; j < P; ++j) {
        headingAccuracy = afterKnown[j] ? std::fabs(wrapTo180(runZoneValues[j] - ref[j])) : qQNaN();
        runHeadingAccuracies.append(headingAccuracy);
    }

    // 8.
    if (zoneDetected) {
        if (zoneMisses < 255)
            ++zoneMisses;
        accuracyKnown = 1;
    }
}

void PMagFieldClb::gradeZone3D()
{
    // The largest azimuth error; one that is no number grades as the worst.
    double e = 0.0;
    for (double v : std::as_const(runHeadingAccuracies)) {
        if (!std::isfinite(v)) {
            e = qQNaN();
            break;
        }
        e = std::max(e, v);
    }
    rateAccuracy(e, &angularAccuracy, &grade);
    runGrades.append(grade);
    runAngularAccuracies.append(angularAccuracy);
}

// ---------------------------------------------------------------------------------------------
// VG3D

void PMagFieldClb::vg3dSums(NormalSums* S, NormalTerms* T, qsizetype from, qsizetype to) const
{
    for (auto& axis : *S)
        for (auto& row : axis)
            row.fill(0.0);
    for (auto& axis : *T)
        axis.fill(0.0);
    const qsizetype n = std::min({selectedHeading.size(), selectedPitch.size(), selectedRoll.size(),
                                  selectedMagX.size(), selectedMagY.size(), selectedMagZ.size()});
    PMatrix C(3, 3);
    double phi[13];
    for (qsizetype i = std::max<qsizetype>(from, 0); i < (to < 0 ? n : std::min(to, n)); ++i) {
        anglesToMatrix(selectedHeading[i], selectedPitch[i], selectedRoll[i], C);
        const double m[3] = {selectedMagX[i], selectedMagY[i], selectedMagZ[i]};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 3; ++j)
                    phi[3 * c + j] = C(r, c) * m[j];
                phi[9 + c] = C(r, c);
            }
            phi[12] = r < 2 ? 1.0 : 0.0;
            auto& Sr = (*S)[std::size_t(r)];
            auto& Tr = (*T)[std::size_t(r)];
            for (int k = 0; k < 13; ++k) {
                Tr[std::size_t(k)] += phi[k];
                for (int j = k; j < 13; ++j)
                    Sr[std::size_t(k)][std::size_t(j)] += phi[k] * phi[j];
            }
        }
    }
    for (auto& Sr : *S)
        for (std::size_t k = 0; k < 13; ++k)
            for (std::size_t j = 0; j < k; ++j)
                Sr[k][j] = Sr[j][k];
}

void PMagFieldClb::headingOffsetStep(double psi, const NormalSums& S, const NormalTerms& T)
{
    // 1.
    normalSolution.fill(0.0);
    normalFactors.fill(0.0);
    // 2. The model field turned by psi about the vertical, and its negated derivative.
    const double hE = modelField.value(0), hN = modelField.value(1), hU = modelField.value(2);
    const double c = std::cos(psi), s = std::sin(psi);
    const double g[3] = {hE * c + hN * s, -hE * s + hN * c, hU};
    const double gp[3] = {hE * s - hN * c, hE * c + hN * s, 0.0};
    // 3. Normal matrix.
    auto N = [this](int k, int j) -> double& { return normalMatrix[std::size_t(k * 13 + j)]; };
    for (int k = 0; k < 12; ++k) {
        for (int j = 0; j < 12; ++j)
            N(k, j) = S[0][k][j] + S[1][k][j] + S[2][k][j];
        double v = 0.0;
        for (int r = 0; r < 3; ++r)
            v += gp[r] * S[r][k][12];
        N(k, 12) = N(12, k) = v;
    }
    N(12, 12) = gp[0] * gp[0] * S[0][12][12] + gp[1] * gp[1] * S[1][12][12] + gp[2] * gp[2] * S[2][12][12];
    // 4. Right side.
    double v[13];
    for (int k = 0; k < 12; ++k)
        v[k] = g[0] * T[0][k] + g[1] * T[1][k] + g[2] * T[2][k];
    v[12] = T[0][12] * (gp[0] * g[0] + gp[1] * g[1] + gp[2] * g[2]);
    // 5. A singular system leaves the solution zero.
    m_normalSolved = magfit::solveLinearSystem(13, normalMatrix.data(), v, normalFactors.data(), normalSolution.data());
}

double PMagFieldClb::headingOffsetStart(const std::function<double(double)>& step)
{
    const double starts[4] = {0.0, kPi / 2, kPi, -kPi / 2};
    double refined[4], increment[4];
    for (int i = 0; i < 4; ++i) {
        increment[i] = step(starts[i]);
        refined[i] = starts[i] + increment[i];
    }
    // Signed comparison; the earlier start wins a tie.
    int lo = 0, hi = 0;
    for (int i = 1; i < 4; ++i) {
        if (increment[i] < increment[lo])
            lo = i;
        if (increment[i] > increment[hi])
            hi = i;
    }
    return std::atan2(std::sin(refined[lo]) + std::sin(refined[hi]), std::cos(refined[lo]) + std::cos(refined[hi]));
}

bool PMagFieldClb::refineHeadingOffset(double* psi, const std::function<double(double)>& step)
{
    for (int k = 0; k < kMaxHeadingOffsetSteps; ++k) {
        const double d = step(*psi);
        if (!std::isfinite(d))
            return false;
        *psi += d;
        if (std::fabs(d) < 1e-6)
            return true;
    }
    return false;
}

bool PMagFieldClb::calculateVG3D()
{
    const TVEMParamPayload& p = deviceSet()->image.Params;
    // 1.
    samplePeriod = p.Period != 0 ? 1.0 / p.Period : 0.0;

    // 2. The model field at the device's place and date, east-north-up.
    const QDate date = decimalYearToDate(p.Mdec_date);
    geoMagModel.setLatitude(p.Latitude);
    geoMagModel.setLongitude(p.Longitude);
    geoMagModel.setAltitude(p.Altitude);
    geoMagModel.setYear(date.year());
    geoMagModel.setMonth(date.month());
    geoMagModel.setDay(date.day());
    geoMagModel.calculate();
    modelField = {geoMagModel.eastComponent(), geoMagModel.northComponent(), -geoMagModel.verticalComponent()};

    qsizetype n = std::min({selectedHeading.size(), selectedPitch.size(), selectedRoll.size(),
                            selectedMagX.size(), selectedMagY.size(), selectedMagZ.size()});
    // The halves of the run first, for the verdict: the whole's last step stays in the normal
    // matrices.
    magfit::HeadingOffsetFit firstHalf = headingOffsetFit(0, n / 2), secondHalf = headingOffsetFit(n / 2, n);
    magfit::HeadingOffsetFit whole = headingOffsetFit(0, n);
    // Headings the field contradicts by far (a course reversed) are samples no field gives: left
    // out, and the fit made again without them, until the fit finds none (a fit the reversed
    // headings pulled aside sees the nearest of them only once it is rid of the farthest). Never
    // more than half the samples: a fit that contradicts most of them tells nothing.
    const bool timed = m_selectedAt.size() == n;
    for (int pass = 0; pass < kContradictionPasses && whole.solved && timed; ++pass) {
        QList<qsizetype> contradicted;
        for (qsizetype i = 0; i < n; ++i)
            if (magfit::headingContradicted(whole.Tm, whole.b, whole.g, selectedHeading[i], selectedPitch[i],
                                            selectedRoll[i], Vec3{selectedMagX[i], selectedMagY[i], selectedMagZ[i]}))
                contradicted.append(i);
        if (contradicted.isEmpty() || 2 * contradicted.size() > n)
            break;
        QList<double>* const lists[] = {&selectedHeading, &selectedPitch, &selectedRoll,
                                        &selectedMagX,    &selectedMagY,  &selectedMagZ};
        qsizetype next = 0, kept = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (next < contradicted.size() && contradicted[next] == i) {
                ++next;
                const int at = m_selectedAt[i];
                if (at >= 0 && std::size_t(at) < m_spoilt.kind.size())
                    m_spoilt.kind[std::size_t(at)] = std::uint8_t(magfit::Spoilt::Contradicted);
                continue;
            }
            for (QList<double>* l : lists)
                (*l)[kept] = (*l)[i];
            m_selectedAt[kept] = m_selectedAt[i];
            ++kept;
        }
        for (QList<double>* l : lists)
            l->resize(kept);
        m_selectedAt.resize(kept);
        n = kept;
        firstHalf = headingOffsetFit(0, n / 2);
        secondHalf = headingOffsetFit(n / 2, n);
        whole = headingOffsetFit(0, n);
    }
    // The run's other samples the result contradicts likewise are counted as left out too.
    if (whole.solved) {
        const qsizetype N = std::min({runHeading.size(), runPitch.size(), runRoll.size(), runMagX.size(),
                                      runMagY.size(), runMagZ.size(), qsizetype(m_spoilt.kind.size())});
        for (qsizetype b = 0; b < N; ++b)
            if (!m_spoilt.out(b)
                && magfit::headingContradicted(whole.Tm, whole.b, whole.g, runHeading[b], runPitch[b], runRoll[b],
                                               Vec3{runMagX[b], runMagY[b], runMagZ[b]}))
                m_spoilt.kind[std::size_t(b)] = std::uint8_t(magfit::Spoilt::Contradicted);
        m_spoilt.count = 0;
        for (std::uint8_t k : m_spoilt.kind)
            m_spoilt.count += k != std::uint8_t(magfit::Spoilt::None) ? 1 : 0;
        leftOutSamples = m_spoilt.count;
        // (This run's samples are the last merged.)
        const qsizetype from = m_mergedSpoilt.size() - qsizetype(m_spoilt.kind.size());
        for (qsizetype b = 0; from >= 0 && b < qsizetype(m_spoilt.kind.size()); ++b)
            m_mergedSpoilt[from + b] = m_spoilt.out(b) ? 1 : 0;
        usedSampleCount = int(n);
        if (!positionUsedCounts.isEmpty())
            positionUsedCounts.last() = usedSampleCount;
    }
    if (!whole.solved) {
        // (The heading offset not told: the samples close no ellipsoid the model field can turn.)
        fitSucceeded = 0;
        accuracyCode = 0;
        predictedHeadingError = std::numeric_limits<double>::infinity();
        m_reasons = magverdict::Reasons{};
        m_reasons.addEverywhere(Refusal::NoShape, predictedHeadingError, 1);
        return false;
    }

    // 7. Result: Tm_c m + b = Tm_c (m - Hm0).
    const Mat3& Tm = whole.Tm;
    Tm_c = fromMat3(Tm);
    Hm0 = fromVec3(whole.hard);
    predictVG3D(whole, {firstHalf, secondHalf});

    // 8.
    fitSucceeded = 1;

    // 9. Figures, the quadrant taken from the corrected vector.
    QList<double> pitchRad(n), rollRad(n);
    QList<std::array<double, 3>> quadrant(n);
    const Vec3 h0 = column(Hm0);
    for (qsizetype i = 0; i < n; ++i) {
        pitchRad[i] = degToRad(selectedPitch[i]);
        rollRad[i] = degToRad(selectedRoll[i]);
        const Vec3 m{selectedMagX[i] - h0[0], selectedMagY[i] - h0[1], selectedMagZ[i] - h0[2]};
        quadrant[i] = magfit::multiply(Tm, m);
    }
    calculate3DAccuracy(pitchRad, rollRad, quadrant);
    // 10.
    return true;
}

magfit::HeadingOffsetFit PMagFieldClb::headingOffsetFit(qsizetype from, qsizetype to)
{
    magfit::HeadingOffsetFit out;
    // 3. Sums over the selected samples.
    NormalSums S;
    NormalTerms T;
    vg3dSums(&S, &T, from, to);

    // 4-6. Heading offset: four starts, then Gauss-Newton steps.
    const auto step = [&](double psi) {
        headingOffsetStep(psi, S, T);
        return normalSolution[12];
    };
    double psi = headingOffsetStart(step);
    // An iteration that does not settle, or whose last system had no solution, is a failed fit. So
    // is a heading offset the samples do not determine (a level turn, or turns at one tilt only:
    // the soft-iron matrix can take up any turn about the vertical), whose pivot is lost in
    // rounding against its diagonal.
    const bool settled = refineHeadingOffset(&psi, step);
    const double offsetPivot = normalFactors[12 * 13 + 12] != 0.0 ? 1.0 / normalFactors[12 * 13 + 12] : 0.0;
    const bool offsetDetermined = offsetPivot > 1e-9 * normalMatrix[12 * 13 + 12];
    if (!settled || !m_normalSolved || !offsetDetermined)
        return out;
    out.solved = true;
    out.psi = psi;
    out.x = normalSolution;
    out.factors = normalFactors;
    const std::array<double, 13>& x = normalSolution;
    out.Tm = Mat3{{{x[0], x[1], x[2]}, {x[3], x[4], x[5]}, {x[6], x[7], x[8]}}};
    out.b = Vec3{x[9], x[10], x[11]};
    const Vec3 hb = magfit::multiply(magfit::inverse3(out.Tm), out.b);
    out.hard = Vec3{-hb[0], -hb[1], -hb[2]};
    const double hE = modelField.value(0), hN = modelField.value(1), hU = modelField.value(2);
    const double c = std::cos(psi), s = std::sin(psi);
    out.g = Vec3{hE * c + hN * s, -hE * s + hN * c, hU};
    return out;
}
