// Every device operation of the kernel against the simulated device over a pseudo-terminal:
// success with the stop command 100 ms ahead, time-out, wrong sum, replies of other sizes.

#include "kerneltestbench.h"

#include "kernel/paidingdataimitator.h"
#include "kernel/pfilenames.h"

#include <QDir>
#include <QFile>

using namespace kerneltest;

class TestKernelExchange : public QObject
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
    void everyOperationSucceeds_data() { addCases(); }
    void everyOperationSucceeds()
    {
        QFETCH(int, index);
        const OpCase& c = opCases().at(index);
        Bench b;
        if (c.prepare)
            c.prepare(b.k);
        QSignalSpy spy(&b.k, c.completion);
        const qint64 startedAtMs = b.dev.clockMs();
        c.start(b.k);
        QVERIFY(spy.wait(c.timeoutMs + 3000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(b.k.activeOperations().isEmpty());
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1); // exactly one completion
        // The stop command came first, and the awaited command 100 ms after it. The device reads
        // a package at the earliest when it was sent, and a starved device thread may read both
        // at once: the wait is measured from before the operation began, which is before the stop
        // was sent (a timer may fire a little early, hence the margin).
        const QList<SimPackage> got = b.dev.received();
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first().commandCode(), quint8(0xFE));
        bool sent = false;
        for (const SimPackage& p : got) {
            if (p.commandCode() == c.command) {
                QVERIFY2(p.atMs - startedAtMs >= 90, qPrintable(QString::number(p.atMs - startedAtMs)));
                sent = true;
                break;
            }
        }
        QVERIFY(sent);
    }

    void everyOperationTimesOut_data() { addCases(); }
    void everyOperationTimesOut()
    {
        QFETCH(int, index);
        const OpCase& c = opCases().at(index);
        Bench b;
        if (c.prepare)
            c.prepare(b.k);
        b.dev.setReply(c.command, {});
        QSignalSpy spy(&b.k, c.completion);
        // The clock runs from before the start: the operation's own time-out starts there, and on a
        // loaded machine the command can reach the device a good while later.
        QElapsedTimer t;
        t.start();
        c.start(b.k);
        QVERIFY(waitForCommand(b.dev, c.command));
        QVERIFY(spy.wait(c.timeoutMs + 2000));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QVERIFY2(t.elapsed() >= c.timeoutMs - 300, qPrintable(QString::number(t.elapsed())));
        QVERIFY(b.k.activeOperations().isEmpty());
    }

    void wrongSumIsDroppedAndNothingStored_data() { addCases(); }
    void wrongSumIsDroppedAndNothingStored()
    {
        QFETCH(int, index);
        const OpCase& c = opCases().at(index);
        if (c.replySize < 0)
            QSKIP("the model list takes the first text package; a wrong sum never reaches it");
        Bench b;
        if (c.prepare)
            c.prepare(b.k);
        b.dev.setReply(c.command, {sim::withWrongSum(goodReply(c.command, c.replySize))});
        QSignalSpy spy(&b.k, c.completion);
        const QByteArray before = imageBytes(b.k.deviceParam());
        c.start(b.k);
        QVERIFY(waitForCommand(b.dev, c.command));
        if (spy.isEmpty())
            QVERIFY(spy.wait(c.timeoutMs + 2000));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        // The package reader drops a package whose sum is wrong and counts it; the operation
        // never takes it and stores nothing.
        QVERIFY(b.k.reader()->skips() >= 1u);
        QCOMPARE(imageBytes(b.k.deviceParam()).mid(0, 2048), before.mid(0, 2048));
    }

    void repliesOfOtherSizesAreIgnored_data() { addCases(); }
    void repliesOfOtherSizesAreIgnored()
    {
        QFETCH(int, index);
        const OpCase& c = opCases().at(index);
        if (c.replySize < 0)
            QSKIP("the model list takes any text package");
        Bench b;
        if (c.prepare)
            c.prepare(b.k);
        const QByteArray good = goodReply(c.command, c.replySize);
        b.dev.setReply(c.command, {sim::withWrongSize(good, 3), sim::withWrongSize(good, -1), good});
        QSignalSpy spy(&b.k, c.completion);
        c.start(b.k);
        QVERIFY(spy.wait(c.timeoutMs + 3000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }

};

QTEST_GUILESS_MAIN(TestKernelExchange)
#include "tst_core_kernelexchange.moc"
