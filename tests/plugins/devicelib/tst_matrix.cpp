// Matrix routines and the derived sensor matrices of a parameter image.

#include "plugins/devicelib/matrix.h"
#include "plugins/devicelib/services.h"

#include <QTest>

#include <array>
#include <cmath>
#include <cstring>

using namespace devicelib;

// Checks the matrix routines on small literal matrices, and the three sensor matrices that
// ComputeSensorMatrices derives inside a parameter image. The table-driven tests pass operands and
// expected results as data columns, which is why TMatrix is declared to Qt's meta-type system.
// Routines that refuse their input are recognised by a preset result that stays as it was. The
// sensor tests build a SensorImage, let ComputeSensorMatrices work on its image, and read the
// stored floats back by byte offset.
Q_DECLARE_METATYPE(devicelib::TMatrix)

namespace {

// The sizes are compared before any element, so the indexing of expected stays in range. The
// tolerance is absolute, not relative. A failed check returns from this helper only: the failure
// is recorded, but the calling test runs on.
void compareMatrix(const TMatrix& got, const TMatrix& expected, double tolerance = 1e-12)
{
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].size(), expected[i].size());
        for (std::size_t j = 0; j < got[i].size(); ++j) {
            if (std::abs(got[i][j] - expected[i][j]) > tolerance)
                QFAIL(qPrintable(QStringLiteral("element [%1][%2] is %3, expected %4")
                                     .arg(i).arg(j).arg(got[i][j], 0, 'g', 17).arg(expected[i][j], 0, 'g', 17)));
        }
    }
}

// Differs from each computed result expected below, so a result that still equals it proves that
// the routine did not write to R.
const TMatrix Untouched = {{7, 7}, {7, 7}};

