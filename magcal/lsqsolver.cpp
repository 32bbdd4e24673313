#include "magcal/lsqsolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace magfit {

void* takeLarge(std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock) {
        // Mapped on its own (given back whole when freed: the heap would keep it, cut up among
        // smaller blocks), with a block's worth of slack, the part from the first block boundary on
        // kept.
        const std::size_t size = (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
        void* mapped = ::mmap(nullptr, size + kLargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (base + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
        if (aligned > base)
            ::munmap(mapped, aligned - base);
        if (base + kLargeBlock > aligned)
            ::munmap(reinterpret_cast<void*>(aligned + size), base + kLargeBlock - aligned);
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void giveLarge(void* p, std::size_t bytes) noexcept
{
    if (!p)
        return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlock) {
        ::munmap(p, (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock);
        return;
    }
#else
    (void)bytes;
#endif
    std::free(p);
}

void adviseLarge(void* p, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) / kLargeBlock * kLargeBlock;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Condition number of an upper triangular m x m matrix (row by row): its singular values are the
// column lengths once one-sided Jacobi rotations have made the columns orthogonal.
double triangularCondition(std::vector<double> a, int m)
{
    const auto at = [m](int r, int c) { return std::size_t(r) * std::size_t(m) + std::size_t(c); };
    for (double v : a)
        if (!std::isfinite(v))
            return kInfinite;
    for (int sweep = 0; sweep < 64; ++sweep) {
        bool rotated = false;
        for (int p = 0; p + 1 < m; ++p) {
            for (int q = p + 1; q < m; ++q) {
                double alpha = 0.0, beta = 0.0, gamma = 0.0;
                for (int r = 0; r < m; ++r) {
                    alpha += a[at(r, p)] * a[at(r, p)];
                    beta += a[at(r, q)] * a[at(r, q)];
                    gamma += a[at(r, p)] * a[at(r, q)];
                }
                if (!(std::fabs(gamma) > 1e-15 * std::sqrt(alpha * beta)))
                    continue;
                rotated = true;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = c * t;
                for (int r = 0; r < m; ++r) {
                    const double x = a[at(r, p)], y = a[at(r, q)];
                    a[at(r, p)] = c * x - s * y;
                    a[at(r, q)] = s * x + c * y;
                }
            }
        }
        if (!rotated)
            break;
    }
    double lo = kInfinite, hi = 0.0;
    for (int c = 0; c < m; ++c) {
        double s = 0.0;
        for (int r = 0; r < m; ++r)
            s += a[at(r, c)] * a[at(r, c)];
        lo = std::min(lo, std::sqrt(s));
        hi = std::max(hi, std::sqrt(s));
    }
    return lo > 0.0 ? hi / lo : kInfinite;
}

// Calls f with `count` as a constant (std::integral_constant) when it is at most kUnrolled, else
// with -1: the passes over the rows then keep each column's sum in a register of its own.
constexpr int kUnrolled = 16;

template <int C = 0, typename F>
void withCount(int count, F&& f)
{
    if constexpr (C > kUnrolled)
        f(std::integral_constant<int, -1>{});
    else if (count == C)
        f(std::integral_constant<int, C>{});
    else
        withCount<C + 1>(count, std::forward<F>(f));
}

// A column's sums: C + 1 of them when C is a constant, else as many as asked.
template <int C>
using Sums = std::conditional_t<(C >= 0), std::array<double, std::size_t(C >= 0 ? C : 0) + 1>, std::vector<double>>;

template <int C>
Sums<C> zeroSums(int count)
{
    Sums<C> s{};
    if constexpr (C < 0)
        s.assign(std::size_t(count) + 1, 0.0);
    return s;
}

// Scales every column of the n x m matrix a (row by row) to unit length (M: m as a constant, or
// -1); false, with a untouched, when a column is all zeros. Each column's sums add up its rows
// in their order.
template <int M>
bool scaleColumns(double* a, int n, int m, double* scale)
{
    const int cols = M >= 0 ? M : m;
    Sums<M> big = zeroSums<M>(cols), sums = zeroSums<M>(cols);
    for (int r = 0; r < n; ++r) {
        const double* row = a + std::size_t(r) * std::size_t(m);
#pragma GCC unroll 16
        for (int c = 0; c < cols; ++c)
            big[std::size_t(c)] = std::max(big[std::size_t(c)], std::fabs(row[c]));
    }
    for (int c = 0; c < cols; ++c)
        if (big[std::size_t(c)] == 0.0)
            return false;
    for (int r = 0; r < n; ++r) {
        const double* row = a + std::size_t(r) * std::size_t(m);
#pragma GCC unroll 16
        for (int c = 0; c < cols; ++c) {
            const double v = row[c] / big[std::size_t(c)];
            sums[std::size_t(c)] += v * v;
        }
    }
    for (int c = 0; c < cols; ++c)
        scale[c] = 1.0 / (big[std::size_t(c)] * std::sqrt(sums[std::size_t(c)]));
    for (int r = 0; r < n; ++r) {
        double* row = a + std::size_t(r) * std::size_t(m);
#pragma GCC unroll 16
        for (int c = 0; c < cols; ++c)
            row[c] *= scale[c];
    }
    return true;
}

// A Householder reflection v (column k of the n x m matrix a from row k on, row by row), beta
// = 2 / v^T v, applied to the `later` columns after it and to b (L: `later` as a constant, or -1):
// their dots with v in one pass, then their update in another, in which the largest element of
// the next column from row k + 1 on is taken (returned).
template <int L>
double reflect(double* a, double* b, int n, int m, int k, int later, double beta)
{
    const int cols = L >= 0 ? L : later;
    Sums<L> dots = zeroSums<L>(cols);
    for (int r = k; r < n; ++r) {
        const double* row = a + std::size_t(r) * std::size_t(m);
        const double vr = row[k];
#pragma GCC unroll 16
        for (int c = 0; c < cols; ++c)
            dots[std::size_t(c)] += vr * row[k + 1 + c];
        dots[std::size_t(cols)] += vr * b[r];
    }
    for (int c = 0; c <= cols; ++c)
        dots[std::size_t(c)] *= beta;
    double nextBig = 0.0;
    for (int r = k; r < n; ++r) {
        double* row = a + std::size_t(r) * std::size_t(m);
        const double vr = row[k];
#pragma GCC unroll 16
        for (int c = 0; c < cols; ++c)
            row[k + 1 + c] -= dots[std::size_t(c)] * vr;
        b[r] -= dots[std::size_t(cols)] * vr;
        if (cols > 0 && r > k)
            nextBig = std::max(nextBig, std::fabs(row[k + 1]));
    }
    return nextBig;
}

// Adds to out[k] the products x[i] x[i + first + k] for i from `from` up to `to`, k below C (or
// `count` where C is 0), each sum in the order of i.
template <int C>
void lagSums(const double* x, int from, int to, int first, double* out, int count = C)
{
    if constexpr (C == 0) {
        for (int i = from; i < to; ++i)
            for (int k = 0; k < count; ++k)
                out[k] += x[i] * x[i + first + k];
    } else if constexpr (C % 2 == 0) {
        // Two lags to a register: each lane adds its own products in their order.
        typedef double Pair __attribute__((vector_size(16)));
        Pair acc[C / 2];
        for (int k = 0; k < C / 2; ++k)
            acc[k] = Pair{out[2 * k], out[2 * k + 1]};
        for (int i = from; i < to; ++i) {
            const Pair xi = Pair{x[i], x[i]};
            const double* y = x + i + first;
#pragma GCC unroll 8
            for (int k = 0; k < C / 2; ++k) {
                Pair yk;
                std::memcpy(&yk, y + 2 * k, sizeof yk);
                acc[k] += xi * yk;
            }
        }
        for (int k = 0; k < C / 2; ++k) {
            out[2 * k] = acc[k][0];
            out[2 * k + 1] = acc[k][1];
        }
    } else {
        double acc[C];
        for (int k = 0; k < C; ++k)
            acc[k] = out[k];
        for (int i = from; i < to; ++i) {
            const double xi = x[i];
            const double* y = x + i + first;
#pragma GCC unroll 16
            for (int k = 0; k < C; ++k)
                acc[k] += xi * y[k];
        }
        for (int k = 0; k < C; ++k)
            out[k] = acc[k];
    }
}

} // namespace

LeastSquares::LeastSquares(int rows, int cols)
    : m_rows(std::max(rows, 0))
    , m_cols(std::max(cols, 0))
    , m_a(std::size_t(m_rows) * std::size_t(m_cols), 0.0)
    , m_b(std::size_t(m_rows), 0.0)
{
}

void LeastSquares::refill(int cols)
{
    m_cols = std::max(cols, 0);
    m_a.resize(std::size_t(m_rows) * std::size_t(m_cols));
    if (m_b.size() != std::size_t(m_rows)) {
        m_b.swap(m_residuals);
        m_b.resize(std::size_t(m_rows));
    }
    m_residuals.clear();
    m_noiseToSolution.clear();
    m_fullRank = false;
    m_condition = 0.0;
    m_spread = 0.0;
}

void LeastSquares::releaseDesign()
{
    LargeVector<double>().swap(m_a);
    std::vector<double>().swap(m_b);
}

std::vector<double> LeastSquares::solve(double rankTolerance)
{
    const int n = m_rows;
    const int m = m_cols;
    std::vector<double> x(std::size_t(m), 0.0);
    m_fullRank = false;
    m_condition = kInfinite;
    m_spread = 0.0;
    m_noiseToSolution.clear();
    m_residuals.clear();
    if (m == 0 || n < m)
        return x;
    for (double v : m_a)
        if (!std::isfinite(v))
            return x;
    for (double v : m_b)
        if (!std::isfinite(v))
            return x;

    auto at = [&](int r, int c) -> double& { return m_a[std::size_t(r) * std::size_t(m) + std::size_t(c)]; };
    // The passes below go along the rows, each row's columns together: the stored matrix is row
    // by row, and every column's sums still add up its rows in their order.

    // Column scaling: every column to unit length, so that the rank test is relative.
    std::vector<double> scale(std::size_t(m), 0.0);
    bool scaled = false;
    withCount(m, [&](auto M) { scaled = scaleColumns<decltype(M)::value>(m_a.data(), n, m, scale.data()); });
    if (!scaled)
        return x;

    // Householder QR, the reflections applied to b as they are made. The largest element of the
    // next column below the diagonal is taken as the reflection passes.
    std::vector<double> diag(std::size_t(m), 0.0), betas(std::size_t(m), 0.0);
    double nextBig = 0.0;
    for (int r = 0; r < n; ++r)
        nextBig = std::max(nextBig, std::fabs(at(r, 0)));
    for (int k = 0; k < m; ++k) {
        const double bigK = nextBig;
        if (bigK == 0.0)
            return x;
        double s = 0.0;
        for (int r = k; r < n; ++r) {
            const double v = at(r, k) / bigK;
            s += v * v;
        }
        double alpha = bigK * std::sqrt(s);
        if (at(k, k) > 0)
            alpha = -alpha;
        // v = a_k - alpha e_k, kept in place of the column; beta = 1 / (v^T v / 2) = -1/(alpha v_k).
        at(k, k) -= alpha;
        const double vk = at(k, k);
        const double beta = -1.0 / (alpha * vk);
        const int later = m - k - 1;
        withCount(later, [&](auto L) {
            nextBig = reflect<decltype(L)::value>(m_a.data(), m_b.data(), n, m, k, later, beta);
        });
        diag[std::size_t(k)] = alpha;
        betas[std::size_t(k)] = beta;
    }

    double largest = 0.0;
    for (double d : diag)
        largest = std::max(largest, std::fabs(d));
    for (double d : diag)
        if (!(std::fabs(d) > rankTolerance * largest))
            return x;

    // Back substitution on R (diagonal in `diag`, above it in the stored matrix).
    std::vector<double> y(std::size_t(m), 0.0);
    for (int k = m - 1; k >= 0; --k) {
        double s = m_b[std::size_t(k)];
        for (int c = k + 1; c < m; ++c)
            s -= at(k, c) * y[std::size_t(c)];
        y[std::size_t(k)] = s / diag[std::size_t(k)];
    }
    for (int c = 0; c < m; ++c)
        x[std::size_t(c)] = y[std::size_t(c)] * scale[std::size_t(c)];
    for (double v : x)
        if (!std::isfinite(v))
            return std::vector<double>(std::size_t(m), 0.0);
    m_fullRank = true;
    // Q^T b below the triangle is the residual; R^-1 (then the column scales) carries noise in
    // Q^T b to the solution.
    if (n > m) {
        double rss = 0.0;
        for (int r = m; r < n; ++r)
            rss += m_b[std::size_t(r)] * m_b[std::size_t(r)];
        m_spread = std::sqrt(rss / double(n - m));
    }
    // The residuals in the order of the rows: the reflections undone on Q^T b without its top
    // (in its place: nothing reads the right sides after the solve).
    m_residuals.swap(m_b);
    m_b.clear();
    for (int r = 0; r < m; ++r)
        m_residuals[std::size_t(r)] = 0.0;
    for (int k = m - 1; k >= 0; --k) {
        double dot = 0.0;
        for (int r = k; r < n; ++r)
            dot += at(r, k) * m_residuals[std::size_t(r)];
        dot *= betas[std::size_t(k)];
        for (int r = k; r < n; ++r)
            m_residuals[std::size_t(r)] -= dot * at(r, k);
    }
    m_noiseToSolution.assign(std::size_t(m) * std::size_t(m), 0.0);
    for (int j = 0; j < m; ++j) {
        std::vector<double> u(std::size_t(m), 0.0);
        for (int k = j; k >= 0; --k) {
            double s = k == j ? 1.0 : 0.0;
            for (int c = k + 1; c <= j; ++c)
                s -= at(k, c) * u[std::size_t(c)];
            u[std::size_t(k)] = s / diag[std::size_t(k)];
        }
        for (int k = 0; k <= j; ++k)
            m_noiseToSolution[std::size_t(k) * std::size_t(m) + std::size_t(j)] = u[std::size_t(k)] * scale[std::size_t(k)];
    }
    std::vector<double> r(std::size_t(m) * std::size_t(m), 0.0);
    for (int k = 0; k < m; ++k) {
        r[std::size_t(k) * std::size_t(m) + std::size_t(k)] = diag[std::size_t(k)];
        for (int c = k + 1; c < m; ++c)
            r[std::size_t(k) * std::size_t(m) + std::size_t(c)] = at(k, c);
    }
    m_condition = triangularCondition(std::move(r), m);
    return x;
}

StreamedFit streamedLeastSquares(int rows, int cols, const RowsOf& rowsOf, double rankTolerance)
{
    const int n = std::max(rows, 0), m = std::max(cols, 0);
    StreamedFit out;
    out.x.assign(std::size_t(m), 0.0);
    if (m == 0 || n < m)
        return out;
    // The triangle (m rows) over a block of rows below it, with their right sides: every block is
    // reflected onto the triangle, and what the reflections leave of the block's right sides is
    // residual. The columns' lengths are summed on the way: scaled to unit length, a column
    // scales its row of the triangle alike.
    constexpr int kBlock = 256;
    std::vector<double> a(std::size_t(m + kBlock) * std::size_t(m), 0.0), rhs(std::size_t(m + kBlock), 0.0);
    std::vector<double> length(std::size_t(m), 0.0);
    const auto at = [&](int r, int c) -> double& { return a[std::size_t(r) * std::size_t(m) + std::size_t(c)]; };
    double rss = 0.0;
    for (int first = 0; first < n; first += kBlock) {
        const int count = std::min(kBlock, n - first);
        rowsOf(first, count, &at(m, 0), &rhs[std::size_t(m)]);
        for (int r = m; r < m + count; ++r) {
            if (!std::isfinite(rhs[std::size_t(r)]))
                return out;
            for (int c = 0; c < m; ++c) {
                if (!std::isfinite(at(r, c)))
                    return out;
                length[std::size_t(c)] += at(r, c) * at(r, c);
            }
        }
        const int height = m + count;
        for (int k = 0; k < m; ++k) {
            double big = 0.0;
            for (int r = k; r < height; ++r)
                big = std::max(big, std::fabs(at(r, k)));
            if (big == 0.0)
                continue;
            double s = 0.0;
            for (int r = k; r < height; ++r) {
                const double v = at(r, k) / big;
                s += v * v;
            }
            double alpha = big * std::sqrt(s);
            if (at(k, k) > 0)
                alpha = -alpha;
            at(k, k) -= alpha;
            const double beta = -1.0 / (alpha * at(k, k));
            const int later = m - k - 1;
            withCount(later, [&](auto L) {
                reflect<decltype(L)::value>(a.data(), rhs.data(), height, m, k, later, beta);
            });
            at(k, k) = alpha;
            for (int r = k + 1; r < height; ++r)
                at(r, k) = 0.0;
        }
        for (int r = m; r < height; ++r)
            rss += rhs[std::size_t(r)] * rhs[std::size_t(r)];
    }
    double largest = 0.0;
    std::vector<double> diagonal(std::size_t(m), 0.0);
    for (int k = 0; k < m; ++k) {
        if (!(length[std::size_t(k)] > 0.0))
            return out;
        diagonal[std::size_t(k)] = std::fabs(at(k, k)) / std::sqrt(length[std::size_t(k)]);
        largest = std::max(largest, diagonal[std::size_t(k)]);
    }
    for (int k = 0; k < m; ++k)
        if (!(diagonal[std::size_t(k)] > rankTolerance * largest))
            return out;
    for (int k = m - 1; k >= 0; --k) {
        double v = rhs[std::size_t(k)];
        for (int c = k + 1; c < m; ++c)
            v -= at(k, c) * out.x[std::size_t(c)];
        out.x[std::size_t(k)] = v / at(k, k);
    }
    for (double v : out.x)
        if (!std::isfinite(v)) {
            out.x.assign(std::size_t(m), 0.0);
            return out;
        }
    out.fullRank = true;
    out.spread = n > m ? std::sqrt(rss / double(n - m)) : 0.0;
    // R^-1, column by column: (A^T A)^-1 = R^-1 R^-T.
    out.noiseToSolution.assign(std::size_t(m) * std::size_t(m), 0.0);
    for (int j = 0; j < m; ++j)
        for (int k = j; k >= 0; --k) {
            double s = k == j ? 1.0 : 0.0;
            for (int c = k + 1; c <= j; ++c)
                s -= at(k, c) * out.noiseToSolution[std::size_t(c) * std::size_t(m) + std::size_t(j)];
            out.noiseToSolution[std::size_t(k) * std::size_t(m) + std::size_t(j)] = s / at(k, k);
        }
    out.residuals.resize(std::size_t(n));
    for (int first = 0; first < n; first += kBlock) {
        const int count = std::min(kBlock, n - first);
        rowsOf(first, count, a.data(), rhs.data());
        // (Four rows side by side, each taking its columns in order.)
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            double v[4];
            for (int s = 0; s < 4; ++s)
                v[s] = rhs[std::size_t(k + s)];
            for (int c = 0; c < m; ++c)
                for (int s = 0; s < 4; ++s)
                    v[s] -= at(k + s, c) * out.x[std::size_t(c)];
            for (int s = 0; s < 4; ++s)
                out.residuals[std::size_t(first + k + s)] = v[s];
        }
        for (; k < count; ++k) {
            double v = rhs[std::size_t(k)];
            for (int c = 0; c < m; ++c)
                v -= at(k, c) * out.x[std::size_t(c)];
            out.residuals[std::size_t(first + k)] = v;
        }
    }
    return out;
}

double correlationFactor(const std::vector<double>& residuals, const std::vector<int>& runs)
{
    const int n = int(residuals.size());
    std::vector<int> lengths = runs;
    if (lengths.empty())
        lengths.push_back(n);
    // Lag sums within the runs of a series: `count` lags from `first` on, in one pass (each
    // lag's sum adds up its pairs in their order).
    const auto covariances = [](const std::vector<double>& x, const std::vector<int>& len, int first, int count,
                                double* out) {
        std::fill(out, out + count, 0.0);
        const int size = int(x.size());
        int from = 0;
        for (int l : len) {
            const int end = std::min(from + l, size);
            // Where every lag of the batch has its pair, then the run's last samples.
            const int full = std::max(from, end - first - count + 1);
            switch (count) {
            case 1: lagSums<1>(x.data(), from, full, first, out); break;
            case 2: lagSums<2>(x.data(), from, full, first, out); break;
            case 4: lagSums<4>(x.data(), from, full, first, out); break;
            case 8: lagSums<8>(x.data(), from, full, first, out); break;
            case 16: lagSums<16>(x.data(), from, full, first, out); break;
            default: lagSums<0>(x.data(), from, full, first, out, count); break;
            }
            for (int i = full; i < end; ++i) {
                const int most = std::min(count, end - i - first);
                const double xi = x[std::size_t(i)];
                const double* y = x.data() + i + first;
                for (int k = 0; k < most; ++k)
                    out[k] += xi * y[k];
            }
            from += l;
        }
    };
    double c0 = 0.0;
    covariances(residuals, lengths, 0, 1, &c0);
    if (!(c0 > 0.0) || !std::isfinite(c0))
        return 1.0;
    // The lags up to kLags are summed one by one. Beyond them the series is summed in blocks of
    // two (within the runs) and the block series' lags from kLags / 2 on are summed: a lag k of
    // blocks of B samples sums the samples' lags about k B, each weighted as a triangle of width
    // B, so that its lags kLags / 2 + 1 .. kLags take up the samples' lags B kLags / 2 .. B kLags
    // in a pass over n / B blocks. The whole costs about 1.5 n kLags, whatever the correlation.
    constexpr int kLags = 64;
    // The residuals themselves, then the block series made from them.
    std::vector<double> blocks;
    const std::vector<double>* series = &residuals;
    double factor = 1.0;
    int first = 1;
    for (;;) {
        int longest = 0;
        for (int len : lengths)
            longest = std::max(longest, len);
        // Pairs of lags (2k-1, 2k): their sum stays positive for any process whose correlation is
        // real.
        // The pairs are summed a few at a time, more as they stay positive.
        int lag = first;
        int batch = 1;
        double sums[2 * 8];
        while (lag < kLags && lag + 1 < longest / 2) {
            int pairs = 0;
            while (pairs < batch && lag + 2 * pairs < kLags && lag + 2 * pairs + 1 < longest / 2)
                ++pairs;
            covariances(*series, lengths, lag, 2 * pairs, sums);
            for (int p = 0; p < pairs; ++p, lag += 2) {
                const double pair = (sums[2 * p] + sums[2 * p + 1]) / c0;
                if (!(pair > 0.0))
                    return factor;
                factor += 2.0 * pair;
            }
            batch = std::min(2 * batch, 8);
        }
        if (lag < kLags)
            return factor; // the runs hold no longer lags
        // Made in place once there is a block series: each block is written at or before the
        // first of its pair.
        const std::vector<double>& x = *series;
        if (series == &residuals)
            blocks.resize(x.size() / 2);
        int from = 0, to = 0;
        for (int& len : lengths) {
            for (int i = 0; i + 1 < len; i += 2)
                blocks[std::size_t(to++)] = x[std::size_t(from + i)] + x[std::size_t(from + i + 1)];
            from += len;
            len /= 2;
        }
        blocks.resize(std::size_t(to));
        series = &blocks;
        first = kLags / 2 + 1;
    }
}

double gramCondition(int n, const double* G)
{
    if (n <= 0)
        return kInfinite;
    const auto at = [n](int r, int c) { return std::size_t(r) * std::size_t(n) + std::size_t(c); };
    std::vector<double> scale(std::size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        if (!(G[at(k, k)] > 0.0) || !std::isfinite(G[at(k, k)]))
            return kInfinite;
        scale[std::size_t(k)] = 1.0 / std::sqrt(G[at(k, k)]);
    }
    // Cholesky factor R (upper) of the scaled matrix: R^T R = S G S.
    std::vector<double> r(std::size_t(n) * std::size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        double d = G[at(k, k)] * scale[std::size_t(k)] * scale[std::size_t(k)];
        for (int i = 0; i < k; ++i)
            d -= r[at(i, k)] * r[at(i, k)];
        if (!(d > 0.0))
            return kInfinite;
        r[at(k, k)] = std::sqrt(d);
        for (int j = k + 1; j < n; ++j) {
            double u = G[at(k, j)] * scale[std::size_t(k)] * scale[std::size_t(j)];
            for (int i = 0; i < k; ++i)
                u -= r[at(i, k)] * r[at(i, j)];
            r[at(k, j)] = u / r[at(k, k)];
        }
    }
    return triangularCondition(std::move(r), n);
}

void symmetricEigen(int n, std::vector<double> a, std::vector<double>* values, std::vector<double>* vectors)
{
    const auto at = [n](int r, int c) { return std::size_t(r) * std::size_t(n) + std::size_t(c); };
    std::vector<double>& v = *vectors;
    v.assign(std::size_t(n) * std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        v[at(i, i)] = 1.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0.0, on = 0.0;
        for (int p = 0; p < n; ++p) {
            on += std::fabs(a[at(p, p)]);
            for (int q = p + 1; q < n; ++q)
                off += std::fabs(a[at(p, q)]);
        }
        if (!(off > 1e-300) || off <= 1e-18 * on)
            break;
        for (int p = 0; p + 1 < n; ++p) {
            for (int q = p + 1; q < n; ++q) {
                if (a[at(p, q)] == 0.0)
                    continue;
                const double theta = (a[at(q, q)] - a[at(p, p)]) / (2.0 * a[at(p, q)]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[at(k, p)], akq = a[at(k, q)];
                    a[at(k, p)] = c * akp - s * akq;
                    a[at(k, q)] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[at(p, k)], aqk = a[at(q, k)];
                    a[at(p, k)] = c * apk - s * aqk;
                    a[at(q, k)] = s * apk + c * aqk;
                }
                for (int k = 0; k < n; ++k) {
                    const double vkp = v[at(k, p)], vkq = v[at(k, q)];
                    v[at(k, p)] = c * vkp - s * vkq;
                    v[at(k, q)] = s * vkp + c * vkq;
                }
            }
        }
    }
    values->assign(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        (*values)[std::size_t(i)] = a[at(i, i)];
}

SymmetricEigen symmetricEigen(const Mat3& input)
{
    Mat3 a = input;
    Mat3 v{};
    for (int i = 0; i < 3; ++i)
        v[i][i] = 1.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        const double on = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
        if (!(off > 1e-300) || off <= 1e-18 * on)
            break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p];
                    const double akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k];
                    const double aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p];
                    const double vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    SymmetricEigen e;
    for (int i = 0; i < 3; ++i)
        e.values[i] = a[i][i];
    e.vectors = v;
    return e;
}

