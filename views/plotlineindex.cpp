#include "views/plotlineindex.h"

#include <algorithm>
#include <limits>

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

void PlotLineTracker::clear()
{
    *this = PlotLineTracker();
}

void PlotLineTracker::takeFront(const PlotPointsView& points)
{
    if (points.isEmpty())
        return;
    const QPointF p = points.constFirst();
    const quint64 seq = m_front;
    // The older part is gone: the newer one becomes it before its first point leaves.
    if (m_live && seq >= m_mid)
        splitAtBack(points);
    ++m_front;
    if (!isFinitePoint(p))
        return;
    --m_finite;
    if (!m_live)
        return;
    m_y.pop(seq);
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

void PlotLineTracker::splitAtBack(const PlotPointsView& points)
{
    const quint64 end = m_front + quint64(points.size());
    m_mid = end;
    m_newer = PlotMoments();
    m_tails.clear();
    m_firstTail = (m_front + SumBlock - 1) / SumBlock;
    const quint64 lastTail = (end - 1) / SumBlock;
    if (m_firstTail > lastTail)
        return;
    m_tails.resize(size_t(lastTail - m_firstTail + 1));
    PlotMoments tail;
    for (quint64 s = end; s-- > m_front;) {
        const QPointF p = points[qsizetype(s - m_front)];
        if (isFinitePoint(p))
            tail.add(p.y());
        if (s % SumBlock == 0)
            m_tails[size_t(s / SumBlock - m_firstTail)] = tail;
    }
}

PlotMoments PlotLineTracker::frontSums(const PlotPointsView& points) const
{
    PlotMoments sums;
    if (m_front >= m_mid)
        return sums;
    const quint64 block = (m_front + SumBlock - 1) / SumBlock;
    const quint64 walkEnd = std::min(m_mid, block * SumBlock);
    // The few points before the next block start: sums about the first of them, which for fewer
    // than SumBlock values keep the digits of their spread to far less than their share of the
    // line's.
    double ref = 0.0, s1 = 0.0, s2 = 0.0;
    qint64 n = 0;
    for (quint64 s = m_front; s < walkEnd; ++s) {
        const QPointF p = points[qsizetype(s - m_front)];
        if (!isFinitePoint(p))
            continue;
        if (n++ == 0)
            ref = p.y();
        const double d = p.y() - ref;
        s1 += d;
        s2 += d * d;
    }
    if (n > 0) {
        sums.n = n;
        sums.mean = ref + s1 / double(n);
        sums.m2 = std::max(0.0, s2 - s1 * s1 / double(n));
    }
    if (walkEnd < m_mid)
        sums.join(m_tails[size_t(block - m_firstTail)]);
    return sums;
}

void PlotLineTracker::takeBack(const QPointF& p, const PlotPoints& points)
{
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
        m_y.push(seq, p.y());
        m_newer.add(p.y());
    }
    if (wasSorted && !m_sortedX) {
        startTrackingX(points.view());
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

void PlotLineTracker::startTrackingX(const PlotPointsView& points)
{
    m_x.clear();
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (isFinitePoint(points[i]))
            m_x.push(m_front + quint64(i), points[i].x());
    }
    m_firstFinite = m_lastFinite = -1;
}

void PlotLineTracker::rebuild(const PlotPointsView& points)
{
    m_y.clear();
    m_x.clear();
    m_firstFinite = m_lastFinite = -1;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF p = points[i];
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
    }
    // The whole line is the older part: the next split comes after a line's worth of points.
    if (points.isEmpty()) {
        m_mid = m_front;
        m_newer = PlotMoments();
        m_tails.clear();
    } else {
        splitAtBack(points);
    }
    m_live = true;
}

bool PlotLineTracker::statistics(const PlotPointsView& points, PlotLineStatistics* out)
{
    if (!m_live)
        rebuild(points);
    if (m_finite <= 0 || m_y.isEmpty())
        return false;
    PlotMoments sums = frontSums(points);
    sums.join(m_newer);
    out->minY = m_y.min();
    out->maxY = m_y.max();
    if (m_sortedX) {
        out->minX = points[qsizetype(m_firstFinite - qint64(m_front))].x();
        out->maxX = points[qsizetype(m_lastFinite - qint64(m_front))].x();
    } else {
        out->minX = m_x.min();
        out->maxX = m_x.max();
    }
    out->mean = sums.mean;
    out->std = sums.deviation();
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
    spans = std::vector<Span>();
    head = 0;
    firstBlock = 0;
}

