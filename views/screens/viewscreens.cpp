// Saves PNGs of the cockpit, the 3-D model view (with the models in the program folder's
// "configs/"), a snapshot page and the snapshot dialog as a user would see them on a running
// device, for scripts/screens.sh. Not a test. The OpenGL views need an X server (Xvfb); they are
// skipped with a message only where KALVERO_NO_XVFB says Xvfb is missing.
//   KalveroViewScreens <output folder>

#include "app/fontscaler.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/firesinput.h"
#include "views/openglview.h"
#include "views/runtrevanttab.h"
#include "views/runtrevantfiretab.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTest>

#include <cstdio>
#include <limits>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: KalveroViewScreens <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return 1;
    }

    PKernel kernel;
    kernel.workingParam()->setProgramType(117);
    FontScaler::instance(&app, &kernel);
    {
        QMutexLocker lock(kernel.data()->mutex());
        P_Data& rec = kernel.data()->averaged;
        rec.previousSubFrameMask = 127;
        rec.heading = 35;
        rec.pitch = 12;
        rec.roll = -20;
        kernel.data()->current = rec;
        P_FireData& f = kernel.data()->fire;
        f.fireNo = 2;
        f.time = QDateTime(QDate(2026, 12, 12), QTime(21, 30, 5)).toMSecsSinceEpoch();
        f.measuredHeading = 359.999f;
        f.measuredPitch = 1.5f;
        f.measuredRoll = -2.25f;
        f.heading = 359.999f;
        f.accMagHeading = 1.25f;
        f.targetHeading = 0.0f;
        f.targetPitch = std::numeric_limits<float>::quiet_NaN();
        f.targetRoll = -2.0f;
    }

    bool ok = true;
    const auto save = [&](const QImage& image, const char* name) {
        QFile::remove(out + QLatin1String(name));
        const bool saved = !image.isNull() && image.save(out + QLatin1String(name));
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(out + QLatin1String(name)));
        ok = ok && saved;
    };

    // The live views as the visualization page makes them. The cockpit paints without OpenGL
    // where there is none; the 3-D model is then a placeholder with no picture to give: skipped
    // only where the caller says Xvfb is missing (KALVERO_NO_XVFB), a failure anywhere else.
    const bool noXvfb = qEnvironmentVariableIsSet("KALVERO_NO_XVFB");
    const auto shootLiveView = [&](TrevantLiveView kind, QSize size, const char* name) {
        std::unique_ptr<QWidget> view(createTrevantLiveView(kind, &kernel, nullptr));
        auto* gl = qobject_cast<OpenGLView*>(view.get());
        if (!gl)
            gl = view->findChild<OpenGLView*>();
        view->resize(size);
        view->show();
        ok = QTest::qWaitForWindowExposed(view.get()) && ok;
        if (gl) {
            save(gl->grabFramebuffer(), name);
        } else if (noXvfb) {
            std::printf("skipped %s: no OpenGL without Xvfb\n", qPrintable(out + QLatin1String(name)));
        } else {
            std::printf("FAILED %s: no OpenGL on the platform \"%s\"\n", qPrintable(out + QLatin1String(name)),
                        qPrintable(QGuiApplication::platformName()));
            ok = false;
        }
    };
    shootLiveView(TrevantLiveView::Cockpit, QSize(600, 450), "view-cockpit.png");
    shootLiveView(TrevantLiveView::Model3D, QSize(500, 400), "view-3d-model.png");

    RunTrevantFireTab fires(&kernel, nullptr);
    fires.resize(900, 500);
    fires.addFire();
    fires.show();
    ok = QTest::qWaitForWindowExposed(&fires) && ok;
    save(fires.grab().toImage(), "view-snapshot-page.png");

    FiresInput dialog(&kernel, nullptr);
    dialog.loadCurrentAngles();
    dialog.show();
    ok = QTest::qWaitForWindowExposed(&dialog) && ok;
    save(dialog.grab().toImage(), "dialog-snapshot.png");
    return ok ? 0 : 1;
}
