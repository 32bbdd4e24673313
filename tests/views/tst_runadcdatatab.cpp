// The ADC-data tab against the simulated device and the replay of recorded ".dat" sessions:
// start, records into the plot, the status-word rule, recording, stop, failures, and a replay
// that the tab's own start preparation must not end.

#include "app/appfixture.h"
#include "app/mainwindow.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/link/pserial.h"
#include "kernel/pemulator.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/datanotice.h"
#include "views/runadcdatatab.h"
#include "views/trevantplot.h"

#include "support/recordingdialoghost.h"
#include "support/simdevice.h"
#include "support/simpacker.h"
#include "support/threadsanitizer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QMutexLocker>
#include <QtEndian>

#include <cstring>

namespace {

constexpr quint8 kAdcStart = 0x06;

QByteArray cleanMemory(quint16 period)
{
    QByteArray m(2048, '\0');
    m.replace(2040, 8, QByteArray("SIM00042"));
    m[18] = char(period & 0xFF);
    m[19] = char(period >> 8);
    return m;
}

// An ADC record whose status word part is `part`.
QByteArray adcRecord(int i, int part)
{
    QByteArray r = sim::noise(22, 0xADC10000u + quint32(i));
    const quint16 word = quint16((0x4000 + i * 8) & 0xFFF8) | quint16(part & 7);
    r[20] = char(word & 0xFF);
    r[21] = char(word >> 8);
    return r;
}

// The device's ADC stream: parts 0..6 in turn, or always part 0 (never a whole status word).
SimStream adcStream(bool completeStatus, int rateHz = 100)
{
    SimStream s;
    for (int i = 0; i < 70; ++i)
        s.units.append(sim::pack(1, kAdcStart, adcRecord(i, completeStatus ? i % 7 : 0)));
    s.rateHz = rateHz;
    return s;
}

struct InfoSpy
{
    QSignalSpy spy;
    explicit InfoSpy(RunAdcDataTab* tab)
        : spy(tab, &RunAdcDataTab::showInfo)
    {
    }
    bool waitFor(int n, int ms = 8000 * threadsanitizer::SlowerBy)
    {
        return QTest::qWaitFor([&] { return spy.size() >= n; }, ms);
    }
    bool success(int i) const { return spy.at(i).at(0).toBool(); }
    QString text(int i) const { return spy.at(i).at(1).toString(); }
};

// Under the thread check on a loaded machine the window thread, which decodes, shows and writes the
// records, has been held up for about 45 s at a run's start (the records that came meanwhile then
// arrive in one go): a wait for what it writes or shows is bounded well above that there.
constexpr int WindowHeldUpMs = threadsanitizer::Active ? 120000 : 3000;

int points(const TrevantPlot* plot)
{
    return int(plot->lines().constFirst()->points.size());
}

struct Bench
{
    SimDevice dev;
    PKernel k;
    RunAdcDataTab tab{&k};

    explicit Bench(quint16 period = 100)
    {
        dev.setBaudRate(115200);
        dev.setParamMemory(cleanMemory(period));
        const QByteArray name = dev.portName().toLatin1().left(int(sizeof k.workingParam()->image.portName) - 1);
        std::memset(k.workingParam()->image.portName, 0, sizeof k.workingParam()->image.portName);
        std::memcpy(k.workingParam()->image.portName, name.constData(), size_t(name.size()));
        k.workingParam()->image.baudCode = 7;
        k.workingParam()->image.averagingCount = 1;
        tab.resize(800, 600);
        tab.show();
    }
    ~Bench() { k.closePort(); }
};

} // namespace

class TestRunAdcDataTab : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void startStreamsIntoThePlotAndStopClosesThePort();
    void silentDeviceIsToldOnThePage();
    void incompleteStatusWordAddsNoPoints();
    void writeRecordsTheDatSession();
    void startWhileRunningIsRefused();
    void startWithoutDeviceFails();
    void pointLimitFollowsRateAndAveraging_data();
    void pointLimitFollowsRateAndAveraging();
    void rateZeroGivesNoTime();
    void replayIsShownAndNotEndedByTheStartPreparation_data();
    void replayIsShownAndNotEndedByTheStartPreparation();
    void stopEndsAReplay();
    void replayOfAnotherKindLeavesTheTabIdle();
    void replayThatCannotStartSaysSo_data();
    void replayThatCannotStartSaysSo();
    void toolBarShowsPictures();
};

