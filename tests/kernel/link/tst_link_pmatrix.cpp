/*
 * Checks the PMatrix class against hand-computed results: construction, equality, assignment,
 * arithmetic, inversion, rotation and printing. Table-driven tests take their inputs from a
 * matching data function through QtTest columns, while the others hold their cases inline. Small
 * literal matrices come from one builder, and results are mostly compared with a tolerance helper
 * that also treats equally shaped empty matrices as matching. The print test is the one that
 * shares global state, a message list filled by a temporarily installed Qt message handler.
 */
#include "kernel/link/pmatrix.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Lets a PMatrix travel inside a QVariant, which the addColumn<PMatrix> and QFETCH uses below
// depend on. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PMatrix)

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values are given row by row. Only the pointer to the first one is passed on, so the list must
// hold at least rows * cols numbers; nothing here compares its length with the shape.
PMatrix make(int rows, int cols, std::initializer_list<double> values)
{
    return PMatrix(rows, cols, values.begin());
}

// Shape and emptiness must match before any element is read. Two empty matrices of the same shape
// count as near, although operator== is expected to call them unequal, so this is the helper to
// use where an empty result is expected.
bool near(const PMatrix &a, const PMatrix &b, double tolerance = 1e-12)
{
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.isEmpty() != b.isEmpty())
        return false;
    // An empty matrix can still report rows, as 3x0 does, so the row bound drops to 0 for it. The
    // negated <= makes a NaN difference fail; a plain > test would let it pass.
    for (int i = 0; i < (a.isEmpty() ? 0 : a.rows()); ++i)
        for (int j = 0; j < a.cols(); ++j)
            if (!(std::fabs(a(i, j) - b(i, j)) <= tolerance))
                return false;
    return true;
}

// Builds the text for failure messages, for example "1x2 (1, 0.5)". Seventeen significant digits
// are enough to tell any two different doubles apart.
QString show(const PMatrix &m)
{
    QString s = QString("%1x%2%3 ").arg(m.rows()).arg(m.cols()).arg(m.isEmpty() ? " empty" : "");
    for (int i = 0; i < (m.isEmpty() ? 0 : m.rows()); ++i) {
        s += '(';
        for (int j = 0; j < m.cols(); ++j)
            s += QString::number(m(i, j), 'g', 17) + (j + 1 < m.cols() ? ", " : "");
        s += ')';
    }
    return s;
}

// A Qt message handler is a plain function with no user data, so the captured text has to go
// through a global.
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestPMatrix : public QObject
{
    Q_OBJECT

private slots:
    void constructionAndDimensions_data();
    void constructionAndDimensions();
    void constructionFromArrays();
    void identityAndDiagonalStopAtTheShorterSide();

    void equality_data();
    void equality();
    void assigningAnEqualMatrixKeepsTheStorage();
    void assigningAnEmptyMatrixFreesTheStorage();
    void copiesAreDeep();

    void scalarArithmetic();
    void elementWiseArithmetic();
    void product();
    void mismatchedOperandsGiveAnEmptyMatrix_data();
    void mismatchedOperandsGiveAnEmptyMatrix();

    void transposeAndMinor();
    void determinant_data();
    void determinant();
    void inverse_data();
    void inverse();
    void largerInverseMultipliesToIdentity();
    void divisionMultipliesByTheInverse();

    void rotationIsRzRxRy();
    void printWritesRowsThenAnEmptyMessage_data();
    void printWritesRowsThenAnEmptyMessage();
};

void TestPMatrix::constructionAndDimensions_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("expectedRows");
    QTest::addColumn<int>("expectedCols");
    QTest::addColumn<bool>("empty");

    QTest::newRow("2x3") << 2 << 3 << 2 << 3 << false;
    QTest::newRow("3x0 keeps its rows") << 3 << 0 << 3 << 0 << true;
    QTest::newRow("0x4 keeps its cols") << 0 << 4 << 0 << 4 << true;
    QTest::newRow("0x0") << 0 << 0 << 0 << 0 << true;
    // Each dimension is clamped on its own: -2 rows become 0 while the 3 columns stay.
    QTest::newRow("negative counts as 0") << -2 << 3 << 0 << 3 << true;
}

