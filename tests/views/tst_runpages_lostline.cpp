// The real main window through a line lost during a run, on the visualization page and on the
// ADC-data page, recording on and off: the run ends as a lost line (the box says so and, while
// recording, how many records the file kept), Write and the page's timers are released, and the
// next Start is a start of its own: without the device it fails with its own message, with the
// device back it streams. Stop pressed as the line goes, and a built-in test during a recorded
// run whose line goes: one box, naming what was cut.

#include "runtrevantfixture.h"

#include "kernel/link/protocol.h"
#include "views/runadcdatatab.h"

#include <QDir>
#include <QFileInfo>

#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace trevanttest;

namespace {

// One run page as the user drives it.
struct Page
{
    QMainWindow* widget = nullptr;
    bool adc = false;

    QAction* action(const char* name) const { return widget->findChild<QAction*>(QLatin1String(name)); }
    bool timersRunning() const
    {
        if (adc)
            return qobject_cast<RunAdcDataTab*>(widget)->isDisplayTimerActive();
        auto* tab = qobject_cast<RunTrevantTab*>(widget);
        return tab->isWritingStatusTimerActive() || tab->isRelativePositionTimerActive();
    }
};

void streamOn(SimDevice& dev, bool adc)
{
    if (adc)
        dev.setStream(CmdStartAdcData, sim::adcStream(100));
    else
        dev.setStream(startCommandOf(0), sim::formatStream(0, 100));
}

} // namespace

class TestRunPagesLostLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<P_Data>("P_Data"); }
    void lostLineEndsTheRunAndTheNextStartIsItsOwn_data();
    void lostLineEndsTheRunAndTheNextStartIsItsOwn();
    void stopPressedAsTheLineGoesShowsOneBox_data();
    void stopPressedAsTheLineGoesShowsOneBox();
    void builtInTestCutWithTheRunShowsOneBox();
};

void TestRunPagesLostLine::lostLineEndsTheRunAndTheNextStartIsItsOwn_data()
{
    QTest::addColumn<bool>("adc");
    QTest::addColumn<bool>("recording");
    QTest::newRow("visualization page, recording") << false << true;
    QTest::newRow("visualization page, not recording") << false << false;
    QTest::newRow("ADC-data page, recording") << true << true;
    QTest::newRow("ADC-data page, not recording") << true << false;
}

