// Orbisk against the simulated line: a pseudo-terminal that the serial worker opens like a
// real port, with the receiver's side written by the simulated device.

#include "orbisk/comportdatareader.h"
#include "orbisk/mainwindow.h"
#include "orbisk/novatelmessagefilewriter.h"

#include "novatelfixture.h"
#include "tests/support/novatelreference.h"
#include "tests/support/simdevice.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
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

// The header of a log whose length field claims `claimed` body bytes that never come.
QByteArray corruptHeader(int claimed, int seed)
{
    return message(quint16(700 + seed), body(16, seed), 28, claimed).left(28);
}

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
    void heldMessagesAreWrittenOnceHoweverTheConnectionEnds_data();
    void heldMessagesAreWrittenOnceHoweverTheConnectionEnds();
    void messagesBehindACorruptClaimWaitForItsLineTimeOnly();
    void relaysBehindACorruptLengthAreWrittenOnceInOrder();
    void aLongRelayIsWrittenWholeAtTheLinesPace_data();
    void aLongRelayIsWrittenWholeAtTheLinesPace();
    void messagesHeldWhenWriteIsPressedStayOutOfTheFile_data();
    void messagesHeldWhenWriteIsPressedStayOutOfTheFile();
    void heldMessagesFollowWriteToggledSeveralTimes();
    void aRelayIsWrittenWholeOrNotAtAllWhateverWriteDid_data();
    void aRelayIsWrittenWholeOrNotAtAllWhateverWriteDid();
    void writeToggledInsideRelaysOfRandomStreams_data();
    void writeToggledInsideRelaysOfRandomStreams();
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
// wait inside the false frame only as long as its claimed bytes would take on the line (5.2 s)
// and a margin, not for bytes that never come.
void TestEndToEnd::messagesBehindACorruptLengthReachTheFile()
{
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    const QList<QByteArray> logs{message(42, body(72, 1)), message(43, body(40, 2)),
                                 message(101, body(12, 3))};
    rig.receiver.sendRaw(message(42, body(72, 9), 28, 60000));
    for (const QByteArray &log : logs)
        rig.receiver.sendRaw(log);
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged().size() >= concat(logs).size(), 15000);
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

enum class Ending { LostPort, Disconnect, WriteReleased, Closed };

void TestEndToEnd::heldMessagesAreWrittenOnceHoweverTheConnectionEnds_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<QByteArray>("sent");       // after a first log, written at once
    QTest::addColumn<QByteArray>("writtenAtOnce");
    QTest::addColumn<int>("held");
    QTest::addColumn<QByteArray>("expected");   // after the first log

    const QByteArray l1 = message(42, body(72, 1));
    const QByteArray l2 = message(43, body(40, 2));
    const QByteArray l3 = message(101, body(12, 3));
    const QByteArray i1 = message(44, body(50, 4));
    const QByteArray i2 = message(45, body(30, 5));
    const QByteArray r1 = relayed(901, i1, 6);
    const QByteArray r2 = relayed(902, i2, 7, 200);
    const qsizetype r2Cut = 28 + 6 + i2.size() + 20; // the relay's own tail still on its way
    const QByteArray corrupt = corruptHeader(60000, 1);

    const struct
    {
        const char *name;
        QByteArray sent, writtenAtOnce;
        int held;
        QByteArray expected;
    } contents[] = {
        {"logs behind a corrupt length", corrupt + l1 + l2 + l3, {}, 3, l1 + l2 + l3},
        {"a relay's log still open", r1 + r2.left(r2Cut), r1, 1, r1 + i2},
        {"relays behind a corrupt length", corrupt + l1 + r1 + r2.left(r2Cut), {}, 3, l1 + r1 + i2},
    };
    const struct
    {
        const char *name;
        Ending ending;
    } endings[] = {{"lost port", Ending::LostPort},
                   {"Disconnect", Ending::Disconnect},
                   {"Write released", Ending::WriteReleased},
                   {"window closed", Ending::Closed}};
    for (const auto &e : endings) {
        for (const auto &c : contents) {
            QTest::addRow("%s, %s", e.name, c.name)
                << int(e.ending) << c.sent << c.writtenAtOnce << c.held << c.expected;
        }
    }
}

