/*
 * Feeds hand-built NMEA-style and TSS1 text to the sentence parsers and compares the binary
 * records they fill, mostly fixed-point integers, field by field. Sentences come from nmea(),
 * which adds a matching checksum, or are spelled out raw where the end of the text is under test.
 * Records are often pre-filled by patterned(), so a byte the parser did not write can be told from
 * one it set to zero. Taken together the cases fix an order of work for a comma-separated
 * sentence: the part count is checked first, then the record is cleared, then fields are written,
 * and the star in the last part decides the result.
 */
#include "decoding/sentenceparsers.h"

#include "kernel/link/numeric.h"

#include "support/decimalscaling.h"

#include <QtTest>

#include <array>
#include <cstring>

namespace {

// "$" + body + "*hh\r\n" with the exclusive-or of the body's characters.
QByteArray nmea(const QByteArray &body)
{
    // The sum covers only the body, without the dollar sign and the star. Other tests here end
    // their sentences in *00 and still expect success, so the parsers are not expected to reject a
    // sum that does not match.
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    // A sum below 16 has one hex digit and is padded, so 5 becomes 05.
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// A record filled with a pattern, to show that a rejected sentence leaves it as it was.
template <typename T>
T patterned()
{
    // T must be a plain record, as its bytes are overwritten directly. An untouched 16-bit field
    // then reads 0xA5A5 and an untouched 8-bit one 0xA5, values that headingSentences_data lists
    // as expected results.
    T r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

template <typename T>
QByteArray bytesOf(const T &r)
{
    // Copies the raw bytes, so later changes to the record do not reach the snapshot, and
    // comparisons also cover bytes that no named field is checked for.
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// Nine parts counting the name. The checksum and line end belong to the last part, so the parser
// sees 0C01*hh and the line end there and has to cut the status word at the star.
const QByteArray kShortPapr = nmea("PAPR,123.5,a,-1.25,4.5,359.75,25.5,12.25,0C01");
// Same name as the short form but fourteen parts: position and its letters come before the height,
// and a timestamp sits between heading and temperature.
const QByteArray kLongPapr =
    nmea("PAPR,5530.5000,N,03712.3000,E,150.25,b,-1.25,4.5,359.75,123456,25.5,12.25,0C01");
// Twenty parts. The first ten are laid out as in the long PAPR; six rate and acceleration values
// follow, then timestamp, temperature, voltage part and status word.
const QByteArray kPaps = nmea("PAPS,5530.5000,N,03712.3000,E,150.25,a,-1.25,4.5,359.75,"
                              "1.125,-2.5,0.01,0.03125,-0.03125,1.5,987654,-12.3,24.05,8000");
// Fifteen parts. The values are picked for their edges: -1.125 and 0.03125 land on halves once
// scaled, and 4000000000 is too large for a signed 32-bit integer.
const QByteArray kPgam =
    nmea("PGAM,1.25,-1.125,100.5,0.03125,-1.00004,0.5,48000,-1200,-30000,101325,4000000000,36.25,5.05,0A0F");

} // namespace

// Qt Test calls a slot named X_data first and then runs X once for each row it added, so the two
// names must stay paired. Each test makes its own records, so the order of the slots does not
// matter.
class TestSentenceParsers : public QObject
{
    Q_OBJECT

private slots:
    void shortPaprFillsEveryField();
    void longPaprFillsEveryField();
    void papsAddsRatesAndAccelerations();
    void pgamFillsEveryField();
    void highResolutionHeightScale();
    void truncationAgainstRounding_data();
    void truncationAgainstRounding();
    void wrongPartCountLeavesRecordUntouched_data();
    void wrongPartCountLeavesRecordUntouched();
    void letterCodes_data();
    void letterCodes();
    void hemisphereSigns_data();
    void hemisphereSigns();
    void statusWordWithoutOneStarFailsAfterFieldsWritten_data();
    void statusWordWithoutOneStarFailsAfterFieldsWritten();
    void unreadablePartsGiveZero();
    void outOfRangeValuesSaturate();
    void partsConvertAsQStringDoes_data();
    void partsConvertAsQStringDoes();
    void coordinatesAsTheNumericModuleReadsThem_data();
    void coordinatesAsTheNumericModuleReadsThem();
    void textEndsAtFirstZeroByte();
    void headingSentences_data();
    void headingSentences();
    void tss1Columns_data();
    void tss1Columns();
    void tss1WithHehdt();
    void seatexGroupFillsEveryPart();
    void seatexWaterSpeedsAreParsed();
    void seatexGroupStopsAtFirstFailingSentence_data();
    void seatexGroupStopsAtFirstFailingSentence();
};

void TestSentenceParsers::shortPaprFillsEveryField()
{
    P_Quillet_NMEA_PL r = patterned<P_Quillet_NMEA_PL>();
    QVERIFY(parseQuilletNmeaSentence(kShortPapr, 100, r));
    QCOMPARE(qint32(r.height), 12350);
    QCOMPARE(quint32(r.nmeaB), 0u);
    QCOMPARE(qint16(r.orientation.roll), qint16(-125));
    QCOMPARE(qint16(r.orientation.pitch), qint16(450));
    QCOMPARE(quint16(r.orientation.heading), quint16(35975));
    QCOMPARE(qint16(r.orientation.temperature), qint16(255));
    QCOMPARE(qint16(r.orientation.vinp), qint16(1225));
    QCOMPARE(quint16(r.orientation.usw), quint16(0x0C01));
    // Four bytes after the heading have no value in the short sentence. They must come out as
    // zero, not as the 0xA5 pattern, which shows that the parser clears the record before filling
    // it.
    QCOMPARE(bytesOf(r).mid(14, 4), QByteArray(4, '\0'));
}

// Coordinates arrive as degrees and minutes run together and are stored in units of 1e-7 degree.
// 5530.5000 is 55 degrees 30.5 minutes, or 55.5083333 degrees, hence 555083333; 03712.3000 is
// 37.205 degrees, hence 372050000.
void TestSentenceParsers::longPaprFillsEveryField()
{
    P_TALVO_NMEA_PL r = patterned<P_TALVO_NMEA_PL>();
    QVERIFY(parseTalvoNmeaSentence(kLongPapr, 100, r));
    QCOMPARE(qint32(r.latitude), 555083333);
    QCOMPARE(qint32(r.longitude), 372050000);
    QCOMPARE(qint32(r.height), 15025);
    QCOMPARE(quint32(r.nmeaB), 1u);
    QCOMPARE(qint16(r.orientation.roll), qint16(-125));
    QCOMPARE(qint16(r.orientation.pitch), qint16(450));
    QCOMPARE(quint16(r.orientation.heading), quint16(35975));
    QCOMPARE(quint32(r.timestamp), 123456u);
    QCOMPARE(qint16(r.orientation.temperature), qint16(255));
    QCOMPARE(qint16(r.orientation.vinp), qint16(1225));
    QCOMPARE(quint16(r.orientation.usw), quint16(0x0C01));
    // The same kind of cleared gap as in the short record, at offset 22 because latitude and
    // longitude take eight more bytes in front of it.
    QCOMPARE(bytesOf(r).mid(22, 4), QByteArray(4, '\0'));
}

// Navigation values go into the nested nav part. Rates are stored in hundredths and accelerations
// in ten-thousandths, so 0.01 becomes 1 and 0.03125 becomes 312.5 before rounding.
void TestSentenceParsers::papsAddsRatesAndAccelerations()
{
    P_INS_Sensors_NMEA_PL r = patterned<P_INS_Sensors_NMEA_PL>();
    QVERIFY(parseInsSensorsNmeaSentence(kPaps, 100, r));
    QCOMPARE(qint32(r.nav.latitude), 555083333);
    QCOMPARE(qint32(r.nav.height), 15025);
    QCOMPARE(quint32(r.nav.nmeaB), 0u);
    QCOMPARE(quint16(r.nav.orientation.heading), quint16(35975));
    // Rounded, halves toward +infinity: 112.5 -> 113, -312.5 -> -312.
    QCOMPARE(qint32(r.gyro[0]), 113);
    QCOMPARE(qint32(r.gyro[1]), -250);
    QCOMPARE(qint32(r.gyro[2]), 1);
    QCOMPARE(qint32(r.acc[0]), 313);
    QCOMPARE(qint32(r.acc[1]), -312);
    QCOMPARE(qint32(r.acc[2]), 15000);
    QCOMPARE(quint32(r.nav.timestamp), 987654u);
    QCOMPARE(qint16(r.nav.orientation.temperature), qint16(-123));
    QCOMPARE(qint16(r.nav.orientation.vinp), qint16(2405));
    // The top bit is set on purpose: the status word has to be read as an unsigned 16-bit hex
    // number, since 8000 does not fit a signed one.
    QCOMPARE(quint16(r.nav.orientation.usw), quint16(0x8000));
    QCOMPARE(bytesOf(r).mid(22, 4), QByteArray(4, '\0'));
}

// PGAM has no height and so its parser takes no scale argument. The mag values and the pressure
// are whole numbers stored as they stand, unlike the scaled rates, accelerations, temperature and
// vinp.
void TestSentenceParsers::pgamFillsEveryField()
{
    P_IMU_NMEA_PL r = patterned<P_IMU_NMEA_PL>();
    QVERIFY(parseImuNmeaSentence(kPgam, r));
    QCOMPARE(qint32(r.gyro[0]), 125);
    QCOMPARE(qint32(r.gyro[1]), -112); // -112.5 rounds toward +infinity
    QCOMPARE(qint32(r.gyro[2]), 10050);
    QCOMPARE(qint32(r.acc[0]), 313); // 312.5 -> 313
    QCOMPARE(qint32(r.acc[1]), -10000); // -10000.4
    QCOMPARE(qint32(r.acc[2]), 5000);
    QCOMPARE(qint32(r.mag[0]), 48000);
    QCOMPARE(qint32(r.mag[1]), -1200);
    QCOMPARE(qint32(r.mag[2]), -30000);
    QCOMPARE(qint32(r.pressure), 101325);
    // Beyond the signed 32-bit range the integer part does not convert.
    QCOMPARE(quint32(r.timestamp), 0u);
    QCOMPARE(qint16(r.temperature), qint16(363)); // 362.5 -> 363
    QCOMPARE(qint16(r.vinp), qint16(505));
    QCOMPARE(quint16(r.usw), quint16(0x0A0F));
}

// The second argument is the number of height units per whole unit of the text, here 10000 instead
// of 100. -1.23456 becomes -12345.6, which the two parsers bring to an integer in different ways.
void TestSentenceParsers::highResolutionHeightScale()
{
    P_Quillet_NMEA_PL s;
    QVERIFY(parseQuilletNmeaSentence(nmea("PAPR,-1.23456,a,0,0,0,0,0,0"), 10000, s));
    QCOMPARE(qint32(s.height), -12345); // truncated
    P_TALVO_NMEA_PL l;
    QVERIFY(parseTalvoNmeaSentence(nmea("PAPR,,,,,-1.23456,a,0,0,0,0,0,0,0"), 10000, l));
    QCOMPARE(qint32(l.height), -12346); // rounded
}

// The short PAPR parser cuts toward zero while the long PAPR and PAPS parsers round, so one roll
// text can give two stored values. -1.256 is -125.6 hundredths: -125 when cut, -126 when rounded.
void TestSentenceParsers::truncationAgainstRounding_data()
{
    QTest::addColumn<QByteArray>("rollPart");
    QTest::addColumn<int>("truncatedRoll");
    QTest::addColumn<int>("roundedRoll");
    QTest::newRow("-1.256") << QByteArray("-1.256") << -125 << -126;
    QTest::newRow("1.256") << QByteArray("1.256") << 125 << 126;
    // On a negative half both ways agree: -112.5 cut toward zero is -112, and rounded toward
    // +infinity it is also -112. The positive half below separates them.
    QTest::newRow("-1.125 half") << QByteArray("-1.125") << -112 << -112;
    QTest::newRow("1.125 half") << QByteArray("1.125") << 112 << 113;
    QTest::newRow("not a number") << QByteArray("x") << 0 << 0;
    // Decimals the double cannot hold: scaled on the digits, so the stored hundredths are exact.
    QTest::newRow("0.29") << QByteArray("0.29") << 29 << 29;
    QTest::newRow("-0.29") << QByteArray("-0.29") << -29 << -29;
    QTest::newRow("0.145 half") << QByteArray("0.145") << 14 << 15;
    QTest::newRow("-0.145 half") << QByteArray("-0.145") << -14 << -14;
    // Multiplying the double 1.005 by 100 gives slightly less than 100.5 and would round to 100.
    // Working on the decimal digits gives exactly 100.5, and so 101.
    QTest::newRow("1.005 half") << QByteArray("1.005") << 100 << 101;
}

// Sends the same roll text through three parsers. The padding around it keeps the part counts at
// 9, 14 and 20, without which the sentences would be rejected before the roll is read.
void TestSentenceParsers::truncationAgainstRounding()
{
    QFETCH(QByteArray, rollPart);
    QFETCH(int, truncatedRoll);
    QFETCH(int, roundedRoll);
    P_Quillet_NMEA_PL s;
    QVERIFY(parseQuilletNmeaSentence(nmea("PAPR,0,a," + rollPart + ",0,0,0,0,0"), 100, s));
    QCOMPARE(int(s.orientation.roll), truncatedRoll);
    P_TALVO_NMEA_PL l;
    QVERIFY(parseTalvoNmeaSentence(nmea("PAPR,,,,,0,a," + rollPart + ",0,0,0,0,0,0"), 100, l));
    QCOMPARE(int(l.orientation.roll), roundedRoll);
    P_INS_Sensors_NMEA_PL p;
    QVERIFY(parseInsSensorsNmeaSentence(
        nmea("PAPS,,,,,0,a," + rollPart + ",0,0,0,0,0,0,0,0,0,0,0,0"), 100, p));
    QCOMPARE(int(p.nav.orientation.roll), roundedRoll);
}

// Accepted counts include the name: 9 for short PAPR, PSXN, GPVTG and GPVHW, 14 for long PAPR, 20
// for PAPS, 15 for PGAM and 7 for GPVBW. Each row misses its parser's count by being too long, too
// short or of another kind.
void TestSentenceParsers::wrongPartCountLeavesRecordUntouched_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QString>("kind");
    QTest::newRow("short PAPR with a tenth part")
        << nmea("PAPR,123.5,a,-1.25,4.5,359.75,25.5,12.25,1,0C01") << "short";
    QTest::newRow("short PAPR with seven parts") << nmea("PAPR,123.5,a,-1.25,4.5,359.75,0C01") << "short";
    // Short and long forms share the name PAPR, so only the number of parts tells them apart. A
    // parser given the other form must refuse it instead of reading a latitude as a height.
    QTest::newRow("long PAPR read as short") << kLongPapr << "short";
    QTest::newRow("short PAPR read as long") << kShortPapr << "long";
    QTest::newRow("PAPS read as long PAPR") << kPaps << "long";
    QTest::newRow("PAPS missing a part")
        << nmea("PAPS,5530.5,N,03712.3,E,150.25,a,-1.25,4.5,359.75,1,2,3,4,5,6,7,8,0C01") << "paps";
    QTest::newRow("PGAM with a part more") << nmea("PGAM,1,2,3,4,5,6,7,8,9,10,11,12,13,14,0A0F") << "pgam";
    QTest::newRow("empty") << QByteArray() << "pgam";
    QTest::newRow("no comma at all") << QByteArray("$PAPR\r\n") << "short";
    QTest::newRow("PSXN with eight parts") << nmea("PSXN,1,2,0.1,0.2,0.3,4,5") << "psxn";
    QTest::newRow("GPVTG with ten parts") << nmea("GPVTG,1,T,2,M,3,N,4,K,A") << "vtg";
    QTest::newRow("GPVBW with six parts") << nmea("GPVBW,1,2,A,3,4") << "vbw";
    QTest::newRow("GPVHW with eight parts") << nmea("GPVHW,1,T,2,M,3,N,4") << "vhw";
}

void TestSentenceParsers::wrongPartCountLeavesRecordUntouched()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QString, kind);
    // The snapshot is taken from the lambda's own copy of the record, so it is compared with the
    // very bytes the parser was given. A failing check returns only from the lambda; that is
    // enough because nothing runs after the call.
    auto check = [&](auto record, auto parse) {
        const QByteArray before = bytesOf(record);
        QVERIFY(!parse(record));
        QCOMPARE(bytesOf(record), before);
    };
    // Picks parser and record type by name, since the types differ and cannot share a data column.
    // A new kind needs its own branch ahead of the last else, which takes whatever is left as
    // GPVHW.
    if (kind == "short")
        check(patterned<P_Quillet_NMEA_PL>(), [&](auto &r) { return parseQuilletNmeaSentence(sentence, 100, r); });
    else if (kind == "long")
        check(patterned<P_TALVO_NMEA_PL>(), [&](auto &r) { return parseTalvoNmeaSentence(sentence, 100, r); });
    else if (kind == "paps")
        check(patterned<P_INS_Sensors_NMEA_PL>(),
              [&](auto &r) { return parseInsSensorsNmeaSentence(sentence, 100, r); });
    else if (kind == "pgam")
        check(patterned<P_IMU_NMEA_PL>(), [&](auto &r) { return parseImuNmeaSentence(sentence, r); });
    else if (kind == "psxn")
        check(patterned<P_Seatex_PL>(), [&](auto &r) { return parsePsxnSentence(sentence, r); });
    else if (kind == "vtg")
        check(patterned<P_GPVTG_PL>(), [&](auto &r) { return parseGpvtgSentence(sentence, r); });
    else if (kind == "vbw")
        check(patterned<P_GPVBW_PL>(), [&](auto &r) { return parseGpvbwSentence(sentence, r); });
    else
        check(patterned<P_GPVHW_PL>(), [&](auto &r) { return parseGpvhwSentence(sentence, r); });
}

