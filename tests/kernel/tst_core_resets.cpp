// A device that resets in the middle of its stream: the unit it was sending is cut in half, then
// come its start-up bytes (a banner, 0xFF, zeros or a package header), then its stream again. At
// 9600, 460800 and 921600 bit/s, in whole writes and in 1-, 3- and 4096-byte slices: every whole
// record the device sent is in the file once, and each reset is one skip. A device that stays
// silent after its reset: the run says so and goes on recording, and says so again when the
// records come back. The truth is the device's own: its bytes as written, scanned apart from the
// program, and its count of resets.
//
// LINE_TABLES_FULL=1 runs every rate with every slicing and every kind of start-up bytes, each
// followed by a silence; without it a few rows cover each of them.

#include "runtestbench.h"

#include "kernel/link/protocol.h"

using namespace runtest;

namespace {

bool fullTables() { return qEnvironmentVariableIntValue("LINE_TABLES_FULL") != 0; }

constexpr quint8 kFormat = 0; // 42-byte packages

int baudCodeOf(int baud)
{
    switch (baud) {
    case 9600: return 2;
    case 460800: return 9;
    case 921600: return 10;
    }
    return 7;
}

int rateFor(int baud) { return qBound(2, baud / 10 / 42 / 3, 500); }

struct StartUp
{
    const char* name;
    QByteArray bytes;
};

QList<StartUp> startUps()
{
    QByteArray header = sim::hex("AA 55 01 00 3A 00"); // claims 60 bytes
    return {
        {"a banner", QByteArray("Morvane TALVO boot 2.0.40 ok, self test passed\r\n")},
        {"0xFF", QByteArray(16, char(0xFF))},
        {"zeros", QByteArray(32, '\0')},
        {"a false header", header},
    };
}

QString slicesName(int slice)
{
    return slice == 0 ? QStringLiteral("whole writes") : QStringLiteral("%1-byte slices").arg(slice);
}

} // namespace

class TestResets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void resetsAreOneSkipEachAndLoseNoWholeRecord_data();
    void resetsAreOneSkipEachAndLoseNoWholeRecord();
    void shortSilenceIsNoSilence();
};

void TestResets::resetsAreOneSkipEachAndLoseNoWholeRecord_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("slice"); // 0: whole writes
    QTest::addColumn<QByteArray>("startUp");
    QTest::addColumn<int>("silentMs"); // after the last reset; 0: none
    if (fullTables()) {
        for (int baud : {9600, 460800, 921600})
            for (int slice : {0, 1, 3, 4096})
                for (const StartUp& s : startUps())
                    QTest::addRow("%d, %s, %s", baud, qPrintable(slicesName(slice)), s.name)
                        << baud << slice << s.bytes << 8000;
        return;
    }
    const QList<StartUp> kinds = startUps();
    QTest::newRow("9600, whole writes, a banner") << 9600 << 0 << kinds.at(0).bytes << 0;
    QTest::newRow("9600, byte by byte, a false header") << 9600 << 1 << kinds.at(3).bytes << 0;
    QTest::newRow("460800, 3-byte slices, 0xFF, then silent for 8 s") << 460800 << 3 << kinds.at(1).bytes << 8000;
    QTest::newRow("460800, 4096-byte slices, zeros") << 460800 << 4096 << kinds.at(2).bytes << 0;
    QTest::newRow("921600, byte by byte, a banner") << 921600 << 1 << kinds.at(0).bytes << 0;
    QTest::newRow("921600, whole writes, a false header") << 921600 << 0 << kinds.at(3).bytes << 0;
}

