/*
 * Arithmetic on small dense matrices held as rows of doubles. Transpose, product and inverse check
 * the shapes first, compute into a local matrix and move it into the result last. The inverse
 * rests on the determinant, taken once for the whole matrix and once for each cofactor, and the
 * determinant is found by eliminating on a copy of its argument.
 */
#include "plugins/devicelib/matrix.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace devicelib {

namespace {

std::size_t columns(const TMatrix& m)
{
    return m.empty() ? 0 : m.front().size();
}

// Every row as long as row 0.
bool isRectangular(const TMatrix& m)
{
    const std::size_t cols = columns(m);
    for (const TVector& row : m) {
        if (row.size() != cols)
            return false;
    }
    return true;
}

bool isSquare(const TMatrix& m)
{
    return !m.empty() && m.size() == columns(m) && isRectangular(m);
}

// Gaussian elimination of W (order m) with row exchange on a zero pivot; every eliminated
// element that is tiny against its old value (relative zero) is taken as 0.
double eliminate(TMatrix w)
{
    double det = 1.0;
    // Each pass multiplies det by the pivot and shrinks the matrix by one row and column. For {{2,
    // 1}, {4, 5}} the pivot is 2, the remaining element is 5 - 4 * 1 * 0.5 = 3, and the result is
    // 2 * 3 = 6.
    while (!w.empty()) {
        const std::size_t m = w.size();
        if (m == 1)
            return det * w[0][0];
        if (w[0][0] == 0.0) {
            std::size_t i = 1;
            while (i < m && w[i][0] == 0.0)
                ++i;
            // The whole first column is 0, so the matrix is singular.
            if (i == m)
                return 0.0;
            // Exchanging two rows changes the sign of the determinant, so det must flip with every
            // swap.
            std::swap(w[0], w[i]);
            det = -det;
        }
        const double p = w[0][0];
        det *= p;
        const double q = 1.0 / p;
        TMatrix v(m - 1, TVector(m - 1));
        for (std::size_t i = 0; i + 1 < m; ++i) {
            for (std::size_t j = 0; j + 1 < m; ++j) {
                const double old = w[i + 1][j + 1];
                double x = old - (w[i + 1][0] * w[0][j + 1]) * q;
                // Without this, rounding residue would keep a singular matrix from giving exactly
                // 0, the value that callers compare with.
                if (std::fabs(x) < 1e-10 * std::fabs(old))
                    x = 0.0;
                v[i][j] = x;
            }
        }
        w = std::move(v);
    }
    return det;
}

} // namespace

void SetVectorLength(int n, TVector& v)
{
    v.resize(n > 0 ? std::size_t(n) : 0, 0.0);
}

void SetMatrixSize(int rows, int cols, TMatrix& m)
{
    // Rows added here are empty until the loop below sizes them; the loop also brings existing
    // rows to the same length.
    m.resize(rows > 0 ? std::size_t(rows) : 0);
    for (TVector& row : m)
        row.resize(cols > 0 ? std::size_t(cols) : 0, 0.0);
}

void MatrixTranspose(const TMatrix& a, TMatrix& r)
{
    if (a.empty()) {
        r.clear();
        return;
    }
    if (!isRectangular(a))
        return;
    const std::size_t rows = a.size();
    const std::size_t cols = columns(a);
    TMatrix t(cols, TVector(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j)
            t[j][i] = a[i][j];
    }
    r = std::move(t);
}

void MatrixScale(const TMatrix& a, TMatrix& r, double k)
{
    if (a.empty())
        return;
    TMatrix s = a;
    for (TVector& row : s) {
        for (double& x : row)
            x *= k;
    }
    r = std::move(s);
}

void MatrixMultiply(const TMatrix& a, const TMatrix& b, TMatrix& r)
{
    if (a.empty() || b.empty() || !isRectangular(a) || !isRectangular(b) || b.size() != columns(a))
        return;
    const std::size_t rows = a.size();
    const std::size_t inner = b.size();
    const std::size_t cols = columns(b);
    TMatrix p(rows, TVector(cols, 0.0));
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < inner; ++k)
                s += a[i][k] * b[k][j];
            p[i][j] = s;
        }
    }
    r = std::move(p);
}

double MatrixDeterminant(const TMatrix& a)
{
    if (!isSquare(a))
        return 0.0;
    return eliminate(a);
}

void MatrixInverse(const TMatrix& a, TMatrix& r)
{
    if (!isSquare(a))
        return;
    const double d = MatrixDeterminant(a);
    // Only an exact 0 is refused; a nearly singular matrix goes through and gives very large
    // elements.
    if (d == 0.0)
        return;
    const std::size_t n = a.size();
    // The general path below would give 0 here, because the determinant of an empty minor is 0.
    if (n == 1) {
        // The cofactor of a 1x1 matrix is 1: its inverse is the reciprocal.
        r = TMatrix{TVector{1.0 / d}};
        return;
    }
    TMatrix inv(n, TVector(n));
    TMatrix minor(n - 1, TVector(n - 1));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // Copies A without row i and column j; mi and mj advance only for elements that are
            // kept.
            for (std::size_t ri = 0, mi = 0; ri < n; ++ri) {
                if (ri == i)
                    continue;
                for (std::size_t cj = 0, mj = 0; cj < n; ++cj) {
                    if (cj == j)
                        continue;
                    minor[mi][mj++] = a[ri][cj];
                }
                ++mi;
            }
            double c = MatrixDeterminant(minor);
            if ((i + j) % 2 == 1)
                c = -c;
            // The indices are exchanged because the inverse uses the transposed cofactors. For
            // {{2, 1}, {4, 5}}, i = 0 and j = 1 leave the minor 4, the odd sum makes it -4, and
            // inv[1][0] = -4 / 6.
            inv[j][i] = c / d;
        }
    }
    r = std::move(inv);
}

} // namespace devicelib
