// The calibration fits on synthetic samples of the tests' own magnetometer model, without a port.

#include "magcalbench.h"

#include "magcal/lsqsolver.h"
#include "magcal/spoiltsamples.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <random>

using namespace magtest;

namespace {

const M3 kSoftIron{{{1.05, 0.03, -0.02}, {0.01, 0.97, 0.04}, {-0.03, 0.02, 1.02}}};
const V3 kHardIron{1200.0, -800.0, 350.0};

} // namespace

class TestMagFits : public QObject
{
    Q_OBJECT
private slots:
    void leastSquaresSolvesAndRefusesRankDeficiency();
    void jacobiGivesOrthonormalEigenvectors();
    void principalAxesMatchThePlaneRotation();

    void threeDRecoversSoftAndHardIron_data();
    void threeDRecoversSoftAndHardIron();
    void threeDRotationAboutVerticalOnlyNeedsRotation();
    void threeDHyperboloidIsNoEllipsoidButStillAResult();
    void singularDataIsNeverOffered();

    void twoDRecoversHorizontalBlock();
    void twoD2TRecoversFullMatrixFromTiltedPositions();
    void twoD2TOneLevelPositionIsNotOffered();
    void twoDWideningStopsWhenEverySampleIsAdmitted();
    void twoDWidensRollBeforePitch();

    void lowPassFilter_data();
    void lowPassFilter();
    void selection_data();
    void selection();
    void selectionLooksAtEveryAxis_data();
    void selectionLooksAtEveryAxis();
    void missingThresholdsGetDefaults();
    void rollsAcrossHalfTurnAverageTo180();
    void gradeComparesSignedBytes_data();
    void gradeComparesSignedBytes();
    void statusWordFaultFailsEarly();
    void threeDRejectedRunLeavesNothing();
    void recordBeforeAlignmentIsIgnored();
    void calculationFollowsTheStopUnlessExited_data();
    void calculationFollowsTheStopUnlessExited();
    void principalAxesMatchTheEigenvectorFormulas();
    void settings_data();
    void settings();
    void accuracyCodes_data();
    void accuracyCodes();
    void levelFullTurn_data();
    void levelFullTurn();
    void calibrationErrorWithoutLevelTurnIsHalfTheSpread();
    void conditionOfTheScaledDesign();
    void streamedFitCarriesNoiseAsTheNormalMatrixDoes();
    void levelTurnOnAGridKeepsItsRepeatedValues_data();
    void levelTurnOnAGridKeepsItsRepeatedValues();
};

void TestMagFits::leastSquaresSolvesAndRefusesRankDeficiency()
{
    // Overdetermined consistent system with columns of very different scale.
    magfit::LeastSquares ls(5, 3);
    const double x[3] = {2.5e-9, -3.0, 7.0e4};
    for (int r = 0; r < 5; ++r) {
        const double row[3] = {1e9 * (r + 1) * (r + 1), double(r) - 2.0, 1e-4 * (r % 2 ? 1 : -1) * (r + 3)};
        for (int c = 0; c < 3; ++c)
            ls.row(r)[c] = row[c];
        ls.rhs(r) = row[0] * x[0] + row[1] * x[1] + row[2] * x[2];
    }
    const std::vector<double> got = ls.solve();
    QVERIFY(ls.fullRank());
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::fabs(got[c] - x[c]) <= 1e-9 * std::fabs(x[c]), qPrintable(QString::number(got[c])));

    // Two equal columns: the zero solution.
    magfit::LeastSquares dep(4, 2);
    for (int r = 0; r < 4; ++r) {
        dep.row(r)[0] = r + 1.0;
        dep.row(r)[1] = 2.0 * (r + 1.0);
        dep.rhs(r) = 1.0;
    }
    const std::vector<double> zero = dep.solve();
    QVERIFY(!dep.fullRank());
    QCOMPARE(zero, std::vector<double>({0.0, 0.0}));

    // A system filled again after a solve (as many rows, other columns) solves as a fresh one:
    // solution, residuals, spread, condition and noise alike, to the last bit.
    const auto fill = [](magfit::LeastSquares& s, int cols, int seed) {
        for (int r = 0; r < s.rows(); ++r) {
            for (int c = 0; c < cols; ++c)
                s.row(r)[c] = std::sin((0.7 + 0.37 * c) * r + seed) * (c + 1) + (c == 0 ? 1.0 : 0.0);
            s.rhs(r) = std::cos(0.3 * r + seed) * 50.0;
        }
    };
    magfit::LeastSquares again(40, 4);
    for (const auto& [cols, seed] : std::vector<std::pair<int, int>>{{4, 1}, {2, 2}, {4, 3}, {3, 4}}) {
        if (seed > 1)
            again.refill(cols);
        fill(again, cols, seed);
        magfit::LeastSquares fresh(40, cols);
        fill(fresh, cols, seed);
        QCOMPARE(again.cols(), cols);
        QCOMPARE(again.solve(), fresh.solve());
        QVERIFY(again.fullRank() && fresh.fullRank());
        QCOMPARE(again.residuals(), fresh.residuals());
        QCOMPARE(again.residualSpread(), fresh.residualSpread());
        QCOMPARE(again.condition(), fresh.condition());
        QCOMPARE(again.noiseToSolution(), fresh.noiseToSolution());
    }

    // The same with a design held in large pages (a long run's): its storage kept, grown and given
    // back as the columns change.
    magfit::LeastSquares longRun(60000, 6);
    for (const auto& [cols, seed] : std::vector<std::pair<int, int>>{{6, 1}, {3, 2}, {8, 3}}) {
        if (seed > 1)
            longRun.refill(cols);
        fill(longRun, cols, seed);
        magfit::LeastSquares fresh(60000, cols);
        fill(fresh, cols, seed);
        QCOMPARE(longRun.solve(), fresh.solve());
        QVERIFY(longRun.fullRank());
        QCOMPARE(longRun.residuals(), fresh.residuals());
        QCOMPARE(longRun.noiseToSolution(), fresh.noiseToSolution());
    }
    // Large blocks start on a large page and hold every element asked for.
    magfit::LargeVector<double> block(magfit::kLargeBlock / sizeof(double) + 3, 1.0);
    QCOMPARE(reinterpret_cast<std::uintptr_t>(block.data()) % magfit::kLargeBlock, std::uintptr_t(0));
    block.back() = 2.0;
    QCOMPARE(block.front() + block.back(), 3.0);
}

