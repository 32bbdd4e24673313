// The cockpit on a scaled screen (QT_SCALE_FACTOR 1.1, 1.25, 1.33 or 1.5, set by CTest), as the
// screen of an X server (Xvfb with Mesa) shows it: where the widget's size times the scale is not
// whole, its last device row and column are painted like the rest, never left dark; also when it
// sits inside a window at a place that falls between device pixels, and through a run of resizes.
// A window of its own is judged against a plain opaque widget of the same size beside it: where
// size times scale lies within a hair of a half pixel (725 x 1.1, 450 x 1.33), Qt makes the
// window one device pixel wider or taller than any widget's painting reaches, and that last row
// or column stays dark under every widget alike.
// Without xvfb-run the test reports itself skipped.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/openglview.h"
#include "views/runtrevantcockpit.h"
#include "views/trevantplot.h"
#include "views/windowedges.h"

#include <QApplication>
#include <QMutexLocker>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(KALVERO_HAVE_XCB)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace {

const QColor theme(40, 60, 80);
const QColor around(230, 230, 230);
const QColor plain(200, 30, 160);

// A widget that fills its whole rect with one opaque colour, as any widget's background does.
class PlainWidget : public QWidget
{
public:
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), plain);
        ++painted;
    }
};

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// Whether the canvas point lies well away from both instruments (the heading indicator's disc
// of radius 100 at (100, 150), the attitude indicator's of radius 200 at (400, 250)), where the
// cockpit shows its background only.
bool onBackground(QPointF canvas)
{
    return std::hypot(canvas.x() - 100, canvas.y() - 150) > 104 && std::hypot(canvas.x() - 400, canvas.y() - 250) > 205;
}

} // namespace

class TestScaledScreen : public QObject
{
    Q_OBJECT

    PKernel m_kernel;
    double m_ratio = 1.0;

    // The screen's pixels, once what the widget painted last has reached them.
    QImage screen(QWidget* window)
    {
        QCoreApplication::processEvents();
        return window->screen()->grabWindow(0).toImage();
    }

    // The device pixels of `cockpit` on `image` that its picture alone covers, and those it shares
    // with what lies around it: every pixel of the first whose canvas point lies away from the
    // instruments shows the theme colour; every pixel of the second the theme colour or the
    // colour around. One message per fault (the first few).
    QStringList edgeFaults(const QImage& image, const QWidget* cockpit, const QRect& window)
    {
        QStringList faults;
        const QPointF topLeft = QPointF(cockpit->mapToGlobal(QPoint(0, 0))) * m_ratio;
        const QPointF bottomRight = topLeft + QPointF(cockpit->width(), cockpit->height()) * m_ratio;
        const double s = std::min(cockpit->height() / 450.0, cockpit->width() / 600.0) * m_ratio;
        const int x0 = int(std::floor(topLeft.x())), y0 = int(std::floor(topLeft.y()));
        const int x1 = std::min(int(std::ceil(bottomRight.x())), window.right() + 1);
        const int y1 = std::min(int(std::ceil(bottomRight.y())), window.bottom() + 1);
        auto check = [&](int x, int y) {
            const QPointF canvas = (QPointF(x + 0.5, y + 0.5) - topLeft) / s;
            if (!onBackground(canvas) || faults.size() >= 6)
                return;
            const QColor c = image.pixelColor(x, y);
            const bool whole = x >= topLeft.x() && x + 1 <= bottomRight.x() && y >= topLeft.y() && y + 1 <= bottomRight.y();
            if (whole ? !near(c, theme) : !(near(c, theme) || near(c, around)))
                faults << QString("device pixel (%1, %2), %3 of the cockpit: %4")
                              .arg(x).arg(y).arg(whole ? "wholly" : "partly").arg(c.name());
        };
        // The two outermost rows and columns on each side.
        for (int x = x0; x < x1; ++x) {
            for (int y : {y0, y0 + 1, y1 - 2, y1 - 1})
                check(x, y);
        }
        for (int y = y0; y < y1; ++y) {
            for (int x : {x0, x0 + 1, x1 - 2, x1 - 1})
                check(x, y);
        }
        return faults;
    }

private slots:
    void initTestCase()
    {
        m_ratio = qApp->devicePixelRatio();
        QVERIFY2(m_ratio != std::floor(m_ratio), qPrintable(QString("a scale of %1: set QT_SCALE_FACTOR").arg(m_ratio)));
        for (int i = 0; i < 3; ++i)
            m_kernel.workingParam()->image.themeColor[i] = quint8(std::array<int, 3>{theme.red(), theme.green(), theme.blue()}[i]);
        QMutexLocker lock(m_kernel.data()->mutex());
        P_Data& out = m_kernel.data()->averaged;
        out.previousSubFrameMask = 127;
        out.heading = 30;
        out.pitch = 10;
        out.roll = -20;
    }

