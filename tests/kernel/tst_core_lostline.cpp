// The device vanishing under the program (master side of the line closed): a recorded run ends
// at once with its files whole and its stop failed, an operation that waits for its reply
// completes with false long before its time-out, and the port then behaves as a closed one.

#include "runtestbench.h"

#include "kernel/link/protocol.h"

using namespace runtest;

class TestLostLine : public QObject
{
    Q_OBJECT

private:
    void addCases()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < opCases().size(); ++i)
            QTest::newRow(opCases().at(i).name) << i;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void recordedRunEndsWhenTheDeviceVanishes_data();
    void recordedRunEndsWhenTheDeviceVanishes();
    void waitingOperationFailsAtOnce_data() { addCases(); }
    void waitingOperationFailsAtOnce();
    void runStartFailsWhenTheDeviceVanishesBeforeItsAcknowledgement();
};

void TestLostLine::recordedRunEndsWhenTheDeviceVanishes_data()
{
    QTest::addColumn<bool>("adc");
    QTest::newRow("Trevant run, TALVO full") << false;
    QTest::newRow("ADC-data run") << true;
}

void TestLostLine::recordedRunEndsWhenTheDeviceVanishes()
{
    QFETCH(bool, adc);
    const quint8 format = 12;
    RunBench b;
    b.setRecording(true);
    QSignalSpy started(&b.k, adc ? qOverload<bool>(&PKernel::completeRunAdcData)
                                 : qOverload<bool>(&PKernel::completeRunTrevant));
    QSignalSpy records(&b.k, adc ? qOverload<P_Data>(&PKernel::completeRunAdcData)
                                 : qOverload<P_Data>(&PKernel::completeRunTrevant));
    b.k.data()->reset();
    if (adc) {
        b.dev.setStream(CmdStartAdcData, sim::adcStream(100));
        b.k.runAdcData();
    } else {
        b.setFormat(format);
        b.streamFormat(format, 100);
        b.k.runTrevant();
    }
    QVERIFY(started.wait(5000));
    QVERIFY(started.at(0).at(0).toBool());
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 30; }, 5000));

    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    QSignalSpy lost(&b.k, &PKernel::runLineLost);
    b.dev.vanish();
    // Seen within a few reads of the dead line, not when the user next presses Stop; told as a
    // lost line, not as a stop that failed: nobody asked for one.
    QVERIFY(lost.wait(1000));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(stopped.size(), 0);
    QCOMPARE(int(b.k.data()->currentRecord().running), 0);
    QCOMPARE(int(b.k.deviceParam()->image.recording), 0);
    QCOMPARE(int(b.k.workingParam()->image.recording), 0);
    QCOMPARE(b.k.serial()->lastError(), QSerialPort::ResourceError);

    // The session's files are closed and hold whole records: every one the views were given,
    // each equal to what the device sent.
    const QStringList files = b.files(adc ? "*.dat" : "*.bin");
    QCOMPARE(files.size(), 1);
    const QByteArray bytes = readFile(b.dataDir + files.first());
    const int header = adc ? 0 : 50;
    const int s = adc ? 22 : outputFormat(format).binRecordSize;
    QCOMPARE((bytes.size() - header) % s, 0);
    const int recorded = (int(bytes.size()) - header) / s;
    QCOMPARE(recorded, int(records.size()));
    // The report names the recording and the records its file kept.
    QCOMPARE(lost.at(0).at(0).toBool(), true);
    QCOMPARE(lost.at(0).at(1).toUInt(), quint32(recorded));
    for (int i = 0; i < recorded; ++i) {
        const QByteArray sent = adc ? sim::adcPackage(i % 70).mid(6, s) : sim::formatSamplePayload(format, i % 70).left(s);
        QCOMPARE(bytes.mid(header + i * s, s), sent);
    }

    // Stop behaves as on a closed port.
    b.k.runStop();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.at(0).at(0).toBool(), false);
    QVERIFY(!b.k.serial()->isPortOpen());
    QCOMPARE(records.size(), recorded);
}

void TestLostLine::waitingOperationFailsAtOnce()
{
    QFETCH(int, index);
    const OpCase& c = opCases().at(index);
    Bench b;
    if (c.prepare)
        c.prepare(b.k);
    b.dev.setReply(c.command, {});
    QSignalSpy spy(&b.k, c.completion);
    c.start(b.k);
    QVERIFY(waitForCommand(b.dev, c.command));

    QElapsedTimer t;
    t.start();
    b.dev.vanish();
    QVERIFY(spy.wait(c.timeoutMs));
    QVERIFY2(t.elapsed() < c.timeoutMs / 2, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // Nothing of the operation is left to report again at its time-out.
    QVERIFY(b.k.activeOperations().isEmpty());
    QVERIFY(!b.k.isStepTimerActive());

    // The next operation finds the port closed and fails, once.
    QSignalSpy next(&b.k, &PKernel::completeRunDevInfo);
    b.k.runDevInfo();
    QVERIFY(!next.isEmpty() || next.wait(PKernel::ReplyMs + 2000));
    QCOMPARE(next.size(), 1);
    QCOMPARE(next.at(0).at(0).toBool(), false);
}

void TestLostLine::runStartFailsWhenTheDeviceVanishesBeforeItsAcknowledgement()
{
    RunBench b;
    b.setFormat(12);
    b.setRecording(true);
    b.dev.setReply(startCommandOf(12), {}); // the start command is never acknowledged
    QSignalSpy started(&b.k, qOverload<bool>(&PKernel::completeRunTrevant));
    QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
    b.k.data()->reset();
    b.k.runTrevant();
    QVERIFY(waitForCommand(b.dev, startCommandOf(12)));
    const qsizetype stopsBefore = stopped.size(); // the start exchange's own stop

    b.dev.vanish();
    QVERIFY(started.wait(800)); // the acknowledgement time-out is 1000 ms
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QCOMPARE(int(b.k.data()->currentRecord().running), 0);
    QCOMPARE(stopped.size(), stopsBefore); // no session ran, so none ends
    QVERIFY(b.files("*.bin").isEmpty());
}

QTEST_GUILESS_MAIN(TestLostLine)
#include "tst_core_lostline.moc"
