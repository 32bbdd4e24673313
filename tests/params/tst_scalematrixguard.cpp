// The three scale-matrix operations refuse a matrix the device fields cannot be derived from:
// nothing of the set changes and they say so; a regular matrix is stored and derived as before.

#include "kernel/link/pmatrix.h"
#include "params/pparam.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

class TestScaleMatrixGuard : public QObject
{
    Q_OBJECT

private slots:
    void unusableMatrixChangesNothing_data();
    void unusableMatrixChangesNothing();
    void regularMatrixWithOffDiagonalTermsIsDerived_data();
    void regularMatrixWithOffDiagonalTermsIsDerived();
};

namespace {
using Values = QList<double>;

bool apply(PParam &set, int sensor, const PMatrix &m)
{
    switch (sensor) {
    case 0: return set.setGyroScaleMatrix(m);
    case 1: return set.setAccScaleMatrix(m);
    default: return set.setMagScaleMatrix(m);
    }
}

// A set whose image holds a regular calibration and recognisable bytes everywhere else.
void fill(PParam &set)
{
    auto *bytes = reinterpret_cast<unsigned char *>(&set.image);
    for (std::size_t i = 0; i < sizeof set.image; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    const double n[9] = {70, 0.5, 0, 0.2, 71, 0.1, 0, 0.3, 72};
    const double b[9] = {0.01, 0, 0, 0, 0.02, 0, 0, 0, 0.03};
    for (int k = 0; k < 9; ++k)
        set.image.Params.B_c[k / 3][k % 3] = float(b[k]);
    QVERIFY(set.setGyroScaleMatrix(PMatrix(3, 3, n)));
    QVERIFY(set.setAccScaleMatrix(PMatrix(3, 3, n)));
    QVERIFY(set.setMagScaleMatrix(PMatrix(3, 3, n)));
}
} // namespace

void TestScaleMatrixGuard::unusableMatrixChangesNothing_data()
{
    QTest::addColumn<int>("sensor");
    QTest::addColumn<Values>("matrix");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const QList<std::pair<const char *, Values>> matrices = {
        {"zero matrix", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rank two", {1, 2, 3, 2, 4, 6, 0, 0, 1}},
        {"regular with a zero on the diagonal", {0, 1, 0, 1, 0, 0, 0, 0, 1}},
        {"NaN element", {1, 0, nan, 0, 1, 0, 0, 0, 1}},
        {"infinite element", {inf, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Regular, but its scale factor and inverse overflow the device's floats.
        {"tiny diagonal", {1e-300, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    const char *sensors[] = {"gyro", "acc", "mag"};
    for (int s = 0; s < 3; ++s)
        for (const auto &[name, values] : matrices)
            QTest::addRow("%s, %s", sensors[s], name) << s << values;
}

void TestScaleMatrixGuard::unusableMatrixChangesNothing()
{
    QFETCH(int, sensor);
    QFETCH(Values, matrix);
    PParam set;
    fill(set);
    const TPrmData before = set.image;
    const PMatrix gyroScale = set.gyroScaleFactor;
    const PMatrix magMisalignment = set.magMisalignment;

    QVERIFY(!apply(set, sensor, PMatrix(3, 3, matrix.constData())));
    QVERIFY(std::memcmp(&before, &set.image, sizeof before) == 0);
    QVERIFY(set.gyroScaleFactor == gyroScale);
    QVERIFY(set.magMisalignment == magMisalignment);
}

void TestScaleMatrixGuard::regularMatrixWithOffDiagonalTermsIsDerived_data()
{
    QTest::addColumn<int>("sensor");
    QTest::newRow("gyro") << 0;
    QTest::newRow("acc") << 1;
    QTest::newRow("mag") << 2;
}

void TestScaleMatrixGuard::regularMatrixWithOffDiagonalTermsIsDerived()
{
    QFETCH(int, sensor);
    // Nearly singular, yet regular: its inverse is large but finite.
    const double m[9] = {1, 1, 0, 1, 1.001, 0, 0, 0, 2};
    PParam set;
    fill(set);
    QVERIFY(apply(set, sensor, PMatrix(3, 3, m)));
    const float *cp = sensor == 0 ? &set.image.Params.R_cp[0][0]
                      : sensor == 1 ? &set.image.Params.K_cp[0][0]
                                    : &set.image.Params.M_cp[0][0];
    float values[9];
    std::memcpy(values, cp, sizeof values);
    // inv(m) x diag(m): the first row of inv(m) is (1001, -1000, 0).
    QVERIFY(std::fabs(values[0] - 1001.0f) < 1e-2f);
    QVERIFY(std::fabs(values[1] - float(-1000 * 1.001)) < 1e-2f);
    QCOMPARE(values[8], 1.0f);
}

QTEST_GUILESS_MAIN(TestScaleMatrixGuard)
#include "tst_scalematrixguard.moc"
