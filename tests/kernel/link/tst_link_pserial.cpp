// The serial worker and the waiting object, against the simulated device on a real
// pseudo-terminal.

#include "kernel/link/protocol.h"
#include "kernel/link/pserial.h"
#include "kernel/link/pwaiting.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"
#include "tests/support/quitcatcher.h"
#include "tests/support/threadspy.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <ctime>

namespace {

// Checks that a wait ends on time while events keep running, and that the worker thread opens,
// writes, reads and stops as its callers expect. The serial tests hand over settings first, then
// open a port; packages then pass through a queue to the worker, and received bytes come back to
// the test's thread as signals. That thread must keep running its event loop to see them, hence
// the QTRY macros. Each test makes its own objects, with the device before the serial object so
// that the device outlives it.
P_SerialSettings lineSettings(qint32 baud)
{
    P_SerialSettings s;
    s.baudRate = baud;
    s.dataBits = 8;
    s.parity = 0;
    s.stopBits = 1;
    s.flowControl = 0;
    return s;
}

// Processor time used by the calling thread alone, so other threads do not disturb the figure.
// Time spent asleep does not count; only the difference between two calls is of use.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Collects what the worker hands to the GUI thread.
struct Collector
{
    // Because `context` is given as the receiver, a signal from the worker is queued to the thread
    // that made this object. The bytes are thus touched by one thread only and need no lock, but
    // they arrive only while that thread processes events.
    explicit Collector(PSerial& serial)
    {
        QObject::connect(&serial, &PSerial::serialReceived, &context, [this](const QByteArray& chunk) {
            bytes += chunk;
            ++chunks;
        });
    }
    QObject context;
    QByteArray bytes;
    // Counts deliveries, not packages: one chunk may hold part of a package or several.
    int chunks = 0;
};

} // namespace

class TestLinkSerial : public QObject
{
    Q_OBJECT

private slots:
    // --- waiting object ---
    void waitEndsWhenTheSlotRuns();
    void waitTimesOutWithFalse();
    void waitKeepsProcessingEventsWithoutSpinning();
    void prepareDropsEarlierConnections();
    void waitLeavesAPostedQuitToTheProgram();

    // --- opening and closing ---
    void missingPortFailsFastAndLeavesNoThread();
    void closeOnIdleWorkerReturnsAtOnce();
    void openAppliesTheLineSettings_data();
    void openAppliesTheLineSettings();
    void reopeningEndsThePreviousRun();
    void closeRightAfterStartStopsTheWorker();
    void closeWhileOpenWaitsMakesOpenFail();

    // --- the queue ---
    void packageQueuedBeforeOpenIsDiscarded();
    void twoPackagesGoOutInOrder();
    void sendDataGoesOutUnchanged();
    void stopCommandQueuedJustBeforeCloseReachesDevice();
    void repliesReachTheGuiThreadWhole();
    void fastStreamIsReadInSlicesNotPerPackage();

    // --- the device going wrong ---
    void deviceVanishingMidRunLeavesProgramResponsive();
    void deviceAtAnotherRateHearsOnlyGarble();
};

// --- waiting object ---------------------------------------------------------------------------

void TestLinkSerial::waitEndsWhenTheSlotRuns()
{
    PWaiting waiting;
    waiting.prepare();
    // The timer belongs to the waiting thread, so it can fire only if wait() runs the event loop.
    // Ending well under the 2000 ms limit shows that the completion ended the wait.
    QTimer::singleShot(30, &waiting, [&] { waiting.completeProcess(true); });
    QElapsedTimer clock;
    clock.start();
    waiting.wait(2000);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(waiting.completed());
    QVERIFY(waiting.result());
    QVERIFY(!waiting.isWaiting());
}

// With nothing to complete it, the wait must last its full time and leave the result false. The
// lower bound is 5 ms short of 150 because a timer may fire slightly early.
void TestLinkSerial::waitTimesOutWithFalse()
{
    PWaiting waiting;
    waiting.prepare();
    QElapsedTimer clock;
    clock.start();
    waiting.wait(150);
    QVERIFY(clock.elapsed() >= 145);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!waiting.completed());
    QVERIFY(!waiting.result());
    QVERIFY(!waiting.isWaiting());
}

