// Baud-rate change and search, recognition through the kernel, automatic start and the search
// of a running stream's rate, against the simulated device.

#include "kerneltestbench.h"

#include "kernel/formatrecognition.h"
#include "kernel/poutputformats.h"

#include "support/simsentences.h"

using namespace kerneltest;

namespace {

const QList<qint32> allRatesFrom115200 = {115200, 4800, 9600, 14400, 19200, 38400, 57600, 230400, 460800, 921600};

QByteArray sentenceOf(const QByteArray& head, int total)
{
    QByteArray body = head + ",";
    int i = 0;
    while (body.size() < total - 6)
        body.append(char('0' + (i++ % 10)));
    return sim::nmea(body.left(total - 6));
}

SimStream streamOf(const QList<QByteArray>& units, double rateHz = 50)
{
    SimStream s;
    s.units = units;
    s.rateHz = rateHz;
    return s;
}

P_Data currentRecord(PKernel& k)
{
    QMutexLocker lock(k.data()->mutex());
    return k.data()->current;
}

// A kernel on the simulated device, port not yet open.
struct Rig
{
    SimDevice dev;
    PKernel k;
    explicit Rig(int storedCode = 7)
    {
        setPortName(k.workingParam(), dev.portName());
        k.workingParam()->image.baudCode = quint8(storedCode);
    }
    ~Rig() { k.closePort(); }
};

// A search of the device's rate that must find it: each probe's answer is awaited from when the
// probe left for the line, so a busy machine does not make the search pass over the device.
bool searchFinds(Rig& r, int storedCode)
{
    r.k.workingParam()->image.baudCode = quint8(storedCode);
    r.dev.clearHeldRates();
    r.dev.clearReceived();
    QSignalSpy done(&r.k, &PKernel::completeCheckCOM1bps);
    r.k.runCheckCOM1bps();
    return done.wait(60000) && done.count() == 1 && done.at(0).at(0).toBool();
}

} // namespace

class TestAutoStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<P_OutputDataFormat>("P_OutputDataFormat"); }

    // ---- change of the device's rate
    void changeOfRateEndsOnTheAcknowledgement_data();
    void changeOfRateEndsOnTheAcknowledgement();
    void deviceAnswersAtTheNewRateAfterTheChange();
    void changeOnAPortThatIsNotOpenFailsAtOnce();
    void probeWrittenLateStillFindsTheDeviceAtItsRate_data();
    void probeWrittenLateStillFindsTheDeviceAtItsRate();

    // ---- search of the device's rate
    void deviceSearchFindsTheDeviceAtItsStoredCode_data();
    void deviceSearchFindsTheDeviceAtItsStoredCode();
    void deviceSearchProbesEveryRateOnceUpTo921600();
    void deviceSearchFinds9600AtTheThirdProbe();
    void deviceSearchInProgramType60BeginsAt9600();
    void wrongSumDoesNotEndTheProbe();
    void replyLeftOnTheLineIsNotTakenForAProbe();
    void deviceSearchOnAPortThatCannotOpenEndsAtOnce();

    // ---- recognition through the kernel
    void recognitionWritesTheResolutionIntoTheWorkingSet();

    // ---- automatic start
    void autoStartJoinsARunningDevice_data();
    void autoStartJoinsARunningDevice();
    void autoStartWithoutAStreamClosesThePort();
    void autoStartOnAPortThatCannotOpenFails();
    void operationStartedDuringTheListeningTakesOver();
    void streamSearchFindsA921600Stream();
    void searchGivenUpLeavesTheCodeItBeganWith_data();
    void searchGivenUpLeavesTheCodeItBeganWith();
};

// ---------------------------------------------------------------------------------------------

void TestAutoStart::changeOfRateEndsOnTheAcknowledgement_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::newRow("acknowledged") << "ack" << true << 10;
    QTest::newRow("wrong sum") << "wrong sum" << false << 7;
    QTest::newRow("no answer") << "none" << false << 7;
}