void TestMagFits::jacobiGivesOrthonormalEigenvectors()
{
    const magfit::Mat3 m{{{4.0, 1.0, -2.0}, {1.0, 3.0, 0.5}, {-2.0, 0.5, 6.0}}};
    const magfit::SymmetricEigen e = magfit::symmetricEigen(m);
    for (int k = 0; k < 3; ++k) {
        const magfit::Vec3 v{e.vectors[0][k], e.vectors[1][k], e.vectors[2][k]};
        const magfit::Vec3 mv = magfit::multiply(m, v);
        for (int i = 0; i < 3; ++i)
            QVERIFY(std::fabs(mv[i] - e.values[k] * v[i]) < 1e-12);
        for (int l = 0; l < 3; ++l) {
            double dot = 0;
            for (int i = 0; i < 3; ++i)
                dot += e.vectors[i][k] * e.vectors[i][l];
            QVERIFY(std::fabs(dot - (k == l ? 1.0 : 0.0)) < 1e-12);
        }
    }
    QVERIFY(std::fabs(e.values[0] + e.values[1] + e.values[2] - 13.0) < 1e-12);
}

void TestMagFits::principalAxesMatchThePlaneRotation()
{
    // Only the xy cross term: the rotation [[cos t, sin t, 0], [-sin t, cos t, 0], [0, 0, 1]]
    // with t = atan(2D / (A - B)) / 2.
    const double A = 3.0, B = 1.5, C = 2.0, D = 0.4;
    const magfit::Mat3 r = magfit::principalAxes({{{A, D, 0}, {D, B, 0}, {0, 0, C}}});
    const double t = std::atan(2 * D / (A - B)) / 2;
    const magfit::Mat3 want{{{std::cos(t), std::sin(t), 0}, {-std::sin(t), std::cos(t), 0}, {0, 0, 1}}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            QVERIFY2(std::fabs(r[i][j] - want[i][j]) < 1e-12, qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
}

void TestMagFits::threeDRecoversSoftAndHardIron_data()
{
    QTest::addColumn<bool>("tilted");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("matrixTolerance");
    QTest::addColumn<double>("vectorTolerance");
    QTest::newRow("identity mounting") << false << 0.0 << 1e-6 << 1e-6 * 50000;
    QTest::newRow("tilted mounting") << true << 0.0 << 1e-6 << 1e-6 * 50000;
    QTest::newRow("seeded noise 30 nT") << true << 30.0 << 5e-3 << 60.0;
}

void TestMagFits::threeDRecoversSoftAndHardIron()
{
    QFETCH(bool, tilted);
    QFETCH(double, noise);
    QFETCH(double, matrixTolerance);
    QFETCH(double, vectorTolerance);
    EngineBench bench(MagFieldClb3D);
    Model m;
    m.M = kSoftIron;
    m.b = kHardIron;
    if (tilted)
        m.A = mounting(12.5, -4.0, 7.25);
    bench.setModel(m);
    PMagFieldClb* e = bench.e;

    QVERIFY(bench.calculate(broadTilts(), noise));
    QCOMPARE(e->fitSucceeded, quint8(1));
    QCOMPARE(e->rotationRequired, quint8(0));
    QVERIFY2(relativeError(e->Tm_c, m.M) <= matrixTolerance, qPrintable(QString::number(relativeError(e->Tm_c, m.M))));
    QVERIFY2(vectorError(e->Hm0, m.b) <= vectorTolerance, qPrintable(QString::number(vectorError(e->Hm0, m.b))));
    QVERIFY(e->statusWord & SUCCESS);
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    QVERIFY(!(e->statusWord & NEXT_REQUESTED));
    QCOMPARE(e->accuracyKnown, quint8(1));
    if (noise == 0.0) {
        QCOMPARE(e->accuracyCode, quint8(1));
        QCOMPARE(e->angularAccuracy, 0.1);
    } else {
        QVERIFY(e->accuracyCode >= 1 && e->accuracyCode < 20);
    }
    // The corrected samples have the total intensity on average.
    double mean = 0;
    const qsizetype n = e->allPositionsSeries[5].size();
    QCOMPARE(n, e->allPositionsSeries[0].size());
    for (qsizetype i = 0; i < n; ++i)
        mean += std::hypot(e->allPositionsSeries[5][i], e->allPositionsSeries[6][i], e->allPositionsSeries[7][i]);
    QVERIFY(std::fabs(mean / n - m.T()) < (noise == 0.0 ? 1e-3 : 20.0));
    // The pitch and roll of the selected samples are radians now.
    QVERIFY(*std::max_element(e->selectedPitch.begin(), e->selectedPitch.end()) < 1.1);
}

void TestMagFits::threeDRotationAboutVerticalOnlyNeedsRotation()
{
    EngineBench bench(MagFieldClb3D);
    Model m;
    m.M = kSoftIron;
    m.b = kHardIron;
    bench.setModel(m);
    QVERIFY(!bench.calculate(turn(800, 0.0, 0.0)));
    QCOMPARE(bench.e->rotationRequired, quint8(1));
    QCOMPARE(bench.e->fitSucceeded, quint8(0));
    QVERIFY(!(bench.e->statusWord & ACCEPT_REQUESTED));
    QVERIFY(!(bench.e->statusWord & SUCCESS));
    QVERIFY(!bench.e->accept());
}

void TestMagFits::threeDHyperboloidIsNoEllipsoidButStillAResult()
{
    EngineBench bench(MagFieldClb3D);
    PMagFieldClb* e = bench.e;
    // Samples on x^2 + y^2 - z^2 = r^2, spread over every axis.
    const double r = 30000;
    for (int i = 0; i < 400; ++i) {
        const double u = 2 * Pi * i / 97.0, v = -1.0 + 2.0 * (i % 41) / 40.0;
        const double rad = r * std::cosh(v);
        e->selectedMagX.append(rad * std::cos(u) + 500);
        e->selectedMagY.append(rad * std::sin(u) - 300);
        e->selectedMagZ.append(r * std::sinh(v) + 100);
        e->selectedPitch.append(grid(40.0 * std::sin(u)));
        e->selectedRoll.append(grid(30.0 * std::cos(1.3 * u)));
    }
    e->usedSampleCount = 400;
    e->fieldT = bench.model.T();
    e->fieldH = bench.model.H;
    QVERIFY(e->calculate3D());
    QCOMPARE(e->fitSucceeded, quint8(0));
    QCOMPARE(e->rotationRequired, quint8(0));
}

void TestMagFits::singularDataIsNeverOffered()
{
    // Every sample on one plane through the field space: the quadric is not determined.
    EngineBench bench(MagFieldClb3D);
    PMagFieldClb* e = bench.e;
    bench.feed({});
    for (int i = 0; i < 300; ++i) {
        const double u = 2 * Pi * i / 300.0;
        e->runHeading.append(0);
        e->runPitch.append(grid(30 * std::sin(u)));
        e->runRoll.append(grid(30 * std::cos(u)));
        e->runMagX.append(40000 * std::cos(u));
        e->runMagY.append(40000 * std::sin(u));
        e->runMagZ.append(40000 * std::cos(u));
    }
    e->sampleCount = 300;
    QSignalSpy spy(e, &PMagFieldClb::calculated);
    e->calculate();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toBool(), false);
    QCOMPARE(e->fitSucceeded, quint8(0));
    QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
    QVERIFY(!(e->statusWord & SUCCESS));
    // Even when asked for, such a result is refused.
    e->statusWord |= ACCEPT_REQUESTED;
    QVERIFY(!e->accept());
}

void TestMagFits::twoDRecoversHorizontalBlock()
{
    EngineBench bench(MagFieldClb2D);
    Model m;
    m.M = M3{{{1.08, 0.05, 0}, {0.05, 0.93, 0}, {0, 0, 1}}};
    m.b = V3{900.0, -1500.0, 0.0};
    bench.setModel(m);
    QVERIFY(bench.calculate(turn(720, 0.0, 0.0)));
    PMagFieldClb* e = bench.e;
    QCOMPARE(e->fitSucceeded, quint8(1));
    QVERIFY2(relativeError(e->Tm_c, m.M) < 1e-6, qPrintable(QString::number(relativeError(e->Tm_c, m.M))));
    QVERIFY(vectorError(e->Hm0, m.b) < 1e-3);
    QCOMPARE(e->accuracyCode, quint8(1));
    QCOMPARE(e->headingAccuracy, 0.1);
    QCOMPARE(e->runAccuracyCodes, QList<quint8>{1});
    QCOMPARE(e->grade, quint8(1));
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    // The level samples, with their angles in radians, are kept for a two-tilt fit.
    QCOMPARE(e->ellipseSeries[0].size(), qsizetype(e->usedSampleCount));
    QCOMPARE(e->allPositionsSeries[5].size(), qsizetype(e->usedSampleCount));
}

void TestMagFits::twoD2TRecoversFullMatrixFromTiltedPositions()
{
    EngineBench bench(MagFieldClb2D2T);
    Model m;
    m.M = M3{{{1.06, 0.04, -0.03}, {0.04, 0.95, 0.02}, {-0.03, 0.02, 1.03}}};
    m.b = V3{700.0, -400.0, 1100.0};
    bench.setModel(m);
    PMagFieldClb* e = bench.e;
    const double tilts[][2] = {{8.0, 0.0}, {0.0, -9.0}, {-6.0, 5.0}};
    for (int pos = 0; pos < 3; ++pos) {
        // One tilted position alone leaves the vertical undetermined: not offered.
        QCOMPARE(bench.calculate(turn(500, tilts[pos][0], tilts[pos][1])), pos >= 1);
        QVERIFY(e->statusWord & NEXT_REQUESTED);
        if (pos >= 1) {
            QVERIFY2(relativeError(e->Tm_c, m.M) < 1e-6, qPrintable(QString::number(relativeError(e->Tm_c, m.M))));
            QVERIFY(vectorError(e->Hm0, m.b) < 1e-2);
            QVERIFY(e->statusWord & ACCEPT_REQUESTED);
        }
        e->markRunAccepted();
    }
    QCOMPARE(e->runHeadingAccuracies.size(), qsizetype(3));
}

void TestMagFits::twoD2TOneLevelPositionIsNotOffered()
{
    EngineBench bench(MagFieldClb2D2T);
    Model m;
    m.M = M3{{{1.06, 0.04, -0.03}, {0.04, 0.95, 0.02}, {-0.03, 0.02, 1.03}}};
    m.b = V3{700.0, -400.0, 1100.0};
    bench.setModel(m);
    QVERIFY(!bench.calculate(turn(500, 0.0, 0.0)));
    QVERIFY(!(bench.e->statusWord & ACCEPT_REQUESTED));
    QVERIFY(bench.e->statusWord & NEXT_REQUESTED);
    QCOMPARE(bench.e->fitSucceeded, quint8(0));
}

void TestMagFits::twoDWideningStopsWhenEverySampleIsAdmitted()
{
    // The samples the fit may use cover a quarter turn; only the last ten (never used) reach the
    // other side. However wide the tolerances grow, three quadrants are never occupied.
    EngineBench bench(MagFieldClb2D);
    std::vector<Pose> poses = turn(200, 0.0, 0.0, 5.0, 80.0);
    const std::vector<Pose> far = turn(10, 0.0, 0.0, 185.0, 80.0);
    poses.insert(poses.end(), far.begin(), far.end());
    QVERIFY(!bench.calculate(poses));
    QCOMPARE(bench.e->rotationRequired, quint8(1));
    QCOMPARE(bench.e->fitSucceeded, quint8(0));
    QVERIFY(!(bench.e->statusWord & ACCEPT_REQUESTED));
}

void TestMagFits::twoDWidensRollBeforePitch()
{
    // Half a turn level (quadrants 0 and 3), then a quarter at roll 1.8 (quadrant 2) and a
    // quarter at pitch 1.8 (quadrant 1): the first widening admits the rolled quarter only.
    EngineBench bench(MagFieldClb2D);
    std::vector<Pose> poses = turn(180, 0.0, 0.0, 10.0, 160.0);
    const std::vector<Pose> rolled = turn(60, 0.0, 1.8, 200.0, 60.0);
    const std::vector<Pose> pitched = turn(90, 1.8, 0.0, 280.0, 60.0);
    const std::vector<Pose> tail = turn(11, 0.0, 0.0, 45.0, 10.0);
    for (const auto* part : {&rolled, &pitched, &tail})
        poses.insert(poses.end(), part->begin(), part->end());
    QVERIFY(bench.calculate(poses));
    QCOMPARE(bench.e->rotationRequired, quint8(0));
    // The level half turn and the rolled quarter (the first sample of the tail is used too).
    QCOMPARE(bench.e->usedSampleCount, 180 + 60 + 1);
}

void TestMagFits::lowPassFilter_data()
{
    QTest::addColumn<QList<double>>("series");
    QTest::addColumn<int>("th");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("max");
    QList<double> ramp600, ramp499, ramp500;
    for (int i = 0; i < 600; ++i)
        ramp600 << i;
    for (int i = 0; i < 499; ++i)
        ramp499 << i;
    for (int i = 0; i < 500; ++i)
        ramp500 << i;
    QTest::newRow("unfiltered") << QList<double>{3, -1, 7, 5} << 0 << false << -1.0 << 3.5 << 7.0;
    QTest::newRow("negative series keeps the maximum's start") << QList<double>{-3, -1, -7} << 0 << false << -7.0
                                                               << -11.0 / 3 << 1e-20;
    QTest::newRow("600 values rate the last 100") << ramp600 << 0 << true << 500.0 << 549.5 << 599.0;
    QTest::newRow("499 values rate all") << ramp499 << 0 << true << 0.0 << 249.0 << 498.0;
    QTest::newRow("500 values rate all") << ramp500 << 0 << true << 0.0 << 249.5 << 499.0;
    QTest::newRow("constant through the filter") << QList<double>(50, 42.0) << 20 << false << 42.0 << 42.0 << 42.0;
}

void TestMagFits::lowPassFilter()
{
    QFETCH(QList<double>, series);
    QFETCH(int, th);
    QFETCH(bool, drop);
    QFETCH(double, min);
    QFETCH(double, mean);
    QFETCH(double, max);
    EngineBench bench;
    bench.k.deviceParam()->image.Params.T_H = quint8(th);
    double lo = 0, mid = 0, hi = 0;
    bench.e->lowPassFilter(series, &lo, &mid, &hi, drop);
    QCOMPARE(lo, min);
    QVERIFY(std::fabs(mid - mean) < 1e-9);
    QCOMPARE(hi, max);
    QCOMPARE(bench.e->samplePeriod, 0.01);
}

void TestMagFits::selection_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("still");
    QTest::addColumn<int>("used");
    QTest::newRow("eleven samples use the first") << 11 << false << 1;
    QTest::newRow("still device uses the first") << 300 << true << 1;
    QTest::newRow("turning device drops the last ten") << 300 << false << 290;
}

