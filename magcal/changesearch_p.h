#pragma once
// The pieces of one turn's search for a change of the iron (changesearch.h): each sample's
// candidate terms, the base of regressors in use, the statistic of a change beside it, the search
// over the candidate changes and the fits of the changes found. Shared by the search's sources
// only.

#include "magcal/changesearch.h"
#include "magcal/lsqsolver.h"
#include "magcal/regressors.h"

#include <array>
#include <utility>
#include <vector>

namespace magverdict {

// Per sample: the angle's terms.
struct Trig
{
    double c, sn, c2, s2;
};

// What the ellipse itself leaves (its size and centre, and its shape, a little off), and what
// the reported tilt explains.
// Each lean times the angle's terms (first order), and the squares and the product of the
// leans times them (second order: a tilt of a couple of degrees turns the vertical field into
// the horizontal by some tens of nT, which long turns tell).
// Before them, the reported lean itself times cos and sin: the angles' own white noise moves
// a levelled vector by the vertical field times it, which those terms take out.
// A change's terms: cos, sin of the angle and 1 (kZ of them).
constexpr int kZ = 3, kCandidates = 34, kXMost = kCandidates, kPlain = 9, kFirst = 19;
// The most changes fitted together.
constexpr int kMostChanges = 2;
// The first `fitted` samples are the fit's; the rest (the run's last, which the fit's selection
// never reaches) are searched too: the iron the device keeps may have come there.
// The most samples the check of a turn's own angles is made over.
constexpr int kAngleChecked = 20000;
// The longest turn searched again at the neighbours' angle: a second search over a turn several
// times longer would double the calculation's cost (a 100,000-sample turn, 0.33 s to 0.6 s).
constexpr int kAngleSearchedAgain = 30000;

// The sums of a change's terms z (weighted by how far each sample has gone) against the distances'
// residuals r, against themselves and against the base's rows x.
struct ChangeSums
{
    std::array<double, kZ> zr{};
    std::array<double, kZ * kZ> zz{};
    std::array<double, kZ * kXMost> zx{};
    int kX = kXMost;
    // (x and z are never the sums themselves.)
    // (Each column of x read once for the three terms.)
    void add(const double* __restrict x, const double* __restrict z, double r, double w)
    {
        static_assert(kZ == 3);
        double wz[kZ];
        for (int a = 0; a < kZ; ++a) {
            wz[a] = w * z[a];
            zr[std::size_t(a)] += wz[a] * r;
            for (int b = 0; b < kZ; ++b)
                zz[std::size_t(a * kZ + b)] += w * w * z[a] * z[b];
        }
        double* __restrict s0 = zx.data();
        double* __restrict s1 = s0 + kXMost;
        double* __restrict s2 = s1 + kXMost;
        for (int b = 0; b < kX; ++b) {
            const double xb = x[b];
            s0[b] += wz[0] * xb;
            s1[b] += wz[1] * xb;
            s2[b] += wz[2] * xb;
        }
    }
    // add(x, z, r, w) to this and add(x, z, r, v) to `other` (of as many columns) in one reading of x.
    void addBoth(ChangeSums& other, const double* __restrict x, const double* __restrict z, double r, double w,
                 double v)
    {
        static_assert(kZ == 3);
        double wz[kZ], vz[kZ];
        for (int a = 0; a < kZ; ++a) {
            wz[a] = w * z[a];
            vz[a] = v * z[a];
            zr[std::size_t(a)] += wz[a] * r;
            other.zr[std::size_t(a)] += vz[a] * r;
            for (int b = 0; b < kZ; ++b) {
                zz[std::size_t(a * kZ + b)] += w * w * z[a] * z[b];
                other.zz[std::size_t(a * kZ + b)] += v * v * z[a] * z[b];
            }
        }
        double* __restrict s0 = zx.data();
        double* __restrict s1 = s0 + kXMost;
        double* __restrict s2 = s1 + kXMost;
        double* __restrict o0 = other.zx.data();
        double* __restrict o1 = o0 + kXMost;
        double* __restrict o2 = o1 + kXMost;
        for (int b = 0; b < kX; ++b) {
            const double xb = x[b];
            s0[b] += wz[0] * xb;
            s1[b] += wz[1] * xb;
            s2[b] += wz[2] * xb;
            o0[b] += vz[0] * xb;
            o1[b] += vz[1] * xb;
            o2[b] += vz[2] * xb;
        }
    }
    void add(const ChangeSums& o)
    {
        for (std::size_t k = 0; k < zr.size(); ++k)
            zr[k] += o.zr[k];
        for (std::size_t k = 0; k < zz.size(); ++k)
            zz[k] += o.zz[k];
        for (std::size_t k = 0; k < zx.size(); ++k)
            zx[k] += o.zx[k];
    }
};

// The best candidate, against the statistic noise reaches among its kind: from sample `a` up
// to `b` in the second state (a ramp: none).
struct Found
{
    int from = 0, to = 0;
    bool ramp = false;
    double wald = 0.0, seen = kChangeSeen;
    double rampWald = 0.0; // the even change's over the whole turn, found or not
};

// A streamed fit seen as a stored system's solve is.
struct StreamedSystem
{
    magfit::StreamedFit fit;
    int columns = 0;
    bool fullRank() const { return fit.fullRank; }
    int cols() const { return columns; }
    double residualSpread() const { return fit.spread; }
    const std::vector<double>& residuals() const { return fit.residuals; }
    const std::vector<double>& noiseToSolution() const { return fit.noiseToSolution; }
};
// A fit of the distances with the base and some changes, and its solution.
using ChangesFit = std::pair<StreamedSystem, std::vector<double>>;

// One turn searched: its samples' leans and angle's terms, and the base of regressors in use (`X`,
// `kX` columns), with what is computed over them.
class TurnSearch
{
public:
    // A turn of kFewestSearched samples or more, consistent, whose shape is known.
    TurnSearch(const SearchedTurn& turn, const TurnShape& shape, double mp, double mr);