void TestAutoStart::changeOfRateEndsOnTheAcknowledgement()
{
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    QFETCH(int, code);

    Bench b;
    b.k.workingParam()->image.Params.COM1_bps_TALVO = 10;
    if (answer == "wrong sum")
        b.dev.setReply(0xC2, {sim::withWrongSum(sim::ack(0xC2, 0xC9))});
    else if (answer == "none")
        b.dev.setReply(0xC2, {});
    // Another reply size first: ignored.
    if (answer == "ack")
        b.dev.setReply(0xC2, {sim::devicePackage(0x33, sim::noise(34, 1)), sim::ack(0xC2, 0xC9)});

    QSignalSpy done(&b.k, &PKernel::completeChangeCOM1bps);
    QElapsedTimer clock;
    clock.start();
    b.k.runChangeCOM1bps();
    QCOMPARE(b.k.stepTimerInterval(), 3000);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), ok);
    QCOMPARE(int(b.k.workingParam()->image.baudCode), code);
    // The reader passes no package with a wrong sum: only the acknowledgement ends early.
    if (ok)
        QVERIFY(clock.elapsed() < 2000);
    else
        QVERIFY(clock.elapsed() >= 2900);
    QCOMPARE(b.dev.receivedCommands(), QList<quint8>{0xC2});
    QVERIFY(b.k.serial()->isPortOpen()); // at the old rate until the next opening
}

void TestAutoStart::deviceAnswersAtTheNewRateAfterTheChange()
{
    Rig r(7);
    QByteArray memory = r.dev.paramMemory();
    memory[946] = 9; // the device's COM1 code: 460800 bit/s
    r.dev.setParamMemory(memory);
    r.k.workingParam()->image.Params.COM1_bps_TALVO = 9;
    QVERIFY(r.k.openPort());
    QSignalSpy changed(&r.k, &PKernel::completeChangeCOM1bps);
    r.k.runChangeCOM1bps();
    QVERIFY(changed.wait(5000));
    QVERIFY(changed.first().first().toBool());
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 9);
    QTRY_COMPARE(r.dev.baudRate(), 460800);

    // The next opening uses the new code, and the device answers there at the first probe.
    r.dev.clearHeldRates();
    QSignalSpy found(&r.k, &PKernel::completeCheckCOM1bps);
    r.k.runCheckCOM1bps();
    QVERIFY(found.wait(5000));
    QVERIFY(found.first().first().toBool());
    QCOMPARE(r.dev.heldRates(), QList<qint32>{460800});
}

void TestAutoStart::changeOnAPortThatIsNotOpenFailsAtOnce()
{
    Rig r(7);
    QSignalSpy changed(&r.k, &PKernel::completeChangeCOM1bps);
    r.k.runChangeCOM1bps();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!changed.first().first().toBool());
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 7);
}

// A serial worker held up before it writes the probe (a busy machine, a slow adapter): the
// probe's 300 ms run from when it reached the device, which answers at its rate at once, and the
// search stops there without trying another rate.
void TestAutoStart::probeWrittenLateStillFindsTheDeviceAtItsRate_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("worker on time") << 0;
    QTest::newRow("worker 0.8 s late") << 800;
}

void TestAutoStart::probeWrittenLateStillFindsTheDeviceAtItsRate()
{
    QFETCH(int, lateMs);
    Rig r(7);
    r.dev.setBaudRate(PParam::baudRateFromCode(7));
    r.k.serial()->delayNextWrite(lateMs);
    QSignalSpy found(&r.k, &PKernel::completeCheckCOM1bps);
    r.k.runCheckCOM1bps();
    QVERIFY(found.wait(30000));
    QVERIFY(found.first().first().toBool());
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 7);
    QCOMPARE(r.dev.heldRates(), QList<qint32>{PParam::baudRateFromCode(7)});
}

