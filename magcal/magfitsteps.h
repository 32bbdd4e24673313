#pragma once
// The steps of the magnetometer fits as the calibration types give them: the 3D ellipsoid fit in
// its four least-squares stages, the levelling, conic, ellipse, targets and maps of the planar
// fits, and the VG3D heading-offset fit over a range of samples. The engine's fits run them for
// their result and keep what each least-squares stage found (keepStages); the verdict judges that,
// and runs the steps again on moved data and on parts of a run to tell how far the result can be
// trusted. These steps are all the verdict sees of the fit.

#include "kernel/link/pmatrix.h"
#include "magcal/lsqsolver.h"

#include <QList>

#include <array>
#include <functional>
#include <vector>

namespace magfit {

inline constexpr double kGravity = 9.8106;

Mat3 toMat3(const PMatrix& m);
PMatrix fromMat3(const Mat3& m);
Vec3 column(const PMatrix& m);
PMatrix fromVec3(const Vec3& v);
double length3(const Vec3& v);
// Levelling matrix of pitch t and roll r (radians): the attitude matrix at heading 0.
Mat3 levelling(double t, double r);
// The same matrix kept as the sines and cosines it is made of (a sample's levelling, stored for
// many samples): the matrix it gives is levelling(t, r)'s, to the last bit.
struct Levelling
{
    double ct = 1.0, st = 0.0, cr = 1.0, sr = 0.0;
    Levelling() = default;
    Levelling(double t, double r);
    Mat3 matrix() const { return Mat3{{{cr, 0.0, sr}, {st * sr, ct, -st * cr}, {-ct * sr, st, ct * cr}}}; }
    operator Mat3() const { return matrix(); }
};

// One sample of a fit: its magnetometer vector (nT), pitch and roll (radians).
using Sample = std::array<double, 5>;
// A least-squares stage's row as a function of one sample: fills the row, returns the right-hand
// side. What noise in the sample does to the stage can be told from it.
using RowOf = std::function<double(const Sample& v, double* row)>;
// Seen by a fit right after each least-squares stage's solve, with the stage's rows; it may move
// the solution, so that the spread of each stage can be carried through the ones after it.
using StageSolved = std::function<void(int stage, const LeastSquares& ls, std::vector<double>& x, const RowOf& rowOf)>;

// What a least-squares stage of a fit found, kept as it was solved (the stages of a fit write one
// system again in turn): its solution; as LeastSquares tells them, whether it had full rank, its
// columns, the spread and the residuals it left and how unit noise reaches its solution; and the
// row each sample gives it (empty where the stage's rows are not made of samples alone).
struct StageFound
{
    std::vector<double> x;
    bool solvedFully = false;
    int columns = 0;
    double spread = 0.0;
    std::vector<double> left, noise;
    RowOf rowOf;

