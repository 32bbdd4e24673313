// Fuzz target of the sentence parsers. The input is given whole and line by line (split after
// each line feed) to every parser, and its first lines to the parsers of the sentence groups.
// The bytes are handed over without a copy, so a read past the input is a read past the buffer.
// Checked on every input:
// - the TSS1 record parser always succeeds;
// - a parser that fails with a part count other than its sentence's leaves its record as it was;
// - parsing the same bytes twice gives the same record and result;
// - the numbers, integers and status words of "$PSXN" and "$PGAM" equal those that QString's own
//   conversions give for the parts (the parsers read the plain forms themselves).

#include "decoding/sentenceparsers.h"

#include "kernel/link/numeric.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &input)
{
    std::fprintf(stderr, "sentence parser property broken: %s (input of %lld bytes: %s)\n", what,
                 static_cast<long long>(input.size()), input.left(160).toPercentEncoding(" ,.*$:-").constData());
    std::abort();
}

// Comma-separated parts of the text before the first zero byte, counted independently.
int partCount(const QByteArray &sentence)
{
    int parts = 1;
    for (char c : sentence) {
        if (c == '\0')
            break;
        if (c == ',')
            ++parts;
    }
    return parts;
}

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
    const QByteArray untouched = bytesOf(first);
    const bool ok = parse(first);
    if (!ok && partCount(sentence) != expectedParts && bytesOf(first) != untouched)
        fail("record changed by a sentence with a wrong part count", sentence);
    T second;
    std::memset(&second, fill, sizeof second);
    if (parse(second) != ok || bytesOf(second) != bytesOf(first))
        fail("two parses of the same bytes differ", sentence);
}

// The parts as QString gives them: the text up to the first zero byte, split at every comma.
QStringList referenceParts(const QByteArray &s)
{
    const qsizetype nul = s.indexOf('\0');
    return QString::fromLatin1(s.constData(), nul < 0 ? s.size() : nul).split(QLatin1Char(','));
}

double referenceNumber(const QString &part)
{
    bool ok = false;
    const double v = part.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

qint32 referenceInteger(const QString &part)
{
    bool ok = false;
    const int v = part.toInt(&ok, 10);
    return ok ? v : 0;
}

quint16 referenceShort(const QString &part)
{
    bool ok = false;
    const short v = part.toShort(&ok, 10);
    return ok ? quint16(v) : 0;
}

bool sameDouble(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

void compareConversions(const QByteArray &s)
{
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
        const quint16 usw = p[14].section(QLatin1Char('*'), 0, 0).toUShort(&ok, 16);
        same = same && pgam.pressure == referenceInteger(p[10]) && pgam.usw == (ok ? usw : 0);
        if (!same)
            fail("$PGAM conversions differ from QString's", s);
    }
}

void parseSingle(const QByteArray &s)
{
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

    P_TSS1_PL tss1;
    if (!parseTSS1Text(s, tss1))
        fail("TSS1 record parser failed", s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No copy: the parsers see exactly the fuzzer's buffer.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    parseSingle(input);

    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input.at(i) == '\n') {
            lines.append(QByteArray::fromRawData(input.constData() + start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < input.size())
        lines.append(QByteArray::fromRawData(input.constData() + start, input.size() - start));
    for (const QByteArray &line : lines)
        parseSingle(line);

    std::array<QByteArray, 6> group;
    for (int i = 0; i < 6 && i < lines.size(); ++i)
        group[size_t(i)] = lines.at(i);
    P_SeatexCombined_PL seatex;
    parseSeatexSentences(group, seatex);
    P_TSS1_HEHDT_PL pair;
    std::memset(&pair, 0, sizeof pair);
    parseTSS1HehdtSentences(group[0], group[1], pair);
    return 0;
}
