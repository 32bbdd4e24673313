/*
 * Checks the numeric helpers for angles, rounding, byte sums, dates, NMEA coordinates, statistics
 * and the attitude matrix against worked figures, and the angle wrapping also against plain loops
 * that step one turn at a time. Qt Test calls a slot ending in _data first to fill a table, then
 * runs the slot of the same name once per row, which fetches its columns by name. The tests share
 * no changing state, so they may run singly or in any order. Where NaN can be an expected value,
 * the tables name it like any other and the comparison treats two NaNs as equal.
 */
#include "kernel/link/numeric.h"
#include "kernel/link/pmatrix.h"

#include <QtTest>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using AngleFn = double (*)(double);

// Turns the text of a row's "fn" column into the function to call. The test calls the result at
// once, so a new row must use one of these four names or get its own branch here.
AngleFn angleFunction(const QString &name)
{
    if (name == "wrapTo360") return wrapTo360;
    if (name == "wrapTo180") return wrapTo180;
    if (name == "wrapTo2Pi") return wrapTo2Pi;
    if (name == "wrapToPi") return wrapToPi;
    return nullptr;
}

// The device software's wrapping: one whole turn at a time.
double stepWrapFromZero(double x, double turn)
{
    while (x >= turn) x -= turn;
    while (x < 0) x += turn;
    // A value brought down from above stops at or above zero (725, 365, 5), so the second loop
    // only works for an x that began negative. Use it with finite x of modest size, since each
    // turn costs a step and infinity would never get smaller.
    return x;
}

// Each loop stops on reaching its own end, so half a turn keeps the sign it came with: 540 ends at
// 180 and -540 at -180.
double stepWrapAroundZero(double x, double half, double turn)
{
    while (x > half) x -= turn;
    while (x < -half) x += turn;
    return x;
}

// NaN is unequal even to itself, so two NaNs are matched separately. Anything else must be equal
// exactly, without a tolerance, though 0.0 and -0.0 count as the same.
bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

// The slots dateToDecimalYear and variance have the names of functions they test. Inside the class
// the plain name finds the slot, which takes no arguments, so the calls to the functions need the
// leading "::".
class TestNumeric : public QObject
{
    Q_OBJECT

private slots:
    void unitConversions();

    void wrappingKeepsTheRange_data();
    void wrappingKeepsTheRange();
    void hugeAnglesWrapLikeWholeTurnSteps_data();
    void hugeAnglesWrapLikeWholeTurnSteps();
    void extremeAnglesWrapIntoRange();

    void unwrapMovesWithinHalfATurn_data();
    void unwrapMovesWithinHalfATurn();

    void squareOrZeroAndClamp();

    void roundingSendsHalvesUp_data();
    void roundingSendsHalvesUp();
    void roundingToIntegersSaturates_data();
    void roundingToIntegersSaturates();

    void byteSumStaysInsideTheBuffer_data();
    void byteSumStaysInsideTheBuffer();
    void xorSumIsTheNmeaChecksum_data();
    void xorSumIsTheNmeaChecksum();

    void dayCountsAreShiftedThreeHours();
    void dayCountOutOfRangeIsInvalid();

    void decimalYearGivesAValidDate_data();
    void decimalYearGivesAValidDate();
    void dateToDecimalYear_data();
    void dateToDecimalYear();
    void decimalYearMapsBackToTheSameDay();

    void nmeaCoordinates_data();
    void nmeaCoordinates();

    void variance_data();
    void variance();
    void minMaxMedian_data();
    void minMaxMedian();
    void medianLeavesTheListUnchanged();

    void anglesToMatrixIsTheDirectionCosineMatrix_data();
    void anglesToMatrixIsTheDirectionCosineMatrix();
    void anglesToMatrixWritesOnlyTheUpperLeftBlock();
    void anglesToMatrixGrowsASmallMatrix();
};

void TestNumeric::unitConversions()
{
    QCOMPARE(degToRad(180.0), kPi);
    QCOMPARE(radToDeg(kPi), 180.0);
    // A full turn is 6400 mils, so a quarter is 1600 and 3200 mils are half a turn.
    QCOMPARE(degToMil(360.0), 6400.0);
    QCOMPARE(degToMil(90.0), 1600.0);
    QCOMPARE(milToDeg(3200.0), 180.0);
    QVERIFY(isNaN(NaN));
    // Infinity must not count as NaN, so a test for "not finite" could not stand in for isNaN.
    QVERIFY(!isNaN(Inf));
    QVERIFY(!isNaN(0.0));
}

