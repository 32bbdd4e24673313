// The receiver model commands of the devices options, sent through a real kernel to the
// simulated device while the dialog is open.

#include "devicesfixture.h"

#include "support/simdevice.h"

#include <QPushButton>
#include <QSignalSpy>

#include <cstring>

using namespace devicestest;

namespace {

// The constructor opens the dialog on an image that holds the simulated device's port name, so
// that the commands given in the dialog go to that device. dev is built after the base and
// destroyed before it.
struct ReceiverBench : DevicesBench
{
    SimDevice dev;
    ReceiverBench()
    {
        TPrmData image = representableImage(117);
        std::memset(image.portName, 0, sizeof image.portName);
        const QByteArray port = dev.portName().toLatin1();
        // At most size - 1 bytes are copied over the zeroed field, so a longer name is cut and the
        // last byte stays a terminating zero.
        std::memcpy(image.portName, port.constData(), size_t(qMin<qsizetype>(port.size(), sizeof image.portName - 1)));
        image.baudCode = 7;
        open(image);
    }
    QComboBox *models() const { return widget<QComboBox>("GNSSModels_ComboBox"); }
    QPushButton *listButton() const { return widget<QPushButton>("GNSSModelsList_Button"); }
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < models()->count(); ++i)
            out << models()->itemText(i);
        return out;
    }
    // Counts what the host has reported since infos was last cleared. More than count gives true
    // as well, so a test that needs an exact number compares the size itself. qWait() processes
    // events while it waits, so the dialog stays live.
    bool waitForInfo(int count, int timeoutMs = 8000)
    {
        QElapsedTimer t;
        t.start();
        while (host.infos.size() < count && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        return host.infos.size() >= count;
    }
    // Reads the list and leaves the device's record empty.
    void readList()
    {
        listButton()->click();
        QVERIFY(waitForInfo(1));
        QVERIFY(host.infos.last().success);
        dev.clearReceived();
        // With the count back at zero, waitForInfo(1) waits for the next command and is not
        // satisfied by this one.
        host.infos.clear();
    }
};

} // namespace

class TestOptionsDevicesDevice : public QObject
{
    Q_OBJECT

private slots:
    void modelListFillsTheComboBox()
    {
        ReceiverBench b;
        b.dev.setGnssModels("OEM719,OEM729-L1L2,OEM7700");
        QCOMPARE(b.items(), QStringList{"Choose model"});
        // No wait stands between the click and the two checks after it, so both widgets have to be
        // disabled before click() returns.
        b.listButton()->click();
        // Disabled until the command completes.
        QVERIFY(!b.listButton()->isEnabled());
        QVERIFY(!b.models()->isEnabled());
        QVERIFY(b.waitForInfo(1));
        QCOMPARE(b.host.infos.size(), 1);
        QVERIFY(b.host.infos.first().success);
        QCOMPARE(b.host.infos.first().text, QStringLiteral("GNSS receiver models have been read successfully!"));
        // The two fixed entries come first, so the first model has index 2, which later tests rely
        // on when they choose by index.
        QCOMPARE(b.items(), (QStringList{"Choose model", "Cancel", "OEM719", "OEM729-L1L2", "OEM7700"}));
        QCOMPARE(b.models()->currentText(), QStringLiteral("Choose model"));
        QVERIFY(b.listButton()->isEnabled());
        QVERIFY(b.models()->isEnabled());
        QVERIFY(b.dev.receivedCommands().contains(0xA0));
        // Nothing was chosen by the refill.
        QVERIFY(!b.dev.receivedCommands().contains(0xA1));
        QVERIFY(!b.kernel()->serial()->isPortOpen());
    }