// The receiver sends a log, then messages that the reader holds inside frames still open (a
// corrupt length, a relay's log not yet whole), and then the connection ends: every whole message
// is written, once, in stream order, and the file is closed, at once. The hold's margin is
// stretched, so that only the ending can let them out.
void TestEndToEnd::heldMessagesAreWrittenOnceHoweverTheConnectionEnds()
{
    QFETCH(int, ending);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, writtenAtOnce);
    QFETCH(int, held);
    QFETCH(QByteArray, expected);

    Rig rig;
    rig.w.reader()->setHoldMarginMs(600000);
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    const QByteArray first = ComPortDataReader::testMessage();
    rig.receiver.sendRaw(first);
    QTRY_COMPARE(rig.logged(), first);
    rig.receiver.sendRaw(sent);
    QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->heldMessages(), qsizetype(held), 5000);
    QCOMPARE(rig.logged(), first + writtenAtOnce);

    switch (Ending(ending)) {
    case Ending::LostPort:
        rig.receiver.vanish();
        QTRY_VERIFY_WITH_TIMEOUT(rig.disconnectedLook(), 5000);
        QCOMPARE(rig.w.findChildren<QMessageBox *>().size(), 1);
        QVERIFY(!rig.w.writer()->isFileOpen());
        break;
    case Ending::Disconnect:
        rig.connect->click();
        QVERIFY(rig.disconnectedLook());
        QVERIFY(!rig.w.writer()->isFileOpen());
        break;
    case Ending::WriteReleased:
        // Nothing held comes out for the release itself: a frame still open may be a relay's
        // log, which is written whole or not at all, never as what it carries. The line goes on
        // and settles them; here the connection's end does, at once.
        rig.write->click();
        QCOMPARE(rig.logged(), first + writtenAtOnce);
        rig.connect->click();
        QVERIFY(rig.disconnectedLook());
        QVERIFY(!rig.w.writer()->isRecording());
        break;
    case Ending::Closed:
        rig.window.reset();
        break;
    }
    QCOMPARE(rig.logged(), first + expected);
    QCOMPARE(rig.logFiles().size(), 1);
}

// A corrupt length claims 60000 bytes (60032 with header and CRC: 5211 ms at 115200 bit/s), and
// logs follow at a receiver's pace that leaves the line idle most of the time (20 a second, for
// eight seconds, never reaching the claim's end): the logs held behind the claim are written once
// it cannot be whole any more, that is not before its bytes' line time and about a second after
// it, while the receiver is still sending (a hold clock that starts again with every chunk would
// keep them until the line falls quiet). Every log is written once, in order.
void TestEndToEnd::messagesBehindACorruptClaimWaitForItsLineTimeOnly()
{
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    rig.countReads();
    QList<QByteArray> logs;
    SimStream stream;
    stream.units.append(corruptHeader(60000, 2));
    for (int i = 0; stream.units.size() < 161; ++i) {
        logs.append(message(quint16(1200 + i), body(170 + i % 40, i)));
        stream.units.append(logs.last());
    }
    const QByteArray sent = concat(stream.units);
    QVERIFY(sent.size() < 28 + 60000 + 4); // the false frame never ends
    QCOMPARE(testsupport::plainNovatelFrames(sent, true), logs);
    QElapsedTimer clock;
    qint64 msAtFirst = -1;
    qint64 readAtFirst = -1;
    QObject::connect(rig.w.reader(), &IDataReader::selectedNextPackage, rig.w.reader(), [&] {
        if (readAtFirst < 0) {
            msAtFirst = clock.elapsed();
            readAtFirst = rig.read;
        }
    });
    stream.rateHz = 20;
    stream.count = int(stream.units.size());
    clock.start();
    rig.receiver.startStreaming(stream);

    QTRY_VERIFY_WITH_TIMEOUT(rig.logged().size() == concat(logs).size(), 30000);
    QCOMPARE(rig.logged(), concat(logs));
    QVERIFY2(msAtFirst >= 5211 && msAtFirst <= 5211 + 1000 + 1500,
             qPrintable(QStringLiteral("first log written %1 ms after the claim").arg(msAtFirst)));
    QVERIFY2(readAtFirst > 0 && readAtFirst < sent.size(),
             qPrintable(QStringLiteral("first log written after %1 of %2 bytes").arg(readAtFirst).arg(sent.size())));
}