// a is stored as 0, b as 1 and anything else as 2, including an empty part. The match is
// case-sensitive and looks at the first character only, so bx counts as b. An unknown letter does
// not fail the sentence.
void TestSentenceParsers::letterCodes_data()
{
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<uint>("code");
    QTest::newRow("a") << QByteArray("a") << 0u;
    QTest::newRow("b") << QByteArray("b") << 1u;
    QTest::newRow("upper-case A") << QByteArray("A") << 2u;
    QTest::newRow("c") << QByteArray("c") << 2u;
    QTest::newRow("empty") << QByteArray() << 2u;
    QTest::newRow("first character counts") << QByteArray("bx") << 1u;
}

void TestSentenceParsers::letterCodes()
{
    QFETCH(QByteArray, letter);
    QFETCH(uint, code);
    P_Quillet_NMEA_PL s;
    QVERIFY(parseQuilletNmeaSentence(nmea("PAPR,0," + letter + ",0,0,0,0,0,0"), 100, s));
    QCOMPARE(uint(s.nmeaB), code);
    P_TALVO_NMEA_PL l;
    QVERIFY(parseTalvoNmeaSentence(nmea("PAPR,,,,,0," + letter + ",0,0,0,0,0,0,0"), 100, l));
    QCOMPARE(uint(l.nmeaB), code);
}

