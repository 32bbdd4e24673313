// Saves PNGs of the main window's run-time pages through the real main window, for a person to
// look at. Not a test.
//
//   KalveroPageScreens <output folder> [minutes]
//
// - the visualization page during the initial alignment of a replay, the status panel showing
//   its time with the progress bar;
// - the visualization page during the replay of a session whose status word reports failures
//   and warnings, both pop-up panels up; then the aiding-data imitator dialog of that page, as it
//   opens and with every kind of aiding data switched on;
// - the ADC-data page during the replay of a ".dat" session;
// - the recorded-file viewer with a recorded hour loaded (`minutes` shortens it).

#include "app/mainwindow.h"
#include "app/programfolder.h"
#include "app/statuspanel.h"
#include "app/tabs.h"
#include "decoding/pdatarecord.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "views/aidingdataimitator.h"
#include "views/filedataviewertab.h"
#include "views/datanotice.h"
#include "views/runadcdatatab.h"
#include "views/runtrevantoverlays.h"
#include "views/runtrevanttab.h"
#include "views/screens/screenkit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace {

constexpr int Rate = 100;
constexpr double Pi = 3.14159265358979323846;

// A vessel on a slow turn in a light sea: `t` seconds into the session.
P_Data underway(int index)
{
    const double t = double(index) / Rate;
    P_Data s{};
    s.heading = std::fmod(90.0 + t * 0.1 + 3.0 * std::sin(t / 20.0), 360.0);
    s.pitch = 2.0 * std::sin(t / 7.0) + 0.5 * std::sin(t / 1.3);
    s.roll = 4.0 * std::sin(t / 5.0);
    const double h = s.heading * Pi / 180.0;
    s.quaternion[0] = std::cos(h / 2);
    s.quaternion[3] = std::sin(h / 2);
    s.gyro[0] = 0.8 * std::cos(t / 5.0);
    s.gyro[1] = 0.29 * std::cos(t / 7.0);
    s.gyro[2] = 0.1 + 0.15 * std::cos(t / 20.0);
    s.acc[0] = 0.035 * std::sin(t / 7.0);
    s.acc[1] = -0.07 * std::sin(t / 5.0);
    s.acc[2] = 0.998 + 0.004 * std::sin(t / 1.3);
    s.mag[0] = 18000.0 * std::cos(h);
    s.mag[1] = -18000.0 * std::sin(h);
    s.mag[2] = 44872.2;
    s.usw = 0x8000;
    s.lastSubFrameWord = qint32(0x0100 | (index % 7));
    s.vinp = 12.06 + 0.04 * std::sin(t / 3.0);
    s.temperatures[3] = 22.0 + 12.0 * (1.0 - std::exp(-t / 900.0));
    s.latitude = 55.7512345 + t * 2e-6;
    s.longitude = 37.6184321 + t * 3e-6;
    s.height = 152.37 + 0.5 * std::sin(t / 60.0);
    s.vNorth = 0.22;
    s.vEast = 0.21;
    s.gnssLatitude = s.latitude + 4e-7;
    s.gnssLongitude = s.longitude - 3e-7;
    s.gnssHeight = s.height + 0.54;
    s.horSpeed = 0.3;
    s.trackGround = 43.7;
    s.solnSVs = 12;
    s.gnssInfo1 = 0x35;
    return s;
}

// Raw sensor codes of a device turned slowly on a table.
P_Data adcCodes(int index)
{
    const double t = double(index) / Rate;
    P_Data s{};
    for (int k = 0; k < 3; ++k) {
        s.gyroRaw[k] = qint32(1200 * std::sin(t * 0.9 + k * 2.1) + 150 * k);
        s.accRaw[k] = qint32((k == 2 ? 16000 : 0) + 2500 * std::sin(t * 0.4 + k));
        s.magRaw[k] = qint32(9000 * std::cos(t * 0.3 + k * 1.7) - 2000 * k);
    }
    s.adcTemperature = 2400 + index / 50;
    // The multiplexed status word: its low three bits give the part.
    s.lastSubFrameWord = qint32(0x0100 | (index % 7));
    return s;
}

struct Shots
{
    QString out;
    int failures = 0;

    void save(QWidget* widget, const QString& name)
    {
        const QString path = out + QLatin1Char('/') + name;
        const bool saved = widget && widget->grab().save(path);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        if (!saved)
            ++failures;
    }
    void fail(const char* what)
    {
        std::fprintf(stderr, "%s\n", what);
        ++failures;
    }
};

// A main window of the fullest program type, its boxes answered without a person, replaying or
// opening the file given.
struct Window
{
    MainWindow window{117};
    screens::PrintingHost host{window.kernel()};

    explicit Window(const QString& file)
    {
        window.setDialogResponder(&host);
        window.setFileChooser([file](bool, const QString&, const QString&, const QString&) { return file; });
        window.resize(1280, 800);
        window.show();
    }
    ~Window() { window.kernel()->emulator()->stopEmulation(); }
    void trigger(const char* action) { window.findChild<QAction*>(QLatin1String(action))->trigger(); }
    int replayed() const { return window.kernel()->emulator()->replayedRecords(); }
    bool waitReplayed(int records) const
    {
        return QTest::qWaitFor([&] { return replayed() >= records; }, screens::WaitMs);
    }
};