void TestMagFits::selection()
{
    QFETCH(int, samples);
    QFETCH(bool, still);
    QFETCH(int, used);
    EngineBench bench(MagFieldClb3D);
    bench.calculate(still ? turn(samples, 0, 0, 30.0, 0.0) : turn(samples, 0, 0));
    QCOMPARE(bench.e->positionUsedCounts, QList<int>{used});
    QVERIFY(std::fabs(bench.e->usedPointsPercent - used * 100.0 / samples) < 1e-12);
}

void TestMagFits::selectionLooksAtEveryAxis_data()
{
    QTest::addColumn<int>("axis"); // the axis whose value climbs by `step` a sample; -1: none
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("threshold"); // ClbMagDispThreshold
    QTest::addColumn<int>("used");
    // Eleven values climbing by 1 have the sample variance 110 / 10 = 11; by 100, 110000.
    QTest::newRow("X climbs") << 0 << 100.0 << 1000 << 290;
    QTest::newRow("Y climbs") << 1 << 100.0 << 1000 << 290;
    QTest::newRow("Z climbs") << 2 << 100.0 << 1000 << 290;
    QTest::newRow("nothing moves, threshold 0: not above") << -1 << 0.0 << 0 << 1;
    QTest::newRow("Z variance 11, threshold 11: not above") << 2 << 1.0 << 11 << 1;
    QTest::newRow("Z variance 11, threshold 10") << 2 << 1.0 << 10 << 290;
}