void TestNumeric::wrappingKeepsTheRange_data()
{
    QTest::addColumn<QString>("fn");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");

    QTest::newRow("360 -> 0") << "wrapTo360" << 360.0 << 0.0;
    QTest::newRow("-90 -> 270") << "wrapTo360" << -90.0 << 270.0;
    QTest::newRow("0 stays") << "wrapTo360" << 0.0 << 0.0;
    QTest::newRow("359.5 stays") << "wrapTo360" << 359.5 << 359.5;
    QTest::newRow("720.5 -> 0.5") << "wrapTo360" << 720.5 << 0.5;
    QTest::newRow("-720 -> 0") << "wrapTo360" << -720.0 << 0.0;
    // Adding a turn to -1e-20 rounds to exactly 360.0, because doubles near 360 are about 6e-14
    // apart. That is outside the half-open range, so the answer has to be 0.
    QTest::newRow("tiny negative -> 0, not 360") << "wrapTo360" << -1e-20 << 0.0;
    // Angles that are not finite give 0 in all four functions. A bare fmod would return NaN for
    // them and pass it on to the caller.
    QTest::newRow("360 NaN") << "wrapTo360" << NaN << 0.0;
    QTest::newRow("360 +inf") << "wrapTo360" << Inf << 0.0;
    QTest::newRow("360 -inf") << "wrapTo360" << -Inf << 0.0;

    // Unlike wrapTo360, this range is closed at both ends: 180 and -180 are the same direction,
    // yet each keeps its own sign, also after whole turns are taken off.
    QTest::newRow("180 stays") << "wrapTo180" << 180.0 << 180.0;
    QTest::newRow("540 -> 180") << "wrapTo180" << 540.0 << 180.0;
    QTest::newRow("-180 stays") << "wrapTo180" << -180.0 << -180.0;
    QTest::newRow("-540 -> -180") << "wrapTo180" << -540.0 << -180.0;
    QTest::newRow("181 -> -179") << "wrapTo180" << 181.0 << -179.0;
    QTest::newRow("-181 -> 179") << "wrapTo180" << -181.0 << 179.0;
    QTest::newRow("180 NaN") << "wrapTo180" << NaN << 0.0;
    QTest::newRow("180 +inf") << "wrapTo180" << Inf << 0.0;
    QTest::newRow("180 -inf") << "wrapTo180" << -Inf << 0.0;

    QTest::newRow("2pi -> 0") << "wrapTo2Pi" << kTwoPi << 0.0;
    QTest::newRow("-pi/2 -> 3pi/2") << "wrapTo2Pi" << -kPi / 2 << -kPi / 2 + kTwoPi;
    QTest::newRow("2pi NaN") << "wrapTo2Pi" << NaN << 0.0;
    QTest::newRow("2pi +inf") << "wrapTo2Pi" << Inf << 0.0;
    QTest::newRow("2pi -inf") << "wrapTo2Pi" << -Inf << 0.0;

    QTest::newRow("pi stays") << "wrapToPi" << kPi << kPi;
    QTest::newRow("-pi stays") << "wrapToPi" << -kPi << -kPi;
    QTest::newRow("pi + 0.5 -> 0.5 - pi") << "wrapToPi" << kPi + 0.5 << kPi + 0.5 - kTwoPi;
    QTest::newRow("pi NaN") << "wrapToPi" << NaN << 0.0;
    QTest::newRow("pi +inf") << "wrapToPi" << Inf << 0.0;
    QTest::newRow("pi -inf") << "wrapToPi" << -Inf << 0.0;
}

void TestNumeric::wrappingKeepsTheRange()
{
    QFETCH(QString, fn);
    QFETCH(double, x);
    QFETCH(double, expected);
    // QCOMPARE lets doubles differ by about one part in 10^12, but against an expected 0.0 that
    // allowance is nil, so the rows ending at zero need an exact zero.
    QCOMPARE(angleFunction(fn)(x), expected);
}

void TestNumeric::hugeAnglesWrapLikeWholeTurnSteps_data()
{
    QTest::addColumn<double>("x");
    // The pair at 65 turns and a half (23580 and -23580) lands exactly on the ends of the
    // wrapTo180 range, where a remainder taken the wrong way would flip the sign.
    for (double x : {12345.678, -12345.678, 360.0 * 100000 + 12.5, -360.0 * 100000 - 12.5,
                     360.0 * 65 + 180.0, -360.0 * 65 - 180.0, 1234567.891})
        QTest::newRow(qPrintable(QString::number(x, 'g', 12))) << x;
}

