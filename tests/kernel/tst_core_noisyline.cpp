// The kernel on a line that splits, delays and dirties what the device sends: stray bytes before
// a reply on a quiet line, requests in the middle of a run read in small slices, a false header
// before every unit, long replies that pause, a busy serial worker. The truth is what the device
// sent (its own count of the junk it wrote, its bytes as written) and what it saw on the line.

#include "runtestbench.h"

#include "kernel/link/protocol.h"
#include "kernel/paidingdataimitator.h"

using namespace runtest;

namespace {

// A false start: a package header of type 1 claiming `claimed` bytes, nothing else of it.
QByteArray falseHeader(int claimed)
{
    QByteArray h = sim::hex("AA 55 01 00 00 00");
    h[4] = char((claimed - 2) & 0xFF);
    h[5] = char((claimed - 2) >> 8);
    return h;
}

const OpCase& opCase(const char* name)
{
    for (const OpCase& c : opCases()) {
        if (qstrcmp(c.name, name) == 0)
            return c;
    }
    qFatal("no operation %s", name);
}

} // namespace

class TestNoisyLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void replyBehindStrayBytesOnAQuietLine_data();
    void replyBehindStrayBytesOnAQuietLine();
    void builtInTestsDuringARunLoseNoRecord_data();
    void builtInTestsDuringARunLoseNoRecord();
    void repliesAreTakenFromAStreamThatGoesOn();
    void falseHeaderBeforeEveryUnit_data();
    void falseHeaderBeforeEveryUnit();
    void cleanRunStoppedInAUnitCountsNoSkip();
    void replyThatPausesWithinItsWaitIsNotCut_data();
    void replyThatPausesWithinItsWaitIsNotCut();
    void pauseAfterTheStopHoldsWhenTheWorkerIsLate_data();
    void pauseAfterTheStopHoldsWhenTheWorkerIsLate();
    void replyWaitCountsFromTheCommandsWrite_data();
    void replyWaitCountsFromTheCommandsWrite();
    void commandHeldPastTheLimitFailsTheExchange();
    void lostLineLetsRecordsHeldBehindAFalseStartReachTheFile();
    void deviceThatStopsReadingFailsTheExchange_data();
    void deviceThatStopsReadingFailsTheExchange();
    void stalledLineWithTrafficBehind_data();
    void stalledLineWithTrafficBehind();
    void unansweredRequestFailsWhileOtherPackagesGoOut_data();
    void unansweredRequestFailsWhileOtherPackagesGoOut();
};

// Stray bytes before a short reply on a quiet line: a ':' (a TSS1 record of 27 bytes begun), a
// "$PAPS" head or half a sentence (up to 143 bytes), package headers claiming 60 or 2056 bytes.
// Nothing follows the reply, so nothing but the clock or the end of the wait decides the stray
// unit. Every exchange succeeds the first time, within its own wait.
void TestNoisyLine::replyBehindStrayBytesOnAQuietLine_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("stray");
    const QList<QPair<const char*, QByteArray>> rows = {
        {"device information", ":"},
        {"device information", "$PAPS,"},
        {"device information", falseHeader(60)},
        {"device information", falseHeader(2056)},
        {"built-in test", ":"},
        {"built-in test", falseHeader(60)},
        {"built-in test", falseHeader(2056)},
        {"block read", "$PAPR,123.45,"},
        {"block read", falseHeader(60)},
        {"copy magnetic", ":"},
        {"copy magnetic", falseHeader(2056)},
        // A reply of no fixed size: a claim is held to the end of the wait, then passed over.
        {"model list", ":"},
        {"model list", falseHeader(2056)},
        // Beside them: a long reply decides every such stray unit by its own bytes, and a '$'
        // before a package is no head.
        {"parameter read", ":"},
        {"parameter read", falseHeader(60)},
        {"parameter read", falseHeader(2056)},
        {"firmware", "$"},
    };
    for (const auto& [op, stray] : rows)
        QTest::addRow("%s behind %s", op, stray.startsWith(char(0xAA)) ? qPrintable(QStringLiteral("a claim of %1").arg(
                                                  2 + (quint8(stray[4]) | quint8(stray[5]) << 8)))
                                                                        : stray.constData())
            << QString::fromLatin1(op) << stray;
}