    // Read as a solved system is.
    bool fullRank() const { return solvedFully; }
    int cols() const { return columns; }
    double residualSpread() const { return spread; }
    const std::vector<double>& residuals() const { return left; }
    const std::vector<double>& noiseToSolution() const { return noise; }
};
// A StageSolved that keeps what each stage of a fit found in *found, in the order they are solved.
StageSolved keepStages(std::vector<StageFound>* found);

// Fills a least-squares system of n rows from rowOf over the samples.
void fillStage(LeastSquares& ls, const QList<Sample>& m, const RowOf& rowOf);

// The 3D ellipsoid fit of magnetometer vectors (object frame, nT) with the pitch and roll of each
// (radians): centre, sphere matrix and the turn that makes the vertical follow gravity, in four
// least-squares stages (general quadric, centred quadric, axis lengths, tilt), each seen by
// `solved` (when given).
struct Ellipsoid
{
    std::vector<double> g9; // the general quadric
    Vec3 Hc{};
    QList<Vec3> w; // the vectors mapped onto the sphere
    Mat3 Tm{};
};
Ellipsoid ellipsoidFit(const QList<Sample>& m, double fieldT, const StageSolved& solved = StageSolved());

// Levelling of the samples (pitch and roll in radians): the matrices and the levelled vectors.
void levelSamples(const QList<double>& lp, const QList<double>& lr, const QList<double>& lx, const QList<double>& ly,
                  const QList<double>& lz, QList<Levelling>* R, QList<Vec3>* h);
// The conic a hx^2 + c hy^2 + 2b hx hy + 2d hx + 2e hy = 1 through the levelled vectors.
double conicRow(const Sample& v, double* row);
LeastSquares conicSystem(const QList<Vec3>& h);

// The ellipse of a conic (a, c, b, d, e), scaled to the horizontal intensity, and the corrected
// horizontal vectors W (h - o).
struct Ellipse
{
    bool ellipse = false;
    double W[2][2]{};
    double ox = 0.0, oy = 0.0;
    QList<double> gx, gy;
    // W (v - o) of a levelled vector.
    std::array<double, 2> corrected(const Vec3& v) const
    {
        const double px = v[0] - ox, py = v[1] - oy;
        return {W[0][0] * px + W[0][1] * py, W[1][0] * px + W[1][1] * py};
    }
};
// `vectors`: with the corrected vectors gx, gy.
Ellipse ellipseOf(const std::vector<double>& q, const QList<Vec3>& h, double fieldH, bool vectors = true);
// The same over n levelled vectors given one by one, without the corrected vectors.
Ellipse ellipseOf(const std::vector<double>& q, int n, const std::function<const Vec3&(int)>& vectorAt, double fieldH);

// Target vectors in the device frame: the corrected horizontal vector with the levelled vertical
// (2D) or the field's vertical (2D-2T), turned back by the levelling (R: one matrix per sample,
// or one for them all). The ellipse's corrected vectors where it holds them, else made from h.
// Appended to *into.
void ellipseTargets(const Ellipse& el, const QList<Levelling>& R, const QList<Vec3>& h, bool fieldVertical,
                    double fieldZ, LargeVector<Vec3>* into);
// One target, from the corrected horizontal vector g of the levelled vector h.
inline Vec3 ellipseTarget(const std::array<double, 2>& g, const Mat3& R, const Vec3& h, bool fieldVertical, double fieldZ)
{
    return multiply(transposed(R), Vec3{g[0], g[1], fieldVertical ? fieldZ : h[2]});
}

// A level turn as the planar fit made it: its levelling and levelled vectors, its conic's
// system (solved) and solution.
struct PlanarSteps
{
    QList<Levelling> R;
    QList<Vec3> h;
    const LeastSquares* conic = nullptr;
    std::vector<double> q;
};

// A result of the planar fits: Tm_c (m - Hm0).
struct Planar
{
    Mat3 T{};
    Vec3 h{};
};
// 2D: measured = P (tx, ty, 1), one least-squares problem per horizontal axis (stage = axis).
Planar planarMap(const LargeVector<Vec3>& t, const QList<double>& lx, const QList<double>& ly,
                 const StageSolved& solved = StageSolved());
// The 2D map of a turn as the fit made it: the targets it was solved against, what each of its
// stages (one per horizontal axis) found, and the result.
struct PlanarMap
{
    LargeVector<Vec3> targets;
    std::vector<StageFound> stages;
    Planar result;
};
// The result of the maps' solutions: per horizontal axis (2D) the row of P (tx, ty, 1), or per
// measured axis (2D-2T, `tilted`) the row of P (t, 1).
Planar planarOf(const std::array<std::vector<double>, 3>& x, bool tilted);
// 2D-2T: measured = P (t, 1), one least-squares problem per measured axis (stage = axis).
Planar tiltedMap(const std::array<QList<double>, 3>& targets, const std::array<QList<double>, 3>& measured,
                 const StageSolved& solved = StageSolved());

// The VG3D fit over a range of the selected samples: the heading offset, the solution of its last
// step (the nine soft-iron elements, the three offsets, the offset's increment) and the factors of
// that step's normal matrix, and the result Tm_c, b, Hm0 with the model field turned by the offset.
struct HeadingOffsetFit
{
    bool solved = false;
    double psi = 0.0;
    std::array<double, 13> x{};
    std::array<double, 13 * 13> factors{};
    Mat3 Tm{};
    Vec3 b{}, hard{}, g{};
};

} // namespace magfit
