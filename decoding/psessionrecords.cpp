/*
 * Rebuilds packed session-file records from a decoded sample by cutting its 32-bit raw readings to
 * 16 bits. The encode functions call the builders and copy the finished bytes into the caller's
 * buffer, which must hold 30 bytes for the IMU record and 22 for the ADC one.
 */
#include "decoding/psessionrecords.h"

#include "decoding/pdatarecord.h"

#include <cstring>

namespace {

// The low 16 bits of a 32-bit word, as the device sent it.
qint16 low16(qint32 v)
{
    // Wraps instead of saturating: 40000 becomes -25536, the same bit pattern read as signed.
    return qint16(quint16(quint32(v)));
}

} // namespace

P_ImuAdcBinRecord imuAdcBinRecord(const P_Data &s)
{
    P_ImuAdcBinRecord r{};
    for (int i = 0; i < 3; ++i) {
        r.gyroRaw[i] = low16(s.gyroRaw[i]);
        r.accRaw[i] = low16(s.accRaw[i]);
        r.magRaw[i] = low16(s.magRaw[i]);
    }
    r.up = s.up;
    r.ut = s.ut;
    r.shock = s.shock;
    r.usw = s.usw;
    r.supplyWord = low16(qint32(s.supplyWord));
    r.lastSubFrameWord = low16(s.lastSubFrameWord);
    return r;
}

P_AdcDatRecord adcDatRecord(const P_Data &s)
{
    P_AdcDatRecord r{};
    for (int i = 0; i < 3; ++i) {
        r.gyroRaw[i] = low16(s.gyroRaw[i]);
        r.accRaw[i] = low16(s.accRaw[i]);
        r.magRaw[i] = low16(s.magRaw[i]);
    }
    r.adcTemperature = low16(s.adcTemperature);
    r.lastSubFrameWord = low16(s.lastSubFrameWord);
    return r;
}

void encodeImuAdcBinRecord(const PData &, const P_Data &sample, char *record)
{
    const P_ImuAdcBinRecord r = imuAdcBinRecord(sample);
    // Copying bytes lets the record start at an unaligned address.
    std::memcpy(record, &r, sizeof r);
}

void encodeAdcDatRecord(const PData &, const P_Data &sample, char *record)
{
    const P_AdcDatRecord r = adcDatRecord(sample);
    std::memcpy(record, &r, sizeof r);
}
