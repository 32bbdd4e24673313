// The evaluation of one device of the angle test: errors against the checking points, the
// reference attitude from the calibrated sensors (temperature models, misalignment, base tilt),
// the result texts, and the entries it must leave alone.

#include "plugins/accuracy/accuracyeval.h"

#include <QTest>

#include <cmath>
#include <memory>

using accuracy::EvaluateAccuracy;
using accuracy::TAccuracyInputs;
using accuracy::TAccuracyResult;
using accuracy::TAnglesTables;

namespace {

// Checks EvaluateAccuracy on hand-made tables for one device. A test fills TAnglesTables through
// measure, adjusts the neutral inputs of plainDevice, evaluates, and compares with values worked
// out by hand. Results come back in two places: the chart series and texts in the returned
// TAccuracyResult, and the reference angles that the evaluation writes into the tables passed to
// it. Each test builds its own tables and inputs, so nothing carries over from one test or data
// row to the next.
constexpr int D = 2; // the evaluated device: not device 0, so that a wrong index shows

// Builds the list of checking points, filled up with empty strings to 16 entries. The first empty
// entry ends the points in use, so the 13 angles of plainDevice give NumOfPoints 13.
QStringList points(std::initializer_list<const char*> list)
{
    QStringList p;
    for (const char* s : list)
        p << QString::fromLatin1(s);
    while (p.size() < 16)
        p << QString();
    return p;
}

// A device whose sensors need no correction: unit matrices and scales, no biases or slopes.
TAccuracyInputs plainDevice(int setPoint)
{
    // With these values the calibration passes raw sensor values through unchanged, so a test can
    // give accelerations and fields directly and change only the parameter it is about.
    TAccuracyInputs in;
    in.ProgSetPoint = setPoint;
    in.Points = points({"0", "30", "60", "90", "120", "150", "180", "210", "240", "270", "300", "330", "360"});
    auto& p = in.PrmData.Params;
    for (int i = 0; i < 3; ++i) {
        p.K_cp[i][i] = p.M_cp[i][i] = p.Tm_c[i][i] = 1.0f;
        p.K_cm0[i] = p.M_cm0[i] = 1.0f;
    }
    in.TemperatureChannel = 5;
    return in;
}

// One stored position. The defaults describe a level device with heading 0: gravity along z, field
// along y. The z part of the field, 0.5, influences the heading only once the device is tilted.
struct Measured
{
    float angles[3] = {0, 0, 0};
    float acc[3] = {0, 0, 1};
    float mag[3] = {0, 1, 0.5f};
    float temps[9] = {};
};

// Stores a measured position q at temperature point t of device D and logs it.
void measure(TAnglesTables& tables, int q, int t, const Measured& m)
{
    for (int k = 0; k < 3; ++k) {
        // The same angles go into rows 0 to 2 and rows 3 to 5, which is why the own-angles test
        // expects the same error in Chart1 and Chart6.
        tables.TrevantData[k][q][t][D] = tables.TrevantData[k + 3][q][t][D] = m.angles[k];
        tables.TrevantData[9 + k][q][t][D] = m.acc[k];
        tables.TrevantData[12 + k][q][t][D] = m.mag[k];
    }
    for (int c = 0; c < 9; ++c)
        tables.TrevantData[15 + c][q][t][D] = m.temps[c];
    // A result counts only with its marks: the position done at this temperature point, the
    // device's own mark, and the position in the log. Logging the same position again for another
    // temperature point still gives one point per series.
    tables.AnglesDone[q][t] = true;
    tables.DeviceDone[q][t][D] = true;
    tables.logPosition(q);
}

// The code holds the source of the reference correction in its first digit, then two digits of
// tilter and two of position: 20903 is automatic, tilter 9, position 3. A leading 3 takes the
// typed angles; with 10101 the device's own angles are judged unless Coils is set.
std::unique_ptr<TAnglesTables> tablesWithCode(qint32 code)
{
    auto tables = std::make_unique<TAnglesTables>();
    tables->ValueCanter[D] = code;
    return tables;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data supplies; the
// slots without such a partner run once.
class TstAccuracyEval : public QObject
{
    Q_OBJECT
private slots:
    void ownAnglesGiveTheErrorAgainstTheNominalAngle_data();
    void ownAnglesGiveTheErrorAgainstTheNominalAngle();
    void headingOfALevelDevice_data();
    void headingOfALevelDevice();
    void rollFromTheAccelerations_data();
    void rollFromTheAccelerations();
    void referenceCorrectionTurnsTheDevice_data();
    void referenceCorrectionTurnsTheDevice();
    void temperatureModels_data();
    void temperatureModels();
    void resultTexts_data();
    void resultTexts();
    void withoutTermoAccuracyOnlyTheFirstTemperaturePointCounts();
    void headingWithoutInclinationUsesTheFirstLoggedTilt();
    void temperatureChartUsesTheChosenChannel_data();
    void temperatureChartUsesTheChosenChannel();
    void zeroDenominatorGivesNoReference();
    void loggedPositionBeyondThePointsIsSkipped();
    void positionWithoutTheDevicesOwnResultsIsNotPlotted();
    void calibrationAndCorrectionGiveTheReference_data();
    void calibrationAndCorrectionGiveTheReference();
    void seriesRunInAscendingPoints();
};

void TstAccuracyEval::ownAnglesGiveTheErrorAgainstTheNominalAngle_data()
{
    // setPoint chooses the tested angle: 1 heading, 2 pitch, 3 roll. The position is an index into
    // the points, so position 7 stands for 210 degrees. NaN in page2 means that Chart5 must stay
    // empty.
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<int>("position");
    QTest::addColumn<float>("heading");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("roll");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("error");
    QTest::addColumn<double>("page1"); // Chart4
    QTest::addColumn<double>("page2"); // Chart5, heading test only

    // In the heading test Chart4 shows the pitch and Chart5 the roll, both as measured.
    QTest::newRow("heading 30.05 at 30") << 1 << 1 << 30.05f << 1.5f << -2.5f << 30.0 << 0.05 << 1.5 << -2.5;
    // 359.9 - 0 is wrapped by a full turn to -0.1.
    QTest::newRow("heading 359.9 at 0") << 1 << 0 << 359.9f << 0.f << 0.f << 0.0 << -0.1 << 0.0 << 0.0;
    // The point 360 keeps its own place on the x axis although it is the same direction as 0; 0.1
    // - 360 = -359.9 becomes 0.1.
    QTest::newRow("heading 0.1 at 360") << 1 << 12 << 0.1f << 0.f << 0.f << 360.0 << 0.1 << 0.0 << 0.0;
    // Upside down: the error's sign turns, and the roll is shown about 180.
    QTest::newRow("pitch -29.98 at 210") << 2 << 7 << 0.f << -29.98f << 0.1f << 210.0 << -0.02 << -179.9 << qQNaN();
    // Upright, the error is simply 29.9 - 30 = -0.1, and Chart4 shows the roll.
    QTest::newRow("pitch 29.9 at 30") << 2 << 1 << 0.f << 29.9f << 0.2f << 30.0 << -0.1 << 0.2 << qQNaN();
    // The point 270 corresponds to a roll of -90, so -89.9 is 0.1 too much; Chart4 now shows the
    // pitch.
    QTest::newRow("roll -89.9 at 270") << 3 << 9 << 0.f << 0.3f << -89.9f << 270.0 << 0.1 << 0.3 << qQNaN();
    // Either side of the half turn must compare as neighbours: -179.8 - 180 = -359.8, which wraps
    // to 0.2.
    QTest::newRow("roll -179.8 at 180") << 3 << 6 << 0.f << 0.f << -179.8f << 180.0 << 0.2 << 0.0 << qQNaN();
}

void TstAccuracyEval::ownAnglesGiveTheErrorAgainstTheNominalAngle()
{
    QFETCH(int, setPoint);
    QFETCH(int, position);
    QFETCH(float, heading);
    QFETCH(float, pitch);
    QFETCH(float, roll);
    QFETCH(double, x);
    QFETCH(double, error);
    QFETCH(double, page1);
    QFETCH(double, page2);

    auto tables = tablesWithCode(10101);
    Measured m;
    m.angles[0] = heading;
    m.angles[1] = pitch;
    m.angles[2] = roll;
    measure(*tables, position, 0, m);
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, plainDevice(setPoint));

    QCOMPARE(r.NumOfPoints, 13);
    QCOMPARE(r.Chart1[0].size(), 1);
    QCOMPARE(r.Chart1[0][0].x(), x);
    QVERIFY2(std::fabs(r.Chart1[0][0].y() - error) < 1e-4, qPrintable(QString::number(r.Chart1[0][0].y())));
    QVERIFY(std::fabs(r.Chart6[0][0].y() - error) < 1e-4);
    QVERIFY2(std::fabs(r.Chart4[0][0].y() - page1) < 1e-4, qPrintable(QString::number(r.Chart4[0][0].y())));
    // NaN has to be picked out first, since a comparison with it is false and would fail the
    // tolerance check below.
    if (std::isnan(page2)) {
        QVERIFY(r.Chart5[0].isEmpty());
    } else {
        QCOMPARE(r.Chart5[0].size(), 1);
        QVERIFY(std::fabs(r.Chart5[0][0].y() - page2) < 1e-4);
    }
    // Only temperature point 0 was measured, so the other three series have nothing to show.
    for (int t = 1; t < 4; ++t)
        QVERIFY(r.Chart1[t].isEmpty());
}

void TstAccuracyEval::headingOfALevelDevice_data()
{
    QTest::addColumn<float>("mx");
    QTest::addColumn<float>("my");
    QTest::addColumn<double>("heading");

    QTest::newRow("north") << 0.f << 1.f << 0.0;
    QTest::newRow("east") << -1.f << 0.f << 90.0;
    QTest::newRow("south") << 0.f << -1.f << 180.0;
    QTest::newRow("west") << 1.f << 0.f << 270.0;
    // The heading is atan2(-mx, my) brought into 0 to 360: atan2(-1, 1) is -45, which becomes 315.
    QTest::newRow("north-west, never negative") << 1.f << 1.f << 315.0;
}

void TstAccuracyEval::headingOfALevelDevice()
{
    QFETCH(float, mx);
    QFETCH(float, my);
    QFETCH(double, heading);

    // The coil controller: the sensors give the reference even without a tilter.
    auto tables = tablesWithCode(10101);
    Measured m;
    m.mag[0] = mx;
    m.mag[1] = my;
    // Position 3 is the checking point 90, from which the error below is counted.
    measure(*tables, 3, 0, m);
    TAccuracyInputs in = plainDevice(1);
    in.Coils = true;
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);