    // A window of the cockpit alone, at sizes whose device size is not whole, one after another;
    // beside it, a plain opaque window of the same size, new each time (so that nothing painted
    // before shows through it), whose painted extent on the screen bounds the cockpit's check.
    void cockpitWindowIsPaintedToItsLastDevicePixel()
    {
        RunTrevantCockpit cockpit(&m_kernel, nullptr);
        QSignalSpy frames(&cockpit, &OpenGLView::frameRendered);
        cockpit.move(0, 0);
        cockpit.resize(1000, 333);
        cockpit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cockpit));
        QVERIFY(QTest::qWaitFor([&] { return !frames.isEmpty(); }, 10000));
        quint32 seed = 1234;
        int fractional = 0;
        for (int i = 0; i < 40; ++i) {
            QSize size(1000, 333);
            if (i > 0) {
                seed = seed * 1664525u + 1013904223u;
                size = QSize(300 + int((seed >> 8) % 700u), 200 + int((seed >> 16) % 500u));
                const int before = int(frames.size());
                cockpit.resize(size);
                QVERIFY(QTest::qWaitFor([&] { return frames.size() > before; }, 10000));
            }
            PlainWidget reference;
            reference.move(1010, 0);
            reference.resize(size);
            reference.show();
            QVERIFY(QTest::qWaitForWindowExposed(&reference));
            QVERIFY(QTest::qWaitFor([&] { return reference.painted > 0; }, 10000));
            const QImage image = screen(&cockpit);
            // The plain window's extent in device pixels, along its middle row and column.
            const QPoint centre = QPointF(QPointF(reference.mapToGlobal(QPoint(0, 0))) * m_ratio
                                          + QPointF(size.width(), size.height()) * m_ratio / 2).toPoint();
            const auto run = [&](QPoint p, QPoint step) {
                int n = 0;
                while (near(image.pixelColor(p), plain)) {
                    p -= step;
                    if (!image.rect().contains(p))
                        break;
                }
                for (p += step; image.rect().contains(p) && near(image.pixelColor(p), plain); p += step)
                    ++n;
                return n;
            };
            const QSize reached(run(centre, QPoint(1, 0)), run(centre, QPoint(0, 1)));
            // A plain widget covers at least every device pixel wholly inside it.
            const auto whole = [](double v) { return int(std::floor(v + 1e-6)); };
            QVERIFY2(reached.width() >= whole(size.width() * m_ratio) && reached.height() >= whole(size.height() * m_ratio),
                     qPrintable(QString("a plain %1 x %2 window reaches %3 x %4 device pixels")
                                    .arg(size.width()).arg(size.height()).arg(reached.width()).arg(reached.height())));
            fractional += (size.width() * m_ratio != std::floor(size.width() * m_ratio)
                           || size.height() * m_ratio != std::floor(size.height() * m_ratio)) ? 1 : 0;
            const QStringList faults = edgeFaults(image, &cockpit, QRect(QPoint(0, 0), reached));
            QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 x %2 at %3 (a plain window reaches %4 x %5): ")
                                                      .arg(size.width()).arg(size.height()).arg(m_ratio)
                                                      .arg(reached.width()).arg(reached.height())
                                                  + faults.join('\n')));
        }
        QVERIFY(fractional >= 10);
    }

    // Top-level windows of every kind the program paints (a plain window, a plot, the cockpit) at
    // sizes whose device size is not whole: every device pixel of the X window, its last row and
    // column too, shows the window's colours; where Qt makes the X window a pixel wider or taller
    // than the picture it draws (725 x 1.1), that pixel has the window's background.
    void windowsArePaintedToTheirLastDevicePixel()
    {
#if defined(KALVERO_HAVE_XCB)
        WindowEdges::install();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 && x11->connection());
        int beyond = 0;
        quint32 seed = 4321;
        constexpr int Windows = 12;
        for (int i = 0; i < Windows; ++i) {
            QSize size(725, 325);
            if (i > 0) {
                seed = seed * 1664525u + 1013904223u;
                size = QSize(300 + int((seed >> 8) % 700u), 200 + int((seed >> 16) % 500u));
            }
            const int kind = i % 3;
            std::unique_ptr<QWidget> window;
            if (kind == 0) {
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                QPalette palette = window->palette();
                palette.setColor(QPalette::Window, plain);
                window->setPalette(palette);
            } else if (kind == 1) {
                auto plot = std::make_unique<TrevantPlot>();
                plot->setBackgroundColor(plain);
                window = std::move(plot);
            } else {
                window = std::make_unique<RunTrevantCockpit>(&m_kernel, nullptr);
            }
            const QColor colour = kind == 2 ? theme : plain;
            window->move(0, 0);
            window->resize(size);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // The edges are filled after the window's events; a frame of the cockpit comes later.
            QTest::qWait(200);
            xcb_connection_t* c = x11->connection();
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window->winId())), nullptr);
            QVERIFY(g);
            const QRect x(g->x, g->y, g->width, g->height);
            std::free(g);
            const QImage image = screen(window.get());
            const QPointF topLeft = QPointF(window->mapToGlobal(QPoint(0, 0))) * m_ratio;
            beyond += (x.width() > int(std::floor(size.width() * m_ratio + 1e-6)) || x.height() > int(std::floor(size.height() * m_ratio + 1e-6))) ? 1 : 0;
            QStringList faults;
            // The last column and row of the X window, away from the cockpit's instruments.
            auto check = [&](int px, int py) {
                if (kind == 2 && !onBackground((QPointF(px + 0.5, py + 0.5) - topLeft) / (std::min(size.height() / 450.0, size.width() / 600.0) * m_ratio)))
                    return;
                const QColor got = image.pixelColor(px, py);
                if (!near(got, colour) && faults.size() < 6)
                    faults << QString("device pixel (%1, %2): %3").arg(px).arg(py).arg(got.name());
            };
            for (int py = x.top(); py <= x.bottom(); ++py)
                check(x.right(), py);
            for (int px = x.left(); px <= x.right(); ++px)
                check(px, x.bottom());
            QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 window %2 x %3 at %4 (X window %5 x %6): ")
                                                      .arg(kind == 0 ? "plain" : kind == 1 ? "plot" : "cockpit")
                                                      .arg(size.width()).arg(size.height()).arg(m_ratio)
                                                      .arg(x.width()).arg(x.height())
                                                  + faults.join('\n')));
        }
        std::printf("%d of %d windows a device pixel larger than their picture\n", beyond, Windows);
