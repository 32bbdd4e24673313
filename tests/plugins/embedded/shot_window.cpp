// Opens the field calibration window of the built plug-in against the simulated device and saves
// pictures of it for a person to look at:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb embedded_window_shot build/screens
// (QT_QPA_PLATFORM=offscreen works too). Writes embedded-result.png (after a Get and a Zone 3D
// position), the waits for the device with Exit offered: embedded-start-waiting.png (a start
// not acknowledged), embedded-next-waiting.png (a 2D - 2T next position not acknowledged),
// embedded-read-waiting.png (raw data coming slowly); embedded-next-said.png (a next position
// taken wrongly, said, the user's controls back), embedded-running.png (a 3D accumulation under
// way), embedded-reading.png (the window open on a device that does not answer, its parameters
// being read), embedded-read-left.png (Start after Exit from Read, waiting for the end of the raw
// data the device still sends) and embedded-lost.png (an accumulation whose device vanished).

#include "tests/support/pluginhost.h"
#include "tests/support/simdevice.h"
#include "tests/support/simfieldclb.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);

    SimDevice dev;
    dev.setPaced(false);
    dev.setBaudRate(921600);
    QByteArray memory(2048, '\0');
    auto put = [&](int offset, float v) { std::memcpy(memory.data() + offset, &v, 4); };
    put(218, 50.45f);
    put(558, 7.12f);
    put(562, 30.52f);
    put(566, 179.0f);
    put(582, 2015.084f);
    dev.setParamMemory(memory);
    SimFieldCalibration clb(dev);
    clb.setResultDelayMs(60000);

    PluginHost host(QStringLiteral(EMBEDDED_PLUGIN_FILE));
    if (!host.load(QStringLiteral("plugins/Embedded"))) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", qPrintable(host.errorString()));
        return 1;
    }
    const QByteArray port = dev.portName().toLocal8Bit();
    host.resolve<int (*)(const char*)>("SetSerialName")(port.constData());
    host.resolve<int (*)(int)>("SetSerialBaudRate")(921600);
    host.resolve<int (*)(unsigned short)>("SetAccumulationTime")(10);

    bool saved = false;
    bool ok = true;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        poll.stop();
        auto action = [&](const char* name) { return w->findChild<QAction*>(QLatin1String(name)); };
        auto memo = [&] { return w->findChild<QPlainTextEdit*>(QStringLiteral("mResponse"))->toPlainText(); };
        auto* progress = w->findChild<QProgressBar*>(QStringLiteral("sbProgress"));
        auto status = [&] { return w->findChild<QLabel*>(QStringLiteral("sbText"))->text(); };
        auto type = [&](int index) { w->findChild<QComboBox*>(QStringLiteral("cbCalibrationType"))->setCurrentIndex(index); };
        auto exitAndWait = [&] {
            action("tbExit")->trigger();
            ok = QTest::qWaitFor([&] { return action("tbStart")->isEnabled(); }, 30000) && ok;
        };
        // The window reads the device parameters as it opens.
        ok = QTest::qWaitFor([&] { return action("tbGet")->isEnabled(); }, 60000) && ok;
        action("tbGet")->trigger();
        ok = QTest::qWaitFor([&] { return memo().contains(QStringLiteral("Hm0")) && action("tbStart")->isEnabled(); }, 10000) && ok;
        w->findChild<QComboBox*>(QStringLiteral("cbCalibrationType"))->setCurrentIndex(3);
        action("tbStart")->trigger();
        ok = QTest::qWaitFor([&] { return action("tbNext")->isEnabled(); }, 10000) && ok;
        action("tbNext")->trigger();
        // The position shown whole and the bar back at rest.
        ok = QTest::qWaitFor([&] {
                 return memo().contains(QStringLiteral("USW")) && action("tbNext")->isEnabled() && progress->value() == 0;
             }, 10000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-result.png"));
        exitAndWait();
        // Waits for the device: what is awaited in the status bar, Exit alone offered.
        SimFieldCalibration::Faults f;
        f.silentStarts = -1;
        clb.setFaults(f);
        type(2);
        action("tbStart")->trigger();
        ok = QTest::qWaitFor([&] { return status() == QStringLiteral("Start. Please wait!") && action("tbExit")->isEnabled(); }, 30000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-start-waiting.png")) && saved;
        exitAndWait();
        f = {};
        f.silentNexts = -1;
        clb.setFaults(f);
        type(1);
        action("tbStart")->trigger();
        ok = QTest::qWaitFor([&] { return action("tbNext")->isEnabled(); }, 30000) && ok;
        action("tbNext")->trigger();
        ok = QTest::qWaitFor([&] { return status() == QStringLiteral("Initial alignment") && action("tbExit")->isEnabled(); }, 30000) && ok;
        QTest::qWait(300);
        saved = w->grab().save(out + QStringLiteral("/embedded-next-waiting.png")) && saved;
        exitAndWait();
        f = {};
        f.wrongNextEcho = true;
        clb.setFaults(f);
        action("tbStart")->trigger();
        ok = QTest::qWaitFor([&] { return action("tbNext")->isEnabled(); }, 30000) && ok;
        action("tbNext")->trigger();
        ok = QTest::qWaitFor([&] {
                 return status() == QStringLiteral("The parameters are transferred with a mistake!!!") && action("tbNext")->isEnabled();
             }, 30000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-next-said.png")) && saved;
        exitAndWait();
        clb.setFaults({});
        // The raw data at the line's pace, slowed further by pauses; what the device sends while
        // no port listens is lost, as on a wire.
        dev.setPaced(true);
        dev.setOutputLostWhileReleased(true);
        SimFaults slow;
        slow.chunkSizes = {4096};
        slow.chunkGapMs = 60;
        dev.setFaults(slow);
        action("tbRead")->trigger();
        ok = QTest::qWaitFor([&] { return progress->maximum() > 100 && progress->value() >= progress->maximum() / 3; }, 30000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-read-waiting.png")) && saved;
        // Read left a third of the way: Start waits for the rest of the frame, which the device
        // sends whatever the program does, then runs.
        action("tbExit")->trigger();
        ok = QTest::qWaitFor([&] { return action("tbStart")->isEnabled(); }, 30000) && ok;
        w->findChild<QComboBox*>(QStringLiteral("cbCalibrationType"))->setCurrentIndex(2);
        action("tbStart")->trigger();
        ok = QTest::qWaitFor([&] {
                 return status() == QStringLiteral("Waiting for the end of the raw data. Please wait!")
                        && action("tbExit")->isEnabled() && progress->value() > 0;
             }, 30000) && ok;
        QTest::qWait(300);
        saved = w->grab().save(out + QStringLiteral("/embedded-read-left.png")) && saved;
        dev.setFaults({});
        // A third of the accumulation done.
        ok = QTest::qWaitFor([&] {
                 return action("tbStopRun")->isEnabled() && progress->maximum() > 100
                        && progress->value() >= progress->maximum() / 3;
             }, 30000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-running.png")) && saved;
        dev.vanish();
        ok = QTest::qWaitFor([&] { return action("tbStart")->isEnabled(); }, 10000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-lost.png")) && saved;
        w->close();
    });
    poll.start();
    host.resolve<int (*)()>("Exec")();

    // A second window on a device that answers nothing: shown at once while it reads.
    SimDevice silent;
    silent.setSilent(true);
    const QByteArray silentPort = silent.portName().toLocal8Bit();
    host.resolve<int (*)(const char*)>("SetSerialName")(silentPort.constData());
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        poll.stop();
        // On screen, the status bar saying what the window waits for.
        ok = QTest::qWaitForWindowExposed(w) && ok;
        ok = QTest::qWaitFor([&] {
                 return w->findChild<QLabel*>(QStringLiteral("sbText"))->text() == QStringLiteral("Reading device parameters...");
             }, 10000) && ok;
        saved = w->grab().save(out + QStringLiteral("/embedded-reading.png")) && saved;
        w->close();
    });
    poll.start();
    host.resolve<int (*)()>("Exec")();
    std::printf("%s\n", saved ? "saved" : "not saved");
    if (!ok)
        std::fprintf(stderr, "the window did not reach every state\n");
    return saved && ok ? 0 : 1;
}
