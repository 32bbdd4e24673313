// Session replay: a session recorded from the simulated device is replayed while recording; the
// copy equals the original and the replay emits the averaged records the live run emitted. The
// replay's failures end it visibly; Stop and the kernel's end stop it at once.

#include "sessionfixture.h"

#include "kernel/pemulator.h"
#include "kernel/poutputformats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "support/simsentences.h"
#include "support/threadspy.h"

using namespace kerneltest;
using namespace sessiontest;

namespace {

// A busy machine may hold the replay back for a while, so every wait for it is long. What must happen "at once" is told apart from what would
// take the whole session by making the session far longer than the bound.
constexpr int ReplayWaitMs = 60000;

// A session ".prm" + ".bin" or ".dat" written by hand.
void writeSession(const QString& base, const QString& suffix, quint8 format, quint16 period, const QByteArray& body,
                  quint16 ptnv = 0, qint32 recordDuration = 0)
{
    // The set starts from PParam's defaults, and just these five fields are chosen per test, so a
    // replay reads rate, alignment time and format from this image and not from the kernel's own
    // settings.
    PParam set;
    set.image.recordDuration = recordDuration;
    set.image.Params.Period = period;
    set.image.Params.ptnv = ptnv;
    set.image.OutputDataFormat = format;
    set.image.recordEnabled = 1;
    QVERIFY(set.savePrm(base + ".prm"));
    // The body is written under the same base name as the .prm, because the replay is given the
    // data file and finds its parameters beside it. The file is flushed and closed when f leaves
    // scope, before a test starts the replay.
    QFile f(base + "." + suffix);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

// A basic initial-alignment record as a ".bin" file begins with it.
QByteArray begsetRecord()
{
    // A package on the line has 6 bytes ahead of its payload and a checksum after it. The file
    // keeps the payload alone, so the record is the 50 bytes from offset 6.
    return sim::begsetPackage(100).mid(6, 50);
}

} // namespace

// Every test slot builds its own temporary directory and its own kernel, so they share no state
// and may run in any order or alone. A slot ending in _data feeds rows to the slot of the same
// name.
class TestReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The replay runs in its own thread, and a signal queued to another thread has to copy its
        // arguments. Both types are therefore registered before any test connects a spy.
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void replayWhileRecordingCopiesTheSessionAndItsRecords_data();
    void replayWhileRecordingCopiesTheSessionAndItsRecords();
    void sentenceSessionReplaysItsRecords_data();
    void sentenceSessionReplaysItsRecords();
    void parameterSetsAreReadyWhenStartReturns();
    void adcSessionReplaysIntoTheAdcSignals();
    void unusableSessionEndsWithFailure_data();
    void unusableSessionEndsWithFailure();
    void formatWithoutRecordsClosesNormally();
    void stopDuringTheAlignmentWaitEndsAtOnce();
    void stopMidwayClosesTheCopyWithTheRecordsSoFar();
    void kernelEndsARunningReplay();
};

void TestReplay::replayWhileRecordingCopiesTheSessionAndItsRecords_data()
{
    // The averaging counts divide the 120 samples of the test evenly, so the last averaged record
    // is complete: 120 / 3 = 40 and 120 / 4 = 30.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("averaging");
    QTest::newRow("TALVO full, every sample") << 12 << 1;
    QTest::newRow("TALVO full, averaged by 3") << 12 << 3;
    QTest::newRow("Quillet full, averaged by 4") << 15 << 4;
    QTest::newRow("TALVO OPVT2A") << 29 << 1;
}