// Behind a corrupt length, relays' logs at the receiver's pace: the logs they carry are held
// inside them, and inside the false frame, when the time release comes. Each relay's log is
// written once, whole, in order; no carried log is written on its own.
void TestEndToEnd::relaysBehindACorruptLengthAreWrittenOnceInOrder()
{
    Rig rig;
    rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    QList<QByteArray> expected{ComPortDataReader::testMessage()};
    SimStream stream;
    stream.units.append(expected.first());
    stream.units.append(corruptHeader(60000, 3));
    for (int i = 0; i < 64; ++i) {
        const QByteArray carried = i % 2 ? ComPortDataReader::testMessage() : message(quint16(60 + i), body(90, i));
        expected.append(relayed(quint16(2300 + i), carried, i, 600));
        stream.units.append(expected.last());
        if (i % 8 == 7) {
            expected.append(message(quint16(400 + i), body(40, i)));
            stream.units.append(expected.last());
        }
    }
    QVERIFY(concat(stream.units).size() < 60000); // the false frame never ends
    stream.rateHz = 0;
    stream.count = int(stream.units.size());
    rig.receiver.startStreaming(stream);

    const QByteArray all = concat(expected);
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged().size() >= all.size() || !rig.receiver.isStreaming(), 20000);
    QVERIFY(rig.receiver.waitForSent(10000));
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged().size() >= all.size(), 5000);
    QCOMPARE(rig.logged().size(), all.size());
    QCOMPARE(rig.logged(), all);
}

void TestEndToEnd::aLongRelayIsWrittenWholeAtTheLinesPace_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<int>("relaySize");
    QTest::addColumn<int>("pauseMs"); // the receiver's pause a little behind the carried log
    QTest::newRow("115200, 20124 bytes") << 115200 << 20124 << 0;
    QTest::newRow("230400, 60000 bytes") << 230400 << 60000 << 0;
    QTest::newRow("115200, 12000 bytes, a pause of 300 ms inside") << 115200 << 12000 << 300;
}

// A relay's log (another receiver's 92-byte log at the start of its body) whose bytes after the
// carried log take more than a second at the line's pace: the file holds the relay's log whole,
// as sent, and never the carried log on its own. The independent framer says what is in the
// stream. A receiver's pause of a few hundred milliseconds inside the log changes nothing.
void TestEndToEnd::aLongRelayIsWrittenWholeAtTheLinesPace()
{
    QFETCH(qint32, baud);
    QFETCH(int, relaySize);
    QFETCH(int, pauseMs);
    Rig rig(baud);
    rig.write->click();
    QVERIFY(rig.connectAt(QString::number(baud)));
    const QByteArray before = ComPortDataReader::testMessage();
    const QByteArray carried = message(46, body(60, 5));
    QCOMPARE(carried.size(), 92);
    const QByteArray relay = relayed(930, carried, 7, relaySize - 28 - 6 - int(carried.size()) - 4);
    QCOMPARE(relay.size(), relaySize);
    const QByteArray after = message(47, body(80, 8));
    const QByteArray sent = before + relay + after;
    const QList<QByteArray> expected = testsupport::plainNovatelFrames(sent);
    QCOMPARE(expected, (QList{before, relay, after}));

    const qsizetype cut = before.size() + 28 + 6 + carried.size() + 40;
    rig.receiver.sendRaw(sent.left(cut));
    if (pauseMs > 0) {
        QVERIFY(rig.receiver.waitForSent());
        rig.receiver.sendLater(sent.mid(cut), pauseMs);
    } else {
        rig.receiver.sendRaw(sent.mid(cut));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged().endsWith(after), 15000);
    QCOMPARE(rig.logged(), concat(expected));
    QCOMPARE(rig.logFiles().size(), 1);
}

