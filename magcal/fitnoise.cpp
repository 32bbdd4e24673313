// How each fit's own noise moves its result (fitnoise.h).

#include "magcal/fitnoise.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace magverdict {

using magfit::conicRow;
using magfit::conicSystem;
using magfit::Ellipse;
using magfit::ellipseOf;
using magfit::Ellipsoid;
using magfit::ellipsoidFit;
using magfit::ellipseTargets;
using magfit::Planar;
using magfit::planarMap;
using magfit::RowOf;
using magfit::StageSolved;
using magfit::tiltedMap;

// Sample k of the kept ones is the one at floor(n * k / most), so the picks keep the run's order,
// start at its first sample and never repeat, since n is larger than `most` by then. With n = 10
// and most = 4 they are 0, 2, 5 and 7. The product is formed in 64 bits so that a long run cannot
// overflow it.
QList<Sample> evenlySpread(const QList<Sample>& m, int most)
{
    const qsizetype n = m.size();
    if (n <= most)
        return m;
    QList<Sample> out;
    out.reserve(most);
    for (int k = 0; k < most; ++k)
        out.append(m[qsizetype(std::int64_t(n) * k / most)]);
    return out;
}

EllipsoidPrediction predictedEllipsoid(const QList<Sample>& m, double fieldT, const Ellipsoid& fit,
                                       std::vector<magfit::StageFound> found)
{
    // Two kinds of refit come out: one per column of each stage's spread into `moved`, and one per
    // stage with its bias applied into `shifted`. A stage with no entry in `found` keeps an empty
    // bias, which shift() leaves without effect.
    EllipsoidPrediction out;
    std::array<StageSpread, 4> stages;
    std::array<std::vector<double>, 4> bias;
    double magVariance = -1.0; // told by the general quadric
    // The spreads come from the stages as found over all of m, while the refits below run over
    // this part, which is m itself when the run is short enough.
    const QList<Sample> part = evenlySpread(m, kPropagated);
    const bool all = part.size() == m.size();
    out.fit = fit;
    for (std::size_t k = 0; k < found.size() && k < stages.size(); ++k) {
        const magfit::StageFound& stage = found[k];
        stages[k] = StageSpread::of(stage);
        double own = -1.0;
        // The first stage and the last share magVariance, so the loop must run in stage order; the
        // two between get a throwaway of their own, set to -1 each time. The part's samples stand
        // in for the run here, which is why the run's full size is passed as well.
        bias[k] = noiseBias(stage, stage.x, stage.rowOf, int(part.size()), [&part](int i) { return part[i]; },
                            k == 0 ? &magVariance : k == 3 ? &magVariance : &own, int(m.size()),
                            k == 3 ? kEveryElement : kMagnetic);
    }
    found = {}; // (read: let go)
    // The unmoved fit of the same part is what each moved fit is compared with: measured against
    // the whole's fit, the moves would also hold the difference between part and whole.
    const Ellipsoid base = all ? out.fit : ellipsoidFit(part, fieldT);
    // The whole's result moved by what a move makes of the part's.
    const auto movedBy = [&](const Ellipsoid& p) {
        if (all)
            return Moved{p.Tm, p.Hc};
        Moved mv{out.fit.Tm, out.fit.Hc};
        // Only the difference is carried over. An element that is 1.00 in the whole's fit, 1.02 in
        // the part's and 1.05 in the part's moved fit becomes 1.03.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                mv.T[std::size_t(i)][std::size_t(j)] += p.Tm[std::size_t(i)][std::size_t(j)] - base.Tm[std::size_t(i)][std::size_t(j)];
            mv.h[std::size_t(i)] += p.Hc[std::size_t(i)] - base.Hc[std::size_t(i)];
        }
        return mv;
    };
    for (int k = 0; k < 4; ++k) {
        const StageSpread& st = stages[std::size_t(k)];
        out.known = out.known && st.known;
        // One pass more than the stage has columns: the last, j == st.cols, applies the bias
        // instead of a column of the spread. A spread of 9 columns thus takes ten refits, nine for
        // `moved` and one for `shifted`.
        for (int j = 0; j <= st.cols; ++j) {
            const Ellipsoid p = ellipsoidFit(part, fieldT,
                                             [&](int stage, const magfit::LeastSquares&, std::vector<double>& x,
                                                 const RowOf&) {
                                                 // The callback sees each stage's solution before the
                                                 // later ones use it. Changing x at stage k alone
                                                 // lets the stages before it solve as usual and those
                                                 // after it answer to the move.
                                                 if (stage != k)
                                                     return;
                                                 if (j < st.cols)
                                                     st.move(j, &x);
                                                 else
                                                     shift(bias[std::size_t(k)], &x);
                                             });
            (j < st.cols ? out.moved : out.shifted).push_back(movedBy(p));
        }
    }
    return out;
}