void TestPMatrix::constructionAndDimensions()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, expectedRows);
    QFETCH(int, expectedCols);
    QFETCH(bool, empty);

    const PMatrix m(rows, cols);
    QCOMPARE(m.rows(), expectedRows);
    QCOMPARE(m.cols(), expectedCols);
    QCOMPARE(m.isEmpty(), empty);
    // Every row of the table is either empty or not square, so the determinant is 0 throughout.
    // QCOMPARE on doubles is relative, which means that against 0.0 only an exact zero passes.
    QCOMPARE(m.determinant(), 0.0);
    for (int i = 0; i < (empty ? 0 : m.rows()); ++i)
        for (int j = 0; j < m.cols(); ++j)
            QCOMPARE(m(i, j), 0.0);

    // m is const, so the release is tried on a copy. Unlike a matrix built as 3x0, a released one
    // must lose both dimensions.
    PMatrix r = m;
    r.release();
    QCOMPARE(r.rows(), 0);
    QCOMPARE(r.cols(), 0);
    QVERIFY(r.isEmpty());
    QVERIFY(PMatrix().isEmpty());
}

void TestPMatrix::constructionFromArrays()
{
    const float f[6] = {1.5f, 2, 3, 4, 5, 6.25f};
    const PMatrix a(2, 3, f);
    QCOMPARE(a(0, 0), 1.5);
    QCOMPARE(a(0, 2), 3.0);
    QCOMPARE(a(1, 0), 4.0);
    QCOMPARE(a.at(1, 2), 6.25);

    // 0.1f widened to double differs from 0.1 by about 1.5e-9, far more than QCOMPARE tolerates
    // for doubles, so this can tell the two apart.
    const float tenth = 0.1f;
    QCOMPARE(PMatrix(1, 1, &tenth)(0, 0), double(0.1f)); // widened, not re-rounded

    const double d[4] = {1, 2, 3, 4};
    PMatrix b(2, 2, d);
    QCOMPARE(b(1, 0), 3.0);
    b.at(1, 0) = 9;
    QCOMPARE(b(1, 0), 9.0);
}

void TestPMatrix::identityAndDiagonalStopAtTheShorterSide()
{
    PMatrix m(2, 3);
    // Filling with 5 first shows that setIdentity also clears the elements off the diagonal.
    m += 5.0;
    m.setIdentity();
    QVERIFY(near(m, make(2, 3, {1, 0, 0, 0, 1, 0})));

    PMatrix d(3, 2);
    d += 7.0;
    // Two values are enough for a 3x2 matrix because the shorter side is 2. They land on (0, 0)
    // and (1, 1), and the 7s elsewhere must survive, unlike with setIdentity.
    const float diag[2] = {2, 3};
    d.setDiagonal(diag);
    QVERIFY(near(d, make(3, 2, {2, 7, 7, 3, 7, 7})));

    PMatrix empty(3, 0);
    empty.setIdentity(); // nothing to write
    QVERIFY(empty.isEmpty());
}

void TestPMatrix::equality_data()
{
    QTest::addColumn<PMatrix>("a");
    QTest::addColumn<PMatrix>("b");
    QTest::addColumn<bool>("equal");

    const PMatrix m = make(2, 2, {1, 2, 3, 4});
    QTest::newRow("same values") << m << make(2, 2, {1, 2, 3, 4}) << true;
    QTest::newRow("one element differs") << m << make(2, 2, {1, 2, 3, 5}) << false;
    QTest::newRow("other shape, same values") << m << make(1, 4, {1, 2, 3, 4}) << false;
    QTest::newRow("NaN element") << make(1, 1, {NaN}) << make(1, 1, {NaN}) << false;
    // Empty matrices are never equal, even with the same dimensions, so a == b cannot be used to
    // check for an empty result.
    QTest::newRow("empty and empty") << PMatrix() << PMatrix() << false;
    QTest::newRow("3x0 and 3x0") << PMatrix(3, 0) << PMatrix(3, 0) << false;
    QTest::newRow("empty and full") << PMatrix() << m << false;
}