void TestEndToEnd::messagesHeldWhenWriteIsPressedStayOutOfTheFile_data()
{
    QTest::addColumn<QByteArray>("before"); // sent while Write is off
    QTest::addColumn<int>("held");
    QTest::addColumn<QByteArray>("after"); // sent once Write is on
    QTest::addColumn<bool>("disconnect");   // the ending that lets held messages out; else time
    QTest::addColumn<QByteArray>("expected");

    const QByteArray l1 = message(42, body(72, 1));
    const QByteArray l2 = message(43, body(40, 2));
    const QByteArray l3 = message(101, body(12, 3));
    const QByteArray carried = message(44, body(50, 4));
    const QByteArray relay = relayed(940, carried, 5, 300);
    const qsizetype cut = 28 + 6 + carried.size() + 20;
    QTest::newRow("logs behind a corrupt claim, then Disconnect")
        << corruptHeader(60000, 4) + l1 + l2 << 2 << l3 << true << l3;
    // 20032 bytes: 1739 ms at 115200.
    QTest::newRow("logs behind a corrupt claim, let out by time")
        << corruptHeader(20000, 5) + l1 + l2 << 2 << l3 << false << l3;
    QTest::newRow("a relay's log under way: written whole")
        << relay.left(cut) << 1 << relay.mid(cut) + l3 << false << relay + l3;
}

// Messages that arrived whole before Write was pressed but are still held inside an open frame
// are not written into the recording when they come out; what arrives while Write is on is,
// the relay's log whose carried log was held at the press among it.
void TestEndToEnd::messagesHeldWhenWriteIsPressedStayOutOfTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(int, held);
    QFETCH(QByteArray, after);
    QFETCH(bool, disconnect);
    QFETCH(QByteArray, expected);

    Rig rig;
    QVERIFY(rig.connectAt("115200"));
    rig.countReads();
    rig.receiver.sendRaw(before);
    QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->heldMessages(), qsizetype(held), 5000);
    rig.write->click();
    rig.receiver.sendRaw(after);
    if (disconnect) {
        QVERIFY(rig.waitUntilRead(before.size() + after.size()));
        rig.connect->click();
        QVERIFY(rig.disconnectedLook());
        QCOMPARE(rig.logged(), expected);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.logged().size() >= expected.size() && rig.w.reader()->heldMessages() == 0, 10000);
        QCOMPARE(rig.logged(), expected);
    }
    QCOMPARE(rig.logFiles().size(), 1);
}

// Write toggled several times while false claims hold logs: each log is recorded when, and only
// when, it arrived while Write was on, whenever its claim lets it out. A log held at a press
// stays out; one that arrived after it is written at the release; pressed again within two
// seconds, the same file goes on. Released and pressed again with a log held behind a new claim,
// that log, arrived while Write was off, ends the file as any log then would, and the log that
// arrives behind the press, let out with it when the claim's time is over, opens a new file.
void TestEndToEnd::heldMessagesFollowWriteToggledSeveralTimes()
{
    Rig rig;
    QVERIFY(rig.connectAt("115200"));
    const QByteArray l1 = message(42, body(72, 1));
    const QByteArray l2 = message(43, body(40, 2));
    const QByteArray l3 = message(101, body(12, 3));
    const QByteArray l4 = message(102, body(24, 4));
    const QByteArray l5 = message(103, body(36, 5));

    rig.receiver.sendRaw(corruptHeader(60000, 6) + l1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->heldMessages(), qsizetype(1), 5000);
    rig.write->click(); // on, l1 held
    rig.receiver.sendRaw(l2);
    QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->heldMessages(), qsizetype(2), 5000);
    rig.write->click(); // off: what arrived while on is written once its claim lets it out
    rig.write->click(); // on again
    rig.receiver.sendRaw(l3);
    QTRY_COMPARE_WITH_TIMEOUT(rig.logged(), l2 + l3, 15000);
    QCOMPARE(rig.logFiles().size(), 1);

    rig.write->click(); // off
    // 2032 bytes: 177 ms at 115200, and the margin.
    rig.receiver.sendRaw(corruptHeader(2000, 7) + l4);
    QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->heldMessages(), qsizetype(1), 5000);
    rig.write->click(); // on, l4 held
    rig.receiver.sendRaw(l5);
    QTRY_VERIFY_WITH_TIMEOUT(rig.logFiles().size() == 2 && rig.w.reader()->heldMessages() == 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.logged(), l2 + l3 + l5, 5000);
    QFile second(QDir(rig.folder.path()).filePath(rig.logFiles().last()));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), l5);
}

