#pragma once

// P_Data: the engineering-unit record of one device sample. One flat, packed, little-endian
// value record that holds everything any output data format can deliver plus the run's
// bookkeeping. Decoders write only what their format carries; every other field keeps its
// last value (zero after PData::reset()).

#include <QtGlobal>
#include <QMetaType>
#include <cstddef>
#include <type_traits>

#pragma pack(push, 1)
struct P_Data
{
    // Run state and counters
    quint8 running;             // 1 while a device output run or a replay is in progress
    quint8 replaying;           // 1 while the session replay drives the data model
    quint8 autoStarted;         // 1 when the run joined a stream already running
    quint8 reserved0[2];
    quint32 packageCount;       // data packages decoded since the last reset
    quint32 skipCount;          // package reader's skip count, copied by the kernel
    quint32 recordCount;        // records appended to the session file
    quint8 begsetReceived;      // 1 once the run's initial-alignment record was taken

    // Attitude (degrees)
    double heading;
    double pitch;
    double roll;
    double accMagHeading;
    double accMagPitch;
    double accMagRoll;
    double quaternion[4];       // q0..q3 in the order received ("Lk0".."Lk3")

    // Inertial sensors
    qint32 gyroRaw[3];
    double gyro[3];             // deg/s
    qint32 accRaw[3];
    double acc[3];              // g
    qint32 magRaw[3];
    double magScaled[3];        // after thermal bias and scale, sensor axes
    double magScaledOutputAxes[3];
    double magIronCorrected[3]; // after hard- and soft-iron correction, sensor axes
    double mag[3];              // nT
    double magAbs;              // |mag|, NaN components counted as 0
    quint8 reserved1;
    quint16 shock;
    quint16 shot;

    // Status words
    quint16 usw;
    quint8 uswHigh;
    quint8 uswLow;
    quint8 deviceMode;          // 0 READINESS, 1 AWAKE, 2 SLEEP
    quint32 supplyWord;
    quint8 supplyKind;
    double supplyVoltage;       // V
    double vinp;                // V
    double vdd;                 // V
    quint8 subFrameIndex;
    qint32 thermoWords[9];
    qint32 lastSubFrameWord;
    quint8 subFrameMask;        // bit k: sub-frame k has arrived; 127 = all seven
    quint8 previousSubFrameMask;
    double temperatures[9];     // deg C: gyro X,Y,Z, acc X,Y,Z, mag X,Y,Z
    qint32 adcTemperature;

    // Target angles
    quint32 targetAge;
    double targetHeading;       // 1000 = none
    double targetPitch;
    double targetRoll;

    // Navigation
    quint8 newGps;
    double refGnssPosition[3];
    double refInsPosition[3];
    double latitude;
    double longitude;
    double height;
    double vEast;
    double vNorth;
    double vUp;
    double gnssLatitude;
    double gnssLongitude;
    double gnssHeight;
    double gnssRms[3];
    double horSpeed;
    double trackGround;
    double verSpeed;
    quint32 msGps;
    quint16 gpsWeek;
    quint8 solnSVs;
    quint8 gnssInfo1;
    quint8 gnssInfo1Unpacked;
    quint8 gnssSolutionClass;
    quint8 gnssInfo1Copy;
    quint8 gnssStatusA;
    quint8 gnssPositionType;
    quint8 gnssInfo2;
    quint8 gnssInfo2Copy;
    quint8 gnssStatusB[2];
    quint8 gnssInfo1Bits;
    quint8 gnssExtStatus;
    quint8 gnssSignals;
    quint16 gnssLatency;
    quint16 up;
    quint16 ut;
    double gnssOffset[3];       // north, east, up (m)
    double insOffset[3];
    double gnssVEast;
    double gnssVNorth;
    double gnssVUp;

    // Barometer and motion
    double baroTemperature;
    double pressure;            // Pa (significant wave height in m with Hs_wave 1)
    double baroHeight;
    double heave;
    double surge;
    double sway;
    double vHeave;
    double vSurge;
    double vSway;
    double nmeaHeight;
    quint32 nmeaB;
    double horAcc;
    double verAcc;
    double seaLevelPressure;
    quint32 timestamp;
    double mdec;
    quint32 anglesPosType;
    double gnssHeading;
    quint16 latencyHead;
    quint16 latencyPos;
    quint16 latencyVel;
    quint16 psxnValue1;
    quint16 psxnValue2;
    quint32 psxnTimestamp;
    double magneticHeading;
    double groundSpeedKnots;
    double groundSpeedKmh;
    double waterSpeedKnots;
    double waterSpeedKmh;
    double groundSpeedLong;
    double groundSpeedTrans;
    double waterSpeedLong;
    double waterSpeedTrans;

