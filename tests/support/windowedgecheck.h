#pragma once
// The last device row and column of a shown top-level window on a fractional scale, judged
// against Qt's own full render of the window.
//
// For each size: the window is painted whole; then each widget that paints along the window's
// last logical row or column is repainted alone, and the picture's last device row and column
// must equal what a full repaint of the window paints there right after (pixels that two full
// renders give differently, a caret or a clock, are passed over). Where a widget's edge falls
// inside a device pixel of that row or column whose centre lies in its neighbour, the neighbour's
// pixel must survive the repaint: such repaints are counted, so a test can insist it met some.
// The pixels no widget paints (right of and below round(size x ratio)) must show the window's
// background.
//
// Header-only, for the tests of every program (the Kalvero views, Orbisk, the plug-ins).

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace edgecheck {

struct Result
{
    int sizes = 0;        // window sizes checked
    int repaints = 0;     // single widgets repainted
    int straddling = 0;   // of those, repaints beside a device pixel whose centre lies in a neighbour
    QStringList faults;
};

inline QImage picture(QWidget* window)
{
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    return static_cast<const QImage*>(device)->copy();
}

// Until the window has painted what was asked of it.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The device pixels a span [a, b) of the window paints: from round(a r) to round(b r) - 1, r the
// window's own ratio (Qt's rounding of its painting and clipping).
inline int devicePixel(double logical, double ratio)
{
    return int(std::floor(logical * ratio + 0.5));
}

// The visible widgets inside `window` (not windows of their own) whose area reaches its last
// logical row or column, in window coordinates.
inline QList<QPair<QWidget*, QRect>> edgeWidgets(QWidget* window)
{
    QList<QPair<QWidget*, QRect>> found;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->isWindow() || !w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0)
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect inside = r.intersected(window->rect());
        if (inside.isEmpty())
            continue;
        if (inside.right() == window->width() - 1 || inside.bottom() == window->height() - 1)
            found.append({w, inside});
    }
    return found;
}

// The device pixels of the last row and column where `got` differs from `want` (a full render),
// skipping those that two full renders (`want`, `again`) give differently; and the pixels right of
// and below `painted` (those no widget paints) that do not show `background`. One message per
// pixel (the first few).
inline QStringList edgeDifferences(const QImage& got, const QImage& want, const QImage& again, const QSize& painted,
                                   const QColor& background, const QString& what)
{
    QStringList out;
    if (got.size() != want.size()) {
        out << QStringLiteral("%1: picture %2 x %3, full render %4 x %5")
                   .arg(what).arg(got.width()).arg(got.height()).arg(want.width()).arg(want.height());
        return out;
    }
    auto compare = [&](int x, int y) {
        if (out.size() >= 4)
            return;
        const QRgb g = got.pixel(x, y);
        if (x >= painted.width() || y >= painted.height()) {
            if (QColor(g).rgb() != background.rgb())
                out << QStringLiteral("%1: device pixel (%2, %3), which no widget paints, is %4, not the window's %5")
                           .arg(what).arg(x).arg(y).arg(QColor(g).name(), background.name());
            return;
        }
        const QRgb w = want.pixel(x, y);
        if (again.size() == want.size() && again.pixel(x, y) != w)
            return;
        if (g != w)
            out << QStringLiteral("%1: device pixel (%2, %3) is %4 where a full render paints %5")
                       .arg(what).arg(x).arg(y).arg(QColor(g).name(), QColor(w).name());
    };
    const int lastX = want.width() - 1, lastY = want.height() - 1;
    for (int y = 0; y <= lastY; ++y)
        compare(lastX, y);
    for (int x = 0; x < lastX; ++x)
        compare(x, lastY);
    return out;
}

// Whether a device pixel of the picture's last row or column straddles an edge of `area` (window
// coordinates) that lies inside the window, with the pixel's centre outside `area`.
inline bool straddles(const QRect& area, const QSize& window, const QSize& image, double ratio)
{
    auto side = [&](double edge, int length) {
        if (edge <= 0 || edge >= length)
            return false;
        const double device = edge * ratio;
        const double pixel = std::floor(device);
        return device - pixel > 1e-9;   // the edge falls inside a pixel: one side owns its centre
    };
    const bool lastRow = area.bottom() == window.height() - 1 && image.height() > 0;
    const bool lastColumn = area.right() == window.width() - 1 && image.width() > 0;
    return (lastRow && (side(area.left(), window.width()) || side(area.right() + 1.0, window.width())))
           || (lastColumn && (side(area.top(), window.height()) || side(area.bottom() + 1.0, window.height())));
}

