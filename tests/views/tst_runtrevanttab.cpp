// The visualization page through the real main window against the simulated device: its form,
// the run road (start, records into the data plot, the alignment display, stop, a silent
// device), the views and commands of each program type, and the layout with its animated switch.

#include "runtrevantfixture.h"
#include "kernel/pemulator.h"
#include "kernel/sessionfixture.h"

#include "app/statuspanel.h"
#include "views/gnssextendeddata.h"
#include "views/runtalvodata.h"
#include "views/runtrevantdata.h"
#include "views/runtrevantoverlays.h"
#include "views/datanotice.h"
#include "views/firesinput.h"
#include "views/trevantplot.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStateMachine>
#include <QTime>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>

using namespace trevanttest;

namespace {

// Waits until the main numeric panel's 100 ms look at the data model has come `ticks` times:
// the views' other timers (the plots' 50 ms) have come at least as often.
bool letTicksPass(const RunTrevantTab* tab, int ticks)
{
    // Searches the timers under the main numeric panel for one that runs at 100 ms; if several
    // match, the last one found is used. The tab must hold a RunTrevantData, because its pointer
    // is used at once.
    QTimer* timer = nullptr;
    for (QTimer* t : tab->findChild<RunTrevantData*>()->findChildren<QTimer*>())
        if (t->interval() == 100 && t->isActive())
            timer = t;
    // A panel whose timer is stopped gives false here straight away, so the caller's QVERIFY fails
    // at its own line instead of after a ten-second wait.
    if (!timer)
        return false;
    QSignalSpy spy(timer, &QTimer::timeout);
    // qWaitFor keeps the event loop turning, so paints and the other timers are served while the
    // ticks are counted. Ten seconds leaves room for a loaded machine; the return value tells
    // whether the ticks came.
    return QTest::qWaitFor([&] { return spy.size() >= ticks; }, 10000);
}

// Gives the length of the longest line, not the sum over the lines: lines of 5, 5 and 3 points
// give 5. A plot without lines gives 0, so callers may ask before a run has created them.
int dataPoints(const TrevantPlot* plot)
{
    int n = 0;
    for (const PlotLine* l : plot->lines())
        n = qMax(n, int(l->points.size()));
    return n;
}

} // namespace

// Tests of the page itself build a TabBench of their own, so no run, window size or dialog value
// passes from one test to the next. The alignmentLength and pointLimitIsGuarded tests call static
// functions of the tab and need no window.
class TestRunTrevantTab : public QObject
{
    Q_OBJECT

private slots:
    // The type must be known to the meta-object system before a QSignalSpy can record a P_Data
    // argument or a queued connection can carry one, hence the registration ahead of every test.
    void initTestCase() { qRegisterMetaType<P_Data>("P_Data"); }
    void formAndTitle();
    void startStreamsIntoTheViewsAndStopClosesThePort_data();
    void startStreamsIntoTheViewsAndStopClosesThePort();
    void replayShownWholeWhateverTheWindowDoesAtItsStart_data();
    void replayShownWholeWhateverTheWindowDoesAtItsStart();
    void alignmentLength_data();
    void alignmentLength();
    void alignmentDisplayCountsUpAndStopEndsIt();
    void pointLimitIsGuarded_data();
    void pointLimitIsGuarded();
    void silentDeviceCannotStart();
    void startWhileRunningIsRefused();
    void viewsAndActionsByProgramType_data();
    void viewsAndActionsByProgramType();
    void layoutAt1000x800();
    void noDataWordStandsClearOfThumbnailsAndPanels_data();
    void noDataWordStandsClearOfThumbnailsAndPanels();
    void releaseOnAThumbnailAnimatesItLarge();
    void gnssSwitchSendsItsCommandsAndStopUnchecksIt();
    void centralStyleSheetHasASelector();
    void snapshotsInARowKeepTheDialogsValues();
    void toolBarShowsPictures();
    void viewsRepaintOnlyWhenWhatTheyShowChanged_data();
    void viewsRepaintOnlyWhenWhatTheyShowChanged();
    void relativePositionsFeedThePositionPlot_data();
    void relativePositionsFeedThePositionPlot();
};

void TestRunTrevantTab::formAndTitle()
{
    TabBench b;
    QVERIFY(b.tab);
    QCOMPARE(b.w->tabs()->tabText(b.w->tabs()->indexOfKind(Tabs::RunTrevant)), QString("TALVO visualization"));
    auto* bar = b.tab->findChild<QToolBar*>("toolBar");
    QVERIFY(bar && !bar->isMovable());
    QCOMPARE(b.tab->toolBarArea(bar), Qt::LeftToolBarArea);
    QStringList names;
    // Each action becomes "name:text", with a star when it is checkable, and a separator becomes
    // "|". One comparison then covers order, wording, grouping and checkability; a reordered or
    // renamed button shows up as a differing entry.
    for (QAction* a : bar->actions())
        names << (a->isSeparator() ? QString("|") : a->objectName() + ":" + a->text() + (a->isCheckable() ? "*" : ""));
    QCOMPARE(names, QStringList({"actionStart:Start", "actionStop:Stop", "|", "actionRequest:Request",
                                 "actionWrite:Write*", "actionFire:Snapshot...",
                                 "actionGNSSSwitchOn:GNSS Switch On/Off*", "actionVG3DClb:Start/Stop VG3D Clb*",
                                 "actionAidingDataImitation:Aiding Data Imitation"}));
    QCOMPARE(b.action("actionGNSSSwitchOn")->toolTip(), QString("GNSS Switch On/Off imitation"));
    // Idle: only Start; the main window's commands are enabled.
    QVERIFY(b.action("actionStart")->isEnabled());
    // These four need a run under way. Passing the name as the message of QVERIFY2 tells which one
    // was wrongly enabled.
    for (const char* n : {"actionStop", "actionWrite", "actionFire", "actionRequest"})
        QVERIFY2(!b.action(n)->isEnabled(), n);
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
    // Plot settings.
    QCOMPARE(b.tab->snapshotsPlot()->lines().size(), 1);
    QCOMPARE(b.tab->snapshotsPlot()->lines().first()->name, QString("Heading error (deg)"));
    QCOMPARE(b.tab->snapshotsPlot()->drawStyle(), 2);
    QCOMPARE(b.tab->dataPlot()->updateMode(), 1);
    QCOMPARE(b.tab->positionPlot()->drawStyle(), 1);
}

