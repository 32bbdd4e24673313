// The data plot's line statistics as the visualization page feeds it: a point limit trims the
// oldest points while thousands arrive a second, and after every point the extremes, mean and
// deviation equal an exact pass over the finite points the line holds, whatever the order of the
// values and whatever has passed through the window (a huge value that left, values on a large
// offset). And the min/max pyramid the drawing reads: every run of points it is asked about gives
// the lowest and highest value a walk over the run gives.

#include "views/plotlineindex.h"
#include "views/trevantplot.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Reference
{
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0, mean = 0, std = 0;
    double largest = 0;   // the largest |Y|
};

// The statistics written out for the test, over the points whose X and Y are both finite: the
// mean first, then the mean square of the distances from it, in extended precision.
Reference exactPass(const QList<QPointF>& points)
{
    Reference r;
    long double sum = 0;
    long n = 0;
    for (const QPointF& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        if (!r.any)
            r = {true, p.x(), p.x(), p.y(), p.y(), 0, 0, 0};
        r.minX = std::min(r.minX, p.x());
        r.maxX = std::max(r.maxX, p.x());
        r.minY = std::min(r.minY, p.y());
        r.maxY = std::max(r.maxY, p.y());
        r.largest = std::max(r.largest, std::fabs(p.y()));
        sum += p.y();
        ++n;
    }
    if (!r.any)
        return r;
    const long double mean = sum / n;
    long double squares = 0;
    for (const QPointF& p : points) {
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            squares += (p.y() - mean) * (p.y() - mean);
    }
    r.mean = double(mean);
    r.std = double(std::sqrt(squares / n));
    return r;
}

// The line's statistics against an exact pass: extremes equal; mean and deviation to the last
// few of their sixteen digits (in the scale of the values for the mean, of the deviation itself
// for the deviation).
QString differs(const PlotLine& line, const Reference& r)
{
    if (line.minX != r.minX || line.maxX != r.maxX)
        return QString("X %1..%2, not %3..%4").arg(line.minX).arg(line.maxX).arg(r.minX).arg(r.maxX);
    if (line.minY != r.minY || line.maxY != r.maxY)
        return QString("Y %1..%2, not %3..%4").arg(line.minY).arg(line.maxY).arg(r.minY).arg(r.maxY);
    if (!(std::fabs(line.mean - r.mean) <= 1e-12 * r.largest + 1e-9 * r.std))
        return QString("mean %1, not %2").arg(line.mean, 0, 'g', 17).arg(r.mean, 0, 'g', 17);
    if (!(std::fabs(line.std - r.std) <= 1e-9 * r.std + 1e-15 * r.largest))
        return QString("deviation %1, not %2").arg(line.std, 0, 'g', 17).arg(r.std, 0, 'g', 17);
    return {};
}

// A fixed pseudo-random sequence.
struct Lcg
{
    quint32 s;
    double next()   // 0 .. 1
    {
        s = s * 1664525u + 1013904223u;
        return double(s >> 8) / double(1u << 24);
    }
};

using Points = QList<QPointF>;

Points series(int n, const std::function<QPointF(int)>& at)
{
    Points p;
    for (int i = 0; i < n; ++i)
        p.append(at(i));
    return p;
}

} // namespace

class TestPlotStatistics : public QObject
{
    Q_OBJECT

private slots:
    void statisticsFollowEveryPoint_data();
    void statisticsFollowEveryPoint();
    void statisticsEqualAnExactPassWhateverLeft_data();
    void statisticsEqualAnExactPassWhateverLeft();
    void lineWithoutFinitePointsKeepsItsStatistics();
    void legendEqualsAnExactPassOverAMillionPoints_data();
    void legendEqualsAnExactPassOverAMillionPoints();
    void pyramidAnswersEveryRunLikeAWalk_data();
    void pyramidAnswersEveryRunLikeAWalk();
};

