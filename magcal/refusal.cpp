// Why a calibration result is not offered (refusal.h).

#include "magcal/refusal.h"

#include <algorithm>
#include <cmath>

namespace magverdict {

// The index handed back stays good for decidedBy and setAside, because entries are only ever
// appended.
std::size_t Reasons::add(Refusal why, const std::vector<double>& variance, int at)
{
    m_added.push_back(Added{why, variance, at});
    return m_added.size() - 1;
}

std::size_t Reasons::addEverywhere(Refusal why, double variance, std::size_t attitudes, int at)
{
    m_added.push_back(Added{why, std::vector<double>(attitudes, variance), at});
    return m_added.size() - 1;
}

void Reasons::decidedBy(std::size_t entry)
{
    // An index past the end changes nothing; among valid ones the last call wins.
    if (entry < m_added.size())
        m_decided = std::ptrdiff_t(entry);
}

void Reasons::setAside(std::size_t entry)
{
    if (entry < m_added.size())
        m_added[entry].aside = true;
}

const Reasons::Added* Reasons::chosen() const
{
    // This comes before the aside flags are looked at, so a decided entry is chosen even if it was
    // also set aside.
    if (m_decided >= 0)
        return &m_added[std::size_t(m_decided)];
    // The first to make the error unknown.
    for (const Added& a : m_added)
        for (double v : a.variance)
            if (!a.aside && !std::isfinite(v))
                return &a;
    // The worst attitude of the sums, and what added most there.
    std::size_t attitudes = 0;
    for (const Added& a : m_added)
        attitudes = std::max(attitudes, a.variance.size());
    // Checks may give lists of different lengths; a shorter one adds nothing beyond its end.
    std::vector<double> sum(attitudes, 0.0);
    for (const Added& a : m_added)
        for (std::size_t k = 0; k < a.variance.size() && !a.aside; ++k)
            sum[k] += a.variance[k];
    std::size_t worst = 0;
    for (std::size_t k = 1; k < attitudes; ++k)
        if (sum[k] > sum[worst])
            worst = k;
    const Added* most = nullptr;
    // With {1, 4} and {3, 1} the sums are {4, 5}, so attitude 1 is worst and the first entry is
    // chosen for its 4. Ties keep the earlier entry, and null is left where every entry is set
    // aside or empty.
    for (const Added& a : m_added)
        if (!a.aside && worst < a.variance.size() && (!most || a.variance[worst] > most->variance[worst]))
            most = &a;
    return most;
}

void Reasons::namedAs(const std::vector<Refusal>& of, Refusal why, int at)
{
    const Added* a = chosen();
    if (!a || std::find(of.begin(), of.end(), a->why) == of.end())
        return;
    // Only the name and place change; the variance stays, so the same entry is still chosen until
    // another is added or marked.
    Added& named = m_added[std::size_t(a - m_added.data())];
    named.why = why;
    named.at = at;
}

Refusal Reasons::dominant() const
{
    const Added* a = chosen();
    return a ? a->why : Refusal::None;
}

int Reasons::at() const
{
    const Added* a = chosen();
    return a ? a->at : -1;
}

} // namespace magverdict
