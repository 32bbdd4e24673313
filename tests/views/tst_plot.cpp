// The plot widget and its legend: layout and mapping, zoom and pan by mouse, the point limit,
// the update modes, statistics, saved visibilities, degenerate sizes and what a grab shows.

#include "views/trevantplot.h"
#include "views/trevantplotlegend.h"

#include "paintrecorder.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

// A shown plot of a given size with one line (0, 1), (1, 3).
struct MappedPlot
{
    TrevantPlot plot;
    explicit MappedPlot(QSize size = {2000, 1000})
    {
        plot.resize(size);
        plot.show();
        plot.addLine("a", Qt::blue, true, 4);
        plot.addPoint(0, {0, 1});
        plot.addPoint(0, {1, 3});
    }
    // Widget position of a point given in plot-area units (scale 1 at 2000 x 1000).
    QPoint at(double x, double y) const
    {
        const double s = plot.drawingScale();
        return QPoint(int(std::lround((x + TrevantPlot::LeftMargin) * s)),
                      int(std::lround((y + TrevantPlot::TopMargin) * s)));
    }
};

bool near(const QPointF& a, const QPointF& b, double eps = 1e-6)
{
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}

// Closes the context menu as soon as it is open; counts how often it opened.
struct MenuCloser
{
    int opened = 0;
    explicit MenuCloser(QMenu* menu)
    {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            ++opened;
            QTimer::singleShot(0, menu, [menu] { menu->close(); });
        });
    }
};

bool isRedish(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

// Some pixel within 2 pixels of p where one channel stands out (an antialiased line over the
// light gradient mixes with it).
bool colourNear(const QImage& img, QPointF p, int channel)
{
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int x = int(p.x()) + dx, y = int(p.y()) + dy;
            if (!img.rect().contains(x, y))
                continue;
            const QRgb c = img.pixel(x, y);
            const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
            if (v[channel] > 150 && v[channel] - std::max(v[(channel + 1) % 3], v[(channel + 2) % 3]) > 80)
                return true;
        }
    }
    return false;
}

// The picture of a widget on a screen of `ratio` device pixels a pixel of the widget, as the
// window's backing store gets it there (the painter scaled beyond the widget's own transform);
// ratio 1 is what a grab gives.
QImage picture(QWidget& widget, double ratio)
{
    QImage image(QSize(int(std::ceil(widget.width() * ratio)), int(std::ceil(widget.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    widget.render(&image);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace

class TestPlot : public QObject
{
    Q_OBJECT

private slots:
    void mappingOfTwoPointsFillsTheArea();
    void scaleAndAreaFollowTheShorterSide_data();
    void scaleAndAreaFollowTheShorterSide();
    void singleValueSitsInTheMiddle();
    void leftDragZoomsIntoTheRectangleAndClickResets();
    void leftDragUpOrLeftResets();
    void rightDragPansAndShortRightClickOpensMenu_data();
    void rightDragPansAndShortRightClickOpensMenu();
    void fewerThanTwoPointsStartNoZoom();
    void maxPointCountKeepsTheNewest();
    void linesKeepEveryPointWhetherTheyShareTheirX_data();
    void linesKeepEveryPointWhetherTheyShareTheirX();
    void singlePrecisionKeepsEveryValueToItsResolution_data();
    void singlePrecisionKeepsEveryValueToItsResolution();
    void updateModes_data();
    void updateModes();
    void populationStatistics();
    void clearDataKeepsLinesAndClearsTheirStatistics();
    void clearLinesEmptiesMenuAndLegend();
    void pointForMissingLineIsIgnored();
    void savedVisibilities();
    void menuTogglesLineRescalesAndClosesLegendRows();
    void degenerateSizesNeverDivideByZero_data();
    void degenerateSizesNeverDivideByZero();
    void emptyPlotShowsRedTitleNearCentre();
    void linesAreDrawnInTheirColoursWhereTheirPointsAre();
    void denseLineCoversTheSamePixelsAsItsSegments_data();
    void denseLineCoversTheSamePixelsAsItsSegments();
    void newestPointInsideTheAreaAtEveryWidthAndRatio_data();
    void newestPointInsideTheAreaAtEveryWidthAndRatio();
    void slidingOrPannedLinePaintsWhatAFreshPlotPaints_data();
    void slidingOrPannedLinePaintsWhatAFreshPlotPaints();
    void markersHaveTheirRadiusInScreenPixels_data();
    void markersHaveTheirRadiusInScreenPixels();
    void markersOnOnePixelAreDrawnOnce();
    void siftedMarkersDrawWhatEveryMarkerDraws_data();
    void siftedMarkersDrawWhatEveryMarkerDraws();
    void nonFinitePointsAreNeitherDrawnNorCounted_data();
    void nonFinitePointsAreNeitherDrawnNorCounted();
    void deepZoomKeepsEverySegmentsSlope_data();
    void deepZoomKeepsEverySegmentsSlope();
    void labelsTellNeighboursApartAtEveryZoom_data();
    void labelsTellNeighboursApartAtEveryZoom();
    void zoomStopsWhereLabelsWouldMeet_data();
    void zoomStopsWhereLabelsWouldMeet();
    void lineNarrowerThanTheResolutionIsShownAtIt_data();
    void lineNarrowerThanTheResolutionIsShownAtIt();
    void zoomStopPlacesPointsAsAnExactMappingDoes_data();
    void zoomStopPlacesPointsAsAnExactMappingDoes();
    void stopSignShowsExactlyWhileNoZoomGoesDeeper_data();
    void stopSignShowsExactlyWhileNoZoomGoesDeeper();
    void innerYLabelsKeepClearOfTheOthers_data();
    void innerYLabelsKeepClearOfTheOthers();
    void innerYLabelsArePaintedClearOfTheOthers_data();
    void innerYLabelsArePaintedClearOfTheOthers();
    void legendCompactSize();
    void legendClickTogglesSizeDragDoesNot();
    void legendOfNoVisibleLineHasNoSize();
};

void TestPlot::mappingOfTwoPointsFillsTheArea()
{
    MappedPlot m;
    QCOMPARE(m.plot.drawingScale(), 1.0);
    QCOMPARE(m.plot.plotArea().size(), QSizeF(1870, 870));
    QVERIFY(near(m.plot.mapToArea({0, 1}), {0, 870}));
    QVERIFY(near(m.plot.mapToArea({1, 3}), {1870, 0}));
    QCOMPARE(m.plot.yLabels(), QStringList({"1.00", "1.50", "2.00", "2.50", "3.00"}));
    QCOMPARE(m.plot.xLabels(), QStringList({"0.0", "1.0"}));
    m.plot.setXQuarterLabels(true);
    m.plot.setXLabelPrecision(2);
    QCOMPARE(m.plot.xLabels(), QStringList({"0.00", "0.25", "0.50", "0.75", "1.00"}));
}

void TestPlot::scaleAndAreaFollowTheShorterSide_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSizeF>("area");
    QTest::newRow("wide") << QSize(2000, 1000) << 1.0 << QSizeF(1870, 870);
    QTest::newRow("tall") << QSize(500, 1000) << 0.5 << QSizeF(870, 1870);
    QTest::newRow("small square") << QSize(200, 200) << 0.2 << QSizeF(870, 870);
}

void TestPlot::scaleAndAreaFollowTheShorterSide()
{
    QFETCH(QSize, size);
    QFETCH(double, scale);
    QFETCH(QSizeF, area);
    MappedPlot m(size);
    QCOMPARE(m.plot.drawingScale(), scale);
    QVERIFY(std::fabs(m.plot.plotArea().width() - area.width()) < 1e-9);
    QVERIFY(std::fabs(m.plot.plotArea().height() - area.height()) < 1e-9);
    // Without zoom and pan the line fills the area from edge to edge.
    QVERIFY(near(m.plot.mapToArea({0, 1}), {0, area.height()}, 1e-9));
    QVERIFY(near(m.plot.mapToArea({1, 3}), {area.width(), 0}, 1e-9));
}

void TestPlot::singleValueSitsInTheMiddle()
{
    TrevantPlot plot;
    plot.resize(2000, 1000);
    plot.show();
    plot.addLine("a", Qt::blue, true, 4);
    plot.addPoint(0, {5, 7});
    plot.addPoint(0, {5, 7});
    QVERIFY(near(plot.mapToArea({5, 7}), {935, 435}));
    QCOMPARE(plot.yLabels().constFirst(), plot.yLabels().constLast());
    QCOMPARE(plot.yLabels().constFirst(), QString("7.00"));
    QCOMPARE(plot.xLabels(), QStringList({"5.0", "5.0"}));
}

void TestPlot::leftDragZoomsIntoTheRectangleAndClickResets()
{
    MappedPlot m;
    // The data point at area (100, 100) before the zoom lands on the area's corner after it.
    const double x0 = 100.0 / 1870.0, y0 = 3.0 - 100.0 / 870.0 * 2.0;
    const double x1 = 300.0 / 1870.0, y1 = 3.0 - 200.0 / 870.0 * 2.0;
    QTest::mousePress(&m.plot, Qt::LeftButton, {}, m.at(100, 100));
    QVERIFY(m.plot.isSelecting());
    QTest::mouseMove(&m.plot, m.at(200, 150));
    QTest::mouseMove(&m.plot, m.at(300, 200));
    QCOMPARE(m.plot.selection(), QRectF(100, 100, 200, 100));
    QTest::mouseRelease(&m.plot, Qt::LeftButton, {}, m.at(300, 200));
    QVERIFY(!m.plot.isSelecting());
    QCOMPARE(m.plot.zoomX(), 1870.0 / 200.0);
    QCOMPARE(m.plot.zoomY(), 870.0 / 100.0);
    QVERIFY(near(m.plot.mapToArea({x0, y0}), {0, 0}, 1e-6));
    QVERIFY(near(m.plot.mapToArea({x1, y1}), {1870, 870}, 1e-6));
    QVERIFY(std::fabs(m.plot.visibleMinX() - x0) < 1e-9);
    QVERIFY(std::fabs(m.plot.visibleMaxY() - y0) < 1e-9);

    QTest::mouseClick(&m.plot, Qt::LeftButton, {}, m.at(500, 500));
    QCOMPARE(m.plot.zoomX(), 1.0);
    QCOMPARE(m.plot.zoomY(), 1.0);
    QCOMPARE(m.plot.panX(), 0.0);
    QVERIFY(near(m.plot.mapToArea({1, 3}), {1870, 0}));
}

void TestPlot::leftDragUpOrLeftResets()
{
    MappedPlot m;
    QTest::mousePress(&m.plot, Qt::LeftButton, {}, m.at(100, 100));
    QTest::mouseMove(&m.plot, m.at(300, 200));
    QTest::mouseRelease(&m.plot, Qt::LeftButton, {}, m.at(300, 200));
    QVERIFY(m.plot.zoomX() > 1.0);
    QTest::mousePress(&m.plot, Qt::LeftButton, {}, m.at(400, 400));
    QTest::mouseMove(&m.plot, m.at(200, 300));
    QTest::mouseRelease(&m.plot, Qt::LeftButton, {}, m.at(200, 300));
    QCOMPARE(m.plot.zoomX(), 1.0);
    QCOMPARE(m.plot.zoomY(), 1.0);
    QCOMPARE(m.plot.panX(), 0.0);
    QCOMPARE(m.plot.panY(), 0.0);
}

void TestPlot::rightDragPansAndShortRightClickOpensMenu_data()
{
    QTest::addColumn<int>("move");
    QTest::addColumn<int>("menus");
    QTest::newRow("3 pixels: pans and opens the menu") << 3 << 1;
    QTest::newRow("10 pixels: only pans") << 10 << 0;
}

void TestPlot::rightDragPansAndShortRightClickOpensMenu()
{
    QFETCH(int, move);
    QFETCH(int, menus);
    MappedPlot m;
    MenuCloser closer(m.plot.contextMenu());
    const QPoint from = m.at(500, 400);
    QTest::mousePress(&m.plot, Qt::RightButton, {}, from);
    QVERIFY(m.plot.isPanning());
    QTest::mouseMove(&m.plot, from + QPoint(move, move));
    QTest::mouseRelease(&m.plot, Qt::RightButton, {}, from + QPoint(move, move));
    QCOMPARE(closer.opened, menus);
    QCOMPARE(m.plot.panX(), double(move));
    QCOMPARE(m.plot.panY(), double(move));
    QVERIFY(near(m.plot.mapToArea({0, 1}), {double(move), 870.0 + move}));

    // A second pan starts from where the first ended.
    QTest::mousePress(&m.plot, Qt::RightButton, {}, from);
    QTest::mouseMove(&m.plot, from + QPoint(20, 0));
    QTest::mouseRelease(&m.plot, Qt::RightButton, {}, from + QPoint(20, 0));
    QCOMPARE(m.plot.panX(), double(move + 20));
    QCOMPARE(m.plot.panY(), double(move));
}

void TestPlot::fewerThanTwoPointsStartNoZoom()
{
    TrevantPlot plot;
    plot.resize(2000, 1000);
    plot.show();
    plot.addLine("a", Qt::blue, true, 4);
    plot.addPoint(0, {0, 1});
    MenuCloser closer(plot.contextMenu());
    QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(300, 300));
    QVERIFY(!plot.isSelecting());
    QTest::mouseMove(&plot, QPoint(500, 500));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(500, 500));
    QCOMPARE(plot.zoomX(), 1.0);
    QTest::mouseClick(&plot, Qt::RightButton, {}, QPoint(300, 300));
    QCOMPARE(plot.panX(), 0.0);
    QCOMPARE(closer.opened, 1);
}

void TestPlot::maxPointCountKeepsTheNewest()
{
    TrevantPlot plot;
    plot.addLine("a", Qt::blue, true, 4);
    plot.setMaxPointCount(3);
    for (int i = 0; i < 5; ++i)
        plot.addPoint(0, {double(i), double(i * 10)});
    QCOMPARE(plot.lines()[0]->points.toList(), QList<QPointF>({{2, 20}, {3, 30}, {4, 40}}));

    // Lowering the limit below the count does not shorten the line: one out, one in.
    plot.setMaxPointCount(1);
    plot.addPoint(0, {5, 50});
    QCOMPARE(plot.lines()[0]->points.toList(), QList<QPointF>({{3, 30}, {4, 40}, {5, 50}}));
    plot.setMaxPointCount(0);
    plot.addPoint(0, {6, 60});
    QCOMPARE(plot.lines()[0]->points.size(), 4);
}

void TestPlot::linesKeepEveryPointWhetherTheyShareTheirX_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("single");   // values in single precision
    QTest::addColumn<int>("limit");     // the plot's point limit
    QTest::newRow("a record set: one X for all lines") << "records" << false << 0;
    QTest::newRow("a record set in a window of 50") << "records" << false << 50;
    QTest::newRow("the second line's X parts from the others at point 100") << "parting" << false << 0;
    QTest::newRow("X parting in a window of 30") << "parting" << false << 30;
    QTest::newRow("a line added after 30 points") << "late" << false << 0;
    QTest::newRow("NaN X shared") << "nanX" << false << 0;
    QTest::newRow("single precision: a record set on offsets") << "records" << true << 0;
    QTest::newRow("single precision: NaN, infinities, 1e30 after 1.5") << "extremes" << true << 0;
    QTest::newRow("single precision: 1e300 after 1.5 keeps its chunk in doubles") << "huge" << true << 0;
    QTest::newRow("single precision in a window of 40, X parting") << "parting" << true << 40;
    QTest::newRow("single precision in a window of 1500, X parting") << "parting" << true << 1500;
}

// Lines that take the same X values keep them once; whatever each line is given (the same X as
// the others or its own, points that leave, a line that comes later, values a float cannot
// hold), each line shows exactly the points it was given, in single precision to half its
// resolution (here a thousandth), whatever its first values.
void TestPlot::linesKeepEveryPointWhetherTheyShareTheirX()
{
    QFETCH(QString, kind);
    QFETCH(bool, single);
    QFETCH(int, limit);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr double resolution = 1e-3;
    // Six full chunks and a part of one (a window of 1500 gives the first four back).
    const int count = single ? int(6 * PlotPoints::ChunkSize + 300) : 200;
    TrevantPlot plot;
    plot.setUpdateMode(2);
    plot.setSinglePrecision(single);
    plot.setMaxPointCount(limit);
    QList<QList<QPointF>> given(3);
    auto addLine = [&](int l) {
        plot.addLine(QString::number(l), Qt::blue, true, 4);
        plot.setLineResolution(l, resolution);
    };
    for (int l = 0; l < 3; ++l) {
        if (kind != "late" || l < 2)
            addLine(l);
    }
    for (int i = 0; i < count; ++i) {
        if (kind == "late" && i == 30)
            addLine(2);
        for (int l = 0; l < plot.lines().size(); ++l) {
            double x = 0.005 * i;
            double y = 5e4 + 1000.0 * std::sin(0.1 * i + l) + 0.123 * l;
            if (kind == "parting" && l == 1 && i >= 100)
                x += 1e-3;
            if (kind == "nanX" && i % 17 == 3)
                x = nan;
            if (kind == "extremes" && l == 0)
                y = i == 0 ? nan : i == 1 ? 1.5 : i == 2 ? inf : i == 3 ? -inf : i == 4 ? 1e30 : i == 5 ? nan : 1.5 + i;
            if (kind == "huge" && l == 2)
                y = i == 0 ? 1.5 : i == 7 ? 1e300 : -2.25 * i;
            plot.addPoint(l, {x, y});
            given[l].append({x, y});
            if (limit > 0 && given[l].size() > limit)
                given[l].removeFirst();
        }
    }
    for (int l = 0; l < plot.lines().size(); ++l) {
        const PlotPoints& points = plot.lines()[l]->points;
        const QList<QPointF> shown = points.toList();
        QCOMPARE(shown.size(), given[l].size());
        for (qsizetype k = 0; k < shown.size(); ++k) {
            const QPointF want = given[l][k], got = shown[k];
            const bool sameX = std::isnan(want.x()) ? std::isnan(got.x()) : got.x() == want.x();
            bool sameY = std::isnan(want.y()) ? std::isnan(got.y()) : got.y() == want.y();
            // Held to half the resolution, whatever the line's other values.
            if (!sameY && single && std::isfinite(want.y()))
                sameY = std::fabs(got.y() - want.y()) <= resolution * 0.5;
            QVERIFY2(sameX && sameY, qPrintable(QString("line %1, point %2: (%3, %4), not (%5, %6)")
                                                    .arg(l).arg(k).arg(got.x(), 0, 'g', 17).arg(got.y(), 0, 'g', 17)
                                                    .arg(want.x(), 0, 'g', 17).arg(want.y(), 0, 'g', 17)));
        }
    }
    // The lines that took the same X all along read one column; a line whose X parted from it,
    // that began later in it, or whose front left, keeps its own.
    if (limit == 0) {
        QCOMPARE(plot.lines()[0]->points.sharesX(), true);
        QCOMPARE(plot.lines()[1]->points.sharesX(), kind != "parting");
        QCOMPARE(plot.lines()[2]->points.sharesX(), kind != "late");
    }
    QCOMPARE(plot.lines()[2]->points.isSinglePrecision(), single);
    // Floats in every full chunk but one that holds a value no float about its middle keeps (1e30,
    // 1e300 beside 1.5).
    if (single && limit == 0) {
        for (int l = 0; l < 3; ++l) {
            const bool far = (kind == "huge" && l == 2) || (kind == "extremes" && l == 0);
            const PlotPoints& points = plot.lines()[l]->points;
            QCOMPARE(points.chunksInDoubles(), far ? 1 : 0);
            QCOMPARE(points.chunksInFloats(), far ? 5 : 6);
        }
    }
}

void TestPlot::singlePrecisionKeepsEveryValueToItsResolution_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("unit");       // the line's resolution
    QTest::addColumn<int>("leading");       // values before the data proper
    QTest::addColumn<double>("leadValue");  // what they are
    // Values before the data that lie far from it (a receiver's no-data word, a spike, the zeros
    // before a first fix or reading), once or repeated: a float about any of them would round
    // the data to its scale.
    QTest::newRow("a no-data height once, then heights of 150 m") << "height" << 1e-3 << 1 << 2147483.647;
    QTest::newRow("a no-data height twice, then heights of 150 m") << "height" << 1e-3 << 2 << 2147483.647;
    QTest::newRow("30 s of no-data heights, then heights of 150 m") << "height" << 1e-3 << 6000 << 2147483.647;
    QTest::newRow("1e6 twice, then values of 0.5159") << "half" << 1e-4 << 2 << 1e6;
    QTest::newRow("1e6 a hundred times, then values of 0.0012") << "tiny" << 1e-4 << 100 << 1e6;
    QTest::newRow("30 s of latitude 0 before a fix, then a moving receiver") << "latitude" << 1e-9 << 6000 << 0.0;
    QTest::newRow("a latitude of 0 once, then a moving receiver") << "latitude" << 1e-9 << 1 << 0.0;
    QTest::newRow("30 s of pressure 0, then 101325 Pa") << "pressure" << 1e-2 << 6000 << 0.0;
    QTest::newRow("a spike of -3.4e38 at the start of a gyro") << "gyro" << 1e-5 << 1 << -3.4e38;
    // Lines that start with their real values.
    QTest::newRow("a moving receiver from its first fix") << "latitude" << 1e-9 << 0 << 0.0;
    QTest::newRow("a field swinging 40000 nT either side of zero") << "field" << 1e-2 << 0 << 0.0;
    QTest::newRow("gyro noise about zero") << "gyro" << 1e-5 << 0 << 0.0;
    QTest::newRow("a climb of 2 km") << "climb" << 1e-4 << 0 << 0.0;
}

