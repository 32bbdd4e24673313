// Packages taken back from the serial worker's queue: those still queued never go out, the rest
// keep their order; what the worker has already written is counted as with the port. A device that
// stops reading holds the line meanwhile; the truth is what it frames when it reads again.

#include "kernel/link/protocol.h"
#include "kernel/link/pserial.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The simulated device and the worker, its line open at 115,200 bit/s, 8N1.
struct Line
{
    SimDevice device;
    P_SerialSettings settings;
    PSerial serial;

    bool open()
    {
        settings.baudRate = 115200;
        settings.dataBits = 8;
        settings.parity = 0;
        settings.stopBits = 1;
        settings.flowControl = 0;
        serial.setSettings(&settings);
        return serial.open(device.portName());
    }
};

} // namespace

class TestLinkWithdraw : public QObject
{
    Q_OBJECT

private slots:
    void queuedPackagesTakenBackNeverGoOut();
    void writtenPackageCountsAsWithThePort();
    void lineThatTakesNothingKeepsTheRestQueued();
};

void TestLinkWithdraw::queuedPackagesTakenBackNeverGoOut()
{
    Line line;
    QVERIFY(line.open());
    SimDevice& device = line.device;
    PSerial& serial = line.serial;
    device.setDeaf(true);
    const QByteArray filler(4096, '\x33');
    for (int i = 0; i < 16; ++i)
        serial.sendData(filler);
    const quint64 first = serial.queueCommand(CmdDevInfo);
    const quint64 dropped = serial.queueCommand(CmdFirmware);
    const quint64 data = serial.queueData(sim::devicePackage(0, sim::noise(PProtocol::ParamMemorySize, 3)));
    const quint64 last = serial.queueCommand(CmdReadParams);
    QVERIFY(first > 0 && dropped == first + 1 && data == first + 2 && last == first + 3);
    const PSerial::Withdrawn w = serial.withdraw({dropped, data, 0});
    QCOMPARE(w.dropped, 2);
    QCOMPARE(w.handed, 0);
    device.setDeaf(false);
    QVERIFY(device.waitForCommands(2, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(serial.queuedCount() == 0 && serial.leftLineAtMs(last) >= 0, 30000);
    QCOMPARE(device.receivedCommands(), (QList<quint8>{CmdDevInfo, CmdReadParams}));
    // Taken back twice: nothing more happens.
    const PSerial::Withdrawn again = serial.withdraw({dropped, data});
    QCOMPARE(again.dropped, 0);
}

void TestLinkWithdraw::writtenPackageCountsAsWithThePort()
{
    Line line;
    QVERIFY(line.open());
    SimDevice& device = line.device;
    PSerial& serial = line.serial;
    const quint64 n = serial.queueCommand(CmdDevInfo);
    QVERIFY(device.waitForCommands(1));
    const PSerial::Withdrawn w = serial.withdraw({n});
    QCOMPARE(w.dropped, 0);
    QCOMPARE(w.handed, 1);
    QCOMPARE(device.receivedCommands(), QList<quint8>{CmdDevInfo});
}

// A device that stops reading: the worker hands the port one package and keeps the rest queued
// until the port has passed it on, however long that takes; once the device reads, all go out in
// order.
void TestLinkWithdraw::lineThatTakesNothingKeepsTheRestQueued()
{
    Line line;
    QVERIFY(line.open());
    SimDevice& device = line.device;
    PSerial& serial = line.serial;
    device.setDeaf(true);
    const QByteArray filler(4096, '\x33');
    constexpr int Fillers = 24;
    for (int i = 0; i < Fillers; ++i)
        serial.sendData(filler);
    const quint64 command = serial.queueCommand(CmdFirmware);
    // Its own time and more: the worker has had many cycles to take packages.
    QSignalSpy never(&device, &QObject::destroyed);
    never.wait(3000);
    qInfo() << "packages taken by a line that takes nothing:" << Fillers + 1 - serial.queuedCount();
    QVERIFY(serial.queuedCount() >= Fillers - 8);
    QCOMPARE(serial.withdraw({command}).dropped, 1);
    device.setDeaf(false);
    QTRY_VERIFY_WITH_TIMEOUT(serial.queuedCount() == 0, 60000);
    const quint64 after = serial.queueCommand(CmdDevInfo);
    QVERIFY(device.waitForCommands(1, 60000));
    QVERIFY(serial.leftLineAtMs(after) >= 0);
    QCOMPARE(device.receivedCommands(), QList<quint8>{CmdDevInfo});
}

QTEST_GUILESS_MAIN(TestLinkWithdraw)
#include "tst_link_withdraw.moc"
