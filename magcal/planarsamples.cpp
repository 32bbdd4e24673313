// A planar calibration's samples as the verdict reads them (planarsamples.h).

#include "magcal/planarsamples.h"

#include "kernel/link/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace magverdict {

// The samples of the positions lie end to end in one set of lists, so each block's count moves the
// start of the next: blocks of 100 and 80 take samples 0 to 99 and 100 to 179.
std::vector<Levelled> levelledPositions(const PlanarSamples& d, const magfit::PlanarSteps* fitted)
{
    std::vector<Levelled> out;
    int from = 0;
    for (int count : d.blocks) {
        Levelled l;
        const QList<double> pitch = d.pitch.mid(from, count), roll = d.roll.mid(from, count);
        // The fitted steps describe one position, so with several blocks they are passed over and
        // each block is levelled here.
        if (fitted && d.blocks.size() == 1)
            static_cast<magfit::PlanarSteps&>(l) = *fitted;
        else
            levelSamples(pitch, roll, d.x.mid(from, count), d.y.mid(from, count), d.z.mid(from, count), &l.R, &l.h);
        l.pitch = median(pitch);
        l.roll = median(roll);
        out.push_back(std::move(l));
        from += count;
    }
    return out;
}

bool tiltsApart(const QList<double>& pitch, const QList<double>& roll, const QList<int>& blocks)
{
    std::vector<std::array<double, 2>> means;
    double scatter = 0.0;
    int from = 0;
    for (int count : blocks) {
        std::array<double, 2> mean{0.0, 0.0};
        for (int i = from; i < from + count; ++i) {
            mean[0] += pitch[i] / count;
            mean[1] += roll[i] / count;
        }
        double var = 0.0;
        // Pitch and roll share one variance, hence twice the degrees of freedom; a block of one
        // sample divides by 1 and gives zero.
        for (int i = from; i < from + count; ++i)
            var += ((pitch[i] - mean[0]) * (pitch[i] - mean[0]) + (roll[i] - mean[1]) * (roll[i] - mean[1]))
                   / std::max(2 * (count - 1), 1);
        scatter = std::max(scatter, std::sqrt(var));
        means.push_back(mean);
        from += count;
    }
    double apart = 0.0;
    for (std::size_t a = 0; a < means.size(); ++a)
        for (std::size_t b = a + 1; b < means.size(); ++b)
            apart = std::max(apart, std::hypot(means[a][0] - means[b][0], means[a][1] - means[b][1]));
    // Without the first test, identical tilts with no scatter would pass as 0 >= 0.
    return apart > 0.0 && apart >= kTiltsApart * scatter;
}

int farVerticalFrom(const std::vector<double>& off, double fieldH)
{
    int from = int(off.size());
    // The negated comparison also counts a NaN as far off. With a limit of 10000, verticals of
    // 12000, 3000, 11000, 15000 give 2.
    while (from > 0 && !(off[std::size_t(from - 1)] <= kFarOff * fieldH))
        --from;
    return from;
}

} // namespace magverdict
