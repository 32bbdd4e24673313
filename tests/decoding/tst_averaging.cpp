/*
 * Checks meanOfSamples(), which condenses a list of records into one, with the format code
 * deciding which fields are filled. The tests start from zeroed records, set a few fields and
 * compare the result. They show a different rule per kind of field: angles are averaged across
 * their wrap, status bits are combined, integers are averaged with truncation, and counters come
 * from the last record in the list. List order therefore matters, with the newest sample at the
 * end.
 */
#include "decoding/paveraging.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// Clears the bytes of the whole record, including those no test names. The memcmp in the
// empty-list test relies on this.
P_Data zero()
{
    P_Data d;
    std::memset(&d, 0, sizeof d);
    return d;
}

// Returns a copy, because QCOMPARE takes its arguments by reference and a reference must not bind
// to a misaligned packed field.
template <typename T>
T val(T x)
{
    return x;
}

// The record is packed: a field is set and read by name, never through a member pointer.
void setAngle(P_Data &d, const QString &field, double v)
{
    // A name that matches none of the four selects pitch, here and in angle(), so a new field has
    // to be added to both.
    if (field == "heading") d.heading = v;
    else if (field == "accMagHeading") d.accMagHeading = v;
    else if (field == "roll") d.roll = v;
    else if (field == "accMagRoll") d.accMagRoll = v;
    else d.pitch = v;
}

double angle(const P_Data &d, const QString &field)
{
    if (field == "heading") return d.heading;
    if (field == "accMagHeading") return d.accMagHeading;
    if (field == "roll") return d.roll;
    if (field == "accMagRoll") return d.accMagRoll;
    return d.pitch;
}

// Samples whose one field takes the given values, everything else zero.
QList<P_Data> samples(const QString &field, const QList<double> &values)
{
    // The order of the values is kept, and the last one counts as the newest sample.
    QList<P_Data> list;
    for (double v : values) {
        P_Data d = zero();
        setAngle(d, field, v);
        list << d;
    }
    return list;
}

} // namespace

class TestAveraging : public QObject
{
    Q_OBJECT

private slots:
    void anglesAverageAcrossTheirSeams_data();
    void anglesAverageAcrossTheirSeams();
    void statusWordsAreOred();
    void integerMeansTruncateTowardZero();
    void countersAndTargetsComeFromTheNewestSample();
    void fieldsOfOtherFormatsAreZero_data();
    void fieldsOfOtherFormatsAreZero();
    void singlePrecisionFieldsAverageInSinglePrecision();
    void emptyListGivesTheZeroRecord();
};

void TestAveraging::anglesAverageAcrossTheirSeams_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("mean");
    // The plain mean would be 180. Counting 1 as 361 gives (359 + 361) / 2 = 360, which must come
    // back as 0.
    QTest::newRow("heading 359, 1") << "heading" << QList<double>{359, 1} << 0.0;
    QTest::newRow("heading 350, 10, 20") << "heading" << QList<double>{350, 10, 20} << 20.0 / 3.0;
    QTest::newRow("heading 10, 350") << "heading" << QList<double>{10, 350} << 0.0;
    // Relative to the first sample the values are 1, -1 and -2. Their mean of -2/3 is brought back
    // into range as 359.333.
    QTest::newRow("heading 1, 359, 358") << "heading" << QList<double>{1, 359, 358} << 359.3333333333333;
    QTest::newRow("accMag heading 359, 1") << "accMagHeading" << QList<double>{359, 1} << 0.0;
    // The first sample chooses the side of the seam: 179 and 181 average to 180, while in the next
    // row -179 and -181 average to -180.
    QTest::newRow("roll 179, -179") << "roll" << QList<double>{179, -179} << 180.0;
    QTest::newRow("roll -179, 179") << "roll" << QList<double>{-179, 179} << -180.0;
    QTest::newRow("roll 10, 20") << "roll" << QList<double>{10, 20} << 15.0;
    QTest::newRow("accMag roll 179, -179") << "accMagRoll" << QList<double>{179, -179} << 180.0;
    QTest::newRow("pitch is a plain mean") << "pitch" << QList<double>{1, 2, 3} << 2.0;
    // Pitch has no seam, so opposite values cancel out.
    QTest::newRow("pitch 179, -179 is a plain mean") << "pitch" << QList<double>{179, -179} << 0.0;
}