void TestMagFits::selectionLooksAtEveryAxis()
{
    QFETCH(int, axis);
    QFETCH(double, step);
    QFETCH(int, threshold);
    QFETCH(int, used);
    EngineBench bench(MagFieldClb3D);
    bench.k.deviceParam()->image.Params.ClbMagDispThreshold = quint32(threshold);
    PMagFieldClb* e = bench.e;
    bench.feed({});
    const double base[3] = {18000.0, -12000.0, 41000.0};
    for (int b = 0; b < 300; ++b) {
        double m[3];
        for (int k = 0; k < 3; ++k)
            m[k] = base[k] + (k == axis ? step * b : 0.0);
        e->runHeading.append(0.0);
        e->runPitch.append(0.0);
        e->runRoll.append(0.0);
        e->runMagX.append(m[0]);
        e->runMagY.append(m[1]);
        e->runMagZ.append(m[2]);
    }
    e->sampleCount = 300;
    e->calculate();
    QCOMPARE(e->cutThreshold, threshold);
    QCOMPARE(e->positionUsedCounts, QList<int>{used});
}

void TestMagFits::missingThresholdsGetDefaults()
{
    EngineBench bench(MagFieldClb3D);
    auto& p = bench.k.deviceParam()->image.Params;
    p.ClbMagDispThreshold = 7;
    p.ClbInclinationThreshold = 300;
    p.ClbSuccessThreshold = 0;
    bench.calculate(turn(50, 0, 0));
    QCOMPARE(p.ClbMagDispThreshold, 1000u);
    QCOMPARE(p.ClbInclinationThreshold, quint16(150));
    QCOMPARE(p.ClbSuccessThreshold, quint16(2500));
    QCOMPARE(bench.e->inclinationThreshold, 1.5);
    QCOMPARE(bench.e->cutThreshold, 1000);
}

void TestMagFits::rollsAcrossHalfTurnAverageTo180()
{
    EngineBench bench(MagFieldClb3D);
    std::vector<Pose> poses;
    for (int i = 0; i < 40; ++i)
        poses.push_back({grid(i * 9.0), 0.0, (i % 2) ? -179.0 : 179.0});
    bench.calculate(poses);
    QCOMPARE(bench.e->positionMeans[1].last(), 180.0);
}

void TestMagFits::gradeComparesSignedBytes_data()
{
    QTest::addColumn<QList<quint8>>("codes");
    QTest::addColumn<quint8>("grade");
    QTest::newRow("5 and 200") << QList<quint8>{5, 200} << quint8(5);
    QTest::newRow("200 and 255") << QList<quint8>{200, 255} << quint8(0);
    QTest::newRow("127 and 3") << QList<quint8>{127, 3} << quint8(127);
}

void TestMagFits::gradeComparesSignedBytes()
{
    QFETCH(QList<quint8>, codes);
    QFETCH(quint8, grade);
    EngineBench bench(MagFieldClb3D);
    bench.e->runAccuracyCodes = codes;
    bench.calculate(turn(50, 0, 0));
    QCOMPARE(bench.e->grade, grade);
    QCOMPARE(bench.e->runGrades, QList<quint8>{grade});
}

void TestMagFits::statusWordFaultFailsEarly()
{
    EngineBench bench(MagFieldClb2D2T);
    PMagFieldClb* e = bench.e;
    bench.feed(turn(30, 0, 0), 0x0001);
    QCOMPARE(e->statusWordFault, quint8(1));
    QCOMPARE(e->positionStatusWords.size(), qsizetype(1));
    QSignalSpy spy(e, &PMagFieldClb::calculated);
    e->calculate();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toBool(), false);
    // The alignment entries of the run are gone, nothing was merged.
    QVERIFY(e->positionStatusWords.isEmpty());
    QVERIFY(e->positionSampleCounts.isEmpty());
    QVERIFY(e->allPositionsSeries[0].isEmpty());
    QVERIFY(e->statusWord & NEXT_REQUESTED);
    // A refusal afterwards takes nothing more out of empty lists.
    e->rejectRun();
    QVERIFY(e->positionAlignmentRoll.isEmpty());

    // Bit 13 alone is no fault.
    EngineBench ok(MagFieldClb3D);
    ok.feed(turn(30, 0, 0), 0x2000);
    QCOMPARE(ok.e->statusWordFault, quint8(0));
    QCOMPARE(ok.e->sampleCount, 30);
}

