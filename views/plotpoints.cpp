#include "views/plotpoints.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Fronts are given back once they make up half a column and a few thousand values.
constexpr qsizetype kFrontGiveBack = 4096;
// Half a unit of the last decimal the legend shows of a line's mean and deviation.
constexpr double kShownDigits = 5e-5;
// A float's relative precision: half a unit in the last of its 24 bits.
constexpr double kFloatEpsilon = 0x1p-24;

} // namespace

void adviseLargePages(const void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole pages inside the block only.
    constexpr uintptr_t Page = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + Page - 1) & ~(Page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(Page - 1);
    if (bytes >= (size_t(8) << 20) && to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

PlotPoints::PlotPoints()
    : m_x(std::make_shared<Column>())
{
}

PlotPointsView PlotPoints::view() const
{
    PlotPointsView v;
    v.x = m_x->data() + m_xHead;
    if (floats())
        v.yf = m_yf.data() + m_yHead;
    else
        v.y = m_y.data() + m_yHead;
    v.ref = m_ref;
    v.n = m_n;
    return v;
}

QList<QPointF> PlotPoints::toList() const
{
    QList<QPointF> list;
    list.reserve(m_n);
    const PlotPointsView v = view();
    for (qsizetype i = 0; i < m_n; ++i)
        list.append(v[i]);
    return list;
}

void PlotPoints::shareX(std::shared_ptr<Column> column)
{
    if (m_n != 0 || !column)
        return;
    m_x = std::move(column);
    m_xHead = 0;
}

void PlotPoints::setSinglePrecision(bool single)
{
    if (m_n != 0)
        return;
    m_single = single;
    m_young = single;
    m_y.clear();
    m_yf.clear();
    m_yHead = 0;
    m_hasRef = false;
    m_taken = 0;
    m_low = kInfinity;
    m_high = -kInfinity;
}

void PlotPoints::ownX()
{
    m_x = std::make_shared<Column>(m_x->cbegin() + m_xHead, m_x->cbegin() + m_xHead + m_n);
    m_xHead = 0;
}

void PlotPoints::toDoubles()
{
    std::vector<double> y;
    y.reserve(m_yf.capacity());
    for (qsizetype i = 0; i < m_n; ++i)
        y.push_back(m_ref + double(m_yf[size_t(m_yHead + i)]));
    m_y.swap(y);
    m_yf = std::vector<float>();
    m_yHead = 0;
    m_single = false;
    m_young = false;
}

bool PlotPoints::holds(double y, float offset) const
{
    if (!std::isfinite(y))
        return true;
    const double miss = std::fabs(m_ref + double(offset) - y);
    return std::isfinite(offset) && (miss <= kShownDigits || miss <= (m_high - m_low) * kFloatEpsilon);
}

void PlotPoints::settle()
{
    m_young = false;
    for (qsizetype i = 0; i < m_n; ++i) {
        const double y = m_y[size_t(m_yHead + i)];
        if (!holds(y, float(y - m_ref))) {
            m_single = false;
            m_y.reserve(std::max(m_y.size(), m_yf.capacity()));
            m_yf = std::vector<float>();
            return;
        }
    }
    m_yf.clear();
    for (qsizetype i = 0; i < m_n; ++i)
        m_yf.push_back(float(m_y[size_t(m_yHead + i)] - m_ref));
    m_y = std::vector<double>();
    m_yHead = 0;
}

QPointF PlotPoints::append(const QPointF& p)
{
    // X: the shared column's next value when it is this one (to the bit: a NaN stays shared),
    // else a column of the line's own.
    Column& column = *m_x;
    const size_t at = size_t(m_xHead + m_n);
    if (at < column.size()) {
        if (std::bit_cast<quint64>(column[at]) != std::bit_cast<quint64>(p.x())) {
            ownX();
            m_x->push_back(p.x());
        }
    } else {
        column.push_back(p.x());
    }

    const double y = p.y();
    ++m_n;
    if (m_single) {
        // A float about a reference far from the values that follow (a no-data word, a spike,
        // a 0 before a sensor's first reading) would round them to the reference's scale:
        // each must be held to the legend's four decimals, or to a float's precision of the
        // spread of the values after the reference. The first values wait in doubles until
        // they show that spread.
        if (std::isfinite(y)) {
            if (!m_hasRef) {
                m_ref = y;
                m_hasRef = true;
            } else {
                m_low = std::min(m_low, y);
                m_high = std::max(m_high, y);
            }
        }
        if (m_young) {
            m_y.push_back(y);
            if (++m_taken >= WarmUp)
                settle();
            return p;
        }
        const float offset = float(y - m_ref);
        if (holds(y, offset)) {
            m_yf.push_back(offset);
            return {p.x(), m_ref + double(offset)};
        }
        --m_n;
        toDoubles();
        ++m_n;
    }
    m_y.push_back(y);
    return p;
}

void PlotPoints::dropFront()
{
    // A column others read keeps its values: the line takes its own copy first.
    if (sharesX())
        ownX();
    ++m_xHead;
    ++m_yHead;
    --m_n;
    if (m_n == 0) {
        clear();
        return;
    }
    if (m_xHead >= kFrontGiveBack && 2 * m_xHead >= qsizetype(m_x->size())) {
        m_x->erase(m_x->begin(), m_x->begin() + m_xHead);
        m_xHead = 0;
    }
    if (m_yHead >= kFrontGiveBack && 2 * m_yHead >= m_n + m_yHead) {
        if (floats())
            m_yf.erase(m_yf.begin(), m_yf.begin() + m_yHead);
        else
            m_y.erase(m_y.begin(), m_y.begin() + m_yHead);
        m_yHead = 0;
    }
}

void PlotPoints::removeFirst()
{
    if (m_n > 0)
        dropFront();
}

void PlotPoints::clear()
{
    // A shared column stays: an empty line reads none of it.
    if (!sharesX())
        m_x->clear();
    m_xHead = 0;
    m_y.clear();
    m_yf.clear();
    m_yHead = 0;
    m_hasRef = false;
    m_young = m_single;
    m_taken = 0;
    m_low = kInfinity;
    m_high = -kInfinity;
    m_n = 0;
}

void PlotPoints::reserve(qsizetype count)
{
    if (!sharesX()) {
        m_x->reserve(size_t(m_xHead + count));
        adviseLargePages(m_x->data(), m_x->capacity() * sizeof(double));
    }
    if (m_single) {
        // A young line's floats come when it settles.
        m_yf.reserve(size_t((m_young ? 0 : m_yHead) + count));
        adviseLargePages(m_yf.data(), m_yf.capacity() * sizeof(float));
        if (m_young)
            m_y.reserve(size_t(m_yHead + std::min(count, WarmUp)));
    } else {
        m_y.reserve(size_t(m_yHead + count));
        adviseLargePages(m_y.data(), m_y.capacity() * sizeof(double));
    }
}

void PlotPoints::squeeze()
{
    if (!sharesX())
        m_x->shrink_to_fit();
    m_y.shrink_to_fit();
    m_yf.shrink_to_fit();
}