// Only an upper-case S or W makes the value negative; other letters, lower-case ones and empty
// parts leave it as read. 13712.3000 is 137.205 degrees, stored as 1372050000, which still fits a
// signed 32-bit field, as would 180 degrees.
void TestSentenceParsers::hemisphereSigns_data()
{
    QTest::addColumn<QByteArray>("latitudeLetter");
    QTest::addColumn<QByteArray>("longitudeLetter");
    QTest::addColumn<int>("latitude");
    QTest::addColumn<int>("longitude");
    QTest::newRow("N E") << QByteArray("N") << QByteArray("E") << 555083333 << 1372050000;
    QTest::newRow("S E") << QByteArray("S") << QByteArray("E") << -555083333 << 1372050000;
    QTest::newRow("N W") << QByteArray("N") << QByteArray("W") << 555083333 << -1372050000;
    QTest::newRow("S W") << QByteArray("S") << QByteArray("W") << -555083333 << -1372050000;
    QTest::newRow("lower-case s w keep the sign") << QByteArray("s") << QByteArray("w") << 555083333
                                                  << 1372050000;
    QTest::newRow("empty letters") << QByteArray() << QByteArray() << 555083333 << 1372050000;
}

void TestSentenceParsers::hemisphereSigns()
{
    QFETCH(QByteArray, latitudeLetter);
    QFETCH(QByteArray, longitudeLetter);
    QFETCH(int, latitude);
    QFETCH(int, longitude);
    // Four parts in one string, so that the PAPR and PAPS sentences below carry the same position
    // and differ only in what follows it.
    const QByteArray position = "5530.5000," + latitudeLetter + ",13712.3000," + longitudeLetter;
    P_TALVO_NMEA_PL l;
    QVERIFY(parseTalvoNmeaSentence(nmea("PAPR," + position + ",0,a,0,0,0,0,0,0,0"), 100, l));
    QCOMPARE(int(l.latitude), latitude);
    QCOMPARE(int(l.longitude), longitude);
    P_INS_Sensors_NMEA_PL p;
    QVERIFY(parseInsSensorsNmeaSentence(nmea("PAPS," + position + ",0,a,0,0,0,0,0,0,0,0,0,0,0,0,0"), 100, p));
    QCOMPARE(int(p.nav.latitude), latitude);
    QCOMPARE(int(p.nav.longitude), longitude);
}

