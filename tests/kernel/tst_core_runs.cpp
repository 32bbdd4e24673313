// Runs against the simulated device over a pseudo-terminal: the start exchange and its delays,
// the initial alignment, averaged output, recorded sessions equal to what the device sent, the
// session length stop, a stream without initial alignment, request mode, the ADC-data run, the
// snapshot, skips and a recording that cannot be written.

#include "runtestbench.h"

#include "support/simsentences.h"

#include <cmath>
#include <future>

using namespace runtest;

namespace {

// A spy holds what was emitted already: waits until it holds n signals.
bool waitSize(const QSignalSpy& spy, int n, int timeoutMs = 3000)
{
    // The condition is tested before any waiting, so signals that came earlier count too.
    // QSignalSpy::wait() would want one more and time out if the last had already arrived.
    return QTest::qWaitFor([&] { return spy.size() >= n; }, timeoutMs);
}

// The index of the first emission whose first argument is `value`, waiting for it; -1 if none.
int waitForValue(const QSignalSpy& spy, bool value, int timeoutMs = 3000)
{
    int found = -1;
    const bool seen = QTest::qWaitFor(
        [&] {
            // Each pass scans from the first emission again, so the result is the lowest matching
            // index, also when several signals arrive between two passes.
            for (int i = 0; i < spy.size(); ++i) {
                if (spy.at(i).at(0).toBool() == value) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return seen ? found : -1;
}

} // namespace


// Nearly every test follows one pattern: a RunBench joins a kernel to its own simulated device,
// the stream and the spies are set up, startRun() performs the start exchange, and the files and
// signals are compared with what the device was told to send. The last test feeds packages to a
// bare kernel instead.
class TestRuns : public QObject
{
    Q_OBJECT

private slots:
    void startExchangeInOrderWithItsDelays_data();
    void startExchangeInOrderWithItsDelays();
    void outputRecordEveryNPackages_data();
    void outputRecordEveryNPackages();
    void recordedSessionHoldsWhatTheDeviceSent_data();
    void recordedSessionHoldsWhatTheDeviceSent();
    void extendedAlignmentRecordStartsTheBinFile();
    void sessionLengthStopsTheDeviceOnce();
    void streamWithoutAlignmentEndsTheRunVisibly();
    void startWithoutAcknowledgementFails();
    void alignmentRateZeroKeepsThePeriod();
    void requestModePollsUntilTheStatusWordIsComplete_data();
    void requestModePollsUntilTheStatusWordIsComplete();
    void requestModeWithoutStatusWordAsksOnce();
    void adcDataRunRecordsDatFile();
    void snapshotDuringARun();
    void snapshotWhileStoppedReportsFalse();
    void skipsOfTheReaderReachTheRecord();
    void unwritableRecordingIsReportedOnceAndTheRunGoesOn();
    void sentenceFormatIsCapturedAndRecorded_data();
    void sentenceFormatIsCapturedAndRecorded();
    void sentenceGroupsAreAssembledCapturedAndRecorded_data();
    void sentenceGroupsAreAssembledCapturedAndRecorded();
    void streamingStepChecksEachPackage_data();
    void streamingStepChecksEachPackage();
};

// ---- start -------------------------------------------------------------------------------------

void TestRuns::startExchangeInOrderWithItsDelays_data()
{
    // The start command depends on the format. Formats 22 and 39 have no decoder, yet the run
    // still starts with 0x80 and takes the alignment; it just delivers no samples.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("0") << 0 << 0x80 << true;
    QTest::newRow("6") << 6 << 0x90 << true;
    QTest::newRow("15") << 15 << 0x31 << true;
    QTest::newRow("22: no format") << 22 << 0x80 << false;
    QTest::newRow("39: above the table") << 39 << 0x80 << false;
}

void TestRuns::startExchangeInOrderWithItsDelays()
{
    QFETCH(int, format);
    QFETCH(int, start);
    QFETCH(bool, decoded);
    RunBench b;
    b.setFormat(quint8(format));
    // For a format that cannot be decoded the device streams the packages of format 0, so valid
    // packages do arrive and their being ignored is a real result.
    b.dev.setStream(quint8(start), sim::formatStream(decoded ? quint8(format) : 0, 50));
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));

    QVERIFY(b.startRun());
    QCOMPARE(b.dev.receivedCommands().mid(0, 4), (QList<quint8>{0xFE, 0x12, 0x0B, quint8(start)}));
    // The serial worker writes within its 10 ms cycle: the delays are seen with that margin. A
    // starved device reads a command late, so the gaps are bounded by when it last found the
    // line empty before the earlier command and when it read the later one.
    QVERIFY2(b.commandGapAtMost(0xFE, 0x12) >= 85, qPrintable(QString::number(b.commandGapAtMost(0xFE, 0x12))));
    QVERIFY2(b.commandGapAtMost(0x12, 0x0B) >= 85, qPrintable(QString::number(b.commandGapAtMost(0x12, 0x0B))));
    // The wait before the start command is the long one, at least 185 ms against 85 ms for the
    // earlier steps. The ADC run has the short wait in this place.
    QVERIFY2(b.commandGapAtMost(0x0B, quint8(start)) >= 185,
             qPrintable(QString::number(b.commandGapAtMost(0x0B, quint8(start)))));

    QVERIFY(waitSize(begset, 1));
    QCOMPARE(begset.size(), 1);
    const P_Begset value = begset.first().first().value<P_Begset>();
    QCOMPARE(value.heading, 45.5);
    QCOMPARE(value.roll, 1.25);
    // The stream was built for 50 Hz, and the program takes its period from the alignment record
    // instead of keeping the value it had.
    QCOMPARE(int(b.k.deviceParam()->image.Params.Period), 50);   // the alignment's rate byte
    if (decoded) {
        QVERIFY(waitSize(data, 1));
    } else {
        // The packages keep coming; none of them is a sample of a format.
        QVERIFY(QTest::qWaitFor([&] { return b.dev.streamedUnits() > 10; }, 3000));
        // The device has written more than ten packages, but the last may still be on their way.
        // The pause lets them through before the absence of records is judged.
        QTest::qWait(50);
        QCOMPARE(data.size(), 0);
    }
    QCOMPARE(begset.size(), 1);
}

void TestRuns::outputRecordEveryNPackages_data()
{
    // A record goes out after every complete group of packages, and a rest gives none: 40 packages
    // by 7 make 5 records, and the last 5 packages are not emitted. Averaging by 0 behaves as by
    // 1.
    QTest::addColumn<int>("averaging");
    QTest::addColumn<int>("records");
    QTest::newRow("every package (0)") << 0 << 40;
    QTest::newRow("every package (1)") << 1 << 40;
    QTest::newRow("every 4th") << 4 << 10;
    QTest::newRow("every 7th") << 7 << 5;
}

void TestRuns::outputRecordEveryNPackages()
{
    QFETCH(int, averaging);
    QFETCH(int, records);
    RunBench b;
    b.setFormat(FullOutput);
    b.k.workingParam()->image.averagingCount = quint16(averaging);
    b.setRecording(true);
    b.streamFormat(FullOutput, 200, 40);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    // Waits for the number of packages taken in, not for the signals, because the number of
    // signals is what is being tested.
    QVERIFY(QTest::qWaitFor([&] { return b.k.data()->currentRecord().packageCount == 40; }, 5000));
    QCOMPARE(data.size(), records);
    // Every package is recorded, whatever the averaging.
    QCOMPARE(b.k.data()->currentRecord().recordCount, 40u);
}

// ---- recording ---------------------------------------------------------------------------------

void TestRuns::recordedSessionHoldsWhatTheDeviceSent_data()
{
    QTest::addColumn<int>("format");
    // The simulated device fills its payloads with noise; the high-resolution positions of
    // formats 30, 32, 36 and 37 (1e-9 degree in 64 bits) then lie far beyond any latitude and
    // do not survive the way through degrees. Their round trip is shown with real values by the
    // decoder tests.
    for (quint8 code : sim::simBinaryFormats()) {
        // The rows come from the simulator's own list, so a binary format added there is tested
        // here without a change to this table.
        if (code != 30 && code != 32 && code != 36 && code != 37)
            QTest::addRow("%d", code) << int(code);
    }
}

void TestRuns::recordedSessionHoldsWhatTheDeviceSent()
{
    QFETCH(int, format);
    const quint8 code = quint8(format);
    const int count = 100;
    RunBench b;
    b.setFormat(code);
    b.setRecording(true);
    b.streamFormat(code, 100, count);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(QTest::qWaitFor([&] { return data.size() == count; }, 5000));
    // Connected only now: the stop command of the start exchange reports through the same signal
    // and would otherwise be counted. The size is checked straight after runStop(), so the report
    // comes within the call.
    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    b.k.runStop();
    QCOMPARE(stopped.size(), 1);

    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    QVERIFY(bins.first().startsWith("SIM00042-"));
    // Drops the four characters of ".bin"; the parameter file of the session has the same base
    // name.
    const QString base = b.dataDir + bins.first().chopped(4);
    const QByteArray prm = readFile(base + ".prm");
    QCOMPARE(prm.size(), 3072);
    // The saved file must agree with the device's parameters over the first 2048 bytes. Byte 2204,
    // behind them, holds the output format; the cast keeps codes above 127 from reading as
    // negative.
    QCOMPARE(prm.left(2048), imageBytes(b.k.deviceParam()).left(2048));
    QCOMPARE(int(quint8(prm[2204])), format);

    const QByteArray bin = readFile(base + ".bin");
    const int s = outputFormat(code).binRecordSize;
    QCOMPARE(bin.size(), 50 + count * s);
    QCOMPARE(bin.left(50), sim::begsetPackage(100).mid(6, 50));
    int differing = 0;
    for (int i = 0; i < count; ++i) {
        // The simulated stream repeats after 70 samples, so record 85 must equal sample 15. The
        // file may keep less than the full payload, hence the cut to the record size s.
        const QByteArray payload = sim::formatSamplePayload(code, i % 70);
        const QByteArray record = bin.mid(50 + i * s, s);
        // The counter goes up only when a record differs, and the warning is printed for the first
        // of them alone. One bad offset would otherwise print up to a hundred lines.
        if (record != payload.left(s) && differing++ == 0)
            qWarning("sample %d: record %s, payload %s", i, record.toHex(' ').constData(), payload.toHex(' ').constData());
    }
    QCOMPARE(differing, 0);
}

void TestRuns::extendedAlignmentRecordStartsTheBinFile()
{
    RunBench b;
    QByteArray memory = cleanMemory();
    // The block type is set in the device's own memory and not in the program, so the run has to
    // learn from the device that the longer alignment record is coming.
    memory[offsetof(TVEMParamPayload, InitAlign_block_type)] = 1;
    b.dev.setParamMemory(memory);
    b.setFormat(FullOutput);
    b.setRecording(true);
    b.dev.setStream(0x80, sim::formatStream(FullOutput, 100, 70, 10, true));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(QTest::qWaitFor([&] { return data.size() == 10; }, 5000));
    b.k.runStop();
    const QByteArray bin = readFile(b.dataDir + b.files("*.bin").value(0));
    // The extended alignment record takes 128 bytes in place of 50, and ten records of 34 bytes
    // follow: 468 bytes in all.
    QCOMPARE(bin.size(), 128 + 10 * 34);
    QCOMPARE(bin.left(128), sim::begsetPackage(100, true).mid(6, 128));
}

void TestRuns::sessionLengthStopsTheDeviceOnce()
{
    RunBench b;
    b.setFormat(FullOutput);
    b.setRecording(true);
    // One second at 50 Hz allows 50 records, so the limit is reached soon and the file must
    // measure 50 + 50 * 34 = 1750 bytes.
    b.k.workingParam()->image.recordDuration = 1;
    b.streamFormat(FullOutput, 50);
    // The device does not stop at once: packages keep arriving after the stop command.
    b.dev.setHandler([](const SimPackage& p, QList<QByteArray>*) { return p.commandCode() == 0xFE; });
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    // Forgets the commands of the start exchange, which contain a 0xFE of their own. The single
    // 0xFE counted below is then the one sent at the end of the session.
    b.dev.clearReceived();
    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    QVERIFY(stopped.wait(5000));
    QCOMPARE(stopped.first().first().toBool(), true);
    QVERIFY(waitForCommand(b.dev, 0xFE));
    const int atStop = int(data.size());
    // Ten more records after the stop prove that packages really kept coming. Each of them finds
    // the session length already reached, and none may send a second stop or add to the file.
    QVERIFY(waitSize(data, atStop + 10));
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(b.commandCount(0xFE), 1);
    const QByteArray bin = readFile(b.dataDir + b.files("*.bin").value(0));
    QCOMPARE(bin.size(), 50 + 50 * 34);   // one second at 50 Hz
    QCOMPARE(int(b.k.workingParam()->image.recording), 0);
}

void TestRuns::streamWithoutAlignmentEndsTheRunVisibly()
{
    RunBench b;
    b.setFormat(FullOutput);
    SimStream stream = sim::formatStream(FullOutput, 50);
    // Without its first unit the stream begins directly with data packages, which the program may
    // not accept before an alignment record.
    stream.first.clear();
    b.dev.setStream(0x80, stream);
    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    // Removes the 0xFE of the start exchange, so the one awaited below can only come from the
    // run's end.
    b.dev.clearReceived();
    // The start's own stop command reported true; the run's end reports false.
    const int failed = waitForValue(stopped, false);
    QVERIFY(failed >= 0);
    QVERIFY(waitForCommand(b.dev, 0xFE));
    QVERIFY(!b.k.data()->currentRecord().running);
    QTest::qWait(200);
    // After the pause the failure must still be the last report: a further stop signal, true or
    // false, would make the list longer than its index plus one.
    QCOMPARE(stopped.size(), failed + 1);
    QCOMPARE(begset.size(), 0);
    QCOMPARE(data.size(), 0);
}

void TestRuns::startWithoutAcknowledgementFails()
{
    RunBench b;
    b.setFormat(FullOutput);
    // An empty reply makes the device swallow the start command, so the acknowledgement never
    // comes.
    b.dev.setReply(0x80, {});
    QSignalSpy started(&b.k, qOverload<bool>(&PKernel::completeRunTrevant));
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    // The run is started by hand, because the tests use startRun() where they expect the start to
    // succeed, and here it has to fail.
    b.k.data()->reset();
    b.k.runTrevant();
    QVERIFY(waitForCommand(b.dev, 0x80));
    const qint64 sent = steadyMs();
    QVERIFY(started.wait(3000));
    // The kernel has to wait for the acknowledgement for about a second before it gives up. The
    // clock starts when the device has the command, so the bound is 900 ms to allow for that
    // delay.
    QVERIFY(steadyMs() - sent >= 900);
    QCOMPARE(started.first().first().toBool(), false);
    // Nothing is connected to the reader any more.
    b.k.receiveRawData(sim::begsetPackage(50));
    QCOMPARE(begset.size(), 0);
    // The failed start must leave the model stopped, and the alignment record handed in above must
    // not have started it again.
    QVERIFY(!b.k.data()->currentRecord().running);
}

void TestRuns::alignmentRateZeroKeepsThePeriod()
{
    // The period of 123 matches neither the 0 in the alignment record nor the 50 Hz of the stream,
    // so it can only survive by being left alone.
    RunBench b(115200, 7, 123);
    b.setFormat(FullOutput);
    SimStream stream = sim::formatStream(FullOutput, 50, 70, 5);
    stream.first = sim::begsetPackage(0);
    b.dev.setStream(0x80, stream);
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(waitSize(begset, 1));
    QCOMPARE(int(b.k.deviceParam()->image.Params.Period), 123);
}

// ---- request mode --------------------------------------------------------------------------------

void TestRuns::requestModePollsUntilTheStatusWordIsComplete_data()
{
    // Any value other than 0 switches request mode on, so 2 must behave exactly like 1.
    QTest::addColumn<int>("requestMode");
    QTest::newRow("1") << 1;
    QTest::newRow("any value not 0") << 2;
}

void TestRuns::requestModePollsUntilTheStatusWordIsComplete()
{
    QFETCH(int, requestMode);
    RunBench b;
    b.setFormat(FullOutput);
    b.k.workingParam()->image.requestMode = quint8(requestMode);
    // A rate of 0 gives a stream that does not run by itself; the device sends one sample for each
    // request it gets.
    SimStream stream = sim::formatStream(FullOutput, 0);
    stream.firstDelayMs = 400;   // the device aligns before it answers
    b.dev.setRequestStream(0x80, stream);
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));

    QVERIFY(b.startRun());
    // The run has started once the acknowledgement is 200 ms old: the request came to the
    // device (its own clock) at least that long before the start was reported.
    const qint64 reportedAt = b.dev.clockMs();
    qint64 requestAt = -1;
    for (const SimPackage& p : b.dev.received()) {
        // The loop runs on to the end, so the time kept is that of the latest 0xC1 the device
        // received.
        if (p.isCommand() && p.commandCode() == 0xC1)
            requestAt = p.atMs;
    }
    QVERIFY(requestAt >= 0);
    QVERIFY2(reportedAt - requestAt >= 190, qPrintable(QString::number(reportedAt - requestAt)));
    QCOMPARE(b.dev.receivedCommands().mid(0, 4), (QList<quint8>{0xFE, 0x12, 0x0B, 0xC1}));
    // In request mode the run opens with 0xC1, and 0x80 serves as the poll. With the alignment
    // held back for 400 ms and the start reported about 200 ms after the acknowledgement, no poll
    // may have gone out yet.
    QCOMPARE(b.commandCount(0x80), 0);
    QVERIFY(waitSize(begset, 1));

    // Polls every 40 ms until all seven parts had arrived before the latest sample: eight samples.
    // On a loaded machine answers come late and a poll or two more may be in flight when the
    // eighth sample completes the status word: count what was sent, not a wall-clock window.
    QVERIFY(QTest::qWaitFor([&] { return b.dev.requestsAnswered() >= 8; }, 3000));
    // The kernel polls from its step timer and stops it once the status word is complete, so an
    // idle timer means that no new poll will be made.
    QVERIFY(QTest::qWaitFor([&] { return !b.k.isStepTimerActive(); }, 3000));
    // The last poll may still be on its way (queued, or not yet read by a starved device).
    QVERIFY(QTest::qWaitFor([&] { return b.k.serial()->queuedCount() == 0; }, 3000));
    QVERIFY(b.dev.waitForRead());
    // One record per poll, whatever their number: a lost answer or a doubled one would keep the
    // two counts apart.
    QVERIFY(QTest::qWaitFor([&] { return data.size() == b.commandCount(0x80); }, 2000));
    const int polls = b.commandCount(0x80);
    QVERIFY2(polls >= 8, qPrintable(QString::number(polls)));
    QTest::qWait(150);
    // Several poll intervals of 40 ms have passed in the pause, so a timer that was still running
    // would have raised the count.
    QCOMPARE(b.commandCount(0x80), polls);   // polling has ended
    QCOMPARE(data.size(), polls);

    // Complete now: a request asks once.
    b.k.runTrevantRequest();
    QVERIFY(QTest::qWaitFor([&] { return data.size() == polls + 1; }, 2000));
    QTest::qWait(150);
    QCOMPARE(b.commandCount(0x80), polls + 1);
}