    // The reference is read from the tables, indexed by angle, position and device; the evaluation
    // fills it in.
    QVERIFY2(std::fabs(tables->AnglesCorrTilter[0][3][D] - heading) < 1e-4,
             qPrintable(QString::number(tables->AnglesCorrTilter[0][3][D])));
    QCOMPARE(tables->AnglesCorrTilter[1][3][D], 0.0f);
    QCOMPARE(tables->AnglesCorrTilter[2][3][D], 0.0f);
    // The error is wrapped only above 180: west gives 270 - 90 = 180 and stays, north-west gives
    // 315 - 90 = 225 and becomes -135.
    double err = heading - 90;
    if (err > 180)
        err -= 360;
    QVERIFY(std::fabs(r.Chart1[0][0].y() - err) < 1e-4);
}

void TstAccuracyEval::rollFromTheAccelerations_data()
{
    QTest::addColumn<float>("ax");
    QTest::addColumn<float>("ay");
    QTest::addColumn<float>("az");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("roll");

    QTest::newRow("level") << 0.f << 0.f << 1.f << 0.0 << 0.0;
    // The formula alone would give atan2(-0.0005, 0.0005) = -45, but accelerations this small
    // carry no usable direction and the roll is set to 0. The next row, four times larger, does
    // get its -45.
    QTest::newRow("on its side below the threshold") << 0.0005f << 0.f << 0.0005f << 0.0 << 0.0;
    QTest::newRow("just above the threshold") << 0.002f << 0.f << 0.002f << 0.0 << -45.0;
    // The roll is atan2(-ax, az), so a negative x gives a positive angle: atan2(1, 0) = 90.
    QTest::newRow("right wing down") << -1.f << 0.f << 0.f << 0.0 << 90.0;
    QTest::newRow("left wing down") << 1.f << 0.f << 0.f << 0.0 << -90.0;
    // Close to upside down the sign of x decides between the two ends of the range: atan2(0.1, -1)
    // = 180 - 5.71, while the next row gives the same angle negative.
    QTest::newRow("upside down, x negative") << -0.1f << 0.f << -1.f << 0.0 << 180.0 - 5.7105931;
    QTest::newRow("upside down, x positive") << 0.1f << 0.f << -1.f << 0.0 << -180.0 + 5.7105931;
    // The pitch is asin(ay / |a|), here asin(0.5) = 30, and the roll stays 0 because x is 0.
    QTest::newRow("nose up 30") << 0.f << 0.5f << 0.8660254f << 30.0 << 0.0;
}

