/*
 * Renders one SentenceSample as the text sentences a simulated device sends. Each builder prints
 * its fields with format(), adds the dollar sign, sum and line end through nmea() except for the
 * TSS1 record, and passes the result to exactly(). Printf widths are only minimums, so that length
 * check is what catches a value too wide for its field. Both helpers end the process on failure,
 * so callers have no error to handle.
 */
#include "simsentences.h"

#include "simpacker.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

QByteArray format(const char* fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, so a result of 512 or more means the
    // text was cut short.
    if (n < 0 || n >= int(sizeof buffer))
        std::abort();
    return QByteArray(buffer, n);
}

QByteArray exactly(const QByteArray& sentence, int length)
{
    if (sentence.size() != length) {
        std::fprintf(stderr, "simulated sentence of %lld characters instead of %d: %s\n",
                     static_cast<long long>(sentence.size()), length, sentence.constData());
        std::abort();
    }
    return sentence;
}

// Degrees as NMEA degrees and minutes: ddmm.mmmm (2 degree digits) or dddmm.mmmm (3).
double degreesMinutes(double degrees)
{
    // The sign is dropped because the hemisphere letter carries it: 55.50833333 becomes 55 * 100 +
    // 30.5 and prints as 5530.5000.
    const double a = std::fabs(degrees);
    const double whole = std::floor(a);
    return whole * 100.0 + (a - whole) * 60.0;
}

// Parts 1 to 9 of the long "$PAPR" and of "$PAPS".
QByteArray navigation(const SentenceSample& s, bool highResolution)
{
    // High resolution changes only the height, for example from 0123.46 to 0123.4567, which
    // accounts for the two extra characters of the long sentences.
    return format(highResolution ? "%09.4f,%c,%010.4f,%c,%09.4f,%c,%+07.2f,%+07.2f,%06.2f"
                                 : "%09.4f,%c,%010.4f,%c,%07.2f,%c,%+07.2f,%+07.2f,%06.2f",
                  degreesMinutes(s.latitude), s.latitude < 0 ? 'S' : 'N', degreesMinutes(s.longitude),
                  s.longitude < 0 ? 'W' : 'E', s.height, s.validity, s.roll, s.pitch, s.heading);
}

} // namespace

QByteArray paprShort(const SentenceSample& s, bool highResolution)
{
    const QByteArray body = format(highResolution ? "PAPR,%09.4f,%c,%+07.2f,%+07.2f,%06.2f,%04.1f,%04.1f,%04X"
                                                  : "PAPR,%07.2f,%c,%+07.2f,%+07.2f,%06.2f,%04.1f,%04.1f,%04X",
                                   s.height, s.validity, s.roll, s.pitch, s.heading, s.temperature, s.vinp,
                                   unsigned(s.usw));
    return exactly(nmea(body), highResolution ? 60 : 58);
}

QByteArray paprLong(const SentenceSample& s, bool highResolution)
{
    const QByteArray body = "PAPR," + navigation(s, highResolution)
        + format(",%08u,%04.1f,%05.2f,%04X", unsigned(s.timestamp), s.temperature, s.vinp, unsigned(s.usw));
    return exactly(nmea(body), highResolution ? 95 : 93);
}

QByteArray paps(const SentenceSample& s, bool highResolution)
{
    const QByteArray body = "PAPS," + navigation(s, highResolution)
        + format(",%+07.2f,%+07.2f,%+07.2f,%+07.4f,%+07.4f,%+07.4f,%08u,%04.1f,%05.2f,%04X", s.gyro[0], s.gyro[1],
                 s.gyro[2], s.acc[0], s.acc[1], s.acc[2], unsigned(s.timestamp), s.temperature, s.vinp,
                 unsigned(s.usw));
    return exactly(nmea(body), highResolution ? 143 : 141);
}

QByteArray pgam(const SentenceSample& s)
{
    const QByteArray body =
        format("PGAM,%+08.2f,%+08.2f,%+08.2f,%+07.4f,%+07.4f,%+07.4f,%+06d,%+06d,%+06d,%06d,%08u,%+05.1f,%05.2f,%04X",
               s.gyro[0], s.gyro[1], s.gyro[2], s.acc[0], s.acc[1], s.acc[2], int(s.mag[0]), int(s.mag[1]),
               int(s.mag[2]), int(s.pressure), unsigned(s.timestamp), s.temperature, s.vinp, unsigned(s.usw));
    return exactly(nmea(body), 115);
}