// The visualization page of a replay whose device set asks for an alignment of two minutes: the
// status panel shows its time and progress bar.
void initialAlignment(Shots& shots, const QString& folder)
{
    const QString base = folder + QStringLiteral("/alignment");
    if (!screens::writeSession(base, 12, 60 * Rate, Rate, underway, [](TPrmData& p) { p.Params.ptnv = 120; })) {
        shots.fail("cannot write the session with an alignment");
        return;
    }
    Window w(base + QStringLiteral(".bin"));
    w.trigger("actionFileEmulate");
    auto* progress = w.window.statusPanel()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    // Two and a half seconds of the alignment counted (the bar counts milliseconds).
    if (!progress
        || !QTest::qWaitFor([&] { return progress->isVisible() && progress->value() >= 2500; }, screens::WaitMs)) {
        shots.fail("the status panel showed no alignment progress");
        return;
    }
    screens::settle();
    shots.save(&w.window, QStringLiteral("visualization-initial-alignment.png"));
    shots.save(w.window.statusPanel(), QStringLiteral("status-panel-initial-alignment.png"));
}

// The visualization page of a replay whose status word reports failures and warnings: both
// pop-up panels up; then its aiding-data imitator.
void failuresAndWarnings(Shots& shots, const QString& folder)
{
    const QString base = folder + QStringLiteral("/status");
    // Failures: initial alignment, parameters, magnetometers, electronics, GNSS receiver (not
    // the gyroscopes or accelerometers, which may end the run). Warnings: low input voltage,
    // angular rate about X, Y and Z, large magnetic field, temperature out of range.
    const auto sample = [](int i) {
        P_Data s = underway(i);
        s.usw = 0x8000 | 0x0073 | 0x7D00;
        return s;
    };
    if (!screens::writeSession(base, 12, 60 * Rate, Rate, sample)) {
        shots.fail("cannot write the session with failures");
        return;
    }
    Window w(base + QStringLiteral(".bin"));
    w.trigger("actionFileEmulate");
    auto* page = qobject_cast<RunTrevantTab*>(w.window.tabs()->pageOfKind(Tabs::RunTrevant));
    if (!page) {
        shots.fail("no visualization page");
        return;
    }
    const bool up = QTest::qWaitFor(
        [&] { return page->failures()->isVisible() && page->warnings()->isVisible() && w.replayed() >= 300; },
        screens::WaitMs);
    if (!up)
        shots.fail("the failures and warnings panels did not pop up");
    screens::settle();
    shots.save(&w.window, QStringLiteral("visualization-failures-warnings.png"));
    shots.save(page->failures(), QStringLiteral("panel-failures.png"));
    shots.save(page->warnings(), QStringLiteral("panel-warnings.png"));

    // The page offers the imitator only while a device runs (it sends on the line); shown here
    // as its action shows it.
    AidingDataImitator* dialog = page->aidingDialog();
    if (dialog)
        dialog->show();
    if (!dialog || !QTest::qWaitForWindowExposed(dialog)) {
        shots.fail("the aiding-data imitator did not open");
        return;
    }
    shots.save(dialog, QStringLiteral("dialog-aiding-data-imitator.png"));
    for (QGroupBox* group : dialog->findChildren<QGroupBox*>())
        if (group->isCheckable())
            group->setChecked(true);
    screens::settle();
    shots.save(dialog, QStringLiteral("dialog-aiding-data-imitator-all-kinds.png"));
    dialog->close();
}

void adcDataPage(Shots& shots, const QString& folder)
{
    const QString base = folder + QStringLiteral("/adc");
    if (!screens::writeSession(base, screens::AdcFormat, 60 * Rate, Rate, adcCodes)) {
        shots.fail("cannot write the ADC session");
        return;
    }
    Window w(base + QStringLiteral(".dat"));
    w.trigger("actionFileEmulate");
    auto* page = qobject_cast<RunAdcDataTab*>(w.window.tabs()->pageOfKind(Tabs::RunAdcData));
    if (!page || !w.waitReplayed(300)) {
        shots.fail("the ADC-data page did not replay");
        return;
    }
    shots.save(&w.window, QStringLiteral("adc-data-page-replay.png"));
    // What the page says while a run's device is silent, at this size and at the least.
    page->dataNotice()->setSilent(true);
    screens::settle();
    shots.save(&w.window, QStringLiteral("adc-data-page-no-data.png"));
    w.window.resize(900, 550);
    screens::settle();
    shots.save(&w.window, QStringLiteral("adc-data-page-no-data-900x550.png"));
}

void dataViewer(Shots& shots, const QString& folder, int minutes)
{
    const QString base = folder + QStringLiteral("/hour");
    if (!screens::writeSession(base, 12, minutes * 60 * Rate, Rate, underway)) {
        shots.fail("cannot write the recorded hour");
        return;
    }
    Window w(base + QStringLiteral(".bin"));
    w.trigger("actionFileOpen");
    auto* viewer = qobject_cast<FileDataViewerTab*>(w.window.tabs()->pageOfKind(Tabs::FileDataViewer));
    if (!viewer || viewer->recordsRead() != minutes * 60 * Rate) {
        shots.fail("the viewer did not load the whole file");
        return;
    }
    screens::settle();
    shots.save(&w.window, minutes == 60 ? QStringLiteral("data-viewer-hour.png")
                                        : QStringLiteral("data-viewer-%1-minutes.png").arg(minutes));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    screens::useProgramLook(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: KalveroPageScreens <output folder> [minutes]\n");
        return 2;
    }
    Shots shots{QString::fromLocal8Bit(argv[1])};
    const int minutes = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 600) : 60;
    QTemporaryDir folder;
    if (!QDir().mkpath(shots.out) || !folder.isValid()) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(shots.out));
        return 1;
    }
    screens::useProgramFolder(folder.path());

    initialAlignment(shots, folder.path());
    failuresAndWarnings(shots, folder.path());
    adcDataPage(shots, folder.path());
    dataViewer(shots, folder.path(), minutes);
    return shots.failures == 0 ? 0 : 1;
}