void TstAccuracyEval::rollFromTheAccelerations()
{
    QFETCH(float, ax);
    QFETCH(float, ay);
    QFETCH(float, az);
    QFETCH(double, pitch);
    QFETCH(double, roll);

    auto tables = tablesWithCode(10101);
    Measured m;
    m.acc[0] = ax;
    m.acc[1] = ay;
    m.acc[2] = az;
    measure(*tables, 0, 0, m);
    TAccuracyInputs in = plainDevice(3);
    in.Coils = true;
    // The returned result is not needed here; the call is made for the reference angles it stores
    // in the tables.
    EvaluateAccuracy(*tables, D, in);

    QVERIFY2(std::fabs(tables->AnglesCorrTilter[1][0][D] - pitch) < 1e-3,
             qPrintable(QString::number(tables->AnglesCorrTilter[1][0][D])));
    QVERIFY2(std::fabs(tables->AnglesCorrTilter[2][0][D] - roll) < 1e-3,
             qPrintable(QString::number(tables->AnglesCorrTilter[2][0][D])));
}

void TstAccuracyEval::referenceCorrectionTurnsTheDevice_data()
{
    QTest::addColumn<qint32>("code");
    QTest::addColumn<float>("manualPsi");
    QTest::addColumn<double>("heading");

    // Tilter 9 positions 3 and 4 are turned by 180 degrees.
    QTest::newRow("automatic, tilter 9 position 3") << 20903 << 0.f << 180.0;
    QTest::newRow("automatic, tilter 9 position 1") << 20901 << 0.f << 0.0;
    // The typed 90 degrees are stored in the tables all the same, yet a code starting with 2 takes
    // its correction from TilterAngles alone.
    QTest::newRow("automatic ignores typed angles") << 20901 << 90.f << 0.0;
    QTest::newRow("manual psi 90") << 30901 << 90.f << 90.0;
    // A negative turn comes out within 0 to 360: 0 - 30 becomes 330.
    QTest::newRow("manual psi -30") << 30101 << -30.f << 330.0;
}

void TstAccuracyEval::referenceCorrectionTurnsTheDevice()
{
    QFETCH(qint32, code);
    QFETCH(float, manualPsi);
    QFETCH(double, heading);

    auto tables = tablesWithCode(code);
    // Typed angles are kept per device, psi in row 0, and must be in place before the evaluation
    // reads them.
    tables->CanterAnglesText[0][D] = manualPsi;
    measure(*tables, 0, 0, Measured{});
    TAccuracyInputs in = plainDevice(1);
    // Stands in for the tilter table and returns psi, teta and gamma in degrees. Coils is not set
    // in this test: the codes starting with 2 or 3 are enough to get a reference from the sensors.
    in.TilterAngles = [](int tilter, int position) -> std::array<double, 3> {
        if (tilter == 9 && position >= 3)
            return {180.0, 0.0, 0.0};
        return {0.0, 0.0, 0.0};
    };
    EvaluateAccuracy(*tables, D, in);
    QVERIFY2(std::fabs(tables->AnglesCorrTilter[0][0][D] - heading) < 1e-3,
             qPrintable(QString::number(tables->AnglesCorrTilter[0][0][D])));
}

