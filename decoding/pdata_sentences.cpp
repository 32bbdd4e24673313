// Decoders, encoders and parsers of the text-sentence formats: TSS1 (19), TSS1 + "$HEHDT" (33),
// the Seatex group (34), "$PAPR" short (18) and long (20), "$PAPS" (21) and "$PGAM" (28).

#include "decoding/pdata.h"

#include "decoding/sentenceparsers.h"
#include "kernel/link/numeric.h"

#include <climits>

namespace {

// Bits 0 to 6 set. The sentence decoders store it in both the current and the previous mask, so
// one decoded message counts as having every sub-frame.
constexpr quint8 AllSubFrames = 127;
constexpr double HorAccUnit = 0.0383;     // m/s^2 per count of the TSS1 horizontal acceleration
constexpr double VerAccUnit = 0.000625;   // m/s^2 per count of the TSS1 vertical acceleration

// Encoding rule: nearest integer with halves toward +infinity, low bits kept in the field's width.
template <typename T>
T enc(double v, double scale)
{
    // The cast through quint64 makes narrowing to T keep the low bits, so a negative value keeps
    // its two's-complement pattern: -1.25 at scale 100 becomes -125 in a qint16. A value too large
    // for the field wraps instead of saturating: 400.0 at scale 100 is 40000, stored in a qint16
    // as -25536.
    return T(quint64(roundToInt64(v * scale)));
}

// Toward zero, for the fields the device writes truncated; NaN gives 0, out of range saturates.
qint32 truncToInt(double v)
{
    // NaN is the one value unequal to itself. It has to be caught first, because it fails both
    // range tests below and would reach the cast, which is undefined for it.
    if (!(v == v))
        return 0;
    // Converting a double outside the int range is undefined behaviour, so both ends are clamped
    // before the cast.
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<qint32>(v);
}

double divideBy(double v, double scale)
{
    // A zero scale yields 0.0, which keeps infinities and NaN out of the decoded heights.
    return scale != 0.0 ? v / scale : 0.0;
}

} // namespace

// ============================================================================================
// Parsers
// ============================================================================================

bool PData::parseQuillet_NMEA_Data(const QByteArray &sentence, P_Quillet_NMEA_PL &pl) const
{
    // The height in the payload is a count of 1/heightScale(); setQuillet_NMEA_Data() divides by
    // the same scale to get it back.
    return parseQuilletNmeaSentence(sentence, heightScale(), pl);
}

bool PData::parseTALVO_NMEA_Data(const QByteArray &sentence, P_TALVO_NMEA_PL &pl) const
{
    return parseTalvoNmeaSentence(sentence, heightScale(), pl);
}

bool PData::parseINSSensorsNMEAData(const QByteArray &sentence, P_INS_Sensors_NMEA_PL &pl) const
{
    return parseInsSensorsNmeaSentence(sentence, heightScale(), pl);
}

bool PData::parseIMU_NMEA_Data(const QByteArray &sentence, P_IMU_NMEA_PL &pl)
{
    // No height is decoded from this payload, so the parser gets no scale.
    return parseImuNmeaSentence(sentence, pl);
}

bool PData::parseTSS1HEHDT_Data(const QByteArray &tss1, const QByteArray &hehdt, P_TSS1_HEHDT_PL &pl)
{
    return parseTSS1HehdtSentences(tss1, hehdt, pl);
}

bool PData::parseSeatexCombinedData(std::span<const QByteArray, 6> sentences, P_SeatexCombined_PL &pl)
{
    return parseSeatexSentences(sentences, pl);
}

// ============================================================================================
// TSS1 (19) and TSS1 + "$HEHDT" (33)
// ============================================================================================

