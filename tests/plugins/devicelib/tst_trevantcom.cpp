// The plug-ins' serial port against the simulated device on a pseudo-terminal.

#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace devicelib;

namespace {

constexpr char MissingPort[] = "/dev/no-such-serial-port";

// A worker that owns its port inside its run and waits for reply bytes until it is stopped.
class WaitingWorker : public QThread
{
public:
    WaitingWorker(QString port, bool overlapped, bool canCheckTerminated, quint32 waitTime)
        : m_port(std::move(port)), m_overlapped(overlapped), m_canCheck(canCheckTerminated), m_waitTime(waitTime)
    {
    }
    std::atomic<bool> waiting{false};
    std::atomic<bool> opened{false};
    std::atomic<bool> result{true};
    std::atomic<qint64> endedAtMs{0};
    QElapsedTimer clock;

protected:
    void run() override
    {
        TTrevantCOM com(m_port, 115200, m_overlapped, this);
        opened = com.Opened();
        com.SetWaitTime(m_waitTime);
        char buffer[16] = {};
        quint32 count = 0;
        waiting = true;
        result = com.GetBuf(buffer, sizeof buffer, sizeof buffer, count, true, false, m_canCheck);
        endedAtMs = clock.elapsed();
    }

private:
    QString m_port;
    bool m_overlapped;
    bool m_canCheck;
    quint32 m_waitTime;
};

// A frame of `size` bytes as the device packs it: AA 55 01 00, the length field (the low 16 bits
// of size - 2), the payload, the sum of bytes 2 to size - 3.
QByteArray frameOf(int size, quint32 seed)
{
    QByteArray f = sim::hex("AA 55 01 00") + QByteArray(2, '\0') + sim::noise(size - 8, seed) + QByteArray(2, '\0');
    f[4] = char((size - 2) & 0xFF);
    f[5] = char(((size - 2) >> 8) & 0xFF);
    const quint16 sum = sim::sum16(f);
    f[size - 2] = char(sum & 0xFF);
    f[size - 1] = char(sum >> 8);
    return f;
}

// The frames of `size` bytes in a stream, worked out apart from the program: at each byte in
// turn, a frame is there when AA 55 starts it, its length field holds size - 2 (low 16 bits) and
// its sum is right; it is taken and the search goes on behind it.
QList<QByteArray> referenceFrames(const QByteArray& stream, int size)
{
    QList<QByteArray> frames;
    const auto byte = [&](qsizetype i) { return quint8(stream[i]); };
    for (qsizetype p = 0; p + size <= stream.size();) {
        if (byte(p) == 0xAA && byte(p + 1) == 0x55 && (byte(p + 4) | byte(p + 5) << 8) == ((size - 2) & 0xFFFF)
            && sim::sum16(stream.mid(p, size)) == quint16(byte(p + size - 2) | byte(p + size - 1) << 8)) {
            frames.append(stream.mid(p, size));
            p += size;
        } else {
            ++p;
        }
    }
    return frames;
}

} // namespace

Q_DECLARE_METATYPE(devicelib::TTrevantCOM::TFrame)
Q_DECLARE_METATYPE(devicelib::TTrevantCOM::TAck)

class TestTrevantCom : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void waitTimeFollowsTheRate_data();
    void waitTimeFollowsTheRate();
    void checkSum_data();
    void checkSum();
    void stopCommandBytes();
    void acknowledgementIsJudgedByBytes6And7_data();
    void acknowledgementIsJudgedByBytes6And7();
    void deviceSeesACustomRate();
    void secondOpenOfAHeldPortFails();
    void closeRightAfterAWriteDropsNothing();
    void unopenedPortFailsEveryOperation();
    void surplusOfTheLastPassIsCountedNotCopied();
    void countAlreadyReachedMakesOnePass_data();
    void countAlreadyReachedMakesOnePass();
    void largeReplyArrivesOverManyPasses();
    void overflowKeepsWhatDoesNotFitQueued();
    void frameIsFoundInTheStream_data();
    void frameIsFoundInTheStream();
    void noiseWithoutAFrameEndsTheSearchInTime();
    void everyFrameBehindFalseStartsIsFound_data();
    void everyFrameBehindFalseStartsIsFound();
    void searchFollowsAFrameThatKeepsArriving_data();
    void searchFollowsAFrameThatKeepsArriving();
    void frameThatComesInTimeIsRead_data();
    void frameThatComesInTimeIsRead();
    void frameAcknowledgementIsMatchedToItsEcho_data();
    void frameAcknowledgementIsMatchedToItsEcho();
    void acknowledgementIsFoundAmongOthers_data();
    void acknowledgementIsFoundAmongOthers();
    void stopRequestEndsTheWaitWithinOneSlice_data();
    void stopRequestEndsTheWaitWithinOneSlice();
    void clearComEmptiesTheInputAndIsBounded();
    void vanishedDeviceEndsTheWait_data();
    void vanishedDeviceEndsTheWait();
    void vanishingDuringAWaitEndsIt_data();
    void vanishingDuringAWaitEndsIt();
    void portNamesInNaturalOrder_data();
    void portNamesInNaturalOrder();
    void handedPortNameJoinsTheList();
};

void TestTrevantCom::init()
{
    Timings() = TTimings{};
}

void TestTrevantCom::cleanupTestCase()
{
    Timings() = TTimings{};
}

void TestTrevantCom::waitTimeFollowsTheRate_data()
{
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint32>("waitTime");
    QTest::newRow("14400") << 14400u << 8000u;
    QTest::newRow("57600") << 57600u << 8000u;
    QTest::newRow("115199") << 115199u << 8000u;
    QTest::newRow("115200") << 115200u << 3000u;
    QTest::newRow("921600") << 921600u << 3000u;
}

