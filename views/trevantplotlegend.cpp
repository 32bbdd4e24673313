#include "views/trevantplotlegend.h"

#include "views/plotfonts.h"
#include "views/trevantplot.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Legend units left of the mean column, between the columns and the names, and right of the
// names.
constexpr double ValuesLeft = 40.0;
constexpr double Gap = 1.0;
constexpr double RightMargin = 10.0;
constexpr double RowTop = 30.0;
constexpr double RowHeight = 32.0;
// The legend's left edge in the plot, in the plot's logical units.
constexpr double PlotLeft = 140.0;

} // namespace

TrevantPlotLegend::TrevantPlotLegend(TrevantPlot* plot)
    : QWidget(plot)
    , m_plot(plot)
{
    hide();
}

void TrevantPlotLegend::setWidth(int width)
{
    m_compactWidth = width;
    updateLegend();
}

double TrevantPlotLegend::cellWidth(const QString& text, double font) const
{
    if (text.isEmpty() || !m_metrics)
        return 0.0;
    // The advance and a margin: glyphs reach a little beyond their advance, and a scaled font's
    // hinting moves them by a fraction of a pixel.
    return (m_metrics->horizontalAdvance(text) + 0.25 * m_metrics->height()) * font;
}

TrevantPlotLegend::Figure TrevantPlotLegend::figure(double value, bool shown) const
{
    Figure f;
    f.value = value;
    f.shown = shown;
    if (shown) {
        f.full = TrevantPlot::valueText(value, Decimals);
        f.fullWidth = cellWidth(f.full, 1.0);
    }
    f.text = f.full;
    f.width = f.fullWidth;
    return f;
}

void TrevantPlotLegend::fit(Figure* f, double cap) const
{
    f->text = f->full;
    f->width = f->fullWidth;
    f->font = 1.0;
    if (!f->shown || f->width <= cap)
        return;
    for (int decimals = Decimals - 1; decimals >= 0; --decimals) {
        f->text = TrevantPlot::valueText(f->value, decimals);
        f->width = cellWidth(f->text, 1.0);
        if (f->width <= cap)
            return;
    }
    // Not even the whole figure fits: a smaller font.
    f->font = f->width > 0.0 ? cap / f->width : 1.0;
    f->width = cap;
}

void TrevantPlotLegend::columnCaps(double meanNeed, double stdNeed, double* meanCap, double* stdCap) const
{
    // The room right of the legend's corner in the plot, less the plot's right margin.
    const double p = m_plot->drawingScale();
    const double room = p > 0.0 ? m_plot->width() / p - PlotLeft - TrevantPlot::TopMargin : 1e300;
    const double available = room - ValuesLeft - 2 * Gap - m_namesWidth - RightMargin;
    const double spec = MeanWidth + StdWidth;
    *meanCap = std::max(MeanWidth, available * MeanWidth / spec);
    *stdCap = std::max(StdWidth, available * StdWidth / spec);
    // A column that needs less than its share leaves the rest to the other.
    if (meanNeed < *meanCap)
        *stdCap = std::max(StdWidth, available - std::max(MeanWidth, meanNeed));
    else if (stdNeed < *stdCap)
        *meanCap = std::max(MeanWidth, available - std::max(StdWidth, stdNeed));
}

