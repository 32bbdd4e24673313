// Navigation output formats of the INS devices: orientation and sensors, INS and GNSS position
// and velocity, GNSS status and heading, barometer, heave/surge/sway and aiding data.
//
// Order of work of every decoder: the leading orientation part (which counts the package),
// the remaining blocks in record order, the reference position (first package of a run), the
// sea-level pressure (formats 11 and 12), the position offsets and GNSS velocity components,
// and the barometer model (formats 11 and 12).

#include "decoding/pdata.h"

#include "kernel/link/numeric.h"
#include "params/pparam.h"

namespace {

// Encoding rule: nearest integer with halves toward +infinity, low bits kept in the field's width.
template <typename T>
T enc(double v, double scale)
{
    // The value goes through quint64 so that a negative result keeps its two's-complement bits
    // when it is cut down to T: -1.5 at scale 100 rounds to -150 and is stored in a quint16 as
    // 65386, which reads back as -150 when taken as qint16. Nothing is clamped here, so a value
    // too large for T loses its high bits; callers must pass values that fit the field.
    return T(quint64(roundToInt64(v * scale)));
}

// Reference position, offsets and (unless the format has no GNSS velocity) its components.
void finishNavigation(PData &d, bool withGnssVelocity)
{
    // The reference has to exist before the offsets are computed from it. The caller must
    // therefore have filled the position fields of the current package before it gets here.
    if (!d.referencePositionTaken)
        d.setReference();
    // Runs for every package that reaches this helper, including the one that has just set the
    // reference.
    d.computePositionOffsets();
    if (withGnssVelocity)
        d.computeGnssVelocity();
}

} // namespace

// Reduces the receiver's position type to a class from 0 to 6. The format 11 decoder packs the
// result into the low bits of gnssSolutionClass and places other bits from bit 4 upwards, so a
// class must stay below 16 or the two parts would overlap.
quint8 PData::positionTypeClass(quint8 positionType)
{
    switch (positionType) {
    case 16:
        return 0;
    case 17:
        return 1;
    case 18:
        return 2;
    case 20: case 64: case 65:
        return 3;
    case 68: case 69: case 77: case 78:
        return 4;
    case 32: case 33: case 34: case 48: case 50:
        return 5;
    // A type missing from the lists above, such as 0 or 19, ends up here and gets 6. A newly
    // supported type has to be added to a case explicitly, otherwise it is treated as unknown
    // without any error.
    default:
        return 6;
    }
}

// ============================================================================================
// Orientation-and-sensor sub-records
// ============================================================================================