void TestRunTrevantTab::startStreamsIntoTheViewsAndStopClosesThePort_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("averaging");
    QTest::addColumn<int>("limit");
    // The expected limits agree with the pointLimit rows for 100 Hz further down: averaging by 4
    // leaves a quarter of the points, 1000 / 4 = 250.
    QTest::newRow("12, averaging 4: 250 points") << 12 << 4 << 250;
    QTest::newRow("0, every sample: 1000 points") << 0 << 1 << 1000;
    QTest::newRow("21 sentences") << 21 << 1 << 1000;
    QTest::newRow("33 TSS1 with heading") << 33 << 1 << 1000;
}

void TestRunTrevantTab::startStreamsIntoTheViewsAndStopClosesThePort()
{
    QFETCH(int, format);
    QFETCH(int, averaging);
    QFETCH(int, limit);
    TabBench b(117, quint8(format), quint16(averaging));
    // Checks that the format asked for is the one in the working parameters before the device is
    // told to stream it; with two different formats the records could not be read and the failure
    // would appear much later.
    QCOMPARE(int(b.kernel()->workingParam()->image.OutputDataFormat), format);
    b.stream(quint8(format));

    QVERIFY(b.start());
    QCOMPARE(b.infoText(0), QString()); // the success sound, no box
    QVERIFY(b.kernel()->serial()->isPortOpen());
    QCOMPARE(int(b.current().running), 1);
    QVERIFY(!b.action("actionStart")->isEnabled());
    QVERIFY(b.action("actionStop")->isEnabled());
    QVERIFY(b.action("actionWrite")->isEnabled());
    // While the run lasts, the main window's File Open is blocked; the same action is checked as
    // enabled again after the stop, so both directions of the switch are covered.
    QVERIFY(!b.mainAction("actionFileOpen")->isEnabled());
    QVERIFY(b.tab->isWritingStatusTimerActive());
    QVERIFY(b.tab->isRelativePositionTimerActive());
    // The limit is set by the start from the record rate and the averaging count, so it can be
    // checked before any point has arrived.
    QCOMPARE(b.tab->dataPlot()->maxPointCount(), limit);
    QVERIFY(!b.tab->dataPlot()->lines().isEmpty());
    // Records reach the data plot once the status word is whole.
    QTRY_VERIFY_WITH_TIMEOUT(dataPoints(b.tab->dataPlot()) >= 5, 5000);

    QVERIFY(b.stop());
    // From here the checks mirror those made after the start: port, running flag, actions and both
    // timers must each be back in their idle state, or the next start would begin from a
    // half-ended run.
    QVERIFY(!b.kernel()->serial()->isPortOpen());
    QCOMPARE(int(b.current().running), 0);
    QVERIFY(b.action("actionStart")->isEnabled());
    QVERIFY(!b.action("actionStop")->isEnabled());
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
    QVERIFY(!b.tab->isWritingStatusTimerActive());
    QVERIFY(!b.tab->isRelativePositionTimerActive());
    QVERIFY(b.dev.receivedCommands().contains(quint8(0xFE)));
}

void TestRunTrevantTab::replayShownWholeWhateverTheWindowDoesAtItsStart_data()
{
    QTest::addColumn<int>("busyMs");
    QTest::newRow("window free") << 0;
    // The window thread busy when the start is reported: the replay's first records come while
    // the report still waits to be seen.
    QTest::newRow("window busy at the start") << 300;
}

void TestRunTrevantTab::replayShownWholeWhateverTheWindowDoesAtItsStart()
{
    QFETCH(int, busyMs);
    QTemporaryDir session;
    // A session is recorded first and its binary file then replayed into a fresh bench. The
    // temporary directory must outlive the replay, which is why it is a local of the whole test.
    const sessiontest::Live live = sessiontest::recordLive(session.path(), 12, 60, 1);
    QVERIFY(!live.bin.isEmpty());
    TabBench b;
    QObject busy;
    // The queued connection runs the sleep in the thread that owns `busy`, the window's, when its
    // event loop delivers the start report. The replay goes on meanwhile, so its records pile up
    // in the window's queue. With 0 ms nothing is connected and the window stays free.
    if (busyMs > 0)
        connect(b.kernel(), qOverload<bool>(&PKernel::completeRunTrevant), &busy,
                [busyMs] { QThread::msleep(busyMs); }, Qt::QueuedConnection);
    // What the replay sends, counted where it is sent: records whose status word is whole.
    int whole = 0;
    // The direct connection runs the count in the emitting thread, at the moment of sending, so a
    // busy window cannot distort it. The comparison adds 1 for a mask of 127 and 0 for anything
    // else. `whole` is read only after the emulator's wait has returned, so the two threads do not
    // touch it at once.
    connect(b.kernel(), qOverload<P_Data>(&PKernel::completeRunTrevant), &busy,
            [&whole](const P_Data& r) { whole += r.previousSubFrameMask == 127; }, Qt::DirectConnection);
    // The spy exists before the replay starts; made later, it could miss the stop signal of a
    // short replay and wait the full minute.
    QSignalSpy stopped(b.kernel(), &PKernel::completeRunStop);
    // Arming comes before startEmulation, so it is done ahead of the first replayed record.
    b.tab->armReplay();
    QVERIFY(b.kernel()->emulator()->startEmulation(live.bin));
    QVERIFY(stopped.wait(60000));
    QVERIFY(b.kernel()->emulator()->wait(60000));
    // Guards the comparison below against passing on almost nothing, such as 0 points for 0
    // records.
    QVERIFY(whole > 40);
    // Equality demands one point for every whole record, none lost at the start and none doubled.
    // It is retried because records sent from the emulator may still be queued for the window
    // after the emulator has ended.
    QTRY_COMPARE(dataPoints(b.tab->dataPlot()), whole);
}