void TestNoisyLine::replyBehindStrayBytesOnAQuietLine()
{
    QFETCH(QString, op);
    QFETCH(QByteArray, stray);
    const OpCase& c = opCase(qPrintable(op));
    Bench b;
    const QByteArray reply = goodReply(c.command, c.replySize);
    b.dev.setReply(c.command, {stray, reply});
    QSignalSpy spy(&b.k, c.completion);
    QElapsedTimer t;
    t.start();
    c.start(b.k);
    QVERIFY(spy.wait(c.timeoutMs + 3000));
    QCOMPARE(spy.size(), 1);
    QVERIFY2(spy.at(0).at(0).toBool(), qPrintable(QStringLiteral("failed after %1 ms").arg(t.elapsed())));
    // One request, answered once: within its own wait (the stop, 100 ms, the time-out).
    QCOMPARE(b.dev.receivedCommands().count(c.command), 1);
    QVERIFY2(t.elapsed() < c.timeoutMs + 1000, qPrintable(QString::number(t.elapsed())));
    if (c.command == 0x12)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&b.k.deviceParam()->image.DeviceInfo), 166), reply.mid(6, 166));
}

// Built-in tests during a run at the line's top rate, the device writing in small slices as a
// UART's reads split packages: every record the device sent reaches the file, each as sent.
void TestNoisyLine::builtInTestsDuringARunLoseNoRecord_data()
{
    QTest::addColumn<int>("rateHz");
    QTest::addColumn<QList<int>>("slices");
    QTest::addColumn<int>("count");
    QTest::newRow("100 Hz, 7-byte slices") << 100 << QList<int>{7} << 500;
    QTest::newRow("200 Hz, 7-, 13- and 29-byte slices") << 200 << QList<int>{7, 13, 29} << 1200;
}

void TestNoisyLine::builtInTestsDuringARunLoseNoRecord()
{
    QFETCH(int, rateHz);
    QFETCH(QList<int>, slices);
    QFETCH(int, count);
    const quint8 format = 0;
    RunBench b(921600, 10);
    b.setFormat(format);
    b.setRecording(true);
    b.streamFormat(format, rateHz, count);
    SimFaults faults;
    faults.chunkSizes = slices;
    faults.chunkGapMs = 1;
    b.dev.setFaults(faults);
    b.dev.setBitResult(sim::hex("E2 09 05 80"));
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());

    QSignalSpy bits(&b.k, &PKernel::completeRunGetBit);
    const int tests = 12;
    for (int i = 0; i < tests; ++i) {
        const qsizetype before = records.size();
        // A few records between two tests: all of them fall in the run.
        QVERIFY2(QTest::qWaitFor([&] { return records.size() >= qMin<qsizetype>(before + 10, count); }, 10000),
                 qPrintable(QStringLiteral("test %1: %2 records, %3 bits, device sent %4 units, held %5, ops %6")
                                .arg(i).arg(records.size()).arg(bits.size()).arg(b.dev.streamedUnits())
                                .arg(b.k.reader()->heldBytes()).arg(b.k.activeOperations().size())));
        b.k.runGetBit();
        QVERIFY(bits.size() > i || bits.wait(5000));
    }
    QCOMPARE(bits.size(), tests);
    for (const QList<QVariant>& bit : std::as_const(bits))
        QVERIFY(bit.at(0).toBool());
    QCOMPARE(b.commandCount(0x1A), tests);
    QCOMPARE(b.commandCount(0xFE), 1); // the start's own stop: the run was never stopped

    QVERIFY(QTest::qWaitFor([&] { return records.size() >= count; }, 20000));
    b.k.runStop();
    QCOMPARE(int(records.size()), count);
    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const int s = outputFormat(format).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + bins.first()), 50, s);
    QCOMPARE(int(file.size()), count);
    for (int i = 0; i < count; ++i)
        QVERIFY2(file.at(i) == sim::formatSamplePayload(format, i % 70).left(s), qPrintable(QString::number(i)));
    QCOMPARE(b.k.data()->currentRecord().skipCount, 0u);
}

