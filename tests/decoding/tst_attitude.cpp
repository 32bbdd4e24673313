/*
 * Checks the two ways of getting an attitude: accMagAngles(), which derives angles in degrees from
 * an acceleration and a magnetic field, and PQuaternion::toEulerAngles(), which leaves radians in
 * the object. Slots ending in _data fill tables, and QtTest runs the slot of the same name once
 * per row. The quaternion object also remembers its last heading and roll, so the later tests
 * depend on the order of conversions and resets made on one object. Expected values fix the sign
 * conventions and the choice between equivalent angles such as 180 and -180.
 */
#include "decoding/pquaternion.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is absolute and does not wrap angles, so 360 is not near 0. A NaN result makes the
// comparison false and fails the check.
bool near(double a, double b, double tol = 1e-9)
{
    return std::fabs(a - b) <= tol;
}
} // namespace

class TestAttitude : public QObject
{
    Q_OBJECT

private slots:
    void anglesFromAccelerometers_data();
    void anglesFromAccelerometers();
    void headingFromMagnetometers_data();
    void headingFromMagnetometers();
    void zeroAccelerationGivesLevelAngles();
    void quaternionToAngles_data();
    void quaternionToAngles();
    void singularQuaternionKeepsPreviousHeadingAndRoll();
    void resetClearsTheAnglesButNotTheQuaternion();
};

void TestAttitude::anglesFromAccelerometers_data()
{
    // Column types must match the streamed values exactly, hence 0.0 rather than 0 in the rows.
    QTest::addColumn<double>("ax");
    QTest::addColumn<double>("ay");
    QTest::addColumn<double>("az");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("roll");
    // The regular rows agree with pitch = atan2(ay, sqrt(ax² + az²)) and roll = atan2(-ax, az).
    // With ax = -1 and az = 0, roll is atan2(1, 0) = 90.
    QTest::newRow("level") << 0.0 << 0.0 << 1.0 << 0.0 << 0.0;
    QTest::newRow("nose up") << 0.0 << 1.0 << 0.0 << 90.0 << 0.0;
    QTest::newRow("right side down") << -1.0 << 0.0 << 0.0 << 0.0 << 90.0;
    QTest::newRow("left side down") << 1.0 << 0.0 << 0.0 << 0.0 << -90.0;
    // Negating ax = 0.0 gives -0.0, and atan2(-0.0, -1) is -180 rather than 180.
    QTest::newRow("upside down") << 0.0 << 0.0 << -1.0 << 0.0 << -180.0;
    QTest::newRow("upside down, ax<0") << -0.1 << 0.0 << -1.0 << 0.0 << 180.0 - 5.710593137499643;
    // With X and Z both this small, roll must be 0, where atan2(-0.0009, -0.0009) would give -135.
    // Pitch is still computed: the horizontal part is 0.00127, which leaves 89.927 degrees.
    QTest::newRow("x and z below 0.001") << 0.0009 << 1.0 << -0.0009 << 89.927074417770655 << 0.0;
    QTest::newRow("pitch 30") << 0.0 << 0.5 << std::sqrt(0.75) << 30.0 << 0.0;
    QTest::newRow("roll 45") << -1.0 << 0.0 << 1.0 << 0.0 << 45.0;
}

void TestAttitude::anglesFromAccelerometers()
{
    QFETCH(double, ax);
    QFETCH(double, ay);
    QFETCH(double, az);
    QFETCH(double, pitch);
    QFETCH(double, roll);
    const double acc[3] = {ax, ay, az};
    const double mag[3] = {0, 1, 0};
    const PAccMagAngles a = accMagAngles(acc, mag, false, 0.0);
    QVERIFY2(near(a.pitch, pitch), qPrintable(QString::number(a.pitch, 'g', 17)));
    QVERIFY2(near(a.roll, roll), qPrintable(QString::number(a.roll, 'g', 17)));
    QCOMPARE(a.heading, 0.0);   // no magnetometers: heading 0 whatever the field
}

void TestAttitude::headingFromMagnetometers_data()
{
    QTest::addColumn<double>("mx");
    QTest::addColumn<double>("my");
    QTest::addColumn<double>("mz");
    QTest::addColumn<double>("declination");
    QTest::addColumn<double>("heading");
    // Heading follows atan2(-mx, my) plus declination, brought into 0 to 360: a field along X
    // gives -90, hence 270.
    QTest::newRow("north") << 0.0 << 1.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("x field") << 1.0 << 0.0 << 0.0 << 0.0 << 270.0;
    QTest::newRow("-x field") << -1.0 << 0.0 << 0.0 << 0.0 << 90.0;
    QTest::newRow("-y field") << 0.0 << -1.0 << 0.0 << 0.0 << 180.0;
    // 270 + 100 = 370, which wraps to 10.
    QTest::newRow("declination wraps up") << 1.0 << 0.0 << 0.0 << 100.0 << 10.0;
    QTest::newRow("declination wraps down") << 0.0 << 1.0 << 0.0 << -10.0 << 350.0;
    // Without a horizontal component there is no direction to correct, so the result is 0 and not
    // the declination of 5.
    QTest::newRow("no horizontal field") << 0.0 << 0.0 << 1.0 << 5.0 << 0.0;
}