void TestRunTrevantTab::alignmentLength_data()
{
    QTest::addColumn<int>("ptnv");
    QTest::addColumn<int>("estimator");
    QTest::addColumn<int>("corG");
    QTest::addColumn<int>("corA");
    QTest::addColumn<float>("tEst");
    QTest::addColumn<int>("seconds");
    QTest::newRow("ptnv alone") << 120 << 0 << 0 << 0 << 30.7f << 120;
    // 120 s and 30.7 s make 150.7 s, and the fraction is dropped, not rounded: 150.
    QTest::newRow("estimator adds T_est, truncated") << 120 << 1 << 0 << 0 << 30.7f << 150;
    // The estimator is off in this row and the next, so the added 30 s can come only from the
    // correction value 5, once for the gyro and once for the accelerometer.
    QTest::newRow("gyro correction 5 adds it") << 120 << 0 << 5 << 0 << 30.7f << 150;
    QTest::newRow("accelerometer correction 5 adds it") << 120 << 0 << 0 << 5 << 30.7f << 150;
    // With the estimator on, a NaN would otherwise spread through the sum and have no defined
    // integer value, so the base time must stand unchanged.
    QTest::newRow("T_est NaN adds nothing") << 120 << 1 << 0 << 0 << std::numeric_limits<float>::quiet_NaN() << 120;
    // The sum is far over a day and is held at 86399 s, which is 24 x 3600 - 1 or 23:59:59, the
    // last whole second that a time of day can show.
    QTest::newRow("a day or more ends before midnight") << 65535 << 1 << 0 << 0 << 1e9f << 86399;
}

void TestRunTrevantTab::alignmentLength()
{
    QFETCH(int, ptnv);
    QFETCH(int, estimator);
    QFETCH(int, corG);
    QFETCH(int, corA);
    QFETCH(float, tEst);
    QFETCH(int, seconds);
    QCOMPARE(RunTrevantTab::alignmentSeconds(quint16(ptnv), quint8(estimator), quint16(corG), quint16(corA), tEst),
             seconds);
}

void TestRunTrevantTab::alignmentDisplayCountsUpAndStopEndsIt()
{
    // The same case as the "estimator adds T_est" row, now through the whole page: 120 s plus 30.7
    // s. The memory is filled in before the bench is built, since the bench takes it in its
    // constructor.
    Memory m;
    m.ptnv = 120;
    m.estimator = 1;
    m.tEst = 30.7f;
    TabBench b(117, 12, 1, m);
    b.stream(12);
    QSignalSpy showing(b.tab, &RunTrevantTab::initialProcessProgressBarIsShowing);
    // Started before the run, so its reading is an upper bound for the time the page may show.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(b.start());
    QVERIFY(b.tab->isAlignmentTimerActive());
    // Integer division drops the 700 ms before the multiplication: 150700 / 1000 * 1000 = 150000.
    // The total is kept in milliseconds but counts whole seconds.
    QCOMPARE(b.tab->alignmentTotalMs(), 150700 / 1000 * 1000);
    // While the alignment is displayed, the writing status is held back, and the stop must lift
    // this again, as checked at the end.
    QVERIFY(b.w->writingStatusSuppressed());
    QTRY_VERIFY_WITH_TIMEOUT(!b.tab->alignmentStatusText().isEmpty(), 20000);
    // The bracketed part is the time gone, captured with its milliseconds; the fixed part is the
    // total, 150 s written as 00:02:30.
    const QRegularExpression shape("^Initial alignment time: \\((\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\) 00:02:30$");
    QRegularExpressionMatch first = shape.match(b.tab->alignmentStatusText());
    QVERIFY2(first.hasMatch(), qPrintable(b.tab->alignmentStatusText()));
    // The time shown counts from the start: never more than has passed since.
    QVERIFY(QTime::fromString(first.captured(1), "hh:mm:ss.zzz").msecsSinceStartOfDay() <= sinceStart.elapsed());
    auto* status = b.w->statusPanel()->findChild<QLabel*>("statusLabel");
    auto* progress = b.w->statusPanel()->findChild<QProgressBar*>("progressBar");
    QVERIFY(status && progress);
    // The text moves on while it is compared, so the macro reads both sides afresh on each try
    // until the label and the page agree.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), b.tab->alignmentStatusText(), 20000);
    // The bar's range is the alignment total in milliseconds, the same 150000 as alignmentTotalMs
    // gives.
    QCOMPARE(progress->maximum(), 150000);
    QVERIFY(progress->isVisible());
    // It counts up.
    const QString before = first.captured(1);
    // Comparing the times as strings is sound because every field has a fixed width with leading
    // zeros: "00:00:09.900" sorts before "00:00:10.000". Text that does not match the pattern
    // captures an empty string, which sorts lowest and cannot pass.
    QTRY_VERIFY_WITH_TIMEOUT(shape.match(b.tab->alignmentStatusText()).captured(1) > before, 20000);

    QVERIFY(b.stop());
    QVERIFY(!b.tab->isAlignmentTimerActive());
    // The stop comes long before the 150 s are over, so the label and bar must be cleared by the
    // stop itself and not by the alignment running out.
    QCOMPARE(status->text(), QString());
    QVERIFY(!progress->isVisible());
    QVERIFY(!showing.isEmpty());
    // Several signals may have been sent during the run; the last one counts, and it must say that
    // the bar is hidden.
    QCOMPARE(showing.last().at(0).toBool(), false);
    QVERIFY(!b.w->writingStatusSuppressed());
}

