#include "views/panelsnapshot.h"

#include "app/fontscaler.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/paramfields.h"
#include "params/pparam.h"
#include "views/plotfonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutexLocker>
#include <QTimer>
#include <QWidget>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

PanelSnapshot takePanelSnapshot(const PKernel *kernel)
{
    PanelSnapshot s;
    PData *data = kernel ? kernel->data() : nullptr;
    const PParam *work = kernel ? kernel->workingParam() : nullptr;
    const PParam *dev = kernel ? kernel->deviceParam() : nullptr;
    if (!data || !work || !dev)
        return s;

    // The replay thread decodes under this lock and may rewrite the device set's image while
    // setting up a session: records, flags and decimal rules are taken together.
    QMutexLocker lock(data->mutex());
    s.output = data->averaged;
    s.working = data->current;
    s.format = work->image.OutputDataFormat;
    s.theme = QColor(work->image.themeColor[0], work->image.themeColor[1], work->image.themeColor[2]);

    const auto &p = dev->image.Params;
    s.hasMagnetometers = dev->hasMagnetometers();
    s.hsWave = dev->isHsWave();
    s.outputDataVariant = dev->isOutputDataVariant();
    s.ironCorrected = dev->ironCalibrated != 0;
    s.recordEnabled = dev->image.recordEnabled != 0;
    s.recording = dev->image.recording != 0;
    s.hBarMode = p.h_bar_mode;
    s.estimator = p.Estimator;
    s.corA = p.cor_A;
    s.corG = p.cor_G;
    s.tEst = p.T_est;
    s.period = p.Period;
    s.mdec = p.Mdec;
    s.angleDecimals = data->angleDecimals();
    s.angleDecimalsMin3 = data->heightDecimalsMin3();
    s.resolutionDecimals = data->resolutionDecimals();
    s.resolutionDecimalsMax3 = data->resolutionDecimalsMax3();
    return s;
}

quint8 satellitesSeen(const PanelSnapshot &s)
{
    return s.format == 11 ? s.output.gnssInfo2 : s.output.solnSVs;
}

quint8 satellitesInSolution(const PanelSnapshot &s)
{
    return s.format == 11 ? s.output.gnssInfo2Copy : s.output.solnSVs;
}

namespace panel {

void repaintOnChange(QWidget *panel, const PKernel *kernel)
{
    auto *timer = new QTimer(panel);
    QObject::connect(timer, &QTimer::timeout, panel,
                     [panel, kernel, last = takePanelSnapshot(kernel)]() mutable {
                         PanelSnapshot now = takePanelSnapshot(kernel);
                         if (now == last)
                             return;
                         last = std::move(now);
                         panel->update();
                     });
    timer->start(100);
}

QFont arial(const FontScaler *scaler, int nominal, bool bold)
{
    QFont font(QStringLiteral("Arial"), scaler ? scaler->sizeOfNominal(nominal) : nominal);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    return font;
}

QString fixed(double value, int decimals, int width)
{
    const QString s = fixedText(value, decimals);
    return width > 0 ? s.rightJustified(width, QLatin1Char(' ')) : s;
}

void fillBackground(QPainter &p, const QColor &theme, int width, int height)
{
    QColor c = theme;
    c.setAlpha(255);
    p.setPen(QPen(c));
    p.setBrush(QBrush(c, Qt::SolidPattern));
    p.drawRect(QRect(0, 0, width - 1, height - 1) /* w-1 x h-1 outlined: covers w x h pixels */);
}

namespace {

// A black picture of the device pixels `area` at the dots an inch of `p`'s device, on which
// `draw` paints in white with `p`'s transform and hints: what `p` would draw there, pixel for
// pixel, as white on black.
template <typename Draw>
QImage probe(const QPainter &p, const QRect &area, Draw draw)
{
    QImage image(area.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const QPaintDevice *device = p.device();
    if (device) {
        image.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
        image.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
    }
    image.fill(Qt::black);
    QPainter s(&image);
    s.setRenderHints(p.renderHints());
    s.setTransform(p.deviceTransform() * QTransform::fromTranslate(-area.left(), -area.top()));
    draw(s);
    return image;
}

// The pixels of `image` that anything touched, as a rectangle on the device (its corner at
// `corner`).
QRect touched(const QImage &image, QPoint corner)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] & 0xFFFFFF) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(corner);
}