void TestResets::resetsAreOneSkipEachAndLoseNoWholeRecord()
{
    QFETCH(int, baud);
    QFETCH(int, slice);
    QFETCH(QByteArray, startUp);
    QFETCH(int, silentMs);
    RunBench b(baud, quint8(baudCodeOf(baud)));
    b.setFormat(kFormat);
    b.setRecording(true);
    const int rate = rateFor(baud);
    const int resets = 4;
    const int every = qMax(6, rate / 2);
    const int count = every * (resets + 1) + every / 2 + (silentMs ? rate * 2 : 0);
    b.streamFormat(kFormat, rate, count);
    SimFaults faults;
    if (slice) {
        // A slice a millisecond where that is the line's pace; back to back where the line is faster.
        faults.chunkSizes = {slice};
        faults.chunkGapMs = slice * 1000 >= baud / 10 ? 1 : 0;
    }
    faults.resetEveryUnits = every;
    faults.resetCount = resets;
    faults.resetBytes = startUp;
    faults.silentAfterReset = silentMs > 0;
    b.dev.setFaults(faults);
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy silence(&b.k, &PKernel::runSilence);
    QVERIFY(b.startRun(10000));

    if (silentMs) {
        // Silent after its last reset: the run says so once the line has brought nothing for the
        // run's limit, and it goes on; it says so again when the records return.
        QVERIFY(QTest::qWaitFor([&] { return b.dev.resetsDone() >= resets; }, 30000));
        QElapsedTimer quiet;
        quiet.start();
        QVERIFY(QTest::qWaitFor([&] { return !silence.isEmpty(); }, b.k.silenceLimitMs() + 5000));
        QCOMPARE(silence.size(), 1);
        QCOMPARE(silence.at(0).at(0).toBool(), true);
        QVERIFY(b.k.isRunSilent());
        QTest::qWait(int(qMax<qint64>(0, silentMs - quiet.elapsed())));
        QCOMPARE(silence.size(), 1);
        QCOMPARE(int(b.k.data()->currentRecord().running), 1);
        QVERIFY(b.k.deviceParam()->image.recording != 0);
        const qsizetype before = records.size();
        b.dev.setSilent(false);
        QVERIFY(QTest::qWaitFor([&] { return silence.size() >= 2; }, 10000));
        QCOMPARE(silence.at(1).at(0).toBool(), false);
        QVERIFY(records.size() > before);
        QVERIFY(!b.k.isRunSilent());
    }
    QVERIFY2(QTest::qWaitFor([&] { return b.dev.streamedUnits() >= count; }, 60000),
             qPrintable(QStringLiteral("%1 of %2").arg(b.dev.streamedUnits()).arg(count)));
    QVERIFY(b.dev.waitForSent(20000));
    QVERIFY(QTest::qWaitFor([&] { return b.k.reader()->streamPosition() == b.dev.sentBytes(); }, 20000));
    b.k.runStop();

    QCOMPARE(b.dev.resetsDone(), resets);
    const int size = sim::simFormat(kFormat)->length;
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), startCommandOf(kFormat), size);
    QCOMPARE(int(sent.size()), count - resets);
    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const int s = outputFormat(kFormat).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + bins.first()), 50, s);
    QCOMPARE(file.size(), sent.size());
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));
    QCOMPARE(b.k.reader()->skips(), quint32(resets));
    QCOMPARE(b.k.data()->currentRecord().skipCount, quint32(resets));
    if (!silentMs)
        QVERIFY(silence.isEmpty());
}

// Beside the silence: a device at 1 Hz, whose records come a second apart (its limit is five
// periods, 5 s, not the least 2 s): no word of silence.
void TestResets::shortSilenceIsNoSilence()
{
    RunBench b(115200, 7, 1);
    b.setFormat(kFormat);
    b.dev.setStream(startCommandOf(kFormat), sim::formatStream(kFormat, 1, 70, 9));
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QSignalSpy silence(&b.k, &PKernel::runSilence);
    QVERIFY(b.startRun(10000));
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= 8; }, 20000));
    QVERIFY(silence.isEmpty());
    QCOMPARE(b.k.silenceLimitMs(), 5000);
    b.k.runStop();
}

QTEST_GUILESS_MAIN(TestResets)
#include "tst_core_resets.moc"
