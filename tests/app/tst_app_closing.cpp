// Closing the program through its entry point and its real event loop: the main window's close
// ends the program during a live run and during the automatic start, with the run stopped, its
// files whole, the settings written and the stored baud-rate code the user's.

#include "appfixture.h"

#include "app/kalveroapp.h"
#include "app/mainwindow.h"
#include "app/programtypeselector.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "views/runtrevanttab.h"

#include "support/recordingdialoghost.h"
#include "support/simdevice.h"
#include "support/simpacker.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <memory>

using namespace apptest;

namespace {

// What runKalvero returns when the program did not end by itself.
constexpr int HungExitCode = 99;
// Well above what a loaded sanitizer build needs to start, stream and close.
constexpr int ProgramTimeLimitMs = 60000;

// Drives the program from inside its event loop: OK in the program-type dialog, then `step`
// every 20 ms with the main window until it returns true (it has closed the window). A program
// still running after the time limit is ended with HungExitCode.
struct ProgramDriver : QObject
{
    std::function<bool(MainWindow*)> step;
    bool done = false;

    void arm()
    {
        QTimer::singleShot(ProgramTimeLimitMs, this, [] { QCoreApplication::exit(HungExitCode); });
        QTimer::singleShot(0, this, [this] { poll(); });
    }

    void poll()
    {
        if (auto* selector = qobject_cast<ProgramTypeSelector*>(QApplication::activeModalWidget())) {
            if (selector->isVisible())
                selector->accept();
        } else if (MainWindow* w = mainWindow()) {
            done = step(w);
        }
        if (!done)
            QTimer::singleShot(20, this, [this] { poll(); });
    }

    static MainWindow* mainWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<MainWindow*>(w); main && main->isVisible())
                return main;
        }
        return nullptr;
    }
};

QStringList sessionFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.bin")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The device's parameter memory: its serial number and an output rate of 100 Hz.
QByteArray deviceMemory()
{
    QByteArray m(2048, '\0');
    m.replace(2040, 8, QByteArray("SIM00042"));
    qToLittleEndian<quint16>(100, m.data() + 18);
    return m;
}

} // namespace

class TestClosing : public QObject
{
    Q_OBJECT

private slots:
    void closingDuringALiveRunEndsTheProgram();
    void closingDuringTheAutomaticStartKeepsTheStoredRate();
};

