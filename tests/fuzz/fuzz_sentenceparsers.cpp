// Fuzz target of the sentence parsers. The input is given whole and line by line (split after
// each line feed) to every parser, and its first lines to the parsers of the sentence groups.
// The bytes are handed over without a copy, so a read past the input is a read past the buffer.
// Checked on every input:
// - the TSS1 record parser always succeeds;
// - a parser that fails with a part count other than its sentence's leaves its record as it was;
// - parsing the same bytes twice gives the same record and result.

#include "decoding/sentenceparsers.h"

#include <QByteArray>
#include <QList>

#include <array>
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

void parseSingle(const QByteArray &s)
{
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