// A line in single precision keeps every value to half its resolution, however it begins: a
// chunk of values is held in floats about its own middle where that holds each of them, else in
// doubles; only the chunks the far values lie in pay for them, and a line that starts with its
// real values keeps floats throughout. Its legend shows the mean and deviation of the values it
// was given, as a pass over them in extended precision gives them.
void TestPlot::singlePrecisionKeepsEveryValueToItsResolution()
{
    QFETCH(QString, kind);
    QFETCH(double, unit);
    QFETCH(int, leading);
    QFETCH(double, leadValue);
    constexpr int count = 12000;
    QList<double> given;
    for (int i = 0; i < count; ++i) {
        if (i < leading) {
            given.append(leadValue);
            continue;
        }
        const int k = i % 37;
        double y = 0.0;
        if (kind == "height")
            y = 150.124 + 0.001 * k;
        else if (kind == "half")
            y = 0.5159 + 0.0001 * k;
        else if (kind == "tiny")
            y = 0.0012 + 0.0001 * (k % 3);
        else if (kind == "latitude")   // 4 m/s north, a fix in 1e-9 degree
            y = std::round((55.7558123 + 1.8e-7 * i) * 1e9) * 1e-9 + 1e-9 * (k % 5);
        else if (kind == "pressure")
            y = 101325.12 + 0.02 * k;
        else if (kind == "field")
            y = -40000.0 * std::cos(0.001 * i) + 0.37 * k;
        else if (kind == "gyro")
            y = 0.01 * std::sin(1.7 * i) + 1e-5 * k;
        else if (kind == "climb")
            y = 150.25 + 0.1 * i + 0.0001 * k;
        given.append(y);
    }
    // The legend's figures by hand: the mean first, then the mean square of the distances from
    // it, in extended precision.
    long double sum = 0;
    for (double y : std::as_const(given))
        sum += y;
    const long double mean = sum / given.size();
    long double squares = 0;
    for (double y : std::as_const(given))
        squares += (y - mean) * (y - mean);
    const double exactMean = double(mean), exactStd = double(std::sqrt(squares / given.size()));
    // The full chunks the leading values and the first real one touch.
    const qsizetype chunks = count / PlotPoints::ChunkSize;
    const qsizetype touched = leading == 0 ? 0 : leading / PlotPoints::ChunkSize + 1;

    // Loaded whole (the viewer's way), and point by point with the statistics kept up to date.
    for (int mode : {2, 1}) {
        TrevantPlot plot;
        plot.setUpdateMode(mode);
        plot.setSinglePrecision(true);
        plot.addLine("a", Qt::red, true, 4);
        plot.setLineResolution(0, unit);
        for (int i = 0; i < given.size(); ++i)
            plot.addPoint(0, {0.005 * i, given[i]});
        if (mode == 2)
            plot.calculateExtremums();
        const PlotLine* line = plot.lines()[0];
        int off = 0;
        QString first;
        for (int i = 0; i < given.size(); ++i) {
            const double got = line->points.at(i).y();
            if (!(std::fabs(got - given[i]) <= unit * 0.5)) {
                if (off++ == 0)
                    first = QString("point %1: %2, not %3").arg(i).arg(got, 0, 'g', 17).arg(given[i], 0, 'g', 17);
            }
        }
        QVERIFY2(off == 0, qPrintable(QString("mode %1: %2 values off by more than half of %3; %4")
                                          .arg(mode).arg(off).arg(unit).arg(first)));
        const auto legend = [](double v) { return QString::number(v, 'f', 4); };
        QVERIFY2(std::fabs(line->mean - exactMean) <= 1e-12 * std::max(1.0, std::fabs(exactMean))
                     && std::fabs(line->std - exactStd) <= 1e-9 * std::max(1.0, exactStd),
                 qPrintable(QString("mode %1: mean %2 (%3), deviation %4 (%5); by hand %6 (%7), %8 (%9)")
                                .arg(mode).arg(line->mean, 0, 'g', 17).arg(legend(line->mean)).arg(line->std, 0, 'g', 17)
                                .arg(legend(line->std)).arg(exactMean, 0, 'g', 17).arg(legend(exactMean))
                                .arg(exactStd, 0, 'g', 17).arg(legend(exactStd))));
        // Floats wherever they hold the values: four bytes a value.
        QVERIFY2(line->points.chunksInDoubles() <= touched,
                 qPrintable(QString("%1 of %2 chunks in doubles").arg(line->points.chunksInDoubles()).arg(chunks)));
        QCOMPARE(line->points.chunksInFloats() + line->points.chunksInDoubles(), chunks);
    }
}

void TestPlot::updateModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("statisticsAtOnce");
    QTest::addColumn<bool>("rescaleAtOnce");
    QTest::addColumn<bool>("timer");
    QTest::newRow("0: statistics and rescale per point") << 0 << true << true << false;
    QTest::newRow("1: statistics per point, rescale by the timer") << 1 << true << false << true;
    QTest::newRow("2: nothing until the caller asks") << 2 << false << false << false;
}