void TestLinkSerial::waitKeepsProcessingEventsWithoutSpinning()
{
    PWaiting waiting;
    waiting.prepare();
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start(20);
    const double cpuBefore = threadCpuMs();
    waiting.wait(400);
    const double cpu = threadCpuMs() - cpuBefore;
    // About 20 ticks fit into 400 ms at 20 ms each; asking for 5 leaves room for a busy machine.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    // A spinning wait burns the whole 400 ms; sleeping in the event loop burns next to nothing.
    QVERIFY2(cpu < 100.0, qPrintable(QStringLiteral("cpu %1 ms").arg(cpu)));
}

// Any signal of the waiting object will do for this check; the object name is simply easy to
// change. In real use, connections from the object have to be made after prepare(), or they are
// lost.
void TestLinkSerial::prepareDropsEarlierConnections()
{
    PWaiting waiting;
    QObject receiver;
    int calls = 0;
    connect(&waiting, &QObject::objectNameChanged, &receiver, [&] { ++calls; });
    waiting.prepare();
    waiting.setObjectName("x");
    QCOMPARE(calls, 0);
}

// A quit posted before the wait (the main window closed) is still there after it, or was
// delivered during it: never dropped, so the program's event loop ends.
void TestLinkSerial::waitLeavesAPostedQuitToTheProgram()
{
    QuitCatcher quits;
    // The two passes cover both ways a wait can end, by timeout and by completion. The count is
    // reset each time, so the second pass cannot pass on the first one's quit.
    for (bool completes : {false, true}) {
        quits.taken = 0;
        QuitCatcher::post();
        PWaiting waiting;
        waiting.prepare();
        if (completes)
            QTimer::singleShot(20, &waiting, [&] { waiting.completeProcess(true); });
        waiting.wait(100);
        QCOMPARE(quits.deliver(), 1);
    }
}

// --- opening and closing ----------------------------------------------------------------------

void TestLinkSerial::missingPortFailsFastAndLeavesNoThread()
{
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    // Has to exist before open(), or the worker's report could be missed. It is read with a retry
    // below because the report may reach this thread after open() has returned.
    ThreadSpy opened(&serial, &PSerial::serialPortOpened); // emitted by the worker
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!serial.open(QStringLiteral("/dev/kalvero-no-such-port")));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!serial.isRunning());
    QVERIFY(!serial.isPortOpen());
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    QVERIFY(serial.lastError() != QSerialPort::NoError);
}

// close() without a run counts as success and must not wait for a thread that was never started.
// The null settings leave the defaults in place, with a baud rate of 0.
void TestLinkSerial::closeOnIdleWorkerReturnsAtOnce()
{
    PSerial serial;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(serial.close());
    QVERIFY(clock.elapsed() < 100);
    serial.setSettings(nullptr); // ignored
    QCOMPARE(serial.settings().baudRate, 0);
}

void TestLinkSerial::openAppliesTheLineSettings_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("4800") << 4800;
    // This rate has no termios speed constant, so the row shows that an arbitrary rate reaches the
    // line and is not refused or rounded.
    QTest::newRow("14400 (no standard rate)") << 14400;
    QTest::newRow("115200") << 115200;
    QTest::newRow("921600") << 921600;
}

void TestLinkSerial::openAppliesTheLineSettings()
{
    QFETCH(int, baud);
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(baud);
    serial.setSettings(&s);
    QVERIFY(serial.open(device.portName()));
    QVERIFY(serial.isRunning());
    QVERIFY(serial.isPortOpen());
    // Asks the device's end of the line, which shows the rate really in force and not just the one
    // remembered by the serial object.
    QCOMPARE(device.lineBaudRate(), baud);
    QCOMPARE(serial.portName(), device.portName());
    serial.close();
    QVERIFY(!serial.isRunning());
}

// There is no close() between the two opens: the second has to end the first run itself. A command
// sent afterwards must reach the second device alone.
void TestLinkSerial::reopeningEndsThePreviousRun()
{
    SimDevice first;
    SimDevice second;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    QVERIFY(serial.open(first.portName()));
    QVERIFY(serial.open(second.portName()));
    serial.sendCommand(CmdDevInfo);
    QVERIFY(second.waitForCommands(1));
    QCOMPARE(first.received().size(), 0);
}

void TestLinkSerial::closeRightAfterStartStopsTheWorker()
{
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    // A normal open comes first because beginStep1() takes no arguments: the port name and
    // settings it runs with are those left from here.
    QVERIFY(serial.open(device.portName()));
    serial.close();
    // Start the worker and tell it to stop before it can have opened the port: it must not
    // keep the port.
    for (int i = 0; i < 20; ++i) {
        // Starts the worker without the wait that open() adds, so that close() can overtake it.
        // The race falls differently from run to run, hence the twenty rounds.
        serial.beginStep1();
        serial.close();
        // close() gives the worker a second; a loaded machine may need longer to see the flag.
        QVERIFY(serial.wait(QDeadlineTimer(30000)));
        QVERIFY(!serial.isPortOpen());
    }
}