// A device that keeps streaming through the requests, in small slices: each reply is taken from
// the stream between its data packages, the first time.
void TestNoisyLine::repliesAreTakenFromAStreamThatGoesOn()
{
    Bench b;
    b.dev.setStreamThroughStop(true);
    SimFaults faults;
    // Slices small enough to split every package, large enough that a device thread held up on
    // a loaded machine still gets the 2056-byte reply out within its wait.
    faults.chunkSizes = {7, 13, 29, 64};
    faults.chunkGapMs = 1;
    b.dev.setFaults(faults);
    b.dev.startStreaming(sim::formatStream(0, 100));
    for (const char* name : {"device information", "block read", "firmware", "parameter read"}) {
        const OpCase& c = opCase(name);
        for (int i = 0; i < 3; ++i) {
            QSignalSpy spy(&b.k, c.completion);
            c.start(b.k);
            QVERIFY(spy.wait(c.timeoutMs + 3000));
            QVERIFY2(spy.at(0).at(0).toBool(), name);
        }
    }
    b.dev.stopStreaming();
}

// A false header before every unit the device sends (replies, acknowledgement, alignment, data),
// claiming 42, 60 or 2056 bytes: each claim gives way to the unit behind it as soon as that is
// whole, so every unit is recorded as it comes, the last one before the stop; the skips are one
// per false header the device wrote.
void TestNoisyLine::falseHeaderBeforeEveryUnit_data()
{
    QTest::addColumn<bool>("adc");
    QTest::addColumn<int>("claimed");
    QTest::addColumn<int>("rateHz");
    QTest::addColumn<int>("count");
    QTest::newRow("claims of 42") << false << 42 << 500 << 1000;
    QTest::newRow("claims of 60") << false << 60 << 500 << 1000;
    QTest::newRow("claims of 2056") << false << 2056 << 500 << 1000;
    QTest::newRow("ADC data, claims of 60") << true << 60 << 200 << 400;
    // 2056 bytes come after about 36 units: the claim is never decided by its own bytes.
    QTest::newRow("claims of 2056 at 20 Hz") << false << 2056 << 20 << 60;
}

void TestNoisyLine::falseHeaderBeforeEveryUnit()
{
    QFETCH(bool, adc);
    QFETCH(int, claimed);
    QFETCH(int, rateHz);
    QFETCH(int, count);
    const quint8 format = 0;
    RunBench b(921600, 10);
    b.setFormat(format);
    b.setRecording(true);
    if (adc)
        b.dev.setStream(CmdStartAdcData, sim::adcStream(rateHz, 70, count));
    else
        b.streamFormat(format, rateHz, count);
    SimFaults faults;
    faults.junkBetween = falseHeader(claimed);
    b.dev.setFaults(faults);
    QSignalSpy records(&b.k, adc ? qOverload<P_Data>(&PKernel::completeRunAdcData)
                                 : qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy started(&b.k, adc ? qOverload<bool>(&PKernel::completeRunAdcData)
                                 : qOverload<bool>(&PKernel::completeRunTrevant));
    const int junkBefore = b.dev.junkWritten();
    const quint32 skipsBefore = b.k.reader()->skips();
    b.k.data()->reset();
    if (adc)
        b.k.runAdcData();
    else
        b.k.runTrevant();
    QVERIFY(started.wait(8000));
    QVERIFY(started.at(0).at(0).toBool());

    // Everything the device sent has reached the reader, and every unit has come out of it.
    QVERIFY(QTest::qWaitFor([&] { return b.dev.streamedUnits() >= count; }, 20000));
    QVERIFY(b.dev.waitForSent(10000));
    QVERIFY(QTest::qWaitFor([&] { return b.k.reader()->streamPosition() == b.dev.sentBytes(); }, 10000));
    QCOMPARE(int(records.size()), count);
    b.k.runStop();
    QCOMPARE(int(records.size()), count);

    // The file as the device wrote the units.
    const quint8 code = adc ? quint8(CmdStartAdcData) : startCommandOf(format);
    const int size = adc ? 30 : sim::simFormat(format)->length;
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), code, size);
    QCOMPARE(int(sent.size()), count);
    const QStringList files = b.files(adc ? "*.dat" : "*.bin");
    QCOMPARE(files.size(), 1);
    const int s = adc ? 22 : outputFormat(format).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + files.first()), adc ? 0 : 50, s);
    QCOMPARE(int(file.size()), count);
    for (int i = 0; i < count; ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));

    const quint32 faultsWritten = quint32(b.dev.junkWritten() - junkBefore);
    QCOMPARE(b.k.reader()->skips() - skipsBefore, faultsWritten);
    QCOMPARE(b.k.data()->currentRecord().skipCount - (adc ? skipsBefore : 0), faultsWritten);
}