void TestAutoStart::deviceSearchFindsTheDeviceAtItsStoredCode_data()
{
    QTest::addColumn<int>("code");
    for (int code = 1; code <= 10; ++code)
        QTest::addRow("code %d: %d bit/s", code, PParam::baudRateFromCode(code)) << code;
}

void TestAutoStart::deviceSearchFindsTheDeviceAtItsStoredCode()
{
    QFETCH(int, code);
    Rig r(code);
    r.dev.setBaudRate(PParam::baudRateFromCode(code));
    QVERIFY(searchFinds(r, code));
    QCOMPARE(int(r.k.workingParam()->image.baudCode), code);
    QVERIFY(r.k.serial()->isPortOpen());
    QCOMPARE(r.dev.heldRates().size(), 1);
}

void TestAutoStart::deviceSearchProbesEveryRateOnceUpTo921600()
{
    Rig r(7);
    r.dev.setBaudRate(921600);
    QVERIFY(searchFinds(r, 7));
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 10);
    QCOMPARE(r.dev.heldRates(), allRatesFrom115200);
    QCOMPARE(r.dev.receivedCommands(), QList<quint8>{0xC3}); // heard only at its own rate
}

void TestAutoStart::deviceSearchFinds9600AtTheThirdProbe()
{
    Rig r(7);
    r.dev.setBaudRate(9600);
    QVERIFY(searchFinds(r, 7));
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 2);
    QCOMPARE(r.dev.heldRates(), (QList<qint32>{115200, 4800, 9600}));
}

void TestAutoStart::deviceSearchInProgramType60BeginsAt9600()
{
    Rig r(7);
    r.k.workingParam()->image.ProgramType = 60;
    r.dev.setBaudRate(4800);
    QSignalSpy done(&r.k, &PKernel::completeCheckCOM1bps);
    r.k.runCheckCOM1bps();
    QVERIFY(done.wait(30000));
    QVERIFY(!done.at(0).at(0).toBool());
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 7);
    QList<qint32> expected = allRatesFrom115200;
    expected.removeOne(4800);
    QCOMPARE(r.dev.heldRates(), expected);
}

void TestAutoStart::wrongSumDoesNotEndTheProbe()
{
    Rig r(7);
    r.dev.setReply(0xC3, {sim::withWrongSum(sim::ack(0xC3, 0xCA))});
    QSignalSpy done(&r.k, &PKernel::completeCheckCOM1bps);
    r.k.runCheckCOM1bps();
    QVERIFY(waitForCommand(r.dev, 0xC3));
    // The probe goes on at the next rate. A loaded machine may take a while to reopen the port, and
    // the device may see the port held a moment before its rate is set.
    QTRY_COMPARE_WITH_TIMEOUT(r.dev.heldRates().mid(0, 2), (QList<qint32>{115200, 4800}), 20000);
    QCOMPARE(done.count(), 0);
    r.k.closePort(); // gives the search up
    QVERIFY(!done.wait(500));
}

// An acknowledgement that reached the port before it was opened at a rate (the late answer to a
// probe at another rate, still in the driver's or the adapter's buffer) answers no probe: the
// search goes on to the device's own rate.
void TestAutoStart::replyLeftOnTheLineIsNotTakenForAProbe()
{
    Rig r(7);
    r.dev.setBaudRate(230400);
    const QByteArray ack = sim::ack(0xC3, 0xCA);
    r.dev.sendRaw(ack);
    QVERIFY(r.dev.waitForUnread(int(ack.size())));
    QVERIFY(searchFinds(r, 7));
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 8);
    QCOMPARE(r.dev.heldRates(), (QList<qint32>{115200, 4800, 9600, 14400, 19200, 38400, 57600, 230400}));
}