void TestLinkSerial::closeWhileOpenWaitsMakesOpenFail()
{
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    // Before the worker starts (the start comes 50 ms after open) ...
    QTimer::singleShot(10, &serial, [&] { serial.close(); });
    QVERIFY(!serial.open(device.portName()));
    QVERIFY(!serial.isRunning());
    // ... and right when the worker reports the port open, before open() has seen the report.
    QObject context;
    connect(&serial, &PSerial::serialPortOpened, &context, [&] { serial.close(); });
    QVERIFY(!serial.open(device.portName()));
    QVERIFY(!serial.isRunning());
    QVERIFY(!serial.isPortOpen());
    // A command given after the failed open must not reach the device either. That nothing arrives
    // cannot be polled for, so the test allows 50 ms for a stray package to show up.
    serial.sendCommand(CmdStop);
    QTest::qWait(50);
    QCOMPARE(device.received().size(), 0);
}

// --- the queue --------------------------------------------------------------------------------

void TestLinkSerial::packageQueuedBeforeOpenIsDiscarded()
{
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    QVERIFY(serial.sendCommand(CmdDevInfo));
    QVERIFY(serial.open(device.portName()));
    QVERIFY(serial.sendCommand(CmdFirmware));
    QVERIFY(device.waitForCommands(1));
    QVERIFY(device.waitForSent());
    QCOMPARE(device.receivedCommands(), QList<quint8>{CmdFirmware});
}

// Both commands are queued without waiting for the reply to the first. Comparing whole packages
// shows that they are neither swapped nor mixed.
void TestLinkSerial::twoPackagesGoOutInOrder()
{
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    QVERIFY(serial.open(device.portName()));
    serial.sendCommand(CmdReadParams);
    serial.sendCommand(CmdStop);
    QVERIFY(device.waitForCommands(2));
    const QList<SimPackage> got = device.received();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).bytes, sim::hex(sim::fixtures::ReadParams));
    QCOMPARE(got.at(1).bytes, sim::hex(sim::fixtures::Stop));
}

void TestLinkSerial::sendDataGoesOutUnchanged()
{
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    QVERIFY(serial.open(device.portName()));
    const QByteArray memory = sim::noise(PProtocol::ParamMemorySize, 7);
    const QByteArray package = sim::devicePackage(0, memory);
    // The command comes first because it makes the device take the next package as its parameter
    // memory. That package is therefore number 1 in the received list, after the command at 0.
    serial.sendCommand(CmdLoadParams);
    QVERIFY(serial.sendData(package.constData(), int(package.size())));
    QVERIFY(device.waitForPackages(2));
    QCOMPARE(device.received().at(1).bytes, package);
    // Retried, since the device may count the package as received before it has stored the memory.
    QTRY_COMPARE(device.paramMemory(), memory);
}

// close() must let the worker write out what is already queued before it ends. Otherwise a stop
// sent on the way out would be lost and the device would go on sending.
void TestLinkSerial::stopCommandQueuedJustBeforeCloseReachesDevice()
{
    SimDevice device;
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    QVERIFY(serial.open(device.portName()));
    serial.sendCommand(CmdDevInfo);
    serial.sendCommand(CmdStop);
    serial.close();
    QVERIFY(!serial.isRunning());
    QVERIFY(device.waitForCommands(2, 1000));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(device.receivedCommands(), (QList<quint8>{CmdDevInfo, CmdStop}));
}

// The device sends its 2056-byte reply in uneven pieces. The worker may pass them on in any
// division, but joined together they must be the reply, with nothing lost or reordered.
void TestLinkSerial::repliesReachTheGuiThreadWhole()
{
    SimDevice device;
    SimFaults faults;
    faults.chunkSizes = {1, 5, 40, 3};
    device.setFaults(faults);
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    Collector collector(serial);
    QVERIFY(serial.open(device.portName()));
    serial.sendCommand(CmdReadParams);
    const QByteArray expected = sim::devicePackage(CmdReadParams, device.paramMemory());
    QTRY_COMPARE_WITH_TIMEOUT(collector.bytes.size(), expected.size(), 5000);
    QCOMPARE(collector.bytes, expected);
    // Without this, a reply that came in one piece would pass and show nothing about joining.
    QVERIFY(collector.chunks > 1);
}