void TestRunAdcDataTab::toolBarShowsPictures()
{
    PKernel k;
    RunAdcDataTab tab(&k);
    auto* toolBar = tab.findChild<QToolBar*>("toolBar");
    QVERIFY(toolBar);
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (QAction* a : {tab.startAction(), tab.stopAction(), tab.writeAction()})
        QVERIFY2(!a->icon().pixmap(16).isNull(), qPrintable(a->objectName()));
}

void TestRunAdcDataTab::form()
{
    PKernel k;
    k.workingParam()->image.themeColor[0] = 200;
    RunAdcDataTab tab(&k);
    QCOMPARE(tab.objectName(), QString("RunAdcDataTab"));
    auto* bar = tab.findChild<QToolBar*>("toolBar");
    QVERIFY(bar);
    QVERIFY(!bar->isMovable());
    QCOMPARE(tab.toolBarArea(bar), Qt::LeftToolBarArea);
    QStringList texts;
    for (QAction* a : bar->actions())
        texts << a->objectName() + ":" + a->text();
    QCOMPARE(texts, QStringList({"actionStart:Start", "actionStop:Stop", "actionWrite:Write"}));
    QVERIFY(tab.writeAction()->isCheckable() && !tab.startAction()->isCheckable());
    QVERIFY(tab.startAction()->isEnabled());
    QVERIFY(!tab.stopAction()->isEnabled());
    QVERIFY(!tab.writeAction()->isEnabled());

    TrevantPlot* plot = tab.plot();
    QCOMPARE(tab.centralWidget(), plot);
    QCOMPARE(plot->updateMode(), 1);
    QCOMPARE(plot->xAxisTitle(), QString("Time (s)"));
    QCOMPARE(plot->lines().size(), 20);
    QCOMPARE(plot->backgroundColor(), QColor(200, 0, 0));
}

// The device sends 201 records and falls silent: the page says so over its plot once the line has
// brought nothing for the run's limit, the run going on; when records come again it says that,
// and the word goes after a while.
void TestRunAdcDataTab::silentDeviceIsToldOnThePage()
{
    Bench b;
    SimStream s = adcStream(true);
    s.count = 201;
    b.dev.setStream(kAdcStart, s);
    InfoSpy info(&b.tab);
    b.tab.startAction()->trigger();
    QVERIFY(info.waitFor(1));
    QVERIFY(info.success(0));
    DataNotice* notice = b.tab.dataNotice();
    QVERIFY(QTest::qWaitFor([&] { return !b.dev.isStreaming(); }, 10000));
    QVERIFY(!notice->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return notice->isVisible(); }, b.k.silenceLimitMs() + 8000));
    QCOMPARE(notice->text(), QStringLiteral("No data from the device"));
    QVERIFY(b.tab.stopAction()->isEnabled());
    QCOMPARE(int(b.k.data()->currentRecord().running), 1);

    b.dev.startStreaming(adcStream(true));
    QVERIFY(QTest::qWaitFor([&] { return notice->text() == QStringLiteral("Data from the device again"); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return !notice->isVisible(); }, DataNotice::AgainShownMs + 3000));
    b.tab.stopAction()->trigger();
    QVERIFY(info.waitFor(2));
    QVERIFY(!notice->isVisible());
}

