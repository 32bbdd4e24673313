// Single device requests of the plug-ins against the simulated device.

#include "plugins/devicelib/services.h"
#include "plugins/devicelib/timings.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cstring>

using namespace devicelib;

// Runs the read and write requests for parameter memory, device information and firmware text
// against a simulated device on a serial port. Each test sets up its own SimDevice first, makes
// the request, then checks four things as needed: the result (0 for success, 1 for failure), the
// reason, the caller's record and the commands the device received. Timings() is shared by the
// tests and the requests, so a test shortens its waits before the request, and init() puts them
// back for the next one. The declaration lets the failure reason be a data column.
Q_DECLARE_METATYPE(devicelib::TRequestFailure)

namespace {

// A device that answers nothing to the first `silentFor` commands `code`.
void silenceFirst(SimDevice& device, quint8 code, int silentFor)
{
    // The handler is a copy that outlives this function, so the counter it counts with must be
    // shared and not a local variable.
    auto seen = std::make_shared<std::atomic<int>>(0);
    device.setHandler([=](const SimPackage& p, QList<QByteArray>* answer) {
        // Only commands equal to code are counted, because the left side is tested first. False
        // leaves the answer to the device; true with an empty list is silence. With silentFor = 2
        // the counts 1 and 2 stay silent and the third command is answered.
        if (p.commandCode() != code || ++*seen > silentFor)
            return false;
        answer->clear();
        return true;
    });
}

int countOf(const QList<quint8>& commands, quint8 code)
{
    return int(commands.count(code));
}

// Copies the record's raw bytes, so that records can be compared as a whole, including bytes no
// named field would show.
QByteArray bytesOf(const void* p, int n)
{
    return QByteArray(static_cast<const char*>(p), n);
}

} // namespace

class TestRequests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void parameterMemoryIsRead();
    void attemptsWithAndWithoutProgress_data();
    void attemptsWithAndWithoutProgress();
    void tenFailedAttemptsCostOnlyTheirWaits();
    void surplusBytesFailTheAttempt_data();
    void surplusBytesFailTheAttempt();
    void wrongSumFailsAtOnce();
    void portThatDoesNotOpenFailsAtOnce();
    void lostLineEndsTheRequestAndSaysSo_data();
    void lostLineEndsTheRequestAndSaysSo();
    void deviceInformationAtACustomRate();
    void parameterMemoryRoundTripAtAnyRate_data();
    void parameterMemoryRoundTripAtAnyRate();
    void firmwareText_data();
    void firmwareText();
    void loadFrameAndItsEcho_data();
    void loadFrameAndItsEcho();
};

// Qt Test calls this before each test function and again for each data row, so waits changed by
// one test never reach the next.
void TestRequests::init()
{
    // Replies that come are never waited out, however loaded the machine.
    Timings() = TTimings{};
    Timings().ReplyWaitSlowMs = 5000;
    Timings().ReplyWaitFastMs = 5000;
    Timings().CommandPauseMs = 10;
}

void TestRequests::cleanupTestCase()
{
    Timings() = TTimings{};
}

void TestRequests::parameterMemoryIsRead()
{
    SimDevice device;
    const QByteArray memory = sim::noise(2048, 0x0B);
    device.setParamMemory(memory);
    TVEMParamPayload params{};
    // Starts with a failure value, so the check below proves that a successful request sets the
    // reason itself.
    TRequestFailure why = TRequestFailure::WrongSum;
    QCOMPARE(ReadParamBlock(device.portName(), 115200, params, nullptr, &why), 0);
    QCOMPARE(why, TRequestFailure::None);
    QCOMPARE(bytesOf(&params, 2048), memory);
    // A request sends 0xFE ahead of its own command, here 0x0B.
    QCOMPARE(device.receivedCommands(), (QList<quint8>{0xFE, 0x0B}));
}

void TestRequests::attemptsWithAndWithoutProgress_data()
{
    QTest::addColumn<bool>("withProgress");
    QTest::addColumn<int>("silentFor");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("attempts");
    QTest::newRow("no counter, answered") << false << 0 << 0 << 1;
    // Without a counter a request makes one attempt and gives up.
    QTest::newRow("no counter, one silence") << false << 1 << 1 << 1;
    QTest::newRow("counter, answered at once") << true << 0 << 0 << 1;
    QTest::newRow("counter, answered at the third") << true << 2 << 0 << 3;
    // With a counter it makes up to ten attempts. Nine silences still succeed at the tenth, while
    // the 100 of the next row outlasts them all.
    QTest::newRow("counter, answered at the tenth") << true << 9 << 0 << 10;
    QTest::newRow("counter, never answered") << true << 100 << 1 << 10;
}

