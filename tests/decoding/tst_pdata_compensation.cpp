// Raw-sensor compensation and the angles from accelerometers and magnetometers on the data
// model's working record.

#include "pdatafixture.h"

#include "kernel/pbegset.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double G = 9.8106;
constexpr double RadToDeg = 180.0 / 3.141592653589793;

// The tolerance is relative for expected values above 1 in magnitude and absolute below that: an
// expected 200 allows 2e-7, an expected 0 allows 1e-9. NaN never passes.
bool near(double a, double b, double tol = 1e-9)
{
    return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b));
}

// A calibrated device: scale factors, zero offsets and thermal coefficients that would show in
// the result if the wrong row or a non-zero offset were used.
struct CompFixture : DataFixture
{
    // The values differ between axes, rows and sensor kinds, so mixing up an index changes a
    // result. Thermal words equal their nominals here, which makes the offsets 0, and a test moves
    // one of the two to bring the thermal terms in.
    CompFixture()
    {
        PParam &p = *param;
        auto &dev = p.image.Params;
        dev.SFG = 0.5f; dev.BiasG = 1.0f;
        dev.SFA = 0.25f; dev.BiasA = 2.0f;
        dev.SFM = 0.125f; dev.BiasM = -3.0f;
        // Must match the nominal array below: 800 for the first word and 808 to 864 in steps of 8
        // for the others.
        dev.T_Nominal_0 = 800;
        for (int k = 0; k < 8; ++k)
            dev.T_Nominal_1_8[k] = qint16(808 + 8 * k);
        for (int j = 0; j < 3; ++j) {
            p.gyroScaleFactor(j, 0) = 0.001 * (j + 1);
            p.accScaleFactor(j, 0) = 0.01 * (j + 1);
            p.magScaleFactor(j, 0) = 2.0 + j;
            p.accBias(j, 0) = 10.0 * (j + 1);
            p.magBias(j, 0) = -5.0 * (j + 1);
            // Row 0 serves negative offsets and row 1 the others, so the rows differ by 1 to tell
            // them apart.
            for (int r = 0; r < 2; ++r) {
                p.gyroBiasTemp(r, j) = 0.5 + r;
                p.accBiasTemp(r, j) = 0.25 + r;
                p.magBiasTemp(r, j) = 0.125 + r;
                p.gyroScaleTemp(r, j) = 100.0 + r;
                p.accScaleTemp(r, j) = 200.0 + r;
                p.magScaleTemp(r, j) = 300.0 + r;
            }
        }
        // With drift and Earth rate removed, the expected gyro values depend only on bias and
        // scale.
        p.gyroGDrift.setZero();
        p.earthRate.setZero();
        PBegsetRecord rec{};
        // These three values act as the gyro zero offsets, in raw counts, and the tests read them
        // back through curGyroBias.
        rec.Gyros[0] = 5.0f; rec.Gyros[1] = 6.0f; rec.Gyros[2] = 7.0f;
        data->begset()->update(rec);

        P_Data &c = cur();
        const int nominal[9] = {800, 808, 816, 824, 832, 840, 848, 856, 864};
        for (int k = 0; k < 9; ++k)
            c.thermoWords[k] = nominal[k];
        for (int j = 0; j < 3; ++j) {
            c.gyroRaw[j] = 1000 * (j + 1);
            c.accRaw[j] = 2000 * (j + 1);
            c.magRaw[j] = -300 * (j + 1);
        }
    }
};

} // namespace

class TestPDataCompensation : public QObject
{
    Q_OBJECT

private slots:
    void nominalWordsLeaveOnlyBiasesAndScaleFactors();
    void rowOfThePiecewiseModelFollowsTheOffsetSign_data();
    void rowOfThePiecewiseModelFollowsTheOffsetSign();
    void offsetsWrapInSixteenBits();
    void quadraticModel();
    void outputAxes_data();
    void outputAxes();
    void earthRateIsRemovedInTheRecordAttitude();
    void clearedParameterSetGivesFiniteZeros();
    void accMagAnglesRotateOnlyForImuAxes_data();
    void accMagAnglesRotateOnlyForImuAxes();
    void accMagAnglesOfDevicesWithoutMagnetometers();
};