// A clean run read in small slices and stopped in the middle of a unit: no skip. The unit cut
// short by the stop is no fault of the line.
void TestNoisyLine::cleanRunStoppedInAUnitCountsNoSkip()
{
    const quint8 format = 0;
    RunBench b(921600, 10);
    b.setFormat(format);
    b.streamFormat(format, 200);
    SimFaults faults;
    faults.chunkSizes = {7};
    faults.chunkGapMs = 1;
    b.dev.setFaults(faults);
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 200 && b.k.reader()->heldBytes() > 0; }, 10000));
    b.k.runStop();
    QCOMPARE(b.k.reader()->skips(), 0u);
    QCOMPARE(b.k.data()->currentRecord().skipCount, 0u);
}

// A reply that pauses in the middle, longer than the margin past its line time but within the
// operation's own wait, is taken whole: the reply awaited is held until the wait ends.
void TestNoisyLine::replyThatPausesWithinItsWaitIsNotCut_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("pauseMs"); // after the first half has left the line
    // 2056 bytes at 9600 bit/s take 2142 ms; the wait is 4000 ms.
    QTest::newRow("parameter read at 9600, 1100 ms pause") << "parameter read" << 9600 << 2 << 1100;
    // 12 bytes at 115200 bit/s take 1 ms; the wait is 3000 ms.
    QTest::newRow("built-in test at 115200, 1600 ms pause") << "built-in test" << 115200 << 7 << 1600;
    // A reply of no fixed size (the receiver's model list, 21 bytes): the wait is 3000 ms.
    QTest::newRow("model list at 115200, 1600 ms pause") << "model list" << 115200 << 7 << 1600;
    QTest::newRow("model list at 4800, 1600 ms pause") << "model list" << 4800 << 1 << 1600;
}

void TestNoisyLine::replyThatPausesWithinItsWaitIsNotCut()
{
    QFETCH(QString, op);
    QFETCH(int, baud);
    QFETCH(int, baudCode);
    QFETCH(int, pauseMs);
    const OpCase& c = opCase(qPrintable(op));
    RunBench b(baud, quint8(baudCode));
    const QByteArray reply = goodReply(c.command, c.replySize);
    const qsizetype half = reply.size() / 2;
    SimDevice* dev = &b.dev;
    b.dev.setHandler([dev, &c, reply, half, baud, pauseMs](const SimPackage& p, QList<QByteArray>* answer) {
        if (!p.isCommand() || p.commandCode() != c.command)
            return false;
        answer->append(reply.left(half));
        dev->sendLater(reply.mid(half), int(half * 10 * 1000 / baud) + pauseMs);
        return true;
    });
    QSignalSpy spy(&b.k, c.completion);
    c.start(b.k);
    QVERIFY(spy.wait(10000));
    QVERIFY(spy.at(0).at(0).toBool());
}