// A stream of 1000 packages a second arrives whole and in order, read a slice of several
// milliseconds at a time rather than once per package.
void TestLinkSerial::fastStreamIsReadInSlicesNotPerPackage()
{
    SimDevice device;
    device.setBaudRate(921600);
    PSerial serial;
    const P_SerialSettings s = lineSettings(921600);
    serial.setSettings(&s);
    Collector collector(serial);
    QVERIFY(serial.open(device.portName()));
    SimStream stream;
    const QByteArray unit = sim::hex(sim::fixtures::FullOutputData);
    stream.units = {unit};
    // 1000 packages of 42 bytes make 420000 bits a second, more than 115200 baud can carry, hence
    // the faster line. The 500 packages last 500 ms, so about 500 / GatherMs slices are expected;
    // the limit below adds half as many again and 5 more. With a GatherMs of 10 that would be 50 *
    // 3 / 2 + 5 = 80.
    stream.rateHz = 1000;
    stream.count = 500;
    device.startStreaming(stream);
    QTRY_COMPARE_WITH_TIMEOUT(collector.bytes.size(), 500 * unit.size(), 10000);
    QCOMPARE(collector.bytes, unit.repeated(500));
    // Half a second read once per package would take about 500 reads.
    QVERIFY2(collector.chunks <= 500 / PSerial::GatherMs * 3 / 2 + 5, qPrintable(QString::number(collector.chunks)));
    serial.close();
}

// --- the device going wrong -------------------------------------------------------------------

void TestLinkSerial::deviceVanishingMidRunLeavesProgramResponsive()
{
    SimDevice device;
    SimStream stream;
    stream.units = {sim::hex(sim::fixtures::FullOutputData)};
    // 200 packages of 42 bytes are 8400 bytes a second, within the 11520 that 115200 baud carries.
    stream.rateHz = 200;
    device.setStream(CmdStartFullOutput, stream);
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    Collector collector(serial);
    QVERIFY(serial.open(device.portName()));
    serial.sendCommand(CmdStartFullOutput);
    // Makes sure that the stream is flowing, with several packages already in, before the device
    // goes away.
    QTRY_VERIFY(collector.bytes.size() > 200);

    device.vanish();
    // The worker notices the dead line and ends by itself; the GUI thread keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(!serial.isRunning(), 2000);
    QVERIFY(!serial.isPortOpen());
    QCOMPARE(serial.lastError(), QSerialPort::ResourceError);

    // A blocked event loop would stop this ticker, so five ticks show that the thread is still
    // free.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start(10);
    QTRY_VERIFY(ticks >= 5);

    QElapsedTimer clock;
    clock.start();
    // With the worker gone, a command is still accepted and close() still succeeds, neither of
    // them waiting on the dead line.
    QVERIFY(serial.sendCommand(CmdStop));
    QVERIFY(serial.close());
    QVERIFY(clock.elapsed() < 200);
}

void TestLinkSerial::deviceAtAnotherRateHearsOnlyGarble()
{
    SimDevice device;
    device.setBaudRate(9600);
    PSerial serial;
    const P_SerialSettings s = lineSettings(115200);
    serial.setSettings(&s);
    Collector collector(serial);
    QVERIFY(serial.open(device.portName()));
    serial.sendCommand(CmdCheckBaud);
    // A command package has 9 bytes, and all of them must have come in garbled. Waiting for them
    // first gives the check for no received package its meaning.
    QTRY_VERIFY(device.garbledBytes() >= 9);
    QCOMPARE(device.received().size(), 0);

    // At the device's rate it answers.
    serial.close();
    // New settings are given between close() and the next open(), which is when they take effect.
    // The collector's connection lasts across both runs.
    const P_SerialSettings right = lineSettings(9600);
    serial.setSettings(&right);
    QVERIFY(serial.open(device.portName()));
    serial.sendCommand(CmdCheckBaud);
    QVERIFY(device.waitForCommands(1));
    // The echo is the sum of the command package, its length 7 plus the code: 0xC3 + 7 = 0xCA.
    // Only the last ten bytes are compared, so anything collected before the acknowledgement does
    // not matter.
    QTRY_COMPARE(collector.bytes.right(10), sim::ack(CmdCheckBaud, 7 + CmdCheckBaud));
}

// The application object made here, without a display, is what lets timers and queued signals work
// in these tests.
QTEST_GUILESS_MAIN(TestLinkSerial)
#include "tst_link_pserial.moc"