void TestAveraging::anglesAverageAcrossTheirSeams()
{
    QFETCH(QString, field);
    QFETCH(QList<double>, values);
    QFETCH(double, mean);
    const P_Data m = meanOfSamples(samples(field, values), 0);
    const double got = angle(m, field);
    // The difference is not wrapped, so a mean of 360 fails where 0 is expected.
    QVERIFY2(std::fabs(got - mean) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
}

void TestAveraging::statusWordsAreOred()
{
    P_Data a = zero(), b = zero();
    a.usw = 0x0001;
    b.usw = 0x0100;
    a.subFrameMask = 0x0F;
    b.subFrameMask = 0x70;
    a.running = 1;
    b.shock = 0x8000;
    const P_Data m = meanOfSamples({a, b}, 0);
    // A bit set in one sample is enough. Averaging the two words would give 0x0080, a bit neither
    // sample had.
    QCOMPARE(val(m.usw), quint16(0x0101));
    QCOMPARE(val(m.subFrameMask), quint8(0x7F));
    QCOMPARE(val(m.running), quint8(1));
    QCOMPARE(val(m.shock), quint16(0x8000));
}

void TestAveraging::integerMeansTruncateTowardZero()
{
    P_Data a = zero(), b = zero();
    a.gyroRaw[0] = -3;
    b.gyroRaw[0] = -4;
    a.accRaw[2] = 3;
    b.accRaw[2] = 4;
    a.thermoWords[8] = -32768;
    b.thermoWords[8] = -32767;
    a.supplyWord = 0xFFFF;
    b.supplyWord = 0x0001;
    const P_Data m = meanOfSamples({a, b}, 0);
    // The sum is -7, and -7 / 2 truncates to -3 where rounding down would give -4.
    QCOMPARE(val(m.gyroRaw[0]), -3);
    QCOMPARE(val(m.accRaw[2]), 3);
    // The sum of -65535 does not fit 16 bits, so it has to be accumulated in a wider type. Half of
    // it truncates to -32767.
    QCOMPARE(val(m.thermoWords[8]), -32767);
    // 0xFFFF + 1 = 0x10000, whose half is 0x8000. A 16-bit sum would wrap to 0.
    QCOMPARE(val(m.supplyWord), quint32(0x8000));
}

void TestAveraging::countersAndTargetsComeFromTheNewestSample()
{
    P_Data a = zero(), b = zero();
    a.packageCount = 4;
    b.packageCount = 5;
    // The older target is the larger one, so neither a maximum nor the mean of 506.25 passes for
    // the newest value.
    a.targetHeading = 1000;
    b.targetHeading = 12.5;
    a.deviceMode = 2;
    b.deviceMode = 1;
    a.msGps = 100;
    b.msGps = 200;
    const P_Data m = meanOfSamples({a, b}, 13);
    QCOMPARE(val(m.packageCount), quint32(5));
    QCOMPARE(val(m.targetHeading), 12.5);
    QCOMPARE(val(m.deviceMode), quint8(1));
    QCOMPARE(val(m.msGps), quint32(200));
}

void TestAveraging::fieldsOfOtherFormatsAreZero_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("heave");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<quint32>("nmeaB");
    // The literals need the u suffix because the column is declared as quint32.
    QTest::newRow("0: attitude only") << 0 << 0.0 << 0.0 << 0.0 << 0u;
    QTest::newRow("13: navigation") << 13 << 55.5 << 0.0 << 101000.0 << 0u;
    QTest::newRow("11: no INS position") << 11 << 0.0 << 0.0 << 101000.0 << 0u;
    QTest::newRow("15: heave and barometer") << 15 << 0.0 << 1.5 << 101000.0 << 0u;
    // The samples hold 1 and 2: a truncated mean would give 1 and a bitwise or 3, so 2 can only be
    // the newest value.
    QTest::newRow("18: sentence height letter") << 18 << 0.0 << 0.0 << 0.0 << 2u;
    QTest::newRow("19: TSS1 heave") << 19 << 0.0 << 1.5 << 0.0 << 0u;
    // An unknown code still yields a record, in which the heading is averaged and the
    // format-dependent fields checked here stay 0.
    QTest::newRow("200: no format") << 200 << 0.0 << 0.0 << 0.0 << 0u;
}

void TestAveraging::fieldsOfOtherFormatsAreZero()
{
    QFETCH(int, format);
    QFETCH(double, latitude);
    QFETCH(double, heave);
    QFETCH(double, pressure);
    QFETCH(quint32, nmeaB);
    P_Data a = zero(), b = zero();
    a.latitude = 55.0;
    b.latitude = 56.0;
    a.heave = 1.0;
    b.heave = 2.0;
    // Equal in both samples, so the mean is 101000 for formats that carry the pressure and 0 for
    // the others.
    a.pressure = b.pressure = 101000.0;
    a.nmeaB = 1;
    b.nmeaB = 2;
    a.gnssInfo1 = b.gnssInfo1 = 0xFF;     // named by no rule: always zero
    a.reserved1 = b.reserved1 = 0xFF;
    a.heading = b.heading = 90.0;        // named for every format
    const P_Data m = meanOfSamples({a, b}, quint8(format));
    QCOMPARE(val(m.latitude), latitude);
    QCOMPARE(val(m.heave), heave);
    QCOMPARE(val(m.pressure), pressure);
    QCOMPARE(val(m.nmeaB), nmeaB);
    QCOMPARE(val(m.gnssInfo1), quint8(0));
    QCOMPARE(val(m.reserved1), quint8(0));
    QCOMPARE(val(m.heading), 90.0);
}

void TestAveraging::singlePrecisionFieldsAverageInSinglePrecision()
{
    P_Data a = zero(), b = zero(), c = zero();
    a.airSpeed = 0.1f;
    b.airSpeed = 0.2f;
    c.airSpeed = 0.4f;
    const P_Data m = meanOfSamples({a, b, c}, 36);
    // The expected value is summed and divided in float, in list order, as the field itself is a
    // float.
    QCOMPARE(val(m.airSpeed), (0.1f + 0.2f + 0.4f) / 3.0f);
    // The same samples under format 13 leave the field at 0.
    QCOMPARE(val(meanOfSamples({a, b, c}, 13).airSpeed), 0.0f);
}

void TestAveraging::emptyListGivesTheZeroRecord()
{
    // With no samples there is nothing to divide by, and the format code must not matter.
    const P_Data m = meanOfSamples({}, 13);
    const P_Data z = zero();
    // Compares bytes and not values, so even a negative zero in a floating-point field would be
    // noticed.
    QCOMPARE(std::memcmp(&m, &z, sizeof m), 0);
}

QTEST_GUILESS_MAIN(TestAveraging)
#include "tst_averaging.moc"