void TestTrevantCom::waitTimeFollowsTheRate()
{
    QFETCH(quint32, rate);
    QFETCH(quint32, waitTime);
    SimDevice device;
    device.setBaudRate(qint32(rate));
    TTrevantCOM com(device.portName(), rate, false, nullptr);
    QVERIFY(com.Opened());
    QCOMPARE(com.WaitTime(), waitTime);
}

void TestTrevantCom::checkSum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("sum");
    QTest::newRow("01 02 03") << QByteArray("\x01\x02\x03", 3) << 0 << 2 << 6;
    QTest::newRow("256 x FF") << QByteArray(256, char(0xFF)) << 0 << 255 << 0xFF00;
    QTest::newRow("wraps at 65536") << QByteArray(258, char(0xFF)) << 0 << 257 << ((258 * 255) & 0xFFFF);
    QTest::newRow("stop command") << sim::hex(sim::fixtures::Stop) << 2 << 6 << 0x0105;
    QTest::newRow("one byte") << QByteArray("\x07\x09", 2) << 1 << 1 << 9;
    QTest::newRow("first above last") << QByteArray("\x01\x02", 2) << 1 << 0 << 0;
}

void TestTrevantCom::checkSum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, sum);
    QCOMPARE(int(TTrevantCOM::GetCheckSum(bytes.constData(), first, last)), sum);
}

void TestTrevantCom::stopCommandBytes()
{
    SimDevice device;
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    QVERIFY(com.SendCmd(0xFE, false));
    QVERIFY(device.waitForCommands(1));
    QCOMPARE(device.receivedBytes(), sim::hex("AA 55 00 00 07 00 FE 05 01"));
    QCOMPARE(TTrevantCOM::CommandPackage(0xFE), sim::hex("AA 55 00 00 07 00 FE 05 01"));
}

void TestTrevantCom::acknowledgementIsJudgedByBytes6And7_data()
{
    QTest::addColumn<QList<QByteArray>>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("device's acknowledgement") << QList<QByteArray>{sim::ack(0x80, 0x87)} << true;
    QTest::newRow("any head and sum, right echo") << QList<QByteArray>{sim::hex("AA 55 07 09 99 99 87 00 12 34")}
                                                  << true;
    QTest::newRow("only bytes 0..7 arrive") << QList<QByteArray>{sim::hex("AA 55 01 80 08 00 87 00")} << true;
    QTest::newRow("wrong echo") << QList<QByteArray>{sim::ack(0x80, 0x88)} << false;
    QTest::newRow("echo swapped") << QList<QByteArray>{sim::hex("AA 55 01 80 08 00 00 87 10 01")} << false;
    QTest::newRow("silence") << QList<QByteArray>{} << false;
}

void TestTrevantCom::acknowledgementIsJudgedByBytes6And7()
{
    QFETCH(QList<QByteArray>, reply);
    QFETCH(bool, accepted);
    Timings().ReplyWaitFastMs = 2000; // waited out only by a reply that stays incomplete
    SimDevice device;
    device.setReply(0x80, reply);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    QCOMPARE(com.SendCmd(0x80, true), accepted);
    QCOMPARE(device.receivedCommands(), QList<quint8>{0x80});
}

void TestTrevantCom::deviceSeesACustomRate()
{
    SimDevice device;
    device.setBaudRate(14400);
    TTrevantCOM com(device.portName(), 14400, false, nullptr);
    QVERIFY(com.Opened());
    QCOMPARE(device.lineBaudRate(), 14400);
    // The device answers only at its own rate: an acknowledgement proves the line runs at it.
    QVERIFY(com.SendCmd(0x80, true));
    QCOMPARE(device.garbledBytes(), 0);
}

void TestTrevantCom::secondOpenOfAHeldPortFails()
{
    SimDevice device;
    {
        TTrevantCOM first(device.portName(), 115200, false, nullptr);
        QVERIFY(first.Opened());
        TTrevantCOM second(device.portName(), 115200, false, nullptr);
        QVERIFY(!second.Opened());
        QVERIFY(!second.SendCmd(0xFE, false));
    }
    TTrevantCOM again(device.portName(), 115200, false, nullptr);
    QVERIFY(again.Opened());
}

void TestTrevantCom::closeRightAfterAWriteDropsNothing()
{
    SimDevice device;
    const QByteArray frame = sim::devicePackage(0, sim::noise(2048, 77));
    {
        TTrevantCOM com(device.portName(), 115200, false, nullptr);
        QVERIFY(com.Opened());
        QVERIFY(com.SendCmd(0x0B, false));
        QVERIFY(com.SendBuf(frame.constData(), quint32(frame.size())));
    }
    QVERIFY(device.waitForPackages(2));
    QCOMPARE(device.received().at(1).bytes, frame);
    QVERIFY(device.received().at(1).sumOk);
}

void TestTrevantCom::unopenedPortFailsEveryOperation()
{
    Timings().ReplyWaitFastMs = 200;
    TTrevantCOM com(QString::fromLatin1(MissingPort), 115200, false, nullptr);
    QVERIFY(!com.Opened());
    QVERIFY(!com.SendByte(0x55));
    QVERIFY(!com.SendBuf("ab", 2));
    QVERIFY(!com.ClearCom());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!com.SendCmd(0x80, true));
    QVERIFY(clock.elapsed() >= 200);
    char buffer[4];
    quint32 count = 7;
    QVERIFY(!com.GetBuf(buffer, sizeof buffer, sizeof buffer, count, true, false, true));
    QCOMPARE(count, 0u);
}

