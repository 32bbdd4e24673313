/*
 * Reduces a list of decoded records to one averaged record, driven by a table rather than by code
 * per field. Each table row gives a field's place in P_Data, its element type, the way its samples
 * are merged and the output data formats for which it is merged. meanOfSamples clears the result,
 * picks the rows that apply to the format and passes each array element to combine, which reads it
 * from every sample and writes one value at the same byte offset. A field without an applicable
 * row therefore stays zero. No state is kept between calls.
 */
#include "decoding/paveraging.h"

#include "kernel/link/numeric.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

// Element type of a field as stored in P_Data; it fixes both the byte width and the arithmetic
// used by combine.
enum class Kind : quint8 { U8, U16, U32, I32, F32, F64 };
// Or keeps a bit set in any sample, Last copies the final sample of the list, and the mean rules
// differ in number type and in how angles wrap.
enum class Rule : quint8 { Or, Last, Mean, IntMean, HeadingMean, RollMean };

// Maps a member's element type to its Kind at compile time, so the table can't disagree with the
// declaration of P_Data.
template <typename T>
constexpr Kind kindOf()
{
    if constexpr (std::is_same_v<T, quint8>) return Kind::U8;
    else if constexpr (std::is_same_v<T, quint16>) return Kind::U16;
    else if constexpr (std::is_same_v<T, quint32>) return Kind::U32;
    else if constexpr (std::is_same_v<T, qint32>) return Kind::I32;
    else if constexpr (std::is_same_v<T, float>) return Kind::F32;
    else {
        // A type outside the list stops the build here instead of being averaged with the wrong
        // width.
        static_assert(std::is_same_v<T, double>);
        return Kind::F64;
    }
}

// Must agree with the types in kindOf: the result is both the copy length of Rule::Last and the
// stride between array elements.
constexpr int sizeOf(Kind k)
{
    switch (k) {
    case Kind::U8: return 1;
    case Kind::U16: return 2;
    case Kind::U32: case Kind::I32: case Kind::F32: return 4;
    case Kind::F64: return 8;
    }
    return 0;
}

// One table row. The offset is in bytes from the start of P_Data, while count is in elements: a
// double[3] member has count 3 and kind F64.
struct FieldRule
{
    quint16 offset;
    quint16 count;
    Kind kind;
    Rule rule;
    quint64 formats;   // bit f set: the rule holds for output data format f; All: every code
};

// Also serves as a marker that applies tests for equality, so these rows hold even for codes of 64
// and above, which have no bit.
constexpr quint64 All = ~quint64(0);

// Builds a mask from format codes, which must lie in 0 to 63. For example, {32, 37} sets bits 32
// and 37; the 64-bit one is needed because such shifts don't fit an int.
constexpr quint64 formats(std::initializer_list<int> codes)
{
    quint64 m = 0;
    for (int c : codes)
        m |= quint64(1) << c;
    return m;
}

// Formats of the navigation family, and the narrower groups of the table.
constexpr quint64 Nav = formats({11, 12, 13, 14, 20, 21, 24, 29, 30, 31, 32, 36, 37});
constexpr quint64 GnssHdg = formats({29, 30, 31, 32, 36, 37});
// Narrower than InsPos by 14, 20 and 21; the format 14 payload, for one, has no GNSS status block.
constexpr quint64 Info1Unpacked = formats({12, 13, 24, 29, 30, 31, 32, 36, 37});
// Nav without format 11, whose payload carries a GNSS solution but no INS position block.
constexpr quint64 InsPos = formats({12, 13, 14, 20, 21, 24, 29, 30, 31, 32, 36, 37});
constexpr quint64 QuilletFull = formats({15});
constexpr quint64 Quillet = formats({15, 16, 25, 38});
constexpr quint64 Imu = formats({26, 27, 28});
// Formats 20 and 21 are also in Nav, so they get the rows of both groups.
constexpr quint64 NmeaHeight = formats({17, 18, 20, 21});
constexpr quint64 NmeaB = formats({18, 20, 21});
constexpr quint64 Tss1 = formats({19, 33});
constexpr quint64 Seatex = formats({34});
constexpr quint64 Aiding = formats({36});
// Navigation formats that carry heave, surge and sway with their velocities.
constexpr quint64 NavHss = formats({32, 37});