void PData::setTSS1Data(const P_TSS1_PL &pl)
{
    // Counted here and not again in setTSS1HEHDT_Data(), so a TSS1 and "$HEHDT" pair adds one
    // package.
    ++current.packageCount;
    // Raw counts times the unit: 10 counts give 0.383 m/s^2.
    current.horAcc = pl.horAcc * HorAccUnit;
    current.verAcc = pl.verAcc * VerAccUnit;
    current.heave = pl.heave;   // centimetres, as sent
    current.roll = pl.roll / 100.0;
    current.pitch = pl.pitch / 100.0;
    // TSS1 has no heading, so any earlier one is cleared. setTSS1HEHDT_Data() overwrites this zero
    // afterwards.
    current.heading = 0.0;
    current.subFrameMask = AllSubFrames;
    current.previousSubFrameMask = AllSubFrames;
    ageTargetAngles();
}

void PData::setReverseTSS1Data(const P_Data &d, P_TSS1_PL &pl) const
{
    // Rounding absorbs the error of the division, so 0.383 m/s^2 encodes back to 10 counts. Only
    // the low eight bits are kept.
    pl.horAcc = enc<quint8>(d.horAcc / HorAccUnit, 1);
    pl.verAcc = enc<qint16>(d.verAcc / VerAccUnit, 1);
    // Heave is cut toward zero, not rounded: 12.9 gives 12 and -12.9 gives -12. The unsigned casts
    // then keep the low 16 bits, so a heave beyond the qint16 range wraps.
    pl.heave = qint16(quint16(quint32(truncToInt(d.heave))));
    pl.roll = enc<qint16>(d.roll, 100);
    pl.pitch = enc<qint16>(d.pitch, 100);
}

void PData::setTSS1HEHDT_Data(const P_TSS1_HEHDT_PL &pl)
{
    // Must come first, since it sets the heading to zero; the "$HEHDT" value would be lost in the
    // opposite order.
    setTSS1Data(pl.tss1);
    current.heading = pl.hehdt.heading / 100.0;
}

void PData::setReverseTSS1HEHDT_Data(const P_Data &d, P_TSS1_HEHDT_PL &pl) const
{
    setReverseTSS1Data(d, pl.tss1);
    pl.hehdt.heading = enc<quint16>(d.heading, 100);
}

// ============================================================================================
// Single sentences of the Seatex group
// ============================================================================================

void PData::setHEHDT_Data(const P_HEHDT_PL &pl)
{
    // Hundredths of a degree: 35999 becomes 359.99. The true-heading setters all write this one
    // field, so the last one called wins.
    current.heading = pl.heading / 100.0;
}

void PData::setReverseHEHDT_Data(const P_Data &d, P_HEHDT_PL &pl) const
{
    // Rounding is not followed by a wrap at the full circle: 359.996 encodes as 36000, not 0.
    pl.heading = enc<quint16>(d.heading, 100);
}

void PData::setTrueHeading(const P_TrueHeading &pl)
{
    setHEHDT_Data(pl);
}

void PData::setReverseTrueHeading(const P_Data &d, P_TrueHeading &pl) const
{
    setReverseHEHDT_Data(d, pl);
}

void PData::setGPHDT_Data(const P_GPHDT_PL &pl)
{
    setHEHDT_Data(pl);
}

void PData::setReverseGPHDT_Data(const P_Data &d, P_GPHDT_PL &pl) const
{
    setReverseHEHDT_Data(d, pl);
}

void PData::setMagneticHeading(const P_MagneticHeading &pl)
{
    // Kept apart from current.heading, so a sentence with both headings can store them in either
    // order.
    current.magneticHeading = pl.heading / 100.0;
}

void PData::setReverseMagneticHeading(const P_Data &d, P_MagneticHeading &pl) const
{
    pl.heading = enc<quint16>(d.magneticHeading, 100);
}

void PData::setGPHDM_Data(const P_GPHDM_PL &pl)
{
    setMagneticHeading(pl);
}

void PData::setReverseGPHDM_Data(const P_Data &d, P_GPHDM_PL &pl) const
{
    setReverseMagneticHeading(d, pl);
}

void PData::setGroundSpeedInKnotsKph(const P_SpeedInKnotsKph &pl)
{
    // Both units are taken as sent; neither is computed from the other, so they can differ by
    // rounding.
    current.groundSpeedKnots = pl.knots / 100.0;
    current.groundSpeedKmh = pl.kmh / 100.0;
}