QByteArray tss1(const SentenceSample& s)
{
    const auto sign = [](double v) { return v < 0 ? '-' : ' '; };
    // Hundredths of a degree without the sign, -12.34 giving 1234. Rounding matters because the
    // product can land just below the whole number. At 100 degrees there would be five digits and
    // exactly() would abort.
    const int roll = int(std::lround(std::fabs(s.roll) * 100));
    const int pitch = int(std::lround(std::fabs(s.pitch) * 100));
    // Without the quint16 cast a negative verAcc would be sign-extended: -16 must print as FFF0,
    // not FFFFFFF0.
    const QByteArray record = format(":%02X%04X %c%04d%c%c%04d %c%04d\r\n", unsigned(s.horAcc),
                                     unsigned(quint16(s.verAcc)), sign(s.heaveCm), std::abs(int(s.heaveCm)),
                                     s.tss1Status, sign(s.roll), roll, sign(s.pitch), pitch);
    return exactly(record, 27);
}

QByteArray hehdt(const SentenceSample& s)
{
    return exactly(nmea(format("HEHDT,%06.2f,T", s.heading)), 20);
}

QList<QByteArray> seatexGroup(const SentenceSample& s)
{
    // The two PSXN angles have no set width, so the length holds only while they stay below 10.
    // The %3.1f and %4.1f fields pad with blanks, not zeros.
    return {
        exactly(nmea(format("PSXN,%02u,%1u,%+.6f,%+.6f,%+07.3f,%010d,0.000,00", unsigned(s.psxnValue1),
                            unsigned(s.psxnValue2), s.rollRad, s.pitchRad, s.heave, int(s.psxnTimestamp))),
                63),
        exactly(nmea(format("GPHDT,%06.2f,T", s.heading)), 20),
        exactly(nmea(format("GPHDM,%06.2f,M", s.magneticHeading)), 20),
        exactly(nmea(format("GPVTG,%06.2f,T,%06.2f,M,%06.2f,N,%06.2f,K", s.trackTrue, s.trackMagnetic,
                            s.groundKnots, s.groundKmh)),
                47),
        exactly(nmea(format("GPVBW,%3.1f,%3.1f,A,%3.1f,%3.1f,A", s.waterLong, s.waterTrans, s.groundLong,
                            s.groundTrans)),
                31),
        exactly(nmea(format("GPVHW,%4.1f,T,%2.0f,M,%3.1f,N,%3.1f,K", s.waterHeading, s.waterMagneticHeading,
                            s.waterKnots, s.waterKmh)),
                35),
    };
}

SentenceSample sentenceSample(int n)
{
    SentenceSample s;
    // k repeats every ten samples, which bounds the values built on it. n must not be negative, or
    // the validity lookup would index before its string.
    const int k = n % 10;
    // The latitude's sign follows n % 2 and the longitude's n % 3, so six samples in a row cover
    // all four hemisphere pairs.
    s.latitude = (n % 2 ? -1 : 1) * (55.5 + 0.001 * k);
    s.longitude = (n % 3 ? 1 : -1) * (37.2 + 0.001 * k);
    s.height = 100.0 + 1.5 * k;
    s.validity = "abA"[n % 3];
    s.roll = -12.34 + k;
    s.pitch = 45.67 - 3 * k;
    s.heading = 10.0 + 35.25 * k;
    // The multiplication comes before the remainder, so this runs from 10000000 to 89999990 and
    // keeps eight digits; n = 3 gives 10000030.
    s.timestamp = quint32(10000000 + 10 * n % 80000000);
    s.temperature = 20.0 + 0.5 * k;
    s.vinp = 12.0 + 0.25 * k;
    s.usw = quint16(0x0C00 + k);
    s.gyro[0] = 0.25 * k;
    s.acc[2] = 1.0 - 0.0001 * k;
    s.mag[1] = -1200 + 100 * k;
    s.pressure = 101325 - 10 * k;
    s.horAcc = quint8(k);
    s.verAcc = qint16(-16 + 8 * k);
    s.heaveCm = qint16(-12 + 5 * k);
    s.psxnValue1 = quint16(n % 100);
    s.psxnTimestamp = 123456 + n;
    s.rollRad = 0.01 * k;
    s.magneticHeading = 5.0 + 30.0 * k;
    s.groundKnots = 1.0 + k;
    s.waterLong = 0.5 * k;
    s.waterTrans = 0.1 * k;
    // Runs from 10 to 91, so the blank-padded field is always filled; the magnetic heading runs
    // from 11 to 83.
    s.waterHeading = 10.0 + 9.0 * k;
    s.waterMagneticHeading = 11 + 8 * k;
    s.waterKnots = 0.3 * k;
    s.waterKmh = 0.5 * k;
    return s;
}

} // namespace sim