Mat3 principalAxes(const Mat3& symmetric)
{
    const SymmetricEigen e = symmetricEigen(symmetric);
    // Assign eigenvectors to axes: the largest |component| over all unassigned pairs first.
    Mat3 r{};
    bool vectorUsed[3] = {false, false, false};
    bool axisUsed[3] = {false, false, false};
    for (int round = 0; round < 3; ++round) {
        int bestVector = -1, bestAxis = -1;
        double best = -1.0;
        for (int k = 0; k < 3; ++k) {
            if (vectorUsed[k])
                continue;
            for (int axis = 0; axis < 3; ++axis) {
                if (axisUsed[axis])
                    continue;
                const double c = std::fabs(e.vectors[axis][k]);
                if (c > best) {
                    best = c;
                    bestVector = k;
                    bestAxis = axis;
                }
            }
        }
        vectorUsed[bestVector] = true;
        axisUsed[bestAxis] = true;
        const double sign = e.vectors[bestAxis][bestVector] < 0 ? -1.0 : 1.0;
        for (int j = 0; j < 3; ++j)
            r[bestAxis][j] = sign * e.vectors[j][bestVector];
    }
    return r;
}

double det3(const Mat3& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Vec3 solve3(const Mat3& m, const Vec3& b)
{
    LeastSquares ls(3, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            ls.row(r)[c] = m[r][c];
        ls.rhs(r) = b[r];
    }
    const std::vector<double> x = ls.solve();
    return {x[0], x[1], x[2]};
}

Mat3 inverse3(const Mat3& m)
{
    Mat3 inv{};
    for (int c = 0; c < 3; ++c) {
        Vec3 e{};
        e[c] = 1.0;
        const Vec3 x = solve3(m, e);
        for (int r = 0; r < 3; ++r)
            inv[r][c] = x[r];
    }
    return inv;
}

double det4(std::array<std::array<double, 4>, 4> m)
{
    double det = 1.0;
    for (int k = 0; k < 4; ++k) {
        int pivot = k;
        for (int r = k + 1; r < 4; ++r)
            if (std::fabs(m[r][k]) > std::fabs(m[pivot][k]))
                pivot = r;
        if (m[pivot][k] == 0.0)
            return 0.0;
        if (pivot != k) {
            std::swap(m[pivot], m[k]);
            det = -det;
        }
        det *= m[k][k];
        for (int r = k + 1; r < 4; ++r) {
            const double f = m[r][k] / m[k][k];
            for (int c = k; c < 4; ++c)
                m[r][c] -= f * m[k][c];
        }
    }
    return det;
}

bool solveLinearSystem(int n, const double* A, const double* b, double* F, double* x)
{
    const auto at = [n](int r, int c) { return std::size_t(r) * std::size_t(n) + std::size_t(c); };
    // The upper bound is the single-precision 1e-15, the lower one the double.
    const double upper = double(1e-15f);
    for (int k = 0; k < n; ++k) {
        double d = A[at(k, k)];
        for (int m = 0; m < k; ++m)
            d -= F[at(k, m)] * F[at(m, k)];
        if (d > -1e-15 && d < upper)
            return false;
        F[at(k, k)] = 1.0 / d;
        for (int j = k + 1; j < n; ++j) {
            double u = A[at(k, j)];
            for (int m = 0; m < k; ++m)
                u -= F[at(k, m)] * F[at(m, j)];
            F[at(k, j)] = u;
            F[at(j, k)] = u / d;
        }
    }
    std::vector<double> y(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double v = b[i];
        for (int m = 0; m < i; ++m)
            v -= F[at(i, m)] * y[std::size_t(m)];
        y[std::size_t(i)] = v;
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = y[std::size_t(i)] * F[at(i, i)];
        for (int m = i + 1; m < n; ++m)
            v -= F[at(m, i)] * x[m];
        x[i] = v;
    }
    return true;
}

} // namespace magfit
