// The VG3D fit: soft and hard iron and a heading offset against the field model at the device's
// place and date, from tilted samples of the tests' own magnetometer model; the steps of the
// heading offset search on scripted increments; the symmetric solver.

#include "magcalbench.h"

#include "kernel/link/numeric.h"
#include "kernel/link/pgeomagmodel.h"
#include "magcal/lsqsolver.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace magtest;

namespace {

// The two off-diagonal halves differ (0.06 against -0.02), so a fit that could only return a
// symmetric matrix would miss the 1e-6 tolerance used below.
const M3 kSoftIron{{{1.04, 0.06, -0.03}, {-0.02, 0.96, 0.05}, {0.04, -0.01, 1.01}}};
const V3 kHardIron{1500.0, -650.0, 820.0};

// The device somewhere with a clear declination, mid-2018.
void placeDevice(PParam* d)
{
    auto& p = d->image.Params;
    p.Latitude = 59.5f;
    p.Longitude = 10.75f;
    p.Altitude = 150.0f;
    p.Mdec_date = 2018.5f;
}

// The field of the model there, east-north-up.
V3 modelFieldAt(const PParam* d)
{
    // The place comes from the same parameters the fit reads, so set them with placeDevice first.
    // The decimal year, 2018.5, has to become a calendar date because the model takes year, month
    // and day.
    const auto& p = d->image.Params;
    const QDate date = decimalYearToDate(p.Mdec_date);
    PGeoMagModel g(p.Latitude, p.Longitude, p.Altitude, date.year(), date.month(), date.day());
    g.calculate();
    // The model counts its vertical component positive downwards and the tests work east-north-up,
    // hence the swapped first two components and the minus sign.
    return V3{g.eastComponent(), g.northComponent(), -g.verticalComponent()};
}

// Samples made from this model carry a known answer: the fit should give back kSoftIron and
// kHardIron whether or not the mounting is tilted. The field must be in east, north, up order.
Model vg3dModel(const V3& field, bool tilted)
{
    Model m;
    m.M = kSoftIron;
    m.b = kHardIron;
    m.E = field[0];
    m.H = field[1];
    m.Z = field[2];
    if (tilted)
        m.A = mounting(15.0, -6.5, 4.25);
    return m;
}

// A step function that hands out scripted increments and counts its calls.
struct Script
{
    // Must hold at least one value: once the script runs out, the last increment is repeated for
    // each further call, which is how a search that never settles is played.
    QList<double> increments;
    QList<double> offsets;
    double operator()(double psi)
    {
        offsets << psi;
        // The offset has just been appended, so the first call reads increment 0.
        const qsizetype i = offsets.size() - 1;
        return i < increments.size() ? increments[i] : increments.last();
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus _data first
// to fill its rows, so the two names must be changed together.
class TestMagVG3D : public QObject
{
    Q_OBJECT
private slots:
    void recoversSoftAndHardIron_data();
    void recoversSoftAndHardIron();
    void headingOffsetIsSolvedFor();
    void unsolvableFitIsNotOffered_data();
    void unsolvableFitIsNotOffered();
    void twoTiltsDetermineTheOffset();
    void reportNamesTheModelField();

    void startingOffset_data();
    void startingOffset();
    void iterationStopsBelowOneMillionth_data();
    void iterationStopsBelowOneMillionth();
    void symmetricSolve_data();
    void symmetricSolve();
};

void TestMagVG3D::recoversSoftAndHardIron_data()
{
    QTest::addColumn<bool>("tilted");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("matrixTolerance");
    QTest::addColumn<double>("vectorTolerance");
    // The vector tolerance is the matrix tolerance scaled by a field of about 50000: 1e-6 * 50000
    // = 0.05.
    QTest::newRow("identity mounting") << false << 0.0 << 1e-6 << 1e-6 * 50000;
    QTest::newRow("tilted mounting") << true << 0.0 << 1e-6 << 1e-6 * 50000;
    QTest::newRow("seeded noise 30 nT") << true << 30.0 << 5e-3 << 60.0;
    // Records the device spoilt: a heading, a pitch and a magnetometer value that are not numbers.
    QTest::newRow("three samples not a number") << true << 0.0 << 1e-6 << 1e-6 * 50000;
}

void TestMagVG3D::recoversSoftAndHardIron()
{
    QFETCH(bool, tilted);
    QFETCH(double, noise);
    QFETCH(double, matrixTolerance);
    QFETCH(double, vectorTolerance);
    EngineBench bench(MagFieldClbVG3D);
    placeDevice(bench.k.deviceParam());
    const V3 field = modelFieldAt(bench.k.deviceParam());
    QVERIFY(std::fabs(field[0]) > 500.0); // a field with an east part
    const Model m = vg3dModel(field, tilted);
    bench.setModel(m);
    PMagFieldClb* e = bench.e;
    // Five stale values go in beforehand. The later check for exactly three shows that the fit
    // replaces the list instead of appending to it.
    e->modelField = {1, 2, 3, 4, 5};

    // The samples have to be damaged after they are fed and before the fit runs, so this row takes
    // the two steps separately instead of using bench.calculate.
    if (QByteArray(QTest::currentDataTag()) == "three samples not a number") {
        bench.feed(broadTilts(), 0, noise, 0.0, 0.0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const qsizetype n = e->runHeading.size();
        // The three bad values sit in three different samples and three different series. With n =
        // 1000 they would be at 200, 500 and 800.
        e->runHeading[n / 5] = nan;
        e->runPitch[n / 2] = nan;
        e->runMagY[n - n / 5] = nan;
        // The spy records only signals emitted after it is built, so it has to exist before
        // calculate is called.
        QSignalSpy spy(e, &PMagFieldClb::calculated);
        e->calculate();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.first().first().toBool());
    } else {
        QVERIFY(bench.calculate(broadTilts(), noise));
    }
    QCOMPARE(e->fitSucceeded, quint8(1));
    QVERIFY(e->statusWord & ACCEPT_REQUESTED);
    QVERIFY(e->statusWord & SUCCESS);
    QVERIFY(!(e->statusWord & NEXT_REQUESTED));
    QCOMPARE(e->modelField.size(), qsizetype(3));
    for (int i = 0; i < 3; ++i)
        QVERIFY(std::fabs(e->modelField[i] - field[i]) < 1e-9);
    QVERIFY2(relativeError(e->Tm_c, m.M) < matrixTolerance, qPrintable(QString::number(relativeError(e->Tm_c, m.M))));
    QVERIFY2(vectorError(e->Hm0, m.b) < vectorTolerance, qPrintable(QString::number(vectorError(e->Hm0, m.b))));
    QCOMPARE(e->samplePeriod, 0.01);
    // The level full turn at the end rates the heading.
    QCOMPARE(e->accuracyKnown, quint8(1));
    // With noise only the range of the accuracy code, 1 to 19, is checked. The exact figures below
    // hold for noise-free rows alone.
    if (noise > 0.0) {
        QVERIFY(e->accuracyCode >= 1 && e->accuracyCode < 20);
        return;
    }
    QCOMPARE(e->accuracyCode, quint8(1));
    QCOMPARE(e->angularAccuracy, 0.1);
    // One remaining error is expected per sample the fit used, not per sample fed.
    QCOMPARE(e->moduleErrorAfter.size(), qsizetype(e->usedSampleCount));
    for (double v : std::as_const(e->moduleErrorAfter))
        QVERIFY(std::fabs(v) < 1e-3);
    // Every sample of the run corrected onto the field's intensity.
    const qsizetype n = e->allPositionsSeries[5].size();
    QCOMPARE(n, e->allPositionsSeries[0].size());
    // The step of 97 spot-checks positions spread over the run, and the length of each corrected
    // vector is compared with the model's m.T().
    for (qsizetype i = 0; i < n; i += 97)
        QVERIFY(std::fabs(std::hypot(e->allPositionsSeries[5][i], e->allPositionsSeries[6][i],
                                     e->allPositionsSeries[7][i])
                          - m.T())
                < 1e-2);
}

void TestMagVG3D::headingOffsetIsSolvedFor()
{
    // The device stands 23.5 degrees further round than it reports: the fit finds the turn of
    // the field, -23.5 degrees, and the same soft and hard iron as without it.
    const double offset = 23.5;
    // Both benches get the same poses and the same model and differ only in the heading offset, so
    // any difference between the two results comes from that offset.
    EngineBench plain(MagFieldClbVG3D), turned(MagFieldClbVG3D);
    for (EngineBench* b : {&plain, &turned}) {
        placeDevice(b->k.deviceParam());
        b->setModel(vg3dModel(modelFieldAt(b->k.deviceParam()), true));
    }
    const std::vector<Pose> poses = broadTilts(1500, 0);
    plain.feed(poses);
    turned.feed(poses, 0, 0.0, offset);
    for (EngineBench* b : {&plain, &turned}) {
        QSignalSpy spy(b->e, &PMagFieldClb::calculated);
        b->e->calculate();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.first().first().toBool());
    }
    QVERIFY(relativeError(turned.e->Tm_c, kSoftIron) < 1e-6);
    QVERIFY(vectorError(turned.e->Hm0, kHardIron) < 1e-6 * 50000);
    for (int i = 0; i < 3; ++i) {
        // The two fits are compared element by element, at 1e-7, which is tighter than the check
        // of either against the true matrix.
        for (int j = 0; j < 3; ++j)
            QVERIFY(std::fabs(turned.e->Tm_c(i, j) - plain.e->Tm_c(i, j)) < 1e-7);
        QVERIFY(std::fabs(turned.e->Hm0(i, 0) - plain.e->Hm0(i, 0)) < 1e-3);
    }

    // At -23.5 degrees the step has nothing left to move; at 0 it moves by about that.
    PMagFieldClb::NormalSums S;
    PMagFieldClb::NormalTerms T;
    // The sums do not depend on the trial offset, so they are gathered once and serve both steps
    // below.
    turned.e->vg3dSums(&S, &T);
    // The step takes radians: -23.5 degrees is about -0.4102. It leaves its result in
    // normalSolution, where element 12 is the increment of the heading offset.
    turned.e->headingOffsetStep(-offset * Pi / 180, S, T);
    QVERIFY2(std::fabs(turned.e->normalSolution[12]) < 1e-9, qPrintable(QString::number(turned.e->normalSolution[12])));
    turned.e->headingOffsetStep(0.0, S, T);
    // From 0 the increment should be near -0.4102, so adding 0.4102 leaves a small remainder. One
    // step need not land exactly, hence the wide limit of 0.1.
    QVERIFY(std::fabs(turned.e->normalSolution[12] + offset * Pi / 180) < 0.1);
    // The symmetric normal matrix holds the sample count in its sums.
    QCOMPARE(T[0][12], double(turned.e->usedSampleCount));
    QCOMPARE(T[2][12], 0.0);
    // The matrix is stored by rows, 13 to a row, so these are elements (5, 12) and (12, 5). They
    // belong to the latest step, the one at 0.
    QCOMPARE(turned.e->normalMatrix[5 * 13 + 12], turned.e->normalMatrix[12 * 13 + 5]);
}

void TestMagVG3D::unsolvableFitIsNotOffered_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("magnetometer reads zero: no solution") << 0;
    QTest::newRow("place not a number: increments not finite") << 1;
    QTest::newRow("a level turn: no heading offset to find") << 2;
    QTest::newRow("turns at one tilt: no heading offset to find") << 3;
}

void TestMagVG3D::unsolvableFitIsNotOffered()
{
    QFETCH(int, fault);
    EngineBench bench(MagFieldClbVG3D);
    PParam* d = bench.k.deviceParam();
    placeDevice(d);
    bench.setModel(vg3dModel(modelFieldAt(d), false));
    PMagFieldClb* e = bench.e;
    if (fault == 0) {
        bench.feed({});
        // Heading covers 0 to 358.8 degrees while pitch and roll swing by 30 and 20, so the tilts
        // are varied enough and the zero field alone makes the fit fail.
        for (int i = 0; i < 300; ++i) {
            e->runHeading.append(grid(i * 1.2));
            e->runPitch.append(grid(30 * std::sin(i * 0.1)));
            e->runRoll.append(grid(20 * std::cos(i * 0.07)));
            e->runMagX.append(0.0);
            e->runMagY.append(0.0);
            e->runMagZ.append(0.0);
        }
        // The series were appended to directly, so the count has to be set by hand to match them.
        e->sampleCount = 300;
    } else if (fault == 1) {
        // The latitude is spoilt only after the bench's model was built from the good place. The
        // samples are therefore sound, and the failure arises in the fit's own field model.
        d->image.Params.Latitude = std::numeric_limits<float>::quiet_NaN();
        bench.feed(broadTilts(600, 0));
    } else if (fault == 2) {
        // At one constant tilt a heading offset acts like a fixed rotation of the measured field,
        // which the soft iron matrix can absorb. The offset and the matrix then cannot be told
        // apart.
        bench.feed(turn(720, 0.0, 0.0));
    } else {
        std::vector<Pose> poses = turn(360, 4.0, -3.0);
        // The second turn adds samples but no new tilt, so it must not make the fit solvable.
        const std::vector<Pose> again = turn(360, 4.0, -3.0, 0.5);
        poses.insert(poses.end(), again.begin(), again.end());
        bench.feed(poses);
    }
    QSignalSpy spy(e, &PMagFieldClb::calculated);
    e->calculate();
    // The signal is also expected on failure, once and carrying false, so a listener learns that
    // the calculation has ended.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toBool(), false);
    QCOMPARE(e->fitSucceeded, quint8(0));
    QVERIFY(!(e->statusWord & (ACCEPT_REQUESTED | SUCCESS)));
    // Nothing that could reach the device: the result is the one before the fit.
    QCOMPARE(e->Tm_c, PMatrix(3, 3).setIdentity());
    QCOMPARE(e->Hm0, PMatrix(3, 1));
}

void TestMagVG3D::twoTiltsDetermineTheOffset()
{
    // Turns at two tilts (10 and -5 degrees) suffice where one tilt does not.
    EngineBench bench(MagFieldClbVG3D);
    placeDevice(bench.k.deviceParam());
    const Model m = vg3dModel(modelFieldAt(bench.k.deviceParam()), false);
    bench.setModel(m);
    // The two turns lean in different directions. The matrix that would hide a heading offset at
    // one tilt does not fit the other, which pins the offset down.
    std::vector<Pose> poses = turn(720, 10.0, 0.0);
    const std::vector<Pose> second = turn(720, 0.0, -5.0);
    poses.insert(poses.end(), second.begin(), second.end());
    QVERIFY(bench.calculate(poses));
    QVERIFY(relativeError(bench.e->Tm_c, m.M) < 1e-6);
    QVERIFY(vectorError(bench.e->Hm0, m.b) < 1e-6 * 50000);
}

void TestMagVG3D::reportNamesTheModelField()
{
    EngineBench bench(MagFieldClbVG3D);
    placeDevice(bench.k.deviceParam());
    bench.setModel(vg3dModel(modelFieldAt(bench.k.deviceParam()), false));
    QVERIFY(bench.calculate(broadTilts(600, 0)));
    const QStringList lines = bench.e->reportLines();
    const int at = int(lines.indexOf("Current magnetic field:"));
    QVERIFY(at > 0);
    const PGeoMagModel& g = bench.e->geoMagModel;
    // The report lists north, east, down as the model gives them, unlike modelField in the fit,
    // which is east, north, up.
    QCOMPARE(lines[at + 2], QStringLiteral("    X = %1, Y = %2, Z = %3")
                                .arg(QString::number(g.northComponent(), 'f', 4),
                                     QString::number(g.eastComponent(), 'f', 4),
                                     QString::number(g.verticalComponent(), 'f', 4)));
    QVERIFY(g.verticalComponent() > 40000); // down positive, as the model gives it
    QCOMPARE(lines[at + 3], QString());
    QVERIFY(lines.contains("    HK = 0.0100"));
}

void TestMagVG3D::startingOffset_data()
{
    QTest::addColumn<QList<double>>("increments"); // at 0, pi/2, pi, -pi/2
    QTest::addColumn<double>("start");
    const double h = Pi / 2;
    // Averages two directions through their sines and cosines, so the result stays within -pi to
    // pi. In the first row, 1.3708 and -1.2708 give 0.05.
    auto mean = [](double a, double b) { return std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b)); };
    QTest::newRow("smallest tie: the earlier start") << QList<double>{0.1, -0.2, -0.2, 0.3} << mean(h - 0.2, -h + 0.3);
    QTest::newRow("largest tie: the earlier start") << QList<double>{0.3, -0.1, 0.3, 0.0} << mean(0.3, h - 0.1);
    // By size 0.1 would be the smallest. By sign it is -0.5, found at pi/2, and it is paired with
    // the largest, 0.4, found at -pi/2.
    QTest::newRow("signed: -0.5 is the smallest") << QList<double>{0.2, -0.5, 0.1, 0.4} << mean(h - 0.5, -h + 0.4);
    QTest::newRow("all equal: the first start") << QList<double>(4, 0.05) << 0.05;
    // Smallest and largest both fall on the start at 0, giving 0 + 4.0, which is wrapped to about
    // -2.2832.
    QTest::newRow("all equal, beyond pi") << QList<double>(4, 4.0) << 4.0 - 2 * Pi;
}

