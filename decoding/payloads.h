#pragma once

// Payload records of the device's data packages: packed, little-endian, no padding. Each
// output data format delivers one record per sample; the format records are assembled from
// the shared sub-records and blocks below. Bytes go in and out with memcpy (fromBytes/toBytes).

#include <QtGlobal>
#include <QByteArray>
#include <cstddef>
#include <cstring>
#include <type_traits>

#pragma pack(push, 1)

// ---- Sub-records -------------------------------------------------------------------------

// Standard-resolution angles in 0.01 degree; the heading is read unsigned.
struct P_OrientationAngles
{
    quint16 heading;
    qint16 pitch;
    qint16 roll;
};

// Quaternion components q0..q3 in 0.0001.
struct P_QuaternionAngles
{
    qint16 q[4];
};

// Gyro, accelerometer and magnetometer words (raw counts or calibrated by the sensor scales).
struct P_GyroAccMagSensors
{
    qint16 gyro[3];
    qint16 acc[3];
    qint16 mag[3];
};

struct P_GyroAccHRSensors
{
    qint32 gyro[3];
    qint32 acc[3];
};

struct P_GyroAccMagHRSensors
{
    qint32 gyro[3];
    qint32 acc[3];
    qint16 mag[3];
};

struct P_ShockShot
{
    quint16 shock;
    quint16 shot;
};

// Status word, supply word and the multiplexed sub-frame (thermo) word.
struct P_USW_Vdd_Utermo
{
    quint16 usw;
    quint16 supply;
    quint16 subFrame;
};

// Status word, supply word and one device temperature in 0.1 deg C.
struct P_USW_Vinp_Temper
{
    quint16 usw;
    quint16 supply;
    qint16 temperature;
};

// ---- Blocks shared by the format records ---------------------------------------------------

struct P_InsPositionVelocity
{
    qint32 latitude;    // 1e-7 deg
    qint32 longitude;   // 1e-7 deg
    qint32 height;      // 0.01 m, or by the height scale
    qint32 vEast;       // 0.01 m/s
    qint32 vNorth;
    qint32 vUp;
};

struct P_InsPositionVelocityHR
{
    qint64 latitude;    // 1e-9 deg
    qint64 longitude;
    qint32 height;      // 0.001 m, or by the high-resolution height scale
    qint32 vEast;       // 0.01 m/s
    qint32 vNorth;
    qint32 vUp;
};

struct P_GnssPositionVelocity
{
    qint32 latitude;    // 1e-7 deg
    qint32 longitude;
    qint32 height;      // 0.01 m
    qint32 horSpeed;    // 0.01 m/s
    quint16 trackGround;// 0.01 deg
    qint32 verSpeed;    // 0.01 m/s
};

struct P_GnssPositionVelocityHR
{
    qint64 latitude;    // 1e-9 deg
    qint64 longitude;
    qint32 height;      // 0.001 m
    qint32 horSpeed;
    quint16 trackGround;
    qint32 verSpeed;
};

struct P_GnssStatus
{
    quint8 solnSVs;
    quint8 gnssInfo1;
    quint8 gnssInfo2;
    quint16 latency;
};

struct P_GnssHeading
{
    quint8 anglesPosType;
    quint16 heading;    // 0.01 deg
    quint16 latencyHead;
    quint16 latencyPos;
    quint16 latencyVel;
};

// The first three fields of P_GnssHeading, as the aiding navigation format carries them.
struct P_GnssHeadingShort
{
    quint8 anglesPosType;
    quint16 heading;
    quint16 latencyHead;
};

struct P_Baro
{
    quint16 pressure;   // 2 Pa, or 0.01 m of significant wave height
    qint32 height;      // 0.01 m
};

struct P_HeaveSurgeSway
{
    qint32 heave;       // by the heave scale
    qint16 surge;       // by the surge scale
    qint16 sway;
    qint16 vHeave;      // 0.01 m/s
    qint16 vSurge;
    qint16 vSway;
};

struct P_NmeaOrientation
{
    quint16 heading;    // 0.01 deg
    qint16 pitch;
    qint16 roll;
    quint8 unused[4];
    quint16 usw;
    qint16 vinp;        // 0.01 V
    qint16 temperature; // 0.1 deg C
};

