#include "views/trevantplot.h"

#include "views/plotfonts.h"
#include "views/trevantplotlegend.h"
#include "views/windowedges.h"
#include "views/valuetext.h"

#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Halves toward positive infinity.
double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// std::floor for values well inside the range of int (the drawing's coordinates are held to a
// band around the area), without the library call.
inline int floorToInt(double v)
{
    const int t = int(v);
    return t - (double(t) > v ? 1 : 0);
}

// Cuts the segment a-b to `band` (Liang and Barsky): false when no part of it lies inside. The
// part kept lies on the segment: its slope stays, however far outside the ends lie. An end
// inside the band stays as it is.
bool clipToBand(const QRectF& band, QPointF* a, QPointF* b)
{
    const double x0 = a->x(), y0 = a->y();
    const double dx = b->x() - x0, dy = b->y() - y0;
    double t0 = 0.0, t1 = 1.0;
    // Each edge: the segment's parameter where it crosses it, entering (p < 0) or leaving.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - band.left(), band.right() - x0, y0 - band.top(), band.bottom() - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    const QPointF from(x0, y0);
    if (t1 < 1.0)
        *b = QPointF(x0 + t1 * dx, y0 + t1 * dy);
    if (t0 > 0.0)
        *a = QPointF(x0 + t0 * dx, y0 + t0 * dy);
    return std::isfinite(a->x()) && std::isfinite(a->y()) && std::isfinite(b->x()) && std::isfinite(b->y());
}

} // namespace

TrevantPlot::TrevantPlot(QWidget* parent)
    : QWidget(parent)
    , m_sharedX(std::make_shared<PlotPoints::Column>())
{
    setBackgroundColor(m_background);
    m_menu = new QMenu;
    connect(m_menu, &QMenu::triggered, this, &TrevantPlot::actionTriggered);
    m_legend = new TrevantPlotLegend(this);
    connect(&m_timer, &QTimer::timeout, this, &TrevantPlot::updatePlotIfChanged);
    m_timer.setInterval(UpdateIntervalMs);
}

TrevantPlot::~TrevantPlot()
{
    clearData();
    m_timer.stop();
    delete m_legend;
    m_legend = nullptr;
    delete m_menu;
    qDeleteAll(m_lines);
}

void TrevantPlot::setUpdateMode(int mode)
{
    m_updateMode = mode;
    if (mode == 1)
        m_timer.start();
    else
        m_timer.stop();
}

void TrevantPlot::setSinglePrecision(bool single)
{
    m_singlePrecision = single;
    for (PlotLine* l : std::as_const(m_lines))
        l->points.setSinglePrecision(single);
}

void TrevantPlot::setBackgroundColor(const QColor& colour)
{
    m_background = colour;
    if (palette().color(QPalette::Window) == colour)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

void TrevantPlot::setLineResolution(int line, double unit)
{
    if (line >= 0 && line < m_lines.size())
        m_lines[line]->points.setResolution(unit);
}

void TrevantPlot::setLegendVisible(bool visible)
{
    m_legend->setVisible(visible);
}

void TrevantPlot::setLegendWidth(int width)
{
    m_legend->setWidth(width);
}

// ---- lines and points ---------------------------------------------------------------------

void TrevantPlot::addLine(const QString& name, const QColor& colour, bool visible, double width)
{
    auto* line = new PlotLine;
    line->name = name;
    line->colour = colour;
    line->visible = visible;
    line->width = width;
    line->points.setSinglePrecision(m_singlePrecision);
    line->points.shareX(m_sharedX);
    m_lines.append(line);
    m_index.emplace_back();
    m_drawings.emplace_back();

    auto* action = new QAction(name, this);
    action->setCheckable(true);
    action->setChecked(visible);
    action->setData(int(m_lines.size() - 1));
    m_menu->addAction(action);
    ++m_lineSets;
    m_legend->updateLegend();
}

void TrevantPlot::addPoint(int line, const QPointF& point)
{
    if (line < 0 || line >= m_lines.size())
        return;
    PlotLine* l = m_lines[line];
    LineIndex& index = m_index[size_t(line)];
    // In update mode 2 nothing is computed per point: the statistics take the line in again
    // when they are next asked for point by point.
    if (m_updateMode == 2)
        index.tracker.invalidate();
    if (m_maxPointCount > 0 && l->points.size() >= m_maxPointCount) {
        index.tracker.takeFront(l->points.view());
        l->points.removeFirst();
    }
    const quint64 kept = l->points.keptRevision();
    index.tracker.takeBack(l->points.append(point), l->points);
    ++index.version;
    if (l->points.keptRevision() != kept) {
        // A chunk of the line is now held as floats: the envelope reads its values again.
        m_drawings[size_t(line)].columns.clear();
    }
    if (m_updateMode == 2)
        return;
    // A line in single precision counts the values it was given, chunk by chunk.
    PlotLineStatistics stats;
    if (l->points.isSinglePrecision() ? l->points.statistics(&stats) : index.tracker.statistics(l->points.view(), &stats))
        setLineStatistics(line, stats);
    if (m_updateMode == 0)
        updatePlot();
}

// Every added or dropped point and every clearing counts up its line's version, and every added
// line counts up m_lineSets: while the line set stays, the sum of the versions only grows.
std::pair<quint64, quint64> TrevantPlot::changeStamp() const
{
    quint64 versions = 0;
    for (const LineIndex& index : m_index)
        versions += index.version;
    return {m_lineSets, versions};
}

void TrevantPlot::updatePlotIfChanged()
{
    const std::pair<quint64, quint64> stamp = changeStamp();
    if (stamp == m_tickStamp)
        return;
    m_tickStamp = stamp;
    updatePlot();
}

void TrevantPlot::setLineStatistics(int line, const PlotLineStatistics& s)
{
    static_cast<PlotLineStatistics&>(*m_lines[line]) = s;
    m_lines[line]->counted = true;
}

void TrevantPlot::reservePoints(qsizetype count)
{
    m_sharedX->reserve(m_sharedX->size() + size_t(std::max<qsizetype>(0, count)));
    adviseLargePages(m_sharedX->data(), m_sharedX->capacity() * sizeof(double));
    for (PlotLine* l : std::as_const(m_lines))
        l->points.reserve(l->points.size() + count);
}

void TrevantPlot::squeezePoints()
{
    // The shared column is copied only where much of its room is left: a copy of a day's column
    // would cost more for a moment than it gives back.
    if (m_sharedX->capacity() - m_sharedX->size() > m_sharedX->capacity() / 16)
        m_sharedX->shrink_to_fit();
    for (PlotLine* l : std::as_const(m_lines))
        l->points.squeeze();
}

void TrevantPlot::clearData()
{
    // The lines take their X values afresh into a new shared column.
    m_sharedX = std::make_shared<PlotPoints::Column>();
    for (size_t i = 0; i < size_t(m_lines.size()); ++i) {
        // A cleared line has no figures until its new points come (the legend shows none).
        static_cast<PlotLineStatistics&>(*m_lines[qsizetype(i)]) = PlotLineStatistics();
        m_lines[qsizetype(i)]->counted = false;
        m_lines[qsizetype(i)]->points.clear();
        m_lines[qsizetype(i)]->points.squeeze();
        m_lines[qsizetype(i)]->points.shareX(m_sharedX);
        LineIndex& index = m_index[i];
        index.tracker.clear();
        index.pyramid.clear();
        ++index.version;
        // The markers of the old points go with them.
        m_drawings[i].markers.clear();
        m_drawings[i].markersTaken = 0;
        m_drawings[i].markersFront = ~quint64(0);
        m_drawings[i].layerMarkers = -1;
        // Sequence numbers start again at 0.
        m_drawings[i].columns.clear();
    }
    m_zoomX = 1.0;
    m_zoomY = 1.0;
    m_panX = m_panY = 0.0;
    m_basePanX = m_basePanY = 0.0;
    m_minX = m_minY = m_maxX = m_maxY = 0.0;
    m_selecting = false;
    m_panning = false;
    m_userZoomed = false;
    m_viewToKeep.reset();
    m_legend->restartColumns();
    calculateExtremums();
    updatePlot();
}

void TrevantPlot::clearLines()
{
    for (QAction* a : m_menu->actions()) {
        m_menu->removeAction(a);
        a->deleteLater();
    }
    clearData();
    qDeleteAll(m_lines);
    m_lines.clear();
    m_index.clear();
    m_drawings.clear();
    m_legend->updateLegend();
}

int TrevantPlot::visiblePointCount() const
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i]->visible)
            n += m_index[size_t(i)].tracker.finiteCount();
    }
    return int(qMin<qsizetype>(n, std::numeric_limits<int>::max()));
}

