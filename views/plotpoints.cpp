#include "views/plotpoints.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Fronts are given back once they make up half a column and a few thousand values.
constexpr qsizetype kFrontGiveBack = 4096;
constexpr qsizetype kChunkMask = PlotPointsView::ChunkMask;
constexpr int kChunkShift = PlotPointsView::ChunkShift;

bool finitePoint(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

void PlotMoments::join(const PlotMoments& other)
{
    if (other.n == 0)
        return;
    if (n == 0) {
        *this = other;
        return;
    }
    const double na = double(n), nb = double(other.n), total = na + nb;
    const double d = other.mean - mean;
    mean += d * (nb / total);
    m2 += other.m2 + d * d * (na * nb / total);
    n += other.n;
}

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

PlotPoints::~PlotPoints() = default;

PlotPointsView PlotPoints::view() const
{
    PlotPointsView v;
    v.x = m_x->data() + m_xHead;
    v.n = m_n;
    if (!m_single) {
        v.y = m_y.data() + m_yHead;
        v.settled = m_n;
        return v;
    }
    v.chunks = m_chunks.data();
    v.head = m_yHead;
    v.settled = std::clamp<qsizetype>(m_full * ChunkSize - m_yHead, 0, m_n);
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

qsizetype PlotPoints::chunksInFloats() const
{
    qsizetype n = 0;
    for (qsizetype k = m_yHead >> kChunkShift; k < m_full; ++k)
        n += m_chunks[size_t(k)].d ? 0 : 1;
    return n;
}

qsizetype PlotPoints::chunksInDoubles() const
{
    return m_single ? std::max<qsizetype>(0, m_full - (m_yHead >> kChunkShift)) - chunksInFloats() : 0;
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
    clear();
    m_single = single;
}

void PlotPoints::setResolution(double unit)
{
    m_resolution = std::isfinite(unit) && unit >= 0.0 ? unit : DefaultResolution;
}

void PlotPoints::ownX()
{
    m_x = std::make_shared<Column>(m_x->cbegin() + m_xHead, m_x->cbegin() + m_xHead + m_n);
    m_xHead = 0;
}

void PlotPoints::addKept(const PlotPointsView& v, qsizetype from, qsizetype to, ChunkStats* s)
{
    ChunkStats part;
    for (qsizetype i = from; i < to; ++i) {
        const double x = v.xAt(i), y = v.yAt(i);
        if (!finitePoint(x, y))
            continue;
        part.extend(x, y, part.y.n == 0);
        part.y.add(y);
    }
    joinStats(s, part);
}

void PlotPoints::joinStats(ChunkStats* into, const ChunkStats& s)
{
    if (s.y.n == 0)
        return;
    if (into->y.n == 0) {
        *into = s;
        return;
    }
    into->minX = std::min(into->minX, s.minX);
    into->maxX = std::max(into->maxX, s.maxX);
    into->minY = std::min(into->minY, s.minY);
    into->maxY = std::max(into->maxY, s.maxY);
    into->y.join(s.y);
}

void PlotPoints::settleTail()
{
    // The chunk's points are the line's last ChunkSize points.
    const double* x = m_x->data() + m_xHead + (m_n - ChunkSize);
    const double* y = m_tail.data();
    ChunkStats stats;
    // Two passes over the values given: their mean, then their distances from it.
    double low = 0.0, high = 0.0, sum = 0.0;
    qint64 count = 0;
    for (qsizetype i = 0; i < ChunkSize; ++i) {
        if (!finitePoint(x[i], y[i]))
            continue;
        if (count == 0) {
            stats.minX = stats.maxX = x[i];
            low = high = y[i];
        } else {
            stats.minX = std::min(stats.minX, x[i]);
            stats.maxX = std::max(stats.maxX, x[i]);
            low = std::min(low, y[i]);
            high = std::max(high, y[i]);
        }
        sum += y[i];
        ++count;
    }
    if (count > 0) {
        const double mean = sum / double(count);
        double s1 = 0.0, s2 = 0.0;
        for (qsizetype i = 0; i < ChunkSize; ++i) {
            if (!finitePoint(x[i], y[i]))
                continue;
            const double d = y[i] - mean;
            s1 += d;
            s2 += d * d;
        }
        stats.minY = low;
        stats.maxY = high;
        stats.y.n = count;
        stats.y.mean = mean + s1 / double(count);
        stats.y.m2 = std::max(0.0, s2 - s1 * s1 / double(count));
    }

    // Floats about the middle of the finite values, where each is held to half the resolution;
    // a value that is not finite is held as itself.
    low = high = 0.0;
    bool any = false;
    for (qsizetype i = 0; i < ChunkSize; ++i) {
        if (!std::isfinite(y[i]))
            continue;
        low = any ? std::min(low, y[i]) : y[i];
        high = any ? std::max(high, y[i]) : y[i];
        any = true;
    }
    const double ref = any ? low + (high - low) * 0.5 : 0.0;
    const double tolerance = m_resolution * 0.5;
    std::array<float, size_t(ChunkSize)> f;
    bool holds = std::isfinite(ref);
    for (qsizetype i = 0; i < ChunkSize && holds; ++i) {
        const double v = y[i];
        const float offset = float(v - ref);
        f[i] = offset;
        if (std::isfinite(v))
            holds = std::isfinite(offset) && std::fabs(ref + double(offset) - v) <= tolerance;
        else
            holds = std::isnan(v) ? std::isnan(offset) : double(offset) == v;
    }
    PlotChunk& chunk = m_chunks[size_t(m_full)];
    if (holds) {
        float* kept = floatsForChunk(m_full);
        std::copy(f.cbegin(), f.cend(), kept);
        chunk = {ref, nullptr, kept};
        m_doubles[size_t(m_full)].reset();
    } else {
        auto d = std::make_unique<double[]>(size_t(ChunkSize));
        std::copy(y, y + ChunkSize, d.get());
        chunk = {0.0, d.get(), nullptr};
        m_doubles[size_t(m_full)] = std::move(d);
    }
    m_stats.push_back(stats);
    ++m_full;
    if (m_expected > 0)
        --m_expected;
    m_tail.clear();
    ++m_keptRevision;
}

float* PlotPoints::floatsForChunk(qsizetype chunk)
{
    if (m_floatBlocks.empty() || m_floatBlocks.back().full()) {
        // A block for the chunks the line still expects (a loader says how many), else one that
        // grows with the line; never more than 4 MB.
        constexpr qsizetype MostChunks = (qsizetype(4) << 20) / (ChunkSize * qsizetype(sizeof(float)));
        const qsizetype grown =
            m_floatBlocks.empty() ? 1 : std::min(MostChunks, 2 * qsizetype(m_floatBlocks.back().data.size()) / ChunkSize);
        const qsizetype chunks = std::clamp<qsizetype>(m_expected > 0 ? m_expected : grown, 1, MostChunks);
        FloatBlock block;
        block.data.reserve(size_t(chunks * ChunkSize));
        adviseLargePages(block.data.data(), block.data.capacity() * sizeof(float));
        m_floatBlocks.push_back(std::move(block));
    }
    FloatBlock& block = m_floatBlocks.back();
    const size_t at = block.data.size();
    block.data.resize(at + size_t(ChunkSize));
    block.lastChunk = chunk;
    return block.data.data() + at;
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
    ++m_n;
    if (!m_single) {
        m_y.push_back(p.y());
        return p;
    }
    // The chunk being filled holds its values as given.
    if (m_tail.empty()) {
        if (m_tail.capacity() < size_t(ChunkSize))
            m_tail.reserve(size_t(ChunkSize));
        m_chunks.push_back({0.0, m_tail.data(), nullptr});
        m_doubles.emplace_back();
    }
    m_tail.push_back(p.y());
    if (qsizetype(m_tail.size()) == ChunkSize)
        settleTail();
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
    if (!m_single) {
        if (m_yHead >= kFrontGiveBack && 2 * m_yHead >= m_n + m_yHead) {
            m_y.erase(m_y.begin(), m_y.begin() + m_yHead);
            m_yHead = 0;
        }
        return;
    }
    // Whole chunks before the first point go, once they make up half of the places.
    const qsizetype gone = m_yHead >> kChunkShift;
    if (gone >= 4 && 2 * m_yHead >= m_n + m_yHead) {
        // The blocks of floats whose chunks have all gone go with them.
        std::erase_if(m_floatBlocks, [&](const FloatBlock& b) { return b.lastChunk < gone && b.full(); });
        for (FloatBlock& b : m_floatBlocks)
            b.lastChunk -= gone;
        m_chunks.erase(m_chunks.begin(), m_chunks.begin() + gone);
        m_doubles.erase(m_doubles.begin(), m_doubles.begin() + gone);
        m_stats.erase(m_stats.begin(), m_stats.begin() + gone);
        m_full -= gone;
        m_yHead -= gone * ChunkSize;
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
    m_yHead = 0;
    m_floatBlocks.clear();
    m_expected = 0;
    m_chunks.clear();
    m_stats.clear();
    m_doubles.clear();
    m_tail.clear();
    m_full = 0;
    m_n = 0;
    ++m_keptRevision;
}

void PlotPoints::reserve(qsizetype count)
{
    if (!sharesX()) {
        m_x->reserve(size_t(m_xHead + count));
        adviseLargePages(m_x->data(), m_x->capacity() * sizeof(double));
    }
    if (m_single) {
        const qsizetype places = m_yHead + count;
        const qsizetype chunks = (places + ChunkSize - 1) / ChunkSize;
        // Floats come in blocks as chunks fill; as many as the line will hold, at most.
        m_expected = std::max<qsizetype>(0, chunks - m_full);
        m_chunks.reserve(size_t(chunks));
        m_doubles.reserve(size_t(chunks));
        m_stats.reserve(size_t(chunks));
    } else {
        m_y.reserve(size_t(m_yHead + count));
        adviseLargePages(m_y.data(), m_y.capacity() * sizeof(double));
    }
}

void PlotPoints::squeeze()
{
    if (!sharesX() && m_x->capacity() - m_x->size() > m_x->capacity() / 16)
        m_x->shrink_to_fit();
    m_y.shrink_to_fit();
    // The last block of floats keeps only what it holds (room kept for chunks that went to
    // doubles, or that never came); its chunks read it where it is then.
    if (!m_floatBlocks.empty() && !m_floatBlocks.back().full()) {
        std::vector<float>& data = m_floatBlocks.back().data;
        const float* from = data.data();
        const float* to = from + data.size();
        data.shrink_to_fit();
        for (PlotChunk& c : m_chunks) {
            if (!c.d && c.f >= from && c.f < to)
                c.f = data.data() + (c.f - from);
        }
    }
    m_chunks.shrink_to_fit();
    m_doubles.shrink_to_fit();
    m_stats.shrink_to_fit();
    if (m_tail.empty())
        m_tail.shrink_to_fit();
}

bool PlotPoints::statistics(PlotLineStatistics* out) const
{
    const PlotPointsView v = view();
    ChunkStats total;
    if (!m_single) {
        // The mean first, then the distances from it.
        ChunkStats first;
        double sum = 0.0, comp = 0.0;
        for (qsizetype i = 0; i < m_n; ++i) {
            const double x = v.x[i], y = v.y[i];
            if (!finitePoint(x, y))
                continue;
            first.extend(x, y, first.y.n == 0);
            // Compensated (Neumaier): the sum keeps the digits a far value would cancel.
            const double t = sum + y;
            comp += std::fabs(sum) >= std::fabs(y) ? (sum - t) + y : (y - t) + sum;
            sum = t;
            ++first.y.n;
        }
        if (first.y.n == 0)
            return false;
        const double mean = (sum + comp) / double(first.y.n);
        double s1 = 0.0, s2 = 0.0;
        for (qsizetype i = 0; i < m_n; ++i) {
            const double x = v.x[i], y = v.y[i];
            if (!finitePoint(x, y))
                continue;
            const double d = y - mean;
            s1 += d;
            s2 += d * d;
        }
        // The compensated mean stands; the distances' own sum (near 0) corrects their squares.
        const double n = double(first.y.n);
        *out = {first.minX, first.minY, first.maxX, first.maxY, mean, std::sqrt(std::max(0.0, s2 - s1 * s1 / n) / n)};
        return true;
    }

    // Single precision: every full chunk from the statistics of its values as given; a chunk
    // whose first points have left, and the chunk being filled, from their values.
    if (m_n == 0)
        return false;
    qsizetype k = m_yHead >> kChunkShift;
    qsizetype i = 0;
    if ((m_yHead & kChunkMask) != 0 || k >= m_full) {
        const qsizetype end = std::min(m_n, (k + 1) * ChunkSize - m_yHead);
        addKept(v, 0, end, &total);
        i = end;
        ++k;
    }
    for (; k < m_full; ++k, i += ChunkSize)
        joinStats(&total, m_stats[size_t(k)]);
    if (i < m_n)
        addKept(v, i, m_n, &total);
    if (total.y.n == 0)
        return false;
    *out = {total.minX, total.minY, total.maxX, total.maxY, total.y.mean, total.y.deviation()};
    return true;
}