void TestPlot::updateModes()
{
    QFETCH(int, mode);
    QFETCH(bool, statisticsAtOnce);
    QFETCH(bool, rescaleAtOnce);
    QFETCH(bool, timer);
    MappedPlot m;
    m.plot.setUpdateMode(mode);
    QCOMPARE(m.plot.isUpdateTimerActive(), timer);
    m.plot.addPoint(0, {2, 9});
    const PlotLine* line = m.plot.lines()[0];
    QCOMPARE(line->maxY, statisticsAtOnce ? 9.0 : 3.0);
    QCOMPARE(line->mean, statisticsAtOnce ? 13.0 / 3.0 : 2.0);
    QCOMPARE(m.plot.visibleMaxY(), rescaleAtOnce ? 9.0 : 3.0);
    if (timer)
        QTRY_COMPARE_WITH_TIMEOUT(m.plot.visibleMaxY(), 9.0, 1000);
    if (mode == 2) {
        m.plot.calculateExtremums();
        m.plot.updatePlot();
        QCOMPARE(line->maxY, 9.0);
        QCOMPARE(m.plot.visibleMaxY(), 9.0);
    }
    m.plot.setUpdateMode(0);
    QVERIFY(!m.plot.isUpdateTimerActive());
}

void TestPlot::populationStatistics()
{
    TrevantPlot plot;
    plot.addLine("a", Qt::blue, true, 4);
    const double ys[] = {2, 4, 4, 4, 5, 5, 7, 9};
    for (int i = 0; i < 8; ++i)
        plot.addPoint(0, {double(-i), ys[i]});
    const PlotLine* l = plot.lines()[0];
    QCOMPARE(l->mean, 5.0);
    QCOMPARE(l->std, 2.0);   // population, not sample, deviation
    QCOMPARE(l->minX, -7.0);
    QCOMPARE(l->maxX, 0.0);
    QCOMPARE(l->minY, 2.0);
    QCOMPARE(l->maxY, 9.0);

    // Equal large values: rounding must not give a NaN deviation.
    TrevantPlot flat;
    flat.addLine("b", Qt::blue, true, 4);
    for (int i = 0; i < 1000; ++i)
        flat.addPoint(0, {double(i), 123456.789});
    QVERIFY(std::isfinite(flat.lines()[0]->std));
    QVERIFY(flat.lines()[0]->std < 1e-2);
}

// A plot cleared for a new run keeps its lines (names, colours, visibility) and drops what their
// points gave: statistics, figures, labels.
void TestPlot::clearDataKeepsLinesAndClearsTheirStatistics()
{
    MappedPlot m;
    m.plot.addLine("b", Qt::red, false, 2);
    m.plot.addPoint(1, {0, 5});
    QTest::mousePress(&m.plot, Qt::LeftButton, {}, m.at(100, 100));
    QTest::mouseMove(&m.plot, m.at(300, 200));
    QTest::mouseRelease(&m.plot, Qt::LeftButton, {}, m.at(300, 200));
    m.plot.clearData();
    QCOMPARE(m.plot.lines().size(), 2);
    const PlotLine* a = m.plot.lines()[0];
    QVERIFY(a->points.isEmpty());
    QCOMPARE(a->name, QString("a"));
    QCOMPARE(a->mean, 0.0);
    QCOMPARE(a->maxY, 0.0);
    QVERIFY(!a->counted);
    QVERIFY(!m.plot.lines()[1]->visible);
    QCOMPARE(m.plot.zoomX(), 1.0);
    QCOMPARE(m.plot.panX(), 0.0);
    QCOMPARE(m.plot.visibleMinY(), 0.0);
    QCOMPARE(m.plot.visibleMaxY(), 0.0);
    QCOMPARE(m.plot.legend()->rowNames(), QStringList({"a"}));
    QVERIFY(m.plot.legend()->rows().constFirst().mean.isEmpty());
    m.plot.addPoint(0, {0, 4});
    QCOMPARE(a->mean, 4.0);
    QVERIFY(a->counted);
}

void TestPlot::clearLinesEmptiesMenuAndLegend()
{
    MappedPlot m;
    m.plot.setLegendVisible(true);
    QCOMPARE(m.plot.contextMenu()->actions().size(), 1);
    QVERIFY(m.plot.legend()->width() > 0);
    m.plot.clearLines();
    QVERIFY(m.plot.lines().isEmpty());
    QVERIFY(m.plot.contextMenu()->actions().isEmpty());
    QCOMPARE(m.plot.legend()->size(), QSize(0, 0));
    m.plot.addLine("c", Qt::green, true, 4);
    QCOMPARE(m.plot.contextMenu()->actions().constFirst()->data().toInt(), 0);
}

void TestPlot::pointForMissingLineIsIgnored()
{
    MappedPlot m;
    m.plot.addPoint(-1, {9, 9});
    m.plot.addPoint(1, {9, 9});
    m.plot.addPoint(1000, {9, 9});
    QCOMPARE(m.plot.lines().size(), 1);
    QCOMPARE(m.plot.lines()[0]->points.size(), 2);
    m.plot.calculateLineExtremums(5);
    QCOMPARE(m.plot.visibleMaxY(), 3.0);
}

void TestPlot::savedVisibilities()
{
    TrevantPlot plot;
    plot.addLine("a", Qt::blue, true, 4);
    plot.addLine("b", Qt::red, false, 4);
    plot.saveLinesVisibilities();
    plot.lines()[0]->visible = false;
    plot.lines()[1]->visible = true;
    plot.applySavedLinesVisibilities();
    QVERIFY(plot.lines()[0]->visible);
    QVERIFY(!plot.lines()[1]->visible);
    QVERIFY(plot.contextMenu()->actions()[0]->isChecked());
    QVERIFY(!plot.contextMenu()->actions()[1]->isChecked());

    // A saved list of another length changes nothing.
    plot.addLine("c", Qt::green, true, 4);
    plot.lines()[0]->visible = false;
    plot.applySavedLinesVisibilities();
    QVERIFY(!plot.lines()[0]->visible);
    QVERIFY(plot.lines()[2]->visible);
    plot.clearSavedLinesVisibilities();
    plot.applySavedLinesVisibilities();
    QVERIFY(!plot.lines()[0]->visible);
}

void TestPlot::menuTogglesLineRescalesAndClosesLegendRows()
{
    MappedPlot m;
    m.plot.addLine("b", Qt::red, true, 4);
    m.plot.addLine("c", Qt::green, true, 4);
    m.plot.addPoint(1, {0, 100});
    m.plot.addPoint(2, {0, -1});
    QCOMPARE(m.plot.visibleMaxY(), 100.0);
    QCOMPARE(m.plot.legend()->rowNames(), QStringList({"a", "b", "c"}));
    const double fullHeight = m.plot.legend()->fullSize().height();

    QAction* b = m.plot.contextMenu()->actions()[1];
    b->trigger();   // unchecks it
    QVERIFY(!m.plot.lines()[1]->visible);
    QCOMPARE(m.plot.visibleMaxY(), 3.0);
    QCOMPARE(m.plot.legend()->rowNames(), QStringList({"a", "c"}));
    QVERIFY(m.plot.legend()->fullSize().height() < fullHeight);

    // Hide "a" too, then show "b" again: rows follow the line order, not the order shown.
    m.plot.contextMenu()->actions()[0]->trigger();
    b->trigger();
    QCOMPARE(m.plot.legend()->rowNames(), QStringList({"b", "c"}));
    QCOMPARE(m.plot.visibleMinY(), -1.0);
    QCOMPARE(m.plot.visibleMaxY(), 100.0);
}

void TestPlot::degenerateSizesNeverDivideByZero_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("shown");
    QTest::newRow("never resized") << QSize() << false;
    QTest::newRow("zero width") << QSize(0, 500) << true;
    QTest::newRow("zero height") << QSize(500, 0) << true;
}

void TestPlot::degenerateSizesNeverDivideByZero()
{
    QFETCH(QSize, size);
    QFETCH(bool, shown);
    TrevantPlot plot;
    if (size.isValid())
        plot.resize(size);
    if (shown)
        plot.show();
    plot.setLegendVisible(true);
    plot.addLine("a", Qt::blue, true, 4);
    plot.addPoint(0, {0, 1});
    plot.addPoint(0, {1, 3});
    for (double v : {plot.visibleMinX(), plot.visibleMaxX(), plot.visibleMinY(), plot.visibleMaxY()})
        QVERIFY(std::isfinite(v));
    // Mouse on a plot without size: neither zoom nor pan may divide by it.
    QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseMove(&plot, QPoint(1, 1));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(1, 1));
    QVERIFY(std::isfinite(plot.zoomX()) && std::isfinite(plot.panX()));
    QImage image(QSize(50, 50), QImage::Format_ARGB32);
    plot.render(&image);   // paints without a size of its own
    QVERIFY(std::isfinite(plot.legend()->legendScale()));
}

void TestPlot::emptyPlotShowsRedTitleNearCentre()
{
    TrevantPlot plot;
    plot.resize(800, 600);
    plot.show();
    plot.setTitle("NO DATA");
    plot.addLine("a", Qt::blue, true, 4);
    const QImage img = plot.grab().toImage();
    const double s = plot.drawingScale();
    const QRect area(int(TrevantPlot::LeftMargin * s), int(TrevantPlot::TopMargin * s),
                     int(plot.plotArea().width() * s), int(plot.plotArea().height() * s));
    int red = 0, redNearCentre = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (!isRedish(img.pixel(x, y)))
                continue;
            ++red;
            if (std::abs(x - area.center().x()) < area.width() / 3 && std::abs(y - area.center().y()) < area.height() / 4)
                ++redNearCentre;
        }
    }
    QVERIFY2(redNearCentre > 50, qPrintable(QString::number(redNearCentre)));
    QCOMPARE(redNearCentre, red);

    // With a point to show there is no title.
    plot.addPoint(0, {0, 0});
    const QImage withData = plot.grab().toImage();
    int redAfter = 0;
    for (int y = 0; y < withData.height(); ++y)
        for (int x = 0; x < withData.width(); ++x)
            redAfter += isRedish(withData.pixel(x, y)) ? 1 : 0;
    QCOMPARE(redAfter, 0);
}

void TestPlot::linesAreDrawnInTheirColoursWhereTheirPointsAre()
{
    TrevantPlot plot;
    plot.resize(1000, 1000);
    plot.show();
    plot.addLine("red", Qt::red, true, 4);
    plot.addLine("blue", Qt::blue, true, 4);
    // Red along the top edge from left to right, blue a diagonal in the lower half.
    for (int i = 0; i <= 10; ++i) {
        plot.addPoint(0, {double(i), 10.0});
        plot.addPoint(1, {double(i), double(i) * 0.4});
    }
    const QImage img = plot.grab().toImage();
    auto at = [&](double x, double y) {
        return plot.mapToArea({x, y}) + QPointF(TrevantPlot::LeftMargin, TrevantPlot::TopMargin);
    };
    auto isBlue = [](QRgb c) { return qBlue(c) > 150 && qBlue(c) - std::max(qRed(c), qGreen(c)) > 80; };
    QVERIFY(colourNear(img, at(5.0, 10.0), 0));
    QVERIFY(colourNear(img, at(5.0, 2.0), 2));
    QVERIFY(colourNear(img, at(2.5, 1.0), 2));
    QVERIFY(!colourNear(img, at(5.0, 6.0), 0) && !colourNear(img, at(5.0, 6.0), 2));

    // A hidden line is not drawn.
    plot.contextMenu()->actions()[1]->trigger();
    const QImage hidden = plot.grab().toImage();
    int blue = 0;
    for (int y = 0; y < hidden.height(); ++y)
        for (int x = 0; x < hidden.width(); ++x)
            blue += isBlue(hidden.pixel(x, y)) ? 1 : 0;
    QCOMPARE(blue, 0);
}

void TestPlot::denseLineCoversTheSamePixelsAsItsSegments_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("ratio");   // device pixels a pixel of the widget (a scaled screen)
    // At 600 x 400 the area is 548 x 348 pixels from (48, 4); at 2000 x 1000, 1870 x 870 from
    // (120, 10).
    const QSize small(600, 400);
    QTest::newRow("noisy wave with bursts") << "wave" << small << 50000 << 1.0;
    QTest::newRow("a gap of many columns") << "gap" << small << 50000 << 1.0;
    QTest::newRow("X running back and forth") << "unsorted" << small << 50000 << 1.0;
    QTest::newRow("steps between columns") << "steps" << small << 50000 << 1.0;
    QTest::newRow("a sliding window drawn as it fills, NaN among the points") << "window" << small << 50000 << 1.0;
    QTest::newRow("two points a column") << "random" << small << 1100 << 1.0;
    QTest::newRow("five points a column") << "random" << small << 2740 << 1.0;
    // X 0 .. 199999 over 1870 pixels: the last point lies on the area's right edge.
    QTest::newRow("a spike at the last of 200 k points") << "spike" << QSize(2000, 1000) << 200000 << 1.0;
    // Areas that start and end inside a pixel: at 1366 x 768 the area runs from (92.16, 7.68)
    // to (1358.32, 675.84), at 1024 x 768 from (92.16, 7.68) to (1016.32, 675.84), at 1100 x 700
    // from (84, 7) to (1015.7, 616); the newest point lies in the last, partly covered, column.
    QTest::newRow("a spike at the last of 200 k points, 1366 x 768") << "spike" << QSize(1366, 768) << 200000 << 1.0;
    QTest::newRow("a spike at the last of 20 k points, 1366 x 768") << "spike" << QSize(1366, 768) << 20000 << 1.0;
    QTest::newRow("a spike at the last of 20 k points, 1024 x 768") << "spike" << QSize(1024, 768) << 20000 << 1.0;
    QTest::newRow("a spike at the last of 200 k points, 1100 x 700") << "spike" << QSize(1100, 700) << 200000 << 1.0;
    QTest::newRow("a dip at the last of 20 k points, 1366 x 768") << "dip" << QSize(1366, 768) << 20000 << 1.0;
    QTest::newRow("noisy wave with bursts, 1366 x 768") << "wave" << QSize(1366, 768) << 50000 << 1.0;
    QTest::newRow("five points a column, 1024 x 768") << "random" << QSize(1024, 768) << 4700 << 1.0;
    // Scaled screens: the columns are the device's pixels. At 1366 x 768 and 1.25 the area runs
    // from (115.2, 9.6) to (1697.9, 844.8) device pixels.
    QTest::newRow("a spike at the last of 20 k points, 1366 x 768 at 1.25") << "spike" << QSize(1366, 768) << 20000 << 1.25;
    QTest::newRow("a dip at the last of 20 k points, 1366 x 768 at 1.5") << "dip" << QSize(1366, 768) << 20000 << 1.5;
    QTest::newRow("a spike at the last of 20 k points, 1024 x 768 at 2") << "spike" << QSize(1024, 768) << 20000 << 2.0;
    QTest::newRow("noisy wave with bursts, 1366 x 768 at 1.25") << "wave" << QSize(1366, 768) << 50000 << 1.25;
    QTest::newRow("steps between columns, 600 x 400 at 1.5") << "steps" << small << 50000 << 1.5;
    QTest::newRow("a gap of many columns, 600 x 400 at 2") << "gap" << small << 50000 << 2.0;
    QTest::newRow("a sliding window drawn as it fills, 600 x 400 at 1.25") << "window" << small << 50000 << 1.25;
    QTest::newRow("five points a column, 1024 x 768 at 1.5") << "random" << QSize(1024, 768) << 9400 << 1.5;
}