bool TrevantPlotLegend::measure(bool restart)
{
    restart = restart || m_restart;
    m_restart = false;
    if (restart || !m_metrics) {
        m_font = plotFont(6);
        m_metrics.emplace(m_font, this);
        m_namesWidth = 0.0;
        m_namesHeight = 0.0;
        m_rows = 0;
        for (const PlotLine* l : m_plot->lines()) {
            if (!l->visible)
                continue;
            ++m_rows;
            const QRectF r = m_metrics->boundingRect(l->name);
            m_namesHeight += r.height();
            m_namesWidth = std::max(m_namesWidth, r.width());
        }
    }
    // The visible lines' figures; those whose statistics did not change keep their texts.
    const auto same = [](const Figure& f, double value, bool shown) {
        return f.shown == shown && (f.value == value || (std::isnan(f.value) && std::isnan(value)));
    };
    QList<Cached> figures;
    bool changed = restart;
    for (const PlotLine* l : m_plot->lines()) {
        if (!l->visible)
            continue;
        const qsizetype row = figures.size();
        if (!restart && row < m_figures.size() && m_figures[row].line == l && same(m_figures[row].mean, l->mean, l->counted)
            && same(m_figures[row].std, l->std, l->counted)) {
            figures.append(m_figures[row]);
            continue;
        }
        changed = true;
        figures.append({l, figure(l->mean, l->counted), figure(l->std, l->counted)});
    }
    if (!changed && figures.size() == m_figures.size())
        return false;
    // The columns' room; fewer decimals (or a smaller font) for a figure that would pass it.
    double meanNeed = 0.0, stdNeed = 0.0;
    for (const Cached& c : std::as_const(figures)) {
        meanNeed = std::max(meanNeed, c.mean.fullWidth);
        stdNeed = std::max(stdNeed, c.std.fullWidth);
    }
    double meanCap = 0.0, stdCap = 0.0;
    columnCaps(meanNeed, stdNeed, &meanCap, &stdCap);
    double meanWidth = restart ? MeanWidth : m_meanWidth;
    double stdWidth = restart ? StdWidth : m_stdWidth;
    for (Cached& c : figures) {
        fit(&c.mean, meanCap);
        fit(&c.std, stdCap);
        meanWidth = std::max(meanWidth, c.mean.width);
        stdWidth = std::max(stdWidth, c.std.width);
    }
    // A width kept from wider figures gives way to the room the columns have now.
    meanWidth = std::min(meanWidth, meanCap);
    stdWidth = std::min(stdWidth, stdCap);
    m_figures = figures;
    const bool resized = meanWidth != m_meanWidth || stdWidth != m_stdWidth;
    m_meanWidth = meanWidth;
    m_stdWidth = stdWidth;
    return resized;
}

void TrevantPlotLegend::placeGeometry()
{
    double w = 0.0, h = 0.0;
    if (m_namesHeight + m_namesWidth > 0.0) {
        // As high as its names' text, and never lower than its rows (32 units each), so that a
        // font lower than the rows leaves no row's figures cut at the bottom.
        m_full = QSizeF(ValuesLeft + m_meanWidth + Gap + m_stdWidth + Gap + m_namesWidth + RightMargin,
                        std::max(m_namesHeight, RowHeight * m_rows) + 40.0);
        const QSizeF size = legendSize(m_full, m_fullSize, m_compactWidth, &m_legendScale);
        w = size.width();
        h = size.height();
    } else {
        m_full = QSizeF();
    }
    m_size = QSizeF(w, h);
    const double p = m_plot->drawingScale();
    // The height rounded up: a row's last pixel is never cut off.
    setGeometry(int(PlotLeft * p), int(TrevantPlot::LegendTop * p), int(w * p), int(std::ceil(h * p - 1e-9)));
}

void TrevantPlotLegend::updateLegend()
{
    measure(true);
    placeGeometry();
    repaint();
}

void TrevantPlotLegend::refresh()
{
    if (measure(false))
        placeGeometry();
    update();
}

QSizeF TrevantPlotLegend::legendSize(const QSizeF& full, bool fullSize, int compactWidth, double* scale)
{
    const double larger = std::max(full.width(), full.height());
    const double k = fullSize || larger <= 0.0 ? 1.0 : compactWidth / larger;
    if (scale)
        *scale = k;
    return full * k;
}

QStringList TrevantPlotLegend::rowNames() const
{
    QStringList names;
    for (const PlotLine* l : m_plot->lines()) {
        if (l->visible)
            names.append(l->name);
    }
    return names;
}

