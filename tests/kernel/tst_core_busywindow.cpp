// Runs while the window thread is busy for seconds at a time (a big file opened, a slow disk, a
// long paint: a timer that sleeps), the device writing byte by byte or in slices at 4800 to
// 921600 bit/s: every record the device sent is in the file, and the skips are the faults the
// device put on the line (none, or one per reset), never the window's delays. And a run whose
// every record pauses inside for seconds: every record comes whole and is filed, with no skip.
// The truth is the device's own: the bytes it wrote, scanned apart from the program, and its
// count of resets.
//
// LINE_TABLES_FULL=1 runs every rate with every way of writing and every block length; without
// it a few rows cover each of them.

#include "runtestbench.h"

#include "kernel/link/protocol.h"
#include "support/windowblocker.h"

using namespace runtest;

namespace {

bool fullTables() { return qEnvironmentVariableIntValue("LINE_TABLES_FULL") != 0; }

int baudCodeOf(int baud)
{
    switch (baud) {
    case 4800: return 1;
    case 9600: return 2;
    case 115200: return 7;
    case 460800: return 9;
    case 921600: return 10;
    }
    return 7;
}

// How the device writes: slices of these sizes, a pause of gapMs after each (none: back to back
// at the line's pace). A slice a millisecond is a device writing byte by byte at about 9600 bit/s
// whatever the line's rate.
struct Writing
{
    QList<int> slices;
    int gapMs = 1;
    QString name() const
    {
        if (slices == QList<int>{1})
            return QStringLiteral("byte by byte");
        QStringList n;
        for (int s : slices)
            n << QString::number(s);
        return n.join(QLatin1Char('/')) + QStringLiteral("-byte slices");
    }
    // Bytes a second the device writes on a line of `baud`.
    double bytesPerSecond(int baud) const
    {
        double mean = 0;
        for (int s : slices)
            mean += s;
        mean /= qMax<qsizetype>(1, slices.size());
        const double line = baud / 10.0;
        return gapMs > 0 ? qMin(line, mean * 1000.0 / gapMs) : line;
    }
};

// Units filling four fifths of what the device writes (at most 1000 a second): a block nearly
// always begins with a unit half read.
int rateFor(int baud, const Writing& w, int unitSize)
{
    return qBound(2, int(w.bytesPerSecond(baud) * 0.8 / unitSize), 1000);
}

QString blocksName(const QList<int>& blocks)
{
    QStringList n;
    for (int ms : blocks)
        n << QString::number(ms / 1000.0, 'g', 2);
    return QStringLiteral("blocked ") + n.join(QStringLiteral(", ")) + QStringLiteral(" s");
}

} // namespace

class TestBusyWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void busyWindowLosesNoRecord_data();
    void busyWindowLosesNoRecord();
    void recordsThatPauseInsideAreFiledWhole();
};

void TestBusyWindow::busyWindowLosesNoRecord_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("format");
    QTest::addColumn<QList<int>>("slices");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<int>("resetEvery"); // 0: a clean line
    const auto row = [](int baud, int format, const Writing& w, const QList<int>& blocks, int resetEvery) {
        QTest::addRow("%d, format %d, %s, %s%s", baud, format, qPrintable(w.name()), qPrintable(blocksName(blocks)),
                      resetEvery ? ", resets" : "")
            << baud << format << w.slices << w.gapMs << blocks << resetEvery;
    };
    if (fullTables()) {
        for (int baud : {4800, 9600, 115200, 921600})
            for (const Writing& w : {Writing{{1}, 1}, Writing{{7, 13}, 1}, Writing{{12}, 0}})
                for (int format : {0, 12})
                    for (int resetEvery : {0, 10})
                        row(baud, format, w, {500, 1200, 2500, 5000}, resetEvery);
        return;
    }
    // Each rate and each block length at least once.
    row(4800, 0, Writing{{1}, 1}, {1200}, 0);
    row(9600, 0, Writing{{1}, 1}, {2500, 500}, 0);
    // 102-byte units in slices.
    row(115200, 12, Writing{{12}, 1}, {5000}, 0);
    row(921600, 0, Writing{{1}, 1}, {1200}, 0);
    row(921600, 12, Writing{{7, 13}, 1}, {500}, 0);
    // Real faults beside the blocks: the device resets about once a second.
    row(9600, 0, Writing{{1}, 1}, {2500}, 8);
    row(115200, 12, Writing{{3}, 1}, {1200}, 6);
}

