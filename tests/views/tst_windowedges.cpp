// The device pixels beyond a window's painted ones at a fractional scale (QT_SCALE_FACTOR from
// CTest: 1.1, 1.33, 1.75; 1.1 when unset): they take the window's background where no widget
// paints them, and every pixel of the last row and column keeps what the widget that owns it
// painted when another part of the window is repainted.

#include "views/windowedges.h"

#include "tests/support/windowedgecheck.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QtTest>

namespace {

// A widget that paints all of its area one colour; opaque or not.
class Solid : public QWidget
{
public:
    Solid(const QColor& colour, QWidget* parent, bool opaque = false) : QWidget(parent), m_colour(colour)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }
    void setColour(const QColor& colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

// A window whose bottom row, right column and corner are widgets of their own, laid out by hand
// (bottom row `rowHeight` high, right column `columnWidth` wide).
struct EdgeWindow
{
    QWidget window;
    Solid* row;
    Solid* column;
    Solid* corner;
    int rowHeight, columnWidth;

    EdgeWindow(int rowHeight, int columnWidth, bool opaque)
        : row(new Solid(Qt::red, &window, opaque))
        , column(new Solid(Qt::blue, &window, opaque))
        , corner(new Solid(Qt::cyan, &window, opaque))
        , rowHeight(rowHeight)
        , columnWidth(columnWidth)
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::green);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    void resize(QSize size)
    {
        window.resize(size);
        const int w = size.width(), h = size.height();
        row->setGeometry(0, h - rowHeight, w - columnWidth, rowHeight);
        column->setGeometry(w - columnWidth, 0, columnWidth, h - rowHeight);
        corner->setGeometry(w - columnWidth, h - rowHeight, columnWidth, rowHeight);
    }
};

QImage picture(QWidget& window)
{
    const QImage* image = static_cast<const QImage*>(window.backingStore()->paintDevice());
    return image->copy();
}

// The colours of the picture's last column (from row `from`) and last row, and how often each
// comes.
QMap<QString, int> edgeColours(const QImage& image, int from)
{
    QMap<QString, int> colours;
    for (int y = from; y < image.height(); ++y)
        ++colours[image.pixelColor(image.width() - 1, y).name()];
    for (int x = 0; x < image.width(); ++x)
        ++colours[image.pixelColor(x, image.height() - 1).name()];
    return colours;
}

// Sizes from 300 x 200 up, off any grid (a linear congruential walk).
QList<QSize> walk(int count, quint32 seed)
{
    QList<QSize> sizes;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        sizes.append(QSize(300 + int((seed >> 8) % 500u), 200 + int((seed >> 16) % 400u)));
    }
    return sizes;
}

} // namespace

class TestWindowEdges : public QObject
{
    Q_OBJECT

private slots:
    void edgesKeepTheirContentWhenAnotherPartIsRepainted_data()
    {
        QTest::addColumn<QSize>("size");
        // At 1.1: 797.5 x 357.5 device pixels, a half pixel beyond the whole ones, which no widget
        // paints (the window's background); 831.6 x 358.6: the last pixels are the widgets'.
        QTest::newRow("a half pixel over") << QSize(725, 325);
        QTest::newRow("six tenths of a pixel over") << QSize(756, 326);
        QTest::newRow("whole pixels") << QSize(750, 320);
    }

    void edgesKeepTheirContentWhenAnotherPartIsRepainted()
    {
        QFETCH(QSize, size);
        WindowEdges::Scope edges;
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::green);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(size);
        // A red widget over the right part of the window to its edges; a label far from them.
        auto* red = new Solid(Qt::red, &window);
        red->setGeometry(size.width() / 2, 0, size.width() - size.width() / 2, size.height());
        auto* label = new QLabel(QStringLiteral("a"), &window);
        label->setGeometry(10, 10, 60, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!window.backingStore()->paintDevice() || picture(window).width() > 0);
        QCoreApplication::processEvents();
        const QImage first = picture(window);
        const double scale = static_cast<const QImage*>(window.backingStore()->paintDevice())->devicePixelRatio();
        QCOMPARE(first.width(), int(std::lround(size.width() * scale)));
        // The right edge beside the red widget: red where it paints the last pixels, else the
        // window's green, never black; the bottom row likewise.
        const QMap<QString, int> shown = edgeColours(first, 40);
        QVERIFY2(!shown.contains(QStringLiteral("#000000")), qPrintable(QStringList(shown.keys()).join(' ')));