void frameLines(const QPainter &p, const QRectF &outline, LinePixels *lines);
// textInk() without its memory.
QRect drawnInk(const QPainter &p, const QFont &font, QPointF at, const QString &text);

// What a text's ink depends on: its font (family, size, weight, slant), its text, the painter's
// transform, its place, the device's dots an inch and the painter's hints.
template <std::size_t N>
struct TextKey
{
    QString family;
    QString text;
    std::array<double, N> numbers;
    bool operator==(const TextKey &) const = default;
};

template <std::size_t N>
size_t qHash(const TextKey<N> &k, size_t seed = 0)
{
    size_t h = qHashMulti(seed, k.family, k.text);
    for (double v : k.numbers)
        h = qHashMulti(h, v);
    return h;
}

using InkKey = TextKey<14>;

// A text's metrics in a font on a device: its advance, the font's line height and the glyphs'
// tight box (from the base line's start).
struct TextMetrics
{
    qreal advance;
    qreal height;
    QRectF tight;
};

// Its numbers: point size, weight, slant, dots an inch across and down.
using MetricsKey = TextKey<5>;

// The metrics of `text` in `font` on `device`, each found once: a panel measures its texts at
// every size it tries, ten times a second, and most of them come back.
TextMetrics textMetrics(const QFont &font, const QPaintDevice *device, const QString &text)
{
    const MetricsKey key{font.family(), text,
                         {font.pointSizeF(), double(font.weight()), double(font.italic()),
                          device ? double(device->logicalDpiX()) : 0.0, device ? double(device->logicalDpiY()) : 0.0}};
    thread_local QHash<MetricsKey, TextMetrics> known;
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    if (known.size() >= 4096)
        known.clear();
    const QFontMetricsF m = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    const TextMetrics metrics{m.horizontalAdvance(text), m.height(), m.tightBoundingRect(text)};
    known.insert(key, metrics);
    return metrics;
}

} // namespace

void frame(QPainter &p, int x1, int y1, int x2, int y2, LinePixels *lines)
{
    // The outline runs through both corners; the one-unit pen then covers x2 - x1 + 1 units.
    // (A QRect from the two corners would be one unit wider and higher: its outline ends at
    // x2 + 1, y2 + 1.)
    const QRectF outline(QPointF(x1, y1), QPointF(x2, y2));
    p.drawRect(outline);
    if (!lines)
        return;
    // The same frame on the same device, drawn the same way, lies on the same pixels: the
    // pixels of the frames a panel draws are found once (a panel repaints ten times a second).
    const QTransform t = p.deviceTransform();
    const QPen pen = p.pen();
    const std::array<double, 14> key = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy(),
                                        outline.left(), outline.top(), outline.right(), outline.bottom(),
                                        pen.widthF(), double(int(pen.capStyle()) | int(pen.joinStyle()) << 8 | int(pen.style()) << 16),
                                        double(pen.isCosmetic()), double(int(p.renderHints()))};
    struct Known
    {
        std::array<double, 14> key;
        LinePixels lines;
    };
    thread_local std::vector<Known> known;
    for (const Known &k : known) {
        if (k.key == key) {
            lines->insert(lines->end(), k.lines.cbegin(), k.lines.cend());
            return;
        }
    }
    if (known.size() >= 512)
        known.clear();
    LinePixels found;
    frameLines(p, outline, &found);
    known.push_back({key, found});
    lines->insert(lines->end(), found.cbegin(), found.cend());
}