void TestRunAdcDataTab::startStreamsIntoThePlotAndStopClosesThePort()
{
    Bench b;
    b.dev.setStream(kAdcStart, adcStream(true));
    InfoSpy info(&b.tab);
    QSignalSpy mainActions(&b.tab, &RunAdcDataTab::enableMainActions);
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunAdcData));
    b.tab.startAction()->trigger();
    QVERIFY(!mainActions.isEmpty() && !mainActions.first().first().toBool());   // disabled while starting
    QVERIFY(info.waitFor(1));
    QVERIFY(info.success(0));
    QCOMPARE(info.text(0), QString());
    QCOMPARE(b.dev.receivedCommands().mid(0, 4), (QList<quint8>{0xFE, 0x12, 0x0B, kAdcStart}));
    QVERIFY(b.tab.stopAction()->isEnabled());
    QVERIFY(b.tab.writeAction()->isEnabled());
    QVERIFY(!b.tab.startAction()->isEnabled());
    QVERIFY(b.tab.isDisplayTimerActive());
    QCOMPARE(b.tab.plot()->maxPointCount(), 1000);

    QVERIFY(QTest::qWaitFor([&] { return points(b.tab.plot()) >= 20; }, 5000 + WindowHeldUpMs));
    // The first seven records complete the status word; later ones are plotted at count / rate,
    // each the record the device sent, none left out. A window thread held up for longer than
    // the plot's ten seconds (a loaded machine, the thread check's reports) takes the records
    // that came meanwhile in one go, and the plot keeps its last 1000 of them.
    const PlotLine* gyroX = b.tab.plot()->lines().constFirst();
    const int kept = int(gyroX->points.size());
    const int first = kept < b.tab.plot()->maxPointCount() ? 8 : qRound(gyroX->points.constLast().x() * 100) - kept + 1;
    for (int i = 0; i < kept; ++i) {
        const int count = first + i; // records since the start, this one included
        QCOMPARE(gyroX->points[i].x(), count / 100.0);
        QCOMPARE(gyroX->points[i].y(), double(qFromLittleEndian<qint16>(adcRecord((count - 1) % 70, 0).constData())));
    }

    const int sent = int(b.dev.receivedCommands().size());
    b.tab.stopAction()->trigger();
    QVERIFY(info.waitFor(2));
    QVERIFY(info.success(1));
    // The stop is one-way: written, it has succeeded; the device reads it from the line after.
    QVERIFY(b.dev.waitForCommands(sent + 1));
    QCOMPARE(b.dev.receivedCommands().constLast(), quint8(0xFE));
    QVERIFY(!b.k.serial()->isPortOpen());
    QVERIFY(!b.tab.isDisplayTimerActive());
    QVERIFY(b.tab.startAction()->isEnabled());
    QVERIFY(!b.tab.stopAction()->isEnabled());
    QVERIFY(mainActions.constLast().first().toBool());
    // Records after the stop reach the tab no more.
    const int shown = points(b.tab.plot());
    records.clear();
    QTest::qWait(100);
    QCOMPARE(points(b.tab.plot()), shown);
}

void TestRunAdcDataTab::incompleteStatusWordAddsNoPoints()
{
    Bench b;
    b.dev.setStream(kAdcStart, adcStream(false));
    InfoSpy info(&b.tab);
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunAdcData));
    b.tab.startAction()->trigger();
    QVERIFY(info.waitFor(1));
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 30; }, 5000 * threadsanitizer::SlowerBy));
    QCOMPARE(points(b.tab.plot()), 0);
    b.tab.stopAction()->trigger();
    QVERIFY(info.waitFor(2));
}

void TestRunAdcDataTab::writeRecordsTheDatSession()
{
    Bench b;
    b.k.setRecordEnabled(true);
    b.dev.setStream(kAdcStart, adcStream(true));
    InfoSpy info(&b.tab);
    QSignalSpy status(&b.tab, &RunAdcDataTab::displayWritingStatus);
    b.tab.startAction()->trigger();
    QVERIFY(info.waitFor(1));
    b.tab.writeAction()->trigger();
    QVERIFY(b.tab.writeAction()->isChecked());
    QCOMPARE(b.k.workingParam()->image.recording, quint8(1));
    QVERIFY(QTest::qWaitFor([&] { return !b.k.data()->baseName().isEmpty(); }, WindowHeldUpMs));
    const QString base = b.k.data()->baseName();
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(base + ".dat").size() >= 10 * 22; }, WindowHeldUpMs));
    QVERIFY(status.wait(WindowHeldUpMs));   // the writing status is shown while the run goes on

    b.tab.stopAction()->trigger();
    QVERIFY(info.waitFor(2));
    QVERIFY(!b.tab.writeAction()->isChecked());
    const qint64 size = QFileInfo(base + ".dat").size();
    QVERIFY2(size > 0 && size % 22 == 0, qPrintable(QString::number(size)));
    QCOMPARE(QFileInfo(base + ".prm").size(), 3072);
    QVERIFY(QFile::remove(base + ".dat"));
    QVERIFY(QFile::remove(base + ".prm"));
}

void TestRunAdcDataTab::startWhileRunningIsRefused()
{
    Bench b;
    InfoSpy info(&b.tab);
    {
        QMutexLocker lock(b.k.data()->mutex());
        b.k.data()->current.running = 1;
    }
    b.tab.on_actionStart_triggered();
    QCOMPARE(info.spy.size(), 1);
    QVERIFY(!info.success(0));
    QCOMPARE(info.text(0), QString("TALVO is already started!"));
    QVERIFY(b.dev.receivedCommands().isEmpty());
    QVERIFY(!b.k.serial()->isPortOpen());
}

