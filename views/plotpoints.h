#pragma once
// The points of one plot line, kept as two columns: X and Y.
//
// X is a column of doubles that the lines of a plot may share: a line whose X values so far are
// the first values of the plot's shared column reads them there instead of keeping a copy (the
// lines of a record set all take the record's time). A line that takes another X, or whose
// front point leaves, goes on with a column of its own.
//
// Y is kept in doubles, or, for a line in single precision, as 32-bit floats about the line's
// first finite value (its reference): a value is then the reference plus the float, which keeps
// the digits that matter of values on a large offset (latitudes, pressures, magnetic fields).
// A line in single precision keeps its first values in doubles until they show how far its
// values spread; a value that its float about the reference holds neither to the legend's four
// decimals nor to a float's precision of that spread (a reference far from the values: a
// no-data word, a spike, a 0 before a sensor's first reading), or not at all, turns the line
// to doubles.

#include <QList>
#include <QPointF>
#include <QtGlobal>

#include <limits>
#include <memory>
#include <vector>

// The points of a line as arrays, for reading in bulk; valid until the line changes.
struct PlotPointsView
{
    const double* x = nullptr;
    const double* y = nullptr;    // Y in doubles, or
    const float* yf = nullptr;    // Y as floats about `ref`
    double ref = 0.0;
    qsizetype n = 0;

    qsizetype size() const { return n; }
    bool isEmpty() const { return n == 0; }
    double xAt(qsizetype i) const { return x[i]; }
    double yAt(qsizetype i) const { return yf ? ref + double(yf[i]) : y[i]; }
    QPointF operator[](qsizetype i) const { return {x[i], yAt(i)}; }
    QPointF constFirst() const { return (*this)[0]; }
    QPointF constLast() const { return (*this)[n - 1]; }
    // Asks the processor for point i ahead of its reading.
    void prefetch(qsizetype i) const
    {
#if defined(__GNUC__) || defined(__clang__)
        if (i >= 0 && i < n) {
            __builtin_prefetch(x + i);
            if (yf)
                __builtin_prefetch(yf + i);
            else
                __builtin_prefetch(y + i);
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
    // Values a line in single precision takes in doubles first, to see how far they spread.
    static constexpr qsizetype WarmUp = 64;

    PlotPoints();

    qsizetype size() const { return m_n; }
    bool isEmpty() const { return m_n == 0; }
    QPointF at(qsizetype i) const { return view()[i]; }
    QPointF operator[](qsizetype i) const { return at(i); }
    QPointF constFirst() const { return at(0); }
    QPointF constLast() const { return at(m_n - 1); }
    PlotPointsView view() const;
    QList<QPointF> toList() const;
    // Whether the line's values are (or, while its first values decide, may become) floats.
    bool isSinglePrecision() const { return m_single; }
    // Whether the values are held as floats now.
    bool keepsFloats() const { return floats(); }
    // Whether X is read from a column other lines may read too.
    bool sharesX() const { return m_x.use_count() > 1; }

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
    // An empty line keeps its Y values as floats (true) or doubles.
    void setSinglePrecision(bool single);
    // Returns the point as the line keeps it (its Y in single precision).
    QPointF append(const QPointF& p);
    void removeFirst();
    void clear();
    // Room for `count` points (a shared column's room is its owner's to make).
    void reserve(qsizetype count);
    void squeeze();

private:
    void ownX();
    void toDoubles();
    bool floats() const { return m_single && !m_young; }
    // Whether the float `offset` about the reference holds `y` (see above).
    bool holds(double y, float offset) const;
    // The first values have come: floats from now on, or doubles for good.
    void settle();
    static constexpr double kInfinity = std::numeric_limits<double>::infinity();
    void dropFront();

    std::shared_ptr<Column> m_x;   // never null
    qsizetype m_xHead = 0;         // the line's first X in m_x (0 while shared)
    std::vector<double> m_y;
    std::vector<float> m_yf;
    qsizetype m_yHead = 0;
    double m_ref = 0.0;
    bool m_hasRef = false;
    bool m_single = false;
    bool m_young = false;   // single precision, first values still in doubles
    qsizetype m_taken = 0;  // values taken while young
    // Lowest and highest finite Y after the reference (single precision).
    double m_low = kInfinity;
    double m_high = -kInfinity;
    qsizetype m_n = 0;
};
