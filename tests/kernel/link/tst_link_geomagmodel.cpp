/*
 * Checks a geomagnetic field model against published WMM2015 figures and against relations that
 * must hold between its own outputs. Position, altitude in metres and date go into a model object,
 * calculate() turns them into field components, intensities and angles, and the getters hand back
 * what the last call stored. Most tests get a finished model from evaluated(); the two about
 * stored inputs and outputs drive the object by hand, since there the order of setters,
 * calculate() and getters is the thing tested. Table-driven tests take their rows from the slot of
 * the same name ending in _data. The tests share no state, so they can run singly or in any order.
 */
#include "kernel/link/pgeomagmodel.h"

#include <QtTest>

#include <cmath>

namespace {

// The published results rounded to 0.1 nT and 0.01 degree: agreement to half a unit of the last
// digit means the model rounds to the same figures.
constexpr double kNanoTesla = 0.05 + 1e-9;
// The extra 1e-9 keeps a result exactly half a unit away from failing through floating-point
// error. A published 83.04 therefore accepts 83.035 to 83.045.
constexpr double kDegree = 0.005 + 1e-9;

// The outputs stay zero until calculate() has run, so the helper calls it before returning the
// model. Altitude is in metres; month 0 and day 0 are allowed and stand for the very start of the
// year.
PGeoMagModel evaluated(double latitude, double longitude, double altitude, int year, int month, int day)
{
    PGeoMagModel g(latitude, longitude, altitude, year, month, day);
    g.calculate();
    return g;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each test once per row of its
// _data slot. A pair is tied together by name alone, so both must be renamed together.
class TestGeoMagModel : public QObject
{
    Q_OBJECT

private slots:
    void reproducesThePublishedTestValues_data();
    void reproducesThePublishedTestValues();

    void dateCountsMonthAndDayFromOne_data();
    void dateCountsMonthAndDayFromOne();

    void outputsChangeOnlyOnCalculate();
    void settersAndConstructorStoreTheInputs();

    void componentsAgreeWithAnglesAndIntensity_data();
    void componentsAgreeWithAnglesAndIntensity();
    void geographicPolesNeedNoDivisionBySinTheta_data();
    void geographicPolesNeedNoDivisionBySinTheta();
    void beyondTheMagneticPoleNorthPointsBackward_data();
    void beyondTheMagneticPoleNorthPointsBackward();
};

void TestGeoMagModel::reproducesThePublishedTestValues_data()
{
    // The values streamed into a row must follow this column order and these types. Heights are in
    // kilometres, x to f in nanotesla, i and d in degrees.
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<double>("heightKm");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("i");
    QTest::addColumn<double>("d");

    // WMM2015 test values. Month 6, day 0 of 2017 is 2017.5 in this model's time count.
    QTest::newRow("2015.0 0 km 80N 0E") << 2015 << 0 << 0.0 << 80.0 << 0.0
        << 6627.1 << -445.9 << 54432.3 << 6642.1 << 54836.0 << 83.04 << -3.85;
    // Z is positive downward, so the upward field here has a negative Z and a negative
    // inclination: atan(-11252.4 / 39520.2) is -15.89 degrees.
    QTest::newRow("2015.0 0 km 0N 120E") << 2015 << 0 << 0.0 << 0.0 << 120.0
        << 39518.2 << 392.9 << -11252.4 << 39520.2 << 41090.9 << -15.89 << 0.57;
    // Longitude is given as 240 east rather than -120, so these rows also cover input above 180
    // degrees.
    QTest::newRow("2015.0 0 km 80S 240E") << 2015 << 0 << 0.0 << -80.0 << 240.0
        << 5797.3 << 15761.1 << -52919.1 << 16793.5 << 55519.8 << -72.39 << 69.81;
    QTest::newRow("2015.0 100 km 80N 0E") << 2015 << 0 << 100.0 << 80.0 << 0.0
        << 6314.3 << -471.6 << 52269.8 << 6331.9 << 52652.0 << 83.09 << -4.27;
    QTest::newRow("2015.0 100 km 0N 120E") << 2015 << 0 << 100.0 << 0.0 << 120.0
        << 37535.6 << 364.4 << -10773.4 << 37537.3 << 39052.7 << -16.01 << 0.56;
    QTest::newRow("2015.0 100 km 80S 240E") << 2015 << 0 << 100.0 << -80.0 << 240.0
        << 5613.1 << 14791.5 << -50378.6 << 15820.7 << 52804.4 << -72.57 << 69.22;
    // These rows repeat the places and heights 2.5 years later, which brings in the yearly change
    // of the coefficients. At 80N 0E on the ground X falls from 6627.1 to 6599.4, about 11 nT a
    // year.
    QTest::newRow("2017.5 0 km 80N 0E") << 2017 << 6 << 0.0 << 80.0 << 0.0
        << 6599.4 << -317.1 << 54459.2 << 6607.0 << 54858.5 << 83.08 << -2.75;
    QTest::newRow("2017.5 0 km 0N 120E") << 2017 << 6 << 0.0 << 0.0 << 120.0
        << 39571.4 << 222.5 << -11030.1 << 39572.0 << 41080.5 << -15.57 << 0.32;
    QTest::newRow("2017.5 0 km 80S 240E") << 2017 << 6 << 0.0 << -80.0 << 240.0
        << 5873.8 << 15781.4 << -52687.9 << 16839.1 << 55313.4 << -72.28 << 69.58;
    QTest::newRow("2017.5 100 km 80N 0E") << 2017 << 6 << 100.0 << 80.0 << 0.0
        << 6290.5 << -348.5 << 52292.7 << 6300.1 << 52670.9 << 83.13 << -3.17;
    QTest::newRow("2017.5 100 km 0N 120E") << 2017 << 6 << 100.0 << 0.0 << 120.0
        << 37585.5 << 209.5 << -10564.2 << 37586.1 << 39042.5 << -15.70 << 0.32;
    QTest::newRow("2017.5 100 km 80S 240E") << 2017 << 6 << 100.0 << -80.0 << 240.0
        << 5683.5 << 14808.8 << -50163.0 << 15862.0 << 52611.1 << -72.45 << 69.00;
}

void TestGeoMagModel::reproducesThePublishedTestValues()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(double, heightKm);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(double, h);
    QFETCH(double, f);
    QFETCH(double, i);
    QFETCH(double, d);

    // The table's kilometres become the metres the model expects: 100 km is passed as 100000.
    const PGeoMagModel g = evaluated(latitude, longitude, heightKm * 1000.0, year, month, 0);
    // A failing QVERIFY2 returns from the lambda only, so the remaining components are still
    // checked and one run shows every figure that is off.
    const auto check = [](const char *what, double actual, double expected, double tolerance) {
        QVERIFY2(std::fabs(actual - expected) <= tolerance,
                 qPrintable(QString("%1 = %2, published %3").arg(what).arg(actual, 0, 'f', 4).arg(expected)));
    };
    check("X", g.northComponent(), x, kNanoTesla);
    check("Y", g.eastComponent(), y, kNanoTesla);
    check("Z", g.verticalComponent(), z, kNanoTesla);
    check("H", g.horizontalIntensity(), h, kNanoTesla);
    check("F", g.totalIntensity(), f, kNanoTesla);
    check("I", g.inclination(), i, kDegree);
    check("D", g.declination(), d, kDegree);
}

void TestGeoMagModel::dateCountsMonthAndDayFromOne_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<double>("years");

