// The measuring thread against the simulated device: samples stored into the caller's matrix,
// the reports it sends, the ".prm"/".bin" pair it records, and how and why it ends. Waits that
// a test does not run out are long, so that a loaded machine never runs them out either.

#include "accuracyfixture.h"
#include "plugins/accuracy/shtatthread.h"
#include "plugins/devicelib/timings.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"
#include "tests/support/earlierfiles.h"
#include "tests/support/fulldisk.h"
#include "tests/support/threadsanitizer.h"
#include "tests/support/threadspy.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <sched.h>

using accuracy::TTrevantShtatThread;
using devicelib::TPrmData;
using devicelib::TSmallintMatrix;
using devicelib::Timings;

Q_DECLARE_METATYPE(TSmallintMatrix*)

namespace {

constexpr quint8 Format0 = 0;
constexpr quint8 StartFormat0 = 0x80;
constexpr quint8 Stop = 0xFE;

// Output data format 0 as the device streams it after 0x80: its start record follows the
// acknowledgement once the alignment is over (shortened), then the frames at `rate`.
SimStream format0(int rate, bool extended = false)
{
    SimStream s = sim::formatStream(Format0, rate, 70, -1, extended);
    s.firstDelayMs = 60;
    s.firstAfterRead = true; // after the program has taken the acknowledgement
    return s;
}

TSmallintMatrix matrix(int columns)
{
    return TSmallintMatrix(17, std::vector<qint16>(std::size_t(columns), 0));
}

// The 17 words of sample k as the device sent them.
std::vector<qint16> wordsOf(int k)
{
    const QByteArray payload = sim::formatSamplePayload(Format0, k);
    std::vector<qint16> words(17);
    std::memcpy(words.data(), payload.constData(), 34);
    return words;
}

// A run of the thread against one simulated device, with the reports it sent.
struct Run
{
    SimDevice dev;
    TPrmData prm{};
    std::unique_ptr<TTrevantShtatThread> thread = std::make_unique<TTrevantShtatThread>();
    // The thread's reports, recorded in the test's own thread as they arrive there.
    std::unique_ptr<ThreadSpy> begset;
    std::unique_ptr<ThreadSpy> data;
    std::unique_ptr<ThreadSpy> end;
    std::unique_ptr<ThreadSpy> failed;

    explicit Run(quint8 blockType = 0)
    {
        prm.Params.Period = 100;
        prm.Params.ptnv = 0;
        prm.Params.InitAlign_block_type = blockType;
        prm.OutputDataFormat = 0;
        thread->PrmData = &prm;
        thread->SerialName = dev.portName();
        thread->SerialRate = 115200;
        thread->UserId = 7;
        begset = std::make_unique<ThreadSpy>(thread.get(), &TTrevantShtatThread::BegsetReceived);
        data = std::make_unique<ThreadSpy>(thread.get(), &TTrevantShtatThread::ShtatData);
        end = std::make_unique<ThreadSpy>(thread.get(), &TTrevantShtatThread::ShtatEnd);
        failed = std::make_unique<ThreadSpy>(thread.get(), &TTrevantShtatThread::WriteFailed);
    }
    ~Run()
    {
        if (thread->isRunning()) {
            thread->Terminate();
            thread->wait(10000);
        }
    }
    // The thread has ended and its last report (the end, after every other) has arrived.
    bool finish(int timeoutMs = fixture::ConditionWaitMs)
    {
        return QTest::qWaitFor([&] { return thread->isFinished(); }, timeoutMs)
               && QTest::qWaitFor([&] { return !end->isEmpty(); }, timeoutMs) && end->size() == 1;
    }
    int endCount() const { return end->isEmpty() ? -99 : end->first().at(1).toInt(); }
    TTrevantShtatThread::TEnd endReason() const
    {
        return end->isEmpty() ? TTrevantShtatThread::TEnd(-1) : end->first().at(2).value<TTrevantShtatThread::TEnd>();
    }
};

} // namespace

