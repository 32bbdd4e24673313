// The main window's device commands against the simulated device: each command's page or box,
// its cue and the actions afterwards; the result box itself; commands on a port that does not
// open; the parameter load's serial-number check and the COM1 rate change after it; the
// built-in test during a run and while another operation waits.

#include "commandfixture.h"

#include "app/tabs.h"
#include "kernel/link/pserial.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>

using namespace apptest;

namespace {

// A missing page and a page that is not a QTextEdit both give an empty string, because
// qobject_cast returns null for either. A comparison with non-empty expected text then fails in
// the test instead of crashing it.
QString pageText(MainWindow& w, int kind)
{
    auto* text = qobject_cast<QTextEdit*>(w.tabs()->pageOfKind(kind));
    return text ? text->toPlainText() : QString();
}

// What a read's page shows, from the sets as the read left them.
QStringList expectedPageLines(PKernel* kernel, int kind)
{
    // The sets are asked after the command has ended, so this yields what the kernel holds at that
    // moment. Calling it before the reply was taken in would compare the page with older contents.
    PParam* device = kernel->deviceParam();
    switch (kind) {
    case Tabs::FirmwareVersion: return device->getFirmwareText();
    case Tabs::GetBitResults: return kernel->data()->getBitText();
    case Tabs::Parameters: return device->getTestReport();
    case Tabs::FullParameters: return device->getRegisterMap();
    case Tabs::BlockParameters: return device->getParamBlockText();
    case Tabs::DeviceInformation: return device->getDeviceInfoText();
    }
    // Reached for a page kind without a case above. The expected text is then empty, so a new read
    // command needs its own case here before its row in the table can pass.
    return {};
}

// The page shows a no-break space as a plain one.
QString shown(QString text)
{
    return text.replace(QChar::Nbsp, QLatin1Char(' '));
}

// The box branch of commandShowsItsResult walks this list to prove that no result page was opened.
// A page kind left out of it would go unnoticed there.
const QList<int> pageKinds = {Tabs::FirmwareVersion, Tabs::GetBitResults, Tabs::Parameters,
                              Tabs::FullParameters,  Tabs::BlockParameters, Tabs::DeviceInformation};

} // namespace

// The class has no fields: each test builds its own bench or window, so the tests do not depend on
// their order. Qt Test pairs a slot with the one of the same name plus _data and runs it once per
// row.
class TestDeviceCommands : public QObject
{
    Q_OBJECT

private slots:
    void commandShowsItsResult_data();
    void commandShowsItsResult();
    void commandOnAPortThatDoesNotOpenFailsAtOnce_data();
    void commandOnAPortThatDoesNotOpenFailsAtOnce();
    void resultBoxHasIconTitleAndText_data();
    void resultBoxHasIconTitleAndText();
    void questionBoxReturnsTheButtonChosen_data();
    void questionBoxReturnsTheButtonChosen();
    void loadChecksTheSerialNumber_data();
    void loadChecksTheSerialNumber();
    void loadedCom1RateIsSetOnTheDeviceAfterTheBox_data();
    void loadedCom1RateIsSetOnTheDeviceAfterTheBox();
    void getBitDuringARunAsksTheStreamingDevice();
    void getBitIsIgnoredWhileAnotherOperationWaits_data();
    void getBitIsIgnoredWhileAnotherOperationWaits();
    void completionKeepsTheKernelsOtherListeners();
    void dialogHostIsFoundThroughTheParents();
};

