// The data plot's line statistics as the visualization page feeds it: a point limit trims the
// oldest points while thousands arrive a second, and after every point the extremes, mean and
// deviation equal a full pass over the points the line holds.

#include "views/trevantplot.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

struct Reference
{
    double minX, maxX, minY, maxY, mean, std;
};

Reference fullPass(const QList<QPointF>& points)
{
    Reference r{points[0].x(), points[0].x(), points[0].y(), points[0].y(), 0, 0};
    double sum = 0, sum2 = 0;
    for (const QPointF& p : points) {
        r.minX = std::min(r.minX, p.x());
        r.maxX = std::max(r.maxX, p.x());
        r.minY = std::min(r.minY, p.y());
        r.maxY = std::max(r.maxY, p.y());
        sum += p.y();
        sum2 += p.y() * p.y();
    }
    const double n = double(points.size());
    r.mean = sum / n;
    r.std = std::sqrt(std::fabs(sum2 - sum * sum / n) / n);
    return r;
}

bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

class TestPlotStatistics : public QObject
{
    Q_OBJECT

private slots:
    void statisticsFollowEveryPoint_data();
    void statisticsFollowEveryPoint();
};

void TestPlotStatistics::statisticsFollowEveryPoint_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<double>>("ys");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<double> wave;
    for (int i = 0; i < 3000; ++i)
        wave << 1e6 + 50 * std::sin(i * 0.05) + (i % 13);
    for (int mode : {0, 1}) {
        const QByteArray m = QByteArray::number(mode);
        QTest::newRow("the maximum leaves the window, mode " + m) << mode << 4 << QList<double>{9, 1, 2, 3, 2, 1, 0, 5};
        QTest::newRow("the minimum leaves the window, mode " + m) << mode << 3 << QList<double>{-7, 4, 4, 4, 8, -1, 3};
        QTest::newRow("a NaN enters and leaves, mode " + m) << mode << 3 << QList<double>{1, nan, 2, 3, 4, 5};
        QTest::newRow("without a limit, mode " + m) << mode << 0 << QList<double>{3, 1, 4, 1, 5, 9, 2, 6};
        QTest::newRow("a long run on a large offset, mode " + m) << mode << 500 << wave;
    }
}

void TestPlotStatistics::statisticsFollowEveryPoint()
{
    QFETCH(int, mode);
    QFETCH(int, limit);
    QFETCH(QList<double>, ys);
    TrevantPlot plot;
    plot.setUpdateMode(mode);
    plot.setMaxPointCount(limit);
    plot.addLine("y", Qt::red, true, 1);
    const PlotLine* line = plot.lines().first();
    for (int i = 0; i < ys.size(); ++i) {
        plot.addPoint(0, QPointF(i * 0.01, ys[i]));
        const Reference r = fullPass(line->points);
        const QString at = QString("after point %1").arg(i);
        QVERIFY2(same(line->minX, r.minX) && same(line->maxX, r.maxX), qPrintable(at));
        QVERIFY2(same(line->minY, r.minY) && same(line->maxY, r.maxY), qPrintable(at));
        QVERIFY2(same(line->mean, r.mean), qPrintable(at + QString(": mean %1, not %2").arg(line->mean).arg(r.mean)));
        // The deviation of values near 1e6 loses digits in any sum of squares: compare in scale.
        QVERIFY2(std::isnan(r.std) ? std::isnan(line->std) : std::fabs(line->std - r.std) <= 1e-6 * std::max(1.0, r.mean),
                 qPrintable(at + QString(": std %1, not %2").arg(line->std).arg(r.std)));
    }
}

QTEST_MAIN(TestPlotStatistics)
#include "tst_runtrevanttab_plotstatistics.moc"