void PData::setReverseGroundSpeedInKnotsKph(const P_Data &d, P_SpeedInKnotsKph &pl) const
{
    pl.knots = enc<qint32>(d.groundSpeedKnots, 100);
    pl.kmh = enc<qint32>(d.groundSpeedKmh, 100);
}

void PData::setWaterSpeedInKnotsKph(const P_SpeedInKnotsKph &pl)
{
    current.waterSpeedKnots = pl.knots / 100.0;
    current.waterSpeedKmh = pl.kmh / 100.0;
}

void PData::setReverseWaterSpeedInKnotsKph(const P_Data &d, P_SpeedInKnotsKph &pl) const
{
    pl.knots = enc<qint32>(d.waterSpeedKnots, 100);
    pl.kmh = enc<qint32>(d.waterSpeedKmh, 100);
}

void PData::setLT_WaterSpeed(const P_LT_Speed &pl)
{
    current.waterSpeedLong = pl.longitudinal / 100.0;
    current.waterSpeedTrans = pl.transverse / 100.0;
}

void PData::setReverseLT_WaterSpeed(const P_Data &d, P_LT_Speed &pl) const
{
    // The fields are signed, so a negative speed component survives: -1.5 encodes as -150.
    pl.longitudinal = enc<qint32>(d.waterSpeedLong, 100);
    pl.transverse = enc<qint32>(d.waterSpeedTrans, 100);
}

void PData::setLT_GroundSpeed(const P_LT_Speed &pl)
{
    current.groundSpeedLong = pl.longitudinal / 100.0;
    current.groundSpeedTrans = pl.transverse / 100.0;
}

void PData::setReverseLT_GroundSpeed(const P_Data &d, P_LT_Speed &pl) const
{
    pl.longitudinal = enc<qint32>(d.groundSpeedLong, 100);
    pl.transverse = enc<qint32>(d.groundSpeedTrans, 100);
}

void PData::setSeatexData(const P_Seatex_PL &pl)
{
    current.psxnValue1 = pl.psxnValue1;
    current.psxnValue2 = pl.psxnValue2;
    // The payload holds radians, while current holds degrees; setReverseSeatexData() converts
    // back.
    current.roll = radToDeg(pl.roll);
    current.pitch = radToDeg(pl.pitch);
    current.heave = pl.heave;
    // The cast keeps the bit pattern, and the reverse cast in the encoder restores it: -1 becomes
    // 4294967295 and then -1 again.
    current.psxnTimestamp = quint32(pl.psxnTimestamp);
    // Cleared because this sentence supplies no heading. In the group, setGPVHW_Data() fills it in
    // later.
    current.heading = 0.0;
}

void PData::setReverseSeatexData(const P_Data &d, P_Seatex_PL &pl) const
{
    pl.psxnValue1 = d.psxnValue1;
    pl.psxnValue2 = d.psxnValue2;
    pl.roll = degToRad(d.roll);
    pl.pitch = degToRad(d.pitch);
    pl.heave = d.heave;
    pl.psxnTimestamp = qint32(d.psxnTimestamp);
}

void PData::setGPVTG_Data(const P_GPVTG_PL &pl)
{
    setTrueHeading(pl.trueHeading);
    setMagneticHeading(pl.magneticHeading);
    setGroundSpeedInKnotsKph(pl.speed);
}

void PData::setReverseGPVTG_Data(const P_Data &d, P_GPVTG_PL &pl) const
{
    pl.trueHeading.heading = enc<quint16>(d.heading, 100);
    pl.magneticHeading.heading = enc<quint16>(d.magneticHeading, 100);
    setReverseGroundSpeedInKnotsKph(d, pl.speed);
}

void PData::setGPVBW_Data(const P_GPVBW_PL &pl)
{
    setLT_WaterSpeed(pl.water);
    setLT_GroundSpeed(pl.ground);
}

