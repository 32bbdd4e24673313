// The statistics tables of the calibration verdict, alone: the regularized incomplete beta
// function against its closed forms and binomial sums worked out exactly, and the points of
// Student's t and of Fisher's F against the published tables of their upper critical values.

#include "magcal/verdictstats.h"

#include <QTest>

#include <cmath>
#include <numbers>

using magverdict::fisherSeen;
using magverdict::incompleteBeta;
using magverdict::studentBeyond;

class TestMagStatistics : public QObject
{
    Q_OBJECT
private slots:
    void incompleteBetaValues_data();
    void incompleteBetaValues();
    void studentTable_data();
    void studentTable();
    void fisherTable_data();
    void fisherTable();
};

void TestMagStatistics::incompleteBetaValues_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    // Whole a and b: I_x(a, b) is the chance of a or more successes in a + b - 1 trials of chance
    // x, summed exactly by hand (rational arithmetic): 6 .4^2 .6^2 + 4 .4^3 .6 + .4^4 = .5248.
    QTest::newRow("I_0.4(2, 3), binomial sum") << 2.0 << 3.0 << 0.4 << 0.5248;
    QTest::newRow("I_0.3(3, 4), binomial sum") << 3.0 << 4.0 << 0.3 << 0.25569;
    QTest::newRow("I_0.35(10, 10), binomial sum") << 10.0 << 10.0 << 0.35 << 0.08747360037017361;
    QTest::newRow("I_0.05(5, 50), binomial sum") << 5.0 << 50.0 << 0.05 << 0.13204865622628667;
    // Beyond the mean the fraction is taken from the other side: 1 - I_0.1(5, 50).
    QTest::newRow("I_0.9(50, 5), binomial sum") << 50.0 << 5.0 << 0.9 << 0.36144713972737785;
    QTest::newRow("I_0.97(200, 5), binomial sum") << 200.0 << 5.0 << 0.97 << 0.2651682496650823;
    QTest::newRow("I_0.6(60, 60), binomial sum") << 60.0 << 60.0 << 0.6 << 0.9864021229125781;
    QTest::newRow("I_0.52(400, 400), binomial sum") << 400.0 << 400.0 << 0.52 << 0.8710713800754597;
    // Closed forms: I_x(a, 1) = x^a, I_x(1, b) = 1 - (1 - x)^b, I_1/2(a, a) = 1/2.
    QTest::newRow("I_0.2(2.5, 1) = 0.2^2.5") << 2.5 << 1.0 << 0.2 << std::pow(0.2, 2.5);
    QTest::newRow("I_0.7(1, 0.5) = 1 - 0.3^0.5") << 1.0 << 0.5 << 0.7 << 1.0 - std::sqrt(0.3);
    QTest::newRow("I_0.5(0.5, 0.5) = 1/2") << 0.5 << 0.5 << 0.5 << 0.5;
    QTest::newRow("I_0.5(3.7, 3.7) = 1/2") << 3.7 << 3.7 << 0.5 << 0.5;
    QTest::newRow("I_0.5(60, 60) = 1/2") << 60.0 << 60.0 << 0.5 << 0.5;
    // Student's t of one degree of freedom is Cauchy's: |t| > 1 half the time, I_1/2(1/2, 1/2).
    // Of two: P(|t| > 3) = 1 - 3 / sqrt(11), I_2/11(1, 1/2).
    QTest::newRow("Cauchy, |t| > 3: I_0.1(0.5, 0.5) = 1 - 2 atan(3) / pi")
        << 0.5 << 0.5 << 0.1 << 1.0 - 2.0 * std::atan(3.0) / std::numbers::pi;
    QTest::newRow("t of two, |t| > 3: I_2/11(1, 0.5)") << 1.0 << 0.5 << 2.0 / 11.0 << 1.0 - 3.0 / std::sqrt(11.0);
    // The ends.
    QTest::newRow("x = 0") << 2.0 << 3.0 << 0.0 << 0.0;
    QTest::newRow("x below 0") << 2.0 << 3.0 << -0.5 << 0.0;
    QTest::newRow("x = 1") << 2.0 << 3.0 << 1.0 << 1.0;
}