void TstAccuracyEval::temperatureModels_data()
{
    QTest::addColumn<int>("thermoCompType");
    QTest::addColumn<bool>("magnetometer");
    QTest::addColumn<float>("code"); // temperature code of the sensor's X channel; nominal 100
    QTest::addColumn<float>("raw");  // X output that the model turns into -1

    // Two slopes: at or above the nominal temperature bias 0.01 + 10 * 0.001 = 0.02 and scale
    // 1 / (1 + 10 * 1000e-6) = 1 / 1.01, so -0.99 gives (-0.99 - 0.02) / 1.01 = -1; below it
    // bias 0.01 - 10 * 0.002 = -0.01 and scale 1 / (1 - 10 * 2000e-6) = 1 / 0.98, so
    // (-0.99 + 0.01) / 0.98 = -1.
    QTest::newRow("two-slope accelerometer, above") << 0 << false << 110.f << -0.99f;
    QTest::newRow("two-slope accelerometer, below") << 0 << false << 90.f << -0.99f;
    QTest::newRow("two-slope magnetometer, above") << 0 << true << 110.f << -0.99f;
    QTest::newRow("two-slope magnetometer, below") << 0 << true << 90.f << -0.99f;
    // Polynomial, d = +10: bias 0.01 + 10 * 0.001 + 100 * 100e-6 = 0.03, divisor
    // 1 + 10 * 1000e-6 + 100 * 1e6 * 1e-12 = 1.0101, so (-0.9801 - 0.03) / 1.0101 = -1;
    // d = -10: bias 0.01 - 0.01 + 0.01 = 0.01, divisor 0.9901, (-0.9801 - 0.01) / 0.9901 = -1.
    QTest::newRow("polynomial accelerometer, above") << 1 << false << 110.f << -0.9801f;
    QTest::newRow("polynomial accelerometer, below") << 1 << false << 90.f << -0.9801f;
    QTest::newRow("polynomial magnetometer, above") << 1 << true << 110.f << -0.9801f;
    QTest::newRow("polynomial magnetometer, below") << 1 << true << 90.f << -0.9801f;
    // Codes are rounded halves to even before the difference: 109.5 gives 110.
    QTest::newRow("two-slope, code rounded") << 0 << false << 109.5f << -0.99f;
}

void TstAccuracyEval::temperatureModels()
{
    QFETCH(int, thermoCompType);
    QFETCH(bool, magnetometer);
    QFETCH(float, code);
    QFETCH(float, raw);

    TAccuracyInputs in = plainDevice(1);
    in.Coils = true;
    auto& p = in.PrmData.Params;
    // 0 selects the two-slope model and 1 the polynomial. The coefficients of both are filled in
    // below, so using the wrong model gives a different angle and fails the row.
    p.ThermoCompType = quint8(thermoCompType);
    p.T_Nominal_1_8[2] = 100; // channel 3, accelerometer X
    p.T_Nominal_1_8[5] = 100; // channel 6, magnetometer X
    p.Ua00[0] = p.Um00[0] = 0.01f;
    // Written field by field: the record is packed.
    p.aa1[0][0] = p.ma1[0][0] = 0.002f;
    // In the two-slope coefficients, index 0 serves codes below the nominal temperature and index
    // 1 codes at or above it. The values differ by a factor of two, so a swapped side shows.
    p.aa1[1][0] = p.ma1[1][0] = 0.001f;
    // The scale slopes are in millionths per code: 2000 means 0.002, or 2 percent over 10 codes.
    p.aa2[0][0] = p.ma2[0][0] = 2000.f;
    p.aa2[1][0] = p.ma2[1][0] = 1000.f;
    // In the polynomial coefficients, index 0 is the linear term and index 1 the quadratic one.
    // The quadratic bias counts in 1e-6, the linear scale in 1e-6 and the quadratic scale in
    // 1e-12.
    p.apoly1[0][0] = p.mpoly1[0][0] = 0.001f;
    p.apoly1[1][0] = p.mpoly1[1][0] = 100.f;
    p.apoly2[0][0] = p.mpoly2[0][0] = 1000.f;
    p.apoly2[1][0] = p.mpoly2[1][0] = 1e6f;
    // Hard iron and soft iron after the magnetometer's own calibration: 2 * (m + 0.5).
    p.Hm0[0] = -0.5f;
    p.Hm0[1] = 0.f;
    for (int i = 0; i < 3; ++i)
        p.Tm_c[i][i] = 2.f;

    auto tables = tablesWithCode(10101);
    Measured m;
    // Both sensors start at their nominal code, where the models add nothing but the constant
    // bias; afterwards only the sensor under test is moved away from it.
    m.temps[3] = 100;
    m.temps[6] = 100;
    if (magnetometer) {
        m.temps[6] = code;
        m.mag[0] = raw;  // 2 * (-1 + 0.5) = -1
        m.mag[1] = 0.5f; // 2 * 0.5 = 1
        m.acc[0] = 0.01f; // level after the accelerometer's bias
    } else {
        m.temps[3] = code;
        // A corrected x of -1 with z = 1 gives a roll of atan2(1, 1) = 45. The heading is not
        // checked in this case.
        m.acc[0] = raw;
        m.acc[2] = 1.f;
        m.mag[0] = 0.f;
    }
    measure(*tables, 0, 0, m);
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);

    // The nominal codes are stored from channel 1 on, so entry 2 of T_Nominal_1_8 turns up as
    // channel 3 and entry 5 as channel 6, the numbering that temps uses.
    QCOMPARE(r.Termonominal[3], qint16(100));
    QCOMPARE(r.Termonominal[6], qint16(100));
    if (magnetometer) // level, field (-1, 1): heading 45
        QVERIFY2(std::fabs(tables->AnglesCorrTilter[0][0][D] - 45.0) < 1e-3,
                 qPrintable(QString::number(tables->AnglesCorrTilter[0][0][D])));
    else // accelerations (-1, 0, 1): roll 45
        QVERIFY2(std::fabs(tables->AnglesCorrTilter[2][0][D] - 45.0) < 1e-3,
                 qPrintable(QString::number(tables->AnglesCorrTilter[2][0][D])));
}

