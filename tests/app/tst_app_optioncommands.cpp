// The main window's option dialog commands against the simulated device: in program type 117
// each command opens its dialog at once without the device; in another type the device is read
// into the working set before the dialog opens, a Cancel sends nothing and OK loads the edited
// set; a device that does not answer opens no dialog. The parameter presets read and load in
// every program type; the test options never talk to the device and the kernel's debug log
// follows the working set's flag whatever the dialog's result. The magnetic calibration dialog
// opens without a device request.

#include "commandfixture.h"

#include "options/devicesfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QPointer>
#include <QTimer>

using namespace apptest;

namespace {

// Answers the next modal dialog: accepts or rejects it once it is the active modal widget and
// records what it saw then; `edit`, when set, acts on the dialog first.
struct DialogDriver
{
    bool accept = false;
    std::function<void(QDialog*)> edit;
    QString className;
    QPointer<QDialog> dialog;
    QWidget* parent = nullptr;
    bool actionsEnabled = true;
    QByteArray workingParams; // the working set's device part as the dialog found it
    QTimer timer;

    DialogDriver(CommandBench& bench, bool acceptIt)
        : accept(acceptIt)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, &bench] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            timer.stop();
            className = QString::fromLatin1(d->metaObject()->className());
            dialog = d;
            parent = d->parentWidget();
            actionsEnabled = bench.idle();
            workingParams = deviceBytes(bench.working()->image);
            if (edit)
                edit(d);
            if (accept)
                d->accept();
            else
                d->reject();
        });
        timer.start();
    }
};

QByteArray deviceMemory()
{
    QByteArray memory = memoryWithIdn("SN000042");
    for (int i = 0; i < 64; ++i)
        memory[100 + i] = char(i * 7 + 3); // something the working set does not hold
    return memory;
}

} // namespace

class TestOptionCommands : public QObject
{
    Q_OBJECT

private slots:
    void talvoProOpensEachDialogWithoutTheDevice_data();
    void talvoProOpensEachDialogWithoutTheDevice();
    void otherTypeReadsBeforeAndLoadsAfterOk_data();
    void otherTypeReadsBeforeAndLoadsAfterOk();
    void untouchedDevicesOptionsLoadTheMemoryTheDeviceHeld();
    void untouchedOptionDialogsLeaveTheDeviceAsItWas_data();
    void untouchedOptionDialogsLeaveTheDeviceAsItWas();
    void portRateChosenInTheDevicesOptionsIsSetOnTheDevice_data();
    void portRateChosenInTheDevicesOptionsIsSetOnTheDevice();
    void silentDeviceOpensNoDialog_data();
    void silentDeviceOpensNoDialog();
    void calibrationDialogOpensWithoutADeviceRequest();
    void presetsReadBeforeAndLoadAfterOkInEveryType_data();
    void presetsReadBeforeAndLoadAfterOkInEveryType();
    void presetsWithNothingToCopyLoadNothing();
    void testOptionsNeverTalkToTheDevice_data();
    void testOptionsNeverTalkToTheDevice();
};

void TestOptionCommands::talvoProOpensEachDialogWithoutTheDevice_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<bool>("accept");

    QTest::newRow("sensors, OK") << "actionOptionsSensors" << "OptionsSensors" << true;
    QTest::newRow("sensors, Cancel") << "actionOptionsSensors" << "OptionsSensors" << false;
    QTest::newRow("devices") << "actionOptionsDevices" << "OptionsDevices" << true;
    QTest::newRow("correction") << "actionOptionsCorrection" << "OptionsCorrection" << true;
    QTest::newRow("multimodes") << "actionOptionsMultimodes" << "OptionsMultimodes" << true;
    QTest::newRow("shot/shock") << "actionOptionsShotShockDetection" << "OptionsShotShockDetection" << true;
    QTest::newRow("magnetic disturbance") << "actionOptionsMagneticDisturbance" << "OptionsMagneticDisturbance"
                                          << true;
    QTest::newRow("rolling compensation") << "actionOptionsRollingCompensation" << "OptionsRollingCompensation"
                                          << true;
    QTest::newRow("magnetic calibration options") << "actionOptionsMagCalibration" << "OptionsMagClb" << true;
    QTest::newRow("VR sensor") << "actionOptionsVrSensor" << "OptionsVrSensor" << true;
}