// The last part must hold exactly one star. The sentences are written without nmea(), which would
// add a star of its own.
void TestSentenceParsers::statusWordWithoutOneStarFailsAfterFieldsWritten_data()
{
    QTest::addColumn<QByteArray>("statusPart");
    QTest::newRow("no star") << QByteArray("0C01\r\n");
    QTest::newRow("two stars") << QByteArray("0C01*4A*\r\n");
}

// A false result does not mean an intact record. With the right part count the parser has already
// cleared the record and written the earlier fields when it finds the star missing or doubled, so
// a caller must go by the return value and not by the contents.
void TestSentenceParsers::statusWordWithoutOneStarFailsAfterFieldsWritten()
{
    QFETCH(QByteArray, statusPart);
    P_Quillet_NMEA_PL s = patterned<P_Quillet_NMEA_PL>();
    QVERIFY(!parseQuilletNmeaSentence("$PAPR,123.5,a,-1.25,4.5,359.75,25.5,12.25," + statusPart, 100, s));
    QCOMPARE(qint32(s.height), 12350);
    QCOMPARE(qint16(s.orientation.vinp), qint16(1225));
    // Zero and not 0xA5A5: the field was cleared but the status word was not stored.
    QCOMPARE(quint16(s.orientation.usw), quint16(0));

    P_TALVO_NMEA_PL l = patterned<P_TALVO_NMEA_PL>();
    QVERIFY(!parseTalvoNmeaSentence("$PAPR,5530.5,S,,,1,a,0,0,0,77,0,0," + statusPart, 100, l));
    QCOMPARE(qint32(l.latitude), -555083333);
    QCOMPARE(quint32(l.timestamp), 77u);

    P_IMU_NMEA_PL g = patterned<P_IMU_NMEA_PL>();
    QVERIFY(!parseImuNmeaSentence("$PGAM,1,2,3,4,5,6,7,8,9,10,11,12,13," + statusPart, g));
    QCOMPARE(qint32(g.pressure), 10);
    QCOMPARE(qint16(g.vinp), qint16(1300));
}