void TestRuns::requestModeWithoutStatusWordAsksOnce()
{
    RunBench b;
    // This format brings no status word, so there is nothing to complete. The kernel must not go
    // on polling for something that cannot arrive.
    b.setFormat(QuaternionOfOrientation);
    b.k.workingParam()->image.requestMode = 1;
    SimStream stream = sim::formatStream(QuaternionOfOrientation, 0);
    stream.firstDelayMs = 300;
    b.dev.setRequestStream(0x82, stream);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(waitSize(data, 1));   // the poll that follows the alignment
    QTest::qWait(150);
    QCOMPARE(b.commandCount(0x82), 1);
    for (int i = 0; i < 3; ++i) {
        b.k.runTrevantRequest();
        // The first record came from the poll after the alignment, so request i brings the total
        // to 2 + i. Waiting each time keeps the requests from overlapping and ends at 1 + 3 = 4.
        QVERIFY(waitSize(data, 2 + i));
    }
    QTest::qWait(150);
    QCOMPARE(b.commandCount(0x82), 4);
    QCOMPARE(data.size(), 4);
}

// ---- ADC data ------------------------------------------------------------------------------------

void TestRuns::adcDataRunRecordsDatFile()
{
    RunBench b;
    b.setRecording(true);
    const int count = 30;
    b.dev.setStream(0x06, sim::adcStream(100, 70, count));
    QSignalSpy started(&b.k, qOverload<bool>(&PKernel::completeRunAdcData));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunAdcData));
    // The ADC run has its own entry point and its own signals, so the test resets the model and
    // starts the run itself.
    b.k.data()->reset();
    b.k.runAdcData();
    QVERIFY(started.wait(5000));
    QCOMPARE(started.first().first().toBool(), true);
    QCOMPARE(b.dev.receivedCommands().mid(0, 4), (QList<quint8>{0xFE, 0x12, 0x0B, 0x06}));
    // The bound is 85 ms here, where the run with an alignment needs 185 ms before its start
    // command.
    QVERIFY2(b.commandGapAtMost(0x0B, 0x06) >= 85, qPrintable(QString::number(b.commandGapAtMost(0x0B, 0x06))));
    QVERIFY(QTest::qWaitFor([&] { return data.size() == count; }, 5000));
    b.k.runStop();

    const QStringList dats = b.files("*.dat");
    QCOMPARE(dats.size(), 1);
    // An ADC run writes .dat and .prm only. A .bin file would mean that the recorder had opened
    // the file of the other kind of run.
    QVERIFY(b.files("*.bin").isEmpty());
    QCOMPARE(b.files("*.prm").size(), 1);
    const QByteArray dat = readFile(b.dataDir + dats.first());
    // There is no alignment record in front: 30 records of 22 bytes are 660 bytes, and record i
    // begins at i * 22.
    QCOMPARE(dat.size(), count * 22);
    for (int i = 0; i < count; ++i)
        QCOMPARE(dat.mid(i * 22, 22), sim::adcPackage(i).mid(6, 22));
}