void TstAccuracyEval::resultTexts_data()
{
    QTest::addColumn<QList<float>>("headings"); // at points 0, 30, 60, ...
    QTest::addColumn<QString>("minMax");
    QTest::addColumn<QString>("rms");

    // The errors are -0.12, 0.05 and 0.30. Half their span is 0.42 / 2 = 0.21, and the RMS is
    // sqrt((0.0144 + 0.0025 + 0.09) / 3) = 0.189, divided by the number of errors.
    QTest::newRow("three errors") << QList<float>{359.88f, 30.05f, 60.30f} << QStringLiteral(" -0.120..0.300 (+/-0.210)")
                                  << QStringLiteral(" 0.19");
    // Without any error the text is a fixed form with both signs written out, unlike a measured
    // error of zero, which reads 0.000..0.000.
    QTest::newRow("nothing measured") << QList<float>{} << QStringLiteral(" -0.000..+0.000 (+/-0.000)")
                                      << QStringLiteral(" 0.00");
    QTest::newRow("one error") << QList<float>{0.5f} << QStringLiteral(" 0.500..0.500 (+/-0.000)")
                               << QStringLiteral(" 0.50");
}

void TstAccuracyEval::resultTexts()
{
    QFETCH(QList<float>, headings);
    QFETCH(QString, minMax);
    QFETCH(QString, rms);

    auto tables = tablesWithCode(10101);
    // The list index is also the position, so entry q is compared with 30 * q degrees. An empty
    // list stores nothing and leaves the tables without results.
    for (int q = 0; q < headings.size(); ++q) {
        Measured m;
        m.angles[0] = headings[q];
        measure(*tables, q, 0, m);
    }
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, plainDevice(1));
    QCOMPARE(r.TrevantMinMax, minMax);
    QCOMPARE(r.TrevantRMS, rms);
}

void TstAccuracyEval::withoutTermoAccuracyOnlyTheFirstTemperaturePointCounts()
{
    auto tables = tablesWithCode(10101);
    Measured m;
    m.angles[0] = 30.1f;
    measure(*tables, 1, 0, m);
    m.angles[0] = 31.0f;
    // The second result, an error of 1.0, sits at temperature point 2 and leaves point 1 empty, so
    // a series that moved up to fill the gap would be noticed.
    measure(*tables, 1, 2, m);

    TAccuracyInputs in = plainDevice(1);
    TAccuracyResult r = EvaluateAccuracy(*tables, D, in);
    QCOMPARE(r.Chart1[0].size(), 1);
    QVERIFY(r.Chart1[2].isEmpty());
    QCOMPARE(r.TrevantRMS, QStringLiteral(" 0.10"));
    QCOMPARE(r.TrevantMinMax, QStringLiteral(" 0.100..0.100 (+/-0.000)"));

    // With it: each temperature point its series; min/max over all, RMS the largest.
    in.TermoAccuracy = true;
    // The same tables are evaluated again, so the earlier evaluation must not have changed what
    // was measured.
    r = EvaluateAccuracy(*tables, D, in);
    QCOMPARE(r.Chart1[0].size(), 1);
    QCOMPARE(r.Chart1[2].size(), 1);
    QVERIFY(std::fabs(r.Chart1[2][0].y() - 1.0) < 1e-4);
    QVERIFY(r.Chart1[1].isEmpty());
    // An RMS over both errors together would be sqrt((0.01 + 1) / 2) = 0.71; the expected 1.00 is
    // the larger of the two separate values 0.10 and 1.00. The span does cover both: (1.0 - 0.1) /
    // 2 = 0.45.
    QCOMPARE(r.TrevantRMS, QStringLiteral(" 1.00"));
    QCOMPARE(r.TrevantMinMax, QStringLiteral(" 0.100..1.000 (+/-0.450)"));
}

