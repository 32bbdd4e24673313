/*
 * Arithmetic, inversion and rotation for a matrix of doubles. Failure shows in the result, not as
 * an exception: operands whose sizes do not fit give an empty matrix, and a matrix without an
 * inverse gives zeros. The operators with a scalar and the sums copy the left operand and apply
 * the in-place form to the copy; product, transpose and inverse work the other way round, building
 * a new matrix that the in-place form assigns back. Division by a matrix is multiplication by its
 * inverse, which in turn depends on the determinant.
 */
#include "kernel/link/pmatrix.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Cofactor expansion along the first of the remaining rows over the given columns; the same
// arithmetic, term by term, as expanding along row 0 with a minor built for every term.
double cofactorDeterminant(const PMatrix &m, int row, const std::vector<int> &cols)
{
    // The rows from `row` down must equal the columns given in number, and there must be at least
    // one. The work grows as n!: a 10 x 10 matrix comes down to 1,814,400 blocks of 2 x 2.
    const int n = static_cast<int>(cols.size());
    if (n == 1)
        return m(row, cols[0]);
    if (n == 2)
        return m(row, cols[0]) * m(row + 1, cols[1]) - m(row, cols[1]) * m(row + 1, cols[0]);
    double sum = 0.0;
    std::vector<int> sub(static_cast<std::size_t>(n - 1));
    for (int i = 0; i < n; ++i) {
        // Refills sub with the columns other than the i-th: {0, 1, 2} with i = 1 gives {0, 2}.
        for (int k = 0, s = 0; k < n; ++k)
            if (k != i)
                sub[static_cast<std::size_t>(s++)] = cols[static_cast<std::size_t>(k)];
        // The sign follows the position within cols, not the column's number in the whole matrix,
        // because the remaining block is a determinant of its own.
        const double sign = (i % 2 == 0) ? 1.0 : -1.0;
        sum += sign * m(row, cols[static_cast<std::size_t>(i)]) * cofactorDeterminant(m, row + 1, sub);
    }
    return sum;
}

bool nonZero(double x)
{
    return !(x == 0.0); // NaN counts as non-zero
}

} // namespace

// Negative sizes become 0. A single zero size leaves the other as given, so a 0 x 3 matrix has a
// shape but no elements.
PMatrix::PMatrix(int rows, int cols)
    : m_rows(std::max(rows, 0))
    , m_cols(std::max(cols, 0))
{
    if (m_rows > 0 && m_cols > 0)
        m_data.assign(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_cols), 0.0);
}

// values must hold rows * cols elements; nothing is read when either size is zero or less.
PMatrix::PMatrix(int rows, int cols, const float *values)
    : PMatrix(rows, cols)
{
    for (std::size_t i = 0; i < m_data.size(); ++i)
        m_data[i] = static_cast<double>(values[i]);
}

PMatrix::PMatrix(int rows, int cols, const double *values)
    : PMatrix(rows, cols)
{
    std::copy(values, values + m_data.size(), m_data.begin());
}

// The source ends as a 0 x 0 matrix, its sizes in step with its emptied storage.
PMatrix::PMatrix(PMatrix &&other) noexcept
    : m_rows(std::exchange(other.m_rows, 0))
    , m_cols(std::exchange(other.m_cols, 0))
    , m_data(std::move(other.m_data))
{
    other.m_data.clear();
}

PMatrix &PMatrix::operator=(const PMatrix &other)
{
    // Equal contents are not copied again. An empty matrix, or one holding a NaN, never compares
    // equal and so goes on to the copy.
    if (this == &other || *this == other)
        return *this;
    m_rows = other.m_rows;
    m_cols = other.m_cols;
    m_data = other.m_data;
    return *this;
}

PMatrix &PMatrix::operator=(PMatrix &&other) noexcept
{
    if (this != &other) {
        m_rows = std::exchange(other.m_rows, 0);
        m_cols = std::exchange(other.m_cols, 0);
        m_data = std::move(other.m_data);
        other.m_data.clear();
    }
    return *this;
}

void PMatrix::release()
{
    m_rows = 0;
    m_cols = 0;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<double>().swap(m_data);
}

PMatrix &PMatrix::setZero()
{
    std::fill(m_data.begin(), m_data.end(), 0.0);
    return *this;
}

PMatrix &PMatrix::setIdentity()
{
    setZero();
    // A matrix need not be square: 2 x 3 gets two ones.
    const int n = isEmpty() ? 0 : std::min(m_rows, m_cols);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) = 1.0;
    return *this;
}

// values needs as many elements as the smaller of the two sizes. Elements off the diagonal keep
// their values, unlike in setIdentity().
PMatrix &PMatrix::setDiagonal(const float *values)
{
    const int n = isEmpty() ? 0 : std::min(m_rows, m_cols);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) = static_cast<double>(values[i]);
    return *this;
}

