// The pieces of one turn's search for a change of the iron (changesearch_p.h): each sample's
// candidate terms, the statistic of a change, the search over the candidates and the fits.

#include "magcal/changesearch_p.h"

#include "magcal/neighbours.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace magverdict {

using magfit::Mat3;

TurnSearch::TurnSearch(const SearchedTurn& turn, const TurnShape& shape, double mp, double mr)
    : n(turn.size())
    , turn(turn)
    , shape(shape)
    , radial(shape.radial)
{
    // The lean is taken as its neighbours show it, a few samples on either side, the sample itself
    // left out: levelled with angles a little off (white noise), a sample's distance moves with
    // its own angles' noise, and a regressor holding that same noise would take up a share of
    // what the true tilt does (errors in the variables), leaving the rest along the run.
    for (std::vector<double>& lean : rawLean)
        lean.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double pitch = turn.pitchAt(i), roll = turn.rollAt(i);
        rawLean[0].push_back(-std::sin(pitch) * std::cos(roll) + std::sin(mp) * std::cos(mr));
        rawLean[1].push_back(std::sin(roll) - std::sin(mr));
    }
    leanP = neighboursMean(n, kLeanNeighbours, [&](int i) { return rawLean[0][std::size_t(i)]; }, turn.at);
    leanR = neighboursMean(n, kLeanNeighbours, [&](int i) { return rawLean[1][std::size_t(i)]; }, turn.at);
    trig = magfit::LargeVector<Trig>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = shape.angle[std::size_t(i)];
        trig[std::size_t(i)] = Trig{std::cos(t), std::sin(t), std::cos(2 * t), std::sin(2 * t)};
    }
    // The lean moves where its neighbours' mean varies beyond what the angles' white noise leaves
    // in such a mean (that noise told by the differences from sample to sample).
    leaning = false;
    for (const std::vector<double>* lean : {&leanP, &leanR}) {
        double mean = 0.0, noise = 0.0;
        for (int i = 0; i < n; ++i)
            mean += (*lean)[std::size_t(i)] / n;
        double spread = 0.0;
        for (int i = 0; i < n; ++i) {
            spread += ((*lean)[std::size_t(i)] - mean) * ((*lean)[std::size_t(i)] - mean) / n;
            if (i > 0) {
                const double step = rawLean[lean == &leanP ? 0 : 1][std::size_t(i)] - rawLean[lean == &leanP ? 0 : 1][std::size_t(i - 1)];
                noise += step * step / (2.0 * (n - 1));
            }
        }
        leaning = leaning || spread > 4.0 * noise / (2 * kLeanNeighbours);
    }
    // (A short turn's lean, whose terms it has too few samples for, is left to its noise.)
    few = n < kShortestSearched;
    leaning = leaning && !few;
    cells = std::min(kChangeGrid, n / 4);
    edge.assign(std::size_t(cells) + 1, 0);
    for (int k = 0; k <= cells; ++k)
        edge[std::size_t(k)] = int(std::int64_t(n) * k / cells);
    end = std::max(n / 20, kFewestInState);
}

// A sample's own angle holds the part of its noise across the radius, which the ellipse's
// correction makes correlated with the part along it (its distance). Where the lean's terms
// come in, over a long smooth turn they nearly repeat each other, and their small differences,
// taken at the own angle, are that noise: they take up a share of the distances' noise and
// leave the rest, unevenly along the run, to the search (a change of the iron that is not
// there). Where a change is found so and the terms at the own angle take up more of the
// distances than at the angle the neighbours show, beyond what noise makes of so many terms,
// the search is made again at the neighbours' angle.
magfit::LargeVector<Trig> TurnSearch::neighboursTrig() const
{
    const std::vector<double> seenAngle = neighboursAngle(shape.angle, kLeanNeighbours, 1, turn.at);
    magfit::LargeVector<Trig> seenTrig(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = seenAngle[std::size_t(i)];
        seenTrig[std::size_t(i)] = Trig{std::cos(t), std::sin(t), std::cos(2 * t), std::sin(2 * t)};
    }
    return seenTrig;
}