void TstAccuracyEval::headingWithoutInclinationUsesTheFirstLoggedTilt()
{
    auto tables = tablesWithCode(10101);
    Measured tilted; // roll 45
    tilted.acc[0] = -1.f;
    tilted.acc[2] = 1.f;
    // This position has to be logged first, because its tilt is the one applied to the later
    // positions in the values without inclination.
    measure(*tables, 0, 0, tilted);
    measure(*tables, 3, 0, Measured{}); // level, field (0, 1, 0.5)
    TAccuracyInputs in = plainDevice(1);
    in.Coils = true;
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);

    QVERIFY(std::fabs(tables->AnglesCorrTilter[0][3][D]) < 1e-4);
    // Levelled by roll 45: X = sin 45 * 0.5 = 0.35355, Y = 1, heading 360 - atan(0.35355).
    QVERIFY2(std::fabs(tables->AnglesCorrTilter_WoIncl[0][3][D] - 340.5288) < 1e-3,
             qPrintable(QString::number(tables->AnglesCorrTilter_WoIncl[0][3][D])));
    // Position 3 itself is level, so a roll of 45 here can only come from position 0.
    QVERIFY(std::fabs(tables->AnglesCorrTilter_WoIncl[2][3][D] - 45.0) < 1e-4);
    QVERIFY(std::fabs(tables->AnglesCorrTilter_WoIncl[1][3][D]) < 1e-4);
    // Position 3 is the checking point 90.
    QCOMPARE(r.Chart6[0].size(), 2);
    QCOMPARE(r.Chart6[0][1].x(), 90.0);
    // 340.5288 - 90 = 250.5288 lies above 180 and wraps to -109.4712. Chart1 uses the position's
    // own level attitude instead and shows 0 - 90 = -90.
    QVERIFY(std::fabs(r.Chart6[0][1].y() - (340.5288 - 90 - 360)) < 1e-3);
    QVERIFY(std::fabs(r.Chart1[0][1].y() - (-90.0)) < 1e-3);
}

void TstAccuracyEval::temperatureChartUsesTheChosenChannel_data()
{
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");

    // Magnetometer scale 0.5 and offset 3 in the heading test, accelerometer 0.25 and -1 else;
    // channel c holds the code 100 + c.
    QTest::newRow("heading, Mag X") << 1 << 6 << 0.5 * 106 + 3;
    // The tested angle picks the scale and offset, not the kind of channel: a gyro channel in the
    // heading test is still converted with the magnetometer's pair, 0.5 * 100 + 3 = 53.
    QTest::newRow("heading, Gyro X") << 1 << 0 << 0.5 * 100 + 3;
    QTest::newRow("pitch, Acc X") << 2 << 3 << 0.25 * 103 - 1;
    // The same rule the other way round: a magnetometer channel in the roll test uses the
    // accelerometer's pair, 0.25 * 108 - 1 = 26.
    QTest::newRow("roll, Mag Z") << 3 << 8 << 0.25 * 108 - 1;
}

void TstAccuracyEval::temperatureChartUsesTheChosenChannel()
{
    QFETCH(int, setPoint);
    QFETCH(int, channel);
    QFETCH(double, value);

    auto tables = tablesWithCode(10101);
    Measured m;
    // A different code in each channel makes reading the wrong one visible.
    for (int c = 0; c < 9; ++c)
        m.temps[c] = 100.f + c;
    measure(*tables, 2, 0, m);
    TAccuracyInputs in = plainDevice(setPoint);
    in.TemperatureChannel = channel;
    in.PrmData.Params.SFM = 0.5f;
    in.PrmData.Params.BiasM = 3.f;
    in.PrmData.Params.SFA = 0.25f;
    in.PrmData.Params.BiasA = -1.f;
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);
    // NumOfTD counts channels from 1, while TemperatureChannel counts from 0.
    QCOMPARE(r.NumOfTD, channel + 1);
    QCOMPARE(r.Chart2[0].size(), 1);
    QCOMPARE(r.Chart2[0][0], QPointF(60.0, value));
}

void TstAccuracyEval::zeroDenominatorGivesNoReference()
{
    TAccuracyInputs in = plainDevice(1);
    in.Coils = true;
    in.PrmData.Params.T_Nominal_1_8[2] = 100;
    // The scale slope is in millionths, so -100000 is -0.1 per code. Only the position at code 110
    // meets the zero divisor; at the nominal code 100 the divisor is 1.
    in.PrmData.Params.aa2[1][0] = -100000.f; // 1 + 10 * -0.1 = 0 at 10 codes above nominal

    auto tables = tablesWithCode(10101);
    Measured hot;
    hot.temps[3] = 110;
    measure(*tables, 1, 0, hot);
    Measured normal;
    normal.temps[3] = 100;
    measure(*tables, 2, 0, normal);
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);

    // The hot position disappears as a whole instead of leaving an infinite value in a chart.
    // Position 2 at point 60 remains, with heading 0 and therefore an error of -60.
    QCOMPARE(r.Chart1[0].size(), 1);
    QCOMPARE(r.Chart1[0][0].x(), 60.0);
    for (const QPointF& pt : r.Chart1[0] + r.Chart2[0] + r.Chart4[0] + r.Chart5[0] + r.Chart6[0])
        QVERIFY(std::isfinite(pt.y()));
    QCOMPARE(r.TrevantMinMax, QStringLiteral(" -60.000..-60.000 (+/-0.000)"));
}