void TestOptionCommands::talvoProOpensEachDialogWithoutTheDevice()
{
    QFETCH(QString, action);
    QFETCH(QString, dialogClass);
    QFETCH(bool, accept);

    // A port that cannot open: any attempt to read would fail and open no dialog.
    CommandBench bench(TalvoPro, [](TPrmData& s) { setPortName(s, QStringLiteral("/nonexistent/port")); });
    DialogDriver driver(bench, accept);
    bench.action(action)->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(driver.className, dialogClass);
    QCOMPARE(driver.parent, bench.window.get());
    QVERIFY(!driver.actionsEnabled);
    QVERIFY(driver.dialog.isNull()); // destroyed when the command ends
    QVERIFY(bench.dev.receivedCommands().isEmpty());
    QCOMPARE(bench.infoTexts(), QStringList());
}

void TestOptionCommands::otherTypeReadsBeforeAndLoadsAfterOk_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<bool>("accept");

    QTest::newRow("sensors, Cancel") << "actionOptionsSensors" << "OptionsSensors" << false;
    QTest::newRow("sensors, OK") << "actionOptionsSensors" << "OptionsSensors" << true;
    QTest::newRow("VR sensor, OK") << "actionOptionsVrSensor" << "OptionsVrSensor" << true;
    QTest::newRow("devices, Cancel") << "actionOptionsDevices" << "OptionsDevices" << false;
}

void TestOptionCommands::otherTypeReadsBeforeAndLoadsAfterOk()
{
    QFETCH(QString, action);
    QFETCH(QString, dialogClass);
    QFETCH(bool, accept);

    CommandBench bench(OtherType, [](TPrmData& s) { setIdn(s, "SN000042"); });
    const QByteArray memory = deviceMemory();
    QVERIFY(deviceBytes(bench.working()->image) != memory);
    bench.dev.setParamMemory(memory);

    DialogDriver driver(bench, accept);
    bench.action(action)->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(driver.className, dialogClass);
    QVERIFY(!driver.actionsEnabled);
    // The dialog opened on the device's present values.
    QCOMPARE(driver.workingParams, memory);
    QVERIFY(bench.deviceGot(0x0B));
    QVERIFY(driver.dialog.isNull());
    if (accept) {
        QCOMPARE(bench.infoTexts(), QStringList{QStringLiteral("Parameters were successfully loaded!")});
        QCOMPARE(bench.dev.paramMemory(), deviceBytes(bench.working()->image));
    } else {
        // Cancel: the working set keeps what the read copied in, the device gets nothing.
        QCOMPARE(bench.infoTexts(), QStringList());
        QVERIFY(!bench.deviceGot(0x0E));
        QCOMPARE(deviceBytes(bench.working()->image), memory);
    }
}

// RIV Ivez: the devices options opened on what the device holds and OK pressed untouched load
// back the device's whole parameter memory byte for byte: no correction with an SBAS system and
// a DGPS format under their disabled boxes, a declination date that is not set, numbers with
// more digits than their boxes show.
void TestOptionCommands::untouchedDevicesOptionsLoadTheMemoryTheDeviceHeld()
{
    CommandBench bench(OtherType, [](TPrmData& s) { setIdn(s, "SN000042"); });
    TPrmData held = devicestest::representableImage(OtherType);
    TVEMParamPayload& p = held.Params;
    std::memcpy(p.IDN, "SN000042", 8);
    p.GNSS_COM3_data_set = 0;
    p.GNSS_COM3_data_rate = 0;
    p.GNSS_corr_type = 0;
    p.SBAScontrol = 5;
    p.GNSS_corr_format = 1;
    p.Mdec_date = 0.0f;
    p.Latitude = 55.123456789f;
    p.Mdec = 11.98765432f;
    p.AlAngles[2] = 0.707106781f;
    const QByteArray memory = deviceBytes(held);
    bench.dev.setParamMemory(memory);

    DialogDriver driver(bench, true);
    bench.action("actionOptionsDevices")->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(driver.className, QStringLiteral("OptionsDevices"));
    QCOMPARE(driver.workingParams, memory);
    QCOMPARE(bench.infoTexts(), QStringList{QStringLiteral("Parameters were successfully loaded!")});
    TPrmData loaded = held;
    const QByteArray now = bench.dev.paramMemory();
    QCOMPARE(now.size(), memory.size());
    std::memcpy(&loaded.Params, now.constData(), sizeof loaded.Params);
    const QStringList changed = optionstest::changedFields(held, loaded);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
}

