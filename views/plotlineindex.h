#pragma once
// What keeps one plot line cheap while points come in at its end and leave at its front, for
// hours: the line's statistics follow each point in constant amortised time, and its drawing
// reads the lowest and highest value of any run of points from a min/max pyramid instead of
// walking the points.
//
// The mean and deviation equal those of one pass over the points the line holds, at every
// moment: their sums are only ever added up from the points that are in the line (never is a
// value that left subtracted, whose rounding would stay behind), and each sum of squares is taken
// about the mean of the values it holds (PlotMoments), so that values on a large offset, or
// beside a far one, keep their digits.
//
// A point takes part only when both its coordinates are finite. Points are addressed by a
// sequence number: the number of points the line took before it since it was last emptied; the
// front point's number is the count of points that have left the line.

#include "views/plotpoints.h"

#include <QList>
#include <QPointF>
#include <QtGlobal>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

inline bool isFinitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Sliding minimum and maximum of values that enter at the back and leave at the front: two
// monotonic queues of (sequence number, value).
class SlidingExtremes
{
public:
    void clear();
    void push(quint64 seq, double value);
    // The value of point `seq`, the oldest one still counted, leaves.
    void pop(quint64 seq);
    bool isEmpty() const { return m_low.empty(); }
    double min() const { return m_low.front().value; }
    double max() const { return m_high.front().value; }

private:
    struct Entry
    {
        quint64 seq;
        double value;
    };
    std::deque<Entry> m_low;    // values increase from front to back
    std::deque<Entry> m_high;   // values decrease from front to back
};


// The statistics of one line kept up to date point by point. It must see every change of the
// line while it is live; a line changed behind its back is taken in again by one pass.
class PlotLineTracker
{
public:
    // The line was emptied.
    void clear();
    // The front point of `points` is about to leave the line.
    void takeFront(const PlotPointsView& points);
    // The last point of `points` has just been appended; `last` is that point as kept.
    void takeBack(const QPointF& last, const PlotPoints& points);
    // Statistics of the points now in the line; false when none is finite.
    bool statistics(const PlotPointsView& points, PlotLineStatistics* out);
    // Lets the next statistics() take the line in by one pass (its points changed unseen).
    void invalidate() { m_live = false; }

    // Kept whatever the statistics do: the front point's sequence number, the count of finite
    // points, and whether the finite points' X never decreases (every X finite).
    quint64 frontSeq() const { return m_front; }
    qsizetype finiteCount() const { return m_finite; }
    bool sortedX() const { return m_sortedX; }

private:
    void rebuild(const PlotPointsView& points);
    void startTrackingX(const PlotPointsView& points);
    void splitAtBack(const PlotPointsView& points);
    PlotMoments frontSums(const PlotPointsView& points) const;

    // The sums of Y as two parts of the line: the older points [front, m_mid) and the newer
    // [m_mid, end). The newer part adds each point that comes. For the older part the sums of
    // each tail [k x SumBlock, m_mid) were added up once, from the back, when it was split off;
    // its sums are then those of the tail at the next block start plus the few points before it.
    // When the older part has gone, the newer one is split off as the older (one pass over the
    // line for each line's worth of points: constant cost per point).
    static constexpr quint64 SumBlock = 16;

    quint64 m_front = 0;
    qsizetype m_finite = 0;
    bool m_sortedX = true;
    bool m_anyX = false;
    double m_lastX = 0.0;

    bool m_live = true;
    SlidingExtremes m_y;
    SlidingExtremes m_x;                  // only while X is not sorted
    qint64 m_firstFinite = -1;            // sequence numbers, while X is sorted
    qint64 m_lastFinite = -1;
    quint64 m_mid = 0;
    PlotMoments m_newer;
    std::vector<PlotMoments> m_tails;     // of the blocks from m_firstTail on
    quint64 m_firstTail = 0;
};

// Lowest and highest Y of blocks of 16, 128, 1024, ... consecutive points. Blocks are made when a
// drawing asks for them (only the points added since then are read) and dropped when their
// points have left the line; a run of points is answered from whole blocks inside it and the
// few points at its ends. Blocks are made only of points whose values are kept as they stay (a
// line in single precision may still round the chunk it is filling); later points are read one
// by one.
class MinMaxPyramid
{
public:
    void clear();
    // Takes in the points added since the last call; `front` is the first point's sequence number.
    void update(const PlotPointsView& points, quint64 front);
    // Lowest and highest finite Y of the points [from, to) (sequence numbers in the line); +inf
    // and -inf when none is finite.
    void query(const PlotPointsView& points, quint64 front, quint64 from, quint64 to, double* low,
               double* high) const;
    // For a line whose X never decreases: the first point in [from, to) whose X is at least `x`
    // (`to` when none), found from the blocks' last X, looked for outward from the block of
    // `guess`. Only points taken in by update() are searched.
    quint64 firstAtLeastX(const PlotPointsView& points, quint64 front, quint64 from, quint64 to, quint64 guess,
                          double x) const;
    // Asks the processor for what a query ending at point `seq` will read, ahead of the query:
    // the drawing's queries walk the line in strides larger than the caches foresee.
    void prefetch(const PlotPointsView& points, quint64 front, quint64 seq) const;

private:
    // Blocks of 16 points, then each level's blocks of 8 of the level below.
    static constexpr int BaseShift = 4;
    static constexpr quint64 BaseMask = (quint64(1) << BaseShift) - 1;
    static constexpr int Shift = 3;
    static constexpr quint64 Mask = (quint64(1) << Shift) - 1;
    static constexpr int Levels = 7;
    struct Span
    {
        double low;
        double high;
    };
    // The blocks of one size: a vector whose front part is given back now and then.
    struct Level
    {
        quint64 firstBlock = 0;
        std::vector<Span> spans;
        size_t head = 0;
        size_t size() const { return spans.size() - head; }
        bool empty() const { return spans.size() == head; }
        bool has(quint64 block) const { return block >= firstBlock && block - firstBlock < size(); }
        const Span& at(quint64 block) const { return spans[head + size_t(block - firstBlock)]; }
        Span& at(quint64 block) { return spans[head + size_t(block - firstBlock)]; }
        void popFront();
        void clear();
        // Makes the blocks up to `block` exist.
        void extendTo(quint64 block);
    };
    // The X of a block's last point taken in.
    double lastXOf(const PlotPointsView& points, quint64 front, quint64 block) const;

    std::array<Level, Levels> m_levels;
    quint64 m_built = 0;   // points [.., m_built) are in the blocks
};
