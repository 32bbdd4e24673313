// The kernel frame: reply time-outs, opening the port, settings flags, session names, debug log,
// target angles, one-way commands on a closed port, destruction while the device streams.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "magcal/pmagfieldclb.h"
#include "kernel/pfilenames.h"
#include "kernel/programfolder.h"
#include "params/pparam.h"

#include "support/simdevice.h"
#include "support/simpacker.h"
#include "support/quitcatcher.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// Puts the name into the working or device set as Latin-1. The field is zeroed first, so a short
// name leaves no tail of a longer one, and the name is cut to the field size, so the copy cannot
// run past it. A name that fills the field has no closing zero. Call it before openPort(), which
// takes the port from the working set.
void setPortName(PParam* set, const QString& name)
{
    std::memset(set->image.portName, 0, sizeof set->image.portName);
    const QByteArray bytes = name.toLatin1().left(int(sizeof set->image.portName));
    std::memcpy(set->image.portName, bytes.constData(), size_t(bytes.size()));
}

// The parts are joined without a separator, which works because applicationDataDir() ends in a
// slash; sessionNames() checks that. The path is built again on each call and so follows the
// folder override.
QString debugLogPath() { return applicationDataDir() + QStringLiteral("debug.log"); }

// A file that cannot be opened gives the same empty string as an empty file, so tests that mean
// "no log at all" ask QFile::exists() instead.
QString readDebugLog()
{
    QFile f(debugLogPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

// Takes a copy of the record while the mutex is held. The return value is built before the locker
// is destroyed, so the caller can read its copy without any lock.
P_Data currentRecord(PKernel& k)
{
    QMutexLocker lock(k.data()->mutex());
    return k.data()->current;
}

} // namespace

// Qt Test calls initTestCase() once, then init() before each test function and each data row.
// Kernels are made inside the tests, so settings do not carry over from one to the next; what the
// tests share is the program folder and the debug log in it.
class TestKernelFrame : public QObject
{
    Q_OBJECT

    // A program folder of its own: other tests running beside this one write their debug log
    // into the shared build folder.
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so none of them runs without a
        // folder of its own.
        QVERIFY(m_folder.isValid());
        overrideProgramFolder(m_folder.path());
    }
    // The log tests compare the whole text of the file, so lines left by an earlier test would
    // break them. Removing a file that is not there merely returns false, which is ignored.
    void init() { QFile::remove(debugLogPath()); }
    void cleanupTestCase() { overrideProgramFolder(QString()); }

    // The rows stand on both sides of the two limits: 9599 still gives 7000 ms and 9600 gives
    // 4000, 115199 still gives 4000 and 115200 gives 2000. A comparison that is off by one fails
    // here.
    void replyTimeoutFollowsTheBaudRate_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("reply");
        QTest::newRow("4800") << 4800 << 7000;
        QTest::newRow("9599") << 9599 << 7000;
        QTest::newRow("9600") << 9600 << 4000;
        QTest::newRow("57600") << 57600 << 4000;
        QTest::newRow("115199") << 115199 << 4000;
        QTest::newRow("115200") << 115200 << 2000;
        QTest::newRow("921600") << 921600 << 2000;
    }
    void replyTimeoutFollowsTheBaudRate()
    {
        QFETCH(int, baud);
        QFETCH(int, reply);
        PReplyTimeouts t;
        // A fresh object starts with 2000 and 3000 ms. The rate then moves the reply time-out
        // alone; the time-out for a baud change must be 3000 both before and after.
        QCOMPARE(t.replyTimeout(), 2000);
        QCOMPARE(t.baudChangeTimeout(), 3000);
        t.setByBaudRate(baud);
        QCOMPARE(t.replyTimeout(), reply);
        QCOMPARE(t.baudChangeTimeout(), 3000);
    }

    void constructionSetsTheLineAndAnIdleLink()
    {
        PKernel k;
        const P_SerialSettings s = k.serial()->settings();
        QCOMPARE(s.baudRate, 115200);
        QCOMPARE(s.dataBits, 8);
        QCOMPARE(s.parity, 0);
        QCOMPARE(s.stopBits, 1);
        QCOMPARE(s.flowControl, 0);
        QCOMPARE(k.replyTimeouts().replyTimeout(), 2000);
        QVERIFY(k.magFieldClb() != nullptr);
        QCOMPARE(k.magFieldClb()->kernel(), &k);
        // As a child object the calibration is deleted by the kernel's destructor, so nobody else
        // may delete it.
        QCOMPARE(k.magFieldClb()->parent(), &k);
        // The two sets must be separate objects, as many operations write one and must leave the
        // other as it was.
        QVERIFY(k.workingParam() != k.deviceParam());
        QVERIFY(k.activeOperations().isEmpty());
        // A type can be found by name only after it is registered, so this shows that P_Data is
        // known once a kernel exists.
        QVERIFY(QMetaType::fromName("P_Data").isValid());
    }

    // The codes are keys and do not rise with the rate: code 0 is 115200, while code 1 is 4800.
    // The reply times are those of the baud rate rows above.
    void openPortAtTheWorkingSetsRate_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("reply");
        QTest::newRow("code 1: 4800") << 1 << 4800 << 7000;
        QTest::newRow("code 2: 9600") << 2 << 9600 << 4000;
        QTest::newRow("code 6: 57600") << 6 << 57600 << 4000;
        QTest::newRow("code 0: 115200") << 0 << 115200 << 2000;
        QTest::newRow("code 10: 921600") << 10 << 921600 << 2000;
    }
    // The device gets its rate, and the working set its port name and code, before openPort(),
    // which reads both settings from that set and then sets the time-outs by the rate.
    void openPortAtTheWorkingSetsRate()
    {
        QFETCH(int, code);
        QFETCH(int, baud);
        QFETCH(int, reply);
        SimDevice dev;
        dev.setBaudRate(baud);
        PKernel k;
        setPortName(k.workingParam(), dev.portName());
        k.workingParam()->image.baudCode = quint8(code);
        QVERIFY(k.openPort());
        QCOMPARE(k.serial()->settings().baudRate, baud);
        QCOMPARE(k.replyTimeouts().replyTimeout(), reply);
        QCOMPARE(k.replyTimeouts().baudChangeTimeout(), 3000);
        // The device sees the new line rate in its own time, so the comparison is repeated until
        // it holds or QTRY gives up.
        QTRY_COMPARE(dev.lineBaudRate(), baud);
        k.closePort();
        QVERIFY(!k.serial()->isRunning());
    }

    // The window's close stops a run and closes the port on its way out: nothing there may run
    // other events, or drop the quit the application has posted. The stop command still leaves.
    void closingThePortRunsNoEventsAndLeavesAPostedQuit()
    {
        SimDevice dev;
        PKernel k;
        setPortName(k.workingParam(), dev.portName());
        QuitCatcher quits;
        QuitCatcher::post();
        QVERIFY(k.openPort()); // its own waits hand the quit on rather than drop it
        // deliver() returns a running total: 1 here and 2 after the second quit below.
        QCOMPARE(quits.deliver(), 1);

        QuitCatcher::post();
        bool timerRan = false;
        // A zero timer fires on the next pass of the event loop. If the flag is still false after
        // runStop() and closePort(), neither of them let the kernel's events run.
        QTimer::singleShot(0, &k, [&timerRan] { timerRan = true; });
        k.runStop();
        k.closePort();
        QVERIFY(!timerRan);
        QVERIFY(!k.serial()->isRunning());
        QCOMPARE(quits.deliver(), 2);
        // closePort() can return before the device has read the stop command, hence the wait
        // before the list is compared.
        QVERIFY(dev.waitForCommands(1, 2000));
        QCOMPARE(dev.receivedCommands(), QList<quint8>{0xFE});
    }

    // The rate's time-outs are taken over only when the port opens: code 1 would give 7000 ms, but
    // the initial 2000 stays. The failure must take at least 600 ms and less than 6000, so
    // openPort() neither gives up at once nor blocks for long.
    void openPortThatCannotOpenKeepsTheTimeouts()
    {
        PKernel k;
        setPortName(k.workingParam(), QStringLiteral("/dev/kalvero-no-such-port"));
        k.workingParam()->image.baudCode = 1; // 4800 would give 7000 ms
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!k.openPort());
        QVERIFY(clock.elapsed() >= 3 * 200);
        QVERIFY(clock.elapsed() < 3 * 2000);
        QCOMPARE(k.replyTimeouts().replyTimeout(), 2000);
        QVERIFY(!k.serial()->isRunning());
    }

    // Each setter writes the flag into the working and the device set, so the two agree without a
    // parameter read or load. With flags of 0 or 1, a sum of 0 means that both copies are off.
    void settingsFlagsGoIntoBothSets()
    {
        PKernel k;
        PParam* w = k.workingParam();
        PParam* d = k.deviceParam();
        QVERIFY(k.setRecordEnabled(true));
        QVERIFY(k.setRecording(true));
        QVERIFY(k.setSessionSubfolder(true));
        QCOMPARE(int(w->image.recordEnabled), 1);
        QCOMPARE(int(d->image.recordEnabled), 1);
        QCOMPARE(int(w->image.recording), 1);
        QCOMPARE(int(d->image.recording), 1);
        QCOMPARE(int(w->image.sessionSubfolder), 1);
        QCOMPARE(int(d->image.sessionSubfolder), 1);
        k.setRecording(false);
        k.setRecordEnabled(false);
        k.setSessionSubfolder(false);
        QCOMPARE(int(w->image.recording) + int(d->image.recording), 0);
        QCOMPARE(int(w->image.recordEnabled) + int(d->image.recordEnabled), 0);
        QCOMPARE(int(w->image.sessionSubfolder) + int(d->image.sessionSubfolder), 0);
    }

    // A line is written only while both debugLog and recordEnabled are on. The first
    // setDebugLog(true) therefore sets its flag in both sets but makes no file. After recording is
    // enabled the same call writes "log+", although the flag was already 1.
    void debugLogIsWrittenOnlyWithRecordEnabled()
    {
        PKernel k;
        QVERIFY(k.setDebugLog(true));
        QCOMPARE(int(k.workingParam()->image.debugLog), 1);
        QCOMPARE(int(k.deviceParam()->image.debugLog), 1);
        QVERIFY(!QFile::exists(debugLogPath()));

        k.setRecordEnabled(true);
        k.setDebugLog(true);
        k.setDebugLog(false); // "log-" is written while the log is still on
        QCOMPARE(int(k.workingParam()->image.debugLog), 0);
        QCOMPARE(int(k.deviceParam()->image.debugLog), 0);
        k.writeDebugLog(QStringLiteral("not written"));
        QCOMPARE(readDebugLog(), QStringLiteral("log+\nlog-\n"));

        // Switching the log on again appends to the file and does not start it afresh. runStop()
        // leaves its "rs" line even though the port is closed.
        k.setDebugLog(true);
        k.runStop(); // "rs"
        QCOMPARE(readDebugLog(), QStringLiteral("log+\nlog-\nlog+\nrs\n"));
        k.removeDebugLog();
        QVERIFY(!QFile::exists(debugLogPath()));
    }

    void destructionWritesItsTraceLine()
    {
        {
            // The inner block destroys the kernel before the file is read, as the "kd" line comes
            // from its destructor.
            PKernel k;
            k.setRecordEnabled(true);
            k.setDebugLog(true);
        }
        QCOMPARE(readDebugLog(), QStringLiteral("log+\nkd\n\n"));
    }

    void sessionNames_data()
    {
        QTest::addColumn<bool>("subfolder");
        QTest::newRow("data folder") << false;
        QTest::newRow("session subfolder") << true;
    }
    void sessionNames()
    {
        QFETCH(bool, subfolder);
        PKernel k;
        k.setSessionSubfolder(subfolder);
        k.newSessionNames();
        const QString stamp = k.data()->sessionStamp();
        // The stamp starts with a dash, as in "-2024-01-31-14-25-01", so it can be added straight
        // to "data" to name the session folder.
        QVERIFY2(QRegularExpression(QStringLiteral("^-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$"))
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        // With the subfolder on, the session folder lies inside the data folder, as in
        // ".../data/data-2024-01-31-14-25-01/". With it off, the data folder itself is used,
        // though the stamp is still made.
        const QString expected = subfolder ? applicationDataDir() + QStringLiteral("data") + stamp + QLatin1Char('/')
                                           : applicationDataDir();
        QCOMPARE(k.data()->dataDir(), expected);
        QVERIFY(applicationDataDir().endsWith(QStringLiteral("/data/")));

        // Clearing goes back to the plain data folder even while the subfolder flag is on; the
        // flag matters again at the next newSessionNames().
        k.clearSessionNames();
        QCOMPARE(k.data()->sessionStamp(), QString());
        QCOMPARE(k.data()->dataDir(), applicationDataDir());
    }

    // NaN stands for "not given" and leaves the stored angle alone; 1000.0 is what reset() leaves
    // in an angle that was never set. A call with three NaNs does not count as a new target, so
    // targetAge stays 0, and the first given angle makes it 1.
    void targetAnglesChangeOnlyWhatIsGiven()
    {
        PKernel k;
        k.data()->reset();
        k.setTargetAngles(qQNaN(), qQNaN(), qQNaN());
        P_Data r = currentRecord(k);
        QCOMPARE(r.targetAge, 0u);
        QCOMPARE(r.targetHeading, 1000.0);
        QCOMPARE(r.targetPitch, 1000.0);
        QCOMPARE(r.targetRoll, 1000.0);

        k.setTargetAngles(qQNaN(), 5.0, qQNaN());
        r = currentRecord(k);
        QCOMPARE(r.targetAge, 1u);
        QCOMPARE(r.targetHeading, 1000.0);
        QCOMPARE(r.targetPitch, 5.0);
        QCOMPARE(r.targetRoll, 1000.0);

        // The pitch of 5.0 from the call before must outlive a call that gives only heading and
        // roll.
        k.setTargetAngles(90.5, qQNaN(), -3.25);
        r = currentRecord(k);
        QCOMPARE(r.targetHeading, 90.5);
        QCOMPARE(r.targetPitch, 5.0);
        QCOMPARE(r.targetRoll, -3.25);
    }

    // No event loop runs here, so the signals must come from inside the calls themselves. The GNSS
    // and VG3D commands are checked through their return value instead.
    void oneWayCommandsOnAClosedPortReportFailure()
    {
        PKernel k;
        QSignalSpy stop(&k, &PKernel::completeRunStop);
        QSignalSpy lowOn(&k, &PKernel::completeRunLowPowerOn);
        QSignalSpy lowOff(&k, &PKernel::completeRunLowPowerOff);
        k.runStop();
        k.runLowPowerOn();
        k.runLowPowerOff();
        QCOMPARE(stop.size(), 1);
        QCOMPARE(stop.at(0).at(0).toBool(), false);
        QCOMPARE(lowOn.at(0).at(0).toBool(), false);
        QCOMPARE(lowOff.at(0).at(0).toBool(), false);
        QVERIFY(!k.runGnssSwitchOn());
        QVERIFY(!k.runGnssSwitchOff());
        QVERIFY(!k.runVG3DClbStart());
        QVERIFY(!k.runVG3DClbStop());
    }

    // The completion signal is sent before paramRead() returns, so a caller must be ready for its
    // slot to run inside the call. The failed operation leaves no entry in the active list.
    void operationOnAClosedPortFailsAtOnce()
    {
        PKernel k;
        QSignalSpy spy(&k, &PKernel::completeParamRead);
        k.paramRead();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QVERIFY(k.activeOperations().isEmpty());
    }

    void oneWayCommandsReachTheDevice()
    {
        SimDevice dev;
        PKernel k;
        setPortName(k.workingParam(), dev.portName());
        QVERIFY(k.openPort());
        QSignalSpy stop(&k, &PKernel::completeRunStop);
        QSignalSpy lowOn(&k, &PKernel::completeRunLowPowerOn);
        QSignalSpy lowOff(&k, &PKernel::completeRunLowPowerOff);
        // Recording is switched on first so that the check after runStop() can show that the stop
        // clears it in both sets.
        k.setRecording(true);
        k.runStop();
        QCOMPARE(stop.size(), 1); // before it returns
        QCOMPARE(stop.at(0).at(0).toBool(), true);
        QCOMPARE(int(k.workingParam()->image.recording) + int(k.deviceParam()->image.recording), 0);
        k.runLowPowerOn();
        QCOMPARE(lowOn.at(0).at(0).toBool(), true);
        // The argument is the total number of commands since the device started: the stop and low
        // power on make 2, then 5 and 7 further down. The device's state is read only after that
        // many have arrived.
        QVERIFY(dev.waitForCommands(2));
        QVERIFY(dev.lowPower());
        k.runLowPowerOff();
        QCOMPARE(lowOff.at(0).at(0).toBool(), true);
        QVERIFY(k.runGnssSwitchOff());
        QVERIFY(k.runVG3DClbStart());
        QVERIFY(dev.waitForCommands(5));
        QVERIFY(!dev.lowPower());
        QVERIFY(!dev.gnssOn());
        QVERIFY(dev.vg3dCalibrating());
        QVERIFY(k.runGnssSwitchOn());
        QVERIFY(k.runVG3DClbStop());
        QVERIFY(dev.waitForCommands(7));
        QVERIFY(dev.gnssOn());
        QVERIFY(!dev.vg3dCalibrating());
        QCOMPARE(dev.receivedCommands(), (QList<quint8>{0xFE, 0xB0, 0xBA, 0x72, 0x26, 0x71, 0x27}));
        QCOMPARE(dev.received().at(0).bytes, sim::hex(sim::fixtures::Stop));
        k.closePort();
    }

    void destructionWhileStreamingSendsTheStopBeforeClosing()
    {
        SimDevice dev;
        auto* k = new PKernel;
        setPortName(k->workingParam(), dev.portName());
        QVERIFY(k->openPort());
        {
            QMutexLocker lock(k->data()->mutex());
            // Setting this mark under the mutex is enough to make the kernel take a run as in
            // progress; the device need not stream. The lock must be released before the delete,
            // as the destructor may need the same mutex.
            k->data()->current.running = 1;
        }
        delete k;
        QVERIFY(dev.waitForCommands(1, 2000));
        QCOMPARE(dev.receivedCommands(), QList<quint8>{0xFE});
    }

    // The counterpart of the test above: without the running mark the destructor closes the port
    // and sends no stop. That nothing comes can only be shown by waiting, here for 300 ms.
    void destructionWhenIdleSendsNothing()
    {
        SimDevice dev;
        auto* k = new PKernel;
        setPortName(k->workingParam(), dev.portName());
        QVERIFY(k->openPort());
        delete k;
        QVERIFY(!dev.waitForCommands(1, 300));
    }

    // Each unwanted character becomes one underscore and runs are not merged, so the length stays
    // the same: "../x/y" gives three underscores, then "x_y". Only ASCII letters count, so "ü" is
    // replaced too.
    void fileNameSafeKeepsOnlyLettersDigitsDashAndUnderscore_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "DEV00001" << "DEV00001";
        QTest::newRow("dash underscore") << "a-b_c" << "a-b_c";
        QTest::newRow("path") << "../x/y" << "___x_y";
        QTest::newRow("blanks and dots") << "A B.C" << "A_B_C";
        QTest::newRow("control") << QString::fromLatin1("N\x01\t1") << "N__1";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Zü") << "Z_";
        QTest::newRow("empty") << "" << "";
    }
    void fileNameSafeKeepsOnlyLettersDigitsDashAndUnderscore()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(fileNameSafe(in), out);
    }
};

QTEST_GUILESS_MAIN(TestKernelFrame)
#include "tst_core_kernelframe.moc"