QList<QPointF> TrevantPlot::drawnMarkers(int line) const
{
    if (line < 0 || size_t(line) >= m_drawings.size())
        return {};
    // Kept from the area's origin pixel; given from the area's corner.
    const LineDrawing& drawing = m_drawings[size_t(line)];
    const QPointF offset(drawing.key[8], drawing.key[9]);
    QList<QPointF> markers = drawing.markers;
    for (QPointF& m : markers)
        m -= offset;
    return markers;
}

// ---- saved visibilities -------------------------------------------------------------------------

void TrevantPlot::saveLinesVisibilities()
{
    m_savedVisibilities.clear();
    for (const PlotLine* l : std::as_const(m_lines))
        m_savedVisibilities.append(l->visible);
}

void TrevantPlot::applySavedLinesVisibilities()
{
    if (m_savedVisibilities.size() != m_lines.size())
        return;
    const QList<QAction*> actions = m_menu->actions();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        m_lines[i]->visible = m_savedVisibilities[i];
        if (i < actions.size())
            actions[i]->setChecked(m_savedVisibilities[i]);
    }
    m_legend->updateLegend();
}

// ---- statistics and scaling -----------------------------------------------------------------

void TrevantPlot::calculateExtremums()
{
    for (int i = 0; i < m_lines.size(); ++i)
        calculateLineExtremums(i);
}

void TrevantPlot::calculateLineExtremums(int line)
{
    if (line < 0 || line >= m_lines.size())
        return;
    // One pass over the finite points (the values a line in single precision was given); a line
    // without any keeps the statistics it had.
    PlotLineStatistics stats;
    if (m_lines[line]->points.statistics(&stats))
        setLineStatistics(line, stats);
}

void TrevantPlot::updatePlot()
{
    bool first = true;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const PlotLine* l = m_lines[i];
        if (!l->visible || m_index[size_t(i)].tracker.finiteCount() == 0)
            continue;
        if (first) {
            m_minX = l->minX;
            m_minY = l->minY;
            m_maxX = l->maxX;
            m_maxY = l->maxY;
            first = false;
        } else {
            m_minX = std::min(m_minX, l->minX);
            m_minY = std::min(m_minY, l->minY);
            m_maxX = std::max(m_maxX, l->maxX);
            m_maxY = std::max(m_maxY, l->maxY);
        }
    }

    // Markers stay whole inside the plot area: the data's edges map the largest marker's radius
    // (and its rim) inside it. A plot of markers alone also keeps its points below the legend in
    // the area's upper left corner. Widths are in screen pixels, the insets in logical units.
    double inset = 0.0;
    double top = 0.0;
    if ((m_drawStyle == 1 || m_drawStyle == 2) && m_scale > 0.0) {
        double radius = 0.0;
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i]->visible && m_index[size_t(i)].tracker.finiteCount() > 0 && std::isfinite(m_lines[i]->width))
                radius = std::max(radius, m_lines[i]->width);
        }
        if (radius > 0.0)
            inset = (radius + 1.0) / m_scale;
        top = inset;
        const QSizeF legend = m_legend->sizeInPlotUnits();
        if (m_drawStyle == 1 && !m_legend->isHidden() && legend.height() > 0.0)
            top = LegendTop - TopMargin + legend.height() + inset;
        if (2.0 * inset >= m_area.width() || top + inset >= m_area.height())
            inset = top = 0.0;
    }
    // A view the user chose, kept while the extremes change under it (a line switched on or off).
    if (m_viewToKeep) {
        keepView(*m_viewToKeep, inset, top);
        m_viewToKeep.reset();
    }
    mapData(inset, top);
    const double zoom[2] = {m_zoomX, m_zoomY};
    const double pan[2] = {m_panX, m_panY};
    const double basePan[2] = {m_basePanX, m_basePanY};
    if (holdZoomToResolution(inset, top)) {
        mapData(inset, top);
        // Wider than the data's own range, the hold is for this picture only: data that spreads
        // later (a live page) is shown over its range again, not squeezed into the middle.
        if (m_zoomX < 1.0) {
            const bool kept = zoom[0] <= 1.0;
            m_zoomX = kept ? zoom[0] : 1.0;
            m_panX = kept ? pan[0] : 0.0;
            m_basePanX = kept ? basePan[0] : 0.0;
        }
        if (m_zoomY < 1.0) {
            const bool kept = zoom[1] <= 1.0;
            m_zoomY = kept ? zoom[1] : 1.0;
            m_panY = kept ? pan[1] : 0.0;
            m_basePanY = kept ? basePan[1] : 0.0;
        }
    }

    // Said exactly while the user's zoom cannot go deeper: an axis shows no less than the plot
    // resolves there (whatever brought it there: the zoom, a line that stopped spreading, a line
    // switched on). A line whose own range lies below the resolution is simply shown at it.
    m_zoomLimit = m_userZoomed && atResolution();

    // A plot area of no size (before the first resize, a hidden widget) gives a zero factor:
    // the labels then show the data range instead of dividing by it.
    if (m_minX != m_maxX && m_scaleX != 0.0) {
        m_visMinX = (0.0 - m_offsetX) / m_scaleX;
        m_visMaxX = (m_area.width() - m_offsetX) / m_scaleX;
    } else {
        m_visMinX = m_minX;
        m_visMaxX = m_maxX;
    }
    if (m_minY == m_maxY || m_scaleY == 0.0) {
        m_visMinY = m_minY;
        m_visMaxY = m_maxY;
    } else {
        m_visMinY = (m_area.height() - m_offsetY) / m_scaleY;
        m_visMaxY = (0.0 - m_offsetY) / m_scaleY;
    }
    update();
    m_legend->refresh();
}

void TrevantPlot::mapData(double inset, double top)
{
    // The scale from the zoom itself, not from the difference of the area's two mapped ends: a
    // view far from its data (a large pan) keeps every digit of it.
    const double a = m_panX + m_zoomX * inset;
    if (m_minX != m_maxX) {
        m_scaleX = m_zoomX * (m_area.width() - 2.0 * inset) / (m_maxX - m_minX);
        m_offsetX = a - m_minX * m_scaleX;
    } else {
        const double b = m_panX + m_zoomX * (m_area.width() - inset);
        m_scaleX = 1.0;
        m_offsetX = (a + b) / 2.0 - m_minX;
    }
    const double c = m_panY + m_zoomY * top;
    if (m_minY == m_maxY) {
        const double d = m_panY + m_zoomY * (m_area.height() - inset);
        m_scaleY = 1.0;
        m_offsetY = (c + d) / 2.0 - m_maxY;
    } else {
        m_scaleY = -m_zoomY * (m_area.height() - inset - top) / (m_maxY - m_minY);
        m_offsetY = c - m_maxY * m_scaleY;
    }
}

