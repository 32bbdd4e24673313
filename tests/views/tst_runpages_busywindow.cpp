// The real main window and its visualization page during a recorded run while the window thread
// is busy for seconds at a time (a timer that sleeps, as a big file opened or a long paint
// would): every record the device sent is in the file and no skip is counted, nor is the device
// said to be silent. A device that resets mid-run and then stays silent for 8 s: every whole
// record in the file once, one skip per reset, "No data from the device" on the page and in the
// status bar while it is silent, and word that data come again when they do; the run and the
// recording go on. The truth is the device's own: its bytes as written, scanned apart from the
// program, and its count of resets.
//
// LINE_TABLES_FULL=1 runs every rate with every way of writing and every block length.

#include "runtrevantfixture.h"

#include "app/statuspanel.h"
#include "kernel/link/packagereader.h"
#include "views/datanotice.h"

#include "support/windowblocker.h"

#include <QDir>
#include <QLabel>

using namespace trevanttest;

namespace {

bool fullTables() { return qEnvironmentVariableIntValue("LINE_TABLES_FULL") != 0; }

constexpr quint8 kFormat = 0; // 42-byte packages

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

// 42-byte units filling four fifths of the line, as a busy device's output does (at most
// 1000 a second): a block nearly always begins with a unit half read.
// Between two slices: a millisecond where a slice a millisecond is as fast as the line (each
// slice leaves at about its line time, as a UART sends it), none where the line is faster.
int sliceGapMs(int baud, const QList<int>& slices)
{
    int largest = 0;
    for (int s : slices)
        largest = qMax(largest, s);
    return largest * 1000 >= baud / 10 ? 1 : 0;
}

int rateFor(int baud) { return qBound(2, baud / 10 * 4 / 5 / 42, 1000); }

QList<QByteArray> recordsOf(const QByteArray& file, int header, int size)
{
    QList<QByteArray> records;
    for (qsizetype at = header; at + size <= file.size(); at += size)
        records.append(file.mid(at, size));
    return records;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A bench at `baud`, recording enabled, the device's stream of `count` records starting a while
// after its acknowledgement (so that Write is on before the first record).
struct BusyBench : TabBench
{
    explicit BusyBench(int baud)
        : TabBench(117, kFormat, 1, Memory{}, [baud](TPrmData& s) {
            s.recordEnabled = 1;
            s.baudCode = quint8(baudCodeOf(baud));
        })
    {
        dev.setBaudRate(baud);
    }
    void streamRecords(int rate, int count)
    {
        SimStream s = sim::formatStream(kFormat, rate, 70, count);
        s.firstDelayMs = 600;
        s.firstAfterRead = true;
        dev.setStream(startCommandOf(kFormat), s);
    }
    // Started, Write on. A window thread slow to come back from the start (a loaded machine)
    // may take records in before Write is on: they are not the recording's, and are counted.
    bool startRecording()
    {
        QSignalSpy records(kernel(), qOverload<P_Data>(&PKernel::completeRunTrevant));
        if (!start())
            return false;
        action("actionWrite")->trigger();
        beforeWrite = int(records.size());
        return action("actionWrite")->isChecked();
    }
    int beforeWrite = 0;
    // The records the device sent from the first one Write took on.
    QList<QByteArray> sentWhileWriting(const QList<QByteArray>& sent) const { return sent.mid(beforeWrite); }
    // Every unit the device was to send has reached the kernel's reader.
    bool allRead(int count)
    {
        return QTest::qWaitFor([&] { return dev.streamedUnits() >= count; }, 60000) && dev.waitForSent(20000)
            && QTest::qWaitFor([&] { return kernel()->reader()->streamPosition() == dev.sentBytes(); }, 20000);
    }
    QList<QByteArray> fileRecords() const
    {
        const QString dir = folder.path(QStringLiteral("data/"));
        const QStringList bins = QDir(dir).entryList({QStringLiteral("*.bin")}, QDir::Files);
        if (bins.size() != 1)
            return {};
        return recordsOf(readAll(dir + bins.first()), 50, outputFormat(kFormat).binRecordSize);
    }
    QString status() const
    {
        auto* label = w->statusPanel()->findChild<QLabel*>(QStringLiteral("statusLabel"));
        return label ? label->text() : QString();
    }
};

} // namespace

class TestRunPagesBusyWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<P_Data>("P_Data"); }
    void busyWindowLosesNoRecord_data();
    void busyWindowLosesNoRecord();
    void resetThenSilenceIsToldAndTheRecordingGoesOn();
};

void TestRunPagesBusyWindow::busyWindowLosesNoRecord_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QList<int>>("slices");
    QTest::addColumn<QList<int>>("blocks");
    if (fullTables()) {
        for (int baud : {4800, 9600, 115200, 921600})
            for (const QList<int>& slices : {QList<int>{1}, QList<int>{7, 13}})
                QTest::addRow("%d, %s", baud, slices.size() == 1 ? "byte by byte" : "7/13-byte slices")
                    << baud << slices << QList<int>{500, 1200, 2500, 5000};
        return;
    }
    QTest::newRow("9600, byte by byte, blocked 1.2, 2.5 s") << 9600 << QList<int>{1} << QList<int>{1200, 2500};
    QTest::newRow("115200, 12-byte slices, blocked 0.5, 5 s") << 115200 << QList<int>{12} << QList<int>{500, 5000};
}

