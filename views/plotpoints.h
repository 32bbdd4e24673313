#pragma once
// The points of one plot line, kept as two columns: X and Y.
//
// X is a column of doubles that the lines of a plot may share: a line whose X values so far are
// the first values of the plot's shared column reads them there instead of keeping a copy (the
// lines of a record set all take the record's time). A line that takes another X, or whose
// front point leaves, goes on with a column of its own.
//
// Y is kept in doubles, or, for a line in single precision, in chunks of 1024 values. A chunk is
// filled in doubles; once full it is held as 32-bit floats about a reference of its own (the
// middle of its values) when the float of every value it holds lies within half the line's
// resolution of the value (the unit its records carry: a millimetre of height, 1e-9 degree of
// latitude), else it stays in doubles. So a no-data word, a spike or the zeros before a
// receiver's first fix cost only the chunks they lie in, and every value is kept to the
// resolution it was recorded in, however the line begins.
//
// A line in single precision also keeps, for every full chunk, the statistics of the values it
// was given (counted before they were rounded to floats), so that its legend equals an exact pass
// over what was given.

#include <QList>
#include <QPointF>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// Count, mean and sum of squared distances from the mean of some values: each value moves the
// mean and adds its share (Welford); two such sums join at the mean of both (Chan). Nothing is
// ever taken out, and no sum is taken about a value far from the others, so values on a large
// offset or beside a far one keep their digits.
struct PlotMoments
{
    qint64 n = 0;
    double mean = 0.0;
    double m2 = 0.0;

    void add(double y)
    {
        ++n;
        const double d = y - mean;
        mean += d / double(n);
        m2 += d * (y - mean);
    }
    void join(const PlotMoments& other);
    // Population deviation.
    double deviation() const { return n > 0 ? std::sqrt(std::max(0.0, m2) / double(n)) : 0.0; }
};

// Extremes, mean and population deviation of the finite points of a line.
struct PlotLineStatistics
{
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    double mean = 0.0;
    double std = 0.0;
};

// One chunk of a line in single precision, as its points are read: floats about `ref` at `f`,
// or doubles at `d`.
struct PlotChunk
{
    double ref = 0.0;
    const double* d = nullptr;
    const float* f = nullptr;
};

// The points of a line as arrays, for reading in bulk; valid until the line changes.
struct PlotPointsView
{
    static constexpr int ChunkShift = 10;
    static constexpr qsizetype ChunkSize = qsizetype(1) << ChunkShift;
    static constexpr qsizetype ChunkMask = ChunkSize - 1;

    const double* x = nullptr;
    const double* y = nullptr;           // Y in doubles, or in chunks:
    const PlotChunk* chunks = nullptr;   //   the chunks, by place >> ChunkShift
    qsizetype head = 0;                  //   the place of point 0
    qsizetype n = 0;
    // Points [0, settled) are kept as they stay; later ones (a chunk being filled) may still be
    // rounded to floats.
    qsizetype settled = 0;

    qsizetype size() const { return n; }
    bool isEmpty() const { return n == 0; }
    double xAt(qsizetype i) const { return x[i]; }
    double yAt(qsizetype i) const
    {
        if (y)
            return y[i];
        const qsizetype s = head + i;
        const PlotChunk& c = chunks[s >> ChunkShift];
        return c.d ? c.d[s & ChunkMask] : c.ref + double(c.f[s & ChunkMask]);
    }
    QPointF operator[](qsizetype i) const { return {x[i], yAt(i)}; }
    QPointF constFirst() const { return (*this)[0]; }
    QPointF constLast() const { return (*this)[n - 1]; }
    // Asks the processor for point i ahead of its reading.
    void prefetch(qsizetype i) const
    {
#if defined(__GNUC__) || defined(__clang__)
        if (i >= 0 && i < n) {
            __builtin_prefetch(x + i);
            if (y) {
                __builtin_prefetch(y + i);
            } else {
                const qsizetype s = head + i;
                const PlotChunk& c = chunks[s >> ChunkShift];
                if (c.d)
                    __builtin_prefetch(c.d + (s & ChunkMask));
                else
                    __builtin_prefetch(c.f + (s & ChunkMask));
            }
        }
#else
        Q_UNUSED(i);
#endif
    }
};

// Asks the system to back a large block (a few megabytes or more) that is about to be filled
// with large pages: the first touch of each page of a column costs, on a virtual machine most of
// all, more than filling it.
void adviseLargePages(const void* data, size_t bytes);

