// An exchange the program has reported failed never reaches the device afterwards. A device that
// stops reading holds the line; the program fails the exchange, its caller gives it up or the
// window closes; then the device reads again. The truth is the device's own: its parameter memory,
// its block, its counts of copies and clearings, and the commands it framed.

#include "runtestbench.h"

#include "kernel/link/protocol.h"
#include "support/threadsanitizer.h"

using namespace runtest;

namespace {

const OpCase& opCase(const char* name)
{
    for (const OpCase& c : opCases()) {
        if (qstrcmp(c.name, name) == 0)
            return c;
    }
    qFatal("no operation %s", name);
}

// What the device holds, as it keeps it: memory, block and its counts of the one-shot writes.
QByteArray deviceState(const SimDevice& dev)
{
    return dev.paramMemory() + dev.paramBlock()
        + QByteArray::number(dev.magCopies()) + '/' + QByteArray::number(dev.clbCopies()) + '/'
        + QByteArray::number(dev.magClears());
}

// Parameters to load that differ from the device's memory in every field that counts.
TVEMParamPayload loadParams(const char* idn)
{
    QByteArray m = cleanMemory(50);
    for (int i = 100; i < 400; ++i)
        m[i] = char(i * 7);
    m.replace(2040, 8, QByteArray(idn, 8));
    TVEMParamPayload p;
    std::memcpy(&p, m.constData(), sizeof p);
    return p;
}

constexpr int FillerSize = 4096;

} // namespace

class TestFailedExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<P_Data>("P_Data");
        qRegisterMetaType<P_Begset>("P_Begset");
    }
    void failedExchangeNeverReachesTheDeviceLater_data();
    void failedExchangeNeverReachesTheDeviceLater();
    void memoryWriteWithThePortWhenItFailedIsToldUnknown();
    void goodLoadKeepsItsPackagesAndTellsNothingMore();
    void failedExchangeStillStopsTheStream();
};

// path: "time-out" (the line took nothing within the command's time and five seconds more),
// "taken over" (another operation started while it waited), "closed" (the window closes, the
// worker held up before it writes: what is queued is flushed on closing).
void TestFailedExchange::failedExchangeNeverReachesTheDeviceLater_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("fillers"); // 4096-byte packages queued before it, into the deaf device
    QTest::newRow("parameter load, time-out") << "parameter load" << "time-out" << 64;
    QTest::newRow("parameter load, time-out, short backlog") << "parameter load" << "time-out" << 16;
    QTest::newRow("parameter load, taken over") << "parameter load" << "taken over" << 64;
    QTest::newRow("parameter load, window closed") << "parameter load" << "closed" << 0;
    QTest::newRow("block load, time-out") << "block load" << "time-out" << 64;
    QTest::newRow("copy magnetic, time-out") << "copy magnetic" << "time-out" << 64;
    QTest::newRow("clear magnetic calibration, taken over") << "clear magnetic calibration" << "taken over" << 64;
    QTest::newRow("device information, time-out") << "device information" << "time-out" << 64;
    QTest::newRow("built-in test, window closed") << "built-in test" << "closed" << 0;
}

void TestFailedExchange::failedExchangeNeverReachesTheDeviceLater()
{
    QFETCH(QString, op);
    QFETCH(QString, path);
    QFETCH(int, fillers);
    RunBench b;
    const OpCase& c = opCase(qPrintable(op));
    b.k.workingParam()->image.Params = loadParams("FAILED01");
    const QByteArray before = deviceState(b.dev);
    if (path == "closed") {
        // The worker is held up as it writes the stop: the exchange's own packages wait behind it.
        b.k.serial()->delayNextWrite(3000 * threadsanitizer::SlowerBy);
    } else {
        b.dev.setDeaf(true);
        const QByteArray filler(FillerSize, '\x33');
        for (int i = 0; i < fillers; ++i)
            b.k.serial()->sendData(filler);
    }
    const quint64 queuedBefore = b.k.serial()->lastQueued();
    QSignalSpy spy(&b.k, c.completion);
    c.start(b.k);
    // The stop and the exchange's command queued.
    QTRY_VERIFY_WITH_TIMEOUT(b.k.serial()->lastQueued() >= queuedBefore + 2, 20000);
    if (path == "time-out") {
        QVERIFY(spy.wait(60000));
        QVERIFY(!spy.at(0).at(0).toBool());
    } else if (path == "taken over") {
        b.k.runFirmware();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!spy.at(0).at(0).toBool());
    } else {
        b.k.closePort();
        QVERIFY(b.k.serial()->wait(30000));
        QCOMPARE(spy.count(), 0);
        QVERIFY(b.k.openPort());
    }
    qInfo().noquote() << QTest::currentDataTag() << "still queued when it failed" << b.k.serial()->queuedCount();
    b.dev.setDeaf(false);
    // A good exchange after it, queued behind whatever still waits: its answer comes once the
    // device has read everything written before it.
    QSignalSpy info(&b.k, &PKernel::completeRunDevInfo);
    b.k.runDevInfo();
    QVERIFY(info.wait(120000));
    QVERIFY(info.last().at(0).toBool());
    // And one more of another kind: its answer cannot be an earlier one's, so the device has read
    // everything before it (a stale answer may have ended the one above early).
    QSignalSpy firmware(&b.k, &PKernel::completeRunFirmware);
    b.k.runFirmware();
    QVERIFY(firmware.wait(60000));
    QVERIFY(firmware.last().at(0).toBool());
    const int goodOnes = c.command == 0x12 ? 1 : 0; // the good exchange's own
    QCOMPARE(int(b.dev.receivedCommands().count(c.command)), goodOnes);
    QCOMPARE(deviceState(b.dev), before);
    QVERIFY(!b.k.deviceMemoryUnknown());
    // A good load after it is written whole.
    const TVEMParamPayload good = loadParams("GOODLOAD");
    QSignalSpy load(&b.k, &PKernel::completeParamLoad);
    b.k.paramLoad(good);
    QVERIFY(load.wait(30000));
    QVERIFY(load.at(0).at(0).toBool());
    QCOMPARE(b.dev.paramMemory(), QByteArray(reinterpret_cast<const char*>(&good), sizeof good));
}