PMatrix &PMatrix::setDiagonal(const double *values)
{
    const int n = isEmpty() ? 0 : std::min(m_rows, m_cols);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) = values[i];
    return *this;
}

// Empty matrices are unequal to everything, themselves included.
bool PMatrix::operator==(const PMatrix &other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    if (m_rows != other.m_rows || m_cols != other.m_cols)
        return false;
    return m_data == other.m_data; // element-wise ==, so NaN compares unequal
}

// The scalar is added to every element, not just to the diagonal.
PMatrix &PMatrix::operator+=(double x)
{
    for (double &v : m_data)
        v += x;
    return *this;
}

PMatrix &PMatrix::operator-=(double x)
{
    for (double &v : m_data)
        v -= x;
    return *this;
}

PMatrix &PMatrix::operator*=(double x)
{
    for (double &v : m_data)
        v *= x;
    return *this;
}

PMatrix &PMatrix::operator/=(double x)
{
    for (double &v : m_data)
        v /= x;
    return *this;
}

PMatrix PMatrix::operator+(double x) const
{
    PMatrix r(*this);
    return r += x;
}

PMatrix PMatrix::operator-(double x) const
{
    PMatrix r(*this);
    return r -= x;
}

PMatrix PMatrix::operator*(double x) const
{
    PMatrix r(*this);
    return r *= x;
}

PMatrix PMatrix::operator/(double x) const
{
    PMatrix r(*this);
    return r /= x;
}

// The test is one-sided: other may be larger, and its surplus rows and columns are ignored. So 2 x
// 2 plus 3 x 3 gives a 2 x 2 result, while 3 x 3 plus 2 x 2 does not fit.
bool PMatrix::fitsElementWise(const PMatrix &other) const
{
    if (isEmpty())
        return true; // nothing is read
    return !other.isEmpty() && other.m_rows >= m_rows && other.m_cols >= m_cols;
}

PMatrix &PMatrix::operator+=(const PMatrix &other)
{
    // A misfit empties this matrix, and its old contents are lost. The binary + and - lose only
    // their copy.
    if (!fitsElementWise(other)) {
        release();
        return *this;
    }
    for (int i = 0; i < (isEmpty() ? 0 : m_rows); ++i)
        for (int j = 0; j < m_cols; ++j)
            (*this)(i, j) += other(i, j);
    return *this;
}

PMatrix &PMatrix::operator-=(const PMatrix &other)
{
    if (!fitsElementWise(other)) {
        release();
        return *this;
    }
    for (int i = 0; i < (isEmpty() ? 0 : m_rows); ++i)
        for (int j = 0; j < m_cols; ++j)
            (*this)(i, j) -= other(i, j);
    return *this;
}

PMatrix PMatrix::operator+(const PMatrix &other) const
{
    PMatrix r(*this);
    return r += other;
}

PMatrix PMatrix::operator-(const PMatrix &other) const
{
    PMatrix r(*this);
    return r -= other;
}

PMatrix PMatrix::operator*(const PMatrix &other) const
{
    // Every element of this matrix is read against other(k, j) for k < cols().
    const bool readsThis = m_rows > 0 && other.m_cols > 0 && m_cols > 0;
    // Surplus rows of other are ignored: 2 x 3 times 4 x 2 gives 2 x 2.
    if (other.m_rows < m_cols || (readsThis && (isEmpty() || other.isEmpty())))
        return PMatrix();
    // With no inner elements to sum, the result keeps its shape and its zeros: 2 x 0 times 0 x 3
    // is a 2 x 3 zero matrix.
    PMatrix r(m_rows, other.m_cols);
    if (!readsThis)
        return r;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < other.m_cols; ++j) {
            double sum = 0.0;
            for (int k = 0; k < m_cols; ++k)
                sum += (*this)(i, k) * other(k, j);
            r(i, j) = sum;
        }
    return r;
}

PMatrix &PMatrix::operator*=(const PMatrix &other)
{
    *this = *this * other;
    return *this;
}

PMatrix PMatrix::operator/(const PMatrix &other) const
{
    return *this * other.inverted();
}

PMatrix &PMatrix::operator/=(const PMatrix &other)
{
    *this = *this / other;
    return *this;
}

PMatrix PMatrix::transposed() const
{
    // Sized before the empty test, so that 0 x 3 becomes 3 x 0.
    PMatrix r(m_cols, m_rows);
    if (isEmpty())
        return r;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r(j, i) = (*this)(i, j);
    return r;
}

PMatrix &PMatrix::transpose()
{
    *this = transposed();
    return *this;
}