void TestMagStatistics::incompleteBetaValues()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, x);
    QFETCH(double, expected);
    const double got = incompleteBeta(a, b, x);
    QVERIFY2(std::fabs(got - expected) <= 1e-10 * std::max(expected, 1e-3),
             qPrintable(QStringLiteral("I = %1, expected %2").arg(got, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

void TestMagStatistics::studentTable_data()
{
    QTest::addColumn<int>("freedom");
    QTest::addColumn<double>("tails");
    QTest::addColumn<double>("published");
    // Upper critical values of Student's t (two tails together: 0.05, 0.01, 0.001), as the
    // tables print them to three decimals.
    const struct
    {
        int freedom;
        double t[3];
    } table[] = {{1, {12.706, 63.657, 636.619}}, {2, {4.303, 9.925, 31.599}}, {5, {2.571, 4.032, 6.869}},
                 {10, {2.228, 3.169, 4.587}},   {30, {2.042, 2.750, 3.646}}, {100, {1.984, 2.626, 3.390}}};
    const double tails[3] = {0.05, 0.01, 0.001};
    for (const auto& row : table)
        for (int k = 0; k < 3; ++k)
            QTest::addRow("%d degrees of freedom, %g on both sides", row.freedom, tails[k])
                << row.freedom << tails[k] << row.t[k];
}

void TestMagStatistics::studentTable()
{
    QFETCH(int, freedom);
    QFETCH(double, tails);
    QFETCH(double, published);
    const double t = studentBeyond(freedom, tails);
    // Within the table's rounding.
    QVERIFY2(std::fabs(t - published) <= 0.0005 + 1e-9 * published,
             qPrintable(QStringLiteral("t = %1, the table gives %2").arg(t, 0, 'g', 10).arg(published)));
}

void TestMagStatistics::fisherTable_data()
{
    QTest::addColumn<double>("seen");
    QTest::addColumn<int>("freedom");
    QTest::addColumn<double>("published");
    // fisherSeen(seen, v) is three times F(3, v) at the tail a chi-square of three leaves beyond
    // `seen`: at its 5 % point (7.814728) the 5 % point of F(3, v), at its 1 % point (11.344867)
    // F's 1 % point, as the tables print them to three decimals.
    const double at5 = 7.814727903, at1 = 11.34486673;
    QTest::newRow("F(3, 5) at 5 %") << at5 << 5 << 5.409;
    QTest::newRow("F(3, 10) at 5 %") << at5 << 10 << 3.708;
    QTest::newRow("F(3, 20) at 5 %") << at5 << 20 << 3.098;
    QTest::newRow("F(3, 30) at 5 %") << at5 << 30 << 2.922;
    QTest::newRow("F(3, 100) at 5 %") << at5 << 100 << 2.696;
    QTest::newRow("F(3, 5) at 1 %") << at1 << 5 << 12.060;
    QTest::newRow("F(3, 10) at 1 %") << at1 << 10 << 6.552;
    QTest::newRow("F(3, 20) at 1 %") << at1 << 20 << 4.938;
    QTest::newRow("F(3, 120) at 5 %") << at5 << 120 << 2.680;
    QTest::newRow("F(3, 120) at 1 %") << at1 << 120 << 3.949;
    // With the noise all but known (freedom without end) it is the chi-square itself.
    QTest::newRow("chi-square of three at 5 %") << at5 << 100000 << 2.605;
    QTest::newRow("chi-square of three at 1 %") << at1 << 100000 << 3.782;
}

void TestMagStatistics::fisherTable()
{
    QFETCH(double, seen);
    QFETCH(int, freedom);
    QFETCH(double, published);
    const double f = fisherSeen(seen, freedom) / 3.0;
    QVERIFY2(std::fabs(f - published) <= 0.0005 + 1e-6 * published,
             qPrintable(QStringLiteral("F = %1, the table gives %2").arg(f, 0, 'g', 10).arg(published)));
}

QTEST_GUILESS_MAIN(TestMagStatistics)
#include "tst_magstatistics.moc"
