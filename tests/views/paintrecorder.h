#pragma once
// A paint device that records what a painter draws on it: every text with its base-line point
// (logical and in device pixels), pen colour and font, and every rectangle with its pen; and a
// check of the texts against the frame lines above and below them.

#include <QFontMetricsF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <optional>

struct DrawnText
{
    QString text;
    QPointF at;       // logical coordinates
    QPointF device;   // device pixels
    QColor color;
    QFont font;
};

struct DrawnRect
{
    QRectF rect;      // logical coordinates
    QRectF device;
    QPen pen;
};

class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState &s) override
    {
        if (s.state() & DirtyTransform)
            m_transform = s.transform();
        if (s.state() & DirtyPen)
            m_pen = s.pen();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        texts.append({item.text(), p, m_transform.map(p), m_pen.color(), item.font()});
    }
    void drawRects(const QRectF *r, int count) override
    {
        for (int i = 0; i < count; ++i)
            rects.append({r[i], m_transform.mapRect(r[i]), m_pen});
    }
    void drawRects(const QRect *r, int count) override
    {
        for (int i = 0; i < count; ++i)
            rects.append({QRectF(r[i]), m_transform.mapRect(QRectF(r[i])), m_pen});
    }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}

    QList<DrawnText> texts;
    QList<DrawnRect> rects;

private:
    QTransform m_transform;
    QPen m_pen;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine *paintEngine() const override { return &m_engine; }
    RecordingEngine &engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

// What one paint drew.
struct Drawing
{
    QList<DrawnText> texts;
    QList<DrawnRect> rects;

    // The texts equal to `text`.
    QList<DrawnText> all(const QString &text) const
    {
        QList<DrawnText> out;
        for (const DrawnText &t : texts)
            if (t.text == text)
                out.append(t);
        return out;
    }
    std::optional<DrawnText> find(const QString &text) const
    {
        const QList<DrawnText> found = all(text);
        return found.isEmpty() ? std::nullopt : std::optional<DrawnText>(found.first());
    }
    bool has(const QString &text) const { return find(text).has_value(); }
    // A text may stand a few device pixels off its place, away from a frame line its ink would
    // touch there: no more than this many logical units.
    static constexpr qreal Moved = 4.5;
    // The text whose base line starts at the logical point (x, y), or nearest to it within a
    // move away from a line; empty when none.
    QString at(qreal x, qreal y) const
    {
        QString found;
        qreal nearest = Moved;
        for (const DrawnText &t : texts) {
            const qreal d = std::max(qAbs(t.at.x() - x), qAbs(t.at.y() - y));
            if (d < nearest) {
                nearest = d;
                found = t.text;
            }
        }
        return found;
    }
    bool hasRect(const QRectF &r) const
    {
        for (const DrawnRect &d : rects)
            if (d.rect == r)
                return true;
        return false;
    }
};

// Paints `panel` (anything with draw(QPainter&, QSize, snapshot)) on a recording device.
template <typename Panel, typename Snapshot>
Drawing record(const Panel &panel, const Snapshot &snapshot, QSize size)
{
    RecordingDevice device(size);
    {
        QPainter p(&device);
        panel.draw(p, size, snapshot);
    }
    return {device.engine().texts, device.engine().rects};
}

// The frame whose corners are (x1, y1) and (x2, y2): its outline runs through both corners, so
// that with the panels' one-unit pen it covers x2 - x1 + 1 units across and y2 - y1 + 1 down.
inline QRectF frameRect(int x1, int y1, int x2, int y2)
{
    return QRectF(QPointF(x1, y1), QPointF(x2, y2));
}

// Texts whose ink comes within a pixel of a horizontal line above or below it, at a drawing
// scaled by sy from logical units to device pixels down the page: every frame line (any drawn
// rectangle but the background fill, whose pen is `fill`) whose run overlaps the text's ink
// across. The ink is the text's tight bounding box in the font it was drawn in; a line covers
// its pen's width about its y. At least a pixel of the background must show between them.
// One message per fault.
inline QStringList textsOnLines(const Drawing &d, qreal sy, const QColor &fill)
{
    QStringList faults;
    for (const DrawnText &t : d.texts) {
        const QRectF ink = QFontMetricsF(t.font).tightBoundingRect(t.text).translated(t.at);
        if (ink.isEmpty())
            continue;
        const qreal inkTop = ink.top() * sy, inkBottom = ink.bottom() * sy;
        for (const DrawnRect &f : d.rects) {
            if (f.pen.color() == fill)
                continue;
            const qreal half = f.pen.widthF() / 2;
            if (ink.right() <= f.rect.left() - half || ink.left() >= f.rect.right() + half)
                continue;
            for (qreal y : {f.rect.top(), f.rect.bottom()}) {
                const qreal lineTop = (y - half) * sy, lineBottom = (y + half) * sy;
                const bool below = y > t.at.y();
                const qreal gap = below ? lineTop - inkBottom : inkTop - lineBottom;
                if (gap < 1.0 - 1e-9)
                    faults << QString("\"%1\" at (%2, %3): ink %4..%5 px, the line at y %6 covers %7..%8 px")
                                  .arg(t.text).arg(t.at.x()).arg(t.at.y()).arg(inkTop, 0, 'f', 2)
                                  .arg(inkBottom, 0, 'f', 2).arg(y).arg(lineTop, 0, 'f', 2).arg(lineBottom, 0, 'f', 2);
            }
        }
    }
    return faults;
}

// Texts that end past the nearest vertical line to their right whose run covers their base line
// (on its inner side; any drawn rectangle but the background fill, whose pen is `fill`), or past
// the nearest text that starts to their right on the same base line. One message per fault.
inline QStringList textsPastTheLineOnTheirRight(const Drawing &d, const QColor &fill)
{
    QStringList faults;
    for (const DrawnText &t : d.texts) {
        const qreal end = t.at.x() + QFontMetricsF(t.font).horizontalAdvance(t.text);
        qreal limit = 1e9;
        QString what;
        for (const DrawnRect &f : d.rects) {
            if (t.at.y() < f.rect.top() || t.at.y() > f.rect.bottom() || f.pen.color() == fill)
                continue;
            const qreal half = f.pen.widthF() / 2;
            for (qreal x : {f.rect.left(), f.rect.right()}) {
                if (x > t.at.x() && x - half < limit) {
                    limit = x - half;
                    what = QString("the line at x %1").arg(x);
                }
            }
        }
        for (const DrawnText &o : d.texts) {
            if (qAbs(o.at.y() - t.at.y()) < 1.0 && o.at.x() > t.at.x() && o.at.x() < limit) {
                limit = o.at.x();
                what = QString("\"%1\"").arg(o.text);
            }
        }
        if (end > limit + 1e-9)
            faults << QString("\"%1\" at (%2, %3) ends at %4, past %5 at %6")
                          .arg(t.text).arg(t.at.x()).arg(t.at.y()).arg(end).arg(what).arg(limit);
    }
    return faults;
}
