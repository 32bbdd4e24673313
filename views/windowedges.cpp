#include "views/windowedges.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
// The picture a window's edges were last filled in whole (its pixels' place and size).
constexpr char PictureProperty[] = "_kalvero_edgePicture";
} // namespace

void WindowEdges::install()
{
    static QPointer<WindowEdges> installed;
    if (installed || !qApp)
        return;
    installed = new WindowEdges(qApp);
    qApp->installEventFilter(installed);
}

bool WindowEdges::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow())
        fill(widget, &static_cast<QPaintEvent*>(event)->region());
    return false;
}

void WindowEdges::fill(QWidget* window, const QRegion* region)
{
    if (!window || !window->isWindow() || window->testAttribute(Qt::WA_TranslucentBackground))
        return;
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(device);
    const double ratio = image->devicePixelRatio();
    // Only the picture itself (a copy would leave what is shown behind).
    if (image->isNull() || !image->isDetached() || ratio == std::floor(ratio))
        return;
    // The device pixels the window's logical area covers whole; the picture's pixels right of and
    // below them. Written as pixels: a painter on the picture would be held to the part the
    // widgets paint.
    const int width = std::min(image->width(), int(std::floor(window->width() * ratio + 1e-6)));
    const int height = std::min(image->height(), int(std::floor(window->height() * ratio + 1e-6)));
    const int right = std::min(image->width(), int(std::ceil(window->width() * ratio)) + 1);
    const int bottom = std::min(image->height(), int(std::ceil(window->height() * ratio)) + 1);
    if (width >= right && height >= bottom)
        return;
    // A new picture takes the colour all along its edges. Later, only where the window repaints
    // its edge: a widget may have painted into the last pixels (where their centres lie inside
    // it), and a repaint of another part of the window leaves that as it is.
    const QVariant seen = window->property(PictureProperty);
    const QString picture = QStringLiteral("%1 %2x%3")
                                .arg(quintptr(image->constBits()))
                                .arg(image->width())
                                .arg(image->height());
    const bool whole = !region || seen.toString() != picture;
    window->setProperty(PictureProperty, picture);
    const int lastX = window->width() - 1, lastY = window->height() - 1;
    auto repainted = [&](int x, int y) {
        return whole
            || region->contains(QPoint(std::min(lastX, int(x / ratio)), std::min(lastY, int(y / ratio))));
    };
    const QColor colour = window->palette().color(window->backgroundRole());
    for (int y = 0; y < bottom; ++y) {
        for (int x = y < height ? width : 0; x < right; ++x) {
            if (image->pixelColor(x, y) != colour && repainted(x, y))
                image->setPixelColor(x, y, colour);
        }
    }
}
