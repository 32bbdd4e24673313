#pragma once
// A panel's paint taken apart on pixels: what it draws but text (background and frames) into one
// picture, its texts alone (white on black: each pixel's value is how much of it the text
// covers) into another, both exactly as the raster engine draws them on a widget of that size and
// screen scale. Where a text's ink lies on a frame line, or next to one, shows on the pixels.

#include <QFont>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextItem>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

// Forwards everything a painter draws to one of two pictures: texts to `texts` (in white), the
// rest to `shapes` (as painted), with the painter's transform, pen, brush, font and hints.
class LayerEngine : public QPaintEngine
{
public:
    // A text and how much of each pixel around it it covers (0 to 255, the red channel), the
    // picture's corner at `corner` on the device.
    struct Text
    {
        QString text;
        QPoint corner;
        QImage cover;
        QPointF at;   // the base line's start on the device
    };

    LayerEngine(QImage *shapes, QImage *texts) : QPaintEngine(QPaintEngine::AllFeatures), m_shapes(shapes), m_texts(texts) {}
    bool begin(QPaintDevice *) override
    {
        m_shapePainter = std::make_unique<QPainter>(m_shapes);
        m_textPainter = std::make_unique<QPainter>(m_texts);
        return true;
    }
    bool end() override
    {
        m_shapePainter.reset();
        m_textPainter.reset();
        return true;
    }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState &s) override
    {
        const DirtyFlags f = s.state();
        if (f & DirtyTransform)
            m_transform = s.transform();
        if (f & DirtyPen)
            m_pen = s.pen();
        if (f & DirtyBrush)
            m_brush = s.brush();
        if (f & DirtyBrushOrigin)
            m_brushOrigin = s.brushOrigin();
        if (f & DirtyHints)
            m_hints = s.renderHints();
        if (f & DirtyOpacity)
            m_opacity = s.opacity();
    }
    void drawRects(const QRectF *r, int n) override { shapes().drawRects(r, n); }
    void drawRects(const QRect *r, int n) override { shapes().drawRects(r, n); }
    void drawLines(const QLineF *l, int n) override { shapes().drawLines(l, n); }
    void drawLines(const QLine *l, int n) override { shapes().drawLines(l, n); }
    void drawEllipse(const QRectF &r) override { shapes().drawEllipse(r); }
    void drawEllipse(const QRect &r) override { shapes().drawEllipse(r); }
    void drawPath(const QPainterPath &path) override { shapes().drawPath(path); }
    void drawPoints(const QPointF *p, int n) override { shapes().drawPoints(p, n); }
    void drawPoints(const QPoint *p, int n) override { shapes().drawPoints(p, n); }
    void drawPolygon(const QPointF *p, int n, PolygonDrawMode mode) override
    {
        QPainter &s = shapes();
        if (mode == PolylineMode)
            s.drawPolyline(p, n);
        else
            s.drawPolygon(p, n, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPolygon(const QPoint *p, int n, PolygonDrawMode mode) override
    {
        QPainter &s = shapes();
        if (mode == PolylineMode)
            s.drawPolyline(p, n);
        else
            s.drawPolygon(p, n, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override { shapes().drawPixmap(r, pm, sr); }
    void drawImage(const QRectF &r, const QImage &image, const QRectF &sr, Qt::ImageConversionFlags flags) override
    {
        shapes().drawImage(r, image, sr, flags);
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // Alone on a picture of the pixels around it, then on the picture of all texts.
        const qreal a = item.ascent() + item.descent();
        const QRect around = m_transform.mapRect(QRectF(p.x() - a, p.y() - 2 * a, item.width() + 2 * a, 4 * a))
                                 .toAlignedRect()
                                 .adjusted(-4, -4, 4, 4);
        QImage alone(around.size(), QImage::Format_RGB32);
        alone.setDotsPerMeterX(m_texts->dotsPerMeterX());
        alone.setDotsPerMeterY(m_texts->dotsPerMeterY());
        alone.fill(Qt::black);
        {
            QPainter t(&alone);
            write(t, p, item, QTransform::fromTranslate(-around.left(), -around.top()));
        }
        texts.append({item.text(), around.topLeft(), alone, m_transform.map(p)});
        write(*m_textPainter, p, item, QTransform());
    }

    QList<Text> texts;

private:
    QPainter &shapes()
    {
        QPainter &s = *m_shapePainter;
        s.setTransform(m_transform);
        s.setPen(m_pen);
        s.setBrush(m_brush);
        s.setBrushOrigin(m_brushOrigin);
        s.setRenderHints(QPainter::RenderHints(~0), false);
        s.setRenderHints(m_hints, true);
        s.setOpacity(m_opacity);
        return s;
    }
    void write(QPainter &t, const QPointF &p, const QTextItem &item, const QTransform &shift) const
    {
        t.setTransform(m_transform * shift);
        t.setRenderHints(QPainter::RenderHints(~0), false);
        t.setRenderHints(m_hints, true);
        t.setPen(Qt::white);
        t.setFont(item.font());
        t.drawText(p, item.text());
    }

    QImage *m_shapes;
    QImage *m_texts;
    std::unique_ptr<QPainter> m_shapePainter;
    std::unique_ptr<QPainter> m_textPainter;
    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
    QPointF m_brushOrigin;
    QPainter::RenderHints m_hints;
    qreal m_opacity = 1.0;
};

// A widget-sized device (at 96 dots an inch, as the offscreen screen has it) whose paint goes to
// the two pictures.
class LayerDevice : public QPaintDevice
{
public:
    LayerDevice(QSize size, qreal ratio)
        : m_size(size), m_ratio(ratio),
          shapes(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))), QImage::Format_RGB32),
          texts(shapes.size(), QImage::Format_RGB32), m_engine(&shapes, &texts)
    {
        shapes.fill(Qt::black);
        texts.fill(Qt::black);
        for (QImage *i : {&shapes, &texts}) {
            i->setDotsPerMeterX(3780);
            i->setDotsPerMeterY(3780);
        }
    }
    QPaintEngine *paintEngine() const override { return const_cast<LayerEngine *>(&m_engine); }
    const QList<LayerEngine::Text> &drawnTexts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return shapes.width();
        case PdmHeight: return shapes.height();
        case PdmWidthMM: return shapes.widthMM();
        case PdmHeightMM: return shapes.heightMM();
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return int(m_ratio);
        case PdmDevicePixelRatioScaled: return int(std::lround(m_ratio * devicePixelRatioFScale()));
        default: return QPaintDevice::metric(m);
        }
    }

