#pragma once
// The records the plug-ins exchange with the device and keep in memory and files. Packed,
// little-endian; bytes go in and out with memcpy. The parameter image, the parameter memory and
// the device-information record are the program's own (params/), the initial-alignment record
// the kernel's (header-only).

#include "kernel/pbegsetrecord.h"
#include "params/tdevinfopayload.h"
#include "params/tprmdata.h"
#include "params/tvemparampayload.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace devicelib {

using ::TDevInfoPayload;
using ::TPrmData;
using ::TVEMParamPayload;

// The basic initial-alignment record (angles in degrees, USW the status word) and what the
// extended record adds.
using TVEMBegsetPayload = ::PBegsetRecord;
using TBegsetExtraPayload = ::PBegsetExtension;

// The 16-bit sync word; stored little-endian it is the pair AA 55 that begins every package.
constexpr quint16 SyncWord = 0x55AA;

#pragma pack(push, 1)

struct P_Header
{
    quint16 Header;        // SyncWord
    quint8 MessageType;    // 0 command, 1 data or parameters
    quint8 Reserved;       // 0 in what the plug-ins send
    quint16 MessageLength; // package size - 2
};

struct TCheckSum
{
    quint16 CheckSum; // sum of the package's bytes from offset 2 to the byte before it
};

struct TExtendedBegsetPayload
{
    TVEMBegsetPayload BasicBegset;
    TBegsetExtraPayload ExtraBegset;
};

struct TVEMBegset
{
    P_Header Header;
    TVEMBegsetPayload Payload;
    TCheckSum CheckSum; // bytes 2..55
};

struct TExtendedBegset
{
    P_Header Header;
    TExtendedBegsetPayload Payload;
    TCheckSum CheckSum; // bytes 2..133
};

// The payload of output data format 0: 17 words.
struct P_ShtatDataPayload
{
    qint16 Data[17];
};

struct P_ShtatData
{
    P_Header Header;
    P_ShtatDataPayload Payload;
    TCheckSum CheckSum; // bytes 2..39
};

// The body of the calibration start frame.
struct TVEMStartClbPayload
{
    float RefAzimuth;         // degrees
    quint16 AccumulationTime; // seconds
    float Coordinates[4];     // latitude, longitude (degrees), altitude (m), date (decimal year)
};

#pragma pack(pop)

static_assert(sizeof(P_Header) == 6);
static_assert(offsetof(P_Header, MessageType) == 2);
static_assert(offsetof(P_Header, Reserved) == 3);
static_assert(offsetof(P_Header, MessageLength) == 4);
static_assert(sizeof(TCheckSum) == 2);

static_assert(sizeof(TVEMBegsetPayload) == 50);
static_assert(offsetof(TVEMBegsetPayload, Accelerometers) == 12);
static_assert(offsetof(TVEMBegsetPayload, Magnetometers) == 24);
static_assert(offsetof(TVEMBegsetPayload, Heading) == 36);
static_assert(offsetof(TVEMBegsetPayload, Roll) == 40);
static_assert(offsetof(TVEMBegsetPayload, Pitch) == 44);
static_assert(offsetof(TVEMBegsetPayload, USW) == 48);

static_assert(sizeof(TBegsetExtraPayload) == 78);
static_assert(offsetof(TBegsetExtraPayload, UP_sr) == 4);
static_assert(offsetof(TBegsetExtraPayload, Temperature) == 8);
static_assert(offsetof(TBegsetExtraPayload, Latitude) == 26);
static_assert(offsetof(TBegsetExtraPayload, Longitude) == 34);
static_assert(offsetof(TBegsetExtraPayload, Altitude) == 42);
static_assert(offsetof(TBegsetExtraPayload, VEast) == 50);
static_assert(offsetof(TBegsetExtraPayload, VNorth) == 54);
static_assert(offsetof(TBegsetExtraPayload, VUp) == 58);
static_assert(offsetof(TBegsetExtraPayload, GTrue) == 62);
static_assert(offsetof(TBegsetExtraPayload, Reserved0) == 70);
static_assert(offsetof(TBegsetExtraPayload, Reserved1) == 74);

static_assert(sizeof(TExtendedBegsetPayload) == 128);
static_assert(offsetof(TExtendedBegsetPayload, ExtraBegset) == 50);

static_assert(sizeof(TVEMBegset) == 58);
static_assert(offsetof(TVEMBegset, Payload) == 6);
static_assert(offsetof(TVEMBegset, CheckSum) == 56);
static_assert(sizeof(TExtendedBegset) == 136);
static_assert(offsetof(TExtendedBegset, Payload) == 6);
static_assert(offsetof(TExtendedBegset, CheckSum) == 134);

static_assert(sizeof(P_ShtatDataPayload) == 34);
static_assert(sizeof(P_ShtatData) == 42);
static_assert(offsetof(P_ShtatData, Payload) == 6);
static_assert(offsetof(P_ShtatData, CheckSum) == 40);

static_assert(sizeof(TVEMStartClbPayload) == 22);
static_assert(offsetof(TVEMStartClbPayload, AccumulationTime) == 4);
static_assert(offsetof(TVEMStartClbPayload, Coordinates) == 6);

static_assert(sizeof(TDevInfoPayload) == 166);
static_assert(sizeof(TVEMParamPayload) == 2048);
static_assert(sizeof(TPrmData) == 3072);

// The sample matrix of one device: 17 rows (the words of the format-0 payload), one column per
// sample, unscaled.
using TSmallintMatrix = std::vector<std::vector<qint16>>;
using PSmallintMatrix = TSmallintMatrix*;
using PP_BegsetPayload = TVEMBegsetPayload*;
using PPrmData = TPrmData*;

} // namespace devicelib
