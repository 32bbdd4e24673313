// The model field in single precision and the decimal-year conversions of the device's dates.

#include "kernel/link/pgeomagmodel.h"
#include "plugins/embedded/wmm.h"

#include <QTest>

#include <cmath>

using namespace embedded;

// Checks the single-precision field model against published figures and against the program's own
// double-precision model, then the conversions between dates, decimal years, model times and day
// counts. Field tests reach the model in two ways: ComputeWMM2015At takes the time as an argument,
// while ComputeWMM2015 derives it from the day count in its input. The date tests pair fixed rows
// with a round trip over two centuries. The tests share no state, so each can run alone.
class TestWmm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a test's rows by name, the test's own name plus _data, so the two slots of a
    // pair must be renamed together.
    void publishedTestValues_data();
    void publishedTestValues();
    void publishedValuesAtEpoch();
    void northComponentNegativeNearThePole();
    void geographicPoleUsesThePoleBranch();
    void agreesWithTheProgramsModel_data();
    void agreesWithTheProgramsModel();
    void modelTimeOfADate();
    void dateToDecimalYear_data();
    void dateToDecimalYear();
    void decimalYearToDate_data();
    void decimalYearToDate();
    void everyDateRoundTrips();
    void dayCounts();
};

void TestWmm::publishedTestValues_data()
{
    // The test values published with the model (its technical report): date, height above the
    // ellipsoid (km), latitude, longitude; X, Y, Z, H, F (nT), I, D (degrees).
    QTest::addColumn<float>("t");
    QTest::addColumn<float>("km");
    QTest::addColumn<float>("lat");
    QTest::addColumn<float>("lon");
    // X, Y, Z, H and F travel as one list, in the order the test reads them back by index.
    QTest::addColumn<QList<double>>("field");
    QTest::addColumn<double>("inclination");
    QTest::addColumn<double>("declination");
    const QList<QList<double>> table{
        {2015.0, 0, 80, 0, 6627.1, -445.9, 54432.3, 6642.1, 54836.0, 83.04, -3.85},
        {2015.0, 0, 0, 120, 39518.2, 392.9, -11252.4, 39520.2, 41090.9, -15.89, 0.57},
        {2015.0, 0, -80, 240, 5797.3, 15761.1, -52919.1, 16793.5, 55519.8, -72.39, 69.81},
        {2015.0, 100, 80, 0, 6314.3, -471.6, 52269.8, 6331.9, 52652.0, 83.09, -4.27},
        {2015.0, 100, 0, 120, 37535.6, 364.4, -10773.4, 37537.3, 39052.7, -16.01, 0.56},
        {2015.0, 100, -80, 240, 5613.1, 14791.5, -50378.6, 15820.7, 52804.4, -72.57, 69.22},
        {2017.5, 0, 80, 0, 6599.4, -317.1, 54459.2, 6607.0, 54858.5, 83.08, -2.75},
        {2017.5, 0, 0, 120, 39571.4, 222.5, -11030.1, 39572.0, 41080.5, -15.57, 0.32},
        {2017.5, 0, -80, 240, 5873.8, 15781.4, -52687.9, 16839.1, 55313.4, -72.28, 69.58},
        {2017.5, 100, 80, 0, 6290.5, -348.5, 52292.7, 6300.1, 52670.9, 83.13, -3.17},
        {2017.5, 100, 0, 120, 37585.5, 209.5, -10564.2, 37586.1, 39042.5, -15.70, 0.32},
        {2017.5, 100, -80, 240, 5683.5, 14808.8, -50163.0, 15862.0, 52611.1, -72.45, 69.00},
    };
    for (const QList<double>& r : table) {
        const QString name = QStringLiteral("%1, %2 km, %3 %4").arg(r[0], 0, 'f', 1).arg(r[1]).arg(r[2]).arg(r[3]);
        // The casts matter, since a column accepts only the type it was declared with. Items 0 to
        // 3 of a row are the input, mid(4, 5) takes items 4 to 8 as the field, and 9 and 10 are
        // the two angles.
        QTest::newRow(qPrintable(name)) << float(r[0]) << float(r[1]) << float(r[2]) << float(r[3])
                                        << r.mid(4, 5) << r[9] << r[10];
    }
}