namespace {

// The points of a dense line of `shape`, fed to `plot` (a sliding window drawn as it fills for
// "window"); the points the line holds at the end.
QList<QPointF> feedDenseLine(TrevantPlot& plot, const QString& shape, int n, double ratio)
{
    plot.setUpdateMode(2);
    plot.addLine("dense", Qt::red, true, 4);
    if (shape == "window") {
        // The live plot's way: a point limit, statistics per point, drawings in between.
        plot.setUpdateMode(1);
        plot.setMaxPointCount(30000);
    }
    QList<QPointF> pts;
    quint32 seed = 12345;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
        double x = i, y = std::sin(i * 0.0007) * 10 + noise * (i % 5000 < 100 ? 20.0 : 1.0);
        if (shape == "gap" && i >= n / 2)
            x = i + 3.0 * n;   // nothing in the middle of the area
        if (shape == "unsorted")
            x = (i * 7919) % n;
        if (shape == "steps")
            y = (i / 200) % 2 ? 8.0 : -8.0;
        if (shape == "window" && i % 997 == 0)
            y = std::numeric_limits<double>::quiet_NaN();
        if (shape == "random")
            y = noise * 20.0;
        if (shape == "spike" || shape == "dip")
            y = i == n - 1 ? (shape == "dip" ? -30.0 : 30.0) : std::sin(i * 0.0001) + noise;
        pts.append({x, y});
        plot.addPoint(0, pts.last());
        if (shape == "window" && i % 4000 == 3999) {
            plot.updatePlot();
            picture(plot, ratio);
        }
    }
    if (shape == "window")
        pts = plot.lines()[0]->points.toList();
    plot.calculateExtremums();
    plot.updatePlot();
    return pts;
}

// What the picture of a dense line of `pts` in red on `plot`, at `ratio` device pixels a pixel,
// shows against its segments; one message per fault, empty when none.
//
// A line with more points than columns is drawn from its envelope: each pixel column must cover
// the rows that drawing every segment covers, exactly. A segment covers in a column the rows that
// a band half a pixel above and below its part inside the column overlaps; the rows painted in
// the line's colour are read from the picture. Segments that pass over whole columns are drawn
// as antialiased lines: the columns they pass are compared as antialiasing allows. The columns
// and rows are those of the picture, the device's pixels: every pixel the plot area touches,
// also the edge pixels an area that starts or ends inside a pixel covers in part. `newest`: the
// newest point must be drawn, inside the area.
QStringList denseLineFaults(TrevantPlot& plot, const QList<QPointF>& pts, double ratio, bool newest, bool mostExact)
{
    QStringList faults;
    const QImage image = picture(plot, ratio).convertToFormat(QImage::Format_ARGB32);

    // The area on the picture, and the pixels it touches: columns and rows count from the pixel
    // that holds its corner. An edge within a billionth of a pixel of a pixel boundary lies on it.
    const auto onBoundary = [](double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; };
    const double s = plot.drawingScale() * ratio;
    const QPointF areaCorner(onBoundary(TrevantPlot::LeftMargin * plot.drawingScale() * ratio),
                             onBoundary(TrevantPlot::TopMargin * plot.drawingScale() * ratio));
    const QPoint corner(int(std::floor(areaCorner.x())), int(std::floor(areaCorner.y())));
    const double right = onBoundary(areaCorner.x() + plot.plotArea().width() * s) - corner.x();
    const int columns = int(std::ceil(right));
    const int rows = int(std::ceil(onBoundary(areaCorner.y() + plot.plotArea().height() * s))) - corner.y();
    if (columns >= pts.size())
        return {QString("%1 columns for %2 points: not a dense line").arg(columns).arg(pts.size())};

    // Every segment between consecutive finite points, column by column.
    QList<int> top(columns, INT_MAX), bottom(columns, INT_MIN);
    QList<bool> passedOver(columns, false);
    QList<QPointF> finite;
    for (const QPointF& d : std::as_const(pts)) {
        if (std::isfinite(d.y()))
            finite.append(plot.mapToArea(d) * s + areaCorner - QPointF(corner));
    }
    auto cover = [&](int k, double y0, double y1) {
        if (k < 0 || k >= columns)
            return;
        const double lo = std::min(y0, y1) - 0.5, hi = std::max(y0, y1) + 0.5;
        // Rows r with (r, r + 1) inside the band's reach.
        top[k] = std::min(top[k], std::max(0, int(std::floor(lo))));
        bottom[k] = std::max(bottom[k], std::min(rows - 1, int(std::ceil(hi)) - 1));
    };
    for (qsizetype i = 1; i < finite.size(); ++i) {
        QPointF a = finite[i - 1], b = finite[i];
        if (a.x() > b.x())
            std::swap(a, b);
        const int first = int(std::floor(a.x())), last = int(std::floor(b.x()));
        if (last - first >= 2) {
            for (int k = std::max(0, first - 1); k <= std::min(columns - 1, last + 1); ++k)
                passedOver[k] = true;
        }
        for (int k = std::max(first, -1); k <= std::min(last, columns); ++k) {
            auto yAt = [&](double x) { return b.x() == a.x() ? a.y() : a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()); };
            const double x0 = std::max(a.x(), double(k)), x1 = std::min(b.x(), double(k + 1));
            cover(k, yAt(x0), yAt(x1));
        }
    }

    // The rows painted in the line's own colour, and those in a colour close to it.
    auto isLine = [](QRgb c) { return (c & 0xFFFFFF) == 0xFF0000; };
    auto isReddish = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 150 && qBlue(c) < 150; };
    int exact = 0;
    for (int k = 0; k < columns; ++k) {
        QList<int> painted, reddish;
        for (int r = 0; r < rows; ++r) {
            const QRgb c = image.pixel(corner.x() + k, corner.y() + r);
            if (isLine(c))
                painted.append(r);
            if (isReddish(c))
                reddish.append(r);
        }
        const bool covered = bottom[k] >= top[k];
        const QString where = QString("column %1: segments %2..%3, drawn %4..%5 (%6 rows)")
                                  .arg(k).arg(covered ? top[k] : -1).arg(covered ? bottom[k] : -1)
                                  .arg(painted.isEmpty() ? -1 : painted.constFirst())
                                  .arg(painted.isEmpty() ? -1 : painted.constLast()).arg(painted.size());
        if (!passedOver[k]) {
            ++exact;
            if (!covered) {
                if (!painted.isEmpty())
                    faults << where;
                continue;
            }
            if (painted.isEmpty() || painted.constFirst() != top[k] || painted.constLast() != bottom[k]
                || painted.size() != bottom[k] - top[k] + 1)
                faults << where;
            continue;
        }
        // Antialiased: within two rows and a column either side.
        if (covered) {
            int lo = INT_MAX, hi = -1;
            for (int m = std::max(0, k - 1); m <= std::min(columns - 1, k + 1); ++m) {
                for (int r = 0; r < rows; ++r) {
                    if (isReddish(image.pixel(corner.x() + m, corner.y() + r))) {
                        lo = std::min(lo, r);
                        hi = std::max(hi, r);
                    }
                }
            }
            if (!(hi >= 0 && lo <= top[k] + 2 && hi >= bottom[k] - 2))
                faults << where;
        }
        if (!reddish.isEmpty()) {
            int lo = INT_MAX, hi = -1;
            for (int m = std::max(0, k - 1); m <= std::min(columns - 1, k + 1); ++m) {
                if (bottom[m] >= top[m]) {
                    lo = std::min(lo, top[m]);
                    hi = std::max(hi, bottom[m]);
                }
            }
            if (!(hi >= 0 && reddish.constFirst() >= lo - 2 && reddish.constLast() <= hi + 2))
                faults << where;
        }
    }
    if (mostExact && exact <= columns / 5)
        faults << QString("only %1 of %2 columns compared exactly").arg(exact).arg(columns);
    // The newest point is drawn: its column, inside the area, reaches its row.
    if (newest) {
        // On the area's right edge it is drawn in the last column.
        const QPointF last = finite.constLast();
        const int k = std::min(columns - 1, int(std::floor(last.x())));
        const int row = std::clamp(int(std::floor(last.y())), 0, rows - 1);
        if (last.x() < 0 || last.x() > right + 1e-6)
            faults << QString("the newest point at (%1, %2) lies outside the area, which ends at %3").arg(last.x()).arg(last.y()).arg(right);
        else if (!isLine(image.pixel(corner.x() + k, corner.y() + row)))
            faults << QString("the newest point at (%1, %2) is not drawn").arg(last.x()).arg(last.y());
    }
    // Nothing of the line outside the pixels the area touches.
    for (int y = 0; y < image.height(); ++y) {
        for (int x : {corner.x() - 1, corner.x() + columns}) {
            if (x >= 0 && x < image.width() && isReddish(image.pixel(x, y)))
                faults << QString("line ink outside the area at (%1, %2)").arg(x).arg(y);
        }
    }
    return faults;
}

} // namespace

void TestPlot::denseLineCoversTheSamePixelsAsItsSegments()
{
    QFETCH(QString, shape);
    QFETCH(QSize, size);
    QFETCH(int, count);
    QFETCH(double, ratio);
    TrevantPlot plot;
    plot.resize(size);
    plot.show();
    const QList<QPointF> pts = feedDenseLine(plot, shape, count, ratio);
    const QStringList faults = denseLineFaults(plot, pts, ratio, shape == "spike" || shape == "dip", shape != "unsorted");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join('\n')));
}

// At every window width, on screens of 1.25, 1.5 and 2 device pixels a pixel, the newest point
// of a dense line is drawn inside the plot area and each column covers what the segments cover.
// Sampled widths here (every 23rd from 600 to 1400, each with a height drawn at random); every
// width with KALVERO_FULL_SWEEP set (minutes under the sanitizers).
void TestPlot::newestPointInsideTheAreaAtEveryWidthAndRatio_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("fromWidth");
    QTest::addColumn<int>("toWidth");
    for (double ratio : {1.25, 1.5, 2.0}) {
        for (int from = 600; from < 1400; from += 200) {
            const int to = from + 200 == 1400 ? 1400 : from + 199;
            QTest::addRow("%g, widths %d to %d", ratio, from, to) << ratio << from << to;
        }
    }
}

void TestPlot::newestPointInsideTheAreaAtEveryWidthAndRatio()
{
    QFETCH(double, ratio);
    QFETCH(int, fromWidth);
    QFETCH(int, toWidth);
    const int step = qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP") ? 1 : 23;
    int sizes = 0;
    for (int width = fromWidth; width <= toWidth; ++width) {
        if ((width - 600) % step != 0)
            continue;
        const quint32 seed = quint32(width) * 2654435761u;
        const int height = 400 + int((seed >> 8) % 500u);
        TrevantPlot plot;
        plot.resize(width, height);
        plot.show();
        // Twice as many points as the widest area has device columns.
        const QList<QPointF> pts = feedDenseLine(plot, width % 2 ? "dip" : "spike", int(2 * 1400 * ratio), ratio);
        const QStringList faults = denseLineFaults(plot, pts, ratio, true, true);
        QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 x %2 at %3: ").arg(width).arg(height).arg(ratio)
                                              + faults.mid(0, 5).join('\n')));
        ++sizes;
    }
    QVERIFY(sizes >= 8);
}

