// Who holds the link: a request-mode poll, an opening of the port and a new operation each take it
// from an operation that waits, which then completes with false at once; callers that close the
// port in their completion slot (as every window does) do not end the operation that took over;
// a request-mode run keeps what the device sends right after acknowledging its start.

#include "runtestbench.h"

#include <cmath>

using namespace runtest;

namespace {

constexpr quint8 NavFormat = 11; // a format whose status word arrives in seven parts

// A caller of one operation, wired as the windows wire themselves: connect, (open), start; the
// completion slot disconnects, closes the port and keeps the result.
struct Caller
{
    PKernel& k;
    QMetaObject::Connection c;
    QList<bool> results;

    Caller(PKernel& kernel, void (PKernel::*completion)(bool))
        : k(kernel)
    {
        c = QObject::connect(&k, completion, &k, [this](bool ok) {
            QObject::disconnect(c);
            k.closePort();
            results.append(ok);
        });
    }
    ~Caller() { QObject::disconnect(c); }
};

// A format-11 run in request mode; the device aligns `alignDelayMs` after its acknowledgement.
void setUpRequestRun(RunBench& b, int alignDelayMs)
{
    b.setFormat(NavFormat);
    b.k.workingParam()->image.requestMode = 1;
    SimStream stream = sim::formatStream(NavFormat, 0);
    stream.firstDelayMs = alignDelayMs;
    b.dev.setRequestStream(startCommandOf(NavFormat), stream);
}

} // namespace

class TestTakeover : public QObject
{
    Q_OBJECT

private slots:
    void requestPollTakesTheLinkFromAWaitingOperation_data()
    {
        QTest::addColumn<bool>("builtInTest");
        QTest::newRow("snapshot") << false;
        QTest::newRow("built-in test the device ignores") << true;
    }
    void requestPollTakesTheLinkFromAWaitingOperation()
    {
        QFETCH(bool, builtInTest);
        RunBench b;
        setUpRequestRun(b, 400);
        QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
        QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
        QVERIFY(b.startRun());
        QVERIFY(QTest::qWaitFor([&] { return begset.size() == 1; }, 3000));
        // The polls after the alignment have ended once the status word is complete.
        QVERIFY(QTest::qWaitFor([&] { return !b.k.isStepTimerActive() && data.size() >= 8; }, 3000));

        QSignalSpy fired(&b.k, &PKernel::completeRunTrevantFire);
        QSignalSpy bit(&b.k, &PKernel::completeRunGetBit);
        QSignalSpy& waiting = builtInTest ? bit : fired;
        if (builtInTest) {
            b.dev.setReply(0x1A, {});
            b.k.runGetBit();
            QVERIFY(waitForCommand(b.dev, 0x1A));
        } else {
            b.k.runTrevantFire(1000, NAN, NAN, NAN);
        }
        QTest::qWait(100);
        QCOMPARE(waiting.size(), 0);

        const int polls = b.commandCount(startCommandOf(NavFormat));
        const int samples = int(data.size());
        b.k.runTrevantRequest();
        QCOMPARE(waiting.size(), 1); // at once, not never
        QCOMPARE(waiting.at(0).at(0).toBool(), false);
        QVERIFY(b.k.activeOperations().isEmpty());
        // The poll itself asks and its sample arrives; nothing reports twice.
        QVERIFY(QTest::qWaitFor([&] { return data.size() > samples; }, 2000));
        QCOMPARE(b.commandCount(startCommandOf(NavFormat)), polls + 1);
        QTest::qWait(builtInTest ? 3200 : 1100); // past the displaced operation's own time
        QCOMPARE(waiting.size(), 1);
    }

    void openingThePortCompletesAWaitingOperation()
    {
        Bench b;
        b.dev.setReply(0x12, {});
        QSignalSpy devInfo(&b.k, &PKernel::completeRunDevInfo);
        b.k.runDevInfo();
        QVERIFY(waitForCommand(b.dev, 0x12));
        QVERIFY(b.k.openPort());
        QCOMPARE(devInfo.size(), 1);
        QCOMPARE(devInfo.at(0).at(0).toBool(), false);
        QVERIFY(b.k.activeOperations().isEmpty());

        b.dev.clearReply(0x12);
        QSignalSpy firmware(&b.k, &PKernel::completeRunFirmware);
        b.k.runFirmware();
        QVERIFY(firmware.wait(3000));
        QCOMPARE(firmware.at(0).at(0).toBool(), true);
        QTest::qWait(1200);
        QCOMPARE(devInfo.size(), 1);
    }

    void closeInTheDisplacedCallersSlotLeavesTheNewOperation_data()
    {
        QTest::addColumn<bool>("opensFirst");
        QTest::addColumn<bool>("parameterRead");
        QTest::newRow("firmware on the open port") << false << false;
        QTest::newRow("firmware, its caller opens the port") << true << false;
        QTest::newRow("parameter read, its caller opens the port") << true << true;
    }
    void closeInTheDisplacedCallersSlotLeavesTheNewOperation()
    {
        QFETCH(bool, opensFirst);
        QFETCH(bool, parameterRead);
        Bench b;
        b.dev.setReply(0x12, {});
        Caller first(b.k, &PKernel::completeRunDevInfo);
        b.k.runDevInfo();
        QVERIFY(waitForCommand(b.dev, 0x12));
        b.dev.clearReply(0x12);
        b.dev.clearReceived();

        Caller second(b.k, parameterRead ? &PKernel::completeParamRead : &PKernel::completeRunFirmware);
        if (opensFirst)
            QVERIFY(b.k.openPort());
        if (parameterRead)
            b.k.paramRead();
        else
            b.k.runFirmware();
        QCOMPARE(first.results, QList<bool>{false});
        QVERIFY(QTest::qWaitFor([&] { return !second.results.isEmpty(); }, 5000));
        QCOMPARE(second.results, QList<bool>{true});
        QCOMPARE(b.dev.receivedCommands().last(), parameterRead ? quint8(0x0B) : quint8(0x1F));
        QTest::qWait(1200);
        QCOMPARE(first.results.size(), 1);
        QCOMPARE(second.results.size(), 1);
    }

    void requestRunKeepsWhatFollowsTheAcknowledgement_data()
    {
        QTest::addColumn<int>("alignDelayMs");
        QTest::newRow("right behind the acknowledgement") << 0;
        QTest::newRow("50 ms later") << 50;
        QTest::newRow("150 ms later") << 150;
    }
    void requestRunKeepsWhatFollowsTheAcknowledgement()
    {
        QFETCH(int, alignDelayMs);
        RunBench b;
        setUpRequestRun(b, alignDelayMs);
        QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
        QSignalSpy data(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
        QSignalSpy stopped(&b.k, &PKernel::completeRunStop);
        stopped.clear();
        QVERIFY(b.startRun());
        QVERIFY(QTest::qWaitFor([&] { return begset.size() == 1; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return data.size() >= 8; }, 3000));
        // The start's own stop command only: the run was not ended for want of an alignment.
        for (const QList<QVariant>& s : std::as_const(stopped))
            QCOMPARE(s.at(0).toBool(), true);
    }
};

QTEST_MAIN(TestTakeover)
#include "tst_core_takeover.moc"
