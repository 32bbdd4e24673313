// The data plot's line statistics as the visualization page feeds it: a point limit trims the
// oldest points while thousands arrive a second, and after every point the extremes, mean and
// deviation equal a full pass over the finite points the line holds, whatever the order of the
// values. And the min/max pyramid the drawing reads: every run of points it is asked about gives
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
};

// The statistics written out for the test: over the points whose X and Y are both finite.
Reference fullPass(const QList<QPointF>& points)
{
    Reference r;
    double sum = 0, sum2 = 0, n = 0;
    for (const QPointF& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        if (!r.any) {
            r = {true, p.x(), p.x(), p.y(), p.y(), 0, 0};
        }
        r.minX = std::min(r.minX, p.x());
        r.maxX = std::max(r.maxX, p.x());
        r.minY = std::min(r.minY, p.y());
        r.maxY = std::max(r.maxY, p.y());
        sum += p.y();
        sum2 += p.y() * p.y();
        n += 1;
    }
    if (r.any) {
        r.mean = sum / n;
        r.std = std::sqrt(std::fabs(sum2 - sum * sum / n) / n);
    }
    return r;
}

bool same(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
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
    void lineWithoutFinitePointsKeepsItsStatistics();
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
        const Reference r = fullPass(line->points);
        if (!r.any)
            continue;
        ++compared;
        const QString at = QString("after point %1").arg(i);
        QVERIFY2(line->minX == r.minX && line->maxX == r.maxX,
                 qPrintable(at + QString(": X %1..%2, not %3..%4").arg(line->minX).arg(line->maxX).arg(r.minX).arg(r.maxX)));
        QVERIFY2(line->minY == r.minY && line->maxY == r.maxY,
                 qPrintable(at + QString(": Y %1..%2, not %3..%4").arg(line->minY).arg(line->maxY).arg(r.minY).arg(r.maxY)));
        QVERIFY2(same(line->mean, r.mean), qPrintable(at + QString(": mean %1, not %2").arg(line->mean).arg(r.mean)));
        // The deviation of values near 1e6 loses digits in any sum of squares: compare in scale.
        QVERIFY2(std::fabs(line->std - r.std) <= 1e-6 * std::max(1.0, std::fabs(r.mean)),
                 qPrintable(at + QString(": std %1, not %2").arg(line->std).arg(r.std)));
    }
    QVERIFY(compared > 0);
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

void TestPlotStatistics::pyramidAnswersEveryRunLikeAWalk_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("updateEvery");   // points between two drawings
    QTest::newRow("no limit, drawn every 37 points") << 0 << 5000 << 37;
    QTest::newRow("a window of 3000, drawn every 11 points") << 3000 << 20000 << 11;
    QTest::newRow("a window of 700, more points than the window between drawings") << 700 << 9000 << 1500;
    QTest::newRow("a window of 9, drawn after every point") << 9 << 400 << 1;
}

void TestPlotStatistics::pyramidAnswersEveryRunLikeAWalk()
{
    QFETCH(int, limit);
    QFETCH(int, total);
    QFETCH(int, updateEvery);
    QList<QPointF> points;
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
        points.append(QPointF(i, u < 0.02 ? kNan : std::floor(r.next() * 1000) - 500 + (i % 300)));
        if ((i + 1) % updateEvery != 0)
            continue;
        pyramid.update(points, front);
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
            pyramid.query(points, front, front + quint64(a), front + quint64(b), &low, &high);
            QVERIFY2(low == lo && high == hi, qPrintable(QString("after %1 points, run [%2, %3): %4..%5, not %6..%7")
                                                             .arg(i + 1).arg(a).arg(b).arg(low).arg(high).arg(lo).arg(hi)));
            ++checked;
        }
    }
    QVERIFY(checked > 100);
}

QTEST_MAIN(TestPlotStatistics)
#include "tst_runtrevanttab_plotstatistics.moc"
