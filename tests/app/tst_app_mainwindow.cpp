// The main window's life: settings loaded and saved, geometry stored and restored, the
// recording-time display, the writing-status suppression and closing.

#include "appfixture.h"

#include "app/fontscaler.h"
#include "app/mainwindow.h"
#include "app/statuspanel.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "kernel/sessionfixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>

using namespace apptest;

namespace {

// Puts the recording state straight into the kernel's data, so a test needs no device. The values
// stay until the next call: displayWritingStatus reads both of them, and closing the window goes
// by the running flag.
void setRecord(MainWindow& w, bool running, quint32 recordCount)
{
    PData* data = w.kernel()->data();
    // Both fields change under one lock, so a reader that takes the same mutex cannot see a new
    // flag beside an old count.
    QMutexLocker lock(data->mutex());
    data->current.running = running ? 1 : 0;
    data->current.recordCount = recordCount;
}

// The lookup goes by object name and its result is used unchecked: if the label is renamed in the
// panel, this call dereferences null instead of failing a comparison.
QString statusText(MainWindow& w)
{
    return w.statusPanel()->findChild<QLabel*>("statusLabel")->text();
}

QProgressBar* progress(MainWindow& w)
{
    return w.statusPanel()->findChild<QProgressBar*>("progressBar");
}

} // namespace

// Wherever a window is made, the ProgramFolder is declared before it. Locals are destroyed in
// reverse order, so the folder still exists while the window's destructor saves the settings.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void settingsFileFillsTheWorkingSet();
    void geometryIsRestored_data();
    void geometryIsRestored();
    void geometryIsStoredAtExit_data();
    void geometryIsStoredAtExit();
    void unwritableSettingsAreReportedOnStandardError();
    void centralWidgetAndStatusPanelAreInstalled();
    void writingStatusShowsTimeAndProgress_data();
    void writingStatusShowsTimeAndProgress();
    void writingStatusWithoutSamplesChangesNothing();
    void suppressedWritingStatusLeavesThePanelAlone();
    void closingWhileTheDeviceRunsStopsIt();
    void closingDuringAReplayEndsItWithoutAStopCommand();
    void closedWindowShowsNoMoreBoxes();
    void fontScalerLivesWithTheWindow();
};

void TestMainWindow::settingsFileFillsTheWorkingSet()
{
    ProgramFolder folder;
    folder.writeSettings([](TPrmData& s) {
        s.baudCode = 9;
        s.recordDuration = 77;
        // Differs on purpose from the type given to the constructor: 60 in the file must give way
        // to 96, both in the working set and in the file saved afterwards, while the other two
        // values survive.
        s.ProgramType = 60;
    });
    {
        // The window lives in a block of its own because the settings are saved when it is
        // destroyed; the file can be checked only after the brace.
        MainWindow w(96);
        const TPrmData& image = w.kernel()->workingParam()->image;
        QCOMPARE(int(image.baudCode), 9);
        QCOMPARE(image.recordDuration, 77);
        QCOMPARE(int(image.ProgramType), 96);
        QCOMPARE(w.settingsFile(), folder.settings());
        QCOMPARE(w.dataFolder(), folder.dir.path() + "/data/");
        QCOMPARE(w.kernel()->data()->dataDir(), w.dataFolder());
    }
    const TPrmData saved = folder.readSettings();
    QCOMPARE(int(saved.baudCode), 9);
    QCOMPARE(int(saved.ProgramType), 96);
}

void TestMainWindow::geometryIsRestored_data()
{
    QTest::addColumn<QByteArray>("file"); // settings file bytes
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");

    TPrmData image{};
    image.windowSize[0] = 1000;
    image.windowSize[1] = 640;
    image.windowPos[0] = 30;
    image.windowPos[1] = 45;
    // This QByteArray constructor copies the bytes, so the later changes to image leave this row
    // as it is. Each following row takes a fresh copy for the same reason.
    const QByteArray normal(reinterpret_cast<const char*>(&image), int(sizeof image));
    QTest::newRow("normal") << normal << false << QSize(1000, 640) << QPoint(30, 45);

    image.windowMaximized = 1;
    QTest::newRow("maximized") << QByteArray(reinterpret_cast<const char*>(&image), int(sizeof image)) << true
                               << QSize() << QPoint();

    // The position set above stays in the image: a stored 300 x 200 is raised to the minimum of
    // 900 x 550, but the window still goes to (30, 45).
    image.windowMaximized = 0;
    image.windowSize[0] = 300;
    image.windowSize[1] = 200;
    QTest::newRow("below the minimum size")
        << QByteArray(reinterpret_cast<const char*>(&image), int(sizeof image)) << false << QSize(900, 550)
        << QPoint(30, 45);

    // One byte short of the full 3072. Nothing of such a file is used, not even the position,
    // which lies within the bytes present: the window comes up at (0, 0) and not at (30, 45).
    QTest::newRow("3071-byte file ignored") << normal.left(3071) << false << QSize(900, 550) << QPoint(0, 0);
    QTest::newRow("no file") << QByteArray() << false << QSize(900, 550) << QPoint(0, 0);
}