void PData::setReverseGPVBW_Data(const P_Data &d, P_GPVBW_PL &pl) const
{
    setReverseLT_WaterSpeed(d, pl.water);
    setReverseLT_GroundSpeed(d, pl.ground);
}

void PData::setGPVHW_Data(const P_GPVHW_PL &pl)
{
    setTrueHeading(pl.trueHeading);
    setMagneticHeading(pl.magneticHeading);
    setWaterSpeedInKnotsKph(pl.speed);
}

void PData::setReverseGPVHW_Data(const P_Data &d, P_GPVHW_PL &pl) const
{
    pl.trueHeading.heading = enc<quint16>(d.heading, 100);
    pl.magneticHeading.heading = enc<quint16>(d.magneticHeading, 100);
    setReverseWaterSpeedInKnotsKph(d, pl.speed);
}

// ============================================================================================
// The Seatex group (34)
// ============================================================================================

void PData::setSeatexCombinedData(const P_SeatexCombined_PL &pl)
{
    // The group counts as one package; the single-sentence setters called below leave the counter
    // alone.
    ++current.packageCount;
    // Has to run before setGPVHW_Data(), because it zeroes the heading that the latter stores.
    setSeatexData(pl.psxn);
    setGroundSpeedInKnotsKph(pl.gpvtg.speed);
    setGPVBW_Data(pl.gpvbw);
    // The headings shown are those of "$GPVHW"; "$GPHDT", "$GPHDM" and the track of "$GPVTG"
    // are not read.
    setGPVHW_Data(pl.gpvhw);
    current.subFrameMask = AllSubFrames;
    current.previousSubFrameMask = AllSubFrames;
    ageTargetAngles();
}

void PData::setReverseSeatexCombinedData(const P_Data &d, P_SeatexCombined_PL &pl) const
{
    // All six sentences are filled, including those the decoder ignores. The same true heading
    // goes into "$GPHDT", "$GPVTG" and "$GPVHW", and the same magnetic heading into "$GPHDM",
    // "$GPVTG" and "$GPVHW".
    setReverseSeatexData(d, pl.psxn);
    setReverseGPHDT_Data(d, pl.gphdt);
    setReverseGPHDM_Data(d, pl.gphdm);
    setReverseGPVTG_Data(d, pl.gpvtg);
    setReverseGPVBW_Data(d, pl.gpvbw);
    setReverseGPVHW_Data(d, pl.gpvhw);
}

// ============================================================================================
// The device's own sentences: "$PAPR" (18, 20), "$PAPS" (21), "$PGAM" (28)
// ============================================================================================

void PData::setQuillet_NMEA_Data(const P_Quillet_NMEA_PL &pl)
{
    setNmeaOrientation(pl.orientation);
    // A height scale of zero gives height 0.0.
    current.nmeaHeight = divideBy(pl.height, heightScale());
    current.nmeaB = pl.nmeaB;
}

void PData::setReverseQuillet_NMEA_Data(const P_Data &d, P_Quillet_NMEA_PL &pl) const
{
    setReverseNmeaOrientation(d, pl.orientation);
    pl.height = enc<qint32>(d.nmeaHeight, heightScale());
    pl.nmeaB = d.nmeaB;
}

void PData::setTALVO_NMEA_Data(const P_TALVO_NMEA_PL &pl)
{
    setNmeaOrientation(pl.orientation);
    current.nmeaHeight = divideBy(pl.height, heightScale());
    current.nmeaB = pl.nmeaB;
    // Units of 1e-7 degree: 557512345 becomes 55.7512345. A qint32 reaches about 214.7 degrees, so
    // a longitude of 180 fits.
    current.latitude = pl.latitude * 1e-7;
    current.longitude = pl.longitude * 1e-7;
    // The general position height takes the sentence's height, so latitude, longitude and height
    // belong to the same message.
    current.height = current.nmeaHeight;
    // No velocity is decoded from this payload, so the components are zeroed rather than left at
    // older values.
    current.vEast = 0.0;
    current.vNorth = 0.0;
    current.vUp = 0.0;
    current.timestamp = pl.timestamp;
    // The reference is set once, after the position fields above are stored and before the offsets
    // are computed.
    if (!referencePositionTaken)
        setReference();
    computePositionOffsets();
}

