#pragma once
// A small dense-matrix toolkit on vectors of doubles: sizing, transpose, scaling, product,
// determinant by elimination and inverse by cofactors. Meant for 3x3 sensor matrices and
// matrices of a few dozen rows. A routine that cannot give a result leaves its result variable
// as it was; results are built apart, so a result may be an operand too.
//
// A matrix is one vector per row; the number of columns is the length of row 0. A matrix whose
// rows differ in length is unsuitable for every routine but sizing and scaling.

#include <vector>

namespace devicelib {

using TVector = std::vector<double>;
using TMatrix = std::vector<TVector>;

// V resized to n elements; existing ones kept, new ones 0.
void SetVectorLength(int n, TVector& v);
// M resized to rows x cols; existing elements kept, new ones 0.
void SetMatrixSize(int rows, int cols, TMatrix& m);
// R := transpose of A; an empty A gives an empty R.
void MatrixTranspose(const TMatrix& a, TMatrix& r);
// R := k * A; an empty A leaves R unchanged.
void MatrixScale(const TMatrix& a, TMatrix& r, double k);
// R := A * B when the columns of A are the rows of B and neither is empty.
void MatrixMultiply(const TMatrix& a, const TMatrix& b, TMatrix& r);
// The determinant; 0 for an empty or non-square A.
double MatrixDeterminant(const TMatrix& a);
// R := inverse of A when A is square and its determinant is not exactly 0.
void MatrixInverse(const TMatrix& a, TMatrix& r);

} // namespace devicelib