// (Over every `stride`-th sample of a turn longer than kAngleChecked: their noise tells so many
// terms apart as well, at a share of the cost.)
bool TurnSearch::ownAngleNoisy(const std::vector<int>& picked, double atOwn) const
{
    const int stride = (n + kAngleChecked - 1) / kAngleChecked, m = (n + stride - 1) / stride;
    const std::vector<double> seenAngle = neighboursAngle(shape.angle, kLeanNeighbours, stride, turn.at);
    const int c = int(picked.size()) + 1;
    // The picked candidates of every stride-th sample at the given angle, and its distance.
    const auto pickedRow = [&](int i, const Trig& g, double* x) {
        double all[kCandidates];
        rowAt(i, g, all);
        for (int k = 0; k + 1 < c; ++k)
            x[k] = all[picked[std::size_t(k)]];
        x[c - 1] = radial[std::size_t(i)];
    };
    const auto [atSeen, kept] = leftAfterColumns(candidateSums(m, c, [&](int j, double* x) {
                                                      const double t = seenAngle[std::size_t(j * stride)];
                                                      const double ct = std::cos(t), st = std::sin(t);
                                                      pickedRow(j * stride, Trig{ct, st, ct * ct - st * st, 2.0 * st * ct}, x);
                                                  }),
                                                  c);
    // The own angle's sum of squares over the same samples.
    const double own = stride == 1 ? atOwn
                                   : leftAfterColumns(candidateSums(m, c, [&](int j, double* x) {
                                                          pickedRow(j * stride, trig[std::size_t(j * stride)], x);
                                                      }),
                                                      c)
                                         .first;
    const double k = double(std::max(kept, 1)), spread2 = atSeen / double(std::max(m - kept, 1));
    return spread2 > 0.0 && (atSeen - own) / spread2 > k + 4.0 * std::sqrt(2.0 * k);
}

// (Z^T r)^T (Z^T M Z)^-1 (Z^T r) / s^2, the base's rows whitened (X^T X the identity):
// Z^T M Z = Z^T Z - (Z^T X)(Z^T X)^T.
double TurnSearch::wald(const ChangeSums& t, double s2) const
{
    Mat3 S{};
    double scale = 0.0;
    // The six elements of S (a <= b) summed side by side, each over d in order.
    static_assert(kZ == 3);
    constexpr int pairA[6] = {0, 0, 0, 1, 1, 2}, pairB[6] = {0, 1, 2, 1, 2, 2};
    double v[6];
    for (int e = 0; e < 6; ++e)
        v[e] = t.zz[std::size_t(pairA[e] * kZ + pairB[e])];
    const double* z0 = t.zx.data();
    const double* z1 = z0 + kXMost;
    const double* z2 = z1 + kXMost;
    for (int d = 0; d < kX; ++d) {
        v[0] -= z0[d] * z0[d];
        v[1] -= z0[d] * z1[d];
        v[2] -= z0[d] * z2[d];
        v[3] -= z1[d] * z1[d];
        v[4] -= z1[d] * z2[d];
        v[5] -= z2[d] * z2[d];
    }
    for (int e = 0; e < 6; ++e) {
        const int a = pairA[e], b = pairB[e];
        S[std::size_t(a)][std::size_t(b)] = S[std::size_t(b)][std::size_t(a)] = v[e];
        if (a == b)
            scale = std::max(scale, std::fabs(t.zz[std::size_t(a * kZ + b)]));
    }
    // Only what the change is told by: a state of few samples holds a short arc, along which
    // the centre's move and the field's size are nearly one term. Directions of S below a
    // millionth of what the smaller state's samples would give it tell nothing (the base's
    // own terms take them up).
    const double changed = t.zz[std::size_t(2 * kZ + 2)], smaller = std::min(changed, double(n) - changed);
    const double least = 1e-6 * std::max(std::min(smaller, scale), 1.0);
    // Well told in every direction (the usual case), by the cofactors of S.
    const double det = magfit::det3(S);
    if (det > 1e-3 * least * scale * scale) {
        const double c00 = S[1][1] * S[2][2] - S[1][2] * S[2][1], c11 = S[0][0] * S[2][2] - S[0][2] * S[2][0],
                     c22 = S[0][0] * S[1][1] - S[0][1] * S[1][0], c01 = S[0][2] * S[2][1] - S[0][1] * S[2][2],
                     c02 = S[0][1] * S[1][2] - S[0][2] * S[1][1], c12 = S[0][2] * S[1][0] - S[0][0] * S[1][2];
        const std::array<double, kZ>& zr = t.zr;
        const double w = (c00 * zr[0] * zr[0] + c11 * zr[1] * zr[1] + c22 * zr[2] * zr[2]
                          + 2.0 * (c01 * zr[0] * zr[1] + c02 * zr[0] * zr[2] + c12 * zr[1] * zr[2]))
                         / det / s2;
        return std::isfinite(w) && w > 0.0 ? w : 0.0;
    }
    const magfit::SymmetricEigen e = magfit::symmetricEigen(S);
    double w = 0.0;
    for (int k = 0; k < kZ; ++k) {
        const double lambda = e.values[std::size_t(k)];
        if (!(lambda > least))
            continue;
        double along = 0.0;
        for (int a = 0; a < kZ; ++a)
            along += e.vectors[std::size_t(a)][std::size_t(k)] * t.zr[std::size_t(a)];
        w += along * along / lambda;
    }
    w /= s2;
    return std::isfinite(w) && w > 0.0 ? w : 0.0;
}

