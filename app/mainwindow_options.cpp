// The main window's option dialog commands and the magnetic calibration dialog's command.
//
// A device or algorithm option dialog edits the working set in place. Outside program type 117
// the command first reads the device (its information and parameters, copied whole into the
// working set) so that the user edits the device's present values, and an OK is followed by the
// parameter load. In program type 117 the dialog works on the working set alone. The parameter
// presets read and load in every program type; the test options never talk to the device.

#include "app/mainwindow.h"
#include "kernel/pkernel.h"
#include "magcal/pluginscalibrationmagfield.h"
#include "options/optionscorrection.h"
#include "options/optionsdevices.h"
#include "options/optionsmagclb.h"
#include "options/optionsmagneticdisturbance.h"
#include "options/optionsmultimodes.h"
#include "options/optionsrollingcompensation.h"
#include "options/optionssensors.h"
#include "options/optionsshotshockdetection.h"
#include "options/optionstest.h"
#include "options/optionsvrsensor.h"
#include "options/parampreset.h"
#include "params/pparam.h"

#include <QCoreApplication>
#include <QDialog>

#include <memory>

namespace {

constexpr int TalvoPro = 117;

} // namespace

// ---------------------------------------------------------------------------------------------
// The common shape: read before, dialog, load after OK

void MainWindow::startOptionsCommand(void (MainWindow::*completion)(bool), OptionsDevice device)
{
    m_commandActive = true;
    enableActions(false);
    dropCommandConnection();
    if (device == OptionsDevice::NotInTalvoPro && m_kernel->workingParam()->image.ProgramType == TalvoPro) {
        (this->*completion)(true);
        return;
    }
    m_commandConnection = connect(m_kernel, &PKernel::completeParamUpdate, this, completion);
    // A port that does not open makes the read complete with false at once.
    m_kernel->openPort();
    m_kernel->paramUpdate();
}

void MainWindow::completeOptionsCommand(bool ok, const std::function<QDialog*()>& createDialog,
                                        OptionsDevice device)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (!ok) {
        showDeviceFailure(tr("Cannot read parameters!"));
        finishCommand();
        return;
    }
    const std::unique_ptr<QDialog> dialog(createDialog());
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (accepted
        && (device == OptionsDevice::InEveryType || m_kernel->workingParam()->image.ProgramType != TalvoPro)) {
        // The load reports and enables the actions. Its action is disabled now, and a disabled
        // action ignores trigger(): the command is started directly.
        on_actionParamLoad_triggered();
        return;
    }
    finishCommand();
}

// ---------------------------------------------------------------------------------------------
// The device and algorithm option dialogs

void MainWindow::on_actionOptionsDevices_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsDevices);
}

void MainWindow::completeOptionsDevices(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsDevices(m_kernel, this); });
}

void MainWindow::on_actionOptionsCorrection_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsCorrection);
}

void MainWindow::completeOptionsCorrection(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsCorrection(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsSensors_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsSensors);
}

void MainWindow::completeOptionsSensors(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsSensors(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsMultimodes_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsMultimodes);
}

void MainWindow::completeOptionsMultimodes(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsMultimodes(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsShotShockDetection_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsShotShockDetection);
}

void MainWindow::completeOptionsShotShockDetection(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsShotShockDetection(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsMagneticDisturbance_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsMagneticDisturbance);
}

void MainWindow::completeOptionsMagneticDisturbance(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsMagneticDisturbance(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsRollingCompensation_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsRollingCompensation);
}

void MainWindow::completeOptionsRollingCompensation(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsRollingCompensation(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsMagCalibration_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsMagCalibration);
}

void MainWindow::completeOptionsMagCalibration(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsMagClb(m_kernel->workingParam(), this); });
}

void MainWindow::on_actionOptionsVrSensor_triggered()
{
    startOptionsCommand(&MainWindow::completeOptionsVrSensor);
}

void MainWindow::completeOptionsVrSensor(bool ok)
{
    completeOptionsCommand(ok, [this] { return new OptionsVrSensor(m_kernel->workingParam(), this); });
}

// ---------------------------------------------------------------------------------------------
// The parameter presets and the test options

void MainWindow::on_actionParamPreset_triggered()
{
    startOptionsCommand(&MainWindow::completeParamPreset, OptionsDevice::InEveryType);
}

void MainWindow::completeParamPreset(bool ok)
{
    completeOptionsCommand(ok, [this] { return new ParamPreset(this); }, OptionsDevice::InEveryType);
}

void MainWindow::on_actionOptionsTest_triggered()
{
    m_commandActive = true;
    enableActions(false);
    QCoreApplication::processEvents();
    {
        OptionsTest dialog(this);
        dialog.exec();
    }
    // Whatever the result: a probe may have run, and the flag is the working set's either way.
    m_kernel->setDebugLog(m_kernel->workingParam()->image.debugLog != 0);
    finishCommand();
}

// ---------------------------------------------------------------------------------------------
// The magnetic calibration dialog: it drives the calibration engine, which uses the kernel and
// the port by itself and loads its result into the device.

void MainWindow::on_actionPluginsCalibrationMagField_triggered()
{
    m_commandActive = true;
    enableActions(false);
    {
        PluginsCalibrationMagField dialog(this);
        dialog.exec();
    }
    finishCommand();
}