void TestPDataCompensation::nominalWordsLeaveOnlyBiasesAndScaleFactors()
{
    CompFixture f;
    f.d().compensateRawSensors();
    const P_Data &c = f.cur();
    for (int j = 0; j < 3; ++j) {
        // The bias is subtracted in counts before scaling. For X this is 0.001 * (1000 - 5) =
        // 0.995 rad, or about 57.01 degrees.
        const double gyro = 0.001 * (j + 1) * (1000.0 * (j + 1) - (5.0 + j)) * RadToDeg;
        const double acc = 0.01 * (j + 1) * (2000.0 * (j + 1) - 10.0 * (j + 1)) / G;
        const double mag = (2.0 + j) * (-300.0 * (j + 1) + 5.0 * (j + 1));
        QVERIFY2(near(c.gyro[j], gyro), qPrintable(QString::number(c.gyro[j], 'g', 17)));
        QVERIFY(near(c.acc[j], acc));
        QVERIFY(near(c.mag[j], mag));
        // The fixture sets no rotation, so the intermediate magnetometer values must equal the
        // final one.
        QVERIFY(near(c.magScaled[j], mag));
        QVERIFY(near(c.magIronCorrected[j], mag));
        QVERIFY(near(c.magScaledOutputAxes[j], mag));
        QVERIFY(near(f.param->curGyroBias(j, 0), 5.0 + j));
        QVERIFY(near(f.param->curAccBias(j, 0), 10.0 * (j + 1)));
        QVERIFY(near(f.param->curMagScale(j, j), 2.0 + j));
    }
    // Thermal words come in threes, for gyros, accelerometers and magnetometers, each group with
    // its own scale and bias. The results are 401, 210 and 105.
    QCOMPARE(val(c.temperatures[0]), 800 * 0.5 + 1.0);
    QCOMPARE(val(c.temperatures[4]), 832 * 0.25 + 2.0);
    QCOMPARE(val(c.temperatures[8]), 864 * 0.125 - 3.0);
    QVERIFY(near(c.magAbs, std::sqrt(c.mag[0] * c.mag[0] + c.mag[1] * c.mag[1] + c.mag[2] * c.mag[2])));
}

void TestPDataCompensation::rowOfThePiecewiseModelFollowsTheOffsetSign_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("row");
    // Zero belongs to the non-negative side, so the boundary itself has to be tested.
    QTest::newRow("0 selects row 1") << 0 << 1;
    QTest::newRow("-1 selects row 0") << -1 << 0;
    QTest::newRow("+8 selects row 1") << 8 << 1;
    QTest::newRow("-8 selects row 0") << -8 << 0;
}

void TestPDataCompensation::rowOfThePiecewiseModelFollowsTheOffsetSign()
{
    QFETCH(int, offset);
    QFETCH(int, row);
    CompFixture f;
    // The row that must not be used holds NaN: it would poison the result.
    f.param->gyroBiasTemp(1 - row, 0) = NaN;
    // NaN shows up even at offset 0, because 0 * NaN is still NaN. Adding both rows with one
    // weighted by zero would therefore fail too.
    f.param->gyroScaleTemp(1 - row, 0) = NaN;
    f.param->gyroBiasTemp(row, 0) = 0.5;
    f.param->gyroScaleTemp(row, 0) = 100.0;
    // The offset is the word minus the nominal, so the nominal is moved the opposite way: for -8
    // it becomes 808.
    f.param->image.Params.T_Nominal_0 = qint16(800 - offset);   // word 800
    f.d().compensateRawSensors();
    // For +8 the bias is 5 + 4 = 9 and the scale factor is divided by 1.0008. Scale coefficients
    // count in millionths.
    const double bias = 5.0 + offset * 0.5;
    const double k = 0.001 / (1.0 + offset * 100.0 * 1e-6);
    QVERIFY(near(f.param->curGyroBias(0, 0), bias));
    QVERIFY2(near(f.cur().gyro[0], k * (1000.0 - bias) * RadToDeg),
             qPrintable(QString::number(f.cur().gyro[0], 'g', 17)));
}