void TestPlot::slidingOrPannedLinePaintsWhatAFreshPlotPaints_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("count");       // points a line keeps
    QTest::addColumn<int>("slides");      // points added one by one, a paint after each
    // Right-drag moves in pixels (a drag, not a click), a paint after each; 0: a left drag that
    // zooms into the middle of the area.
    QTest::addColumn<QList<int>>("pans");
    QTest::addColumn<QSize>("size");
    const QSize usual(900, 600);
    // At 900 x 600 the area is 826 x 548 pixels.
    QTest::newRow("noise, 60 points a column, slid one point at a time") << "noise" << 50000 << 40 << QList<int>{} << usual;
    QTest::newRow("noise, 3 points a column, slid") << "noise" << 2500 << 40 << QList<int>{} << usual;
    QTest::newRow("steps: the extremes leave the columns") << "steps" << 20000 << 60 << QList<int>{} << usual;
    QTest::newRow("plateaus of repeated values") << "plateaus" << 20000 << 60 << QList<int>{} << usual;
    QTest::newRow("NaN among the points, slid") << "nan" << 30000 << 40 << QList<int>{} << usual;
    QTest::newRow("a spike that slides out") << "spike" << 20000 << 30 << QList<int>{} << usual;
    QTest::newRow("slid by bursts of points") << "bursts" << 20000 << 30 << QList<int>{} << usual;
    QTest::newRow("panned by whole and part pixels") << "noise" << 50000 << 0 << QList<int>{7, -9, 6, 40, -41} << usual;
    QTest::newRow("panned, then slid") << "steps" << 20000 << 20 << QList<int>{13, -6} << usual;
    // A left drag of (0, 0) first zooms into a part of the area (some columns then hold no point).
    QTest::newRow("zoomed in, panned and slid") << "noise" << 50000 << 20 << QList<int>{0, 9, -17} << usual;
    QTest::newRow("zoomed in on few points a column, slid") << "noise" << 2500 << 20 << QList<int>{0} << usual;
    // At 1366 x 768 the area starts and ends inside a pixel (from 92.16 to 1358.32).
    QTest::newRow("1366 x 768: noise, 60 points a column, slid") << "noise" << 70000 << 30 << QList<int>{} << QSize(1366, 768);
    QTest::newRow("1366 x 768: panned, then slid") << "steps" << 20000 << 20 << QList<int>{13, -6} << QSize(1366, 768);
}

// The drawing of a line whose window slides, or whose view is panned, takes over what it can
// from its last drawing; whatever it takes over, it must paint what a plot that draws the same
// points afresh at the same mapping paints, pixel for pixel.
void TestPlot::slidingOrPannedLinePaintsWhatAFreshPlotPaints()
{
    QFETCH(QString, shape);
    QFETCH(int, count);
    QFETCH(int, slides);
    QFETCH(QList<int>, pans);
    QFETCH(QSize, size);
    quint32 seed = 777;
    qint64 n = 0;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
        const double x = double(n) * 0.01;
        double y = std::sin(double(n) * 0.0011) * 5.0 + noise;
        if (shape == "steps")
            y = (n / 150) % 2 ? 3.0 : -3.0;
        if (shape == "plateaus")
            y = std::round(noise * 4.0);
        if (shape == "nan" && n % 211 < 3)
            y = std::numeric_limits<double>::quiet_NaN();
        if (shape == "spike" && n == count / 3)
            y = 1e4;
        ++n;
        return QPointF(x, y);
    };

    TrevantPlot live;
    live.resize(size);
    live.show();
    live.setLegendVisible(false);
    MenuCloser liveMenu(live.contextMenu());
    live.setUpdateMode(2);
    live.setMaxPointCount(count);
    live.addLine("line", Qt::red, true, 1);
    for (int i = 0; i < count; ++i)
        live.addPoint(0, next());
    live.calculateExtremums();
    live.updatePlot();
    live.grab();
    live.setUpdateMode(1);
    auto panBy = [](TrevantPlot& plot, const QList<int>& moves, bool paint) {
        const QPoint from(450, 300);
        for (int dx : moves) {
            if (dx == 0) {
                QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(300, 150));
                QTest::mouseMove(&plot, QPoint(520, 420));
                QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(520, 420));
                if (paint)
                    plot.grab();
                continue;
            }
            QTest::mousePress(&plot, Qt::RightButton, {}, from);
            QTest::mouseMove(&plot, from + QPoint(dx, 0));
            QTest::mouseRelease(&plot, Qt::RightButton, {}, from + QPoint(dx, 0));
            if (paint)
                plot.grab();
        }
    };
    panBy(live, pans, true);
    for (int k = 0; k < slides; ++k) {
        const int burst = shape == "bursts" ? 1 + k % 5 * 7 : 1;
        for (int b = 0; b < burst; ++b)
            live.addPoint(0, next());
        live.updatePlot();
        live.grab();
    }
    const QImage drawn = live.grab().toImage();

    TrevantPlot fresh;
    fresh.resize(size);
    fresh.show();
    fresh.setLegendVisible(false);
    fresh.setUpdateMode(2);
    fresh.addLine("line", Qt::red, true, 1);
    for (const QPointF& p : live.lines()[0]->points)
        fresh.addPoint(0, p);
    fresh.calculateExtremums();
    fresh.updatePlot();
    // The same pans, drawn once at the end.
    MenuCloser freshMenu(fresh.contextMenu());
    panBy(fresh, pans, false);
    QCOMPARE(liveMenu.opened + freshMenu.opened, 0);
    QCOMPARE(fresh.panX(), live.panX());
    QCOMPARE(fresh.zoomX(), live.zoomX());
    QCOMPARE(live.zoomX() > 1.5, pans.contains(0));
    QVERIFY(fresh.mapToArea({1, 1}) == live.mapToArea({1, 1}));
    const QImage expected = fresh.grab().toImage();
    QCOMPARE(drawn.size(), expected.size());
    int differing = 0;
    QPoint firstDiffering;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                firstDiffering = QPoint(x, y);
        }
    }
    QVERIFY2(differing == 0, qPrintable(QString("%1 pixels differ, the first at (%2, %3)")
                                            .arg(differing).arg(firstDiffering.x()).arg(firstDiffering.y())));
}

void TestPlot::markersHaveTheirRadiusInScreenPixels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("ratio");
    QTest::newRow("small") << QSize(300, 300) << 1.0;
    QTest::newRow("large") << QSize(1200, 900) << 1.0;
    // A screen of two device pixels a pixel: the radius is the screen's 4 pixels, 8 of the device.
    QTest::newRow("small, at 2") << QSize(300, 300) << 2.0;
    QTest::newRow("large, at 1.5") << QSize(1200, 900) << 1.5;
}

void TestPlot::markersHaveTheirRadiusInScreenPixels()
{
    QFETCH(QSize, size);
    QFETCH(double, ratio);
    TrevantPlot plot;
    plot.resize(size);
    plot.show();
    plot.setDrawStyle(1);
    plot.addLine("m", Qt::red, true, 4);
    plot.addPoint(0, {1, 1});
    const QImage img = picture(plot, ratio);
    const QPointF c = (plot.mapToArea({1, 1}) + QPointF(TrevantPlot::LeftMargin, TrevantPlot::TopMargin))
        * plot.drawingScale() * ratio;
    int left = int(c.x()), right = int(c.x());
    while (left > 0 && isRedish(img.pixel(left - 1, int(c.y()))))
        --left;
    while (right < img.width() - 1 && isRedish(img.pixel(right + 1, int(c.y()))))
        ++right;
    const int filled = right - left + 1;
    // Inside the black rim of 2 x 4 screen pixels.
    QVERIFY2(filled >= 5 * ratio && filled <= 8 * ratio, qPrintable(QString::number(filled)));

    plot.setDrawStyle(0);
    plot.update();
    const QImage noMarkers = picture(plot, ratio);
    QVERIFY(!isRedish(noMarkers.pixel(int(c.x()) + 2, int(c.y()))));
}

void TestPlot::markersOnOnePixelAreDrawnOnce()
{
    // Markers (draw style 1) at (0, 0) and (10, 10) in data units; the plot spans (0, 0) to
    // (10, 10), so the two lie at opposite corners of the area.
    TrevantPlot plot;
    plot.resize(400, 400);
    plot.show();
    plot.setDrawStyle(1);
    plot.addLine("m", Qt::red, true, 4);
    plot.addPoint(0, {10, 10});
    for (int i = 0; i < 500; ++i)
        plot.addPoint(0, {0, 0});
    plot.addPoint(0, {10, 10});
    plot.addPoint(0, {0, 0});
    plot.grab();
    const double s = plot.drawingScale();
    auto screen = [&](double x, double y) { return plot.mapToArea({x, y}) * s; };
    const QList<QPointF> drawn = plot.drawnMarkers(0);
    // One marker per pixel, the one drawn last there, in the order of the points: (10, 10),
    // then (0, 0) on top.
    QCOMPARE(drawn.size(), 2);
    QVERIFY2(near(drawn[0], screen(10, 10), 1.0), qPrintable(QString("%1 %2").arg(drawn[0].x()).arg(drawn[0].y())));
    QVERIFY2(near(drawn[1], screen(0, 0), 1.0), qPrintable(QString("%1 %2").arg(drawn[1].x()).arg(drawn[1].y())));
}

void TestPlot::siftedMarkersDrawWhatEveryMarkerDraws_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("appendAfterPaint");
    QTest::newRow("a cloud of 4000") << 4000 << false;
    QTest::newRow("300 more after the first paint, the mapping kept") << 4000 << true;
}

// Markers left out because a later marker covers them, or lies on their pixel, change nothing
// that shows: the picture equals every marker drawn, in order, as an ellipse of its radius.
void TestPlot::siftedMarkersDrawWhatEveryMarkerDraws()
{
    QFETCH(int, count);
    QFETCH(bool, appendAfterPaint);
    TrevantPlot plot;
    plot.resize(500, 400);
    plot.show();
    plot.setDrawStyle(1);
    plot.addLine("red", Qt::red, true, 4);
    plot.addLine("cyan", Qt::cyan, true, 4);
    plot.addLine("frame", Qt::blue, true, 4);
    quint32 seed = 77;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    QList<QPointF> pts[2];
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            for (int l = 0; l < 2; ++l) {
                // Denser towards the middle, on a grid of 0.01.
                const QPointF p(std::round((next() + next() + next()) * 100) / 100, std::round((next() + next()) * 100) / 100);
                pts[l].append(p);
                plot.addPoint(l, p);
            }
        }
    };
    // The frame line's two points hold the extremes, so that the mapping stays when points are
    // appended and when the other lines are hidden.
    plot.addPoint(2, {-0.1, -0.1});
    plot.addPoint(2, {3.1, 2.1});
    add(count);
    if (appendAfterPaint) {
        plot.grab();
        add(300);
    }
    const QImage drawn = plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    // The same picture without the two lines, then every one of their markers drawn by hand.
    plot.contextMenu()->actions()[0]->trigger();
    plot.contextMenu()->actions()[1]->trigger();
    QImage reference = plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const double s = plot.drawingScale();
    {
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setClipRect(QRectF(TrevantPlot::LeftMargin * s, TrevantPlot::TopMargin * s, plot.plotArea().width() * s,
                             plot.plotArea().height() * s));
        p.setPen(Qt::black);
        const QColor colours[2] = {Qt::red, Qt::cyan};
        for (int l = 0; l < 2; ++l) {
            p.setBrush(colours[l]);
            for (const QPointF& d : pts[l]) {
                const QPointF c = (plot.mapToArea(d) + QPointF(TrevantPlot::LeftMargin, TrevantPlot::TopMargin)) * s;
                p.drawEllipse(QRectF(c.x() - 4, c.y() - 4, 8, 8));
            }
        }
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = reference.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            differing += d > 96 ? 1 : 0;
            inked += (qRed(b) > 200 && qGreen(b) < 80) || (qGreen(b) > 200 && qRed(b) < 80) ? 1 : 0;
        }
    }
    // Edges drawn over other edges blend a little differently; nothing else may differ.
    QVERIFY2(inked > 5000, qPrintable(QString::number(inked)));
    QVERIFY2(differing < inked / 200, qPrintable(QString("%1 of %2 pixels differ").arg(differing).arg(inked)));
}

void TestPlot::nonFinitePointsAreNeitherDrawnNorCounted_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("a few points") << 40;
    QTest::newRow("more points than columns") << 20000;
}

void TestPlot::nonFinitePointsAreNeitherDrawnNorCounted()
{
    QFETCH(int, points);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TrevantPlot plot;
    plot.resize(600, 400);
    plot.show();
    plot.setUpdateMode(0);
    plot.setXQuarterLabels(true);
    plot.addLine("damaged", Qt::red, true, 4);
    plot.addLine("sound", Qt::blue, true, 4);
    // Red: a rising line from (0, 0) to (10, 10) with a NaN, +inf and -inf in Y, an infinite X
    // and a NaN X among its points; blue: flat at 5.
    for (int i = 0; i < points; ++i) {
        const double x = 10.0 * i / (points - 1);
        double y = x;
        if (i == points / 5)
            y = nan;
        if (i == points / 4)
            y = inf;
        if (i == points / 3)
            y = -inf;
        plot.addPoint(0, {x, y});
        plot.addPoint(1, {x, 5.0});
    }
    plot.addPoint(0, {inf, 3.0});
    plot.addPoint(0, {nan, 3.0});
    plot.updatePlot();
    const PlotLine* damaged = plot.lines()[0];
    QCOMPARE(damaged->minX, 0.0);
    QCOMPARE(damaged->maxX, 10.0);
    QCOMPARE(damaged->minY, 0.0);
    QCOMPARE(damaged->maxY, 10.0);
    QVERIFY(std::isfinite(damaged->mean) && std::isfinite(damaged->std));
    QCOMPARE(plot.visibleMinY(), 0.0);
    QCOMPARE(plot.visibleMaxY(), 10.0);
    QCOMPARE(plot.visibleMaxX(), 10.0);
    QCOMPARE(plot.visiblePointCount(), 2 * points - 3);
    for (const QString& label : plot.yLabels() + plot.xLabels())
        QVERIFY2(!label.contains("inf") && !label.contains("nan"), qPrintable(label));

    // Both lines are drawn where their finite points are.
    const QImage img = plot.grab().toImage();
    auto at = [&](double x, double y) {
        return (plot.mapToArea({x, y}) + QPointF(TrevantPlot::LeftMargin, TrevantPlot::TopMargin)) * plot.drawingScale();
    };
    QVERIFY(colourNear(img, at(1.0, 1.0), 0));
    QVERIFY(colourNear(img, at(8.0, 8.0), 0));
    QVERIFY(colourNear(img, at(1.0, 5.0), 2));
    QVERIFY(colourNear(img, at(8.0, 5.0), 2));
}