void TestRunTrevantTab::pointLimitIsGuarded_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("averaging");
    QTest::addColumn<int>("limit");
    // These rows fit ten times the rate divided by the count: 100 x 10 / 4 = 250, and 100 x 10 / 1
    // = 1000.
    QTest::newRow("100 Hz by 4") << 100 << 4 << 250;
    QTest::newRow("100 Hz by 1") << 100 << 1 << 1000;
    // A stored averaging count of 0 must not become a divisor; it gives the same limit as a count
    // of 1.
    QTest::newRow("count 0 counts as 1") << 100 << 0 << 1000;
    // Without a known rate no length can be worked out, and the result 0 stands for "no limit",
    // not for "no points".
    QTest::newRow("rate 0: no limit") << 0 << 4 << 0;
}

void TestRunTrevantTab::pointLimitIsGuarded()
{
    QFETCH(int, period);
    QFETCH(int, averaging);
    QFETCH(int, limit);
    QCOMPARE(RunTrevantTab::pointLimit(period, averaging), limit);
}

void TestRunTrevantTab::silentDeviceCannotStart()
{
    TabBench b;
    // The device is silenced before the start, so the start gets no answer at all and has to give
    // up by itself.
    b.dev.setSilent(true);
    QVERIFY(!b.start());
    QCOMPARE(b.infoText(0), QString("Cannot start TALVO!"));
    // A failed start has to leave the page as it was when idle: port shut, Start offered, Stop
    // refused, no timer left running. The next lines check this piece by piece.
    QVERIFY(!b.kernel()->serial()->isPortOpen());
    QVERIFY(b.action("actionStart")->isEnabled());
    QVERIFY(!b.action("actionStop")->isEnabled());
    QVERIFY(b.mainAction("actionFileOpen")->isEnabled());
    QVERIFY(!b.tab->isWritingStatusTimerActive());
    QCOMPARE(b.tab->dataPlot()->lines().isEmpty() ? 0 : dataPoints(b.tab->dataPlot()), 0);
}

void TestRunTrevantTab::startWhileRunningIsRefused()
{
    TabBench b;
    b.stream(12);
    QVERIFY(b.start());
    // Taken once the start has finished; the same number after the refusal proves that the second
    // start sent nothing to the device and left the running stream alone.
    const int commands = int(b.dev.receivedCommands().size());
    // The slot is called directly, because Start is disabled during a run and triggering a
    // disabled action does nothing.
    b.tab->on_actionStart_triggered();
    // The first report belongs to the successful start, so the refusal is the second one, at index
    // 1.
    QVERIFY(b.waitInfo(2));
    QVERIFY(!b.infoSuccess(1));
    QCOMPARE(b.infoText(1), QString("TALVO is already started!"));
    QCOMPARE(int(b.dev.receivedCommands().size()), commands);
    QCOMPARE(int(b.current().running), 1);
    QVERIFY(b.stop());
}

void TestRunTrevantTab::viewsAndActionsByProgramType_data()
{
    QTest::addColumn<int>("type");
    // The order in the list is the index order of view(i), so entry 4 is the position plot. The
    // last column is the index of the view that stands large when the page opens.
    QTest::addColumn<QList<bool>>("views");   // 3-D, cockpit, snapshots, data, position
    QTest::addColumn<QList<bool>>("actions"); // Fire, GNSS, VG3D, aiding
    QTest::addColumn<int>("firstView");
    QTest::newRow("117 TALVO Pro") << 117 << QList<bool>{1, 1, 1, 1, 1} << QList<bool>{1, 1, 1, 1} << 0;
    QTest::newRow("96 RIV Ivez") << 96 << QList<bool>{1, 1, 1, 1, 1} << QList<bool>{1, 0, 1, 0} << 0;
    QTest::newRow("226 Pellor Demo") << 226 << QList<bool>{1, 1, 1, 1, 1} << QList<bool>{1, 0, 0, 0} << 0;
    QTest::newRow("222 Quillet Demo") << 222 << QList<bool>{1, 1, 1, 1, 0} << QList<bool>{1, 0, 0, 0} << 0;
    QTest::newRow("215 MRU Demo") << 215 << QList<bool>{1, 1, 1, 1, 0} << QList<bool>{1, 0, 0, 0} << 0;
    // With only view 3 visible, the large place cannot go to view 0 as in the other rows; the page
    // must open with the data plot large.
    QTest::newRow("60 IMU Demo: data plot only, large") << 60 << QList<bool>{0, 0, 0, 1, 0} << QList<bool>{0, 0, 0, 0} << 3;
}