void TestMagFits::threeDRejectedRunLeavesNothing()
{
    EngineBench bench(MagFieldClb3D);
    Model m;
    m.M = kSoftIron;
    m.b = kHardIron;
    bench.setModel(m);
    PMagFieldClb* e = bench.e;
    QVERIFY(bench.calculate(broadTilts(600, 0)));
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    e->rejectRun();
    QVERIFY(!(e->statusWord & ACCEPT_REQUESTED));
    QCOMPARE(e->positionNumber, quint8(0));
    for (const auto& l : e->allPositionsSeries)
        QVERIFY(l.isEmpty());
    for (const auto& l : e->positionMeans)
        QVERIFY(l.isEmpty());
    QVERIFY(e->allPositionsHeading.isEmpty());
    QVERIFY(e->positionSampleCounts.isEmpty() && e->positionStatusWords.isEmpty() && e->positionMag0X.isEmpty());
    QVERIFY(e->positionUsedCounts.isEmpty() && e->runGrades.isEmpty());
    QCOMPARE(e->Tm_c, PMatrix(3, 3).setIdentity());
    QVERIFY(!e->accept());
    // A second refusal finds nothing to take out.
    e->rejectRun();
    QVERIFY(e->positionAlignmentRoll.isEmpty());
}

void TestMagFits::recordBeforeAlignmentIsIgnored()
{
    EngineBench bench(MagFieldClb3D);
    PMagFieldClb* e = bench.e;
    e->statusWord |= IS_STARTED;
    e->awaitingAlignment = 1;
    e->sampleTarget = 10;
    P_Data r{};
    r.previousSubFrameMask = 127;
    r.usw = 0x0001;
    e->completeRunTrevant(r);
    QCOMPARE(e->sampleCount, 0);
    QVERIFY(e->runMagX.isEmpty());
    QCOMPARE(e->statusWordFault, quint8(0));
    // Records whose status parts were not all in before them are not counted.
    P_Begset b{};
    e->completeRunTrevant(b);
    r.usw = 0;
    r.previousSubFrameMask = 63;
    e->completeRunTrevant(r);
    QCOMPARE(e->sampleCount, 0);
    r.previousSubFrameMask = 127;
    e->completeRunTrevant(r);
    QCOMPARE(e->sampleCount, 1);
}

void TestMagFits::calculationFollowsTheStopUnlessExited_data()
{
    QTest::addColumn<bool>("exit");
    QTest::newRow("calculated") << false;
    QTest::newRow("exit first") << true;
}

void TestMagFits::calculationFollowsTheStopUnlessExited()
{
    QFETCH(bool, exit);
    EngineBench bench(MagFieldClb2D2T);
    PMagFieldClb* e = bench.e;
    bench.feed(turn(300, 5.0, 0.0));
    e->statusWord |= EXIT_REQUESTED | STOP_REQUESTED;
    QSignalSpy calc(e, &PMagFieldClb::calculated);
    e->completeRunStop(true);
    QVERIFY(!(e->statusWord & STOP_REQUESTED));
    if (exit)
        QVERIFY(e->exit());
    QCOMPARE(calc.wait(1000), !exit);
    if (exit)
        QCOMPARE(e->statusWord, quint16(0));
    else
        QVERIFY(e->statusWord & NEXT_REQUESTED);
}

void TestMagFits::principalAxesMatchTheEigenvectorFormulas()
{
    // All three cross terms: eigenvalues from the trigonometric solution of the characteristic
    // cubic, eigenvectors (k0, k1, 1), each on the row of its largest component.
    const double A = 5.0, B = 3.0, C = 1.5, D = 0.3, E = -0.2, F = 0.25;
    const double s = -(A + B + C), c1 = A * B + A * C + B * C - D * D - E * E - F * F;
    const double d0 = -(A * B * C + 2 * D * E * F - A * E * E - B * F * F - C * D * D);
    const double p = (s * s / 3 - c1) / 3, q = 2 * std::pow(s / 3, 3) - c1 * s / 3 + d0;
    const double phi = std::acos(q / (2 * std::pow(p, 1.5))), m = (A + B + C) / 3;
    const double l[3] = {m - 2 * std::sqrt(p) * std::cos(phi / 3), m + 2 * std::sqrt(p) * std::cos(phi / 3 + Pi / 3),
                         m + 2 * std::sqrt(p) * std::cos(phi / 3 - Pi / 3)};
    magfit::Mat3 want{};
    for (double lambda : l) {
        const double u = D / (A - lambda);
        const double k1 = (F * u - E) / (B - lambda - D * u);
        const double k0 = -(D * k1 + F) / (A - lambda);
        double v[3] = {k0, k1, 1.0};
        const double len = std::sqrt(k0 * k0 + k1 * k1 + 1.0);
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(v[k]) > std::fabs(v[axis]))
                axis = k;
        for (int k = 0; k < 3; ++k)
            want[axis][k] = v[k] / len;
    }
    const magfit::Mat3 got = magfit::principalAxes({{{A, D, F}, {D, B, E}, {F, E, C}}});
    for (int i = 0; i < 3; ++i) {
        // Same axis up to the sign of the row.
        double dot = 0;
        for (int k = 0; k < 3; ++k)
            dot += got[i][k] * want[i][k];
        QVERIFY2(std::fabs(std::fabs(dot) - 1.0) < 1e-12, qPrintable(QString::number(dot)));
    }
}

void TestMagFits::settings_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<int>("unit");
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("stored");
    QTest::newRow("accumulation 0") << 0 << 0 << 0.0f << false << 10.0;
    QTest::newRow("accumulation 30") << 0 << 0 << 30.0f << true << 30.0;
    QTest::newRow("azimuth 360") << 1 << 0 << 360.0f << true << 360.0;
    QTest::newRow("azimuth -0.5") << 1 << 0 << -0.5f << false << 0.0;
    QTest::newRow("azimuth NaN") << 1 << 0 << std::nanf("") << false << 0.0;
    QTest::newRow("bias 6400 mils") << 2 << 1 << 6400.0f << true << 360.0;
    QTest::newRow("bias 6401 mils") << 2 << 1 << 6401.0f << false << 0.0;
    QTest::newRow("bias -360 degrees") << 2 << 0 << -360.0f << true << -360.0;
}