#else
        QSKIP("built without xcb");
#endif
    }

    // The cockpit inside a window, at places and sizes that begin and end between device pixels.
    void cockpitInsideAWindowCoversItsPlace_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("1000 x 333 at (0, 0)") << QRect(0, 0, 1000, 333);
        QTest::newRow("601 x 451 at (1, 1)") << QRect(1, 1, 601, 451);
        QTest::newRow("333 x 251 at (3, 5)") << QRect(3, 5, 333, 251);
        QTest::newRow("777 x 401 at (7, 3)") << QRect(7, 3, 777, 401);
    }
    void cockpitInsideAWindowCoversItsPlace()
    {
        QFETCH(QRect, geometry);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, around);
        window.setPalette(palette);
        window.move(0, 0);
        window.resize(geometry.right() + 20, geometry.bottom() + 20);
        auto* cockpit = new RunTrevantCockpit(&m_kernel, &window);
        QSignalSpy frames(cockpit, &OpenGLView::frameRendered);
        cockpit->setGeometry(geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitFor([&] { return !frames.isEmpty(); }, 10000));
        const QSize device(int(std::lround(window.width() * m_ratio)), int(std::lround(window.height() * m_ratio)));
        const QStringList faults = edgeFaults(screen(&window), cockpit, QRect(QPoint(0, 0), device));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KALVERO_NO_XVFB")) {
        std::printf("SKIP: xvfb-run is not installed; the scaled screen is not drawn\n");
        return 77;
    }
    QApplication app(argc, argv);
    TestScaledScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "xvfb_scaled.moc"
