// The live views drawn for real on an X server (Xvfb with Mesa's software OpenGL): the 3-D
// model view with the shipped models, without models, with a broken model file and turned by
// the output record; the cockpit, a raster picture there, with smooth edges; both draw a frame
// only when what they show changed. Without xvfb-run the test reports itself skipped.

#include "app/mainwindow.h"
#include "app/programfolder.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/runtrevant3dmodel.h"
#include "views/runtrevantcockpit.h"
#include "views/runtrevantoverlays.h"
#include "views/runtrevanttab.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QScreen>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const QColor theme(40, 60, 80);

// Pixels of `image` within `rect` that differ from `colour` by more than a rounding step.
int pixelsOtherThan(const QImage& image, const QColor& colour, QRect rect = QRect())
{
    if (rect.isNull())
        rect = image.rect();
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) > 2 || qAbs(c.green() - colour.green()) > 2 || qAbs(c.blue() - colour.blue()) > 2)
                ++n;
        }
    return n;
}

// Two frames alike but for rasterization at a few edge pixels (a quarter percent).
bool sameFrame(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += qAbs(qRed(p) - qRed(q)) > 2 || qAbs(qGreen(p) - qGreen(q)) > 2 || qAbs(qBlue(p) - qBlue(q)) > 2;
        }
    return differing * 400 <= a.width() * a.height();
}

// Of the rays from `centre` every degree, the share that crosses the edge of a dark disc of
// `radius` through a pixel mixed of the disc's black and the background `outside`: an
// antialiased edge mixes the two in some pixel of most rays (four in five), a stair-stepped one
// in none.
double mixedEdgeShare(const QImage& image, QPointF centre, double radius, const QColor& outside)
{
    int mixed = 0;
    for (int degree = 0; degree < 360; ++degree) {
        const double a = degree * M_PI / 180.0;
        bool found = false;
        for (double r = radius - 3; r <= radius + 3 && !found; r += 0.25) {
            const QPoint at(int(std::floor(centre.x() + r * std::cos(a))), int(std::floor(centre.y() + r * std::sin(a))));
            if (!image.rect().contains(at))
                continue;
            // How far from black toward the background, channel by channel.
            const QColor c = image.pixelColor(at);
            const double t = (c.blueF() / outside.blueF() + c.greenF() / outside.greenF()) / 2;
            found = t > 0.05 && t < 0.95;
        }
        mixed += found ? 1 : 0;
    }
    return mixed / 360.0;
}

// The rows of a thin, nearly upright bar (a roll-scale tick) of the cockpit from radius r0 to
// r1 about `centre`, turned by `degrees` clockwise from upright: how dark each row is around
// the bar (the sum, over three pixels across it, of the share by which a pixel is darker than
// `band`). A bar thinner than a pixel drawn without antialiasing shows rows with nothing.
QList<double> barRows(const QImage& image, QPointF centre, double degrees, double r0, double r1, const QColor& band)
{
    QList<double> rows;
    const double a = degrees * M_PI / 180.0;
    for (int y = int(std::ceil(centre.y() - r1 * std::cos(a))); y <= int(std::floor(centre.y() - r0 * std::cos(a))); ++y) {
        const double x = centre.x() + (centre.y() - (y + 0.5)) * std::tan(a);
        double dark = 0;
        for (int px = int(std::floor(x)) - 1; px <= int(std::floor(x)) + 1; ++px)
            dark += std::max(0.0, 1.0 - qGray(image.pixel(px, y)) / double(qGray(band.rgb())));
        rows.append(dark);
    }
    return rows;
}

// Of the rows that meet something other than the background colour `outside` (scanning from
// the left), the share whose first such pixel is graded: nearer the background than the pixel
// three further in. A stair-stepped silhouette goes from the background straight to the
// model's colour in every row; an antialiased one mixes them in most.
double gradedSilhouetteShare(const QImage& image, const QColor& outside)
{
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    const QRgb bg = outside.rgb();
    int rows = 0, graded = 0;
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width() && distance(image.pixel(x, y), bg) <= 6)
            ++x;
        if (x + 3 >= image.width())
            continue;
        ++rows;
        graded += distance(image.pixel(x, y), bg) < 0.85 * distance(image.pixel(x + 3, y), bg) ? 1 : 0;
    }
    return rows > 0 ? graded / double(rows) : 0.0;
}

void setPose(PKernel& kernel, quint8 mask, double heading, double pitch, double roll)
{
    QMutexLocker lock(kernel.data()->mutex());
    P_Data& out = kernel.data()->averaged;
    out.previousSubFrameMask = mask;
    out.heading = heading;
    out.pitch = pitch;
    out.roll = roll;
}