void TestRunPagesBusyWindow::busyWindowLosesNoRecord()
{
    QFETCH(int, baud);
    QFETCH(QList<int>, slices);
    QFETCH(QList<int>, blocks);
    BusyBench b(baud);
    QVERIFY(b.tab);
    WindowBlocker blocker(blocks, quint32(baud) + quint32(slices.size()));
    const int rate = rateFor(baud);
    const int count = rate * (blocker.totalMs() / 1000 + 2);
    b.streamRecords(rate, count);
    SimFaults faults;
    faults.chunkSizes = slices;
    faults.chunkGapMs = sliceGapMs(baud, slices);
    b.dev.setFaults(faults);
    QSignalSpy silence(b.kernel(), &PKernel::runSilence);
    QVERIFY(b.startRecording());
    blocker.start();
    QVERIFY(QTest::qWaitFor([&] { return blocker.finished(); }, 60000));
    QVERIFY(b.allRead(count));
    QVERIFY(b.stop());

    QList<QByteArray> sent = sim::wholePackages(b.dev.sentData(), startCommandOf(kFormat), 42);
    QCOMPARE(int(sent.size()), count);
    const QList<QByteArray> file = b.fileRecords();
    sent = b.sentWhileWriting(sent);
    QCOMPARE(file.size(), sent.size());
    const int s = outputFormat(kFormat).binRecordSize;
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));
    QCOMPARE(b.current().skipCount, 0u);
    QVERIFY(silence.isEmpty());
    QVERIFY(!b.tab->dataNotice()->isVisible());
}

void TestRunPagesBusyWindow::resetThenSilenceIsToldAndTheRecordingGoesOn()
{
    const int baud = 460800;
    BusyBench b(baud);
    QVERIFY(b.tab);
    const int rate = rateFor(baud);
    const int resets = 3;
    const int every = rate / 2;
    const int count = every * (resets + 1) + rate * 2;
    b.streamRecords(rate, count);
    SimFaults faults;
    faults.chunkSizes = {3};
    faults.chunkGapMs = 0;
    faults.resetEveryUnits = every;
    faults.resetCount = resets;
    faults.resetBytes = QByteArray("Morvane TALVO boot 2.0.40 ok, self test passed\r\n");
    faults.silentAfterReset = true;
    b.dev.setFaults(faults);
    QVERIFY(b.startRecording());

    // Silent after its last reset: told on the page and in the status bar.
    QVERIFY(QTest::qWaitFor([&] { return b.dev.resetsDone() >= resets; }, 30000));
    QElapsedTimer quiet;
    quiet.start();
    DataNotice* notice = b.tab->dataNotice();
    QVERIFY(QTest::qWaitFor([&] { return notice->isVisible(); }, b.kernel()->silenceLimitMs() + 5000));
    QCOMPARE(notice->text(), QStringLiteral("No data from the device"));
    QVERIFY(QTest::qWaitFor([&] { return b.status().contains(QStringLiteral("No data from the device")); }, 2000));
    // The run and the recording go on: Write stays, the page still runs.
    QTest::qWait(int(qMax<qint64>(0, 8000 - quiet.elapsed())));
    QVERIFY(notice->isVisible());
    QVERIFY(b.action("actionWrite")->isChecked());
    QVERIFY(b.action("actionStop")->isEnabled());
    QCOMPARE(int(b.current().running), 1);

    // The records come back: the page and the status bar say so.
    b.dev.setSilent(false);
    QVERIFY(QTest::qWaitFor([&] { return notice->text() == QStringLiteral("Data from the device again"); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return b.status().contains(QStringLiteral("Data from the device again")); }, 2000));
    QVERIFY(b.allRead(count));
    // The word about the data goes after a while.
    QVERIFY(QTest::qWaitFor([&] { return !notice->isVisible(); }, DataNotice::AgainShownMs + 3000));
    QVERIFY(QTest::qWaitFor([&] { return !b.status().contains(QStringLiteral("Data from the device")); }, 8000));
    QVERIFY(b.stop());

    QList<QByteArray> sent = sim::wholePackages(b.dev.sentData(), startCommandOf(kFormat), 42);
    QCOMPARE(int(sent.size()), count - resets);
    const QList<QByteArray> file = b.fileRecords();
    sent = b.sentWhileWriting(sent);
    QCOMPARE(file.size(), sent.size());
    const int s = outputFormat(kFormat).binRecordSize;
    for (int i = 0; i < int(file.size()); ++i)
        QVERIFY2(file.at(i) == sent.at(i).mid(6, s), qPrintable(QString::number(i)));
    QCOMPARE(b.current().skipCount, quint32(resets));
    QVERIFY(!notice->isVisible());
}

QTEST_MAIN(TestRunPagesBusyWindow)
#include "tst_runpages_busywindow.moc"
