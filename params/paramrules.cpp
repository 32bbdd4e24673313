/*
 * Finds a program type by a linear scan of the table and turns a sensor-set byte into raw-word
 * scales.
 */
#include "params/paramrules.h"

const PProgramType *findProgramType(quint8 code)
{
    for (const PProgramType &t : kProgramTypes) {
        if (t.code == code)
            return &t;
    }
    return nullptr;
}

PSensorScales sensorScalesFor(quint8 sensorsSet)
{
    if (sensorsSet == 0)
        return {kDefaultGyroScale, kDefaultAccScale, kMagScale};
    quint8 gyroCode;
    quint8 accCode;
    // Sets 1..5 index the table; a larger byte packs gyro and accelerometer codes as nibbles: 0x62
    // gives gyro 50, accelerometer 5000.
    if (sensorsSet <= kSensorSets.size()) {
        gyroCode = kSensorSets[sensorsSet - 1].gyroCode;
        accCode = kSensorSets[sensorsSet - 1].accCode;
    } else {
        gyroCode = sensorsSet >> 4;
        accCode = sensorsSet & 0x0f;
    }
    const quint16 gyro = gyroCode < kGyroScales.size() ? kGyroScales[gyroCode] : kDefaultGyroScale;
    const quint16 acc = accCode < kAccScales.size() ? kAccScales[accCode] : kDefaultAccScale;
    return {gyro, acc, kMagScale};
}
