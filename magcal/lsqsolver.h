#pragma once
// Dense least squares and the symmetric 3 x 3 eigen-problem of the magnetometer fits.
//
// The fits' design matrices mix squares of field values (1e9 nT^2) with the values themselves,
// so their normal equations lose about twice the digits the data holds. These solvers work on
// the design matrix itself: each column is scaled to unit length, then Householder reflections
// reduce it to triangular form. A system whose scaled triangle has a negligible diagonal element
// (a rank-deficient design, identical samples, too few samples) gives the zero solution.

#include <array>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

namespace magfit {

// Storage for the large arrays of the fits (a design matrix, rows kept over every sample of a
// long run): a block of kLargeBlock bytes or more is taken in whole pages of that size where the
// system offers them, so that filling fresh memory does not fault a small page at a time. Not
// zeroed.
inline constexpr std::size_t kLargeBlock = std::size_t(2) << 20;
void* takeLarge(std::size_t bytes);
void giveLarge(void* p, std::size_t bytes) noexcept; // bytes: as taken
// Advises the whole large pages within [p, p + bytes) of storage not written yet (a list's
// reserved room) to be taken so.
void adviseLarge(void* p, std::size_t bytes) noexcept;

template <typename T>
struct LargeAllocator
{
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(takeLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { giveLarge(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }
};
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Row-major design matrix of `rows` x `cols` with one right-hand side.
class LeastSquares
{
public:
    LeastSquares(int rows, int cols);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    double* row(int r) { return m_a.data() + std::size_t(r) * std::size_t(m_cols); }
    double& rhs(int r) { return m_b[std::size_t(r)]; }

    // Makes the system ready to be filled again, every row and right side, with `cols` columns and
    // as many rows: the storage of the last one is written again rather than fresh memory taken
    // (a fit of several stages over the same samples). The last solve's results go.
    void refill(int cols);
    // Gives back the storage of the design matrix once the system is solved and not filled again:
    // the last solve's results stay (a system kept for them alone).
    void releaseDesign();

    // The solution x minimising |A x - b|; all zeros when A has not full column rank (relative
    // pivot below `rankTolerance` after column scaling) or holds a non-finite element. Consumes
    // the stored matrix and right sides (the residuals take the right sides' place; refill()
    // makes the system fillable again).
    std::vector<double> solve(double rankTolerance = 1e-12);
    // Whether the last solve found full rank.
    bool fullRank() const { return m_fullRank; }
    // Condition number (2-norm) of the column-scaled design matrix of the last solve: the factor by
    // which a small relative change of the data may grow in the solution. Infinite without a
    // full-rank solution.
    double condition() const { return m_condition; }
    // Spread of the residuals of the last full-rank solve: sqrt(|A x - b|^2 / (rows - cols)), the
    // size of the noise in b the fit did not explain; 0 when no row is left over.
    double residualSpread() const { return m_spread; }
    // How unit noise in b reaches the solution: a cols x cols matrix (row by row) whose column j
    // is the change of x when the j-th independent component of the noise is one. Times the
    // noise's size, its columns span the solution's covariance (sum of their outer products).
    // Empty without a full-rank solve.
    const std::vector<double>& noiseToSolution() const { return m_noiseToSolution; }
    // The residuals b - A x of the last full-rank solve, row by row; empty without one.
    const std::vector<double>& residuals() const { return m_residuals; }

private:
    int m_rows;
    int m_cols;
    LargeVector<double> m_a;
    std::vector<double> m_b;
    bool m_fullRank = false;
    double m_condition = 0.0;
    double m_spread = 0.0;
    std::vector<double> m_noiseToSolution;
    std::vector<double> m_residuals;
};

// Least squares of `rows` rows given a block at a time by rowsOf(first, count, a, b), which fills
// `count` rows from row `first` on (a: count x cols, row by row; b: their right sides); the rows
// are never stored. They are reduced onto a triangle by Householder reflections block by block,
// then asked for again for the residuals; full rank as LeastSquares tells it (the columns scaled
// to unit length). For fits whose solution, residuals and their spread are wanted and whose noise
// is not carried further: a few columns of many rows, without the memory of a stored design.
struct StreamedFit
{
    bool fullRank = false;
    std::vector<double> x;         // all zeros without full rank
    std::vector<double> residuals; // b - A x, row by row; empty without full rank
    double spread = 0.0;           // sqrt(|A x - b|^2 / (rows - cols))
    // How unit noise in b reaches the solution, as LeastSquares::noiseToSolution() gives it (its
    // columns may differ in sign); empty without full rank.
    std::vector<double> noiseToSolution;
};
using RowsOf = std::function<void(int first, int count, double* a, double* b)>;
StreamedFit streamedLeastSquares(int rows, int cols, const RowsOf& rowsOf, double rankTolerance = 1e-12);

// How much more a least-squares solution varies than white noise of the residuals' size would make
// it: 1 + twice the sum of the residuals' autocorrelations along the run, taken over the lags up to
// the first at which it no longer stays positive (the initial positive sequence of the lag sums in
// pairs). `runs` splits the residuals into runs of their own (positions), whose ends are never
// paired; empty means one run. 1 for white noise, the number of samples per independent one when
// they are correlated. Linear in the samples: the long lags are summed over blocks of samples.
double correlationFactor(const std::vector<double>& residuals, const std::vector<int>& runs = {});

// Condition number (2-norm) of a design matrix A given by its normal matrix G = A^T A (n x n, row
// by row), every column of A scaled to unit length first; infinite when G is not positive definite.
double gramCondition(int n, const double* G);

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Eigen-decomposition of a symmetric 3 x 3 matrix by cyclic Jacobi rotations (bounded number of
// sweeps). values[k] belongs to the eigenvector in column k of `vectors` (orthonormal).
struct SymmetricEigen
{
    Vec3 values{};
    Mat3 vectors{};
};
SymmetricEigen symmetricEigen(const Mat3& m);

// Eigen-decomposition of a symmetric n x n matrix (row by row) by cyclic Jacobi rotations:
// values[k] belongs to column k of `vectors` (n x n, row by row, orthonormal).
void symmetricEigen(int n, std::vector<double> a, std::vector<double>* values, std::vector<double>* vectors);

// The rows of a rotation made of the eigenvectors of a symmetric matrix: row k is the eigenvector
// whose largest component lies on axis k (when two compete for an axis, the stronger claim wins
// and the other takes a free axis), signed so that its component on axis k is positive.
Mat3 principalAxes(const Mat3& symmetric);

// Solves the 3 x 3 system m x = b; zeros when m is singular (negligible pivot) or not finite.
Vec3 solve3(const Mat3& m, const Vec3& b);
double det3(const Mat3& m);
// Inverse of a 3 x 3 matrix; zeros when singular.
Mat3 inverse3(const Mat3& m);
// (Inline: the fits take them per sample.)
inline Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return c;
}
inline Vec3 multiply(const Mat3& a, const Vec3& v)
{
    return {a[0][0] * v[0] + a[0][1] * v[1] + a[0][2] * v[2], a[1][0] * v[0] + a[1][1] * v[1] + a[1][2] * v[2],
            a[2][0] * v[0] + a[2][1] * v[1] + a[2][2] * v[2]};
}
inline Mat3 transposed(const Mat3& a)
{
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = a[j][i];
    return t;
}
// Determinant of a 4 x 4 matrix (row-major) by elimination with partial pivoting.
double det4(std::array<std::array<double, 4>, 4> m);

// Solves the symmetric n x n system A x = b (A row by row) by A = L D L^T without pivoting; F
// (n x n) receives L below its diagonal and 1 / D on it. False, with x untouched, when a pivot
// vanishes (|d| below 1e-15).
bool solveLinearSystem(int n, const double* A, const double* b, double* F, double* x);

} // namespace magfit