void TestAutoStart::deviceSearchOnAPortThatCannotOpenEndsAtOnce()
{
    PKernel k;
    setPortName(k.workingParam(), QStringLiteral("/dev/no-such-port"));
    k.workingParam()->image.baudCode = 3;
    QSignalSpy done(&k, &PKernel::completeCheckCOM1bps);
    k.runCheckCOM1bps();
    if (done.isEmpty())
        QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(0).toBool());
    QCOMPARE(int(k.workingParam()->image.baudCode), 7);
}

// ---------------------------------------------------------------------------------------------

void TestAutoStart::recognitionWritesTheResolutionIntoTheWorkingSet()
{
    PKernel k;
    quint8& hss = k.workingParam()->image.Params.HSS_res;
    P_OutputDataFormat format{};
    bool known = false;

    hss = 7;
    QVERIFY(k.identifyTextFormat(sentenceOf("PAPR", 95), format));
    QCOMPARE(int(format), 20);
    QCOMPARE(int(hss), 1);
    QVERIFY(k.identifyTextFormat(sentenceOf("PAPR", 93), format));
    QCOMPARE(int(hss), 0);

    QByteArray quillet = sim::devicePackage(0x31, sim::noise(52, 3));
    quillet[32] = 1;
    const quint16 s = sim::sum16(quillet);
    quillet[58] = char(s & 0xFF);
    quillet[59] = char(s >> 8);
    hss = 0;
    QVERIFY(!k.identifyBinaryPackage(sim::withWrongSum(quillet), format, known));
    QVERIFY(known);
    QCOMPARE(int(hss), 0); // a package with a wrong sum says nothing
    QVERIFY(k.identifyBinaryPackage(quillet, format, known));
    QCOMPARE(int(format), 15);
    QCOMPARE(int(hss), 1);
    QCOMPARE(int(k.deviceParam()->image.Params.HSS_res), 0); // the device set is not touched
}

void TestAutoStart::autoStartJoinsARunningDevice_data()
{
    QTest::addColumn<QList<QByteArray>>("units");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("hssRes");

    QTest::newRow("TALVO full by its data code")
        << QList<QByteArray>{sim::formatSample(12, 0), sim::formatSample(12, 1)} << 12 << -1;
    QTest::newRow("Quillet full, high resolution byte")
        << QList<QByteArray>{[] {
               QByteArray p = sim::devicePackage(0x31, sim::noise(52, 6));
               p[32] = 1;
               const quint16 s = sim::sum16(p);
               p[58] = char(s & 0xFF);
               p[59] = char(s >> 8);
               return p;
           }()}
        << 15 << 1;
    const sim::SentenceSample sample = sim::sentenceSample(3);
    QTest::newRow("TALVO NMEA high resolution") << QList<QByteArray>{sim::paprLong(sample, true)} << 20 << 1;
    QTest::newRow("Quillet NMEA") << QList<QByteArray>{sim::paprShort(sample)} << 18 << 0;
    QTest::newRow("INS sensors NMEA") << QList<QByteArray>{sim::paps(sample)} << 21 << 0;
    QTest::newRow("IMU NMEA") << QList<QByteArray>{sim::pgam(sample)} << 28 << -1;
    QTest::newRow("TSS1 with heading") << QList<QByteArray>{sim::tss1(sample), sim::hehdt(sample)} << 33 << -1;
    QTest::newRow("TSS1 alone") << QList<QByteArray>{sim::tss1(sample)} << 19 << -1;
    QTest::newRow("Seatex group") << sim::seatexGroup(sample) << 34 << -1;
    QTest::newRow("by length and sum") << QList<QByteArray>{sim::devicePackage(0x00, sim::noise(84, 8))} << 11 << -1;
}