void TestTrevantCom::surplusOfTheLastPassIsCountedNotCopied()
{
    SimDevice device;
    device.setPaced(false);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    const QByteArray sent = sim::noise(2060, 2056);
    device.sendRaw(sent);
    QVERIFY(device.waitForUnread(2060));

    QByteArray buffer(2060, char(0x5A));
    quint32 count = 0;
    QVERIFY(com.GetBuf(buffer.data(), 2060, 2056, count, true, false, true));
    QCOMPARE(count, 2060u);
    QCOMPARE(buffer.left(2056), sent.left(2056));
    QCOMPARE(buffer.mid(2056), QByteArray(4, char(0x5A)));
}

void TestTrevantCom::countAlreadyReachedMakesOnePass_data()
{
    QTest::addColumn<bool>("overlapped");
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("result");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<bool>("waitsOut");
    QTest::newRow("plain, nothing queued") << false << 0 << true << 10u << false;
    QTest::newRow("plain, bytes queued") << false << 3 << true << 13u << false;
    QTest::newRow("overlapped, nothing arrives") << true << 0 << false << 10u << true;
    QTest::newRow("overlapped, bytes queued") << true << 3 << true << 13u << false;
}

void TestTrevantCom::countAlreadyReachedMakesOnePass()
{
    QFETCH(bool, overlapped);
    QFETCH(int, queued);
    QFETCH(bool, result);
    QFETCH(quint32, count);
    QFETCH(bool, waitsOut);
    SimDevice device;
    device.setPaced(false);
    TTrevantCOM com(device.portName(), 115200, overlapped, nullptr);
    QVERIFY(com.Opened());
    com.SetWaitTime(3000);
    if (queued > 0) {
        device.sendRaw(sim::noise(queued, 3));
        QVERIFY(device.waitForUnread(queued));
    }
    QByteArray buffer(10, 'x');
    quint32 got = 10;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(com.GetBuf(buffer.data(), 10, 10, got, false, false, true), result);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(got, count);
    QCOMPARE(buffer, QByteArray(10, 'x'));
    if (waitsOut)
        QVERIFY2(elapsed >= 3000, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
}

void TestTrevantCom::largeReplyArrivesOverManyPasses()
{
    constexpr int Size = 352008;
    SimDevice device;
    device.setBaudRate(921600);
    device.setPaced(false);
    TTrevantCOM com(device.portName(), 921600, true, nullptr);
    QVERIFY(com.Opened());
    const QByteArray sent = sim::noise(Size, 352008);
    device.sendRaw(sent);
    QByteArray buffer(Size, '\0');
    quint32 count = 0;
    QVERIFY(com.GetBuf(buffer.data(), Size, Size, count, true, false, true));
    QCOMPARE(count, quint32(Size));
    QVERIFY(buffer == sent);
}

void TestTrevantCom::overflowKeepsWhatDoesNotFitQueued()
{
    SimDevice device;
    device.setPaced(false);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    const QByteArray sent = sim::noise(300, 300);
    device.sendRaw(sent);
    QVERIFY(device.waitForUnread(300));

    QByteArray buffer(260, char(0x5A));
    quint32 count = 0;
    // Room for 200 bytes; 100 wanted: all 200 that fit are taken, the rest stays queued.
    QVERIFY(com.GetBuf(buffer.data(), 200, 100, count, true, true, true));
    QCOMPARE(count, 200u);
    QCOMPARE(buffer.left(200), sent.left(200));
    QCOMPARE(buffer.mid(200), QByteArray(60, char(0x5A)));
    QVERIFY(com.GetBuf(buffer.data(), 200, 100, count, true, true, true));
    QCOMPARE(count, 100u);
    QCOMPARE(buffer.left(100), sent.mid(200));
}

void TestTrevantCom::frameIsFoundInTheStream_data()
{
    using F = TTrevantCOM::TFrame;
    QTest::addColumn<QByteArray>("before");  // what the device sends before the frame
    QTest::addColumn<QByteArray>("frame");   // the frame of the size asked for (or what there is of it)
    QTest::addColumn<QByteArray>("after");   // what follows it, the next message
    QTest::addColumn<TTrevantCOM::TFrame>("found");
    // A 58-byte frame (a start record), a 60-byte one (a result), a 10-byte one (an acknowledgement)
    // and a 42-byte one (a data frame), from the device's own packer.
    const QByteArray record = sim::begsetPackage(100);
    const QByteArray result = sim::pack(1, 0, sim::noise(52, 60));
    const QByteArray ack = sim::ack(0x21, 0x1234);
    const QByteArray data = sim::pack(1, 0x80, sim::noise(34, 42));
    QTest::newRow("alone") << QByteArray() << record << QByteArray() << F::Found;
    QTest::newRow("noise before, the next message after")
        << sim::noise(23, 5) << record << data + ack << F::Found;
    QTest::newRow("whole frames of other sizes before") << ack + data + result << record << QByteArray() << F::Found;
    QTest::newRow("a frame cut short before") << data.left(30) << record << ack << F::Found;
    // The first false start claims the size asked for: the frame begins inside it.
    QTest::newRow("false starts before") << QByteArray("\xAA\x55\x01\x00\x38\x00\x07\xAA\xAA\x55", 10) << record
                                         << QByteArray() << F::Found;
    QTest::newRow("a sync byte doubled before") << QByteArray("\x12\xAA", 2) << record << QByteArray("\xAA", 1)
                                             << F::Found;
    // A frame with a wrong sum is passed over: the right one behind it is taken; with none
    // behind it, the damaged frame is what came.
    QTest::newRow("wrong sum, then the right frame") << ack + sim::withWrongSum(record) << record << data << F::Found;
    QTest::newRow("wrong sum only") << ack << sim::withWrongSum(record) << data << F::WrongSum;
    // Nothing of the size asked for: a longer frame is not taken for it, nor the head of one.
    QTest::newRow("only a longer frame") << result << QByteArray() << QByteArray() << F::None;
    QTest::newRow("cut one byte short") << ack << record.chopped(1) << QByteArray() << F::None;
    QTest::newRow("only its header") << QByteArray() << record.left(6) << QByteArray() << F::None;
}

void TestTrevantCom::frameIsFoundInTheStream()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, after);
    QFETCH(TTrevantCOM::TFrame, found);
    Timings().ReplyWaitFastMs = 1000; // run out only where nothing is found
    SimDevice device;
    device.setPaced(false);
    SimFaults faults;
    faults.chunkSizes = {7, 13}; // the frame arrives over many reads
    device.setFaults(faults);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    device.sendRaw(before + frame + after);
    QByteArray buffer(58, char(0x5A));
    quint32 count = 0;
    QCOMPARE(com.ReadFrame(buffer.data(), 58, count), found);
    if (found == TTrevantCOM::TFrame::None) {
        // What arrived of a frame begun is reported, and left in the stream.
        QCOMPARE(int(count), int(frame.size()));
        QCOMPARE(buffer.left(frame.size()), frame);
        return;
    }
    if (found == TTrevantCOM::TFrame::WrongSum) {
        QCOMPARE(count, 58u);
        QCOMPARE(buffer, frame);
        return;
    }
    QCOMPARE(count, 58u);
    QCOMPARE(buffer, frame);
    // What followed the frame is the next message, byte for byte.
    if (!after.isEmpty()) {
        QByteArray next(after.size(), '\0');
        quint32 got = 0;
        QVERIFY(com.GetBuf(next.data(), quint32(next.size()), quint32(next.size()), got, true, true, true));
        QCOMPARE(next, after);
    }
}