void TestMagFits::settings()
{
    QFETCH(int, what);
    QFETCH(int, unit);
    QFETCH(float, value);
    QFETCH(bool, ok);
    QFETCH(double, stored);
    EngineBench bench;
    PMagFieldClb* e = bench.e;
    switch (what) {
    case 0:
        QCOMPARE(e->setAccumulationTime(quint16(value)), ok);
        QCOMPARE(double(e->accumulationTime), stored);
        break;
    case 1:
        QCOMPARE(e->setReferenceAzimuth(value), ok);
        QCOMPARE(e->referenceAzimuth, stored);
        break;
    default:
        QCOMPARE(e->setBias(unit, value), ok);
        QCOMPARE(e->bias, stored);
        break;
    }
}

void TestMagFits::accuracyCodes_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("accuracy");
    QTest::addColumn<int>("code");
    QTest::newRow("0.04") << 0.04 << 0.1 << 1;
    QTest::newRow("1.24") << 1.24 << 1.24 << 12;
    QTest::newRow("1.25 rounds up") << 1.25 << 1.25 << 13;
    QTest::newRow("25.5") << 25.5 << 25.5 << 255;
    QTest::newRow("30") << 30.0 << 25.5 << 255;
    QTest::newRow("not a number") << std::nan("") << 25.5 << 255;
}

void TestMagFits::accuracyCodes()
{
    QFETCH(double, degrees);
    QFETCH(double, accuracy);
    QFETCH(int, code);
    double a = 0;
    quint8 c = 0;
    PMagFieldClb::rateAccuracy(degrees, &a, &c);
    QCOMPARE(a, accuracy);
    QCOMPARE(int(c), code);
}

void TestMagFits::levelFullTurn_data()
{
    // Samples of a corrected field of horizontal module 20000 at headings (degrees) and pitch;
    // a pitch of 99 stands for a tilted sample.
    QTest::addColumn<QList<double>>("headings");
    QTest::addColumn<QList<double>>("pitches");
    QTest::addColumn<int>("prThreshold");
    QTest::addColumn<bool>("ellipsoid");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<double>>("modules"); // horizontal module of each sample; empty: 20000
    const QList<double> four{10, 100, 190, 280, 20, 110};
    const QList<double> level(6, 0.0);
    QTest::newRow("four quadrants") << four << level << 0 << true << true << 1 << QList<double>{};
    QTest::newRow("three quadrants, ellipsoid") << QList<double>{10, 100, 190, 20} << QList<double>(4, 0.0) << 0
                                                << true << false << 255 << QList<double>{};
    QTest::newRow("three quadrants, no ellipsoid") << QList<double>{10, 100, 190, 20} << QList<double>(4, 0.0) << 0
                                                   << false << false << 0 << QList<double>{};
    QTest::newRow("interrupted by a tilted sample") << QList<double>{10, 100, 0, 190, 280}
                                                    << QList<double>{0, 0, 99, 0, 0} << 0 << true << false << 255
                                                    << QList<double>{};
    // The level samples before a tilted one are no part of the full turn after it: their other
    // module (21000) would make the heading error 1.4 degrees.
    QTest::newRow("a tilted sample ends the level run before it")
        << QList<double>{10, 100, 0, 10, 100, 190, 280} << QList<double>{0, 0, 99, 0, 0, 0, 0} << 0 << true << true
        << 1 << QList<double>{21000, 21000, 20000, 20000, 20000, 20000, 20000};
    QTest::newRow("pitch 19.9 is level") << four << QList<double>(6, 19.9) << 0 << true << true << 1
                                         << QList<double>{};
    QTest::newRow("pitch 20 is not") << four << QList<double>(6, 20.0) << 0 << true << false << 255
                                     << QList<double>{};
    QTest::newRow("own limit 25") << four << QList<double>(6, 24.0) << 25 << true << true << 1 << QList<double>{};
    // Once the level run has reached every quadrant, each further level sample of it counts too:
    // a second turn at another module (21000) widens the module's spread.
    QTest::newRow("samples after the turn closes count")
        << QList<double>{10, 100, 190, 280, 10, 100, 190, 280} << QList<double>(8, 0.0) << 0 << true << true << 14
        << QList<double>{20000, 20000, 20000, 20000, 21000, 21000, 21000, 21000};
}

void TestMagFits::levelFullTurn()
{
    QFETCH(QList<double>, headings);
    QFETCH(QList<double>, pitches);
    QFETCH(int, prThreshold);
    QFETCH(bool, ellipsoid);
    QFETCH(bool, found);
    QFETCH(int, code);
    QFETCH(QList<double>, modules);
    EngineBench bench(MagFieldClb3D);
    PMagFieldClb* e = bench.e;
    bench.k.deviceParam()->image.Params.PR_treshold_LC = quint8(prThreshold);
    e->fitSucceeded = ellipsoid ? 1 : 0;
    QList<double> pitch, roll;
    QList<std::array<double, 3>> quadrant;
    for (qsizetype i = 0; i < headings.size(); ++i) {
        // The field of a device at this heading and pitch, in its own frame (Z down-free model:
        // horizontal 20000 north, no vertical part), so that levelling gives back the module.
        const double t = (pitches[i] == 99 ? 30.0 : pitches[i]) * Pi / 180;
        const double h = headings[i] * Pi / 180;
        const double module = modules.isEmpty() ? 20000.0 : modules[i];
        const V3 level{module * std::sin(-h), module * std::cos(h), 0};
        // Device frame at pitch t (roll 0): the transpose of the levelling.
        const V3 f{level[0], std::cos(t) * level[1], -std::sin(t) * level[1]};
        e->selectedMagX << f[0];
        e->selectedMagY << f[1];
        e->selectedMagZ << f[2];
        pitch << t;
        roll << 0.0;
        quadrant << std::array<double, 3>{level[0], level[1], 0};
    }
    e->accuracyKnown = 0;
    e->calculate3DAccuracy(pitch, roll, quadrant);
    QCOMPARE(e->accuracyKnown, quint8(found ? 1 : 0));
    QCOMPARE(int(e->accuracyCode), code);
    if (found && code == 1)
        QCOMPARE(e->angularAccuracy, 0.1);
    else if (found) // the code is the accuracy in tenths, rounded
        QVERIFY2(std::fabs(e->angularAccuracy * 10.0 - code) <= 0.5, qPrintable(QString::number(e->angularAccuracy)));
}