// A device as its factory calibrated it (scale matrices split into unit-diagonal matrices and
// per-axis scales, a P_c of its own), otherwise zero but for what no box can show: a port code
// without an item (196, which stands for 115200 as the program's 7 does) and, where the program
// type hides their boxes or removes their pages, values beyond those boxes. Or a device whose
// gyro calibration, thermal compensation, unused iron sets and location were never written: their
// memory still erased (0xFF bytes, NaN floats, which the boxes show as 0). Read, every option dialog
// the program type offers opened and left with an untouched OK, loaded: the device's memory stays
// byte for byte what it was, nothing is reported, and no rate change is sent or announced.
void TestOptionCommands::untouchedOptionDialogsLeaveTheDeviceAsItWas_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("erased");
    for (int type : {96, 60, 215, 222, 226, TalvoPro}) {
        QTest::addRow("%d", type) << type << false;
        QTest::addRow("%d, fields never written", type) << type << true;
    }
}

void TestOptionCommands::untouchedOptionDialogsLeaveTheDeviceAsItWas()
{
    QFETCH(int, type);
    QFETCH(bool, erased);
    CommandBench bench(type, [](TPrmData& s) { setIdn(s, "SN000042"); });
    TPrmData held = devicestest::factoryCalibratedOver(TPrmData{});
    TVEMParamPayload& p = held.Params;
    std::memcpy(p.IDN, "SN000042", 8);
    p.COM1_bps_TALVO = 196;
    // The boxes that start above 0, within their ranges.
    p.Period = 10; // within every format's limit at 115200: no rate question
    p.MARK_timeguard = 20;
    p.t_INS_max_new = 40;
    p.GNSS_corr_type = 1; // AUTO, with the SBAS system 0 ("Auto SBAS")
    if (type != TalvoPro) {
        // Pages the correction options remove and fields they hide; the zone rows of the
        // magnetometer calibration options.
        p.T_est = -3.5f;
        p.Td_cut_LP = -0.676115215f;
        p.T_Wdr = 64104;
        p.MultiType = 209;
        p.Fadc = 212;
        p.Az_Zone_min = 139;
        p.P_Zone_min = 142;
        p.Zone_ctr_lim = 145;
        if (type == 96 || type == 222)
            p.fh_LP = 29949; // the heave page removed
    }
    if (erased) {
        for (const char* name : {"R_cp", "R_cm0", "P_c", "B_c", "ga1", "ga2", "gpoly1", "gpoly2", "aa1", "aa2",
                                 "apoly1", "apoly2", "ma1", "ma2", "mpoly1", "mpoly2", "Tm_c_Z", "Hm0_Z", "Tm_c_AC",
                                 "Hm0_AC", "Latitude", "Longitude", "Altitude", "Mdec"}) {
            const PParamField* f = findImageField(QLatin1StringView(name));
            std::memset(reinterpret_cast<char*>(&held) + f->offset, 0xFF, size_t(f->size()));
        }
    }
    const QByteArray memory = deviceBytes(held);
    bench.dev.setParamMemory(memory);
    const auto deviceHeld = [&] {
        TPrmData now = held;
        const QByteArray bytes = bench.dev.paramMemory();
        if (bytes.size() != memory.size())
            return QStringList{QStringLiteral("memory of %1 bytes").arg(bytes.size())};
        std::memcpy(&now.Params, bytes.constData(), sizeof now.Params);
        return optionstest::changedFields(held, now);
    };

    QStringList expectedInfos;
    if (type == TalvoPro) {
        // The dialogs edit the working set alone: the device is read into it first, loaded after.
        bench.action(QStringLiteral("actionParamUpdate"))->trigger();
        QVERIFY(bench.waitIdle());
        expectedInfos << QStringLiteral("Parameters were successfully updated!");
    }
    const char* const dialogs[][2] = {
        {"actionOptionsDevices", "OptionsDevices"},
        {"actionOptionsCorrection", "OptionsCorrection"},
        {"actionOptionsSensors", "OptionsSensors"},
        {"actionOptionsMultimodes", "OptionsMultimodes"},
        {"actionOptionsShotShockDetection", "OptionsShotShockDetection"},
        {"actionOptionsMagneticDisturbance", "OptionsMagneticDisturbance"},
        {"actionOptionsRollingCompensation", "OptionsRollingCompensation"},
        {"actionOptionsMagCalibration", "OptionsMagClb"},
        {"actionOptionsVrSensor", "OptionsVrSensor"},
    };
    int opened = 0;
    for (const auto& d : dialogs) {
        QAction* action = bench.action(QLatin1StringView(d[0]));
        if (!action->isVisible())
            continue;
        DialogDriver driver(bench, true);
        action->trigger();
        QVERIFY2(bench.waitIdle(), d[0]);
        QCOMPARE(driver.className, QLatin1StringView(d[1]));
        ++opened;
        if (type != TalvoPro) {
            expectedInfos << QStringLiteral("Parameters were successfully loaded!");
            QCOMPARE(bench.infoTexts().join(u'|'), expectedInfos.join(u'|'));
            QVERIFY(!bench.deviceGot(0xC2));
            const QStringList changed = deviceHeld();
            QVERIFY2(changed.isEmpty(), qPrintable(QLatin1StringView(d[1]) + u'\n' + changed.join(u'\n')));
        }
    }
    QVERIFY(opened >= 2);
    if (type == TalvoPro) {
        bench.action(QStringLiteral("actionParamLoad"))->trigger();
        QVERIFY(bench.waitIdle());
        expectedInfos << QStringLiteral("Parameters were successfully loaded!");
        QVERIFY(bench.deviceGot(0x0E));
    }
    const QStringList changed = deviceHeld();
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(u'\n')));
    QCOMPARE(bench.infoTexts(), expectedInfos);
    QStringList asked;
    for (const RecordingDialogHost::Question& q : bench.host->questions)
        asked << q.text;
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u'\n')));
    QVERIFY(!bench.deviceGot(0xC2));
}

