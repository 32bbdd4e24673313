#pragma once

// Payload records of the text-sentence output formats: TSS1 (19), TSS1 + "$HEHDT" (33), the
// Seatex group of six sentences (34), and the device's own "$PAPR" (18 short, 20 long),
// "$PAPS" (21) and "$PGAM" (28). The sentence parsers fill them from the text; the data model
// decodes them into P_Data and encodes them back for the session file. Packed, little-endian.

#include "decoding/payloads.h"

#include <QtGlobal>
#include <cstddef>

#pragma pack(push, 1)

// TSS1 record: accelerations, heave and attitude of the motion sensor.
struct P_TSS1_PL
{
    quint8 horAcc;      // 0.0383 m/s^2
    qint16 verAcc;      // 0.000625 m/s^2
    qint16 heave;       // cm
    qint16 roll;        // 0.01 deg
    qint16 pitch;       // 0.01 deg
};

// One heading sentence ("$HEHDT", "$GPHDT", "$GPHDM") or one heading of "$GPVTG"/"$GPVHW".
struct P_HeadingRecord
{
    quint16 heading;    // 0.01 deg
    quint8 letterFlag;  // 1 when the sentence carried its reference letter (T or M); not decoded
};
using P_HEHDT_PL = P_HeadingRecord;
using P_GPHDT_PL = P_HeadingRecord;
using P_TrueHeading = P_HeadingRecord;
using P_GPHDM_PL = P_HeadingRecord;
using P_MagneticHeading = P_HeadingRecord;

struct P_TSS1_HEHDT_PL
{
    P_TSS1_PL tss1;
    P_HEHDT_PL hehdt;
};

struct P_SpeedInKnotsKph
{
    qint32 knots;       // 0.01 kn
    qint32 kmh;         // 0.01 km/h
};

// Longitudinal and transverse speed with its status ("A" = valid); the status is not decoded.
struct P_LT_Speed
{
    quint8 status;
    qint32 longitudinal;    // 0.01 kn
    qint32 transverse;      // 0.01 kn
};

// "$GPVTG": track over ground (true, magnetic) and ground speed.
struct P_GPVTG_PL
{
    P_TrueHeading trueHeading;
    P_MagneticHeading magneticHeading;
    P_SpeedInKnotsKph speed;
};

// "$GPVHW": heading (true, magnetic) and speed through water.
struct P_GPVHW_PL
{
    P_TrueHeading trueHeading;
    P_MagneticHeading magneticHeading;
    P_SpeedInKnotsKph speed;
};

// "$GPVBW": speeds through water and over ground.
struct P_GPVBW_PL
{
    P_LT_Speed water;
    P_LT_Speed ground;
};

// "$PSXN": roll and pitch in radians, heave as sent.
struct P_Seatex_PL
{
    quint16 psxnValue1;
    quint16 psxnValue2;
    double roll;
    double pitch;
    double heave;
    qint32 psxnTimestamp;
};

struct P_SeatexCombined_PL
{
    P_Seatex_PL psxn;
    P_GPHDT_PL gphdt;
    P_GPHDM_PL gphdm;
    P_GPVTG_PL gpvtg;
    P_GPVBW_PL gpvbw;
    P_GPVHW_PL gpvhw;
};

// "$PAPR", short form (format 18).
struct P_Quillet_NMEA_PL
{
    qint32 height;      // nmeaHeight x height scale
    quint32 nmeaB;      // validity letter code: a 0, b 1, else 2
    P_NmeaOrientation orientation;
};

// "$PAPR", long form (format 20).
struct P_TALVO_NMEA_PL
{
    qint32 latitude;    // 1e-7 deg
    qint32 longitude;   // 1e-7 deg
    qint32 height;      // nmeaHeight x height scale
    quint32 nmeaB;
    P_NmeaOrientation orientation;
    quint32 timestamp;
};

// "$PAPS" (format 21): the long "$PAPR" fields and the inertial sensors.
struct P_INS_Sensors_NMEA_PL
{
    P_TALVO_NMEA_PL nav;
    qint32 gyro[3];     // 0.01 deg/s
    qint32 acc[3];      // 0.0001 g
};