// A part that cannot be read becomes zero and the sentence still succeeds, so callers cannot tell
// a missing value from a real zero. This includes nan and inf, which QString would read as
// numbers. The empty letter part gives code 2, as any unknown letter does.
void TestSentenceParsers::unreadablePartsGiveZero()
{
    P_TALVO_NMEA_PL l = patterned<P_TALVO_NMEA_PL>();
    QVERIFY(parseTalvoNmeaSentence(nmea("PAPR,,N,,E,x,,1e,--1,nan,12.5,inf,,ZZZZ"), 100, l));
    QCOMPARE(qint32(l.latitude), 0);
    QCOMPARE(qint32(l.longitude), 0);
    QCOMPARE(qint32(l.height), 0);
    QCOMPARE(quint32(l.nmeaB), 2u);
    QCOMPARE(qint16(l.orientation.roll), qint16(0));
    QCOMPARE(qint16(l.orientation.pitch), qint16(0));
    QCOMPARE(quint16(l.orientation.heading), quint16(0));
    QCOMPARE(quint32(l.timestamp), 0u); // "12.5" is no integer
    QCOMPARE(qint16(l.orientation.temperature), qint16(0));
    QCOMPARE(qint16(l.orientation.vinp), qint16(0));
    QCOMPARE(quint16(l.orientation.usw), quint16(0));
}

// Scaling saturates at 32 bits first, and only then are the low 16 bits taken for the narrow
// fields. A pitch of 700 becomes 70000, which does not saturate but wraps to 4464.
void TestSentenceParsers::outOfRangeValuesSaturate()
{
    // Values far beyond the fields: 32-bit results saturate, 16-bit fields keep the low bits.
    P_Quillet_NMEA_PL s;
    QVERIFY(parseQuilletNmeaSentence(nmea("PAPR,1e300,a,-1e300,700,1e30,1e30,-1e30,0"), 100, s));
    QCOMPARE(qint32(s.height), INT_MAX);
    QCOMPARE(qint16(s.orientation.roll), qint16(0));          // INT_MIN, low 16 bits
    QCOMPARE(qint16(s.orientation.pitch), qint16(70000 - 65536));
    QCOMPARE(quint16(s.orientation.heading), quint16(0xFFFF)); // INT_MAX, low 16 bits
    // 1e300 minutes is no coordinate either.
    P_TALVO_NMEA_PL l;
    QVERIFY(parseTalvoNmeaSentence(nmea("PAPR,1e300,N,-1e300,E,0,a,0,0,0,0,0,0,0"), 100, l));
    QCOMPARE(qint32(l.latitude), 0);
}

void TestSentenceParsers::partsConvertAsQStringDoes_data()
{
    QTest::addColumn<QByteArray>("part");
    // 400 nines exceed the range of a double, while the part with 400 zeros after the point is too
    // small for one. These cover overflow and underflow in the conversion.
    const QByteArray many(400, '9');
    // The bytes are Latin-1: 0xA0 is a no-break space, which QString counts as white space, and
    // 0xB2 is a superscript two. The literal with 0xA0 in front is split in two because a hex
    // escape would otherwise swallow the digit after it.
    const QList<QByteArray> parts = {
        "1", "+1", "-1", "1.5", "+1.5", "-1.25", "-0", "-0.0", "0.1", "00012", "007", "123456789.123456789",
        "0.30000000000000004", "2.2250738585072011e-308", "4.9406564584124654e-324", "1e3", "1E-3", " 1.5",
        "1.5 ", "\t2", "1.", ".5", "+.5", "-.5", "0x10", "inf", "-inf", "nan", "", "-", "+", "1.2.3", "1e",
        "\xB2", "\xA0" "1.5", "1.5\xA0", "++1", "+-1", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "32767", "32768", "-32768", "-32769", "65535", many, "-" + many, "0." + QByteArray(400, '0') + "1",
        many + ".5", "99999999999999999999", "-9223372036854775808", "18446744073709551616",
        // Scaled to integers: as many decimals as the scale has zeros, more, and at the limits.
        "0.29", "-0.29", "0.145", "1.005", "-0.005", "359.99", "0.0001", "0.00005", "21474836.47",
        "21474836.48", "-21474836.48", "-21474836.49", "214748.3647", "999999999999999", "-999999999999999",
        "1234567890123.45", "0.000000000000001", "100000000000", "100000000001"};
    // Percent-encoding keeps control and non-ASCII bytes out of the row name. The name holds only
    // the first 24 bytes, so long parts with the same beginning, such as the two that start with
    // 400 nines, share one.
    for (const QByteArray &part : parts)
        QTest::newRow(part.left(24).toPercentEncoding().constData()) << part;
}

