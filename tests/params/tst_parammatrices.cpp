// The calibration matrices N_c, Q_c, M_c, the derived sensor matrices, the iron correction,
// the mounting rotation, the Earth rate and the geomagnetic field of a parameter set.

#include "kernel/link/pgeomagmodel.h"
#include "kernel/link/pmatrix.h"
#include "params/pparam.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Turns degrees into radians in the expected values, so those results come from this constant and
// not from the code under test.
constexpr double kDegToRad = 0.017453292519943295;

// The tolerance is absolute while |b| is at most 1 and relative above that: with the default 1e-9,
// an expected 0.12 may be off by 1e-9 and an expected 80 by 8e-8. A NaN on either side gives
// false, and so do two equal infinities, because their difference is NaN. Infinite elements are
// therefore checked with std::isinf.
bool near(double a, double b, double tol = 1e-9) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }

// Compares a matrix with its expected elements listed row by row, and logs the first mismatch. The
// list must not be longer than the matrix, because the element count is compared only after the
// loop has read the elements.
bool matrixNear(const PMatrix &m, std::initializer_list<double> rowMajor, double tol = 1e-9)
{
    int k = 0;
    for (double v : rowMajor) {
        // The index is split by the column count. Element 5 of a 3x3 matrix is (1,2), and in a 3x1
        // vector the column stays 0 and k is the row.
        const int r = k / m.cols();
        const int c = k % m.cols();
        if (!near(m(r, c), v, tol)) {
            qWarning("element (%d,%d) is %.12g, expected %.12g", r, c, m(r, c), v);
            return false;
        }
        ++k;
    }
    // A list that is too short also fails, without a warning, so a passing result covers the whole
    // matrix.
    return k == m.rows() * m.cols();
}

// Uses exact comparison, so it accepts only elements set to 1 and 0 or rounded to them. It says
// nothing about the dimensions; callers that care check those first.
bool isIdentity(const PMatrix &m)
{
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            if (m(i, j) != (i == j ? 1.0 : 0.0))
                return false;
    return true;
}

// Exact as well: -0.0 passes, because it compares equal to 0.0, while NaN and infinity fail.
bool isZero(const PMatrix &m)
{
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            if (m(i, j) != 0.0)
                return false;
    return true;
}

// Clears the bytes of the whole structure, so a field that a test does not set reads as 0.0f or
// integer 0.
TVEMParamPayload zeroMemory()
{
    TVEMParamPayload p;
    std::memset(&p, 0, sizeof p);
    return p;
}

// Writes a 3x3 identity of f32, row by row, to a (possibly unaligned) field.
void setIdentity(void *field)
{
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Copying bytes avoids a float pointer to an unaligned address. The target must have room for
    // nine f32, which is 36 bytes.
    std::memcpy(field, id, sizeof id);
}

// A device memory with plausible, non-trivial sensor calibration.
TVEMParamPayload calibratedMemory()
{
    TVEMParamPayload p = zeroMemory();
    // Near-identity with unit diagonal and unequal off-diagonal elements, so the matrix can be
    // inverted and a swap of rows and columns would change the result.
    const float rcp[3][3] = {{1.0f, 0.002f, -0.001f}, {0.0015f, 1.0f, 0.003f}, {-0.002f, 0.001f, 1.0f}};
    std::memcpy(p.R_cp, rcp, sizeof rcp);
    std::memcpy(p.K_cp, rcp, sizeof rcp);
    std::memcpy(p.M_cp, rcp, sizeof rcp);
    const float scales[3] = {0.0125f, 0.0131f, 0.0119f};
    std::memcpy(p.R_cm0, scales, sizeof scales);
    const float accScales[3] = {0.00049f, 0.00051f, 0.0005f};
    std::memcpy(p.K_cm0, accScales, sizeof accScales);
    const float magScales[3] = {1.2f, 0.9f, 1.05f};
    std::memcpy(p.M_cm0, magScales, sizeof magScales);
    const float bc[3][3] = {{0.5f, 0.1f, 0.0f}, {0.0f, -0.25f, 0.0f}, {0.2f, 0.0f, 1.0f}};
    std::memcpy(p.B_c, bc, sizeof bc);
    return p;
}
} // namespace