double TrevantPlot::resolution(double magnitude, double pixels)
{
    // Labels a quarter of the range apart differ in their last decimal by two units or more at
    // MaxLabelDecimals decimals. A point maps to offset + scale x: each term is held to a unit in
    // the last place of about pixels x magnitude / range, so the range keeps that error under a
    // sixteenth of a pixel.
    const double labels = 8.0 * std::pow(10.0, -MaxLabelDecimals);
    const double mapping = 32.0 * std::max(1.0, pixels) * std::fabs(magnitude) * std::numeric_limits<double>::epsilon();
    return std::max(labels, std::isfinite(mapping) ? mapping : 0.0);
}

bool TrevantPlot::axisRange(int axis, double* shown, double* least, double* centre) const
{
    const bool x = axis == 0;
    const double low = x ? m_minX : m_minY, high = x ? m_maxX : m_maxY;
    const double scale = x ? m_scaleX : m_scaleY, offset = x ? m_offsetX : m_offsetY;
    const double length = x ? m_area.width() : m_area.height();
    if (low == high || scale == 0.0 || !(length > 0.0) || !std::isfinite(scale))
        return false;
    const double ratio = devicePixelRatioF() > 0.0 ? devicePixelRatioF() : 1.0;
    *shown = length / std::fabs(scale);
    *centre = (length / 2.0 - offset) / scale;
    *least = resolution(std::max({std::fabs(*centre), std::fabs(low), std::fabs(high)}), length * m_scale * ratio);
    return true;
}

bool TrevantPlot::atResolution() const
{
    for (int axis = 0; axis < 2; ++axis) {
        double shown = 0.0, least = 0.0, centre = 0.0;
        if (axisRange(axis, &shown, &least, &centre) && shown <= least * (1.0 + 1e-6))
            return true;
    }
    return false;
}

bool TrevantPlot::holdZoomToResolution(double inset, double top)
{
    bool held = false;
    // Zoomed out about the view's middle, so that what the user zoomed into stays in view; a pan
    // under way keeps its start.
    const double w = m_area.width(), h = m_area.height();
    double range = 0.0, least = 0.0, centre = 0.0;
    if (axisRange(0, &range, &least, &centre) && range < least * (1.0 - 1e-9) && w - 2.0 * inset > 0.0) {
        m_zoomX *= range / least;
        const double scale = m_zoomX * (w - 2.0 * inset) / (m_maxX - m_minX);
        const double pan = w / 2.0 - scale * (centre - m_minX) - m_zoomX * inset;
        m_basePanX += pan - m_panX;
        m_panX = pan;
        held = true;
    }
    if (axisRange(1, &range, &least, &centre) && range < least * (1.0 - 1e-9) && h - inset - top > 0.0) {
        m_zoomY *= range / least;
        const double scale = -m_zoomY * (h - inset - top) / (m_maxY - m_minY);
        const double pan = h / 2.0 + scale * (m_maxY - centre) - m_zoomY * top;
        m_basePanY += pan - m_panY;
        m_panY = pan;
        held = true;
    }
    return held;
}

void TrevantPlot::keepView(const ShownView& view, double inset, double top)
{
    // The zoom and pan that map the view shown before, its middle and its range, onto the whole
    // area with the extremes the lines have now (the mapping of mapData()).
    const double w = m_area.width(), h = m_area.height();
    if (m_minX != m_maxX && view.rangeX > 0.0 && w - 2.0 * inset > 0.0) {
        const double scale = w / view.rangeX;
        m_zoomX = scale * (m_maxX - m_minX) / (w - 2.0 * inset);
        m_panX = w / 2.0 - scale * (view.centreX - m_minX) - m_zoomX * inset;
        m_basePanX = m_panX;
    }
    if (m_minY != m_maxY && view.rangeY > 0.0 && h - inset - top > 0.0) {
        const double scale = h / view.rangeY;
        m_zoomY = scale * (m_maxY - m_minY) / (h - inset - top);
        m_panY = h / 2.0 - scale * (m_maxY - view.centreY) - m_zoomY * top;
        m_basePanY = m_panY;
    }
}

QPointF TrevantPlot::mapToArea(const QPointF& data) const
{
    return {m_offsetX + m_scaleX * data.x(), m_offsetY + m_scaleY * data.y()};
}

void TrevantPlot::actionTriggered(QAction* action)
{
    // Zoomed or panned: the view the user chose stays where it is, whatever the line adds to the
    // extremes or takes from them.
    if (m_zoomX != 1.0 || m_zoomY != 1.0 || m_panX != 0.0 || m_panY != 0.0) {
        // The middle and the range each axis shows, from the mapping (its range to every digit).
        ShownView view{0.0, 0.0, 0.0, 0.0};
        double least = 0.0;
        const bool x = axisRange(0, &view.rangeX, &least, &view.centreX);
        const bool y = axisRange(1, &view.rangeY, &least, &view.centreY);
        if (x || y)
            m_viewToKeep = view;
    }
    const int line = action->data().toInt();
    if (line >= 0 && line < m_lines.size())
        m_lines[line]->visible = action->isChecked();
    updatePlot();
    m_legend->updateLegend();
}

// ---- layout and mouse -----------------------------------------------------------------------

void TrevantPlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scale = std::min(height(), width()) / 1000.0;
    if (m_scale > 0.0)
        m_area = QRectF(0, 0, width() / m_scale - LeftMargin - TopMargin, height() / m_scale - LeftMargin - TopMargin);
    else
        m_area = QRectF();
    m_zoomX = m_zoomY = 1.0;
    m_panX = m_panY = 0.0;
    m_basePanX = m_basePanY = 0.0;
    m_userZoomed = false;
    m_viewToKeep.reset();
    updatePlot();
    m_legend->updateLegend();
}

QPointF TrevantPlot::toAreaUnits(const QPointF& widgetPos) const
{
    if (m_scale <= 0.0)
        return {};
    return {roundHalfUp(widgetPos.x() / m_scale) - LeftMargin, roundHalfUp(widgetPos.y() / m_scale) - TopMargin};
}

void TrevantPlot::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    m_selecting = false;
    m_panning = false;
    m_selection = QRectF(toAreaUnits(event->position()), QSizeF(0, 0));
    const int points = visiblePointCount();
    if (event->button() == Qt::LeftButton && points >= 2) {
        m_selecting = true;
        setCursor(Qt::CrossCursor);
    } else if (event->button() == Qt::RightButton && points >= 2) {
        m_panning = true;
        setCursor(Qt::SizeAllCursor);
    }
}

void TrevantPlot::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const QPointF p = toAreaUnits(event->position());
    m_selection.setWidth(p.x() - m_selection.x());
    m_selection.setHeight(p.y() - m_selection.y());
    if (m_panning) {
        m_panX = m_selection.width() + m_basePanX;
        m_panY = m_selection.height() + m_basePanY;
    }
    updatePlot();
}