namespace {

// Where each message of `messages` (in stream order) ends in `sent`.
QList<qsizetype> endsIn(const QByteArray &sent, const QList<QByteArray> &messages)
{
    QList<qsizetype> ends;
    qsizetype from = 0;
    for (const QByteArray &m : messages) {
        const qsizetype at = sent.indexOf(m, from);
        ends.append(at < 0 ? -1 : at + m.size());
        from = at < 0 ? from : at + m.size();
    }
    return ends;
}

// The rule of the file: a message is written when Write was on as its last byte arrived: every
// switch at stream position P applies to the messages that end after P.
QByteArray writtenByRule(const QByteArray &sent, bool onAtStart, const QList<qsizetype> &switches)
{
    const QList<QByteArray> messages = testsupport::plainNovatelFrames(sent);
    const QList<qsizetype> ends = endsIn(sent, messages);
    QByteArray written;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        bool on = onAtStart;
        for (const qsizetype p : switches) {
            if (p < ends[i])
                on = !on;
        }
        if (on)
            written += messages[i];
    }
    return written;
}

} // namespace

void TestEndToEnd::aRelayIsWrittenWholeOrNotAtAllWhateverWriteDid_data()
{
    QTest::addColumn<bool>("onAtStart");
    QTest::addColumn<QList<int>>("clicksAt");   // bytes of the relay read at each press
    QTest::addColumn<QList<int>>("pausesMs");   // before each press after the first
    QTest::addColumn<QString>("expected");      // "relay": before, the relay, after; ...
    // The relay: 30,000 bytes at 115200 (2.6 s on the line), its carried 231-byte log early in it.
    QTest::newRow("off 8,095 bytes into the relay, on 0.38 s later: whole")
        << true << QList<int>{8095, 0} << QList<int>{380} << "before, relay, after";
    QTest::newRow("off inside the relay, after its carried log: not at all")
        << true << QList<int>{8095} << QList<int>{} << "before";
    QTest::newRow("off just behind the carried log: not at all")
        << true << QList<int>{34 + 231 + 10} << QList<int>{} << "before";
    QTest::newRow("on inside the relay: whole") << false << QList<int>{8095} << QList<int>{} << "relay, after";
    QTest::newRow("on, off and on inside the relay: whole")
        << false << QList<int>{3000, 0, 0} << QList<int>{200, 200} << "relay, after";
}

// Write pressed and released while a relay's log arrives: the relay is written whole (when Write
// is on as it ends) or not at all, and never the log it carries in its place; what arrived while
// Write was off is not written. The stream: a 30,000-byte relay at 115200.
void TestEndToEnd::aRelayIsWrittenWholeOrNotAtAllWhateverWriteDid()
{
    QFETCH(bool, onAtStart);
    QFETCH(QList<int>, clicksAt);
    QFETCH(QList<int>, pausesMs);
    QFETCH(QString, expected);
    Rig rig;
    rig.countReads();
    if (onAtStart)
        rig.write->click();
    QVERIFY(rig.connectAt("115200"));
    const QByteArray before = ComPortDataReader::testMessage();
    const QByteArray carried = message(48, body(199, 3));
    QCOMPARE(carried.size(), 231);
    const QByteArray relay = relayed(931, carried, 9, 30000 - 28 - 6 - 231 - 4);
    QCOMPARE(relay.size(), 30000);
    const QByteArray after = message(49, body(80, 8));
    const QByteArray sent = before + relay + after;
    rig.receiver.sendRaw(sent);
    QList<qsizetype> switches;
    for (int i = 0; i < clicksAt.size(); ++i) {
        if (i == 0 || clicksAt[i] > 0)
            QVERIFY(rig.waitUntilRead(before.size() + clicksAt[i]));
        else
            QTest::qWait(pausesMs.value(i - 1));
        rig.write->click();
        switches.append(rig.w.reader()->streamPosition());
        QVERIFY(switches.last() < before.size() + relay.size()); // inside the relay
    }
    QVERIFY(rig.waitUntilRead(sent.size()));
    QByteArray want;
    for (const QString &part : expected.split(", "))
        want += part == "before" ? before : part == "relay" ? relay : after;
    QCOMPARE(writtenByRule(sent, onAtStart, switches), want);
    QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->streamPosition(), qint64(sent.size()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.logged(), want, 5000);
    QTest::qWait(200);
    QCOMPARE(rig.logged(), want);
    QVERIFY(!rig.logged().contains(carried) || rig.logged().contains(relay));
}