void TestPlotStatistics::statisticsFollowEveryPoint_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("limit");
    QTest::addColumn<Points>("points");
    // Mode 2 for the first `switchAt` points, then the given mode (the statistics take the line
    // in again when they are next asked for point by point).
    QTest::addColumn<int>("switchAt");

    auto timed = [](const QList<double>& ys) { return series(int(ys.size()), [&](int i) { return QPointF(i * 0.01, ys[i]); }); };
    QList<double> wave;
    for (int i = 0; i < 3000; ++i)
        wave << 1e6 + 50 * std::sin(i * 0.05) + (i % 13);
    Lcg r{17};
    const Points random = series(4000, [&](int i) { return QPointF(i * 0.5, std::floor(r.next() * 40) - 20); });
    Lcg r2{5};
    const Points scattered = series(3000, [&](int) { return QPointF(r2.next() * 100 - 50, r2.next() * 8 - 4); });
    // Time that turns back once (a counter restarted) in the middle.
    const Points turnsBack = series(1500, [](int i) { return QPointF(i < 700 ? i : i - 650, std::sin(i * 0.3) * 5); });
    // The extreme held by several equal points, which leave one by one.
    const Points plateaus = series(400, [](int i) { return QPointF(i, (i / 40) % 3 == 0 ? 9.0 : double(i % 5)); });
    Lcg r3{23};
    const Points damaged = series(2500, [&](int i) {
        const double u = r3.next();
        const double y = u < 0.03 ? kNan : u < 0.05 ? kInf : u < 0.07 ? -kInf : std::floor(r3.next() * 100);
        const double x = u > 0.995 ? kNan : i * 0.1;
        return QPointF(x, y);
    });
    for (int mode : {0, 1}) {
        const QByteArray m = ", mode " + QByteArray::number(mode);
        QTest::newRow("the maximum leaves the window" + m) << mode << 4 << timed({9, 1, 2, 3, 2, 1, 0, 5}) << 0;
        QTest::newRow("the minimum leaves the window" + m) << mode << 3 << timed({-7, 4, 4, 4, 8, -1, 3}) << 0;
        QTest::newRow("without a limit" + m) << mode << 0 << timed({3, 1, 4, 1, 5, 9, 2, 6}) << 0;
        QTest::newRow("a long run on a large offset" + m) << mode << 500 << timed(wave) << 0;
        QTest::newRow("random values, a window of 300" + m) << mode << 300 << random << 0;
        QTest::newRow("X and Y in any order, a window of 250" + m) << mode << 250 << scattered << 0;
        QTest::newRow("X turns back once" + m) << mode << 200 << turnsBack << 0;
        QTest::newRow("equal points hold the extreme" + m) << mode << 45 << plateaus << 0;
        QTest::newRow("NaN and infinities in X and Y" + m) << mode << 60 << damaged << 0;
        QTest::newRow("filled in mode 2 first" + m) << mode << 300 << random << 1000;
        QTest::newRow("any order, filled in mode 2 first" + m) << mode << 250 << scattered << 700;
    }
}

void TestPlotStatistics::statisticsFollowEveryPoint()
{
    QFETCH(int, mode);
    QFETCH(int, limit);
    QFETCH(Points, points);
    QFETCH(int, switchAt);
    TrevantPlot plot;
    plot.setUpdateMode(switchAt > 0 ? 2 : mode);
    plot.setMaxPointCount(limit);
    plot.addLine("y", Qt::red, true, 1);
    const PlotLine* line = plot.lines().first();
    int compared = 0;
    for (int i = 0; i < points.size(); ++i) {
        if (i == switchAt)
            plot.setUpdateMode(mode);
        plot.addPoint(0, points[i]);
        if (i < switchAt)
            continue;
        const Reference r = exactPass(line->points.toList());
        if (!r.any)
            continue;
        ++compared;
        const QString fault = differs(*line, r);
        QVERIFY2(fault.isEmpty(), qPrintable(QString("after point %1: %2").arg(i).arg(fault)));
    }
    QVERIFY(compared > 0);
}