void TestAutoStart::autoStartJoinsARunningDevice()
{
    QFETCH(QList<QByteArray>, units);
    QFETCH(int, format);
    QFETCH(int, hssRes);

    Rig r(7);
    r.k.workingParam()->image.requestMode = 1;
    r.k.workingParam()->image.OutputDataFormat = 0;
    r.k.workingParam()->image.Params.HSS_res = 5;
    r.dev.startStreaming(streamOf(units));

    QSignalSpy recognised(&r.k, &PKernel::identifyAutoStartODF);
    QSignalSpy done(&r.k, &PKernel::completeAutoStart);
    QSignalSpy records(&r.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    r.k.autoStart();
    QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QVERIFY(done.at(0).at(0).toBool());
    QVERIFY(!recognised.isEmpty());
    QCOMPARE(int(recognised.at(0).at(0).value<P_OutputDataFormat>()), format);

    const TPrmData& w = r.k.workingParam()->image;
    QCOMPARE(int(w.OutputDataFormat), format);
    QCOMPARE(int(w.requestMode), 0);
    QCOMPARE(int(w.Params.HSS_res), hssRes < 0 ? 5 : hssRes);
    // The device set is the working image, derived again (sensor scales and matrices).
    const TPrmData& d = r.k.deviceParam()->image;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&d.Params), int(sizeof d.Params)),
             QByteArray(reinterpret_cast<const char*>(&w.Params), int(sizeof w.Params)));
    QCOMPARE(int(d.OutputDataFormat), format);
    QCOMPARE(int(d.requestMode), 0);
    QCOMPARE(QByteArray(d.portName), QByteArray(w.portName));
    const P_Data cur = currentRecord(r.k);
    QCOMPARE(int(cur.running), 1);
    QCOMPARE(int(cur.autoStarted), 1);
    QCOMPARE(int(cur.begsetReceived), 1);
    QCOMPARE(int(cur.skipCount), 0);
    QVERIFY(!r.k.skipsAllowed());
    QVERIFY(r.k.serial()->isPortOpen());
    QVERIFY(r.dev.receivedCommands().isEmpty()); // joined without a start command

    // The joined stream is decoded as from a started run.
    if (outputFormat(format).isDecodable())
        QTRY_VERIFY_WITH_TIMEOUT(records.count() >= 3, 3000);

    // Later recognitions (a checker's partner wait) change nothing any more.
    QTest::qWait(PTSS1AndHEHDTDataChecker::PartnerWaitMs + 50);
    QCOMPARE(done.count(), 1);
}

void TestAutoStart::autoStartWithoutAStreamClosesThePort()
{
    Rig r(7);
    QSignalSpy done(&r.k, &PKernel::completeAutoStart);
    r.k.autoStart();
    QCOMPARE(r.k.stepTimerInterval(), 2000);
    QVERIFY(done.wait(5000));
    QVERIFY(!done.at(0).at(0).toBool());
    QVERIFY(!r.k.serial()->isPortOpen());
    QCOMPARE(int(currentRecord(r.k).running), 0);
    QVERIFY(r.dev.receivedBytes().isEmpty()); // nothing was sent
}

void TestAutoStart::autoStartOnAPortThatCannotOpenFails()
{
    PKernel k;
    setPortName(k.workingParam(), QStringLiteral("/dev/no-such-port"));
    QSignalSpy done(&k, &PKernel::completeAutoStart);
    k.autoStart();
    if (done.isEmpty())
        QVERIFY(done.wait(5000));
    QCOMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(0).toBool());
}

void TestAutoStart::operationStartedDuringTheListeningTakesOver()
{
    Rig r(7);
    QSignalSpy autoDone(&r.k, &PKernel::completeAutoStart);
    QSignalSpy infoDone(&r.k, &PKernel::completeRunDevInfo);
    r.k.autoStart();
    QVERIFY(r.k.serial()->isPortOpen());
    r.k.runDevInfo();
    QCOMPARE(autoDone.count(), 1);
    QVERIFY(!autoDone.at(0).at(0).toBool());
    // A stream that starts now is not joined by the displaced start.
    r.dev.startStreaming(streamOf({sim::fixtures::Tss1Record}));
    QVERIFY(infoDone.wait(5000));
    QTest::qWait(500);
    QCOMPARE(autoDone.count(), 1);
    QCOMPARE(int(currentRecord(r.k).running), 0);
}

