// A base of regressors for a search over the samples of a run (regressors.h).

#include "magcal/regressors.h"

namespace magverdict {

// Only the upper triangle of the result is filled, the half leftAfterColumns reads. Picks in
// ascending order read only the upper triangle of the sums too.
std::vector<double> pickedSums(const std::vector<double>& sums, int candidates, const std::vector<int>& picked)
{
    const std::size_t c = std::size_t(candidates), k = picked.size();
    std::vector<double> G(k * k, 0.0);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a; b < k; ++b)
            G[a * k + b] = sums[std::size_t(picked[a]) * c + std::size_t(picked[b])];
    return G;
}


// Builds a Cholesky factor row by row over the columns scaled to unit length, and gives the last
// column's sum of squares left after the kept ones, with their number. For c = 2 and G = {4, 2, 0,
// 5}, left is 1 - 0.2 = 0.8, giving {4, 1}.
std::pair<double, int> leftAfterColumns(const std::vector<double>& G, int c)
{
    std::vector<double> L(std::size_t(c) * std::size_t(c), 0.0), length(std::size_t(c), 0.0);
    for (int a = 0; a < c; ++a)
        length[std::size_t(a)] = std::sqrt(G[std::size_t(a * c + a)]);
    std::vector<int> kept;
    for (int j = 0; j < c; ++j) {
        // The negated test also skips a NaN length, from a negative diagonal.
        if (!(length[std::size_t(j)] > 0.0) || !std::isfinite(length[std::size_t(j)]))
            continue;
        std::vector<double> l(kept.size(), 0.0);
        double left = 1.0;
        for (std::size_t m = 0; m < kept.size(); ++m) {
            const int a = std::min(kept[m], j), b = std::max(kept[m], j);
            double v = G[std::size_t(a * c + b)] / (length[std::size_t(kept[m])] * length[std::size_t(j)]);
            for (std::size_t t = 0; t < m; ++t)
                v -= l[t] * L[m * std::size_t(c) + t];
            l[m] = v / L[m * std::size_t(c) + m];
            left -= l[m] * l[m];
        }
        // Returned before the independence test, so a last column the others explain gives about
        // zero.
        if (j == c - 1)
            return {std::max(left, 0.0) * G[std::size_t(c * c - 1)], int(kept.size())};
        // A nearly dependent column would put a tiny divisor on the diagonal of L.
        if (!(left > kIndependent * kIndependent))
            continue;
        for (std::size_t t = 0; t < kept.size(); ++t)
            L[kept.size() * std::size_t(c) + t] = l[t];
        L[kept.size() * std::size_t(c) + kept.size()] = std::sqrt(left);
        kept.push_back(j);
    }
    return {0.0, int(kept.size())};
}


} // namespace magverdict