// ---- snapshot ------------------------------------------------------------------------------------

void TestRuns::snapshotDuringARun()
{
    RunBench b;
    b.setFormat(FullOutput);
    b.k.setRecordEnabled(true);
    b.streamFormat(FullOutput, 50);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(waitSize(data, 1));
    QSignalSpy fired(&b.k, &PKernel::completeRunTrevantFire);
    const qint64 asked = steadyMs();
    // The snapshot is taken 300 ms after the call, while the targets are stored at once, as the
    // next check shows. NAN stands for a target that is not given and must pass through to the
    // file.
    b.k.runTrevantFire(300, 10.0, NAN, -1.5);
    QCOMPARE(double(b.k.data()->fireRecord().targetHeading), 10.0);
    QVERIFY(fired.wait(2000));
    // Allows the timer to fire up to 10 ms early, but fails if the snapshot is taken without its
    // delay.
    QVERIFY(steadyMs() - asked >= 290);
    QCOMPARE(fired.first().first().toBool(), true);
    // The last line ends with a newline, which would give an empty extra part; skipping empty
    // parts leaves the heading line and one line of values.
    const QStringList lines = QString::fromLatin1(readFile(b.k.data()->fireFileName())).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("Snapshot_P0,"));
    const QStringList cols = lines[1].split(',');
    // Columns 6 to 8 hold the three targets in the order of the call, with two decimals. value()
    // returns an empty string for a missing column, so a short line fails the comparison instead
    // of ending the program.
    QCOMPARE(cols.value(6), QString("10.00"));
    QCOMPARE(cols.value(7), QString("nan"));
    QCOMPARE(cols.value(8), QString("-1.50"));
}

