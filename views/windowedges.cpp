#include "views/windowedges.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>

#if defined(KALVERO_HAVE_XCB)
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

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
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::PaletteChange:
        break;
    default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow())
        return false;
    // After the event: the X window has its new size by then.
    QPointer<QWidget> window(widget);
    QTimer::singleShot(0, this, [window] {
        if (window)
            fill(window);
    });
    return false;
}

void WindowEdges::fill(QWidget* window)
{
#if defined(KALVERO_HAVE_XCB)
    if (!window || !window->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    const double ratio = handle->devicePixelRatio();
    if (ratio == std::floor(ratio))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    // The window's background as the X server's pixel for it.
    const QColor colour = window->palette().color(window->backgroundRole());
    xcb_alloc_color_cookie_t cookie = xcb_alloc_color(
        connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->default_colormap,
        quint16(colour.red() * 257), quint16(colour.green() * 257), quint16(colour.blue() * 257));
    xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookie, nullptr);
    if (!reply)
        return;
    const quint32 pixel = reply->pixel;
    std::free(reply);
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    // What lies right of and below the device pixels the window's size covers whole shows that
    // colour; the window then draws its picture again over what of it is its own (the picture
    // may reach a partly covered pixel).
    const int width = int(std::floor(window->width() * ratio + 1e-9));
    const int height = int(std::floor(window->height() * ratio + 1e-9));
    xcb_clear_area(connection, 0, id, qint16(qMin(width, 32767)), 0, 0, 0);
    xcb_clear_area(connection, 0, id, 0, qint16(qMin(height, 32767)), 0, 0);
    xcb_flush(connection);
    window->update();
#else
    Q_UNUSED(window);
#endif
}