void TestRequests::attemptsWithAndWithoutProgress()
{
    QFETCH(bool, withProgress);
    QFETCH(int, silentFor);
    QFETCH(int, result);
    QFETCH(int, attempts);
    Timings().ReplyWaitFastMs = 1000; // a silent attempt waits it out; an answer comes far within it
    SimDevice device;
    const QByteArray info = sim::noise(166, 0x12);
    device.setDevInfo(info);
    silenceFirst(device, 0x12, silentFor);
    TDevInfoPayload record;
    // A pattern that a failed request must leave in place; the check at the end looks for it in
    // all 166 bytes.
    std::memset(&record, 0xEE, sizeof record);
    TProgress progress{0};
    TRequestFailure why = TRequestFailure::None;
    QCOMPARE(ReadDeviceInfo(device.portName(), 115200, record, withProgress ? &progress : nullptr, &why), result);
    QCOMPARE(countOf(device.receivedCommands(), 0x12), attempts);
    // 0xFE is sent again for each attempt, not just once for the request.
    QCOMPARE(countOf(device.receivedCommands(), 0xFE), attempts);
    // The counter goes up for each attempt, the successful one included.
    if (withProgress)
        QCOMPARE(int(progress.load()), attempts);
    if (result == 0) {
        QCOMPARE(why, TRequestFailure::None);
        QCOMPARE(bytesOf(&record, 166), info);
    } else {
        QCOMPARE(why, TRequestFailure::NoCompleteReply);
        QCOMPARE(bytesOf(&record, 166), QByteArray(166, char(0xEE)));
    }
}

// Ten silent attempts cost their ten short waits and pauses (about a third of a second), far
// below the bound even on a loaded machine, and far below what any further pause would add.
void TestRequests::tenFailedAttemptsCostOnlyTheirWaits()
{
    // Both waits are shortened, so the test does not depend on which of them applies at 57600. Ten
    // attempts then take about 10 * (30 + 2) = 320 ms.
    Timings().ReplyWaitFastMs = 30;
    Timings().ReplyWaitSlowMs = 30;
    Timings().CommandPauseMs = 2;
    SimDevice device;
    device.setSilent(true);
    TVEMParamPayload params{};
    TProgress progress{0};
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ReadParamBlock(device.portName(), 57600, params, &progress), 1);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(int(progress.load()), 10);
}

void TestRequests::surplusBytesFailTheAttempt_data()
{
    QTest::addColumn<bool>("streams");
    QTest::newRow("bytes after the reply") << false;
    QTest::newRow("device streams through the request") << true;
}

void TestRequests::surplusBytesFailTheAttempt()
{
    QFETCH(bool, streams);
    // Up to ten attempts may wait this out, so the test spends at most about 3 seconds waiting for
    // replies.
    Timings().ReplyWaitFastMs = 300;
    SimDevice device;
    const QByteArray info = sim::noise(166, 0x12);
    if (streams) {
        device.setStreamThroughStop(true);
        device.startStreaming(sim::formatStream(0, 500));
    } else {
        device.setPaced(false);
        // The package itself is complete and correct; only the four bytes behind it make the reply
        // too long. A reply must have exactly the expected size.
        device.setReply(0x12, {sim::devicePackage(0x12, info) + sim::hex("AA 55 01 80")});
    }
    TDevInfoPayload record;
    std::memset(&record, 0xEE, sizeof record);
    TProgress progress{0};
    TRequestFailure why = TRequestFailure::None;
    QCOMPARE(ReadDeviceInfo(device.portName(), 115200, record, &progress, &why), 1);
    QCOMPARE(bytesOf(&record, 166), QByteArray(166, char(0xEE)));
    if (streams) {
        // Either no attempt got exactly the reply's size, or one that did held stream bytes.
        QVERIFY(why == TRequestFailure::NoCompleteReply || why == TRequestFailure::WrongSum);
        // Confirms that the stream really ran on through the request and did not end at its first
        // command.
        QVERIFY(device.isStreaming());
    } else {
        // Too many bytes are reported like too few, and unlike a wrong sum they are worth another
        // attempt, so all ten are made.
        QCOMPARE(why, TRequestFailure::NoCompleteReply);
        QCOMPARE(int(progress.load()), 10);
        QCOMPARE(countOf(device.receivedCommands(), 0x12), 10);
    }
}