void TestDeviceCommands::commandShowsItsResult_data()
{
    QTest::addColumn<QString>("action");
    // The byte the simulated device has to receive. It is an int column so that literals such as
    // 0xFE can be streamed without a cast; the test narrows it to quint8 when it asks the device.
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("page"); // the page kind of a read, 0 for a box
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("box");

    // Values are streamed in the order of the columns and must have exactly their types, which is
    // why the page kinds below are cast to int. String literals are stored as QString.
    QTest::newRow("stop") << "actionRunStop" << 0xFE << false << 0 << true << "Device was successfully stopped!";
    QTest::newRow("firmware") << "actionRunFirmware" << 0x1F << false << int(Tabs::FirmwareVersion) << true << "";
    QTest::newRow("get bit") << "actionRunGetBit" << 0x1A << false << int(Tabs::GetBitResults) << true << "";
    QTest::newRow("low power on") << "actionRunLowPowerOn" << 0xB0 << false << 0 << true << "Low power switched on!";
    QTest::newRow("low power off") << "actionRunLowPowerOff" << 0xBA << false << 0 << true
                                   << "Low power switched off!";
    QTest::newRow("parameter read") << "actionParamRead" << 0x0B << false << int(Tabs::Parameters) << true << "";
    // The byte 0x0B is also what the plain read and the full read send, so the received command
    // alone does not tell these rows apart. The page kind or the box text does.
    QTest::newRow("parameter update") << "actionParamUpdate" << 0x0B << false << 0 << true
                                      << "Parameters were successfully updated!";
    QTest::newRow("Trevant parameter update") << "actionTrevantParamUpdate" << 0x0B << false << 0 << true
                                              << "Trevant parameters were successfully updated!";
    QTest::newRow("copy magnetic") << "actionCopyMagParameters" << 0xF7 << false << 0 << true
                                   << "Magnetometers parameters were successfully copied!";
    QTest::newRow("copy calibration") << "actionCopyClbParameters" << 0xF8 << false << 0 << true
                                      << "Calibration parameters were successfully copied!";
    QTest::newRow("full parameter read") << "actionParamReadFull" << 0x0B << false << int(Tabs::FullParameters)
                                         << true << "";
    QTest::newRow("block load") << "actionParamLoadBlock" << 0x40 << false << 0 << true
                                << "Block of parameters was successfully loaded!";
    QTest::newRow("block read") << "actionParamReadBlock" << 0x41 << false << int(Tabs::BlockParameters) << true
                                << "";
    QTest::newRow("device information") << "actionRunDevInfo" << 0x12 << false << int(Tabs::DeviceInformation)
                                        << true << "";
    // A silent device: the reply time-out.
    QTest::newRow("firmware, silent device") << "actionRunFirmware" << 0x1F << true << int(Tabs::FirmwareVersion)
                                             << false << "Cannot read firmware version!";
    // The device took the copy and said nothing: what its memory holds now is not known.
    QTest::newRow("copy magnetic, silent device")
        << "actionCopyMagParameters" << 0xF7 << true << 0 << false
        << "Cannot copy magnetometers parameters!\nThe device's parameters are unknown now: please read them again.";
}

// Runs one command from trigger to idle and then checks the three traces it leaves: what the
// device received, what the window shows, and which cue sounded. The port and the action states
// are checked for successes and failures alike.
void TestDeviceCommands::commandShowsItsResult()
{
    QFETCH(QString, action);
    QFETCH(int, command);
    QFETCH(bool, silent);
    QFETCH(int, page);
    QFETCH(bool, success);
    QFETCH(QString, box);

    CommandBench bench(TalvoPro);
    // The silence has to be set before the trigger, otherwise the device could already have
    // answered.
    bench.dev.setSilent(silent);
    QAction* a = bench.action(action);
    // An unknown action name must stop the test here, since the next line uses the pointer.
    QVERIFY(a);
    a->trigger();
    QVERIFY(bench.waitIdle());

    // A command without a reply may still be on its way to the device when the run ends.
    QTRY_VERIFY2_WITH_TIMEOUT(bench.deviceGot(quint8(command)), "the device was asked", 20000);
    // The command opened the port itself, so it also has to close it, after a reply time-out too.
    QVERIFY(!bench.kernel()->serial()->isPortOpen());
    // A sample of the actions that must be usable again once the command is over, whatever its
    // result.
    for (const char* name : {"actionRunStop", "actionParamLoad", "actionParamRestore", "actionOptionsTest"})
        QVERIFY2(bench.action(QLatin1String(name))->isEnabled(), name);

    // Both conditions are needed. The silent firmware row names a page kind but has success false,
    // so it takes the other branch: one box with "Cannot read firmware version!" and no page
    // opened.
    if (success && page != 0) {
        QVERIFY(bench.host->infos.isEmpty()); // a read shows its page, no box
        QCOMPARE(bench.window->tabs()->currentKind(), page);
        // The lines are joined as the text edit returns them, and no-break spaces are replaced on
        // the expected side because toPlainText has already replaced them on the other.
        QCOMPARE(pageText(*bench.window, page), shown(expectedPageLines(bench.kernel(), page).join(QLatin1Char('\n'))));
    } else {
        // Exactly one box: a second one, for instance from a completion handled twice, fails here
        // before the text is looked at.
        QCOMPARE(bench.host->infos.size(), 1);
        QCOMPARE(bench.host->infos.first().success, success);
        QCOMPARE(bench.host->infos.first().text, box);
        for (int kind : pageKinds)
            QCOMPARE(bench.window->tabs()->indexOfKind(kind), -1);
    }
    // The whole list is compared, so a missing cue, a second cue and the wrong cue each fail.
    QCOMPARE(bench.cues, QStringList{completeSoundFile(success)});
}