    const int n;
    const SearchedTurn& turn;
    const TurnShape& shape;
    const std::vector<double>& radial; // each sample's distance from the ellipse (nT)
    // The levelled lean of the sensor's vertical axis, less where the median attitude has it:
    // (-sin t cos r, sin r), each sample's own and as its neighbours show it.
    std::array<std::vector<double>, 2> rawLean;
    std::vector<double> leanP, leanR;
    magfit::LargeVector<Trig> trig;
    // Whether the lean moves along the turn; whether the turn is shorter than kShortestSearched.
    bool leaning = false, few = false;
    // The grid of the windows searched: its cells' edges, and the samples at either end in which
    // a step counts against kEndSeen.
    int cells = 0, end = 0;
    std::vector<int> edge;
    const Regressors* X = nullptr;
    int kX = 0;

    void use(const Regressors* base)
    {
        X = base;
        kX = base->cols;
    }
    // A sample's candidates with the angle's terms `g`, and at its own.
    void rowAt(int i, const Trig& g, double* x) const
    {
        const double dp = leanP[std::size_t(i)], dr = leanR[std::size_t(i)];
        const double terms[5] = {1.0, g.c, g.sn, g.c2, g.s2};
        const double leans[5] = {dp, dr, dp * dp, dr * dr, dp * dr};
        const double p = rawLean[0][std::size_t(i)], r = rawLean[1][std::size_t(i)];
        const double own[4] = {p * g.c, p * g.sn, r * g.c, r * g.sn};
        for (int k = 0; k < 5; ++k)
            x[k] = terms[k];
        for (int k = 0; k < 4; ++k)
            x[5 + k] = own[k];
        for (int l = 0; l < 5; ++l)
            for (int k = 0; k < 5; ++k)
                x[kPlain + 5 * l + k] = leans[l] * terms[k];
    }
    void rowOf(int i, double* x) const { rowAt(i, trig[std::size_t(i)], x); }
    // A change's terms at sample i: cos and sin of its angle, and 1.
    void zOf(int i, double* z) const
    {
        const Trig& g = trig[std::size_t(i)];
        z[0] = g.c;
        z[1] = g.sn;
        z[2] = 1.0;
    }
    // Each sample's angle's terms at the angle its neighbours show.
    magfit::LargeVector<Trig> neighboursTrig() const;
    // Whether the base's terms (its candidates `picked`) at the own angle take up more of the
    // distances (`atOwn` left) than at the neighbours' angle, beyond what noise makes of so many.
    bool ownAngleNoisy(const std::vector<int>& picked, double atOwn) const;
    // Wald statistic of a change given its sums, over the distances' spread s2 (nT^2).
    double wald(const ChangeSums& t, double s2) const;
    // The likeliest change of the residuals r beside the base, against what noise makes of its kind.
    Found search(const std::vector<double>& r, double s2) const;
    // How far each sample has gone from the first state to the second in a change found.
    std::vector<double> goneOf(const Found& f) const;
    // The distances fitted with the base and the given changes (`zc`: the change's terms, the
    // first two only for a move of the centre alone).
    ChangesFit fitFully(const std::vector<const std::vector<double>*>& changes, int zc) const;
    ChangesFit fitWith(const std::vector<const std::vector<double>*>& changes, int zc = kZ) const;
    // The sum of squares the distances leave with the base and one change, and its freedom.
    std::pair<double, int> leftWith(const std::vector<double>& gone) const;
};

} // namespace magverdict