    // The count is (year - 2015) + month / 12 + day / 365 with month and day taken as they stand,
    // so 1 January 2015 gives 0.0861 and not 0.
    QTest::newRow("1 January 2015") << 2015 << 1 << 1 << 1.0 / 12 + 1.0 / 365;
    QTest::newRow("31 January 2015") << 2015 << 1 << 31 << 1.0 / 12 + 31.0 / 365;
    QTest::newRow("1 February 2015") << 2015 << 2 << 1 << 2.0 / 12 + 1.0 / 365;
    QTest::newRow("1 July 2016") << 2016 << 7 << 1 << 1.0 + 7.0 / 12 + 1.0 / 365;
    // December counts as a full 12/12, which cancels the -1 of the year 2014. The result is 31/365
    // = 0.0849, just below the 0.0861 of the next day.
    QTest::newRow("before the epoch") << 2014 << 12 << 31 << -1.0 + 1.0 + 31.0 / 365;
}

void TestGeoMagModel::dateCountsMonthAndDayFromOne()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(double, years);

    QVERIFY(std::fabs(PGeoMagModel::yearsSinceEpoch(year, month, day) - years) < 1e-12);
    // Pins the count to a plain number, independent of the formula the rows are written with:
    // 0.08333 + 0.00274 = 0.08607.
    QVERIFY(std::fabs(PGeoMagModel::yearsSinceEpoch(2015, 1, 1) - 0.0861) < 5e-5);

    // The coefficients vary linearly in time, so the field at the date lies on the line through
    // the field at 2015.0 (month 0, day 0) and at 2017.5 (month 6, day 0).
    const double lat = 45.0, lon = 30.0, alt = 250.0;
    const PGeoMagModel at0 = evaluated(lat, lon, alt, 2015, 0, 0);
    const PGeoMagModel at25 = evaluated(lat, lon, alt, 2017, 6, 0);
    const PGeoMagModel g = evaluated(lat, lon, alt, year, month, day);
    // Interpolates between the two reference fields, 2.5 years apart. For 1 July 2016 years is
    // 1.5861, so the expected value lies 63 percent of the way from a to b.
    const auto line = [&](double a, double b) { return a + (b - a) * years / 2.5; };
    // Only X, Y and Z are compared, because they are linear in the coefficients. Intensities and
    // angles come from square roots and arctangents and would not lie on the line.
    QVERIFY(std::fabs(g.northComponent() - line(at0.northComponent(), at25.northComponent())) < 1e-6);
    QVERIFY(std::fabs(g.eastComponent() - line(at0.eastComponent(), at25.eastComponent())) < 1e-6);
    QVERIFY(std::fabs(g.verticalComponent() - line(at0.verticalComponent(), at25.verticalComponent())) < 1e-6);
}