// Takes QString's conversions as the reference and sends one text through fields of each numeric
// kind: double, 32-bit, 16-bit, hexadecimal and scaled.
void TestSentenceParsers::partsConvertAsQStringDoes()
{
    QFETCH(QByteArray, part);
    const QString text = QString::fromLatin1(part);
    bool ok = false;
    double number = text.toDouble(&ok);
    // QString accepts inf and nan as numbers, but the parsers store zero for them, so the expected
    // value is corrected here.
    if (!ok || !std::isfinite(number))
        number = 0.0;
    const int integer = text.toInt(&ok, 10);
    const qint32 expectedInteger = ok ? integer : 0;
    // A number outside the signed 16-bit range fails as a whole instead of wrapping: 32767 is kept
    // and 32768 gives 0. The result is then viewed as unsigned, so -1 is expected as 65535.
    const short shortInteger = text.toShort(&ok, 10);
    const quint16 expectedShort = ok ? quint16(shortInteger) : 0;
    const ushort hex = text.toUShort(&ok, 16);
    const quint16 expectedHex = ok ? hex : 0;

    const QByteArray p = "," + part;
    P_Seatex_PL psxn;
    // Six copies of the part fill two 16-bit values, roll, pitch, heave and the timestamp. The two
    // closing zeros bring the count to nine.
    QVERIFY(parsePsxnSentence("$PSXN" + p + p + p + p + p + p + ",0,0*00\r\n", psxn));
    QCOMPARE(psxn.psxnValue1, expectedShort);
    QCOMPARE(qint32(psxn.psxnTimestamp), expectedInteger);
    // Bit for bit: -0 stays -0.
    QCOMPARE(QByteArray::number(double(psxn.roll), 'g', 17), QByteArray::number(number, 'g', 17));
    QCOMPARE(std::signbit(double(psxn.heave)), std::signbit(number));

    P_IMU_NMEA_PL pgam;
    QVERIFY(parseImuNmeaSentence("$PGAM,1,2,3,4,5,6,7,8,9,10,11,12,13," + part + "*00\r\n", pgam));
    QCOMPARE(quint16(pgam.usw), expectedHex);

    // Scaled fields: a plain decimal is scaled on its digits ("0.29" is 29 hundredths, not the 28.99..
    // of the double), anything else as the double times the scale; rounded halves toward +infinity
    // or truncated toward zero, saturating at the 32-bit limits.
    const auto scaled = [&](int zeros, bool truncate) {
        return testsupport::decimalScaled(text, std::pow(10.0, zeros), truncate);
    };
    QVERIFY(parseImuNmeaSentence("$PGAM," + part + ",0,0," + part + ",0,0,0,0,0,0,0,0,0,0*00\r\n", pgam));
    QCOMPARE(qint32(pgam.gyro[0]), scaled(2, false));
    QCOMPARE(qint32(pgam.acc[0]), scaled(4, false));
    P_Quillet_NMEA_PL papr;
    QVERIFY(parseQuilletNmeaSentence("$PAPR" + p + ",a,0,0,0,0,0,0*00\r\n", 100, papr));
    QCOMPARE(qint32(papr.height), scaled(2, true));
    QVERIFY(parseQuilletNmeaSentence("$PAPR" + p + ",a,0,0,0,0,0,0*00\r\n", 10000, papr));
    QCOMPARE(qint32(papr.height), scaled(4, true));
    P_TALVO_NMEA_PL talvo;
    // The part stands twelfth, where the long form has its temperature, scaled by ten.
    QVERIFY(parseTalvoNmeaSentence("$PAPR,,,,,0,a,0,0,0,0" + p + ",0,0*00\r\n", 100, talvo));
    // Follows the narrowing by hand: 65535 scales to 655350, whose low 16 bits are 0xFFF6, stored
    // as -10. The step through unsigned types makes the mask work on the bit pattern of negative
    // values.
    QCOMPARE(qint16(talvo.orientation.temperature), qint16(quint16(quint32(scaled(1, false)) & 0xFFFF)));
}

// Coordinates read in place give the doubles of parseNmeaCoordinate, whatever their form.
void TestSentenceParsers::coordinatesAsTheNumericModuleReadsThem_data()
{
    QTest::addColumn<QByteArray>("latitude");
    QTest::addColumn<QByteArray>("longitude");
    QTest::newRow("device form") << QByteArray("5530.5000") << QByteArray("03712.3000");
    QTest::newRow("no point") << QByteArray("5530") << QByteArray("03712");
    QTest::newRow("point, no digits") << QByteArray("5530.") << QByteArray("03712.");
    QTest::newRow("fifteen digits") << QByteArray("8959.999999999999999") << QByteArray("17959.999999999999999");
    QTest::newRow("sixteen digits") << QByteArray("0000.0000000000000001") << QByteArray("00000.1234567890123456");
    QTest::newRow("short") << QByteArray("5") << QByteArray("12.5");
    QTest::newRow("long whole") << QByteArray("123456.5") << QByteArray("1234567");
    QTest::newRow("signed") << QByteArray("-5530.5") << QByteArray("+03712.3");
    QTest::newRow("two points") << QByteArray("5530.5.5") << QByteArray("03712..3");
    QTest::newRow("empty") << QByteArray() << QByteArray("x");
}

// Expected values are computed with the numeric module, so odd forms such as two points or a
// leading sign need not have their meaning written down here. The hemisphere letters stay N and E,
// so a sign can only come from the number text.
void TestSentenceParsers::coordinatesAsTheNumericModuleReadsThem()
{
    QFETCH(QByteArray, latitude);
    QFETCH(QByteArray, longitude);
    P_TALVO_NMEA_PL r;
    QVERIFY(parseTalvoNmeaSentence("$PAPR," + latitude + ",N," + longitude + ",E,0,a,0,0,0,0,0,0,0*00\r\n", 100, r));
    QCOMPARE(qint32(r.latitude), roundToInt(parseNmeaLatitude(QString::fromLatin1(latitude)) * 1e7));
    QCOMPARE(qint32(r.longitude), roundToInt(parseNmeaLongitude(QString::fromLatin1(longitude)) * 1e7));
}

// A zero byte ends the text even when the array is longer. Commas behind it must not add to the
// part count, and a zero byte inside the sentence must cost it the parts that follow.
void TestSentenceParsers::textEndsAtFirstZeroByte()
{
    QByteArray withTail = kShortPapr;
    withTail.chop(2);
    // The length is given explicitly because a literal taken as a C string would end at its
    // leading zero byte. Nine counts that byte, six characters and the line end.
    withTail += QByteArray("\0,1,2,3\r\n", 9);
    P_Quillet_NMEA_PL s;
    QVERIFY(parseQuilletNmeaSentence(withTail, 100, s));
    QCOMPARE(quint16(s.orientation.usw), quint16(0x0C01));

    QByteArray cut = kShortPapr;
    // Byte 10 is the 5 of 123.5, so the text shrinks to the name and an incomplete height: two
    // parts instead of nine.
    cut[10] = '\0';
    QVERIFY(!parseQuilletNmeaSentence(cut, 100, s));
}