void TestRunTrevantTab::viewsAndActionsByProgramType()
{
    QFETCH(int, type);
    QFETCH(QList<bool>, views);
    QFETCH(QList<bool>, actions);
    QFETCH(int, firstView);
    TabBench b(type);
    QVERIFY(b.tab);
    for (int i = 0; i < RunTrevantTab::ViewCount; ++i)
        QVERIFY2(b.tab->view(i)->isVisible() == views[i], qPrintable(QString("view %1").arg(i)));
    const char* names[] = {"actionFire", "actionGNSSSwitchOn", "actionVG3DClb", "actionAidingDataImitation"};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(b.action(names[i])->isVisible() == actions[i], names[i]);
    // Request stays hidden for every program type in the table, so it has no column of its own.
    QVERIFY(!b.action("actionRequest")->isVisible());
    QCOMPARE(b.tab->currentView(), firstView);
    const QSize central = b.tab->centralWidget()->size();
    QCOMPARE(b.tab->view(firstView)->geometry(), RunTrevantTab::largeRect(central));
    // The position plot's feed adds nothing where the plot is not shown.
    if (!views[4]) {
        // Called directly instead of waiting for the page's timer, which does not run without a
        // start. For a hidden plot the call must return without adding points.
        b.tab->addReletivePositionOnGraph();
        for (const PlotLine* l : b.tab->positionPlot()->lines())
            QCOMPARE(l->points.size(), 0);
    }
}

void TestRunTrevantTab::layoutAt1000x800()
{
    const QSize size(1000, 800);
    // The rectangles share the 800 rows without overlap: thumbnails 0 to 79, large view 80 to 648,
    // GNSS panel 650 to 684, TALVO panel 685 to 799. The main panel takes columns 608 to 999
    // beside them. A change to one size has to be matched in its neighbours.
    QCOMPARE(RunTrevantTab::largeRect(size), QRect(0, 80, 589, 569));
    QCOMPARE(RunTrevantTab::mainPanelRect(size), QRect(608, 0, 392, 684));
    QCOMPARE(RunTrevantTab::talvoPanelRect(size), QRect(0, 685, 1000, 115));
    QCOMPARE(RunTrevantTab::gnssPanelRect(size, 115), QRect(0, 650, 605, 35));
    QCOMPARE(RunTrevantTab::thumbnailRect(4), QRect(340, 0, 80, 80));

    TabBench b;
    // Size the page so that its central widget is 1000 x 800.
    for (int i = 0; i < 4 && b.tab->centralWidget()->size() != QSize(1000, 800); ++i) {
        // The central widget cannot be sized directly, so the window is changed by the difference
        // still missing. Layouts settle through events, hence the short wait and up to four
        // rounds; the comparison after the loop catches a size never reached.
        b.w->resize(b.w->size() + (QSize(1000, 800) - b.tab->centralWidget()->size()));
        QTest::qWait(50);
    }
    QCOMPARE(b.tab->centralWidget()->size(), QSize(1000, 800));
    QCOMPARE(b.tab->view(0)->geometry(), QRect(0, 80, 589, 569));
    // Starts at 1 because view 0 is the large one on opening; its thumbnail place stays free.
    for (int i = 1; i < RunTrevantTab::ViewCount; ++i)
        QCOMPARE(b.tab->view(i)->geometry(), RunTrevantTab::thumbnailRect(i));
    QCOMPARE(static_cast<QWidget*>(b.tab->mainPanel())->geometry(), QRect(608, 0, 392, 684));
    QCOMPARE(static_cast<QWidget*>(b.tab->talvoPanel())->geometry(), QRect(0, 685, 1000, 115));
    QCOMPARE(static_cast<QWidget*>(b.tab->gnssPanel())->geometry(), QRect(0, 650, 605, 35));
    // The overlays stand on the page's bottom edge.
    const QWidget* failures = b.tab->failures();
    const QWidget* warnings = b.tab->warnings();
    // The vertical place is measured from the tab's height, not the central widget's: height - 180
    // with a height of 180 ends exactly at the bottom edge.
    QCOMPARE(failures->geometry(), QRect(65, b.tab->height() - 180, 380, 180));
    QCOMPARE(warnings->geometry(), QRect(37, b.tab->height() - 170, 320, 170));
}

// "No data from the device" over the page, at the window's sizes from the largest to the least
// (900 x 550 gives a page of about 855 x 450): beside the thumbnails where their row leaves room,
// else at the top right of the large view; never over a thumbnail, a panel or the view's left
// half (the plot's legend), always inside the page.
void TestRunTrevantTab::noDataWordStandsClearOfThumbnailsAndPanels_data()
{
    QTest::addColumn<QSize>("central");
    QTest::addColumn<bool>("inTheRow");
    QTest::newRow("1280 x 720: in the row") << QSize(1280, 720) << true;
    QTest::newRow("1111 x 613: in the row") << QSize(1111, 613) << true;
    QTest::newRow("1000 x 800: over the large view") << QSize(1000, 800) << false;
    QTest::newRow("855 x 450: over the large view") << QSize(855, 450) << false;
}