class PlotPoints
{
public:
    using Column = std::vector<double>;
    static constexpr qsizetype ChunkSize = PlotPointsView::ChunkSize;
    // The resolution of a line in single precision that was given none: the legend's last
    // decimal.
    static constexpr double DefaultResolution = 1e-4;

    PlotPoints();
    ~PlotPoints();
    PlotPoints(const PlotPoints&) = delete;
    PlotPoints& operator=(const PlotPoints&) = delete;

    qsizetype size() const { return m_n; }
    bool isEmpty() const { return m_n == 0; }
    QPointF at(qsizetype i) const { return view()[i]; }
    QPointF operator[](qsizetype i) const { return at(i); }
    QPointF constFirst() const { return at(0); }
    QPointF constLast() const { return at(m_n - 1); }
    PlotPointsView view() const;
    QList<QPointF> toList() const;
    // Whether the line keeps its values in chunks that may be floats.
    bool isSinglePrecision() const { return m_single; }
    double resolution() const { return m_resolution; }
    // Full chunks of the line held as floats, and held as doubles.
    qsizetype chunksInFloats() const;
    qsizetype chunksInDoubles() const;
    // Counts up whenever values already in the line change as they are kept (a chunk rounded to
    // floats), so that what was read of them may be read again.
    quint64 keptRevision() const { return m_keptRevision; }
    // Whether X is read from a column other lines may read too.
    bool sharesX() const { return m_x.use_count() > 1; }
    // The statistics of the line's finite points: for a line in single precision from the values
    // it was given; false when none is finite.
    bool statistics(PlotLineStatistics* out) const;

    class const_iterator
    {
    public:
        const_iterator(const PlotPoints* points, qsizetype i) : m_points(points), m_i(i) {}
        QPointF operator*() const { return m_points->at(m_i); }
        const_iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }

    private:
        const PlotPoints* m_points;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_n}; }

    // ---- changes (the plot's)
    // An empty line reads its X from `column` while its X values are the column's first ones.
    void shareX(std::shared_ptr<Column> column);
    // An empty line keeps its Y values in chunks that may be floats (true) or in doubles.
    void setSinglePrecision(bool single);
    // The unit the line's values are recorded in: a chunk is kept in floats only where each of its
    // values is held to half of it. Applies to the chunks filled from now on.
    void setResolution(double unit);
    // Returns the point as the line keeps it now.
    QPointF append(const QPointF& p);
    void removeFirst();
    void clear();
    // Room for `count` points (a shared column's room is its owner's to make).
    void reserve(qsizetype count);
    void squeeze();

private:
    // The statistics of a chunk's finite points, from the values given.
    struct ChunkStats
    {
        PlotMoments y;
        double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
        // Widens the extents by a point; `first`: the first point they hold.
        void extend(double x, double v, bool first)
        {
            if (first) {
                minX = maxX = x;
                minY = maxY = v;
                return;
            }
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, v);
            maxY = std::max(maxY, v);
        }
    };

    void ownX();
    void dropFront();
    // The chunk being filled is full: floats, or doubles for good.
    void settleTail();
    // The statistics of the points [from, to) (line indices) read as kept.
    static void addKept(const PlotPointsView& v, qsizetype from, qsizetype to, ChunkStats* s);
    static void joinStats(ChunkStats* into, const ChunkStats& s);

    std::shared_ptr<Column> m_x;   // never null
    qsizetype m_xHead = 0;         // the line's first X in m_x (0 while shared)
    // Doubles: the values from m_yHead on.
    std::vector<double> m_y;
    qsizetype m_yHead = 0;         // also the place of the first point in single precision
    bool m_single = false;
    double m_resolution = DefaultResolution;
    // Single precision: the chunks by place; the chunk being filled (its values in m_tail,
    // exactly as given); the statistics of every full chunk; the doubles of the full chunks that
    // stay in doubles; the floats of the others, in blocks of many chunks each, filled in turn.
    struct FloatBlock
    {
        std::vector<float> data;    // its room reserved: it never moves while it fills
        qsizetype lastChunk = -1;   // the place >> ChunkShift of its last chunk
        bool full() const { return data.size() == data.capacity(); }
    };
    float* floatsForChunk(qsizetype chunk);
    std::vector<FloatBlock> m_floatBlocks;
    qsizetype m_expected = 0;       // chunks the line expects still (reserve)
    std::vector<PlotChunk> m_chunks;
    std::vector<ChunkStats> m_stats;
    std::vector<std::unique_ptr<double[]>> m_doubles;
    std::vector<double> m_tail;
    qsizetype m_full = 0;          // full chunks (from place 0)
    quint64 m_keptRevision = 0;
    qsizetype m_n = 0;
};
