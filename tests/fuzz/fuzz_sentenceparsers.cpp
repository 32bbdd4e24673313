// Fuzz target of the sentence parsers. The input is given whole and line by line (split after
// each line feed) to every parser, and its first lines to the parsers of the sentence groups.
// The bytes are handed over without a copy, so a read past the input is a read past the buffer.
// Checked on every input:
// - the TSS1 record parser always succeeds;
// - a parser that fails with a part count other than its sentence's leaves its record as it was;
// - parsing the same bytes twice gives the same record and result;
// - every field of every parser's record equals a second, plain parse of the parts with
//   QString's own conversions (the parsers read the plain forms themselves): numbers, scaled
//   and rounded or truncated values, integers, letters, flags and status words, for the TSS1
//   columns, "$PAPR" short and long, "$PAPS", "$PGAM", the heading sentences, "$PSXN", "$GPVTG",
//   "$GPVBW" and "$GPVHW".

#include "decoding/sentenceparsers.h"

#include "kernel/link/numeric.h"
#include "support/decimalscaling.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Aborting after the message is what makes the fuzzer treat the input as a crash and keep it, so a
// broken property is reported the same way as a memory error.
[[noreturn]] void fail(const char *what, const QByteArray &input)
{
    // Percent-encoding turns zero bytes, line feeds and other unprintable bytes into "%XX", so the
    // message stays on one line. The listed punctuation is left as it is, to keep the sentence
    // readable. At most the first 160 bytes are shown, beside the full size.
    std::fprintf(stderr, "sentence parser property broken: %s (input of %lld bytes: %s)\n", what,
                 static_cast<long long>(input.size()), input.left(160).toPercentEncoding(" ,.*$:-").constData());
    std::abort();
}

// Comma-separated parts of the text before the first zero byte, counted independently.
int partCount(const QByteArray &sentence)
{
    // Starts at one because text without a comma is still one part: "" gives 1 and "a,b" gives 2,
    // the same as a QString split at commas.
    int parts = 1;
    for (char c : sentence) {
        if (c == '\0')
            break;
        if (c == ',')
            ++parts;
    }
    return parts;
}