void TestPlotStatistics::statisticsEqualAnExactPassWhateverLeft_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<Points>("points");
    // Compared after every point from `from` on (and now and then before).
    QTest::addColumn<int>("from");
    // Mean and deviation of the last window worked out by hand (NaN: none).
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("deviation");

    const double nan = kNan;
    // Ten seconds at 1990 Hz; the huge value comes at point 60 and leaves at point 19960.
    const int window = 19900, at = 60, total = window + at + 300;
    auto withSpike = [&](const std::function<double(int)>& y, double spike) {
        return series(total, [&](int i) { return QPointF(i / 1990.0, i == at ? spike : y(i)); });
    };
    Lcg r{3};
    const Points uniform = series(total, [&](int i) { return QPointF(i / 1990.0, r.next() * 2.0 - 1.0); });
    auto uniformY = [&](int i) { return uniform[i].y(); };
    auto alternating = [](int i) { return i % 2 ? 1.0 : -1.0; };
    QTest::newRow("1e8 leaves the window, values in +-1") << window << withSpike(uniformY, 1e8) << at + window - 20 << nan
                                                         << nan;
    QTest::newRow("a float field's maximum (3.4e38) leaves the window, values in +-1")
        << window << withSpike(uniformY, 3.4028234663852886e38) << at + window - 20 << nan << nan;
    // The window then holds as many -1 as +1.
    QTest::newRow("1e8 leaves the window, values -1 and +1 in turn")
        << window << withSpike(alternating, 1e8) << at + window - 20 << 0.0 << 1.0;
    QTest::newRow("3.4e38 leaves the window, values -1 and +1 in turn")
        << window << withSpike(alternating, 3.4028234663852886e38) << at + window - 20 << 0.0 << 1.0;
    const Points offset = series(3000, [](int i) { return QPointF(i, 1e6 + (i % 2 ? 1e-3 : -1e-3)); });
    QTest::newRow("1e6 with noise of 1e-3, a window of 500") << 500 << offset << 0 << 1e6 << 1e-3;
    QTest::newRow("1e6 with noise of 1e-3, without a limit") << 0 << offset << 0 << 1e6 << 1e-3;
    Lcg r2{9};
    const Points pressure = series(6000, [&](int i) { return QPointF(i, 101325.0 + (r2.next() - 0.5) * 0.02); });
    QTest::newRow("a pressure on its offset, a window of 1000") << 1000 << pressure << 0 << nan << nan;
}

// The live plot's way (update mode 1, a point limit): after every point the statistics are those
// of an exact pass, also right after a huge value has left; then a full pass of the line
// (update mode 2's way) gives them too.
void TestPlotStatistics::statisticsEqualAnExactPassWhateverLeft()
{
    QFETCH(int, limit);
    QFETCH(Points, points);
    QFETCH(int, from);
    QFETCH(double, mean);
    QFETCH(double, deviation);
    TrevantPlot plot;
    plot.setUpdateMode(1);
    plot.setMaxPointCount(limit);
    plot.addLine("y", Qt::red, true, 1);
    const PlotLine* line = plot.lines().first();
    for (int i = 0; i < points.size(); ++i) {
        plot.addPoint(0, points[i]);
        if (i < from && i % 997 != 0)
            continue;
        const QString fault = differs(*line, exactPass(line->points.toList()));
        QVERIFY2(fault.isEmpty(), qPrintable(QString("after point %1: %2").arg(i).arg(fault)));
    }
    // 1e6 + 1e-3 is held as a double to 6e-11: the deviation by hand holds to 1e-7 of itself.
    auto byHand = [&](const char* when) {
        if (std::isnan(mean))
            return;
        QVERIFY2(std::fabs(line->mean - mean) <= 1e-9 * std::max(1.0, std::fabs(mean))
                     && std::fabs(line->std - deviation) <= 1e-7 * deviation,
                 qPrintable(QString("%1: mean %2, deviation %3").arg(when).arg(line->mean, 0, 'g', 17)
                                .arg(line->std, 0, 'g', 17)));
    };
    byHand("point by point");
    plot.setUpdateMode(2);
    plot.calculateExtremums();
    const QString fault = differs(*line, exactPass(line->points.toList()));
    QVERIFY2(fault.isEmpty(), qPrintable("one pass: " + fault));
    byHand("one pass");
}