void MinMaxPyramid::Level::extendTo(quint64 block)
{
    if (empty()) {
        spans.clear();
        head = 0;
        firstBlock = block;
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    while (firstBlock + size() <= block)
        spans.push_back({inf, -inf});
}

void MinMaxPyramid::clear()
{
    for (Level& l : m_levels)
        l.clear();
    m_built = 0;
}

double MinMaxPyramid::lastXOf(const PlotPointsView& points, quint64 front, quint64 block) const
{
    return points.xAt(qsizetype(std::min((block + 1) << BaseShift, m_built) - 1 - front));
}

void MinMaxPyramid::update(const PlotPointsView& points, quint64 front)
{
    if (m_built < front || m_built > front + quint64(points.size())) {
        // Points left unseen (or the line was emptied): nothing built so far is of use.
        clear();
        m_built = front;
    }
    // Only values that are kept as they stay.
    const quint64 end = front + quint64(points.settled);
    for (int L = 0; L < Levels; ++L) {
        Level& level = m_levels[size_t(L)];
        const int shift = BaseShift + Shift * L;
        while (!level.empty() && ((level.firstBlock + 1) << shift) <= front)
            level.popFront();
    }
    if (m_built >= end)
        return;

    // Room for the blocks of the points there are now and as many again: a line read whole
    // (a recorded file) gets no more than it needs.
    for (int L = 0; L < Levels; ++L) {
        Level& level = m_levels[size_t(L)];
        const size_t blocks = size_t(((end - front) >> (BaseShift + Shift * L)) + 2);
        if (level.spans.capacity() < level.head + blocks)
            level.spans.reserve(level.head + blocks + (m_built > front ? blocks : 0));
    }
    // Blocks of 16 points from the points themselves.
    Level& base = m_levels[0];
    for (quint64 s = m_built; s < end; ++s) {
        const qsizetype i = qsizetype(s - front);
        base.extendTo(s >> BaseShift);
        const double y = points.yAt(i);
        if (!std::isfinite(points.xAt(i)) || !std::isfinite(y))
            continue;
        Span& span = base.spans.back();
        span.low = std::min(span.low, y);
        span.high = std::max(span.high, y);
    }
    // Each higher level from the blocks below it that changed.
    quint64 lo = m_built >> BaseShift;
    quint64 hi = (end - 1) >> BaseShift;
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int L = 1; L < Levels; ++L) {
        const Level& below = m_levels[size_t(L - 1)];
        Level& level = m_levels[size_t(L)];
        lo >>= Shift;
        hi >>= Shift;
        for (quint64 b = lo; b <= hi; ++b) {
            level.extendTo(b);
            Span span{inf, -inf};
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

void MinMaxPyramid::query(const PlotPointsView& points, quint64 front, quint64 from, quint64 to, double* low,
                               double* high) const
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    auto point = [&](quint64 s) {
        const qsizetype i = qsizetype(s - front);
        const double y = points.yAt(i);
        if (std::isfinite(points.xAt(i)) && std::isfinite(y)) {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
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
    if (b - a < 2 * (BaseMask + 1)) {
        for (quint64 s = a; s < b; ++s)
            point(s);
    } else {
        // At each size the ends of the run up to whole blocks of the next size; the rest from
        // those blocks.
        while (a & BaseMask)
            point(a++);
        while (b & BaseMask)
            point(--b);
        a >>= BaseShift;
        b >>= BaseShift;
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

quint64 MinMaxPyramid::firstAtLeastX(const PlotPointsView& points, quint64 front, quint64 from, quint64 to,
                                          quint64 guess, double x) const
{
    auto xAt = [&](quint64 s) { return points.xAt(qsizetype(s - front)); };
    const quint64 end = std::min(to, m_built);
    if (from >= end)
        return from;
    // The first block whose last X is at least x holds the point, if any does: searched outward
    // from the guess in steps that double.
    const quint64 lo = from >> BaseShift, hi = (end - 1) >> BaseShift;
    const quint64 g = std::clamp(std::clamp(guess, from, end - 1) >> BaseShift, lo, hi);
    auto lastX = [&](quint64 block) { return lastXOf(points, front, block); };
    quint64 a, b;   // the first such block lies in [a, b]; b = hi + 1: none
    if (lastX(g) < x) {
        a = g + 1;
        b = hi + 1;
        for (quint64 step = 1, probe = g + 1; probe <= hi; step *= 2, probe = a + step) {
            if (!(lastX(probe) < x)) {
                b = probe;
                break;
            }
            a = probe + 1;
        }
    } else {
        a = lo;
        b = g;
        for (quint64 step = 1; b > lo; step *= 2) {
            const quint64 probe = b - std::min(step, b - lo);
            if (lastX(probe) < x) {
                a = probe + 1;
                break;
            }
            b = probe;
        }
    }
    while (a < b) {
        const quint64 m = a + (b - a) / 2;
        if (lastX(m) < x)
            a = m + 1;
        else
            b = m;
    }
    if (b > hi)
        return end;
    // Within the block, its points in order.
    quint64 s = std::max(from, b << BaseShift);
    while (s < end && xAt(s) < x)
        ++s;
    return s;
}

void MinMaxPyramid::prefetch(const PlotPointsView& points, quint64 front, quint64 seq) const
{
#if defined(__GNUC__) || defined(__clang__)
    if (seq < front || seq >= front + quint64(points.size()))
        return;
    points.prefetch(qsizetype(seq - front));
    for (int L = 0; L < 3; ++L) {
        const Level& level = m_levels[size_t(L)];
        const quint64 block = seq >> (BaseShift + Shift * L);
        if (level.has(block)) {
            __builtin_prefetch(&level.at(block));
            if (L == 0 && ((block + 1) << BaseShift) <= m_built)
                points.prefetch(qsizetype(((block + 1) << BaseShift) - 1 - front));
        }
    }
#else
    Q_UNUSED(points);
    Q_UNUSED(front);
    Q_UNUSED(seq);
#endif
}

