#pragma once

// The 3072-byte parameter image: the device's parameter memory followed by the program's own
// part. A ".prm" file is this image byte for byte; the plug-ins read and write the same layout.

#include "params/tdevinfopayload.h"
#include "params/tvemparampayload.h"

#include <QtGlobal>
#include <cstddef>

#pragma pack(push, 1)
struct TPrmData
{
    TVEMParamPayload Params;     // 0..2047     the device's parameter memory
    float N_c[3][3];             // 2048..2083  gyro scale matrix, code per deg/s, row by row
    float Q_c[3][3];             // 2084..2119  accelerometer scale matrix, code per g
    float M_c[3][3];             // 2120..2155  magnetometer scale matrix
    double CreationDate;         // 2156..2163  day count of the moment the device part was read
    char FirmVer[40];            // 2164..2203  firmware text, zero-padded
    quint8 OutputDataFormat;     // 2204        output data format code 0..38
    quint8 ProgramType;          // 2205        117, 96, 222, 60, 215 or 226
    char portName[20];           // 2206..2225  serial port name, zero-padded
    quint8 unused2226[20];       // 2226..2245
    qint32 recordDuration;       // 2246..2249  recorded session length, s; 0: no limit
    quint16 averagingCount;      // 2250..2251  samples per output record; below 2 no averaging
    quint8 requestMode;          // 2252        1: data only on request
    quint8 unused2253;           // 2253
    quint16 gyroScale;           // 2254..2255  scale of raw gyro words
    quint16 accScale;            // 2256..2257  scale of raw accelerometer words
    quint16 magScale;            // 2258..2259  scale of raw magnetometer words
    quint8 themeColor[3];        // 2260..2262  red, green, blue of the program type
    quint8 recordEnabled;        // 2263        1: writing into the data folder is enabled
    quint8 recording;            // 2264        1: the session is being recorded
    quint8 unused2265[4];        // 2265..2268
    quint8 windowMaximized;      // 2269
    qint16 windowSize[2];        // 2270..2273  width, height
    qint16 windowPos[2];         // 2274..2277  x, y
    quint8 unused2278;           // 2278
    quint8 autoStartOnLaunch;    // 2279        1: join the device's running output at start
    quint8 debugLog;             // 2280        1: write the kernel's debug log
    TDevInfoPayload DeviceInfo;  // 2281..2446
    quint8 sessionSubfolder;     // 2447        1: a folder of its own for each session
    quint8 baudCode;             // 2448        baud-rate code; 0 and codes outside 1..10: 115200
    quint8 unused2449[623];      // 2449..3071  zeroed by a load that keeps the program part
};
#pragma pack(pop)

static_assert(sizeof(TPrmData) == 3072, "parameter image is 3072 bytes");
static_assert(offsetof(TPrmData, Params) == 0);
static_assert(offsetof(TPrmData, N_c) == 2048);
static_assert(offsetof(TPrmData, Q_c) == 2084);
static_assert(offsetof(TPrmData, M_c) == 2120);
static_assert(offsetof(TPrmData, CreationDate) == 2156);
static_assert(offsetof(TPrmData, FirmVer) == 2164);
static_assert(offsetof(TPrmData, OutputDataFormat) == 2204);
static_assert(offsetof(TPrmData, ProgramType) == 2205);
static_assert(offsetof(TPrmData, portName) == 2206);
static_assert(offsetof(TPrmData, recordDuration) == 2246);
static_assert(offsetof(TPrmData, averagingCount) == 2250);
static_assert(offsetof(TPrmData, requestMode) == 2252);
static_assert(offsetof(TPrmData, gyroScale) == 2254);
static_assert(offsetof(TPrmData, accScale) == 2256);
static_assert(offsetof(TPrmData, magScale) == 2258);
static_assert(offsetof(TPrmData, themeColor) == 2260);
static_assert(offsetof(TPrmData, recordEnabled) == 2263);
static_assert(offsetof(TPrmData, recording) == 2264);
static_assert(offsetof(TPrmData, windowMaximized) == 2269);
static_assert(offsetof(TPrmData, windowSize) == 2270);
static_assert(offsetof(TPrmData, windowPos) == 2274);
static_assert(offsetof(TPrmData, autoStartOnLaunch) == 2279);
static_assert(offsetof(TPrmData, debugLog) == 2280);
static_assert(offsetof(TPrmData, DeviceInfo) == 2281);
static_assert(offsetof(TPrmData, DeviceInfo) + offsetof(TDevInfoPayload, Press_Sens) == 2329);
static_assert(offsetof(TPrmData, sessionSubfolder) == 2447);
static_assert(offsetof(TPrmData, baudCode) == 2448);
static_assert(offsetof(TPrmData, unused2449) == 2449);

// Byte ranges of the image that files and loads treat as a whole.
constexpr int kPrmImageSize = 3072;
constexpr int kDeviceMemorySize = 2048;
constexpr int kProgramPartTailOffset = 2449; // zeroed by a load that keeps the program part