void TestMagVG3D::startingOffset()
{
    QFETCH(QList<double>, increments);
    QFETCH(double, start);
    Script s{increments, {}};
    // std::ref keeps the calls in this very object. A copy would take the recorded offsets with it
    // and leave s.offsets empty.
    const double got = PMagFieldClb::headingOffsetStart(std::ref(s));
    QCOMPARE(s.offsets, (QList<double>{0.0, Pi / 2, Pi, -Pi / 2}));
    QVERIFY2(std::fabs(got - start) < 1e-12, qPrintable(QString::number(got, 'g', 17)));
}

void TestMagVG3D::iterationStopsBelowOneMillionth_data()
{
    QTest::addColumn<QList<double>>("increments");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<int>("steps");
    // The limit is strict: 1e-6 itself is not below one millionth, so a third step is needed and
    // 9e-7 ends the search.
    QTest::newRow("1e-6 goes on, the next smaller one stops") << QList<double>{1e-3, 1e-6, 9e-7} << true << 3;
    QTest::newRow("a negative increment counts by its size") << QList<double>{-0.2, -5e-7} << true << 2;
    QTest::newRow("zero stops at once") << QList<double>{0.0} << true << 1;
    // The script repeats its last value, so the search runs until the step limit and reports that
    // it did not settle.
    QTest::newRow("never below: bounded") << QList<double>{1e-6} << false << PMagFieldClb::kMaxHeadingOffsetSteps;
    QTest::newRow("not a number") << QList<double>{0.1, std::nan("")} << false << 2;
    QTest::newRow("infinite") << QList<double>{std::numeric_limits<double>::infinity()} << false << 1;
}