void TestRunTrevantTab::noDataWordStandsClearOfThumbnailsAndPanels()
{
    QFETCH(QSize, central);
    QFETCH(bool, inTheRow);
    TabBench b;
    // A state machine starts through the event loop, so the test waits for it before it touches
    // the layout.
    QTRY_VERIFY(b.tab->stateMachine()->isRunning());
    for (int i = 0; i < 4 && b.tab->centralWidget()->size() != central; ++i) {
        // Without this the window's minimum size would stop the shrinking, and the smallest row
        // could not be reached.
        b.w->setMinimumSize(0, 0);
        b.w->resize(b.w->size() + (central - b.tab->centralWidget()->size()));
        QTest::qWait(50);
    }
    QCOMPARE(b.tab->centralWidget()->size(), central);
    DataNotice* notice = b.tab->dataNotice();
    // The notice is switched on by hand; its placing needs no device and no run.
    notice->setSilent(true);
    QVERIFY(notice->isVisible());
    const QRect word = notice->geometry();
    QVERIFY2(QRect(QPoint(0, 0), central).contains(word), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(word.x()).arg(word.y()).arg(word.width()).arg(word.height())));
    for (int i = 1; i < RunTrevantTab::ViewCount; ++i)
        QVERIFY2(!word.intersects(RunTrevantTab::thumbnailRect(i)), qPrintable(QString::number(i)));
    QVERIFY(!word.intersects(static_cast<QWidget*>(b.tab->mainPanel())->geometry()));
    const QRect large = RunTrevantTab::largeRect(central);
    // In the row, the word's last pixel row must lie above the large view, at most 79 for 80-pixel
    // thumbnails. Otherwise it has to be inside the large view and wholly right of its centre,
    // which keeps the legend's half free.
    if (inTheRow) {
        QVERIFY(word.bottom() < RunTrevantTab::ThumbnailSize);
    } else {
        QVERIFY(word.top() >= large.top());
        QVERIFY(word.left() > large.center().x());
        QVERIFY(word.right() <= large.right());
    }
    // The page grows: the word follows.
    b.w->resize(b.w->size() + QSize(300, 100));
    // Widening by 300 gives even the smallest row room beside the thumbnails: 855 + 300 = 1155,
    // more than the 1111 that already suffices. Retried because the resize takes effect through
    // events.
    QTRY_VERIFY(notice->geometry().bottom() < RunTrevantTab::ThumbnailSize);
    for (int i = 1; i < RunTrevantTab::ViewCount; ++i)
        QVERIFY(!notice->geometry().intersects(RunTrevantTab::thumbnailRect(i)));
}

void TestRunTrevantTab::releaseOnAThumbnailAnimatesItLarge()
{
    TabBench b;
    // A state machine that is not yet running does not react to the release, which would then be
    // lost.
    QTRY_VERIFY(b.tab->stateMachine()->isRunning());
    const QSize central = b.tab->centralWidget()->size();
    const QRect big = RunTrevantTab::largeRect(central);
    QCOMPARE(b.tab->currentView(), 0);
    QWidget* cockpit = b.tab->view(1);
    // Only the release is sent, with no press before it, since the release is what makes the
    // switch.
    QTest::mouseRelease(cockpit, Qt::LeftButton, {}, QPoint(40, 40));
    QTRY_COMPARE_WITH_TIMEOUT(b.tab->currentView(), 1, 500);
    // Animated: not there at once, there within the animation's 700 ms.
    QVERIFY(cockpit->geometry() != big);
    // The wait is about twice the animation's length. The view that was large shrinks in the same
    // switch and must end in its own place in the thumbnail row, index 0.
    QTRY_COMPARE_WITH_TIMEOUT(cockpit->geometry(), big, 1500);
    QTRY_COMPARE_WITH_TIMEOUT(b.tab->view(0)->geometry(), RunTrevantTab::thumbnailRect(0), 1500);

    // A resize gives the large view its new rectangle at once.
    b.w->resize(b.w->size() + QSize(-100, -60));
    QTRY_VERIFY(b.tab->centralWidget()->size() != central);
    // Compared without a retry on purpose: once the central widget has its new size, the large
    // view must already have followed, with no animation in between.
    QCOMPARE(cockpit->geometry(), RunTrevantTab::largeRect(b.tab->centralWidget()->size()));
}

void TestRunTrevantTab::gnssSwitchSendsItsCommandsAndStopUnchecksIt()
{
    TabBench b;
    b.stream(12);
    QVERIFY(b.start());
    // Drops the commands of the start, so the waits below count from 1 and the totals at the end
    // hold only what the two switches sent.
    b.dev.clearReceived();
    QAction* gnss = b.action("actionGNSSSwitchOn");
    gnss->trigger(); // checked: the outage
    QVERIFY(gnss->isChecked());
    QVERIFY(b.dev.waitForCommands(1));
    QCOMPARE(b.dev.receivedCommands().last(), quint8(0x72));
    gnss->trigger();
    QVERIFY(b.dev.waitForCommands(2));
    QCOMPARE(b.dev.receivedCommands().last(), quint8(0x71));
    // Switched on a third time so that the stop finds it checked and really has something to
    // uncheck.
    gnss->trigger();
    QVERIFY(b.dev.waitForCommands(3));
    b.action("actionVG3DClb")->trigger();
    QVERIFY(b.dev.waitForCommands(4));
    QCOMPARE(b.dev.receivedCommands().last(), quint8(0x26));
    QVERIFY(b.stop());
    QVERIFY(!gnss->isChecked());
    QVERIFY(!b.action("actionVG3DClb")->isChecked());
    // The stop unchecks them without sending their commands.
    const QList<quint8> sent = b.dev.receivedCommands();
    // The single 0x71 is the one from the second trigger. Had the stop's unchecking sent its
    // command, there would be two of these, and one 0x27 for the VG3D action.
    QCOMPARE(sent.count(quint8(0x71)), 1);
    QCOMPARE(sent.count(quint8(0x27)), 0);
}

void TestRunTrevantTab::centralStyleSheetHasASelector()
{
    TabBench b;
    const QString sheet = b.tab->centralWidget()->styleSheet();
    // A style sheet without a selector would also apply to the child widgets and colour the panels
    // and plots; naming the widget keeps the theme colour on the central area.
    QVERIFY2(sheet.startsWith("QWidget#centralwidget"), qPrintable(sheet));
    const quint8* c = b.kernel()->workingParam()->image.themeColor;
    QVERIFY(sheet.contains(QString("rgb(%1, %2, %3)").arg(c[0]).arg(c[1]).arg(c[2])));
}