namespace {

// The device pixels of the four lines of the frame `outline` as `p` draws it (see frame()).
void frameLines(const QPainter &p, const QRectF &outline, LinePixels *lines)
{
    // The frame drawn alone through a column and a row of device pixels across its middle: the
    // rows of its top and bottom lines, the columns of its sides.
    QPen white = p.pen();
    white.setColor(Qt::white);
    const QTransform t = p.deviceTransform();
    const double reach = white.widthF() * std::max(std::fabs(t.m11()), std::fabs(t.m22()));
    const int margin = int(std::ceil(reach)) + 3;
    const QRect box = t.mapRect(outline).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    const auto draw = [&](QPainter &s) {
        s.setPen(white);
        s.setBrush(Qt::NoBrush);
        s.drawRect(outline);
    };
    const QRect column(QPoint(box.center().x(), box.top()), QSize(1, box.height()));
    const QRect row(QPoint(box.left(), box.center().y()), QSize(box.width(), 1));
    const QImage down = probe(p, column, draw);
    const QImage across = probe(p, row, draw);
    // The run of drawn pixels nearest `expected` (device pixels along the probe's line), when
    // one lies within the pen's reach of it: a line that the scale puts between pixel centres
    // may not be drawn at all.
    const auto runNear = [&](const QImage &image, bool vertical, int offset, double expected, int *from, int *to) {
        const int n = vertical ? image.height() : image.width();
        const auto set = [&](int i) { return (image.pixel(vertical ? 0 : i, vertical ? i : 0) & 0xFFFFFF) != 0; };
        double best = reach / 2 + 2;
        bool found = false;
        for (int i = 0; i < n;) {
            if (!set(i)) {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < n && set(j + 1))
                ++j;
            const double distance = std::fabs((offset + i + offset + j + 1) / 2.0 - expected);
            if (distance <= best) {
                best = distance;
                *from = offset + i;
                *to = offset + j;
                found = true;
            }
            i = j + 1;
        }
        return found;
    };
    const QRectF mapped = t.mapRect(outline);
    // Along a line: its whole run and half the pen beyond each corner.
    const int end = int(std::ceil(reach / 2)) + 1;
    const int left = int(std::floor(mapped.left())) - end, right = int(std::ceil(mapped.right())) + end;
    const int top = int(std::floor(mapped.top())) - end, bottom = int(std::ceil(mapped.bottom())) + end;
    int from = 0, to = 0;
    if (runNear(down, true, box.top(), mapped.top(), &from, &to))
        lines->push_back(QRect(QPoint(left, from), QPoint(right, to)));
    if (runNear(down, true, box.top(), mapped.bottom(), &from, &to))
        lines->push_back(QRect(QPoint(left, from), QPoint(right, to)));
    if (runNear(across, false, box.left(), mapped.left(), &from, &to))
        lines->push_back(QRect(QPoint(from, top), QPoint(to, bottom)));
    if (runNear(across, false, box.left(), mapped.right(), &from, &to))
        lines->push_back(QRect(QPoint(from, top), QPoint(to, bottom)));
}

} // namespace

void text(QPainter &p, qreal x, qreal y, const QString &s)
{
    p.drawText(QPointF(x, y), s);
}

QRect textInk(const QPainter &p, const QFont &font, QPointF at, const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    // A text drawn again where it was drawn before, in the same font on the same device, has the
    // same ink: a panel's titles and the values that come back are drawn aside once.
    const QTransform t = p.deviceTransform();
    const QPaintDevice *device = p.device();
    const InkKey key{font.family(), text,
                     {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy(), at.x(), at.y(),
                      device ? double(device->logicalDpiX()) : 0.0, device ? double(device->logicalDpiY()) : 0.0,
                      double(int(p.renderHints())), font.pointSizeF(), double(font.weight()), double(font.italic())}};
    thread_local QHash<InkKey, QRect> known;
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    if (known.size() >= 4096)
        known.clear();
    const QRect ink = drawnInk(p, font, at, text);
    known.insert(key, ink);
    return ink;
}

namespace {

QRect drawnInk(const QPainter &p, const QFont &font, QPointF at, const QString &text)
{
    // Around the ink the font's metrics give, with room for what hinting and antialiasing add;
    // more room when the ink reaches the edge of it.
    const QRect predicted = p.deviceTransform().mapRect(textMetrics(font, p.device(), text).tight.translated(at)).toAlignedRect();
    for (int margin = 4;; margin *= 4) {
        const QRect area = predicted.adjusted(-margin, -margin, margin, margin);
        const QImage image = probe(p, area, [&](QPainter &s) {
            s.setFont(font);
            s.setPen(Qt::white);
            s.drawText(at, text);
        });
        const QRect ink = touched(image, area.topLeft());
        if (ink.isEmpty() || area.adjusted(1, 1, -1, -1).contains(ink) || margin > 256)
            return ink;
    }
}

} // namespace

