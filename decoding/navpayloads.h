#pragma once

// Payload records of the navigation output formats (INS with GNSS receiver) and of the inertial
// measurement units, with the raw ADC record of the ADC-data run. Packed, little-endian, built
// from the shared sub-records and blocks of payloads.h; bytes in and out with payloadFromBytes /
// payloadToBytes.

#include "decoding/payloads.h"

#include <QByteArrayView>

#pragma pack(push, 1)

// ---- Orientation-and-sensor sub-records of the navigation formats ----------------------------

// Attitude, calibrated sensors (scales of the parameter set), status with device temperature.
struct P_TALVO_OrientSensorsOutputPL
{
    P_OrientationAngles angles;
    P_GyroAccMagSensors sensors;
    P_USW_Vinp_Temper status;
};

// Attitude, high-resolution gyro and accelerometer, magnetometer by the parameter scale.
struct P_TALVO_OrientSensorsHROutputPL
{
    P_OrientationAngles angles;
    P_GyroAccMagHRSensors sensors;
    P_USW_Vinp_Temper status;
};

// High-resolution attitude (0.001 deg) and high-resolution sensors.
struct P_TALVO_OrientHRSensorsHROutputPL
{
    quint32 heading;
    qint32 pitch;
    qint32 roll;
    P_GyroAccMagHRSensors sensors;
    P_USW_Vinp_Temper status;
};

// ---- Navigation formats ----------------------------------------------------------------------

// Format 11: full output with raw sensors, GNSS solution with RMS and the receiver's raw status.
struct P_TALVO_SensorsOutputDataPL
{
    P_FullOutputDataPl full;
    qint32 gnssLatitude;    // 1e-7 deg
    qint32 gnssLongitude;
    qint32 gnssHeight;      // 0.01 m
    quint16 gnssRms[3];     // 0.001 m: latitude, longitude, height
    qint32 horSpeed;        // 0.01 m/s
    quint16 trackGround;    // 0.01 deg
    qint32 verSpeed;        // 0.01 m/s
    quint32 msGps;
    quint8 solnSVs;
    quint8 statusA;
    quint8 positionType;    // the receiver's position-type code
    quint8 gnssInfo2;
    quint8 gnssInfo2Copy;
    quint8 statusB[2];
    quint8 info1Bits;
    quint8 extStatus;
    quint8 signalsUsed;
    quint16 latency;
    quint16 up;             // raw pressure word of the barometric sensor
    quint16 ut;             // raw temperature word
    quint8 newGps;
    quint8 unused;
};

// Format 12: full output (the shot word carries the magnetic declination), INS and GNSS.
struct P_TALVO_FullOutputDataPL
{
    P_FullOutputDataPl full;
    P_InsPositionVelocity ins;      // height in 0.01 m
    P_GnssPositionVelocity gnss;
    quint32 msGps;
    P_GnssStatus gnssStatus;
    quint16 up;
    quint16 ut;
    quint8 newGps;
};

// Format 13.
struct P_TALVO_OPVTOutputDataPL
{
    P_TALVO_OrientSensorsOutputPL orient;
    P_InsPositionVelocity ins;      // height by the height scale
    P_GnssPositionVelocity gnss;
    quint32 msGps;
    P_GnssStatus gnssStatus;
    P_Baro baro;
    quint8 newGps;
};

// Format 14: attitude, status and INS position only.
struct P_TALVO_MinOutputDataPL
{
    P_OrientationAngles angles;
    P_USW_Vinp_Temper status;
    P_InsPositionVelocity ins;      // height in 0.01 m
    quint32 msGps;
    quint8 solnSVs;
    quint8 gnssInfo2;
};

// Format 24: attitude from the quaternion.
struct P_TALVO_QPVTOutputDataPL
{
    P_QuaternionAngles quaternion;
    P_GyroAccMagSensors sensors;
    P_USW_Vinp_Temper status;
    P_InsPositionVelocity ins;      // height by the height scale
    P_GnssPositionVelocity gnss;
    quint32 msGps;
    P_GnssStatus gnssStatus;
    P_Baro baro;
    quint8 newGps;
};