void TestRuns::snapshotWhileStoppedReportsFalse()
{
    RunBench b;
    b.k.setRecordEnabled(true);
    QSignalSpy fired(&b.k, &PKernel::completeRunTrevantFire);
    b.k.runTrevantFire(10, NAN, NAN, NAN);
    // The request is still answered when nothing runs: the caller gets false after the delay and
    // is not left waiting, and no file is made.
    QVERIFY(fired.wait(1000));
    QCOMPARE(fired.first().first().toBool(), false);
    QVERIFY(std::isnan(b.k.data()->fireRecord().targetHeading));
    QVERIFY(b.files("*.csv").isEmpty());
}

// ---- skips and failures --------------------------------------------------------------------------

void TestRuns::skipsOfTheReaderReachTheRecord()
{
    RunBench b;
    b.setFormat(FullOutput);
    b.streamFormat(FullOutput, 100);
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(waitSize(begset, 1));
    // Three packages with a wrong sum, each between good ones: three faults.
    SimFaults faults;
    for (int i = 0; i < 3; ++i) {
        faults.wrongSums = 1;
        b.dev.setFaults(faults);
        // Five good records have to arrive before the next fault is set. They separate the faults;
        // wrong packages with nothing delivered between them would count as one.
        QVERIFY(waitSize(data, int(data.size()) + 5));
    }
    QCOMPARE(data.last().first().value<P_Data>().skipCount, 3u);
    // Three in a row, nothing delivered between them: one fault.
    faults.wrongSums = 3;
    b.dev.setFaults(faults);
    QVERIFY(waitSize(data, int(data.size()) + 8));
    // The counter runs on from 3, and the whole group of three adds a single skip: 3 + 1 = 4.
    QCOMPARE(data.last().first().value<P_Data>().skipCount, 4u);
}

