#pragma once

// Rules that turn codes of the parameter image into program behaviour: program types with their
// output data formats and accent colours, baud-rate codes, package lengths of the output data
// formats, output rates, sensor scales and the formats that carry barometric data.

#include <QtGlobal>
#include <array>

struct PProgramType
{
    quint8 code;
    const char *name;
    // Output data formats the type allows; a count of 0: every code.
    quint8 formatCount;
    std::array<quint8, 11> formats;
    quint8 defaultFormat;

    constexpr bool allows(quint8 format) const
    {
        if (formatCount == 0)
            return true;
        for (int i = 0; i < formatCount; ++i) {
            if (formats[i] == format)
                return true;
        }
        return false;
    }
    quint8 red, green, blue;
};

// Program types in the order the program offers them.
inline constexpr quint8 kProgramTalvoPro = 117;
inline constexpr quint8 kProgramRivIvez = 96;
inline constexpr quint8 kProgramQuilletDemo = 222;
inline constexpr quint8 kProgramImuDemo = 60;
inline constexpr quint8 kProgramMruDemo = 215;
inline constexpr quint8 kProgramPellorDemo = 226;

inline constexpr std::array<PProgramType, 6> kProgramTypes = {{
    {117, "TALVO Pro", 0, {}, 0, 81, 117, 154},
    {96, "RIV Ivez", 11, {11, 13, 14, 19, 20, 21, 24, 29, 30, 31, 36}, 13, 0, 90, 90},
    {222, "Quillet Demo", 7, {15, 16, 17, 18, 19, 25, 33}, 16, 16, 78, 139},
    {60, "IMU Demo", 4, {26, 27, 28, 35}, 27, 0, 119, 139},
    {215, "MRU Demo", 8, {15, 17, 18, 19, 25, 33, 34, 38}, 38, 54, 100, 139},
    {226, "Pellor Demo", 11, {11, 13, 14, 19, 20, 21, 24, 29, 33, 34, 37}, 13, 54, 100, 139},
}};

// The entry of a program type, or nullptr for a code outside the table.
const PProgramType *findProgramType(quint8 code);

// Bits per second of baud-rate codes 1..10; every other code stands for 115200.
inline constexpr std::array<int, 10> kBaudRates = {4800, 9600, 14400, 19200, 38400,
                                                   57600, 115200, 230400, 460800, 921600};
inline constexpr quint8 kDefaultBaudCode = 7; // 115200

// Package lengths, rate lengths and the formats with barometric data: kernel/poutputformats.h.

// Raw sensor word scales: gyro by gyro code 0..9, accelerometer by accelerometer code 0..5.
inline constexpr std::array<quint16, 10> kGyroScales = {10, 500, 400, 200, 100, 100, 50, 50, 20, 10};
inline constexpr std::array<quint16, 6> kAccScales = {10000, 10000, 5000, 4000, 2000, 2000};
inline constexpr quint16 kDefaultGyroScale = 10;
inline constexpr quint16 kDefaultAccScale = 10000;
inline constexpr quint16 kMagScale = 10;

// Sensor sets 1..5: the accelerometer and gyro codes each names.
struct PSensorSet { quint8 accCode; quint8 gyroCode; };
inline constexpr std::array<PSensorSet, 5> kSensorSets = {{{1, 5}, {1, 6}, {1, 8}, {2, 5}, {2, 2}}};

struct PSensorScales { quint16 gyro; quint16 acc; quint16 mag; };
// The scales of raw sensor words a `sensorsSet` byte selects.
PSensorScales sensorScalesFor(quint8 sensorsSet);