void TestNumeric::hugeAnglesWrapLikeWholeTurnSteps()
{
    QFETCH(double, x);
    // Degrees: whole turns of 360 are exact, so the result is identical.
    QCOMPARE(wrapTo360(x), stepWrapFromZero(x, 360.0));
    QCOMPARE(wrapTo180(x), stepWrapAroundZero(x, 180.0, 360.0));
    // Radians: 2pi is not exact in binary, so every step may round by half an ulp of the
    // running value; the exact remainder differs from the steps by no more than that drift.
    const double r = x / 50.0;
    // The number of steps, |r| / 2pi, times |r| * DBL_EPSILON, which is at least one ulp of any
    // running value on the way. For x = 12345.678, r is about 246.9, the steps about 39 and the
    // allowance about 2.2e-12.
    const double drift = std::fabs(r) / kTwoPi * std::fabs(r) * DBL_EPSILON;
    QVERIFY(std::fabs(wrapTo2Pi(r) - stepWrapFromZero(r, kTwoPi)) <= drift);
    QVERIFY(std::fabs(wrapToPi(r) - stepWrapAroundZero(r, kPi, kTwoPi)) <= drift);
}

void TestNumeric::extremeAnglesWrapIntoRange()
{
    // One turn at a time would never finish here (x - 360 == x).
    for (double x : {1e300, -1e300, DBL_MAX, -DBL_MAX, 1e17, -1e17}) {
        const double a = wrapTo360(x);
        QVERIFY2(a >= 0.0 && a < 360.0, qPrintable(QString::number(x)));
        // Both ends are allowed here and for wrapToPi, while wrapTo360 and wrapTo2Pi must stay
        // below their upper end.
        const double b = wrapTo180(x);
        QVERIFY(b >= -180.0 && b <= 180.0);
        const double c = wrapTo2Pi(x);
        QVERIFY(c >= 0.0 && c < kTwoPi);
        const double d = wrapToPi(x);
        QVERIFY(d >= -kPi && d <= kPi);
        const double u = unwrapTo(x, 10.0);
        QVERIFY(std::fabs(u - 10.0) <= 180.0);
        // With the huge value as the reference only a finite result is asked for. Near 1e300
        // neighbouring doubles lie far more than a turn apart, so 10 degrees has no exact place
        // beside it.
        QVERIFY(std::isfinite(unwrapTo(10.0, x)));
    }
    // 1e17 is held exactly and fmod is exact, so this pins the true remainder, 280, and not just
    // some angle within the range.
    QCOMPARE(wrapTo360(1e17), std::fmod(1e17, 360.0));
}

void TestNumeric::unwrapMovesWithinHalfATurn_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("expected");

    // 350 is 340 away from 10, more than half a turn, so one turn comes off and -10 is only 20
    // away. The result follows the reference and may lie outside [0, 360).
    QTest::newRow("350 near 10") << 350.0 << 10.0 << -10.0;
    QTest::newRow("10 near 350") << 10.0 << 350.0 << 370.0;
    // At a difference of exactly half a turn, 190 and -170 are equally near to 10. The angle then
    // stays as given, whichever side it is on, so both of these rows return their input.
    QTest::newRow("difference of exactly 180 stays") << 190.0 << 10.0 << 190.0;
    QTest::newRow("difference of exactly -180 stays") << -170.0 << 10.0 << -170.0;
    QTest::newRow("several turns") << 1090.0 << 0.0 << 10.0;
    // A million turns are added in one go: 10 becomes 360000010, which is 5 away from the
    // reference.
    QTest::newRow("far reference") << 10.0 << 360.0 * 1000000 + 5 << 360.0 * 1000000 + 10;
    // If either argument is not finite the result is 0, not the other argument.
    QTest::newRow("NaN angle") << NaN << 10.0 << 0.0;
    QTest::newRow("NaN reference") << 10.0 << NaN << 0.0;
    QTest::newRow("infinite angle") << Inf << 10.0 << 0.0;
    QTest::newRow("infinite reference") << 10.0 << -Inf << 0.0;
}

void TestNumeric::unwrapMovesWithinHalfATurn()
{
    QFETCH(double, angle);
    QFETCH(double, reference);
    QFETCH(double, expected);
    QCOMPARE(unwrapTo(angle, reference), expected);
    // Both functions have to give the same answer on every row, so a change to one of them needs
    // the same change in the other.
    QCOMPARE(unwrapNear(angle, reference), expected);
}

