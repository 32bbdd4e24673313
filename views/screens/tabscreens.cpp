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
#include "views/datanotice.h"
#include "views/runtrevanttab.h"
#include "views/screens/screenkit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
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
    s.roll = -178.9 + 2 * std::cos(t * 2);
    s.quaternion[0] = 0.4712;
    s.quaternion[3] = 0.8816;
    const double gyro[3] = {-12.3 + 5 * std::sin(t * 5), 4.5, -0.31};
    const double acc[3] = {0.012, -0.034 + 0.01 * std::cos(t * 4), -0.998};
    const double mag[3] = {18234.4, -2311.7, -44872.2};
    for (int i = 0; i < 3; ++i) {
        s.gyroRaw[i] = screens::rawGyro(gyro[i]);
        s.accRaw[i] = screens::rawAcc(acc[i]);
        s.magRaw[i] = screens::rawMag(mag[i]);
        s.gyro[i] = gyro[i];
        s.acc[i] = acc[i];
        s.mag[i] = mag[i];
    }
    s.usw = 0x8000;
    s.vinp = 12.06;
    s.vdd = 3.301;
    s.supplyWord = screens::supplyWord(index, s.vinp, s.vdd);
    // The multiplexed status word: the part's temperature, its low three bits the part.
    static constexpr double celsius[7] = {-12.3, 24.6, 25.1, -12.7, 24.9, 25.3, -8.4};
    s.lastSubFrameWord = screens::thermoWord(index, [](int sensor) { return celsius[sensor]; });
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
    s.pressure = 101325.0;
    s.baroHeight = 12.4;
    s.baroTemperature = -12.3;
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
    // The page on a large screen, and at the size the program's window starts with.
    const struct
    {
        quint8 format;
        QSize window;
        QString suffix;
    } runs[] = {
        {12, QSize(1280, 800), QString()},
        {0, QSize(1280, 800), QString()},
        {12, QSize(900, 550), QStringLiteral("-900x550")},
    };
    for (const auto& run : runs) {
        const quint8 format = run.format;
        const QString base = folder.path() + QStringLiteral("/session-%1").arg(format);
        if (!QFile::exists(base + QStringLiteral(".bin")) && !screens::writeSession(base, format, 3000, 100, sample)) {
            err << "format " << format << ": no session-record encoder\n";
            ++failures;
            continue;
        }
        MainWindow window(117);
        window.resize(run.window);
        window.show();
        window.setFileChooser([base](bool, const QString&, const QString&, const QString&) {
            return base + QStringLiteral(".bin");
        });
        window.findChild<QAction*>(QStringLiteral("actionFileEmulate"))->trigger();
        PEmulator* replay = window.kernel()->emulator();
        // Three and a half seconds of the session in the views.
        const bool replayed = QTest::qWaitFor([&] { return replay->replayedRecords() >= 350; }, screens::WaitMs);
        auto* page = qobject_cast<RunTrevantTab*>(window.tabs()->pageOfKind(Tabs::RunTrevant));
        const QString png = QStringLiteral("%1/visualization-format-%2%3.png").arg(out).arg(format).arg(run.suffix);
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
        const QString plotPng = QStringLiteral("%1/visualization-format-%2%3-data-plot.png").arg(out).arg(format).arg(run.suffix);
        if (!window.grab().save(plotPng)) {
            err << "cannot write " << plotPng << "\n";
            ++failures;
        }
        if (format == 0 || !run.suffix.isEmpty()) {
            // What a run whose device has gone silent says, on the page and in the status bar.
            page->dataNotice()->setSilent(true);
            window.showRunSilence(true);
            screens::settle();
            const QString silentPng = QStringLiteral("%1/visualization-no-data%2.png").arg(out, run.suffix);
            if (!window.grab().save(silentPng)) {
                err << "cannot write " << silentPng << "\n";
                ++failures;
            }
            page->dataNotice()->clearNotice();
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