void TestPlotStatistics::lineWithoutFinitePointsKeepsItsStatistics()
{
    // A window of non-finite points counts nothing: the line keeps what it last had (here from
    // its window of (2, 6) and (3, NaN)), and the plot's scale follows the other line alone.
    TrevantPlot plot;
    plot.resize(600, 400);
    plot.setUpdateMode(0);
    plot.setMaxPointCount(2);
    plot.addLine("damaged", Qt::red, true, 1);
    plot.addLine("sound", Qt::blue, true, 1);
    plot.addPoint(0, {1, 4});
    plot.addPoint(0, {2, 6});
    plot.addPoint(1, {0, -1});
    plot.addPoint(1, {3, 2});
    plot.addPoint(0, {3, kNan});
    plot.addPoint(0, {kInf, 1});
    const PlotLine* damaged = plot.lines()[0];
    QCOMPARE(damaged->minX, 2.0);
    QCOMPARE(damaged->maxX, 2.0);
    QCOMPARE(damaged->minY, 6.0);
    QCOMPARE(damaged->maxY, 6.0);
    QCOMPARE(damaged->mean, 6.0);
    QCOMPARE(damaged->std, 0.0);
    QCOMPARE(plot.visiblePointCount(), 2);
    plot.calculateExtremums();
    QCOMPARE(damaged->mean, 6.0);
    plot.updatePlot();
    QCOMPARE(plot.visibleMinY(), -1.0);
    QCOMPARE(plot.visibleMaxY(), 2.0);
    QCOMPARE(plot.visibleMinX(), 0.0);
    QCOMPARE(plot.visibleMaxX(), 3.0);
}

void TestPlotStatistics::legendEqualsAnExactPassOverAMillionPoints_data()
{
    QTest::addColumn<QString>("way");       // how the plot takes the points
    QTest::addColumn<QString>("data");
    const QStringList ways = {"the viewer's (floats, statistics once at the end)", "the live plot's (point by point)",
                              "one pass at the end"};
    const QStringList data = {"a no-data height 2147483.647 once, then heights of 150 m",
                              "1e6 once, then values of 0.0012", "1e6 a hundred times, then values of 0.0012",
                              "30 s of 0, then a pressure of 101325 Pa"};
    // Every kind of data the viewer's way; the other ways with a far value once and repeated.
    for (const QString& w : ways) {
        for (const QString& d : data) {
            if (w == ways.constFirst() || d == data[0] || d == data[2])
                QTest::newRow(qPrintable(d + ", " + w)) << w.section(' ', 1, 1) << d.section(',', 0, 0);
        }
    }
}

// A million points whose first values lie far from the rest: the legend's mean and deviation
// are those of a pass in extended precision over the points, to far more than the four
// decimals the legend shows, whichever way the plot took them.
void TestPlotStatistics::legendEqualsAnExactPassOverAMillionPoints()
{
    QFETCH(QString, way);
    QFETCH(QString, data);
    constexpr int count = 1000000;
    auto value = [&](int i) {
        const int k = i % 37;
        if (data.startsWith("a no-data"))
            return i == 0 ? 2147483.647 : 150.124 + 0.001 * k;
        if (data == "1e6 once")
            return i == 0 ? 1e6 : 0.0012 + 0.0001 * (k % 3);
        if (data == "1e6 a hundred times")
            return i < 100 ? 1e6 : 0.0012 + 0.0001 * (k % 3);
        return i < 6000 ? 0.0 : 101325.12 + 0.02 * k;
    };
    long double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += value(i);
    const long double mean = sum / count;
    long double squares = 0;
    for (int i = 0; i < count; ++i)
        squares += (value(i) - mean) * (value(i) - mean);
    const double exactMean = double(mean), exactStd = double(std::sqrt(squares / count));

    TrevantPlot plot;
    plot.setUpdateMode(way == "live" ? 1 : 2);
    plot.setSinglePrecision(way == "viewer's");
    plot.addLine("y", Qt::red, true, 1);
    plot.setLineResolution(0, 1e-4);
    for (int i = 0; i < count; ++i)
        plot.addPoint(0, {i * 0.005, value(i)});
    if (way != "live")
        plot.calculateExtremums();
    const PlotLine* line = plot.lines().first();
    const auto shown = [](double v) { return QString::number(v, 'f', 4); };
    QVERIFY2(std::fabs(line->mean - exactMean) <= 1e-12 * std::max(1.0, std::fabs(exactMean))
                 && std::fabs(line->std - exactStd) <= 1e-10 * std::max(1.0, exactStd),
             qPrintable(QString("mean %1 (shown %2), deviation %3 (shown %4); by hand %5 (%6), %7 (%8)")
                            .arg(line->mean, 0, 'g', 17).arg(shown(line->mean)).arg(line->std, 0, 'g', 17)
                            .arg(shown(line->std)).arg(exactMean, 0, 'g', 17).arg(shown(exactMean))
                            .arg(exactStd, 0, 'g', 17).arg(shown(exactStd))));
    QCOMPARE(shown(line->mean), shown(exactMean));
    QCOMPARE(shown(line->std), shown(exactStd));
}