// RIV Ivez, the devices options opened on what the device holds and the port-1 rate chosen: OK
// loads the memory, then the device is told to change its rate, and both are announced; the
// program talks to the device at the new rate afterwards. A rate chosen that the stored code
// already stood for changes nothing.
void TestOptionCommands::portRateChosenInTheDevicesOptionsIsSetOnTheDevice_data()
{
    QTest::addColumn<int>("stored"); // COM1_bps_TALVO the device holds
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("code");   // stored after OK
    QTest::addColumn<int>("rate");   // the device's line rate afterwards
    QTest::newRow("230400 over 115200") << 7 << "230400" << 8 << 230400;
    QTest::newRow("9600 over 115200") << 7 << "9600" << 2 << 9600;
    QTest::newRow("230400 over a code without a rate") << 196 << "230400" << 8 << 230400;
    QTest::newRow("230400 over code 0") << 0 << "230400" << 8 << 230400;
    QTest::newRow("115200 over a code without a rate: the same rate") << 196 << "115200" << 7 << 115200;
    QTest::newRow("115200 over code 0: the same rate") << 0 << "115200" << 0 << 115200;
}

void TestOptionCommands::portRateChosenInTheDevicesOptionsIsSetOnTheDevice()
{
    QFETCH(int, stored);
    QFETCH(QString, chosen);
    QFETCH(int, code);
    QFETCH(int, rate);
    CommandBench bench(OtherType, [](TPrmData& s) { setIdn(s, "SN000042"); });
    TPrmData held = devicestest::representableImage(OtherType);
    std::memcpy(held.Params.IDN, "SN000042", 8);
    held.Params.COM1_bps_TALVO = quint8(stored);
    held.Params.Period = 1; // within the limit of every rate
    bench.dev.setParamMemory(deviceBytes(held));

    DialogDriver driver(bench, true);
    driver.edit = [&](QDialog* d) {
        auto* rates = d->findChild<QComboBox*>(QStringLiteral("COM1_bps_CB"));
        rates->setCurrentIndex(rates->findText(chosen));
    };
    bench.action("actionOptionsDevices")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return bench.host->infos.size() == (rate == 115200 ? 1 : 2) && bench.idle(); },
                            20000));
    QTest::qWait(20); // no further box
    QStringList expected{QStringLiteral("Parameters were successfully loaded!")};
    if (rate != 115200)
        expected << QStringLiteral("COM1 baud rate was successfully changed to %1!").arg(rate);
    QCOMPARE(bench.infoTexts(), expected);
    QCOMPARE(int(quint8(bench.dev.paramMemory().at(946))), code);
    QCOMPARE(bench.deviceGot(0xC2), rate != 115200);
    QCOMPARE(bench.dev.baudRate(), rate);
    QCOMPARE(PParam::baudRateFromCode(bench.working()->image.baudCode), rate);
    // The device answers at its new rate.
    bench.action("actionParamUpdate")->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.infoTexts().last(), QStringLiteral("Parameters were successfully updated!"));
}