// A device that sends bytes all the time, never a frame: the search ends when its time is up,
// not when the bytes stop.
void TestTrevantCom::noiseWithoutAFrameEndsTheSearchInTime()
{
    Timings().ReplyWaitFastMs = 600;
    SimDevice device;
    SimStream noise;
    for (int i = 0; i < 16; ++i)
        noise.units.append(sim::noise(29, quint32(900 + i)));
    noise.rateHz = 500;
    noise.count = 5000; // 10 s of bytes: far beyond the wait
    device.startStreaming(noise);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    QVERIFY(device.waitForUnread(1));
    QElapsedTimer clock;
    clock.start();
    char buffer[58];
    quint32 count = 0;
    QCOMPARE(com.ReadFrame(buffer, sizeof buffer, count), TTrevantCOM::TFrame::None);
    QVERIFY2(clock.elapsed() >= 600 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

// False starts (AA 55 and the length field of the size sought, then noise) followed by the real
// frame at every offset up to the frame's length and a few bytes more, and frames with a wrong
// sum followed by the right one, for every size the plug-ins read: the search finds exactly the
// frames an independent framer finds in the whole stream, and those are every real frame,
// however the stream is cut into reads.
void TestTrevantCom::everyFrameBehindFalseStartsIsFound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("chunking"); // seed of the reads' sizes
    // Acknowledgement, position result, data frame, start record, result, extended start
    // record, device information, parameter block, raw calibration data.
    const int sizes[] = {10, 38, 42, 58, 60, 136, 174, 2056, 352008};
    quint32 seed = 1;
    for (int size : sizes) {
        QTest::addRow("%d bytes", size) << size << seed++;
        if (size <= 60)
            QTest::addRow("%d bytes, other reads", size) << size << seed++;
    }
}

void TestTrevantCom::everyFrameBehindFalseStartsIsFound()
{
    QFETCH(int, size);
    QFETCH(quint32, chunking);
    // Offsets of the real frame's start behind a false start's 6 bytes: all of them for the
    // frames of a few hundred bytes; for the long ones, those about either end.
    QList<int> offsets;
    for (int k = 0; k <= size + 4; ++k)
        if (size <= 200 || (size <= 3000 && (k <= 8 || k >= size - 14 || k % 97 == 0))
            || k == 0 || k == size - 11 || k == size - 7 || k == size + 2)
            offsets.append(k);
    QByteArray header = sim::hex("AA 55 01 00") + QByteArray(2, '\0');
    header[4] = char((size - 2) & 0xFF);
    header[5] = char(((size - 2) >> 8) & 0xFF);
    // Each part: a false start or a damaged frame, then the real frame.
    QList<QByteArray> parts;
    QList<QByteArray> real;
    quint32 seed = 1000;
    for (int k : offsets) {
        real.append(frameOf(size, seed + 1));
        parts.append(header + sim::noise(k, seed) + real.last());
        seed += 2;
    }
    for (int k : {0, 1, 5}) {
        if (size > 3000 && k > 0)
            break;
        QByteArray damaged = frameOf(size, seed++);
        damaged[size / 2] = char(quint8(damaged[size / 2]) + 1);
        real.append(frameOf(size, seed + 1));
        parts.append(damaged + sim::noise(k, seed) + real.last());
        seed += 2;
    }
    QCOMPARE(referenceFrames(parts.join(), size), real);

    SimDevice device;
    device.setPaced(false);
    SimFaults faults;
    QRandomGenerator rng(chunking);
    for (int i = 0; i < 64; ++i)
        faults.chunkSizes.append(1 + int(rng.bounded(quint32(qMin(3 * size, 65536)))));
    faults.chunkGapMs = 1;
    device.setFaults(faults);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    com.SetWaitTime(20000);
    // One part ahead of the reads, so that reads take the end of one part with the next.
    device.sendRaw(parts.first());
    QByteArray buffer(size, '\0');
    for (qsizetype i = 0; i < real.size(); ++i) {
        if (i + 1 < parts.size())
            device.sendRaw(parts.at(i + 1));
        quint32 got = 0;
        QCOMPARE(com.ReadFrame(buffer.data(), quint32(size), got), TTrevantCOM::TFrame::Found);
        QVERIFY2(buffer == real.at(i), qPrintable(QStringLiteral("frame %1 of %2").arg(i + 1).arg(real.size())));
    }
}

// A search that may last as long as the frame keeps arriving: a frame sent slowly, in pieces
// with pauses, is read whole long after the reply wait; noise, or silence, ends the search once
// nothing has brought the frame nearer for the limit. With a pace, a frame begun must keep up
// with that fraction of the line's rate beyond the limit: the slow frame (640 bytes a second,
// an 18th of 115200 bit/s) is followed at a 20th and passed over at a 5th, and a header of the
// frame's size followed by noise at a 25th is passed over long before the noise would fill it
// (4.5 s); the device's other output (packages, sentences) keeps the search until the frame
// comes after it, and ends it once the whole frame could no longer come at the pace.
void TestTrevantCom::searchFollowsAFrameThatKeepsArriving_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("total"); // the reply wait bounds the whole search
    QTest::addColumn<int>("pace");
    QTest::addColumn<TTrevantCOM::TFrame>("found");
    QTest::addColumn<int>("atMostMs");
    const auto found = TTrevantCOM::TFrame::Found;
    const auto none = TTrevantCOM::TFrame::None;
    QTest::newRow("slow frame, the search follows it") << "slow" << false << 0 << found << 20000;
    QTest::newRow("slow frame, cut off by the reply wait") << "slow" << true << 0 << none << 20000;
    QTest::newRow("noise") << "noise" << false << 0 << none << 20000;
    QTest::newRow("silence") << "silent" << false << 0 << none << 20000;
    QTest::newRow("a wrong sum, then noise") << "wrong" << false << 0 << TTrevantCOM::TFrame::WrongSum << 20000;
    QTest::newRow("slow frame, paced at a 20th") << "slow" << false << 20 << found << 20000;
    QTest::newRow("slow frame, paced at a 5th") << "slow" << false << 5 << none << 3400;
    QTest::newRow("a header, then slow noise, paced") << "header" << false << 10 << none << 4000;
    QTest::newRow("packages, then the frame, paced") << "packages" << false << 20 << found << 20000;
    QTest::newRow("sentences, then the frame, paced") << "sentences" << false << 20 << found << 20000;
    QTest::newRow("packages without end, paced") << "endless" << false << 5 << none << 10000;
}

