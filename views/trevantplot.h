#pragma once
// TrevantPlot: the program's X-Y plot widget. Named, coloured lines of points over a grey
// gradient with a dashed quarter grid, axis titles and value labels, scaled to the visible
// lines. Left drag zooms into a rectangle, right drag pans, a right click opens the menu of
// lines; a legend lists the visible lines with the mean and deviation of their Y values.
//
// Drawing is in logical units in which the shorter side of the widget measures 1000. A line
// with more points than the plot area has pixel columns is drawn from a per-column envelope
// (entry point, lowest and highest value, exit point of each column), which covers the same
// pixels as its segments; the lowest and highest value of a column are those of the last
// drawing's column where only a few points joined or left it (a window that slides, a pan),
// else they come from the line's min/max pyramid, so an envelope costs the plot's width, not the
// line's points. Markers that fall on one pixel are drawn once. A line's drawing is kept until
// the line or the mapping changes.
//
// A point whose X or Y is not finite (NaN, infinity) is neither drawn nor counted in the
// extremes and statistics. Lines that take the same X values keep them once (plotpoints.h).

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QLineF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <utility>

#include "views/plotlineindex.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class PData;
class PParam;
class QAction;
class QMenu;
class QPainter;
class TrevantPlotLegend;
struct P_Data;

// A line with the statistics of its finite points (minX, minY, maxX, maxY, mean, std); `counted`
// while they come from points (not for a new line, nor after the line was cleared).
struct PlotLine : PlotLineStatistics
{
    bool counted = false;
    QString name;
    QColor colour;
    bool visible = true;
    PlotPoints points;
    double width = 0.0;
};

class TrevantPlot : public QWidget
{
    Q_OBJECT

public:
    static constexpr double LeftMargin = 120.0;   // also the bottom margin
    static constexpr double TopMargin = 10.0;     // also the right margin
    static constexpr double LegendTop = 30.0;     // the legend's top edge, 20 below the area's
    static constexpr int UpdateIntervalMs = 50;
    // Device pixels around the plot area within which segments are drawn; beyond, they are cut.
    static constexpr double ClipMargin = 4.0;

    explicit TrevantPlot(QWidget* parent = nullptr);
    ~TrevantPlot() override;

    // ---- settings (none repaints by itself)
    // Also the window colour of the plot's palette (what a window of its own shows beyond its
    // picture, windowedges.h).
    void setBackgroundColor(const QColor& colour);
    void setForegroundColor(const QColor& colour) { m_foreground = colour; }
    // 0: statistics and rescale on every point; 1: statistics per point, rescale every 50 ms;
    // 2: nothing per point (the caller runs calculateExtremums() and updatePlot()).
    void setUpdateMode(int mode);
    void setXAxisTitle(const QString& title) { m_xTitle = title; }
    void setYAxisTitle(const QString& title) { m_yTitle = title; }
    void setTitle(const QString& title) { m_title = title; }
    void setXQuarterLabels(bool on) { m_xQuarterLabels = on; }
    void setXLabelPrecision(int decimals) { m_xLabelPrecision = quint8(decimals); }
    // 0: segments; 1: markers; 2: segments then markers; other: nothing.
    void setDrawStyle(int style) { m_drawStyle = style; }
    // Points kept per line; 0: every point. A full line drops its oldest point for each new one.
    void setMaxPointCount(int count) { m_maxPointCount = count; }
    // Lines added from now on (and lines without points) keep their Y values in chunks of
    // 32-bit floats where the floats hold them to half the line's resolution (plotpoints.h):
    // a plot of many points that are shown, not computed with (a recorded file's day of
    // records). Their statistics count the values given.
    void setSinglePrecision(bool single);
    // The unit a line's values are recorded in (a line in single precision keeps each value to
    // half of it).
    void setLineResolution(int line, double unit);
    void setLegendVisible(bool visible);
    void setLegendWidth(int width);

    // ---- lines and points
    void addLine(const QString& name, const QColor& colour, bool visible, double width);
    // A point for a line index outside the line list is ignored.
    void addPoint(int line, const QPointF& point);
    void clearData();
    void clearLines();
    // Room for `count` points on every line (a loader that knows its record count). The lines
    // that take the same X values (a record's time) keep them once.
    void reservePoints(qsizetype count);
    // Gives back the room reserved that the points did not take (a loader that has read all).
    void squeezePoints();