void TestClosing::closingDuringALiveRunEndsTheProgram()
{
    constexpr quint8 format = 12;
    constexpr int recordBytes = 94;   // a format-12 sample in a ".bin" file
    constexpr int alignmentBytes = 50;

    SimDevice dev;
    dev.setParamMemory(deviceMemory());
    dev.setStream(startCommandOf(format), sim::formatStream(format, 100));
    ProgramFolder folder;
    folder.writeSettings([&dev](TPrmData& s) {
        setPortName(s, dev.portName());
        s.baudCode = 7;
        s.OutputDataFormat = format;
        s.recordEnabled = 1;
        s.windowSize[0] = 900;
        s.windowSize[1] = 550;
    });

    std::unique_ptr<RecordingDialogHost> host;
    RunTrevantTab* tab = nullptr;
    QString stage = QStringLiteral("no main window");
    bool writing = false;
    bool exitEnabled = true;
    quint32 recordedAtClose = 0;
    ProgramDriver driver;
    driver.step = [&](MainWindow* w) {
        if (!host) {
            stage = QStringLiteral("starting");
            host = std::make_unique<RecordingDialogHost>(w->kernel());
            w->setDialogResponder(host.get());
            w->resize(1111, 777);
            w->tabs()->showRunTrevantTab();
            tab = qobject_cast<RunTrevantTab*>(w->tabs()->pageOfKind(Tabs::RunTrevant));
            if (!tab)
                return w->close();
            tab->on_actionStart_triggered();
            return false;
        }
        const P_Data cur = w->kernel()->data()->currentRecord();
        if (!writing) {
            // Write is enabled once the start has completed.
            QAction* write = tab->findChild<QAction*>(QStringLiteral("actionWrite"));
            if (cur.running && write->isEnabled()) {
                stage = QStringLiteral("recording");
                write->trigger();
                writing = write->isChecked();
            }
            return false;
        }
        if (cur.recordCount < 30)
            return false;
        stage = QStringLiteral("closed");
        // The title-bar close, in the middle of the stream: Exit is disabled during a run.
        exitEnabled = w->findChild<QAction*>(QStringLiteral("actionFileExit"))->isEnabled();
        recordedAtClose = cur.recordCount;
        return w->close();
    };
    driver.arm();
    const int exitCode = runKalvero(*qApp);
    const QStringList infos = [&host] {
        QStringList texts;
        for (const RecordingDialogHost::Info& i : host ? host->infos : QList<RecordingDialogHost::Info>())
            texts << i.text;
        return texts;
    }();
    host.reset();

    QVERIFY2(exitCode == 0, qPrintable(QStringLiteral("exit code %1 after \"%2\"; messages: %3")
                                           .arg(exitCode)
                                           .arg(stage, infos.join(QStringLiteral(" | ")))));
    QVERIFY(tab);
    QVERIFY(recordedAtClose >= 30);
    QVERIFY(!exitEnabled);
    // The run was stopped: a second stop command (the first one began the start) is the last
    // thing the device heard.
    QVERIFY(QTest::qWaitFor(
        [&dev] {
            const QList<quint8> commands = dev.receivedCommands();
            return commands.count(0xFE) == 2 && commands.last() == 0xFE;
        },
        5000));
    // The session file holds the alignment record and whole samples, at least those recorded
    // before the close.
    const QStringList sessions = sessionFiles(folder.path(QStringLiteral("data")));
    QCOMPARE(sessions.size(), 1);
    const qint64 size = QFileInfo(sessions.first()).size();
    QCOMPARE((size - alignmentBytes) % recordBytes, qint64(0));
    QVERIFY((size - alignmentBytes) / recordBytes >= recordedAtClose);
    // The settings were written on the way out, with the window's last size.
    QCOMPARE(folder.settingsSize(), qint64(3072));
    const TPrmData saved = folder.readSettings();
    QCOMPARE(int(saved.windowSize[0]), 1111);
    QCOMPARE(int(saved.windowSize[1]), 777);
    QCOMPARE(int(saved.OutputDataFormat), int(format));
}

// Against a silent device the automatic start tries rate after rate; a close in the middle of
// that search ends the program and stores the code the user had, not the rate being tried.
void TestClosing::closingDuringTheAutomaticStartKeepsTheStoredRate()
{
    SimDevice dev;
    dev.setSilent(true);
    ProgramFolder folder;
    folder.writeSettings([&dev](TPrmData& s) {
        setPortName(s, dev.portName());
        s.baudCode = 5; // 19200 bit/s
        s.autoStartOnLaunch = 1;
    });

    int codeAtClose = -1;
    ProgramDriver driver;
    driver.step = [&](MainWindow* w) {
        // The search has moved on from the stored rate.
        if (dev.heldRates().size() < 2)
            return false;
        codeAtClose = w->kernel()->workingParam()->image.baudCode;
        return w->close();
    };
    driver.arm();
    const int exitCode = runKalvero(*qApp);

    QCOMPARE(exitCode, 0);
    QVERIFY(codeAtClose >= 0);
    QVERIFY(codeAtClose != 5);
    QCOMPARE(folder.settingsSize(), qint64(3072));
    QCOMPARE(int(folder.readSettings().baudCode), 5);
    QCOMPARE(int(folder.readSettings().autoStartOnLaunch), 1);
}

QTEST_MAIN(TestClosing)
#include "tst_app_closing.moc"