void TestRunPagesLostLine::lostLineEndsTheRunAndTheNextStartIsItsOwn()
{
    QFETCH(bool, adc);
    QFETCH(bool, recording);
    TabBench b(117, 0, 1, Memory{}, [](TPrmData& s) { s.recordEnabled = 1; });
    QVERIFY(b.tab);
    Page page{b.tab, adc};
    if (adc) {
        b.w->tabs()->showRunAdcDataTab();
        page.widget = qobject_cast<RunAdcDataTab*>(b.w->tabs()->pageOfKind(Tabs::RunAdcData));
        QVERIFY(page.widget);
    }
    // Both pages report as showInfo(bool, QString).
    QSignalSpy shown(page.widget, SIGNAL(showInfo(bool, QString)));
    QSignalSpy records(b.kernel(), adc ? qOverload<P_Data>(&PKernel::completeRunAdcData)
                                       : qOverload<P_Data>(&PKernel::completeRunTrevant));
    const QString dataDir = b.folder.path("data/");

    streamOn(b.dev, adc);
    page.action("actionStart")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 1; }, 10000));
    QVERIFY(shown.at(0).at(0).toBool());
    if (recording) {
        page.action("actionWrite")->trigger();
        QVERIFY(page.action("actionWrite")->isChecked());
    }
    const qsizetype atWrite = records.size();
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= atWrite + 30; }, 10000));
    const qsizetype boxesBefore = b.host->infos.size();

    // The lost line's number stays taken while the test looks at it: a pseudo-terminal made
    // meanwhile by a test running beside this one could otherwise get it and answer for it.
    const int heldNumber = ::open(QFile::encodeName(b.dev.portName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(heldNumber >= 0);
    b.dev.vanish();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 2; }, 5000));
    QCOMPARE(shown.at(1).at(0).toBool(), false);
    // The box the user sees: the connection was lost, and what the file kept.
    QCOMPARE(b.host->infos.size(), boxesBefore + 1);
    QString expected = QStringLiteral("Connection to the device was lost!");
    if (recording) {
        const QStringList files = QDir(dataDir).entryList({adc ? "*.dat" : "*.bin"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const qint64 size = QFileInfo(dataDir + files.first()).size();
        const qint64 kept = adc ? size / 22 : (size - 50) / outputFormat(0).binRecordSize;
        QVERIFY(kept >= 20);
        expected += QStringLiteral("\nRecords written to the file: %1.").arg(kept);
    }
    QCOMPARE(b.host->infos.last().text, expected);
    QCOMPARE(b.host->infos.last().success, false);

    // The run is over on the page: Write and its timers released, Start offered, the port shut.
    QVERIFY(!page.action("actionWrite")->isChecked());
    QVERIFY(!page.action("actionWrite")->isEnabled());
    QVERIFY(!page.action("actionStop")->isEnabled());
    QVERIFY(page.action("actionStart")->isEnabled());
    QVERIFY(!page.timersRunning());
    QVERIFY(!b.kernel()->serial()->isPortOpen());
    QVERIFY(b.mainAction("actionRunDevInfo")->isEnabled());
    QCOMPARE(int(b.current().running), 0);
    QCOMPARE(int(b.kernel()->workingParam()->image.recording), 0);
    // Nothing else comes of it later.
    QTest::qWait(300);
    QCOMPARE(shown.size(), 2);

    // Start with the device still gone: its own failure.
    page.action("actionStart")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 3; }, 15000));
    QCOMPARE(shown.at(2).at(0).toBool(), false);
    QCOMPARE(b.host->infos.last().text, adc ? QStringLiteral("Cannot start adc data!") : QStringLiteral("Cannot start TALVO!"));
    QVERIFY(page.action("actionStart")->isEnabled());
    ::close(heldNumber);

    // The device back (on the port it now has): Start streams again.
    SimDevice back;
    back.setBaudRate(115200);
    back.setParamMemory(Memory{}.bytes());
    streamOn(back, adc);
    setPortName(b.kernel()->workingParam()->image, back.portName());
    records.clear();
    page.action("actionStart")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 4; }, 10000));
    QVERIFY(shown.at(3).at(0).toBool());
    QCOMPARE(back.receivedCommands().mid(0, 4),
             (QList<quint8>{0xFE, 0x12, 0x0B, adc ? quint8(CmdStartAdcData) : startCommandOf(0)}));
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 30; }, 10000));
    QVERIFY(b.kernel()->serial()->isPortOpen());
    QVERIFY(page.action("actionStop")->isEnabled());
    QVERIFY(page.action("actionWrite")->isEnabled());
    QVERIFY(page.timersRunning());

    page.action("actionStop")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 5; }, 10000));
    QVERIFY(shown.at(4).at(0).toBool());
    QVERIFY(!b.kernel()->serial()->isPortOpen());
    QCOMPARE(b.host->infos.size(), boxesBefore + 2); // the lost line and the failed start
}

// The line goes and the user presses Stop before the program has taken the report of it (the
// serial worker has ended, its report still queued), or right after: one box, the lost line's,
// with the records the file kept; never "Cannot stop" beside it.
void TestRunPagesLostLine::stopPressedAsTheLineGoesShowsOneBox_data()
{
    QTest::addColumn<bool>("adc");
    QTest::addColumn<bool>("beforeTheReport");
    QTest::newRow("visualization page, before the report") << false << true;
    QTest::newRow("visualization page, as the line goes") << false << false;
    QTest::newRow("ADC-data page, before the report") << true << true;
}

