// The main window's plug-in commands: which library each loads, the settings of the working set
// it hands over, in which order, what it skips, and that a library stays loaded.

#include "app/mainwindow.h"
#include "app/programfolder.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "tests/app/appfixture.h"
#include "tests/support/simdevice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLibrary>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>

using apptest::ProgramFolder;

namespace {

// Call it before the MainWindow is built, since the window's plug-in entries depend on the file
// being there. The old file is removed first because QFile::copy does not overwrite. A failing
// QVERIFY returns from this helper only; the calling test carries on, already marked as failed.
void install(const ProgramFolder& folder, const QString& builtFile, const QString& name)
{
    QDir(folder.dir.path()).mkpath("plugins");
    QFile::remove(pluginFilePath(name));
    QVERIFY(QFile::copy(builtFile, pluginFilePath(name)));
}

// The log of the stand-in library `name` (already loaded by the command).
QString stubLog(const QString& name)
{
    // QLibrary objects for the same file share one loaded library, so this reads the log of the
    // instance the command called. The destructor does not unload it.
    QLibrary lib(pluginFilePath(name));
    auto log = reinterpret_cast<const char* (*)()>(lib.resolve("StubLog"));
    return log ? QString::fromLocal8Bit(log()) : QStringLiteral("(not loaded)");
}

// resolve() loads the library when it is not loaded yet, so this also works before the first
// command. Called right before a trigger, it leaves only that command's calls in the log.
void stubReset(const QString& name)
{
    QLibrary lib(pluginFilePath(name));
    if (auto reset = reinterpret_cast<void (*)()>(lib.resolve("StubReset")))
        reset();
}

// Gives -1 when the function cannot be resolved, which no real count can be mistaken for.
int stubLoads(const QString& name)
{
    QLibrary lib(pluginFilePath(name));
    auto loads = reinterpret_cast<int (*)()>(lib.resolve("StubLoads"));
    return loads ? loads() : -1;
}

// Returns a reference into the kernel's working set, not a copy: what a test writes here is what
// the next command reads. It must not be used after the window is gone.
TPrmData& working(MainWindow& w)
{
    return w.kernel()->workingParam()->image;
}

// trigger() calls directly connected handlers before it returns, so the log can be read on the
// next line. A disabled action would ignore it, and the log would stay empty.
void trigger(MainWindow& w, const char* action)
{
    QAction* a = w.findChild<QAction*>(QLatin1String(action));
    QVERIFY(a);
    a->trigger();
}

// The logs show these values with six significant digits: 2015.084 appears as 2015.08 and 120.0 as
// 120. Baud code 0 appears as 115200. A value changed here has to be changed in the expected logs
// too.
void setSite(TPrmData& image)
{
    apptest::setPortName(image, "COM3");
    image.baudCode = 0;
    image.Params.Latitude = 50.45f;
    image.Params.Longitude = 30.52f;
    image.Params.Altitude = 120.0f;
    image.Params.Mdec_date = 2015.084f;
}

} // namespace

