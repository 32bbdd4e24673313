// A link that holds the device's bytes and lets them go in bursts (a radio or Bluetooth serial
// link, a relay stalling 0.2 to 3 s, mostly inside a record): every record the device sent is in
// the file once, in order, and no skip is counted that the device did not make. Beside it, the
// same relay in front of a device that resets: one skip per reset, still every whole record.
// Counted from the sending side: the device's bytes as written, scanned apart from the program.
//
// LINE_TABLES_FULL=1 runs the counts of a real session (300 records at 9600 bit/s, 7,500 at
// 921600); without it shorter runs cover each rate and hold length.

#include "runtestbench.h"

#include "kernel/link/protocol.h"

using namespace runtest;

namespace {

bool fullTables() { return qEnvironmentVariableIntValue("LINE_TABLES_FULL") != 0; }

int baudCodeOf(int baud)
{
    switch (baud) {
    case 9600: return 2;
    case 115200: return 7;
    case 921600: return 10;
    }
    return 7;
}

QString holdsName(const QList<int>& holds)
{
    QStringList n;
    for (int ms : holds)
        n << QString::number(ms / 1000.0, 'g', 2);
    return n.join(QStringLiteral(", ")) + QStringLiteral(" s");
}

} // namespace

class TestSlowLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }

    void relayLosesNoRecord_data();
    void relayLosesNoRecord();
};

void TestSlowLink::relayLosesNoRecord_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("rateHz");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("passBytes"); // let through between two holds
    QTest::addColumn<QList<int>>("holds");
    QTest::addColumn<int>("resetEvery"); // 0: a device that never resets
    const auto row = [](int baud, int rateHz, int count, int passBytes, const QList<int>& holds, int resetEvery) {
        QTest::addRow("%d, %d records, holds of %s%s", baud, count, qPrintable(holdsName(holds)),
                      resetEvery ? ", resets" : "")
            << baud << rateHz << count << passBytes << holds << resetEvery;
    };
    // Pass lengths that are no multiple of the 42-byte record: nearly every hold cuts a record.
    if (fullTables()) {
        row(9600, 20, 300, 1001, {1200}, 0);
        row(9600, 20, 300, 1001, {200, 800, 3000}, 0);
        row(115200, 200, 3000, 20011, {200, 1200, 3000}, 0);
        row(921600, 1000, 7500, 60013, {900, 1500, 1200}, 0);
        row(921600, 1000, 7500, 60013, {900, 1500, 1200}, 500);
        row(9600, 20, 300, 1001, {1200, 3000}, 40);
        return;
    }
    row(9600, 20, 60, 501, {1200}, 0);
    row(115200, 200, 1000, 10007, {200, 3000, 800}, 0);
    row(921600, 1000, 4000, 60013, {900, 1500}, 0);
    // Real faults beside the holds: the device resets about once a second.
    row(921600, 1000, 3000, 30011, {1200}, 700);
}

void TestSlowLink::relayLosesNoRecord()
{
    QFETCH(int, baud);
    QFETCH(int, rateHz);
    QFETCH(int, count);
    QFETCH(int, passBytes);
    QFETCH(QList<int>, holds);
    QFETCH(int, resetEvery);
    const quint8 format = 0; // 42-byte records
    RunBench b(baud, quint8(baudCodeOf(baud)));
    b.setFormat(format);
    b.setRecording(true);
    b.streamFormat(format, rateHz, count);
    QSignalSpy records(&b.k, qOverload<P_Data>(&PKernel::completeRunTrevant));
    QVERIFY(b.startRun(10000));
    // The stream goes through the relay from its start on; the start's exchange is not what is
    // tried here.
    SimFaults faults;
    faults.relayPassBytes = passBytes;
    faults.relayHoldsMs = holds;
    faults.resetEveryUnits = resetEvery;
    faults.resetBytes = QByteArray("Morvane TALVO boot 2.0.40 ok, self test passed\r\n");
    b.dev.setFaults(faults);

    QVERIFY2(QTest::qWaitFor([&] { return b.dev.streamedUnits() >= count; }, 120000),
             qPrintable(QStringLiteral("%1 of %2 units").arg(b.dev.streamedUnits()).arg(count)));
    QVERIFY(b.dev.waitForSent(30000));
    QVERIFY(QTest::qWaitFor([&] { return b.k.reader()->streamPosition() == b.dev.sentBytes(); }, 20000));
    QVERIFY2(b.dev.relayHoldsDone() >= 2, qPrintable(QString::number(b.dev.relayHoldsDone())));
    b.k.runStop();

    const int size = sim::simFormat(format)->length;
    const QList<QByteArray> sent = packagesSent(b.dev.sentData(), startCommandOf(format), size);
    QCOMPARE(int(sent.size()), count - b.dev.resetsDone());
    const QStringList bins = b.files("*.bin");
    QCOMPARE(bins.size(), 1);
    const int s = outputFormat(format).binRecordSize;
    const QList<QByteArray> file = recordsOf(readFile(b.dataDir + bins.first()), 50, s);
    QCOMPARE(file.size(), sent.size());
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));
    QCOMPARE(int(records.size()), int(sent.size()));
    // The skips are the device's resets, none of the relay's holds.
    QCOMPARE(b.k.reader()->skips(), quint32(b.dev.resetsDone()));
    QCOMPARE(b.k.data()->currentRecord().skipCount, quint32(b.dev.resetsDone()));
    if (resetEvery)
        QVERIFY(b.dev.resetsDone() >= 2);
}

QTEST_GUILESS_MAIN(TestSlowLink)
#include "tst_core_slowlink.moc"