// Format 29: format 13 with the GNSS heading.
struct P_TALVO_OPVT2AOutputDataPL
{
    P_TALVO_OrientSensorsOutputPL orient;
    P_InsPositionVelocity ins;      // height by the height scale
    P_GnssPositionVelocity gnss;
    quint32 msGps;
    P_GnssStatus gnssStatus;
    P_GnssHeading gnssHeading;
    P_Baro baro;
    quint8 newGps;
};

// Format 30: high-resolution sensors and positions with the GNSS heading.
struct P_TALVO_OPVT2AHROutputDataPL
{
    P_TALVO_OrientSensorsHROutputPL orient;
    P_InsPositionVelocityHR ins;    // height by the high-resolution height scale
    P_GnssPositionVelocityHR gnss;
    quint32 msGps;
    P_GnssStatus gnssStatus;
    P_GnssHeading gnssHeading;
    P_Baro baro;
    quint8 newGps;
};

// Format 31: format 29 with the GPS week.
struct P_TALVO_OPVT2AWOutputDataPL
{
    P_TALVO_OrientSensorsOutputPL orient;
    P_InsPositionVelocity ins;      // height by the height scale
    P_GnssPositionVelocity gnss;
    quint32 msGps;
    quint16 gpsWeek;
    P_GnssStatus gnssStatus;
    P_GnssHeading gnssHeading;
    P_Baro baro;
    quint8 newGps;
};

// Format 32: high resolution with heave, surge and sway.
struct P_TALVO_OPVTHSSOutputDataPL
{
    P_TALVO_OrientSensorsHROutputPL orient;
    P_InsPositionVelocityHR ins;    // height in 0.001 m
    P_HeaveSurgeSway hss;
    P_GnssPositionVelocityHR gnss;
    quint32 msGps;
    quint16 gpsWeek;
    P_GnssStatus gnssStatus;
    P_GnssHeading gnssHeading;
    P_Baro baro;
    quint8 newGps;
};

// Format 37: format 32 with the high-resolution attitude.
struct P_TALVO_OPVTHSSHROutputDataPL
{
    P_TALVO_OrientHRSensorsHROutputPL orient;
    P_InsPositionVelocityHR ins;    // height in 0.001 m
    P_HeaveSurgeSway hss;
    P_GnssPositionVelocityHR gnss;
    quint32 msGps;
    quint16 gpsWeek;
    P_GnssStatus gnssStatus;
    P_GnssHeading gnssHeading;
    P_Baro baro;
    quint8 newGps;
};

// Format 36: high resolution with the short GNSS heading and the aiding data.
struct P_TALVO_OPVTADOutputDataPL
{
    P_TALVO_OrientSensorsHROutputPL orient;
    P_InsPositionVelocityHR ins;    // height by the high-resolution height scale
    P_GnssPositionVelocityHR gnss;
    quint32 msGps;
    P_GnssStatus gnssStatus;
    P_GnssHeadingShort gnssHeading;
    P_Baro baro;
    quint8 newGps;
    P_AidingData aiding;
};

// ---- Inertial-unit formats ----------------------------------------------------------------------

// Format 26: raw ADC counts, barometer words, shock and the status words with sub-frame word.
struct P_IMU_ADC_DataPl
{
    qint16 gyroRaw[3];
    qint16 accRaw[3];
    qint16 magRaw[3];
    quint16 up;
    quint16 ut;
    quint16 shock;
    P_USW_Vdd_Utermo status;
};

// Format 27: calibrated sensors (scales of the parameter set) and the pressure in 2 Pa.
struct P_IMUClbDataPl
{
    P_GyroAccMagSensors sensors;
    quint16 pressure;
    quint16 shock;
    quint16 shot;
    P_USW_Vinp_Temper status;
};