// A device that stops reading after the load was handed to the port: it cannot be taken back and
// reaches the device when it reads again. The program says the memory is unknown; a whole read
// makes it known again.
void TestFailedExchange::memoryWriteWithThePortWhenItFailedIsToldUnknown()
{
    RunBench b;
    const TVEMParamPayload params = loadParams("LOST0001");
    b.dev.setDeaf(true);
    QSignalSpy spy(&b.k, &PKernel::completeParamLoad);
    b.k.paramLoad(params);
    QVERIFY(spy.wait(60000));
    QVERIFY(!spy.at(0).at(0).toBool());
    QVERIFY(b.k.deviceMemoryUnknown());
    const QString text = b.k.failureText(QStringLiteral("Cannot load parameters!"));
    QVERIFY2(text.contains(QStringLiteral("The device's parameters are unknown now: please read them again.")),
             qPrintable(text));
    b.dev.setDeaf(false);
    QSignalSpy read(&b.k, &PKernel::completeParamRead);
    b.k.paramRead();
    QVERIFY(read.wait(30000));
    QVERIFY(read.at(0).at(0).toBool());
    QVERIFY(!b.k.deviceMemoryUnknown());
    qInfo() << "the load reached the device when it read again:"
            << (b.dev.paramMemory() == QByteArray(reinterpret_cast<const char*>(&params), sizeof params));
}

// The good case beside it: the stop, the command and its package reach the device in order, the
// memory is the one loaded, nothing more is told.
void TestFailedExchange::goodLoadKeepsItsPackagesAndTellsNothingMore()
{
    RunBench b;
    const TVEMParamPayload params = loadParams("GOOD0001");
    QSignalSpy spy(&b.k, &PKernel::completeParamLoad);
    b.k.paramLoad(params);
    QVERIFY(spy.wait(30000));
    QVERIFY(spy.at(0).at(0).toBool());
    QCOMPARE(b.dev.paramMemory(), QByteArray(reinterpret_cast<const char*>(&params), sizeof params));
    QCOMPARE(b.dev.receivedCommands(), (QList<quint8>{0xFE, 0x0E}));
    QVERIFY(!b.k.deviceMemoryUnknown());
    QCOMPARE(b.k.failureText(QStringLiteral("x")), QStringLiteral("x"));
}

// The stop an operation sends first is not taken back with it: the program has ended the run on
// its side when it queued the stop, so a device that streams must hear it whenever it reads again,
// or it keeps streaming into a program that thinks it stopped.
void TestFailedExchange::failedExchangeStillStopsTheStream()
{
    RunBench b;
    SimStream s;
    for (int i = 0; i < 10; ++i)
        s.units.append(sim::formatSample(0, i));
    s.rateHz = 50;
    b.dev.startStreaming(s);
    QVERIFY(b.dev.isStreaming());
    b.dev.setDeaf(true);
    const QByteArray filler(FillerSize, '\x33');
    for (int i = 0; i < 16; ++i)
        b.k.serial()->sendData(filler);
    QSignalSpy spy(&b.k, &PKernel::completeParamRead);
    b.k.paramRead();
    QVERIFY(spy.wait(60000));
    QVERIFY(!spy.at(0).at(0).toBool());
    qInfo() << "still queued when it failed" << b.k.serial()->queuedCount();
    b.dev.setDeaf(false);
    // Everything queued before it reaches the device first: 64 KiB at 115,200 bit/s.
    QTRY_VERIFY_WITH_TIMEOUT(b.dev.receivedCommands().contains(quint8(0xFE)), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!b.dev.isStreaming(), 20000);
    // The read itself never went out.
    QCOMPARE(int(b.dev.receivedCommands().count(quint8(0x0B))), 0);
}

QTEST_GUILESS_MAIN(TestFailedExchange)
#include "tst_core_failedexchange.moc"