void TstAccuracyEval::loggedPositionBeyondThePointsIsSkipped()
{
    // Point 3 was emptied after position 4 had been measured: only 3 points remain in use.
    TAccuracyInputs in = plainDevice(1);
    in.Coils = true;
    // The empty fourth entry ends the list, so the 120 behind it is out of use although position 4
    // has a logged result.
    in.Points = points({"0", "30", "60", "", "120"});
    auto tables = tablesWithCode(10101);
    measure(*tables, 0, 0, Measured{});
    Measured m;
    m.mag[0] = -1.f;
    m.mag[1] = 0.f;
    measure(*tables, 4, 0, m);
    // A recognisable value is put into the reference of the unused position; finding it unchanged
    // afterwards proves that the evaluation did not write there.
    tables->AnglesCorrTilter[0][4][D] = 123.f;
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);

    QCOMPARE(r.NumOfPoints, 3);
    QCOMPARE(tables->AnglesCorrTilter[0][4][D], 123.f);
    QVERIFY(std::fabs(tables->AnglesCorrTilter[0][0][D]) < 1e-4);
    // Nor is it plotted with the reference it had before: only point 0 (error 0) counts.
    for (const auto* chart : {&r.Chart1, &r.Chart2, &r.Chart4, &r.Chart5, &r.Chart6}) {
        QCOMPARE((*chart)[0].size(), 1);
        QCOMPARE((*chart)[0][0].x(), 0.0);
    }
    QCOMPARE(r.TrevantRMS, QStringLiteral(" 0.00"));
    // One measured error of exactly 0 is printed without signs, so this text also shows that a
    // point was counted.
    QCOMPARE(r.TrevantMinMax, QStringLiteral(" 0.000..0.000 (+/-0.000)"));
}

// A position measured for other devices, where this device's run failed, shows nothing of it.
void TstAccuracyEval::positionWithoutTheDevicesOwnResultsIsNotPlotted()
{
    auto tables = tablesWithCode(10101);
    Measured m;
    m.angles[0] = 30.2f;
    measure(*tables, 1, 0, m);
    m.angles[0] = 61.0f;
    measure(*tables, 2, 0, m);
    // Only the device's own mark is taken back. The position stays logged and done, and the 61.0
    // stays in the tables, as when the run succeeded for another device alone.
    tables->DeviceDone[2][0][D] = false; // position 2 done for device 0 only
    tables->DeviceDone[2][0][0] = true;
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, plainDevice(1));
    QCOMPARE(r.Chart1[0].size(), 1);
    QCOMPARE(r.Chart1[0][0].x(), 30.0);
    // If position 2 still counted with its error of 1.0, the RMS would be sqrt((0.04 + 1) / 2) =
    // 0.72.
    QCOMPARE(r.TrevantRMS, QStringLiteral(" 0.20"));

    // A device without any result of its own: the zero forms.
    tables->DeviceDone[1][0][D] = false;
    const TAccuracyResult none = EvaluateAccuracy(*tables, D, plainDevice(1));
    QVERIFY(none.Chart1[0].isEmpty());
    QCOMPARE(none.TrevantRMS, QStringLiteral(" 0.00"));
    QCOMPARE(none.TrevantMinMax, QStringLiteral(" -0.000..+0.000 (+/-0.000)"));
}

// A device with a full calibration (off-diagonal matrices, a different scale per axis, biases,
// soft and hard iron) and the reference corrections of all three angles. The expected angles are
// worked out from the algorithm's formulas step by step:
//   accelerometer: raw (60, -50, 280) - Ua00 (10, -20, 30) = (50, -30, 250); Ka[r][c] =
//     K_cp[r][c] * K_cm0[c], so A = (0.05 - 0.0012 - 0.01, 0.0005 - 0.0588 + 0.03,
//     -0.001 - 0.0006 + 1.05) = (0.0388, -0.0283, 1.0484);
//   magnetometer: raw (250, 380, -120) - Um00 (50, -40, 25) = (200, 420, -145);
//     m = Km x that = (0.4125, 1.1343, -0.45125); m - Hm0 = (0.3125, 1.1843, -0.65125);
//     G = Tm_c x that = (0.330593, 1.161796, -0.648387);
//   C = W(gamma) V(teta) U(psi); A' = C^T A, G' = C^T G; then pitch asin(ay'/|A'|), roll
//     atan2(-ax', az'), heading atan2(-X, Y) in [0, 360) of G' levelled by them.
//   psi 30, teta 20, gamma 10: C = [[0.823173, 0.543838, -0.163176], [-0.469846, 0.813798,
//     0.342020], [0.318796, -0.204874, 0.925417]], A' = (0.379461, -0.216720, 0.954196),
//     G' = (-0.480434, 1.258094, -0.256616).
//   psi -12, teta 5, gamma -8: C = [[0.966106, -0.217753, 0.138644], [0.207121, 0.974425,
//     0.087156], [-0.154076, -0.055486, 0.986500]], A' = (-0.129910, -0.094196, 1.037159),
//     G' = (0.659921, 1.096072, -0.492542).
void TstAccuracyEval::calibrationAndCorrectionGiveTheReference_data()
{
    // The three rows share one set of raw values and calibration and differ only in where the
    // correction comes from: none, the typed angles, or the tilter table.
    QTest::addColumn<qint32>("code");
    QTest::addColumn<bool>("coils");
    QTest::addColumn<QList<float>>("correction"); // psi, teta, gamma in degrees
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("roll");

    QTest::newRow("coil controller: the calibration alone")
        << 10101 << true << QList<float>{0, 0, 0} << 342.7933 << -1.5452 << -2.1195;
    QTest::newRow("manual psi 30, teta 20, gamma 10")
        << 30101 << false << QList<float>{30, 20, 10} << 17.0693 << -11.9172 << -21.6865;
    QTest::newRow("tilter 7 position 2: psi -12, teta 5, gamma -8")
        << 20702 << false << QList<float>{-12, 5, -8} << 330.2941 << -5.1494 << 7.1394;
}