void TestTrevantCom::searchFollowsAFrameThatKeepsArriving()
{
    QFETCH(QString, device);
    QFETCH(bool, total);
    QFETCH(int, pace);
    QFETCH(TTrevantCOM::TFrame, found);
    QFETCH(int, atMostMs);
    constexpr int Size = 2056;
    constexpr quint32 StallMs = 1500;
    SimDevice sim;
    TTrevantCOM com(sim.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    com.SetWaitTime(StallMs);
    const QByteArray frame = frameOf(Size, 77);
    SimFaults faults;
    if (device == "slow" || device == "wrong") {
        // 64 bytes every 100 ms or so: about 3.5 s for the frame, beyond the reply wait.
        faults.chunkSizes = {64};
        faults.chunkGapMs = 95;
        sim.setFaults(faults);
        QByteArray bytes = frame;
        if (device == "wrong")
            bytes[Size - 1] = char(quint8(bytes[Size - 1]) ^ 0x40);
        sim.sendRaw(sim::noise(40, 3) + bytes);
    }
    if (device == "noise" || device == "wrong" || device == "header") {
        SimStream noise;
        for (int i = 0; i < 8; ++i)
            noise.units.append(sim::noise(23, quint32(500 + i)));
        noise.rateHz = device == "header" ? 20 : 100;
        if (device == "header")
            sim.sendRaw(frame.left(6));
        sim.startStreaming(noise);
    }
    if (device == "packages" || device == "sentences" || device == "endless") {
        // The device's other output for 2.5 s (beyond the limit), then the frame; or without end.
        SimStream other;
        for (int i = 0; i < 8; ++i) {
            if (device == "sentences")
                other.units.append(QByteArray("$PAPR,") + QByteArray::number(i * 37) + ",1.25,-0.5*3A\r\n");
            else
                other.units.append(sim::pack(1, 0x80, sim::noise(34, quint32(700 + i))));
        }
        other.rateHz = 100;
        other.count = device == "endless" ? -1 : 250;
        sim.startStreaming(other);
        if (device != "endless")
            sim.sendLater(frame, 2550);
    }
    QByteArray buffer(Size, '\0');
    quint32 got = 0;
    QElapsedTimer clock;
    clock.start();
    TFrameWait wait;
    wait.Total = total;
    wait.StallMs = StallMs;
    wait.Pace = quint32(pace);
    const TTrevantCOM::TFrame result = com.ReadFrame(buffer.data(), Size, got, wait);
    const qint64 took = clock.elapsed();
    QCOMPARE(result, found);
    if (found == TTrevantCOM::TFrame::Found) {
        QCOMPARE(buffer, frame);
        QVERIFY2(took > StallMs, qPrintable(QString::number(took)));
    } else if (found == TTrevantCOM::TFrame::WrongSum) {
        QCOMPARE(got, quint32(Size));
        QCOMPARE(buffer.left(Size - 1), frame.left(Size - 1));
    }
    // Ended by its limit, not by the bytes stopping: the noise goes on for far longer.
    if (found != TTrevantCOM::TFrame::Found)
        QVERIFY2(took >= StallMs && took < atMostMs, qPrintable(QString::number(took)));
    // Without end: until the frame could no longer come whole at a 5th of the line's rate
    // (892 ms beyond the limit; within a few milliseconds of rounding).
    if (device == "endless")
        QVERIFY2(took >= StallMs + 892 - 5, qPrintable(QString::number(took)));
}

// A frame that comes within the pace is read whole, however this thread is scheduled and
// whatever came before it: a pace judges what has arrived by the time it judges, also the bytes
// that came while this thread was held up (here by its own progress report, as a busy machine or
// a window holding the state holds it up), and a frame that has begun is followed at its own pace
// also when it began late in the time the device's other output is followed. Worked out by hand
// at 115200 bit/s (2056 bytes: 178 ms on the line), limit 1.5 s:
// - held up: 100 bytes, a pause of 1 s, the rest at the line's rate (done after 1.2 s; at a 5th
//   the frame may take 1.5 s + 5 x 178 ms); the thread is held up for 1 s as the rest begins to
//   come, past the limit of the bytes it had looked at (1.5 s + 5 x 8.7 ms);
// - other output first: packages for 4.5 s, then the frame at a 5th of the line's rate (0.9 s,
//   done 5.45 s after the search began); at a 20th the whole frame may take 1.5 s + 20 x 178 ms
//   = 5.06 s from the search's start, the frame begun at 4.55 s until 4.55 + 5.06 s.
void TestTrevantCom::frameThatComesInTimeIsRead_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("pace");
    QTest::newRow("held up as the frame goes on after a pause") << "pause" << 5;
    QTest::newRow("other output beyond its time, then a slow frame") << "other first" << 20;
}