// "$PGAM" (format 28): inertial-unit sensors, pressure and status.
struct P_IMU_NMEA_PL
{
    qint32 gyro[3];     // 0.01 deg/s
    qint32 acc[3];      // 0.0001 g
    qint32 mag[3];      // nT
    qint32 pressure;    // Pa
    quint32 timestamp;
    quint16 usw;
    qint16 vinp;        // 0.01 V
    qint16 temperature; // 0.1 deg C
};

#pragma pack(pop)

static_assert(sizeof(P_TSS1_PL) == 9);
static_assert(offsetof(P_TSS1_PL, verAcc) == 1);
static_assert(offsetof(P_TSS1_PL, heave) == 3);
static_assert(offsetof(P_TSS1_PL, roll) == 5);
static_assert(offsetof(P_TSS1_PL, pitch) == 7);
static_assert(sizeof(P_HeadingRecord) == 3);
static_assert(sizeof(P_TSS1_HEHDT_PL) == 12);
static_assert(offsetof(P_TSS1_HEHDT_PL, hehdt) == 9);
static_assert(sizeof(P_SpeedInKnotsKph) == 8);
static_assert(sizeof(P_LT_Speed) == 9);
static_assert(offsetof(P_LT_Speed, longitudinal) == 1);
static_assert(offsetof(P_LT_Speed, transverse) == 5);
static_assert(sizeof(P_GPVTG_PL) == 14);
static_assert(offsetof(P_GPVTG_PL, magneticHeading) == 3);
static_assert(offsetof(P_GPVTG_PL, speed) == 6);
static_assert(sizeof(P_GPVHW_PL) == 14);
static_assert(offsetof(P_GPVHW_PL, speed) == 6);
static_assert(sizeof(P_GPVBW_PL) == 18);
static_assert(offsetof(P_GPVBW_PL, ground) == 9);
static_assert(sizeof(P_Seatex_PL) == 32);
static_assert(offsetof(P_Seatex_PL, roll) == 4);
static_assert(offsetof(P_Seatex_PL, pitch) == 12);
static_assert(offsetof(P_Seatex_PL, heave) == 20);
static_assert(offsetof(P_Seatex_PL, psxnTimestamp) == 28);
static_assert(sizeof(P_SeatexCombined_PL) == 84);
static_assert(offsetof(P_SeatexCombined_PL, gphdt) == 32);
static_assert(offsetof(P_SeatexCombined_PL, gphdm) == 35);
static_assert(offsetof(P_SeatexCombined_PL, gpvtg) == 38);
static_assert(offsetof(P_SeatexCombined_PL, gpvbw) == 52);
static_assert(offsetof(P_SeatexCombined_PL, gpvhw) == 70);
static_assert(sizeof(P_Quillet_NMEA_PL) == 24);
static_assert(offsetof(P_Quillet_NMEA_PL, orientation) == 8);
static_assert(sizeof(P_TALVO_NMEA_PL) == 36);
static_assert(offsetof(P_TALVO_NMEA_PL, height) == 8);
static_assert(offsetof(P_TALVO_NMEA_PL, nmeaB) == 12);
static_assert(offsetof(P_TALVO_NMEA_PL, orientation) == 16);
static_assert(offsetof(P_TALVO_NMEA_PL, timestamp) == 32);
static_assert(sizeof(P_INS_Sensors_NMEA_PL) == 60);
static_assert(offsetof(P_INS_Sensors_NMEA_PL, gyro) == 36);
static_assert(offsetof(P_INS_Sensors_NMEA_PL, acc) == 48);
static_assert(sizeof(P_IMU_NMEA_PL) == 50);
static_assert(offsetof(P_IMU_NMEA_PL, mag) == 24);
static_assert(offsetof(P_IMU_NMEA_PL, pressure) == 36);
static_assert(offsetof(P_IMU_NMEA_PL, timestamp) == 40);
static_assert(offsetof(P_IMU_NMEA_PL, usw) == 44);
static_assert(offsetof(P_IMU_NMEA_PL, vinp) == 46);
static_assert(offsetof(P_IMU_NMEA_PL, temperature) == 48);