QRect inkBound(const QPainter &p, const QFont &font, QPointF at, const QString &text)
{
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale)
        return {};
    // The glyphs' tight box as the font's metrics give it, then room for what hinting at the
    // device's size, antialiasing and rounding to device pixels add: two pixels across, and two
    // pixels and a tenth of the font's height on the device up and down (the glyphs are hinted
    // at their size on the device, which moves their tops and bottoms by a few pixels of a large
    // font).
    const TextMetrics m = textMetrics(font, p.device(), text);
    const QRect tight = t.mapRect(m.tight.translated(at)).toAlignedRect();
    const int across = 2;
    const int upDown = 2 + int(std::ceil(0.1 * m.height * std::fabs(t.m22())));
    return tight.adjusted(-across, -upDown, across, upDown);
}

namespace {

// Device pixels a text may move away from a line.
int mostMove(const QPainter &p)
{
    // Four units of the panel, a pixel at least.
    const QTransform t = p.deviceTransform();
    return std::max(1, int(4.0 * std::min(std::fabs(t.m11()), std::fabs(t.m22()))));
}

// Where `t`'s text in `font` stands clear of `lines` (a pixel of the background between its ink
// and each line), ending by its limit: its place, or moved by whole device pixels; none when no
// move of at most `most` pixels does.
std::optional<QPointF> clearPlace(const QPainter &p, const QFont &font, const Placed &t, qreal clearance, bool centred,
                                  const LinePixels &lines, int most)
{
    const TextMetrics m = textMetrics(font, p.device(), t.text);
    const qreal advance = m.advance;
    QPointF at(centred ? (t.x + t.limit - advance) / 2 : t.x, t.y);
    if (t.text.trimmed().isEmpty())
        return at;
    // Still within its room: a centred text between its x and its limit.
    const auto withinRoom = [&](QPointF place) {
        return !(centred ? place.x() < t.x - 1e-9 || place.x() + advance > t.limit + 1e-9
                         : place.x() + advance + clearance * m.height > t.limit + 1e-9);
    };
    // Far from every line (with a pixel of background between), whatever its ink: it stays. Only
    // a text near a line is drawn aside to find its ink.
    const QRect bound = inkBound(p, font, at, t.text);
    if (!bound.isEmpty()) {
        const QRect around = bound.adjusted(-1, -1, 1, 1);
        if (std::none_of(lines.cbegin(), lines.cend(), [&](const QRect &l) { return around.intersects(l); }))
            return withinRoom(at) ? std::optional<QPointF>(at) : std::nullopt;
    }
    const QRect ink = textInk(p, font, at, t.text);
    if (ink.isEmpty())
        return at;
    auto horizontal = [](const QRect &l) { return l.width() >= l.height(); };
    // Lines across the ink's columns: the move up or down that leaves a row clear of each.
    int lo = -most, hi = most;
    for (const QRect &l : lines) {
        if (!horizontal(l) || l.right() < ink.left() - 1 || l.left() > ink.right() + 1)
            continue;
        if (l.center().y() >= ink.center().y())
            hi = std::min(hi, l.top() - 2 - ink.bottom());
        else
            lo = std::max(lo, l.bottom() + 2 - ink.top());
    }
    if (lo > hi)
        return std::nullopt;
    const int dy = std::clamp(0, lo, hi);
    const QRect moved = ink.translated(0, dy);
    // Lines along the ink's rows: the move left or right.
    lo = -most;
    hi = most;
    for (const QRect &l : lines) {
        if (horizontal(l) || l.bottom() < moved.top() - 1 || l.top() > moved.bottom() + 1)
            continue;
        if (l.center().x() >= moved.center().x())
            hi = std::min(hi, l.left() - 2 - moved.right());
        else
            lo = std::max(lo, l.right() + 2 - moved.left());
    }
    if (lo > hi)
        return std::nullopt;
    const int dx = std::clamp(0, lo, hi);
    const QRect placed = moved.translated(dx, 0).adjusted(-1, -1, 1, 1);
    for (const QRect &l : lines) {
        if (placed.intersects(l))
            return std::nullopt;
    }
    // The move in the panel's units; the text still ends by its limit.
    const QTransform back = p.deviceTransform().inverted();
    const QPointF move = back.map(QPointF(dx, dy)) - back.map(QPointF(0, 0));
    at += move;
    if (!withinRoom(at))
        return std::nullopt;
    return at;
}

} // namespace