void PData::setReverseTALVONmeaData(const P_Data &d, P_TALVO_NMEA_PL &pl) const
{
    setReverseNmeaOrientation(d, pl.orientation);
    pl.latitude = enc<qint32>(d.latitude, 1e7);
    pl.longitude = enc<qint32>(d.longitude, 1e7);
    pl.height = enc<qint32>(d.nmeaHeight, heightScale());
    pl.nmeaB = d.nmeaB;
    pl.timestamp = d.timestamp;
}

void PData::setINSSensorsNMEAData(const P_INS_Sensors_NMEA_PL &pl)
{
    // Position, orientation and reference handling are shared with the shorter sentence; only the
    // fields it lacks are added below.
    setTALVO_NMEA_Data(pl.nav);
    // setTALVO_NMEA_Data() stores this time in current.timestamp only, so msGps is set here.
    current.msGps = pl.nav.timestamp;
    for (int i = 0; i < 3; ++i) {
        // Gyro values come in hundredths and accelerations in ten-thousandths: 250 gives 2.5, and
        // 9800 gives 0.98.
        current.gyro[i] = pl.gyro[i] / 100.0;
        current.acc[i] = pl.acc[i] / 10000.0;
    }
}

void PData::setReverseINSSensorsNMEAData(const P_Data &d, P_INS_Sensors_NMEA_PL &pl) const
{
    setReverseTALVONmeaData(d, pl.nav);
    for (int i = 0; i < 3; ++i) {
        pl.gyro[i] = enc<qint32>(d.gyro[i], 100);
        pl.acc[i] = enc<qint32>(d.acc[i], 10000);
    }
}

void PData::setIMU_NMEA_Data(const P_IMU_NMEA_PL &pl)
{
    ++current.packageCount;
    current.pressure = pl.pressure;
    current.timestamp = pl.timestamp;
    current.msGps = pl.timestamp;
    for (int i = 0; i < 3; ++i) {
        current.gyro[i] = pl.gyro[i] / 100.0;
        current.acc[i] = pl.acc[i] / 10000.0;
        // Stored without scaling, unlike the gyro and acceleration values.
        current.mag[i] = pl.mag[i];
    }
    // Placed after the loop, when all three magnetic components are those of this message.
    computeMagAbs();
    setUsw(pl.usw);
    current.vinp = pl.vinp / 100.0;
    current.subFrameMask = AllSubFrames;
    current.previousSubFrameMask = AllSubFrames;
    current.temperatures[3] = pl.temperature / 10.0;
    // This message has no angles of its own. They are calculated from the values stored above, so
    // this call must follow the loop and precede the three copies below.
    calcAccMagAngles();
    current.heading = current.accMagHeading;
    current.pitch = current.accMagPitch;
    current.roll = current.accMagRoll;
    ageTargetAngles();
}

void PData::setReverseIMU_NMEA_Data(const P_Data &d, P_IMU_NMEA_PL &pl) const
{
    for (int i = 0; i < 3; ++i) {
        pl.gyro[i] = enc<qint32>(d.gyro[i], 100);
        pl.acc[i] = enc<qint32>(d.acc[i], 10000);
        // Cut toward zero, so 123.9 gives 123; NaN gives 0 and an out-of-range value saturates,
        // unlike the rounded fields beside it.
        pl.mag[i] = truncToInt(d.mag[i]);
    }
    pl.pressure = truncToInt(d.pressure);
    pl.timestamp = d.timestamp;
    pl.usw = d.usw;
    pl.vinp = enc<qint16>(d.vinp, 100);
    // Tenths of a degree from slot 3, the one the decoder fills. Halves go upward: -5.25 scales to
    // -52.5 and is stored as -52.
    pl.temperature = enc<qint16>(d.temperatures[3], 10);
}
