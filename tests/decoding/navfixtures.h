/*
 * Assembles the byte payloads of formats 11 to 37 and of the ADC record from small blocks, so that
 * a block's layout is written once and shared by the formats that carry it. A format function
 * appends its blocks to a temporary Bytes and returns the buffer as a QByteArray. The order of the
 * calls is therefore the layout, and moving one shifts the offset of whatever follows. The calls
 * share no state: each returns an array of its own, which a test may alter through the function's
 * parameters or patch().
 */
#pragma once

// Hand-made payloads of the navigation and inertial-unit formats, packed field by field (never
// with the production encoders). Every value is chosen so that decoding and encoding again
// gives back the same bytes; tests change single fields with patch().

#include "pdatafixture.h"

#include <QByteArray>
#include <QtGlobal>

namespace navfix {

// Overwrites the little-endian value at `offset` of a payload.
template <typename T>
void patch(QByteArray &payload, int offset, T value)
{
    // Checked only in builds with assertions enabled, so the caller has to keep the whole value
    // inside the payload.
    Q_ASSERT(offset >= 0 && offset + int(sizeof(T)) <= payload.size());
    // T decides how many bytes are replaced, so name it explicitly: patch<quint16>(p, 24, 5)
    // stores 05 00 at offsets 24 and 25, while a T deduced from the int literal would overwrite
    // four bytes. A negative value is sign-extended to 64 bits first, so qint16 -2 gives FE FF.
    for (int i = 0; i < int(sizeof(T)); ++i)
        payload[offset + i] = char((quint64(value) >> (8 * i)) & 0xFF);
}

// The chain yields a reference into a temporary, so the builder is returned by value. Bytes::raw()
// then accepts it through the conversion to QByteArray.
inline Bytes angles(quint16 h, qint16 p, qint16 r) { return Bytes().u16(h).i16(p).i16(r); }
inline Bytes sensors()
{
    return Bytes().i16(1234).i16(-1234).i16(5).i16(10000).i16(-5000).i16(1).i16(5000).i16(-5000).i16(123);
}
inline Bytes hrSensors()
{
    return Bytes().i32(1234567).i32(-1234567).i32(2147483647).i32(1000000).i32(-2000000).i32(5)
        .i16(-300).i16(0).i16(32767);
}
inline Bytes statusTemp(quint16 usw = 0x8001, quint16 supply = 0x0C35, qint16 t = -123)
{
    return Bytes().u16(usw).u16(supply).i16(t);
}

// Format 0 layout, the leading part of formats 11 and 12; sub-frame index 3.
inline QByteArray fullOutput(quint16 shot = 0x0102)
{
    // 34 bytes: 6 of angles, 18 of sensor words, 4 of status and shot, 6 of trailing words. The
    // low three bits of the last word, 0xF01B, hold the index: 0x1B & 7 = 3.
    return Bytes()
        .raw(angles(35999, -4500, 17999))
        .i16(-1).i16(2).i16(-32768).i16(100).i16(-200).i16(16384).i16(300).i16(-400).i16(500)
        .u16(0x8001).u16(shot)
        .u16(0x8085).u16(0x0C35).u16(0xF01B);
}

// 30-, 42- and 48-byte orientation-and-sensor sub-records.
inline QByteArray orientSensors() { return Bytes().raw(angles(9000, 4500, -17999)).raw(sensors()).raw(statusTemp()); }
inline QByteArray orientSensorsHR() { return Bytes().raw(angles(12345, -1, 1)).raw(hrSensors()).raw(statusTemp(0x0001, 0x4FA0, 250)); }
inline QByteArray orientHRSensorsHR()
{
    return Bytes().u32(359999).i32(-89999).i32(179999).raw(hrSensors()).raw(statusTemp(0x8080, 0x8123, -5));
}

// Shared blocks.
inline QByteArray insPV(qint32 height = -123456)
{
    return Bytes().i32(557512345).i32(-1234567891).i32(height).i32(100).i32(-100).i32(2147483647);
}
inline QByteArray insPVHR(qint32 height = 150123)
{
    // The first two values need more than 32 bits, so a decoder that reads only the low half of
    // either shows up. The block is 32 bytes long against 24 for insPV().
    return Bytes().i64(55751234567LL).i64(-179999999999LL).i32(height).i32(1).i32(-1).i32(0);
}
inline QByteArray gnssPV() { return Bytes().i32(557512000).i32(376123456).i32(-50).i32(1234).u16(9000).i32(-7); }
inline QByteArray gnssPVHR() { return Bytes().i64(55751234000LL).i64(37612345678LL).i32(-123456).i32(0).u16(35999).i32(99); }
// The last word is stored as 04 03, so reading it in the wrong byte order gives 0x0403.
inline QByteArray gnssStatus() { return Bytes().u8(12).u8(0xF5).u8(0x0A).u16(0x0304); }
inline QByteArray gnssHeading() { return Bytes().u8(50).u16(35999).u16(10).u16(20).u16(30); }
inline QByteArray gnssHeadingShort() { return Bytes().u8(4).u16(12345).u16(65535); }
inline QByteArray baro() { return Bytes().u16(50000).i32(-1234); }
inline QByteArray hss(qint32 heave = -12345) { return Bytes().i32(heave).i16(1500).i16(-1500).i16(10).i16(-10).i16(0); }
inline QByteArray aiding()
{
    return Bytes().i32(-123456).u16(65535).i16(-32768).i16(32767).u16(1).u16(2)
        .i32(557512345).i32(-375678901).i32(-100500).u16(3).u16(4).u16(5).u16(65535)
        .i32(1).i32(-1).i32(2147483647).i16(-12345).u16(54321).u16(0xBEEF);
}

// ---- Format records ----------------------------------------------------------------------------

// Format 11: GNSS solution, RMS, the receiver's raw status bytes (position type 50).
inline QByteArray format11(quint8 positionType = 50, quint8 info1Bits = 3, quint8 info2Copy = 1)
{
    // The payload order differs from the parameter order: positionType lands at offset 68,
    // info2Copy at 70 and info1Bits at 73.
    return Bytes().raw(fullOutput())
        .i32(557512000).i32(376123456).i32(4200).u16(1500).u16(2500).u16(65535)
        .i32(1234).u16(9000).i32(-7).u32(123456789)
        .u8(14).u8(7).u8(positionType).u8(9).u8(info2Copy).u8(0xAB).u8(0xCD).u8(info1Bits).u8(0x31).u8(0x37)
        .u16(250).u16(30000).u16(25000).u8(1).u8(0);
}
inline QByteArray format12(qint16 shotWord = -250)
{
    // The signed shot word keeps its bit pattern in the cast: -250 is stored as 0xFF06.
    return Bytes().raw(fullOutput(quint16(shotWord))).raw(insPV()).raw(gnssPV()).u32(987654321).raw(gnssStatus())
        .u16(30000).u16(25000).u8(1);
}
inline QByteArray format13()
{
    return Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPV()).u32(1000).raw(gnssStatus()).raw(baro()).u8(1);
}
inline QByteArray format14()
{
    // 4000000000 lies above the signed 32-bit maximum, so a decoder that treats this field as
    // signed gets a negative number.
    return Bytes().raw(angles(18000, 100, -100)).raw(statusTemp()).raw(insPV()).u32(4000000000u).u8(9).u8(0x0A);
}
inline QByteArray format24()
{
    return Bytes().i16(7071).i16(0).i16(0).i16(7071).raw(sensors()).raw(statusTemp())
        .raw(insPV()).raw(gnssPV()).u32(77).raw(gnssStatus()).raw(baro()).u8(0);
}
inline QByteArray format29()
{
    return Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPV()).u32(2000).raw(gnssStatus()).raw(gnssHeading())
        .raw(baro()).u8(1);
}
inline QByteArray format30()
{
    return Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(gnssPVHR()).u32(3000).raw(gnssStatus())
        .raw(gnssHeading()).raw(baro()).u8(1);
}
inline QByteArray format31()
{
    return Bytes().raw(orientSensors()).raw(insPV()).raw(gnssPV()).u32(4000).u16(2345).raw(gnssStatus())
        .raw(gnssHeading()).raw(baro()).u8(1);
}
inline QByteArray format32()
{
    return Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(hss()).raw(gnssPVHR()).u32(5000).u16(2346)
        .raw(gnssStatus()).raw(gnssHeading()).raw(baro()).u8(1);
}
inline QByteArray format36()
{
    return Bytes().raw(orientSensorsHR()).raw(insPVHR()).raw(gnssPVHR()).u32(6000).raw(gnssStatus())
        .raw(gnssHeadingShort()).raw(baro()).u8(1).raw(aiding());
}
inline QByteArray format37()
{
    return Bytes().raw(orientHRSensorsHR()).raw(insPVHR()).raw(hss()).raw(gnssPVHR()).u32(7000).u16(2347)
        .raw(gnssStatus()).raw(gnssHeading()).raw(baro()).u8(1);
}