// The device must see 100 ms of quiet after the stop before the next command. A serial worker
// held up before it writes the stop (a busy machine) does not shorten that pause: it is timed
// from the stop's write, not from its queuing.
void TestNoisyLine::pauseAfterTheStopHoldsWhenTheWorkerIsLate_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("device information, worker 90 ms late") << "device information" << 90;
    QTest::newRow("block read, worker 90 ms late") << "block read" << 90;
    QTest::newRow("run start, worker 90 ms late") << "run" << 90;
    QTest::newRow("device information, worker on time") << "device information" << 0;
}

void TestNoisyLine::pauseAfterTheStopHoldsWhenTheWorkerIsLate()
{
    QFETCH(QString, op);
    QFETCH(int, delayMs);
    RunBench b;
    b.k.serial()->delayNextWrite(delayMs);
    quint8 next;
    if (op == "run") {
        b.setFormat(0);
        b.streamFormat(0, 100, 10);
        QVERIFY(b.startRun());
        next = 0x12;
    } else {
        const OpCase& c = opCase(qPrintable(op));
        QSignalSpy spy(&b.k, c.completion);
        c.start(b.k);
        QVERIFY(spy.wait(5000));
        QVERIFY(spy.at(0).at(0).toBool());
        next = c.command;
    }
    // The largest gap the device's reads allow: even that must not be short.
    const qint64 gap = b.commandGapAtMost(0xFE, next);
    QVERIFY2(gap >= PKernel::QuietMs, qPrintable(QString::number(gap)));
}

// A serial worker held up before it writes (a busy machine, a slow adapter) leaves the commands
// behind it in its queue: the device's time to answer runs from when a command reached it, never
// from when the program queued it. A device that does not answer still fails the exchange, and
// not before its whole time after the command came.
void TestNoisyLine::replyWaitCountsFromTheCommandsWrite_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("pauseMs"); // the reply pauses this long after its first half
    QTest::newRow("device information, worker 2.5 s late") << "device information" << 2500 << true << 0;
    QTest::newRow("block read, worker 2.5 s late") << "block read" << 2500 << true << 0;
    QTest::newRow("copy magnetic, worker 2.5 s late") << "copy magnetic" << 2500 << true << 0;
    QTest::newRow("built-in test, worker 4.5 s late") << "built-in test" << 4500 << true << 0;
    // Later than the whole exchange, yet well within the time the program gives a line that takes
    // nothing before failing its command (its reply time and five seconds more, from the device
    // information's 1 s): a worker held up 6 s met that limit itself, and failed on a loaded machine.
    QTest::newRow("parameter read, worker 4 s late") << "parameter read" << 4000 << true << 0;
    QTest::newRow("run start, worker 4 s late") << "run" << 4000 << true << 0;
    // Half the reply has come when the time counted from the queuing runs out: its rest still
    // comes within the device's time.
    QTest::newRow("device information, worker 0.7 s late, reply pausing 0.6 s")
        << "device information" << 700 << true << 600;
    QTest::newRow("device information, worker on time") << "device information" << 0 << true << 0;
    QTest::newRow("device information, worker on time, reply pausing 0.6 s")
        << "device information" << 0 << true << 600;
    QTest::newRow("device information, worker 2.5 s late, no answer") << "device information" << 2500 << false << 0;
    QTest::newRow("device information, worker on time, no answer") << "device information" << 0 << false << 0;
}