void TrevantPlot::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (m_panning) {
        m_basePanX = m_panX;
        m_basePanY = m_panY;
    }
    if (m_selecting) {
        const double w = m_selection.width();
        const double h = m_selection.height();
        m_userZoomed = w > 0 && h > 0 && m_zoomX > 0 && m_zoomY > 0;
        if (m_userZoomed) {
            const double newZoomX = m_zoomX * m_area.width() / w;
            const double newZoomY = m_zoomY * m_area.height() / h;
            m_panX = -(m_selection.x() - m_panX) / m_zoomX * newZoomX;
            m_panY = -(m_selection.y() - m_panY) / m_zoomY * newZoomY;
            m_zoomX = newZoomX;
            m_zoomY = newZoomY;
        } else {
            m_zoomX = m_zoomY = 1.0;
            m_panX = m_panY = 0.0;
        }
        m_basePanX = m_panX;
        m_basePanY = m_panY;
    }
    m_selecting = false;
    m_panning = false;
    setCursor(Qt::ArrowCursor);
    updatePlot();

    if (event->button() == Qt::RightButton && m_scale > 0.0 && std::fabs(m_selection.width()) < 5.0 / m_scale
        && std::fabs(m_selection.height()) < 5.0 / m_scale)
        m_menu->exec(event->globalPosition().toPoint());
}

// ---- painting -----------------------------------------------------------------------------------

QString TrevantPlot::valueText(double v, int decimals)
{
    return ::valueText(v, decimals);
}

int TrevantPlot::labelDecimals(double step, int least)
{
    // Two values `step` or more apart round to different texts once two units of the last
    // decimal fit in the step (each text rounds by up to half a unit, and a value a binary
    // fraction holds just under a half may round down); a double holds about sixteen digits.
    if (!(step > 0.0) || !std::isfinite(step))
        return least;
    const int needed = int(std::ceil(-std::log10(step * 0.5) - 1e-12));
    return std::clamp(needed, least, std::max(least, MaxLabelDecimals));
}

QStringList TrevantPlot::yLabels() const
{
    if (visiblePointCount() == 0)
        return QStringList(5, QString());
    const float step = float((m_visMaxY - m_visMinY) * 0.25);
    const int dec = labelDecimals(double(step), 2);
    return {valueText(m_visMinY, dec), valueText(m_visMinY + step, dec), valueText(m_visMinY + 2 * step, dec),
            valueText(m_visMinY + 3 * step, dec), valueText(m_visMaxY, dec)};
}

QStringList TrevantPlot::xLabels() const
{
    if (visiblePointCount() == 0)
        return QStringList(m_xQuarterLabels ? 5 : 2, QString());
    if (!m_xQuarterLabels) {
        const int dec = labelDecimals(m_visMaxX - m_visMinX, m_xLabelPrecision);
        return {valueText(m_visMinX, dec), valueText(m_visMaxX, dec)};
    }
    const float step = float((m_visMaxX - m_visMinX) * 0.25);
    const int dec = labelDecimals(double(step), m_xLabelPrecision);
    return {valueText(m_visMinX, dec), valueText(m_visMinX + step, dec), valueText(m_visMinX + 2 * step, dec),
            valueText(m_visMinX + 3 * step, dec), valueText(m_visMaxX, dec)};
}