void TestRunAdcDataTab::startWithoutDeviceFails()
{
    Bench b;
    b.dev.setSilent(true);
    InfoSpy info(&b.tab);
    b.tab.startAction()->trigger();
    QVERIFY(info.waitFor(1, 10000));
    QVERIFY(!info.success(0));
    QCOMPARE(info.text(0), QString("Cannot start adc data!"));
    QVERIFY(!b.k.serial()->isPortOpen());
    QVERIFY(b.tab.startAction()->isEnabled());
    QVERIFY(!b.tab.stopAction()->isEnabled());
}

void TestRunAdcDataTab::pointLimitFollowsRateAndAveraging_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("averaging");
    QTest::addColumn<int>("limit");
    QTest::newRow("200 Hz") << 200 << 1 << 2000;
    QTest::newRow("averaged by 4") << 200 << 4 << 500;
    QTest::newRow("averaging count 0 divides nothing") << 200 << 0 << 2000;
}

void TestRunAdcDataTab::pointLimitFollowsRateAndAveraging()
{
    QFETCH(int, period);
    QFETCH(int, averaging);
    QFETCH(int, limit);
    PKernel k;
    RunAdcDataTab tab(&k);
    k.deviceParam()->image.Params.Period = quint16(period);
    k.deviceParam()->image.averagingCount = quint16(averaging);
    tab.completeRunAdcData(true);
    QCOMPARE(tab.plot()->maxPointCount(), limit);
}

void TestRunAdcDataTab::rateZeroGivesNoTime()
{
    PKernel k;
    RunAdcDataTab tab(&k);
    P_Data r{};
    r.packageCount = 50;
    r.previousSubFrameMask = 127;
    r.gyroRaw[0] = 9;
    tab.completeRunAdcData(r);
    QCOMPARE(tab.plot()->lines()[0]->points.toList(), QList<QPointF>({{0.0, 9.0}}));
    k.deviceParam()->image.Params.Period = 25;
    tab.completeRunAdcData(r);
    QCOMPARE(tab.plot()->lines()[0]->points.constLast(), QPointF(2.0, 9.0));
}

namespace {

QString writeSession(const QTemporaryDir& dir, const QString& base, const QString& suffix, const QByteArray& data,
                     quint16 period)
{
    PParam p;
    p.image.Params.Period = period;
    p.image.averagingCount = 1;
    p.image.OutputDataFormat = 12;
    QFile prm(dir.filePath(base + ".prm"));
    if (!prm.open(QIODevice::WriteOnly))
        return {};
    prm.write(reinterpret_cast<const char*>(&p.image), sizeof p.image);
    QFile f(dir.filePath(base + "." + suffix));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(data);
    return f.fileName();
}

QByteArray datRecords(int n)
{
    QByteArray dat;
    for (int i = 0; i < n; ++i)
        dat += adcRecord(i, i % 7);
    return dat;
}

// A busy machine may hold the replay back for a while.
constexpr int ReplayWaitMs = 60000;

} // namespace

void TestRunAdcDataTab::replayIsShownAndNotEndedByTheStartPreparation_data()
{
    QTest::addColumn<int>("busyMs");
    QTest::newRow("window free") << 0;
    // The window thread busy when the start is reported: the replay's first records come while
    // the report still waits to be seen.
    QTest::newRow("window busy at the start") << 300;
}

void TestRunAdcDataTab::replayIsShownAndNotEndedByTheStartPreparation()
{
    QFETCH(int, busyMs);
    QTemporaryDir dir;
    PKernel k;
    RunAdcDataTab tab(&k);
    InfoSpy info(&tab);
    const int n = 40;
    const QString dat = writeSession(dir, "rec", "dat", datRecords(n), 200);
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QObject busy;
    if (busyMs > 0)
        connect(&k, qOverload<bool>(&PKernel::completeRunAdcData), &busy,
                [busyMs] { QThread::msleep(busyMs); }, Qt::QueuedConnection);
    QVERIFY(k.emulator()->startEmulation(dat));
    QVERIFY(info.waitFor(1, ReplayWaitMs));   // the replay's start result
    QVERIFY(info.success(0));
    if (busyMs == 0) { // else the replay may be over by now
        QVERIFY(tab.stopAction()->isEnabled());
        QVERIFY(!tab.writeAction()->isEnabled());   // no recording of a replay from the tab
    }
    QVERIFY(info.waitFor(2, ReplayWaitMs));            // the replay's end
    QVERIFY(info.success(1));
    QCOMPARE(k.emulator()->replayedRecords(), n);
    QCOMPARE(points(tab.plot()), n - 7);
    QCOMPARE(tab.plot()->lines()[0]->points.constLast().x(), n / 200.0);
    QVERIFY(tab.startAction()->isEnabled());
    QVERIFY(k.emulator()->wait(ReplayWaitMs));
}

