// A sustained run: the simulated device streams the full-output format at the highest rate that
// 921600 bit/s allows, for ten seconds; every package it sends is decoded, emitted and recorded.

#include "runtestbench.h"

#include <QElapsedTimer>

using namespace runtest;

class TestSustainedRun : public QObject
{
    Q_OBJECT

private slots:
    void fullOutputAt921600ForTenSecondsLosesNothing();
};

void TestSustainedRun::fullOutputAt921600ForTenSecondsLosesNothing()
{
    const int baud = 921600;
    const int rate = PParam::maxOutputRateFor(baud, PParam::frameLength(FullOutput));
    QCOMPARE(rate, 1990);
    const int seconds = 10;
    const int count = rate * seconds;

    // A rate above 255 Hz does not fit the alignment's rate byte: the device's Period stands.
    RunBench b(baud, 10, quint16(rate));
    b.setFormat(FullOutput);
    b.setRecording(true);
    b.streamFormat(FullOutput, rate, count);
    int emitted = 0;
    quint32 lastSkips = 0;
    connect(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant), this, [&](const P_Data& d) {
        ++emitted;
        lastSkips = d.skipCount;
    });

    QVERIFY(b.startRun());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return b.k.data()->currentRecord().packageCount >= quint32(count); },
                            (seconds + 20) * 1000));
    const qint64 took = clock.elapsed();
    QTest::qWait(200);   // nothing more may come

    QCOMPARE(b.dev.streamedUnits(), count);
    QVERIFY2(took >= (seconds - 1) * 1000, qPrintable(QString::number(took)));
    const P_Data record = b.k.data()->currentRecord();
    QCOMPARE(record.packageCount, quint32(count));
    QCOMPARE(record.recordCount, quint32(count));
    QCOMPARE(record.skipCount, 0u);
    QCOMPARE(b.k.reader()->skips(), 0u);
    QCOMPARE(emitted, count);
    QCOMPARE(lastSkips, 0u);
    QCOMPARE(int(b.k.deviceParam()->image.Params.Period), rate);

    b.k.runStop();
    const QByteArray bin = readFile(b.dataDir + b.files("*.bin").value(0));
    QCOMPARE(bin.size(), 50 + count * 34);
    int differing = 0;
    for (int i = 0; i < count; ++i) {
        if (bin.mid(50 + i * 34, 34) != sim::formatSamplePayload(FullOutput, i % 70))
            ++differing;
    }
    QCOMPARE(differing, 0);
}

QTEST_GUILESS_MAIN(TestSustainedRun)
#include "tst_core_sustainedrun.moc"