// Two snapshots in a row through the page: the second finds the dialog as the first left it
// (the bias in mils, pitch left out), so it sends no pitch either; each successful snapshot adds
// its number and heading error to the snapshots plot.
void TestRunTrevantTab::snapshotsInARowKeepTheDialogsValues()
{
    TabBench b(117, 12);
    b.stream(12);
    QVERIFY(b.start());
    QTRY_VERIFY_WITH_TIMEOUT(b.current().packageCount > 10, 5000);
    const TrevantPlot* snapshots = b.tab->snapshotsPlot();
    QCOMPARE(snapshots->lines().constFirst()->points.size(), 0);

    // What the modal dialog shows when it opens, then OK (after `edit`).
    struct Seen
    {
        QDialog* dialog = nullptr;
        // The starting values are ones the checks reject if the dialog never opened: unit -1 is no
        // valid choice, and the second snapshot expects pitch to be false.
        int unit = -1;
        bool pitch = true;
    };
    auto snapshot = [&](const std::function<void(QDialog*)>& edit) {
        Seen seen;
        // The trigger below blocks in the modal dialog until it is closed, so the work on the
        // dialog must be queued first; the dialog's own event loop then runs it. The captured
        // references stay valid because `snapshot` returns only after that. With no modal dialog
        // open the lambda leaves `dialog` null.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen.dialog = dialog;
            // Read before `edit` changes anything, so `Seen` holds what the user would find on
            // opening.
            seen.unit = dialog->findChild<QComboBox*>("targetHeadingBiasType")->currentIndex();
            seen.pitch = dialog->findChild<QCheckBox*>("targetPitchCheckBox")->isChecked();
            if (edit)
                edit(dialog);
            dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        b.action("actionFire")->trigger();
        return seen;
    };

    const Seen first = snapshot([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("targetHeadingBiasType")->setCurrentIndex(1);
        dialog->findChild<QCheckBox*>("targetPitchCheckBox")->setChecked(false);
    });
    QVERIFY(first.dialog);
    QCOMPARE(first.dialog->parent(), b.w.get());
    QCOMPARE(first.unit, 0);
    QVERIFY(first.pitch);
    // The point appears only when the device's answer has come back, some time after the dialog
    // has closed.
    QTRY_COMPARE_WITH_TIMEOUT(snapshots->lines().constFirst()->points.size(), 1, 5000);
    P_FireData fire = b.kernel()->data()->fireRecord();
    QCOMPARE(fire.fireNo, 1);
    // A pitch left out is recorded as NaN, which compares unequal even to itself, hence isnan and
    // not a comparison.
    QVERIFY(std::isnan(fire.targetPitch));
    QCOMPARE(snapshots->lines().constFirst()->points.constLast(), QPointF(1, fire.headingError));

    // An empty function tests false in `snapshot`, so the dialog is accepted exactly as it opened.
    const Seen second = snapshot({});
    // The same pointer shows that the dialog is kept and reused; that is how its values last from
    // one snapshot to the next.
    QCOMPARE(second.dialog, first.dialog);
    QCOMPARE(second.unit, 1);
    QVERIFY(!second.pitch);
    QTRY_COMPARE_WITH_TIMEOUT(snapshots->lines().constFirst()->points.size(), 2, 5000);
    fire = b.kernel()->data()->fireRecord();
    QCOMPARE(fire.fireNo, 2);
    QVERIFY(std::isnan(fire.targetPitch));
    // Heading and roll must still be numbers, which shows that unchecking the pitch left out the
    // pitch alone.
    QVERIFY(!std::isnan(fire.targetHeading) && !std::isnan(fire.targetRoll));
    QCOMPARE(snapshots->lines().constFirst()->points.constLast(), QPointF(2, fire.headingError));
    QVERIFY(b.stop());
}

// The tool bar's buttons show their pictures (from the resources), not their texts.
void TestRunTrevantTab::toolBarShowsPictures()
{
    TabBench b;
    auto* toolBar = b.tab->findChild<QToolBar*>("toolBar");
    QVERIFY(toolBar);
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // A wrong resource path raises no error in Qt but yields an empty picture, so each icon is
    // drawn at 16 pixels and checked for content.
    for (const char* name : {"actionStart", "actionStop", "actionRequest", "actionWrite", "actionFire",
                             "actionGNSSSwitchOn", "actionVG3DClb", "actionAidingDataImitation"})
        QVERIFY2(!b.action(name)->icon().pixmap(16).isNull(), name);
    QVERIFY(!QPixmap(":/tabs-buttons/tabs-buttons/15-satelliteOff.png").isNull());
}

void TestRunTrevantTab::relativePositionsFeedThePositionPlot_data()
{
    QTest::addColumn<int>("format");
    // The two columns are the points one call of the feed adds to the first and second line, not
    // totals. Format 15 has lines but gets no points on them.
    QTest::addColumn<int>("insPoints");
    QTest::addColumn<int>("gnssPoints");
    QTest::newRow("12: INS and GNSS") << 12 << 1 << 1;
    QTest::newRow("14: INS only") << 14 << 1 << 0;
    QTest::newRow("15: lines without points") << 15 << 0 << 0;
}