void TestRuns::unwritableRecordingIsReportedOnceAndTheRunGoesOn()
{
    RunBench b;
    // A plain file stands where the data directory should have its parent, so the directory cannot
    // be created, whatever rights the user has.
    QFile blocker(b.tmp.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    b.setFormat(FullOutput);
    b.setRecording(true);
    b.streamFormat(FullOutput, 100);
    QSignalSpy failed(&b.k, &PKernel::recordingFailed);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    // The data model reports with its lock free: a second thread could take it meanwhile.
    QList<bool> lockFree;
    QRecursiveMutex* mutex = b.k.data()->mutex();
    // The direct connection runs the lambda inside the emit, while the model is still in the
    // middle of its report. A queued one would run later, when the lock is free in any case.
    connect(b.k.data(), &PData::recordingFailed, &b.k,
            [&](const QString&) {
                // The mutex is recursive, so the emitting thread could lock it again even while
                // holding it. Only a try from another thread shows whether it is free; get() keeps
                // the emitter waiting for that answer.
                lockFree << std::async(std::launch::async, [mutex] {
                                const bool free = mutex->tryLock();
                                if (free)
                                    mutex->unlock();
                                return free;
                            }).get();
            },
            Qt::DirectConnection);
    b.k.data()->reset();
    // Set after reset() and before the run starts, since the recording files are opened in the
    // course of the run.
    b.k.data()->setDataDir(blocker.fileName() + "/data/");
    b.k.runTrevant();
    QVERIFY(failed.wait(5000));
    const int stopsBefore = int(stopped.size());   // the start's own stop command
    QVERIFY(waitSize(data, 30));
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.first().first().toString().contains("blocker"));
    // The failure switches recording off in both sets while the run itself stays on. A flag left
    // at 1 would claim a recording that does not exist.
    QCOMPARE(int(b.k.workingParam()->image.recording), 0);
    QCOMPARE(int(b.k.deviceParam()->image.recording), 0);
    QVERIFY(b.k.data()->currentRecord().running);
    QCOMPARE(int(stopped.size()), stopsBefore);
    // The list holds one entry per report, so this checks two things: the model reported once, and
    // its lock was free at that moment.
    QCOMPARE(lockFree, QList<bool>{true});
}