void TestReplay::replayWhileRecordingCopiesTheSessionAndItsRecords()
{
    QFETCH(int, format);
    QFETCH(int, averaging);
    constexpr int count = 120;

    QTemporaryDir tmp;
    // The live run is made first and kept as the reference: its files and the averaged records it
    // emitted are what the replay has to reproduce.
    const Live live = recordLive(tmp.path(), quint8(format), count, quint16(averaging));
    QVERIFY(!live.bin.isEmpty());
    const QByteArray original = readFile(live.bin);
    const int recordSize = outputFormat(format).binRecordSize;
    // Checks the reference before it is used. In format 12, whose record is 94 bytes, the file
    // must hold 50 + 120 * 94 = 11330 bytes; a live run that lost a record would otherwise make
    // the comparison below pass on too little data.
    QCOMPARE(original.size(), PBegset::RecordSize + count * recordSize);
    QCOMPARE(live.averaged.size(), averaging > 1 ? count / averaging : count);

    PKernel k;
    // completeRunTrevant has three overloads: the start report (bool), the alignment record and
    // the data records. Each needs its own spy, connected before the start so that no early signal
    // is missed.
    ThreadSpy started(&k, qOverload<bool>(&PKernel::completeRunTrevant));
    ThreadSpy begset(&k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    ThreadSpy records(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QVERIFY(k.emulator()->startEmulation(live.bin));
    QVERIFY(stopped.wait(ReplayWaitMs));
    QCOMPARE(stopped.count(), 1);
    QVERIFY(stopped.first().first().toBool());
    QCOMPARE(started.count(), 1);
    QVERIFY(started.first().first().toBool());
    QCOMPARE(begset.count(), 1);
    // recordCount() is what the session file holds and is known as soon as the start returns;
    // replayedRecords() is what was really sent out. After an undisturbed replay the two agree.
    QCOMPARE(k.emulator()->recordCount(), count);
    QCOMPARE(k.emulator()->replayedRecords(), count);
    QCOMPARE(k.emulator()->periodMs(), 10);

    // The copy: the same records, after the same initial-alignment record.
    const QString base = k.emulator()->sessionBase();
    QCOMPARE(readFile(base + "-emul.bin"), original);
    // Just the first 2048 of the 3072 bytes are compared. Settings of the program, such as the
    // output format at byte 2204, lie behind them and are not held to equality here.
    QCOMPARE(readFile(base + "-emul.prm").left(2048), readFile(live.prm).left(2048));
    QCOMPARE(measured(records), live.averaged);
    // The replay recorded its copy, so the recording flag was set while it ran. It must be cleared
    // in both sets at the end, or they would claim a recording that is over.
    QCOMPARE(int(k.deviceParam()->image.recording), 0);
    QCOMPARE(int(k.workingParam()->image.recording), 0);
}

void TestReplay::sentenceSessionReplaysItsRecords_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("TALVO NMEA") << 20;
    QTest::newRow("INS sensors NMEA, high resolution") << 21;
    QTest::newRow("TSS1 with heading") << 33;
    QTest::newRow("Seatex group") << 34;
}

void TestReplay::sentenceSessionReplaysItsRecords()
{
    QFETCH(int, format);
    constexpr int samples = 40;
    SimStream stream;
    stream.first = sim::begsetPackage(100);
    // One sample may take several sentences on the line: format 33 needs a TSS1 record and a
    // $HEHDT sentence. The units counted here are sentences, not samples.
    for (int n = 0; n < samples; ++n) {
        const sim::SentenceSample s = sim::sentenceSample(n);
        if (format == 20)
            stream.units += sim::paprLong(s);
        else if (format == 21)
            stream.units += sim::paps(s, true);
        else if (format == 33)
            stream.units += {sim::tss1(s), sim::hehdt(s)};
        else
            stream.units += sim::seatexGroup(s);
    }
    // The rate counts units per second, so it is scaled to keep the samples at 100 Hz. For format
    // 33, 80 units for 40 samples give 100 * 80 / 40 = 200 units per second.
    stream.rateHz = 100.0 * double(stream.units.size()) / samples;
    stream.count = int(stream.units.size());

    QTemporaryDir tmp;
    const Live live = recordLiveStream(tmp.path(), quint8(format), stream, 1);
    QVERIFY(!live.bin.isEmpty());
    const QByteArray original = readFile(live.bin);
    // The .bin file holds one binary record per sample, however many sentences the sample arrived
    // in, so the size is computed from samples and not from units.
    QCOMPARE(original.size(), PBegset::RecordSize + samples * int(outputFormat(format).binRecordSize));
    QCOMPARE(live.averaged.size(), samples);

    PKernel k;
    ThreadSpy records(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QVERIFY(k.emulator()->startEmulation(live.bin));
    QVERIFY(stopped.wait(ReplayWaitMs));
    QCOMPARE(k.emulator()->replayedRecords(), samples);
    QCOMPARE(readFile(k.emulator()->sessionBase() + "-emul.bin"), original);
    QCOMPARE(measured(records), live.averaged);
}

void TestReplay::parameterSetsAreReadyWhenStartReturns()
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/S";
    QByteArray body = begsetRecord();
    for (int i = 0; i < 250; ++i)
        body += sim::formatSamplePayload(12, i);
    // The length of 600 s stored in the session is far from the 2.5 s its records really last, so
    // the checks below can tell which of the two each parameter set received.
    writeSession(base, "bin", 12, 100, body, 0, 600);

    PKernel k;
    // The program type is set in the working set and not in the session, so finding 96 in the
    // device set after the start shows that it was taken over from the program.
    k.workingParam()->image.ProgramType = 96;
    QSignalSpy changed(k.workingParam(), &PParam::changed);
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QVERIFY(k.emulator()->startEmulation(base + ".bin"));
    // Everything the replay needs is in place before the thread runs.
    QCOMPARE(changed.count(), 1);
    // No event loop runs between the start and these checks, so they see what startEmulation()
    // itself has set on the caller's thread. A value filled in later by a queued call would fail
    // here.
    QCOMPARE(int(k.deviceParam()->image.OutputDataFormat), 12);
    QCOMPARE(int(k.workingParam()->image.OutputDataFormat), 12);
    QCOMPARE(k.deviceParam()->image.recordDuration, 3); // 250 records at 100 Hz, rounded up
    // The working set (saved as the program's defaults) keeps the session's own length.
    QCOMPARE(k.workingParam()->image.recordDuration, 600);
    QCOMPARE(int(k.deviceParam()->image.ProgramType), 96);
    QCOMPARE(int(k.deviceParam()->image.recording), 1);
    // currentRecord() is read once into a local, so both flags come from the same moment even
    // though the replay thread may already be changing the model.
    const P_Data cur = k.data()->currentRecord();
    QCOMPARE(int(cur.running), 1);
    QCOMPARE(int(cur.replaying), 1);
    QCOMPARE(k.emulator()->recordCount(), 250);
    QCOMPARE(k.data()->baseName(), base + "-emul");
    QVERIFY(stopped.wait(ReplayWaitMs));
    QCOMPARE(readFile(base + "-emul.bin"), body);
}

void TestReplay::adcSessionReplaysIntoTheAdcSignals()
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/A";
    QByteArray body;
    for (int i = 0; i < 40; ++i)
        body += sim::adcPackage(i).mid(6, 22);
    body += QByteArray(10, '\x11'); // a short last record is not replayed
    // A .dat session has no alignment record: its first ADC record begins at byte 0. The rate of
    // 50 Hz gives the 20 ms period checked below.
    writeSession(base, "dat", 0, 50, body);

    PKernel k;
    // The working set asks for averaging by 4, which would give 40 / 4 = 10 records. The 40
    // expected below show that the session's own value wins.
    k.workingParam()->image.averagingCount = 4;
    ThreadSpy started(&k, qOverload<bool>(&PKernel::completeRunAdcData));
    ThreadSpy records(&k, qOverload<P_Data>(&PKernel::completeRunAdcData));
    // Watches the start signal of the other kind of run. It must stay silent, since a .dat file
    // has to be reported through the ADC signals alone.
    ThreadSpy trevant(&k, qOverload<bool>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QVERIFY(k.emulator()->startEmulation(base + ".dat"));
    QVERIFY(stopped.wait(ReplayWaitMs));
    QVERIFY(stopped.first().first().toBool());
    QCOMPARE(started.count(), 1);
    QCOMPARE(trevant.count(), 0);
    QCOMPARE(k.emulator()->replayedRecords(), 40);
    QCOMPARE(k.emulator()->periodMs(), 20);
    QCOMPARE(records.count(), 40); // the session's own averaging count (0 in this image): every record
    QCOMPARE(readFile(base + "-emul.dat"), body.left(40 * 22));
}

void TestReplay::unusableSessionEndsWithFailure_data()
{
    // The column is a keyword that the test compares with its own strings; a row whose keyword
    // matches no branch would run with a usable session and fail at the refused start.
    QTest::addColumn<QString>("fault");
    QTest::newRow("no .prm") << "no prm";
    QTest::newRow(".prm of the wrong size") << "short prm";
    QTest::newRow("rate 0") << "period 0";
    QTest::newRow("empty .bin") << "empty bin";
    QTest::newRow(".bin shorter than its alignment record") << "short bin";
    QTest::newRow(".bin shorter than its extended alignment record") << "short extended bin";
    QTest::newRow("a file of another suffix") << "other suffix";
    QTest::newRow(".dat without a whole record") << "short dat";
}

void TestReplay::unusableSessionEndsWithFailure()
{
    QFETCH(QString, fault);
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/F";
    QString suffix = "bin";
    // The body begins as a usable session of one record, and each fault then spoils one thing, so
    // a refusal can be put down to that fault. The short bodies miss their limit by a single byte
    // to test the exact bound.
    QByteArray body = begsetRecord() + sim::formatSamplePayload(12, 0);
    if (fault == "empty bin")
        body.clear();
    if (fault == "short bin")
        body = begsetRecord().left(49);
    if (fault == "short extended bin")
        body = begsetRecord() + QByteArray(77, '\0'); // 127 of the 128 bytes
    if (fault == "other suffix")
        suffix = "txt";
    if (fault == "short dat") {
        suffix = "dat";
        body = QByteArray(PAdcDataRun::DatRecordSize - 1, '\1');
    }
    writeSession(base, suffix, 12, fault == "period 0" ? 0 : 100, body);
    if (fault == "no prm")
        QFile::remove(base + ".prm");
    // One byte less than the 3072 of a complete parameter file.
    if (fault == "short prm")
        QFile(base + ".prm").resize(3071);
    // The block type decides how long the first record must be. With type 0 the same 127 bytes
    // would pass as a 50-byte record followed by 77 spare bytes; type 1 demands 128.
    if (fault == "short extended bin") {
        PParam set;
        QVERIFY(set.loadPrm(base + ".prm", false));
        set.image.Params.InitAlign_block_type = 1;
        QVERIFY(set.savePrm(base + ".prm"));
    }

    PKernel k;
    // A format other than the session's 12 marks the device set, so that a failed start which had
    // already copied the session's parameters would show in the byte comparison with this image.
    k.deviceParam()->image.OutputDataFormat = 3;
    const QByteArray before = imageBytes(k.deviceParam());
    QSignalSpy started(k.emulator(), &QThread::started);
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    // The failure is told twice: by the return value, and by a completeRunStop(false) that arrives
    // after the call has returned. wait() counts new signals only, so a stop emitted inside the
    // call would time out here.
    QVERIFY(!k.emulator()->startEmulation(base + "." + suffix));
    QVERIFY(stopped.wait(2000)); // reported, never left waiting
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!stopped.first().first().toBool());
    QCOMPARE(started.count(), 0);
    QCOMPARE(imageBytes(k.deviceParam()), before);
    QCOMPARE(int(k.data()->currentRecord().running), 0);
}

