// Saves a PNG of the whole visualization page during the replay of a made-up session of
// formats 12 and 0 through the real main window, for a person to look at. Not a test.
//
//   KalveroTabScreens <output folder>
//
// The session's records are encoded by the format's session-record encoder from a sample that
// moves a little from record to record; the replay shows them as a device run would.

#include "app/mainwindow.h"
#include "app/tabs.h"
#include "kernel/pemulator.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "views/runtrevanttab.h"
#include "views/screens/screenkit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cmath>

namespace {

P_Data sample(int index)
{
    P_Data s{};
    const double t = index * 0.01;
    s.heading = 123.4 + 5 * std::sin(t);
    s.pitch = -2.3 + std::sin(t * 3);
    s.roll = 1.1 + 2 * std::cos(t * 2);
    s.quaternion[0] = 0.4712;
    s.quaternion[3] = 0.8816;
    s.gyro[0] = 0.12 + 0.05 * std::sin(t * 5);
    s.gyro[1] = -0.05;
    s.gyro[2] = 0.31;
    s.acc[0] = 0.012;
    s.acc[1] = -0.034 + 0.01 * std::cos(t * 4);
    s.acc[2] = 0.998;
    s.mag[0] = 18234.4;
    s.mag[1] = -2311.7;
    s.mag[2] = 44872.2;
    s.usw = 0x8000;
    // The multiplexed status word: its low three bits give the part.
    s.lastSubFrameWord = qint32(0x0100 | (index % 7));
    s.vinp = 12.06;
    s.temperatures[3] = 24.6;
    s.latitude = 55.7512345 + t * 1e-5;
    s.longitude = 37.6184321 + t * 1e-5;
    s.height = 152.37;
    s.vNorth = 1.23;
    s.vEast = -0.48;
    s.gnssLatitude = 55.7512301 + t * 1e-5;
    s.gnssLongitude = 37.6184377 + t * 1e-5;
    s.gnssHeight = 152.91;
    s.horSpeed = 1.31;
    s.trackGround = 338.5;
    s.solnSVs = 12;
    s.gnssInfo1 = 0x35;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    screens::useProgramLook(app);
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: KalveroTabScreens <output folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    if (!QDir().mkpath(out) || !folder.isValid()) {
        err << "cannot create " << out << "\n";
        return 1;
    }
    screens::useProgramFolder(folder.path());

    int failures = 0;
    for (quint8 format : {quint8(12), quint8(0)}) {
        const QString base = folder.path() + QStringLiteral("/session-%1").arg(format);
        if (!screens::writeSession(base, format, 3000, 100, sample)) {
            err << "format " << format << ": no session-record encoder\n";
            ++failures;
            continue;
        }
        MainWindow window(117);
        window.resize(1280, 800);
        window.show();
        window.setFileChooser([base](bool, const QString&, const QString&, const QString&) {
            return base + QStringLiteral(".bin");
        });
        window.findChild<QAction*>(QStringLiteral("actionFileEmulate"))->trigger();
        PEmulator* replay = window.kernel()->emulator();
        // Three and a half seconds of the session in the views.
        const bool replayed = QTest::qWaitFor([&] { return replay->replayedRecords() >= 350; }, screens::WaitMs);
        auto* page = qobject_cast<RunTrevantTab*>(window.tabs()->pageOfKind(Tabs::RunTrevant));
        const QString png = QStringLiteral("%1/visualization-format-%2.png").arg(out).arg(format);
        screens::settle();
        if (!replayed || !page || !window.grab().save(png)) {
            err << "cannot write " << png << "\n";
            ++failures;
            continue;
        }
        // The data plot made the large view, as a click on its thumbnail does.
        QWidget* plot = page->view(RunTrevantTab::DataView);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 40), plot->mapToGlobal(QPointF(40, 40)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(plot, &release);
        // The animation has brought it to the large view's place.
        QWidget* area = plot->parentWidget();
        if (!QTest::qWaitFor(
                [&] {
                    return page->currentView() == RunTrevantTab::DataView
                        && plot->geometry() == RunTrevantTab::largeRect(area->size());
                },
                screens::WaitMs)) {
            err << "format " << format << ": the data plot did not become the large view\n";
            ++failures;
        }
        screens::settle();
        const QString plotPng = QStringLiteral("%1/visualization-format-%2-data-plot.png").arg(out).arg(format);
        if (!window.grab().save(plotPng)) {
            err << "cannot write " << plotPng << "\n";
            ++failures;
        }
        replay->stopEmulation();
        if (!replay->wait(QDeadlineTimer(screens::WaitMs))) {
            err << "format " << format << ": the replay did not stop\n";
            ++failures;
        }
        screens::settle();
    }
    return failures == 0 ? 0 : 1;
}