// The window, already shown, at each of `sizes` (clamped to its minimum and maximum size).
inline Result check(QWidget* window, const QList<QSize>& sizes, int maxWidgetsPerSize = 16)
{
    Result result;
    const double ratio = window->devicePixelRatio();
    for (const QSize& asked : sizes) {
        window->resize(asked.expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
        settle();
        window->update();
        settle();
        const QSize size = window->size();
        const QString name = QStringLiteral("%1 %2 x %3 at %4")
                                 .arg(window->metaObject()->className()).arg(size.width()).arg(size.height())
                                 .arg(ratio);
        const QImage first = picture(window);
        if (first.isNull()) {
            result.faults << name + QStringLiteral(": no picture");
            continue;
        }
        ++result.sizes;
        const QSize painted(devicePixel(size.width(), ratio), devicePixel(size.height(), ratio));
        const QColor background = window->palette().color(window->backgroundRole());
        result.faults << edgeDifferences(first, first, QImage(), painted, background, name + QStringLiteral(" painted whole"));
        QList<QPair<QWidget*, QRect>> edge = edgeWidgets(window);
        // Those beside a pixel that straddles their edge first: they show the fault.
        std::stable_sort(edge.begin(), edge.end(), [&](const auto& a, const auto& b) {
            return straddles(a.second, size, first.size(), ratio) > straddles(b.second, size, first.size(), ratio);
        });
        if (edge.size() > maxWidgetsPerSize)
            edge.resize(maxWidgetsPerSize);
        for (const auto& [widget, area] : edge) {
            widget->update();
            settle();
            const QImage partial = picture(window);
            window->update();
            settle();
            const QImage full = picture(window);
            window->update();
            settle();
            const QImage again = picture(window);
            ++result.repaints;
            result.straddling += straddles(area, size, full.size(), ratio) ? 1 : 0;
            const QString what = QStringLiteral("%1, %2 \"%3\" at (%4, %5) %6 x %7 repainted")
                                     .arg(name, QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                                     .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
            result.faults << edgeDifferences(partial, full, again, painted, background, what);
        }
    }
    return result;
}

// Sizes from `from` upwards, off any grid: `count` of them, widths and heights stepping by
// different primes so that the fractions of size x ratio vary.
inline QList<QSize> sizesFrom(QSize from, int count)
{
    QList<QSize> sizes;
    for (int i = 0; i < count; ++i)
        sizes.append(QSize(from.width() + i * 37 + (i * i) % 11, from.height() + i * 23 + (i * 7) % 5));
    return sizes;
}

// Sizes from `from` upwards whose picture is a device pixel wider and taller than what the widgets
// paint (a pixel no widget paints: at 1.1, widths and heights ending in 5; at 1.33, in 50), for the
// scale the program runs at (QT_SCALE_FACTOR) and the ratio `window` paints with; `count` of them,
// or sizesFrom() where the scale gives none (1.75: Qt keeps it exactly).
inline QList<QSize> sizesWithPixelsBeyond(const QWidget* window, QSize from, int count)
{
    const double nominal = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    const double ratio = window->devicePixelRatio();
    auto beyond = [&](int length) { return devicePixel(length, ratio) < devicePixel(length, nominal); };
    QList<int> widths, heights;
    for (int w = from.width(); w < from.width() + 4000 && widths.size() < count; ++w)
        if (beyond(w))
            widths.append(w);
    for (int h = from.height(); h < from.height() + 4000 && heights.size() < count; ++h)
        if (beyond(h))
            heights.append(h);
    if (widths.size() < count || heights.size() < count)
        return sizesFrom(from, count);
    QList<QSize> sizes;
    for (int i = 0; i < count; ++i)
        sizes.append(QSize(widths[i], heights[(i * 3) % count]));
    return sizes;
}

// Half of `count` sizes with pixels beyond what the widgets paint, half off any grid, from `from`
// (or the window's minimum size) upwards.
inline QList<QSize> sizesToCheck(const QWidget* window, QSize from, int count)
{
    from = from.expandedTo(window->minimumSize());
    return sizesWithPixelsBeyond(window, from, (count + 1) / 2) + sizesFrom(from + QSize(3, 2), count / 2);
}

} // namespace edgecheck
