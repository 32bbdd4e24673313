#pragma once
// What a sample's neighbours along the run show of it: its lean (the mean of theirs) and its
// angle about a turn's centre (the line through theirs), the sample itself left out, so that a
// value holding its own noise is not taken for what moves it (errors in the variables). The
// neighbours are those of the sample's own stretch of the run: given the run sample of each, a
// gap of more than twice the neighbours parts two stretches (a boat's level moments, seconds
// apart). The values' noise is taken as white from sample to sample.

#include <QList>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace magverdict {

// The mean of v over the samples up to `k` either side of each, the sample itself left out, within
// the stretch of the run the sample lies in: given the run sample of each (`at`), a gap of more
// than 2k run samples parts two stretches (a boat's level moments, seconds apart, each sweeping a
// lean of its own). Where such a gap cuts one side short, the line through the neighbours, at the
// sample: the lean sweeps on there (the device left the level band or came into it), and the
// other side's mean lags it. The line only where its slope stands beyond what the values' own
// noise gives it: on a few samples a line drawn through noise and carried out to the sample
// holds more noise than the mean's lag (a slow turn held by hand keeps every second or third
// sample, its gaps a little over 2k here and there, its lean all but still across them).
constexpr int kLeanNeighbours = 5;
constexpr double kLeanSweepTold = 2.0;

// The stretch of the run each of n samples lies in: given the run sample of each (`at`), a gap of
// more than 2k run samples parts two stretches; all one stretch without.
std::vector<int> stretchesOf(int n, int k, const QList<int>* at);

template <typename ValueAt>
std::vector<double> neighboursMean(int n, int k, const ValueAt& valueAt, const QList<int>* at = nullptr)
{
    std::vector<double> running(static_cast<std::size_t>(n) + 1, 0.0), values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        values[std::size_t(i)] = valueAt(i);
        running[std::size_t(i) + 1] = running[std::size_t(i)] + values[std::size_t(i)];
    }
    const bool timed = at && at->size() == n;
    const std::vector<int> stretch = stretchesOf(n, k, at);
    // The values' noise, told by the differences from sample to sample within a stretch.
    double noise = 0.0;
    int pairs = 0;
    for (int i = 1; i < n && timed; ++i)
        if (stretch[std::size_t(i)] == stretch[std::size_t(i) - 1]) {
            const double d = values[std::size_t(i)] - values[std::size_t(i) - 1];
            noise += d * d / 2.0;
            ++pairs;
        }
    noise = pairs > 0 ? noise / pairs : 0.0;
    std::vector<double> out(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - k), to = std::min(n, i + k + 1);
        int lo = from, hi = to;
        while (stretch[std::size_t(lo)] != stretch[std::size_t(i)])
            ++lo;
        while (stretch[std::size_t(hi) - 1] != stretch[std::size_t(i)])
            --hi;
        const int m = hi - lo - 1;
        if (m < 1) {
            out[std::size_t(i)] = values[std::size_t(i)];
            continue;
        }
        const double mean = (running[std::size_t(hi)] - running[std::size_t(lo)] - values[std::size_t(i)]) / m;
        out[std::size_t(i)] = mean;
        if ((lo == from && hi == to) || m < 2)
            continue;
        double tm = 0.0;
        for (int j = lo; j < hi; ++j)
            if (j != i)
                tm += double((*at)[j]) / m;
        double tt = 0.0, tv = 0.0;
        for (int j = lo; j < hi; ++j)
            if (j != i) {
                tt += (double((*at)[j]) - tm) * (double((*at)[j]) - tm);
                tv += (double((*at)[j]) - tm) * (values[std::size_t(j)] - mean);
            }
        // (The slope tv / tt has the variance noise / tt.)
        if (tt > 0.0 && tv * tv / tt > kLeanSweepTold * kLeanSweepTold * noise)
            out[std::size_t(i)] = mean + tv / tt * (double((*at)[i]) - tm);
    }
    return out;
}

// Each sample's angle about the ellipse's centre as its neighbours show it, the sample itself left
// out: the angle along a line through the angles (unwound) of up to `k` samples either side, at the
// sample. Where the own angle stands off that line beyond what the angles' noise makes of it (a
// step of the iron among the neighbours moves their angles), the sample keeps its own.
constexpr double kAngleOff = 4.0;
// (`stride`: at every stride-th sample only, the others keeping their own. `at`: the run sample of
// each, where known: the neighbours are those of the sample's own stretch of the run, as for the
// lean, along the run's time.)
std::vector<double> neighboursAngle(const std::vector<double>& angle, int k, int stride = 1,
                                    const QList<int>* at = nullptr);

} // namespace magverdict