void TestNumeric::squareOrZeroAndClamp()
{
    QCOMPARE(squareOrZero(-3.0), 9.0);
    QCOMPARE(squareOrZero(NaN), 0.0);

    // clampTo changes its argument in place. NaN is moved to neither bound, so a clamped value may
    // still be NaN, whereas squareOrZero turns NaN into 0.
    float v = std::numeric_limits<float>::quiet_NaN();
    clampTo(v, 0.0f, 1.0f);
    QVERIFY(std::isnan(v));
    v = 5.0f;
    clampTo(v, 0.0f, 1.0f);
    QCOMPARE(v, 1.0f);
    v = -5.0f;
    clampTo(v, 0.0f, 1.0f);
    QCOMPARE(v, 0.0f);
    v = 0.25f;
    clampTo(v, 0.0f, 1.0f);
    QCOMPARE(v, 0.25f);
}

void TestNumeric::roundingSendsHalvesUp_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");

    QTest::newRow("2.5 -> 3") << 2.5 << 0 << 3.0;
    QTest::newRow("-2.5 -> -2 (qRound would give -3)") << -2.5 << 0 << -2.0;
    QTest::newRow("-0.5 -> 0") << -0.5 << 0 << 0.0;
    QTest::newRow("-2.6 -> -3") << -2.6 << 0 << -3.0;
    QTest::newRow("-2.4 -> -2") << -2.4 << 0 << -2.0;
    QTest::newRow("-3.5 -> -3") << -3.5 << 0 << -3.0;
    // 1.25 is held exactly, and ten times it is 12.5, a true tie that goes up to 13. For -1.25 the
    // tie at -12.5 goes up to -12, hence -1.2.
    QTest::newRow("1.25 to 1 decimal -> 1.3") << 1.25 << 1 << 1.3;
    QTest::newRow("-1.25 to 1 decimal -> -1.2") << -1.25 << 1 << -1.2;
    QTest::newRow("123.456 to 2 decimals") << 123.456 << 2 << 123.46;
    QTest::newRow("negative decimals unchanged") << 1.23456 << -1 << 1.23456;
    QTest::newRow("beyond double precision unchanged") << 1e300 << 2 << 1e300;
    // Ten to the power 400 is beyond the range of a double and becomes infinity. Scaling by it and
    // back would give NaN, so the value has to come back as it was.
    QTest::newRow("many decimals unchanged") << 0.1 << 400 << 0.1;
    QTest::newRow("NaN stays NaN") << NaN << 2 << NaN;
    QTest::newRow("infinity stays") << -Inf << 0 << -Inf;
}

void TestNumeric::roundingSendsHalvesUp()
{
    QFETCH(double, x);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    const double r = roundTo(x, decimals);
    // The comparison is exact, so 1.3 must be the very double that the literal gives. Seventeen
    // digits in the message tell neighbouring doubles apart.
    QVERIFY2(sameDouble(r, expected), qPrintable(QString::number(r, 'g', 17)));
}

void TestNumeric::roundingToIntegersSaturates_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<qint64>("asInt64");

    QTest::newRow("2.5") << 2.5 << 3 << qint64(3);
    QTest::newRow("-2.5") << -2.5 << -2 << qint64(-2);
    QTest::newRow("-2.6") << -2.6 << -3 << qint64(-3);
    QTest::newRow("NaN") << NaN << 0 << qint64(0);
    // Converting a double that does not fit to an integer type is undefined in C++, so values out
    // of range must stop at the type's limits, and NaN must give 0.
    QTest::newRow("huge") << 1e30 << INT_MAX << std::numeric_limits<qint64>::max();
    QTest::newRow("-huge") << -1e30 << INT_MIN << std::numeric_limits<qint64>::min();
    QTest::newRow("+inf") << Inf << INT_MAX << std::numeric_limits<qint64>::max();
    // 5000000000.5 is a tie and goes up to 5000000001, which fits 64 bits. The 32-bit result stops
    // at INT_MAX.
    QTest::newRow("5e9") << 5e9 + 0.5 << INT_MAX << qint64(5000000001);
}

void TestNumeric::roundingToIntegersSaturates()
{
    QFETCH(double, x);
    QFETCH(int, asInt);
    QFETCH(qint64, asInt64);
    QCOMPARE(roundToInt(x), asInt);
    QCOMPARE(roundToInt64(x), asInt64);
}