private:
    QSize m_size;
    qreal m_ratio;

public:
    QImage shapes;
    QImage texts;

private:
    LayerEngine m_engine;
};

// A panel's picture taken apart.
struct PanelLayers
{
    QImage shapes;   // background and frames
    QImage texts;    // how much of each pixel the texts cover, 0 to 255
    QList<LayerEngine::Text> drawn;
};

template <typename Panel, typename Snapshot>
PanelLayers paintLayers(const Panel &panel, const Snapshot &snapshot, QSize size, qreal ratio = 1.0)
{
    LayerDevice device(size, ratio);
    {
        QPainter p(&device);
        panel.draw(p, size, snapshot);
    }
    return {device.shapes, device.texts, device.drawnTexts()};
}

// Text ink on a frame line: a pixel that a text touches (by at least `ink` of 255; 1: at all), on
// or next to (one of its eight neighbours) a pixel of a frame line, which is any pixel of the
// shapes picture not in the background colour. One message per text that meets a line, the first
// `most` of them.
inline QStringList textInkOnLines(const PanelLayers &l, const QColor &background, int ink = 1, int most = 8)
{
    QStringList faults;
    const QRgb bg = background.rgb() & 0xFFFFFF;
    const int w = l.shapes.width(), h = l.shapes.height();
    auto isLine = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && (l.shapes.pixel(x, y) & 0xFFFFFF) != bg; };
    for (const LayerEngine::Text &t : l.drawn) {
        bool met = false;
        for (int y = 0; y < t.cover.height() && !met; ++y) {
            for (int x = 0; x < t.cover.width() && !met; ++x) {
                if (qRed(t.cover.pixel(x, y)) < ink)
                    continue;
                const int px = t.corner.x() + x, py = t.corner.y() + y;
                for (int dy = -1; dy <= 1 && !met; ++dy) {
                    for (int dx = -1; dx <= 1 && !met; ++dx) {
                        if (isLine(px + dx, py + dy)) {
                            met = true;
                            faults << QString("\"%1\": ink at (%2, %3), a frame line at (%4, %5)")
                                          .arg(t.text).arg(px).arg(py).arg(px + dx).arg(py + dy);
                        }
                    }
                }
            }
        }
        if (faults.size() >= most)
            break;
    }
    return faults;
}

// The device pixels a text touches at all (empty when none).
inline QRect inkOf(const LayerEngine::Text &t)
{
    int left = t.cover.width(), right = -1, top = t.cover.height(), bottom = -1;
    for (int y = 0; y < t.cover.height(); ++y) {
        for (int x = 0; x < t.cover.width(); ++x) {
            if (qRed(t.cover.pixel(x, y)) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom)).translated(t.corner);
}

// Texts that run into each other: every two texts keep a pixel of the background between their
// inks (the rectangles that hold them), and of two texts in one column (their inks' columns
// overlap) the lower one's ink starts below the upper one's base line: each stays in its row.
// One message per pair, the first `most` of them.
inline QStringList textsOutOfTheirRows(const PanelLayers &l, int most = 8)
{
    QStringList faults;
    QList<QRect> inks;
    for (const LayerEngine::Text &t : l.drawn)
        inks.append(inkOf(t));
    auto name = [&](qsizetype i) {
        const QRect &r = inks[i];
        return QString("\"%1\" (ink %2,%3 %4x%5, base line %6)").arg(l.drawn[i].text).arg(r.x()).arg(r.y()).arg(r.width())
            .arg(r.height()).arg(l.drawn[i].at.y(), 0, 'f', 1);
    };
    for (qsizetype i = 0; i < inks.size() && faults.size() < most; ++i) {
        for (qsizetype j = 0; j < inks.size() && faults.size() < most; ++j) {
            if (i == j || inks[i].isEmpty() || inks[j].isEmpty())
                continue;
            if (j > i && inks[i].adjusted(-1, -1, 1, 1).intersects(inks[j]))
                faults << QString("%1 and %2 touch").arg(name(i), name(j));
            const bool oneColumn = inks[i].left() <= inks[j].right() && inks[j].left() <= inks[i].right();
            // j below i: its ink starts below i's base line.
            if (oneColumn && l.drawn[j].at.y() > l.drawn[i].at.y() && inks[j].top() <= l.drawn[i].at.y())
                faults << QString("%1 reaches above the base line of %2").arg(name(j), name(i));
        }
    }
    return faults;
}