// Each test builds its own PParam and reaches the derived values by one of three routes: setParams
// from a device memory, deriveMatrices on an image filled by hand, or a scale matrix setter. The
// route decides what gets recomputed, so a test that fills N_c, Q_c or M_c directly must call
// deriveMatrices, since setParams would compute them again from the device fields.
class TestParamMatrices : public QObject
{
    Q_OBJECT

private slots:
    void newSetHasIdentityAndZeroMatrices();
    void zeroDevicePartGivesZeroCalibration();
    void calibrationMatricesFollowDeviceFields();
    void derivedMatricesFromRoundedCalibration();
    void temperatureTablesRoundedToSixDecimals();
    void scaleMatrixRoundTrip_data();
    void scaleMatrixRoundTrip();
    void gyroSetterKeepsGDriftConsistent();
    void matrixSetterLeavesOtherDerivedValues();
    void ironCorrectionSelection_data();
    void ironCorrectionSelection();
    void alignmentFromMountingAngles();
    void earthRateFromRoundedLatitude_data();
    void earthRateFromRoundedLatitude();
    void clearKeepsEarthRateAndField();
    void geomagneticFieldAtStoredPlaceAndDate();
};

void TestParamMatrices::newSetHasIdentityAndZeroMatrices()
{
    PParam set;
    for (const PMatrix *m : {&set.gyroMisalignment, &set.accMisalignment, &set.magMisalignment, &set.gyroGDrift,
                             &set.curGyroScale, &set.curAccScale, &set.curMagScale, &set.softIron, &set.alignment}) {
        QCOMPARE(m->rows(), 3);
        QCOMPARE(m->cols(), 3);
        QVERIFY(isIdentity(*m));
    }
    // The scale factors start at zero here, whereas a zero device memory passed through setParams
    // makes them infinite.
    for (const PMatrix *m : {&set.accBias, &set.magBias, &set.gyroScaleFactor, &set.accScaleFactor,
                             &set.magScaleFactor, &set.curGyroBias, &set.curAccBias, &set.curMagBias,
                             &set.hardIron, &set.earthRate}) {
        QCOMPARE(m->rows(), 3);
        QCOMPARE(m->cols(), 1);
        QVERIFY(isZero(*m));
    }
    for (const PMatrix *m : {&set.gyroBiasTemp, &set.gyroScaleTemp, &set.gyroBiasPoly, &set.gyroScalePoly,
                             &set.accBiasTemp, &set.accScaleTemp, &set.accBiasPoly, &set.accScalePoly,
                             &set.magBiasTemp, &set.magScaleTemp, &set.magBiasPoly, &set.magScalePoly}) {
        QCOMPARE(m->rows(), 2);
        QCOMPARE(m->cols(), 3);
        QVERIFY(isZero(*m));
    }
    QCOMPARE(set.ironCalibrated, quint8(0));
    QCOMPARE(set.geoT, 0.0);
}

void TestParamMatrices::zeroDevicePartGivesZeroCalibration()
{
    PParam set;
    set.setParams(zeroMemory());
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // QCOMPARE on floats is relative, so an expected 0.0f accepts nothing but zero. A
            // singular product of the device fields has to give a zero matrix, not leftovers of a
            // failed inversion.
            QCOMPARE(float(set.image.N_c[i][j]), 0.0f);
            QCOMPARE(float(set.image.Q_c[i][j]), 0.0f);
            QCOMPARE(float(set.image.M_c[i][j]), 0.0f);
        }
        // The scale factor is a constant divided by the diagonal element of the calibration
        // matrix, and that element is 0 here.
        QVERIFY(std::isinf(set.gyroScaleFactor(i, 0)));
        QVERIFY(std::isinf(set.accScaleFactor(i, 0)));
        QVERIFY(std::isinf(set.magScaleFactor(i, 0)));
    }
    QVERIFY(isZero(set.gyroMisalignment));
    QVERIFY(isZero(set.accMisalignment));
    QVERIFY(isZero(set.magMisalignment));
    QVERIFY(isZero(set.gyroGDrift));
    // The zero Tm_c of this memory is not taken as a correction, because it would wipe out the
    // magnetometer reading. The neutral identity stays instead.
    QVERIFY(isIdentity(set.softIron));
    QVERIFY(isZero(set.hardIron));
    QCOMPARE(set.ironCalibrated, quint8(0));
}

