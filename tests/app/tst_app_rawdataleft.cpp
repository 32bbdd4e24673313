// The main program after a read of the raw data that the field calibration plug-in left running:
// Read left in the plug-in's window at 10 %, the window closed, and the device still sending the
// rest of its frame (it answers nothing else meanwhile). Each command of the main window then
// says that the device still sends its raw data, not a bare failure. Beside it, the good cases:
// once the device has been power-cycled and streams its ordinary output, the commands work and
// nothing is said of raw data; and a device that merely does not answer (no frame left) gets the
// plain failure. Driven through the real plug-in library, loaded as the menu loads it.

#include "commandfixture.h"

#include "tests/support/simfieldclb.h"
#include "tests/support/simpacker.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>

using namespace apptest;

namespace {

constexpr qint64 kRawFrameSize = 352008;
const QString kStillSends = QStringLiteral("The device still sends its raw data: try again later!");

struct Command
{
    const char* action;
    const char* failure;
};
const Command kCommands[] = {
    {"actionParamRead", "Cannot read parameters!"},
    {"actionRunDevInfo", "Cannot read device information!"},
    {"actionRunFirmware", "Cannot read firmware version!"},
    {"actionParamReadBlock", "Cannot read block of parameters!"},
};

void installEmbedded(const ProgramFolder& folder)
{
    QDir(folder.dir.path()).mkpath(QStringLiteral("plugins"));
    QFile::remove(pluginFilePath(QStringLiteral("Embedded")));
    QVERIFY(QFile::copy(QStringLiteral(EMBEDDED_PLUGIN_FILE), pluginFilePath(QStringLiteral("Embedded"))));
}

QAction* pluginAction(QDialog* d, const char* name)
{
    return d->findChild<QAction*>(QLatin1String(name));
}

} // namespace

class TestAppRawDataLeft : public QObject
{
    Q_OBJECT
private slots:
    void commandsSayTheRawDataStillCome();
    void plainFailureWithoutAFrameLeft();
};

void TestAppRawDataLeft::commandsSayTheRawDataStillCome()
{
    CommandBench b(TalvoPro);
    b.dev.setOutputLostWhileReleased(true);
    SimFieldCalibration clb(b.dev);
    b.dev.setParamMemory(QByteArray(SimDevice::ParamMemorySize, '\0'));
    installEmbedded(b.folder);

    // In the plug-in's window: Read, Exit at 10 % of the frame, close the window.
    int step = 0;
    qint64 before = 0;
    QTimer script;
    script.setInterval(20);
    connect(&script, &QTimer::timeout, &script, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || !pluginAction(d, "tbRead"))
            return;
        if (step == 0 && pluginAction(d, "tbRead")->isEnabled()) {
            before = b.dev.sentBytes();
            pluginAction(d, "tbRead")->trigger();
            step = 1;
        } else if (step == 1 && b.dev.sentBytes() - before >= kRawFrameSize / 10 && pluginAction(d, "tbExit")->isEnabled()) {
            pluginAction(d, "tbExit")->trigger();
            step = 2;
        } else if (step == 2 && pluginAction(d, "tbStart")->isEnabled()) {
            step = 3;
            d->close();
        }
    });
    script.start();
    b.action(QStringLiteral("actionPluginsEmbedded"))->trigger();
    script.stop();
    QCOMPARE(step, 3);
    QVERIFY(b.waitIdle());
    // The device is still sending: the frame's rest is more than the commands below take.
    QVERIFY(b.dev.sentBytes() - before < kRawFrameSize);

    for (const Command& c : kCommands) {
        const qsizetype said = b.host->infos.size();
        b.action(QLatin1String(c.action))->trigger();
        QVERIFY(b.waitIdle(20000));
        QVERIFY2(b.dev.sentBytes() - before < kRawFrameSize, c.action); // still coming meanwhile
        QCOMPARE(b.host->infos.size(), said + 1);
        QCOMPARE(b.host->infos.last().text, QString::fromLatin1(c.failure) + QLatin1Char('\n') + kStillSends);
    }

    // The device is power-cycled and streams its ordinary output: the commands work again.
    SimStream ordinary = sim::formatStream(0, 100);
    ordinary.first.clear();
    b.dev.powerCycle({}, ordinary);
    const qsizetype said = b.host->infos.size();
    for (const char* action : {"actionParamRead", "actionRunDevInfo"}) {
        b.dev.clearReceived();
        b.action(QLatin1String(action))->trigger();
        QVERIFY(b.waitIdle(20000));
        QCOMPARE(b.host->infos.size(), said);
    }
    QVERIFY(b.deviceGot(0x12));
}

// A device that answers nothing, with no frame left by the plug-in: the plain failure.
void TestAppRawDataLeft::plainFailureWithoutAFrameLeft()
{
    CommandBench b(TalvoPro);
    b.dev.setSilent(true);
    b.action(QStringLiteral("actionParamRead"))->trigger();
    QVERIFY(b.waitIdle(20000));
    QCOMPARE(b.infoTexts(), QStringList{QStringLiteral("Cannot read parameters!")});

    // Bytes that are no answer, with no frame noted: the plain failure too.
    b.dev.setSilent(false);
    b.dev.setReply(0x12, {sim::noise(300, 5)});
    b.action(QStringLiteral("actionRunDevInfo"))->trigger();
    QVERIFY(b.waitIdle(20000));
    QCOMPARE(b.infoTexts().last(), QStringLiteral("Cannot read device information!"));
}

QTEST_MAIN(TestAppRawDataLeft)
#include "tst_app_rawdataleft.moc"