// The raw bytes of a record, padding included. Two records compare equal only if their padding
// matches too, which is why the records built here are filled with memset before their fields are
// set.
template <typename T>
QByteArray bytesOf(const T &r)
{
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// Runs `parse` on a record holding `fill`, twice, and checks the properties above.
template <typename T, typename Parse>
void check(const QByteArray &sentence, int expectedParts, unsigned char fill, Parse parse)
{
    T first;
    std::memset(&first, fill, sizeof first);
    // The non-zero fill lets a parser that merely clears the record before failing show up as a
    // change.
    const QByteArray untouched = bytesOf(first);
    const bool ok = parse(first);
    // A failure with the right part count may leave the record partly written, so that case is let
    // through.
    if (!ok && partCount(sentence) != expectedParts && bytesOf(first) != untouched)
        fail("record changed by a sentence with a wrong part count", sentence);
    // The second record starts from the same fill, so bytes the parser leaves alone, padding
    // included, compare equal. A difference then means the result depends on something other than
    // the sentence.
    T second;
    std::memset(&second, fill, sizeof second);
    if (parse(second) != ok || bytesOf(second) != bytesOf(first))
        fail("two parses of the same bytes differ", sentence);
}

// The parts as QString gives them: the text up to the first zero byte, split at every comma.
QStringList referenceParts(const QByteArray &s)
{
    // Without a zero byte the whole input is taken. The split always gives at least one part, but
    // the callers index further parts without a size check, so they do so only after a parser has
    // accepted the sentence.
    const qsizetype nul = s.indexOf('\0');
    return QString::fromLatin1(s.constData(), nul < 0 ? s.size() : nul).split(QLatin1Char(','));
}

double referenceNumber(const QString &part)
{
    bool ok = false;
    const double v = part.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Base 10 is given explicitly, so a "0x" prefix is not read as hexadecimal. "12.5", an empty part
// and a value beyond 32 bits all give 0.
qint32 referenceInteger(const QString &part)
{
    bool ok = false;
    const int v = part.toInt(&ok, 10);
    return ok ? v : 0;
}

// Read as a signed 16-bit number and then kept as its bit pattern: "-1" gives 65535, while "40000"
// is out of range for a short and gives 0.
quint16 referenceShort(const QString &part)
{
    bool ok = false;
    const short v = part.toShort(&ok, 10);
    return ok ? quint16(v) : 0;
}

// Compares bit patterns because == would call 0.0 and -0.0 equal and a NaN different from itself.
bool sameDouble(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

// ---- the plain parse: one value from one part, as the record's fields are documented

// Plain decimals scaled on their digits, anything else through the double.
qint32 referenceRounded(const QString &part, double scale)
{
    return testsupport::decimalScaled(part, scale, false);
}

// Differs from referenceRounded only in the last argument: at scale 100, "1.239" gives 123 here
// and 124 there.
qint32 referenceTruncated(const QString &part, double scale)
{
    return testsupport::decimalScaled(part, scale, true);
}

// Wraps instead of clamping: 65537 becomes 1 and -1 becomes 65535. A heading of 359.99 degrees,
// 35999 in hundredths, fits in the unsigned result.
quint16 low16(qint32 v)
{
    return quint16(quint32(v) & 0xFFFFu);
}

// The same low 16 bits read as signed, so a value above 32767 turns negative: 40000 becomes
// -25536.
qint16 low16Signed(qint32 v)
{
    return qint16(low16(v));
}

// Validity letter: "a" 0, "b" 1, anything else 2.
quint32 referenceLetter(const QString &part)
{
    // Only the first character counts and case matters: "abc" gives 0, while "A" and an empty part
    // give 2.
    return part.startsWith(QLatin1Char('a')) ? 0 : part.startsWith(QLatin1Char('b')) ? 1 : 2;
}

// The whole part must equal the letter, so "TT", "t" and an empty part all give 0.
quint8 referenceFlag(const QString &part, char letter)
{
    return part == QString(QLatin1Char(letter)) ? 1 : 0;
}

// The last part "value*checksum": the value, when the part holds exactly one "*".
bool referenceBeforeStar(const QString &part, QString &value)
{
    // On failure `value` is left untouched; the "$GPVBW" comparison relies on this for its
    // fallback.
    if (part.count(QLatin1Char('*')) != 1)
        return false;
    value = part.section(QLatin1Char('*'), 0, 0);
    return true;
}

// Hexadecimal digits before the star: "001F*5C" gives 31. No star, several stars, bad digits or a
// value above FFFF give 0.
quint16 referenceStatus(const QString &part)
{
    QString value;
    if (!referenceBeforeStar(part, value))
        return 0;
    bool ok = false;
    const quint16 v = value.toUShort(&ok, 16);
    return ok ? v : 0;
}

// The references are zeroed before they are filled, so a parser must leave zero in every byte the
// reference does not set, padding included.
template <typename T>
void expectSame(const T &parsed, const T &reference, const char *what, const QByteArray &s)
{
    if (bytesOf(parsed) != bytesOf(reference))
        fail(what, s);
}

// `tail` is the index of the timestamp part; temperature, voltage and status follow it. It is 10
// for the long "$PAPR" and 16 for "$PAPS", where six sensor values stand in between.
void referenceNavigation(const QStringList &p, double heightScale, int tail, P_TALVO_NMEA_PL &r)
{
    double latitude = parseNmeaLatitude(p[1]);
    if (p[2] == QLatin1String("S"))
        latitude = -latitude;
    double longitude = parseNmeaLongitude(p[3]);
    if (p[4] == QLatin1String("W"))
        longitude = -longitude;
    // Stored in units of 1e-7: 50.5 becomes 505000000, and even 180 gives 1800000000, which is
    // within a signed 32-bit range.
    r.latitude = roundToInt(latitude * 1e7);
    r.longitude = roundToInt(longitude * 1e7);
    r.height = referenceRounded(p[5], heightScale);
    r.nmeaB = referenceLetter(p[6]);
    r.orientation.roll = low16Signed(referenceRounded(p[7], 100));
    r.orientation.pitch = low16Signed(referenceRounded(p[8], 100));
    r.orientation.heading = low16(referenceRounded(p[9], 100));
    // A negative number wraps when made unsigned: "-1" is expected as 4294967295.
    r.timestamp = quint32(referenceInteger(p[tail]));
    r.orientation.temperature = low16Signed(referenceRounded(p[tail + 1], 10));
    r.orientation.vinp = low16Signed(referenceRounded(p[tail + 2], 100));
    r.orientation.usw = referenceStatus(p[tail + 3]);
}

// A TSS1 column group: hexadecimal, or a sign column and four decimal columns.
quint16 referenceTss1Hex(const QString &text, int from, int length)
{
    // A group beyond the end of the text comes out shortened or empty, and an empty one fails to
    // convert and gives 0.
    bool ok = false;
    const ushort v = text.mid(from, length).toUShort(&ok, 16);
    return ok ? v : 0;
}

qint16 referenceTss1Signed(const QString &text, int signColumn)
{
    bool ok = false;
    const short v = text.mid(signColumn + 1, 4).toShort(&ok, 10);
    if (!ok)
        return 0;
    // Anything but "-" in the sign column counts as plus. With signColumn 8, a "-" there and
    // "0123" in columns 9 to 12 give -123.
    return signColumn < text.size() && text.at(signColumn) == QLatin1Char('-') ? qint16(-v) : v;
}

// Every parser against the plain parse, for a sentence that parses.
void compareWithPlainParse(const QByteArray &s)
{
    const QStringList p = referenceParts(s);

    {
        P_TSS1_PL parsed, reference;
        parseTSS1Text(s, parsed);
        std::memset(&reference, 0, sizeof reference);
        // Cut by length and not at a zero byte, unlike the comma-separated parts, because the
        // fields are found by fixed column.
        const QString text = QString::fromLatin1(s.left(kTSS1Length));
        reference.horAcc = quint8(referenceTss1Hex(text, 1, 2));
        // Read as unsigned first and then reinterpreted: "FFFF" gives -1, whereas a signed
        // conversion would refuse it as out of range.
        reference.verAcc = qint16(referenceTss1Hex(text, 3, 4));
        reference.heave = referenceTss1Signed(text, 8);
        reference.roll = referenceTss1Signed(text, 14);
        reference.pitch = referenceTss1Signed(text, 20);
        expectSame(parsed, reference, "TSS1 record differs from the plain parse", s);
    }
    // The height scale is a parameter of these three parsers, so both values are tried: "1.5" is
    // expected as 150 and then as 15000.
    for (double heightScale : {100.0, 10000.0}) {
        P_Quillet_NMEA_PL quillet;
        if (parseQuilletNmeaSentence(s, heightScale, quillet)) {
            P_Quillet_NMEA_PL reference;
            std::memset(&reference, 0, sizeof reference);
            // In this sentence height and angles are truncated, but temperature and voltage are
            // rounded. Using one helper for all of them would raise false alarms.
            reference.height = referenceTruncated(p[1], heightScale);
            reference.nmeaB = referenceLetter(p[2]);
            reference.orientation.roll = low16Signed(referenceTruncated(p[3], 100));
            reference.orientation.pitch = low16Signed(referenceTruncated(p[4], 100));
            reference.orientation.heading = low16(referenceTruncated(p[5], 100));
            reference.orientation.temperature = low16Signed(referenceRounded(p[6], 10));
            reference.orientation.vinp = low16Signed(referenceRounded(p[7], 100));
            reference.orientation.usw = referenceStatus(p[8]);
            expectSame(quillet, reference, "short $PAPR differs from the plain parse", s);
        }
        P_TALVO_NMEA_PL talvo;
        if (parseTalvoNmeaSentence(s, heightScale, talvo)) {
            P_TALVO_NMEA_PL reference;
            std::memset(&reference, 0, sizeof reference);
            referenceNavigation(p, heightScale, 10, reference);
            expectSame(talvo, reference, "long $PAPR differs from the plain parse", s);
        }
        P_INS_Sensors_NMEA_PL sensors;
        if (parseInsSensorsNmeaSentence(s, heightScale, sensors)) {
            P_INS_Sensors_NMEA_PL reference;
            std::memset(&reference, 0, sizeof reference);
            referenceNavigation(p, heightScale, 16, reference.nav);
            // Parts 10 to 12 are the gyro values and 13 to 15 the accelerations, which is why the
            // shared tail starts at 16.
            for (int i = 0; i < 3; ++i) {
                reference.gyro[i] = referenceRounded(p[10 + i], 100);
                reference.acc[i] = referenceRounded(p[13 + i], 10000);
            }
            expectSame(sensors, reference, "$PAPS differs from the plain parse", s);
        }
    }
    P_IMU_NMEA_PL imu;
    if (parseImuNmeaSentence(s, imu)) {
        P_IMU_NMEA_PL reference;
        std::memset(&reference, 0, sizeof reference);
        for (int i = 0; i < 3; ++i) {
            reference.gyro[i] = referenceRounded(p[1 + i], 100);
            reference.acc[i] = referenceRounded(p[4 + i], 10000);
            reference.mag[i] = referenceInteger(p[7 + i]);
        }
        reference.pressure = referenceInteger(p[10]);
        reference.timestamp = quint32(referenceInteger(p[11]));
        reference.temperature = low16Signed(referenceRounded(p[12], 10));
        reference.vinp = low16Signed(referenceRounded(p[13], 100));
        reference.usw = referenceStatus(p[14]);
        expectSame(imu, reference, "$PGAM differs from the plain parse", s);
    }
    // Each sentence is tried with both letters. One whose value before the star is "T" can set the
    // flag only in the first round.
    for (char letter : {'T', 'M'}) {
        P_HeadingRecord heading;
        if (parseHeadingSentence(s, letter, heading)) {
            P_HeadingRecord reference;
            std::memset(&reference, 0, sizeof reference);
            reference.heading = low16(referenceRounded(p[1], 100));
            QString value;
            // An accepted sentence must hold exactly one star in its last part; otherwise there is
            // no value to compare the flag with.
            if (!referenceBeforeStar(p[2], value))
                fail("heading sentence parsed without its \"*\"", s);
            reference.letterFlag = referenceFlag(value, letter);
            expectSame(heading, reference, "heading sentence differs from the plain parse", s);
        }
    }
    P_GPVTG_PL vtg;
    if (parseGpvtgSentence(s, vtg)) {
        P_GPVTG_PL reference;
        std::memset(&reference, 0, sizeof reference);
        reference.trueHeading.heading = low16(referenceRounded(p[1], 100));
        reference.trueHeading.letterFlag = referenceFlag(p[2], 'T');
        reference.magneticHeading.heading = low16(referenceRounded(p[3], 100));
        reference.magneticHeading.letterFlag = referenceFlag(p[4], 'M');
        // Speed comes from parts 5 and 7; part 6 between them does not enter the expected record.
        reference.speed.knots = referenceRounded(p[5], 100);
        reference.speed.kmh = referenceRounded(p[7], 100);
        expectSame(vtg, reference, "$GPVTG differs from the plain parse", s);
    }
    P_GPVHW_PL vhw;
    if (parseGpvhwSentence(s, vhw)) {
        P_GPVHW_PL reference;
        std::memset(&reference, 0, sizeof reference);
        reference.trueHeading.heading = low16(referenceRounded(p[1], 100));
        reference.trueHeading.letterFlag = referenceFlag(p[2], 'T');
        reference.magneticHeading.heading = low16(referenceRounded(p[3], 100));
        reference.magneticHeading.letterFlag = referenceFlag(p[4], 'M');
        reference.speed.knots = referenceRounded(p[5], 100);
        reference.speed.kmh = referenceRounded(p[7], 100);
        expectSame(vhw, reference, "$GPVHW differs from the plain parse", s);
    }
    P_GPVBW_PL vbw;
    if (parseGpvbwSentence(s, vbw)) {
        P_GPVBW_PL reference;
        std::memset(&reference, 0, sizeof reference);
        reference.water.longitudinal = referenceRounded(p[1], 100);
        reference.water.transverse = referenceRounded(p[2], 100);
        reference.water.status = referenceFlag(p[3], 'A');
        reference.ground.longitudinal = referenceRounded(p[4], 100);
        reference.ground.transverse = referenceRounded(p[5], 100);
        // The ground status letter stands before the checksum, when there is one "*".
        QString groundStatus = p[6];
        // The result is ignored on purpose: without exactly one star the whole part stays in
        // place. "A" and "A*1B" both set the flag, "A*1*2" does not.
        referenceBeforeStar(p[6], groundStatus);
        reference.ground.status = referenceFlag(groundStatus, 'A');
        expectSame(vbw, reference, "$GPVBW differs from the plain parse", s);
    }
}

// Adds a second check for two sentences: "$PSXN" doubles must match bit for bit, and "$PGAM"
// values are recomputed through a double instead of from their digits.
void compareConversions(const QByteArray &s)
{
    compareWithPlainParse(s);
    P_Seatex_PL psxn;
    if (parsePsxnSentence(s, psxn)) {
        const QStringList p = referenceParts(s);
        if (psxn.psxnValue1 != referenceShort(p[1]) || psxn.psxnValue2 != referenceShort(p[2])
            || !sameDouble(psxn.roll, referenceNumber(p[3])) || !sameDouble(psxn.pitch, referenceNumber(p[4]))
            || !sameDouble(psxn.heave, referenceNumber(p[5])) || psxn.psxnTimestamp != referenceInteger(p[6]))
            fail("$PSXN conversions differ from QString's", s);
    }
    P_IMU_NMEA_PL pgam;
    if (parseImuNmeaSentence(s, pgam)) {
        const QStringList p = referenceParts(s);
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            same = same && pgam.gyro[i] == roundToInt(referenceNumber(p[1 + i]) * 100)
                && pgam.acc[i] == roundToInt(referenceNumber(p[4 + i]) * 10000)
                && pgam.mag[i] == referenceInteger(p[7 + i]);
        }
        bool ok = false;
        // Takes the text before the first star even if there is none or several, where
        // referenceStatus gives 0. Both comparisons must hold, so accepting "1F" without a star
        // would abort in one of them.
        const quint16 usw = p[14].section(QLatin1Char('*'), 0, 0).toUShort(&ok, 16);
        same = same && pgam.pressure == referenceInteger(p[10]) && pgam.usw == (ok ? usw : 0);
        if (!same)
            fail("$PGAM conversions differ from QString's", s);
    }
}

void parseSingle(const QByteArray &s)
{
    // The value comparison covers only sentences a parser accepts; the checks after it also cover
    // the refused ones.
    compareConversions(s);
    for (int heightScale : {100, 10000}) {
        check<P_Quillet_NMEA_PL>(s, kQuilletNmeaParts, 0xA5,
                                 [&](auto &r) { return parseQuilletNmeaSentence(s, heightScale, r); });
        check<P_TALVO_NMEA_PL>(s, kTalvoNmeaParts, 0xA5,
                               [&](auto &r) { return parseTalvoNmeaSentence(s, heightScale, r); });
        check<P_INS_Sensors_NMEA_PL>(s, kInsSensorsNmeaParts, 0xA5,
                                     [&](auto &r) { return parseInsSensorsNmeaSentence(s, heightScale, r); });
    }
    check<P_IMU_NMEA_PL>(s, kImuNmeaParts, 0x5A, [&](auto &r) { return parseImuNmeaSentence(s, r); });
    for (char letter : {'T', 'M'})
        check<P_HeadingRecord>(s, kHeadingParts, 0x5A, [&](auto &r) { return parseHeadingSentence(s, letter, r); });
    check<P_Seatex_PL>(s, kPsxnParts, 0xA5, [&](auto &r) { return parsePsxnSentence(s, r); });
    check<P_GPVTG_PL>(s, kGpvtgParts, 0xA5, [&](auto &r) { return parseGpvtgSentence(s, r); });
    check<P_GPVBW_PL>(s, kGpvbwParts, 0xA5, [&](auto &r) { return parseGpvbwSentence(s, r); });
    check<P_GPVHW_PL>(s, kGpvhwParts, 0xA5, [&](auto &r) { return parseGpvhwSentence(s, r); });

    // This parser works on columns, so it has no part count to check; only its success is required
    // here.
    P_TSS1_PL tss1;
    if (!parseTSS1Text(s, tss1))
        fail("TSS1 record parser failed", s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No copy: the parsers see exactly the fuzzer's buffer.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // The whole input goes first, so the parsers also meet line feeds and further sentences inside
    // one text.
    parseSingle(input);

    // The lines are views into the fuzzer's buffer, not copies. They are valid only during this
    // call and have no terminating zero, so their size is the only limit.
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input.at(i) == '\n') {
            // The line feed stays with its line: "ab\nc" gives "ab\n" and then "c".
            lines.append(QByteArray::fromRawData(input.constData() + start, i + 1 - start));
            start = i + 1;
        }
    }
    // Picks up a last line without a line feed. Input that ends in a line feed adds no empty line,
    // and empty input gives no lines at all.
    if (start < input.size())
        lines.append(QByteArray::fromRawData(input.constData() + start, input.size() - start));
    for (const QByteArray &line : lines)
        parseSingle(line);

    // With fewer than six lines the remaining entries stay empty, so the group parsers are also
    // run on incomplete groups.
    std::array<QByteArray, 6> group;
    for (int i = 0; i < 6 && i < lines.size(); ++i)
        group[size_t(i)] = lines.at(i);
    // The results of the two group parsers are not compared with anything; these calls are there
    // to bring out crashes and bad memory accesses.
    P_SeatexCombined_PL seatex;
    parseSeatexSentences(group, seatex);
    P_TSS1_HEHDT_PL pair;
    std::memset(&pair, 0, sizeof pair);
    parseTSS1HehdtSentences(group[0], group[1], pair);
    return 0;
}