void TestPMatrix::equality()
{
    QFETCH(PMatrix, a);
    QFETCH(PMatrix, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestPMatrix::assigningAnEqualMatrixKeepsTheStorage()
{
    PMatrix m = make(2, 2, {1, 2, 3, 4});
    // The address of the first element stands for the buffer. If it is unchanged after an
    // assignment, pointers into the matrix are still good.
    const double *storage = &m(0, 0);
    PMatrix &self = m;
    m = self;
    QCOMPARE(&m(0, 0), storage);
    const PMatrix same = make(2, 2, {1, 2, 3, 4});
    m = same;
    QCOMPARE(&m(0, 0), storage);
    QCOMPARE(m(1, 1), 4.0);

    const PMatrix other = make(1, 3, {7, 8, 9});
    m = other;
    QCOMPARE(m.rows(), 1);
    QCOMPARE(m.cols(), 3);
    QVERIFY(m == other);
}

void TestPMatrix::assigningAnEmptyMatrixFreesTheStorage()
{
    PMatrix m = make(2, 2, {1, 2, 3, 4});
    const PMatrix empty;
    m = empty;
    QVERIFY(m.isEmpty());
    QCOMPARE(m.rows(), 0);
    QCOMPARE(m.cols(), 0);

    PMatrix n = make(2, 2, {1, 2, 3, 4});
    // The target takes over the dimensions of the empty source, so 3x0 leaves 3 rows where a
    // default-constructed matrix leaves 0.
    n = PMatrix(3, 0);
    QVERIFY(n.isEmpty());
    QCOMPARE(n.rows(), 3);
    QCOMPARE(n.cols(), 0);
}

void TestPMatrix::copiesAreDeep()
{
    PMatrix a = make(2, 2, {1, 2, 3, 4});
    PMatrix b(a);
    PMatrix c;
    c = a;
    // Writing to the source after both kinds of copy would show through in b or c if they shared
    // its buffer.
    a(0, 0) = 100;
    QCOMPARE(b(0, 0), 1.0);
    QCOMPARE(c(0, 0), 1.0);

    PMatrix moved(std::move(b));
    QCOMPARE(moved(1, 1), 4.0);
}

void TestPMatrix::scalarArithmetic()
{
    const PMatrix m = make(2, 2, {1, 2, 3, 4});
    QVERIFY(near(m + 1.0, make(2, 2, {2, 3, 4, 5})));
    QVERIFY(near(m - 1.0, make(2, 2, {0, 1, 2, 3})));
    QVERIFY(near(m * 2.0, make(2, 2, {2, 4, 6, 8})));
    QVERIFY(near(m / 4.0, make(2, 2, {0.25, 0.5, 0.75, 1})));
    QVERIFY(near(m, make(2, 2, {1, 2, 3, 4}))); // plain forms leave the operand alone

    // The chain works only if each compound operator returns the left operand itself and not a
    // copy. The element 1 goes 2, 4, 2 and the element 4 goes 5, 10, 8.
    PMatrix c = m;
    ((c += 1.0) *= 2.0) -= 2.0;
    QVERIFY(near(c, make(2, 2, {2, 4, 6, 8})));
    c /= 2.0;
    QVERIFY(near(c, m));
}

void TestPMatrix::elementWiseArithmetic()
{
    const PMatrix a = make(2, 2, {1, 2, 3, 4});
    const PMatrix b = make(2, 2, {10, 20, 30, 40});
    QVERIFY(near(a + b, make(2, 2, {11, 22, 33, 44})));
    QVERIFY(near(b - a, make(2, 2, {9, 18, 27, 36})));

    // A larger right operand is read over the left one's dimensions.
    const PMatrix big = make(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    QVERIFY(near(a + big, make(2, 2, {2, 3, 4, 5})));
    PMatrix c = a;
    c -= big;
    QVERIFY(near(c, make(2, 2, {0, 1, 2, 3})));
}

void TestPMatrix::product()
{
    const PMatrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    const PMatrix b = make(3, 2, {7, 8, 9, 10, 11, 12});
    // Element (0, 0) is 1*7 + 2*9 + 3*11 = 58, and (1, 1) is 4*8 + 5*10 + 6*12 = 154.
    QVERIFY(near(a * b, make(2, 2, {58, 64, 139, 154})));
    QVERIFY(near(b * a, make(3, 3, {39, 54, 69, 49, 68, 87, 59, 82, 105})));

    PMatrix c = a;
    // The compound product changes the shape of its left operand, here from 2x3 to 2x2.
    c *= b;
    QCOMPARE(c.rows(), 2);
    QCOMPARE(c.cols(), 2);
    QCOMPARE(c(1, 1), 154.0);

    // Only the first cols() rows of the right operand take part.
    const PMatrix v = make(2, 1, {1, 1});
    // The result is 1*2 + 1*3 = 5; taking in the third row would push it past 1000.
    const PMatrix tall = make(3, 1, {2, 3, 1000});
    QVERIFY(near(make(1, 2, {1, 1}) * tall, make(1, 1, {5})));
    QVERIFY(near(make(1, 2, {1, 1}) * v, make(1, 1, {2})));
}

// Sums and differences need a right operand with at least as many rows and columns as the left.
// Products need at least as many right rows as left columns. Each row breaks one of these rules,
// and the outcome is a 0x0 matrix, not an error.
void TestPMatrix::mismatchedOperandsGiveAnEmptyMatrix_data()
{
    QTest::addColumn<PMatrix>("a");
    QTest::addColumn<PMatrix>("b");
    QTest::addColumn<QString>("op");

    const PMatrix m33 = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const PMatrix m22 = make(2, 2, {1, 2, 3, 4});
    QTest::newRow("sum, smaller right operand") << m33 << m22 << "+";
    QTest::newRow("difference, smaller right operand") << m33 << m22 << "-";
    QTest::newRow("sum, fewer rows") << m33 << make(2, 3, {1, 2, 3, 4, 5, 6}) << "+";
    QTest::newRow("sum, empty right operand") << m33 << PMatrix() << "+";
    QTest::newRow("compound sum, fewer cols") << m33 << make(3, 2, {1, 2, 3, 4, 5, 6}) << "+=";
    QTest::newRow("compound difference") << m33 << m22 << "-=";
    QTest::newRow("product, too few rows") << m33 << m22 << "*";
    QTest::newRow("compound product") << m33 << make(2, 3, {1, 2, 3, 4, 5, 6}) << "*=";
    QTest::newRow("product with empty") << m33 << PMatrix() << "*";
    // The 2x2 divisor does have an inverse, but that inverse is 2x2 as well, so the product with a
    // 3x3 left operand has too few rows.
    QTest::newRow("division by a smaller matrix") << m33 << m22 << "/";
}

void TestPMatrix::mismatchedOperandsGiveAnEmptyMatrix()
{
    QFETCH(PMatrix, a);
    QFETCH(PMatrix, b);
    QFETCH(QString, op);

    // Every operator named in the table needs its own branch, because r starts out empty and would
    // meet the checks below without one. The compound cases first load r with the full matrix a,
    // so its emptiness has to come from the operator.
    PMatrix r;
    if (op == "+") r = a + b;
    else if (op == "-") r = a - b;
    else if (op == "*") r = a * b;
    else if (op == "/") r = a / b;
    else if (op == "+=") { r = a; r += b; }
    else if (op == "-=") { r = a; r -= b; }
    else if (op == "*=") { r = a; r *= b; }
    QVERIFY2(r.isEmpty(), qPrintable(show(r)));
    QCOMPARE(r.rows(), 0);
    QCOMPARE(r.cols(), 0);
}

void TestPMatrix::transposeAndMinor()
{
    const PMatrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    QVERIFY(near(a.transposed(), make(3, 2, {1, 4, 2, 5, 3, 6})));
    PMatrix t = a;
    t.transpose();
    QVERIFY(near(t, a.transposed()));

    const PMatrix m = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    QVERIFY(near(m.minor(0, 0), make(2, 2, {5, 6, 8, 9})));
    // Row 1 and column 2 are struck out, which leaves 1, 2 from the first row and 7, 8 from the
    // last.
    QVERIFY(near(m.minor(1, 2), make(2, 2, {1, 2, 7, 8})));
    QVERIFY(near(m.minor(2, 1), make(2, 2, {1, 3, 4, 6})));
    // The size shrinks from 3x3 to 2x2 to 1x1, and the minor of a 1x1 matrix is empty.
    QVERIFY(m.minor(0, 0).minor(0, 0).minor(0, 0).isEmpty());
    QVERIFY(make(1, 3, {1, 2, 3}).minor(0, 1).isEmpty());
    QVERIFY(PMatrix().minor(0, 0).isEmpty());
}

void TestPMatrix::determinant_data()
{
    QTest::addColumn<PMatrix>("m");
    QTest::addColumn<double>("expected");

    QTest::newRow("1x1") << make(1, 1, {-4}) << -4.0;
    QTest::newRow("2x2") << make(2, 2, {1, 2, 3, 4}) << -2.0;
    QTest::newRow("3x3") << make(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0}) << 1.0;
    QTest::newRow("3x3 singular") << make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}) << 0.0;
    // Column 1 has a single nonzero element, the 1 in row 2. Its sign is negative and its 3x3
    // minor has determinant -30, which gives 30.
    QTest::newRow("4x4") << make(4, 4, {1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0}) << 30.0;
    QTest::newRow("5x5 diagonal") << make(5, 5, {2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0,
                                                 0, 0, 0, 5, 0, 0, 0, 0, 0, 6}) << 720.0;
    QTest::newRow("not square") << make(2, 3, {1, 2, 3, 4, 5, 6}) << 0.0;
    QTest::newRow("empty") << PMatrix() << 0.0;
    QTest::newRow("3x0") << PMatrix(3, 0) << 0.0;
}