        // Another part of the window is repainted: the edges stay as they were.
        label->setText(QStringLiteral("b"));
        QTest::qWait(20);
        QTRY_VERIFY(label->text() == QStringLiteral("b"));
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        const QImage second = picture(window);
        QCOMPARE(edgeColours(second, 40), shown);
        for (int y = 40; y < first.height(); ++y)
            QCOMPARE(second.pixelColor(second.width() - 1, y), first.pixelColor(first.width() - 1, y));
    }

    // The rule the fill follows, worked by hand: a span [a, b) paints the device pixels from
    // round(a r) to round(b r) - 1.
    void logicalPixelsOwnTheDevicePixelsWhoseCentresTheyHold_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("painted");
        // 1.75 x 662 = 1158.5 exactly: pixel 1158 (centre 1158.5) is the span's that ends there.
        QTest::newRow("a centre on an edge goes to the span ending there") << 1.75 << 700 << 1158 << 661 << 1225;
        QTest::newRow("the next pixel is the next span's") << 1.75 << 700 << 1159 << 662 << 1225;
        // Qt's 1.1 is 72089 / 65536 = 1.0999908...: 725 of it is 797.493, so the window paints 797
        // pixels, and 275 of it 302.497: pixel 302 is the span's from 275 on.
        QTest::newRow("1.1 as Qt keeps it, last pixel beyond") << 72089.0 / 65536.0 << 725 << 797 << 724 << 797;
        QTest::newRow("1.1 as Qt keeps it, inside") << 72089.0 / 65536.0 << 725 << 302 << 275 << 797;
        QTest::newRow("1.1 exactly paints one more") << 1.1 << 725 << 797 << 724 << 798;
        QTest::newRow("whole ratio") << 2.0 << 10 << 7 << 3 << 20;
        QTest::newRow("first pixel") << 1.33 << 10 << 0 << 0 << 13;
    }

    void logicalPixelsOwnTheDevicePixelsWhoseCentresTheyHold()
    {
        QFETCH(double, ratio);
        QFETCH(int, length);
        QFETCH(int, device);
        QFETCH(int, owner);
        QFETCH(int, painted);
        QCOMPARE(WindowEdges::logicalPixel(device, length, ratio), owner);
        QCOMPARE(WindowEdges::paintedPixels(length, ratio), painted);
    }

    // A bottom row, a right column and a corner that paint themselves, repainted one at a time:
    // every pixel of the last device row and column equals what a full render paints there.
    void repaintingOneWidgetKeepsItsNeighboursPixels_data()
    {
        QTest::addColumn<bool>("opaque");
        QTest::newRow("widgets over the window's background") << false;
        QTest::newRow("opaque widgets") << true;
    }

    void repaintingOneWidgetKeepsItsNeighboursPixels()
    {
        QFETCH(bool, opaque);
        WindowEdges::Scope edges;
        // The 66 sizes of widgets over the window's background; a third of them opaque (they
        // take the same path but the window itself is not repainted).
        const QList<QSize> sizes = walk(opaque ? 22 : 66, 99);
        int repaints = 0, straddling = 0;
        QStringList faults;
        for (int i = 0; i < sizes.size(); ++i) {
            EdgeWindow w(13 + i % 7, 17 + i % 5, opaque);
            w.resize(sizes[i]);
            w.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.window));
            const edgecheck::Result r = edgecheck::check(&w.window, {sizes[i]});
            repaints += r.repaints;
            straddling += r.straddling;
            faults << r.faults;
            // And with new colours: each widget repainted for a reason of its own.
            const QColor colours[] = {Qt::yellow, Qt::magenta, Qt::darkRed};
            Solid* parts[] = {w.row, w.column, w.corner};
            for (int k = 0; k < 3; ++k) {
                parts[k]->setColour(colours[k]);
                edgecheck::settle();
                const QImage partial = edgecheck::picture(&w.window);
                w.window.update();
                edgecheck::settle();
                const QImage full = edgecheck::picture(&w.window);
                const double ratio = w.window.devicePixelRatio();
                const QSize painted(edgecheck::devicePixel(sizes[i].width(), ratio),
                                    edgecheck::devicePixel(sizes[i].height(), ratio));
                faults << edgecheck::edgeDifferences(partial, full, full, painted, Qt::green,
                                                     QStringLiteral("%1 x %2, part %3 recoloured")
                                                         .arg(sizes[i].width()).arg(sizes[i].height()).arg(k));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 12).join('\n')));
        QVERIFY(repaints >= int(sizes.size()) * 3);
        // The sizes met repaints beside a pixel whose centre lies in the neighbour.
        QVERIFY2(straddling > int(sizes.size()) / 4, qPrintable(QString::number(straddling)));
    }

    // A main window with a status bar and its size grip, the grip's pixels beside the status
    // bar's (742 x 307 at 1.1: device pixel (797, 337) is the grip's).
    void statusBarRepaintKeepsTheSizeGripsPixels()
    {
        QList<QSize> sizes = {QSize(742, 307), QSize(725, 325), QSize(755, 343)};
        sizes << walk(45, 4321);
        WindowEdges::Scope edges;
        int straddling = 0;
        QStringList faults;
        QMainWindow window;
        auto* central = new QLabel(QStringLiteral("central"));
        central->setAutoFillBackground(true);
        window.setCentralWidget(central);
        window.statusBar()->setSizeGripEnabled(true);
        window.statusBar()->addWidget(new QLabel(QStringLiteral("status")));
        // A permanent widget ends where the grip begins; each paints a colour of its own.
        auto* permanent = new QLabel(QStringLiteral("permanent"));
        window.statusBar()->addPermanentWidget(permanent);
        const auto colour = [](QWidget* w, const QColor& c) {
            QPalette palette = w->palette();
            palette.setColor(QPalette::Window, c);
            w->setPalette(palette);
            w->setAutoFillBackground(true);
        };
        colour(permanent, QColor(200, 40, 40));
        QSizeGrip* grip = window.statusBar()->findChild<QSizeGrip*>();
        QVERIFY(grip);
        colour(grip, QColor(40, 40, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const edgecheck::Result r = edgecheck::check(&window, sizes);
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.mid(0, 12).join('\n')));
        QCOMPARE(r.sizes, int(sizes.size()));
        straddling += r.straddling;
        QVERIFY2(straddling > 5, qPrintable(QString::number(straddling)));
    }

    // A plug-in's scope fills the edges only where nothing else does, and takes its filter out
    // (last: it installs the program's filter for good).
    void scopeFillsOnlyWhereNothingElseDoes()
    {
        QVERIFY(!WindowEdges::isInstalled());
        {
            WindowEdges::Scope scope;
            QVERIFY(WindowEdges::isInstalled());
            WindowEdges::Scope inner;
            QVERIFY(WindowEdges::isInstalled());
        }
        QVERIFY(!WindowEdges::isInstalled());
        WindowEdges::install();
        QVERIFY(WindowEdges::isInstalled());
        {
            WindowEdges::Scope scope;
        }
        QVERIFY(WindowEdges::isInstalled());
    }
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "1.1");
    QApplication app(argc, argv);
    TestWindowEdges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowedges.moc"