struct P_AidingData
{
    qint32 odometer;        // 0.001 m
    quint16 airSpeed;       // 0.01 kt
    qint16 northWind;
    qint16 eastWind;
    quint16 northWindStd;
    quint16 eastWindStd;
    qint32 extLatitude;     // 1e-7 deg
    qint32 extLongitude;
    qint32 extAltitude;     // 0.001 m
    quint16 extLatitudeStd; // 0.01 m
    quint16 extLongitudeStd;
    quint16 extAltitudeStd;
    quint16 extLatency;     // 0.001 s
    qint32 locLatitude;     // 1e-7 deg
    qint32 locLongitude;
    qint32 locAltitude;     // 0.001 m
    qint16 dopplerShift;    // 0.01
    quint16 dopplerShiftStd;
    quint16 newAidingData;
};

// ---- Orientation output formats ----------------------------------------------------------

// Format 0: attitude, raw sensor counts, shock, shot and the status words with sub-frame word.
struct P_FullOutputDataPl
{
    P_OrientationAngles angles;
    qint16 gyroRaw[3];
    qint16 accRaw[3];
    qint16 magRaw[3];
    quint16 shock;
    quint16 shot;
    P_USW_Vdd_Utermo status;
};

// Format 2: attitude as sent and the quaternion.
struct P_QuaternionOfOrientationPl
{
    P_OrientationAngles angles;
    P_QuaternionAngles quaternion;
    quint16 shock;
    quint16 shot;
    quint8 unused[10];
    P_USW_Vinp_Temper status;
};

// Format 3: attitude and calibrated sensors (scales of the parameter set).
struct P_OrientSensorsOutputCPl
{
    P_OrientationAngles angles;
    P_GyroAccMagSensors sensors;
    quint16 shock;
    quint16 shot;
    P_USW_Vinp_Temper status;
};

// Format 6: the short main record.
struct P_MainDataPl
{
    P_OrientationAngles angles;
    quint8 unused[4];
    P_USW_Vinp_Temper status;
};

// Format 15.
struct P_Quillet_FullOutputDataPL
{
    P_FullOutputDataPl full;
    P_HeaveSurgeSway hss;
    quint16 up;
    quint16 ut;
};

// Format 16.
struct P_Quillet_CalibrOutputDataPL
{
    P_OrientSensorsOutputCPl orient;
    P_HeaveSurgeSway hss;
    P_Baro baro;
};

// Format 17.
struct P_Quillet_MinOutputDataPL
{
    P_OrientationAngles angles;
    P_GyroAccMagSensors sensors;
    qint32 height;      // nmeaHeight by the height scale
    P_USW_Vinp_Temper status;
};

// Format 25: attitude from the quaternion.
struct P_Quillet_QuaterOutputDataPL
{
    P_QuaternionAngles quaternion;
    P_GyroAccMagSensors sensors;
    quint16 shock;
    quint16 shot;
    P_USW_Vinp_Temper status;
    P_HeaveSurgeSway hss;
    P_Baro baro;
};

// High-resolution attitude (0.001 deg) with high-resolution gyro and accelerometer.
struct P_OrientHRSensorsHROutputCPl
{
    quint32 heading;
    qint32 pitch;
    qint32 roll;
    P_GyroAccMagHRSensors sensors;   // gyro / 100000, acc / 1000000, mag x magScale
    quint16 shock;
    quint16 shot;
    P_USW_Vinp_Temper status;
};

// Format 38.
struct P_Quillet_CalibrHROutputDataPL
{
    P_OrientHRSensorsHROutputCPl orient;
    P_HeaveSurgeSway hss;
    P_Baro baro;
};

// Reply to the built-in test: temperature in 0.01 deg C, then two status bytes.
struct P_GetBitPl
{
    qint16 temperature;
    quint8 status[2];
};

#pragma pack(pop)