void TestReplay::formatWithoutRecordsClosesNormally()
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/N";
    // Format 7 yields no data records, so the bytes behind the alignment record cannot be
    // replayed. That is a normal end and no failure: the start and the alignment are reported, and
    // the stop carries true.
    writeSession(base, "bin", 7, 100, begsetRecord() + QByteArray(340, '\0'));

    PKernel k;
    ThreadSpy started(&k, qOverload<bool>(&PKernel::completeRunTrevant));
    ThreadSpy begset(&k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    ThreadSpy records(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QVERIFY(k.emulator()->startEmulation(base + ".bin"));
    QVERIFY(stopped.wait(ReplayWaitMs));
    QVERIFY(stopped.first().first().toBool());
    QCOMPARE(started.count(), 1);
    QCOMPARE(begset.count(), 1);
    QCOMPARE(records.count(), 0);
    QCOMPARE(k.emulator()->replayedRecords(), 0);
}

void TestReplay::stopDuringTheAlignmentWaitEndsAtOnce()
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/W";
    QByteArray body = begsetRecord();
    for (int i = 0; i < 10; ++i)
        body += sim::formatSamplePayload(12, i);
    writeSession(base, "bin", 12, 100, body, 600); // ten minutes of alignment

    PKernel k;
    ThreadSpy begset(&k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    ThreadSpy records(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    ThreadSpy started(&k, qOverload<bool>(&PKernel::completeRunTrevant));
    QVERIFY(k.emulator()->startEmulation(base + ".bin"));
    // Waiting for the start report makes sure that the stop meets a thread that is already
    // running, not one still being started.
    QVERIFY(started.wait(ReplayWaitMs)); // the alignment wait follows at once
    QElapsedTimer clock;
    clock.start();
    k.emulator()->stopEmulation();
    QVERIFY(stopped.wait(ReplayWaitMs));
    QVERIFY(clock.elapsed() < ReplayWaitMs); // not the ten minutes
    QVERIFY(stopped.first().first().toBool());
    QCOMPARE(begset.count(), 1); // the alignment record still comes
    QCOMPARE(records.count(), 0);
    // The stop signal can be seen while the thread is still returning. Waiting for the thread
    // itself makes sure it is over before the kernel and the temporary directory go.
    QVERIFY(k.emulator()->wait(ReplayWaitMs));
}

void TestReplay::stopMidwayClosesTheCopyWithTheRecordsSoFar()
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/M";
    QByteArray body = begsetRecord();
    // 1000 records at 100 Hz last ten seconds, which leaves ample time to stop after the first 20.
    for (int i = 0; i < 1000; ++i)
        body += sim::formatSamplePayload(12, i);
    writeSession(base, "bin", 12, 100, body);

    PKernel k;
    ThreadSpy records(&k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&k, &PKernel::completeRunStop);
    QVERIFY(k.emulator()->startEmulation(base + ".bin"));
    QTRY_VERIFY_WITH_TIMEOUT(records.count() >= 20, ReplayWaitMs);
    // The refused second start must not disturb the first one. It also reports no stop of its own,
    // because the count further down is still 1.
    QVERIFY(!k.emulator()->startEmulation(base + ".bin")); // one replay at a time
    k.emulator()->stopEmulation();
    QVERIFY(stopped.wait(ReplayWaitMs));
    QVERIFY(k.emulator()->wait(ReplayWaitMs));
    // Leaves time for a second stop signal that may still be queued, so the count of 1 is not just
    // an early look.
    QTest::qWait(100);
    QCOMPARE(stopped.count(), 1);
    QVERIFY(stopped.first().first().toBool());
    // Read after the thread has ended, so the number is final and can be used to work out the size
    // of the copy: 20 records would give 50 + 20 * 94 = 1930 bytes.
    const int replayed = k.emulator()->replayedRecords();
    QVERIFY(replayed < 1000);
    QCOMPARE(int(k.data()->currentRecord().running), 0);
    // Closed with whole records; a new recording would not append to it.
    QCOMPARE(readFile(base + "-emul.bin"), body.left(50 + replayed * 94));
    QVERIFY(k.data()->baseName().isEmpty());
}

void TestReplay::kernelEndsARunningReplay()
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/K";
    // Six minutes at 100 records per second.
    QByteArray body = begsetRecord();
    for (int i = 0; i < 36000; ++i)
        body += sim::formatSamplePayload(12, i);
    writeSession(base, "bin", 12, 100, body);

    QElapsedTimer clock;
    {
        // The kernel is held by a pointer so that the test can destroy it in the middle of the
        // replay and measure how long that takes.
        auto k = std::make_unique<PKernel>();
        // The spy outlives the kernel: what the replay thread sent before the kernel ended it
        // reaches the spy after.
        ThreadSpy records(k.get(), qOverload<P_Data>(&PKernel::completeRunTrevant));
        QVERIFY(k->emulator()->startEmulation(base + ".bin"));
        QTRY_VERIFY_WITH_TIMEOUT(records.count() >= 5, ReplayWaitMs);
        clock.start();
        // Destroying a QThread that is still running aborts the program, so the kernel has to stop
        // the replay and wait for it first. That wait is what the clock measures against the six
        // minutes of the session.
        k.reset();
    }
    QVERIFY(clock.elapsed() < ReplayWaitMs);
    // The size is taken after the kernel has gone, when nobody writes to the file any more. A
    // remainder of 0 means that the copy ends on a record boundary; a record cut off halfway would
    // leave 1 to 93 bytes.
    const qint64 size = QFileInfo(base + "-emul.bin").size();
    QCOMPARE((size - 50) % 94, 0);
}

// Runs the tests with an event loop but without a display. The .moc file has to be included
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestReplay)
#include "tst_core_replay.moc"
