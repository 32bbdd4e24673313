#pragma once

// The session-file record that is not a payload record encoded by a PData slot: the ".bin" sample
// record of the raw inertial-unit format 26 (the raw readings as the device sent them), rebuilt
// from the sample record. The ".dat" record of an ADC-data run is the package payload itself
// (P_RunAdcDataPl, encoded by PData::setReverseAdcData).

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

#pragma pack(pop)

static_assert(sizeof(P_ImuAdcBinRecord) == 30);
static_assert(offsetof(P_ImuAdcBinRecord, up) == 18);
static_assert(offsetof(P_ImuAdcBinRecord, usw) == 24);
static_assert(offsetof(P_ImuAdcBinRecord, lastSubFrameWord) == 28);

P_ImuAdcBinRecord imuAdcBinRecord(const P_Data &sample);

// Encoding slots of the format table (record of exactly the struct's size).
void encodeImuAdcBinRecord(const PData &data, const P_Data &sample, char *record);
