/*
 * Turns raw barometer words into temperature, pressure and altitude, with one model class per
 * sensor kind behind a common interface. The constructors copy the calibration words out of the
 * parameter image, so a later change of the image reaches compute() only after loadCoefficients()
 * has run again. The image has a single block of coefficient fields: BMP_280 reads it under its
 * own names and partly with another signedness. In both sensor models compute() stores the new
 * pressure first and then calls updateAltitude(), which works from that stored value.
 */
#include "params/ppressurealtimeter.h"

#include "params/pparam.h"

#include <cmath>

void PPressureAltimeter::loadCoefficients(const PParam *) {}

// Equal pressures give 0 m and a pressure above p0 gives a negative height. Example: 90000 Pa with
// p0 = 101325 Pa gives about 989 m.
double PPressureAltimeter::altitudeFor(double pressure, double p0)
{
    return 44330.0 * (1.0 - std::pow(pressure / p0, 0.19029495718363465));
}

void PPressureAltimeter::updateAltitude(double p0, bool skipAltitude)
{
    // A sea-level pressure of 0 or below (or NaN) has no altitude: keep the previous one.
    if (skipAltitude || !(p0 > 0.0))
        return;
    altitude = altitudeFor(pressure, p0);
}

namespace {
// A template because BMP_180 and AbsentPressureAltimeter each declare these eleven members
// themselves; the base class has none of them.
template <typename Model> void copyBmp180Words(Model &m, const PParam &set)
{
    const TVEMParamPayload &p = set.image.Params;
    m.AC1 = p.AC1; m.AC2 = p.AC2; m.AC3 = p.AC3;
    m.AC4 = p.AC4; m.AC5 = p.AC5; m.AC6 = p.AC6;
    m.B1 = p.B1; m.B2 = p.B2; m.MB = p.MB; m.MC = p.MC; m.MD = p.MD;
}

template <typename Model> QString bmp180Line1(const Model &m)
{
    return QStringLiteral("AC1 = %1 AC2 = %2 AC3 = %3 AC4 = %4 AC5 = %5")
        .arg(m.AC1).arg(m.AC2).arg(m.AC3).arg(m.AC4).arg(m.AC5);
}

template <typename Model> QString bmp180Line2(const Model &m)
{
    return QStringLiteral("AC6 = %1 VB1 = %2 VB2 = %3 MB = %4 MC = %5 MD = %6")
        .arg(m.AC6).arg(m.B1).arg(m.B2).arg(m.MB).arg(m.MC).arg(m.MD);
}
} // namespace

// ---------------------------------------------------------------------------------------- BMP_180

BMP_180::BMP_180(PParam *set) : PPressureAltimeter(set) { copyBmp180Words(*this, *set); }

void BMP_180::loadCoefficients(const PParam *set)
{
    if (set)
        copyBmp180Words(*this, *set);
}

bool BMP_180::compute(quint16 UP, quint16 UT, double p0, bool skipAltitude)
{
    // The maker's integer compensation (oversampling 0). Intermediates are 64-bit, so nothing
    // overflows; divisions truncate toward zero. Every divisor is checked: a zero one leaves
    // all readings as they were.
    qint64 x1 = (qint64(UT) - AC6) * AC5 / 32768;
    // A cleared image ends here: AC5 is 0, so x1 is 0 and no reading is made.
    if (x1 == 0 || MD == 0 || x1 + MD == 0)
        return false;
    qint64 x2 = qint64(MC) * 2048 / (x1 + MD);
    const qint64 b5 = x1 + x2;
    // b5 counts sixteenths of 0.1 deg C, and the 8 rounds to the nearest tenth: 2399 gives 2407 /
    // 16 = 150, so 15.0 deg C. The result waits in a local because b4 can still fail the call.
    const double newTemperature = double((b5 + 8) / 16) * 0.1;

    const qint64 b6 = b5 - 4000;
    const qint64 s = b6 * b6 / 4096;
    x1 = qint64(AC3) * b6 / 8192;
    x2 = qint64(B1) * s / 65536;
    const qint64 x3 = (x1 + x2 + 2) / 4;
    // The cast wraps the product to 32 bits before the shift. AC4 = 0 gives b4 = 0, which would be
    // the divisor of p below.
    const quint32 b4 = quint32(qint64(AC4) * (x3 + 32768)) >> 15;
    if (b4 == 0)
        return false;

    x1 = qint64(B2) * s / 2048;
    x2 = qint64(AC2) * b6 / 2048;
    const qint64 b3 = (qint64(AC1) * 4 + x1 + x2 + 2) / 4;
    const quint32 b7 = quint32((qint64(UP) - b3) * 50000);
    // Doubling first keeps one more bit of the quotient but fits 32 bits only while b7 is below
    // 2^31. Larger values are divided first, which makes p even.
    const quint32 p = b7 < 0x80000000u ? (b7 * 2) / b4 : (b7 / b4) * 2;

    const double pd = double(p);
    qint64 y1 = qint64(std::trunc((pd / 256.0) * (pd / 256.0)));
    y1 = y1 * 3038 / 65536;
    const qint64 y2 = qint64(std::trunc(pd * -7357.0 / 65536.0));

    // Members are written only from here on, after the last check, so that a false return leaves
    // the earlier readings whole.
    temperature = newTemperature;
    pressure = double(qint64(p) + (y1 + y2 + 3791) / 16);
    updateAltitude(p0, skipAltitude);
    return true;
}