// Format 26: raw counts, barometer words, shock, status with sub-frame word of index `index`.
inline QByteArray format26(int index = 3, qint16 accY = 5000, qint16 accZ = 8660)
{
    // The default Y and Z accelerations are 10000 times sin 30 and cos 30 degrees with X at 0, a
    // tilt of 30 degrees. The index is masked to three bits, so 8 would be stored as 0.
    return Bytes().i16(-1).i16(2).i16(-32768).i16(0).i16(accY).i16(accZ).i16(300).i16(-400).i16(500)
        .u16(23843).u16(27898).u16(0x8001)
        .u16(0x0085).u16(0x4BB8).u16(quint16(0x0800 | (index & 7)));
}
inline QByteArray format27(quint16 pressureWord = 50000)
{
    return Bytes().raw(sensors()).u16(pressureWord).u16(7).u16(8).raw(statusTemp(0x1234, 0x4BB8, -123));
}
inline QByteArray format35()
{
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int. Six 32-bit
    // values put the 0xFFFF word at offset 24.
    return Bytes().i32(1234567).i32(-1234567).i32(-2147483647 - 1).i32(1000000).i32(-2000000).i32(5)
        .u16(0xFFFF).raw(statusTemp(0x00FF, 0xFFFF, -1));
}
inline QByteArray adcRecord(quint16 subFrame = 0x1236, qint16 temperature = -1234)
{
    // 22 bytes: nine sensor words, the temperature and the sub-frame word, whose low three bits
    // are 6 by default.
    return Bytes().i16(-1).i16(2).i16(-32768).i16(32767).i16(5).i16(6).i16(7).i16(8).i16(9)
        .i16(temperature).u16(subFrame);
}

} // namespace navfix
