/*
 * Builds alignment packages byte by byte and checks how PBegset and ExtendedBegset decode, store
 * and print them. The helpers run in a chain: record50() and extension78() lay out the raw fields,
 * package() frames them with header and sum, and the result goes into fromPackage(). From there a
 * test reads the value back, passes it through write() and read(), or compares its text. The tests
 * share no state: each one builds its own objects and bytes, so one can be changed or run alone.
 */
#include "kernel/pbegset.h"

#include <QBuffer>
#include <QtTest>

#include <cstring>

namespace {

// A hand-made initial-alignment package: AA 55, type 1, rate, length, record, byte sum.
struct RawBegset
{
    // These components are exact in binary and already whole thousandths, so rounding leaves them
    // as they are.
    float gyro[3] = {1.25f, -2.5f, 3.0f};
    float acc[3] = {0.001f, -0.002f, 1.0f};
    float mag[3] = {100.5f, -200.25f, 300.125f};
    // No float equals 123.456 (the nearest is about 123.456001), so comparing the decoded double
    // with 123.456 succeeds only if decoding has rounded to thousandths.
    float heading = 123.456f;
    float roll = -1.5f;
    float pitch = 2.75f;
    // The two bytes differ, 0x84 high and 0x21 low, so a swap shows both in the decoded halves and
    // in the printed bits.
    quint16 usw = 0x8421;
};

void putFloat(QByteArray &b, float f)
{
    // The float's bytes are copied in the host's own order, unlike putLe(), which fixes
    // little-endian by shifting.
    char raw[4];
    std::memcpy(raw, &f, 4);
    b.append(raw, 4);
}

void putLe(QByteArray &b, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Writes 12 floats and a 16-bit word, 48 + 2 = 50 bytes. The fields go one by one because copying
// the struct whole would also bring the padding its float alignment adds at the end.
QByteArray record50(const RawBegset &r)
{
    QByteArray b;
    for (float f : r.gyro) putFloat(b, f);
    for (float f : r.acc) putFloat(b, f);
    for (float f : r.mag) putFloat(b, f);
    putFloat(b, r.heading);
    putFloat(b, r.roll);
    putFloat(b, r.pitch);
    putLe(b, r.usw, 2);
    return b;
}

// Adds up to 78 bytes: two 4-byte integers (8), nine 16-bit temperatures (18), three doubles (24),
// three floats (12), one double (8) and two floats (8). The order matters, since the fields carry
// no tags.
QByteArray extension78()
{
    QByteArray b;
    // A negative number goes out in two's complement: -12345 is 0xFFFFCFC7, so the bytes are C7 CF
    // FF FF.
    putLe(b, quint32(qint32(-12345)), 4);      // UT_sr
    putLe(b, quint32(98765), 4);               // UP_sr
    // Gives -40, -30 and so on up to 40, so both signs and each position in the array can be told
    // apart.
    for (int i = 0; i < 9; ++i)
        putLe(b, quint16(qint16(i * 10 - 40)), 2);
    double lat = 55.123456789, lon = 37.987654321, alt = 150.5, g = 9.8106;
    char raw[8];
    std::memcpy(raw, &lat, 8); b.append(raw, 8);
    std::memcpy(raw, &lon, 8); b.append(raw, 8);
    std::memcpy(raw, &alt, 8); b.append(raw, 8);
    putFloat(b, 1.25f);
    putFloat(b, -0.5f);
    putFloat(b, 0.3f);
    std::memcpy(raw, &g, 8); b.append(raw, 8);
    putFloat(b, 7.0f);
    putFloat(b, -8.0f);
    return b;
}

// Adds 8 bytes around the record: six of header before it and two of sum after it, so 50 becomes
// 58 and 128 becomes 136.
QByteArray package(const QByteArray &record, quint8 rate)
{
    QByteArray p;
    p.append(char(0xAA)).append(char(0x55)).append(char(1)).append(char(rate));
    // The length counts the whole package except the leading AA 55: 50 + 8 - 2 = 56 for a basic
    // record, 134 for an extended one.
    putLe(p, quint16(record.size() + 8 - 2), 2);
    p.append(record);
    quint32 sum = 0;
    // The sum starts after AA 55 and takes in type, rate, length and record. The quint8 cast
    // matters where char is signed: 0x84 must add 132, not -124.
    for (int i = 2; i < p.size(); ++i)
        sum += quint8(p.at(i));
    putLe(p, sum & 0xFFFF, 2);
    return p;
}

// Packed fields are read into values before QCOMPARE binds references to them.
template <typename T>
T val(T x)
{
    return x;
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot ending in _data first to
// supply the rows for the slot of the same name.
class TestBegset : public QObject
{
    Q_OBJECT

private slots:
    void basicPackageGivesRoundedValueAndRate();
    void valuesRoundToThousandthsWithHalvesUp_data();
    void valuesRoundToThousandthsWithHalvesUp();
    void packagesOfTheOtherKindOrWithWrongSumAreRefused_data();
    void packagesOfTheOtherKindOrWithWrongSumAreRefused();
    void rateZeroIsAccepted();
    void extendedPackageKeepsTheExtension();
    void writeThenReadGivesTheSameValue();
    void extendedWriteThenReadGivesTheSameRecord();
    void shortFilesAreRefused_data();
    void shortFilesAreRefused();
    void texts();
    void headingReadsWithinATurn_data();
    void headingReadsWithinATurn();
    void extendedTexts();
    void setHeadingIsNotRounded();
};

void TestBegset::basicPackageGivesRoundedValueAndRate()
{
    PBegset b;
    QCOMPARE(b.recordSize(), 50);
    QCOMPARE(b.packageSize(), 58);
    QVERIFY(!b.isExtended());
    QVERIFY(b.fromPackage(package(record50(RawBegset{}), 100)));
    const P_Begset &v = b.value();
    QCOMPARE(b.rate(), quint8(100));
    QCOMPARE(val(v.heading), 123.456);
    // The package holds roll before pitch; the value pitch before roll.
    QCOMPARE(val(v.pitch), 2.75);
    QCOMPARE(val(v.roll), -1.5);
    QCOMPARE(val(v.gyro[1]), -2.5);
    QCOMPARE(val(v.acc[0]), 0.001);
    QCOMPARE(val(v.mag[2]), 300.125);
    QCOMPARE(val(v.usw), quint16(0x8421));
    QCOMPARE(val(v.uswHigh), quint8(0x84));
    QCOMPARE(val(v.uswLow), quint8(0x21));
}

void TestBegset::valuesRoundToThousandthsWithHalvesUp_data()
{
    QTest::addColumn<float>("raw");
    // Expected values are whole thousandths times 0.001. A raw 0.0625 is 62.5 thousandths and goes
    // up to 63; -0.0625 is -62.5 and goes up to -62, not away from zero to -63.
    QTest::addColumn<double>("expected");
    QTest::newRow("0.0625 up") << 0.0625f << 63 * 0.001;
    QTest::newRow("-0.0625 toward +inf") << -0.0625f << -62 * 0.001;
    QTest::newRow("exact") << 1.5f << 1500 * 0.001;
    QTest::newRow("below half") << 0.0004f << 0.0;
    // The stored heading becomes 360.0 and is not wrapped to 0; only the texts bring it within the
    // turn.
    QTest::newRow("large") << 359.9996f << 360000 * 0.001;
}

void TestBegset::valuesRoundToThousandthsWithHalvesUp()
{
    QFETCH(float, raw);
    QFETCH(double, expected);
    RawBegset r;
    // Heading and roll get the same raw number, to show that the stored heading follows the same
    // rounding as an ordinary angle.
    r.heading = raw;
    r.roll = raw;
    PBegset b;
    QVERIFY(b.fromPackage(package(record50(r), 10)));
    QCOMPARE(val(b.value().heading), expected);
    QCOMPARE(val(b.value().roll), expected);
}

void TestBegset::packagesOfTheOtherKindOrWithWrongSumAreRefused_data()
{
    QTest::addColumn<bool>("extendedObject");
    QTest::addColumn<QByteArray>("pkg");
    const QByteArray basic = package(record50(RawBegset{}), 50);
    const QByteArray extended = package(record50(RawBegset{}) + extension78(), 50);
    QByteArray badSum = basic;
    // Byte 57 is the last of the package, the high byte of the sum, so here the record is intact
    // and the sum is wrong.
    badSum[57] = char(badSum[57] ^ 0x01);
    QByteArray badExtSum = extended;
    // Byte 20 lies in the record, within acc[0], so here the data changes while the sum stays as
    // it was.
    badExtSum[20] = char(badExtSum[20] + 1);
    QTest::newRow("basic refuses 136") << false << extended;
    QTest::newRow("extended refuses 58") << true << basic;
    QTest::newRow("basic wrong sum") << false << badSum;
    QTest::newRow("extended wrong sum") << true << badExtSum;
    QTest::newRow("basic truncated") << false << basic.left(57);
    QTest::newRow("basic one byte more") << false << basic + QByteArray(1, '\0');
    QTest::newRow("empty") << false << QByteArray();
}

void TestBegset::packagesOfTheOtherKindOrWithWrongSumAreRefused()
{
    QFETCH(bool, extendedObject);
    QFETCH(QByteArray, pkg);
    // The good package sets heading 10 and rate 7, while the refused rows are built with 123.456
    // and 50, so even a partly taken package would show.
    RawBegset first;
    first.heading = 10.0f;
    ExtendedBegset ext;
    PBegset basic;
    // Calls go through the base reference, so the extended object must apply its own package size
    // there too; b refers to the object itself, not to a sliced copy.
    PBegset &b = extendedObject ? static_cast<PBegset &>(ext) : basic;
    const QByteArray good = extendedObject ? package(record50(first) + extension78(), 7)
                                           : package(record50(first), 7);
    QVERIFY(b.fromPackage(good));
    QVERIFY(!b.fromPackage(pkg));
    // A refused package changes nothing.
    QCOMPARE(val(b.value().heading), 10.0);
    QCOMPARE(b.rate(), quint8(7));
}

void TestBegset::rateZeroIsAccepted()
{
    PBegset b;
    // Rate 25 comes first because a fresh object already reports 0; the second package has to
    // bring it back down.
    QVERIFY(b.fromPackage(package(record50(RawBegset{}), 25)));
    QVERIFY(b.fromPackage(package(record50(RawBegset{}), 0)));
    QCOMPARE(b.rate(), quint8(0));
}

void TestBegset::extendedPackageKeepsTheExtension()
{
    ExtendedBegset b;
    QCOMPARE(b.recordSize(), 128);
    QCOMPARE(b.packageSize(), 136);
    QVERIFY(b.isExtended());
    QVERIFY(b.fromPackage(package(record50(RawBegset{}) + extension78(), 200)));
    QCOMPARE(b.rate(), quint8(200));
    QCOMPARE(val(b.value().heading), 123.456);
    const PBegsetExtension &e = b.extension();
    QCOMPARE(val(e.UT_sr), -12345);
    QCOMPARE(val(e.UP_sr), 98765);
    QCOMPARE(val(e.Temperature[0]), qint16(-40));
    QCOMPARE(val(e.Temperature[8]), qint16(40));
    QCOMPARE(val(e.Latitude), 55.123456789);
    QCOMPARE(val(e.GTrue), 9.8106);
    QCOMPARE(val(e.Reserved1), -8.0f);
}

void TestBegset::writeThenReadGivesTheSameValue()
{
    PBegset written;
    QVERIFY(written.fromPackage(package(record50(RawBegset{}), 10)));
    QByteArray file;
    QBuffer out(&file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    written.write(&out);
    out.close();
    // The file holds the bare 50-byte record, without header, rate or sum.
    QCOMPARE(file.size(), 50);

    QBuffer in(&file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    PBegset read;
    QVERIFY(read.read(&in));
    // The file keeps floats while the value holds rounded doubles, so read() must round again to
    // land on identical bytes.
    QCOMPARE(std::memcmp(&read.value(), &written.value(), sizeof(P_Begset)), 0);
    QCOMPARE(read.rate(), quint8(0));   // read() leaves the rate alone
}

void TestBegset::extendedWriteThenReadGivesTheSameRecord()
{
    ExtendedBegset written;
    const QByteArray rec = record50(RawBegset{}) + extension78();
    QVERIFY(written.fromPackage(package(rec, 10)));
    QByteArray file;
    QBuffer out(&file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    written.write(&out);
    out.close();
    QCOMPARE(file.size(), 128);
    // The extension is stored exactly as it came, with no rounding.
    QCOMPARE(file.mid(50), extension78());

    QBuffer in(&file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    ExtendedBegset read;
    QVERIFY(read.read(&in));
    QCOMPARE(std::memcmp(&read.value(), &written.value(), sizeof(P_Begset)), 0);
    QCOMPARE(std::memcmp(&read.extension(), &written.extension(), sizeof(PBegsetExtension)), 0);
}

void TestBegset::shortFilesAreRefused_data()
{
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("basicPartTaken");
    QTest::newRow("basic 49") << false << 49 << false;
    QTest::newRow("basic empty") << false << 0 << false;
    QTest::newRow("extended 49") << true << 49 << false;
    // One byte short of 128: the first 50 bytes are whole and are taken, yet read() still reports
    // failure.
    QTest::newRow("extended 127") << true << 127 << true;
}

void TestBegset::shortFilesAreRefused()
{
    QFETCH(bool, extended);
    QFETCH(int, size);
    QFETCH(bool, basicPartTaken);
    QByteArray file = (record50(RawBegset{}) + extension78()).left(size);
    QBuffer in(&file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    ExtendedBegset ext;
    PBegset basic;
    PBegset &b = extended ? static_cast<PBegset &>(ext) : basic;
    QVERIFY(!b.read(&in));
    // Only the extended read that got its basic part whole has taken it.
    QCOMPARE(val(b.value().heading), basicPartTaken ? 123.456 : 0.0);
    // With 127 bytes UT_sr itself was present in the file, but the extension is taken whole or not
    // at all, so it stays 0.
    if (extended)
        QCOMPARE(val(ext.extension().UT_sr), 0);
}

void TestBegset::texts()
{
    PBegset b;
    QVERIFY(b.fromPackage(package(record50(RawBegset{}), 10)));
    // The one-line form is a list of a single string without the status word; numbers have three
    // decimals, right-aligned in ten columns.
    QCOMPARE(b.toLine(),
             QStringList{"Initial alignment ______________________ Heading =    123.456        Roll =     -1.500"
                         "       Pitch =      2.750"});
    const QStringList t = b.toText();
    QCOMPARE(t.size(), 5);
    QCOMPARE(t[0], QString("                       Initial alignment"));
    // Status word 0x8421: low byte first, then the high byte.
    QCOMPARE(t[1], QString("     Heading =    123.456        Roll =     -1.500       Pitch =      2.750"
                           "         USW = 00100001 10000100"));
    QCOMPARE(t[2], QString("    Udus_srX =      1.250    Udus_srY =     -2.500    Udus_srZ =      3.000"));
    QCOMPARE(t[3], QString("    Uaks_srX =      0.001    Uaks_srY =     -0.002    Uaks_srZ =      1.000"));
    QCOMPARE(t[4], QString("    Umag_srX =    100.500    Umag_srY =   -200.250    Umag_srZ =    300.125"));
}

void TestBegset::headingReadsWithinATurn_data()
{
    QTest::addColumn<float>("heading");
    QTest::addColumn<QString>("text");
    // Thousandths of the float, halves up, then printed to three decimals within the turn.
    QTest::newRow("359.9996") << 359.9996f << "0.000";
    QTest::newRow("359.999") << 359.999f << "359.999";
    QTest::newRow("-0.0004") << -0.0004f << "0.000";
    // -0.6 thousandths rounds to -0.001, which reads as 359.999, whereas -0.0004 rounds to zero
    // and stays 0.000.
    QTest::newRow("-0.0006") << -0.0006f << "359.999";
    QTest::newRow("360") << 360.0f << "0.000";
}

// The heading of the alignment record reads within 0.000..359.999 in both texts; the roll beside
// it keeps its sign.
void TestBegset::headingReadsWithinATurn()
{
    QFETCH(float, heading);
    QFETCH(QString, text);
    RawBegset r;
    r.heading = heading;
    // The same raw number as one of the heading rows: in the roll it must print as -0.001, not
    // wrapped.
    r.roll = -0.0006f;
    PBegset b;
    QVERIFY(b.fromPackage(package(record50(r), 10)));
    // arg(text, 10) pads on the left to the column width, so "0.000" gets five spaces before it.
    QCOMPARE(b.toLine().value(0), QString("Initial alignment ______________________ Heading = %1        Roll =     -0.001"
                                          "       Pitch =      2.750").arg(text, 10));
    QVERIFY(b.toText().value(1).startsWith(QString("     Heading = %1        Roll =     -0.001").arg(text, 10)));
}

void TestBegset::extendedTexts()
{
    ExtendedBegset b;
    QVERIFY(b.fromPackage(package(record50(RawBegset{}) + extension78(), 10)));
    // PBegset(b) copies only the basic part, which shows that the extension adds nothing to the
    // line.
    QCOMPARE(b.toLine(), PBegset(b).toLine());
    const QStringList t = b.toText();
    QCOMPARE(t.size(), 10);
    QCOMPARE(t.mid(0, 5), PBegset(b).toText());
    QCOMPARE(t[5], QString("    Temperature = -40   -30   -20   -10   0   10   20   30   40"));
    QCOMPARE(t[6], QString("    UT_sr = -12345    UP_sr = 98765"));
    QCOMPARE(t[7], QString("    Lat = 55.123456789    Long = 37.987654321    Alt = 150.500"));
    QCOMPARE(t[8], QString("    V_East = 1.25    V_North = -0.50    V_Up = 0.30"));
    // The labels count from one and the fields from zero: the -8 printed as Reserved2 is the field
    // Reserved1.
    QCOMPARE(t[9], QString("    g_true = 9.810600    Reserved1 = 7.000000    Reserved2 = -8.000000"));
}

void TestBegset::setHeadingIsNotRounded()
{
    PBegset b;
    // Rounding belongs to decoding: the same heading arriving in a package would be stored as
    // 12.346.
    b.setHeading(12.34567);
    QCOMPARE(val(b.value().heading), 12.34567);
}

QTEST_GUILESS_MAIN(TestBegset)
#include "tst_core_begset.moc"