QList<int> TrevantPlot::drawnYQuarterLabels(double axisLength, const QList<double>& advance, double gap)
{
    if (advance.size() < 5)
        return {};
    // Extents along the axis from its lower end: the minimum label starts there, the maximum
    // label ends at the upper end, the quarter labels are centred on their quarters.
    struct Extent
    {
        double from, to;
    };
    QList<Extent> taken = {{0.0, advance[0]}, {axisLength - advance[4], axisLength}};
    QList<int> drawn;
    for (int k : {2, 1, 3}) {
        const double centre = k * axisLength * 0.25;
        const Extent e{centre - advance[k] * 0.5, centre + advance[k] * 0.5};
        const bool clear = std::all_of(taken.cbegin(), taken.cend(), [&](const Extent& t) {
            return e.from >= t.to + gap || e.to + gap <= t.from;
        });
        if (clear) {
            taken.append(e);
            drawn.append(k);
        }
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

void TrevantPlot::drawBase(QPainter& p) const
{
    p.fillRect(rect(), m_background);
    if (m_scale <= 0.0 || m_area.width() <= 0.0 || m_area.height() <= 0.0)
        return;
    const double W = m_area.width();
    const double H = m_area.height();
    p.save();
    p.scale(m_scale, m_scale);
    p.translate(LeftMargin, TopMargin);
    QLinearGradient gradient(0, 0, W, H);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Qt::lightGray);
    p.setBrush(gradient);
    p.setPen(Qt::black);
    p.drawRect(QRectF(0, 0, W, H));
    p.setPen(QPen(QBrush(Qt::darkGray, Qt::SolidPattern), 0.5 / m_scale, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 1; i <= 3; ++i) {
        const int x = int(i * W * 0.25);
        const int y = int(i * H * 0.25);
        p.drawLine(QLineF(x, 0, x, int(H)));
        p.drawLine(QLineF(0, y, int(W), y));
    }
    p.restore();
}

void TrevantPlot::paintEvent(QPaintEvent*)
{
    // It fills every pixel of itself.
    WindowEdges::opaqueWhileWhole(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The base from its picture where the painter maps every pixel of the widget onto whole
    // device pixels (the widget on a screen of a whole scale, a grab), else drawn here: at a
    // fractional scale the widget's last pixels are parts of device pixels, which the picture
    // cannot blend as the painter does.
    const QPaintDevice* device = p.device();
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    const QTransform t = p.deviceTransform();
    const bool whole = ratio == std::floor(ratio) && ratio >= 1.0 && t.type() <= QTransform::TxScale && t.m11() == ratio
                       && t.m22() == ratio && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
    if (whole) {
        const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
        if (m_base.size() != pixels || m_base.devicePixelRatio() != ratio || m_baseKey != baseKey()) {
            m_base = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_base.setDevicePixelRatio(ratio);
            m_base.fill(Qt::transparent);
            QPainter b(&m_base);
            b.setRenderHint(QPainter::Antialiasing, true);
            drawBase(b);
            m_baseKey = baseKey();
        }
        p.drawImage(QPointF(0, 0), m_base);
    } else {
        drawBase(p);
    }
    // Nothing to draw into before the first resize or while the widget has no size.
    if (m_scale <= 0.0 || m_area.width() <= 0.0 || m_area.height() <= 0.0)
        return;

    const double W = m_area.width();
    const double H = m_area.height();
    p.scale(m_scale, m_scale);
    p.setPen(m_foreground);

    // Axis titles.
    p.setFont(plotFont(10, true));
    const QRectF yBand(-(TopMargin + H), 0, H, LeftMargin);
    p.save();
    p.rotate(270);
    p.drawText(yBand, Qt::AlignHCenter | Qt::AlignTop, m_yTitle);
    p.restore();
    const QRectF xBand(LeftMargin, TopMargin + H, W, LeftMargin);
    p.drawText(xBand, Qt::AlignHCenter | Qt::AlignBottom, m_xTitle);

    // Value labels. The lowest and highest label of an axis stand whole on it with half a line
    // between them: where they would not, the axis's labels take a smaller font.
    const auto axisFont = [this](const QStringList& labels, double length) {
        QFont font = plotFont(8, true);
        const QFontMetricsF m(font, this);
        const double need = m.horizontalAdvance(labels.constFirst().trimmed())
                            + m.horizontalAdvance(labels.constLast().trimmed()) + m.height() * 0.5;
        if (need > length && length > 0.0)
            font.setPointSizeF(font.pointSizeF() * length / need);
        return font;
    };
    const QStringList yl = yLabels();
    p.setFont(axisFont(yl, H));
    p.save();
    p.rotate(270);
    p.drawText(yBand, Qt::AlignRight | Qt::AlignBottom, yl[4]);
    p.drawText(yBand, Qt::AlignLeft | Qt::AlignBottom, yl[0]);
    // The inner labels only where they keep clear of the others.
    const QFontMetricsF metrics(p.font(), this);
    QList<double> advance;
    for (const QString& label : yl)
        advance.append(metrics.horizontalAdvance(label.trimmed()));
    for (int k : drawnYQuarterLabels(H, advance, metrics.height() * 0.5)) {
        const double centre = yBand.left() + k * H * 0.25;
        p.drawText(QRectF(centre - H * 0.25, 0, H * 0.5, LeftMargin), Qt::AlignHCenter | Qt::AlignBottom, yl[k]);
    }
    p.restore();
    const QStringList xl = xLabels();
    p.setFont(axisFont(xl, W));
    p.drawText(xBand, Qt::AlignLeft | Qt::AlignTop, xl.constFirst());
    p.drawText(xBand, Qt::AlignRight | Qt::AlignTop, xl.constLast());
    if (m_xQuarterLabels) {
        // Like the Y labels: the inner ones only where they keep clear of the others.
        const QFontMetricsF xMetrics(p.font(), this);
        QList<double> xAdvance;
        for (const QString& label : xl)
            xAdvance.append(xMetrics.horizontalAdvance(label.trimmed()));
        for (int k : drawnYQuarterLabels(W, xAdvance, xMetrics.height() * 0.5)) {
            const double centre = LeftMargin + k * W * 0.25;
            p.drawText(QRectF(centre - W * 0.25, xBand.top(), W * 0.5, LeftMargin), Qt::AlignHCenter | Qt::AlignTop,
                       xl[k]);
        }
    }

    // The plot area and its grid are the base's.
    p.translate(LeftMargin, TopMargin);

    if (visiblePointCount() == 0) {
        p.setPen(Qt::red);
        p.setFont(plotFont(12, true));
        p.drawText(QRectF(0, int(H * 0.5 - 120), W, 240), Qt::AlignHCenter | Qt::AlignTop, m_title);
    }

    p.setClipRect(QRectF(0, 0, W, H), Qt::ReplaceClip);
    drawLines(p);

    // A zoom held where the plot stops resolving the data: said in the area's lower right corner.
    if (m_zoomLimit) {
        p.setPen(Qt::red);
        p.setFont(plotFont(6, true));
        p.drawText(QRectF(0, 0, W - 10, H - 10), Qt::AlignRight | Qt::AlignBottom, tr("Maximum zoom"));
    }

    if (m_selecting) {
        p.setPen(QPen(QBrush(QColor(QStringLiteral("#005080"))), 0.7 / m_scale, Qt::DashLine, Qt::SquareCap,
                      Qt::BevelJoin));
        p.setBrush(QColor(170, 200, 210, 150));
        p.drawRect(m_selection);
    }
}

TrevantPlot::AreaPixels TrevantPlot::areaPixels(const QPointF& corner, double ratio) const
{
    // An edge that the painter's products leave a hair's breadth off a pixel boundary lies on it.
    const auto onBoundary = [](double v) {
        const double whole = std::round(v);
        return std::fabs(v - whole) < 1e-9 ? whole : v;
    };
    AreaPixels a;
    a.corner = QPointF(onBoundary(corner.x()), onBoundary(corner.y()));
    a.ratio = ratio;
    a.origin = QPoint(int(std::floor(a.corner.x())), int(std::floor(a.corner.y())));
    const double scale = m_scale * ratio;
    a.pixels = QRect(a.origin, QPoint(int(std::ceil(onBoundary(a.corner.x() + m_area.width() * scale))) - 1,
                                      int(std::ceil(onBoundary(a.corner.y() + m_area.height() * scale))) - 1));
    return a;
}

TrevantPlot::PixelMapping TrevantPlot::pixelMapping(const AreaPixels& area) const
{
    const QPointF offset = area.offset();
    const double scale = m_scale * area.ratio;
    return {m_scaleX * scale, m_offsetX * scale + offset.x(), m_scaleY * scale, m_offsetY * scale + offset.y()};
}

// The line in device pixels relative to the area's origin pixel. Where X never decreases only the
// points inside the visible X range (and one on each side) are looked at.
//
// A line with more points than the area has pixel columns is drawn from its envelope: the
// points that fall into one column make one span of rows from their lowest to their highest
// value. A segment from one column to the next is split where it crosses the edge between them,
// and each column's span reaches to that crossing, so that each column covers its own part of
// the segment (also the last column, when the last point lies on the area's right edge); a
// segment over columns without points stays a segment. This covers, column by column, the rows
// that drawing every segment covers. Where X never decreases each column's end is found near
// where the last drawing's column ended (else from the pyramid's index of the blocks' last X),
// and its lowest and highest value are the last drawing's column's, corrected by the few points
// that joined or left it, or come from the pyramid: the envelope costs the number of columns
// (times the logarithm of the points at most), whatever the points. A line whose X goes back is
// walked point by point.
void TrevantPlot::buildDrawing(int index, LineDrawing& drawing, bool sameMapping, const AreaPixels& area)
{
    const PlotLine& line = *m_lines[index];
    LineIndex& lineIndex = m_index[size_t(index)];
    const PlotPointsView pts = line.points.view();
    drawing.polyline.clear();
    drawing.polylineRuns.clear();
    drawing.spans.clear();
    drawing.jumps.clear();
    drawing.dense = false;
    if (pts.isEmpty()) {
        drawing.markers.clear();
        drawing.markersTaken = 0;
        drawing.layerMarkers = -1;
        return;
    }

    const auto [ax, bx, ay, by] = pixelMapping(area);
    const double columns = area.pixels.width();
    const bool sorted = lineIndex.tracker.sortedX() && ax > 0.0;

    qsizetype first = 0, last = pts.size() - 1;
    if (sorted) {
        const double xLo = (0.0 - bx) / ax;
        const double xHi = (columns - bx) / ax;
        const double* lo = std::lower_bound(pts.x, pts.x + pts.n, xLo);
        const double* hi = std::upper_bound(pts.x, pts.x + pts.n, xHi);
        first = std::max<qsizetype>(0, (lo - pts.x) - 1);
        last = std::min<qsizetype>(pts.size() - 1, hi - pts.x);
    }
    if (m_drawStyle == 1 || m_drawStyle == 2)
        buildMarkers(index, first, last, sameMapping, area, drawing);
    if (m_drawStyle != 0 && m_drawStyle != 2)
        return;
    drawing.dense = double(last - first + 1) > columns;

    // Points map to device pixels as they are; a segment is cut to a band a few pixels around the
    // area, where it keeps its slope (a neighbour far outside at a deep zoom), and what lies
    // beyond the band is not drawn. Spans, which are upright in their column, are held to a band
    // of rows far around the area.
    const double limit = 1e6;
    const double rows = area.pixels.height();
    const QRectF band(-ClipMargin, -ClipMargin, columns + 2 * ClipMargin, rows + 2 * ClipMargin);
    auto project = [&](qsizetype i, QPointF* q) {
        const double x = bx + ax * pts.xAt(i);
        const double y = by + ay * pts.yAt(i);
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        *q = QPointF(x, y);
        return true;
    };

    if (!drawing.dense) {
        // The segments between consecutive finite points, cut to the band, as polylines.
        drawing.polyline.reserve(last - first + 1);
        bool any = false, joined = false;
        QPointF previous, q;
        for (qsizetype i = first; i <= last; ++i) {
            if (!project(i, &q))
                continue;
            if (!any) {
                any = true;
                previous = q;
                if (band.contains(q)) {
                    drawing.polyline.append(q);
                    drawing.polylineRuns.append(1);
                    joined = true;
                }
                continue;
            }
            QPointF a = previous, b = q;
            previous = q;
            const bool wasJoined = joined;
            joined = false;
            if (!clipToBand(band, &a, &b))
                continue;
            if (wasJoined && a == drawing.polyline.constLast()) {
                drawing.polyline.append(b);
                ++drawing.polylineRuns.last();
            } else {
                drawing.polyline.append(a);
                drawing.polyline.append(b);
                drawing.polylineRuns.append(2);
            }
            joined = b == q;
        }
        return;
    }

    drawing.spans.reserve(size_t(columns) + 2);
    // The rows a one-pixel line through the values lowY..highY touches.
    auto topRow = [&](double lowY) { return floorToInt(std::clamp(lowY, -limit, limit) - 0.5); };
    auto bottomRow = [&](double highY) { return -floorToInt(-(std::clamp(highY, -limit, limit) + 0.5)) - 1; };
    // Columns a run of points may stand in; a point beyond them is only an end of segments.
    auto inColumns = [&](double x) { return x >= -2.0 && x < columns + 2.0; };
    auto jump = [&](QPointF a, QPointF b) {
        if (clipToBand(band, &a, &b))
            drawing.jumps.append(QLineF(a, b));
    };
    // One run: the points of one column, from its entry to its exit, rows lowY..highY. A run's
    // span is kept open until the next run has reached back to it. A point outside the columns
    // ends the open run with a segment to it.
    bool open = false;
    double col = 0.0;
    QPointF exit;
    double spanLow = 0.0, spanHigh = 0.0;
    bool farBefore = false;   // the last finite point lay outside the columns
    QPointF far;
    auto closeSpan = [&] {
        if (!open)
            return;
        const int top = topRow(spanLow);
        drawing.spans.emplace_back(col, double(top), 1.0, double(bottomRow(spanHigh) - top + 1));
    };
    auto farPoint = [&](const QPointF& q) {
        if (open) {
            jump(exit, q);
            closeSpan();
            open = false;
        } else if (farBefore) {
            jump(far, q);
        }
        farBefore = true;
        far = q;
    };
    auto addRun = [&](double c, double lowY, double highY, const QPointF& entry, const QPointF& runExit) {
        if (farBefore) {
            jump(far, entry);
            farBefore = false;
        }
        if (open) {
            if (std::fabs(c - col) == 1.0) {
                // Where the segment from the previous run's exit crosses the edge between the
                // two columns: both columns reach to it. It lies between the exit and the entry,
                // so it reaches beyond neither when each of them lies within the other's run.
                if (!(entry.y() >= spanLow && entry.y() <= spanHigh && exit.y() >= lowY && exit.y() <= highY)) {
                    const double edge = std::max(c, col);
                    const double t = std::clamp((edge - exit.x()) / (entry.x() - exit.x()), 0.0, 1.0);
                    const double y = exit.y() + t * (entry.y() - exit.y());
                    spanLow = std::min(spanLow, y);
                    spanHigh = std::max(spanHigh, y);
                    lowY = std::min(lowY, y);
                    highY = std::max(highY, y);
                }
            } else {
                jump(exit, entry);
            }
            closeSpan();
        }
        spanLow = lowY;
        spanHigh = highY;
        open = true;
        col = c;
        exit = runExit;
    };

    // Where X never decreases, each column's points are found by their X and their extremes come
    // from the last envelope's column or the pyramid.
    std::vector<LineDrawing::Column>& previous = drawing.columns;
    if (sorted) {
        const quint64 front = lineIndex.tracker.frontSeq();
        const quint64 end = front + quint64(pts.size());
        lineIndex.pyramid.update(pts, front);
        std::vector<LineDrawing::Column>& made = m_columnScratch;
        made.clear();
        // Whether point k lies right of column c (its column is beyond c): bx + ax x >= c + 1.
        auto beyond = [&](qsizetype k, double c) { return bx + ax * pts.xAt(k) >= c + 1.0; };
        // Points read one by one to settle a column from the last envelope's, at most.
        constexpr quint64 FewPoints = 32;
        // The last envelope's column that holds point i, or the first after it; its columns
        // whose first point has left the line are of no use.
        size_t k = 0;
        while (k < previous.size() && previous[k].from < front)
            ++k;
        if (!previous.empty() && previous.back().to > end)
            k = previous.size();
        qsizetype perColumn = 1;
        qsizetype i = first;
        while (i <= last) {
            QPointF entry;
            if (!project(i, &entry)) {
                ++i;
                continue;
            }
            if (!inColumns(entry.x())) {
                farPoint(entry);
                ++i;
                continue;
            }
            const double c = floorToInt(entry.x());
            qsizetype j = i + 1;
            double lowData = 0.0, highData = 0.0;
            const quint64 si = front + quint64(i);
            while (k < previous.size() && previous[k].to <= si)
                ++k;
            const LineDrawing::Column* was = k < previous.size() && previous[k].from <= si ? &previous[k] : nullptr;
            // The column's end: where the last envelope's ended, moved as far as its start
            // moved, or one column's width on; then settled by the mapping itself, whatever
            // the rounding of the boundary in data units.
            const qsizetype guess = std::clamp<qsizetype>(
                was ? qsizetype(was->to + (si - was->from) - front) : i + perColumn, i + 1, last + 1);
            // A few steps from the guess, else a search.
            auto settle = [&](qsizetype at) -> qsizetype {
                if (at > i + 1 && beyond(at - 1, c)) {
                    for (int step = 0; step < 8; ++step) {
                        if (!(--at > i + 1 && beyond(at - 1, c)))
                            return at;
                    }
                    return -1;
                }
                for (int step = 0; step < 8; ++step, ++at) {
                    if (at > last || beyond(at, c))
                        return at;
                }
                return -1;
            };
            j = settle(guess);
            if (j < 0) {
                const double xEnd = (c + 1.0 - bx) / ax;
                j = qsizetype(lineIndex.pyramid.firstAtLeastX(pts, front, si + 1, front + quint64(last + 1),
                                                              front + quint64(guess), xEnd)
                              - front);
                while (j > i + 1 && beyond(j - 1, c))
                    --j;
                while (j <= last && !beyond(j, c))
                    ++j;
            }
            perColumn = j - i;
            const quint64 sj = front + quint64(j);

            // The last envelope's column holds the extremes of [was->from, was->to): they stay
            // when none of the points that left the column reaches them, and the points that
            // joined it are added.
            bool known = false;
            if (was && (si - was->from) + (sj > was->to ? sj - was->to : was->to - sj) <= FewPoints) {
                lowData = was->low;
                highData = was->high;
                known = true;
                auto reaches = [&](quint64 from, quint64 to) {
                    for (quint64 q = from; q < to; ++q) {
                        const QPointF p = pts[qsizetype(q - front)];
                        if (isFinitePoint(p) && !(p.y() > lowData && p.y() < highData))
                            return true;
                    }
                    return false;
                };
                if (reaches(was->from, si) || (sj < was->to && reaches(sj, was->to))) {
                    known = false;
                } else {
                    for (quint64 q = was->to; q < sj; ++q) {
                        const QPointF p = pts[qsizetype(q - front)];
                        if (isFinitePoint(p)) {
                            lowData = std::min(lowData, p.y());
                            highData = std::max(highData, p.y());
                        }
                    }
                }
            }
            if (!known)
                lineIndex.pyramid.query(pts, front, si, sj, &lowData, &highData);
            made.push_back({si, sj, lowData, highData});
            // The next columns' ends (and blocks), ahead of their reading: columns lie far
            // apart in a long line.
            if (!was)
                lineIndex.pyramid.prefetch(pts, front, sj + quint64(3 * perColumn));
            else if (k + 4 < previous.size())
                pts.prefetch(qsizetype(previous[k + 4].to - front) + qsizetype(si - was->from) - 1);
            double minY = entry.y(), maxY = entry.y();
            QPointF runExit = entry;
            for (qsizetype q = j - 1; q > i; --q) {
                if (project(q, &runExit))
                    break;
            }
            const double y1 = by + ay * lowData;
            const double y2 = by + ay * highData;
            if (std::isfinite(y1) && std::isfinite(y2)) {
                minY = std::min({minY, y1, y2});
                maxY = std::max({maxY, y1, y2});
            }
            addRun(c, minY, maxY, entry, runExit);
            i = j;
        }
        closeSpan();
        previous.swap(made);
        return;
    }
    previous.clear();

    bool inRun = false;
    double runCol = 0.0, lowY = 0.0, highY = 0.0;
    QPointF entry, runExit;
    QPointF q;
    for (qsizetype i = first; i <= last; ++i) {
        if (!project(i, &q))
            continue;
        if (!inColumns(q.x())) {
            if (inRun)
                addRun(runCol, lowY, highY, entry, runExit);
            inRun = false;
            farPoint(q);
            continue;
        }
        const double c = floorToInt(q.x());
        if (inRun && c == runCol) {
            lowY = std::min(lowY, q.y());
            highY = std::max(highY, q.y());
            runExit = q;
            continue;
        }
        if (inRun)
            addRun(runCol, lowY, highY, entry, runExit);
        inRun = true;
        runCol = c;
        lowY = highY = q.y();
        entry = runExit = q;
    }
    if (inRun)
        addRun(runCol, lowY, highY, entry, runExit);
    closeSpan();
}

const TrevantPlot::MarkerSprites& TrevantPlot::markerSprites(const QColor& colour, double radius)
{
    for (const MarkerSprites& sp : m_markerSprites) {
        if (sp.colour == colour && sp.radius == radius)
            return sp;
    }
    // A disc of the radius, pen black (one pixel), brush the line's colour, centred at each
    // sixteenth of a pixel.
    MarkerSprites sp;
    sp.colour = colour;
    sp.radius = radius;
    sp.margin = int(std::ceil(std::max(0.0, radius) + 1.5));
    const int side = 2 * sp.margin + 1;
    for (int phase = 0; phase < 16; ++phase) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::black);
        painter.setBrush(QBrush(colour, Qt::SolidPattern));
        const double cx = sp.margin + (phase / 4) * 0.25 + 0.125;
        const double cy = sp.margin + (phase % 4) * 0.25 + 0.125;
        painter.drawEllipse(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius));
        painter.end();
        sp.images[size_t(phase)] = image;
    }
    // A plot has a few colours; a long list means they changed: start over.
    if (m_markerSprites.size() >= 64)
        m_markerSprites.clear();
    m_markerSprites.append(sp);
    return m_markerSprites.constLast();
}