    // Aiding data
    double odometer;
    float airSpeed;
    float northWind;
    float eastWind;
    float northWindStd;
    float eastWindStd;
    double extLatitude;
    double extLongitude;
    double extAltitude;
    float extLatitudeStd;
    float extLongitudeStd;
    float extAltitudeStd;
    float extLatency;
    double locLatitude;
    double locLongitude;
    double locAltitude;
    float dopplerShift;
    float dopplerShiftStd;
    quint16 newAidingData;
};
#pragma pack(pop)

static_assert(sizeof(P_Data) == 1059, "P_Data is a 1059-byte record");
static_assert(std::is_trivially_copyable_v<P_Data> && std::is_standard_layout_v<P_Data>);
// Offsets that the converter, the calibration and the views rely on.
static_assert(offsetof(P_Data, packageCount) == 5);
static_assert(offsetof(P_Data, begsetReceived) == 17);
static_assert(offsetof(P_Data, heading) == 18);
static_assert(offsetof(P_Data, quaternion) == 66);
static_assert(offsetof(P_Data, gyroRaw) == 98);
static_assert(offsetof(P_Data, gyro) == 110);
static_assert(offsetof(P_Data, accRaw) == 134);
static_assert(offsetof(P_Data, acc) == 146);
static_assert(offsetof(P_Data, magRaw) == 170);
static_assert(offsetof(P_Data, magScaledOutputAxes) == 206);
static_assert(offsetof(P_Data, mag) == 254);
static_assert(offsetof(P_Data, shock) == 287);
static_assert(offsetof(P_Data, usw) == 291);
static_assert(offsetof(P_Data, supplyVoltage) == 301);
static_assert(offsetof(P_Data, vinp) == 309);
static_assert(offsetof(P_Data, lastSubFrameWord) == 362);
static_assert(offsetof(P_Data, subFrameMask) == 366);
static_assert(offsetof(P_Data, temperatures) == 368);
static_assert(offsetof(P_Data, adcTemperature) == 440);
static_assert(offsetof(P_Data, newGps) == 472);
static_assert(offsetof(P_Data, latitude) == 521);
static_assert(offsetof(P_Data, gnssLatitude) == 569);
static_assert(offsetof(P_Data, msGps) == 641);
static_assert(offsetof(P_Data, gnssLatency) == 661);
static_assert(offsetof(P_Data, up) == 663);
static_assert(offsetof(P_Data, pressure) == 747);
static_assert(offsetof(P_Data, heave) == 763);
static_assert(offsetof(P_Data, nmeaHeight) == 811);
static_assert(offsetof(P_Data, timestamp) == 847);
static_assert(offsetof(P_Data, mdec) == 851);
static_assert(offsetof(P_Data, anglesPosType) == 859);
static_assert(offsetof(P_Data, psxnTimestamp) == 881);
static_assert(offsetof(P_Data, odometer) == 957);
static_assert(offsetof(P_Data, extLatitude) == 985);
static_assert(offsetof(P_Data, locLatitude) == 1025);
static_assert(offsetof(P_Data, dopplerShift) == 1049);
static_assert(offsetof(P_Data, newAidingData) == 1057);

// True once the sub-frames 0..6 of the multiplexed status word have all arrived. Only the
// seven sub-frame bits count: an index-7 word sets bit 7, which must not hide a complete set.
constexpr bool subFramesComplete(quint8 mask)
{
    return (mask & 0x7F) == 0x7F;
}

// The snapshot record: targets entered by the user and the one-second average at the moment.
struct P_FireData
{
    qint32 fireNo;
    qint64 time;                // ms since 1970-01-01 00:00 UTC
    float measuredHeading;
    float measuredPitch;
    float measuredRoll;
    float headingError;
    float heading;
    float accMagHeading;
    float targetHeading;        // NaN when not given
    float targetPitch;
    float targetRoll;
    float magDec;
    float vinp;
    quint8 uswLow;
    quint8 uswHigh;
    double latitude;
    double longitude;
    double height;
    double gnssLatitude;
    double gnssLongitude;
    double gnssHeight;
    quint32 msGps;
    quint8 gnssSolutionClass;
    quint8 gnssInfo1Copy;
    quint8 gnssInfo2Copy;
    quint8 anglesPosType;
    double gnssHeading;
    // The values of the table's "Vdd" and "soln_SVs" columns.
    float vdd;
    quint8 solnSVs;
};
static_assert(std::is_trivially_copyable_v<P_FireData>);

Q_DECLARE_METATYPE(P_Data)
Q_DECLARE_METATYPE(P_FireData)