// A reply of the right size with a wrong sum ends the request. The counter would allow ten
// attempts, but only one is made and the record keeps its bytes.
void TestRequests::wrongSumFailsAtOnce()
{
    SimDevice device;
    SimFaults faults;
    faults.wrongSums = -1;
    device.setFaults(faults);
    TVEMParamPayload params;
    std::memset(&params, 0x11, sizeof params);
    TProgress progress{0};
    TRequestFailure why = TRequestFailure::None;
    QCOMPARE(ReadParamBlock(device.portName(), 115200, params, &progress, &why), 1);
    QCOMPARE(why, TRequestFailure::WrongSum);
    QCOMPARE(int(progress.load()), 1);
    QCOMPARE(countOf(device.receivedCommands(), 0x0B), 1);
    QCOMPARE(bytesOf(&params, 2048), QByteArray(2048, 0x11));
}

void TestRequests::portThatDoesNotOpenFailsAtOnce()
{
    // The default waits are needed here because the time limit below is measured against them, not
    // against the longer ones from init().
    Timings() = TTimings{};
    TProgress progress{0};
    TRequestFailure why = TRequestFailure::None;
    QString firmware = QStringLiteral("old");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ReadFirmwareVersion(QStringLiteral("/dev/no-such-serial-port"), 115200, firmware, &progress, &why), 1);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed()))); // below one reply wait
    QCOMPARE(why, TRequestFailure::PortNotOpened);
    // The port is opened before the first attempt is counted, so the counter stays at zero.
    QCOMPARE(int(progress.load()), 0);
    // The text is cleared on failure, whereas the binary records keep what they held.
    QVERIFY(firmware.isEmpty());
}

// The cable pulled in the middle of a reply (at its first byte, half-way, before its last): the
// request ends at once, without its further attempts, and tells a lost line from a device that
// did not answer; what it was to fill keeps its bytes. The same reply whole beside it succeeds.
void TestRequests::lostLineEndsTheRequestAndSaysSo_data()
{
    QTest::addColumn<int>("cutAt");
    QTest::newRow("at its first byte") << 0;
    // The whole reply is 2048 + 8 = 2056 bytes, numbered 0 to 2055. Half of it is 1028, and a cut
    // at 2055 withholds just the last byte.
    QTest::newRow("half-way") << 1028;
    QTest::newRow("before its last byte") << 2055;
    // A negative position means no cut; the test uses the same sign to choose what it expects.
    QTest::newRow("whole: the good case") << -1;
}

void TestRequests::lostLineEndsTheRequestAndSaysSo()
{
    QFETCH(int, cutAt);
    SimDevice device;
    device.setPaced(false);
    const QByteArray memory = sim::noise(2048, 0x0B);
    device.setParamMemory(memory);
    SimFaults cut;
    cut.cutNextUnitAt = cutAt;
    device.setFaults(cut);
    TVEMParamPayload params;
    std::memset(&params, 0x11, sizeof params);
    TProgress progress{0};
    TRequestFailure why = TRequestFailure::None;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ReadParamBlock(device.portName(), 115200, params, &progress, &why), cutAt < 0 ? 0 : 1);
    // One attempt in each row: for the whole reply because it succeeded, for the cut ones because
    // a lost line is not tried again.
    QCOMPARE(int(progress.load()), 1);
    if (cutAt < 0) {
        QCOMPARE(why, TRequestFailure::None);
        QCOMPARE(bytesOf(&params, 2048), memory);
        return;
    }
    QCOMPARE(why, TRequestFailure::LineLost);
    // The limit lies below the 5000 ms set in init(), so a request that waited for the missing
    // bytes would fail here.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed()))); // below one reply wait
    QCOMPARE(bytesOf(&params, 2048), QByteArray(2048, 0x11));
}

void TestRequests::deviceInformationAtACustomRate()
{
    SimDevice device;
    device.setBaudRate(14400);
    const QByteArray info = sim::noise(166, 14400);
    device.setDevInfo(info);
    TDevInfoPayload record{};
    QCOMPARE(ReadDeviceInfo(device.portName(), 14400, record, nullptr), 0);
    QCOMPARE(bytesOf(&record, 166), info);
    // value(0) gives 0 for an empty list, so a missing rate fails the comparison instead of
    // stopping the program.
    QCOMPARE(device.heldRates().value(0), 14400);
}

void TestRequests::parameterMemoryRoundTripAtAnyRate_data()
{
    QTest::addColumn<qint32>("rate");
    QTest::newRow("14400") << 14400;
    QTest::newRow("57600") << 57600;
    QTest::newRow("230400") << 230400;
    QTest::newRow("921600") << 921600;
}