// The rows mix plain commands, a read and the parameter load, since each has its own failure text.
// The load shows its text without the serial-number line, as no device number was ever compared.
void TestDeviceCommands::commandOnAPortThatDoesNotOpenFailsAtOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("box");

    QTest::newRow("stop") << "actionRunStop" << "Cannot stop device!";
    QTest::newRow("low power on") << "actionRunLowPowerOn" << "Cannot switch on low power!";
    QTest::newRow("low power off") << "actionRunLowPowerOff" << "Cannot switch off low power!";
    QTest::newRow("firmware") << "actionRunFirmware" << "Cannot read firmware version!";
    QTest::newRow("load") << "actionParamLoad" << "Cannot load parameters!";
}

void TestDeviceCommands::commandOnAPortThatDoesNotOpenFailsAtOnce()
{
    QFETCH(QString, action);
    QFETCH(QString, box);

    // The bench takes a function that edits the parameter set before the test uses it. The port
    // name points to a device path that is not there, so opening it fails.
    CommandBench bench(TalvoPro, [](TPrmData& s) { setPortName(s, QStringLiteral("/dev/kalvero-no-such-port")); });
    // The checks follow directly, with no event loop in between. A failure reported later through
    // a queued call would therefore leave the list of boxes empty and fail the next check.
    bench.action(action)->trigger();
    // The failure is known before the command returns: no reply time-out is waited for.
    QCOMPARE(bench.host->infos.size(), 1);
    QCOMPARE(bench.host->infos.first().success, false);
    QCOMPARE(bench.host->infos.first().text, box);
    QCOMPARE(bench.cues, QStringList{completeSoundFile(false)});
    // A failed open must also give the commands back; otherwise the window would stay blocked with
    // nothing left to complete.
    QVERIFY(bench.idle());
}

void TestDeviceCommands::resultBoxHasIconTitleAndText_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");

    QTest::newRow("success") << true << "Parameters were successfully loaded!" << "Information"
                             << ":/message-icons/message-icons/01-info.png";
    QTest::newRow("failure, two lines") << false << "Cannot load parameters!\nDevice s/n does not match."
                                        << "Error" << ":/message-icons/message-icons/02-error.png";
    // The title and icon of the two rows without text are placeholders: the test returns before it
    // compares them, because no box is expected.
    QTest::newRow("success without text: the cue alone") << true << "" << "" << "";
    QTest::newRow("failure without text: the cue alone") << false << "" << "" << "";
}

