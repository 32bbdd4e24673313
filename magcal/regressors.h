#pragma once
// A base of regressors for a search over the samples of a run: of the columns a row function
// gives each sample (the candidates), those that are not nearly combinations of the ones before
// them, whitened (each sample's row turned so that the sums of their products over the samples
// are the identity). What the base explains of a vector is then told by its sums with the rows,
// and a term tried beside the base by its sums against them: a search over many candidate terms
// is a pass over the samples. Linear in the samples; the rows are stored once (samples x
// columns), and a base made of more candidates after the same first ones shares a smaller one's
// store. The candidates' sums are taken in the order of the samples, so that the sums of a few
// of them are the same numbers whatever is summed beside them.

#include "magcal/lsqsolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace magverdict {


// A base of regressors: the columns of the rows `rowOf(i, x)` fills (`candidates` of them) that are
// not nearly combinations of the ones before them (the first `must` of them are needed), whitened:
// each sample's row turned so that the sums of their products over the samples are the identity.
// What the base explains of a vector is then given by its sums with the rows.
// A base made of more candidates after the same first ones holds the smaller base's rows as its
// first columns: they share one store.
struct RowStore
{
    double* data = nullptr;
    std::size_t bytes = 0;
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;
    ~RowStore() { magfit::giveLarge(data, bytes); }
    // Room for `size` bytes, taken as `room` (at least `size`) where it must grow: a base made of
    // more of the candidates later finds it. What it held goes (every row is written again).
    void hold(std::size_t size, std::size_t room)
    {
        if (data && bytes >= size)
            return;
        magfit::giveLarge(data, bytes);
        data = nullptr;
        bytes = 0;
        room = std::max(room, size);
        data = static_cast<double*>(magfit::takeLarge(room));
        bytes = room;
    }
};
struct Regressors
{
    bool known = false;
    int cols = 0;
    int samples = 0;
    int stride = 0; // elements from a sample's row to the next's (cols, or more in a shared store)
    std::shared_ptr<RowStore> store; // samples x stride, each written once
    std::vector<std::size_t> kept;   // the candidates kept
    std::vector<double> lengths, L;  // their lengths and the Cholesky factor (cols x cols)
    const double* row(int i) const { return store->data + std::size_t(i) * std::size_t(stride); }
    // The residuals of v after what the base explains.
    std::vector<double> residuals(const std::vector<double>& v) const
    {
        const int n = int(v.size());
        std::vector<double> c(std::size_t(cols), 0.0), r = v;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < cols; ++k)
                c[std::size_t(k)] += row(i)[k] * v[std::size_t(i)];
        // (Four samples side by side, each taking its columns in order.)
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            double t[4] = {r[std::size_t(i)], r[std::size_t(i + 1)], r[std::size_t(i + 2)], r[std::size_t(i + 3)]};
            for (int k = 0; k < cols; ++k)
                for (int s = 0; s < 4; ++s)
                    t[s] -= row(i + s)[k] * c[std::size_t(k)];
            for (int s = 0; s < 4; ++s)
                r[std::size_t(i + s)] = t[s];
        }
        for (; i < n; ++i)
            for (int k = 0; k < cols; ++k)
                r[std::size_t(i)] -= row(i)[k] * c[std::size_t(k)];
        return r;
    }
    // residuals(v), kept for the vector last asked for while the base stands (the distances, asked
    // for again by each test that uses the base).
    const std::vector<double>& residualsOf(const std::vector<double>& v) const
    {
        if (!left || leftOf != &v || left->size() != v.size()) {
            left = std::make_shared<const std::vector<double>>(residuals(v));
            leftOf = &v;
        }
        return *left;
    }
    mutable std::shared_ptr<const std::vector<double>> left;
    mutable const std::vector<double>* leftOf = nullptr;
};

// A column counts as a regressor of its own where its part that the ones before it do not
// explain is at least this share of its length.
constexpr double kIndependent = 1e-4;

// `within`: a base made over the same samples whose candidates are the first of these: where it
// keeps the same columns as the first of this base's, its rows become the first columns of this
// base's, in their store. `spent`: the store of bases no longer used, written again (not fresh
// memory) where no other base holds it.
// The sums of the products of the candidates over the samples (candidates x candidates, on and
// above the diagonal), each in the order of the samples: the sums of some of them are the same
// numbers, whatever else is summed beside them.
template <typename RowOf>
std::vector<double> candidateSums(int n, int candidates, const RowOf& rowOf)
{
    const std::size_t c = std::size_t(candidates);
    // (Two samples a step, each sum adding the first's product before the second's.)
    std::vector<double> G(c * c, 0.0), xv(c, 0.0), yv(c, 0.0);
    double* __restrict g = G.data();
    double* __restrict x = xv.data();
    double* __restrict y = yv.data();
    int i = 0;
    for (; i + 1 < n; i += 2) {
        rowOf(i, x);
        rowOf(i + 1, y);
        for (std::size_t a = 0; a < c; ++a) {
            const double xa = x[a], ya = y[a];
            double* __restrict ga = g + a * c;
            for (std::size_t b = a; b < c; ++b)
                ga[b] = ga[b] + xa * x[b] + ya * y[b];
        }
    }
    for (; i < n; ++i) {
        rowOf(i, x);
        for (std::size_t a = 0; a < c; ++a)
            for (std::size_t b = a; b < c; ++b)
                g[a * c + b] += x[a] * x[b];
    }
    return G;
}

// The sums of the candidates `picked` (in increasing order) among those of `sums` (of `candidates`).
std::vector<double> pickedSums(const std::vector<double>& sums, int candidates, const std::vector<int>& picked);