class TestMainWindowPlugins : public QObject
{
    Q_OBJECT
private slots:
    // Of the types listed, only 117 reaches the Embedded library as it is; the other rows all
    // expect 222.
    void embeddedGetsItsSettingsInOrder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("handed");
        QTest::newRow("96") << 96 << 222;
        QTest::newRow("60") << 60 << 222;
        QTest::newRow("215") << 215 << 222;
        QTest::newRow("226") << 226 << 222;
        QTest::newRow("222") << 222 << 222;
        QTest::newRow("117") << 117 << 117;
    }
    void embeddedGetsItsSettingsInOrder()
    {
        QFETCH(int, type);
        QFETCH(int, handed);
        ProgramFolder folder;
        install(folder, STUB_EMBEDDED, "Embedded");
        MainWindow w(117);
        // The window is built with 117 and the image then gets the row's type, so a command that
        // used the constructor's value would hand over 117 and fail the other rows.
        working(w).ProgramType = quint8(type);
        setSite(working(w));
        stubReset("Embedded");
        trigger(w, "actionPluginsEmbedded");
        // The whole log is compared as one text, so a missing, additional or reordered call fails.
        // The accumulation time of 10 is not set by this test.
        QCOMPARE(stubLog("Embedded"), QStringLiteral("SetProgramType %1\n"
                                                     "SetSerialName COM3\n"
                                                     "SetSerialBaudRate 115200\n"
                                                     "SetAccumulationTime 10\n"
                                                     "SetLatitude 50.45\n"
                                                     "SetLongitude 30.52\n"
                                                     "SetAltitude 120\n"
                                                     "SetMdecDate 2015.08\n"
                                                     "Exec\n")
                                          .arg(handed));
        QVERIFY(w.findChild<QAction*>("actionParamRead")->isEnabled());
    }

    void accuracyAnglesGetsTheProgramTypeUnchanged()
    {
        ProgramFolder folder;
        install(folder, STUB_ACCURACY, "Accuracy");
        MainWindow w(117);
        // 96 is a type the Embedded command turns into 222, so this shows that the Accuracy
        // command does no such mapping.
        working(w).ProgramType = 96;
        stubReset("Accuracy");
        trigger(w, "actionPluginsAccuracyAngles");
        QCOMPARE(stubLog("Accuracy"), QStringLiteral("SetProgramType 96\nExecAngles\n"));
    }

    // The port name is read within its 20 bytes, also when no zero ends it; the baud code
    // becomes bits per second.
    void accuracyTimerGetsPortAndRate_data()
    {
        QTest::addColumn<QByteArray>("portBytes");
        QTest::addColumn<int>("baudCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("COM3 and zeros, code 0") << QByteArray("COM3") << 0 << "COM3";
        // Fills the field to its last byte. Reading one byte too far would give
        // "ABCDEFGHIJKLMNOPQRSTZ", with the Z the test puts behind the name.
        QTest::newRow("20 bytes without a zero") << QByteArray("ABCDEFGHIJKLMNOPQRST") << 7 << "ABCDEFGHIJKLMNOPQRST";
        QTest::newRow("code beyond the table") << QByteArray("ttyUSB0") << 11 << "ttyUSB0";
        QTest::newRow("code 1") << QByteArray("ttyS0") << 1 << "ttyS0";
    }
    void accuracyTimerGetsPortAndRate()
    {
        QFETCH(QByteArray, portBytes);
        QFETCH(int, baudCode);
        QFETCH(QString, name);
        ProgramFolder folder;
        install(folder, STUB_ACCURACY, "Accuracy");
        MainWindow w(117);
        TPrmData& image = working(w);
        // Cleared first, so that a shorter name is followed by zeros and not by the rest of an
        // earlier one. The copy is unchecked: a row's bytes must fit into portName.
        std::memset(image.portName, 0, sizeof image.portName);
        std::memcpy(image.portName, portBytes.constData(), std::size_t(portBytes.size()));
        image.baudCode = quint8(baudCode);
        // The byte after the name is not part of it.
        image.unused2226[0] = 'Z';
        stubReset("Accuracy");
        trigger(w, "actionPluginsAccuracyTimer");
        // The expected rate comes from PParam::baudRateFromCode itself, so this pins that the
        // command uses that conversion, not which rate a code stands for.
        QCOMPARE(stubLog("Accuracy"), QStringLiteral("SetSerialName %1\nSetSerialBaudRate %2\nExecTimer\n")
                                          .arg(name)
                                          .arg(PParam::baudRateFromCode(baudCode)));
    }

    void missingExportIsSkippedAndExecStillRuns()
    {
        ProgramFolder folder;
        install(folder, STUB_EMBEDDED_PARTIAL, "Embedded");
        MainWindow w(117);
        working(w).ProgramType = 117;
        setSite(working(w));
        stubReset("Embedded");
        trigger(w, "actionPluginsEmbedded");
        const QString log = stubLog("Embedded");
        QVERIFY(!log.contains("SetAccumulationTime"));
        QVERIFY(log.startsWith("SetProgramType 117\nSetSerialName COM3\nSetSerialBaudRate 115200\nSetLatitude"));
        QVERIFY(log.endsWith("SetMdecDate 2015.08\nExec\n"));
    }

    void twoRunsLoadTheLibraryOnce()
    {
        ProgramFolder folder;
        install(folder, STUB_ACCURACY, "Accuracy");
        MainWindow w(117);
        stubReset("Accuracy");
        trigger(w, "actionPluginsAccuracyAngles");
        trigger(w, "actionPluginsAccuracyAngles");
        QCOMPARE(stubLog("Accuracy").count("ExecAngles"), 2);
        // One load even though stubReset had the library loaded before the first command, and both
        // runs appear in one log because the library was not unloaded between them.
        QCOMPARE(stubLoads("Accuracy"), 1);
    }

    void missingLibraryOnlyDisablesAndEnablesTheActions()
    {
        ProgramFolder folder;
        // Nothing is installed here, so both commands find no library. They still have to return
        // and enable the actions again.
        MainWindow w(117);
        trigger(w, "actionPluginsLumetra");
        trigger(w, "actionPluginsCalibrationOnRotateTable");
        QVERIFY(w.findChild<QAction*>("actionParamRead")->isEnabled());
    }

    // The built library: its entries show only when its file is there; its windows run inside
    // the commands, with the main window's actions disabled meanwhile.
    void builtTimerPluginRunsFromTheMenu()
    {
        ProgramFolder folder;
        {
            // The first window lives only in this block and sees the folder without the library.
            // The second is built after the install and has to show the entry.
            MainWindow w(117);
            QVERIFY(!w.findChild<QAction*>("actionPluginsAccuracyAngles")->isVisible());
            QVERIFY(!w.findChild<QAction*>("actionPluginsEmbedded")->isVisible());
        }
        install(folder, ACCURACY_PLUGIN_FILE, "Accuracy");
        SimDevice dev;
        MainWindow w(117);
        w.show();
        QVERIFY(w.findChild<QAction*>("actionPluginsAccuracyAngles")->isVisible());
        apptest::setPortName(working(w), dev.portName());
        QString port;
        bool disabledMeanwhile = false;
        // trigger() does not return while the plug-in's window is open, so a timer running in that
        // window's event loop has to inspect and close it. It must be started before the trigger.
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Until the window is up and visible there is nothing to read; the next tick, 20 ms
            // later, tries again.
            if (!d || !d->isVisible())
                return;
            poll->stop();
            port = d->findChild<QComboBox*>("cbCOMPort")->currentText();
            // Has to be read before close(): once the command returns, the actions are enabled
            // again. Closing the window is also what lets trigger() return.
            disabledMeanwhile = !w.findChild<QAction*>("actionParamRead")->isEnabled();
            d->close();
        });
        poll->start();
        trigger(w, "actionPluginsAccuracyTimer");
        // The handler captures this test's locals by reference, and the timer's parent outlives
        // them, so it is deleted here rather than left to the parent.
        delete poll;
        QCOMPARE(port, dev.portName());
        QVERIFY(disabledMeanwhile);
        QVERIFY(w.findChild<QAction*>("actionParamRead")->isEnabled());
        // The angle window runs the same way.
        QString title;
        // Cleared so that the result of the timer window cannot satisfy the check for the angle
        // window.
        disabledMeanwhile = false;
        poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            poll->stop();
            title = d->windowTitle();
            disabledMeanwhile = !w.findChild<QAction*>("actionParamRead")->isEnabled();
            d->close();
        });
        poll->start();
        trigger(w, "actionPluginsAccuracyAngles");
        delete poll;
        QCOMPARE(title, QStringLiteral("Angles accuracy"));
        QVERIFY(disabledMeanwhile);
        QVERIFY(w.findChild<QAction*>("actionParamRead")->isEnabled());
    }
};

QTEST_MAIN(TestMainWindowPlugins)
#include "tst_mainwindowplugins.moc"
