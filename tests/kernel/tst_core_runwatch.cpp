// Every run the program starts from the device hears a silent device: an ADC-data run that goes
// silent, a start acknowledged whose initial-alignment record never comes (within the time the
// device gives for it, its alignment time ptnv), a format run, and a request-mode start. Each is
// told once the line has brought nothing for the run's limit, the run and its recording going on,
// and told again when data come back. Beside them the good cases: a device that aligns for its
// whole alignment time is not told silent, nor is a slow device within its five periods.
// Counted from the sending side: the units the device sent, its clock.

#include "runtestbench.h"

#include "kernel/link/protocol.h"

using namespace runtest;

namespace {

// Parameter memory with an output rate and an alignment time (ptnv, seconds, bytes 20-21).
QByteArray memoryWithAlignment(quint16 period, quint16 ptnv)
{
    QByteArray m = cleanMemory(period);
    m[20] = char(ptnv & 0xFF);
    m[21] = char(ptnv >> 8);
    return m;
}

} // namespace

class TestRunWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void adcRunIntoSilenceIsTold();
    void startWithoutItsAlignmentRecordIsTold_data();
    void startWithoutItsAlignmentRecordIsTold();
    void alignmentWithinItsTimeIsNoSilence();
    void alignmentLimitFollowsTheDevice_data();
    void alignmentLimitFollowsTheDevice();
};

// 201 ADC records in about 2 s, then nothing: told once the line has brought nothing for the
// limit (not before it), the run still running and recording; told again when records return,
// and every record the device sent is in the ".dat" file.
void TestRunWatch::adcRunIntoSilenceIsTold()
{
    RunBench b;
    b.setRecording(true);
    b.dev.setStream(CmdStartAdcData, sim::adcStream(100, 70, 201));
    QSignalSpy started(&b.k, qOverload<bool>(&PKernel::completeRunAdcData));
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunAdcData));
    QSignalSpy silence(&b.k, &PKernel::runSilence);
    b.k.data()->reset();
    b.k.runAdcData();
    QVERIFY(started.wait(5000));
    QVERIFY(started.at(0).at(0).toBool());

    QVERIFY(QTest::qWaitFor([&] { return !b.dev.isStreaming() && b.dev.streamedUnits() == 201; }, 10000));
    QVERIFY(b.dev.waitForSent());
    const qint64 lastSentAt = steadyMs();
    QVERIFY(QTest::qWaitFor([&] { return !silence.isEmpty(); }, b.k.silenceLimitMs() + 8000));
    // Not before the line had been quiet for the limit (the last byte went out before lastSentAt).
    QVERIFY2(steadyMs() - lastSentAt >= b.k.silenceLimitMs() - PKernel::SilenceCheckMs - 50,
             qPrintable(QString::number(steadyMs() - lastSentAt)));
    QCOMPARE(silence.size(), 1);
    QCOMPARE(silence.at(0).at(0).toBool(), true);
    QVERIFY(b.k.isRunSilent());
    QCOMPARE(int(records.size()), 201);
    QCOMPARE(int(b.k.data()->currentRecord().running), 1);
    QVERIFY(b.k.deviceParam()->image.recording != 0);

    // Records come again: said once.
    b.dev.startStreaming(sim::adcStream(100, 70, 50));
    QVERIFY(QTest::qWaitFor([&] { return silence.size() >= 2; }, 5000));
    QCOMPARE(silence.at(1).at(0).toBool(), false);
    QVERIFY(QTest::qWaitFor([&] { return !b.dev.isStreaming(); }, 5000));
    QVERIFY(b.dev.waitForSent());
    QVERIFY(QTest::qWaitFor([&] { return records.size() == 251; }, 5000));
    b.k.runStop();
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), CmdStartAdcData, 30);
    QCOMPARE(int(sent.size()), 251);
    const QStringList files = b.files("*.dat");
    QCOMPARE(files.size(), 1);
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + files.first()), 0, 22);
    QCOMPARE(file.size(), sent.size());
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, 22), qPrintable(QString::number(i)));
}

// The device acknowledges the start and then sends nothing (it reset between the acknowledgement
// and its alignment record): told once its alignment time and the run's limit have passed, not
// before; the run goes on. In request mode the same (the alignment record comes unasked).
void TestRunWatch::startWithoutItsAlignmentRecordIsTold_data()
{
    QTest::addColumn<bool>("requestMode");
    QTest::addColumn<int>("ptnv");
    QTest::newRow("format 0, alignment time 1 s") << false << 1;
    QTest::newRow("format 0, no alignment time") << false << 0;
    QTest::newRow("request mode, alignment time 1 s") << true << 1;
}

