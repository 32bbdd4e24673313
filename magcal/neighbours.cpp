// What a sample's neighbours along the run show of it (neighbours.h).

#include "magcal/neighbours.h"

#include "kernel/link/numeric.h"

#include <cmath>

namespace magverdict {

// Numbers the unbroken stretches of the run: the index rises where the position jumps by more than
// 2k. With k = 2, positions 0, 1, 2, 9, 10 give 0, 0, 0, 1, 1. Without positions, or with a list
// of another length, all is one stretch.
std::vector<int> stretchesOf(int n, int k, const QList<int>* at)
{
    std::vector<int> stretch(static_cast<std::size_t>(n), 0);
    for (int i = 1; i < n && at && at->size() == n; ++i)
        stretch[std::size_t(i)] = stretch[std::size_t(i) - 1] + ((*at)[i] - (*at)[i - 1] > 2 * k ? 1 : 0);
    return stretch;
}

// Moves every stride-th angle onto the line fitted through its neighbours, unless it lies too far
// off for noise. The others keep their value, as do samples with fewer than three neighbours.
// Results are not wrapped again, so one may pass the end of the angle's range.
std::vector<double> neighboursAngle(const std::vector<double>& angle, int k, int stride, const QList<int>* at)
{
    const int n = int(angle.size());
    const bool timed = at && at->size() == n;
    const std::vector<int> stretch = stretchesOf(n, k, at);
    std::vector<double> unwound(std::size_t(n), 0.0), out = angle, off(std::size_t(n), 0.0), lift(std::size_t(n), 0.0);
    // Differences are taken the short way round, so a step from 3.1 to -3.1 counts as +0.083 and
    // the line sees no jump.
    for (int i = 1; i < n; ++i)
        unwound[std::size_t(i)] = unwound[std::size_t(i - 1)]
                                  + std::remainder(angle[std::size_t(i)] - angle[std::size_t(i - 1)], 2 * kPi);
    std::vector<char> known(std::size_t(n), 0);
    std::vector<double> scaled;
    for (int i = 0; i < n; i += stride) {
        // The window counts samples, not positions, and shrinks to the sample's own stretch.
        int lo = std::max(0, i - k), hi = std::min(n - 1, i + k);
        while (stretch[std::size_t(lo)] != stretch[std::size_t(i)])
            ++lo;
        while (stretch[std::size_t(hi)] != stretch[std::size_t(i)])
            --hi;
        double m = 0.0, sd = 0.0, sdd = 0.0, su = 0.0, sdu = 0.0;
        for (int j = lo; j <= hi; ++j) {
            if (j == i)
                continue;
            const double d = timed ? double((*at)[j] - (*at)[i]) : double(j - i), u = unwound[std::size_t(j)] - unwound[std::size_t(i)];
            m += 1.0;
            sd += d;
            sdd += d * d;
            su += u;
            sdu += d * u;
        }
        // Zero when all neighbours share one position, which leaves the slope undetermined.
        const double det = m * sdd - sd * sd;
        if (m < 3.0 || !(det > 0.0))
            continue;
        // The line at the sample, less the own angle; its spread over the noise of one angle.
        off[std::size_t(i)] = (sdd * su - sd * sdu) / det;
        // One for the angle itself plus the variance of the line there: offsets -2, -1, 1, 2 give
        // 1 + 10/40 = 1.25, while a one-sided 1, 2, 3 gives 1 + 14/6 = 3.33.
        lift[std::size_t(i)] = 1.0 + sdd / det;
        known[std::size_t(i)] = 1;
        scaled.push_back(off[std::size_t(i)] * off[std::size_t(i)] / lift[std::size_t(i)]);
    }
    if (scaled.empty())
        return out;
    // The noise of one angle, from the median (robust to the few samples a step moves).
    std::nth_element(scaled.begin(), scaled.begin() + std::ptrdiff_t(scaled.size() / 2), scaled.end());
    const double noise2 = scaled[scaled.size() / 2] / 0.455;
    for (int i = 0; i < n; ++i) {
        const double o = off[std::size_t(i)];
        // The limit widens with lift, so samples at the ends of a stretch are judged by their less
        // certain line.
        if (known[std::size_t(i)] && o * o <= kAngleOff * kAngleOff * noise2 * lift[std::size_t(i)])
            out[std::size_t(i)] = angle[std::size_t(i)] + o;
    }
    return out;
}

} // namespace magverdict