void TestNoisyLine::replyWaitCountsFromTheCommandsWrite()
{
    QFETCH(QString, op);
    QFETCH(int, lateMs);
    QFETCH(bool, answers);
    QFETCH(int, pauseMs);
    RunBench b;
    const bool run = op == "run";
    const OpCase& c = opCase(run ? "device information" : qPrintable(op));
    if (!answers)
        b.dev.setReply(c.command, {});
    if (pauseMs > 0) {
        const QByteArray reply = goodReply(c.command, c.replySize);
        const qsizetype half = reply.size() / 2;
        SimDevice* dev = &b.dev;
        b.dev.setHandler([dev, &c, reply, half, pauseMs](const SimPackage& p, QList<QByteArray>* answer) {
            if (!p.isCommand() || p.commandCode() != c.command)
                return false;
            answer->append(reply.left(half));
            dev->sendLater(reply.mid(half), pauseMs);
            return true;
        });
    }
    b.k.serial()->delayNextWrite(lateMs);
    if (run) {
        b.setFormat(0);
        b.streamFormat(0, 100, 10);
        QVERIFY(b.startRun(lateMs + 10000));
        QVERIFY(b.dev.receivedCommands().contains(startCommandOf(0)));
        return;
    }
    QSignalSpy spy(&b.k, c.completion);
    qint64 completedAt = -1;
    connect(&b.k, c.completion, this, [&] { completedAt = b.dev.clockMs(); });
    c.start(b.k);
    QVERIFY(spy.wait(lateMs + c.timeoutMs + 10000));
    QCOMPARE(spy.at(0).at(0).toBool(), answers);
    if (!answers) {
        // The device's own time of the command: the wait ended no sooner than its time after it.
        qint64 commandAt = -1;
        for (const SimPackage& p : b.dev.received()) {
            if (p.commandCode() == c.command)
                commandAt = p.atMs;
        }
        QVERIFY(commandAt >= 0);
        QVERIFY2(completedAt - commandAt >= c.timeoutMs - 50,
                 qPrintable(QString::number(completedAt - commandAt)));
    }
}

// A worker held up past the time the program gives a command the line has not taken (its reply
// time and five seconds more): the exchange fails then, not sooner, and before the command went.
void TestNoisyLine::commandHeldPastTheLimitFailsTheExchange()
{
    constexpr int LateMs = 10000;
    constexpr qint64 LimitBeyondReplyMs = 5000;
    RunBench b;
    const OpCase& c = opCase("device information");
    b.k.serial()->delayNextWrite(LateMs);
    QSignalSpy spy(&b.k, c.completion);
    qint64 completedAt = -1;
    connect(&b.k, c.completion, this, [&] { completedAt = b.dev.clockMs(); });
    const qint64 startedAt = b.dev.clockMs();
    c.start(b.k);
    QVERIFY(spy.wait(LateMs + c.timeoutMs + 10000));
    QVERIFY(!spy.at(0).at(0).toBool());
    QVERIFY2(completedAt - startedAt >= c.timeoutMs + LimitBeyondReplyMs - 50,
             qPrintable(QString::number(completedAt - startedAt)));
    // The command reaches the device only after the exchange has failed, if at all by now.
    for (const SimPackage& p : b.dev.received()) {
        if (p.commandCode() == c.command)
            QVERIFY2(p.atMs > completedAt, qPrintable(QStringLiteral("%1 %2").arg(p.atMs).arg(completedAt)));
    }
}

// The line is lost in a stream with a false header before every record: every record that came
// whole before the line went reaches the file.
void TestNoisyLine::lostLineLetsRecordsHeldBehindAFalseStartReachTheFile()
{
    const quint8 format = 0;
    RunBench b(921600, 10);
    b.setFormat(format);
    b.setRecording(true);
    b.streamFormat(format, 200);
    SimFaults faults;
    faults.junkBetween = falseHeader(2056);
    faults.vanishAfterUnits = 150;
    b.dev.setFaults(faults);
    QSignalSpy lost(&b.k, &PKernel::runLineLost);
    QVERIFY(b.startRun());
    QVERIFY(!lost.isEmpty() || lost.wait(10000)); // the line may go while the start is waited for
    QCOMPARE(lost.at(0).at(0).toBool(), true);

    const int size = sim::simFormat(format)->length;
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), startCommandOf(format), size);
    QVERIFY(sent.size() > 100);
    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const int s = outputFormat(format).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + bins.first()), 50, s);
    QCOMPARE(file.size(), sent.size());
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));
    QCOMPARE(lost.at(0).at(1).toUInt(), quint32(file.size()));
}