void TestRunPagesLostLine::stopPressedAsTheLineGoesShowsOneBox()
{
    QFETCH(bool, adc);
    QFETCH(bool, beforeTheReport);
    TabBench b(117, 0, 1, Memory{}, [](TPrmData& s) { s.recordEnabled = 1; });
    QVERIFY(b.tab);
    Page page{b.tab, adc};
    if (adc) {
        b.w->tabs()->showRunAdcDataTab();
        page.widget = qobject_cast<RunAdcDataTab*>(b.w->tabs()->pageOfKind(Tabs::RunAdcData));
        QVERIFY(page.widget);
    }
    QSignalSpy shown(page.widget, SIGNAL(showInfo(bool, QString)));
    QSignalSpy records(b.kernel(), adc ? qOverload<P_Data>(&PKernel::completeRunAdcData)
                                       : qOverload<P_Data>(&PKernel::completeRunTrevant));
    streamOn(b.dev, adc);
    page.action("actionStart")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 1; }, 10000));
    QVERIFY(shown.at(0).at(0).toBool());
    page.action("actionWrite")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 30; }, 10000));
    const qsizetype boxesBefore = b.host->infos.size();

    const int heldNumber = ::open(QFile::encodeName(b.dev.portName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(heldNumber >= 0);
    b.dev.vanish();
    if (beforeTheReport) {
        // The worker finds the line dead and ends; no event is let through meanwhile.
        QElapsedTimer t;
        t.start();
        while (b.kernel()->serial()->isPortOpen() && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(!b.kernel()->serial()->isPortOpen());
    }
    page.action("actionStop")->trigger();
    if (beforeTheReport) {
        // The stop met the lost line: the line's box, with what the file kept.
        QVERIFY(QTest::qWaitFor([&] { return b.host->infos.size() > boxesBefore; }, 5000));
        QTest::qWait(500);
        QCOMPARE(b.host->infos.size(), boxesBefore + 1);
        const QString text = b.host->infos.last().text;
        QVERIFY2(text.startsWith(QStringLiteral("Connection to the device was lost!\nRecords written to the file: ")),
                 qPrintable(text));
    } else {
        // Whichever came first: a stop that went out before the worker found the line dead (a
        // stop as asked, its files whole, no box), or the lost line's box; never both, never
        // "Cannot stop".
        QVERIFY(QTest::qWaitFor([&] { return page.action("actionStart")->isEnabled(); }, 5000));
        QTest::qWait(500);
        QVERIFY(b.host->infos.size() <= boxesBefore + 1);
        if (b.host->infos.size() > boxesBefore)
            QVERIFY2(b.host->infos.last().text.startsWith(QStringLiteral("Connection to the device was lost!")),
                     qPrintable(b.host->infos.last().text));
    }
    QVERIFY(!page.action("actionWrite")->isChecked());
    QVERIFY(page.action("actionStart")->isEnabled());
    QVERIFY(!b.kernel()->serial()->isPortOpen());
    ::close(heldNumber);
}

// A built-in test asked during a recorded run, and the line goes as the device gets it: one box,
// the run's, which names the test it cut too.
void TestRunPagesLostLine::builtInTestCutWithTheRunShowsOneBox()
{
    TabBench b(117, 0, 1, Memory{}, [](TPrmData& s) { s.recordEnabled = 1; });
    QVERIFY(b.tab);
    QSignalSpy records(b.kernel(), qOverload<P_Data>(&PKernel::completeRunTrevant));
    streamOn(b.dev, false);
    QVERIFY(b.start());
    b.action("actionWrite")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 30; }, 10000));
    const qsizetype boxesBefore = b.host->infos.size();
    const int heldNumber = ::open(QFile::encodeName(b.dev.portName()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(heldNumber >= 0);
    b.dev.vanishOn(0x1A);
    QVERIFY(QMetaObject::invokeMethod(b.w.get(), "on_actionRunGetBit_triggered"));
    QVERIFY(QTest::qWaitFor([&] { return b.host->infos.size() > boxesBefore; }, 5000));
    QTest::qWait(500);
    QCOMPARE(b.host->infos.size(), boxesBefore + 1);
    const QString dataDir = b.folder.path("data/");
    const QStringList files = QDir(dataDir).entryList({"*.bin"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const qint64 kept = (QFileInfo(dataDir + files.first()).size() - 50) / outputFormat(0).binRecordSize;
    QCOMPARE(b.host->infos.last().text,
             QStringLiteral("Connection to the device was lost!\nRecords written to the file: %1.\n"
                            "The built-in test was cut off.").arg(kept));
    QVERIFY(b.kernel()->activeOperations().isEmpty());
    QVERIFY(b.mainAction("actionRunDevInfo")->isEnabled());
    ::close(heldNumber);
}

QTEST_MAIN(TestRunPagesLostLine)
#include "tst_runpages_lostline.moc"