    // ---- line sets of the output data formats and their feeders (plotlinesets.cpp)
    void addDataLines(PData* data, PParam* params, uchar programType, uchar outputDataFormat);
    // Adds one point per line of the format's set; nothing when the plot's lines are not the
    // set that `params` and the format give (another format, another device type).
    void addDataPoints(double time, const P_Data& record, PParam* params, uchar programType, uchar outputDataFormat);
    void addPositionLines(uchar programType, uchar outputDataFormat);
    void addAdcLines(uchar programType);
    void addAdcPoints(double time, const P_Data& record, uchar programType);

    // ---- saved visibilities
    void saveLinesVisibilities();
    void clearSavedLinesVisibilities() { m_savedVisibilities.clear(); }
    void applySavedLinesVisibilities();

    // ---- state, for the legend, the tabs and tests
    const QList<PlotLine*>& lines() const { return m_lines; }
    double drawingScale() const { return m_scale; }
    QRectF plotArea() const { return m_area; }   // origin (0, 0), logical units
    int updateMode() const { return m_updateMode; }
    int drawStyle() const { return m_drawStyle; }
    int maxPointCount() const { return m_maxPointCount; }
    QString title() const { return m_title; }
    QString xAxisTitle() const { return m_xTitle; }
    QString yAxisTitle() const { return m_yTitle; }
    QColor backgroundColor() const { return m_background; }
    bool isUpdateTimerActive() const { return m_timer.isActive(); }
    // Data to plot-area coordinates: X = offsetX + scaleX x, Y = offsetY + scaleY y.
    QPointF mapToArea(const QPointF& data) const;
    double zoomX() const { return m_zoomX; }
    double zoomY() const { return m_zoomY; }
    double panX() const { return m_panX; }
    double panY() const { return m_panY; }
    // Ranges shown by the labels: left, bottom, right, top.
    double visibleMinX() const { return m_visMinX; }
    double visibleMinY() const { return m_visMinY; }
    double visibleMaxX() const { return m_visMaxX; }
    double visibleMaxY() const { return m_visMaxY; }
    // The value labels: Y minimum, three quarters, Y maximum; X likewise (the quarters only
    // with quarter labels on). Two decimals for Y and the X-label precision for X, or as many as
    // tell neighbouring labels apart at the zoom shown; a value that rounds to zero reads "0".
    // All empty while no visible line has a point to show.
    QStringList yLabels() const;
    // Which of the quarter labels (1 to 3, from the lower or left end) the plot draws: each only where it
    // keeps clear of the minimum and maximum labels and of the inner labels drawn before it
    // (the middle one first), for label texts `advance` long and a gap `gap` between them.
    static QList<int> drawnYQuarterLabels(double axisLength, const QList<double>& advance, double gap);
    QStringList xLabels() const;
    bool isSelecting() const { return m_selecting; }
    bool isPanning() const { return m_panning; }
    QRectF selection() const { return m_selection; }
    QMenu* contextMenu() const { return m_menu; }
    // Fixed-point text with `decimals` decimals; a value that rounds to zero has no sign.
    static QString valueText(double v, int decimals);
    static constexpr int MaxLabelDecimals = 15;
    // The smallest range an axis shows: neighbouring labels (a quarter of it apart, at most
    // MaxLabelDecimals decimals) stay apart, and a point maps to the screen to a small part of a
    // pixel, for values up to `magnitude` over `pixels` device pixels.
    static double resolution(double magnitude, double pixels);
    // Whether the user zoomed in and an axis shows no less than the plot resolves there, so that
    // no zoom goes deeper (the plot says so in its area), as of the last rescale.
    bool isAtZoomLimit() const { return m_zoomLimit; }
    TrevantPlotLegend* legend() const { return m_legend; }
    // Points of the visible lines that are drawn (both coordinates finite).
    int visiblePointCount() const;
    // The marker centres the last paint drew for a line, in drawing order, in device pixels
    // relative to the plot-area corner.
    QList<QPointF> drawnMarkers(int line) const;

public slots:
    void calculateExtremums();
    void updatePlot();
    void calculateLineExtremums(int line);
    void actionTriggered(QAction* action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The plot area on the painter's device: its corner, which may fall inside a pixel, the
    // device pixel that holds the corner, every device pixel the area touches, and the device
    // pixels a pixel of the widget measures (the screen's scale: 1.25, 1.5, 2). Drawings count
    // whole device pixels from `origin`, so a column of a dense line is one pixel of the device
    // whatever the area's offset and the screen's scale.
    struct AreaPixels
    {
        QPointF corner;
        QPoint origin;
        QRect pixels;
        double ratio = 1.0;
        // Where the corner falls inside its pixel.
        QPointF offset() const { return corner - QPointF(origin); }
    };
    AreaPixels areaPixels(const QPointF& corner, double ratio) const;
    // Data to device pixels from the area's origin pixel: x' = ax x + bx, y' = ay y + by.
    struct PixelMapping
    {
        double ax, bx, ay, by;
    };
    PixelMapping pixelMapping(const AreaPixels& area) const;

    // The drawing of one line in device pixels relative to the area's origin pixel, kept until
    // the line's points, the mapping, the area's place on the device or the draw style change.
    struct LineDrawing
    {
        quint64 version = ~quint64(0);
        double key[11] = {};
        // A line with no more points than columns: its segments as polylines, cut where they
        // leave the band around the area (the points of each run in turn, and the runs' lengths).
        QList<QPointF> polyline;
        QList<int> polylineRuns;
        // A denser line: one span of rows per pixel column it passes, and the segments that
        // cross columns without points.
        bool dense = false;
        std::vector<QRectF> spans;
        QList<QLineF> jumps;
        // For a line whose X never decreases, its envelope's columns in data terms: the points
        // [from, to) by sequence number and their lowest and highest finite Y. The next envelope
        // takes over the extremes of a column whose points changed by only a few (a window that
        // slid by a point, a pan by whole pixels).
        struct Column
        {
            quint64 from;
            quint64 to;
            double low;
            double high;
        };
        std::vector<Column> columns;
        // The markers that show, in drawing order: a marker on the same pixel as a later one,
        // or hidden under later ones, is left out. Points appended while the mapping stays are
        // added as they come; the list is sifted again when it has doubled since.
        QList<QPointF> markers;
        quint64 markersFront = 0;       // the line's front point when the markers were made
        qsizetype markersTaken = 0;     // points of the line looked at
        qsizetype markersSifted = 0;    // markers in the list after the last sifting
        // The markers drawn into an image of the area's pixels (its corner at `layerCorner` on
        // the device), the first `layerMarkers` of the list; -1: to be drawn afresh.
        QImage layer;
        QPoint layerCorner;
        qsizetype layerMarkers = -1;
    };
    // What each line keeps besides its points: a change counter, its statistics point by
    // point, its min/max pyramid.
    struct LineIndex
    {
        quint64 version = 0;
        PlotLineTracker tracker;
        MinMaxPyramid pyramid;
    };
    // Pixel offsets from a marker's centre pixel that the marker touches, and those it covers
    // whole, for centres in each sixteenth of a pixel (4 x 4).
    struct MarkerMask
    {
        double radius = -1.0;
        std::array<QList<QPoint>, 16> touched;
        std::array<QList<QPoint>, 16> covered;
    };

    QPointF toAreaUnits(const QPointF& widgetPos) const;
    // `sameMapping`: the drawing's mapping has not changed since it was made.
    void buildDrawing(int line, LineDrawing& drawing, bool sameMapping, const AreaPixels& area);
    void buildMarkers(int line, qsizetype first, qsizetype last, bool sameMapping, const AreaPixels& area,
                      LineDrawing& drawing);
    const MarkerMask& markerMask(double radius);
    // A marker drawn into small images, one for each sixteenth of a pixel its centre falls in.
    struct MarkerSprites
    {
        QColor colour;
        double radius = 0.0;
        int margin = 0;   // pixels from the image's corner to the centre pixel
        std::array<QImage, 16> images;
    };
    const MarkerSprites& markerSprites(const QColor& colour, double radius);
    void drawMarkers(QPainter& painter, const QTransform& devicePixels, const PlotLine& line, LineDrawing& drawing,
                     const AreaPixels& area);
    void setLineStatistics(int line, const PlotLineStatistics& s);
    // The update timer's tick: updatePlot() only when a point came or went since the last tick
    // (every other change rescales and repaints at once).
    void updatePlotIfChanged();
    std::pair<quint64, quint64> changeStamp() const;
    void drawLines(class QPainter& painter);
    // What changes only with the widget's size, scale and colour: the background, the plot
    // area's gradient with its outline and the dashed quarter grid (in widget coordinates).
    void drawBase(QPainter& painter) const;
    std::array<double, 6> baseKey() const
    {
        return {m_scale, m_area.width(), m_area.height(), double(m_background.rgba()), double(width()), double(height())};
    }
    // The decimals of axis labels `step` apart: enough to tell them apart, at least `least`.
    static int labelDecimals(double step, int least);
    // The range axis 0 (X) or 1 (Y) shows with the current mapping, the least range the plot
    // resolves there and the value at the middle of the view; false where the axis has no range
    // to hold (a single value, an area of no size).
    bool axisRange(int axis, double* shown, double* least, double* centre) const;
    // Whether an axis shows no more than its least range.
    bool atResolution() const;
    // Keeps the visible range of each axis at least the plot's resolution there (zooming out
    // about the middle of the view where it is not); true when it did.
    bool holdZoomToResolution(double inset, double top);
    // What a view shows of each axis: the value at its middle and its range (0: the axis is not
    // kept).
    struct ShownView
    {
        double centreX, rangeX, centreY, rangeY;
    };
    // Sets the zoom and pan so that the extremes the lines have now show `view` on the area.
    void keepView(const ShownView& view, double inset, double top);
    // The data-to-area mapping from the extremes, zoom and pan, with the markers' insets.
    void mapData(double inset, double top);

    QList<PlotLine*> m_lines;
    // The X column the lines share while they take the same X values.
    std::shared_ptr<PlotPoints::Column> m_sharedX;
    bool m_singlePrecision = false;
    double m_scale = 0.0;
    QMenu* m_menu = nullptr;
    TrevantPlotLegend* m_legend = nullptr;
    QTimer m_timer;
    quint64 m_lineSets = 0;      // lines added so far: a new line set is a change
    std::pair<quint64, quint64> m_tickStamp;   // changeStamp() at the last tick
    int m_updateMode = 0;
    int m_drawStyle = 0;
    QColor m_background = Qt::gray;
    QColor m_foreground = Qt::yellow;
    QString m_xTitle;
    QString m_yTitle;
    QString m_title;
    QRectF m_area;
    QRectF m_selection;
    double m_offsetX = 0.0;
    double m_scaleX = 0.0;
    double m_offsetY = 0.0;
    double m_scaleY = 0.0;
    double m_zoomX = 0.0;
    double m_zoomY = 0.0;
    double m_panX = 0.0;
    double m_panY = 0.0;
    double m_basePanX = 0.0;
    double m_basePanY = 0.0;
    double m_visMinX = 0.0;
    double m_visMinY = 0.0;
    double m_visMaxX = 0.0;
    double m_visMaxY = 0.0;
    double m_minX = 0.0;
    double m_minY = 0.0;
    double m_maxX = 0.0;
    double m_maxY = 0.0;
    int m_maxPointCount = 0;
    bool m_selecting = false;
    bool m_panning = false;
    bool m_zoomLimit = false;
    // A zoom by the user is in force (from a drag-zoom to the next reset).
    bool m_userZoomed = false;
    // The view to keep at the next rescale (a line switched on or off while zoomed or panned).
    std::optional<ShownView> m_viewToKeep;
    bool m_xQuarterLabels = false;
    quint8 m_xLabelPrecision = 1;
    QList<bool> m_savedVisibilities;

    std::vector<LineIndex> m_index;
    std::vector<LineDrawing> m_drawings;
    std::vector<LineDrawing::Column> m_columnScratch;
    // Pixels that hold the centre of a marker, and pixels a marker covers whole, by the stamp
    // of the current sifting.
    std::vector<quint16> m_markerCentres;
    std::vector<quint16> m_markerCover;
    quint16 m_markerStamp = 0;
    MarkerMask m_markerMask;
    QList<MarkerSprites> m_markerSprites;
    // The base's picture at the device pixels and scale it was drawn for, and what it was drawn
    // from.
    QImage m_base;
    std::array<double, 6> m_baseKey = {};
};