void TestRunAdcDataTab::stopEndsAReplay()
{
    QTemporaryDir dir;
    PKernel k;
    RunAdcDataTab tab(&k);
    InfoSpy info(&tab);
    const int n = 2000;
    QVERIFY(k.emulator()->startEmulation(writeSession(dir, "long", "dat", datRecords(n), 100)));
    QVERIFY(info.waitFor(1, ReplayWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return points(tab.plot()) >= 5; }, ReplayWaitMs));
    tab.stopAction()->trigger();
    QVERIFY(info.waitFor(2, ReplayWaitMs));
    QVERIFY(info.success(1));
    QVERIFY(k.emulator()->wait(ReplayWaitMs));
    QVERIFY(k.emulator()->replayedRecords() < n);
    QVERIFY(!k.data()->currentRecord().running);
    QVERIFY(tab.startAction()->isEnabled());
}

void TestRunAdcDataTab::replayOfAnotherKindLeavesTheTabIdle()
{
    QTemporaryDir dir;
    PKernel k;
    RunAdcDataTab tab(&k);
    InfoSpy info(&tab);
    QSignalSpy mainActions(&tab, &RunAdcDataTab::enableMainActions);
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QByteArray bin(50, '\0');
    for (int i = 0; i < 5; ++i)
        bin += sim::formatSamplePayload(12, i);
    QVERIFY(k.emulator()->startEmulation(writeSession(dir, "nav", "bin", bin, 200)));
    QVERIFY(stopped.wait(ReplayWaitMs));
    QVERIFY(k.emulator()->wait(ReplayWaitMs));
    QCOMPARE(info.spy.size(), 0);
    QCOMPARE(mainActions.size(), 0);
    QVERIFY(tab.startAction()->isEnabled());
}

void TestRunAdcDataTab::replayThatCannotStartSaysSo_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("withPrm");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("message");
    const QString adc = "Cannot start adc data!";
    QTest::newRow(".dat without its .prm") << "dat" << false << 100 << 220 << adc;
    QTest::newRow(".dat with the rate 0") << "dat" << true << 0 << 220 << adc;
    QTest::newRow("empty .dat") << "dat" << true << 100 << 0 << adc;
    QTest::newRow(".dat shorter than one record") << "dat" << true << 100 << 21 << adc;
    QTest::newRow(".bin without its .prm, on the visualization page") << "bin" << false << 100 << 500
                                                                     << "Cannot start TALVO!";
}

// File > Replay of a session that cannot be replayed: the page that would show it says so (the
// main window shows its text as a failure) and gives the controls back.
void TestRunAdcDataTab::replayThatCannotStartSaysSo()
{
    QFETCH(QString, suffix);
    QFETCH(bool, withPrm);
    QFETCH(int, period);
    QFETCH(int, bytes);
    QFETCH(QString, message);
    apptest::ProgramFolder folder;
    QTemporaryDir sessions;
    MainWindow w(117);
    RecordingDialogHost host(w.kernel());
    w.setDialogResponder(&host);
    w.resize(1200, 900);
    w.show();
    QString path;
    if (withPrm) {
        path = writeSession(sessions, "bad", suffix, QByteArray(bytes, '\x01'), quint16(period));
    } else {
        QFile f(sessions.filePath("bad." + suffix));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, '\x01'));
        path = f.fileName();
    }
    QVERIFY(!path.isEmpty());
    w.setFileChooser([&](bool, const QString&, const QString&, const QString&) { return path; });
    w.findChild<QAction*>("actionFileEmulate")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!host.infos.isEmpty(), 5000 * threadsanitizer::SlowerBy);
    QCOMPARE(host.infos.size(), 1);
    QVERIFY(!host.infos.first().success);
    QCOMPARE(host.infos.first().text, message);
    QVERIFY(!w.kernel()->emulator()->isRunning());
    QVERIFY(w.findChild<QAction*>("actionFileEmulate")->isEnabled());
    QWidget* page = w.tabs()->pageOfKind(suffix == "dat" ? Tabs::RunAdcData : Tabs::RunTrevant);
    QVERIFY(page);
    QVERIFY(page->findChild<QAction*>("actionStart")->isEnabled());
    QVERIFY(!page->findChild<QAction*>("actionStop")->isEnabled());
}

QTEST_MAIN(TestRunAdcDataTab)
#include "tst_runadcdatatab.moc"