void TestMainWindow::geometryIsRestored()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, maximized);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);

    ProgramFolder folder;
    // An empty array means that no file is written at all. Otherwise f is closed at the end of
    // this block, which flushes it before the window reads the settings.
    if (!file.isEmpty()) {
        QFile f(folder.settings());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    {
        MainWindow w(117);
        QCOMPARE(bool(w.windowState() & Qt::WindowMaximized), maximized);
        // A maximized window has no size or position of its own to compare, hence the empty values
        // in that row.
        if (!maximized) {
            QCOMPARE(w.size(), size);
            QCOMPARE(w.pos(), pos);
        }
    }
    // Whatever was there, a whole settings file is written at exit.
    QCOMPARE(folder.settingsSize(), qint64(3072));
}

// The stored flag is 1 for every state here except the normal one, so a window left minimized or
// full screen is also recorded as maximized.
void TestMainWindow::geometryIsStoredAtExit_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("storedFlag");
    QTest::newRow("normal") << int(Qt::WindowNoState) << 0;
    QTest::newRow("maximized") << int(Qt::WindowMaximized) << 1;
    QTest::newRow("minimized") << int(Qt::WindowMinimized) << 1;
    QTest::newRow("full screen") << int(Qt::WindowFullScreen) << 1;
}

void TestMainWindow::geometryIsStoredAtExit()
{
    QFETCH(int, state);
    QFETCH(int, storedFlag);

    ProgramFolder folder;
    // These values differ from the ones the window is given below, so the file shows which set was
    // kept: 950 x 600 from the last exit or 1010 x 620 from this one.
    folder.writeSettings([](TPrmData& s) {
        s.windowSize[0] = 950;
        s.windowSize[1] = 600;
        s.windowPos[0] = 11;
        s.windowPos[1] = 12;
    });
    {
        MainWindow w(117);
        w.resize(1010, 620);
        w.move(40, 50);
        w.setWindowState(Qt::WindowStates(state));
    }
    const TPrmData saved = folder.readSettings();
    QCOMPARE(int(saved.windowMaximized), storedFlag);
    if (storedFlag) {
        // The size and position of the last normal exit stay.
        QCOMPARE(saved.windowSize[0], qint16(950));
        QCOMPARE(saved.windowSize[1], qint16(600));
        QCOMPARE(saved.windowPos[0], qint16(11));
        QCOMPARE(saved.windowPos[1], qint16(12));
    } else {
        QCOMPARE(saved.windowSize[0], qint16(1010));
        QCOMPARE(saved.windowSize[1], qint16(620));
        QCOMPARE(saved.windowPos[0], qint16(40));
        QCOMPARE(saved.windowPos[1], qint16(50));
    }
}

void TestMainWindow::unwritableSettingsAreReportedOnStandardError()
{
    ProgramFolder folder;
    // A folder where the settings file should be: it can be neither read nor replaced.
    QVERIFY(QDir().mkpath(folder.settings()));
    // A file inside keeps the folder from being empty, so it cannot simply be removed or renamed
    // over when the settings are saved.
    QFile keep(folder.settings() + "/keep");
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    keep.close();
    {
        MainWindow w(117);
        // Set up after the constructor, so only a warning given while the window is destroyed can
        // match. Qt Test fails the test if the expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings could not be saved to .*default\\.prm"));
    }
    QVERIFY(QFileInfo(folder.settings()).isDir());
    QCOMPARE(QFileInfo(folder.settings() + "/keep").size(), qint64(1));
}

