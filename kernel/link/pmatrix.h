#pragma once

// Dense matrix of doubles: a value type with deep copies. Reports no errors: unsuitable operands
// give zero or empty results.

#include <vector>

class PMatrix
{
public:
    PMatrix() = default;
    // rows x cols of zeros; no storage when either is 0 (a negative dimension counts as 0).
    PMatrix(int rows, int cols);
    // Filled from `values` in row-major order (rows * cols values).
    PMatrix(int rows, int cols, const float *values);
    PMatrix(int rows, int cols, const double *values);
    PMatrix(const PMatrix &other) = default;
    PMatrix(PMatrix &&other) noexcept;
    ~PMatrix() = default;

    // Assigning an equal matrix leaves the storage as it is.
    PMatrix &operator=(const PMatrix &other);
    PMatrix &operator=(PMatrix &&other) noexcept;

    // Frees the storage; rows and cols become 0.
    void release();

    bool isEmpty() const { return m_data.empty(); }
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }

    // No bounds check: callers keep to the dimensions.
    double &operator()(int row, int col) { return m_data[index(row, col)]; }
    double operator()(int row, int col) const { return m_data[index(row, col)]; }
    double &at(int row, int col) { return m_data[index(row, col)]; }
    double at(int row, int col) const { return m_data[index(row, col)]; }

    PMatrix &setZero();
    // Zeros with 1 at (i, i) for i < min(rows, cols).
    PMatrix &setIdentity();
    // (i, i) := values[i] for i < min(rows, cols); the rest keeps its values.
    PMatrix &setDiagonal(const float *values);
    PMatrix &setDiagonal(const double *values);

    // False when either matrix is empty; a NaN element makes it false.
    bool operator==(const PMatrix &other) const;
    bool operator!=(const PMatrix &other) const { return !(*this == other); }

    PMatrix &operator+=(double x);
    PMatrix &operator-=(double x);
    PMatrix &operator*=(double x);
    PMatrix &operator/=(double x);
    PMatrix operator+(double x) const;
    PMatrix operator-(double x) const;
    PMatrix operator*(double x) const;
    PMatrix operator/(double x) const;

    // Element-wise over this matrix's dimensions; `other` needs at least those dimensions,
    // otherwise the result is empty (0 x 0).
    PMatrix &operator+=(const PMatrix &other);
    PMatrix &operator-=(const PMatrix &other);
    PMatrix operator+(const PMatrix &other) const;
    PMatrix operator-(const PMatrix &other) const;

    // Product: rows of this, columns of `other`; `other` needs at least cols() rows, otherwise
    // the result is empty (0 x 0).
    PMatrix &operator*=(const PMatrix &other);
    PMatrix operator*(const PMatrix &other) const;
    // This matrix times other.inverted().
    PMatrix &operator/=(const PMatrix &other);
    PMatrix operator/(const PMatrix &other) const;

    PMatrix transposed() const;
    PMatrix &transpose();
    // Without the given row and column: (rows - 1) x (cols - 1).
    PMatrix minor(int row, int col) const;
    // Cofactor expansion along row 0; 0 unless square with storage.
    double determinant() const;
    // Gauss-Jordan inverse. A non-square or exactly singular matrix gives a zero matrix of its
    // own dimensions (an empty one stays empty).
    PMatrix inverted() const;
    PMatrix &invert();

    // Rz(a) * Rx(b) * Ry(c), angles in degrees.
    static PMatrix rotation(double a, double b, double c);

    // One debug message per row (or "[]" for an empty matrix), then an empty one.
    void print(int precision = 6, char format = 'g') const;

private:
    std::size_t index(int row, int col) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols)
               + static_cast<std::size_t>(col);
    }
    bool fitsElementWise(const PMatrix &other) const;

    int m_rows = 0;
    int m_cols = 0;
    std::vector<double> m_data; // row-major; empty exactly when a dimension is 0
};
