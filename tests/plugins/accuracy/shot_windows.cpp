// Pictures of the timer-accuracy window (after a short run), the device dialog (after a scan
// of two devices) and the angle-accuracy window (after a short run of one device) with its
// angles and temperature dialogs, against simulated devices, for a person to look at:
//   accuracy_windows_shot build/screens     (QT_QPA_PLATFORM=offscreen or under xvfb-run)
// Writes accuracy-timer.png, accuracy-devices.png, accuracy-angles.png,
// accuracy-angles-current.png, accuracy-angles-dialog.png and accuracy-termo.png; then the angle
// window with the charts of loaded results at two temperature points (accuracy-angles-error.png,
// accuracy-angles-pitch.png, accuracy-angles-temperature.png) and the camera preview
// (accuracy-camera.png); last, a run of three devices whose first never sends its start record
// and whose third sends it 3 s late, while the second is followed and measures on after the
// first one's limit has passed (accuracy-angles-running.png). The waits for a device that does
// not answer, with Stop offered: the timer window reading its parameters
// (accuracy-timer-reading.png) and the device dialog's scan (accuracy-devices-scanning.png).

#include "accuracyfixture.h"
#include "anglesfixture.h"
#include "plugins/accuracy/anglesdialog.h"
#include "plugins/accuracy/anglestats.h"
#include "plugins/accuracy/angleswindow.h"
#include "plugins/accuracy/camera.h"
#include "plugins/accuracy/devicesdialog.h"
#include "plugins/accuracy/termosettings.h"
#include "plugins/accuracy/timerwindow.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

// Everything the event loop has been asked to do (layouts, repaints) is done before a picture.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Waits for a condition as long as a loaded machine may need; says which one failed.
template<typename Condition>
bool waitFor(const char* what, Condition condition)
{
    if (QTest::qWaitFor(condition, fixture::ConditionWaitMs))
        return true;
    std::fprintf(stderr, "not reached: %s\n", what);
    return false;
}