void TestOptionCommands::silentDeviceOpensNoDialog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("type");
    QTest::newRow("sensors options") << "actionOptionsSensors" << OtherType;
    // The presets read the device in every program type.
    QTest::newRow("presets, 117") << "actionParamPreset" << TalvoPro;
    QTest::newRow("presets, 96") << "actionParamPreset" << OtherType;
}

void TestOptionCommands::silentDeviceOpensNoDialog()
{
    QFETCH(QString, action);
    QFETCH(int, type);
    CommandBench bench(type, [](TPrmData& s) { s.Params.Period = 50; });
    bench.dev.setSilent(true);
    const QByteArray before = deviceBytes(bench.working()->image);

    DialogDriver driver(bench, true);
    bench.action(action)->trigger();
    QVERIFY(bench.waitIdle(20000));

    QVERIFY(driver.className.isEmpty());
    QCOMPARE(bench.infoTexts(), QStringList{QStringLiteral("Cannot read parameters!")});
    QCOMPARE(bench.host->infos.first().success, false);
    QCOMPARE(deviceBytes(bench.working()->image), before);
    QVERIFY(!bench.deviceGot(0x0E));
}

void TestOptionCommands::calibrationDialogOpensWithoutADeviceRequest()
{
    CommandBench bench(OtherType);
    DialogDriver driver(bench, false);
    bench.action(QStringLiteral("actionPluginsCalibrationMagField"))->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(driver.className, QStringLiteral("PluginsCalibrationMagField"));
    QCOMPARE(driver.parent, bench.window.get());
    QVERIFY(!driver.actionsEnabled);
    QVERIFY(driver.dialog.isNull());
    QVERIFY(bench.dev.receivedCommands().isEmpty());
    QCOMPARE(bench.infoTexts(), QStringList());
}

void TestOptionCommands::presetsReadBeforeAndLoadAfterOkInEveryType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("accept");
    QTest::newRow("117, OK") << TalvoPro << true;
    QTest::newRow("117, Cancel") << TalvoPro << false;
    QTest::newRow("96, OK") << OtherType << true;
    QTest::newRow("96, Cancel") << OtherType << false;
}