EllipsoidPrediction predictedEllipsoid(const QList<Sample>& m, double fieldT)
{
    std::vector<magfit::StageFound> found;
    const Ellipsoid fit = ellipsoidFit(m, fieldT, magfit::keepStages(&found));
    return predictedEllipsoid(m, fieldT, fit, std::move(found));
}

namespace {

// The sums of a map's rows: targets (their first two elements, or all three for the 2D-2T map)
// and a constant against the measured axes (two, or three), each less a fixed shift near its
// mean. Solved by the normal equations about the targets' means, which are as well conditioned
// as the targets' spread: the moved maps of the verdict need their solutions only, not the
// residuals of a factorisation of their every sample.
struct MapSums
{
    // The count is kept as a double because it only enters the means and the products with them.
    double n = 0.0;
    // Sums of the shifted targets and of the shifted measured vectors; solve() needs the same ts
    // and bs again to undo the shifts.
    Vec3 t{}, b{};
    Mat3 tt{}, tb{}; // tb[j][axis]

    // All three elements are summed whichever map is wanted; solve() picks out those it needs.
    // Taking the shifts off before multiplying keeps the products small, so that centring them in
    // solve() does not subtract two large, nearly equal numbers.
    void add(const Vec3& target, const Vec3& measured, const Vec3& ts, const Vec3& bs)
    {
        const Vec3 u{target[0] - ts[0], target[1] - ts[1], target[2] - ts[2]};
        const Vec3 v{measured[0] - bs[0], measured[1] - bs[1], measured[2] - bs[2]};
        n += 1.0;
        for (std::size_t j = 0; j < 3; ++j) {
            t[j] += u[j];
            b[j] += v[j];
            for (std::size_t k = 0; k < 3; ++k) {
                tt[j][k] += u[j] * u[k];
                tb[j][k] += u[j] * v[k];
            }
        }
    }
    // Plain sums add up, so positions can be joined without visiting their samples again, but only
    // where both sides were taken about the same ts and bs.
    void add(const MapSums& o)
    {
        n += o.n;
        for (std::size_t j = 0; j < 3; ++j) {
            t[j] += o.t[j];
            b[j] += o.b[j];
            for (std::size_t k = 0; k < 3; ++k) {
                tt[j][k] += o.tt[j][k];
                tb[j][k] += o.tb[j][k];
            }
        }
    }
    // The maps' solutions as the fits hold them: per axis the row (tx, ty, 1), or with `tilted`
    // (t, 1).
    std::array<std::vector<double>, 3> solve(bool tilted, const Vec3& ts, const Vec3& bs) const
    {
        const int cols = tilted ? 3 : 2, axes = tilted ? 3 : 2;
        Vec3 mt{}, mb{};
        for (std::size_t j = 0; j < 3; ++j) {
            mt[j] = t[j] / n;
            mb[j] = b[j] / n;
        }
        // Starting from the identity lets the 3 x 3 solver serve the two-column map too: its third
        // row then reads slope[2] = 0, as D[2] stays zero.
        Mat3 C{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
        for (std::size_t j = 0; j < std::size_t(cols); ++j)
            for (std::size_t k = 0; k < std::size_t(cols); ++k)
                C[j][k] = tt[j][k] - n * mt[j] * mt[k];
        std::array<std::vector<double>, 3> x;
        // The axes share C and differ only in D. Without `tilted` the third entry of x stays
        // empty.
        for (std::size_t axis = 0; axis < std::size_t(axes); ++axis) {
            Vec3 D{};
            for (std::size_t j = 0; j < std::size_t(cols); ++j)
                D[j] = tb[j][axis] - n * mt[j] * mb[axis];
            const Vec3 slope = magfit::solve3(C, D);
            // The slopes belong to centred values, so the constant is the measured mean less the
            // slopes times the target mean, both with their shifts put back. With a target mean of
            // 2, a slope of 3 and a measured mean of 10 it is 4.
            double constant = bs[axis] + mb[axis];
            for (std::size_t j = 0; j < std::size_t(cols); ++j)
                constant -= (ts[j] + mt[j]) * slope[j];
            x[axis].assign(slope.begin(), slope.begin() + cols);
            x[axis].push_back(constant);
        }
        return x;
    }
};

} // namespace

PlanarPrediction predictedPlanar(const PlanarSamples& d, const std::vector<const Levelled*>& levelled,
                                 bool fieldVertical, bool tilted, double fieldH, double fieldZ, bool resultOnly,
                                 const magfit::PlanarMap* fitMap)
{
    PlanarPrediction out;
    out.known = true;
    struct Position
    {
        std::vector<double> q, bias;
        StageSpread spread;
    };
    std::vector<Position> positions;
    magfit::LargeVector<Vec3> made; // every position's targets, in turn, where the fit's are not given
    // This refers to `made` while it is still empty; the loop over the positions fills it, so the
    // targets may be read only after that loop.
    const magfit::LargeVector<Vec3>& targets = fitMap ? fitMap->targets : made;
    const std::array<QList<double>, 3> measured{d.x, d.y, d.z};
    if (!fitMap)
        made.reserve(std::size_t(d.x.size()));
    for (const Levelled* position : levelled) {
        const Levelled& l = *position;
        Position p;
        std::optional<magfit::LeastSquares> own;
        // A position that comes without its conic system has it built and solved here; otherwise
        // the kept system and its solution q are used as they stand.
        if (!l.conic) {
            own.emplace(conicSystem(l.h));
            p.q = own->solve();
        } else {
            p.q = l.q;
        }
        const magfit::LeastSquares& conic = l.conic ? *l.conic : *own;
        if (!resultOnly) {
            p.spread = StageSpread::of(conic);
            p.bias = noiseBias(conic, p.q, conicRow, int(l.h.size()), levelledSample(l.h), nullptr, -1,
                               kLevelledHorizontal);
            out.known = out.known && p.spread.known;
        }
        // `conic` may refer to this system, so it is let go only after the spread and the bias
        // were read from it, and before the targets take their memory.
        own.reset();
        if (!fitMap)
            ellipseTargets(ellipseOf(p.q, l.h, fieldH, false), l.R, l.h, fieldVertical, fieldZ, &made);
        out.conics.push_back(p.q);
        positions.push_back(p);
    }
    const auto map = [&](const magfit::LargeVector<Vec3>& t, const StageSolved& solved) {
        if (tilted) {
            std::array<QList<double>, 3> axes;
            for (QList<double>& axis : axes)
                axis.reserve(qsizetype(t.size()));
            for (const Vec3& v : t)
                for (std::size_t k = 0; k < 3; ++k)
                    axes[k].append(v[k]);
            return tiltedMap(axes, measured, solved);
        }
        return planarMap(t, d.x, d.y, solved);
    };
    // The maps' sums are taken about the means of the targets and of the measured vectors.
    const int M = int(targets.size());
    // These shifts come from the unmoved targets and stay fixed for every moved map, which is what
    // lets the sums of different positions be joined.
    Vec3 ts{}, bs{};
    for (int i = 0; i < M; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            ts[k] += targets[i][k] / M;
            bs[k] += measured[k][i] / M;
        }
    const auto measuredAt = [&](int i) { return Vec3{measured[0][i], measured[1][i], measured[2][i]}; };
    // The fit alone leaves here with its result and conics; `moved` and `shifted` stay empty, and
    // `known` stays true as no spread was looked at.
    if (resultOnly) {
        MapSums sums;
        for (int i = 0; i < M; ++i)
            sums.add(targets[i], measuredAt(i), ts, bs);
        out.result = magfit::planarOf(sums.solve(tilted, ts, bs), tilted);
        return out;
    }
    std::vector<StageSpread> mapSpread(3);
    std::array<std::vector<double>, 3> mapSolution;
    std::vector<int> runs(d.blocks.begin(), d.blocks.end());
    if (fitMap) {
        for (std::size_t axis = 0; axis < fitMap->stages.size() && axis < mapSolution.size(); ++axis) {
            mapSpread[axis] = StageSpread::of(fitMap->stages[axis], runs);
            mapSolution[axis] = fitMap->stages[axis].x;
        }
        out.result = fitMap->result;
    } else {
        out.result = map(targets, [&](int axis, const magfit::LeastSquares& ls, std::vector<double>& x, const RowOf&) {
            mapSpread[std::size_t(axis)] = StageSpread::of(ls, runs);
            mapSolution[std::size_t(axis)] = x;
        });
    }
    // The moved maps from the sums of their rows: each position's own, the moved position's
    // made again from its moved targets.
    std::vector<MapSums> own(positions.size());
    // Targets and measured vectors lie position after position in the order of `levelled`, so a
    // running start index finds each one's samples.
    int from = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const int count = int(levelled[k]->h.size());
        for (int i = from; i < from + count; ++i)
            own[k].add(targets[i], measuredAt(i), ts, bs);
        from += count;
    }
    from = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const Position& p = positions[k];
        const Levelled& l = *levelled[k];
        const int count = int(l.h.size());
        // A move of one position's conic leaves the other positions' targets alone. With three
        // positions and the second moved, the sums of the first and third are joined once, and
        // only the second's samples are gone through for each move.
        MapSums others;
        for (std::size_t o = 0; o < own.size(); ++o)
            if (o != k)
                others.add(own[o]);
        for (int j = 0; j <= p.spread.cols; ++j) {
            std::vector<double> qm = p.q;
            if (j < p.spread.cols)
                p.spread.move(j, &qm);
            else
                shift(p.bias, &qm);
            const Ellipse el = ellipseOf(qm, l.h, fieldH, false);
            MapSums sums = others;
            // The moved ellipse corrects the same levelled samples again, giving new targets
            // against unchanged measured vectors. A position has either one rotation for all its
            // samples or one per sample.
            for (int i = 0; i < count; ++i)
                sums.add(magfit::ellipseTarget(el.corrected(l.h[i]), l.R.size() == 1 ? l.R[0] : l.R[i], l.h[i],
                                               fieldVertical, fieldZ),
                         measuredAt(from + i), ts, bs);
            const Planar r = magfit::planarOf(sums.solve(tilted, ts, bs), tilted);
            (j < p.spread.cols ? out.moved : out.shifted).push_back(Moved{r.T, r.h});
        }
        from += count;
    }
    // Each axis is solved by itself, so a move of one axis's solution goes with the unmoved
    // solutions of the others. The map adds to `moved` only: the shifts come from the conics.
    for (int axis = 0; axis < (tilted ? 3 : 2); ++axis) {
        const StageSpread& st = mapSpread[std::size_t(axis)];
        out.known = out.known && st.known;
        // The map's own noise moves its solution alone: the result follows without refitting.
        for (int j = 0; j < st.cols; ++j) {
            std::array<std::vector<double>, 3> x = mapSolution;
            st.move(j, &x[std::size_t(axis)]);
            const Planar r = magfit::planarOf(x, tilted);
            out.moved.push_back(Moved{r.T, r.h});
        }
    }
    return out;
}

} // namespace magverdict