// The letter column is the one the caller expects, and the flag is 1 only when the letter part
// equals it exactly. M where T is expected, a lower-case t or a doubled TT give flag 0 but still
// succeed with the heading stored.
void TestSentenceParsers::headingSentences_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("flag");
    QTest::newRow("HEHDT T") << nmea("HEHDT,123.45,T") << 'T' << true << 12345 << 1;
    QTest::newRow("HEHDT with M") << nmea("HEHDT,123.45,M") << 'T' << true << 12345 << 0;
    QTest::newRow("GPHDM M") << nmea("GPHDM,359.875,M") << 'M' << true << 35988 << 1;
    QTest::newRow("GPHDT lower-case t") << nmea("GPHDT,1.125,t") << 'T' << true << 113 << 0;
    QTest::newRow("letter and more") << nmea("GPHDT,10,TT") << 'T' << true << 1000 << 0;
    QTest::newRow("two parts") << nmea("HEHDT,123.45") << 'T' << false << 0xA5A5 << 0xA5;
    QTest::newRow("four parts") << nmea("HEHDT,123.45,T,") << 'T' << false << 0xA5A5 << 0xA5;
    // Here the count is right, so the heading is written before the star check fails, and the flag
    // is 0 from the clearing. With a wrong count, as in the two rows above, both keep the 0xA5
    // pattern.
    QTest::newRow("no star") << QByteArray("$HEHDT,123.45,T\r\n") << 'T' << false << 12345 << 0;
    QTest::newRow("two stars") << QByteArray("$HEHDT,123.45,T*1*2\r\n") << 'T' << false << 12345 << 0;
}

void TestSentenceParsers::headingSentences()
{
    QFETCH(QByteArray, sentence);
    QFETCH(char, letter);
    QFETCH(bool, ok);
    QFETCH(int, heading);
    QFETCH(int, flag);
    P_HeadingRecord r = patterned<P_HeadingRecord>();
    QCOMPARE(parseHeadingSentence(sentence, letter, r), ok);
    QCOMPARE(int(r.heading), heading);
    QCOMPARE(int(r.letterFlag), flag);
}

// Values are found by fixed position, not by separators. Counting the colon as 0, characters 1-2
// are the horizontal acceleration in hex, 3-6 the vertical one in hex, 8-12 heave, 14-18 roll and
// 20-24 pitch, each of these three as a sign and four digits. Character 13 is a letter or a blank
// between heave and roll.
void TestSentenceParsers::tss1Columns_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("horAcc");
    QTest::addColumn<int>("verAcc");
    QTest::addColumn<int>("heave");
    QTest::addColumn<int>("roll");
    QTest::addColumn<int>("pitch");
    // The vertical word is a signed 16-bit number, so FFF0 is -16, while the two-digit horizontal
    // one is unsigned, so FF is 255.
    QTest::newRow("signs") << QByteArray(":0F0010 -0012F-0123  0456\r\n") << 15 << 16 << -12 << -123 << 456;
    QTest::newRow("negative vertical word") << QByteArray(":FFFFF0  9999H 9999 -9999\r\n") << 255 << -16
                                            << 9999 << 9999 << -9999;
    QTest::newRow("lower-case hex") << QByteArray(":a0ff00 00000 00000 00000\r\n") << 160 << -256 << 0
                                    << 0 << 0;
    QTest::newRow("unreadable columns") << QByteArray(":XY12G4 -00A0F-.... +0456\r\n") << 0 << 0 << 0 << 0
                                        << 456;
    // A record that ends inside a column uses the digits that are there: -01 gives -1. The columns
    // after the cut give 0.
    QTest::newRow("cut short") << QByteArray(":0F0010 -0012F-01") << 15 << 16 << -12 << -1 << 0;
    QTest::newRow("only the head") << QByteArray(":") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("columns past 27 ignored") << QByteArray(":0F0010 -0012F-0123  045678901\r\n") << 15 << 16
                                             << -12 << -123 << 456;
}

void TestSentenceParsers::tss1Columns()
{
    QFETCH(QByteArray, record);
    QFETCH(int, horAcc);
    QFETCH(int, verAcc);
    QFETCH(int, heave);
    QFETCH(int, roll);
    QFETCH(int, pitch);
    P_TSS1_PL r = patterned<P_TSS1_PL>();
    // Success is expected for each row, even for empty text, so the return value says nothing
    // about whether the columns were readable.
    QVERIFY(parseTSS1Text(record, r));
    QCOMPARE(int(r.horAcc), horAcc);
    QCOMPARE(int(r.verAcc), verAcc);
    QCOMPARE(int(r.heave), heave);
    QCOMPARE(int(r.roll), roll);
    QCOMPARE(int(r.pitch), pitch);
}

// The motion text is parsed before the heading sentence, and the result depends on both. After a
// failure the first half of the record is new while the second half can still hold old contents.
void TestSentenceParsers::tss1WithHehdt()
{
    const QByteArray tss1(":0F0010 -0012F-0123  0456\r\n");
    P_TSS1_HEHDT_PL r = patterned<P_TSS1_HEHDT_PL>();
    QVERIFY(parseTSS1HehdtSentences(tss1, nmea("HEHDT,270.01,T"), r));
    QCOMPARE(int(r.tss1.horAcc), 15);
    QCOMPARE(int(r.tss1.pitch), 456);
    QCOMPARE(int(r.hehdt.heading), 27001);
    QCOMPARE(int(r.hehdt.letterFlag), 1);

    // A heading sentence of the wrong shape fails the pair; the motion part is still filled.
    r = patterned<P_TSS1_HEHDT_PL>();
    QVERIFY(!parseTSS1HehdtSentences(tss1, nmea("HEHDT,270.01"), r));
    QCOMPARE(int(r.tss1.roll), -123);
    QCOMPARE(int(r.hehdt.heading), 0xA5A5);
}