void TstAccuracyEval::calibrationAndCorrectionGiveTheReference()
{
    QFETCH(qint32, code);
    QFETCH(bool, coils);
    QFETCH(QList<float>, correction);
    QFETCH(double, heading);
    QFETCH(double, pitch);
    QFETCH(double, roll);

    TAccuracyInputs in = plainDevice(1);
    in.Coils = coils;
    auto& p = in.PrmData.Params;
    // The matrices are deliberately not symmetric, and the scales differ per axis, so exchanged
    // rows and columns or a scale taken from the wrong axis lead to other angles.
    const float kcp[3][3] = {{1.0f, 0.02f, -0.01f}, {0.01f, 0.98f, 0.03f}, {-0.02f, 0.01f, 1.05f}};
    const float mcp[3][3] = {{0.9f, 0.05f, 0.0f}, {-0.03f, 1.1f, 0.02f}, {0.01f, -0.04f, 0.95f}};
    const float tmc[3][3] = {{1.02f, 0.01f, 0.0f}, {0.0f, 0.97f, -0.02f}, {0.03f, 0.0f, 1.01f}};
    const float kcm0[3] = {0.001f, 0.002f, 0.004f};
    const float mcm0[3] = {0.002f, 0.0025f, 0.003f};
    const float ua00[3] = {10, -20, 30};
    const float um00[3] = {50, -40, 25};
    const float hm0[3] = {0.1f, -0.05f, 0.2f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p.K_cp[i][j] = kcp[i][j];
            p.M_cp[i][j] = mcp[i][j];
            p.Tm_c[i][j] = tmc[i][j];
        }
        p.K_cm0[i] = kcm0[i];
        p.M_cm0[i] = mcm0[i];
        p.Ua00[i] = ua00[i];
        p.Um00[i] = um00[i];
        p.Hm0[i] = hm0[i];
    }
    // Only tilter 7 at position 2 has a correction; a code taken apart wrongly gets zeros and
    // misses the expected angles.
    in.TilterAngles = [correction](int tilter, int position) -> std::array<double, 3> {
        if (tilter == 7 && position == 2)
            return {correction[0], correction[1], correction[2]};
        return {0.0, 0.0, 0.0};
    };

    auto tables = tablesWithCode(code);
    // Typed angles are stored only for a code starting with 3, so the tilter row can reach its
    // result through TilterAngles alone.
    if (code / 10000 == 3)
        for (int k = 0; k < 3; ++k)
            tables->CanterAnglesText[k][D] = correction[k];
    Measured m;
    const float acc[3] = {60, -50, 280};
    const float mag[3] = {250, 380, -120};
    for (int k = 0; k < 3; ++k) {
        m.acc[k] = acc[k];
        m.mag[k] = mag[k];
    }
    measure(*tables, 1, 0, m); // the checking point 30
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);

    const double got[3] = {tables->AnglesCorrTilter[0][1][D], tables->AnglesCorrTilter[1][1][D],
                           tables->AnglesCorrTilter[2][1][D]};
    const double expected[3] = {heading, pitch, roll};
    // The expected angles are rounded to four decimals and the tables hold floats, so the
    // tolerance is wider than in the simpler tests.
    for (int k = 0; k < 3; ++k)
        QVERIFY2(std::fabs(got[k] - expected[k]) < 2e-3,
                 qPrintable(QStringLiteral("angle %1: %2, expected %3").arg(k).arg(got[k], 0, 'f', 4).arg(expected[k])));
    // The heading error at point 30, within -180..180.
    double err = heading - 30.0;
    // For the coil row 342.7933 - 30 = 312.7933 becomes -47.2067; for the manual row 17.0693 - 30
    // = -12.9307 stays as it is.
    if (err > 180)
        err -= 360;
    QCOMPARE(r.Chart1[0].size(), 1);
    QVERIFY2(std::fabs(r.Chart1[0][0].y() - err) < 2e-3, qPrintable(QString::number(r.Chart1[0][0].y())));
}

void TstAccuracyEval::seriesRunInAscendingPoints()
{
    TAccuracyInputs in = plainDevice(1);
    // The points are out of order on purpose. Position q keeps its index in the tables, and only
    // the finished series are sorted by angle.
    in.Points = points({"90", "0", "45"});
    auto tables = tablesWithCode(10101);
    for (int q = 0; q < 3; ++q)
        measure(*tables, q, 0, Measured{});
    const TAccuracyResult r = EvaluateAccuracy(*tables, D, in);
    QVERIFY(r.Evaluated);
    for (const auto* chart : {&r.Chart1, &r.Chart2, &r.Chart4, &r.Chart5, &r.Chart6}) {
        QCOMPARE((*chart)[0].size(), 3);
        QCOMPARE((*chart)[0][0].x(), 0.0);
        QCOMPARE((*chart)[0][1].x(), 45.0);
        QCOMPARE((*chart)[0][2].x(), 90.0);
    }
    // The point 90 was measured first but is drawn last, and it must keep its own error: heading 0
    // - 90 = -90.
    QCOMPARE(r.Chart1[0][2].y(), -90.0);
}

// The evaluation needs no windows, so the test runs without a GUI application or a display. The
// moc output is included below because the class with Q_OBJECT is declared in a source file, not a
// header.
QTEST_GUILESS_MAIN(TstAccuracyEval)
#include "tst_accuracyeval.moc"