// Format 35: high-resolution gyro and accelerometer, no magnetometer.
struct P_IMU_GA_DataPl
{
    P_GyroAccHRSensors sensors;     // gyro / 100000, acc / 1000000
    quint16 shock;
    P_USW_Vinp_Temper status;
};

// The ADC-data run's record, also the record of the ".dat" session file.
struct P_RunAdcDataPl
{
    qint16 gyroRaw[3];
    qint16 accRaw[3];
    qint16 magRaw[3];
    qint16 temperature;
    quint16 subFrame;
};

#pragma pack(pop)

static_assert(sizeof(P_TALVO_OrientSensorsOutputPL) == 30);
static_assert(offsetof(P_TALVO_OrientSensorsOutputPL, status) == 24);
static_assert(sizeof(P_TALVO_OrientSensorsHROutputPL) == 42);
static_assert(offsetof(P_TALVO_OrientSensorsHROutputPL, status) == 36);
static_assert(sizeof(P_TALVO_OrientHRSensorsHROutputPL) == 48);
static_assert(offsetof(P_TALVO_OrientHRSensorsHROutputPL, sensors) == 12);
static_assert(offsetof(P_TALVO_OrientHRSensorsHROutputPL, status) == 42);

static_assert(sizeof(P_TALVO_SensorsOutputDataPL) == 84);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, gnssLatitude) == 34);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, gnssRms) == 46);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, horSpeed) == 52);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, trackGround) == 56);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, verSpeed) == 58);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, msGps) == 62);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, solnSVs) == 66);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, positionType) == 68);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, statusB) == 71);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, info1Bits) == 73);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, latency) == 76);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, up) == 78);
static_assert(offsetof(P_TALVO_SensorsOutputDataPL, newGps) == 82);

static_assert(sizeof(P_TALVO_FullOutputDataPL) == 94);
static_assert(offsetof(P_TALVO_FullOutputDataPL, ins) == 34);
static_assert(offsetof(P_TALVO_FullOutputDataPL, gnss) == 58);
static_assert(offsetof(P_TALVO_FullOutputDataPL, msGps) == 80);
static_assert(offsetof(P_TALVO_FullOutputDataPL, gnssStatus) == 84);
static_assert(offsetof(P_TALVO_FullOutputDataPL, up) == 89);
static_assert(offsetof(P_TALVO_FullOutputDataPL, newGps) == 93);

static_assert(sizeof(P_TALVO_OPVTOutputDataPL) == 92);
static_assert(offsetof(P_TALVO_OPVTOutputDataPL, ins) == 30);
static_assert(offsetof(P_TALVO_OPVTOutputDataPL, gnss) == 54);
static_assert(offsetof(P_TALVO_OPVTOutputDataPL, msGps) == 76);
static_assert(offsetof(P_TALVO_OPVTOutputDataPL, gnssStatus) == 80);
static_assert(offsetof(P_TALVO_OPVTOutputDataPL, baro) == 85);
static_assert(offsetof(P_TALVO_OPVTOutputDataPL, newGps) == 91);

static_assert(sizeof(P_TALVO_MinOutputDataPL) == 42);
static_assert(offsetof(P_TALVO_MinOutputDataPL, ins) == 12);
static_assert(offsetof(P_TALVO_MinOutputDataPL, msGps) == 36);
static_assert(offsetof(P_TALVO_MinOutputDataPL, solnSVs) == 40);

static_assert(sizeof(P_TALVO_QPVTOutputDataPL) == 94);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, sensors) == 8);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, status) == 26);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, ins) == 32);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, gnss) == 56);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, msGps) == 78);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, gnssStatus) == 82);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, baro) == 87);
static_assert(offsetof(P_TALVO_QPVTOutputDataPL, newGps) == 93);

static_assert(sizeof(P_TALVO_OPVT2AOutputDataPL) == 101);
static_assert(offsetof(P_TALVO_OPVT2AOutputDataPL, gnssHeading) == 85);
static_assert(offsetof(P_TALVO_OPVT2AOutputDataPL, baro) == 94);
static_assert(offsetof(P_TALVO_OPVT2AOutputDataPL, newGps) == 100);

