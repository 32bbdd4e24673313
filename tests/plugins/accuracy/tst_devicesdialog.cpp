// The device dialog against simulated devices: the scan's names and images, what blocks OK,
// the failure each box names, the scan's wait shown and left, and the lines sent to the
// Helmholtz-coil controller.

#include "accuracyfixture.h"
#include "plugins/accuracy/devicesdialog.h"
#include "tests/support/simcoilcontroller.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

using accuracy::TFDeviceProperties;

namespace {

// Looks the widget up by object name among all descendants. A wrong name or type ends the whole
// test program through qFatal, so callers use the result without a null check.
template<typename T>
T* child(QWidget* w, const QString& name)
{
    T* c = w->findChild<T*>(name);
    if (!c)
        qFatal("no child %s", qPrintable(name));
    return c;
}

// Two-digit row suffix as the dialog's widgets carry it: row(1) gives "01", row(12) gives "12".
QString row(int k)
{
    return QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
}

// Simulated devices on the rows of one dialog, in order.
struct Bench
{
    // Members are destroyed in reverse order, so the dialog goes first, while the port list, the
    // boxes and the simulated devices still exist.
    std::vector<std::unique_ptr<SimDevice>> devs;
    fixture::Boxes boxes;
    std::unique_ptr<fixture::Ports> ports;
    std::unique_ptr<TFDeviceProperties> dialog;

    // The extra ports take the first rows and the devices the rows after them. With no extra port
    // devs[0] sits on VEMCOM01; with one it sits on VEMCOM02.
    explicit Bench(const QList<fixture::Memory>& memories, const QStringList& extraPorts = {})
    {
        QStringList names;
        for (const fixture::Memory& m : memories) {
            devs.push_back(std::make_unique<SimDevice>());
            devs.back()->setParamMemory(fixture::paramMemory(m));
            names.append(devs.back()->portName());
        }
        ports = std::make_unique<fixture::Ports>(extraPorts + names);
        dialog = std::make_unique<TFDeviceProperties>();
        // The number of devices counts the extra ports too, so the last device's row is within the
        // range that gets scanned.
        child<QSpinBox>(dialog.get(), "DeviceNum")->setValue(int(memories.size() + extraPorts.size()));
        for (int k = 0; k < int(names.size()); ++k)
            child<QComboBox>(dialog.get(), "VEMCOM" + row(k + 1 + int(extraPorts.size())))
                ->setCurrentText(names.at(k));
        dialog->show();
    }
    // Rows count from 1 while devs and the dialog's arrays count from 0, so name(1) belongs to
    // devs[0].
    QString name(int k) { return child<QLineEdit>(dialog.get(), "VEMName" + row(k))->text(); }
    QPushButton* ok() { return child<QPushButton>(dialog.get(), "VEMOK"); }
    // click() calls the connected slot directly, so a test can check the outcome on its next line.
    // A disabled button would ignore it.
    void scan() { child<QPushButton>(dialog.get(), "VEMScan")->click(); }
};

// Sets only the two fields a row's name can come from; the rest of the memory keeps the fixture's
// defaults.
fixture::Memory named(const QByteArray& idn, const QByteArray& deviceName)
{
    fixture::Memory m;
    m.idn = idn;
    m.deviceName = deviceName;
    return m;
}

} // namespace