void TestPMatrix::determinant()
{
    QFETCH(PMatrix, m);
    QFETCH(double, expected);
    QCOMPARE(m.determinant(), expected);
}

void TestPMatrix::inverse_data()
{
    QTest::addColumn<PMatrix>("m");
    QTest::addColumn<PMatrix>("expected");

    QTest::newRow("1x1") << make(1, 1, {4}) << make(1, 1, {0.25});
    // The determinant is 4*6 - 7*2 = 10, so the inverse is {6, -7, -2, 4} divided by 10.
    QTest::newRow("2x2") << make(2, 2, {4, 7, 2, 6}) << make(2, 2, {0.6, -0.7, -0.2, 0.4});
    QTest::newRow("zero pivot exchanges rows")
        << make(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 2}) << make(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 0.5});
    QTest::newRow("3x3") << make(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0})
                         << make(3, 3, {-24, 18, 5, 20, -15, -4, -5, 4, 1});
    // A matrix without an inverse gives zeros in its own shape, not an empty matrix. Callers
    // therefore cannot detect the failure with isEmpty().
    QTest::newRow("two equal rows -> zero")
        << make(3, 3, {1, 2, 3, 1, 2, 3, 4, 5, 6}) << PMatrix(3, 3);
    QTest::newRow("singular 2x2 -> zero") << make(2, 2, {1, 2, 2, 4}) << PMatrix(2, 2);
    QTest::newRow("not square -> zero of its shape")
        << make(2, 3, {1, 2, 3, 4, 5, 6}) << PMatrix(2, 3);
    QTest::newRow("empty stays empty") << PMatrix() << PMatrix();
}