void TestNumeric::byteSumStaysInsideTheBuffer_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("expected");

    // The last byte counts as 255, not -1, so the whole sum is 1 + 2 + 255 = 258.
    const QByteArray three("\x01\x02\xff", 3);
    QTest::newRow("zero bytes") << QByteArray() << 0 << 0 << 0u;
    QTest::newRow("all, bytes unsigned") << three << 0 << 3 << 258u;
    QTest::newRow("from offset") << three << 1 << 2 << 257u;
    QTest::newRow("count 0") << three << 0 << 0 << 0u;
    QTest::newRow("negative count") << three << 0 << -3 << 0u;
    QTest::newRow("count past the end") << three << 2 << 5 << 255u;
    QTest::newRow("offset past the end") << three << 10 << 2 << 0u;
    // The range is cut to the buffer, not moved into it: offsets -1 and 0 are asked for, only byte
    // 0 exists, and the sum is 1. Starting at 0 with the full count would give 3.
    QTest::newRow("negative offset") << three << -1 << 2 << 1u;
    // The sum is 17850000, far past 65535, so it must be gathered in more than 16 bits.
    QTest::newRow("no 16-bit wrap") << QByteArray(70000, '\xff') << 0 << 70000 << 70000u * 255u;
}

void TestNumeric::byteSumStaysInsideTheBuffer()
{
    QFETCH(QByteArray, data);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(quint32, expected);
    // A detached copy of exactly the data's size, so that a read past it shows under ASan.
    const QByteArray exact(data.constData(), data.size());
    QCOMPARE(byteSum(exact, offset, count), expected);
}

void TestNumeric::xorSumIsTheNmeaChecksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    const QByteArray gga("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    const int star = int(gga.indexOf('*'));
    // The NMEA checksum covers what lies between "$" and "*", both left out: it starts at offset 1
    // and takes star - 1 bytes. The two hex digits after the star give the expected 0x47.
    QTest::newRow("GGA sentence") << gga << 1 << star - 1 << 0x47;
    QTest::newRow("count 1 is the byte") << gga << 1 << 1 << int('G');
    // The first byte is taken even for a count of 0, unlike byteSum, where a count of 0 gives 0.
    QTest::newRow("count 0 is the byte") << gga << 1 << 0 << int('G');
    // With signed bytes the result would be -1 when widened to int; it has to be 255.
    QTest::newRow("high byte unsigned") << QByteArray("\xf0\x0f", 2) << 0 << 2 << 0xff;
    QTest::newRow("count past the end") << QByteArray("\x01\x02", 2) << 0 << 9 << 3;
    QTest::newRow("offset past the end") << QByteArray("\x01\x02", 2) << 2 << 1 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 1 << 0;
}

void TestNumeric::xorSumIsTheNmeaChecksum()
{
    QFETCH(QByteArray, data);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(int, expected);
    const QByteArray exact(data.constData(), data.size());
    QCOMPARE(xorSum(exact, offset, count), expected);
}

void TestNumeric::dayCountsAreShiftedThreeHours()
{
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    // 25569 is the OLE day number of 1 January 1970, and 0.125 of a day is three hours. The way
    // back has to take the same shift off again, or every round trip would move by three hours.
    QCOMPARE(dateTimeToOleDate(epoch), 25569.125);
    QCOMPARE(oleDateToDateTime(25569.125).toSecsSinceEpoch(), qint64(0));

    // 2015-07-02 12:00:00 UTC: 16618 days after 1970, half a day, plus the shift.
    const QDateTime noon(QDate(2015, 7, 2), QTime(12, 0), Qt::UTC);
    QCOMPARE(dateTimeToOleDate(noon), 25569.0 + 16618.0 + 0.5 + 0.125);
    QCOMPARE(oleDateToDateTime(dateTimeToOleDate(noon)), noon);

    // Seconds below one are truncated toward zero.
    const QDateTime withMs = noon.addMSecs(999);
    QCOMPARE(dateTimeToOleDate(withMs), dateTimeToOleDate(noon));

    // Before 1970 the count is simply smaller.
    const QDateTime old(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC);
    // 1960 lies 3653 days before 1970, so the count is 21916.125. The seconds since 1970 are
    // negative here and must still come back as the same date.
    QCOMPARE(oleDateToDateTime(dateTimeToOleDate(old)), old);
}