// From sample `from` up to `to` in the second state, or a ramp over the turn, the candidate whose
// statistic stands furthest beyond what noise makes of the likeliest of its kind.
Found TurnSearch::search(const std::vector<double>& r, double s2) const
{
    Found best;
    double margin = 0.0;
    const auto consider = [&](double w, int a, int b, bool isRamp, double seen) {
        if (!(w / seen > margin) || !std::isfinite(w))
            return;
        margin = w / seen;
        best = Found{a, b, isRamp, w, seen};
    };
    // The grid's cells, each added up from its samples.
    ChangeSums fresh;
    fresh.kX = kX;
    std::vector<ChangeSums> cell(std::size_t(cells), fresh);
    ChangeSums ramp = fresh;
    double z[kZ];
    for (int k = 0; k < cells; ++k)
        for (int i = edge[std::size_t(k)]; i < edge[std::size_t(k + 1)]; ++i) {
            zOf(i, z);
            cell[std::size_t(k)].addBoth(ramp, X->row(i), z, r[std::size_t(i)], 1.0, (i + 0.5) / n);
        }
    const double rampWald = wald(ramp, s2);
    consider(rampWald, 0, n, true, kChangeSeen);
    // Steps: the tail after each split, grown sample by sample from the end; those in the
    // first and last twentieth against what noise makes of them there.
    ChangeSums tail = fresh;
    double bestMiddle = 0.0, bestEnd = 0.0;
    int middleSplit = -1, endSplit = -1;
    for (int i = n - 1; i >= kFewestInState; --i) {
        zOf(i, z);
        tail.add(X->row(i), z, r[std::size_t(i)], 1.0);
        if (i > n - kFewestInState)
            continue;
        const double w = wald(tail, s2);
        if (i >= end && i <= n - end) {
            if (w > bestMiddle) {
                bestMiddle = w;
                middleSplit = i;
            }
        } else if (w > bestEnd) {
            bestEnd = w;
            endSplit = i;
        }
    }
    if (middleSplit >= 0)
        consider(bestMiddle, middleSplit, n, false, kChangeSeen);
    if (endSplit >= 0)
        consider(bestEnd, endSplit, n, false, kEndSeen);
    // Iron on from one grid point to a later one, not reaching either end (those are steps).
    for (int from = 1; from < cells; ++from) {
        ChangeSums on = fresh;
        for (int to = from + 1; to < cells; ++to) {
            on.add(cell[std::size_t(to - 1)]);
            consider(wald(on, s2), edge[std::size_t(from)], edge[std::size_t(to)], false, kWindowSeen);
        }
    }
    best.rampWald = std::isfinite(rampWald) ? rampWald : 0.0;
    return best;
}