// Each test puts simulated devices or a simulated coil controller behind real serial port names,
// drives the dialog through its widgets or its public members, and then compares what the dialog
// shows and stores with what the other end was set up to send or has received. Message boxes are
// gathered as texts, so an empty list means that no failure was reported.
class TestDevicesDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init() { fixture::shortWaits(); }
    // The timings are one shared object that tests here write to, so a default-built value is put
    // back after the last test.
    void cleanupTestCase() { devicelib::Timings() = devicelib::TTimings{}; }

    void scanNamesEveryDeviceAndKeepsItsImage()
    {
        // One case for each step of the naming rule: the IDN wins when both are set (ALPHA, not
        // DEVA), the device name stands in for an empty IDN, and with both empty the name is
        // empty.
        Bench b({named("ALPHA", "DEVA"), named("", "BETA"), named("", "")});
        // 49 bytes in all, longer than the 40 compared below, so "TAIL" lies beyond the checked
        // part.
        b.devs[0]->setFirmwareText(QByteArray(45, 'F') + "TAIL");
        b.devs[1]->setFirmwareText("v2.0");
        b.devs[2]->setFirmwareText("v3.0");
        QVERIFY(!b.ok()->isEnabled());
        b.scan();
        QCOMPARE(b.name(1), QStringLiteral("ALPHA"));
        QCOMPARE(b.name(2), QStringLiteral("BETA"));
        QCOMPARE(b.name(3), QString()); // both empty: an empty name, which does not block OK
        QVERIFY(b.ok()->isEnabled());
        QVERIFY(b.boxes.texts.isEmpty());

        const TFDeviceProperties& d = *b.dialog;
        QCOMPARE(QByteArray(d.PrmData[0].FirmVer, 40), QByteArray(40, 'F'));
        // Five bytes are compared so that the zero after the four characters of a short version is
        // checked as well.
        QCOMPARE(QByteArray(d.PrmData[1].FirmVer, 5), QByteArray("v2.0\0", 5));
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(int(d.PrmData[std::size_t(k)].OutputDataFormat), 0);
            QCOMPARE(int(d.PrmData[std::size_t(k)].Params.Period), 100);
            // The device on row k + 1 is stored at index k, in step with its image in PrmData.
            QCOMPARE(d.mas_ComPort_all[std::size_t(k)].Port, b.devs[std::size_t(k)]->portName());
            QCOMPARE(d.mas_ComPort_all[std::size_t(k)].Rate, 115200);
        }
        QCOMPARE(QByteArray(d.PrmData[0].Params.IDN, 5), QByteArray("ALPHA"));
    }

    void idnNoNameKeepsOkDisabled()
    {
        // The second device really answers with the text that marks a row not read. Its IDN is not
        // empty, so the device name "X" is not used, and the row blocks OK although the scan
        // reports no failure.
        Bench b({named("UNIT1", ""), named("No Name", "X")});
        b.scan();
        QCOMPARE(b.name(1), QStringLiteral("UNIT1"));
        QCOMPARE(b.name(2), QStringLiteral("No Name"));
        QVERIFY(!b.ok()->isEnabled());
        QVERIFY(b.boxes.texts.isEmpty());
    }

    void okCutsTrailingBlanksOnly()
    {
        Bench b({named("UNIT1", ""), named("UNIT2", "")});
        b.scan();
        QVERIFY(b.ok()->isEnabled());
        child<QLineEdit>(b.dialog.get(), "VEMName01")->setText("  left and right  ");
        // Only spaces at the end are cut: the last space goes, and the tab before it stays and
        // ends the cutting.
        child<QLineEdit>(b.dialog.get(), "VEMName02")->setText("tab\t ");
        b.ok()->click();
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(b.name(1), QStringLiteral("  left and right"));
        QCOMPARE(b.name(2), QStringLiteral("tab\t"));
    }

    void changingTheNumberOfDevicesDisablesOk()
    {
        Bench b({named("UNIT1", "")});
        b.scan();
        QVERIFY(b.ok()->isEnabled());
        // The row added by going from 1 to 2 has not been scanned, so the earlier successful scan
        // no longer suffices for OK.
        child<QSpinBox>(b.dialog.get(), "DeviceNum")->setValue(2);
        QVERIFY(!b.ok()->isEnabled());
        QVERIFY(child<QLineEdit>(b.dialog.get(), "VEMName02")->isVisible());
        QVERIFY(!child<QLineEdit>(b.dialog.get(), "VEMName03")->isVisible());
    }

    // The box names what failed; the scan stops there and the rows from it keep "No Name".
    void failureIsNamedAndStopsTheScan_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("port does not open") << "port" << "Cannot open COM-port!";
        QTest::newRow("no complete reply") << "silent" << "Cannot read from COM-port!";
        QTest::newRow("wrong sum") << "sum" << "The parameters are transferred with a mistake!!!";
        // The line lost in the middle of a reply: said as such, with what was not read.
        QTest::newRow("line lost in the device information")
            << "lost 12" << "Connection to the device was lost! The device information was not read.";
        QTest::newRow("line lost in the parameters")
            << "lost 0B" << "Connection to the device was lost! The device parameters were not read.";
        QTest::newRow("line lost in the firmware version")
            << "lost 1F" << "Connection to the device was lost! The firmware version was not read.";
    }
    // The fault always sits on the middle device: row 1 shows that names read before the failure
    // are kept, and row 3 that nothing after it is touched.
    void failureIsNamedAndStopsTheScan()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        fixture::Memory m = named("GOOD", "");
        Bench b({m, m, m});
        if (fault == "port") {
            // A combo box that is not editable ignores setCurrentText for a text missing from its
            // list, so the port is added first.
            child<QComboBox>(b.dialog.get(), "VEMCOM02")->addItem("/dev/nonexistent");
            child<QComboBox>(b.dialog.get(), "VEMCOM02")->setCurrentText("/dev/nonexistent");
        } else if (fault == "silent") {
            b.devs[1]->setSilent(true);
        } else if (fault.startsWith("lost")) {
            // The reply cut half-way, then the device gone (the replies before it whole).
            const quint8 command = quint8(fault.mid(5).toInt(nullptr, 16));
            // The hexadecimal digits after "lost " choose the reply: "lost 0B" gives 0x0B, a
            // package built from the same parameter memory the device holds.
            const QByteArray reply = command == 0x12   ? sim::devicePackage(0x12, sim::noise(166, 5))
                                     : command == 0x0B ? sim::devicePackage(0x0B, fixture::paramMemory(m))
                                                       : sim::devicePackage(0x1F, QByteArray(50, 'V'));
            b.devs[1]->setReply(command, {reply.left(reply.size() / 2)});
            SimFaults f;
            // The count is the place of the cut reply in the scan's order 0x12, 0x0B, 0x1F. For
            // 0x0B it is 2: the first reply arrives whole and the device vanishes after the
            // second.
            f.vanishAfterUnits = command == 0x12 ? 1 : command == 0x0B ? 2 : 3;
            b.devs[1]->setFaults(f);
        } else {
            SimFaults f;
            f.wrongSums = -1;
            b.devs[1]->setFaults(f);
        }
        b.scan();
        // Comparing the whole list also proves that one failure brings up one box and no more.
        QCOMPARE(b.boxes.texts, QStringList{text});
        QCOMPARE(b.name(1), QStringLiteral("GOOD"));
        QCOMPARE(b.name(2), QStringLiteral("No Name"));
        QCOMPARE(b.name(3), QStringLiteral("No Name"));
        QVERIFY(!b.ok()->isEnabled());
        QVERIFY(child<QPushButton>(b.dialog.get(), "VEMScan")->isEnabled());
        // The third device was never asked.
        QVERIFY(b.devs[2]->receivedCommands().isEmpty());
    }

    // A scan waits for each device in turn: the dialog says which port it reads, what it asks
    // for and the attempt it has reached, the scan button reads Stop meanwhile, and Stop leaves
    // the scan at once with no box (the rows not read keep "No Name"); the dialog stays
    // responsive. A scan after it reads every device. Closing the dialog leaves a scan too.
    void scanShowsItsWaitAndStopLeavesIt_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("Stop") << false;
        QTest::newRow("the dialog closed") << true;
    }
    void scanShowsItsWaitAndStopLeavesIt()
    {
        QFETCH(bool, close);
        // A long wait and many attempts keep the scan of the silent device going well past its
        // second attempt, so the timer below can catch the label and leave while the scan is still
        // running.
        devicelib::Timings().ReplyWaitFastMs = 1000;
        devicelib::Timings().Attempts = 10;
        fixture::Memory m = named("GOOD", "");
        Bench b({m, m});
        b.devs[1]->setSilent(true);
        QPushButton* scan = child<QPushButton>(b.dialog.get(), "VEMScan");
        QLabel* wait = child<QLabel>(b.dialog.get(), "lbWait");
        QStringList shown;
        QElapsedTimer clock;
        qint64 leftAt = -1;
        QTimer look;
        // Runs from the event loop while b.scan() is still on the stack; it can only fire because
        // the scan keeps handling events. The captured locals outlive it, as the timer is stopped
        // before they are read.
        connect(&look, &QTimer::timeout, &look, [&] {
            // A text is recorded only when it differs from the last one, so ticks every 20 ms
            // don't fill the list with repeats.
            if (wait->isVisible() && (shown.isEmpty() || shown.last() != wait->text()))
                shown << wait->text();
            // leftAt doubles as a flag: once it is set, later ticks only record texts and don't
            // click again, which could start a new scan.
            if (leftAt < 0 && wait->text().contains("(attempt 2 of 10)")) {
                QVERIFY(scan->isEnabled());
                QCOMPARE(scan->text(), QStringLiteral("Stop"));
                // Taken before the click or the reject, so the time checked later covers
                // everything the scan needs to end.
                leftAt = clock.elapsed();
                if (close)
                    b.dialog->reject();
                else
                    scan->click();
            }
        });
        look.start(20);
        clock.start();
        b.scan(); // returns once the scan has ended
        look.stop();
        // Still -1 if the second attempt was never shown; the message then lists the texts that
        // were seen.
        QVERIFY2(leftAt >= 0, qPrintable(shown.join(" | ")));
        QVERIFY2(clock.elapsed() - leftAt < 1500, qPrintable(QString::number(clock.elapsed() - leftAt)));
        const QString port = b.devs[1]->portName();
        QVERIFY2(shown.contains(port + ": Reading device information (attempt 2 of 10). Please wait!"),
                 qPrintable(shown.join(" | ")));
        QVERIFY(b.boxes.texts.isEmpty());
        QVERIFY(!wait->isVisible());
        QCOMPARE(scan->text(), QStringLiteral("Scan"));
        QVERIFY(scan->isEnabled());
        QCOMPARE(b.name(1), QStringLiteral("GOOD"));
        QCOMPARE(b.name(2), QStringLiteral("No Name"));
        QVERIFY(!b.ok()->isEnabled());
        QCOMPARE(b.dialog->isVisible(), !close);
        // The same dialog scans again with the device now answering, which shows that leaving a
        // scan doesn't carry over into the next one.
        b.devs[1]->setSilent(false);
        // Needed for the row that closed the dialog; in the Stop row it is visible already.
        b.dialog->show();
        b.scan();
        QCOMPARE(b.name(2), QStringLiteral("GOOD"));
        QVERIFY(b.ok()->isEnabled());
        QVERIFY(b.boxes.texts.isEmpty());
    }

    void coilControllerGetsTheLineByteForByte_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("X") << "X17321" << QByteArray("X17321\r");
        QTest::newRow("negative Y") << "Y-10000" << QByteArray("Y-10000\r");
        // An empty value still sends the carriage return, so one byte is expected.
        QTest::newRow("empty") << "" << QByteArray("\r");
    }
    void coilControllerGetsTheLineByteForByte()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, line);
        fixture::Boxes boxes;
        fixture::Ports ports({});
        SimCoilController coils;
        TFDeviceProperties dialog;
        QSerialPort port(coils.portName());
        port.setBaudRate(38400);
        QVERIFY(port.open(QIODevice::ReadWrite));
        // The test opens and owns the port; the dialog only writes to it and must leave it open on
        // success.
        QVERIFY(dialog.SendHelmholtsCoils(&port, value));
        // Bytes arrive asynchronously, so the test waits for the full length, 7 for "X17321" with
        // its carriage return, before comparing.
        QVERIFY(coils.waitForBytes(int(line.size())));
        QCOMPARE(coils.received(), line);
        QVERIFY(port.isOpen());
        QVERIFY(boxes.texts.isEmpty());
    }

    void failedCoilWriteClosesThePort()
    {
        fixture::Boxes boxes;
        fixture::Ports ports({});
        TFDeviceProperties dialog;
        // Held by pointer so that it can be destroyed in mid-test: the port opens while the
        // controller exists, and the write then fails.
        auto coils = std::make_unique<SimCoilController>();
        QSerialPort port(coils->portName());
        QVERIFY(port.open(QIODevice::ReadWrite));
        coils.reset(); // the controller is unplugged
        QVERIFY(!dialog.SendHelmholtsCoils(&port, "Z46000"));
        QVERIFY(!port.isOpen());
        QCOMPARE(boxes.texts, QStringList{"Cannot write to COM-port!"});
    }

    void coilControlsOnlyForProgramType117_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("117") << 117 << true;
        QTest::newRow("222") << 222 << false;
    }
    void coilControlsOnlyForProgramType117()
    {
        QFETCH(int, type);
        QFETCH(bool, shown);
        fixture::Ports ports({"ttyS0", "ttyS1"});
        TFDeviceProperties dialog;
        // Set before show(), and the dialog has to be shown, because isVisible() is false for
        // every child of a hidden window and the checks below would mean nothing.
        dialog.ProgramType = type;
        dialog.show();
        QCOMPARE(dialog.cbHCC->isVisible(), shown);
        QVERIFY(!dialog.ComHCC->isVisible());
        if (shown) {
            // Ticking the box is what reveals the port choice; the first port of the list and
            // 38400 baud are preselected.
            dialog.cbHCC->setChecked(true);
            QVERIFY(dialog.ComHCC->isVisible());
            QCOMPARE(dialog.ComHCC->currentText(), QStringLiteral("ttyS0"));
            QCOMPARE(dialog.BaudHCC->currentText(), QStringLiteral("38400"));
        }
        QCOMPARE(child<QComboBox>(&dialog, "VEMBr01")->currentText(), QStringLiteral("115200"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Device Properties"));
    }
};

// Supplies main() with an application object and runs the slots in the order declared. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDevicesDialog)
#include "tst_devicesdialog.moc"
