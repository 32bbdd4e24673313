// Pictures of the timer-accuracy window (after a short run) and the device dialog (after a scan
// of two devices), against simulated devices, for a person to look at:
//   accuracy_windows_shot build/screens     (QT_QPA_PLATFORM=offscreen or under xvfb-run)
// Writes accuracy-timer.png and accuracy-devices.png.

#include "accuracyfixture.h"
#include "plugins/accuracy/devicesdialog.h"
#include "plugins/accuracy/timerwindow.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir().mkpath(out);
    fixture::shortWaits();

    SimDevice first;
    SimDevice second;
    fixture::Memory m;
    m.idn = "TV-0417";
    first.setParamMemory(fixture::paramMemory(m));
    m.idn = "";
    m.deviceName = "TALVO2";
    second.setParamMemory(fixture::paramMemory(m));
    SimStream s = sim::formatStream(0, 200);
    s.firstDelayMs = 60;
    first.setStream(0x80, s);
    fixture::Ports ports({first.portName(), second.portName()});
    fixture::Boxes boxes; // a failed read is written out, never shown
    bool ok = true;

    {
        accuracy::TTimerWindow window;
        window.SerialName = first.portName();
        window.SerialRate = 115200;
        window.show();
        window.findChild<QTimeEdit*>("seAccumulationTime")->setTime(QTime(0, 0, 2));
        auto* start = window.findChild<QPushButton*>("BtnStart");
        start->click();
        ok = QTest::qWaitFor([&] { return start->text() == "Start" && start->isEnabled(); }, 20000) && ok;
        QTest::qWait(100);
        ok = window.grab().save(out + "/accuracy-timer.png") && ok;
    }
    {
        accuracy::TFDeviceProperties dialog;
        dialog.findChild<QSpinBox*>("DeviceNum")->setValue(2);
        dialog.findChild<QComboBox*>("VEMCOM02")->setCurrentIndex(1);
        dialog.show();
        dialog.findChild<QPushButton*>("VEMScan")->click();
        dialog.cbHCC->setChecked(true);
        QTest::qWait(100);
        ok = dialog.grab().save(out + "/accuracy-devices.png") && ok;
    }
    for (const QString& text : boxes.texts)
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    if (!ok)
        std::fprintf(stderr, "a picture could not be made\n");
    return ok ? 0 : 1;
}