void TestWmm::publishedTestValues()
{
    QFETCH(float, t);
    // The table gives kilometres and the model takes metres: 100 km goes in as 100000.
    QFETCH(float, km);
    QFETCH(float, lat);
    QFETCH(float, lon);
    QFETCH(QList<double>, field);
    QFETCH(double, inclination);
    QFETCH(double, declination);
    // Longitudes past 180 are the same meridians west of Greenwich.
    const TWMMResult r = ComputeWMM2015At({lat, lon, km * 1000.0f, 0.0f}, t);
    // Same order as the list in the row, so one index serves got, field and names.
    const float got[5] = {r.X, r.Y, r.Z, r.H, r.F};
    const char* names[5] = {"X", "Y", "Z", "H", "F"};
    // The published values have one decimal; single precision adds a few hundredths.
    for (int i = 0; i < 5; ++i)
        QVERIFY2(std::fabs(got[i] - field[i]) < 0.1,
                 qPrintable(QStringLiteral("%1 %2, published %3").arg(QLatin1String(names[i])).arg(got[i]).arg(field[i])));
    // The published angles have two decimals, so rounding alone can account for 0.005 degrees; the
    // rest is left for single precision.
    QVERIFY2(std::fabs(r.Inclination - inclination) < 0.006, qPrintable(QString::number(r.Inclination)));
    QVERIFY2(std::fabs(r.Mdec - declination) < 0.006, qPrintable(QString::number(r.Mdec)));
}

// Repeats the first row of the table (80 N, 0 E, height 0, 2015.0) with literal values and a wider
// field tolerance. A change of the expected figures has to be made in both places.
void TestWmm::publishedValuesAtEpoch()
{
    const TWMMInput in{80.0f, 0.0f, 0.0f, 0.0f};
    const TWMMResult r = ComputeWMM2015At(in, 2015.0f);
    QVERIFY(std::fabs(r.X - 6627.1f) < 0.6f);
    QVERIFY(std::fabs(r.Y - -445.9f) < 0.6f);
    QVERIFY(std::fabs(r.Z - 54432.3f) < 0.6f);
    QVERIFY(std::fabs(r.H - 6642.1f) < 0.6f);
    QVERIFY(std::fabs(r.F - 54836.0f) < 0.6f);
    QVERIFY(std::fabs(r.Inclination - 83.04f) < 0.006f);
    QVERIFY(std::fabs(r.Mdec - -3.85f) < 0.006f);
}

void TestWmm::northComponentNegativeNearThePole()
{
    const TWMMInput in{88.0f, -160.0f, 0.0f, 0.0f};
    const TWMMResult r = ComputeWMM2015At(in, 2015.5f);
    // With X and Y both negative the direction lies in the third quadrant: atan(242 / 864) is
    // about 15.6 degrees, and the declination is 15.6 - 180 = -164.4. A plain arctangent of Y / X
    // would give 15.6 and fail here.
    QVERIFY2(std::fabs(r.Mdec - -164.4f) < 0.1f, qPrintable(QString::number(r.Mdec)));
    QVERIFY2(std::fabs(r.X - -864.0f) < 2.0f, qPrintable(QString::number(r.X)));
    QVERIFY2(std::fabs(r.Y - -242.0f) < 2.0f, qPrintable(QString::number(r.Y)));
}