void TestMagVG3D::iterationStopsBelowOneMillionth()
{
    QFETCH(QList<double>, increments);
    QFETCH(bool, settled);
    QFETCH(int, steps);
    Script s{increments, {}};
    double psi = 0.25;
    QCOMPARE(PMagFieldClb::refineHeadingOffset(&psi, std::ref(s)), settled);
    QCOMPARE(int(s.offsets.size()), steps);
    if (settled) {
        // The increment that ends the search is applied as well: in the first row 0.25 + 1e-3 +
        // 1e-6 + 9e-7 = 0.2510019.
        double want = 0.25;
        for (int i = 0; i < steps; ++i)
            want += increments[i];
        QCOMPARE(psi, want);
    }
}

void TestMagVG3D::symmetricSolve_data()
{
    QTest::addColumn<QList<double>>("matrix");
    QTest::addColumn<QList<double>>("want"); // empty: no solution
    QTest::newRow("positive definite") << QList<double>{4, 1, -2, 1, 3, 0.5, -2, 0.5, 6}
                                       << QList<double>{1.5, -2, 0.25};
    // The pivots are 1 and 1 - 2 * 2 = -3. A negative pivot is accepted, so the solver is not
    // limited to positive definite matrices.
    QTest::newRow("indefinite, non-zero pivots") << QList<double>{1, 2, 2, 1} << QList<double>{-3, 7};
    // This matrix does have an inverse. It is refused because the solver does not swap rows to get
    // past a zero pivot.
    QTest::newRow("zero first pivot: no exchange") << QList<double>{0, 1, 1, 0} << QList<double>{};
    QTest::newRow("all zero") << QList<double>(9, 0.0) << QList<double>{};
    QTest::newRow("pivot 1e-15 vanishes") << QList<double>{1e-15} << QList<double>{};
    // The limit for a vanishing pivot is not applied to its size: 1e-15 is refused, while the same
    // value with a minus sign is solved.
    QTest::newRow("pivot -1e-15 does not") << QList<double>{-1e-15} << QList<double>{2};
    QTest::newRow("pivot of the single 1e-15 does not") << QList<double>{double(1e-15f)} << QList<double>{-1};
}