void TestPMatrix::inverse()
{
    QFETCH(PMatrix, m);
    QFETCH(PMatrix, expected);
    const PMatrix inv = m.inverted();
    QVERIFY2(near(inv, expected), qPrintable(show(inv)));
    // The in-place form must agree with the copying one. Copying m only now also shows that
    // inverted() left it alone: had m been replaced by its inverse, inverting again would bring
    // back the original values.
    PMatrix c = m;
    c.invert();
    QVERIFY(near(c, expected));
}

void TestPMatrix::largerInverseMultipliesToIdentity()
{
    const PMatrix m = make(5, 5, {4, 1, 0, 2, 3, 1, 5, 2, 0, 1, 0, 2, 6, 1, 0, 2, 0, 1, 7, 2,
                                  3, 1, 0, 2, 8});
    PMatrix id(5, 5);
    id.setIdentity();
    // Multiplying from both sides avoids writing out a 5x5 inverse by hand.
    QVERIFY(near(m * m.inverted(), id, 1e-12));
    QVERIFY(near(m.inverted() * m, id, 1e-12));

    // A zero pivot in the middle of the elimination.
    const PMatrix p = make(4, 4, {1, 2, 0, 0, 1, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 3});
    // Subtracting row 0 of p from row 1 leaves 0, 0, 1, 0, so the second pivot is zero and a row
    // exchange with row 2 is needed to go on.
    PMatrix id4(4, 4);
    id4.setIdentity();
    QVERIFY2(near(p * p.inverted(), id4), qPrintable(show(p.inverted())));
}