void TestNumeric::dayCountOutOfRangeIsInvalid()
{
    // An invalid date gives 0.0, while in the other direction a count that cannot be used gives an
    // invalid date.
    QCOMPARE(dateTimeToOleDate(QDateTime()), 0.0);
    QVERIFY(!oleDateToDateTime(NaN).isValid());
    QVERIFY(!oleDateToDateTime(Inf).isValid());
    QVERIFY(!oleDateToDateTime(1e12).isValid());
    QVERIFY(!oleDateToDateTime(-1e12).isValid());
    // The second count is unsigned 32-bit: 2038 goes on to 2106.
    // (Half a second into each second: the count is truncated.)
    const auto daysOf = [](double secs) { return 25569.125 + (secs + 0.5) / 86400.0; };
    // 2147483648 is 2^31, the first second that a signed 32-bit count cannot hold.
    QCOMPARE(oleDateToDateTime(daysOf(2147483648.0)), QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), Qt::UTC));
    QCOMPARE(oleDateToDateTime(daysOf(4294967295.0)), QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15), Qt::UTC));
    // 2^32 is the first second past the range. It has to be refused, since wrapping round would
    // give a believable date in 1970.
    QVERIFY(!oleDateToDateTime(daysOf(4294967296.0)).isValid());
}

void TestNumeric::decimalYearGivesAValidDate_data()
{
    QTest::addColumn<float>("year");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("2015.0") << 2015.0f << QDate(2015, 1, 1);
    // The fraction is read in twelfths of a year, not in days: 0.5 is six whole months, hence 1
    // July, where half of 365 days would fall on 2 July.
    QTest::newRow("2015.5") << 2015.5f << QDate(2015, 7, 1);
    QTest::newRow("2015.999") << 2015.999f << QDate(2015, 12, 31);
    // 0.16 of twelve months is 1.92, so the date is 0.92 of the way through February. That is the
    // 29th in 2016; in 2015 the same fraction is held to the month's last day, the 28th.
    QTest::newRow("2016.16 leap year") << 2016.16f << QDate(2016, 2, 29);
    QTest::newRow("2015.16 past February -> 28th") << 2015.16f << QDate(2015, 2, 28);
    QTest::newRow("2015.332 past April -> 30th") << 2015.332f << QDate(2015, 4, 30);
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << QDate();
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << QDate();
    // QDate has no year 0, so finite values below 1 give the first day of year 1 and drop their
    // fraction. Only NaN and infinity give a null date.
    QTest::newRow("0 of an all-zero image") << 0.0f << QDate(1, 1, 1);
    QTest::newRow("0.5, still no year") << 0.5f << QDate(1, 1, 1);
    QTest::newRow("-2015.5") << -2015.5f << QDate(1, 1, 1);
    QTest::newRow("1.0") << 1.0f << QDate(1, 1, 1);
}

void TestNumeric::decimalYearGivesAValidDate()
{
    QFETCH(float, year);
    QFETCH(QDate, expected);
    QCOMPARE(decimalYearToDate(year), expected);
}

void TestNumeric::dateToDecimalYear_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<float>("expected");

    QTest::newRow("1 January 2015") << QDate(2015, 1, 1) << 2015.0f;
    QTest::newRow("2 July 2015") << QDate(2015, 7, 2) << 2015.503f;
    QTest::newRow("31 December 2015") << QDate(2015, 12, 31) << 2015.999f;
}

void TestNumeric::dateToDecimalYear()
{
    QFETCH(QDate, date);
    QFETCH(float, expected);
    // QCOMPARE lets floats differ by about one part in 100000, here some 0.02 of a year or a week.
    // The exact day is therefore held by the round trip on the next line.
    QCOMPARE(::dateToDecimalYear(date), expected);
    QCOMPARE(decimalYearToDate(::dateToDecimalYear(date)), date);
}

void TestNumeric::decimalYearMapsBackToTheSameDay()
{
    // Two common and two leap years, day by day. A float near 2015 moves in steps of about an
    // hour, so a value rounded down at a day's start could fall into the day before.
    for (int year : {2015, 2016, 2019, 2020}) {
        for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1)) {
            const QDate back = decimalYearToDate(::dateToDecimalYear(d));
            QVERIFY2(back == d, qPrintable(d.toString(Qt::ISODate) + " -> " + back.toString(Qt::ISODate)));
        }
    }
    // A null date gives NaN, which decimalYearToDate turns back into a null date.
    QVERIFY(std::isnan(::dateToDecimalYear(QDate())));
}