PMatrix PMatrix::minor(int row, int col) const
{
    PMatrix r(m_rows - 1, m_cols - 1);
    if (r.isEmpty())
        return r;
    for (int i = 0; i < r.m_rows; ++i) {
        // Indexes from the removed row on read one further: minor(1, 0) of a 3 x 3 matrix takes
        // rows 0 and 2, columns 1 and 2.
        const int si = i < row ? i : i + 1;
        for (int j = 0; j < r.m_cols; ++j) {
            const int sj = j < col ? j : j + 1;
            r(i, j) = (*this)(si, sj);
        }
    }
    return r;
}

double PMatrix::determinant() const
{
    if (isEmpty() || m_rows != m_cols)
        return 0.0;
    std::vector<int> cols(static_cast<std::size_t>(m_cols));
    for (int j = 0; j < m_cols; ++j)
        cols[static_cast<std::size_t>(j)] = j;
    return cofactorDeterminant(*this, 0, cols);
}

PMatrix PMatrix::inverted() const
{
    // Starts as zeros, which is also the answer when there is no inverse.
    PMatrix r(m_rows, m_cols);
    const int n = m_rows;
    if (isEmpty() || m_rows != m_cols)
        return r;
    const double d = determinant();
    if (d == 0.0)
        return r;
    if (n == 1) {
        r(0, 0) = 1.0 / (*this)(0, 0);
        return r;
    }
    if (n == 2) {
        // The closed form: rows (4, 7) and (2, 6) have d = 10, and the inverse has rows (0.6,
        // -0.7) and (-0.2, 0.4).
        const double f = 1.0 / d;
        r(0, 0) = (*this)(1, 1) * f;
        r(0, 1) = -(*this)(0, 1) * f;
        r(1, 0) = -(*this)(1, 0) * f;
        r(1, 1) = (*this)(0, 0) * f;
        return r;
    }

    // Gauss-Jordan elimination: each row operation is done on w and r alike, so r has become the
    // inverse once w is reduced to the identity.
    PMatrix w(*this);
    r.setIdentity();
    for (int j = 0; j < n; ++j) {
        // Rows are exchanged only for a pivot of exactly zero. The search goes downwards, since
        // the rows above have already served as pivots.
        if (w(j, j) == 0.0) {
            int k = j + 1;
            while (k < n && !nonZero(w(k, j)))
                ++k;
            if (k == n) {
                // Singular after all (the determinant was off by rounding): no inverse.
                return r.setZero();
            }
            for (int c = 0; c < n; ++c) {
                std::swap(w(j, c), w(k, c));
                std::swap(r(j, c), r(k, c));
            }
        }
        for (int k = 0; k < n; ++k) {
            if (k == j) {
                // Kept aside because w(j, j) itself becomes 1 within the loop.
                const double pivot = w(j, j);
                for (int c = 0; c < n; ++c) {
                    w(j, c) /= pivot;
                    r(j, c) /= pivot;
                }
            } else if (nonZero(w(k, j))) {
                // Holds on either side of the pivot row's own scaling. With pivot 2 and an entry
                // of 6, rows above use f = -3 on the unscaled row, rows below f = -6 on the halved
                // one.
                const double f = -w(k, j) / w(j, j);
                for (int c = 0; c < n; ++c) {
                    w(k, c) += f * w(j, c);
                    r(k, c) += f * r(j, c);
                }
            }
        }
    }
    return r;
}

PMatrix &PMatrix::invert()
{
    *this = inverted();
    return *this;
}

PMatrix PMatrix::rotation(double a, double b, double c)
{
    // Angles are in degrees: a about z, b about x, c about y. The order of the product matters:
    // applied to a column vector, the turn about y comes first and the one about z last.
    constexpr double pi = 3.141592653589793;
    a = a * pi / 180.0;
    b = b * pi / 180.0;
    c = c * pi / 180.0;
    const double rz[9] = {std::cos(a), -std::sin(a), 0.0, std::sin(a), std::cos(a), 0.0, 0.0, 0.0, 1.0};
    const double rx[9] = {1.0, 0.0, 0.0, 0.0, std::cos(b), -std::sin(b), 0.0, std::sin(b), std::cos(b)};
    const double ry[9] = {std::cos(c), 0.0, std::sin(c), 0.0, 1.0, 0.0, -std::sin(c), 0.0, std::cos(c)};
    return PMatrix(3, 3, rz) * PMatrix(3, 3, rx) * PMatrix(3, 3, ry);
}

void PMatrix::print(int precision, char format) const
{
    if (isEmpty()) {
        qDebug() << QStringLiteral("[]");
    } else {
        for (int i = 0; i < m_rows; ++i) {
            // Each row is gathered into one string, since every qDebug() statement prints a line
            // of its own.
            QString line;
            for (int j = 0; j < m_cols; ++j)
                line += QStringLiteral("%1 ").arg((*this)(i, j), 0, format, precision, QLatin1Char(' '));
            qDebug() << line.trimmed();
        }
    }
    qDebug();
}
