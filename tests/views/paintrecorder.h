#pragma once
// A paint device that records what a painter draws on it: every text with its base-line point
// (logical and in device pixels), pen colour and font, and every rectangle with its pen.

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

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
    // The text whose base line starts at the logical point (x, y); empty when none.
    QString at(qreal x, qreal y) const
    {
        for (const DrawnText &t : texts)
            if (qAbs(t.at.x() - x) < 0.01 && qAbs(t.at.y() - y) < 0.01)
                return t.text;
        return {};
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
