// Orbisk against the simulated line: a pseudo-terminal that the serial worker opens like a
// real port, with the receiver's side written by the simulated device.

#include "orbisk/comportdatareader.h"
#include "orbisk/mainwindow.h"
#include "orbisk/novatelmessagefilewriter.h"

#include "novatelfixture.h"
#include "tests/support/simdevice.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace novatelfixture;

namespace {

// The window wired to a simulated receiver and recording into a temporary folder.
struct Rig
{
    SimDevice receiver;
    QTemporaryDir folder;
    // The bytes the serial worker has read, counted as it reads them (in its own thread), before
    // any of them reaches the window.
    std::atomic<qint64> read{0};
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    MainWindow &w = *window;
    QComboBox *port = w.findChild<QComboBox *>("gnssSerial_ComboBox");
    QComboBox *speed = w.findChild<QComboBox *>("gnssSerialSpeed_ComboBox");
    QPushButton *connect = w.findChild<QPushButton *>("connect_Button");
    QPushButton *saveTo = w.findChild<QPushButton *>("selectExistingDirectory_Button");
    QPushButton *write = w.findChild<QPushButton *>("write_Button");

    explicit Rig(qint32 receiverBaud = 115200)
    {
        receiver.setBaudRate(receiverBaud);
        w.setPortLister([this] { return QStringList{receiver.portName()}; });
        w.setDirectoryChooser([this](QWidget *, const QString &, const QString &) {
            return folder.path();
        });
        saveTo->click();
        port->addItem(receiver.portName());
        port->setCurrentIndex(0);
    }
    bool connectAt(const QString &baud)
    {
        speed->setCurrentText(baud);
        connect->click();
        return connect->isChecked();
    }
    bool connectedLook() const
    {
        return !port->isEnabled() && !speed->isEnabled() && connect->isChecked()
               && connect->text() == "Disconnect";
    }
    bool disconnectedLook() const
    {
        return port->isEnabled() && speed->isEnabled() && !connect->isChecked()
               && connect->text() == "Connect";
    }
    void countReads()
    {
        QObject::connect(
            w.serial(), &PSerial::serialReceived, w.serial(),
            [this](const QByteArray &chunk) { read += chunk.size(); }, Qt::DirectConnection);
    }
    // Waits until the worker has read `n` bytes without letting the window take any of them in:
    // they are then queued to the window, not yet framed or recorded.
    bool waitUntilRead(qint64 n) const
    {
        QDeadlineTimer deadline(10000);
        while (read < n && !deadline.hasExpired())
            QThread::msleep(2);
        return read >= n;
    }