void TestMainWindow::centralWidgetAndStatusPanelAreInstalled()
{
    ProgramFolder folder;
    MainWindow w(117);
    QCOMPARE(w.centralWidget(), static_cast<QWidget*>(w.tabs()));
    // Retried with events being processed, because the placeholder may still exist just after the
    // constructor returns.
    QTRY_VERIFY(!w.findChild<QWidget*>("centralwidget")); // the placeholder goes
    QCOMPARE(w.statusPanel()->parentWidget()->parentWidget(), static_cast<QWidget*>(&w));
    QCOMPARE(w.statusPanel()->parentWidget()->objectName(), QStringLiteral("statusBar"));
}

// Period acts as records per second here: 1500 records at 100 make 15 s, and a planned 60 s makes
// a bar maximum of 60 * 100 = 6000. At 3 per second, one record is 0.333 s and 10 s give 30.
void TestMainWindow::writingStatusShowsTimeAndProgress_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position"); // 0: bar hidden
    QTest::addColumn<int>("maximum");

    QTest::newRow("a minute planned") << 100 << 60 << 1500 << true << " Writing time: 00:00:15.000 (00:01:00)" << 1500
                                      << 6000;
    QTest::newRow("no planned length") << 100 << 0 << 1500 << true << " Writing time: 00:00:15.000" << 0 << 0;
    QTest::newRow("milliseconds truncated") << 3 << 10 << 1 << true << " Writing time: 00:00:00.333 (00:00:10)" << 1
                                            << 30;
    // 90000 s are 25 hours, so both times wrap to 01:00:00, while the bar keeps the unwrapped
    // count of 90000.
    QTest::newRow("wraps at a day") << 1 << 90000 << 90000 << true << " Writing time: 01:00:00.000 (01:00:00)" << 90000
                                    << 90000;
    // A rate of 0 gives nothing to divide by; the old text and bar are cleared and not left
    // standing.
    QTest::newRow("rate 0: no time, no bar") << 0 << 60 << 1500 << true << "" << 0 << 0;
    QTest::newRow("not running clears") << 100 << 60 << 1500 << false << "" << 0 << 0;
}

void TestMainWindow::writingStatusShowsTimeAndProgress()
{
    QFETCH(int, period);
    QFETCH(int, duration);
    QFETCH(int, records);
    QFETCH(bool, running);
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, maximum);

    ProgramFolder folder;
    MainWindow w(117);
    // The window must be shown, because isVisible() on the bar is false as long as any ancestor is
    // hidden.
    w.show();
    // Text and bar start with other contents, so the rows that expect an empty text or a hidden
    // bar prove that the call cleared them.
    w.statusPanel()->setStatus("before");
    w.statusPanel()->setProgress(1, 2);
    // Rate and planned length are set in the device's parameters, not in the working set; the
    // display takes them from there.
    TPrmData& device = w.kernel()->deviceParam()->image;
    device.Params.Period = quint16(period);
    device.recordDuration = duration;
    setRecord(w, running, quint32(records));

    w.displayWritingStatus();
    QCOMPARE(statusText(w), text);
    QCOMPARE(progress(w)->isVisible(), position > 0);
    if (position > 0) {
        QCOMPARE(progress(w)->value(), position);
        QCOMPARE(progress(w)->maximum(), maximum);
    }
}

void TestMainWindow::writingStatusWithoutSamplesChangesNothing()
{
    ProgramFolder folder;
    MainWindow w(117);
    w.show();
    w.statusPanel()->setStatus("before");
    w.statusPanel()->setProgress(3, 10);
    w.kernel()->deviceParam()->image.Params.Period = 100;
    w.kernel()->deviceParam()->image.recordDuration = 60;
    // Running with no record yet differs from not running: the panel keeps what it shows, whereas
    // a stopped run clears it.
    setRecord(w, true, 0);
    w.displayWritingStatus();
    QCOMPARE(statusText(w), QStringLiteral("before"));
    QVERIFY(progress(w)->isVisible());
    QCOMPARE(progress(w)->value(), 3);
}

void TestMainWindow::suppressedWritingStatusLeavesThePanelAlone()
{
    ProgramFolder folder;
    MainWindow w(117);
    w.show();
    QVERIFY(!w.writingStatusSuppressed());
    w.setWritingStatusShowingBehavior(true);
    w.statusPanel()->setStatus("aligning");
    w.statusPanel()->setProgress(4, 10);
    w.kernel()->deviceParam()->image.Params.Period = 100;
    // Covers both things the display could do to the panel: write a time while running and clear
    // it when stopped. The loop ends with running false, which the last check relies on.
    for (bool running : {true, false}) {
        setRecord(w, running, 1500);
        w.displayWritingStatus();
        QCOMPARE(statusText(w), QStringLiteral("aligning"));
        QCOMPARE(progress(w)->value(), 4);
        QVERIFY(progress(w)->isVisible());
    }
    w.setWritingStatusShowingBehavior(false);
    // With the suppression lifted, the same call now sees the stopped run and clears the text and
    // the bar.
    w.displayWritingStatus();
    QCOMPARE(statusText(w), QString());
    QVERIFY(!progress(w)->isVisible());
}