void TestRequests::parameterMemoryRoundTripAtAnyRate()
{
    QFETCH(qint32, rate);
    Timings() = TTimings{}; // the full reply waits: 2056 bytes take 1.4 s at 14400
    Timings().CommandPauseMs = 10;
    SimDevice device;
    device.setBaudRate(rate);
    const QByteArray stored = sim::noise(2048, quint32(rate));
    device.setParamMemory(stored);
    TVEMParamPayload params{};
    QCOMPARE(ReadParamBlock(device.portName(), quint32(rate), params, nullptr), 0);
    QCOMPARE(bytesOf(&params, 2048), stored);

    // Another seed gives other contents, so the check of the device's memory cannot pass on the
    // bytes that were there before the write.
    const QByteArray changed = sim::noise(2048, quint32(rate) + 1);
    std::memcpy(&params, changed.constData(), sizeof params);
    QCOMPARE(WriteParamBlock(device.portName(), quint32(rate), params, nullptr), 0);
    QCOMPARE(device.paramMemory(), changed);
    // One entry for the read and one for the write: each request sets the rate for itself.
    QCOMPARE(device.heldRates(), (QList<qint32>{rate, rate}));
    QCOMPARE(device.garbledBytes(), 0);
}

void TestRequests::firmwareText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ten characters, then zeros") << QByteArray("TRV 2.0.41") << QStringLiteral("TRV 2.0.41");
    QTest::newRow("all blanks") << QByteArray(50, ' ') << QString();
    // The \x01 is no white space, so trimming blanks alone would leave it at the end of the text.
    QTest::newRow("blanks and controls around") << QByteArray("\t  VEM 7.1\x01 \r\n") << QStringLiteral("VEM 7.1");
    // The length 9 is given because the literal holds a zero; without it the array would end there
    // and the row would test nothing.
    QTest::newRow("cut at the first zero") << QByteArray("AB 1\0CD 2", 9) << QStringLiteral("AB 1");
    // The text fills its field with no closing zero, so reading must stop at the field's length.
    QTest::newRow("fifty characters, no zero") << QByteArray(50, 'F') << QString(50, QLatin1Char('F'));
}

void TestRequests::firmwareText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    SimDevice device;
    device.setFirmwareText(text);
    QString firmware = QStringLiteral("old");
    QCOMPARE(ReadFirmwareVersion(device.portName(), 115200, firmware, nullptr), 0);
    QCOMPARE(firmware, expected);
}

void TestRequests::loadFrameAndItsEcho_data()
{
    QTest::addColumn<bool>("override");
    QTest::addColumn<QList<QByteArray>>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<TRequestFailure>("why");
    // With override false the reply column is not used, so this empty list does not mean silence
    // as it does in the last row.
    QTest::newRow("device stores and echoes") << false << QList<QByteArray>{} << 0 << TRequestFailure::None;
    // The acknowledgement arrives whole but carries another value than the request expects, which
    // is reported as a wrong sum.
    QTest::newRow("wrong echo") << true << QList<QByteArray>{sim::ack(0x0E, 0x1234)} << 1 << TRequestFailure::WrongSum;
    // No counter is passed, so this row costs a single reply wait and no further attempts.
    QTest::newRow("no acknowledgement") << true << QList<QByteArray>{} << 1 << TRequestFailure::NoCompleteReply;
}

void TestRequests::loadFrameAndItsEcho()
{
    QFETCH(bool, override);
    QFETCH(QList<QByteArray>, reply);
    QFETCH(int, result);
    QFETCH(TRequestFailure, why);
    SimDevice device;
    if (override)
        device.setReply(0x0E, reply);
    const QByteArray memory = sim::noise(2048, 0x0E);
    TVEMParamPayload params;
    std::memcpy(&params, memory.constData(), sizeof params);
    TRequestFailure got = TRequestFailure::None;
    QCOMPARE(WriteParamBlock(device.portName(), 115200, params, nullptr, &got), result);
    QCOMPARE(got, why);

    // The frame as the device must see it: built by the device's own packer.
    const QByteArray expected = sim::pack(1, 0, memory);
    // The last two bytes are the length, low byte first: 0x0806 = 2054, the 2056 bytes of the
    // frame without its two sync bytes.
    QCOMPARE(expected.left(6), sim::hex("AA 55 01 00 06 08"));
    QCOMPARE(ParamBlockFrame(params), expected);
    // The write may return before the device has recorded the frame, so the test waits for it
    // before taking the list. The three packages are the two commands and the frame, which is why
    // the frame is at index 2.
    QVERIFY(device.waitForPackages(3));
    const QList<SimPackage> received = device.received();
    // The parameter frame is a package but no command, so it does not appear in this list.
    QCOMPARE(device.receivedCommands(), (QList<quint8>{0xFE, 0x0E}));
    QCOMPARE(received.at(2).bytes, expected);
    if (!override)
        QCOMPARE(device.paramMemory(), memory);
}

QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
