// The device pixels beyond a window's whole ones at a fractional scale (1.1 here, set before the
// application starts): they take the window's background where no widget paints them, and keep
// what a widget painted into them when another part of the window is repainted.

#include "views/windowedges.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

namespace {

constexpr double Scale = 1.1;

// A widget that paints all of its area one colour.
class Solid : public QWidget
{
public:
    Solid(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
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

} // namespace

class TestWindowEdges : public QObject
{
    Q_OBJECT

private slots:
    void edgesKeepTheirContentWhenAnotherPartIsRepainted_data()
    {
        QTest::addColumn<QSize>("size");
        // 797.5 x 357.5 device pixels: a half pixel beyond the whole ones, which no widget
        // paints (the window's background); 831.6 x 358.6: the last pixels are the widgets'.
        QTest::newRow("a half pixel over") << QSize(725, 325);
        QTest::newRow("six tenths of a pixel over") << QSize(756, 326);
        QTest::newRow("whole pixels") << QSize(750, 320);
    }

    void edgesKeepTheirContentWhenAnotherPartIsRepainted()
    {
        QFETCH(QSize, size);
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
        QCOMPARE(first.width(), int(std::lround(size.width() * Scale)));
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
};

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", QByteArray::number(Scale));
    QApplication app(argc, argv);
    WindowEdges::install();
    TestWindowEdges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowedges.moc"