bool save(QWidget* widget, const QString& file)
{
    settle();
    if (widget->grab().save(file))
        return true;
    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
    return false;
}

} // namespace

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
    s.firstAfterRead = true; // after the program has taken the acknowledgement
    first.setStream(0x80, s);
    SimDevice mute;
    mute.setSilent(true);
    fixture::Ports ports({first.portName(), second.portName(), mute.portName()});
    fixture::Boxes boxes; // a failed read is written out, never shown
    bool ok = true;

    {
        accuracy::TTimerWindow window;
        window.SerialName = first.portName();
        window.SerialRate = 115200;
        window.show();
        ok = QTest::qWaitForWindowExposed(&window) && ok;
        window.findChild<QTimeEdit*>("seAccumulationTime")->setTime(QTime(0, 0, 2));
        auto* start = window.findChild<QPushButton*>("BtnStart");
        start->click();
        ok = waitFor("the timer run ends", [&] { return start->text() == "Start" && start->isEnabled(); }) && ok;
        ok = save(&window, out + "/accuracy-timer.png") && ok;
    }
    {
        // A device that does not answer: the parameter read says what it waits for; Stop leaves it.
        accuracy::TTimerWindow window;
        window.SerialName = mute.portName();
        window.SerialRate = 115200;
        window.show();
        ok = QTest::qWaitForWindowExposed(&window) && ok;
        auto* start = window.findChild<QPushButton*>("BtnStart");
        auto* label = window.findChild<QLabel*>("Label6");
        bool taken = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &look, [&] {
            if (taken || !label->text().contains("(attempt 2 of"))
                return;
            taken = true;
            ok = save(&window, out + "/accuracy-timer-reading.png") && ok;
            start->click();
        });
        look.start(50);
        start->click(); // returns once the read has been left
        ok = taken && ok;
    }
    {
        accuracy::TFDeviceProperties dialog;
        dialog.findChild<QSpinBox*>("DeviceNum")->setValue(2);
        dialog.findChild<QComboBox*>("VEMCOM02")->setCurrentIndex(2);
        dialog.show();
        ok = QTest::qWaitForWindowExposed(&dialog) && ok;
        auto* wait = dialog.findChild<QLabel*>("lbWait");
        auto* scan = dialog.findChild<QPushButton*>("VEMScan");
        bool taken = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &look, [&] {
            if (taken || !wait->text().contains("(attempt 2 of"))
                return;
            taken = true;
            ok = save(&dialog, out + "/accuracy-devices-scanning.png") && ok;
            scan->click();
        });
        look.start(50);
        scan->click(); // returns once the scan has been left
        ok = taken && ok;
    }
    {
        accuracy::TFDeviceProperties dialog;
        dialog.findChild<QSpinBox*>("DeviceNum")->setValue(2);
        dialog.findChild<QComboBox*>("VEMCOM02")->setCurrentIndex(1);
        dialog.show();
        ok = QTest::qWaitForWindowExposed(&dialog) && ok;
        dialog.findChild<QPushButton*>("VEMScan")->click();
        dialog.cbHCC->setChecked(true);
        ok = save(&dialog, out + "/accuracy-devices.png") && ok;
    }
    {
        QTemporaryDir data;
        accuracy::TAnglesWindow window;
        window.ProgramType = 117;
        window.SetDataPath(data.path());
        window.show();
        ok = QTest::qWaitForWindowExposed(&window) && ok;
        window.AnglesDialog()->timekalibr->setValue(1);
        accuracy::TFDeviceProperties* devices = window.DeviceProperties();
        fixture::answerModal(
            devices,
            [&] {
                devices->DeviceNum->setValue(1);
                devices->findChild<QComboBox*>("VEMCOM01")->setCurrentText(first.portName());
                devices->VEMScanClick();
                devices->VEMOKClick();
            },
            [&] { window.VEMPropertiesClick(); });
        window.Temper_clb_CB->click();
        window.rbC01->click();
        window.se01->setValue(6);
        window.se02->setValue(2);
        window.btnAcc->click();
        ok = waitFor("the angle run ends", [&] { return !window.IsRunning() && window.btnAcc->isEnabled(); }) && ok;
        ok = save(&window, out + "/accuracy-angles.png") && ok;
        window.PCAccuracy->setCurrentIndex(3);
        ok = save(&window, out + "/accuracy-angles-current.png") && ok;

        accuracy::TAnglesDialog* angles = window.AnglesDialog();
        angles->ProgramType = window.ProgramType;
        angles->show();
        ok = QTest::qWaitForWindowExposed(angles) && ok;
        ok = save(angles, out + "/accuracy-angles-dialog.png") && ok;
        angles->hide();
        window.TermoSettings()->show();
        ok = QTest::qWaitForWindowExposed(window.TermoSettings()) && ok;
        ok = save(window.TermoSettings(), out + "/accuracy-termo.png") && ok;
        window.TermoSettings()->hide();
    }
    {
        // Results of two devices at 13 points and two temperature points, loaded from a file.
        QTemporaryDir data;
        auto tables = std::make_unique<accuracy::TAnglesTables>();
        QStringList lines;
        for (int t = 0; t < 2; ++t)
            for (int d = 0; d < 2; ++d)
                for (int q = 0; q < 13; ++q) {
                    const float a = 30.0f * float(q);
                    const float error = 0.12f * float(std::sin(q * 0.7 + d)) + (t ? 0.08f : 0.0f);
                    tables->TrevantData[0][q][t][d] = std::fmod(a + error + 360.0f, 360.0f);
                    tables->TrevantData[1][q][t][d] = 0.05f * float(std::cos(q * 0.5)) - 0.02f * float(d);
                    tables->TrevantData[2][q][t][d] = -0.04f * float(std::sin(q * 0.4)) + 0.03f * float(t);
                    for (int r = 18; r < 24; ++r)
                        tables->TrevantData[r][q][t][d] = float(t ? -1600 + 8 * q : 2160 + 8 * q);
                    lines << accuracy::FormatResultLine(*tables, d ? "A2" : "A1", q, t, d);
                }
        const QString file = data.path() + "/results.txt";
        devicelib::SaveTextFile(file, lines);

        accuracy::TAnglesWindow window;
        window.ProgramType = 117;
        window.SetDataPath(data.path() + "/data");
        window.show();
        ok = QTest::qWaitForWindowExposed(&window) && ok;
        fixture::setDevices(window, {"A1", "A2"});
        for (auto& image : window.DeviceProperties()->PrmData)
            image.Params.SFM = 0.0125f; // codes of 1/80 degree
        window.Temper_clb_CB->click();
        window.SetOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return file; });
        window.btnLoadClick();
        window.mas_name_VEM[0]->click();
        const struct { int page; const char* name; } pages[] = {
            {0, "accuracy-angles-error.png"}, {1, "accuracy-angles-pitch.png"}, {4, "accuracy-angles-temperature.png"}};
        for (const auto& page : pages) {
            window.PCAccuracy->setCurrentIndex(page.page);
            ok = save(&window, out + "/" + page.name) && ok;
        }
        QTest::mouseDClick(window.pbMain, Qt::LeftButton, Qt::ControlModifier);
        ok = waitFor("the camera preview shows", [&] { return window.Preview() && window.Preview()->isVisible(); }) && ok;
        if (window.Preview()) {
            ok = save(window.Preview(), out + "/accuracy-camera.png") && ok;
            window.Preview()->hide();
        }
    }
    {
        // Three devices; the first acknowledges its start and never sends its start record, the
        // third sends it once the second has measured 3 s.
        SimDevice devs[3];
        QStringList names;
        for (int d = 0; d < 3; ++d) {
            fixture::Memory memory;
            memory.period = 50;
            memory.ptnv = d == 0 ? 1 : d == 2 ? 6 : 0;
            memory.idn = QByteArray("TV-04") + QByteArray::number(20 + d);
            devs[d].setParamMemory(fixture::paramMemory(memory));
            SimStream stream = sim::formatStream(0, 50);
            stream.firstDelayMs = 60;
            stream.firstAfterRead = true;
            devs[d].setStream(0x80, stream);
            names << devs[d].portName();
        }
        for (int d : {0, 2})
            devs[d].setHandler([](const SimPackage& p, QList<QByteArray>* answer) {
                if (p.commandCode() != 0x80)
                    return false;
                answer->append(sim::ack(0x80, sim::sum16(p.bytes)));
                return true;
            });
        fixture::Ports threePorts(names);
        QTemporaryDir data;
        accuracy::TAnglesWindow window;
        window.ProgramType = 117;
        window.SetDataPath(data.path());
        window.show();
        ok = QTest::qWaitForWindowExposed(&window) && ok;
        window.AnglesDialog()->timekalibr->setValue(10);
        accuracy::TFDeviceProperties* devices = window.DeviceProperties();
        fixture::answerModal(
            devices,
            [&] {
                devices->DeviceNum->setValue(3);
                for (int d = 0; d < 3; ++d)
                    devices->findChild<QComboBox*>(QStringLiteral("VEMCOM%1").arg(d + 1, 2, 10, QLatin1Char('0')))
                        ->setCurrentText(names.at(d));
                devices->VEMScanClick();
                devices->VEMOKClick();
            },
            [&] { window.VEMPropertiesClick(); });
        window.btnAcc->click();
        // The first device's limit (1 s of alignment and the margin) has passed; the others run on,
        // the third from its late start record on.
        ok = waitFor("the silent device is named", [&] { return window.lbFailed->isVisible(); }) && ok;
        ok = waitFor("the second device measures 3 s", [&] { return window.pbMain->value() >= 150; }) && ok;
        SimStream late = sim::formatStream(0, 50);
        late.firstAfterRead = true;
        devs[2].startStreaming(late);
        ok = waitFor("the run goes on", [&] { return window.pbMain->value() >= 250; }) && ok;
        ok = save(&window, out + "/accuracy-angles-running.png") && ok;
        window.btnStopAccClick();
        ok = waitFor("the stopped run ends", [&] { return !window.IsRunning() && window.btnAcc->isEnabled(); }) && ok;
    }
    for (const QString& text : boxes.texts)
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    if (!ok)
        std::fprintf(stderr, "a picture could not be made\n");
    return ok ? 0 : 1;
}
