#include "views/trevantplotlegend.h"

#include "views/plotfonts.h"
#include "views/trevantplot.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include <cmath>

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

void TrevantPlotLegend::updateLegend()
{
    const QFontMetricsF fm(plotFont(6));
    double textHeight = 0.0;
    double textWidth = 0.0;
    for (const PlotLine* l : m_plot->lines()) {
        if (!l->visible)
            continue;
        const QRectF r = fm.boundingRect(l->name);
        textHeight += r.height();
        textWidth = std::max(textWidth, r.width());
    }
    double w = 0.0, h = 0.0;
    if (textHeight + textWidth > 0.0) {
        m_full = QSizeF(textWidth + 340.0, textHeight + 40.0);
        const QSizeF size = legendSize(m_full, m_fullSize, m_compactWidth, &m_legendScale);
        w = size.width();
        h = size.height();
    } else {
        m_full = QSizeF();
    }
    m_size = QSizeF(w, h);
    const double p = m_plot->drawingScale();
    setGeometry(int(140 * p), int(TrevantPlot::LegendTop * p), int(w * p), int(h * p));
    repaint();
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::black);
    p.setBrush(QBrush(QColor(QStringLiteral("#e0e0e0")), Qt::SolidPattern));
    p.drawRect(QRect(0, 0, width(), height()));
    const double k = m_legendScale * m_plot->drawingScale();   // pixels per legend unit
    p.scale(k, k);

    p.setFont(plotFont(6, true));
    p.drawText(QRectF(QPointF(40, 4), QPointF(169, 35)), Qt::AlignCenter, tr("Mean"));
    p.drawText(QRectF(QPointF(170, 4), QPointF(329, 35)), Qt::AlignCenter, tr("STD"));
    p.drawText(QPointF(330, 30), tr("Name"));

    p.setFont(plotFont(6));
    double r = 30.0;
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
        p.drawText(QRectF(QPointF(40, r + 6), QPointF(169, r + 37)), Qt::AlignCenter,
                   QStringLiteral("%1").arg(l->mean, 0, 'f', 4, QLatin1Char(' ')));
        p.drawText(QRectF(QPointF(170, r + 6), QPointF(329, r + 37)), Qt::AlignCenter,
                   QStringLiteral("%1").arg(l->std, 0, 'f', 4, QLatin1Char(' ')));
        r += 32.0;
        p.drawText(QPointF(330, r), l->name);
    }
}