static_assert(sizeof(P_TALVO_OPVT2AHROutputDataPL) == 129);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, ins) == 42);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, gnss) == 74);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, msGps) == 104);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, gnssStatus) == 108);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, gnssHeading) == 113);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, baro) == 122);
static_assert(offsetof(P_TALVO_OPVT2AHROutputDataPL, newGps) == 128);

static_assert(sizeof(P_TALVO_OPVT2AWOutputDataPL) == 103);
static_assert(offsetof(P_TALVO_OPVT2AWOutputDataPL, gpsWeek) == 80);
static_assert(offsetof(P_TALVO_OPVT2AWOutputDataPL, gnssStatus) == 82);
static_assert(offsetof(P_TALVO_OPVT2AWOutputDataPL, gnssHeading) == 87);
static_assert(offsetof(P_TALVO_OPVT2AWOutputDataPL, baro) == 96);
static_assert(offsetof(P_TALVO_OPVT2AWOutputDataPL, newGps) == 102);

static_assert(sizeof(P_TALVO_OPVTHSSOutputDataPL) == 145);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, ins) == 42);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, hss) == 74);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, gnss) == 88);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, msGps) == 118);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, gpsWeek) == 122);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, gnssStatus) == 124);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, gnssHeading) == 129);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, baro) == 138);
static_assert(offsetof(P_TALVO_OPVTHSSOutputDataPL, newGps) == 144);

static_assert(sizeof(P_TALVO_OPVTHSSHROutputDataPL) == 151);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, ins) == 48);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, hss) == 80);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, gnss) == 94);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, msGps) == 124);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, gpsWeek) == 128);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, gnssStatus) == 130);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, gnssHeading) == 135);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, baro) == 144);
static_assert(offsetof(P_TALVO_OPVTHSSHROutputDataPL, newGps) == 150);

static_assert(sizeof(P_TALVO_OPVTADOutputDataPL) == 177);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, ins) == 42);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, gnss) == 74);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, msGps) == 104);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, gnssStatus) == 108);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, gnssHeading) == 113);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, baro) == 118);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, newGps) == 124);
static_assert(offsetof(P_TALVO_OPVTADOutputDataPL, aiding) == 125);

static_assert(sizeof(P_IMU_ADC_DataPl) == 30);
static_assert(offsetof(P_IMU_ADC_DataPl, up) == 18);
static_assert(offsetof(P_IMU_ADC_DataPl, shock) == 22);
static_assert(offsetof(P_IMU_ADC_DataPl, status) == 24);
static_assert(sizeof(P_IMUClbDataPl) == 30);
static_assert(offsetof(P_IMUClbDataPl, pressure) == 18);
static_assert(offsetof(P_IMUClbDataPl, shot) == 22);
static_assert(offsetof(P_IMUClbDataPl, status) == 24);
static_assert(sizeof(P_IMU_GA_DataPl) == 32);
static_assert(offsetof(P_IMU_GA_DataPl, shock) == 24);
static_assert(offsetof(P_IMU_GA_DataPl, status) == 26);
static_assert(sizeof(P_RunAdcDataPl) == 22);
static_assert(offsetof(P_RunAdcDataPl, temperature) == 18);
static_assert(offsetof(P_RunAdcDataPl, subFrame) == 20);

// Checks of the inertial-unit data packages (the whole package, from 0xAA 0x55): true when the
// package has at least the format's length N (38 for formats 26 and 27, 40 for format 35) and
// the byte sum of bytes 2 to N-3 equals the 16-bit little-endian value in bytes N-2 and N-1;
// then the payload from byte 6 is copied into the record. Bytes beyond N are ignored. On false
// the record is left as it was.
bool unpackImuAdcPackage(QByteArrayView package, P_IMU_ADC_DataPl &record);
bool unpackImuClbPackage(QByteArrayView package, P_IMUClbDataPl &record);
bool unpackImuGaPackage(QByteArrayView package, P_IMU_GA_DataPl &record);