bool inksApart(const QPainter &p, const DrawnText &a, const DrawnText &b)
{
    // Far apart by the fonts' metrics: no need to render either.
    if (!a.bound.isEmpty() && !b.bound.isEmpty() && !a.bound.adjusted(-1, -1, 1, 1).intersects(b.bound))
        return true;
    const QRect inkA = textInk(p, a.font, a.at, a.text);
    const QRect inkB = textInk(p, b.font, b.at, b.text);
    return inkA.isEmpty() || inkB.isEmpty() || !inkA.adjusted(-1, -1, 1, 1).intersects(inkB);
}

void drawFitted(QPainter &p, const FontScaler *scaler, int nominal, bool bold, const std::vector<Placed> &items,
                qreal clearance, const LinePixels &lines, DrawnTexts *drawn, bool centred)
{
    if (items.empty())
        return;
    const int position = fontPositionOfNominal(nominal);
    const auto fontAt = [&](int pos) { return arial(scaler, FontScaler::NominalSizes[size_t(pos - 1)], bold); };
    // The largest size at which every text ends by its limit.
    const auto across = [&](const QFont &font) {
        return std::all_of(items.cbegin(), items.cend(), [&](const Placed &t) {
            const TextMetrics m = textMetrics(font, p.device(), t.text);
            return m.advance + clearance * m.height <= t.limit - t.x;
        });
    };
    // The texts at their places in a font, as drawn.
    const auto texts = [&](const QFont &font, const std::vector<QPointF> &at) {
        DrawnTexts out;
        out.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            out.push_back({font, at[i], items[i].text, inkBound(p, font, at[i], items[i].text)});
        return out;
    };
    // Each text keeps clear of the texts of the other rows and of those drawn before (on its
    // own row its limit keeps it clear of the next column).
    const auto apart = [&](const DrawnTexts &candidates) {
        for (size_t i = 0; i < candidates.size(); ++i) {
            for (size_t j = i + 1; j < candidates.size(); ++j) {
                if (items[i].y != items[j].y && !inksApart(p, candidates[i], candidates[j]))
                    return false;
            }
            if (drawn) {
                for (const DrawnText &d : *drawn) {
                    if (!inksApart(p, candidates[i], d))
                        return false;
                }
            }
        }
        return true;
    };
    std::vector<QPointF> at;
    QFont font = position < 1 ? arial(scaler, nominal, bold) : fontAt(position);
    if (position >= 1) {
        int largest = position;
        while (largest > 1 && !across(fontAt(largest)))
            --largest;
        // From there, the largest size at which every text stands clear of the lines and of the
        // other texts.
        const int most = mostMove(p);
        for (int pos = largest; pos >= 1 && at.empty(); --pos) {
            const QFont candidate = fontAt(pos);
            std::vector<QPointF> places;
            for (const Placed &t : items) {
                const std::optional<QPointF> place = clearPlace(p, candidate, t, clearance, centred, lines, most);
                if (!place)
                    break;
                places.push_back(*place);
            }
            if (places.size() == items.size() && apart(texts(candidate, places))) {
                font = candidate;
                at = std::move(places);
            }
        }
        if (at.empty())
            font = fontAt(largest);
    }
    p.setFont(font);
    if (at.empty()) {
        for (const Placed &t : items)
            at.push_back({centred ? (t.x + t.limit - textMetrics(font, p.device(), t.text).advance) / 2 : t.x, t.y});
    }
    for (size_t i = 0; i < items.size(); ++i)
        text(p, at[i].x(), at[i].y(), items[i].text);
    if (drawn) {
        const DrawnTexts done = texts(font, at);
        drawn->insert(drawn->end(), done.cbegin(), done.cend());
    }
}

} // namespace panel