// ---- sentences -----------------------------------------------------------------------------------

void TestRuns::sentenceFormatIsCapturedAndRecorded_data()
{
    QTest::addColumn<bool>("highResolution");
    QTest::newRow("93 characters") << false;
    QTest::newRow("95 characters") << true;
}

void TestRuns::sentenceFormatIsCapturedAndRecorded()
{
    QFETCH(bool, highResolution);
    RunBench b;
    QByteArray memory = cleanMemory();
    // The device's memory claims high resolution at the start. The program must correct this to 0
    // when the sentences have the standard length and leave it at 1 when they have the long one.
    memory[offsetof(TVEMParamPayload, HSS_res)] = 1;
    b.dev.setParamMemory(memory);
    b.setFormat(TALVO_NMEA);
    b.setRecording(true);
    SimStream stream;
    stream.first = sim::begsetPackage(20);
    QByteArray sent;
    for (int i = 0; i < 20; ++i) {
        stream.units.append(sim::paprLong(sim::sentenceSample(i), highResolution));
        // Collects the exact bytes of the stream, because the .nmea file has to be a true copy of
        // the sentences and not text built again from decoded values.
        sent += stream.units.last();
    }
    QCOMPARE(stream.units.first().size(), highResolution ? 95 : 93);
    stream.rateHz = 50;
    stream.count = 20;
    b.dev.setStream(0x54, stream);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    QVERIFY(QTest::qWaitFor([&] { return data.size() == 20; }, 5000));
    // A standard-length sentence says the device is not in high resolution.
    QCOMPARE(int(b.k.deviceParam()->image.Params.HSS_res), highResolution ? 1 : 0);
    b.k.runStop();
    QCOMPARE(readFile(b.dataDir + b.files("*.nmea").value(0)), sent);
    // The same samples are also recorded in binary form: 50 + 20 * 36 = 770 bytes, the same for
    // both sentence lengths.
    QCOMPARE(readFile(b.dataDir + b.files("*.bin").value(0)).size(), 50 + 20 * 36);
}

