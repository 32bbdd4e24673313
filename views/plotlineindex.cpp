#include "views/plotlineindex.h"

#include <algorithm>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double deviation(double sum, double sum2, double n)
{
    // Population deviation; the absolute value keeps rounding from giving a negative radicand.
    return std::sqrt(std::fabs(sum2 - sum * sum / n) / n);
}

} // namespace

// ---- sliding extremes ----------------------------------------------------------------------------

void SlidingExtremes::clear()
{
    m_low.clear();
    m_high.clear();
}

void SlidingExtremes::push(quint64 seq, double value)
{
    // An entry that a newer, lower (higher) value outlasts can never be the minimum (maximum).
    while (!m_low.empty() && !(m_low.back().value < value))
        m_low.pop_back();
    m_low.push_back({seq, value});
    while (!m_high.empty() && !(m_high.back().value > value))
        m_high.pop_back();
    m_high.push_back({seq, value});
}

void SlidingExtremes::pop(quint64 seq)
{
    if (!m_low.empty() && m_low.front().seq == seq)
        m_low.pop_front();
    if (!m_high.empty() && m_high.front().seq == seq)
        m_high.pop_front();
}

// ---- statistics ----------------------------------------------------------------------------------

bool fullPassStatistics(const QList<QPointF>& points, PlotLineStatistics* out, double* sumOut, double* sum2Out)
{
    qsizetype n = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0, sum = 0, sum2 = 0;
    for (const QPointF& p : points) {
        if (!isFinitePoint(p))
            continue;
        if (n++ == 0) {
            minX = maxX = p.x();
            minY = maxY = p.y();
        } else {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        sum += p.y();
        sum2 += p.y() * p.y();
    }
    if (n == 0)
        return false;
    *out = {minX, minY, maxX, maxY, sum / double(n), deviation(sum, sum2, double(n))};
    if (sumOut)
        *sumOut = sum;
    if (sum2Out)
        *sum2Out = sum2;
    return true;
}

void PlotLineTracker::clear()
{
    *this = PlotLineTracker();
}

void PlotLineTracker::takeFront(const QList<QPointF>& points)
{
    if (points.isEmpty())
        return;
    const QPointF& p = points.constFirst();
    const quint64 seq = m_front++;
    if (!isFinitePoint(p))
        return;
    --m_finite;
    if (!m_live)
        return;
    ++m_sinceRefresh;
    m_y.pop(seq);
    m_sum -= p.y();
    m_sum2 -= p.y() * p.y();
    if (!m_sortedX) {
        m_x.pop(seq);
        return;
    }
    if (qint64(seq) != m_firstFinite)
        return;
    if (m_finite == 0) {
        m_firstFinite = m_lastFinite = -1;
        return;
    }
    // The next finite point becomes the first (each point is passed over once at most).
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (isFinitePoint(points[i])) {
            m_firstFinite = qint64(seq) + i;
            break;
        }
    }
}

void PlotLineTracker::takeBack(const QList<QPointF>& points)
{
    const QPointF& p = points.constLast();
    const quint64 seq = m_front + quint64(points.size()) - 1;
    const bool finite = isFinitePoint(p);
    const bool wasSorted = m_sortedX;
    // The drawing searches the points by X: one X that is not finite, or that goes back, ends it.
    if (!std::isfinite(p.x()) || (m_anyX && p.x() < m_lastX))
        m_sortedX = false;
    m_lastX = p.x();
    m_anyX = true;
    if (finite)
        ++m_finite;
    if (!m_live)
        return;
    if (finite) {
        ++m_sinceRefresh;
        m_y.push(seq, p.y());
        m_sum += p.y();
        m_sum2 += p.y() * p.y();
    }
    if (wasSorted && !m_sortedX) {
        startTrackingX(points);
        return;
    }
    if (!finite)
        return;
    if (!m_sortedX) {
        m_x.push(seq, p.x());
        return;
    }
    if (m_firstFinite < 0)
        m_firstFinite = qint64(seq);
    m_lastFinite = qint64(seq);
}

void PlotLineTracker::startTrackingX(const QList<QPointF>& points)
{
    m_x.clear();
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (isFinitePoint(points[i]))
            m_x.push(m_front + quint64(i), points[i].x());
    }
    m_firstFinite = m_lastFinite = -1;
}

void PlotLineTracker::rebuild(const QList<QPointF>& points)
{
    m_y.clear();
    m_x.clear();
    m_firstFinite = m_lastFinite = -1;
    m_sum = m_sum2 = 0.0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF& p = points[i];
        if (!isFinitePoint(p))
            continue;
        const quint64 seq = m_front + quint64(i);
        m_y.push(seq, p.y());
        if (m_sortedX) {
            if (m_firstFinite < 0)
                m_firstFinite = qint64(seq);
            m_lastFinite = qint64(seq);
        } else {
            m_x.push(seq, p.x());
        }
        m_sum += p.y();
        m_sum2 += p.y() * p.y();
    }
    m_sinceRefresh = 0;
    m_live = true;
}

void PlotLineTracker::refreshSums(double sum, double sum2)
{
    if (!m_live)
        return;
    m_sum = sum;
    m_sum2 = sum2;
    m_sinceRefresh = 0;
}