void TestAttitude::headingFromMagnetometers()
{
    QFETCH(double, mx);
    QFETCH(double, my);
    QFETCH(double, mz);
    QFETCH(double, declination);
    QFETCH(double, heading);
    const double acc[3] = {0, 0, 1};
    const double mag[3] = {mx, my, mz};
    const PAccMagAngles a = accMagAngles(acc, mag, true, declination);
    QVERIFY2(near(a.heading, heading), qPrintable(QString::number(a.heading, 'g', 17)));
    // The tolerance alone would accept a heading slightly below 0 where 0 is expected, so the
    // half-open range is checked separately.
    QVERIFY(a.heading >= 0.0 && a.heading < 360.0);
}

void TestAttitude::zeroAccelerationGivesLevelAngles()
{
    const double acc[3] = {0, 0, 0};
    const double mag[3] = {1, 0, 0};
    const PAccMagAngles a = accMagAngles(acc, mag, true, 0.0);
    QCOMPARE(a.pitch, 0.0);
    QCOMPARE(a.roll, 0.0);
    QCOMPARE(a.heading, 270.0);   // taken as level: the field along X points west of north
}

void TestAttitude::quaternionToAngles_data()
{
    QTest::addColumn<double>("q0");
    QTest::addColumn<double>("q1");
    QTest::addColumn<double>("q2");
    QTest::addColumn<double>("q3");
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("roll");
    // A quaternion holds half the turn: cos and sin of 45 degrees describe a 90-degree rotation,
    // although the rows are named after the half angle. A positive turn about Z lowers the
    // heading, hence 270.
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    // Half angles of 15 degrees, for turns of 30.
    const double c15 = std::cos(M_PI / 12), s15 = std::sin(M_PI / 12);
    QTest::newRow("identity") << 1.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("z 45 deg") << c << 0.0 << 0.0 << s << 270.0 << 0.0 << 0.0;
    QTest::newRow("z -45 deg") << c << 0.0 << 0.0 << -s << 90.0 << 0.0 << 0.0;
    QTest::newRow("x 30 deg") << c15 << s15 << 0.0 << 0.0 << 0.0 << 30.0 << 0.0;
    QTest::newRow("y 30 deg") << c15 << 0.0 << s15 << 0.0 << 0.0 << 0.0 << 30.0;
    QTest::newRow("y -30 deg") << c15 << 0.0 << -s15 << 0.0 << 0.0 << 0.0 << -30.0;
    QTest::newRow("upside down") << 0.0 << 0.0 << 1.0 << 0.0 << 0.0 << 0.0 << -180.0;
}

void TestAttitude::quaternionToAngles()
{
    QFETCH(double, q0);
    QFETCH(double, q1);
    QFETCH(double, q2);
    QFETCH(double, q3);
    QFETCH(double, heading);
    QFETCH(double, pitch);
    QFETCH(double, roll);
    PQuaternion q;
    q.q0 = q0; q.q1 = q1; q.q2 = q2; q.q3 = q3;
    q.toEulerAngles();
    QVERIFY2(near(q.heading * 180 / M_PI, heading), qPrintable(QString::number(q.heading * 180 / M_PI, 'g', 17)));
    QVERIFY2(near(q.pitch * 180 / M_PI, pitch), qPrintable(QString::number(q.pitch * 180 / M_PI, 'g', 17)));
    QVERIFY2(near(q.roll * 180 / M_PI, roll), qPrintable(QString::number(q.roll * 180 / M_PI, 'g', 17)));
    // A regular conversion also stores its heading and roll as the fallback for a later singular
    // one.
    QCOMPARE(q.previousHeading, q.heading);
    QCOMPARE(q.previousRoll, q.roll);
}

void TestAttitude::singularQuaternionKeepsPreviousHeadingAndRoll()
{
    PQuaternion q;
    // The sine of pitch is 2(q0q1 + q2q3) = 2(0.25 + 0.25) = 1. Both arguments of the arctangents
    // for heading and roll are then 0.
    q.q0 = q.q1 = q.q2 = q.q3 = 0.5;       // pitch 90 deg, heading and roll undefined
    q.toEulerAngles();
    QVERIFY(near(q.pitch, M_PI / 2));
    // Nothing was converted before, so the remembered values are still 0.
    QCOMPARE(q.heading, 0.0);
    QCOMPARE(q.roll, 0.0);

    const double c15 = std::cos(M_PI / 12), s15 = std::sin(M_PI / 12);
    q.q0 = c15; q.q1 = 0; q.q2 = s15; q.q3 = 0;   // roll 30
    q.toEulerAngles();
    const double roll = q.roll;
    q.q0 = q.q1 = q.q2 = q.q3 = 0.5;
    q.toEulerAngles();
    // Compared with the stored result instead of 30 degrees, because the value has to be carried
    // over, not computed again.
    QCOMPARE(q.roll, roll);
    QCOMPARE(q.heading, 0.0);
}

void TestAttitude::resetClearsTheAnglesButNotTheQuaternion()
{
    PQuaternion q;
    q.q0 = std::cos(M_PI / 4); q.q3 = std::sin(M_PI / 4);
    q.toEulerAngles();
    // Makes sure there is a nonzero heading for reset() to clear.
    QVERIFY(q.heading != 0.0);
    q.reset();
    QCOMPARE(q.heading, 0.0);
    QCOMPARE(q.previousHeading, 0.0);
    QCOMPARE(q.previousRoll, 0.0);
    // The components survive reset(), so only the derived angles and their history start afresh.
    QCOMPARE(q.q3, std::sin(M_PI / 4));
    (void)NaN;
}

QTEST_GUILESS_MAIN(TestAttitude)
#include "tst_attitude.moc"