void TestParamMatrices::calibrationMatricesFollowDeviceFields()
{
    // R_cp x diag(R_cm0) = ((2, 2, 0), (0, 4, 0), (0, 0, 1)); its inverse is
    // ((0.5, -0.25, 0), (0, 0.25, 0), (0, 0, 1)).
    TVEMParamPayload p = zeroMemory();
    const float cp[3][3] = {{1.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    const float cm0[3] = {2.0f, 4.0f, 1.0f};
    std::memcpy(p.R_cp, cp, sizeof cp);
    std::memcpy(p.K_cp, cp, sizeof cp);
    std::memcpy(p.M_cp, cp, sizeof cp);
    std::memcpy(p.R_cm0, cm0, sizeof cm0);
    std::memcpy(p.K_cm0, cm0, sizeof cm0);
    std::memcpy(p.M_cm0, cm0, sizeof cm0);

    PParam set;
    set.setParams(p);
    // The three sensors share one inverse and differ only in the unit factor. For element (0,1),
    // N_c holds -0.25 x pi / 180 = -0.00436, Q_c holds -0.25 x 9.8106 = -2.45265 and M_c holds
    // -0.25.
    const double inv[9] = {0.5, -0.25, 0, 0, 0.25, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(float(set.image.N_c[k / 3][k % 3]), float(inv[k] * kDegToRad));
        QCOMPARE(float(set.image.Q_c[k / 3][k % 3]), float(inv[k] * 9.8106));
        QCOMPARE(float(set.image.M_c[k / 3][k % 3]), float(inv[k]));
    }
    // setParams must keep the device block byte for byte; rounding applies to the derived values
    // only.
    QCOMPARE(0, std::memcmp(&set.image.Params, &p, sizeof p));
}

void TestParamMatrices::derivedMatricesFromRoundedCalibration()
{
    PParam set;
    const float n[3][3] = {{2.0f, 2.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    std::memcpy(set.image.N_c, n, sizeof n);
    std::memcpy(set.image.Q_c, n, sizeof n);
    const float m[3][3] = {{4.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0000004f}};
    std::memcpy(set.image.M_c, m, sizeof m);
    setIdentity(&set.image.Params.B_c);
    set.image.Params.Ua00[1] = 1.2345678f;
    set.image.Params.Um00[2] = -0.0000004f;
    // Works from the image as it stands, so the matrices written above are used even though the
    // device fields R_cp and R_cm0 are zero.
    set.deriveMatrices();

    QVERIFY(near(set.accBias(1, 0), 1.234568));
    // -0.0000004 rounds to zero at six decimals.
    QCOMPARE(set.magBias(2, 0), 0.0);
    QVERIFY(matrixNear(set.gyroScaleFactor, {kDegToRad / 2, kDegToRad / 4, kDegToRad}));
    QVERIFY(matrixNear(set.accScaleFactor, {9.8106 / 2, 9.8106 / 4, 9.8106}));
    // The third diagonal element rounds to 0 at 6 decimals.
    QCOMPARE(set.magScaleFactor(0, 0), 0.25);
    QVERIFY(std::isinf(set.magScaleFactor(2, 0)));
    // This is the inverse of N with each column multiplied by the matching diagonal element of N.
    // The inverse has the first row (0.5, -0.25, 0), and the diagonal (2, 4, 1) turns it into (1,
    // -1, 0).
    QVERIFY(matrixNear(set.gyroMisalignment, {1, -1, 0, 0, 1, 0, 0, 0, 1}));
    QVERIFY(matrixNear(set.accMisalignment, {1, -1, 0, 0, 1, 0, 0, 0, 1}));
    QVERIFY(isZero(set.magMisalignment)); // singular after rounding
    // This is pi / 180 / 9.8106. With B_c as identity, the g-drift matrix is the inverse of N
    // times this number.
    const double g = 0.0017790239659086391;
    QVERIFY(matrixNear(set.gyroGDrift, {0.5 * g, -0.25 * g, 0, 0, 0.25 * g, 0, 0, 0, g}));
}

void TestParamMatrices::temperatureTablesRoundedToSixDecimals()
{
    PParam set;
    TVEMParamPayload p = zeroMemory();
    // The twelve tables get different values, spread over different cells, so a mix-up between
    // tables or between row and column shows up as a wrong number.
    p.ga1[1][2] = 1.23456789f;
    p.ga2[0][0] = -2.5f;
    p.gpoly1[0][1] = 7.0f;
    p.gpoly2[1][0] = 8.0f;
    p.aa1[0][2] = 3.0f;
    p.aa2[1][1] = 4.0f;
    p.apoly1[1][2] = 9.0f;
    p.apoly2[0][0] = 10.0f;
    p.ma1[0][0] = 5.0f;
    p.ma2[1][2] = 6.0f;
    p.mpoly1[0][2] = 11.0f;
    p.mpoly2[1][1] = 12.0f;
    set.setParams(p);
    QVERIFY(near(set.gyroBiasTemp(1, 2), 1.234568));
    QCOMPARE(set.gyroScaleTemp(0, 0), -2.5);
    QCOMPARE(set.gyroBiasPoly(0, 1), 7.0);
    QCOMPARE(set.gyroScalePoly(1, 0), 8.0);
    QCOMPARE(set.accBiasTemp(0, 2), 3.0);
    QCOMPARE(set.accScaleTemp(1, 1), 4.0);
    QCOMPARE(set.accBiasPoly(1, 2), 9.0);
    QCOMPARE(set.accScalePoly(0, 0), 10.0);
    QCOMPARE(set.magBiasTemp(0, 0), 5.0);
    QCOMPARE(set.magScaleTemp(1, 2), 6.0);
    QCOMPARE(set.magBiasPoly(0, 2), 11.0);
    QCOMPARE(set.magScalePoly(1, 1), 12.0);
}

void TestParamMatrices::scaleMatrixRoundTrip_data()
{
    QTest::addColumn<int>("sensor");
    QTest::newRow("gyro") << 0;
    QTest::newRow("accelerometer") << 1;
    QTest::newRow("magnetometer") << 2;
}

// Sends an edited matrix through the setter into the device fields, then lets a second set compute
// it again from those fields alone.
void TestParamMatrices::scaleMatrixRoundTrip()
{
    QFETCH(int, sensor);
    // The off-diagonal elements are small but unequal, which keeps the inversion accurate and
    // still exposes a transposed result.
    const double values[9] = {80.5, 0.12, -0.3, 0.05, 79.25, 0.2, -0.1, 0.07, 81.0};
    const PMatrix edited(3, 3, values);

    PParam set;
    set.setParams(calibratedMemory());
    switch (sensor) {
    case 0: set.setGyroScaleMatrix(edited); break;
    case 1: set.setAccScaleMatrix(edited); break;
    default: set.setMagScaleMatrix(edited); break;
    }
    float before[3][3];
    std::memcpy(before, sensor == 0 ? &set.image.N_c : sensor == 1 ? &set.image.Q_c : &set.image.M_c, sizeof before);
    for (int k = 0; k < 9; ++k)
        QCOMPARE(before[k / 3][k % 3], float(values[k]));

    // The device fields the setter wrote give the same matrix back.
    PParam reread;
    // Only the device block is handed over, so the matrix below cannot be a copy of the one the
    // setter stored.
    reread.setParams(set.image.Params);
    float again[3][3];
    std::memcpy(again, sensor == 0 ? &reread.image.N_c : sensor == 1 ? &reread.image.Q_c : &reread.image.M_c, sizeof again);
    // Two inversions and f32 storage cost some digits. The tolerance allows 2e-6 x 80.5 = 0.00016
    // on the first element and 2e-6 on the small ones.
    for (int k = 0; k < 9; ++k)
        QVERIFY2(near(again[k / 3][k % 3], values[k], 2e-6), qPrintable(QString::number(k)));
}

void TestParamMatrices::gyroSetterKeepsGDriftConsistent()
{
    // P_c := inv(N) x B_c x pi / 180 / 9.8106, from B_c as stored.
    PParam set;
    set.image.Params.B_c[0][0] = 9.8106f;
    set.image.Params.B_c[1][1] = 2.0f;
    set.image.Params.B_c[2][2] = 1.0f;
    const double values[9] = {2, 0, 0, 0, 4, 0, 0, 0, 1};
    set.setGyroScaleMatrix(PMatrix(3, 3, values));
    // The stored f32 is widened on the expected side because 9.8106f is not exactly 9.8106.
    QCOMPARE(float(set.image.Params.P_c[0][0]), float(0.5 * double(9.8106f) * kDegToRad / 9.8106));
    QCOMPARE(float(set.image.Params.P_c[1][1]), float(0.25 * 2.0 * kDegToRad / 9.8106));
    // The setter splits the inverse into a scale in R_cm0 and a matrix with unit diagonal in R_cp.
    // For N(1,1) = 4 the scale is pi / 180 / 4, the same number as gyroScaleFactor.
    QCOMPARE(float(set.image.Params.R_cm0[1]), float(kDegToRad / 4));
    QCOMPARE(float(set.image.Params.R_cp[0][0]), 1.0f);
    QCOMPARE(float(set.image.Params.R_cp[2][2]), 1.0f);
    QVERIFY(near(set.gyroScaleFactor(1, 0), kDegToRad / 4));
}

void TestParamMatrices::matrixSetterLeavesOtherDerivedValues()
{
    PParam set;
    TVEMParamPayload p = calibratedMemory();
    p.AlAngles[0] = 30.0f;
    p.Latitude = 50.0f;
    p.InitClbType = 0;
    p.Tm_c[0][0] = 2.0f;
    set.setParams(p);
    const PMatrix alignment = set.alignment;
    const PMatrix earthRate = set.earthRate;
    // The sources are changed behind the derived values. If the magnetometer setter derived
    // everything again, the alignment would lose its 30 degrees, the Earth rate would become that
    // of the equator and softIron(0,0) would drop from 2 to 1.
    set.image.Params.AlAngles[0] = 0.0f;
    set.image.Params.Latitude = 0.0f;
    set.image.Params.Tm_c[0][0] = 1.0f;
    const double values[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    set.setMagScaleMatrix(PMatrix(3, 3, values));
    QVERIFY(set.alignment == alignment);
    QVERIFY(set.earthRate == earthRate);
    QCOMPARE(set.softIron(0, 0), 2.0);
    QCOMPARE(set.ironCalibrated, quint8(1));
}

void TestParamMatrices::ironCorrectionSelection_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("filled"); // which set holds a calibration (-1: none)
    QTest::addColumn<float>("softValue");
    QTest::addColumn<float>("hardValue");
    QTest::addColumn<bool>("expectApplied");
    QTest::addColumn<int>("calibrated");

    QTest::newRow("type 0 takes Tm_c") << 0 << 0 << 1.5f << 20.0f << true << 1;
    QTest::newRow("type 1 takes the optical set") << 1 << 1 << 1.5f << 20.0f << true << 1;
    QTest::newRow("type 2 takes 2D2T") << 2 << 2 << 1.5f << 20.0f << true << 1;
    QTest::newRow("type 3 takes Z") << 3 << 3 << 1.5f << 20.0f << true << 1;
    QTest::newRow("type 4 takes AC") << 4 << 4 << 1.5f << 20.0f << true << 1;
    // The set chosen by type 1 is identity and zero here, so the values in Tm_c must have no
    // effect.
    QTest::newRow("type 1 ignores Tm_c") << 1 << 0 << 1.5f << 20.0f << false << 0;
    QTest::newRow("type 7 keeps neutral") << 7 << 0 << 1.5f << 20.0f << false << 0;
    // The set is applied, but 1e-7 rounds to 0 at six decimals. What remains is identity and zero,
    // which does not count as calibrated.
    QTest::newRow("identity and 1e-7 rounds to neutral") << 0 << 0 << 1.0f << 1e-7f << true << 0;
    QTest::newRow("NaN element counts as calibrated") << 0 << 0 << 1.0f << std::numeric_limits<float>::quiet_NaN() << true << 1;
    // The hard-iron value of 20 is dropped together with the zero matrix; a set is taken as a
    // whole or not at all.
    QTest::newRow("zero soft-iron matrix is no calibration") << 0 << 0 << 0.0f << 20.0f << false << 0;
}

void TestParamMatrices::ironCorrectionSelection()
{
    QFETCH(int, type);
    QFETCH(int, filled);
    QFETCH(float, softValue);
    QFETCH(float, hardValue);
    QFETCH(bool, expectApplied);
    QFETCH(int, calibrated);

    TVEMParamPayload p = zeroMemory();
    // Every set starts as identity and zero, so only the filled one differs.
    setIdentity(&p.Tm_c);
    setIdentity(&p.Tm_c_OptoVEM);
    setIdentity(&p.Tm_c_2D2T);
    setIdentity(&p.Tm_c_Z);
    setIdentity(&p.Tm_c_AC);
    float s[3][3];
    float h[3] = {0, 0, 0};
    setIdentity(&s);
    s[0][0] = softValue;
    // Clearing one diagonal element would leave a non-zero matrix, so the value 0 stands for
    // clearing all nine.
    if (softValue == 0.0f)
        std::memset(s, 0, sizeof s);
    h[2] = hardValue;
    switch (filled) {
    case 0: std::memcpy(p.Tm_c, s, sizeof s); std::memcpy(p.Hm0, h, sizeof h); break;
    case 1: std::memcpy(p.Tm_c_OptoVEM, s, sizeof s); std::memcpy(p.Hm0_OptoVEM, h, sizeof h); break;
    case 2: std::memcpy(p.Tm_c_2D2T, s, sizeof s); std::memcpy(p.Hm0_2D2T, h, sizeof h); break;
    case 3: std::memcpy(p.Tm_c_Z, s, sizeof s); std::memcpy(p.Hm0_Z, h, sizeof h); break;
    case 4: std::memcpy(p.Tm_c_AC, s, sizeof s); std::memcpy(p.Hm0_AC, h, sizeof h); break;
    }
    p.InitClbType = quint8(type);

    PParam set;
    set.setParams(p);
    if (expectApplied) {
        QCOMPARE(set.softIron(0, 0), double(softValue));
        // With a NaN offset only the soft iron and the calibrated flag are checked.
        if (!std::isnan(hardValue))
            QCOMPARE(set.hardIron(2, 0), std::round(double(hardValue) * 1e6) / 1e6);
    } else {
        QVERIFY(isIdentity(set.softIron));
        QVERIFY(isZero(set.hardIron));
    }
    QCOMPARE(int(set.ironCalibrated), calibrated);

    // The selection can be made again for another type without a new setParams.
    set.selectIronCorrection(9);
    // Type 9 selects no set, so a correction applied before must be replaced by the neutral one
    // and the flag cleared.
    QVERIFY(isIdentity(set.softIron));
    QCOMPARE(set.ironCalibrated, quint8(0));
}

void TestParamMatrices::alignmentFromMountingAngles()
{
    TVEMParamPayload p = zeroMemory();
    p.AlAngles[0] = 10.0f;
    PParam set;
    set.setParams(p);
    const double c = std::cos(10 * kDegToRad);
    const double s = std::sin(10 * kDegToRad);
    // Rz(-10 degrees)
    QVERIFY(matrixNear(set.alignment, {c, s, 0, -s, c, 0, 0, 0, 1}, 1e-12));

    p.AlAngles[0] = 0.0f;
    p.AlAngles[1] = 90.0f;
    // The same set is loaded again, so the new alignment has to replace the 10 degree rotation and
    // not be combined with it.
    set.setParams(p);
    QVERIFY(matrixNear(set.alignment, {1, 0, 0, 0, 0, -1, 0, 1, 0}, 1e-12)); // Rx(90)
}

void TestParamMatrices::earthRateFromRoundedLatitude_data()
{
    QTest::addColumn<float>("latitude");
    QTest::addColumn<double>("usedDegrees");
    QTest::newRow("equator") << 0.0f << 0.0;
    QTest::newRow("pole") << 90.0f << 90.0;
    QTest::newRow("rounded to 2 decimals") << 55.754f << 55.75;
    QTest::newRow("south") << -33.866f << -33.87;
}

void TestParamMatrices::earthRateFromRoundedLatitude()
{
    QFETCH(float, latitude);
    QFETCH(double, usedDegrees);
    TVEMParamPayload p = zeroMemory();
    p.Latitude = latitude;
    PParam set;
    set.setParams(p);
    const double phi = usedDegrees * kDegToRad;
    // The vector has no first component: at the equator it lies wholly in the second, at the pole
    // in the third. Using 55.754 instead of 55.75 degrees would shift the third element's cosine
    // partner by about 4e-9, far above the tolerance of 1e-12.
    QVERIFY(matrixNear(set.earthRate, {0.0, std::cos(phi) * 7.29e-5, std::sin(phi) * 7.29e-5}, 1e-12));
}

void TestParamMatrices::clearKeepsEarthRateAndField()
{
    TVEMParamPayload p = calibratedMemory();
    p.Latitude = 45.0f;
    p.InitClbType = 0;
    p.Tm_c[1][1] = 3.0f;
    p.AlAngles[2] = 5.0f;
    PParam set;
    set.setParams(p);
    set.geoT = 51000.5; // as if a field had been computed
    set.lastDeviceType = 3;
    const PMatrix earthRate = set.earthRate;
    QCOMPARE(set.ironCalibrated, quint8(1));

    set.clear();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&set.image), 3072), QByteArray(3072, '\0'));
    // The latitude in the image is zero by now, so the Earth rate is kept from before and no
    // longer matches the image.
    QVERIFY(set.earthRate == earthRate);
    QCOMPARE(set.geoT, 51000.5);
    QCOMPARE(set.lastDeviceType, quint8(3));
    QCOMPARE(set.ironCalibrated, quint8(0));
    QVERIFY(isIdentity(set.softIron));
    QVERIFY(isIdentity(set.alignment));
    QVERIFY(isIdentity(set.gyroMisalignment));
    // Zero, not infinity: clear resets the derived values to those of a new set and does not
    // derive them from the zeroed image.
    QVERIFY(isZero(set.gyroScaleFactor));
    QVERIFY(isZero(set.gyroBiasTemp));
}

void TestParamMatrices::geomagneticFieldAtStoredPlaceAndDate()
{
    TVEMParamPayload p = zeroMemory();
    p.Latitude = 55.75f;
    p.Longitude = 37.62f;
    p.Altitude = 2000.0f; // metres
    p.Mdec_date = 2017.5f; // 1 July 2017
    PParam set;
    set.setParams(p);

    // The model gets the widened f32 values, because 37.62f is not exactly 37.62 and the set has
    // only the f32. calculate has to run before the components are read.
    PGeoMagModel model(double(55.75f), double(37.62f), 2000.0, 2017, 7, 1);
    model.calculate();
    QCOMPARE(set.geoT, std::round(model.totalIntensity() * 100) / 100);
    QCOMPARE(set.geoH, std::round(model.horizontalIntensity() * 100) / 100);
    // The model counts the vertical component positive downwards, so the sign is turned for the
    // stored value.
    QCOMPARE(set.geoZ, -std::round(model.verticalComponent() * 100) / 100); // upward positive
    // The comparisons above use the same model on both sides and would agree even on a wrong
    // field. These limits check the size and direction independently.
    QVERIFY(set.geoT > 50000.0 && set.geoT < 54000.0);
    QVERIFY(set.geoZ < -45000.0); // northern hemisphere: the field points down

    // The matrix setters leave the field as it is.
    const double t = set.geoT;
    // A latitude on the other side of the equator would give a clearly different field if the
    // setter computed it again.
    set.image.Params.Latitude = -10.0f;
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set.setAccScaleMatrix(PMatrix(3, 3, id));
    QCOMPARE(set.geoT, t);
}

// Provides a main function with a QCoreApplication, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestParamMatrices)
#include "tst_parammatrices.moc"