void TestRuns::sentenceGroupsAreAssembledCapturedAndRecorded_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("33: TSS1 and $HEHDT") << 33 << "tss1_hehdt";
    QTest::newRow("34: Seatex group") << 34 << "seatex";
}

void TestRuns::sentenceGroupsAreAssembledCapturedAndRecorded()
{
    QFETCH(int, format);
    QFETCH(QString, extension);
    const int samples = 20;
    RunBench b;
    b.setFormat(quint8(format));
    b.setRecording(true);
    SimStream stream;
    stream.first = sim::begsetPackage(20);
    QByteArray captured;
    for (int i = 0; i < samples; ++i) {
        const sim::SentenceSample sample = sim::sentenceSample(i);
        if (format == 33) {
            stream.units << sim::tss1(sample) << sim::hehdt(sample);
            // For TSS1 with heading the capture holds both sentences of each pair, in the order
            // they were sent.
            captured += sim::tss1(sample) + sim::hehdt(sample);
        } else {
            const QList<QByteArray> group = sim::seatexGroup(sample);
            stream.units << group;
            captured += group.first();   // the capture holds the "$PSXN" sentence alone
        }
    }
    // A TSS1 record without its partner, and a group broken off, produce nothing.
    stream.units.prepend(format == 33 ? sim::tss1(sim::sentenceSample(99)) : sim::seatexGroup(sim::sentenceSample(99)).first());
    stream.rateHz = 200;
    // Taken after the broken unit was put in front, so it is counted: format 33 sends 1 + 20 * 2 =
    // 41 units.
    stream.count = int(stream.units.size());
    b.dev.setStream(startCommandOf(quint8(format)), stream);
    QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun());
    // Wait for what the program decoded, not for what the device sent: on a loaded machine the
    // last groups can still be in the pipe when the device has finished writing.
    QVERIFY(QTest::qWaitFor([&] { return b.dev.streamedUnits() == stream.count && data.size() >= samples; }, 10000));
    QTest::qWait(100);   // room for a record the broken unit should not have made
    QCOMPARE(int(data.size()), samples);
    b.k.runStop();
    // Sample 99 was never added to the expected bytes, so the comparison also shows that the
    // broken unit left nothing in the capture.
    QCOMPARE(readFile(b.dataDir + b.files("*." + extension).value(0)), captured);
    QCOMPARE(readFile(b.dataDir + b.files("*.bin").value(0)).size(),
             50 + samples * int(outputFormat(quint8(format)).binRecordSize));
}