void TestNumeric::nmeaCoordinates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("degreeDigits");
    QTest::addColumn<double>("expected");

    QTest::newRow("latitude") << "4807.038" << 2 << 48.0 + 7.038 / 60.0;
    // The digit count says where the degrees end: with three, "01131.000" is 11 degrees and 31
    // minutes. Read with two it would be 1 degree and 131 minutes.
    QTest::newRow("longitude") << "01131.000" << 3 << 11.0 + 31.0 / 60.0;
    QTest::newRow("long fraction") << "5959.99999" << 2 << 59.0 + 59.99999 / 60.0;
    QTest::newRow("no fraction") << "4807" << 2 << 48.0 + 7.0 / 60.0;
    QTest::newRow("empty fraction") << "4807." << 2 << 48.0 + 7.0 / 60.0;
    QTest::newRow("empty") << "" << 2 << 0.0;
    // Text that is not a number gives 0, the same as a real position on the equator or the prime
    // meridian, so a caller cannot tell them apart by the result.
    QTest::newRow("junk counts 0") << "ab.cd" << 2 << 0.0;
}

void TestNumeric::nmeaCoordinates()
{
    QFETCH(QString, text);
    QFETCH(int, degreeDigits);
    QFETCH(double, expected);
    QCOMPARE(parseNmeaCoordinate(text, quint8(degreeDigits)), expected);
    // The short forms must match the general one with their fixed digit counts, two for latitude
    // and three for longitude.
    if (degreeDigits == 2)
        QCOMPARE(parseNmeaLatitude(text), expected);
    else
        QCOMPARE(parseNmeaLongitude(text), expected);
}

void TestNumeric::variance_data()
{
    QTest::addColumn<QList<double>>("list");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<double>("expected");

    const QList<double> four{1, 2, 3, 4};
    // Both indexes are included and the divisor is one less than the count. The mean is 2.5, the
    // squared distances add up to 5, and 5 / 3 is expected.
    QTest::newRow("sample variance") << four << 0 << 3 << 5.0 / 3.0;
    QTest::newRow("sub-range") << four << 1 << 2 << 0.5;
    // An empty range gives 0, and this goes before the bounds check: the empty list with 0 and -1
    // also gives 0. Other ranges reaching outside the list give NaN instead of being cut short.
    QTest::newRow("last before first") << four << 3 << 2 << 0.0;
    // One element leaves a divisor of zero, and the result is NaN, not 0.
    QTest::newRow("single element") << four << 2 << 2 << NaN;
    QTest::newRow("past the end") << four << 0 << 4 << NaN;
    QTest::newRow("negative first") << four << -1 << 2 << NaN;
    QTest::newRow("empty list, last before first") << QList<double>() << 0 << -1 << 0.0;
}

void TestNumeric::variance()
{
    QFETCH(QList<double>, list);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(double, expected);
    const double v = ::variance(list, first, last);
    // A NaN expectation can pass only through sameDouble, as any comparison with NaN is false. The
    // small tolerance is for the rounding in figures such as 5 / 3.
    QVERIFY2(sameDouble(v, expected) || std::fabs(v - expected) < 1e-15, qPrintable(QString::number(v)));
}

void TestNumeric::minMaxMedian_data()
{
    QTest::addColumn<QList<double>>("list");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("median");

    QTest::newRow("odd count") << QList<double>{3, 1, 2} << 1.0 << 3.0 << 2.0;
    // With an even count the median is the mean of the two middle values in order, here 2 and 3.
    QTest::newRow("even count") << QList<double>{4, 1, 3, 2} << 1.0 << 4.0 << 2.5;
    QTest::newRow("single") << QList<double>{5} << 5.0 << 5.0 << 5.0;
    QTest::newRow("repeats") << QList<double>{2, 2, 1, 2} << 1.0 << 2.0 << 2.0;
    QTest::newRow("negative") << QList<double>{-1, -7, 3} << -7.0 << 3.0 << -1.0;
    QTest::newRow("empty") << QList<double>() << NaN << NaN << NaN;
    // NaN never compares: min and max skip it after the first element, the exchange passes
    // leave it in place.
    QTest::newRow("NaN first") << QList<double>{NaN, 1, 2} << NaN << NaN << 1.0;
    QTest::newRow("NaN later") << QList<double>{3, NaN, 1} << 1.0 << 3.0 << NaN;
}

void TestNumeric::minMaxMedian()
{
    QFETCH(QList<double>, list);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, median);
    QVERIFY(sameDouble(minOf(list), min));
    QVERIFY(sameDouble(maxOf(list), max));
    // The "::" is needed because the fetched column is a local variable that is also called
    // median.
    QVERIFY2(sameDouble(::median(list), median), qPrintable(QString::number(::median(list))));
}