namespace {

// Zooms `plot` by left drags, as a user does, until the data rectangle `target` fills most of
// the area: each drag selects the target's part of the area (at least a few units each way,
// around its middle).
void zoomInto(TrevantPlot& plot, const QRectF& target)
{
    const double s = plot.drawingScale();
    auto widget = [&](QPointF area) {
        return QPoint(int(std::lround((area.x() + TrevantPlot::LeftMargin) * s)),
                      int(std::lround((area.y() + TrevantPlot::TopMargin) * s)));
    };
    for (int step = 0; step < 12; ++step) {
        const QRectF area = plot.plotArea();
        const QRectF sel = QRectF(plot.mapToArea(target.topLeft()), plot.mapToArea(target.bottomRight())).normalized();
        if (sel.width() >= area.width() * 0.4 && sel.height() >= area.height() * 0.4)
            return;
        const QPointF c = sel.center();
        const double hw = std::clamp(sel.width() / 2, 3.0, area.width() / 2 - 1);
        const double hh = std::clamp(sel.height() / 2, 3.0, area.height() / 2 - 1);
        const QPointF from(std::clamp(c.x() - hw, 0.0, area.width() - 2 * hw), std::clamp(c.y() - hh, 0.0, area.height() - 2 * hh));
        QTest::mousePress(&plot, Qt::LeftButton, {}, widget(from));
        QTest::mouseMove(&plot, widget(from + QPointF(hw, hh)));
        QTest::mouseMove(&plot, widget(from + QPointF(2 * hw, 2 * hh)));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, widget(from + QPointF(2 * hw, 2 * hh)));
    }
}

// What the picture of a line of `pts` in red on `plot` shows against its segments, column by
// column of device pixels: every pixel of the line's colour lies within a pixel and a half of a
// segment that crosses its column (each segment worked out here from its two points, however
// far outside they lie), and every column a segment crosses inside the area holds some of the
// line. One message per fault.
QStringList segmentFaults(TrevantPlot& plot, const QList<QPointF>& pts, double ratio, double markerRadius = 0.0)
{
    QStringList faults;
    const QImage image = picture(plot, ratio).convertToFormat(QImage::Format_ARGB32);
    const auto onBoundary = [](double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; };
    const double s = plot.drawingScale() * ratio;
    const QPointF areaCorner(onBoundary(TrevantPlot::LeftMargin * plot.drawingScale() * ratio),
                             onBoundary(TrevantPlot::TopMargin * plot.drawingScale() * ratio));
    const QPoint corner(int(std::floor(areaCorner.x())), int(std::floor(areaCorner.y())));
    const int columns = int(std::ceil(onBoundary(areaCorner.x() + plot.plotArea().width() * s))) - corner.x();
    const int rows = int(std::ceil(onBoundary(areaCorner.y() + plot.plotArea().height() * s))) - corner.y();
    QList<QPointF> device;
    for (const QPointF& d : pts)
        device.append(plot.mapToArea(d) * s + areaCorner - QPointF(corner));
    // Rows each column's segments pass through, from the exact line (no rounding, no clamp).
    QList<double> low(columns, std::numeric_limits<double>::infinity()), high(columns, -std::numeric_limits<double>::infinity());
    for (qsizetype i = 1; i < device.size(); ++i) {
        QPointF a = device[i - 1], b = device[i];
        if (a.x() > b.x())
            std::swap(a, b);
        const double from = std::max(a.x(), 0.0), to = std::min(b.x(), double(columns));
        for (int k = int(std::floor(from)); k < to && k < columns; ++k) {
            const double x0 = std::max(from, double(k)), x1 = std::min(to, double(k + 1));
            auto yAt = [&](double x) { return b.x() == a.x() ? a.y() : a.y() + (b.y() - a.y()) * ((x - a.x()) / (b.x() - a.x())); };
            low[k] = std::min({low[k], yAt(x0), yAt(x1)});
            high[k] = std::max({high[k], yAt(x0), yAt(x1)});
        }
    }
    auto isReddish = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 150 && qBlue(c) < 150; };
    // Pixels a marker (of `markerRadius` screen pixels, with its rim) may cover are the markers'.
    const double reach = markerRadius > 0.0 ? (markerRadius + 2.0) * ratio : -1.0;
    auto underMarker = [&](double px, double py) {
        return std::any_of(device.cbegin(), device.cend(), [&](const QPointF& m) {
            return std::fabs(px - m.x()) <= reach && std::fabs(py - m.y()) <= reach;
        });
    };
    int crossed = 0;
    for (int k = 0; k < columns; ++k) {
        int count = 0;
        if (reach > 0.0 && underMarker(k + 0.5, (std::clamp(low[k], 0.0, double(rows)) + std::clamp(high[k], 0.0, double(rows))) / 2))
            continue;
        for (int r = 0; r < rows; ++r) {
            if (!isReddish(image.pixel(corner.x() + k, corner.y() + r)) || (reach > 0.0 && underMarker(k + 0.5, r + 0.5)))
                continue;
            ++count;
            if (!(r + 1 >= low[k] - 1.5 && r <= high[k] + 1.5) && faults.size() < 8)
                faults << QString("column %1, row %2: line ink where its segments pass rows %3..%4")
                              .arg(k).arg(r).arg(low[k], 0, 'f', 1).arg(high[k], 0, 'f', 1);
        }
        // A segment through the column, away from the area's edges: some of it is drawn.
        if (high[k] >= 2 && low[k] <= rows - 3 && k > 0 && k < columns - 1) {
            ++crossed;
            if (count == 0 && faults.size() < 8)
                faults << QString("column %1: segments pass rows %2..%3, nothing drawn").arg(k).arg(low[k], 0, 'f', 1).arg(high[k], 0, 'f', 1);
        }
    }
    if (crossed < columns / 4)
        faults << QString("only %1 of %2 columns crossed: not zoomed onto the segments").arg(crossed).arg(columns);
    return faults;
}

} // namespace

void TestPlot::deepZoomKeepsEverySegmentsSlope_data()
{
    QTest::addColumn<QString>("before");     // what comes before the three points
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("ratio");
    QTest::newRow("three track points") << "none" << 0 << 1.0;
    QTest::newRow("three track points, segments and markers") << "none" << 2 << 1.0;
    QTest::newRow("three track points at 1.25") << "none" << 0 << 1.25;
    QTest::newRow("a day of track going east before them") << "east" << 0 << 1.0;
    QTest::newRow("a day of track wandering before them") << "wander" << 0 << 1.0;
    QTest::newRow("a day of track wandering before them at 1.5") << "wander" << 0 << 1.5;
}