void TestMagFits::calibrationErrorWithoutLevelTurnIsHalfTheSpread()
{
    // Three tilted samples whose corrected fields have the modules 50000, 50040 and 49980: their
    // deviations from the mean spread over 60 nT, and the error is half of it.
    EngineBench bench(MagFieldClb3D);
    PMagFieldClb* e = bench.e;
    const M3 soft{{{1.05, 0.03, -0.02}, {0.01, 0.97, 0.04}, {-0.03, 0.02, 1.02}}};
    const V3 hard{1200.0, -800.0, 350.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            e->Tm_c(i, j) = soft[i][j];
    for (int i = 0; i < 3; ++i)
        e->Hm0(i, 0) = hard[i];
    e->fitSucceeded = 1;
    const double modules[3] = {50000.0, 50040.0, 49980.0};
    const V3 directions[3] = {{0.6, 0.0, 0.8}, {0.0, -0.6, 0.8}, {0.48, 0.6, -0.64}};
    QList<double> pitch, roll;
    QList<std::array<double, 3>> quadrant;
    for (int k = 0; k < 3; ++k) {
        const V3 f{modules[k] * directions[k][0], modules[k] * directions[k][1], modules[k] * directions[k][2]};
        const V3 m = mul(inv(soft), f);
        e->selectedMagX << m[0] + hard[0];
        e->selectedMagY << m[1] + hard[1];
        e->selectedMagZ << m[2] + hard[2];
        pitch << 0.6; // 34 degrees: no sample is level
        roll << -0.1;
        quadrant << std::array<double, 3>{f[0], f[1], f[2]};
    }
    e->accuracyKnown = 0;
    e->calculate3DAccuracy(pitch, roll, quadrant);
    QVERIFY2(std::fabs(e->calibrationError - 30.0) < 1e-6, qPrintable(QString::number(e->calibrationError, 'g', 17)));
    QCOMPARE(e->accuracyKnown, quint8(0));
    QCOMPARE(e->accuracyCode, quint8(255));
    QCOMPARE(e->moduleErrorAfter.size(), qsizetype(3));
    QVERIFY(std::fabs(e->moduleErrorAfter[1] - 100.0 / 3.0) < 1e-6);
}

void TestMagFits::conditionOfTheScaledDesign()
{
    // Two columns at 45 degrees, of lengths 3 and 0.002: scaled to unit length, their singular
    // values are sqrt(1 +- cos 45), so the condition number is sqrt((1 + c) / (1 - c)) = 1 + sqrt 2.
    magfit::LeastSquares ls(3, 2);
    const double rows[3][2] = {{3.0, 0.002 / std::sqrt(2.0)}, {0.0, 0.002 / std::sqrt(2.0)}, {0.0, 0.0}};
    for (int r = 0; r < 3; ++r) {
        ls.row(r)[0] = rows[r][0];
        ls.row(r)[1] = rows[r][1];
        ls.rhs(r) = 1.0;
    }
    ls.solve();
    QVERIFY2(std::fabs(ls.condition() - (1.0 + std::sqrt(2.0))) < 1e-12, qPrintable(QString::number(ls.condition())));
    // The same from the normal matrix of the design.
    const double c = 0.002 / std::sqrt(2.0);
    const double gram[4] = {9.0, 3.0 * c, 3.0 * c, 2.0 * c * c};
    QVERIFY(std::fabs(magfit::gramCondition(2, gram) - (1.0 + std::sqrt(2.0))) < 1e-9);
    // Orthogonal columns of any length: 1. Dependent columns: no solution, no finite condition.
    const double orthogonal[9] = {4.0, 0, 0, 0, 1e-6, 0, 0, 0, 25.0};
    QVERIFY(std::fabs(magfit::gramCondition(3, orthogonal) - 1.0) < 1e-12);
    const double dependent[4] = {1.0, 2.0, 2.0, 4.0};
    QVERIFY(std::isinf(magfit::gramCondition(2, dependent)));
    magfit::LeastSquares flat(4, 2);
    for (int r = 0; r < 4; ++r) {
        flat.row(r)[0] = r + 1.0;
        flat.row(r)[1] = 2.0 * (r + 1.0);
    }
    flat.solve();
    QVERIFY(std::isinf(flat.condition()));
}

// A level turn held by hand on a coarse sensor: its values on a 100 or 150 nT grid repeat where an
// axis turns back, and where the iron steps by a few steps of the grid while an axis moves slowly;
// neither is a stuck axis, and no sample is left out. Beside them, an axis stuck for five samples
// in the middle of the turn (at the value it read before), on the grid and off it: no other sample
// is left out, and those are where the axis held a value 600 nT or more from what it would have
// read while another axis moved 600 nT or more (less is within a few steps of the grid). Over 20
// draws each; the generator knows which samples it spoilt.
void TestMagFits::levelTurnOnAGridKeepsItsRepeatedValues_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("grid");
    QTest::addColumn<double>("step"); // nT on each axis at the turn's middle, 0 for none
    QTest::addColumn<int>("stuckAxis"); // -1 for none
    QTest::addRow("10 s at 12 Hz on a 150 nT grid") << 120 << 150.0 << 0.0 << -1;
    QTest::addRow("10 s at 12 Hz on a 100 nT grid") << 120 << 100.0 << 0.0 << -1;
    QTest::addRow("35 s on a 100 nT grid, the iron stepping 420 nT") << 400 << 100.0 << 240.0 << -1;
    QTest::addRow("35 s on a 150 nT grid, the iron stepping 420 nT") << 400 << 150.0 << 240.0 << -1;
    QTest::addRow("10 s on a 150 nT grid, y stuck for 5 samples") << 120 << 150.0 << 0.0 << 1;
    QTest::addRow("10 s on a 150 nT grid, x stuck for 5 samples") << 120 << 150.0 << 0.0 << 0;
    QTest::addRow("10 s off any grid, y stuck for 5 samples") << 120 << 0.0 << 0.0 << 1;
}