// Takes offset, element count and kind from the member itself, so a resized or moved field needs
// no edit in the table. remove_all_extents strips every array dimension, which makes a
// multi-dimensional member a flat run of elements.
#define KV_RULE(field, rule, mask)                                                                 \
    FieldRule{quint16(offsetof(P_Data, field)),                                                    \
              quint16(sizeof(P_Data::field) / sizeof(std::remove_all_extents_t<decltype(P_Data::field)>)), \
              kindOf<std::remove_all_extents_t<decltype(P_Data::field)>>(), Rule::rule, mask}

// A field may have several rows, such as heave or baroTemperature, as long as their masks share no
// format; with an overlap the later row would overwrite the earlier result. A new P_Data field
// needs a row here to appear in the mean.
const FieldRule kRules[] = {
    KV_RULE(running, Or, All), KV_RULE(replaying, Or, All), KV_RULE(autoStarted, Or, All),
    KV_RULE(reserved0, Or, All), KV_RULE(begsetReceived, Or, All),
    KV_RULE(packageCount, Last, All), KV_RULE(skipCount, Last, All), KV_RULE(recordCount, Last, All),
    KV_RULE(heading, HeadingMean, All), KV_RULE(accMagHeading, HeadingMean, All),
    KV_RULE(pitch, Mean, All), KV_RULE(accMagPitch, Mean, All),
    KV_RULE(roll, RollMean, All), KV_RULE(accMagRoll, RollMean, All),
    KV_RULE(quaternion, Mean, All), KV_RULE(gyro, Mean, All), KV_RULE(acc, Mean, All),
    KV_RULE(magScaled, Mean, All), KV_RULE(magScaledOutputAxes, Mean, All),
    KV_RULE(magIronCorrected, Mean, All), KV_RULE(mag, Mean, All), KV_RULE(magAbs, Mean, All),
    KV_RULE(supplyVoltage, Mean, All), KV_RULE(vinp, Mean, All), KV_RULE(vdd, Mean, All),
    KV_RULE(temperatures, Mean, All),
    KV_RULE(gyroRaw, IntMean, All), KV_RULE(accRaw, IntMean, All), KV_RULE(magRaw, IntMean, All),
    KV_RULE(supplyWord, IntMean, All), KV_RULE(thermoWords, IntMean, All),
    KV_RULE(lastSubFrameWord, IntMean, All), KV_RULE(adcTemperature, IntMean, All),
    KV_RULE(shock, Or, All), KV_RULE(shot, Or, All), KV_RULE(usw, Or, All), KV_RULE(uswHigh, Or, All),
    KV_RULE(uswLow, Or, All), KV_RULE(supplyKind, Or, All), KV_RULE(subFrameIndex, Or, All),
    KV_RULE(subFrameMask, Or, All), KV_RULE(previousSubFrameMask, Or, All),
    KV_RULE(deviceMode, Last, All), KV_RULE(targetAge, Last, All), KV_RULE(targetHeading, Last, All),
    KV_RULE(targetPitch, Last, All), KV_RULE(targetRoll, Last, All), KV_RULE(msGps, Last, All),
    KV_RULE(timestamp, Last, All),

    KV_RULE(newGps, Last, Nav), KV_RULE(refGnssPosition, Last, Nav), KV_RULE(refInsPosition, Last, Nav),
    KV_RULE(gpsWeek, Last, Nav), KV_RULE(solnSVs, Last, Nav), KV_RULE(gnssSolutionClass, Last, Nav),
    KV_RULE(gnssStatusA, Last, Nav), KV_RULE(gnssPositionType, Last, Nav), KV_RULE(gnssInfo2, Last, Nav),
    KV_RULE(gnssInfo2Copy, Last, Nav), KV_RULE(gnssStatusB, Last, Nav), KV_RULE(gnssInfo1Bits, Last, Nav),
    KV_RULE(gnssExtStatus, Last, Nav), KV_RULE(gnssSignals, Last, Nav), KV_RULE(gnssLatency, Last, Nav),
    KV_RULE(up, Last, Nav), KV_RULE(ut, Last, Nav), KV_RULE(seaLevelPressure, Last, Nav),
    KV_RULE(gnssLatitude, Mean, Nav), KV_RULE(gnssLongitude, Mean, Nav), KV_RULE(gnssHeight, Mean, Nav),
    KV_RULE(gnssRms, Mean, Nav), KV_RULE(horSpeed, Mean, Nav), KV_RULE(trackGround, HeadingMean, Nav),
    KV_RULE(verSpeed, Mean, Nav), KV_RULE(gnssOffset, Mean, Nav), KV_RULE(insOffset, Mean, Nav),
    KV_RULE(gnssVEast, Mean, Nav), KV_RULE(gnssVNorth, Mean, Nav), KV_RULE(gnssVUp, Mean, Nav),
    KV_RULE(baroTemperature, Mean, Nav), KV_RULE(pressure, Mean, Nav), KV_RULE(baroHeight, Mean, Nav),
    KV_RULE(mdec, Mean, Nav),
    KV_RULE(anglesPosType, IntMean, GnssHdg), KV_RULE(gnssHeading, HeadingMean, GnssHdg),
    KV_RULE(latencyHead, Last, GnssHdg), KV_RULE(latencyPos, Last, GnssHdg), KV_RULE(latencyVel, Last, GnssHdg),
    KV_RULE(gnssInfo1Unpacked, Last, Info1Unpacked),
    KV_RULE(latitude, Mean, InsPos), KV_RULE(longitude, Mean, InsPos), KV_RULE(height, Mean, InsPos),
    KV_RULE(vEast, Mean, InsPos), KV_RULE(vNorth, Mean, InsPos), KV_RULE(vUp, Mean, InsPos),
    KV_RULE(seaLevelPressure, Last, QuilletFull),
    KV_RULE(baroTemperature, Mean, Quillet), KV_RULE(pressure, Mean, Quillet), KV_RULE(baroHeight, Mean, Quillet),
    KV_RULE(heave, Mean, Quillet), KV_RULE(surge, Mean, Quillet), KV_RULE(sway, Mean, Quillet),
    KV_RULE(vHeave, Mean, Quillet), KV_RULE(vSurge, Mean, Quillet), KV_RULE(vSway, Mean, Quillet),
    KV_RULE(heave, Mean, NavHss), KV_RULE(surge, Mean, NavHss), KV_RULE(sway, Mean, NavHss),
    KV_RULE(vHeave, Mean, NavHss), KV_RULE(vSurge, Mean, NavHss), KV_RULE(vSway, Mean, NavHss),
    KV_RULE(baroTemperature, Mean, Imu), KV_RULE(pressure, Mean, Imu), KV_RULE(baroHeight, Mean, Imu),
    KV_RULE(up, Last, Imu), KV_RULE(ut, Last, Imu),
    KV_RULE(nmeaHeight, Mean, NmeaHeight),
    KV_RULE(nmeaB, Last, NmeaB),
    KV_RULE(heave, Mean, Tss1), KV_RULE(horAcc, Mean, Tss1), KV_RULE(verAcc, Mean, Tss1),
    KV_RULE(heave, Mean, Seatex), KV_RULE(magneticHeading, HeadingMean, Seatex),
    KV_RULE(groundSpeedKnots, Mean, Seatex), KV_RULE(groundSpeedKmh, Mean, Seatex),
    KV_RULE(waterSpeedKnots, Mean, Seatex), KV_RULE(waterSpeedKmh, Mean, Seatex),
    KV_RULE(groundSpeedLong, Mean, Seatex), KV_RULE(groundSpeedTrans, Mean, Seatex),
    KV_RULE(waterSpeedLong, Mean, Seatex), KV_RULE(waterSpeedTrans, Mean, Seatex),
    KV_RULE(psxnValue1, Last, Seatex), KV_RULE(psxnValue2, Last, Seatex), KV_RULE(psxnTimestamp, Last, Seatex),
    KV_RULE(odometer, Mean, Aiding), KV_RULE(airSpeed, Mean, Aiding), KV_RULE(northWind, Mean, Aiding),
    KV_RULE(eastWind, Mean, Aiding), KV_RULE(northWindStd, Mean, Aiding), KV_RULE(eastWindStd, Mean, Aiding),
    KV_RULE(extLatitude, Mean, Aiding), KV_RULE(extLongitude, Mean, Aiding), KV_RULE(extAltitude, Mean, Aiding),
    KV_RULE(extLatitudeStd, Mean, Aiding), KV_RULE(extLongitudeStd, Mean, Aiding),
    KV_RULE(extAltitudeStd, Mean, Aiding), KV_RULE(extLatency, Mean, Aiding),
    KV_RULE(locLatitude, Mean, Aiding), KV_RULE(locLongitude, Mean, Aiding), KV_RULE(locAltitude, Mean, Aiding),
    KV_RULE(dopplerShift, Mean, Aiding), KV_RULE(dopplerShiftStd, Mean, Aiding),
};
#undef KV_RULE