void TestGeoMagModel::outputsChangeOnlyOnCalculate()
{
    PGeoMagModel g(80.0, 0.0, 0.0, 2015, 0, 0);
    // QCOMPARE on doubles uses a relative tolerance, so against 0.0 it passes only for an exact
    // zero.
    QCOMPARE(g.declination(), 0.0);
    QCOMPARE(g.inclination(), 0.0);
    QCOMPARE(g.totalIntensity(), 0.0);
    QCOMPARE(g.horizontalIntensity(), 0.0);
    QCOMPARE(g.northComponent(), 0.0);
    QCOMPARE(g.eastComponent(), 0.0);
    QCOMPARE(g.verticalComponent(), 0.0);

    g.calculate();
    const double f = g.totalIntensity();
    const double d = g.declination();
    QVERIFY(std::fabs(f - 54836.0) < 0.1);

    // The new inputs describe a field near 39000 nT instead of 54836, so an output refreshed by a
    // setter could not go unnoticed. Month and day stay 0.
    g.setLatitude(0.0);
    g.setLongitude(120.0);
    g.setAltitude(100000.0);
    g.setYear(2017);
    QCOMPARE(g.totalIntensity(), f);
    QCOMPARE(g.declination(), d);

    g.calculate();
    QVERIFY(g.totalIntensity() != f);

    // Nothing carries over between calls.
    g.setLatitude(80.0);
    g.setLongitude(0.0);
    g.setAltitude(0.0);
    g.setYear(2015);
    // With the first inputs restored, a sum or intermediate value left over from the second
    // calculation would shift these results.
    g.calculate();
    QCOMPARE(g.totalIntensity(), f);
    QCOMPARE(g.declination(), d);
}

void TestGeoMagModel::settersAndConstructorStoreTheInputs()
{
    PGeoMagModel g;
    QCOMPARE(g.latitude(), 0.0);
    QCOMPARE(g.year(), 0);
    // Six different values, one of them negative, make a swapped pair of constructor arguments or
    // a setter writing the wrong field show up in the comparison.
    g.setLatitude(1.5);
    g.setLongitude(-2.5);
    g.setAltitude(300.0);
    g.setYear(2016);
    g.setMonth(3);
    g.setDay(14);
    const PGeoMagModel h(1.5, -2.5, 300.0, 2016, 3, 14);
    QCOMPARE(g.latitude(), h.latitude());
    QCOMPARE(g.longitude(), h.longitude());
    QCOMPARE(g.altitude(), h.altitude());
    QCOMPARE(g.year(), h.year());
    QCOMPARE(g.month(), h.month());
    QCOMPARE(g.day(), h.day());
}

void TestGeoMagModel::componentsAgreeWithAnglesAndIntensity_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("altitude");

    // The rows keep well away from the magnetic equator: the northern ones lie above 31 degrees
    // and the southern ones at -10 or below. That lets the test predict the sign of Z by comparing
    // latitude with 20; a new row in between may break that check.
    QTest::newRow("Moscow") << 55.75 << 37.62 << 150.0;
    QTest::newRow("Sydney") << -33.87 << 151.21 << 0.0;
    QTest::newRow("western longitude") << 40.0 << -105.0 << 1600.0;
    QTest::newRow("below the ellipsoid") << 31.5 << 35.5 << -400.0;
    QTest::newRow("aircraft height, South Atlantic") << -10.0 << 10.0 << 12000.0;
}