    void choosingAModelSendsIt()
    {
        ReceiverBench b;
        b.dev.setGnssModels("OEM719,OEM729");
        b.readList();
        // setCurrentIndex() emits currentIndexChanged but not activated, so the dialog has to send
        // the command on a change of index.
        b.models()->setCurrentIndex(b.models()->findText(QStringLiteral("OEM729")));
        QVERIFY(!b.listButton()->isEnabled());
        QVERIFY(!b.models()->isEnabled());
        QVERIFY(b.waitForInfo(1));
        QVERIFY(b.host.infos.first().success);
        QCOMPARE(b.host.infos.first().text, QStringLiteral("GNSS receiver model have been changed successfully!"));
        QCOMPARE(b.dev.lastTextCommand(), QByteArray("model OEM729"));
        QVERIFY(b.listButton()->isEnabled());
        QVERIFY(b.models()->isEnabled());
        // The choice is no parameter: OK stores nothing of it.
        const TPrmData before = b.image();
        b.host.questionAnswers = {QMessageBox::No};
        b.dialog->accept();
        QCOMPARE(optionstest::differences(before, b.image()), QStringList());
    }

    void chooseModelAndCancelSendNothing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Choose model") << "Choose model";
    }
    void chooseModelAndCancelSendNothing()
    {
        QFETCH(QString, entry);
        ReceiverBench b;
        b.dev.setGnssModels("OEM719,OEM729");
        b.readList();
        // Setting the index already shown emits nothing; with a model chosen first, the row
        // "Choose model" has an index to change from.
        b.models()->setCurrentIndex(2);
        QVERIFY(b.waitForInfo(1));
        b.dev.clearReceived();
        b.host.infos.clear();
        b.models()->setCurrentIndex(b.models()->findText(entry));
        QVERIFY(b.listButton()->isEnabled());
        QVERIFY(!b.dev.waitForPackages(1, 400));
        QVERIFY(b.host.infos.isEmpty());
    }

    void silentDeviceGivesTheFailureTexts()
    {
        ReceiverBench b;
        b.dev.setGnssModels("OEM719,OEM729");
        b.readList();
        // Silenced after one good read, so that there is a list to keep and a model to choose.
        b.dev.setSilent(true);
        b.listButton()->click();
        QVERIFY(b.waitForInfo(1));
        QVERIFY(!b.host.infos.last().success);
        QCOMPARE(b.host.infos.last().text, QStringLiteral("Cannot read the GNSS receiver models!"));
        // The list read before stays.
        QCOMPARE(b.items(), (QStringList{"Choose model", "Cancel", "OEM719", "OEM729"}));
        QVERIFY(b.listButton()->isEnabled());

        b.models()->setCurrentIndex(3);
        // infos still holds the failed read, so the failed choice is the second report.
        QVERIFY(b.waitForInfo(2));
        QVERIFY(!b.host.infos.last().success);
        QCOMPARE(b.host.infos.last().text, QStringLiteral("Cannot change the GNSS receiver model!"));
        QVERIFY(b.models()->isEnabled());
        QVERIFY(!b.kernel()->serial()->isPortOpen());
    }

    // The completion takes away its own connection only: whoever else listens to the kernel
    // keeps hearing it.
    void completionRemovesOnlyItsOwnConnection()
    {
        ReceiverBench b;
        b.dev.setGnssModels("OEM719");
        QObject listener;
        int heard = 0;
        QObject::connect(b.kernel(), &PKernel::completeGetNovatelGNSS_ValidModels, &listener, [&] { ++heard; });
        QObject::connect(b.kernel(), &PKernel::completeSetNovatelGNSS_Model, &listener, [&] { ++heard; });
        b.listButton()->click();
        QVERIFY(b.waitForInfo(1));
        b.models()->setCurrentIndex(2);
        QVERIFY(b.waitForInfo(2));
        // The second read tells two mistakes apart: had the first completion removed all
        // connections, heard would end at 2; had it left the dialog's own, infos would end at 4.
        b.listButton()->click();
        QVERIFY(b.waitForInfo(3));
        QCOMPARE(heard, 3);
        // Each completion reached the dialog once.
        QCOMPARE(b.host.infos.size(), 3);
    }
};

// The class with Q_OBJECT stands in this source file, so its moc output is included after it;
// without that the test's meta object would be undefined.
QTEST_MAIN(TestOptionsDevicesDevice)
#include "tst_optionsdevices_device.moc"