void PData::setTALVOOrientSensorsOutputData(const P_TALVO_OrientSensorsOutputPL &pl, double kg, double ka, double km)
{
    // The count is raised here and not in the formats built on this sub-record (13, 29 and 31).
    // Raising it there too would count each package twice.
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    setClbGyroAccMagSensors(pl.sensors, kg, ka, km);
    // Comes after the angles and the sensors, so whatever it derives works on this package's
    // values and not on those of the previous one.
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

// Reads its values from d and leaves the object unchanged. The package count and the target ages
// have no place in the record, so they are not encoded. The scales kg, ka and km must be the ones
// given to the decoder, or the sensor values will not survive a round trip.
void PData::setReverseTALVOOrientSensorsOutputData(const P_Data &d, P_TALVO_OrientSensorsOutputPL &pl, double kg,
                                                    double ka, double km) const
{
    setReverseOrientationAngles(d, pl.angles);
    setReverseClbGyroAccMagSensors(d, pl.sensors, kg, ka, km);
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Same sequence as the normal-resolution decoder with the sensor block swapped for its
// high-resolution form. The angles still use the ordinary angle block. It also counts the package
// and ages the target angles, so its callers must do neither.
void PData::setTALVOOrientSensorsHROutputData(const P_TALVO_OrientSensorsHROutputPL &pl, double kg, double ka, double km)
{
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    setClbGyroAccMagHRSensors(pl.sensors, kg, ka, km);
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

void PData::setReverseTALVOOrientSensorsHROutputData(const P_Data &d, P_TALVO_OrientSensorsHROutputPL &pl, double kg,
                                                      double ka, double km) const
{
    setReverseOrientationAngles(d, pl.angles);
    setReverseClbGyroAccMagHRSensors(d, pl.sensors, kg, ka, km);
    setReverse_USW_Vinp_Temper(d, pl.status);
}

void PData::setTALVOOrientHRSensorsHROutputData(const P_TALVO_OrientHRSensorsHROutputPL &pl, double kg, double ka,
                                                double km)
{
    ++current.packageCount;
    // Angles are held in thousandths: 123456 becomes 123.456. They are decoded in place because
    // this record does not use the angle block shared by the other two orientation sub-records.
    // The divisor is a double, which keeps the fraction.
    current.heading = pl.heading / 1000.0;
    current.pitch = pl.pitch / 1000.0;
    current.roll = pl.roll / 1000.0;
    setClbGyroAccMagHRSensors(pl.sensors, kg, ka, km);
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

void PData::setReverseTALVOOrientHRSensorsHROutputData(const P_Data &d, P_TALVO_OrientHRSensorsHROutputPL &pl,
                                                       double kg, double ka, double km) const
{
    // Heading is encoded as unsigned while pitch and roll are signed, so the heading is expected
    // to be non-negative: 123.456 gives 123456, and a pitch of -2.5 gives -2500.
    pl.heading = enc<quint32>(d.heading, 1000);
    pl.pitch = enc<qint32>(d.pitch, 1000);
    pl.roll = enc<qint32>(d.roll, 1000);
    setReverseClbGyroAccMagHRSensors(d, pl.sensors, kg, ka, km);
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// ============================================================================================
// Format 11: raw sensors with the receiver's own solution and status bytes
// ============================================================================================

void PData::setTALVOSensorsOutputData(const P_TALVO_SensorsOutputDataPL &pl)
{
    setFullOutputData(pl.full);
    // An alias, not a copy: what is written through c is at once visible to the member functions
    // called at the end, which work on current.
    P_Data &c = current;
    // One count is 1e-7 degree, about 1.1 cm along a meridian: 557512345 becomes 55.7512345.
    c.gnssLatitude = pl.gnssLatitude * 1e-7;
    c.gnssLongitude = pl.gnssLongitude * 1e-7;
    c.gnssHeight = pl.gnssHeight / 100.0;
    // The RMS values have 1000 counts per unit, ten times finer than the height and speeds around
    // them, so 25 becomes 0.025.
    for (int i = 0; i < 3; ++i)
        c.gnssRms[i] = pl.gnssRms[i] / 1000.0;
    c.horSpeed = pl.horSpeed / 100.0;
    c.trackGround = pl.trackGround / 100.0;
    c.verSpeed = pl.verSpeed / 100.0;
    c.msGps = pl.msGps;
    c.solnSVs = pl.solnSVs;
    c.gnssStatusA = pl.statusA;
    c.gnssPositionType = pl.positionType;
    c.gnssInfo2 = pl.gnssInfo2;
    // Kept apart from gnssInfo2 because this record carries both bytes. The copy is the one tested
    // below when the sea-level pressure is initialised, so it must be stored before that point.
    c.gnssInfo2Copy = pl.gnssInfo2Copy;
    c.gnssStatusB[0] = pl.statusB[0];
    c.gnssStatusB[1] = pl.statusB[1];
    c.gnssInfo1Bits = pl.info1Bits;
    c.gnssExtStatus = pl.extStatus;
    c.gnssSignals = pl.signalsUsed;
    c.gnssLatency = pl.latency;
    c.up = pl.up;
    c.ut = pl.ut;
    c.newGps = pl.newGps;
    // The class takes bits 0 to 2, and bits 1 to 3 of info1Bits move to bits 4 to 6; the mask
    // drops the rest and bit 3 stays clear. Position type 50 (class 5) with info1Bits 0x02 gives
    // 0x05 | 0x10 = 0x15.
    c.gnssSolutionClass = quint8(positionTypeClass(pl.positionType) | ((pl.info1Bits << 3) & 0x70));

    if (!referencePositionTaken)
        setReference();
    // Done once, after the reference has been taken, because one of the two branches reads the
    // height from refGnssPosition. Moving it above setReference() would let the first package use
    // a reference height that is not yet set.
    if (!seaLevelPressureTaken) {
        // No valid receiver height yet: the device's parameter altitude stands in for it.
        initSeaLevelPressure(c.gnssInfo2Copy == 0 ? double(m_param->image.Params.Altitude) : c.refGnssPosition[2]);
    }
    computePositionOffsets();
    computeGnssVelocity();
    // Last step, once up, ut and the sea-level pressure are all in place.
    updateBarometer(false);
}

// Inverse of the format 11 decoder for the fields the record holds. gnssSolutionClass is not
// written, since the decoder rebuilds it from the position type and info1Bits, and both of these
// are encoded.
void PData::setReverseTALVOSensorsOutputData(const P_Data &d, P_TALVO_SensorsOutputDataPL &pl) const
{
    setReverseFullOutputData(d, pl.full);
    // Multiplying by 1e7 and rounding undoes the decoder's 1e-7. The rounding matters: the product
    // may land just below the whole number, and plain truncation would then lose one count.
    pl.gnssLatitude = enc<qint32>(d.gnssLatitude, 1e7);
    pl.gnssLongitude = enc<qint32>(d.gnssLongitude, 1e7);
    pl.gnssHeight = enc<qint32>(d.gnssHeight, 100);
    for (int i = 0; i < 3; ++i)
        pl.gnssRms[i] = enc<quint16>(d.gnssRms[i], 1000);
    pl.horSpeed = enc<qint32>(d.horSpeed, 100);
    // An unsigned 16-bit field at 100 counts per degree ends at 655.35, so a full circle fits:
    // 359.99 is stored as 35999.
    pl.trackGround = enc<quint16>(d.trackGround, 100);
    pl.verSpeed = enc<qint32>(d.verSpeed, 100);
    pl.msGps = d.msGps;
    pl.solnSVs = d.solnSVs;
    pl.statusA = d.gnssStatusA;
    pl.positionType = d.gnssPositionType;
    pl.gnssInfo2 = d.gnssInfo2;
    pl.gnssInfo2Copy = d.gnssInfo2Copy;
    pl.statusB[0] = d.gnssStatusB[0];
    pl.statusB[1] = d.gnssStatusB[1];
    pl.info1Bits = d.gnssInfo1Bits;
    pl.extStatus = d.gnssExtStatus;
    pl.signalsUsed = d.gnssSignals;
    pl.latency = d.gnssLatency;
    pl.up = d.up;
    pl.ut = d.ut;
    pl.newGps = d.newGps;
    // The decoder ignores this field; setting it to zero keeps the encoded record the same for the
    // same input.
    pl.unused = 0;
}

// ============================================================================================
// Format 12: raw sensors, INS and GNSS; the shot word carries the magnetic declination
// ============================================================================================

void PData::setTALVOFullOutputData(const P_TALVO_FullOutputDataPL &pl)
{
    setFullOutputData(pl.full);
    // The word is taken as signed before it is scaled. Without the cast a westerly, negative
    // declination would come out as a large positive one: 64536 must read as -1000, that is
    // -10.00, and not 645.36.
    current.mdec = qint16(pl.full.shot) / 100.0;
    // The height scale is fixed at 100 in this format, as in format 14, while formats 13, 24, 29
    // and 31 ask heightScale() for it. The encoder has to use the same constant.
    setInsPositionVelocity(pl.ins, 100.0);
    setGnssPositionVelocity(pl.gnss);
    current.msGps = pl.msGps;
    setGnssStatus(pl.gnssStatus);
    current.up = pl.up;
    current.ut = pl.ut;
    current.newGps = pl.newGps;

    if (!referencePositionTaken)
        setReference();
    // Uses current.height as it stands after the INS block, so that block must be decoded first.
    // Format 11 starts from the reference GNSS height or the parameter altitude instead.
    if (!seaLevelPressureTaken)
        initSeaLevelPressure(current.height);
    computePositionOffsets();
    computeGnssVelocity();
    updateBarometer(false);
}

void PData::setReverseTALVOFullOutputData(const P_Data &d, P_TALVO_FullOutputDataPL &pl) const
{
    setReverseFullOutputData(d, pl.full);
    // Must follow setReverseFullOutputData, which fills pl.full, so that the declination is what
    // remains in the shot word. A declination of -5.00 is stored as 65036, which the decoder turns
    // back into -5.00.
    pl.full.shot = enc<quint16>(d.mdec, 100);
    setReverseInsPositionVelocity(d, pl.ins, 100.0);
    setReverseGnssPositionVelocity(d, pl.gnss);
    pl.msGps = d.msGps;
    setReverseGnssStatus(d, pl.gnssStatus);
    pl.up = d.up;
    pl.ut = d.ut;
    pl.newGps = d.newGps;
}

// ============================================================================================
// Format 13
// ============================================================================================

void PData::setTALVOOPVTOutputData(const P_TALVO_OPVTOutputDataPL &pl)
{
    // The scales are read from the parameter image at each call, so m_param must already point to
    // the parameters of the device that sent the package.
    const TPrmData &img = m_param->image;
    // Also counts the package, sets the status and ages the target angles, which is why none of
    // that appears below.
    setTALVOOrientSensorsOutputData(pl.orient, img.gyroScale, img.accScale, img.magScale);
    setInsPositionVelocity(pl.ins, heightScale());
    setGnssPositionVelocity(pl.gnss);
    current.msGps = pl.msGps;
    setGnssStatus(pl.gnssStatus);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
}

// The values come from d but the scales come from this object's parameter image. A record decodes
// back to the same values only with an object that holds the same scales.
void PData::setReverseTALVOOPVTOutputData(const P_Data &d, P_TALVO_OPVTOutputDataPL &pl) const
{
    const TPrmData &img = m_param->image;
    setReverseTALVOOrientSensorsOutputData(d, pl.orient, img.gyroScale, img.accScale, img.magScale);
    setReverseInsPositionVelocity(d, pl.ins, heightScale());
    setReverseGnssPositionVelocity(d, pl.gnss);
    pl.msGps = d.msGps;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// ============================================================================================
// Format 14: attitude and INS position only
// ============================================================================================

void PData::setTALVOMinOutputData(const P_TALVO_MinOutputDataPL &pl)
{
    // Counted here because this record has no orientation-and-sensor part whose decoder would do
    // it.
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    // The plain status decoder is used, without the magnetometer and accelerometer angles, since
    // this format brings no new sensor values to derive them from.
    set_USW_Vinp_Temper(pl.status);
    ageTargetAngles();
    setInsPositionVelocity(pl.ins, 100.0);
    current.msGps = pl.msGps;
    // One byte of the record fills both fields here, whereas format 11 composes gnssSolutionClass
    // from the position type. The encoder reads solnSVs alone.
    current.solnSVs = current.gnssSolutionClass = pl.solnSVs;
    current.gnssInfo2 = current.gnssInfo2Copy = pl.gnssInfo2;
    // No GNSS position in this format: the reference and the offsets use the GNSS fields as
    // they stand.
    finishNavigation(*this, false);
}

void PData::setReverseTALVOMinOutputData(const P_Data &d, P_TALVO_MinOutputDataPL &pl) const
{
    setReverseOrientationAngles(d, pl.angles);
    setReverse_USW_Vinp_Temper(d, pl.status);
    setReverseInsPositionVelocity(d, pl.ins, 100.0);
    pl.msGps = d.msGps;
    pl.solnSVs = d.solnSVs;
    // The record has room for one of the two values, and the copy is taken. After decoding this
    // format both are equal, but for data from format 11 they may differ and gnssInfo2 is then not
    // preserved.
    pl.gnssInfo2 = d.gnssInfo2Copy;
}

// ============================================================================================
// Format 24: attitude from the quaternion
// ============================================================================================

void PData::setTALVOQPVTOutputData(const P_TALVO_QPVTOutputDataPL &pl)
{
    // The blocks of an orientation sub-record are handled one by one here, because the quaternion
    // replaces the angles. Count, status and target ageing are therefore this decoder's own duty.
    ++current.packageCount;
    setQuaternionAttitude(pl.quaternion);
    decodeSensorsWithParamScales(pl.sensors);
    // Needs the quaternion attitude and the sensors of this package to be decoded already, so it
    // stays below both.
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    setInsPositionVelocity(pl.ins, heightScale());
    setGnssPositionVelocity(pl.gnss);
    current.msGps = pl.msGps;
    setGnssStatus(pl.gnssStatus);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
    // Called once per package, as in the other decoders. Here it comes after the navigation part,
    // while formats 13 and 29 reach it earlier, inside their orientation sub-record.
    ageTargetAngles();
}

void PData::setReverseTALVOQPVTOutputData(const P_Data &d, P_TALVO_QPVTOutputDataPL &pl) const
{
    setReverseQuaternionAngles(d, pl.quaternion);
    encodeSensorsWithParamScales(d, pl.sensors);
    setReverse_USW_Vinp_Temper(d, pl.status);
    setReverseInsPositionVelocity(d, pl.ins, heightScale());
    setReverseGnssPositionVelocity(d, pl.gnss);
    pl.msGps = d.msGps;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// ============================================================================================
// Format 29: format 13 with the GNSS heading
// ============================================================================================

void PData::setTALVOOPVT2AOutputData(const P_TALVO_OPVT2AOutputDataPL &pl)
{
    const TPrmData &img = m_param->image;
    setTALVOOrientSensorsOutputData(pl.orient, img.gyroScale, img.accScale, img.magScale);
    setInsPositionVelocity(pl.ins, heightScale());
    setGnssPositionVelocity(pl.gnss);
    current.msGps = pl.msGps;
    setGnssStatus(pl.gnssStatus);
    // The one block added to the format 13 sequence. It is decoded before finishNavigation, so the
    // closing step sees a complete package.
    setGnssHeading(pl.gnssHeading);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
}

void PData::setReverseTALVOOPVT2AOutputData(const P_Data &d, P_TALVO_OPVT2AOutputDataPL &pl) const
{
    const TPrmData &img = m_param->image;
    setReverseTALVOOrientSensorsOutputData(d, pl.orient, img.gyroScale, img.accScale, img.magScale);
    setReverseInsPositionVelocity(d, pl.ins, heightScale());
    setReverseGnssPositionVelocity(d, pl.gnss);
    pl.msGps = d.msGps;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseGnssHeading(d, pl.gnssHeading);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// ============================================================================================
// Format 30: high resolution with the GNSS heading
// ============================================================================================

void PData::setTALVOOPVT2AHROutputData(const P_TALVO_OPVT2AHROutputDataPL &pl)
{
    // Gyro and accelerometer scales are constants in the high-resolution records, and just the
    // magnetometer scale still comes from the parameters. The encoder repeats the same constants,
    // so a change has to be made in both.
    setTALVOOrientSensorsHROutputData(pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    // Takes heightScaleHr() and not heightScale(), in step with the high-resolution INS block; the
    // encoder does the same.
    setInsPositionVelocityHR(pl.ins, heightScaleHr());
    setGnssPositionVelocityHR(pl.gnss);
    current.msGps = pl.msGps;
    setGnssStatus(pl.gnssStatus);
    setGnssHeading(pl.gnssHeading);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
}

void PData::setReverseTALVOOPVT2AHROutputData(const P_Data &d, P_TALVO_OPVT2AHROutputDataPL &pl) const
{
    setReverseTALVOOrientSensorsHROutputData(d, pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    setReverseInsPositionVelocityHR(d, pl.ins, heightScaleHr());
    setReverseGnssPositionVelocityHR(d, pl.gnss);
    pl.msGps = d.msGps;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseGnssHeading(d, pl.gnssHeading);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// ============================================================================================
// Format 31: format 29 with the GPS week
// ============================================================================================

void PData::setTALVOOPVT2AWOutputData(const P_TALVO_OPVT2AWOutputDataPL &pl)
{
    const TPrmData &img = m_param->image;
    setTALVOOrientSensorsOutputData(pl.orient, img.gyroScale, img.accScale, img.magScale);
    setInsPositionVelocity(pl.ins, heightScale());
    setGnssPositionVelocity(pl.gnss);
    current.msGps = pl.msGps;
    // The week is assigned here and in the heave formats. The other decoders in this file do not
    // assign it themselves, so a value from an earlier package can remain in current.
    current.gpsWeek = pl.gpsWeek;
    setGnssStatus(pl.gnssStatus);
    setGnssHeading(pl.gnssHeading);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
}

void PData::setReverseTALVOOPVT2AWOutputData(const P_Data &d, P_TALVO_OPVT2AWOutputDataPL &pl) const
{
    const TPrmData &img = m_param->image;
    setReverseTALVOOrientSensorsOutputData(d, pl.orient, img.gyroScale, img.accScale, img.magScale);
    setReverseInsPositionVelocity(d, pl.ins, heightScale());
    setReverseGnssPositionVelocity(d, pl.gnss);
    pl.msGps = d.msGps;
    pl.gpsWeek = d.gpsWeek;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseGnssHeading(d, pl.gnssHeading);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// ============================================================================================
// Formats 32 and 37: high resolution with heave, surge and sway
// ============================================================================================

void PData::setTALVOOPVTHSSOutputData(const P_TALVO_OPVTHSSOutputDataPL &pl)
{
    setTALVOOrientSensorsHROutputData(pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    // The height scale is a fixed 1000 in the heave formats, where formats 30 and 36 call
    // heightScaleHr().
    setInsPositionVelocityHR(pl.ins, 1000.0);
    // Both scales come from functions of this object, not from the record, so the encoder must run
    // with the same settings to give back the same bytes.
    setHeaveSurgeSway(pl.hss, resolutionScale(), surgeScale());
    setGnssPositionVelocityHR(pl.gnss);
    current.msGps = pl.msGps;
    current.gpsWeek = pl.gpsWeek;
    setGnssStatus(pl.gnssStatus);
    setGnssHeading(pl.gnssHeading);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
}

void PData::setReverseTALVOOPVTHSSOutputData(const P_Data &d, P_TALVO_OPVTHSSOutputDataPL &pl) const
{
    setReverseTALVOOrientSensorsHROutputData(d, pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    setReverseInsPositionVelocityHR(d, pl.ins, 1000.0);
    setReverseHeaveSurgeSway(d, pl.hss, resolutionScale(), surgeScale());
    setReverseGnssPositionVelocityHR(d, pl.gnss);
    pl.msGps = d.msGps;
    pl.gpsWeek = d.gpsWeek;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseGnssHeading(d, pl.gnssHeading);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// Follows setTALVOOPVTHSSOutputData step by step; the difference is the orientation sub-record,
// whose angles have a resolution of 0.001. A change to the common blocks belongs in both decoders
// and both encoders.
void PData::setTALVOOPVTHSSHROutputData(const P_TALVO_OPVTHSSHROutputDataPL &pl)
{
    setTALVOOrientHRSensorsHROutputData(pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    setInsPositionVelocityHR(pl.ins, 1000.0);
    setHeaveSurgeSway(pl.hss, resolutionScale(), surgeScale());
    setGnssPositionVelocityHR(pl.gnss);
    current.msGps = pl.msGps;
    current.gpsWeek = pl.gpsWeek;
    setGnssStatus(pl.gnssStatus);
    setGnssHeading(pl.gnssHeading);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    finishNavigation(*this, true);
}

void PData::setReverseTALVOOPVTHSSHROutputData(const P_Data &d, P_TALVO_OPVTHSSHROutputDataPL &pl) const
{
    setReverseTALVOOrientHRSensorsHROutputData(d, pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    setReverseInsPositionVelocityHR(d, pl.ins, 1000.0);
    setReverseHeaveSurgeSway(d, pl.hss, resolutionScale(), surgeScale());
    setReverseGnssPositionVelocityHR(d, pl.gnss);
    pl.msGps = d.msGps;
    pl.gpsWeek = d.gpsWeek;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseGnssHeading(d, pl.gnssHeading);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
}

// ============================================================================================
// Format 36: high resolution with the aiding data
// ============================================================================================

void PData::setTALVOOPVTADOutputData(const P_TALVO_OPVTADOutputDataPL &pl)
{
    setTALVOOrientSensorsHROutputData(pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    setInsPositionVelocityHR(pl.ins, heightScaleHr());
    setGnssPositionVelocityHR(pl.gnss);
    current.msGps = pl.msGps;
    setGnssStatus(pl.gnssStatus);
    // This record carries the short form of the GNSS heading, so the short decoder and encoder
    // must be used as a pair; the other heading formats use the full block.
    setGnssHeadingShort(pl.gnssHeading);
    setBaro(pl.baro);
    current.newGps = pl.newGps;
    // Stored before finishNavigation, like the other blocks, so that the record is fully unpacked
    // when the derived values are computed.
    setAidingData(pl.aiding);
    finishNavigation(*this, true);
}

void PData::setReverseTALVOOPVTADOutputData(const P_Data &d, P_TALVO_OPVTADOutputDataPL &pl) const
{
    setReverseTALVOOrientSensorsHROutputData(d, pl.orient, 100000.0, 1000000.0, m_param->image.magScale);
    setReverseInsPositionVelocityHR(d, pl.ins, heightScaleHr());
    setReverseGnssPositionVelocityHR(d, pl.gnss);
    pl.msGps = d.msGps;
    setReverseGnssStatus(d, pl.gnssStatus);
    setReverseGnssHeadingShort(d, pl.gnssHeading);
    setReverseBaro(d, pl.baro);
    pl.newGps = d.newGps;
    // The aiding block closes the record's encoding. The offsets and GNSS velocity components that
    // the decoder derives have no field of their own here and are computed again on decoding.
    setReverseAidingData(d, pl.aiding);
}
