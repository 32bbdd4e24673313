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
// Set on the application while some copy of this code (the program's, a plug-in's) fills edges.
constexpr char InstalledProperty[] = "_kalvero_windowEdges";
} // namespace

bool WindowEdges::isInstalled()
{
    return qApp && qApp->property(InstalledProperty).toBool();
}

void WindowEdges::install()
{
    static QPointer<WindowEdges> installed;
    if (installed || !qApp || isInstalled())
        return;
    installed = new WindowEdges(qApp);
    qApp->installEventFilter(installed);
    qApp->setProperty(InstalledProperty, true);
}

WindowEdges::Scope::Scope()
{
    if (!qApp || isInstalled())
        return;
    m_own = new WindowEdges(nullptr);
    qApp->installEventFilter(m_own);
    qApp->setProperty(InstalledProperty, true);
}

WindowEdges::Scope::~Scope()
{
    if (!m_own)
        return;
    if (qApp) {
        qApp->removeEventFilter(m_own);
        qApp->setProperty(InstalledProperty, QVariant());
    }
    delete m_own;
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

void WindowEdges::opaqueWhileWhole(QWidget* widget)
{
    const double ratio = widget->devicePixelRatioF();
    const bool whole = ratio >= 1.0 && ratio == std::floor(ratio);
    if (widget->testAttribute(Qt::WA_OpaquePaintEvent) != whole)
        widget->setAttribute(Qt::WA_OpaquePaintEvent, whole);
}

// Qt's own rounding of device coordinates (halves up for the positive values here), on purpose:
// the pixels must be the ones Qt's painting and clipping reach.
int WindowEdges::paintedPixels(int length, double ratio)
{
    return length > 0 ? qRound(length * ratio) : 0;
}

int WindowEdges::logicalPixel(int device, int length, double ratio)
{
    if (length <= 0 || !(ratio > 0.0))
        return 0;
    int i = std::clamp(int(std::floor((device + 0.5) / ratio)), 0, length);
    while (i > 0 && qRound(i * ratio) > device)
        --i;
    while (i < length && qRound((i + 1) * ratio) <= device)
        ++i;
    return std::min(i, length - 1);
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
    // The ratio the widgets' painters use (the picture's own may be a hair larger).
    const double ratio = window->devicePixelRatio();
    // Only the picture itself (a copy would leave what is shown behind).
    if (image->isNull() || !image->isDetached() || !(ratio > 0.0) || ratio == std::floor(ratio))
        return;
    // The device pixels the widgets paint; the picture's pixels right of and below them, which
    // no widget paints. Written as pixels: a painter on the picture would be held to the part the
    // widgets paint.
    const int width = std::min(image->width(), paintedPixels(window->width(), ratio));
    const int height = std::min(image->height(), paintedPixels(window->height(), ratio));
    const int right = image->width();
    const int bottom = image->height();
    if (width >= right && height >= bottom)
        return;
    // A new picture takes the colour all along its edges. Later, only beside the part of the
    // window that repaints: a widget may have drawn into the pixels beyond its own (the edge of
    // an antialiased shape), and a repaint of another part of the window leaves that as it is.
    const QVariant seen = window->property(PictureProperty);
    const QString picture = QStringLiteral("%1 %2x%3")
                                .arg(quintptr(image->constBits()))
                                .arg(image->width())
                                .arg(image->height());
    const bool whole = !region || seen.toString() != picture;
    window->setProperty(PictureProperty, picture);
    const int W = window->width(), H = window->height();
    auto repainted = [&](int x, int y) {
        return whole || region->contains(QPoint(logicalPixel(x, W, ratio), logicalPixel(y, H, ratio)));
    };
    const QColor colour = window->palette().color(window->backgroundRole());
    for (int y = 0; y < bottom; ++y) {
        for (int x = y < height ? width : 0; x < right; ++x) {
            if (image->pixelColor(x, y) != colour && repainted(x, y))
                image->setPixelColor(x, y, colour);
        }
    }
}