void TestTrevantCom::frameThatComesInTimeIsRead()
{
    QFETCH(QString, device);
    QFETCH(int, pace);
    constexpr int Size = 2056;
    constexpr quint32 StallMs = 1500;
    SimDevice sim;
    TTrevantCOM com(sim.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    com.SetWaitTime(StallMs);
    const QByteArray frame = frameOf(Size, 91);
    std::function<void(quint32)> progress;
    bool heldUp = false;
    if (device == "pause") {
        SimFaults pause;
        pause.chunkSizes = {100, Size - 100};
        pause.chunkGapsMs = {1000, 2};
        sim.setFaults(pause);
        sim.sendRaw(frame);
        progress = [&](quint32 begun) {
            if (begun > 100 && !heldUp) {
                heldUp = true;
                QThread::msleep(1000);
            }
        };
    } else {
        SimStream other;
        for (int i = 0; i < 8; ++i)
            other.units.append(sim::pack(1, 0x80, sim::noise(34, quint32(900 + i))));
        other.rateHz = 100;
        other.count = 450;
        sim.startStreaming(other);
        // 64 bytes (5.6 ms on the line) every 28 ms.
        for (int i = 0; i * 64 < Size; ++i)
            sim.sendLater(frame.mid(i * 64, 64), 4550 + i * 28);
    }
    QByteArray buffer(Size, '\0');
    quint32 got = 0;
    TFrameWait wait;
    wait.Total = false;
    wait.StallMs = StallMs;
    wait.Pace = quint32(pace);
    QElapsedTimer clock;
    clock.start();
    const TTrevantCOM::TFrame result = com.ReadFrame(buffer.data(), Size, got, wait, progress);
    const qint64 took = clock.elapsed();
    QVERIFY2(result == TTrevantCOM::TFrame::Found,
             qPrintable(QStringLiteral("%1 after %2 ms, %3 bytes sent").arg(int(result)).arg(took).arg(sim.sentBytes())));
    QCOMPARE(buffer, frame);
    if (device == "pause")
        QVERIFY(heldUp);
}

// A frame's acknowledgement is the one that echoes its sum: acknowledgements of what was sent
// before (late, or sent twice) are passed over; one that echoes nothing sent says that the
// device took the frame wrongly, at once.
void TestTrevantCom::frameAcknowledgementIsMatchedToItsEcho_data()
{
    QTest::addColumn<QByteArray>("waiting");        // arrived before the frame was written
    QTest::addColumn<int>("readFirst");             // of it, read by a plain read before the frame
    QTest::addColumn<QList<QByteArray>>("before"); // what the device sends before the frame's answer
    QTest::addColumn<bool>("answered");             // then the frame's own acknowledgement
    QTest::addColumn<TTrevantCOM::TAck>("ack");
    const QByteArray stopAck = sim::ack(0xFE, 0x0105);
    const QByteArray earlierFrameAck = sim::ack(0x21, 0x0123);
    const QByteArray none;
    QTest::newRow("alone") << none << 0 << QList<QByteArray>{} << true << TTrevantCOM::TAck::Matched;
    QTest::newRow("behind the stop's acknowledgement")
        << none << 0 << QList<QByteArray>{stopAck} << true << TTrevantCOM::TAck::Matched;
    QTest::newRow("behind an earlier frame's, twice")
        << none << 0 << QList<QByteArray>{earlierFrameAck, earlierFrameAck} << true << TTrevantCOM::TAck::Matched;
    QTest::newRow("behind data frames")
        << none << 0 << QList<QByteArray>{sim::pack(1, 0x80, sim::noise(34, 9))} << true << TTrevantCOM::TAck::Matched;
    QTest::newRow("an echo of nothing sent")
        << none << 0 << QList<QByteArray>{sim::ack(0x21, 0x0999)} << true << TTrevantCOM::TAck::Foreign;
    QTest::newRow("only stale ones")
        << none << 0 << QList<QByteArray>{stopAck, earlierFrameAck} << false << TTrevantCOM::TAck::None;
    // An identical frame sent before echoes the same word: its acknowledgement, arriving late or
    // twice, is told from this frame's own only by having come before the frame was written.
    const QByteArray frame = frameOf(30, 6); // the frame sent below
    const QByteArray sameAck = sim::ack(0x21, quint16(quint8(frame[28]) | quint8(frame[29]) << 8));
    const QByteArray reply = sim::pack(1, 0x80, sim::noise(34, 4));
    QTest::newRow("an identical frame's acknowledgement waiting")
        << sameAck << 0 << QList<QByteArray>{} << false << TTrevantCOM::TAck::None;
    QTest::newRow("one waiting, then the answer")
        << sameAck << 0 << QList<QByteArray>{} << true << TTrevantCOM::TAck::Matched;
    QTest::newRow("one begun before the frame, ended after")
        << sameAck.left(4) << 0 << QList<QByteArray>{sameAck.mid(4)} << false << TTrevantCOM::TAck::None;
    QTest::newRow("one begun before, ended after, then the answer")
        << sameAck.left(7) << 0 << QList<QByteArray>{sameAck.mid(7)} << true << TTrevantCOM::TAck::Matched;
    QTest::newRow("one waiting behind a reply read before")
        << reply + sameAck << int(reply.size()) << QList<QByteArray>{} << false << TTrevantCOM::TAck::None;
    QTest::newRow("one waiting behind a reply read before, then the answer")
        << reply + sameAck << int(reply.size()) << QList<QByteArray>{} << true << TTrevantCOM::TAck::Matched;
}

void TestTrevantCom::frameAcknowledgementIsMatchedToItsEcho()
{
    QFETCH(QByteArray, waiting);
    QFETCH(int, readFirst);
    QFETCH(QList<QByteArray>, before);
    QFETCH(bool, answered);
    QFETCH(TTrevantCOM::TAck, ack);
    Timings().ReplyWaitFastMs = 1500;
    SimDevice device;
    device.setPaced(false);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    // Sent before on this port: the stop command, and an earlier frame whose sum is 0x0123.
    QVERIFY(com.SendCmd(0xFE, false));
    QByteArray earlier = frameOf(14, 5);
    earlier[12] = char(0x23);
    earlier[13] = char(0x01);
    QVERIFY(com.SendFrame(earlier));
    const QByteArray frame = frameOf(30, 6);
    const quint16 sum = quint16(quint8(frame[28]) | quint8(frame[29]) << 8);
    if (!waiting.isEmpty()) {
        device.sendRaw(waiting);
        QVERIFY(device.waitForUnread(int(waiting.size())));
        if (readFirst > 0) {
            QByteArray first(readFirst, '\0');
            quint32 got = 0;
            QVERIFY(com.GetBuf(first.data(), quint32(readFirst), quint32(readFirst), got, true, true, false));
            QCOMPARE(first, waiting.left(readFirst));
        }
    }
    QByteArray answer;
    for (const QByteArray& unit : before)
        answer += unit;
    if (answered)
        answer += sim::ack(0x21, sum);
    QVERIFY(com.SendFrame(frame));
    device.sendRaw(answer);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(com.ReadAcknowledgement(sum, true), ack);
    if (ack == TTrevantCOM::TAck::Foreign)
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
}

void TestTrevantCom::acknowledgementIsFoundAmongOthers_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("found");
    const QByteArray right = sim::ack(0x80, 0x87);
    QTest::newRow("behind data frames and a cut one")
        << sim::pack(1, 0x80, sim::noise(34, 1)).mid(17) + sim::pack(1, 0x80, sim::noise(34, 2)) + right << true;
    QTest::newRow("behind another acknowledgement") << sim::ack(0x80, 0x88) + right << true;
    QTest::newRow("only another acknowledgement") << sim::ack(0x80, 0x88) << false;
    QTest::newRow("right echo, wrong sum") << sim::withWrongSum(right) << false;
}

