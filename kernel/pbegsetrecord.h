#pragma once

// The initial-alignment record as the device sends it: the basic 50-byte record (bytes 6..55 of
// its package) and the 78-byte extension of the extended record (bytes 56..133). Header-only, so
// that the plug-ins' device library shares the layout without linking the kernel.

#include <QtGlobal>
#include <cstddef>

#pragma pack(push, 1)
// The basic record. Note roll before pitch.
struct PBegsetRecord
{
    float Gyros[3];
    float Accelerometers[3];
    float Magnetometers[3];
    float Heading;
    float Roll;
    float Pitch;
    quint16 USW;
};

// The extension of the extended record, kept as received.
struct PBegsetExtension
{
    qint32 UT_sr;
    qint32 UP_sr;
    qint16 Temperature[9];
    double Latitude;
    double Longitude;
    double Altitude;
    float VEast;
    float VNorth;
    float VUp;
    double GTrue;
    float Reserved0;
    float Reserved1;
};
#pragma pack(pop)

static_assert(sizeof(PBegsetRecord) == 50);
static_assert(offsetof(PBegsetRecord, Heading) == 36);
static_assert(offsetof(PBegsetRecord, USW) == 48);
static_assert(sizeof(PBegsetExtension) == 78);
static_assert(offsetof(PBegsetExtension, Latitude) == 26);
static_assert(offsetof(PBegsetExtension, GTrue) == 62);