std::vector<double> TurnSearch::goneOf(const Found& f) const
{
    std::vector<double> g(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        g[std::size_t(i)] = f.ramp ? (i + 0.5) / n : (i >= f.from && i < f.to ? 1.0 : 0.0);
    return g;
}

ChangesFit TurnSearch::fitFully(const std::vector<const std::vector<double>*>& changes, int zc) const
{
    const int p = kX + zc * int(changes.size());
    StreamedSystem fit;
    fit.columns = p;
    fit.fit = magfit::streamedLeastSquares(n, p, [&](int from, int count, double* a, double* b) {
        for (int i = from; i < from + count; ++i) {
            double z[kZ];
            zOf(i, z);
            double* row = a + std::size_t(i - from) * std::size_t(p);
            const double* x = X->row(i);
            for (int k = 0; k < kX; ++k)
                row[k] = x[k];
            for (std::size_t c = 0; c < changes.size(); ++c)
                for (int k = 0; k < zc; ++k)
                    row[kX + zc * int(c) + k] = (*changes[c])[std::size_t(i)] * z[k];
            b[i - from] = radial[std::size_t(i)];
        }
    });
    std::vector<double> x = fit.fit.x;
    return std::make_pair(std::move(fit), std::move(x));
}

// The base's rows are whitened (X^T X the identity) and what the distances leave after it is
// known: only the changes' terms W are solved, through their sums against the base (S = W^T W
// - (X^T W)^T X^T W, as the search's statistic takes them), in two passes over the samples.
// The same fit as the full least squares, at a small share of its cost on a long turn. Where
// the changes' terms lie all but within the base (a millionth of their length left beside
// it, below what those sums tell from rounding), the full least squares decides.
ChangesFit TurnSearch::fitWith(const std::vector<const std::vector<double>*>& changes, int zc) const
{
    const int q = zc * int(changes.size()), p = kX + q;
    if (changes.empty() || int(changes.size()) > kMostChanges || zc > kZ) {
        return fitFully(changes, zc);
    }
    const std::vector<double>& r = X->residualsOf(radial);
    const std::size_t Q = std::size_t(q), K = std::size_t(kX);
    std::vector<double> B(K * Q, 0.0), xy(K, 0.0);
    std::array<double, kMostChanges * kZ * kMostChanges * kZ> WW{};
    std::array<double, kMostChanges * kZ> Wr{};
    const auto termsOf = [&](int i, double* w) {
        double z[kZ];
        zOf(i, z);
        for (std::size_t c = 0; c < changes.size(); ++c)
            for (int k = 0; k < zc; ++k)
                w[std::size_t(zc) * c + std::size_t(k)] = (*changes[c])[std::size_t(i)] * z[k];
    };
    const auto pass = [&](auto terms) {
        constexpr std::size_t T = decltype(terms)::value;
        for (int i = 0; i < n; ++i) {
            double w[kMostChanges * kZ];
            termsOf(i, w);
            const double* x = X->row(i);
            const double ri = r[std::size_t(i)], yi = radial[std::size_t(i)];
            for (std::size_t a = 0; a < T; ++a) {
                Wr[a] += w[a] * ri;
                for (std::size_t b = a; b < T; ++b)
                    WW[a * T + b] += w[a] * w[b];
            }
            for (std::size_t k = 0; k < K; ++k) {
                xy[k] += x[k] * yi;
                double* row = &B[k * T];
                for (std::size_t a = 0; a < T; ++a)
                    row[a] += x[k] * w[a];
            }
        }
    };
    // (As many terms as the changes have, known to the compiler.)
    switch (Q) {
    case 1:
        pass(std::integral_constant<std::size_t, 1>());
        break;
    case 2:
        pass(std::integral_constant<std::size_t, 2>());
        break;
    case 3:
        pass(std::integral_constant<std::size_t, 3>());
        break;
    case 4:
        pass(std::integral_constant<std::size_t, 4>());
        break;
    case 6:
        pass(std::integral_constant<std::size_t, 6>());
        break;
    default:
        return fitFully(changes, zc);
    }
    // S and its Cholesky factor (upper, S = Rs^T Rs).
    std::array<double, kMostChanges * kZ * kMostChanges * kZ> Rs{};
    bool told = true;
    for (std::size_t a = 0; a < Q && told; ++a)
        for (std::size_t b = a; b < Q; ++b) {
            double v = WW[a * Q + b];
            for (std::size_t k = 0; k < K; ++k)
                v -= B[k * Q + a] * B[k * Q + b];
            for (std::size_t t = 0; t < a; ++t)
                v -= Rs[t * Q + a] * Rs[t * Q + b];
            if (a == b) {
                told = std::isfinite(v) && v > 1e-12 * WW[a * Q + a];
                if (!told)
                    break;
                Rs[a * Q + a] = std::sqrt(v);
            } else {
                Rs[a * Q + b] = v / Rs[a * Q + a];
            }
        }
    if (!told) {
        return fitFully(changes, zc);
    }
    // The changes' terms: S g = W^T r, through Rs^T then Rs.
    std::array<double, kMostChanges * kZ> g{};
    for (std::size_t a = 0; a < Q; ++a) {
        double v = Wr[a];
        for (std::size_t t = 0; t < a; ++t)
            v -= Rs[t * Q + a] * g[t];
        g[a] = v / Rs[a * Q + a];
    }
    for (std::size_t a = Q; a-- > 0;) {
        double v = g[a];
        for (std::size_t t = a + 1; t < Q; ++t)
            v -= Rs[a * Q + t] * g[t];
        g[a] = v / Rs[a * Q + a];
    }
    std::vector<double> Bg(K, 0.0);
    StreamedSystem fit;
    fit.columns = p;
    magfit::StreamedFit& f = fit.fit;
    f.x.assign(std::size_t(p), 0.0);
    for (std::size_t k = 0; k < K; ++k) {
        for (std::size_t a = 0; a < Q; ++a)
            Bg[k] += B[k * Q + a] * g[a];
        f.x[k] = xy[k] - Bg[k];
    }
    for (std::size_t a = 0; a < Q; ++a)
        f.x[K + a] = g[a];
    // What the fit leaves: r less the changes' terms, less what the base takes of them.
    f.residuals.resize(std::size_t(n));
    double rss = 0.0;
    const auto residualAt = [&](int i) {
        double w[kMostChanges * kZ];
        termsOf(i, w);
        const double* x = X->row(i);
        double e = r[std::size_t(i)];
        for (std::size_t a = 0; a < Q; ++a)
            e -= w[a] * g[a];
        for (std::size_t k = 0; k < K; ++k)
            e += x[k] * Bg[k];
        return e;
    };
    // (Four samples side by side, each taking its terms in order: a sample's sum waits on its own
    // steps, not on the other samples'.)
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        double w[4][kMostChanges * kZ], e[4];
        const double* x[4];
        for (int s = 0; s < 4; ++s) {
            termsOf(i + s, w[s]);
            x[s] = X->row(i + s);
            e[s] = r[std::size_t(i + s)];
        }
        for (std::size_t a = 0; a < Q; ++a)
            for (int s = 0; s < 4; ++s)
                e[s] -= w[s][a] * g[a];
        for (std::size_t k = 0; k < K; ++k)
            for (int s = 0; s < 4; ++s)
                e[s] += x[s][k] * Bg[k];
        for (int s = 0; s < 4; ++s) {
            f.residuals[std::size_t(i + s)] = e[s];
            rss += e[s] * e[s];
        }
    }
    for (; i < n; ++i) {
        const double e = residualAt(i);
        f.residuals[std::size_t(i)] = e;
        rss += e * e;
    }
    if (!std::isfinite(rss) || n <= p) {
        return fitFully(changes, zc);
    }
    f.spread = std::sqrt(rss / double(n - p));
    // R^-1 of the whole (R = [I, X^T W; 0, Rs]): [I, -X^T W Rs^-1; 0, Rs^-1].
    std::array<double, kMostChanges * kZ * kMostChanges * kZ> Ri{};
    for (std::size_t j = 0; j < Q; ++j)
        for (std::size_t a = j + 1; a-- > 0;) {
            double v = a == j ? 1.0 : 0.0;
            for (std::size_t t = a + 1; t <= j; ++t)
                v -= Rs[a * Q + t] * Ri[t * Q + j];
            Ri[a * Q + j] = v / Rs[a * Q + a];
        }
    const std::size_t P = std::size_t(p);
    f.noiseToSolution.assign(P * P, 0.0);
    for (std::size_t k = 0; k < K; ++k) {
        f.noiseToSolution[k * P + k] = 1.0;
        for (std::size_t j = 0; j < Q; ++j) {
            double v = 0.0;
            for (std::size_t a = 0; a <= j; ++a)
                v -= B[k * Q + a] * Ri[a * Q + j];
            f.noiseToSolution[k * P + K + j] = v;
        }
    }
    for (std::size_t a = 0; a < Q; ++a)
        for (std::size_t j = a; j < Q; ++j)
            f.noiseToSolution[(K + a) * P + K + j] = Ri[a * Q + j];
    f.fullRank = true;
    std::vector<double> x = f.x;
    return std::make_pair(std::move(fit), std::move(x));
}

// From the sums of a pass (the base whitened: what the change adds is S^-1 of its sums), without a
// stored design.
std::pair<double, int> TurnSearch::leftWith(const std::vector<double>& gone) const
{
    const std::vector<double>& r = X->residualsOf(radial);
    ChangeSums g;
    g.kX = kX;
    double rr = 0.0, z[kZ];
    for (int i = 0; i < n; ++i) {
        zOf(i, z);
        g.add(X->row(i), z, r[std::size_t(i)], gone[std::size_t(i)]);
        rr += r[std::size_t(i)] * r[std::size_t(i)];
    }
    const double explained = wald(g, 1.0);
    return std::make_pair(std::max(rr - explained, 0.0), n - kX - kZ);
}

} // namespace magverdict
