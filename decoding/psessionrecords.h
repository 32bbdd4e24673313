#pragma once

// Session-file records that are not a payload record encoded by a PData slot: the ".bin" sample
// record of the raw inertial-unit format 26 (the raw readings as the device sent them) and the
// 22-byte ".dat" record of an ADC-data run. Both are rebuilt from the sample record.

#include <QtGlobal>
#include <cstddef>

class PData;
struct P_Data;

#pragma pack(push, 1)
// Format 26: one ".bin" record per sample.
struct P_ImuAdcBinRecord
{
    qint16 gyroRaw[3];
    qint16 accRaw[3];
    qint16 magRaw[3];
    quint16 up;
    quint16 ut;
    quint16 shock;
    quint16 usw;
    qint16 supplyWord;
    qint16 lastSubFrameWord;
};

// ADC-data run: one ".dat" record per package.
struct P_AdcDatRecord
{
    qint16 gyroRaw[3];
    qint16 accRaw[3];
    qint16 magRaw[3];
    qint16 adcTemperature;
    qint16 lastSubFrameWord;
};
#pragma pack(pop)

static_assert(sizeof(P_ImuAdcBinRecord) == 30);
static_assert(offsetof(P_ImuAdcBinRecord, up) == 18);
static_assert(offsetof(P_ImuAdcBinRecord, usw) == 24);
static_assert(offsetof(P_ImuAdcBinRecord, lastSubFrameWord) == 28);
static_assert(sizeof(P_AdcDatRecord) == 22);
static_assert(offsetof(P_AdcDatRecord, adcTemperature) == 18);
static_assert(offsetof(P_AdcDatRecord, lastSubFrameWord) == 20);

P_ImuAdcBinRecord imuAdcBinRecord(const P_Data &sample);
P_AdcDatRecord adcDatRecord(const P_Data &sample);

// Encoding slots of the format table (record of exactly the struct's size).
void encodeImuAdcBinRecord(const PData &data, const P_Data &sample, char *record);
void encodeAdcDatRecord(const PData &data, const P_Data &sample, char *record);