void TestPMatrix::divisionMultipliesByTheInverse()
{
    const PMatrix a = make(2, 2, {1, 2, 3, 4});
    const PMatrix b = make(2, 2, {4, 7, 2, 6});
    QVERIFY(near(a / b, a * b.inverted()));
    PMatrix c = a;
    c /= b;
    // Since c is a times the inverse of b, multiplying by b again from the right must restore a.
    // This checks the division without calling inverted().
    QVERIFY(near(c * b, a, 1e-12));
}

void TestPMatrix::rotationIsRzRxRy()
{
    // Angles are in degrees and come in the order z, x, y. The tolerance is needed because the
    // cosine of 90 degrees comes out near 6e-17 in doubles, not as exact zero.
    QVERIFY(near(PMatrix::rotation(90, 0, 0), make(3, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1}), 1e-15));
    QVERIFY(near(PMatrix::rotation(0, 90, 0), make(3, 3, {1, 0, 0, 0, 0, -1, 0, 1, 0}), 1e-15));
    QVERIFY(near(PMatrix::rotation(0, 0, 90), make(3, 3, {0, 0, 1, 0, 1, 0, -1, 0, 0}), 1e-15));
    // The order of the product shows with two turns.
    const PMatrix r = PMatrix::rotation(90, 90, 0);
    QVERIFY(near(r, PMatrix::rotation(90, 0, 0) * PMatrix::rotation(0, 90, 0), 1e-15));
    // Rz * Rx has the first row 0, 0, 1, while the reverse order would give 0, -1, 0.
    QVERIFY(near(r, make(3, 3, {0, 0, 1, 1, 0, 0, 0, 1, 0}), 1e-15));
}

void TestPMatrix::printWritesRowsThenAnEmptyMessage_data()
{
    QTest::addColumn<PMatrix>("m");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("expected");

    // Each matrix row arrives as one message, followed by an empty one. The inner quotes belong to
    // the expected output, as QDebug puts them around a QString by default.
    QTest::newRow("2x2 fixed") << make(2, 2, {1, -2.5, 3.25, 4}) << 2 << "f"
                               << QStringList{"\"1.00 -2.50\"", "\"3.25 4.00\"", ""};
    QTest::newRow("1x3 exponent") << make(1, 3, {1000, 0.5, -1}) << 1 << "e"
                                  << QStringList{"\"1.0e+03 5.0e-01 -1.0e+00\"", ""};
    QTest::newRow("empty") << PMatrix() << 2 << "f" << QStringList{"\"[]\"", ""};
    QTest::newRow("3x0") << PMatrix(3, 0) << 2 << "f" << QStringList{"\"[]\"", ""};
}

void TestPMatrix::printWritesRowsThenAnEmptyMessage()
{
    QFETCH(PMatrix, m);
    QFETCH(int, precision);
    QFETCH(QString, format);
    QFETCH(QStringList, expected);

    // The list is global and this function runs once per table row, so messages from the row
    // before must go first.
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    m.print(precision, format.at(0).toLatin1());
    // The old handler goes back before the comparison, since a failing QCOMPARE returns from the
    // function at once and would leave collect installed for the later output.
    qInstallMessageHandler(previous);
    QCOMPARE(g_messages, expected);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output has to be
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPMatrix)
#include "tst_link_pmatrix.moc"