void TestPDataCompensation::offsetsWrapInSixteenBits()
{
    CompFixture f;
    f.cur().thermoWords[0] = -32768;
    f.param->image.Params.T_Nominal_0 = 1;
    f.d().compensateRawSensors();
    // -32768 - 1 = -32769 wraps to +32767. The sign flips, so row 1 with its slope of 1.5 applies
    // and the bias becomes 49155.5.
    QVERIFY(near(f.param->curGyroBias(0, 0), 5.0 + 32767 * 1.5));   // row 1: 0.5 + 1
}

void TestPDataCompensation::quadraticModel()
{
    CompFixture f;
    // Switches from the two-row model to the polynomial one, whose row 0 holds the linear and row
    // 1 the quadratic coefficients.
    f.param->image.Params.ThermoCompType = 1;
    for (int j = 0; j < 3; ++j) {
        f.param->accBiasPoly(0, j) = 0.5;
        f.param->accBiasPoly(1, j) = 2000.0;
        f.param->accScalePoly(0, j) = 1000.0;
        f.param->accScalePoly(1, j) = 1e6;
    }
    f.cur().thermoWords[3] = 824 + 16;   // accelerometer X: offset 16
    f.d().compensateRawSensors();
    // 10 + 8 + 0.512 = 18.512. The quadratic bias coefficient is scaled by 1e-6.
    const double bias = 10.0 + 16 * 0.5 + 256 * 2000.0 * 1e-6;
    // The quadratic scale coefficient is scaled by 1e-12, so the divisor is 1 + 0.016 + 0.000256.
    const double k = 0.01 / (1.0 + 16 * 1000.0 * 1e-6 + 256 * 1e6 * 1e-12);
    QVERIFY(near(f.param->curAccBias(0, 0), bias));
    QVERIFY(near(f.cur().acc[0], k * (2000.0 - bias) / G));
    // The piecewise coefficients are not used.
    QVERIFY(near(f.param->curGyroBias(1, 0), 6.0));
}

void TestPDataCompensation::outputAxes_data()
{
    QTest::addColumn<int>("axes");
    QTest::addColumn<bool>("rotated");
    QTest::newRow("0: object axes") << 0 << true;
    QTest::newRow("1: sensor axes") << 1 << false;
    QTest::newRow("2: sensor axes as 1") << 2 << false;
}

void TestPDataCompensation::outputAxes()
{
    QFETCH(int, axes);
    QFETCH(bool, rotated);
    CompFixture f;
    f.param->image.Params.Sensors_output_axes = quint8(axes);
    // A quarter turn swaps the axes and flips one sign, so a missing, reversed or doubled rotation
    // changes the result.
    f.param->alignment = PMatrix::rotation(90, 0, 0);   // x' = -y, y' = x
    f.d().compensateRawSensors();
    const P_Data &c = f.cur();
    const double ax = 0.01 * (2000.0 - 10.0) / G, ay = 0.02 * (4000.0 - 20.0) / G;
    // mx is -590 and my is -1770, so the rotated X value is +1770 and cannot be confused with the
    // unrotated one.
    const double mx = 2.0 * (-300.0 + 5.0), my = 3.0 * (-600.0 + 10.0);
    if (rotated) {
        QVERIFY(near(c.acc[0], -ay, 1e-9));
        QVERIFY(near(c.acc[1], ax, 1e-9));
        QVERIFY(near(c.mag[0], -my, 1e-9));
    } else {
        QVERIFY(near(c.acc[0], ax, 1e-9));
        QVERIFY(near(c.acc[1], ay, 1e-9));
        QVERIFY(near(c.mag[0], mx, 1e-9));
    }
    // Always rotated, always in sensor axes:
    QVERIFY(near(c.magScaledOutputAxes[0], -my, 1e-9));
    // These two stay in sensor axes whatever the setting, so they are checked outside the
    // branches.
    QVERIFY(near(c.magScaled[0], mx, 1e-9));
    QVERIFY(near(c.magIronCorrected[0], mx, 1e-9));
}