// Track points (-5000, -1000), (0, 0), (3000, -4500) m zoomed to about +-0.2 m around (0, 0):
// both segments keep their slopes (0.2 and -1.5) on the screen, with or without a day of track
// before them, as an independent calculation of each segment draws it.
void TestPlot::deepZoomKeepsEverySegmentsSlope()
{
    QFETCH(QString, before);
    QFETCH(int, style);
    QFETCH(double, ratio);
    TrevantPlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.setDrawStyle(style);
    plot.setUpdateMode(2);
    plot.addLine("track", Qt::red, true, 4);
    QList<QPointF> pts;
    if (before != "none") {
        for (int i = 0; i < 86400; ++i) {
            const double t = i / 86400.0;
            pts.append(before == "east" ? QPointF(-60000.0 + 54990.0 * t, -30000.0 + 28990.0 * t)
                                        : QPointF(-30000.0 + 20000.0 * std::sin(7.0 * t), -20000.0 + 15000.0 * std::cos(5.0 * t)));
        }
    }
    pts << QPointF(-5000, -1000) << QPointF(0, 0) << QPointF(3000, -4500);
    for (const QPointF& p : std::as_const(pts))
        plot.addPoint(0, p);
    plot.calculateExtremums();
    plot.updatePlot();
    zoomInto(plot, QRectF(QPointF(-0.2, 0.2), QPointF(0.2, -0.2)));
    QVERIFY2(plot.visibleMaxX() - plot.visibleMinX() < 1.0 && plot.visibleMaxY() - plot.visibleMinY() < 1.0,
             qPrintable(QString("zoomed to %1..%2 x %3..%4").arg(plot.visibleMinX()).arg(plot.visibleMaxX())
                            .arg(plot.visibleMinY()).arg(plot.visibleMaxY())));
    const QStringList faults = segmentFaults(plot, pts.mid(pts.size() - 3), ratio, style == 2 ? 4.0 : 0.0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestPlot::labelsTellNeighboursApartAtEveryZoom_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<double>("span");   // the range zoomed to, in the data's unit
    // A height line over a kilometre and a latitude line over a kilometre, zoomed to a
    // kilometre, a metre, a centimetre (a degree of latitude is 111 km).
    for (double metres : {1000.0, 100.0, 10.0, 1.0, 0.1, 0.01}) {
        QTest::newRow(qPrintable(QString("heights, %1 m").arg(metres))) << "height" << metres;
        QTest::newRow(qPrintable(QString("latitude, %1 m").arg(metres))) << "latitude" << metres / 111000.0;
    }
    // Values either side of zero: the middle label is zero.
    QTest::newRow("-0.7 .. 0.7") << "zero" << 1.4;
    QTest::newRow("-7e-6 .. 7e-6") << "zero" << 1.4e-5;
}

// The value labels the plot draws, at every zoom from a kilometre to a centimetre: neighbours
// differ, and none reads as a negative zero.
void TestPlot::labelsTellNeighboursApartAtEveryZoom()
{
    QFETCH(QString, data);
    QFETCH(double, span);
    TrevantPlot plot;
    const QSize size(1000, 700);
    plot.resize(size);
    plot.show();
    plot.setXQuarterLabels(true);
    plot.setXLabelPrecision(1);
    plot.addLine("a", Qt::red, true, 4);
    const double centre = data == "latitude" ? 55.7558123 : data == "height" ? 150.124 : 0.0;
    const double full = data == "zero" ? span : data == "latitude" ? 1000.0 / 111000.0 : 1000.0;
    for (int i = 0; i <= 100; ++i)
        plot.addPoint(0, {1000.0 + i * 0.01, centre - full / 2 + full * i / 100.0});
    if (span < full)
        zoomInto(plot, QRectF(QPointF(1000.0 + 0.5 - span / full * 0.5, centre + span / 2),
                              QPointF(1000.0 + 0.5 + span / full * 0.5, centre - span / 2)));
    RecordingDevice device(size);
    plot.render(&device);
    QStringList drawn;
    for (const DrawnText& t : device.engine().texts)
        drawn << t.text;
    const QRegularExpression negativeZero(QStringLiteral("^-0(\\.0*)?$"));
    for (const QStringList& labels : {plot.yLabels(), plot.xLabels()}) {
        for (qsizetype k = 0; k < labels.size(); ++k) {
            QVERIFY2(!negativeZero.match(labels[k].trimmed()).hasMatch(), qPrintable(labels.join(" | ")));
            if (k > 0)
                QVERIFY2(labels[k] != labels[k - 1], qPrintable(labels.join(" | ")));
        }
        // What is drawn is what the labels say: the smallest and largest always.
        QVERIFY2(drawn.contains(labels.constFirst()) && drawn.contains(labels.constLast()),
                 qPrintable(labels.join(" | ") + " drawn: " + drawn.join(" | ")));
    }
    // The labels read the range shown to their last decimal.
    const QStringList y = plot.yLabels();
    QVERIFY2(std::fabs(y.constFirst().toDouble() - plot.visibleMinY()) <= std::fabs(plot.visibleMaxY() - plot.visibleMinY()) * 0.25,
             qPrintable(y.join(" | ")));
}

void TestPlot::zoomStopsWhereLabelsWouldMeet_data()
{
    QTest::addColumn<double>("centre");   // the Y values lie about it
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("far");      // one value far from the rest (NaN: none)
    QTest::addColumn<double>("ratio");
    QTest::newRow("latitude 55.70") << 55.7003 << 0.01 << qQNaN() << 1.0;
    QTest::newRow("latitude 55.70 at 2") << 55.7003 << 0.01 << qQNaN() << 2.0;
    QTest::newRow("pressure -101325.12") << -101325.12 << 1.0 << qQNaN() << 1.0;
    QTest::newRow("heights beside the no-data value") << 150.124 << 10.0 << 2147483.647 << 1.0;
    QTest::newRow("the no-data value beside heights") << -2147483.647 << 10.0 << 150.0 << 1.25;
    QTest::newRow("about zero") << 0.0 << 1e-6 << qQNaN() << 1.0;
}

// Drag-zooms into the middle, twenty times a twentieth: beyond a double's resolution. The labels
// stay apart and in order (read back as numbers) and within the range shown; the zoom stops and
// the plot says so; a click takes it back.
void TestPlot::zoomStopsWhereLabelsWouldMeet()
{
    QFETCH(double, centre);
    QFETCH(double, span);
    QFETCH(double, far);
    QFETCH(double, ratio);
    TrevantPlot plot;
    const QSize size(1000, 700);
    plot.resize(size);
    plot.show();
    plot.setXQuarterLabels(true);
    plot.addLine("a", Qt::red, true, 4);
    if (!std::isnan(far))
        plot.addPoint(0, {1000.0, far});
    for (int i = 0; i <= 200; ++i)
        plot.addPoint(0, {1000.0 + i * 0.01, centre - span / 2 + span * std::sin(i * 0.7) * 0.5 + span * 0.5});
    auto painted = [&] {
        QImage image(QSize(int(size.width() * ratio), int(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        plot.render(&image);
        RecordingDevice device(size);
        plot.render(&device);
        QStringList texts;
        for (const DrawnText& t : device.engine().texts)
            texts << t.text;
        return texts;
    };
    const double s = plot.drawingScale();
    const QRectF area = plot.plotArea();
    auto widget = [&](QPointF a) {
        return QPoint(int(std::lround((a.x() + TrevantPlot::LeftMargin) * s)), int(std::lround((a.y() + TrevantPlot::TopMargin) * s)));
    };
    auto zoomIntoTheMiddle = [&] {
        const QPointF c = area.center();
        const QPointF from = c - QPointF(area.width() / 40, area.height() / 40);
        const QPointF to = c + QPointF(area.width() / 40, area.height() / 40);
        QTest::mousePress(&plot, Qt::LeftButton, {}, widget(from));
        QTest::mouseMove(&plot, widget(to));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, widget(to));
    };
    bool stopped = false;
    for (int step = 0; step < 20; ++step) {
        zoomIntoTheMiddle();
        for (const auto& [labels, low, high] : {std::tuple{plot.yLabels(), plot.visibleMinY(), plot.visibleMaxY()},
                                                std::tuple{plot.xLabels(), plot.visibleMinX(), plot.visibleMaxX()}}) {
            const QString all = QString("step %1: %2 (range %3 .. %4)").arg(step).arg(labels.join(" | "))
                                    .arg(low, 0, 'g', 17).arg(high, 0, 'g', 17);
            QVERIFY2(high > low, qPrintable(all));
            for (qsizetype k = 0; k < labels.size(); ++k) {
                bool ok = false;
                const double v = labels[k].toDouble(&ok);
                QVERIFY2(ok, qPrintable(all));
                // In order, apart, and where the label stands on the axis.
                if (k > 0)
                    QVERIFY2(v > labels[k - 1].toDouble(), qPrintable(all));
                QVERIFY2(std::fabs(v - (low + (high - low) * k / 4.0)) <= (high - low) / 8.0, qPrintable(all));
            }
        }
        // Once the zoom has been held, the plot says so for as long as it stays.
        if (plot.isAtZoomLimit()) {
            stopped = true;
            QVERIFY2(painted().contains(QStringLiteral("Maximum zoom")), qPrintable(painted().join(" | ")));
        } else {
            QVERIFY2(!stopped, qPrintable(QString("step %1").arg(step)));
            QVERIFY(!painted().contains(QStringLiteral("Maximum zoom")));
        }
    }
    QVERIFY(stopped);
    // Held on both axes: further zooms narrow neither range.
    const double rangeX = plot.visibleMaxX() - plot.visibleMinX(), rangeY = plot.visibleMaxY() - plot.visibleMinY();
    for (int step = 0; step < 2; ++step)
        zoomIntoTheMiddle();
    QVERIFY2(plot.visibleMaxX() - plot.visibleMinX() >= rangeX * (1.0 - 1e-6)
                 && plot.visibleMaxY() - plot.visibleMinY() >= rangeY * (1.0 - 1e-6),
             qPrintable(QString("%1 x %2 after %3 x %4").arg(plot.visibleMaxX() - plot.visibleMinX()).arg(plot.visibleMaxY() - plot.visibleMinY())
                            .arg(rangeX).arg(rangeY)));
    // A click takes the zoom back, and the note with it.
    QTest::mouseClick(&plot, Qt::LeftButton, {}, widget(area.center()));
    QVERIFY(!plot.isAtZoomLimit());
    QCOMPARE(plot.zoomY(), 1.0);
    QVERIFY(!painted().contains(QStringLiteral("Maximum zoom")));
}

void TestPlot::lineNarrowerThanTheResolutionIsShownAtIt_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    const double eps = std::numeric_limits<double>::epsilon();
    QTest::newRow("1 and 1 + 4 ulp") << 1.0 << 1.0 + 4.0 * eps;
    // A filter's output settling from rest: zero, then a hair beside it.
    QTest::newRow("0 and 1e-17") << 0.0 << 1e-17;
    QTest::newRow("101325.12 and its next double") << 101325.12 << std::nextafter(101325.12, 1e6);
}

// A line whose own values lie closer than the plot resolves: shown over the resolution about its
// middle, labels apart, and no zoom note (the user zoomed nothing). When the line's next values
// spread it (a live page), it is shown over its own range again, as a plot fed them at once is.
// Beside it, an ordinary line keeps its exact range.
void TestPlot::lineNarrowerThanTheResolutionIsShownAtIt()
{
    QFETCH(double, first);
    QFETCH(double, second);
    TrevantPlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.addLine("a", Qt::red, true, 4);
    plot.addPoint(0, {0.0, first});
    plot.addPoint(0, {1.0, second});
    const QStringList labels = plot.yLabels();
    for (qsizetype k = 1; k < labels.size(); ++k)
        QVERIFY2(labels[k].toDouble() > labels[k - 1].toDouble(), qPrintable(labels.join(" | ")));
    QVERIFY(plot.visibleMinY() < first && plot.visibleMaxY() > second);
    QVERIFY(!plot.isAtZoomLimit());
    QCOMPARE(plot.zoomX(), 1.0);

    // The line spreads: its whole range fills the area, top to bottom.
    plot.addPoint(0, {2.0, first - 2.0});
    plot.addPoint(0, {3.0, first + 2.0});
    QCOMPARE(plot.visibleMinY(), first - 2.0);
    QCOMPARE(plot.visibleMaxY(), first + 2.0);
    QCOMPARE(plot.zoomY(), 1.0);
    QCOMPARE(plot.panY(), 0.0);

    TrevantPlot ordinary;
    ordinary.resize(1000, 700);
    ordinary.show();
    ordinary.addLine("a", Qt::red, true, 4);
    ordinary.addPoint(0, {0.0, 1.0});
    ordinary.addPoint(0, {1.0, 1.5});
    QCOMPARE(ordinary.visibleMinY(), 1.0);
    QCOMPARE(ordinary.visibleMaxY(), 1.5);
    QCOMPARE(ordinary.zoomY(), 1.0);
}

namespace {

// Drag-zooms into the middle twentieth of the area, each way.
void zoomIntoTheMiddle(TrevantPlot& plot)
{
    const double s = plot.drawingScale();
    const QRectF area = plot.plotArea();
    auto widget = [&](QPointF a) {
        return QPoint(int(std::lround((a.x() + TrevantPlot::LeftMargin) * s)), int(std::lround((a.y() + TrevantPlot::TopMargin) * s)));
    };
    const QPointF c = area.center();
    const QPointF from = c - QPointF(area.width() / 40, area.height() / 40);
    const QPointF to = c + QPointF(area.width() / 40, area.height() / 40);
    QTest::mousePress(&plot, Qt::LeftButton, {}, widget(from));
    QTest::mouseMove(&plot, widget(to));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, widget(to));
}

bool paintsStopSign(TrevantPlot& plot)
{
    RecordingDevice device(plot.size());
    plot.render(&device);
    return std::any_of(device.engine().texts.cbegin(), device.engine().texts.cend(),
                       [](const DrawnText& t) { return t.text == QStringLiteral("Maximum zoom"); });
}

} // namespace

void TestPlot::zoomStopPlacesPointsAsAnExactMappingDoes_data()
{
    QTest::addColumn<double>("x0");   // the X values lie about it
    QTest::addColumn<double>("y0");
    QTest::newRow("a day's time axis, latitude") << 86399.5 << 55.7003;
    QTest::newRow("GNSS seconds of the week, pressure") << 604799.25 << 101325.12;
    QTest::newRow("GNSS seconds since 1980, latitude") << 1.4e9 + 0.25 << 55.7003;
    QTest::newRow("UNIX-like times, the no-data value") << 1.7e9 + 0.5 << -2147483.647;
    QTest::newRow("UNIX-like times in milliseconds, height") << 1.7e12 + 0.5 << 150.124;
}

// Points zoomed into as deep as the plot goes, about large values on both axes: every marker
// stands within a sixteenth of a device pixel of where the view the plot keeps (its zoom, pan and
// data range) puts it, worked out in long double.
void TestPlot::zoomStopPlacesPointsAsAnExactMappingDoes()
{
    QFETCH(double, x0);
    QFETCH(double, y0);
    TrevantPlot plot;
    plot.resize(1000, 700);
    plot.show();
    plot.setDrawStyle(1);
    plot.setLegendVisible(false);
    constexpr double radius = 3.0;
    plot.addLine("a", Qt::red, true, radius);
    // A line through (x0, y0) some 800000 ulps long each way: a few tens of the least range the
    // plot shows at this size.
    const double eps = std::numeric_limits<double>::epsilon();
    const double dx = 4000.0 * std::fabs(x0) * eps, dy = 4000.0 * std::fabs(y0) * eps;
    QList<QPointF> points;
    for (int i = -100; i <= 100; ++i)
        points.append(QPointF(x0 + i * dx, y0 + i * dy));
    for (const QPointF& p : std::as_const(points))
        plot.addPoint(0, p);
    // Zoomed until both axes are at their stop: a further zoom narrows neither.
    bool narrowed = true;
    for (int step = 0; step < 20 && narrowed; ++step) {
        const double rangeX = plot.visibleMaxX() - plot.visibleMinX(), rangeY = plot.visibleMaxY() - plot.visibleMinY();
        zoomIntoTheMiddle(plot);
        narrowed = plot.visibleMaxX() - plot.visibleMinX() < rangeX * (1 - 1e-6)
            || plot.visibleMaxY() - plot.visibleMinY() < rangeY * (1 - 1e-6);
    }
    QVERIFY(!narrowed);
    QVERIFY(plot.isAtZoomLimit());
    // A hundred points across the view, inside the line's extremes (the mapping stays).
    const QPointF low(plot.visibleMinX(), plot.visibleMinY()), high(plot.visibleMaxX(), plot.visibleMaxY());
    QVERIFY(low.x() > points.constFirst().x() && high.x() < points.constLast().x());
    QVERIFY(low.y() > points.constFirst().y() && high.y() < points.constLast().y());
    for (int k = 0; k <= 100; ++k) {
        const QPointF p(low.x() + (high.x() - low.x()) * k / 100.0, low.y() + (high.y() - low.y()) * k / 100.0);
        points.append(p);
        plot.addPoint(0, p);
    }
    (void)plot.grab();

    using LD = long double;
    const LD s = plot.drawingScale();
    const LD w = plot.plotArea().width(), h = plot.plotArea().height();
    // Markers stay whole inside the area: the data's edges lie their radius and a pixel in.
    const LD inset = (LD(radius) + 1) / s;
    const LD minX = points.constFirst().x(), maxX = points[200].x();
    const LD minY = points.constFirst().y(), maxY = points[200].y();
    QList<QPointF> exact;
    for (const QPointF& p : std::as_const(points)) {
        const LD x = LD(plot.panX()) + LD(plot.zoomX()) * inset + (LD(p.x()) - minX) * LD(plot.zoomX()) * (w - 2 * inset) / (maxX - minX);
        const LD y = LD(plot.panY()) + LD(plot.zoomY()) * inset + (maxY - LD(p.y())) * LD(plot.zoomY()) * (h - 2 * inset) / (maxY - minY);
        exact.append(QPointF(double(x * s), double(y * s)));
    }
    const QList<QPointF> drawn = plot.drawnMarkers(0);
    int inside = 0;
    for (const QPointF& e : std::as_const(exact))
        inside += e.x() >= 0 && e.x() <= w * s && e.y() >= 0 && e.y() <= h * s;
    QVERIFY2(inside >= 50, qPrintable(QString("%1 points in view").arg(inside)));
    QVERIFY2(drawn.size() >= inside, qPrintable(QString("%1 markers for %2 points in view").arg(drawn.size()).arg(inside)));
    double worst = 0.0;
    QString where;
    for (const QPointF& d : drawn) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const QPointF& e : std::as_const(exact))
            nearest = std::min(nearest, std::max(std::fabs(d.x() - e.x()), std::fabs(d.y() - e.y())));
        if (nearest > worst) {
            worst = nearest;
            where = QString("marker %1, %2").arg(d.x(), 0, 'f', 4).arg(d.y(), 0, 'f', 4);
        }
    }
    QVERIFY2(worst <= 1.0 / 16.0, qPrintable(QString("%1 px off at %2").arg(worst).arg(where)));
}

void TestPlot::stopSignShowsExactlyWhileNoZoomGoesDeeper_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("stopAfter");
    // A live line at rest, zoomed to the stop, then leaving rest: its range 994 times the stop's.
    QTest::newRow("the line spreads") << "spread" << false;
    // A second line as near as the first, 2e5 times as wide, switched on from the menu: the view
    // the user zoomed to stays, as deep as the plot goes.
    QTest::newRow("a wider line switched on") << "wider on" << true;
    // A line far away (tens of thousands) switched off: the view stays, and the plot now resolves
    // it more finely.
    QTest::newRow("a far line switched off") << "far off" << false;
    // A drag up and to the left: the whole range again.
    QTest::newRow("a zoom out") << "zoom out" << false;
    // Nothing changes: the stop stays.
    QTest::newRow("a repaint") << "none" << true;
}