bool PlotLineTracker::statistics(const QList<QPointF>& points, PlotLineStatistics* out)
{
    if (!m_live) {
        rebuild(points);
    } else if (m_sinceRefresh > m_finite) {
        // Sums that points have entered and left drift by their rounding: one pass for every
        // line's worth of changes keeps them those of a fresh pass, at constant cost per point.
        double sum = 0.0, sum2 = 0.0;
        for (const QPointF& p : points) {
            if (isFinitePoint(p)) {
                sum += p.y();
                sum2 += p.y() * p.y();
            }
        }
        m_sum = sum;
        m_sum2 = sum2;
        m_sinceRefresh = 0;
    }
    if (m_finite <= 0 || m_y.isEmpty())
        return false;
    const double n = double(m_finite);
    out->minY = m_y.min();
    out->maxY = m_y.max();
    if (m_sortedX) {
        out->minX = points[qsizetype(m_firstFinite - qint64(m_front))].x();
        out->maxX = points[qsizetype(m_lastFinite - qint64(m_front))].x();
    } else {
        out->minX = m_x.min();
        out->maxX = m_x.max();
    }
    out->mean = m_sum / n;
    out->std = deviation(m_sum, m_sum2, n);
    return true;
}

// ---- min/max pyramid -----------------------------------------------------------------------------

void MinMaxPyramid::Level::popFront()
{
    ++head;
    ++firstBlock;
    if (head >= 1024 && head * 2 >= spans.size()) {
        spans.erase(spans.begin(), spans.begin() + std::ptrdiff_t(head));
        head = 0;
    }
}

void MinMaxPyramid::Level::clear()
{
    spans.clear();
    head = 0;
    firstBlock = 0;
}

void MinMaxPyramid::Level::extendTo(quint64 block)
{
    if (empty()) {
        clear();
        firstBlock = block;
    }
    while (firstBlock + size() <= block)
        spans.push_back({kInf, -kInf});
}

void MinMaxPyramid::clear()
{
    for (Level& l : m_levels)
        l.clear();
    m_built = 0;
}

void MinMaxPyramid::update(const QList<QPointF>& points, quint64 front)
{
    const quint64 end = front + quint64(points.size());
    if (m_built < front || m_built > end) {
        // Points left unseen (or the line was emptied): nothing built so far is of use.
        clear();
        m_built = front;
    }
    for (int L = 0; L < Levels; ++L) {
        Level& level = m_levels[size_t(L)];
        const int shift = Shift * (L + 1);
        while (!level.empty() && ((level.firstBlock + 1) << shift) <= front)
            level.popFront();
    }
    if (m_built >= end)
        return;

    // Blocks of 8 points from the points themselves.
    Level& base = m_levels[0];
    for (quint64 s = m_built; s < end; ++s) {
        const QPointF& p = points[qsizetype(s - front)];
        base.extendTo(s >> Shift);
        if (!isFinitePoint(p))
            continue;
        Span& span = base.spans.back();
        span.low = std::min(span.low, p.y());
        span.high = std::max(span.high, p.y());
    }
    // Each higher level from the blocks below it that changed.
    quint64 lo = m_built >> Shift;
    quint64 hi = (end - 1) >> Shift;
    for (int L = 1; L < Levels; ++L) {
        const Level& below = m_levels[size_t(L - 1)];
        Level& level = m_levels[size_t(L)];
        lo >>= Shift;
        hi >>= Shift;
        for (quint64 b = lo; b <= hi; ++b) {
            level.extendTo(b);
            Span span{kInf, -kInf};
            const quint64 c0 = std::max(b << Shift, below.firstBlock);
            const quint64 c1 = std::min((b + 1) << Shift, below.firstBlock + below.size());
            for (quint64 c = c0; c < c1; ++c) {
                const Span& child = below.at(c);
                span.low = std::min(span.low, child.low);
                span.high = std::max(span.high, child.high);
            }
            level.at(b) = span;
        }
    }
    m_built = end;
}

void MinMaxPyramid::query(const QList<QPointF>& points, quint64 front, quint64 from, quint64 to, double* low,
                          double* high) const
{
    double lo = kInf, hi = -kInf;
    auto point = [&](quint64 s) {
        const QPointF& p = points[qsizetype(s - front)];
        if (isFinitePoint(p)) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    };
    auto span = [&](const Span& sp) {
        lo = std::min(lo, sp.low);
        hi = std::max(hi, sp.high);
    };
    quint64 a = from, b = to;
    // Points not yet in the blocks are read one by one.
    if (b > m_built) {
        for (quint64 s = std::max(a, m_built); s < b; ++s)
            point(s);
        b = std::max(a, m_built);
    }
    if (b - a < 2 * (Mask + 1)) {
        for (quint64 s = a; s < b; ++s)
            point(s);
    } else {
        // At each size the ends of the run up to whole blocks of the next size; the rest from
        // those blocks.
        while (a & Mask)
            point(a++);
        while (b & Mask)
            point(--b);
        a >>= Shift;
        b >>= Shift;
        for (int L = 0; L < Levels && a < b; ++L) {
            const Level& level = m_levels[size_t(L)];
            if (L == Levels - 1 || b - a < 2 * (Mask + 1)) {
                for (quint64 c = a; c < b; ++c)
                    span(level.at(c));
                break;
            }
            while (a & Mask)
                span(level.at(a++));
            while (b & Mask)
                span(level.at(--b));
            a >>= Shift;
            b >>= Shift;
        }
    }
    *low = lo;
    *high = hi;
}

void MinMaxPyramid::prefetch(const QList<QPointF>& points, quint64 front, quint64 seq) const
{
#if defined(__GNUC__) || defined(__clang__)
    if (seq < front || seq >= front + quint64(points.size()))
        return;
    __builtin_prefetch(points.constData() + (seq - front));
    for (int L = 0; L < 3; ++L) {
        const Level& level = m_levels[size_t(L)];
        const quint64 block = seq >> (Shift * (L + 1));
        if (level.has(block))
            __builtin_prefetch(&level.at(block));
    }
#else
    Q_UNUSED(points);
    Q_UNUSED(front);
    Q_UNUSED(seq);
#endif
}