void TestMagVG3D::symmetricSolve()
{
    QFETCH(QList<double>, matrix);
    QFETCH(QList<double>, want);
    // The rows give only the elements, so the order comes from their number: 9 gives 3, 4 gives 2,
    // 1 gives 1.
    const int n = int(std::lround(std::sqrt(double(matrix.size()))));
    // The right side from the wanted solution (or ones).
    QList<double> b(n, 1.0);
    if (!want.isEmpty()) {
        for (int i = 0; i < n; ++i) {
            b[i] = 0;
            for (int j = 0; j < n; ++j)
                b[i] += matrix[i * n + j] * want[j];
        }
    }
    // The 42 is a marker: if it is still there after a refused solve, the solver did not write to
    // x.
    QList<double> F(n * n, 0.0), x(n, 42.0);
    const bool ok = magfit::solveLinearSystem(n, matrix.constData(), b.constData(), F.data(), x.data());
    QCOMPARE(ok, !want.isEmpty());
    // The tolerance is relative for wanted values above 1 in size and absolute below, so that
    // small values do not demand impossible precision.
    for (int i = 0; i < n; ++i) {
        if (want.isEmpty())
            QCOMPARE(x[i], 42.0); // untouched
        else
            QVERIFY2(std::fabs(x[i] - want[i]) <= 1e-12 * std::max(1.0, std::fabs(want[i])),
                     qPrintable(QString::number(x[i])));
    }
    if (ok) {
        // F holds L below the diagonal and 1 / D on it: L D L^T is the matrix.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The sum ends at the smaller index because L is zero above its diagonal. L's own
                // diagonal of ones is not stored, and dividing by F's diagonal multiplies by D.
                // For the indefinite row, element (1, 1) is 2 * 2 * 1 + 1 * 1 * -3 = 1.
                double s = 0;
                for (int k = 0; k <= std::min(i, j); ++k) {
                    const double li = i == k ? 1.0 : F[i * n + k], lj = j == k ? 1.0 : F[j * n + k];
                    s += li * lj / F[k * n + k];
                }
                QVERIFY(std::fabs(s - matrix[i * n + j]) <= 1e-12 * std::max(1.0, std::fabs(matrix[i * n + j])));
            }
    }
}

// Runs the tests with a core application and no display. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMagVG3D)
#include "tst_magvg3d.moc"
