// The simulated device itself: what later suites rely on when they inject faults.

#include "kernel/link/pserial.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <sys/resource.h>
#include <thread>

namespace {

struct Line
{
    explicit Line(SimDevice& device, qint32 baud = 115200)
    {
        P_SerialSettings s{baud, 8, 0, 1, 0};
        serial.setSettings(&s);
        QObject::connect(&serial, &PSerial::serialReceived, &context,
                         [this](const QByteArray& chunk) {
                             bytes += chunk;
                             ++chunks;
                         });
        opened = serial.open(device.portName());
    }
    PSerial serial;
    QObject context;
    QByteArray bytes;
    int chunks = 0;
    bool opened = false;
};

QByteArray data42(quint32 seed)
{
    return sim::devicePackage(0x80, sim::noise(34, seed));
}

} // namespace

class TestSimDevice : public QObject
{
    Q_OBJECT

private slots:
    void startCommandIsAcknowledgedThenStreams();
    void streamingWithoutStartCommandStopsOnStop();
    void outputIsPacedToTheBaudRate();
    void unitFaultsShapeWhatIsSent();
    void chunkSplitsArriveSeparately();
    void vanishAfterUnitsEndsTheLine();
    void replyOverridesAndSilence();
    void silentStreamCostsNoProcessorTime();
};

void TestSimDevice::startCommandIsAcknowledgedThenStreams()
{
    SimDevice device;
    SimStream stream;
    stream.first = sim::devicePackage(0x80, QByteArray(50, 'b'));
    stream.units = {data42(1), data42(2)};
    stream.count = 3;
    device.setStream(0x80, stream);
    Line line(device);
    QVERIFY(line.opened);
    line.serial.sendCommand(0x80);
    const QByteArray expected = sim::ack(0x80, 0x87) + stream.first + data42(1) + data42(2) + data42(1);
    QTRY_COMPARE(line.bytes.size(), expected.size());
    QCOMPARE(line.bytes, expected);
    QVERIFY(!device.isStreaming());
    QCOMPARE(device.streamedUnits(), 3);
}

void TestSimDevice::streamingWithoutStartCommandStopsOnStop()
{
    SimDevice device;
    Line line(device);
    QVERIFY(line.opened);
    SimStream stream;
    stream.units = {sim::nmea("HEHDT,1.0,T")};
    stream.rateHz = 200;
    device.startStreaming(stream);
    QTRY_VERIFY(line.bytes.size() > 100);
    line.serial.sendCommand(0xFE);
    QTRY_VERIFY(!device.isStreaming());
    QVERIFY(device.waitForSent());
    const qint64 sent = device.sentBytes();
    QTest::qWait(50);
    QCOMPARE(device.sentBytes(), sent);
}

void TestSimDevice::outputIsPacedToTheBaudRate()
{
    SimDevice device;
    device.setBaudRate(9600); // 960 bytes per second
    Line line(device, 9600);
    QVERIFY(line.opened);
    QElapsedTimer clock;
    clock.start();
    device.sendRaw(QByteArray(480, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(line.bytes.size(), 480, 3000);
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
}

void TestSimDevice::unitFaultsShapeWhatIsSent()
{
    SimDevice device;
    SimFaults faults;
    faults.wrongSums = 1;
    faults.wrongSizes = 1;
    faults.wrongSizeDelta = 2;
    faults.junkBetween = sim::hex("00 FF 24");
    device.setFaults(faults);
    device.setReply(0x12, {data42(1), data42(2), data42(3)});
    Line line(device);
    QVERIFY(line.opened);
    line.serial.sendCommand(0x12);
    const QByteArray expected = sim::withWrongSum(sim::withWrongSize(data42(1), 2)) + sim::hex("00 FF 24")
        + data42(2) + sim::hex("00 FF 24") + data42(3);
    QTRY_COMPARE(line.bytes.size(), expected.size());
    QCOMPARE(line.bytes, expected);
}

void TestSimDevice::chunkSplitsArriveSeparately()
{
    SimDevice device;
    SimFaults faults;
    faults.chunkSizes = {3, 1};
    // Pauses far beyond the serial worker's gathering, so that even a worker a loaded machine
    // holds back for a while reads the slices apart.
    faults.chunkGapMs = 250;
    device.setFaults(faults);
    Line line(device);
    QVERIFY(line.opened);
    device.sendRaw(QByteArray("abcdefgh"));
    QTRY_COMPARE_WITH_TIMEOUT(line.bytes, QByteArray("abcdefgh"), 10000);
    QVERIFY(line.chunks >= 2); // abc d efg h, unless the reader was held back for 750 ms
}

void TestSimDevice::vanishAfterUnitsEndsTheLine()
{
    SimDevice device;
    SimFaults faults;
    faults.vanishAfterUnits = 2;
    device.setFaults(faults);
    SimStream stream;
    stream.units = {data42(1)};
    stream.rateHz = 100;
    Line line(device);
    QVERIFY(line.opened);
    device.startStreaming(stream);
    QTRY_VERIFY_WITH_TIMEOUT(!device.isOpen(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!line.serial.isRunning(), 2000);
    // The reader hands its last chunk over through the event loop; a condition already true at
    // its first look lets no event through, so the bytes are waited for as well.
    QTRY_COMPARE_WITH_TIMEOUT(line.bytes, data42(1) + data42(1), 2000);
    QCoreApplication::processEvents(); // nothing follows the last unit
    QCOMPARE(line.bytes, data42(1) + data42(1));
}

void TestSimDevice::replyOverridesAndSilence()
{
    SimDevice device;
    device.setReply(0x1F, {}); // answers nothing
    Line line(device);
    QVERIFY(line.opened);
    line.serial.sendCommand(0x1F);
    line.serial.sendCommand(0x1A);
    QVERIFY(device.waitForCommands(2));
    const QByteArray bit = sim::devicePackage(0x1A, QByteArray(4, '\0'));
    QTRY_COMPARE(line.bytes, bit);

    device.setSilent(true);
    line.serial.sendCommand(0x12);
    QVERIFY(device.waitForCommands(3));
    QTest::qWait(50);
    QCOMPARE(line.bytes, bit);
    device.clearReply(0x1F);
    device.setSilent(false);
    line.serial.sendCommand(0x1F);
    QTRY_COMPARE(line.bytes.size(), bit.size() + 58);
}

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

// A device that falls silent while streaming waits for the line like an idle one: every test
// that silences a stream would otherwise cost a whole core while it lasts.
void TestSimDevice::silentStreamCostsNoProcessorTime()
{
    SimDevice device;
    SimStream stream;
    stream.units = {data42(1), data42(2)};
    stream.rateHz = 200;
    device.startStreaming(stream);
    QTRY_VERIFY(device.streamedUnits() >= 5);
    device.setSilent(true);
    const double before = processorSeconds();
    // The responder runs on by itself; this thread only sleeps.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = processorSeconds() - before;
    QVERIFY(device.isStreaming());
    // Sampling the line every few milliseconds costs what an idle device costs (about 0.06 s
    // here in the sanitizer build); a responder that spins uses a core for as long as the
    // processor lets it (1.6 s).
    QVERIFY2(used < 0.3, qPrintable(QString::number(used)));
}

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_link_simdevice.moc"