QTEST_GUILESS_MAIN(TestNoisyLine)

// A device that stops reading (its firmware stuck): the program's writes stall once the line's
// buffers are full, and commands pile up behind them (data queued before, e.g. aiding packages).
// An exchange started then fails within a bounded time, never waits for ever; once the device
// reads again, the next exchange goes through. Without a backlog a reading device answers.
void TestNoisyLine::deviceThatStopsReadingFailsTheExchange_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("packages"); // packages queued before the command
    QTest::addColumn<int>("packageSize");
    QTest::addColumn<bool>("deaf");
    QTest::newRow("device information, line full") << "device information" << 64 << 4096 << true;
    QTest::newRow("parameter load, line full") << "parameter load" << 64 << 4096 << true;
    QTest::newRow("device information, deaf, no backlog") << "device information" << 0 << 0 << true;
    QTest::newRow("device information, 300 small packages, device reads") << "device information" << 300 << 20
                                                                         << false;
}

void TestNoisyLine::deviceThatStopsReadingFailsTheExchange()
{
    QFETCH(QString, op);
    QFETCH(int, packages);
    QFETCH(int, packageSize);
    QFETCH(bool, deaf);
    RunBench b;
    const OpCase& c = opCase(qPrintable(op));
    b.dev.setDeaf(deaf);
    const QByteArray filler(packageSize, '\x33');
    for (int i = 0; i < packages; ++i)
        b.k.serial()->sendData(filler.constData(), int(filler.size()));
    QSignalSpy spy(&b.k, c.completion);
    QElapsedTimer t;
    t.start();
    c.start(b.k);
    const bool done = spy.wait(120000);
    qInfo().noquote() << QTest::currentDataTag() << "done" << done << "after ms" << t.elapsed()
                      << "result" << (done ? spy.at(0).at(0).toBool() : false) << "still queued"
                      << b.k.serial()->queuedCount() << "port open" << b.k.serial()->isPortOpen();
    QVERIFY(done);
    QCOMPARE(spy.at(0).at(0).toBool(), !deaf);
    if (!deaf)
        return;
    b.dev.setDeaf(false);
    QVERIFY(b.dev.waitForRead(30000));
    QSignalSpy again(&b.k, &PKernel::completeRunDevInfo);
    t.restart();
    b.k.runDevInfo();
    QVERIFY(again.wait(60000));
    qInfo().noquote() << "  afterwards device information" << again.at(0).at(0).toBool() << "after ms" << t.elapsed();
    QVERIFY(again.at(0).at(0).toBool());
}

// The device stops reading while aiding data keeps being queued at the dialog's fastest rate (a
// package and the garbage sequence every 50 ms); then a request. Also: the device vanishing, or
// the port closed, while the request waits behind the stalled line.
void TestNoisyLine::stalledLineWithTrafficBehind_data()
{
    QTest::addColumn<int>("deafForMs"); // aiding queued meanwhile
    QTest::addColumn<QString>("then");  // "wait", "vanish", "close"
    QTest::newRow("aiding 5 s into a deaf device, then device information") << 5000 << "wait";
    QTest::newRow("aiding 15 s into a deaf device, then device information") << 15000 << "wait";
    QTest::newRow("vanishes while the request waits behind the stall") << 5000 << "vanish";
    QTest::newRow("port closed while the request waits behind the stall") << 5000 << "close";
}

