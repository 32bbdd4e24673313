// The automatic start at launch against the simulated device: a device that already streams at
// another rate is found and joined; a silent line leaves the commands usable and the stored
// rate as it was, silently.

#include "appfixture.h"

#include "app/mainwindow.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/link/pserial.h"
#include "kernel/pkernel.h"

#include "support/simdevice.h"
#include "support/simpacker.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QSignalSpy>

using namespace apptest;

namespace {

bool anyMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return QApplication::activeModalWidget() != nullptr;
}

P_Data currentRecord(MainWindow& w)
{
    QMutexLocker lock(w.kernel()->data()->mutex());
    return w.kernel()->data()->current;
}

QAction* action(MainWindow& w, const char* name)
{
    return w.findChild<QAction*>(QLatin1String(name));
}

} // namespace

class TestAutoStartAtLaunch : public QObject
{
    Q_OBJECT

private slots:
    void streamAtAnotherRateIsFoundAndJoined_data();
    void streamAtAnotherRateIsFoundAndJoined();
    void silentLineKeepsTheStoredRateWithoutABox();
    void withoutTheFlagNothingIsTried();
};

void TestAutoStartAtLaunch::streamAtAnotherRateIsFoundAndJoined_data()
{
    QTest::addColumn<bool>("visualizationPage");
    QTest::addColumn<bool>("realPage");
    QTest::newRow("the visualization tab takes the stream") << true << false;
    QTest::newRow("the program's visualization page takes it") << true << true;
    // Without a visualization page, the joined stream is let go and the commands return.
    QTest::newRow("no visualization page to take it") << false << false;
}

void TestAutoStartAtLaunch::streamAtAnotherRateIsFoundAndJoined()
{
    QFETCH(bool, visualizationPage);
    QFETCH(bool, realPage);

    SimDevice dev;
    dev.setBaudRate(9600);
    SimStream stream;
    stream.units = {sim::formatSample(12, 0), sim::formatSample(12, 1)};
    stream.rateHz = 50;
    dev.startStreaming(stream);

    ProgramFolder folder;
    folder.writeSettings([&dev](TPrmData& s) {
        setPortName(s, dev.portName());
        s.baudCode = 7;
        s.autoStartOnLaunch = 1;
    });
    MainWindow w(117);
    if (!visualizationPage)
        w.tabs()->setPageFactory([](int, MainWindow*) -> QWidget* { return nullptr; });
    else if (!realPage)
        w.tabs()->setPageFactory([](int kind, MainWindow* mw) -> QWidget* {
            return kind == Tabs::RunTrevant ? new QWidget(mw) : nullptr;
        });
    // The commands are held from the start.
    QVERIFY(!action(w, "actionRunTrevant")->isEnabled());
    QVERIFY(!action(w, "actionFileExit")->isEnabled());

    // The rate search takes about 6 s on an idle machine; a loaded two-core sanitizer run has
    // taken over 20 s.
    if (visualizationPage) {
        QTRY_VERIFY_WITH_TIMEOUT(w.tabs()->indexOfKind(Tabs::RunTrevant) >= 0, 60000);
        QCOMPARE(w.tabs()->currentKind(), int(Tabs::RunTrevant));
        QCOMPARE(int(w.kernel()->workingParam()->image.baudCode), 2); // 9600 bit/s
        QCOMPARE(int(w.kernel()->workingParam()->image.OutputDataFormat), 12);
        const P_Data cur = currentRecord(w);
        QCOMPARE(int(cur.running), 1);
        QCOMPARE(int(cur.autoStarted), 1);
        QVERIFY(w.kernel()->serial()->isPortOpen());
        // The tab holds the commands while it runs the stream.
        QVERIFY(!action(w, "actionRunTrevant")->isEnabled());
        if (realPage) {
            QWidget* page = w.tabs()->pageOfKind(Tabs::RunTrevant);
            auto* stop = page->findChild<QAction*>(QLatin1String("actionStop"));
            auto* start = page->findChild<QAction*>(QLatin1String("actionStart"));
            QVERIFY(stop && stop->isEnabled() && !start->isEnabled());
        }
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(action(w, "actionRunTrevant")->isEnabled(), 60000);
        QCOMPARE(int(w.kernel()->workingParam()->image.baudCode), 2);
        QVERIFY(!w.kernel()->serial()->isPortOpen());
        QCOMPARE(int(currentRecord(w).running), 0);
        QCOMPARE(w.tabs()->count(), 0);
    }
    QVERIFY(dev.receivedCommands().isEmpty()); // joined without a start command
    QVERIFY(!anyMessageBox());
}

void TestAutoStartAtLaunch::silentLineKeepsTheStoredRateWithoutABox()
{
    SimDevice dev;
    dev.setSilent(true);
    ProgramFolder folder;
    folder.writeSettings([&dev](TPrmData& s) {
        setPortName(s, dev.portName());
        s.baudCode = 5;
        s.autoStartOnLaunch = 1;
    });
    {
        MainWindow w(96);
        QSignalSpy check(w.kernel(), &PKernel::completeAutoStartBaudRateCheck);
        QVERIFY(!action(w, "actionOptionsDevices")->isEnabled());
        // Every rate is tried for 2 s: a bounded wait of well over ten tries.
        QVERIFY(check.wait(40000));
        QVERIFY(!check.at(0).at(0).toBool());
        // No rate was found: the code stays the user's, not one of the rates tried.
        QCOMPARE(int(w.kernel()->workingParam()->image.baudCode), 5);
        QVERIFY(action(w, "actionOptionsDevices")->isEnabled());
        QVERIFY(action(w, "actionFileExit")->isEnabled());
        QVERIFY(!anyMessageBox());
        QCOMPARE(w.tabs()->count(), 0);
        QVERIFY(!w.kernel()->serial()->isPortOpen());
    }
    QCOMPARE(int(folder.readSettings().baudCode), 5);
    QCOMPARE(int(folder.readSettings().autoStartOnLaunch), 1);
}

void TestAutoStartAtLaunch::withoutTheFlagNothingIsTried()
{
    SimDevice dev;
    ProgramFolder folder;
    folder.writeSettings([&dev](TPrmData& s) {
        setPortName(s, dev.portName());
        s.baudCode = 7;
    });
    MainWindow w(117);
    QVERIFY(action(w, "actionRunTrevant")->isEnabled());
    QSignalSpy check(w.kernel(), &PKernel::completeAutoStartBaudRateCheck);
    QVERIFY(!check.wait(500));
    QVERIFY(!w.kernel()->serial()->isPortOpen());
    QVERIFY(dev.receivedBytes().isEmpty());
}

QTEST_MAIN(TestAutoStartAtLaunch)
#include "tst_app_autostart.moc"