void TestWmm::geographicPoleUsesThePoleBranch()
{
    // At 90 degrees sin(theta) is 0 in single precision: the east component comes from the pole
    // branch, finite, and agrees with the program's double-precision model at the pole (seen
    // from the same meridian) and with the field just beside it.
    for (const float lat : {90.0f, -90.0f}) {
        // The date goes in as a day count, so the model time is derived from the same day that the
        // reference below is given.
        const TWMMResult pole = ComputeWMM2015({lat, 0.0f, 0.0f, DateToDayCount(QDate(2015, 1, 1))});
        QVERIFY(std::isfinite(pole.X) && std::isfinite(pole.Y) && std::isfinite(pole.Z));
        PGeoMagModel reference(lat, 0.0, 0.0, 2015, 1, 1);
        reference.calculate();
        // North, east, vertical: the order of X, Y, Z in got.
        const double expected[3] = {reference.northComponent(), reference.eastComponent(), reference.verticalComponent()};
        const float got[3] = {pole.X, pole.Y, pole.Z};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::fabs(got[i] - expected[i]) < 2.0,
                     qPrintable(QStringLiteral("%1: %2, reference %3").arg(i).arg(got[i]).arg(expected[i])));
        // The east component is a real one: the field turns away from the meridian there.
        QVERIFY(std::fabs(pole.Y) > 100.0f);
        // A hundredth of a degree is about 1.1 km from the pole, where the field has hardly
        // changed but sin(theta) is about 0.00017 and no longer 0.
        const TWMMResult near = ComputeWMM2015({lat > 0 ? 89.99f : -89.99f, 0.0f, 0.0f, DateToDayCount(QDate(2015, 1, 1))});
        QVERIFY2(std::fabs(pole.Y - near.Y) < 20.0f, qPrintable(QStringLiteral("%1 %2").arg(pole.Y).arg(near.Y)));
        QVERIFY2(std::fabs(pole.X - near.X) < 20.0f, qPrintable(QStringLiteral("%1 %2").arg(pole.X).arg(near.X)));
    }
}

void TestWmm::agreesWithTheProgramsModel_data()
{
    QTest::addColumn<float>("lat");
    QTest::addColumn<float>("lon");
    // Metres, unlike the kilometres of the published table.
    QTest::addColumn<float>("alt");
    QTest::addColumn<QDate>("date");
    QTest::newRow("equator 120E") << 0.0f << 120.0f << 0.0f << QDate(2015, 1, 1);
    QTest::newRow("80S 240E") << -80.0f << 240.0f << 0.0f << QDate(2016, 6, 15);
    QTest::newRow("kyiv 100 km") << 50.45f << 30.52f << 100000.0f << QDate(2019, 12, 31);
    QTest::newRow("pole") << 90.0f << 0.0f << 0.0f << QDate(2017, 3, 1);
    QTest::newRow("dateline") << -33.9f << -180.0f << 15.0f << QDate(2015, 2, 28);
}

void TestWmm::agreesWithTheProgramsModel()
{
    QFETCH(float, lat);
    QFETCH(float, lon);
    QFETCH(float, alt);
    QFETCH(QDate, date);
    const TWMMResult r = ComputeWMM2015({lat, lon, alt, DateToDayCount(date)});
    PGeoMagModel m(lat, lon, alt, date.year(), date.month(), date.day());
    m.calculate();
    // Single against double precision over the same table and model time.
    QVERIFY2(std::fabs(r.X - m.northComponent()) < 2.0, qPrintable(QStringLiteral("X %1 %2").arg(r.X).arg(m.northComponent())));
    QVERIFY2(std::fabs(r.Y - m.eastComponent()) < 2.0, qPrintable(QStringLiteral("Y %1 %2").arg(r.Y).arg(m.eastComponent())));
    QVERIFY2(std::fabs(r.Z - m.verticalComponent()) < 2.0, qPrintable(QStringLiteral("Z %1 %2").arg(r.Z).arg(m.verticalComponent())));
    QVERIFY(std::fabs(r.Mdec - m.declination()) < 0.01);
    QVERIFY(std::fabs(r.Inclination - m.inclination()) < 0.01);
}

void TestWmm::modelTimeOfADate()
{
    // year + month / 12 + day / 365, not the decimal year of the date.
    QCOMPARE(ModelTime(QDate(2015, 1, 1)), float(2015.0 + 1.0 / 12 + 1.0 / 365));
    // Floats near 2015 are about 0.00012 apart, so a bound of 0.0001 leaves no room for even the
    // neighbouring float.
    QVERIFY(std::fabs(ModelTime(QDate(2015, 1, 1)) - 2015.0861f) < 0.0001f);
    // The same day as a decimal year is exactly the start of 2015, about 0.086 years before its
    // model time.
    QCOMPARE(DateToDecimalYear(QDate(2015, 1, 1)), 2015.0f);
    // The date of the input is used through its model time.
    const TWMMResult viaDate = ComputeWMM2015({80.0f, 0.0f, 0.0f, DateToDayCount(QDate(2015, 1, 1))});
    // The time is passed separately here, so the date in the input is left at 0.
    const TWMMResult viaTime = ComputeWMM2015At({80.0f, 0.0f, 0.0f, 0.0f}, ModelTime(QDate(2015, 1, 1)));
    QCOMPARE(viaDate.X, viaTime.X);
    // In the published rows X falls from 6627.1 to 6599.4 in 2.5 years, about 11 nT a year. The
    // 0.086 years between the two times therefore shift X by about 1 nT, far more than a float's
    // step at that size.
    QVERIFY(viaDate.X != ComputeWMM2015At({80.0f, 0.0f, 0.0f, 0.0f}, 2015.0f).X);
}