bool applies(const FieldRule &r, quint8 format)
{
    if (r.formats == All)
        return true;
    // The range test must come first, since shifting a 64-bit value by 64 or more is undefined.
    return format < 64 && ((r.formats >> format) & 1);
}

// The record is packed: fields are read and written through memcpy at their byte offsets.
template <typename T>
T get(const P_Data &d, int offset)
{
    T v;
    std::memcpy(&v, reinterpret_cast<const char *>(&d) + offset, sizeof v);
    return v;
}

// Writes sizeof(T) bytes, so callers name T explicitly to match the field's width; a wider type
// would spill into the next field.
template <typename T>
void put(P_Data &d, int offset, T v)
{
    std::memcpy(reinterpret_cast<char *>(&d) + offset, &v, sizeof v);
}

// Samples 0x01 and 0x04 give 0x05. The cast back to T is needed because the narrow types are
// promoted to int by the operator.
template <typename T>
void orField(const QList<P_Data> &s, P_Data &out, int off)
{
    T acc = 0;
    for (const P_Data &d : s)
        acc = T(acc | get<T>(d, off));
    put<T>(out, off, acc);
}

// Merges a single element at byte offset off. The list must not be empty: first(), last() and the
// divisions by n rely on it.
void combine(const QList<P_Data> &s, P_Data &out, Kind kind, Rule rule, int off)
{
    const qsizetype n = s.size();
    switch (rule) {
    case Rule::Last:
        std::memcpy(reinterpret_cast<char *>(&out) + off, reinterpret_cast<const char *>(&s.last()) + off,
                    size_t(sizeOf(kind)));
        return;
    case Rule::Or:
        switch (kind) {
        case Kind::U8: orField<quint8>(s, out, off); return;
        case Kind::U16: orField<quint16>(s, out, off); return;
        case Kind::U32: orField<quint32>(s, out, off); return;
        // Floating and signed kinds have no bitwise rule; nothing is written and the element keeps
        // its zero.
        default: return;
        }
    // Serves floating fields only, each summed in its own precision; integer fields belong under
    // IntMean.
    case Rule::Mean:
        if (kind == Kind::F64) {
            double sum = 0.0;
            for (const P_Data &d : s)
                sum += get<double>(d, off);
            put<double>(out, off, sum / double(n));
        } else if (kind == Kind::F32) {
            float sum = 0.0f;
            for (const P_Data &d : s)
                sum += get<float>(d, off);
            put<float>(out, off, sum / float(n));
        }
        return;
    // Reads four bytes whatever the kind, so only U32 and I32 fields may use this rule.
    case Rule::IntMean: {
        // 32-bit sum (wrapping as the device software's does), quotient truncated toward zero.
        quint32 sum = 0;
        for (const P_Data &d : s)
            sum += get<quint32>(d, off);
        // The sum is reinterpreted as signed before dividing: -3 and -4 add up to 0xFFFFFFF9,
        // which is -7, and -7 / 2 gives -3. An unsigned division would give a huge positive value.
        if (kind == Kind::I32)
            put<qint32>(out, off, qint32(sum) / qint32(n));
        else
            put<quint32>(out, off, sum / quint32(n));
        return;
    }
    // Both angle rules read doubles and differ only in the range of the result. Values are first
    // brought next to the first sample, because a plain mean fails at the wrap: 359 and 1 would
    // give 180, whereas 1 counted as 361 gives 360, which is north.
    case Rule::HeadingMean:
    case Rule::RollMean: {
        const double reference = get<double>(s.first(), off);
        double sum = 0.0;
        for (const P_Data &d : s)
            sum += unwrapTo(get<double>(d, off), reference);
        const double mean = sum / double(n);
        put<double>(out, off, rule == Rule::HeadingMean ? wrapTo360(mean) : wrapTo180(mean));
        return;
    }
    }
}

} // namespace

// Expects samples of one output data format, given by the second argument. An empty list yields an
// all-zero record.
P_Data meanOfSamples(const QList<P_Data> &samples, quint8 outputDataFormat)
{
    P_Data out;
    // Needed before the table runs, as fields without a matching row are never written.
    std::memset(&out, 0, sizeof out);
    if (samples.isEmpty())
        return out;
    for (const FieldRule &r : kRules) {
        if (!applies(r, outputDataFormat))
            continue;
        const int step = sizeOf(r.kind);
        // Array elements are merged independently: a double[3] at offset 100 is handled at 100,
        // 108 and 116.
        for (int k = 0; k < r.count; ++k)
            combine(samples, out, r.kind, r.rule, r.offset + k * step);
    }
    return out;
}