// A parameter image whose three device matrices are given (row by row) with their scale vectors.
struct SensorImage
{
    // Offsets of TVEMParamPayload are applied to this TPrmData as well, so the payload's fields
    // must lie at the start of the image.
    TPrmData image{};
    // Identity matrices with these vectors give diagonal products whose determinants are 40, 0.25
    // and 10. All three are non-zero, so the derivation runs to its end unless a test changes the
    // image.
    SensorImage()
    {
        std::memset(&image, 0, sizeof image);
        const float k[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        setCp(offsetof(TVEMParamPayload, K_cp), k);
        setCp(offsetof(TVEMParamPayload, R_cp), k);
        setCp(offsetof(TVEMParamPayload, M_cp), k);
        setVector(offsetof(TVEMParamPayload, K_cm0), {2, 4, 5});
        setVector(offsetof(TVEMParamPayload, R_cm0), {0.5f, 0.25f, 2});
        setVector(offsetof(TVEMParamPayload, M_cm0), {8, 10, 0.125f});
        // Previous derived matrices: recognisable values.
        const float old[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        // Nines that no derivation here produces: a matrix that still holds them was not stored.
        setCp(offsetof(TPrmData, N_c), old);
        setCp(offsetof(TPrmData, Q_c), old);
        setCp(offsetof(TPrmData, M_c), old);
    }
    // Copies 36 bytes, nine floats of 4 bytes, so v must point to at least nine values.
    void setCp(std::size_t offset, const float* v) { std::memcpy(reinterpret_cast<char*>(&image) + offset, v, 36); }
    void setVector(std::size_t offset, std::initializer_list<float> v)
    {
        // 12 bytes are three floats; a shorter list would be read past its end.
        std::memcpy(reinterpret_cast<char*>(&image) + offset, std::data(v), 12);
    }
    std::array<float, 9> read(std::size_t offset) const
    {
        std::array<float, 9> out{};
        std::memcpy(out.data(), reinterpret_cast<const char*>(&image) + offset, sizeof out);
        return out;
    }
};

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name with the suffix _data
// adds, so the two names must stay in step.
class TestMatrix : public QObject
{
    Q_OBJECT

private slots:
    void determinant_data();
    void determinant();
    void inverse_data();
    void inverse();
    void multiply_data();
    void multiply();
    void transposeAndScale();
    void resizingKeepsElements();
    void resultMayBeAnOperand();
    void sensorMatricesFromTheParameterMemory();
    void sensorMatricesStopAtTheFirstZeroDeterminant_data();
    void sensorMatricesStopAtTheFirstZeroDeterminant();
};

void TestMatrix::determinant_data()
{
    QTest::addColumn<TMatrix>("a");
    QTest::addColumn<double>("expected");
    QTest::newRow("row exchange") << TMatrix{{0, 1}, {1, 0}} << -1.0;
    QTest::newRow("no pivot in column 0") << TMatrix{{0, 1}, {0, 2}} << 0.0;
    // The plain determinant is 1 * (4 + 1e-12) - 2 * 2, about 1e-12. The expected result is
    // exactly zero, so the zero test has to be relative to the size of the elements.
    QTest::newRow("relative zero") << TMatrix{{1, 2}, {2, 4 + 1e-12}} << 0.0;
    QTest::newRow("3x3") << TMatrix{{2, -3, 1}, {2, 0, -1}, {1, 4, 5}} << 49.0;
    // The zero at the first position forces a row exchange, and the sign must follow it: -2 * (1 *
    // 3 - 0 * 0) = -6.
    QTest::newRow("3x3 zero pivot") << TMatrix{{0, 2, 1}, {1, 0, 0}, {0, 0, 3}} << -6.0;
    QTest::newRow("1x1") << TMatrix{{-4}} << -4.0;
    // Zero is also the answer for a matrix that has no determinant; the caller cannot tell it from
    // a singular one.
    QTest::newRow("3x2 is not square") << TMatrix{{1, 2}, {3, 4}, {5, 6}} << 0.0;
    QTest::newRow("empty") << TMatrix{} << 0.0;
    QTest::newRow("ragged rows") << TMatrix{{1, 2}, {3}} << 0.0;
}

void TestMatrix::determinant()
{
    QFETCH(TMatrix, a);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a relative rounding error, but an expected 0.0 is matched only by
    // zero itself.
    QCOMPARE(MatrixDeterminant(a), expected);
}

void TestMatrix::inverse_data()
{
    QTest::addColumn<TMatrix>("a");
    QTest::addColumn<TMatrix>("expected");
    QTest::newRow("diagonal") << TMatrix{{2, 0}, {0, 4}} << TMatrix{{0.5, 0}, {0, 0.25}};
    // The second diagonal element is zero although the matrix is invertible, so an inversion
    // without row exchange would fail here.
    QTest::newRow("3x3") << TMatrix{{2, 0, 0}, {0, 0, 1}, {0, 4, 0}} << TMatrix{{0.5, 0, 0}, {0, 0, 0.25}, {0, 1, 0}};
    // The determinant is 4 * 6 - 7 * 2 = 10, hence {{6, -7}, {-2, 4}} divided by 10.
    QTest::newRow("general 2x2") << TMatrix{{4, 7}, {2, 6}} << TMatrix{{0.6, -0.7}, {-0.2, 0.4}};
    QTest::newRow("1x1 reciprocal") << TMatrix{{4}} << TMatrix{{0.25}};
    QTest::newRow("singular keeps R") << TMatrix{{1, 2}, {2, 4}} << Untouched;
    QTest::newRow("3x2 keeps R") << TMatrix{{1, 2}, {3, 4}, {5, 6}} << Untouched;
    QTest::newRow("empty keeps R") << TMatrix{} << Untouched;
}

void TestMatrix::inverse()
{
    QFETCH(TMatrix, a);
    QFETCH(TMatrix, expected);
    TMatrix r = Untouched;
    MatrixInverse(a, r);
    compareMatrix(r, expected);
}

void TestMatrix::multiply_data()
{
    QTest::addColumn<TMatrix>("a");
    QTest::addColumn<TMatrix>("b");
    QTest::addColumn<TMatrix>("expected");
    // The first element is 1 * 7 + 2 * 9 + 3 * 11 = 58.
    QTest::newRow("2x3 by 3x2") << TMatrix{{1, 2, 3}, {4, 5, 6}} << TMatrix{{7, 8}, {9, 10}, {11, 12}}
                                << TMatrix{{58, 64}, {139, 154}};
    QTest::newRow("row by column") << TMatrix{{1, 2, 3}} << TMatrix{{4}, {5}, {6}} << TMatrix{{32}};
    QTest::newRow("2x3 by 2x3 keeps R") << TMatrix{{1, 2, 3}, {4, 5, 6}} << TMatrix{{1, 2, 3}, {4, 5, 6}} << Untouched;
    QTest::newRow("empty operand keeps R") << TMatrix{} << TMatrix{{1}} << Untouched;
    // The first row alone would fit the two rows of b, so the check has to look at the length of
    // each row.
    QTest::newRow("ragged operand keeps R") << TMatrix{{1, 2}, {3}} << TMatrix{{1}, {2}} << Untouched;
}

void TestMatrix::multiply()
{
    QFETCH(TMatrix, a);
    QFETCH(TMatrix, b);
    QFETCH(TMatrix, expected);
    TMatrix r = Untouched;
    MatrixMultiply(a, b, r);
    compareMatrix(r, expected);
}

void TestMatrix::transposeAndScale()
{
    TMatrix r = Untouched;
    MatrixTranspose(TMatrix{{1, 2, 3}, {4, 5, 6}}, r);
    compareMatrix(r, TMatrix{{1, 4}, {2, 5}, {3, 6}});
    // An empty source empties the result here, whereas MatrixScale below leaves its result alone
    // for the same input.
    MatrixTranspose(TMatrix{}, r);
    QVERIFY(r.empty());

    r = Untouched;
    MatrixScale(TMatrix{{1, -2}, {0.5, 4}}, r, -2);
    compareMatrix(r, TMatrix{{-2, 4}, {-1, -8}});
    r = Untouched;
    MatrixScale(TMatrix{}, r, 3);
    compareMatrix(r, Untouched);
}

void TestMatrix::resizingKeepsElements()
{
    TMatrix m{{1, 2}, {3, 4}};
    SetMatrixSize(3, 3, m);
    compareMatrix(m, TMatrix{{1, 2, 0}, {3, 4, 0}, {0, 0, 0}});
    SetMatrixSize(1, 1, m);
    compareMatrix(m, TMatrix{{1}});
    TVector v{1, 2};
    SetVectorLength(4, v);
    QCOMPARE(v, (TVector{1, 2, 0, 0}));
    // A negative length counts as zero and empties the vector.
    SetVectorLength(-1, v);
    QVERIFY(v.empty());
}

void TestMatrix::resultMayBeAnOperand()
{
    TMatrix a{{1, 2}, {3, 4}};
    // The result must be built apart from the operands. Written in place, the 7 stored first would
    // turn the next element into 7 * 2 + 2 * 4 = 22 instead of 1 * 2 + 2 * 4 = 10.
    MatrixMultiply(a, a, a);
    compareMatrix(a, TMatrix{{7, 10}, {15, 22}});
    TMatrix b{{1, 2, 3}, {4, 5, 6}};
    MatrixTranspose(b, b);
    compareMatrix(b, TMatrix{{1, 4}, {2, 5}, {3, 6}});
    TMatrix c{{2, 0}, {0, 4}};
    MatrixInverse(c, c);
    compareMatrix(c, TMatrix{{0.5, 0}, {0, 0.25}});
}

void TestMatrix::sensorMatricesFromTheParameterMemory()
{
    SensorImage s;
    // A non-diagonal accelerometer matrix: [[1,1,0],[0,1,0],[0,0,1]] x diag(2,4,5).
    const float k[9] = {1, 1, 0, 0, 1, 0, 0, 0, 1};
    s.setCp(offsetof(TVEMParamPayload, K_cp), k);
    QVERIFY(ComputeSensorMatrices(s.image));

    // inverse([[2,4,0],[0,4,0],[0,0,5]]) = [[0.5,-0.5,0],[0,0.25,0],[0,0,0.2]]
    const auto q = s.read(offsetof(TPrmData, Q_c));
    // The -0.5 also fixes the side of the scaling: the vector scales columns. Scaling the rows
    // instead would give -0.25 at this place.
    const float qExpected[9] = {float(0.5 * 9.8106), float(-0.5 * 9.8106), 0, 0, float(0.25 * 9.8106), 0,
                                0, 0, float(0.2 * 9.8106)};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(q[i], qExpected[i]);
    const auto n = s.read(offsetof(TPrmData, N_c));
    // N_c is the inverse of diag(0.5, 0.25, 2), which is diag(2, 4, 0.5), times its own factor.
    // M_c below is the plain inverse without a factor: 1/8, 1/10 and 1/0.125.
    QCOMPARE(n[0], float(2 * 0.017453292519943295));
    QCOMPARE(n[4], float(4 * 0.017453292519943295));
    QCOMPARE(n[8], float(0.5 * 0.017453292519943295));
    QCOMPARE(n[1], 0.0f);
    const auto m = s.read(offsetof(TPrmData, M_c));
    QCOMPARE(m[0], 0.125f);
    QCOMPARE(m[4], 0.1f);
    QCOMPARE(m[8], 8.0f);
}

// The rows show the order of the work: Q_c from the K fields, then N_c from the R fields, then M_c
// from the M fields. What was stored before the stop stays stored.
void TestMatrix::sensorMatricesStopAtTheFirstZeroDeterminant_data()
{
    QTest::addColumn<int>("zeroField");
    QTest::addColumn<bool>("qStored");
    QTest::addColumn<bool>("nStored");
    QTest::newRow("K_cm0: nothing stored") << int(offsetof(TVEMParamPayload, K_cm0)) << false << false;
    QTest::newRow("R_cm0: Q_c only") << int(offsetof(TVEMParamPayload, R_cm0)) << true << false;
    QTest::newRow("M_cm0: Q_c and N_c") << int(offsetof(TVEMParamPayload, M_cm0)) << true << true;
}

void TestMatrix::sensorMatricesStopAtTheFirstZeroDeterminant()
{
    QFETCH(int, zeroField);
    QFETCH(bool, qStored);
    QFETCH(bool, nStored);
    SensorImage s;
    const float zero = 0;
    // A zero scale clears the whole second column of the product, so its determinant is zero
    // whatever the other elements are.
    std::memcpy(reinterpret_cast<char*>(&s.image) + zeroField + 4, &zero, 4); // element 1
    QVERIFY(!ComputeSensorMatrices(s.image));
    const std::array<float, 9> old{9, 9, 9, 9, 9, 9, 9, 9, 9};
    QCOMPARE(s.read(offsetof(TPrmData, Q_c)) != old, qStored);
    QCOMPARE(s.read(offsetof(TPrmData, N_c)) != old, nStored);
    // M_c comes last, so a stop at any of the three determinants leaves it as it was.
    QCOMPARE(s.read(offsetof(TPrmData, M_c)), old);
}

QTEST_GUILESS_MAIN(TestMatrix)
#include "tst_matrix.moc"