class TestMeasuring : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        Timings() = devicelib::TTimings{};
        Timings().ReplyWaitFastMs = 5000;
        Timings().ReplyWaitSlowMs = 5000;
        Timings().LongReplyWaitMs = 5000;
        Timings().AlignMarginRunS = 5;
        Timings().Attempts = 3;
        Timings().StopRepeatPauseMs = 5;
        Timings().CommandPauseMs = 10;
    }
    void cleanupTestCase() { Timings() = devicelib::TTimings{}; }

    void storesExactlyTheMatrixColumnsAndRecordsThePair_data()
    {
        QTest::addColumn<int>("blockType");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("recordSize");
        QTest::addColumn<int>("columns");
        QTest::newRow("basic start record") << 0 << false << 50 << 25;
        QTest::newRow("extended, type 1") << 1 << true << 128 << 25;
        QTest::newRow("extended, type 2") << 2 << true << 128 << 25;
        QTest::newRow("one column") << 0 << false << 50 << 1;
    }
    void storesExactlyTheMatrixColumnsAndRecordsThePair()
    {
        QFETCH(int, blockType);
        QFETCH(bool, extended);
        QFETCH(int, recordSize);
        QFETCH(int, columns);
        QTemporaryDir dir;
        Run run{quint8(blockType)};
        // A device that streams without end, fast: frames beyond the limit are already buffered.
        run.dev.setStream(StartFormat0, format0(1000, extended));
        TSmallintMatrix m = matrix(columns);
        run.thread->Data = &m;
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = dir.filePath("run.bin");
        run.thread->start();
        QVERIFY(run.finish());

        QCOMPARE(run.endCount(), columns);
        QCOMPARE(run.begset->size(), 1);
        QCOMPARE(run.data->size(), columns);
        QCOMPARE(run.data->last().at(0).toInt(), 7);
        QCOMPARE(run.data->last().at(1).toInt(), columns - 1);
        for (int k = 0; k < columns; ++k) {
            const std::vector<qint16> words = wordsOf(k);
            for (int r = 0; r < 17; ++r)
                QCOMPARE(m[std::size_t(r)][std::size_t(k)], words[std::size_t(r)]);
        }
        // The device was stopped at the end (the device may frame the stop a moment after the
        // run has ended).
        QVERIFY(QTest::qWaitFor([&] { return run.dev.receivedCommands().endsWith(Stop); }, fixture::ConditionWaitMs));

        QFile bin(dir.filePath("run.bin"));
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray binBytes = bin.readAll();
        QCOMPARE(binBytes.size(), recordSize + 34 * columns);
        const QByteArray begsetPackage = sim::begsetPackage(0, extended);
        QCOMPARE(binBytes.left(recordSize), begsetPackage.mid(6, recordSize));
        for (int k = 0; k < columns; ++k)
            QCOMPARE(binBytes.mid(recordSize + 34 * k, 34), sim::formatSamplePayload(Format0, k));
        QFile prm(dir.filePath("run.prm"));
        QVERIFY(prm.open(QIODevice::ReadOnly));
        const QByteArray prmBytes = prm.readAll();
        QCOMPARE(prmBytes.size(), 3072);
        QCOMPARE(prmBytes, QByteArray(reinterpret_cast<const char*>(&run.prm), 3072));
        QCOMPARE(int(quint8(prmBytes.at(2204))), 0);
        QVERIFY(run.failed->isEmpty());
        QCOMPARE(run.endReason(), TTrevantShtatThread::Finished);
    }

    void withoutMatrixReportsMinusOneUntilTerminated()
    {
        Run run;
        run.dev.setStream(StartFormat0, format0(200));
        run.thread->start();
        QVERIFY(QTest::qWaitFor([&] { return run.data->size() >= 10; }, fixture::ConditionWaitMs));
        run.thread->Terminate();
        QVERIFY(run.finish());
        for (const QList<QVariant>& report : *run.data)
            QCOMPARE(report.at(1).toInt(), -1);
        QCOMPARE(run.endCount(), 0);
        QCOMPARE(run.endReason(), TTrevantShtatThread::Finished);
        QVERIFY(QTest::qWaitFor([&] { return run.dev.receivedCommands().endsWith(Stop); }, fixture::ConditionWaitMs));
    }

    // Joined in the middle of a frame, junk between frames: every frame with a right sum is
    // stored, in order, and nothing else.
    void resynchronisesAfterPartialFrameAndJunk()
    {
        Run run;
        SimStream s = format0(500);
        s.first = sim::begsetPackage(0) + sim::formatSample(Format0, 69).mid(17);
        // Junk after every frame: a false start of a header and noise.
        const QByteArray junk = QByteArray("\xAA\x55\x01\x80\x28", 5) + sim::noise(9, 77);
        for (QByteArray& unit : s.units)
            unit += junk;
        run.dev.setStream(StartFormat0, s);
        SimFaults faults;
        faults.chunkSizes = {13, 40, 7};
        run.dev.setFaults(faults);
        TSmallintMatrix m = matrix(12);
        run.thread->Data = &m;
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.endCount(), 12);
        for (int k = 0; k < 12; ++k)
            QCOMPARE(m[0][std::size_t(k)], wordsOf(k)[0]);
        QCOMPARE(m[16][11], wordsOf(11)[16]);
    }

    // A matrix without columns stores nothing: the run ends after its start record.
    void matrixWithoutColumnsEndsAfterStartRecord()
    {
        Run run;
        run.dev.setStream(StartFormat0, format0(500));
        TSmallintMatrix m = matrix(0);
        run.thread->Data = &m;
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.begset->size(), 1);
        QVERIFY(run.data->isEmpty());
        QCOMPARE(run.endCount(), 0);
        QCOMPARE(TTrevantShtatThread::SampleLimit(nullptr), -1);
        QCOMPARE(TTrevantShtatThread::SampleLimit(&m), 0);
    }

    void aRunThatEndsBeforeItsFirstRecordWritesNoFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("earlier"); // an earlier run.prm and run.bin of the name
        QTest::newRow("the device never answers") << "silent" << false;
        QTest::newRow("the device never answers, earlier files") << "silent" << true;
        QTest::newRow("the port never opens") << "no port" << false;
        QTest::newRow("the port never opens, earlier files") << "no port" << true;
    }
    // A wrong port, an unplugged device: the run ends before its start record, and leaves no
    // ".prm" (nor ".bin"); earlier files of the name keep their bytes.
    void aRunThatEndsBeforeItsFirstRecordWritesNoFile()
    {
        QFETCH(QString, how);
        QFETCH(bool, earlier);
        // Every wait runs out here: short ones.
        Timings().ReplyWaitFastMs = 200;
        Timings().ReplyWaitSlowMs = 200;
        QTemporaryDir dir;
        const QByteArray earlierBytes("an earlier run of the name");
        if (earlier) {
            for (const char* name : {"run.bin", "run.prm"}) {
                QFile f(dir.filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlierBytes) == earlierBytes.size());
            }
        }
        Run run;
        if (how == "silent")
            run.dev.setSilent(true);
        else
            run.thread->SerialName = dir.filePath("no-such-port");
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = dir.filePath("run.bin");
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.endCount(), 0);
        QVERIFY(run.failed->isEmpty());
        if (how == "silent") {
            // Every attempt stopped the device and sent the start command.
            QCOMPARE(run.dev.receivedCommands().count(StartFormat0), Timings().Attempts);
            QCOMPARE(run.endReason(), TTrevantShtatThread::NoAnswer);
        } else {
            QCOMPARE(run.endReason(), TTrevantShtatThread::NotOpened);
        }
        const QStringList expected = earlier ? QStringList{"run.bin", "run.prm"} : QStringList{};
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        for (const QString& name : expected) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), earlierBytes);
        }
    }

    // A run ends by itself, at once, when its device goes or its port never opens, and says
    // why; nothing waits for replies that cannot come (the waits here are 120 s).
    void lostOrUnopenedPortEndsTheRunAtOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("samples"); // sent before the loss
        QTest::addColumn<TTrevantShtatThread::TEnd>("end");
        // Units: the start acknowledgement, the start record, then the samples.
        QTest::newRow("device vanishes after 30 samples") << "vanish 32" << 30 << TTrevantShtatThread::LineLost;
        QTest::newRow("device vanishes while aligning") << "vanish 1" << 0 << TTrevantShtatThread::LineLost;
        QTest::newRow("port never opens") << "no port" << 0 << TTrevantShtatThread::NotOpened;
    }
    void lostOrUnopenedPortEndsTheRunAtOnce()
    {
        QFETCH(QString, fault);
        QFETCH(int, samples);
        QFETCH(TTrevantShtatThread::TEnd, end);
        Timings().ReplyWaitFastMs = 120000;
        Timings().LongReplyWaitMs = 120000;
        Timings().AlignMarginRunS = 120;
        Timings().SilenceMinMs = 120000;
        QTemporaryDir dir;
        Run run;
        SimStream s = format0(200);
        if (samples == 0)
            s.firstDelayMs = 200000; // still aligning when it goes
        run.dev.setStream(StartFormat0, s);
        if (fault == "no port") {
            run.thread->SerialName = dir.filePath("no-such-port");
        } else {
            SimFaults faults;
            faults.vanishAfterUnits = fault.mid(7).toInt();
            run.dev.setFaults(faults);
        }
        TSmallintMatrix m = matrix(1000);
        run.thread->Data = &m;
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = dir.filePath("run.bin");
        run.thread->start();
        QVERIFY(run.finish()); // far within the waits
        QCOMPARE(run.endReason(), end);
        QCOMPARE(run.thread->EndReason(), end);
        // The samples sent before the loss; the last of them may still be in the line when it
        // goes, and go with it.
        const int stored = run.endCount();
        QVERIFY2(samples == 0 ? stored == 0 : stored > 0 && stored <= samples, qPrintable(QString::number(stored)));
        QCOMPARE(run.data->size(), stored);
        for (int k = 0; k < stored; ++k)
            QCOMPARE(m[0][std::size_t(k)], wordsOf(k)[0]);
        QCOMPARE(m[0][std::size_t(stored)], qint16(0));
        QVERIFY(run.failed->isEmpty());
        // The recording holds what arrived before the loss; a run that ended before its start
        // record leaves neither file.
        QCOMPARE(QFileInfo(dir.filePath("run.bin")).size(), stored > 0 ? 50 + 34 * stored : 0);
        QCOMPARE(QFileInfo(dir.filePath("run.prm")).size(), run.begset->isEmpty() ? 0 : 3072);
        QCOMPARE(QFileInfo::exists(dir.filePath("run.prm")), !run.begset->isEmpty());
    }

    // A streaming device that sends no valid frame for five of its sample periods (and at least
    // the floor) has gone silent: the run ends by itself with what it stored and says why. A
    // device slower than its Period, within the limit, is measured to the end.
    void silenceLimitCountsSamplePeriods_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("floorMs");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("100 per second: the floor") << 100 << 500 << 500;
        QTest::newRow("2 per second: five periods") << 2 << 500 << 2500;
        QTest::newRow("3 per second: rounded up") << 3 << 100 << 1667;
        QTest::newRow("Period 0: the floor") << 0 << 500 << 500;
    }
    void silenceLimitCountsSamplePeriods()
    {
        QFETCH(int, period);
        QFETCH(int, floorMs);
        QFETCH(int, limitMs);
        Timings().SilenceMinMs = quint32(floorMs);
        QCOMPARE(TTrevantShtatThread::SilenceLimitMs(quint16(period)), quint32(limitMs));
    }

    void silentDeviceEndsItsRun_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("floorMs");
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("sent"); // samples the device streams before it falls silent, -1 all
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("noise"); // after the samples sent, bytes that are never a frame
        QTest::addColumn<TTrevantShtatThread::TEnd>("end");
        // Floors far above what a loaded machine delays a frame, except in the last row, whose
        // gaps (333 ms) only its five periods (2.5 s) cover.
        QTest::newRow("silent after 20 samples") << 100 << 1500 << 200 << 20 << 1000 << false << TTrevantShtatThread::Silent;
        QTest::newRow("silent after the start record") << 100 << 1500 << 200 << 0 << 1000 << false << TTrevantShtatThread::Silent;
        // Bytes keep coming, no frame: as silent as no bytes at all.
        QTest::newRow("noise after 20 samples") << 100 << 1500 << 200 << 20 << 1000 << true << TTrevantShtatThread::Silent;
        QTest::newRow("noise after the start record") << 100 << 1500 << 200 << 0 << 1000 << true << TTrevantShtatThread::Silent;
        QTest::newRow("10 per second at Period 100, within the floor")
            << 100 << 1500 << 10 << -1 << 6 << false << TTrevantShtatThread::Finished;
        QTest::newRow("gaps above the floor, within five periods")
            << 2 << 300 << 3 << -1 << 4 << false << TTrevantShtatThread::Finished;
    }
    void silentDeviceEndsItsRun()
    {
        QFETCH(int, period);
        QFETCH(int, floorMs);
        QFETCH(int, rateHz);
        QFETCH(int, sent);
        QFETCH(int, columns);
        QFETCH(bool, noise);
        QFETCH(TTrevantShtatThread::TEnd, end);
        Timings().SilenceMinMs = quint32(floorMs);
        Run run;
        run.prm.Params.Period = quint16(period);
        SimStream s = format0(rateHz);
        if (noise) {
            // Units: the start acknowledgement, the start record, the samples sent, then noise.
            SimFaults faults;
            faults.noiseAfterUnits = 2 + sent;
            run.dev.setFaults(faults);
        } else if (sent == 0) {
            s.units.clear();
        } else {
            s.count = sent;
        }
        run.dev.setStream(StartFormat0, s);
        TSmallintMatrix m = matrix(columns);
        run.thread->Data = &m;
        run.thread->start();
        // Far within the test's wait: a silence clock that bytes alone moved would never run out.
        QVERIFY(run.finish(floorMs + 20000));
        QCOMPARE(run.endReason(), end);
        const int stored = sent >= 0 ? sent : columns;
        QCOMPARE(run.endCount(), stored);
        QCOMPARE(run.begset->size(), 1);
        for (int k = 0; k < stored; ++k)
            QCOMPARE(m[0][std::size_t(k)], wordsOf(k)[0]);
        // The device's output was stopped at the end (the device may frame the stop a moment
        // after the run has ended).
        QVERIFY(QTest::qWaitFor([&] { return run.dev.receivedCommands().endsWith(Stop); }, fixture::ConditionWaitMs));
    }

    // The window handles a sample report while the thread waits for it; a handler held up for
    // longer than the silence limit (a busy window, a busy machine) does not make a device that
    // kept sending look silent: the frames that came meanwhile are stored, the last one before
    // the device fell silent (or began to send noise) included.
    void samplesThatCameWhileAReportWasHeldUpAreKept_data()
    {
        QTest::addColumn<bool>("noise");
        QTest::newRow("silent after 20 samples") << false;
        QTest::newRow("noise after 20 samples") << true;
    }
    void samplesThatCameWhileAReportWasHeldUpAreKept()
    {
        QFETCH(bool, noise);
        Timings().SilenceMinMs = 1500;
        Run run;
        // 20 a second: the 20th frame comes 50 ms after the 19th, while its report is held up.
        SimStream s = format0(20);
        if (noise) {
            SimFaults faults;
            faults.noiseAfterUnits = 2 + 20;
            run.dev.setFaults(faults);
        } else {
            s.count = 20;
        }
        run.dev.setStream(StartFormat0, s);
        QObject::connect(
            run.thread.get(), &TTrevantShtatThread::ShtatData, run.thread.get(),
            [](int, int index, const QDateTime&) {
                if (index == 18)
                    QThread::msleep(1700);
            },
            Qt::DirectConnection);
        TSmallintMatrix m = matrix(1000);
        run.thread->Data = &m;
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.endReason(), TTrevantShtatThread::Silent);
        QCOMPARE(run.endCount(), 20);
        for (int k = 0; k < 20; ++k)
            QCOMPARE(m[0][std::size_t(k)], wordsOf(k)[0]);
    }

    // A device with nothing to align sends its start record in the same burst as the start
    // acknowledgement: the record is the next message, not part of the acknowledgement.
    void startRecordInTheAcknowledgementsReadIsKept()
    {
        Run run;
        SimStream s = sim::formatStream(Format0, 200);
        s.firstWithAcknowledgement = true;
        run.dev.setStream(StartFormat0, s);
        TSmallintMatrix m = matrix(8);
        run.thread->Data = &m;
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.endReason(), TTrevantShtatThread::Finished);
        QCOMPARE(run.begset->size(), 1);
        QCOMPARE(run.endCount(), 8);
        for (int k = 0; k < 8; ++k)
            QCOMPARE(m[0][std::size_t(k)], wordsOf(k)[0]);
        // One start was enough.
        QCOMPARE(run.dev.receivedCommands().count(StartFormat0), 1);
    }

    // A device that was streaming when the run starts still sends the rest of its output after
    // the stop: the start's acknowledgement comes behind those bytes (whole frames, and frames
    // cut anywhere) and is found among them; the run stores only the samples of its own start.
    void startFindsItsAcknowledgementAmongBytesInFlight_data()
    {
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<bool>("recordWithAcknowledgement");
        QTest::newRow("40 bytes") << 40 << false;
        QTest::newRow("134 bytes") << 134 << false;
        QTest::newRow("1000 bytes") << 1000 << false;
        QTest::newRow("134 bytes, start record with the acknowledgement") << 134 << true;
    }
    void startFindsItsAcknowledgementAmongBytesInFlight()
    {
        QFETCH(int, inFlight);
        QFETCH(bool, recordWithAcknowledgement);
        Run run;
        // Other samples than the run's own: any of them stored would show.
        SimStream running;
        for (int k = 0; k < 70; ++k)
            running.units.append(sim::formatSample(Format0, 500 + k));
        running.rateHz = 200;
        run.dev.startStreaming(running);
        SimStream s = format0(200);
        if (recordWithAcknowledgement) {
            s.firstAfterRead = false;
            s.firstWithAcknowledgement = true;
        }
        run.dev.setStream(StartFormat0, s);
        SimFaults faults;
        faults.bytesAfterStop = inFlight;
        run.dev.setFaults(faults);
        TSmallintMatrix m = matrix(20);
        run.thread->Data = &m;
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.endReason(), TTrevantShtatThread::Finished);
        QCOMPARE(run.endCount(), 20);
        for (int k = 0; k < 20; ++k)
            for (int r = 0; r < 17; ++r)
                QCOMPARE(m[std::size_t(r)][std::size_t(k)], wordsOf(k)[std::size_t(r)]);
        // One start was enough.
        QCOMPARE(run.dev.receivedCommands().count(StartFormat0), 1);
    }

    // Linux's idle scheduling class would run the thread only while a core is otherwise free:
    // on a loaded machine it then misses its replies.
    void runsInAClassThatIsScheduledUnderLoad()
    {
        Run run;
        run.dev.setStream(StartFormat0, format0(200));
        TSmallintMatrix m = matrix(3);
        run.thread->Data = &m;
        std::atomic<int> policy{-1};
        QObject::connect(run.thread.get(), &TTrevantShtatThread::ShtatData, run.thread.get(),
                         [&policy] { policy = sched_getscheduler(0); }, Qt::DirectConnection);
        run.thread->start(TTrevantShtatThread::RunPriority);
        QVERIFY(run.finish());
        QCOMPARE(run.endCount(), 3);
        QVERIFY(policy != -1);
        QVERIFY2(policy != SCHED_IDLE, "the run is in the idle class");
    }

    void terminatingWhileAligningLeavesNoBinFile()
    {
        QTemporaryDir dir;
        Run run;
        run.prm.Params.ptnv = 30;
        SimStream s = format0(100);
        s.firstDelayMs = 20000;
        run.dev.setStream(StartFormat0, s);
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = dir.filePath("aligning.bin");
        run.thread->start();
        QVERIFY(QTest::qWaitFor([&] { return run.dev.receivedCommands().contains(StartFormat0); }, fixture::ConditionWaitMs));
        QTest::qWait(100);
        run.thread->Terminate();
        QVERIFY(run.finish(20000)); // far within the start record's wait of 35 s
        QCOMPARE(run.endCount(), 0);
        QVERIFY(run.begset->isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("aligning.bin")));
        QVERIFY(!QFileInfo::exists(dir.filePath("aligning.prm"))); // nor its image: no record came
    }

    // A file of the recording that cannot be written is reported once and ends the run, which
    // still stops the device.
    void unwritableRecordingIsReportedOnceAndEndsTheRun_data()
    {
        QTest::addColumn<bool>("binBlocked");
        QTest::newRow("no folder for the pair") << false;
        QTest::newRow(".bin blocked by a folder") << true;
    }
    void unwritableRecordingIsReportedOnceAndEndsTheRun()
    {
        QFETCH(bool, binBlocked);
        QTemporaryDir dir;
        Run run;
        run.dev.setStream(StartFormat0, format0(500));
        QString name;
        if (binBlocked) {
            QVERIFY(QDir(dir.path()).mkdir("run.bin"));
            name = dir.filePath("run.bin");
        } else {
            name = dir.filePath("missing/run.bin");
        }
        TSmallintMatrix m = matrix(50);
        run.thread->Data = &m;
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = name;
        run.thread->start();
        QVERIFY(run.finish());
        QCOMPARE(run.failed->size(), 1);
        QCOMPARE(run.failed->first().at(1).toString(), name);
        QCOMPARE(run.endCount(), 0);
        QVERIFY(QTest::qWaitFor([&] { return run.dev.receivedCommands().endsWith(Stop); }, fixture::ConditionWaitMs));
        // Seen before the device is started: it never is.
        QVERIFY(!run.dev.receivedCommands().contains(StartFormat0));
    }

    // A run recorded on a full disk: the parameter image that cannot be written ends the run
    // before the device starts, and the earlier pair of the name keeps every byte. Under a
    // file-size limit reached during the run, the ".bin" keeps its whole records (the one cut
    // short is taken out again); either way the failure names the file and says why.
    // Room for the first page of the run's ".bin" and not for its parameter image, written once
    // the start record is in the ".bin": the run leaves neither file (the ".bin" that cannot take
    // its name without its image goes), says which file and why.
    void roomForTheImageAloneLeavesNoFile()
    {
        FullFileSystem full;
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        QVERIFY(full.fill());
        QVERIFY(full.free(4096)); // one page: the start record takes it
        Run run;
        run.dev.setStream(StartFormat0, format0(1000));
        TSmallintMatrix m = matrix(20);
        run.thread->Data = &m;
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = full.filePath("run.bin");
        run.thread->start();
        QVERIFY(run.finish(30000));
        QCOMPARE(run.failed->size(), 1);
        QCOMPARE(run.failed->first().at(1).toString(), full.filePath("run.prm"));
        const QString reason = run.failed->first().at(2).toString();
        QVERIFY2(reason.contains("No space left on device"), qPrintable(reason));
        QCOMPARE(full.files(), QStringList());
    }

    void aFullDiskKeepsWholeRecordsAndEarlierFiles_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("full disk, earlier run.bin and run.prm") << "full";
        QTest::newRow("size limit reached during the run") << "limit";
    }
    void aFullDiskKeepsWholeRecordsAndEarlierFiles()
    {
        QFETCH(QString, how);
        FullFileSystem full;
        if (how == "full" && !full.mounted())
            QSKIP(qPrintable(full.why()));
        QTemporaryDir tmp;
        const QString folder = how == "full" ? full.path() : tmp.path();
        const QByteArray earlierBin = QByteArray("an earlier run ").repeated(20);
        const QByteArray earlierPrm = QByteArray("an earlier image ").repeated(20);
        if (how == "full") {
            {
                QFile b(folder + "/run.bin");
                QVERIFY(b.open(QIODevice::WriteOnly) && b.write(earlierBin) == earlierBin.size());
                QFile p(folder + "/run.prm");
                QVERIFY(p.open(QIODevice::WriteOnly) && p.write(earlierPrm) == earlierPrm.size());
            }
            QVERIFY(full.fill());
        }
        Run run;
        run.dev.setStream(StartFormat0, format0(1000));
        TSmallintMatrix m = matrix(400);
        run.thread->Data = &m;
        run.thread->WriteToFile = true;
        run.thread->WriteFilename = folder + "/run.bin";
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (how == "limit")
                limit = std::make_unique<FileSizeLimit>(4000); // the image fits, 400 records do not
            run.thread->start();
            QVERIFY(run.finish(30000));
        }
        QCOMPARE(run.failed->size(), 1);
        const QString reason = run.failed->first().at(2).toString();
        QVERIFY(QTest::qWaitFor([&] { return run.dev.receivedCommands().endsWith(Stop); }, fixture::ConditionWaitMs));
        if (how == "full") {
            // The start record found no room: the ".bin" is named, the earlier pair is kept.
            QCOMPARE(run.failed->first().at(1).toString(), folder + "/run.bin");
            QVERIFY2(reason.contains("No space left on device"), qPrintable(reason));
            QFile b(folder + "/run.bin");
            QVERIFY(b.open(QIODevice::ReadOnly));
            QCOMPARE(b.readAll(), earlierBin);
            QFile p(folder + "/run.prm");
            QVERIFY(p.open(QIODevice::ReadOnly));
            QCOMPARE(p.readAll(), earlierPrm);
            QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"run.bin", "run.prm"}));
            return;
        }
        QCOMPARE(run.failed->first().at(1).toString(), folder + "/run.bin");
        QVERIFY2(reason.contains("File too large"), qPrintable(reason));
        QFile bin(folder + "/run.bin");
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray bytes = bin.readAll();
        QVERIFY(bytes.size() <= 4000);
        QCOMPARE((bytes.size() - 50) % 34, 0);
        const int records = (bytes.size() - 50) / 34;
        QVERIFY(records > 100);
        for (int k = 0; k < records; ++k) // the device's samples come round every 70
            QCOMPARE(bytes.mid(50 + 34 * k, 34), sim::formatSamplePayload(Format0, k % 70));
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"run.bin", "run.prm"}));
    }

    void runFilesOverEarlierOnesKeepWhatTheyWere_data() { earlierfiles::addRows(); }
    // A run recorded by an ordinary user over an earlier run.bin and run.prm of each kind users
    // have: the start record and the samples as the device sent them, the image byte for byte,
    // and the earlier files' mode, owner, group and links.
    void runFilesOverEarlierOnesKeepWhatTheyWere()
    {
        SKIP_UNDER_THREAD_SANITIZER(threadsanitizer::ForkedChildThreads); // the child runs the measuring thread
        QFETCH(int, kind);
        earlierfiles::Folder folder{earlierfiles::Case(kind)};
        if (!folder.valid())
            QSKIP(qPrintable(folder.why()));
        const QString bin = folder.name(QStringLiteral("run"), QStringLiteral("bin"));
        const QString prm = folder.name(QStringLiteral("run"), QStringLiteral("prm"));
        QVERIFY(folder.place({bin, prm}));
        constexpr int Columns = 25;
        QString said;
        QByteArray image;
        const bool recorded = folder.runAsUser(
            [&](QString* text) {
                Run run;
                run.dev.setStream(StartFormat0, format0(1000));
                TSmallintMatrix m = matrix(Columns);
                run.thread->Data = &m;
                run.thread->WriteToFile = true;
                run.thread->WriteFilename = bin;
                run.thread->start();
                const bool ended = run.finish();
                if (!run.failed->isEmpty())
                    *text = run.failed->first().at(1).toString() + ": " + run.failed->first().at(2).toString();
                return ended && run.failed->isEmpty() && run.endCount() == Columns;
            },
            &said);
        QVERIFY2(recorded, qPrintable(said));
        Run shape; // the image a run records, made as the child made it
        const QByteArray prmBytes(reinterpret_cast<const char*>(&shape.prm), 3072);
        QByteArray binBytes = sim::begsetPackage(0).mid(6, 50);
        for (int k = 0; k < Columns; ++k)
            binBytes += sim::formatSamplePayload(Format0, k);
        const QString wrong = folder.check({{bin, binBytes}, {prm, prmBytes}});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_GUILESS_MAIN(TestMeasuring)
#include "tst_measuring.moc"