void TestPDataCompensation::earthRateIsRemovedInTheRecordAttitude()
{
    CompFixture f;
    f.param->earthRate(1, 0) = 7.29e-5;
    f.d().compensateRawSensors();
    const double level = f.cur().gyro[1];
    // A second device without Earth rate is the reference, so the comparison isolates the one term
    // under test.
    CompFixture g;
    g.d().compensateRawSensors();
    QVERIFY(near(level, g.cur().gyro[1] - 7.29e-5 * RadToDeg, 1e-12));

    // Heading 90: the Earth rate along Y of the level frame turns onto the X axis.
    f.cur().heading = 90.0;
    // The second run starts from the raw counts again. Nothing accumulates, although the same
    // record is reused.
    f.d().compensateRawSensors();
    // At heading 90 the X axis points against the level frame's Y axis. The rate appears there as
    // negative, and removing it raises the value by about 0.00418 degrees per second.
    QVERIFY(near(f.cur().gyro[0], g.cur().gyro[0] + 7.29e-5 * RadToDeg, 1e-9));
    QVERIFY(near(f.cur().gyro[1], g.cur().gyro[1], 1e-9));
}

void TestPDataCompensation::clearedParameterSetGivesFiniteZeros()
{
    DataFixture f;
    f.param->clear();
    f.param->gyroScaleFactor(0, 0) = std::numeric_limits<double>::infinity();   // 1/0 of an empty set
    f.param->accScaleFactor(1, 0) = std::numeric_limits<double>::infinity();
    // With zeroed matrices an infinite scale factor would lead to infinity times 0, which is NaN.
    f.param->gyroMisalignment.setZero();
    f.param->accMisalignment.setZero();
    // The raw counts are nonzero on the two axes whose scale factors are infinite, so the infinity
    // is really exercised.
    f.cur().gyroRaw[0] = 100;
    f.cur().accRaw[1] = 100;
    f.d().compensateRawSensors();
    for (int j = 0; j < 3; ++j) {
        QVERIFY(std::isfinite(f.cur().gyro[j]));
        QVERIFY(std::isfinite(f.cur().acc[j]));
        QVERIFY(std::isfinite(f.cur().mag[j]));
    }
}

void TestPDataCompensation::accMagAnglesRotateOnlyForImuAxes_data()
{
    QTest::addColumn<int>("axes");
    QTest::addColumn<double>("roll");
    QTest::newRow("0: as stored") << 0 << 90.0;
    QTest::newRow("1: rotated into the object axes") << 1 << 0.0;
    // Here 2 behaves like 0, while in compensateRawSensors() it behaves like 1. The two tables
    // have to be kept apart when the setting is changed.
    QTest::newRow("2: as stored") << 2 << 90.0;
}

void TestPDataCompensation::accMagAnglesRotateOnlyForImuAxes()
{
    QFETCH(int, axes);
    QFETCH(double, roll);
    DataFixture f;
    f.param->image.Params.Sensors_output_axes = quint8(axes);
    // The stored X value of -1 becomes +1 on Z after the rotation, which is a level device and
    // gives roll 0 instead of 90.
    f.param->alignment = PMatrix::rotation(0, 0, 90);   // about Y: x' = z, z' = -x
    f.cur().acc[0] = -1.0;   // right side down as stored
    f.cur().mag[1] = 1.0;
    f.d().calcAccMagAngles();
    QVERIFY2(near(f.cur().accMagRoll, roll), qPrintable(QString::number(f.cur().accMagRoll, 'g', 17)));
}

void TestPDataCompensation::accMagAnglesOfDevicesWithoutMagnetometers()
{
    DataFixture f;
    f.param->image.Params.Mdec = 10.0f;
    f.cur().acc[2] = 1.0;
    f.cur().mag[0] = 1.0;   // heading 270 + 10
    f.d().calcAccMagAngles();
    QVERIFY(near(f.cur().accMagHeading, 280.0));
    // The heading of 280 from the previous call is still in the record, so these types must
    // overwrite it. The result is 0, without the declination of 10.
    for (quint8 type : {quint8(2), quint8(5)}) {
        f.param->image.Params.DeviceType = type;
        f.d().calcAccMagAngles();
        QCOMPARE(val(f.cur().accMagHeading), 0.0);
    }
}

QTEST_GUILESS_MAIN(TestPDataCompensation)
#include "tst_pdata_compensation.moc"
