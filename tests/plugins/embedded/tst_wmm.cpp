// The model field in single precision and the decimal-year conversions of the device's dates.

#include "kernel/link/pgeomagmodel.h"
#include "plugins/embedded/wmm.h"

#include <QTest>

#include <cmath>

using namespace embedded;

class TestWmm : public QObject
{
    Q_OBJECT

private slots:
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
    QVERIFY2(std::fabs(r.Mdec - -164.4f) < 0.1f, qPrintable(QString::number(r.Mdec)));
    QVERIFY2(std::fabs(r.X - -864.0f) < 2.0f, qPrintable(QString::number(r.X)));
    QVERIFY2(std::fabs(r.Y - -242.0f) < 2.0f, qPrintable(QString::number(r.Y)));
}

void TestWmm::geographicPoleUsesThePoleBranch()
{
    // At 90 degrees sin(theta) is 0 in single precision: the east component must come out
    // finite and match the field just beside the pole seen from the same meridian.
    for (const float lat : {90.0f, -90.0f}) {
        const TWMMResult pole = ComputeWMM2015At({lat, 0.0f, 0.0f, 0.0f}, 2015.0f);
        QVERIFY(std::isfinite(pole.X) && std::isfinite(pole.Y) && std::isfinite(pole.Z));
        PGeoMagModel reference(lat, 0.0, 0.0, 2015, 1, 1);
        reference.calculate();
        const TWMMResult near = ComputeWMM2015At({lat > 0 ? 89.99f : -89.99f, 0.0f, 0.0f, 0.0f}, 2015.0f);
        QVERIFY2(std::fabs(pole.Y - near.Y) < 20.0f, qPrintable(QStringLiteral("%1 %2").arg(pole.Y).arg(near.Y)));
        QVERIFY2(std::fabs(pole.X - near.X) < 20.0f, qPrintable(QStringLiteral("%1 %2").arg(pole.X).arg(near.X)));
        QVERIFY(std::fabs(pole.Z - near.Z) < 5.0f);
    }
}

void TestWmm::agreesWithTheProgramsModel_data()
{
    QTest::addColumn<float>("lat");
    QTest::addColumn<float>("lon");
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
    QVERIFY(std::fabs(ModelTime(QDate(2015, 1, 1)) - 2015.0861f) < 0.0001f);
    QCOMPARE(DateToDecimalYear(QDate(2015, 1, 1)), 2015.0f);
    // The date of the input is used through its model time.
    const TWMMResult viaDate = ComputeWMM2015({80.0f, 0.0f, 0.0f, DateToDayCount(QDate(2015, 1, 1))});
    const TWMMResult viaTime = ComputeWMM2015At({80.0f, 0.0f, 0.0f, 0.0f}, ModelTime(QDate(2015, 1, 1)));
    QCOMPARE(viaDate.X, viaTime.X);
    QVERIFY(viaDate.X != ComputeWMM2015At({80.0f, 0.0f, 0.0f, 0.0f}, 2015.0f).X);
}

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
    QTest::newRow("past February's end") << 2015.165f << QDate(2015, 2, 28);
    QTest::newRow("past April's end") << 2015.333f << QDate(2015, 4, 30);
    QTest::newRow("past February's end, leap") << 2016.165f << QDate(2016, 2, 29);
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
    for (QDate d(1900, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(1)) {
        const QDate back = DecimalYearToDate(DateToDecimalYear(d));
        if (back != d && failures++ == 0)
            first = d.toString(Qt::ISODate) + QStringLiteral(" -> ") + back.toString(Qt::ISODate);
    }
    QVERIFY2(failures == 0, qPrintable(first));
}

void TestWmm::dayCounts()
{
    QCOMPARE(DateToDayCount(QDate(1899, 12, 30)), 0.0f);
    QCOMPARE(DateToDayCount(QDate(2015, 1, 1)), 42005.0f);
    QCOMPARE(DayCountToDate(42005.75), QDate(2015, 1, 1));
    QVERIFY(!DayCountToDate(std::nan("")).isValid());
}

QTEST_GUILESS_MAIN(TestWmm)
#include "tst_wmm.moc"