void TestAutoStart::streamSearchFindsA921600Stream()
{
    Rig r(7);
    r.dev.setBaudRate(921600);
    r.dev.startStreaming(streamOf({sim::devicePackage(0x51, sim::noise(94, 9))}, 100));

    QSignalSpy done(&r.k, &PKernel::completeAutoStartBaudRateCheck);
    QSignalSpy starts(&r.k, &PKernel::completeAutoStart);
    r.k.runCheckAutoStartBaudRate();
    QVERIFY(done.wait(60000));
    QCOMPARE(done.count(), 1);
    QVERIFY(done.at(0).at(0).toBool());
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 10);
    QCOMPARE(r.dev.heldRates(), allRatesFrom115200);
    QCOMPARE(starts.count(), 10);
    QVERIFY(r.k.activeOperations().isEmpty());

    // The caller joins the stream once more at the rate found.
    QSignalSpy joined(&r.k, &PKernel::completeAutoStart);
    r.k.autoStart();
    QVERIFY(joined.wait(5000));
    QVERIFY(joined.at(0).at(0).toBool());
    QCOMPARE(int(r.k.workingParam()->image.OutputDataFormat), 12);
}

// A search moves the working set's code from probe to probe. Given up before it found the
// device (its caller closes the port, another operation takes the link over, the line is lost),
// it leaves the code the user had, not the probe it was on.
void TestAutoStart::searchGivenUpLeavesTheCodeItBeganWith_data()
{
    QTest::addColumn<bool>("streamSearch"); // else the search of the device's rate
    QTest::addColumn<QString>("end");
    for (bool stream : {true, false}) {
        const char* name = stream ? "stream search" : "device search";
        QTest::addRow("%s, port closed", name) << stream << "close";
        QTest::addRow("%s, taken over", name) << stream << "takeover";
    }
    // (A device search that cannot open the port ends with code 7, as a failed search does.)
    QTest::newRow("stream search, line lost") << true << "vanish";
}

void TestAutoStart::searchGivenUpLeavesTheCodeItBeganWith()
{
    QFETCH(bool, streamSearch);
    QFETCH(QString, end);
    Rig r(5);
    r.dev.setSilent(true);
    QSignalSpy streamDone(&r.k, &PKernel::completeAutoStartBaudRateCheck);
    QSignalSpy deviceDone(&r.k, &PKernel::completeCheckCOM1bps);
    if (streamSearch)
        r.k.runCheckAutoStartBaudRate();
    else
        r.k.runCheckCOM1bps();
    // The second probe's rate is held: the code is no longer the stored one.
    QVERIFY(QTest::qWaitFor([&r] { return r.dev.heldRates().size() >= 2; }, 20000));
    QVERIFY(r.k.workingParam()->image.baudCode != 5);

    if (end == "close") {
        r.k.closePort();
    } else if (end == "takeover") {
        QSignalSpy info(&r.k, &PKernel::completeRunDevInfo);
        r.k.runDevInfo();
        QVERIFY(info.wait(5000));
    } else {
        r.dev.vanish();
        QVERIFY(QTest::qWaitFor([&] { return streamDone.size() + deviceDone.size() > 0; }, 30000));
    }
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 5);
    QVERIFY(r.k.activeOperations().isEmpty());
    // An abandoned search reports nothing later; a displaced or cut one has said false once.
    QTest::qWait(300);
    QCOMPARE(streamDone.size() + deviceDone.size(), end == "close" ? 0 : 1);
    for (const QSignalSpy* spy : {&streamDone, &deviceDone}) {
        if (!spy->isEmpty())
            QVERIFY(!spy->first().first().toBool());
    }
    QCOMPARE(int(r.k.workingParam()->image.baudCode), 5);
}

QTEST_GUILESS_MAIN(TestAutoStart)
#include "tst_core_autostart.moc"
