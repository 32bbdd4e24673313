/*
 * Turns one device's logged measurements into accuracy charts and a min/max and RMS summary. For
 * each temperature, a reference angle triple is set per logged position: either the device's own
 * angles, or angles computed from raw sensor words by temperature model, calibration matrices,
 * back-rotation and levelling. These references are written into the caller's tables, and the
 * chart loop then reads them from there, so the reference step has to come first. Errors are
 * collected over all temperatures, and the charts are sorted and the summary text built at the
 * end.
 */
#include "plugins/accuracy/accuracyeval.h"

#include "plugins/accuracy/tilter.h"
#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace accuracy {

using devicelib::TMatrix;
using devicelib::TVector;

namespace {

constexpr double kPi = std::numbers::pi;
// Degrees per radian: multiplying by it gives degrees, dividing by it gives radians.
constexpr double kDeg = 180.0 / kPi;

// Argument order is row, position, temperature, device. Rows read here: 0..2 the device's own
// angles, 9..11 raw accelerometer, 12..14 raw magnetometer, 18..20 accelerometer temperatures,
// 21..23 magnetometer temperatures.
float row(const TAnglesTables& tables, int r, int q, int t, int d)
{
    return tables.TrevantData[r][q][t][d];
}

// Roll from the accelerations: atan2(-ax, az), 0 when the device stands on its side.
double rollOf(double ax, double az)
{
    // Past this check at least one component is 0.001 or more in size, so the larger one can be
    // the divisor below.
    if (std::fabs(ax) < 0.001 && std::fabs(az) < 0.001)
        return 0.0;
    double g;
    // Dividing by the larger component keeps the quotient within -1..1. The corrections restore
    // the quadrant atan loses: ax = az = -0.5 gives -45 degrees, plus 180 makes 135.
    if (std::fabs(ax) <= std::fabs(az)) {
        g = -std::atan(ax / az);
        if (az < 0 && ax < 0)
            g += kPi;
        else if (az < 0)
            g -= kPi;
    } else {
        g = std::atan(az / ax) + kPi / 2;
        if (ax >= 0)
            g -= kPi;
    }
    return g;
}

// Heading of the field (mx, my, mz) levelled by roll g and pitch h, in [0, 2 pi).
double headingOf(double g, double h, double mx, double my, double mz)
{
    // The field is turned back by roll and pitch into the horizontal plane; only the two
    // horizontal components matter for the heading.
    const double x = std::cos(g) * mx + std::sin(g) * mz;
    const double y = std::sin(h) * std::sin(g) * mx + std::cos(h) * my - std::sin(h) * std::cos(g) * mz;
    if (x == 0.0 && y == 0.0)
        return 0.0; // no horizontal field: no heading
    double psi;
    // Same larger-divisor scheme as in rollOf, shifted to a positive range: (x, y) = (0, 1) gives
    // 0, (-1, 0) gives 90, (0, -1) gives 180 and (1, 0) gives 270 degrees.
    if (std::fabs(y) > std::fabs(x)) {
        psi = -std::atan(x / y);
        if (y >= 0 && x > 0)
            psi += 2 * kPi;
        else if (y < 0)
            psi += kPi;
    } else {
        psi = std::atan(y / x) + kPi / 2;
        if (x >= 0)
            psi += kPi;
    }
    return psi;
}

// Row-major 3 x 3 field of the parameter image as a matrix.
TMatrix matrixOf(const float (&m)[3][3])
{
    TMatrix r;
    devicelib::SetMatrixSize(3, 3, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[i][j];
    return r;
}

TMatrix columnOf(const TVector& v)
{
    TMatrix r;
    devicelib::SetMatrixSize(3, 1, r);
    for (int i = 0; i < 3; ++i)
        r[i][0] = v[i];
    return r;
}

// The fields of the parameter image the evaluation uses, copied out of the packed record.
struct TCalibration
{
    quint8 ThermoCompType;
    qint16 T_Nominal_1_8[8];
    float Ua00[3], Um00[3], K_cm0[3], M_cm0[3];
    float K_cp[3][3], M_cp[3][3], Tm_c[3][3], Hm0[3];
    // First index is the sign of the temperature difference (0 below nominal, 1 at or above it),
    // second is the axis.
    float aa1[2][3], aa2[2][3], ma1[2][3], ma2[2][3];
    // First index is the term (0 linear, 1 quadratic), second is the axis.
    float apoly1[2][3], apoly2[2][3], mpoly1[2][3], mpoly2[2][3];
    float SFA, BiasA, SFM, BiasM;
};

TCalibration calibrationOf(const TVEMParamPayload& p)
{
    TCalibration c{};
    // The payload is packed, so its floats may be misaligned; copying bytes by offset avoids
    // forming references to them.
    const char* bytes = reinterpret_cast<const char*>(&p);
// The byte count comes from the local field, so each field of TCalibration must keep the same type
// and dimensions as its namesake in TVEMParamPayload.
#define KALVERO_COPY_FIELD(f) std::memcpy(&c.f, bytes + offsetof(TVEMParamPayload, f), sizeof c.f)
    KALVERO_COPY_FIELD(ThermoCompType);
    KALVERO_COPY_FIELD(T_Nominal_1_8);
    KALVERO_COPY_FIELD(Ua00);
    KALVERO_COPY_FIELD(Um00);
    KALVERO_COPY_FIELD(K_cm0);
    KALVERO_COPY_FIELD(M_cm0);
    KALVERO_COPY_FIELD(K_cp);
    KALVERO_COPY_FIELD(M_cp);
    KALVERO_COPY_FIELD(Tm_c);
    KALVERO_COPY_FIELD(Hm0);
    KALVERO_COPY_FIELD(aa1);
    KALVERO_COPY_FIELD(aa2);
    KALVERO_COPY_FIELD(ma1);
    KALVERO_COPY_FIELD(ma2);
    KALVERO_COPY_FIELD(apoly1);
    KALVERO_COPY_FIELD(apoly2);
    KALVERO_COPY_FIELD(mpoly1);
    KALVERO_COPY_FIELD(mpoly2);
    KALVERO_COPY_FIELD(SFA);
    KALVERO_COPY_FIELD(BiasA);
    KALVERO_COPY_FIELD(SFM);
    KALVERO_COPY_FIELD(BiasM);
#undef KALVERO_COPY_FIELD
    return c;
}

// Bias and scale of the three axes of one sensor at the temperature differences dT (signs s).
struct TAxisModel
{
    TVector bias, scale;
    // Cleared when even one axis has no usable scale; the caller then drops the whole position.
    bool valid = true;
};

// Bias is the offset at nominal temperature plus a temperature term; scale is the nominal factor
// divided by a temperature term near 1. A nonzero ThermoCompType selects one quadratic for both
// signs of the difference, zero selects a separate slope for each sign.
TAxisModel sensorModel(const TCalibration& p, bool accelerometer, const qint16 (&dT)[3], const int (&s)[3])
{
    TAxisModel m;
    devicelib::SetVectorLength(3, m.bias);
    devicelib::SetVectorLength(3, m.scale);
    for (int i = 0; i < 3; ++i) {
        const double d = dT[i];
        const double offset = accelerometer ? p.Ua00[i] : p.Um00[i];
        const double factor = accelerometer ? p.K_cm0[i] : p.M_cm0[i];
        double denominator;
        if (p.ThermoCompType != 0) {
            const auto& poly1 = accelerometer ? p.apoly1 : p.mpoly1;
            const auto& poly2 = accelerometer ? p.apoly2 : p.mpoly2;
            m.bias[i] = d * poly1[0][i] + offset + d * poly1[1][i] * d * 1e-6;
            denominator = d * poly2[0][i] * 1e-6 + 1 + d * poly2[1][i] * d * 1e-12;
        } else {
            const auto& slope1 = accelerometer ? p.aa1 : p.ma1;
            const auto& slope2 = accelerometer ? p.aa2 : p.ma2;
            m.bias[i] = d * slope1[s[i]][i] + offset;
            // The slope is in millionths per temperature unit: d = 100 with slope 500 gives 1.05,
            // so the factor is divided by 1.05.
            denominator = d * slope2[s[i]][i] * 1e-6 + 1;
        }
        // A zero or non-finite denominator would spread infinities or NaN through the matrices
        // into the charts, so the axis is zeroed and the model marked invalid.
        if (denominator == 0.0 || !std::isfinite(denominator)) {
            m.valid = false;
            m.scale[i] = 0.0;
        } else {
            m.scale[i] = factor / denominator;
        }
    }
    return m;
}

// K[r][c] * scale[c] times (raw - bias), as a 3 x 1 column.
TMatrix calibrated(const float (&k)[3][3], const TAxisModel& m, const TVector& raw)
{
    TMatrix cal = matrixOf(k);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            cal[r][c] *= m.scale[c];
    // The bias is in raw units, so it is subtracted before the scaled matrix is applied.
    TVector v(3);
    for (int i = 0; i < 3; ++i)
        v[i] = raw[i] - m.bias[i];
    TMatrix out;
    devicelib::MatrixMultiply(cal, columnOf(v), out);
    return out;
}

// C = W * V * U of the correction angles (radians).
TMatrix correction(double psi, double teta, double gamma)
{
    // Each factor is a pure rotation about one axis, so the product's inverse is its transpose;
    // zero angles give the identity.
    const TMatrix u = {{std::cos(psi), std::sin(psi), 0}, {-std::sin(psi), std::cos(psi), 0}, {0, 0, 1}};
    const TMatrix v = {{1, 0, 0}, {0, std::cos(teta), std::sin(teta)}, {0, -std::sin(teta), std::cos(teta)}};
    const TMatrix w = {{std::cos(gamma), 0, -std::sin(gamma)}, {0, 1, 0}, {std::sin(gamma), 0, std::cos(gamma)}};
    TMatrix vu, c;
    devicelib::MatrixMultiply(v, u, vu);
    devicelib::MatrixMultiply(w, vu, c);
    return c;
}

void sortByX(TAccuracyResult::TSeries& s)
{
    // Stable, so points with equal x keep the order in which they were appended.
    std::stable_sort(s.begin(), s.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
}

} // namespace

// Evaluates device d and overwrites its entries in AnglesCorrTilter and AnglesCorrTilter_WoIncl
// for the logged positions. An index out of range returns a default result with the tables
// untouched; Evaluated is set only if some temperature had measured positions.
TAccuracyResult EvaluateAccuracy(TAnglesTables& tables, int d, const TAccuracyInputs& in)
{
    TAccuracyResult res;
    if (d < 0 || d >= kAngleDevices)
        return res;
    const TCalibration p = calibrationOf(in.PrmData.Params);
    // 1 is heading, 2 pitch, 3 roll; setPoint - 1 is also the first index into the corrected angle
    // tables.
    const int setPoint = std::clamp(in.ProgSetPoint, 1, 3);

    const int nt = in.TermoAccuracy ? kAngleTemperatures : 1;
    // Kept in 1..9, so that 14 + NumOfTD selects one of rows 15..23 for Chart2.
    res.NumOfTD = std::clamp(in.TemperatureChannel, 0, 8) + 1;
    float minErr = 100000.0f, maxErr = -100000.0f;
    double sumsq[kAngleTemperatures] = {};
    double rms[kAngleTemperatures] = {};
    bool any = false;
    // Indices 3..5 are the accelerometer nominals and 6..8 the magnetometer ones, matching the 3 +
    // i and 6 + i used below.
    for (int m = 3; m <= 8; ++m)
        res.Termonominal[m] = p.T_Nominal_1_8[m - 1];

    // Element 0 holds the number of entries, the entries themselves start at 1; the count is
    // capped at the log's capacity.
    const int logCount = std::min<int>(tables.PositionCounter[0], kPositionLogEntries);
    // Decimal packing mode, tilter, position: 20305 is mode 2, tilter 3, position 5.
    const qint32 code = tables.ValueCanter[d];
    const int mode = code / 10000;
    const int tilter = (code - mode * 10000) / 100;
    const int tilterPos = code - mode * 10000 - tilter * 100;
    // Modes 2 and 3, or coils in any mode, need a reference computed from the raw sensor data;
    // otherwise the device's own angles serve.
    const bool ownAngles = mode != 2 && mode != 3 && !in.Coils;
    double baseRoll = 0.0, basePitch = 0.0;

    for (int t = 0; t < nt; ++t) {
        int numOfPoints = 0;
        // The list ends at the first empty point: "0", "90", "", "180" counts as 2.
        while (numOfPoints < kAnglePositions && numOfPoints < in.Points.size()
               && !in.Points[numOfPoints].isEmpty())
            ++numOfPoints;
        res.NumOfPoints = numOfPoints;

        // Measured positions of this device: a position where its run failed has nothing of it.
        QList<int> done;
        for (int k = 0; k < kAnglePositions; ++k)
            if (tables.AnglesDone[k][t] && tables.DeviceDone[k][t][d])
                done.append(k);
        if (done.isEmpty()) {
            // Placeholder texts, replaced at the end if another temperature has results.
            res.TrevantMinMax = QStringLiteral(" -0.000..+0.000 (+/-0.000)");
            res.TrevantRMS = QStringLiteral(" 0.00");
            continue;
        }

        // Positions whose last logged measurement has no reference.
        bool noReference[kAnglePositions] = {};
        if (logCount > 0 && ownAngles) {
            for (int e = 1; e <= logCount; ++e) {
                const int q = tables.PositionCounter[e];
                if (q >= numOfPoints)
                    continue;
                // Both tables get the same angles, so Chart1 and Chart6 coincide in this case.
                for (int k = 0; k < 3; ++k)
                    tables.AnglesCorrTilter[k][q][d] = tables.AnglesCorrTilter_WoIncl[k][q][d] = row(tables, k, q, t, d);
            }
        } else if (logCount > 0) {
            // Stay zero, making the correction the identity, when neither branch below applies, as
            // with coils in other modes.
            double psi = 0, teta = 0, gamma = 0;
            if (mode == 2 && in.TilterAngles) {
                const auto a = in.TilterAngles(tilter, tilterPos);
                psi = a[0] / kDeg;
                teta = a[1] / kDeg;
                gamma = a[2] / kDeg;
            } else if (mode == 3) {
                psi = tables.CanterAnglesText[0][d] / kDeg;
                teta = tables.CanterAnglesText[1][d] / kDeg;
                gamma = tables.CanterAnglesText[2][d] / kDeg;
            }
            const TMatrix c = correction(psi, teta, gamma);

            // One column per position, which lets the correction be applied to all positions in
            // one multiplication.
            TMatrix acc, mag;
            devicelib::SetMatrixSize(3, numOfPoints, acc);
            devicelib::SetMatrixSize(3, numOfPoints, mag);
            for (int e = 1; e <= logCount; ++e) {
                const int q = tables.PositionCounter[e];
                if (q >= numOfPoints)
                    continue;
                qint16 dA[3], dM[3];
                int sA[3], sM[3];
                for (int i = 0; i < 3; ++i) {
                    // The temperature is rounded to a whole number before the nominal is
                    // subtracted, and the difference is held in 16 bits.
                    dA[i] = qint16(devicelib::Round(row(tables, 18 + i, q, t, d)) - res.Termonominal[3 + i]);
                    dM[i] = qint16(devicelib::Round(row(tables, 21 + i, q, t, d)) - res.Termonominal[6 + i]);
                    // A difference of exactly zero counts as positive and uses row 1 of the
                    // slopes.
                    sA[i] = dA[i] >= 0 ? 1 : 0;
                    sM[i] = dM[i] >= 0 ? 1 : 0;
                }
                const TAxisModel am = sensorModel(p, true, dA, sA);
                const TAxisModel mm = sensorModel(p, false, dM, sM);
                noReference[q] = !am.valid || !mm.valid;
                if (noReference[q])
                    continue;
                const TMatrix a = calibrated(p.K_cp, am, {row(tables, 9, q, t, d), row(tables, 10, q, t, d),
                                                          row(tables, 11, q, t, d)});
                const TMatrix m = calibrated(p.M_cp, mm, {row(tables, 12, q, t, d), row(tables, 13, q, t, d),
                                                          row(tables, 14, q, t, d)});
                // The constant offset Hm0 comes off the calibrated field before Tm_c is applied,
                // so it is expressed in calibrated units.
                TVector hard(3);
                for (int i = 0; i < 3; ++i)
                    hard[i] = m[i][0] - p.Hm0[i];
                TMatrix g;
                devicelib::MatrixMultiply(matrixOf(p.Tm_c), columnOf(hard), g);
                for (int i = 0; i < 3; ++i) {
                    acc[i][q] = a[i][0];
                    mag[i][q] = g[i][0];
                }
            }
            TMatrix ct;
            // The transpose undoes the rotation. The products are written back into their own
            // operand, so MatrixMultiply has to accept an output that is also an input.
            devicelib::MatrixTranspose(c, ct);
            devicelib::MatrixMultiply(ct, acc, acc);
            devicelib::MatrixMultiply(ct, mag, mag);

            bool first = true;
            for (int e = 1; e <= logCount; ++e) {
                const int q = tables.PositionCounter[e];
                if (q >= numOfPoints || noReference[q])
                    continue;
                const double ax = acc[0][q], ay = acc[1][q], az = acc[2][q];
                const double mx = mag[0][q], my = mag[1][q], mz = mag[2][q];
                const double norm = std::sqrt(ax * ax + ay * ay + az * az);
                // Rounding can push the ratio just past 1, where asin returns NaN; a zero vector
                // gets pitch 0.
                const double pitch = norm > 0 ? std::asin(std::clamp(ay / norm, -1.0, 1.0)) : 0.0;
                const double roll = rollOf(ax, az);
                // The tilt of the first usable log entry at temperature 0 becomes the base for all
                // later positions and temperatures, so this loop has to follow log order.
                if (first && t == 0) {
                    baseRoll = roll;
                    basePitch = pitch;
                }
                first = false;
                tables.AnglesCorrTilter[0][q][d] = float(headingOf(roll, pitch, mx, my, mz) * kDeg);
                tables.AnglesCorrTilter[1][q][d] = float(pitch * kDeg);
                tables.AnglesCorrTilter[2][q][d] = float(roll * kDeg);
                // Levelled with the fixed base tilt instead of the position's own, so Chart6 shows
                // the error without inclination tracking.
                tables.AnglesCorrTilter_WoIncl[0][q][d] = float(headingOf(baseRoll, basePitch, mx, my, mz) * kDeg);
                tables.AnglesCorrTilter_WoIncl[1][q][d] = float(basePitch * kDeg);
                tables.AnglesCorrTilter_WoIncl[2][q][d] = float(baseRoll * kDeg);
            }
        }

        // Charts of the done positions.
        const bool heading = setPoint == 1;
        const float sf = heading ? p.SFM : p.SFA;
        const float bias = heading ? p.BiasM : p.BiasA;
        int plotted = 0;
        for (int k : done) {
            // Only the points the reference was computed for: one after an empty point is skipped.
            if (noReference[k] || k >= numOfPoints)
                continue;
            bool ok = false;
            const float a = float(devicelib::ParseFloat(in.Points[k], &ok));
            if (!ok)
                continue;
            const float nominal = setPoint == 1 ? a : setPoint == 2 ? NominalPitch(a) : NominalRoll(a);
            // Heading and roll errors are wrapped across the full turn: reference 359.5 against
            // nominal 0 gives -0.5. Pitch is not wrapped; its sign is flipped in the half turn
            // after 90.
            auto errorOf = [&](float reference) {
                float err = reference - nominal;
                if (setPoint == 2) {
                    if (90 < a && a <= 270)
                        err = -err;
                } else if (err > 180) {
                    err -= 360;
                } else if (err < -180) {
                    err += 360;
                }
                return err;
            };
            // A done position absent from the log uses the value the table already holds.
            const float err = errorOf(tables.AnglesCorrTilter[setPoint - 1][k][d]);
            res.Chart1[t].append(QPointF(a, err));
            minErr = std::min(minErr, err);
            maxErr = std::max(maxErr, err);
            sumsq[t] += double(err) * err;
            ++plotted;
            res.Chart6[t].append(QPointF(a, errorOf(tables.AnglesCorrTilter_WoIncl[setPoint - 1][k][d])));

            const float refPitch = tables.AnglesCorrTilter[1][k][d];
            const float refRoll = tables.AnglesCorrTilter[2][k][d];
            // Chart4 shows the angle that should stay still: roll for a pitch run, pitch
            // otherwise.
            if (setPoint == 2) {
                float y = refRoll;
                // Past the vertical the roll reads half a turn away, so it is shifted back: 179.6
                // becomes 359.6, then -0.4.
                if (90 < a && a < 270) {
                    y += 180;
                    if (y > 180)
                        y -= 360;
                }
                res.Chart4[t].append(QPointF(a, y));
            } else {
                res.Chart4[t].append(QPointF(a, refPitch));
            }
            if (heading)
                res.Chart5[t].append(QPointF(a, refRoll));
            res.Chart2[t].append(QPointF(a, double(sf) * row(tables, 14 + res.NumOfTD, k, t, d) + bias));
        }
        // Over the plotted errors: a position without a reference has none.
        rms[t] = plotted > 0 ? std::sqrt(sumsq[t] / plotted) : 0.0;
        // Set even when no point could be plotted; the summary then reports zeros.
        any = true;
    }

    // Points were appended by position index, which need not follow the angle.
    for (auto* chart : {&res.Chart1, &res.Chart2, &res.Chart4, &res.Chart5, &res.Chart6})
        for (auto& series : *chart)
            sortByX(series);

    if (any) {
        res.Evaluated = true;
        double r = 0;
        // The worst temperature is reported; skipped ones hold 0 and cannot raise the maximum.
        for (int t = 0; t < nt; ++t)
            r = std::max(r, rms[t]);
        if (minErr > maxErr) // nothing plotted
            minErr = maxErr = 0;
        // Half the spread, not the largest error: -0.12 and 0.20 give 0.16.
        const double half = std::fabs(double(maxErr) - double(minErr)) / 2;
        res.TrevantMinMax = QStringLiteral(" %1..%2 (+/-%3)")
                                .arg(devicelib::FormatFloat(minErr, 3), devicelib::FormatFloat(maxErr, 3),
                                     devicelib::FormatFloat(half, 3));
        res.TrevantRMS = QStringLiteral(" ") + devicelib::FormatFloat(r, 2);
    }
    return res;
}

} // namespace accuracy