void TestMagFits::levelTurnOnAGridKeepsItsRepeatedValues()
{
    QFETCH(int, samples);
    QFETCH(double, grid);
    QFETCH(double, step);
    QFETCH(int, stuckAxis);
    constexpr double kPi = 3.14159265358979323846;
    QStringList failures;
    for (int draw = 0; draw < 20; ++draw) {
        std::mt19937 rng(4099u + quint32(draw) * 7919u + quint32(samples) + quint32(grid) * 3u + quint32(stuckAxis + 1) * 11u);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::normal_distribution<double> noise(0.0, 10.0);
        const double start = 2 * kPi * unit(rng), wobble = 0.5 + 1.5 * unit(rng);
        const double phase1 = 2 * kPi * unit(rng), phase2 = 2 * kPi * unit(rng);
        const double h = 18000.0 + 4000.0 * unit(rng), z = -45000.0;
        QList<double> x, y, zs, pitch, roll;
        for (int i = 0; i < samples; ++i) {
            const double s = double(i) / samples, a = start + 2 * kPi * 372.0 / 360.0 * s;
            const double p = wobble * std::sin(2 * kPi * 2.0 * s + phase1), r = wobble * std::sin(2 * kPi * 2.7 * s + phase2);
            // The vertical axis sees the horizontal field through the lean; the iron a few per cent.
            const double stepped = i >= samples / 2 ? step : 0.0;
            double v[3] = {1200.0 + h * std::cos(a) + 0.03 * z * r * kPi / 180 + stepped * 0.625,
                           -800.0 - h * std::sin(a) + 0.02 * z * p * kPi / 180 - stepped * 0.4,
                           z + h * (std::cos(a) * p - std::sin(a) * r) * kPi / 180 + stepped * 1.5};
            for (double& c : v) {
                c += noise(rng);
                if (grid > 0.0)
                    c = std::round(c / grid) * grid;
            }
            x << v[0];
            y << v[1];
            zs << v[2];
            pitch << p;
            roll << r;
        }
        // Stuck in the middle at the value read just before.
        const int stuckFrom = samples / 2 - 2, stuckCount = stuckAxis >= 0 ? 5 : 0;
        QList<double>* axes[3] = {&x, &y, &zs};
        double stuckOff = 0.0, othersMoved = 0.0;
        for (int i = stuckFrom; i < stuckFrom + stuckCount; ++i) {
            stuckOff = std::max(stuckOff, std::fabs((*axes[stuckAxis])[i] - (*axes[stuckAxis])[stuckFrom - 1]));
            for (int k = 0; k < 3; ++k)
                if (k != stuckAxis)
                    othersMoved = std::max(othersMoved, std::fabs((*axes[k])[i] - (*axes[k])[stuckFrom - 1]));
            (*axes[stuckAxis])[i] = (*axes[stuckAxis])[stuckFrom - 1];
        }
        const magfit::SpoiltSamples out =
            magfit::spoiltSamples(magfit::RunSamples{x, y, zs, pitch, roll}, magfit::RunShape::LevelTurn, 0.0);
        QStringList wrong;
        for (int i = 0; i < samples; ++i) {
            const bool spoilt = i >= stuckFrom && i < stuckFrom + stuckCount;
            // (The sample the axis stuck at is a reading of its own, in the stretch by its value.)
            const bool held = stuckCount > 0 && i == stuckFrom - 1;
            if ((spoilt ? !out.out(i) && stuckOff >= 600.0 && othersMoved >= 600.0 : out.out(i) && !held))
                wrong << QStringLiteral("%1 %2").arg(i).arg(QLatin1String(spoilt ? "kept" : "left out"));
        }
        if (!wrong.isEmpty())
            failures << QStringLiteral("draw %1: %2").arg(draw).arg(wrong.join(QStringLiteral(", ")));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestMagFits)
#include "tst_magfits.moc"

void TestMagFits::streamedFitCarriesNoiseAsTheNormalMatrixDoes()
{
    // A design of columns of very different scale over several blocks of rows, given a few rows at
    // a time: the solution, residuals and spread of the stored solve, and U U^T the inverse of the
    // normal matrix A^T A worked out on its own.
    const int n = 1037, m = 6;
    std::vector<double> A(std::size_t(n) * m, 0.0), b(std::size_t(n), 0.0);
    quint32 seed = 12345;
    const auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (int i = 0; i < n; ++i) {
        const double t = 0.01 * i;
        const double row[m] = {1.0, std::cos(t), std::sin(t), 1e4 * std::cos(2 * t), 1e-3 * (i % 7), uniform()};
        for (int c = 0; c < m; ++c)
            A[std::size_t(i) * m + c] = row[c];
        b[std::size_t(i)] = 3.0 - 2.0 * row[1] + 0.5 * row[2] + 2e-4 * row[3] + 40.0 * row[4] + row[5] + 0.1 * uniform();
    }
    const auto rowsOf = [&](int first, int count, double* a, double* rhs) {
        std::copy(A.begin() + std::ptrdiff_t(first) * m, A.begin() + std::ptrdiff_t(first + count) * m, a);
        std::copy(b.begin() + first, b.begin() + first + count, rhs);
    };
    const magfit::StreamedFit fit = magfit::streamedLeastSquares(n, m, rowsOf);
    magfit::LeastSquares stored(n, m);
    for (int i = 0; i < n; ++i) {
        std::copy(A.begin() + std::ptrdiff_t(i) * m, A.begin() + std::ptrdiff_t(i + 1) * m, stored.row(i));
        stored.rhs(i) = b[std::size_t(i)];
    }
    const std::vector<double> x = stored.solve();
    QVERIFY(fit.fullRank && stored.fullRank());
    for (int c = 0; c < m; ++c)
        QVERIFY2(std::fabs(fit.x[c] - x[c]) <= 1e-10 * std::max(1.0, std::fabs(x[c])), qPrintable(QString::number(c)));
    QVERIFY(std::fabs(fit.spread - stored.residualSpread()) <= 1e-12 * stored.residualSpread());
    QCOMPARE(fit.residuals.size(), std::size_t(n));
    for (int i = 0; i < n; i += 97)
        QVERIFY(std::fabs(fit.residuals[std::size_t(i)] - stored.residuals()[std::size_t(i)]) <= 1e-9);

    std::vector<double> G(std::size_t(m) * m, 0.0);
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < m; ++c)
                G[std::size_t(r) * m + c] += A[std::size_t(i) * m + r] * A[std::size_t(i) * m + c];
    QCOMPARE(fit.noiseToSolution.size(), std::size_t(m) * m);
    std::vector<double> F(std::size_t(m) * m), inverse(std::size_t(m) * m);
    for (int j = 0; j < m; ++j) {
        std::vector<double> e(std::size_t(m), 0.0);
        e[std::size_t(j)] = 1.0;
        QVERIFY(magfit::solveLinearSystem(m, G.data(), e.data(), F.data(), inverse.data() + std::size_t(j) * m));
    }
    const auto U = [&](int r, int c) { return fit.noiseToSolution[std::size_t(r) * m + c]; };
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j) {
            double uut = 0.0;
            for (int l = 0; l < m; ++l)
                uut += U(k, l) * U(j, l);
            const double want = inverse[std::size_t(j) * m + k];
            const double scale = std::sqrt(inverse[std::size_t(k) * m + k] * inverse[std::size_t(j) * m + j]);
            QVERIFY2(std::fabs(uut - want) <= 1e-8 * scale,
                     qPrintable(QStringLiteral("(%1, %2): %3 against %4").arg(k).arg(j).arg(uut).arg(want)));
        }

    // Two equal columns: no solution, no noise carried.
    const magfit::StreamedFit flat = magfit::streamedLeastSquares(300, 2, [](int first, int count, double* a, double* rhs) {
        for (int i = 0; i < count; ++i) {
            a[2 * i] = first + i + 1.0;
            a[2 * i + 1] = 2.0 * (first + i + 1.0);
            rhs[i] = 1.0;
        }
    });
    QVERIFY(!flat.fullRank);
    QVERIFY(flat.noiseToSolution.empty());
}