// Counts the frames a view draws.
class FrameCounter
{
public:
    explicit FrameCounter(OpenGLView* view) : m_spy(view, &OpenGLView::frameRendered) {}
    int frames() const { return int(m_spy.size()); }

private:
    QSignalSpy m_spy;
};

// Waits until a view's own 40 ms timer has come `ticks` times.
bool letTicksPass(QWidget* view, int ticks)
{
    auto* timer = view->findChild<QTimer*>();
    if (!timer || !timer->isActive())
        return false;
    QSignalSpy spy(timer, &QTimer::timeout);
    return QTest::qWaitFor([&] { return spy.size() >= ticks; }, 10000);
}

} // namespace

class TestModel3dXvfb : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<PKernel> m_kernel;

    void useModels(const QStringList& shipped, const QByteArray& brokenDevice = QByteArray())
    {
        QDir configs(m_folder->path() + QStringLiteral("/configs"));
        configs.removeRecursively();
        QVERIFY(QDir().mkpath(configs.path()));
        for (const QString& name : shipped)
            QVERIFY(QFile::copy(QStringLiteral(KALVERO_SOURCE_DIR "/resources/configs/") + name, configs.filePath(name)));
        if (!brokenDevice.isEmpty()) {
            QFile f(configs.filePath(QStringLiteral("model.mgl")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(brokenDevice);
        }
    }

    QImage frame(QSize size)
    {
        RunTrevant3DModel view(m_kernel.get(), nullptr);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return QImage();
        return view.grabFramebuffer();
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        overrideProgramFolder(m_folder->path());
        m_kernel = std::make_unique<PKernel>();
        for (int i = 0; i < 3; ++i)
            m_kernel->workingParam()->image.themeColor[i] = quint8(std::array<int, 3>{theme.red(), theme.green(), theme.blue()}[i]);
        setPose(*m_kernel, 0, 0, 0, 0);
    }
    void cleanup()
    {
        m_kernel.reset();
        overrideProgramFolder(QString());
        m_folder.reset();
    }

    void shippedModelsShowOnTheClearColour()
    {
        useModels({QStringLiteral("base.mgl"), QStringLiteral("model.mgl")});
        const QImage image = frame(QSize(400, 400));
        QVERIFY(!image.isNull());
        QCOMPARE(image.pixelColor(2, 2).rgb(), theme.rgb());
        const int drawn = pixelsOtherThan(image, theme);
        QVERIFY2(drawn > image.width() * image.height() / 10, qPrintable(QString::number(drawn)));
        if (!qEnvironmentVariableIsEmpty("KALVERO_SHOTS"))
            image.save(qEnvironmentVariable("KALVERO_SHOTS") + QStringLiteral("/model3d.png"));
    }

    // Without a graphics card the model is drawn unsampled and its edges smoothed afterwards:
    // its silhouette is graded into the background, not stair-stepped.
    void modelEdgesAreSmoothUnderSoftwareOpenGL()
    {
        useModels({QStringLiteral("base.mgl"), QStringLiteral("model.mgl")});
        setPose(*m_kernel, 127, 20, 5, -5);
        RunTrevant3DModel view(m_kernel.get(), nullptr);
        view.resize(400, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grabFramebuffer();
        QVERIFY(!image.isNull());
        const double share = gradedSilhouetteShare(image, theme);
        QVERIFY2(share > 0.5, qPrintable(QString("%1 of the silhouette's rows graded").arg(share)));
        QVERIFY(view.smoothsEdges());
    }

    void noModelFilesShowTheClearColourOnly()
    {
        useModels({});
        const QImage image = frame(QSize(300, 200));
        QVERIFY(!image.isNull());
        QCOMPARE(pixelsOtherThan(image, theme), 0);
    }

    void brokenModelFileIsLeftEmptyWithAWarning()
    {
        useModels({QStringLiteral("base.mgl")}, QByteArray(40, '\x07'));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("model\\.mgl: .*; the model is left empty")));
        const QImage broken = frame(QSize(300, 300));
        useModels({QStringLiteral("base.mgl")});
        const QImage baseOnly = frame(QSize(300, 300));
        QVERIFY(pixelsOtherThan(broken, theme) > 0);
        QVERIFY(sameFrame(broken, baseOnly));
    }

    void wideViewDrawsInTheCentredSquare()
    {
        useModels({QStringLiteral("base.mgl"), QStringLiteral("model.mgl")});
        const QImage image = frame(QSize(800, 400));
        QVERIFY(!image.isNull());
        const QImage square = frame(QSize(400, 400));
        QCOMPARE(pixelsOtherThan(image, theme, QRect(0, 0, 200, 400)), 0);
        QCOMPARE(pixelsOtherThan(image, theme, QRect(600, 0, 200, 400)), 0);
        QVERIFY(sameFrame(image.copy(200, 0, 400, 400), square));
    }

    void deviceTurnsOnlyWithAllStatusParts()
    {
        useModels({QStringLiteral("base.mgl"), QStringLiteral("model.mgl")});
        const QImage rest = frame(QSize(300, 300));
        setPose(*m_kernel, 0x3F, 60, 20, 30);
        QVERIFY(sameFrame(frame(QSize(300, 300)), rest));
        setPose(*m_kernel, 127, 60, 20, 30);
        const QImage turned = frame(QSize(300, 300));
        QVERIFY(!sameFrame(turned, rest));
        // The heading counts from the initial alignment's: the same heading there is the rest pose.
        m_kernel->data()->begset()->setHeading(60);
        setPose(*m_kernel, 127, 60, 0, 0);
        QVERIFY(sameFrame(frame(QSize(300, 300)), rest));
    }

    void softwareRenderersAreToldApart_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("swrast") << QByteArray("Mesa DRI swrast") << true;
        QTest::newRow("GDI generic") << QByteArray("GDI Generic Software Rasterizer") << true;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)") << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce GTX 1650/PCIe/SSE2") << false;
        QTest::newRow("virgl") << QByteArray("virgl (NVIDIA GeForce RTX 3060)") << false;
    }

    void softwareRenderersAreToldApart()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(OpenGLView::isSoftwareRenderer(renderer), software);
    }

    // Without a graphics card the cockpit is a raster picture, antialiased as four samples a
    // pixel make it on a graphics card: the discs' edges mix with what lies around them, and
    // the roll scale's thinnest ticks are whole lines, not dots.
    void cockpitPaintsItsInstrumentsSmoothly()
    {
        const QByteArray renderer = OpenGLView::machineRenderer();
        QVERIFY2(OpenGLView::isSoftwareRenderer(renderer), renderer.constData());
        setPose(*m_kernel, 127, 0, 30, 0);
        RunTrevantCockpit cockpit(m_kernel.get(), nullptr);
        cockpit.resize(600, 450);
        cockpit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cockpit));
        const QImage image = cockpit.grabFramebuffer();
        QCOMPARE(image.size(), QSize(600, 450));
        // The heading indicator's black disc (radius 100 at (100, 150)) on the background.
        const double heading = mixedEdgeShare(image, QPointF(100, 150), 100.5, theme);
        QVERIFY2(heading > 0.5, qPrintable(QString("%1 of the rays cross a mixed pixel").arg(heading)));
        // Ticks 0.4 units wide at 5 and 15 degrees either side of the top, radius 156 to 168, on
        // the outer band's sky (the horizon lies 54 units below the centre).
        for (double degrees : {5.0, 15.0, -5.0, -15.0}) {
            const QList<double> rows = barRows(image, QPointF(400, 250), degrees, 158, 166, QColor(QStringLiteral("#70b1d4")));
            QVERIFY(rows.size() >= 7);
            for (qsizetype i = 0; i < rows.size(); ++i)
                QVERIFY2(rows[i] > 0.15, qPrintable(QString("tick at %1 degrees, row %2 of %3: %4")
                                                        .arg(degrees).arg(i).arg(rows.size()).arg(rows[i])));
        }
        // Painted by the raster engine, with no OpenGL context.
        QVERIFY(cockpit.isRaster());
        QVERIFY(!cockpit.isValid());
        QCOMPARE(image.pixelColor(5, 440).rgb(), theme.rgb());
        QCOMPARE(image.pixelColor(440, 210), QColor(QStringLiteral("#3185ac")));
        QCOMPARE(image.pixelColor(440, 290), QColor(QStringLiteral("#3185ac")));
        // Outside the attitude indicator's disc (clipped through the stencil buffer): the background.
        QCOMPARE(image.pixelColor(590, 60).rgb(), theme.rgb());
        // A grab of the widget, as of a whole window, carries the frame.
        const QImage grabbed = cockpit.grab().toImage();
        QCOMPARE(grabbed.pixelColor(440, 210), QColor(QStringLiteral("#3185ac")));
        QCOMPARE(grabbed.pixelColor(5, 440).rgb(), theme.rgb());
        if (!qEnvironmentVariableIsEmpty("KALVERO_SHOTS"))
            image.save(qEnvironmentVariable("KALVERO_SHOTS") + QStringLiteral("/cockpit.png"));
    }

    void framesOnlyWhenWhatIsShownChanged_data()
    {
        QTest::addColumn<bool>("cockpit");
        QTest::newRow("3-D model") << false;
        QTest::newRow("cockpit") << true;
    }
    // The views look at the output record every 40 ms and draw only when the pose (or, for the
    // cockpit, the theme colour) changed; a resize still draws.
    void framesOnlyWhenWhatIsShownChanged()
    {
        QFETCH(bool, cockpit);
        useModels({QStringLiteral("base.mgl"), QStringLiteral("model.mgl")});
        setPose(*m_kernel, 127, 10, 5, -5);
        std::unique_ptr<OpenGLView> view;
        if (cockpit)
            view = std::make_unique<RunTrevantCockpit>(m_kernel.get(), nullptr);
        else
            view = std::make_unique<RunTrevant3DModel>(m_kernel.get(), nullptr);
        view->resize(300, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(letTicksPass(view.get(), 3));
        FrameCounter counter(view.get());
        QVERIFY(letTicksPass(view.get(), 6));
        QCOMPARE(counter.frames(), 0);

        setPose(*m_kernel, 127, 40, 5, -5);
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames() > 0, 5000);
        QVERIFY(letTicksPass(view.get(), 2));
        int settled = counter.frames();
        QVERIFY(letTicksPass(view.get(), 6));
        QCOMPARE(counter.frames(), settled);

        // All status parts lost: the rest pose, a change too.
        setPose(*m_kernel, 0x3F, 40, 5, -5);
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames() > settled, 5000);

        // The cockpit shows the theme colour around its instruments: another one is a change.
        if (cockpit) {
            QVERIFY(letTicksPass(view.get(), 2));
            settled = counter.frames();
            m_kernel->workingParam()->image.themeColor[0] = quint8(theme.red() + 30);
            QTRY_VERIFY_WITH_TIMEOUT(counter.frames() > settled, 5000);
            QCOMPARE(view->grabFramebuffer().pixelColor(5, 5), QColor(theme.red() + 30, theme.green(), theme.blue()));
        }

        settled = counter.frames();
        view->resize(320, 280);
        QTRY_VERIFY_WITH_TIMEOUT(counter.frames() > settled, 5000);
        QCOMPARE(view->grabFramebuffer().size(), QSize(320, 280));
    }

    // The failures overlay reaches down over the large view; with the 3-D model large (drawn
    // through OpenGL) the overlay is still what the screen shows there.
    void failuresOverlayStandsAboveTheLargeModel()
    {
        useModels({QStringLiteral("base.mgl"), QStringLiteral("model.mgl")});
        MainWindow window(117);
        window.resize(1000, 700);
        window.show();
        window.tabs()->showRunTrevantTab();
        auto* page = qobject_cast<RunTrevantTab*>(window.tabs()->pageOfKind(Tabs::RunTrevant));
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* model = page->view(RunTrevantTab::Model3DView);
        QCOMPARE(page->currentView(), int(RunTrevantTab::Model3DView));
        {
            // A failure bit that is not a key failure, in the one-second record.
            PData* data = window.kernel()->data();
            QMutexLocker lock(data->mutex());
            window.kernel()->deviceParam()->image.Params.Period = 1;
            data->current.usw = 1;
            data->updateAverages();
        }
        RunTrevantFailures* overlay = page->failures();
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 5000);
        const QRect overlayRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size());
        const QRect modelRect(model->mapToGlobal(QPoint(0, 0)), model->size());
        const QRect shared = overlayRect.intersected(modelRect);
        QVERIFY2(shared.height() > 8 && shared.width() > 40, "the overlay no longer reaches over the large view");
        // A point of the balloon's body inside the shared part, right of the texts.
        const QPoint probe(shared.right() - 20, shared.top() + 5);
        QTRY_VERIFY_WITH_TIMEOUT(window.screen()->grabWindow(0).toImage().pixelColor(probe) == QColor(QStringLiteral("#e1e1ff")),
                                 5000);
        // Making the model the large view again (it is raised) keeps the overlay above.
        QTest::mouseRelease(page->view(RunTrevantTab::CockpitView), Qt::LeftButton, {}, QPoint(40, 40));
        QTRY_COMPARE_WITH_TIMEOUT(page->currentView(), int(RunTrevantTab::CockpitView), 2000);
        QTest::mouseRelease(model, Qt::LeftButton, {}, QPoint(40, 40));
        QTRY_COMPARE_WITH_TIMEOUT(page->currentView(), int(RunTrevantTab::Model3DView), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(model->geometry(), RunTrevantTab::largeRect(page->centralWidget()->size()), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(window.screen()->grabWindow(0).toImage().pixelColor(probe) == QColor(QStringLiteral("#e1e1ff")),
                                 5000);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KALVERO_NO_XVFB")) {
        std::printf("SKIP: xvfb-run is not installed; the OpenGL views are not rendered\n");
        return 77;
    }
    QApplication app(argc, argv);
    TestModel3dXvfb test;
    return QTest::qExec(&test, argc, argv);
}

#include "xvfb_model3d.moc"
