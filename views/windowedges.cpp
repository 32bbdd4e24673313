#include "views/windowedges.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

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
        fill(widget);
    return false;
}

void WindowEdges::fill(QWidget* window)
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
    const QColor colour = window->palette().color(window->backgroundRole());
    for (int y = 0; y < bottom; ++y) {
        for (int x = y < height ? width : 0; x < right; ++x) {
            if (image->pixelColor(x, y) != colour)
                image->setPixelColor(x, y, colour);
        }
    }
}