const TrevantPlot::MarkerMask& TrevantPlot::markerMask(double radius)
{
    if (m_markerMask.radius == radius)
        return m_markerMask;
    // The marker is a disc of the radius with a one-pixel rim: it reaches radius + 0.5. A
    // centre anywhere in its sixteenth lies within 0.18 of the sixteenth's middle.
    const double reach = std::max(0.0, radius) + 0.5;
    const double slack = 0.18;
    const int box = int(std::ceil(reach + 1.0 + slack));
    m_markerMask.radius = radius;
    for (int phase = 0; phase < 16; ++phase) {
        const double cx = (phase / 4) * 0.25 + 0.125;
        const double cy = (phase % 4) * 0.25 + 0.125;
        QList<QPoint>& touched = m_markerMask.touched[size_t(phase)];
        QList<QPoint>& covered = m_markerMask.covered[size_t(phase)];
        touched.clear();
        covered.clear();
        for (int dy = -box; dy <= box; ++dy) {
            for (int dx = -box; dx <= box; ++dx) {
                // Nearest and farthest point of the pixel square from the centre.
                const double nx = std::clamp(cx, double(dx), double(dx + 1)) - cx;
                const double ny = std::clamp(cy, double(dy), double(dy + 1)) - cy;
                const double fx = std::max(std::fabs(dx - cx), std::fabs(dx + 1 - cx));
                const double fy = std::max(std::fabs(dy - cy), std::fabs(dy + 1 - cy));
                if (std::hypot(nx, ny) < reach + slack)
                    touched.append(QPoint(dx, dy));
                if (std::hypot(fx, fy) <= reach - slack - 0.05)
                    covered.append(QPoint(dx, dy));
            }
        }
    }
    return m_markerMask;
}