void TestRunWatch::startWithoutItsAlignmentRecordIsTold()
{
    QFETCH(bool, requestMode);
    QFETCH(int, ptnv);
    const quint8 format = 0;
    RunBench b;
    b.dev.setParamMemory(memoryWithAlignment(100, quint16(ptnv)));
    b.setFormat(format);
    b.setRecording(true);
    SimStream stream = sim::formatStream(format, 100);
    if (requestMode) {
        b.k.workingParam()->image.requestMode = 1;
        stream.first.clear(); // the acknowledgement, and nothing after it
        b.dev.setRequestStream(startCommandOf(format), stream);
    } else {
        stream.nothingAfterAcknowledgement = true;
        b.dev.setStream(startCommandOf(format), stream);
    }
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy silence(&b.k, &PKernel::runSilence);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(b.startRun(8000));
    QCOMPARE(b.k.runSilenceLimitMs(), ptnv * 1000 + b.k.silenceLimitMs());

    QVERIFY(QTest::qWaitFor([&] { return !silence.isEmpty(); }, b.k.alignmentLimitMs() + 8000));
    QVERIFY2(sinceStart.elapsed() >= b.k.alignmentLimitMs(), qPrintable(QString::number(sinceStart.elapsed())));
    QCOMPARE(silence.size(), 1);
    QCOMPARE(silence.at(0).at(0).toBool(), true);
    QVERIFY(begset.isEmpty());
    QCOMPARE(int(b.k.data()->currentRecord().running), 1);
    QVERIFY(b.k.deviceParam()->image.recording != 0);
    // Nothing was sent after the start's acknowledgement.
    QCOMPARE(b.dev.streamedUnits(), 0);
    b.k.runStop();
    QCOMPARE(silence.size(), 1);
}

// A device that aligns for 3 s sends its record 2.5 s after the acknowledgement, then records at
// 100 Hz: the alignment is no silence (the limit before the record is its time and the run's
// limit, 5 s), and once aligned the run's limit is the 2 s again.
void TestRunWatch::alignmentWithinItsTimeIsNoSilence()
{
    const quint8 format = 0;
    RunBench b;
    b.dev.setParamMemory(memoryWithAlignment(100, 3));
    b.setFormat(format);
    SimStream stream = sim::formatStream(format, 100, 70, 200);
    stream.firstDelayMs = 2500;
    b.dev.setStream(startCommandOf(format), stream);
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy silence(&b.k, &PKernel::runSilence);
    QVERIFY(b.startRun(8000));
    QCOMPARE(b.k.runSilenceLimitMs(), 5000);
    QVERIFY(begset.wait(10000));
    QCOMPARE(b.k.runSilenceLimitMs(), 2000);
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 200; }, 10000));
    QVERIFY(silence.isEmpty());
    b.k.runStop();
}

// The limits as the device's parameters give them, worked out by hand: five periods at least
// 2 s; before the alignment record the alignment time (at most 600 s, the longest it can be set
// to: erased memory, 65535, counts as that) on top.
void TestRunWatch::alignmentLimitFollowsTheDevice_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("ptnv");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<int>("alignmentMs");
    QTest::newRow("100 Hz, 0 s") << 100 << 0 << 2000 << 2000;
    QTest::newRow("100 Hz, 30 s") << 100 << 30 << 2000 << 32000;
    QTest::newRow("1 Hz, 30 s") << 1 << 30 << 5000 << 35000;
    QTest::newRow("2 Hz, 600 s") << 2 << 600 << 2500 << 602500;
    QTest::newRow("100 Hz, 601 s") << 100 << 601 << 2000 << 602000;
    QTest::newRow("erased: 65535 Hz, 65535 s") << 65535 << 65535 << 2000 << 602000;
    QTest::newRow("no rate, 10 s") << 0 << 10 << 2000 << 12000;
}

void TestRunWatch::alignmentLimitFollowsTheDevice()
{
    QFETCH(int, period);
    QFETCH(int, ptnv);
    QFETCH(int, silenceMs);
    QFETCH(int, alignmentMs);
    PKernel k;
    k.deviceParam()->image.Params.Period = quint16(period);
    k.deviceParam()->image.Params.ptnv = quint16(ptnv);
    QCOMPARE(k.silenceLimitMs(), silenceMs);
    QCOMPARE(k.alignmentLimitMs(), alignmentMs);
}

QTEST_GUILESS_MAIN(TestRunWatch)
#include "tst_core_runwatch.moc"