namespace {

// The parser expects the six sentences in exactly this order, one array slot each, and fills the
// matching parts of the combined record in turn.
std::array<QByteArray, 6> seatexGroup()
{
    return {nmea("PSXN,23,-2,0.0123,-0.0456,-1.25,123456,0,0"), nmea("GPHDT,90.25,T"),
            nmea("GPHDM,85.5,M"),
            nmea("GPVTG,91.5,T,86.75,M,12.125,N,22.863,K"),
            nmea("GPVBW,11.50,-0.25,A,12.125,0.125,A"),
            nmea("GPVHW,92.5,T,87.5,M,11.125,N,21.306,K")};
}

} // namespace

void TestSentenceParsers::seatexGroupFillsEveryPart()
{
    const auto group = seatexGroup();
    P_SeatexCombined_PL r = patterned<P_SeatexCombined_PL>();
    QVERIFY(parseSeatexSentences(group, r));
    QCOMPARE(int(r.psxn.psxnValue1), 23);
    // The text is -2. The field is an unsigned 16-bit one that keeps the two's complement bits, so
    // it reads 0xFFFE.
    QCOMPARE(int(r.psxn.psxnValue2), 0xFFFE);
    QCOMPARE(double(r.psxn.roll), 0.0123);
    QCOMPARE(double(r.psxn.pitch), -0.0456);
    QCOMPARE(double(r.psxn.heave), -1.25);
    QCOMPARE(int(r.psxn.psxnTimestamp), 123456);
    QCOMPARE(int(r.gphdt.heading), 9025);
    QCOMPARE(int(r.gphdt.letterFlag), 1);
    QCOMPARE(int(r.gphdm.heading), 8550);
    QCOMPARE(int(r.gphdm.letterFlag), 1);
    // GPVTG and GPVHW carry a true and a magnetic heading, each with its own letter and flag,
    // stored in hundredths of a degree like a single heading sentence.
    QCOMPARE(int(r.gpvtg.trueHeading.heading), 9150);
    QCOMPARE(int(r.gpvtg.trueHeading.letterFlag), 1);
    QCOMPARE(int(r.gpvtg.magneticHeading.heading), 8675);
    QCOMPARE(int(r.gpvtg.magneticHeading.letterFlag), 1);
    QCOMPARE(int(r.gpvtg.speed.knots), 1213); // 1212.5 -> 1213
    QCOMPARE(int(r.gpvtg.speed.kmh), 2286);   // 2286.3
    QCOMPARE(int(r.gpvbw.ground.longitudinal), 1213); // 1212.5 -> 1213
    QCOMPARE(int(r.gpvbw.ground.transverse), 13);     // 12.5 -> 13
    QCOMPARE(int(r.gpvbw.water.status), 1);
    QCOMPARE(int(r.gpvbw.ground.status), 1);
    QCOMPARE(int(r.gpvhw.trueHeading.heading), 9250);
    QCOMPARE(int(r.gpvhw.magneticHeading.heading), 8750);
    QCOMPARE(int(r.gpvhw.trueHeading.letterFlag), 1);
    QCOMPARE(int(r.gpvhw.magneticHeading.letterFlag), 1);
}

// In GPVBW the first two speeds and their status belong to the water part and the next three
// values to the ground part. Speeds are stored in hundredths with their sign, so -0.25 becomes
// -25.
void TestSentenceParsers::seatexWaterSpeedsAreParsed()
{
    const auto group = seatexGroup();
    P_SeatexCombined_PL r;
    QVERIFY(parseSeatexSentences(group, r));
    QCOMPARE(int(r.gpvbw.water.longitudinal), 1150);
    QCOMPARE(int(r.gpvbw.water.transverse), -25);
    QCOMPARE(int(r.gpvhw.speed.knots), 1113); // 1112.5 -> 1113
    QCOMPARE(int(r.gpvhw.speed.kmh), 2131);   // 2130.6 -> 2131

    P_GPVBW_PL vbw;
    // Status V is stored as 0 where A is 1, yet the speeds beside it are still converted. The
    // empty ground speeds give 0 without failing the sentence.
    QVERIFY(parseGpvbwSentence(nmea("GPVBW,-3.004,2.5,V,,,V"), vbw));
    QCOMPARE(int(vbw.water.longitudinal), -300);
    QCOMPARE(int(vbw.water.transverse), 250);
    QCOMPARE(int(vbw.water.status), 0);
    QCOMPARE(int(vbw.ground.longitudinal), 0);
    QCOMPARE(int(vbw.ground.status), 0);
}

// One row for each place in the group, so that a failure is tried at the first sentence, the last
// and those between.
void TestSentenceParsers::seatexGroupStopsAtFirstFailingSentence_data()
{
    QTest::addColumn<int>("failing");
    for (int i = 0; i < 6; ++i)
        QTest::addRow("sentence %d", i) << i;
}

void TestSentenceParsers::seatexGroupStopsAtFirstFailingSentence()
{
    QFETCH(int, failing);
    auto group = seatexGroup();
    // Twelve parts match none of the six parsers, which take 9, 3, 3, 9, 7 and 9, so the sentence
    // is refused at whichever place it stands.
    group[failing] = nmea("GPXXX,1,2,3,4,5,6,7,8,9,10,11");
    P_SeatexCombined_PL r = patterned<P_SeatexCombined_PL>();
    QVERIFY(!parseSeatexSentences(group, r));
    // Byte offsets of the six parts in the combined record, followed by its full size of 84. They
    // assume no padding: a heading record takes 3 bytes, from 32 to 35. Changing a record's layout
    // means changing this table. The comparison below also fails if the record is not exactly 84
    // bytes long.
    static const int start[] = {0, 32, 35, 38, 52, 70, 84};
    const QByteArray bytes = bytesOf(r);
    // The parts before the failing sentence are filled; from it on the record stays cleared.
    QCOMPARE(bytes.mid(start[failing]), QByteArray(84 - start[failing], '\0'));
    // When the first sentence fails there are no earlier bytes, and two empty arrays would compare
    // equal.
    if (failing > 0)
        QVERIFY(bytes.left(start[failing]) != QByteArray(start[failing], '\0'));
}

// Creates a main function with a QCoreApplication, so no display is needed. The moc output is
// included because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSentenceParsers)
#include "tst_sentenceparsers.moc"