void TestMainWindow::closingWhileTheDeviceRunsStopsIt()
{
    ProgramFolder folder;
    MainWindow w(117);
    w.show();
    QSignalSpy stop(w.kernel(), &PKernel::completeRunStop);
    setRecord(w, false, 0);
    w.close();
    QCOMPARE(stop.count(), 0); // nothing runs, nothing is stopped

    w.show();
    // The record count is 0, so the stop depends on the running flag alone and not on samples
    // having arrived.
    setRecord(w, true, 0);
    w.close();
    // Checked without waiting: the stop has to be completed by the time close() returns.
    QCOMPARE(stop.count(), 1);
    QVERIFY(!w.isVisible());
}

void TestMainWindow::closingDuringAReplayEndsItWithoutAStopCommand()
{
    QTemporaryDir session;
    const sessiontest::Live live = sessiontest::recordLive(session.path(), 12, 300, 1);
    QVERIFY(!live.bin.isEmpty());

    ProgramFolder folder;
    MainWindow w(117);
    w.show();
    QSignalSpy records(w.kernel(), qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(w.kernel(), &PKernel::completeRunStop);
    QVERIFY(w.kernel()->emulator()->startEmulation(live.bin));
    // Waits for a first record, so the close falls in the middle of the replay and not before it
    // has begun.
    QVERIFY(records.wait(60000));
    w.close();
    QVERIFY(!w.isVisible());
    // No stop command: that would complete at once, and false, on the closed port.
    QCOMPARE(stopped.count(), 0);
    // wait() notices only signals that come after it starts; the zero count just checked shows
    // that the end has not been missed.
    QVERIFY(stopped.wait(60000));
    QCOMPARE(stopped.count(), 1);
    QVERIFY(stopped.first().first().toBool());
    // The session was recorded with 300 records. Fewer replayed means that the close ended the
    // replay and it did not run out by itself.
    QVERIFY(w.kernel()->emulator()->replayedRecords() < 300);
}

// A run the close has stopped still reports its end; a box then (a modal loop on the way out)
// would stand between the user and the program's end. Shown again, the window has its boxes.
void TestMainWindow::closedWindowShowsNoMoreBoxes()
{
    ProgramFolder folder;
    MainWindow w(117);
    QStringList boxes;
    QTimer closer;
    // A modal box runs its own event loop inside showInfo(), where this timer still fires. It
    // notes the text and rejects the box; without it the test would hang there.
    connect(&closer, &QTimer::timeout, &closer, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->reject();
        }
    });
    closer.start(10);
    QSignalSpy closed(&w, &MainWindow::closed);
    w.show();
    QVERIFY(w.close());
    QCOMPARE(closed.count(), 1);
    w.showInfo(false, QStringLiteral("Cannot stop TALVO!"));
    // No wait is needed: a box would have held showInfo() until the timer had recorded it.
    QVERIFY(boxes.isEmpty());
    w.show();
    w.showInfo(true, QStringLiteral("shown"));
    QCOMPARE(boxes, QStringList{"shown"});
}

void TestMainWindow::fontScalerLivesWithTheWindow()
{
    ProgramFolder folder;
    // A QPointer turns null when its object is destroyed, so it can be checked after the window
    // has gone.
    QPointer<FontScaler> first;
    {
        MainWindow w(117);
        first = w.fontScaler();
        QVERIFY(first);
        QCOMPARE(first->parent(), static_cast<QObject*>(&w));
        QCOMPARE(first->kernel(), w.kernel());
        // Without a parent or kernel, instance() hands back the scaler that the window already
        // made.
        QCOMPARE(FontScaler::instance(nullptr, nullptr), first.data());
    }
    QVERIFY(!first);
    // A later window gets a scaler of its own, so nothing of the destroyed one is reused.
    MainWindow second(60);
    QCOMPARE(second.fontScaler()->parent(), static_cast<QObject*>(&second));
}

QTEST_MAIN(TestMainWindow)
#include "tst_app_mainwindow.moc"