// Zoomed as deep as the plot goes, the plot says "Maximum zoom"; after a change of the data, the
// lines shown or the zoom, it says so exactly while a further zoom narrows neither axis, and a
// line switched on or off leaves the view the user chose where it was.
void TestPlot::stopSignShowsExactlyWhileNoZoomGoesDeeper()
{
    QFETCH(QString, change);
    QFETCH(bool, stopAfter);
    TrevantPlot plot;
    plot.resize(1000, 700);
    plot.show();
    const double centre = 55.7003;
    plot.addLine("at rest", Qt::red, true, 4);
    // The plot's least range about 55.7 at this size (about 3e-10): the line at rest spans six
    // times it, the wider one 2e5 times it.
    const double least = TrevantPlot::resolution(centre, plot.plotArea().height() * plot.drawingScale());
    for (int i = 0; i <= 200; ++i)
        plot.addPoint(0, {double(i), centre + 3.0 * least * std::sin(i * 0.7)});
    if (change == "wider on") {
        plot.addLine("wider", Qt::blue, false, 4);
        for (int i = 0; i <= 200; ++i)
            plot.addPoint(1, {double(i), centre + 1e5 * least * std::sin(i * 0.31)});
    } else if (change == "far off") {
        plot.addLine("far", Qt::blue, true, 4);
        for (int i = 0; i <= 200; ++i)
            plot.addPoint(1, {double(i), 20000.0 + 500.0 * std::sin(i * 0.31)});
        // Onto the line at rest first, then into its middle.
        zoomInto(plot, QRectF(QPointF(80, centre + 1.0), QPointF(120, centre - 1.0)));
    }
    for (int step = 0; step < 30 && !plot.isAtZoomLimit(); ++step)
        zoomIntoTheMiddle(plot);
    QVERIFY(plot.isAtZoomLimit());
    QVERIFY(paintsStopSign(plot));
    QVERIFY2(change == "far off" || (plot.visibleMinY() < centre && plot.visibleMaxY() > centre),
             qPrintable(QString("%1 .. %2").arg(plot.visibleMinY(), 0, 'g', 17).arg(plot.visibleMaxY(), 0, 'g', 17)));
    const QRectF before(QPointF(plot.visibleMinX(), plot.visibleMinY()), QPointF(plot.visibleMaxX(), plot.visibleMaxY()));

    if (change == "spread") {
        for (int i = 201; i <= 260; ++i)
            plot.addPoint(0, {double(i), centre + 994.0 * least * 0.5 * std::sin(i * 0.9)});
    } else if (change == "wider on" || change == "far off") {
        plot.contextMenu()->actions()[1]->trigger();
        // The view the user chose stays, to an eighth of a pixel.
        const double rx = before.width() / (plot.plotArea().width() * plot.drawingScale()) / 8;
        const double ry = before.height() / (plot.plotArea().height() * plot.drawingScale()) / 8;
        const QString view = QString("%1 .. %2 x %3 .. %4 before, %5 .. %6 x %7 .. %8 after")
                                 .arg(before.left(), 0, 'g', 17).arg(before.right(), 0, 'g', 17)
                                 .arg(before.top(), 0, 'g', 17).arg(before.bottom(), 0, 'g', 17)
                                 .arg(plot.visibleMinX(), 0, 'g', 17).arg(plot.visibleMaxX(), 0, 'g', 17)
                                 .arg(plot.visibleMinY(), 0, 'g', 17).arg(plot.visibleMaxY(), 0, 'g', 17);
        QVERIFY2(std::fabs(plot.visibleMinX() - before.left()) <= rx && std::fabs(plot.visibleMaxX() - before.right()) <= rx
                     && std::fabs(plot.visibleMinY() - before.top()) <= ry && std::fabs(plot.visibleMaxY() - before.bottom()) <= ry,
                 qPrintable(view));
    } else if (change == "zoom out") {
        const double sc = plot.drawingScale();
        const QRectF area = plot.plotArea();
        auto widget = [&](QPointF a) {
            return QPoint(int(std::lround((a.x() + TrevantPlot::LeftMargin) * sc)), int(std::lround((a.y() + TrevantPlot::TopMargin) * sc)));
        };
        const QPointF from = area.center() + QPointF(40, 40), to = area.center() - QPointF(40, 40);
        QTest::mousePress(&plot, Qt::LeftButton, {}, widget(from));
        QTest::mouseMove(&plot, widget(to));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, widget(to));
        QCOMPARE(plot.zoomY(), 1.0);
    } else {
        plot.updatePlot();
    }

    const bool stop = plot.isAtZoomLimit();
    QCOMPARE(stop, stopAfter);
    QCOMPARE(paintsStopSign(plot), stop);
    // What the sign says: a further zoom leaves an axis as wide as it was exactly while it shows.
    const double rangeX = plot.visibleMaxX() - plot.visibleMinX(), rangeY = plot.visibleMaxY() - plot.visibleMinY();
    zoomIntoTheMiddle(plot);
    const bool heldX = plot.visibleMaxX() - plot.visibleMinX() >= rangeX * (1 - 1e-6);
    const bool heldY = plot.visibleMaxY() - plot.visibleMinY() >= rangeY * (1 - 1e-6);
    QCOMPARE(heldX || heldY, stop);
}

void TestPlot::innerYLabelsKeepClearOfTheOthers_data()
{
    // Lengths along the axis from its lower end; the label advances from the minimum up.
    QTest::addColumn<double>("axis");
    QTest::addColumn<QList<double>>("advance");
    QTest::addColumn<double>("gap");
    QTest::addColumn<QList<int>>("drawn");
    QTest::newRow("a tall axis: all three") << 870.0 << QList<double>{60, 60, 60, 60, 60} << 10.0 << QList<int>{1, 2, 3};
    // The quarters clear each other (100 + 10 <= 150), but the lowest one, from 105 to 195,
    // comes within 5 of the long minimum label (0..100); the upper one clears the short maximum.
    QTest::newRow("a long minimum label: the lowest one goes")
        << 600.0 << QList<double>{100, 90, 80, 70, 40} << 10.0 << QList<int>{2, 3};
    QTest::newRow("a long maximum label: the highest one goes")
        << 600.0 << QList<double>{40, 70, 80, 90, 100} << 10.0 << QList<int>{1, 2};
    // The middle one (115..185) clears 0..70 and 230..300 by 45; the quarters meet the ends.
    QTest::newRow("a short axis: the middle one alone") << 300.0 << QList<double>{70, 70, 70, 70, 70} << 10.0 << QList<int>{2};
    QTest::newRow("a very short axis: none") << 200.0 << QList<double>{70, 70, 70, 70, 70} << 10.0 << QList<int>{};
    // The quarters clear the ends but not the middle one: the middle one is kept.
    QTest::newRow("quarters that would meet the middle one") << 400.0 << QList<double>{20, 120, 120, 120, 20} << 10.0
                                                              << QList<int>{2};
}

void TestPlot::innerYLabelsKeepClearOfTheOthers()
{
    QFETCH(double, axis);
    QFETCH(QList<double>, advance);
    QFETCH(double, gap);
    QFETCH(QList<int>, drawn);
    QCOMPARE(TrevantPlot::drawnYQuarterLabels(axis, advance, gap), drawn);
}

void TestPlot::innerYLabelsArePaintedClearOfTheOthers_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("value");   // the line runs from -value to value
    QTest::addColumn<bool>("allInner");  // all three inner labels have room whatever the fonts
    QTest::newRow("a tall plot, short labels") << QSize(400, 1000) << 4.0 << true;
    QTest::newRow("a wide plot, long labels") << QSize(1200, 400) << 987654321.5 << false;
    QTest::newRow("a square plot, long labels") << QSize(600, 600) << 98765432.25 << false;
    QTest::newRow("a square plot, middling labels") << QSize(600, 600) << 98765.25 << false;
}

// What the plot paints: the Y labels it draws (read from a recording of its paint, with the
// recorded fonts' measures) keep clear of each other by half a line height, and an inner label
// is left out only where it would not.
void TestPlot::innerYLabelsArePaintedClearOfTheOthers()
{
    QFETCH(QSize, size);
    QFETCH(double, value);
    QFETCH(bool, allInner);
    TrevantPlot plot;
    plot.resize(size);
    plot.show();
    plot.addLine("a", Qt::blue, true, 4);
    plot.addPoint(0, {0, -value});
    plot.addPoint(0, {1, value});
    const QStringList labels = plot.yLabels();
    QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()).size(), 5);
    RecordingDevice device(size);
    plot.render(&device);
    const double s = plot.drawingScale();
    const double axisBottom = (TrevantPlot::TopMargin + plot.plotArea().height()) * s;
    // Each label's extent along the axis in device pixels (the texts run upwards), and the gap.
    struct Extent
    {
        int label;
        double from, to;
    };
    QList<Extent> drawn;
    double gap = 0.0;
    QFont font;
    for (const DrawnText& t : device.engine().texts) {
        const int k = int(labels.indexOf(t.text));
        if (k < 0)
            continue;
        const QFontMetricsF metrics(t.font, &device);
        font = t.font;
        gap = metrics.height() * 0.5 * s;
        const double length = metrics.horizontalAdvance(t.text) * s;
        drawn.append({k, axisBottom - t.device.y(), axisBottom - t.device.y() + length});
    }
    QList<int> which;
    for (const Extent& e : std::as_const(drawn))
        which.append(e.label);
    std::sort(which.begin(), which.end());
    QVERIFY2(which.size() == QSet<int>(which.cbegin(), which.cend()).size(), "a label drawn twice");
    QVERIFY2(which.contains(0) && which.contains(4), "the minimum and maximum labels are drawn");
    if (allInner)
        QCOMPARE(which, QList<int>({0, 1, 2, 3, 4}));
    auto clear = [&](const Extent& a, const Extent& b) { return a.from >= b.to + gap - 1.0 || a.to + gap - 1.0 <= b.from; };
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        for (qsizetype j = i + 1; j < drawn.size(); ++j) {
            QVERIFY2(clear(drawn[i], drawn[j]),
                     qPrintable(QString("labels %1 (%2..%3) and %4 (%5..%6) meet")
                                    .arg(drawn[i].label).arg(drawn[i].from).arg(drawn[i].to)
                                    .arg(drawn[j].label).arg(drawn[j].from).arg(drawn[j].to)));
        }
    }
    // A label left out would have met one that is drawn (centred on its quarter of the axis).
    const double axis = plot.plotArea().height() * s;
    const QFontMetricsF metrics(font, &device);
    for (int k = 1; k <= 3; ++k) {
        if (which.contains(k))
            continue;
        const double length = metrics.horizontalAdvance(labels[k]) * s;
        const Extent e{k, k * axis * 0.25 - length * 0.5, k * axis * 0.25 + length * 0.5};
        const bool meets = std::any_of(drawn.cbegin(), drawn.cend(), [&](const Extent& d) {
            return !(e.from >= d.to + gap + 1.0 || e.to + gap + 1.0 <= d.from);
        });
        QVERIFY2(meets, qPrintable(QString("label %1 left out with room for it").arg(k)));
    }
}

void TestPlot::legendCompactSize()
{
    double scale = 0.0;
    const QSizeF compact = TrevantPlotLegend::legendSize(QSizeF(440, 104), false, 100, &scale);
    QCOMPARE(scale, 100.0 / 440.0);
    QVERIFY(std::fabs(compact.width() - 100.0) < 1e-9);
    QVERIFY(std::fabs(compact.height() - 23.636363) < 1e-5);
    QCOMPARE(TrevantPlotLegend::legendSize(QSizeF(440, 104), true, 100, &scale), QSizeF(440, 104));
    QCOMPARE(scale, 1.0);
    // A tall legend takes the compact width on its height.
    QCOMPARE(TrevantPlotLegend::legendSize(QSizeF(100, 400), false, 100, &scale), QSizeF(25, 100));
}

void TestPlot::legendClickTogglesSizeDragDoesNot()
{
    MappedPlot m(QSize(2000, 1000));
    m.plot.setLegendVisible(true);
    m.plot.setLegendWidth(100);
    TrevantPlotLegend* legend = m.plot.legend();
    MenuCloser closer(m.plot.contextMenu());   // a right click falls through to the plot
    QVERIFY(legend->isVisible());
    QCOMPARE(legend->pos(), QPoint(140, 30));
    const QSizeF full = legend->fullSize();
    QCOMPARE(legend->size(), QSize(int(full.width()), int(full.height())));

    QTest::mouseClick(legend, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!legend->isFullSize());
    QCOMPARE(legend->legendScale(), 100.0 / std::max(full.width(), full.height()));
    QCOMPARE(std::max(legend->width(), legend->height()), 100);

    QTest::mousePress(legend, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(legend, Qt::LeftButton, {}, QPoint(7, 2));
    QVERIFY(!legend->isFullSize());
    QTest::mouseClick(legend, Qt::RightButton, {}, QPoint(2, 2));
    QVERIFY(!legend->isFullSize());
    QTest::mouseClick(legend, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(legend->isFullSize());

    // The legend follows the plot's scale.
    m.plot.resize(1000, 500);
    QCOMPARE(legend->pos(), QPoint(70, 15));
    QCOMPARE(legend->width(), int(full.width() * 0.5));
}

void TestPlot::legendOfNoVisibleLineHasNoSize()
{
    MappedPlot m;
    m.plot.setLegendVisible(true);
    m.plot.contextMenu()->actions()[0]->trigger();
    QCOMPARE(m.plot.legend()->size(), QSize(0, 0));
    QVERIFY(m.plot.legend()->rowNames().isEmpty());
    m.plot.setLegendVisible(false);
    QVERIFY(!m.plot.legend()->isVisible());
}

QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