// The expected values fit (month - 1) / 12 + (day - 1) / 365 at three decimals: 28 Feb is 1/12 +
// 27/365 = 0.157. 1 Feb would be 0.083, but decimalYearToDate_data has 2015.083 as 31 Jan, so its
// value is 0.084; 1 May is 0.334 for the same reason.
void TestWmm::dateToDecimalYear_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<float>("expected");
    QTest::newRow("1 Jan") << QDate(2015, 1, 1) << 2015.0f;
    QTest::newRow("2 Jan") << QDate(2015, 1, 2) << 2015.003f;
    QTest::newRow("28 Feb") << QDate(2015, 2, 28) << 2015.157f;
    QTest::newRow("1 Feb, not 31 Jan") << QDate(2015, 2, 1) << 2015.084f;
    QTest::newRow("31 Dec") << QDate(2015, 12, 31) << 2015.999f;
    QTest::newRow("1 Mar leap") << QDate(2016, 3, 1) << 2016.167f;
    QTest::newRow("1 May, not 31 Apr") << QDate(2015, 5, 1) << 2015.334f;
}

void TestWmm::dateToDecimalYear()
{
    QFETCH(QDate, date);
    QFETCH(float, expected);
    QCOMPARE(DateToDecimalYear(date), expected);
}

void TestWmm::decimalYearToDate_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("start value") << 2012.0027f << QDate(2012, 1, 2);
    QTest::newRow("epoch") << 2015.0f << QDate(2015, 1, 1);
    QTest::newRow("31 Jan") << 2015.083f << QDate(2015, 1, 31);
    // 0.165 lies in the second twelfth of the year, and the 0.0817 left after 1/12 is 29.8 days,
    // more than February has. The date stays at the month's last day and does not run into March.
    QTest::newRow("past February's end") << 2015.165f << QDate(2015, 2, 28);
    QTest::newRow("past April's end") << 2015.333f << QDate(2015, 4, 30);
    QTest::newRow("past February's end, leap") << 2016.165f << QDate(2016, 2, 29);
    // Input that stands for no date is expected to give a null QDate.
    QTest::newRow("nan") << std::nanf("") << QDate();
    QTest::newRow("negative") << -5.0f << QDate();
}

void TestWmm::decimalYearToDate()
{
    QFETCH(float, x);
    QFETCH(QDate, expected);
    QCOMPARE(DecimalYearToDate(x), expected);
}

void TestWmm::everyDateRoundTrips()
{
    int failures = 0;
    QString first;
    // The range takes in 1900 and 2100, which are not leap years, and 2000, which is. It also
    // passes 2048, where the step between floats doubles to about 0.00024, still well under a
    // day's 0.0027.
    for (QDate d(1900, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(1)) {
        const QDate back = DecimalYearToDate(DateToDecimalYear(d));
        // The count goes up only on a mismatch, as && stops before it otherwise, and only the
        // first one is kept for the message.
        if (back != d && failures++ == 0)
            first = d.toString(Qt::ISODate) + QStringLiteral(" -> ") + back.toString(Qt::ISODate);
    }
    QVERIFY2(failures == 0, qPrintable(first));
}

void TestWmm::dayCounts()
{
    QCOMPARE(DateToDayCount(QDate(1899, 12, 30)), 0.0f);
    QCOMPARE(DateToDayCount(QDate(2015, 1, 1)), 42005.0f);
    // The fraction is the time of day and is dropped: 42005.75 is still 1 January, where rounding
    // would give the 2nd.
    QCOMPARE(DayCountToDate(42005.75), QDate(2015, 1, 1));
    QVERIFY(!DayCountToDate(std::nan("")).isValid());
}

// Supplies main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestWmm)
#include "tst_wmm.moc"