void TestPlotStatistics::pyramidAnswersEveryRunLikeAWalk_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("updateEvery");   // points between two drawings
    QTest::addColumn<bool>("single");       // the line keeps its values in single precision
    QTest::addColumn<double>("offset");     // added to every value
    QTest::newRow("no limit, drawn every 37 points") << 0 << 5000 << 37 << false << 0.0;
    QTest::newRow("a window of 3000, drawn every 11 points") << 3000 << 20000 << 11 << false << 0.0;
    QTest::newRow("a window of 700, more points than the window between drawings") << 700 << 9000 << 1500 << false << 0.0;
    QTest::newRow("a window of 9, drawn after every point") << 9 << 400 << 1 << false << 0.0;
    QTest::newRow("single precision, no limit, drawn every 37 points") << 0 << 5000 << 37 << true << 0.0;
    QTest::newRow("single precision on an offset of 1e5, a window of 700") << 700 << 9000 << 1500 << true << 1e5;
    QTest::newRow("single precision, a window of 9, drawn after every point") << 9 << 400 << 1 << true << -3.5;
}

void TestPlotStatistics::pyramidAnswersEveryRunLikeAWalk()
{
    QFETCH(int, limit);
    QFETCH(int, total);
    QFETCH(int, updateEvery);
    QFETCH(bool, single);
    QFETCH(double, offset);
    PlotPoints points;
    points.setSinglePrecision(single);
    quint64 front = 0;
    MinMaxPyramid pyramid;
    Lcg r{41};
    int checked = 0;
    for (int i = 0; i < total; ++i) {
        if (limit > 0 && points.size() >= limit) {
            points.removeFirst();
            ++front;
        }
        const double u = r.next();
        points.append(QPointF(i, u < 0.02 ? kNan : offset + std::floor(r.next() * 1000) - 500 + (i % 300) + 0.1 * r.next()));
        if ((i + 1) % updateEvery != 0)
            continue;
        const PlotPointsView view = points.view();
        // A line in single precision keeps its values in chunks.
        QCOMPARE(view.y == nullptr, single);
        pyramid.update(view, front);
        // Runs of every length from every start, as the columns of a drawing ask for them.
        for (int k = 0; k < 25; ++k) {
            const qsizetype a = qsizetype(r.next() * double(points.size()));
            const qsizetype len = k < 5 ? qsizetype(r.next() * 16) : qsizetype(r.next() * double(points.size() - a + 1));
            const qsizetype b = std::min(points.size(), a + len);
            double lo = kInf, hi = -kInf;
            for (qsizetype j = a; j < b; ++j) {
                if (std::isfinite(points[j].y())) {
                    lo = std::min(lo, points[j].y());
                    hi = std::max(hi, points[j].y());
                }
            }
            double low = 0, high = 0;
            pyramid.query(view, front, front + quint64(a), front + quint64(b), &low, &high);
            QVERIFY2(low == lo && high == hi, qPrintable(QString("after %1 points, run [%2, %3): %4..%5, not %6..%7")
                                                             .arg(i + 1).arg(a).arg(b).arg(low).arg(high).arg(lo).arg(hi)));
            ++checked;
        }
    }
    QVERIFY(checked > 100);
}

QTEST_MAIN(TestPlotStatistics)
#include "tst_runtrevanttab_plotstatistics.moc"