QString BMP_180::coefficientsLine1() const { return bmp180Line1(*this); }
QString BMP_180::coefficientsLine2() const { return bmp180Line2(*this); }

// ---------------------------------------------------------------------------------------- BMP_280

BMP_280::BMP_280(PParam *set) : PPressureAltimeter(set) { loadCoefficients(set); }

void BMP_280::loadCoefficients(const PParam *set)
{
    if (!set)
        return;
    const TVEMParamPayload &p = set->image.Params;
    // The casts here and for dig_P2 and dig_P3 keep the 16 stored bits and change only how the
    // sign is read: -1 becomes 65535 for dig_T1, and 65535 becomes -1 for dig_P2.
    dig_T1 = quint16(p.AC1);
    dig_T2 = p.AC2;
    dig_T3 = p.AC3;
    dig_P1 = p.AC4;
    dig_P2 = qint16(p.AC5);
    dig_P3 = qint16(p.AC6);
    dig_P4 = p.B1;
    dig_P5 = p.B2;
    dig_P6 = p.MB;
    dig_P7 = p.MC;
    dig_P8 = p.MD;
    dig_P9 = p.dig_P9;
    dig_P10 = p.dig_P10;
}

bool BMP_280::compute(quint16 UP, quint16 UT, double p0, bool skipAltitude)
{
    // The raw words are the upper 16 bits of the sensor's 20-bit results.
    const double adcT = double(UT) * 16.0;
    const double adcP = double(UP) * 16.0;

    const double t1 = (adcT / 16384.0 - dig_T1 / 1024.0) * dig_T2;
    const double dt = adcT / 131072.0 - dig_T1 / 8192.0;
    const double t2 = dt * dt * dig_T3;
    tFine = t1 + t2;
    // Example: tFine = 128000 gives 25.0 deg C; v1 below then starts at 0, so the terms multiplied
    // by it drop out.
    temperature = tFine / 5120.0;

    double v1 = tFine / 2.0 - 64000.0;
    double v2 = v1 * v1 * dig_P6 / 32768.0;
    v2 = v2 + v1 * dig_P5 * 2.0;
    v2 = v2 / 4.0 + dig_P4 * 65536.0;
    v1 = (dig_P3 * v1 * v1 / 524288.0 + dig_P2 * v1) / 524288.0;
    v1 = (1.0 + v1 / 32768.0) * dig_P1;
    // v1 is the divisor of the pressure. It is 0 when dig_P1 is 0, as in a cleared image.
    if (v1 == 0.0) {
        pressure = 0.0;
    } else {
        double p = 1048576.0 - adcP;
        p = (p - v2 / 4096.0) * 6250.0 / v1;
        v1 = dig_P9 * p * p / 2147483648.0;
        v2 = p * dig_P8 / 32768.0;
        pressure = p + (v1 + v2 + dig_P7) / 16.0;
    }
    updateAltitude(p0, skipAltitude);
    return true;
}

QString BMP_280::coefficientsLine1() const
{
    return QStringLiteral("dig_T1 = %1 dig_T2 = %2 dig_T3 = %3 dig_P1 = %4 dig_P2 = %5")
        .arg(dig_T1).arg(dig_T2).arg(dig_T3).arg(dig_P1).arg(dig_P2);
}

QString BMP_280::coefficientsLine2() const
{
    return QStringLiteral("dig_P3 = %1 dig_P4 = %2 dig_P5 = %3 dig_P6 = %4 dig_P7 = %5 dig_P8 = %6 "
                          "dig_P9 = %7 dig_P10 = %8")
        .arg(dig_P3).arg(dig_P4).arg(dig_P5).arg(dig_P6).arg(dig_P7).arg(dig_P8).arg(dig_P9)
        .arg(dig_P10);
}

// ------------------------------------------------------------------------ AbsentPressureAltimeter

AbsentPressureAltimeter::AbsentPressureAltimeter(PParam *set) : PPressureAltimeter(set)
{
    loadCoefficients(set);
}

void AbsentPressureAltimeter::loadCoefficients(const PParam *)
{
    copyBmp180Words(*this, param);
}

// Sets the altitude to 0 whatever p0 and skipAltitude say, unlike the two sensor models.
bool AbsentPressureAltimeter::compute(quint16, quint16, double, bool)
{
    temperature = 0.0;
    pressure = 0.0;
    altitude = 0.0;
    return true;
}

QString AbsentPressureAltimeter::coefficientsLine1() const { return bmp180Line1(*this); }
QString AbsentPressureAltimeter::coefficientsLine2() const { return bmp180Line2(*this); }