void TestTrevantCom::acknowledgementIsFoundAmongOthers()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, found);
    Timings().ReplyWaitFastMs = 1000;
    SimDevice device;
    device.setPaced(false);
    device.setReply(0x80, {stream});
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    QCOMPARE(com.SendCmdAcknowledged(0x80), found);
    QCOMPARE(device.receivedCommands(), QList<quint8>{0x80});
}

void TestTrevantCom::stopRequestEndsTheWaitWithinOneSlice_data()
{
    QTest::addColumn<bool>("overlapped");
    QTest::addColumn<bool>("canCheckTerminated");
    QTest::newRow("overlapped") << true << true;
    QTest::newRow("plain with a parent") << false << true;
    QTest::newRow("stop not looked at") << true << false;
}

void TestTrevantCom::stopRequestEndsTheWaitWithinOneSlice()
{
    QFETCH(bool, overlapped);
    QFETCH(bool, canCheckTerminated);
    SimDevice device;
    const quint32 waitTime = canCheckTerminated ? 30000 : 800;
    WaitingWorker worker(device.portName(), overlapped, canCheckTerminated, waitTime);
    worker.clock.start();
    worker.start();
    QVERIFY(QTest::qWaitFor([&] { return worker.waiting.load(); }, 30000));
    QVERIFY(worker.opened);
    QTest::qWait(100); // the wait is under way
    const qint64 askedAt = worker.clock.elapsed();
    worker.requestInterruption();
    QVERIFY(worker.wait(60000));
    QVERIFY(!worker.result);
    const qint64 after = worker.endedAtMs - askedAt;
    // One slice (50 ms) and whatever a loaded machine adds: far from the wait of 30 s.
    if (canCheckTerminated)
        QVERIFY2(after < 5000, qPrintable(QString::number(after)));
    else
        QVERIFY2(worker.endedAtMs >= qint64(waitTime), qPrintable(QString::number(worker.endedAtMs)));
}