// The markers of the points [first, last], in device pixels relative to the area's origin pixel,
// in the order they are drawn. Sifting walks the points from the
// last one back: a marker whose centre falls on the pixel of a later one, or whose every pixel
// inside the area a later marker covers whole, would not show and is left out. What is drawn is
// then what drawing every marker draws, at a cost bound by the area rather than by the points.
// Points appended while the mapping stays are drawn over the others and simply join the list.
void TrevantPlot::buildMarkers(int index, qsizetype first, qsizetype last, bool sameMapping,
                               const AreaPixels& area, LineDrawing& drawing)
{
    const PlotLine& line = *m_lines[index];
    const PlotPointsView pts = line.points.view();
    const quint64 front = m_index[size_t(index)].tracker.frontSeq();
    const auto [ax, bx, ay, by] = pixelMapping(area);
    // The width is in the screen's pixels.
    const double radius = line.width * area.ratio;
    const int margin = int(std::ceil(std::max(0.0, radius) + 2.0));
    // The device pixels the clipped area touches, and the grid around them.
    const int left = area.pixels.left();
    const int top = area.pixels.top();
    const int right = area.pixels.right() + 1;
    const int bottom = area.pixels.bottom() + 1;
    const qsizetype gridW = right - left + 2 * margin;
    const qsizetype gridH = bottom - top + 2 * margin;
    const QPointF origin(area.origin);
    auto inGrid = [&](double x, double y) {
        const double dx = x + origin.x(), dy = y + origin.y();
        // Also false for a coordinate that is not finite.
        return dx >= left - margin && dx < right + margin && dy >= top - margin && dy < bottom + margin;
    };

    const bool extend = sameMapping && drawing.markersFront == front && drawing.markersTaken <= pts.size()
        && drawing.markers.size() < 2 * std::max<qsizetype>(64, drawing.markersSifted);
    if (extend) {
        for (qsizetype k = std::max(first, drawing.markersTaken); k <= last; ++k) {
            const double x = bx + ax * pts.xAt(k), y = by + ay * pts.yAt(k);
            if (inGrid(x, y))
                drawing.markers.append(QPointF(x, y));
        }
        drawing.markersTaken = last + 1;
        return;
    }

    drawing.markers.clear();
    drawing.markersFront = front;
    drawing.markersTaken = last + 1;
    drawing.markersSifted = 0;
    drawing.layerMarkers = -1;
    if (gridW <= 0 || gridH <= 0 || last < first)
        return;
    const size_t cells = size_t(gridW * gridH);
    if (m_markerCentres.size() < cells) {
        m_markerCentres.assign(cells, 0);
        m_markerCover.assign(cells, 0);
    }
    if (++m_markerStamp == 0) {
        std::fill(m_markerCentres.begin(), m_markerCentres.end(), quint16(0));
        std::fill(m_markerCover.begin(), m_markerCover.end(), quint16(0));
        m_markerStamp = 1;
    }
    const quint16 stamp = m_markerStamp;
    const MarkerMask& mask = markerMask(radius);
    for (qsizetype k = last; k >= first; --k) {
        const double x = bx + ax * pts.xAt(k), y = by + ay * pts.yAt(k);
        if (!inGrid(x, y))
            continue;
        const double dx = x + origin.x(), dy = y + origin.y();
        const int px = int(std::floor(dx)), py = int(std::floor(dy));
        quint16& centre = m_markerCentres[size_t(qsizetype(py - top + margin) * gridW + (px - left + margin))];
        if (centre == stamp)
            continue;
        centre = stamp;
        const int phase = std::min(3, int((dx - px) * 4.0)) * 4 + std::min(3, int((dy - py) * 4.0));
        bool shows = false;
        for (const QPoint& o : mask.touched[size_t(phase)]) {
            const int qx = px + o.x(), qy = py + o.y();
            if (qx < left || qx >= right || qy < top || qy >= bottom)
                continue;
            if (m_markerCover[size_t(qsizetype(qy - top + margin) * gridW + (qx - left + margin))] != stamp) {
                shows = true;
                break;
            }
        }
        if (!shows)
            continue;
        drawing.markers.append(QPointF(x, y));
        for (const QPoint& o : mask.covered[size_t(phase)]) {
            const int qx = px + o.x(), qy = py + o.y();
            if (qx >= left && qx < right && qy >= top && qy < bottom)
                m_markerCover[size_t(qsizetype(qy - top + margin) * gridW + (qx - left + margin))] = stamp;
        }
    }
    std::reverse(drawing.markers.begin(), drawing.markers.end());
    drawing.markersSifted = drawing.markers.size();
}

