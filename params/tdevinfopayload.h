#pragma once

// The device-information record: the payload of the 174-byte device-information package and
// bytes 2281..2446 of the parameter image. Text fields hold ASCII up to the first zero byte, or
// all of their bytes when they have none.

#include <QtGlobal>
#include <cstddef>

#pragma pack(push, 1)
struct TDevInfoPayload
{
    char ID_sn[8];          // 0..7     serial number of the integrated device
    char ID_fw[40];         // 8..47    firmware version of the integrated device
    quint8 Press_Sens;      // 48       pressure-sensor kind: 1, 2 the two models, else none
    quint8 IMU_type;        // 49       device-type code of the inertial unit
    char IMU_sn[8];         // 50..57
    char IMU_fw[40];        // 58..97
    char GNSS_model[16];    // 98..113
    char GNSS_sn[16];       // 114..129
    char GNSS_hw[16];       // 130..145
    char GNSS_fw[16];       // 146..161
    quint16 GNSS_week;      // 162..163 GPS reference week number
    quint8 GNSS_data_rate;  // 164      maximum data rate of the receiver, Hz
    quint8 External_Sens;   // 165      1: the OBD-Link adapter, else none
};
#pragma pack(pop)

static_assert(sizeof(TDevInfoPayload) == 166, "device-information record is 166 bytes");
static_assert(offsetof(TDevInfoPayload, ID_fw) == 8);
static_assert(offsetof(TDevInfoPayload, Press_Sens) == 48);
static_assert(offsetof(TDevInfoPayload, IMU_type) == 49);
static_assert(offsetof(TDevInfoPayload, IMU_sn) == 50);
static_assert(offsetof(TDevInfoPayload, IMU_fw) == 58);
static_assert(offsetof(TDevInfoPayload, GNSS_model) == 98);
static_assert(offsetof(TDevInfoPayload, GNSS_sn) == 114);
static_assert(offsetof(TDevInfoPayload, GNSS_hw) == 130);
static_assert(offsetof(TDevInfoPayload, GNSS_fw) == 146);
static_assert(offsetof(TDevInfoPayload, GNSS_week) == 162);
static_assert(offsetof(TDevInfoPayload, GNSS_data_rate) == 164);
static_assert(offsetof(TDevInfoPayload, External_Sens) == 165);
