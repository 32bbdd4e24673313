// The aiding-data imitator window against the simulated device: the packages of the default
// values in the order the groups were checked, unchecking a group, the interval, the ranges,
// closing, and the imitation that ends with the port, the run and the main window.

#include "runtrevantfixture.h"

#include "kernel/paidingdataimitator.h"
#include "views/aidingdataimitator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace trevanttest;

namespace {

struct AidingBench
{
    SimDevice dev;
    PKernel k;
    std::unique_ptr<AidingDataImitator> dlg;

    AidingBench()
    {
        dev.setBaudRate(115200);
        setPortName(k.workingParam()->image, dev.portName());
        k.workingParam()->image.baudCode = 7;
        QVERIFY(k.openPort());
        dlg = std::make_unique<AidingDataImitator>(k.serial());
    }
    ~AidingBench()
    {
        dlg.reset();
        k.closePort();
    }
    QGroupBox* group(const char* name) const { return dlg->findChild<QGroupBox*>(name); }
    QPushButton* imitate() const { return dlg->findChild<QPushButton*>("imitate_PB"); }
    QDoubleSpinBox* spin(const char* name) const { return dlg->findChild<QDoubleSpinBox*>(name); }
    QByteArray lastAiding() const
    {
        const QList<SimPackage> all = dev.receivedAiding();
        return all.isEmpty() ? QByteArray() : all.last().bytes;
    }
};

// Wind (3) then odometer (1) with the window's defaults, packed by the device's own packer:
// wind 10.01, -5.01, 0.52, 0.42 kt as hundredths; odometer 2356.456 m as millimetres.
const char* const windThenOdometer = "02 03 01  E9 03 0B FE 34 00 2A 00  E8 F4 23 00";
const char* const odometerOnly = "01 01  E8 F4 23 00";

} // namespace

class TestAidingDataImitator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<P_Data>("P_Data"); }
    void formDefaultsAndRanges();
    void packagesFollowTheOrderOfTheGroupsAndTheirDefaults();
    void intervalAndTestOptionsReachTheGenerator();
    void closingStopsTheImitationAndKeepsTheGroups();
    void noImitationWithoutAnOpenPort();
    void runStopEndsTheImitationAndASecondOpeningDoesNothing();
    void closingTheMainWindowEndsTheProgramWithTheWindowOpen();
};

void TestAidingDataImitator::formDefaultsAndRanges()
{
    AidingDataImitator dlg(nullptr);
    QCOMPARE(dlg.windowTitle(), QString("Aiding data imitator"));
    QVERIFY(!dlg.parent());
    for (const char* g : {"odometer_GB", "airSpeed_GB", "windData_GB", "extPosition_GB", "dopplerShift_GB"}) {
        auto* box = dlg.findChild<QGroupBox*>(g);
        QVERIFY2(box && box->isCheckable() && !box->isChecked(), g);
    }
    auto* east = dlg.findChild<QDoubleSpinBox*>("eWind_DSB");
    QCOMPARE(east->value(), -5.01);
    east->setValue(40);
    QCOMPARE(east->value(), 32.76);
    QCOMPARE(dlg.findChild<QDoubleSpinBox*>("latitude_DSB")->value(), 39.9451452);
    QCOMPARE(dlg.findChild<QDoubleSpinBox*>("dopplerShift_DSB")->minimum(), -327.67);
    auto* interval = dlg.findChild<QSpinBox*>("interval_SB");
    QCOMPARE(interval->value(), 1000);
    QCOMPARE(interval->minimum(), 50);
    QCOMPARE(dlg.generator()->interval(), 1000);
    QVERIFY(dlg.generator()->enabledTypes().isEmpty());
    QVERIFY(!dlg.testAttribute(Qt::WA_QuitOnClose));
}

void TestAidingDataImitator::packagesFollowTheOrderOfTheGroupsAndTheirDefaults()
{
    AidingBench b;
    b.group("windData_GB")->setChecked(true);
    b.group("odometer_GB")->setChecked(true);
    b.dlg->findChild<QSpinBox*>("interval_SB")->setValue(50);
    b.imitate()->click();
    QVERIFY(b.dlg->generator()->isActive());
    const QByteArray first = sim::pack(1, 0x62, sim::hex(windThenOdometer));
    QTRY_COMPARE_WITH_TIMEOUT(b.lastAiding(), first, 3000);
    QVERIFY(sim::sum16(b.lastAiding()) == quint16(quint8(first.at(first.size() - 2)) | quint8(first.back()) << 8));

    b.group("windData_GB")->setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(b.lastAiding(), sim::pack(1, 0x62, sim::hex(odometerOnly)), 3000);
    // A changed value goes out in the next package.
    b.spin("odometer_DSB")->setValue(-1.5);
    QTRY_COMPARE_WITH_TIMEOUT(b.lastAiding(), sim::pack(1, 0x62, sim::hex("01 01  24 FA FF FF")), 3000);
    b.imitate()->click();
    QVERIFY(!b.dlg->generator()->isActive());
}