void TestTrevantCom::clearComEmptiesTheInputAndIsBounded()
{
    SimDevice device;
    device.setPaced(false);
    TTrevantCOM com(device.portName(), 115200, false, nullptr);
    QVERIFY(com.Opened());
    device.sendRaw(sim::noise(500, 5));
    QVERIFY(device.waitForUnread(500));
    QVERIFY(com.ClearCom());
    QCOMPARE(device.unreadBytes(), 0);
    com.SetWaitTime(100);
    char buffer[4];
    quint32 count = 0;
    QVERIFY(!com.GetBuf(buffer, 4, 4, count, true, false, true));
    QCOMPARE(count, 0u);

    // A device that keeps sending: the purge gives up after the reply wait.
    device.setPaced(true);
    SimStream stream;
    stream.units = {sim::formatSample(0, 1)};
    stream.rateHz = 2000;
    device.startStreaming(stream);
    QVERIFY(QTest::qWaitFor([&] { return device.sentBytes() > 500 + 420; }, 30000));
    com.SetWaitTime(200);
    QElapsedTimer clock;
    clock.start();
    com.ClearCom();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestTrevantCom::vanishedDeviceEndsTheWait_data()
{
    QTest::addColumn<bool>("overlapped");
    QTest::newRow("plain") << false;
    QTest::newRow("overlapped") << true;
}

void TestTrevantCom::vanishedDeviceEndsTheWait()
{
    QFETCH(bool, overlapped);
    SimDevice device;
    TTrevantCOM com(device.portName(), 115200, overlapped, nullptr);
    QVERIFY(com.Opened());
    char buffer[10];
    quint32 count = 0;
    // A silent device is a time-out, not a lost line.
    com.SetWaitTime(100);
    QVERIFY(!com.GetBuf(buffer, sizeof buffer, sizeof buffer, count, true, false, true));
    QVERIFY(!com.LineLost());

    // Far beyond what a loaded machine needs to see the loss.
    com.SetWaitTime(30000);
    device.vanish();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!com.GetBuf(buffer, sizeof buffer, sizeof buffer, count, true, false, true));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(com.LineLost());

    // From then on nothing waits: every operation fails at once, far within one reply wait.
    clock.restart();
    QVERIFY(!com.SendCmd(0xFE, false));
    QVERIFY(!com.SendCmd(0x80, true));
    QVERIFY(!com.SendBuf("\x01\x02", 2));
    QVERIFY(!com.ClearCom());
    QVERIFY(!com.ClearStat());
    QVERIFY(!com.GetBuf(buffer, sizeof buffer, sizeof buffer, count, true, true, true));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(com.LineLost());
}

// A device that goes while a worker waits for its reply ends the wait at once, long before the
// reply wait, and the worker can tell the loss from a time-out.
void TestTrevantCom::vanishingDuringAWaitEndsIt_data()
{
    vanishedDeviceEndsTheWait_data(); // both port modes
}

void TestTrevantCom::vanishingDuringAWaitEndsIt()
{
    QFETCH(bool, overlapped);
    SimDevice device;
    std::atomic<bool> lost{false};
    std::atomic<bool> waiting{false};
    std::atomic<bool> result{true};
    QElapsedTimer clock;
    std::atomic<qint64> endedAtMs{0};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        TTrevantCOM com(device.portName(), 115200, overlapped, QThread::currentThread());
        com.SetWaitTime(60000);
        char buffer[16] = {};
        quint32 count = 0;
        waiting = true;
        result = com.GetBuf(buffer, sizeof buffer, sizeof buffer, count, true, false, true);
        endedAtMs = clock.elapsed();
        lost = com.LineLost();
    }));
    worker->start();
    QVERIFY(QTest::qWaitFor([&] { return waiting.load(); }, 30000));
    QTest::qWait(50); // inside the wait
    clock.start();
    device.vanish();
    QVERIFY(worker->wait(60000));
    QVERIFY(!result);
    QVERIFY(lost);
    QVERIFY2(endedAtMs < 10000, qPrintable(QString::number(endedAtMs.load())));
}

void TestTrevantCom::portNamesInNaturalOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("ttyS") << QStringList{"ttyS10", "ttyS2", "ttyS1"} << QStringList{"ttyS1", "ttyS2", "ttyS10"};
    QTest::newRow("two ports") << QStringList{"COM10", "COM3"} << QStringList{"COM3", "COM10"};
    QTest::newRow("kinds, then numbers") << QStringList{"ttyUSB10", "ttyACM0", "ttyUSB9", "ttyS0"}
                                        << QStringList{"ttyACM0", "ttyS0", "ttyUSB9", "ttyUSB10"};
    QTest::newRow("leading zeros") << QStringList{"port010", "port9", "port10"}
                                   << QStringList{"port9", "port10", "port010"};
    QTest::newRow("long names kept whole")
        << QStringList{"/dev/serial/by-id/usb-Morvane_Trevant_Interface_0000123456789-if00-port0", "ttyS0"}
        << QStringList{"/dev/serial/by-id/usb-Morvane_Trevant_Interface_0000123456789-if00-port0", "ttyS0"};
}

void TestTrevantCom::portNamesInNaturalOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    std::stable_sort(names.begin(), names.end(), PortNameLess);
    QCOMPARE(names, sorted);
}

void TestTrevantCom::handedPortNameJoinsTheList()
{
    SimDevice device;
    const QStringList plain = TTrevantCOM::GetSystemCOMList();
    QVERIFY(!plain.contains(device.portName()));
    QVERIFY(std::is_sorted(plain.begin(), plain.end(), PortNameLess));

    const QStringList withPty = TTrevantCOM::GetSystemCOMList(device.portName());
    QCOMPARE(withPty.count(device.portName()), 1);
    QCOMPARE(withPty.size(), plain.size() + 1);
    QVERIFY(std::is_sorted(withPty.begin(), withPty.end(), PortNameLess));

    QCOMPARE(TTrevantCOM::GetSystemCOMList(QString::fromLatin1(MissingPort)), plain);
    QCOMPARE(TTrevantCOM::GetSystemCOMList(QStringLiteral("/tmp")), plain); // not a device
    if (!plain.isEmpty())
        QCOMPARE(TTrevantCOM::GetSystemCOMList(plain.first()), plain);
}

QTEST_GUILESS_MAIN(TestTrevantCom)
#include "tst_trevantcom.moc"