void TestNumeric::medianLeavesTheListUnchanged()
{
    const QList<double> list{5, 3, 9, 1, 7, 2};
    // The copy shares its data with the list until one of them is written to. A sort in place
    // would detach the copy and leave the list as it was, so the comparison below would show it.
    QList<double> copy = list;
    QCOMPARE(::median(copy), 4.0);
    QCOMPARE(copy, list);

    QList<double> big;
    // 7919 and 100001 have no common factor, so this gives each number from 0 to 100000 once, in
    // mixed order, with 50000 in the middle. The product stays within an int here, but would
    // overflow for counts above about 271000.
    for (int i = 0; i < 100001; ++i)
        big.append((i * 7919) % 100001);
    QCOMPARE(::median(big), 50000.0);
}

void TestNumeric::anglesToMatrixIsTheDirectionCosineMatrix_data()
{
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("roll");
    QTest::addColumn<QList<double>>("expected"); // by row

    QTest::newRow("level north") << 0.0 << 0.0 << 0.0 << QList<double>{1, 0, 0, 0, 1, 0, 0, 0, 1};
    QTest::newRow("heading 90") << 90.0 << 0.0 << 0.0 << QList<double>{0, 1, 0, -1, 0, 0, 0, 0, 1};
    QTest::newRow("pitch 90") << 0.0 << 90.0 << 0.0 << QList<double>{1, 0, 0, 0, 0, -1, 0, 1, 0};
    QTest::newRow("roll 90") << 0.0 << 0.0 << 90.0 << QList<double>{0, 0, 1, 0, 1, 0, -1, 0, 0};
    const double s = std::sqrt(0.5);
    // Two angles at once fix the order of the product: heading matrix times pitch matrix. The
    // other order would give a first row of s, s, 0.
    QTest::newRow("heading 45 pitch 30")
        << 45.0 << 30.0 << 0.0
        << QList<double>{s, s * std::sqrt(0.75), -s * 0.5, -s, s * std::sqrt(0.75), -s * 0.5,
                         0, 0.5, std::sqrt(0.75)};
}

void TestNumeric::anglesToMatrixIsTheDirectionCosineMatrix()
{
    QFETCH(double, heading);
    QFETCH(double, pitch);
    QFETCH(double, roll);
    QFETCH(QList<double>, expected);

    PMatrix m(3, 3);
    const double angles[3] = {heading, pitch, roll};
    anglesToMatrix(angles, m);
    // The tolerance is needed because the cosine of 90 degrees, taken in radians, comes out near
    // 6e-17 and not as zero.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            QVERIFY2(std::fabs(m(i, j) - expected.at(i * 3 + j)) < 1e-15,
                     qPrintable(QString("(%1,%2) = %3").arg(i).arg(j).arg(m(i, j))));

    // Orthonormal with determinant 1.
    const PMatrix p = m * m.transposed();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            QVERIFY(std::fabs(p(i, j) - (i == j ? 1.0 : 0.0)) < 1e-15);
    // A determinant of +1 rules out a mirrored set of axes, which would pass the check of the rows
    // above with -1.
    QVERIFY(std::fabs(m.determinant() - 1.0) < 1e-15);
}

void TestNumeric::anglesToMatrixWritesOnlyTheUpperLeftBlock()
{
    PMatrix m(4, 4);
    // Fills the matrix with sevens, a value that no rotation matrix can contain, so an element
    // that was written to stands out.
    m.setZero() += 7.0;
    anglesToMatrix(0.0, 0.0, 0.0, m);
    QCOMPARE(m.rows(), 4);
    QCOMPARE(m(0, 0), 1.0);
    QCOMPARE(m(0, 1), 0.0);
    QCOMPARE(m(2, 2), 1.0);
    // The fourth row and the fourth column must keep their sevens, and the matrix its size.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(m(3, i), 7.0);
        QCOMPARE(m(i, 3), 7.0);
    }
}

void TestNumeric::anglesToMatrixGrowsASmallMatrix()
{
    // Each matrix is taken by value because the elements of the list are const and the call
    // resizes its argument. One dimension below three is enough for a resize to exactly 3 by 3, so
    // the 2 by 5 matrix loses two columns.
    for (PMatrix m : {PMatrix(), PMatrix(2, 2), PMatrix(3, 2), PMatrix(2, 5)}) {
        anglesToMatrix(90.0, 0.0, 0.0, m);
        QCOMPARE(m.rows(), 3);
        QCOMPARE(m.cols(), 3);
        // The sine of the heading, which shows that the matrix was filled after being resized.
        QCOMPARE(m(0, 1), 1.0);
    }
}

// Starts the tests without a GUI application, so they need no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNumeric)
#include "tst_link_numeric.moc"