void TestAidingDataImitator::intervalAndTestOptionsReachTheGenerator()
{
    AidingDataImitator dlg(nullptr);
    dlg.findChild<QSpinBox*>("interval_SB")->setValue(50);
    QCOMPARE(dlg.generator()->interval(), 50);
    dlg.findChild<QCheckBox*>("wrongCS_ChB")->setChecked(true);
    dlg.findChild<QCheckBox*>("garbage_ChB")->setChecked(true);
    QVERIFY(dlg.generator()->wrongCS());
    QVERIFY(dlg.generator()->garbage());
}

void TestAidingDataImitator::closingStopsTheImitationAndKeepsTheGroups()
{
    AidingBench b;
    b.dlg->show();
    b.group("airSpeed_GB")->setChecked(true);
    b.imitate()->click();
    QVERIFY(b.dlg->generator()->isActive());
    b.dlg->reject(); // Close button, title-bar close and Escape all reject
    QVERIFY(!b.imitate()->isChecked());
    QVERIFY(!b.dlg->generator()->isActive());
    b.dlg->show();
    QVERIFY(b.group("airSpeed_GB")->isChecked());
    QCOMPARE(b.dlg->generator()->enabledTypes(), QList<quint8>{2});
}

void TestAidingDataImitator::noImitationWithoutAnOpenPort()
{
    AidingBench b;
    b.group("odometer_GB")->setChecked(true);
    b.dlg->findChild<QSpinBox*>("interval_SB")->setValue(50);
    b.imitate()->click();
    QVERIFY(b.dlg->generator()->isActive());
    // The port closes: the imitation ends, nothing waits for the next operation.
    b.k.closePort();
    QTRY_VERIFY_WITH_TIMEOUT(!b.imitate()->isChecked(), 2000);
    QVERIFY(!b.dlg->generator()->isActive());
    QTest::qWait(150);
    QCOMPARE(b.k.serial()->queuedCount(), 0);
    // On a closed port Imitate does not stay on.
    b.imitate()->click();
    QVERIFY(!b.imitate()->isChecked());
    QVERIFY(!b.dlg->generator()->isActive());
    QCOMPARE(b.k.serial()->queuedCount(), 0);
}

void TestAidingDataImitator::runStopEndsTheImitationAndASecondOpeningDoesNothing()
{
    TabBench b;
    b.quietStream(12);
    QVERIFY(b.start());
    QAction* open = b.action("actionAidingDataImitation");
    QVERIFY(open->isVisible() && open->isEnabled());
    open->trigger();
    AidingDataImitator* dlg = b.tab->aidingDialog();
    QVERIFY(dlg->isVisible());
    const QPoint where = dlg->pos();
    open->trigger();
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->pos(), where);
    auto* imitate = dlg->findChild<QPushButton*>("imitate_PB");
    dlg->findChild<QGroupBox*>("odometer_GB")->setChecked(true);
    dlg->findChild<QSpinBox*>("interval_SB")->setValue(50);
    imitate->click();
    QTRY_VERIFY_WITH_TIMEOUT(!b.dev.receivedAiding().isEmpty(), 3000);
    QVERIFY(b.stop());
    QVERIFY(!imitate->isChecked());
    QVERIFY(!dlg->generator()->isActive());
    // The next run's start sends its commands with no aiding package among them.
    b.dev.clearReceived();
    b.quietStream(12);
    QVERIFY(b.start());
    QVERIFY(b.dev.receivedAiding().isEmpty());
    QVERIFY(b.stop());
}

void TestAidingDataImitator::closingTheMainWindowEndsTheProgramWithTheWindowOpen()
{
    TabBench b;
    b.tab->aidingDialog()->show();
    QVERIFY(b.tab->aidingDialog()->isVisible());
    QVERIFY(b.w->close());
    // The program ends when no window that keeps it alive is shown: the aiding window does not.
    QStringList keepAlive;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose))
            keepAlive << w->objectName();
    QCOMPARE(keepAlive, QStringList());
    QVERIFY(b.tab->aidingDialog()->isVisible());
    // The settings are saved when the window goes.
    b.w.reset();
    QVERIFY(b.folder.settingsSize() == 3072);
}

QTEST_MAIN(TestAidingDataImitator)
#include "tst_runtrevanttab_aiding.moc"