QList<TrevantPlotLegend::Row> TrevantPlotLegend::rows() const
{
    QList<Row> rows;
    double r = RowTop;
    const double stdLeft = ValuesLeft + m_meanWidth + Gap;
    for (const Cached& c : m_figures) {
        Row row;
        row.mean = c.mean.text;
        row.std = c.std.text;
        row.meanFont = c.mean.font;
        row.stdFont = c.std.font;
        row.meanCell = QRectF(QPointF(ValuesLeft, r + 6), QPointF(ValuesLeft + m_meanWidth, r + 37));
        row.stdCell = QRectF(QPointF(stdLeft, r + 6), QPointF(stdLeft + m_stdWidth, r + 37));
        rows.append(row);
        r += RowHeight;
    }
    return rows;
}

void TrevantPlotLegend::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    m_pressX = event->position().x();
    m_pressY = event->position().y();
}

void TrevantPlotLegend::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (std::fabs(event->position().x() - m_pressX) < 5 && std::fabs(event->position().y() - m_pressY) < 5) {
        m_fullSize = !m_fullSize;
        updateLegend();
    }
}

void TrevantPlotLegend::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    // Statistics computed since the last look (a caller that computes them without a rescale):
    // their figures now, and the columns widened after this paint where they need it.
    if (measure(false))
        QTimer::singleShot(0, this, [this] {
            placeGeometry();
            update();
        });
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::black);
    p.setBrush(QBrush(QColor(QStringLiteral("#e0e0e0")), Qt::SolidPattern));
    p.drawRect(QRect(0, 0, width(), height()));
    const double k = m_legendScale * m_plot->drawingScale();   // pixels per legend unit
    p.scale(k, k);

    const double stdLeft = ValuesLeft + m_meanWidth + Gap;
    const double nameLeft = stdLeft + m_stdWidth + Gap;
    p.setFont(plotFont(6, true));
    p.drawText(QRectF(QPointF(ValuesLeft, 4), QPointF(ValuesLeft + m_meanWidth, 35)), Qt::AlignCenter, tr("Mean"));
    p.drawText(QRectF(QPointF(stdLeft, 4), QPointF(stdLeft + m_stdWidth, 35)), Qt::AlignCenter, tr("STD"));
    p.drawText(QPointF(nameLeft, 30), tr("Name"));

    const QList<Row> rowList = rows();
    auto drawFigure = [&](const QRectF& cell, const QString& text, double font) {
        if (text.isEmpty())
            return;
        if (font < 1.0) {
            QFont smaller = m_font;
            smaller.setPointSizeF(m_font.pointSizeF() * font);
            p.setFont(smaller);
        }
        p.drawText(cell, Qt::AlignCenter, text);
        if (font < 1.0)
            p.setFont(m_font);
    };
    p.setFont(m_font);
    double r = RowTop;
    int row = 0;
    for (const PlotLine* l : m_plot->lines()) {
        if (!l->visible)
            continue;
        const int style = m_plot->drawStyle();
        if (style != 1) {
            p.setPen(QPen(QBrush(l->colour, Qt::SolidPattern), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawLine(QLineF(7, r + 22, 33, r + 22));
        }
        if ((style == 1 || style == 2) && k > 0.0 && std::isfinite(l->width)) {
            // The line's marker as the plot draws it, black rim and all, so that a light colour
            // (yellow) shows on the grey box; no larger than the row leaves room for.
            const double radius = std::clamp(l->width, 2.0, std::max(2.0, 0.4 * 32.0 * k)) / k;
            p.setPen(QPen(Qt::black, 0));
            p.setBrush(QBrush(l->colour, Qt::SolidPattern));
            p.drawEllipse(QPointF(20, r + 22), radius, radius);
        }
        p.setPen(Qt::black);
        if (row < rowList.size()) {
            const Row& figures = rowList[row];
            drawFigure(figures.meanCell, figures.mean, figures.meanFont);
            drawFigure(figures.stdCell, figures.std, figures.stdFont);
        }
        r += RowHeight;
        p.drawText(QPointF(nameLeft, r), l->name);
        ++row;
    }
}