void TestBusyWindow::busyWindowLosesNoRecord()
{
    QFETCH(int, baud);
    QFETCH(int, format);
    QFETCH(QList<int>, slices);
    QFETCH(int, gapMs);
    QFETCH(QList<int>, blocks);
    QFETCH(int, resetEvery);
    const Writing writing{slices, gapMs};
    const int size = sim::simFormat(quint8(format))->length;
    RunBench b(baud, quint8(baudCodeOf(baud)));
    b.setFormat(quint8(format));
    b.setRecording(true);
    WindowBlocker blocker(blocks, quint32(baud) ^ quint32(format * 7919) ^ quint32(resetEvery));
    const int rate = rateFor(baud, writing, size);
    // Records enough to outlast the blocks by two seconds.
    const int count = rate * (blocker.totalMs() / 1000 + 2);
    b.streamFormat(quint8(format), rate, count);
    QSignalSpy silence(&b.k, &PKernel::runSilence);
    QVERIFY(b.startRun(10000));
    // The stream written so from its start on; the start's exchange is not what is tried here.
    SimFaults faults;
    faults.chunkSizes = slices;
    faults.chunkGapMs = gapMs;
    faults.resetEveryUnits = resetEvery ? qMax(resetEvery, rate) : 0; // about once a second
    faults.resetBytes = QByteArray("Morvane TALVO boot 2.0.40 ok, self test passed\r\n");
    b.dev.setFaults(faults);
    blocker.start();

    QVERIFY2(QTest::qWaitFor([&] { return b.dev.streamedUnits() >= count && blocker.finished(); }, 90000),
             qPrintable(QStringLiteral("%1 of %2 units, %3 blocks").arg(b.dev.streamedUnits()).arg(count).arg(blocker.blocksDone())));
    QVERIFY(b.dev.waitForSent(20000));
    QVERIFY(QTest::qWaitFor([&] { return b.k.reader()->streamPosition() == b.dev.sentBytes(); }, 20000));
    b.k.runStop();

    // The file as the device wrote its whole records.
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), startCommandOf(quint8(format)), size);
    QCOMPARE(int(sent.size()), count - b.dev.resetsDone());
    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const int s = outputFormat(quint8(format)).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + bins.first()), 50, s);
    QCOMPARE(file.size(), sent.size());
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));

    // The skips are the device's resets, nothing of the window's; nor was it silent.
    QCOMPARE(b.k.reader()->skips(), quint32(b.dev.resetsDone()));
    QCOMPARE(b.k.data()->currentRecord().skipCount, quint32(b.dev.resetsDone()));
    if (resetEvery)
        QVERIFY(b.dev.resetsDone() >= 2);
    QVERIFY(silence.isEmpty());
}

// 4800 bit/s, every 21 bytes the device pauses 1.2 s: each 42-byte record comes in two halves
// 1.2 s apart, whole with a right sum. Every one is filed and none is a skip, however long after
// its line time its rest came.
void TestBusyWindow::recordsThatPauseInsideAreFiledWhole()
{
    const quint8 kFormat = 0; // 42-byte packages
    RunBench b(4800, 1);
    b.setFormat(kFormat);
    b.setRecording(true);
    b.streamFormat(kFormat, 2);
    QSignalSpy begset(&b.k, qOverload<P_Begset>(&PKernel::completeRunTrevant));
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun(10000));
    // The first record may have come while the start was still waited for.
    QVERIFY(!begset.isEmpty() || begset.wait(10000));
    SimFaults faults;
    faults.chunkSizes = {21};
    faults.chunkGapsMs = {1200};
    b.dev.setFaults(faults);
    const qsizetype before = records.size();

    QVERIFY(QTest::qWaitFor([&] { return records.size() >= before + 3; }, 30000));
    QCOMPARE(b.k.reader()->skips(), 0u);
    QCOMPARE(int(b.k.data()->currentRecord().running), 1);

    // The device writes whole again, then stops; every record it wrote is in the file.
    b.dev.setFaults(SimFaults{});
    QVERIFY(QTest::qWaitFor([&] { return records.size() >= before + 6; }, 20000));
    b.dev.stopStreaming();
    QVERIFY(b.dev.waitForSent(20000));
    QVERIFY(QTest::qWaitFor([&] { return b.k.reader()->streamPosition() == b.dev.sentBytes(); }, 20000));
    b.k.runStop();
    const int size = sim::simFormat(kFormat)->length;
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), startCommandOf(kFormat), size);
    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const int s = outputFormat(kFormat).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + bins.first()), 50, s);
    QCOMPARE(file.size(), sent.size());
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));
    QCOMPARE(b.k.reader()->skips(), 0u);
    QCOMPARE(b.k.data()->currentRecord().skipCount, 0u);
}

QTEST_GUILESS_MAIN(TestBusyWindow)
#include "tst_core_busywindow.moc"