void TestRunTrevantTab::relativePositionsFeedThePositionPlot()
{
    QFETCH(int, format);
    QFETCH(int, insPoints);
    QFETCH(int, gnssPoints);
    TabBench b(117, quint8(format));
    QCOMPARE(int(b.kernel()->workingParam()->image.OutputDataFormat), format);
    // Before any record has arrived the feed adds nothing.
    b.tab->addReletivePositionOnGraph();
    for (const PlotLine* l : b.tab->positionPlot()->lines())
        QCOMPARE(l->points.size(), 0);
    b.stream(quint8(format));
    QVERIFY(b.start());
    QTRY_VERIFY_WITH_TIMEOUT(b.current().packageCount >= 3, 5000);
    QTest::qWait(50);
    const QList<PlotLine*> lines = b.tab->positionPlot()->lines();
    QVERIFY(!lines.isEmpty());
    // The page's own timer may have added points already, so the counts are taken just before and
    // after one direct call. No events are processed in between, so the timer cannot slip in a
    // point of its own.
    const qsizetype ins0 = lines[0]->points.size();
    // A plot with a single line has no GNSS line; it counts as 0 before and after, which gives the
    // expected difference of 0.
    const qsizetype gnss0 = lines.size() > 1 ? lines[1]->points.size() : 0;
    b.tab->addReletivePositionOnGraph();
    QCOMPARE(int(lines[0]->points.size() - ins0), insPoints);
    QCOMPARE(int((lines.size() > 1 ? lines[1]->points.size() : 0) - gnss0), gnssPoints);
    QVERIFY(b.stop());
}

// `Shown` picks the widget whose paints are counted and `Change` the one thing altered. The table
// pairs them so that the change is one the widget displays; a plot point, for instance, goes only
// with a plot.
enum class Shown { MainPanel, TalvoPanel, GnssPanel, DataPlot, PositionPlot, Cockpit };
enum class Change { OutputRecord, RunFlag, ThemeColour, PlotPoint };

void TestRunTrevantTab::viewsRepaintOnlyWhenWhatTheyShowChanged_data()
{
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<Change>("change");
    QTest::newRow("main panel, a new output record") << Shown::MainPanel << Change::OutputRecord;
    QTest::newRow("main panel, another theme colour") << Shown::MainPanel << Change::ThemeColour;
    QTest::newRow("TALVO panel, a run that ends") << Shown::TalvoPanel << Change::RunFlag;
    QTest::newRow("TALVO panel, a new output record") << Shown::TalvoPanel << Change::OutputRecord;
    QTest::newRow("GNSS panel, a new output record") << Shown::GnssPanel << Change::OutputRecord;
    QTest::newRow("data plot, a new point") << Shown::DataPlot << Change::PlotPoint;
    QTest::newRow("position plot, a new point") << Shown::PositionPlot << Change::PlotPoint;
    // The cockpit paints without OpenGL, here too.
    QTest::newRow("cockpit, a new output record") << Shown::Cockpit << Change::OutputRecord;
    QTest::newRow("cockpit, another theme colour") << Shown::Cockpit << Change::ThemeColour;
}

// The views' timers keep their pace, but a view repaints only when what it shows changed: an
// idle page paints nothing tick after tick, and a change shows within a few ticks.
void TestRunTrevantTab::viewsRepaintOnlyWhenWhatTheyShowChanged()
{
    QFETCH(Shown, shown);
    QFETCH(Change, change);
    TabBench b;
    {
        // A run under way: the Stop below clears the flag.
        QMutexLocker lock(b.kernel()->data()->mutex());
        // Only the row about a run that ends begins with the flag at 1, so that clearing it later
        // is a real change. It is set before the first paints, so this setup is not counted.
        b.kernel()->data()->current.running = change == Change::RunFlag ? 1 : 0;
    }
    QWidget* view = nullptr;
    switch (shown) {
    case Shown::MainPanel: view = b.tab->findChild<RunTrevantData*>(); break;
    case Shown::TalvoPanel: view = b.tab->findChild<RunTalvoData*>(); break;
    case Shown::GnssPanel: view = b.tab->findChild<GNSSExtendedData*>(); break;
    case Shown::DataPlot: view = b.tab->view(RunTrevantTab::DataView); break;
    case Shown::PositionPlot: view = b.tab->view(RunTrevantTab::PositionView); break;
    case Shown::Cockpit: view = b.tab->view(RunTrevantTab::CockpitView); break;
    }
    QVERIFY(view && view->isVisible());
    QVERIFY(letTicksPass(b.tab, 3));   // the first paints of a new page
    // Attached after the first ticks, so the paints of a newly shown page are not counted and the
    // expected number is exactly 0.
    PaintCounter counter(view);
    QVERIFY(letTicksPass(b.tab, 5));
    QCOMPARE(counter.paints, 0);

    PData* data = b.kernel()->data();
    switch (change) {
    case Change::OutputRecord: {
        // The braces of the case end the lock before the wait below, during which the views look
        // at the model again.
        QMutexLocker lock(data->mutex());
        // Several fields change at once because four different views share this case, and each
        // needs something new among what it shows.
        data->averaged.heading = 123.45;
        data->averaged.previousSubFrameMask = 127;   // the cockpit shows angles of a whole status word
        data->averaged.baroHeight = 17.5;
        data->averaged.gnssInfo1 = 0x21;
        break;
    }
    case Change::RunFlag: {
        QMutexLocker lock(data->mutex());
        data->current.running = 0;
        break;
    }
    case Change::ThemeColour:
        // The exclusive or flips one bit, so the new colour differs from the old whatever it was:
        // 0x10 becomes 0x50 and 0x50 becomes 0x10.
        b.kernel()->workingParam()->image.themeColor[1] = quint8(b.kernel()->workingParam()->image.themeColor[1] ^ 0x40);
        break;
    case Change::PlotPoint:
        qobject_cast<TrevantPlot*>(view)->addPoint(0, QPointF(1.5, 2.5));
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
    // And quiet again once it has shown the change.
    QVERIFY(letTicksPass(b.tab, 2));
    // One change may take more than one paint, so the count is taken after two settling ticks, and
    // the five ticks that follow must leave it unchanged.
    const int afterChange = counter.paints;
    QVERIFY(letTicksPass(b.tab, 5));
    QCOMPARE(counter.paints, afterChange);
}

QTEST_MAIN(TestRunTrevantTab)
#include "tst_runtrevanttab.moc"