void TestGeoMagModel::componentsAgreeWithAnglesAndIntensity()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, altitude);

    const PGeoMagModel g = evaluated(latitude, longitude, altitude, 2016, 5, 20);
    const double x = g.northComponent(), y = g.eastComponent(), z = g.verticalComponent();
    const double h = g.horizontalIntensity(), f = g.totalIntensity();
    // A coarse range for the strength of the Earth's field near the surface, which catches wrong
    // units or scaling that the ratios below would not reveal.
    QVERIFY(f > 20000.0 && f < 70000.0);
    QVERIFY(std::fabs(std::hypot(x, y) - h) < 1e-6);
    QVERIFY(std::fabs(std::hypot(h, z) - f) < 1e-6);
    // atan2 takes east first and north second, giving an angle from north that is positive toward
    // the east over the full circle.
    QVERIFY(std::fabs(std::atan2(y, x) * 180.0 / M_PI - g.declination()) < 1e-9);
    QVERIFY(std::fabs(std::atan2(z, h) * 180.0 / M_PI - g.inclination()) < 1e-9);
    // Down is positive: the field dips north of the magnetic equator, rises south of it.
    QCOMPARE(z > 0.0, latitude > 20.0);
}

void TestGeoMagModel::geographicPolesNeedNoDivisionBySinTheta_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("nearby");
    QTest::addColumn<double>("longitude");

    // The neighbour is 0.00001 degree away, roughly a metre on the ground. Longitude still matters
    // at the pole itself, because it fixes which horizontal direction counts as north.
    QTest::newRow("north pole") << 90.0 << 89.99999 << 0.0;
    QTest::newRow("north pole, other meridian") << 90.0 << 89.99999 << 75.0;
    QTest::newRow("south pole") << -90.0 << -89.99999 << 0.0;
    QTest::newRow("south pole, other meridian") << -90.0 << -89.99999 << -120.0;
}

void TestGeoMagModel::geographicPolesNeedNoDivisionBySinTheta()
{
    QFETCH(double, latitude);
    QFETCH(double, nearby);
    QFETCH(double, longitude);

    const PGeoMagModel pole = evaluated(latitude, longitude, 0.0, 2016, 0, 0);
    const PGeoMagModel near = evaluated(nearby, longitude, 0.0, 2016, 0, 0);
    // Sin(theta), theta being the angle from the pole, vanishes here, so a division by it would
    // show up as infinity or NaN.
    for (double v : {pole.northComponent(), pole.eastComponent(), pole.verticalComponent(),
                     pole.declination(), pole.inclination(), pole.totalIntensity()})
        QVERIFY(std::isfinite(v));
    // The field is continuous across the pole: the pole branch gives what its neighbour gives.
    QVERIFY(std::fabs(pole.eastComponent() - near.eastComponent()) < 1.0);
    QVERIFY(std::fabs(pole.northComponent() - near.northComponent()) < 1.0);
    QVERIFY(std::fabs(pole.verticalComponent() - near.verticalComponent()) < 1.0);
    // The difference is not wrapped at 180 degrees, so a meridian added to the table must have a
    // declination clear of that jump.
    QVERIFY(std::fabs(pole.declination() - near.declination()) < 0.05);
}

void TestGeoMagModel::beyondTheMagneticPoleNorthPointsBackward_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    // Both points lie between a magnetic pole and the geographic pole of the same hemisphere,
    // where the horizontal field points away from geographic north.
    QTest::newRow("between the poles, north") << 88.0 << -160.0;
    QTest::newRow("near the south magnetic pole") << -70.0 << 135.0;
}

void TestGeoMagModel::beyondTheMagneticPoleNorthPointsBackward()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    const PGeoMagModel g = evaluated(latitude, longitude, 0.0, 2016, 0, 0);
    QVERIFY(g.northComponent() < 0.0);
    // An arctangent of Y / X alone stays within 90 degrees and would lose this case; the signs of
    // both components are needed.
    QVERIFY(std::fabs(g.declination()) > 90.0);
    QVERIFY(std::fabs(g.declination()) <= 180.0);
    // Rebuilds X as H * cos(D). Beyond 90 degrees the cosine is negative, so a declination in the
    // wrong quadrant would give the wrong sign.
    QVERIFY(std::fabs(g.horizontalIntensity() * std::cos(g.declination() * M_PI / 180.0)
                      - g.northComponent()) < 1e-6);
}

// The tests need no window system, so the main function sets up a core application only.
QTEST_GUILESS_MAIN(TestGeoMagModel)
#include "tst_link_geomagmodel.moc"