// `sums`: the candidates' sums where they are known (candidateSums()).
template <typename RowOf>
Regressors regressors(int n, int candidates, int must, const RowOf& rowOf, Regressors* within = nullptr,
                      std::shared_ptr<RowStore> spent = {}, const std::vector<double>* sums = nullptr)
{
    Regressors out;
    const std::size_t c = std::size_t(candidates);
    const std::vector<double> G = sums ? *sums : candidateSums(n, candidates, rowOf);
    std::vector<double> x(c, 0.0);
    int i = 0;
    std::vector<double> length(c, 0.0);
    for (std::size_t a = 0; a < c; ++a)
        length[a] = std::sqrt(G[a * c + a]);
    // Cholesky factor of the scaled sums over the columns kept, in their order.
    std::vector<std::size_t> kept;
    std::vector<double> L; // kept x kept, row by row (grown)
    for (std::size_t j = 0; j < c; ++j) {
        if (!(length[j] > 0.0) || !std::isfinite(length[j])) {
            if (int(j) < must)
                return out;
            continue;
        }
        const std::size_t k = kept.size();
        std::vector<double> l(k + 1, 0.0);
        double left = 1.0;
        for (std::size_t m = 0; m < k; ++m) {
            const std::size_t a = std::min(kept[m], j), b = std::max(kept[m], j);
            double v = G[a * c + b] / (length[kept[m]] * length[j]);
            for (std::size_t t = 0; t < m; ++t)
                v -= l[t] * L[m * k + t];
            l[m] = v / L[m * k + m];
            left -= l[m] * l[m];
        }
        if (!(left > kIndependent * kIndependent)) {
            if (int(j) < must)
                return out;
            continue;
        }
        l[k] = std::sqrt(left);
        // Grow L by a row and a column.
        std::vector<double> grown((k + 1) * (k + 1), 0.0);
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = 0; b <= a; ++b)
                grown[a * (k + 1) + b] = L[a * k + b];
        for (std::size_t b = 0; b <= k; ++b)
            grown[k * (k + 1) + b] = l[b];
        L = std::move(grown);
        kept.push_back(j);
    }
    const std::size_t p = kept.size();
    out.cols = int(p);
    out.samples = n;
    out.stride = int(p);
    out.kept = kept;
    out.L = L;
    for (std::size_t a = 0; a < p; ++a)
        out.lengths.push_back(length[kept[a]]);
    const std::size_t q = within && within->known && within->samples == n && within->store.use_count() == 1
                              ? within->kept.size()
                              : p + 1;
    bool shared = q <= p && std::equal(kept.begin(), kept.begin() + std::ptrdiff_t(q), within->kept.begin())
                  && std::equal(out.lengths.begin(), out.lengths.begin() + std::ptrdiff_t(q), within->lengths.begin());
    for (std::size_t a = 0; shared && a < q; ++a)
        for (std::size_t b = 0; b <= a; ++b)
            shared = shared && L[a * p + b] == within->L[a * q + b];
    const std::size_t bytes = std::max<std::size_t>(std::size_t(n) * p * sizeof(double), 1);
    const std::size_t room = std::max<std::size_t>(std::size_t(n) * c * sizeof(double), 1);
    if (shared) {
        // The pages the smaller base wrote are written again, not fresh ones.
        within->store->hold(bytes, room);
        within->stride = int(p);
        out.store = within->store;
    } else if (spent && spent.use_count() == 1) {
        spent->hold(bytes, room);
        out.store = std::move(spent);
    } else {
        out.store = std::make_shared<RowStore>();
        out.store->hold(bytes, room);
    }
    // The rows whitened four samples a step, each sample's steps in the order of a solve: a
    // column waits on the ones before it in its row, not on the other samples' (side by side,
    // they do not wait on each other's divisions).
    constexpr int kSide = 4;
    std::array<std::vector<double>, kSide> xs;
    for (std::vector<double>& v : xs)
        v.assign(c, 0.0);
    for (i = 0; i + kSide <= n; i += kSide) {
        for (int s = 0; s < kSide; ++s)
            rowOf(i + s, xs[std::size_t(s)].data());
        double* w = out.store->data + std::size_t(i) * p;
        for (std::size_t a = 0; a < p; ++a) {
            const double len = length[kept[a]];
            double v[kSide];
            for (int s = 0; s < kSide; ++s)
                v[s] = xs[std::size_t(s)][kept[a]] / len;
            for (std::size_t b = 0; b < a; ++b) {
                const double l = L[a * p + b];
                for (int s = 0; s < kSide; ++s)
                    v[s] -= l * w[std::size_t(s) * p + b];
            }
            const double d = L[a * p + a];
            for (int s = 0; s < kSide; ++s)
                w[std::size_t(s) * p + a] = v[s] / d;
        }
    }
    for (; i < n; ++i) {
        rowOf(i, x.data());
        double* w = out.store->data + std::size_t(i) * p;
        for (std::size_t a = 0; a < p; ++a) {
            double v = x[kept[a]] / length[kept[a]];
            for (std::size_t b = 0; b < a; ++b)
                v -= L[a * p + b] * w[b];
            w[a] = v / L[a * p + a];
        }
    }
    out.known = true;
    return out;
}

// What the last of `c` columns leaves after the others (its sum of squares), from the sums of
// their products (c x c, on and above the diagonal), and how many of the others are kept: one
// whose part the ones before it do not explain is below kIndependent of its length is left out,
// as in a base.
std::pair<double, int> leftAfterColumns(const std::vector<double>& G, int c);

} // namespace magverdict