void TestRuns::streamingStepChecksEachPackage_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<int>("hssBefore");
    QTest::addColumn<bool>("sample");
    QTest::addColumn<int>("hssAfter");
    const QByteArray main0 = sim::formatSample(Main, 0);
    QTest::newRow("binary") << 6 << main0 << 1 << true << 1;
    // Three extra bytes at the end do no harm: the checksum is looked for where the format's own
    // length puts it, not in the last bytes received.
    QTest::newRow("binary, longer, sum at N-2") << 6 << main0 + QByteArray("\x11\x22\x33", 3) << 1 << true << 1;
    QTest::newRow("binary, wrong sum") << 6 << sim::withWrongSum(main0) << 1 << false << 1;
    QTest::newRow("binary, short") << 6 << main0.left(23) << 1 << false << 1;
    QTest::newRow("binary of another format") << 6 << sim::formatSample(FullOutput, 0) << 1 << false << 1;
    const QByteArray papr = sim::paprLong(sim::sentenceSample(3), false);
    QByteArray broken = papr;
    // The last two characters are the line end, so the third from the end is the last digit of the
    // checksum. It becomes 1 if it was 0 and 0 otherwise, so it always changes.
    broken[broken.size() - 3] = broken[broken.size() - 3] == '0' ? '1' : '0';
    QTest::newRow("93 characters") << 20 << papr << 1 << true << 0;
    // The length is judged before the checksum: the sentence is refused as a sample, yet its 93
    // characters have already cleared the high-resolution flag.
    QTest::newRow("93 characters, wrong checksum") << 20 << broken << 1 << false << 0;
    const QByteArray paprHr = sim::paprLong(sim::sentenceSample(3), true);
    QTest::newRow("95 characters keep 1") << 20 << paprHr << 1 << true << 1;
    // The flag only ever goes down in this step. A long sentence is decoded with the flag at 0 and
    // does not raise it.
    QTest::newRow("95 characters do not set it") << 20 << paprHr << 0 << true << 0;
    // Without its line end the text is no complete sentence, so neither a sample nor the flag may
    // follow from it.
    QTest::newRow("sentence without line end") << 20 << papr.chopped(2) << 1 << false << 1;
    QTest::newRow("TSS1 has no checksum") << 19 << sim::tss1(sim::sentenceSample(1)) << 0 << true << 0;
    QTest::newRow("TSS1 head required") << 19 << sim::tss1(sim::sentenceSample(1)).mid(1) << 0 << false << 0;
}

void TestRuns::streamingStepChecksEachPackage()
{
    QFETCH(int, format);
    QFETCH(QByteArray, package);
    QFETCH(int, hssBefore);
    QFETCH(bool, sample);
    QFETCH(int, hssAfter);
    PKernel k;
    TPrmData& dev = k.deviceParam()->image;
    dev.OutputDataFormat = quint8(format);
    dev.Params.HSS_res = quint8(hssBefore);
    // With an averaging count of 1 every accepted package gives a signal at once, so the number of
    // signals says directly whether the package passed.
    dev.averagingCount = 1;
    k.data()->reset();
    {
        // The model is put by hand into the state a run reaches after its alignment; without these
        // two flags the step would not be handling a running stream. This comes after reset(),
        // which would clear them, and the lock is held for the two writes only.
        QMutexLocker lock(k.data()->mutex());
        k.data()->current.running = 1;
        k.data()->current.begsetReceived = 1;
    }
    QSignalSpy data(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    // The step works within the call, so the results can be checked directly after it with no
    // event loop and no device.
    k.runTrevantStep8(package);
    QCOMPARE(data.size(), sample ? 1 : 0);
    QCOMPARE(int(dev.Params.HSS_res), hssAfter);
    // A refused package must not be counted either; otherwise it would shift the groups over which
    // later records are averaged.
    QCOMPARE(k.data()->currentRecord().packageCount, sample ? 1u : 0u);
}

QTEST_GUILESS_MAIN(TestRuns)
#include "tst_core_runs.moc"