    QStringList logFiles() const { return QDir(folder.path()).entryList({"*.gps"}, QDir::Files); }
    QByteArray logged() const
    {
        QByteArray all;
        for (const QString &name : logFiles()) {
            QFile f(QDir(folder.path()).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }
};

QByteArray flipped(QByteArray m, int at)
{
    m[at] = char(m.at(at) ^ 0x5A);
    return m;
}

// What the receiver sends: valid logs of several sizes, damaged logs (body, CRC, a length field
// that reaches into the following logs), and noise holding sync bytes. `valid` gets the logs
// that must reach the file, in order.
QList<QByteArray> lineUnits(QList<QByteArray> *valid)
{
    QList<QByteArray> units;
    const auto good = [&](const QByteArray &m) {
        units.append(m);
        valid->append(m);
    };
    for (int round = 0; round < 12; ++round) {
        good(ComPortDataReader::testMessage());
        good(message(quint16(43 + round), body(20 + round * 37, round)));
        units.append(QByteArray("\x01\xAA\x02\xAA\x44", 5));
        units.append(flipped(message(101, body(60, round)), 40));             // body
        good(message(quint16(1000 + round), body(5 + round, round + 1)));
        units.append(flipped(message(102, body(30, round)), 28 + 30 + 1));    // CRC
        QByteArray longLength = message(103, body(50, round));
        longLength[9] = char(0x01);                                           // +256 bytes
        units.append(longLength);
        good(message(quint16(2000 + round), body(120, round + 2)));
        good(message(quint16(3000 + round), body(140, round + 3)));
        units.append(QByteArray("\xAA", 1));                                  // breaks a sync
    }
    good(ComPortDataReader::testMessage());
    return units;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void fileHoldsExactlyTheValidMessagesSent_data();
    void fileHoldsExactlyTheValidMessagesSent();
    void wrongSpeedRecordsNothing();
    void connectAndDisconnect();
    void vanishedReceiverReturnsTheWindowToDisconnected();
    void messagesBehindACorruptLengthReachTheFile();
    void whatWasReadBeforeDisconnectIsRecorded_data();
    void whatWasReadBeforeDisconnectIsRecorded();
    void whatWasReadBeforeClosingIsRecorded_data();
    void whatWasReadBeforeClosingIsRecorded();
};

void TestEndToEnd::fileHoldsExactlyTheValidMessagesSent_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QList<int>>("chunks");
    QTest::newRow("115200, whole writes") << 115200 << QList<int>{};
    QTest::newRow("460800, odd slices") << 460800 << QList<int>{1, 7, 64, 3, 200, 2};
}

void TestEndToEnd::fileHoldsExactlyTheValidMessagesSent()
{
    QFETCH(qint32, baud);
    QFETCH(QList<int>, chunks);

    Rig rig(baud);
    rig.write->click(); // recording armed before the port opens
    QVERIFY(rig.connectAt(QString::number(baud)));
    QVERIFY(rig.connectedLook());

    QList<QByteArray> valid;
    const QList<QByteArray> units = lineUnits(&valid);
    SimFaults faults;
    faults.chunkSizes = chunks;
    faults.chunkGapMs = 1;
    rig.receiver.setFaults(faults);
    SimStream stream;
    stream.units = units;
    stream.rateHz = 0; // as fast as the line allows
    stream.count = int(units.size());
    rig.receiver.startStreaming(stream);

    const QByteArray expected = concat(valid);
    QTRY_COMPARE_WITH_TIMEOUT(rig.logged().size(), expected.size(), 15000);
    QVERIFY(rig.receiver.waitForSent());
    QTest::qWait(50); // nothing more arrives
    QCOMPARE(rig.logged(), expected);
    QCOMPARE(rig.logFiles().size(), 1);

    rig.connect->click(); // Disconnect also ends recording
    QVERIFY(rig.disconnectedLook());
    QVERIFY(!rig.write->isChecked());
}

// A receiver at 460800 heard at 115200 gives line noise only: no message, no file.
void TestEndToEnd::wrongSpeedRecordsNothing()
{
    Rig rig(460800);
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    QList<QByteArray> valid;
    SimStream stream;
    stream.units = lineUnits(&valid);
    stream.rateHz = 0;
    stream.count = int(stream.units.size());
    rig.receiver.startStreaming(stream);
    // Between two units the device's queue is empty: wait for the whole stream to be out.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.receiver.isStreaming(), 15000);
    QVERIFY(rig.receiver.waitForSent(15000));
    QCOMPARE(rig.receiver.sentBytes(), concat(stream.units).size());
    QTest::qWait(100);
    QCOMPARE(rig.logFiles(), QStringList{});
}

void TestEndToEnd::connectAndDisconnect()
{
    Rig rig;
    QVERIFY(rig.connectAt("115200"));
    QVERIFY(rig.connectedLook());
    QVERIFY(rig.w.serial()->isPortOpen());
    QCOMPARE(rig.w.serial()->portName(), rig.receiver.portName());
    QCOMPARE(rig.receiver.lineBaudRate(), 115200);

    rig.connect->click();
    QVERIFY(rig.disconnectedLook());
    QVERIFY(!rig.w.serial()->isPortOpen());

    // And again, at another speed.
    rig.receiver.setBaudRate(921600);
    QVERIFY(rig.connectAt("921600"));
    QCOMPARE(rig.receiver.lineBaudRate(), 921600);
    rig.connect->click();
    QVERIFY(rig.disconnectedLook());
}

void TestEndToEnd::vanishedReceiverReturnsTheWindowToDisconnected()
{
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    rig.receiver.sendRaw(ComPortDataReader::testMessage());
    QTRY_COMPARE(rig.logged(), ComPortDataReader::testMessage());

    rig.receiver.vanish();
    QTRY_VERIFY_WITH_TIMEOUT(rig.disconnectedLook(), 5000);
    QVERIFY(!rig.write->isChecked());
    QCOMPARE(rig.w.findChildren<QMessageBox *>().size(), 1);
    QCOMPARE(rig.logged(), ComPortDataReader::testMessage());
}

// A header whose length field claims 60000 body bytes, then three logs, then silence: the logs
// wait inside the false frame for a moment only, not for bytes that never come.
void TestEndToEnd::messagesBehindACorruptLengthReachTheFile()
{
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    const QList<QByteArray> logs{message(42, body(72, 1)), message(43, body(40, 2)),
                                 message(101, body(12, 3))};
    rig.receiver.sendRaw(message(42, body(72, 9), 28, 60000));
    for (const QByteArray &log : logs) {
        rig.receiver.sendRaw(log);
        QTRY_VERIFY_WITH_TIMEOUT(rig.logged().endsWith(log), 5000);
    }
    QCOMPARE(rig.logged(), concat(logs));
}

void TestEndToEnd::whatWasReadBeforeDisconnectIsRecorded_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("logs") << QByteArray();
    // A length field that reaches far ahead: the logs behind it still wait inside its frame.
    QTest::newRow("logs inside a false frame") << message(44, body(16, 5), 28, 60000);
}

// Logs the worker read just before Disconnect still wait for the window when it is pressed: they
// are recorded before recording stops, also those still held inside an open frame.
void TestEndToEnd::whatWasReadBeforeDisconnectIsRecorded()
{
    QFETCH(QByteArray, before);
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    rig.countReads();
    const QByteArray logs = concat({message(42, body(72, 1)), ComPortDataReader::testMessage()});
    rig.receiver.sendRaw(before + logs);
    QVERIFY(rig.waitUntilRead(before.size() + logs.size()));

    rig.connect->click(); // Disconnect
    QVERIFY(rig.disconnectedLook());
    QCOMPARE(rig.logged(), logs);
}

void TestEndToEnd::whatWasReadBeforeClosingIsRecorded_data()
{
    whatWasReadBeforeDisconnectIsRecorded_data();
}

// The same when the window closes: the log file keeps every whole message read.
void TestEndToEnd::whatWasReadBeforeClosingIsRecorded()
{
    QFETCH(QByteArray, before);
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    rig.countReads();
    const QByteArray logs = concat({ComPortDataReader::testMessage(), message(43, body(40, 2))});
    rig.receiver.sendRaw(before + logs);
    QVERIFY(rig.waitUntilRead(before.size() + logs.size()));

    rig.window.reset();
    QCOMPARE(rig.logged(), logs);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