void TestOptionCommands::presetsReadBeforeAndLoadAfterOkInEveryType()
{
    QFETCH(int, type);
    QFETCH(bool, accept);
    CommandBench bench(type, [](TPrmData& s) { setIdn(s, "SN000042"); });
    const QByteArray memory = deviceMemory();
    bench.dev.setParamMemory(memory);

    DialogDriver driver(bench, accept);
    bench.action(QStringLiteral("actionParamPreset"))->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(driver.className, QStringLiteral("ParamPreset"));
    QCOMPARE(driver.parent, bench.window.get());
    QVERIFY(!driver.actionsEnabled);
    QVERIFY(driver.dialog.isNull());
    QCOMPARE(driver.workingParams, memory);
    QVERIFY(bench.deviceGot(0x0B));
    if (accept) {
        // The ordinary variant, the form's default, went into the device.
        QCOMPARE(bench.infoTexts(), QStringList{QStringLiteral("Parameters were successfully loaded!")});
        const TPrmData& w = bench.working()->image;
        QCOMPARE(int(w.Params.ptnv), 30);
        QCOMPARE(int(w.Params.cor_G), 1);
        QCOMPARE(bench.dev.paramMemory(), deviceBytes(w));
    } else {
        QCOMPARE(bench.infoTexts(), QStringList());
        QVERIFY(!bench.deviceGot(0x0E));
        QCOMPARE(deviceBytes(bench.working()->image), memory);
    }
}

void TestOptionCommands::presetsWithNothingToCopyLoadNothing()
{
    CommandBench bench(OtherType, [](TPrmData& s) { setIdn(s, "SN000042"); });
    const QByteArray memory = deviceMemory();
    bench.dev.setParamMemory(memory);
    DialogDriver driver(bench, true);
    driver.edit = [](QDialog* d) { d->findChild<QRadioButton*>(QStringLiteral("loadFromFile"))->setChecked(true); };
    bench.action(QStringLiteral("actionParamPreset"))->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(driver.className, QStringLiteral("ParamPreset"));
    // OK ended as Rejected: the message, no load.
    QCOMPARE(bench.infoTexts(), QStringList{QStringLiteral("No one parameter has been changed!")});
    QVERIFY(!bench.deviceGot(0x0E));
    QCOMPARE(deviceBytes(bench.working()->image), memory);
}

void TestOptionCommands::testOptionsNeverTalkToTheDevice_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("stored");  // the working set's debugLog at the start
    QTest::addColumn<int>("toggle");  // -1: untouched, else the check box's new state
    QTest::addColumn<int>("logAfter"); // debugLog of both sets at the end
    QTest::newRow("Cancel still switches the log on") << OtherType << false << 1 << -1 << 1;
    QTest::newRow("Cancel after unchecking keeps it on") << OtherType << false << 1 << 0 << 1;
    QTest::newRow("Cancel switches the log off") << TalvoPro << false << 0 << 1 << 0;
    QTest::newRow("OK switches it off") << OtherType << true << 1 << 0 << 0;
    QTest::newRow("OK switches it on") << TalvoPro << true << 0 << 1 << 1;
}

void TestOptionCommands::testOptionsNeverTalkToTheDevice()
{
    QFETCH(int, type);
    QFETCH(bool, accept);
    QFETCH(int, stored);
    QFETCH(int, toggle);
    QFETCH(int, logAfter);
    CommandBench bench(type);
    bench.working()->image.debugLog = quint8(stored);
    bench.kernel()->deviceParam()->image.debugLog = quint8(1 - stored);
    DialogDriver driver(bench, accept);
    if (toggle >= 0)
        driver.edit = [toggle](QDialog* d) {
            d->findChild<QCheckBox*>(QStringLiteral("enableDebugLog"))->setChecked(toggle == 1);
        };
    bench.action(QStringLiteral("actionOptionsTest"))->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(driver.className, QStringLiteral("OptionsTest"));
    QCOMPARE(driver.parent, bench.window.get());
    QVERIFY(!driver.actionsEnabled);
    QVERIFY(driver.dialog.isNull());
    QCOMPARE(int(bench.working()->image.debugLog), logAfter);
    QCOMPARE(int(bench.kernel()->deviceParam()->image.debugLog), logAfter);
    QVERIFY(bench.dev.receivedCommands().isEmpty());
    QVERIFY(bench.dev.heldRates().isEmpty());
    QCOMPARE(bench.infoTexts(), QStringList());
}

QTEST_MAIN(TestOptionCommands)
#include "tst_app_optioncommands.moc"