// Uses the window's own showInfo instead of the recording host. A timer finds the modal box,
// copies what it shows and closes it, so the test can run without a user.
void TestDeviceCommands::resultBoxHasIconTitleAndText()
{
    QFETCH(bool, success);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, icon);

    // Declared before the window so that it is destroyed after it.
    ProgramFolder folder;
    MainWindow w(TalvoPro);
    QStringList cues;
    // The observer holds a reference to the local list and is set outside this test's scope, so it
    // has to be taken away again before the function returns.
    setCueObserver([&cues](const QString& f) { cues << f; });

    // Copies of what the box showed, since the box itself may be gone by the time of the checks.
    // The flag box stays false when no message box was ever found.
    struct Seen
    {
        bool box = false;
        QString title, text;
        QImage icon;
        QWidget* parent = nullptr;
    } seen;
    QTimer closer;
    closer.setInterval(10);
    // Runs every 10 ms inside whichever event loop is active. Without a modal widget, or with one
    // of another type, the cast gives null and the next tick tries again.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {true, box->windowTitle(), box->text(), box->iconPixmap().toImage(), box->parentWidget()};
            // Closing the box ends its modal state; everything needed from it has been copied in
            // the line before.
            box->accept();
        }
    });
    closer.start();
    w.showInfo(success, text);
    QTest::qWait(50); // a box would have been found by now
    closer.stop();
    setCueObserver({});

    QCOMPARE(cues, QStringList{completeSoundFile(success)});
    // Ties the box to the text in both directions: a text must bring a box, and an empty text must
    // not.
    QCOMPARE(seen.box, !text.isEmpty());
    if (!seen.box)
        return;
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.parent, &w);
    const QImage expected = QPixmap(icon).toImage();
    // A wrong resource path gives a null image. Without this check a box without an icon would
    // compare equal to it and the test would pass.
    QVERIFY(!expected.isNull());
    QCOMPARE(seen.icon.size(), expected.size());
    // Both images are brought to one pixel format, so that the comparison is about the pixels and
    // not about how each image happens to be stored.
    QCOMPARE(seen.icon.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestDeviceCommands::questionBoxReturnsTheButtonChosen_data()
{
    QTest::addColumn<int>("press"); // the button clicked, or NoButton for the Enter key
    QTest::addColumn<int>("expected");

    // No is not the default button, so this row shows that the answer comes from the click and not
    // from the default.
    QTest::newRow("No clicked") << int(QMessageBox::No) << int(QMessageBox::No);
    QTest::newRow("Yes clicked") << int(QMessageBox::Yes) << int(QMessageBox::Yes);
    // NoButton is never a real choice here, so it serves as the mark for pressing Enter. The
    // expected Yes is the default that the test passes to question().
    QTest::newRow("Enter takes the default") << int(QMessageBox::NoButton) << int(QMessageBox::Yes);
}

void TestDeviceCommands::questionBoxReturnsTheButtonChosen()
{
    QFETCH(int, press);
    QFETCH(int, expected);

    ProgramFolder folder;
    MainWindow w(TalvoPro);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The call to question() returns only with an answer, so the answer has to come from a timer
    // that fires while the box is open.
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the button is pressed, so that no later tick can answer a second time.
        answerer.stop();
        // Title, text and icon are read before the answer, because the box must not be relied on
        // once it has been answered.
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    answerer.start();
    const QMessageBox::StandardButton answer =
        w.question(QMessageBox::Warning, QStringLiteral("Rate"), QStringLiteral("Measurement rate exceeds 20Hz."),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    QCOMPARE(int(answer), expected);
    QCOMPARE(title, QStringLiteral("Rate"));
    QCOMPARE(text, QStringLiteral("Measurement rate exceeds 20Hz."));
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestDeviceCommands::loadChecksTheSerialNumber_data()
{
    QTest::addColumn<int>("programType");
    QTest::addColumn<QByteArray>("workingIdn");
    QTest::addColumn<QByteArray>("deviceIdn");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("box");

    const QString mismatch = QStringLiteral("Cannot load parameters!\nDevice s/n does not match.");
    const QString loaded = QStringLiteral("Parameters were successfully loaded!");
    // The serial number is compared as eight bytes; "SN000001" fills them exactly. All zero and
    // all 0xFF are the two patterns that the rows below treat as a device without a number.
    const QByteArray zeros(8, '\0');
    const QByteArray ones(8, char(0xFF));

    QTest::newRow("working set without serial number, device with one")
        << OtherType << zeros << QByteArray("SN000001") << false << mismatch;
    // Equal bytes are not enough: zeros on both sides are refused, although a device of zeros
    // accepts a set that carries a number. The working set must have a number of its own.
    QTest::newRow("working set without serial number, blank device") << OtherType << zeros << zeros << false
                                                                     << mismatch;
    QTest::newRow("device of 0xFF bytes takes any set") << OtherType << QByteArray("SN000001") << ones << true
                                                         << loaded;
    QTest::newRow("device of zero bytes takes any set") << OtherType << QByteArray("SN000001") << zeros << true
                                                         << loaded;
    QTest::newRow("same serial number") << OtherType << QByteArray("SN000001") << QByteArray("SN000001") << true
                                        << loaded;
    QTest::newRow("other serial number") << OtherType << QByteArray("SN000001") << QByteArray("SN000002") << false
                                         << mismatch;
    // This program type loads even though the working set has no number and the device has one.
    // The test also expects that the device is not read at all.
    QTest::newRow("TALVO Pro loads without reading") << TalvoPro << zeros << QByteArray("SN000002") << true
                                                     << loaded;
}

void TestDeviceCommands::loadChecksTheSerialNumber()
{
    QFETCH(int, programType);
    QFETCH(QByteArray, workingIdn);
    QFETCH(QByteArray, deviceIdn);
    QFETCH(bool, loaded);
    QFETCH(QString, box);

    // The changed period makes the loaded image differ from the device's prepared memory, so a
    // load that wrote nothing cannot pass as a success.
    CommandBench bench(programType, [&](TPrmData& s) {
        setIdn(s, workingIdn);
        s.Params.Period = 50; // something to see in the device's memory
    });
    bench.dev.setParamMemory(memoryWithIdn(deviceIdn));
    bench.action(QStringLiteral("actionParamLoad"))->trigger();
    QVERIFY(bench.waitIdle());

    QCOMPARE(bench.infoTexts(), QStringList{box});
    QCOMPARE(bench.host->infos.first().success, loaded);
    // The write command 0x0E must be sent exactly when the load is accepted; a refusal has to come
    // before anything is written.
    QCOMPARE(bench.deviceGot(0x0E), loaded);
    // Apart from the one type that skips the check, the device is read first, whether the load is
    // then accepted or refused.
    QCOMPARE(bench.deviceGot(0x0B), programType != TalvoPro);
    // After a load the memory equals the working image byte for byte; after a refusal it must
    // still be what the test put there.
    if (loaded)
        QCOMPARE(bench.dev.paramMemory(), deviceBytes(bench.working()->image));
    else
        QCOMPARE(bench.dev.paramMemory(), memoryWithIdn(deviceIdn));
    QVERIFY(!bench.deviceGot(0xC2));
}

void TestDeviceCommands::loadedCom1RateIsSetOnTheDeviceAfterTheBox_data()
{
    QTest::addColumn<int>("com1Code");
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<QStringList>("boxes");

    // Code 8 differs from the current 7, so a second box reports the change. The rows with 0
    // compare as 7 against 7 and end with the load's box alone.
    QTest::newRow("code 8 against 7")
        << 8 << 7
        << QStringList{"Parameters were successfully loaded!", "COM1 baud rate was successfully changed to 230400!"};
    QTest::newRow("code 0 counts as 7") << 0 << 7 << QStringList{"Parameters were successfully loaded!"};
    QTest::newRow("baud code 0 counts as 7") << 7 << 0 << QStringList{"Parameters were successfully loaded!"};
}

void TestDeviceCommands::loadedCom1RateIsSetOnTheDeviceAfterTheBox()
{
    QFETCH(int, com1Code);
    QFETCH(int, baudCode);
    QFETCH(QStringList, boxes);

    CommandBench bench(TalvoPro, [&](TPrmData& s) {
        s.Params.COM1_bps_TALVO = quint8(com1Code);
        s.baudCode = quint8(baudCode);
    });
    // Set by the hook below while the first box is being shown. It would become true if the rate
    // command 0xC2 had reached the device before the user had seen the load's result.
    bool changeBeforeFirstBoxClosed = false;
    bench.host->onInfo = [&](bool, const QString&) {
        if (bench.host->infos.size() == 1)
            changeBeforeFirstBoxClosed = bench.deviceGot(0xC2);
    };
    bench.action(QStringLiteral("actionParamLoad"))->trigger();
    // Both conditions are awaited: the number of boxes alone could be reached while the port is
    // still being closed, and being idle alone says nothing about a box still to come.
    QVERIFY(QTest::qWaitFor([&] { return bench.host->infos.size() == boxes.size() && bench.idle(); }, 10000));
    QTest::qWait(20); // no further box
    QCOMPARE(bench.infoTexts(), boxes);
    for (const RecordingDialogHost::Info& i : bench.host->infos)
        QVERIFY(i.success);
    QVERIFY(!changeBeforeFirstBoxClosed);
    // The number of expected boxes doubles as the flag: two boxes mean that the rate was changed.
    const bool changed = boxes.size() == 2;
    QCOMPARE(bench.deviceGot(0xC2), changed);
    // With 8 against 7 the working set ends with 8. With 0 against 7 it keeps 7, and with 7
    // against 0 it keeps 0: counting 0 as 7 is for the comparison and does not rewrite the stored
    // code.
    QCOMPARE(int(bench.working()->image.baudCode), changed ? com1Code : baudCode);
    QVERIFY(bench.idle());
    QVERIFY(!bench.kernel()->serial()->isPortOpen());
}

void TestDeviceCommands::getBitDuringARunAsksTheStreamingDevice()
{
    // Request mode is what keeps the built-in test enabled while the other commands are disabled.
    CommandBench bench(TalvoPro, [](TPrmData& s) { s.requestMode = 1; });
    bench.dev.setBitResult(QByteArray::fromHex("01020304"));
    // A run as a run tab leaves it: port open, running flag set, commands disabled.
    QVERIFY(bench.kernel()->openPort());
    bench.setRunning(true);
    bench.window->enableActions(false);
    QAction* getBit = bench.action(QStringLiteral("actionRunGetBit"));
    QVERIFY(getBit->isEnabled());

    getBit->trigger();
    // The page does not exist yet, so its appearance marks the end of the first request.
    QTRY_VERIFY_WITH_TIMEOUT(bench.window->tabs()->indexOfKind(Tabs::GetBitResults) >= 0, 5000);
    QVERIFY(bench.host->infos.isEmpty());
    QCOMPARE(pageText(*bench.window, Tabs::GetBitResults),
             bench.kernel()->data()->getBitText().join(QLatin1Char('\n')));
    QVERIFY2(!bench.deviceGot(0xFE), "the output is not stopped");
    QVERIFY(bench.kernel()->serial()->isPortOpen());
    // The bench must still count as busy: the end of the built-in test may not end the run or give
    // the other commands back.
    QVERIFY(!bench.idle());
    QVERIFY(getBit->isEnabled());

    // Again, while the run goes on: the page is refreshed.
    bench.dev.clearReceived();
    getBit->trigger();
    // The page is already there, so it cannot signal the second completion. The test waits for the
    // device to receive the command and then for the kernel to have no operation left.
    QVERIFY(bench.dev.waitForCommands(1));
    QTRY_VERIFY(bench.kernel()->activeOperations().isEmpty());
    // The complete list is compared, which also rules out a stop command sent before or after the
    // request.
    QCOMPARE(bench.dev.receivedCommands(), QList<quint8>{0x1A});
    QVERIFY(bench.host->infos.isEmpty());

    // The run was set up by hand, so the flag and the port are put back by hand as well.
    bench.setRunning(false);
    bench.kernel()->closePort();
}

void TestDeviceCommands::getBitIsIgnoredWhileAnotherOperationWaits_data()
{
    QTest::addColumn<bool>("byTheWindow");
    QTest::newRow("a command of the window waits") << true;
    QTest::newRow("an operation of another caller waits") << false;
}

void TestDeviceCommands::getBitIsIgnoredWhileAnotherOperationWaits()
{
    QFETCH(bool, byTheWindow);

    CommandBench bench(TalvoPro, [](TPrmData& s) { s.requestMode = 1; });
    // A silent device keeps the first operation pending until its time-out, which leaves time to
    // trigger the built-in test in the middle of it.
    bench.dev.setSilent(true);
    // Starts as true, so that false at the end can only have come from the completion signal.
    bool otherResult = true;
    int otherCompletions = 0;
    if (byTheWindow) {
        bench.action(QStringLiteral("actionParamRead"))->trigger();
    } else {
        QObject::connect(bench.kernel(), &PKernel::completeParamRead, [&](bool ok) {
            ++otherCompletions;
            otherResult = ok;
        });
        // Without the window's command nobody opens the port, so the test does it, and closes it
        // again below.
        QVERIFY(bench.kernel()->openPort());
        bench.kernel()->paramRead();
    }
    // Makes sure that the first operation really is waiting; otherwise the rest would test an idle
    // kernel.
    QVERIFY(!bench.kernel()->activeOperations().isEmpty());
    QAction* getBit = bench.action(QStringLiteral("actionRunGetBit"));
    QVERIFY(getBit->isEnabled());
    getBit->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(bench.kernel()->activeOperations().isEmpty(), 5000);
    if (byTheWindow)
        QVERIFY(bench.waitIdle());
    else
        bench.kernel()->closePort();

    QVERIFY2(!bench.deviceGot(0x1A), "no built-in test was asked for");
    QCOMPARE(bench.window->tabs()->indexOfKind(Tabs::GetBitResults), -1);
    if (byTheWindow) {
        QCOMPARE(bench.infoTexts(), QStringList{"Cannot read parameters!"});
    } else {
        QCOMPARE(otherCompletions, 1);
        QVERIFY(!otherResult); // by its own time-out, not pushed out by a second operation
        QVERIFY(bench.host->infos.isEmpty());
    }
}

void TestDeviceCommands::completionKeepsTheKernelsOtherListeners()
{
    CommandBench bench(TalvoPro);
    int stops = 0;
    int records = 0;
    // The context object of both connections. It is declared after the counters and so destroyed
    // before them, which cuts the connections while the captured references are still valid.
    QObject listener;
    QObject::connect(bench.kernel(), &PKernel::completeRunStop, &listener, [&stops](bool) { ++stops; });
    QObject::connect(bench.kernel(), qOverload<P_Data>(&PKernel::completeRunTrevant), &listener,
                     [&records](P_Data) { ++records; });

    // A successful read shows a page and no box, so the stop text remains the single entry in the
    // list of boxes after both commands.
    bench.action(QStringLiteral("actionRunDevInfo"))->trigger();
    QVERIFY(bench.waitIdle());
    bench.action(QStringLiteral("actionRunStop"))->trigger();
    QVERIFY(bench.waitIdle());
    QCOMPARE(bench.infoTexts(), QStringList{"Device was successfully stopped!"});
    const int stopsSoFar = stops;
    QVERIFY(stopsSoFar >= 2); // the read's stop command and the Stop command

    // The signals are emitted by hand after the commands have ended. The listener must still count
    // them, while the window must have dropped its own connections and not show another box.
    bench.kernel()->emitCompleteRunStop(true);
    bench.kernel()->emitCompleteRunTrevant(P_Data{});
    QCOMPARE(stops, stopsSoFar + 1);
    QCOMPARE(records, 1);
    QCOMPARE(bench.infoTexts(), QStringList{"Device was successfully stopped!"}); // the window no longer listens
}

void TestDeviceCommands::dialogHostIsFoundThroughTheParents()
{
    ProgramFolder folder;
    MainWindow w(TalvoPro);
    // Declared after its parent on the stack, so it is destroyed first and has left the parent's
    // list of children before the parent deletes what remains.
    QWidget child(&w);
    QWidget grandChild(&child);
    // The cast gives both sides one pointer type and the address of the host part, which may
    // differ from the address of the window object.
    QCOMPARE(PDialogHost::of(&grandChild), static_cast<PDialogHost*>(&w));
    QCOMPARE(PDialogHost::of(&grandChild)->kernel(), w.kernel());

    RecordingDialogHost host;
    QWidget hosted(&host);
    QCOMPARE(PDialogHost::of(&hosted), static_cast<PDialogHost*>(&host));
    QVERIFY(host.kernel());
    // A widget without a parent has no host, and the lookup must say so with a null pointer, which
    // callers have to expect.
    QWidget alone;
    QCOMPARE(PDialogHost::of(&alone), nullptr);
}

QTEST_MAIN(TestDeviceCommands)
#include "tst_app_commands.moc"