void TestEndToEnd::writeToggledInsideRelaysOfRandomStreams_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("streams");
    QTest::addColumn<int>("relayMin");
    QTest::addColumn<int>("relaySpread");
    QTest::newRow("115200, relays of 1 to 8 KB") << 115200 << 2 << 1000 << 7000;
    QTest::newRow("230400, relays of 2 to 20 KB") << 230400 << 1 << 2000 << 18000;
    QTest::newRow("460800, relays of 2 to 20 KB") << 460800 << 1 << 2000 << 18000;
    QTest::newRow("921600, relays of 2 to 20 KB") << 921600 << 6 << 2000 << 18000;
}

// Random streams at each rate the window offers: logs, relays carrying a log, damaged logs; Write
// toggled at random points inside the relays. The file holds, in order, exactly the messages the
// rule gives (an independent framer saying what is in the stream): every relay whole or not at
// all. On a busy machine the window may take in a relay and more at once: a second press then
// comes wherever the stream is, and the rule is applied at the positions the presses took.
void TestEndToEnd::writeToggledInsideRelaysOfRandomStreams()
{
    QFETCH(int, baud);
    QFETCH(int, streams);
    QFETCH(int, relayMin);
    QFETCH(int, relaySpread);
    QRandomGenerator rng(72);
    for (int stream = 0; stream < streams; ++stream) {
        Rig rig(baud);
        rig.countReads();
        rig.write->click();
        QVERIFY(rig.connectAt(QString::number(baud)));
        QByteArray sent;
        QList<qsizetype> relayStarts;
        QList<qsizetype> relayEnds;
        for (int unit = 0; unit < 14; ++unit) {
            const int kind = int(rng.bounded(4));
            if (kind == 0) {
                const QByteArray carried = message(quint16(60 + unit), body(40 + int(rng.bounded(200)), unit));
                const QByteArray relay = relayed(quint16(900 + unit), carried, unit, relayMin + int(rng.bounded(relaySpread)));
                relayStarts.append(sent.size() + 28 + 6 + carried.size());
                sent += relay;
                relayEnds.append(sent.size());
            } else if (kind == 1) {
                sent += flipped(message(quint16(120 + unit), body(80, unit)), 50);
            } else {
                sent += message(quint16(200 + unit), body(30 + int(rng.bounded(400)), unit));
            }
        }
        sent += ComPortDataReader::testMessage();
        rig.receiver.sendRaw(sent);
        QList<qsizetype> switches;
        for (qsizetype r = 0; r < relayStarts.size(); ++r) {
            const qsizetype span = relayEnds[r] - relayStarts[r];
            const qsizetype at = relayStarts[r] + qsizetype(rng.bounded(quint32(span / 2)));
            if (rig.read > at)
                continue; // already past: no press inside this one
            QVERIFY(rig.waitUntilRead(at));
            rig.write->click();
            switches.append(rig.w.reader()->streamPosition());
            if (rng.bounded(2) == 0) {
                const qsizetype again = switches.last() + qsizetype(rng.bounded(quint32(span / 3 + 1)));
                QVERIFY(rig.waitUntilRead(qMin<qsizetype>(again, sent.size())));
                rig.write->click();
                switches.append(rig.w.reader()->streamPosition());
            }
        }
        QVERIFY(rig.waitUntilRead(sent.size()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.w.reader()->streamPosition(), qint64(sent.size()), 10000);
        const QByteArray want = writtenByRule(sent, true, switches);
        QTRY_COMPARE_WITH_TIMEOUT(rig.logged().size(), want.size(), 10000);
        QCOMPARE(rig.logged(), want);
    }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