static_assert(sizeof(P_OrientationAngles) == 6);
static_assert(sizeof(P_QuaternionAngles) == 8);
static_assert(sizeof(P_GyroAccMagSensors) == 18);
static_assert(sizeof(P_GyroAccHRSensors) == 24);
static_assert(sizeof(P_GyroAccMagHRSensors) == 30);
static_assert(sizeof(P_ShockShot) == 4);
static_assert(sizeof(P_USW_Vdd_Utermo) == 6);
static_assert(sizeof(P_USW_Vinp_Temper) == 6);
static_assert(sizeof(P_InsPositionVelocity) == 24);
static_assert(sizeof(P_InsPositionVelocityHR) == 32);
static_assert(sizeof(P_GnssPositionVelocity) == 22);
static_assert(offsetof(P_GnssPositionVelocity, verSpeed) == 18);
static_assert(sizeof(P_GnssPositionVelocityHR) == 30);
static_assert(offsetof(P_GnssPositionVelocityHR, verSpeed) == 26);
static_assert(sizeof(P_GnssStatus) == 5);
static_assert(sizeof(P_GnssHeading) == 9);
static_assert(sizeof(P_GnssHeadingShort) == 5);
static_assert(sizeof(P_Baro) == 6);
static_assert(sizeof(P_HeaveSurgeSway) == 14);
static_assert(sizeof(P_NmeaOrientation) == 16);
static_assert(offsetof(P_NmeaOrientation, usw) == 10);
static_assert(sizeof(P_AidingData) == 52);
static_assert(offsetof(P_AidingData, extLatitudeStd) == 26);
static_assert(offsetof(P_AidingData, locLatitude) == 34);
static_assert(offsetof(P_AidingData, newAidingData) == 50);

static_assert(sizeof(P_FullOutputDataPl) == 34);
static_assert(offsetof(P_FullOutputDataPl, shock) == 24);
static_assert(offsetof(P_FullOutputDataPl, status) == 28);
static_assert(sizeof(P_QuaternionOfOrientationPl) == 34);
static_assert(offsetof(P_QuaternionOfOrientationPl, status) == 28);
static_assert(sizeof(P_OrientSensorsOutputCPl) == 34);
static_assert(offsetof(P_OrientSensorsOutputCPl, status) == 28);
static_assert(sizeof(P_MainDataPl) == 16);
static_assert(offsetof(P_MainDataPl, status) == 10);
static_assert(sizeof(P_Quillet_FullOutputDataPL) == 52);
static_assert(offsetof(P_Quillet_FullOutputDataPL, up) == 48);
static_assert(sizeof(P_Quillet_CalibrOutputDataPL) == 54);
static_assert(offsetof(P_Quillet_CalibrOutputDataPL, baro) == 48);
static_assert(sizeof(P_Quillet_MinOutputDataPL) == 34);
static_assert(offsetof(P_Quillet_MinOutputDataPL, height) == 24);
static_assert(sizeof(P_Quillet_QuaterOutputDataPL) == 56);
static_assert(offsetof(P_Quillet_QuaterOutputDataPL, status) == 30);
static_assert(offsetof(P_Quillet_QuaterOutputDataPL, hss) == 36);
static_assert(offsetof(P_Quillet_QuaterOutputDataPL, baro) == 50);
static_assert(sizeof(P_OrientHRSensorsHROutputCPl) == 52);
static_assert(offsetof(P_OrientHRSensorsHROutputCPl, shock) == 42);
static_assert(offsetof(P_OrientHRSensorsHROutputCPl, status) == 46);
static_assert(sizeof(P_Quillet_CalibrHROutputDataPL) == 72);
static_assert(offsetof(P_Quillet_CalibrHROutputDataPL, baro) == 66);
static_assert(sizeof(P_GetBitPl) == 4);

// Bytes in and out of a payload record. fromBytes needs at least sizeof(T) bytes; a shorter
// array gives false and leaves the record untouched.
template <typename T>
bool payloadFromBytes(const QByteArray &bytes, T &record, qsizetype offset = 0)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (offset < 0 || bytes.size() - offset < qsizetype(sizeof(T)))
        return false;
    std::memcpy(&record, bytes.constData() + offset, sizeof(T));
    return true;
}

template <typename T>
QByteArray payloadToBytes(const T &record)
{
    static_assert(std::is_trivially_copyable_v<T>);
    QByteArray bytes(qsizetype(sizeof(T)), Qt::Uninitialized);
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}