// Each marker is the same small picture at one of sixteen sub-pixel positions, drawn once into
// an image and copied to every pixel that has a marker. The line's markers are kept drawn in an
// image of the area: a paint copies that image, after adding the markers appended since.
// Drawing over a transparent image and then over the plot gives what drawing over the plot
// gives.
void TrevantPlot::drawMarkers(QPainter& p, const QTransform& devicePixels, const PlotLine& line, LineDrawing& drawing,
                              const AreaPixels& area)
{
    const QPoint corner = area.pixels.topLeft();
    const QSize size = area.pixels.size();
    if (size.isEmpty())
        return;
    if (drawing.layer.size() != size || drawing.layerCorner != corner || drawing.layerMarkers < 0
        || drawing.layerMarkers > drawing.markers.size()) {
        if (drawing.layer.size() != size)
            drawing.layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        drawing.layer.fill(Qt::transparent);
        drawing.layerCorner = corner;
        drawing.layerMarkers = 0;
    }
    if (drawing.layerMarkers < drawing.markers.size()) {
        const MarkerSprites& sprites = markerSprites(line.colour, line.width * area.ratio);
        QPainter layer(&drawing.layer);
        for (qsizetype k = drawing.layerMarkers; k < drawing.markers.size(); ++k) {
            const QPointF& c = drawing.markers[k];
            const double dx = c.x() + area.origin.x(), dy = c.y() + area.origin.y();
            const double px = std::floor(dx), py = std::floor(dy);
            const int phase = std::min(3, int((dx - px) * 4.0)) * 4 + std::min(3, int((dy - py) * 4.0));
            layer.drawImage(QPoint(int(px) - sprites.margin, int(py) - sprites.margin) - corner,
                            sprites.images[size_t(phase)]);
        }
        drawing.layerMarkers = drawing.markers.size();
    }
    p.save();
    p.setWorldTransform(devicePixels);
    p.drawImage(corner, drawing.layer);
    p.restore();
}

void TrevantPlot::drawLines(QPainter& p)
{
    if (m_drawStyle < 0 || m_drawStyle > 2)
        return;
    p.save();
    // From here on device pixels relative to the pixel that holds the area's corner, clipped to
    // every pixel the area touches: the edge columns and rows, which the area covers only in
    // part, show the data that fall into them like every other pixel. The device's pixels, not
    // the widget's: on a scaled screen (1.25, 1.5, 2 device pixels a widget pixel) the painter
    // scales from the widget's pixels to the device's beyond its world transform.
    const QTransform world = p.worldTransform();
    p.resetTransform();
    const QTransform beyondWorld = p.deviceTransform();
    const QPointF corner = (world * beyondWorld).map(QPointF(0, 0));
    const AreaPixels area = areaPixels(corner, beyondWorld.m11() > 0.0 ? beyondWorld.m11() : 1.0);
    const QPointF offset = area.offset();
    const double key[11] = {m_offsetX,      m_scaleX,        m_offsetY,           m_scaleY,   m_scale,   m_area.width(),
                            m_area.height(), double(m_drawStyle), offset.x(), offset.y(), area.ratio};
    const QTransform devicePixels = beyondWorld.inverted();
    p.setWorldTransform(devicePixels);
    p.setClipRect(area.pixels, Qt::ReplaceClip);
    p.translate(area.origin);
    for (int i = 0; i < m_lines.size(); ++i) {
        const PlotLine& line = *m_lines[i];
        if (!line.visible || line.points.isEmpty())
            continue;
        LineDrawing& drawing = m_drawings[size_t(i)];
        const quint64 version = m_index[size_t(i)].version;
        const bool sameMapping = std::equal(key, key + 11, drawing.key);
        if (drawing.version != version || !sameMapping) {
            buildDrawing(i, drawing, sameMapping, area);
            drawing.version = version;
            std::copy(key, key + 11, drawing.key);
        }
        if (m_drawStyle == 0 || m_drawStyle == 2) {
            QPen pen(line.colour);
            pen.setCosmetic(true);
            if (drawing.dense) {
                // Whole pixels: the spans need no antialiasing. In floating point: the painter's
                // shift to the device's pixels, which its scale may leave a hair's breadth off a
                // whole pixel, is then rounded rather than cut.
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(Qt::NoPen);
                p.setBrush(line.colour);
                p.drawRects(drawing.spans.data(), int(drawing.spans.size()));
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(pen);
                p.drawLines(drawing.jumps.constData(), int(drawing.jumps.size()));
            } else if (!drawing.polyline.isEmpty()) {
                p.setPen(pen);
                const QPointF* run = drawing.polyline.constData();
                for (int n : std::as_const(drawing.polylineRuns)) {
                    if (n == 1)
                        p.drawPoint(*run);
                    else
                        p.drawPolyline(run, n);
                    run += n;
                }
            }
        }
        if ((m_drawStyle == 1 || m_drawStyle == 2) && !drawing.markers.isEmpty())
            drawMarkers(p, devicePixels, line, drawing, area);
    }
    p.restore();
}