void TestNoisyLine::stalledLineWithTrafficBehind()
{
    QFETCH(int, deafForMs);
    QFETCH(QString, then);
    RunBench b;
    b.dev.setDeaf(true);
    // Fill the line's buffers first, as a while of traffic into a deaf device does.
    const QByteArray filler(4096, '\x33');
    for (int i = 0; i < 20; ++i)
        b.k.serial()->sendData(filler.constData(), int(filler.size()));
    PAidingDataImitator aiding(b.k.serial());
    aiding.insertAidingDataType(1);
    aiding.setGarbage(true);
    aiding.setInterval(50);
    aiding.start();
    QTest::qWait(deafForMs);
    const int backlog = b.k.serial()->queuedCount();
    QSignalSpy spy(&b.k, &PKernel::completeRunDevInfo);
    QElapsedTimer t;
    t.start();
    b.k.runDevInfo();
    if (then == "vanish") {
        QTest::qWait(500);
        b.dev.vanish();
    } else if (then == "close") {
        QTest::qWait(500);
        b.k.closePort();
        QTest::qWait(3000);
        qInfo().noquote() << QTest::currentDataTag() << "backlog" << backlog << "reports after close" << spy.count()
                          << "port open" << b.k.serial()->isPortOpen();
        QCOMPARE(spy.count(), 0);
        aiding.stop();
        b.dev.setDeaf(false);
        QVERIFY(b.k.openPort());
        QSignalSpy again(&b.k, &PKernel::completeRunDevInfo);
        b.k.runDevInfo();
        QVERIFY(again.wait(30000));
        qInfo().noquote() << "  reopened: device information" << again.at(0).at(0).toBool();
        QVERIFY(again.at(0).at(0).toBool());
        return;
    }
    const bool done = spy.wait(30000);
    qInfo().noquote() << QTest::currentDataTag() << "backlog when asked" << backlog << "done" << done << "after ms"
                      << t.elapsed() << "result" << (done ? spy.at(0).at(0).toBool() : false) << "queued now"
                      << b.k.serial()->queuedCount();
    aiding.stop();
    QVERIFY(done);
    QVERIFY(!spy.at(0).at(0).toBool());
    // A device that does not read fails the exchange in about the device's time, not in a time
    // that grows with what was queued before.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
}

// A device that does not answer a request while the program goes on sending other packages after
// it (aiding data, at the dialog's default interval and at its fastest): the request fails in its
// own time after its command was written; what is written after the command does not stretch it.
void TestNoisyLine::unansweredRequestFailsWhileOtherPackagesGoOut_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("aidingMs"); // 0: no aiding
    QTest::newRow("device information, no aiding") << "device information" << 0;
    QTest::newRow("device information, aiding every 50 ms") << "device information" << 50;
    QTest::newRow("built-in test, aiding every 1000 ms (the default)") << "built-in test" << 1000;
    QTest::newRow("built-in test, no aiding") << "built-in test" << 0;
}

void TestNoisyLine::unansweredRequestFailsWhileOtherPackagesGoOut()
{
    QFETCH(QString, op);
    QFETCH(int, aidingMs);
    RunBench b;
    const OpCase& c = opCase(qPrintable(op));
    b.dev.setReply(c.command, {});
    PAidingDataImitator aiding(b.k.serial());
    aiding.insertAidingDataType(1);
    if (aidingMs > 0) {
        aiding.setInterval(aidingMs);
        aiding.start();
    }
    QSignalSpy spy(&b.k, c.completion);
    qint64 completedAt = -1;
    connect(&b.k, c.completion, this, [&] { completedAt = b.dev.clockMs(); });
    c.start(b.k);
    const bool done = spy.wait(c.timeoutMs + 20000);
    aiding.stop();
    qint64 commandAt = -1;
    for (const SimPackage& p : b.dev.received()) {
        if (p.commandCode() == c.command)
            commandAt = p.atMs;
    }
    qInfo().noquote() << QTest::currentDataTag() << "done" << done << "ms after the command reached the device"
                      << (done ? completedAt - commandAt : b.dev.clockMs() - commandAt);
    QVERIFY(commandAt >= 0);
    QVERIFY(done);
    QVERIFY(!spy.at(0).at(0).toBool());
    QVERIFY2(completedAt - commandAt >= c.timeoutMs - 50, qPrintable(QString::number(completedAt - commandAt)));
    QVERIFY2(completedAt - commandAt < c.timeoutMs + 2000, qPrintable(QString::number(completedAt - commandAt)));
}

#include "tst_core_noisyline.moc"
