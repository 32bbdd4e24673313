#include "decoding/sentenceparsers.h"

#include "kernel/link/numeric.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The comma-separated parts of one sentence. The text is the sentence's bytes up to the first
// zero byte; every byte is one Latin-1 character, so the parts are views of the bytes.
struct Parts
{
    static constexpr int Max = kInsSensorsNmeaParts;
    std::array<QByteArrayView, Max> part;
    const QByteArrayView &operator[](int i) const { return part[size_t(i)]; }
};

// Splits the text at every comma (empty parts kept), in one pass that also ends the text at its
// first zero byte; false unless there are `expected` parts.
bool splitParts(const QByteArray &sentence, int expected, Parts &parts)
{
    if (expected > Parts::Max)
        return false;
    const char *data = sentence.constData();
    const qsizetype size = sentence.size();
    int found = 0;
    qsizetype from = 0;
    qsizetype i = 0;
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == ',') {
            if (found + 1 >= expected)
                return false; // more parts than the sentence has
            parts.part[size_t(found++)] = QByteArrayView(data + from, i - from);
            from = i + 1;
        } else if (c == '\0') {
            break;
        }
    }
    if (found + 1 != expected)
        return false;
    parts.part[size_t(found)] = QByteArrayView(data + from, i - from);
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The plain forms a device writes: an optional sign, digits, and for a decimal number an
// optional point with digits. These are read here; anything else goes through QString's
// conversions, which give the same value for the plain forms.
bool isPlainDecimal(QByteArrayView t, bool allowPoint)
{
    qsizetype i = (!t.isEmpty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    const qsizetype digitsFrom = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    if (i == digitsFrom)
        return false;
    if (i == t.size())
        return true;
    if (!allowPoint || t[i] != '.')
        return false;
    const qsizetype fractionFrom = ++i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    return i > fractionFrom && i == t.size();
}

QString latin1(QByteArrayView t)
{
    return QString::fromLatin1(t.data(), t.size());
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal with at most 15 digits in all, read as its digits (sign dropped) and the
// number of them behind the point. False for anything else.
struct PlainDigits
{
    qint64 digits = 0;
    int decimals = 0;
    bool negative = false;
};

bool plainDigits(QByteArrayView t, bool allowPoint, PlainDigits &out)
{
    const qsizetype n = t.size();
    qsizetype i = 0;
    out = {};
    if (n > 0 && (t[0] == '+' || t[0] == '-')) {
        out.negative = t[0] == '-';
        i = 1;
    }
    int count = 0;
    bool point = false;
    bool digitBefore = false;
    bool digitAfter = false;
    for (; i < n; ++i) {
        const char c = t[i];
        if (isDigit(c)) {
            if (++count > 15)
                return false;
            out.digits = out.digits * 10 + (c - '0');
            if (point) {
                ++out.decimals;
                digitAfter = true;
            } else {
                digitBefore = true;
            }
        } else if (c == '.' && allowPoint && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digitBefore && (!point || digitAfter);
}

// The value of plain digits: both the digits and the power of ten are exact doubles, so one
// division gives the correctly rounded value, the one std::from_chars and QString give.
double plainValue(const PlainDigits &d)
{
    const double v = double(d.digits) / kExactPowersOfTen[d.decimals];
    return d.negative ? -v : v;
}

// A part as a number (QString::toDouble); one that does not convert (or is not finite) counts 0.
double number(QByteArrayView part)
{
    PlainDigits d;
    if (plainDigits(part, true, d))
        return plainValue(d);
    double v = 0.0;
    if (isPlainDecimal(part, true)) {
        const char *first = part.data() + (part[0] == '+' ? 1 : 0);
        // Correctly rounded, as QString::toDouble is.
        if (std::from_chars(first, part.data() + part.size(), v).ec != std::errc())
            return 0.0;
    } else {
        bool ok = false;
        v = latin1(part).toDouble(&ok);
        if (!ok)
            return 0.0;
    }
    return std::isfinite(v) ? v : 0.0;
}

// The decimal exponent of a scale that is a power of ten up to 10^7; -1 for any other scale.
int powerOfTen(double scale)
{
    for (int k = 0; k <= 7; ++k) {
        if (scale == kExactPowersOfTen[k])
            return k;
    }
    return -1;
}

// A plain decimal times a power-of-ten scale 10^k, computed on its decimal digits: a device's
// "0.29" is 29 hundredths, where the double 0.29 times 100 lies just below 29. Rounds halves toward
// +infinity or truncates toward zero; out of range saturates. False when the scale is no power of
// ten up to 10^7 (the caller then scales the double).
bool scaledDigits(const PlainDigits &d, double scale, bool truncate, qint32 &out)
{
    const int k = powerOfTen(scale);
    if (k < 0)
        return false;
    static constexpr qint64 powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                        100000000, 1000000000, 10000000000LL, 100000000000LL,
                                        1000000000000LL, 10000000000000LL, 100000000000000LL,
                                        1000000000000000LL};
    qint64 magnitude = 0;
    if (k >= d.decimals) {
        if (d.digits > 100000000000LL) { // beyond every 32-bit value, whatever the scale
            out = d.negative ? INT_MIN : INT_MAX;
            return true;
        }
        magnitude = d.digits * powers[k - d.decimals];
    } else {
        const qint64 divisor = powers[d.decimals - k];
        magnitude = d.digits / divisor;
        const qint64 rest = d.digits % divisor;
        if (!truncate) {
            // Halves go up for positive values and toward zero for negative ones.
            if (d.negative ? 2 * rest > divisor : 2 * rest >= divisor)
                ++magnitude;
        }
    }
    const qint64 value = d.negative ? -magnitude : magnitude;
    out = value >= INT_MAX ? INT_MAX : value <= INT_MIN ? INT_MIN : qint32(value);
    return true;
}

// Nearest integer, halves toward +infinity; out of range saturates.
qint32 rounded(QByteArrayView part, double scale)
{
    PlainDigits d;
    qint32 v = 0;
    const bool plain = plainDigits(part, true, d);
    if (plain && scaledDigits(d, scale, false, v))
        return v;
    return roundToInt((plain ? plainValue(d) : number(part)) * scale);
}

// Toward zero; out of range saturates.
qint32 truncated(QByteArrayView part, double scale)
{
    PlainDigits d;
    qint32 v = 0;
    const bool plain = plainDigits(part, true, d);
    if (plain && scaledDigits(d, scale, true, v))
        return v;
    const double x = (plain ? plainValue(d) : number(part)) * scale;
    if (x >= 2147483647.0)
        return INT_MAX;
    if (x <= -2147483648.0)
        return INT_MIN;
    return static_cast<qint32>(x);
}

// The low 16 bits of a 32-bit value, for the 16-bit fields.
quint16 low16(qint32 v)
{
    return static_cast<quint16>(static_cast<quint32>(v) & 0xFFFFu);
}

qint16 low16Signed(qint32 v)
{
    return static_cast<qint16>(low16(v));
}

// A base-10 integer part (QString::toInt, or toShort for `low`/`high` of a short); a part that
// does not convert or does not fit gives 0.
qint32 integerIn(QByteArrayView part, qint64 low, qint64 high)
{
    qint64 v = 0;
    if (isPlainDecimal(part, false)) {
        const char *first = part.data() + (part[0] == '+' ? 1 : 0);
        if (std::from_chars(first, part.data() + part.size(), v).ec != std::errc())
            return 0;
    } else {
        bool ok = false;
        v = latin1(part).toLongLong(&ok, 10);
        if (!ok)
            return 0;
    }
    return v >= low && v <= high ? qint32(v) : 0;
}

qint32 integer(QByteArrayView part)
{
    return integerIn(part, INT_MIN, INT_MAX);
}

qint16 shortInteger(QByteArrayView part)
{
    return qint16(integerIn(part, SHRT_MIN, SHRT_MAX));
}

// Validity letter: "a" 0, "b" 1, anything else (and nothing) 2.
quint32 letterCode(QByteArrayView part)
{
    if (part.isEmpty())
        return 2;
    if (part[0] == 'a')
        return 0;
    if (part[0] == 'b')
        return 1;
    return 2;
}

quint8 letterFlag(QByteArrayView part, char letter)
{
    return part.size() == 1 && part[0] == letter ? 1 : 0;
}

// The text of a last part before its "*"; false unless the part splits into exactly two pieces.
bool beforeChecksum(QByteArrayView part, QByteArrayView &value)
{
    const qsizetype star = part.indexOf('*');
    if (star < 0 || part.indexOf('*', star + 1) >= 0)
        return false;
    value = part.first(star);
    return true;
}

// Status word and checksum part: the hexadecimal word before "*" (QString::toUShort, base 16).
bool statusWord(QByteArrayView part, quint16 &usw)
{
    QByteArrayView value;
    if (!beforeChecksum(part, value))
        return false;
    bool plain = !value.isEmpty() && value.size() <= 4;
    quint16 v = 0;
    for (qsizetype i = 0; plain && i < value.size(); ++i) {
        const char c = value[i];
        const int digit = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        plain = digit >= 0;
        v = quint16(v * 16 + digit);
    }
    if (!plain) {
        bool ok = false;
        v = latin1(value).toUShort(&ok, 16);
        if (!ok)
            v = 0;
    }
    usw = v;
    return true;
}

// An NMEA coordinate (parseNmeaCoordinate). The form a device writes, degrees and two minute
// digits then an optional point with up to 15 digits, is read in place with the same doubles
// and the same arithmetic; anything else goes through parseNmeaCoordinate itself.
double coordinate(QByteArrayView t, int degreeDigits)
{
    const qsizetype whole = degreeDigits + 2;
    bool plain = t.size() >= whole && (t.size() == whole || (t[whole] == '.' && t.size() - whole - 1 <= 15));
    for (qsizetype i = 0; plain && i < t.size(); ++i)
        plain = i == whole || isDigit(t[i]);
    if (!plain)
        return parseNmeaCoordinate(latin1(t), quint8(degreeDigits));
    qint64 degrees = 0;
    for (int i = 0; i < degreeDigits; ++i)
        degrees = degrees * 10 + (t[i] - '0');
    const double minutes = double((t[degreeDigits] - '0') * 10 + (t[degreeDigits + 1] - '0'));
    double fraction = 0.0;
    if (t.size() > whole + 1) {
        qint64 digits = 0;
        for (qsizetype i = whole + 1; i < t.size(); ++i)
            digits = digits * 10 + (t[i] - '0');
        fraction = double(digits) / kExactPowersOfTen[t.size() - whole - 1];
    }
    return double(degrees) + (minutes + fraction) / 60.0;
}

// Parts 1 to 9 of the long "$PAPR" and of "$PAPS": position, height, its letter, attitude.
void fillNavigation(const Parts &p, double heightScale, P_TALVO_NMEA_PL &r)
{
    double latitude = coordinate(p[1], 2);
    if (p[2] == "S")
        latitude = -latitude;
    double longitude = coordinate(p[3], 3);
    if (p[4] == "W")
        longitude = -longitude;
    r.latitude = roundToInt(latitude * 1e7);
    r.longitude = roundToInt(longitude * 1e7);
    r.height = rounded(p[5], heightScale);
    r.nmeaB = letterCode(p[6]);
    r.orientation.roll = low16Signed(rounded(p[7], 100));
    r.orientation.pitch = low16Signed(rounded(p[8], 100));
    r.orientation.heading = low16(rounded(p[9], 100));
}

// Time stamp, temperature, voltage and status word of the long "$PAPR" and "$PAPS" from `first`.
bool fillNavigationTail(const Parts &p, int first, P_TALVO_NMEA_PL &r)
{
    r.timestamp = static_cast<quint32>(integer(p[first]));
    r.orientation.temperature = low16Signed(rounded(p[first + 1], 10));
    r.orientation.vinp = low16Signed(rounded(p[first + 2], 100));
    quint16 usw = 0;
    const bool ok = statusWord(p[first + 3], usw);
    r.orientation.usw = usw;
    return ok;
}

// Hexadecimal or decimal column group of a TSS1 record; missing or not a number gives 0.
quint16 tss1Hex(const QByteArray &text, qsizetype from, qsizetype length)
{
    bool ok = false;
    const ushort v = text.mid(from, length).toUShort(&ok, 16);
    return ok ? v : 0;
}

qint16 tss1Signed(const QByteArray &text, qsizetype signColumn)
{
    bool ok = false;
    const short v = text.mid(signColumn + 1, 4).toShort(&ok, 10);
    if (!ok)
        return 0;
    // Four columns hold at most 9999 in magnitude, so the negation stays in range.
    const bool negative = signColumn < text.size() && text.at(signColumn) == '-';
    return negative ? static_cast<qint16>(-v) : v;
}

} // namespace

bool parseTSS1Text(const QByteArray &sentence, P_TSS1_PL &record)
{
    const QByteArray text = sentence.left(kTSS1Length);
    std::memset(&record, 0, sizeof record);
    record.horAcc = static_cast<quint8>(tss1Hex(text, 1, 2));
    record.verAcc = static_cast<qint16>(tss1Hex(text, 3, 4));
    record.heave = tss1Signed(text, 8);
    record.roll = tss1Signed(text, 14);
    record.pitch = tss1Signed(text, 20);
    return true;
}

bool parseQuilletNmeaSentence(const QByteArray &sentence, double heightScale, P_Quillet_NMEA_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kQuilletNmeaParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    record.height = truncated(p[1], heightScale);
    record.nmeaB = letterCode(p[2]);
    record.orientation.roll = low16Signed(truncated(p[3], 100));
    record.orientation.pitch = low16Signed(truncated(p[4], 100));
    record.orientation.heading = low16(truncated(p[5], 100));
    record.orientation.temperature = low16Signed(rounded(p[6], 10));
    record.orientation.vinp = low16Signed(rounded(p[7], 100));
    quint16 usw = 0;
    const bool ok = statusWord(p[8], usw);
    record.orientation.usw = usw;
    return ok;
}

bool parseTalvoNmeaSentence(const QByteArray &sentence, double heightScale, P_TALVO_NMEA_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kTalvoNmeaParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    fillNavigation(p, heightScale, record);
    return fillNavigationTail(p, 10, record);
}

bool parseInsSensorsNmeaSentence(const QByteArray &sentence, double heightScale, P_INS_Sensors_NMEA_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kInsSensorsNmeaParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    fillNavigation(p, heightScale, record.nav);
    for (int i = 0; i < 3; ++i) {
        record.gyro[i] = rounded(p[10 + i], 100);
        record.acc[i] = rounded(p[13 + i], 10000);
    }
    return fillNavigationTail(p, 16, record.nav);
}

bool parseImuNmeaSentence(const QByteArray &sentence, P_IMU_NMEA_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kImuNmeaParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    for (int i = 0; i < 3; ++i) {
        record.gyro[i] = rounded(p[1 + i], 100);
        record.acc[i] = rounded(p[4 + i], 10000);
        record.mag[i] = integer(p[7 + i]);
    }
    record.pressure = integer(p[10]);
    record.timestamp = static_cast<quint32>(integer(p[11]));
    record.temperature = low16Signed(rounded(p[12], 10));
    record.vinp = low16Signed(rounded(p[13], 100));
    quint16 usw = 0;
    const bool ok = statusWord(p[14], usw);
    record.usw = usw;
    return ok;
}

bool parseHeadingSentence(const QByteArray &sentence, char letter, P_HeadingRecord &record)
{
    Parts p;
    if (!splitParts(sentence, kHeadingParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    record.heading = low16(rounded(p[1], 100));
    QByteArrayView value;
    if (!beforeChecksum(p[2], value))
        return false;
    record.letterFlag = letterFlag(value, letter);
    return true;
}

bool parseTSS1HehdtSentences(const QByteArray &tss1, const QByteArray &hehdt, P_TSS1_HEHDT_PL &record)
{
    parseTSS1Text(tss1, record.tss1);
    return parseHeadingSentence(hehdt, 'T', record.hehdt);
}

bool parsePsxnSentence(const QByteArray &sentence, P_Seatex_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kPsxnParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    record.psxnValue1 = static_cast<quint16>(shortInteger(p[1]));
    record.psxnValue2 = static_cast<quint16>(shortInteger(p[2]));
    record.roll = number(p[3]);
    record.pitch = number(p[4]);
    record.heave = number(p[5]);
    record.psxnTimestamp = integer(p[6]);
    return true;
}

bool parseGpvtgSentence(const QByteArray &sentence, P_GPVTG_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kGpvtgParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    record.trueHeading.heading = low16(rounded(p[1], 100));
    record.trueHeading.letterFlag = letterFlag(p[2], 'T');
    record.magneticHeading.heading = low16(rounded(p[3], 100));
    record.magneticHeading.letterFlag = letterFlag(p[4], 'M');
    record.speed.knots = rounded(p[5], 100);
    record.speed.kmh = rounded(p[7], 100);
    return true;
}

bool parseGpvbwSentence(const QByteArray &sentence, P_GPVBW_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kGpvbwParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    record.water.longitudinal = rounded(p[1], 100);
    record.water.transverse = rounded(p[2], 100);
    record.water.status = letterFlag(p[3], 'A');
    record.ground.longitudinal = rounded(p[4], 100);
    record.ground.transverse = rounded(p[5], 100);
    // The ground status is the last part: its letter stands before the checksum.
    QByteArrayView groundStatus = p[6];
    beforeChecksum(p[6], groundStatus);
    record.ground.status = letterFlag(groundStatus, 'A');
    return true;
}

bool parseGpvhwSentence(const QByteArray &sentence, P_GPVHW_PL &record)
{
    Parts p;
    if (!splitParts(sentence, kGpvhwParts, p))
        return false;
    std::memset(&record, 0, sizeof record);
    record.trueHeading.heading = low16(rounded(p[1], 100));
    record.trueHeading.letterFlag = letterFlag(p[2], 'T');
    record.magneticHeading.heading = low16(rounded(p[3], 100));
    record.magneticHeading.letterFlag = letterFlag(p[4], 'M');
    record.speed.knots = rounded(p[5], 100);
    record.speed.kmh = rounded(p[7], 100);
    return true;
}

bool parseSeatexSentences(std::span<const QByteArray, 6> sentences, P_SeatexCombined_PL &record)
{
    std::memset(&record, 0, sizeof record);
    return parsePsxnSentence(sentences[0], record.psxn) && parseHeadingSentence(sentences[1], 'T', record.gphdt)
        && parseHeadingSentence(sentences[2], 'M', record.gphdm) && parseGpvtgSentence(sentences[3], record.gpvtg)
        && parseGpvbwSentence(sentences[4], record.gpvbw) && parseGpvhwSentence(sentences[5], record.gpvhw);
}
