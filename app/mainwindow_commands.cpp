// The main window's device commands, the result message, the parameter-file commands and the
// boxes and file dialogs behind them.
//
// A device command disables the actions, connects the kernel's completion signal to its
// completion slot, opens the port and starts the operation. The completion removes only that
// one connection (a run tab may be listening to the kernel at the same time), closes the port,
// shows the result as a page or a box and enables the actions again.

#include "app/cues.h"
#include "app/mainwindow.h"
#include "app/tabs.h"
#include "kernel/link/messageboxpaths.h"
#include "decoding/pdata.h"
#include "kernel/pfilenames.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPixmap>

#include <algorithm>
#include <utility>
#include <cstring>

namespace {

// A working set whose ProgramType has this value takes its own path: it is loaded without the
// serial-number check and saved without first asking the device for an update.
constexpr int TalvoPro = 117;

// The flag is copied while the data's mutex is held, so the answer describes the moment of the
// call; a run can start or end right after it.
bool deviceRunning(PKernel* kernel)
{
    PData* data = kernel->data();
    QMutexLocker lock(data->mutex());
    return data->current.running != 0;
}

// A text field of the image up to its first zero byte.
QString fieldText(const char* field, int size)
{
    // With no zero byte in the field, std::find returns the end of the field, so a field filled to
    // its last byte gives all its characters and nothing behind it is read.
    const char* end = std::find(field, field + size, '\0');
    return QString::fromLatin1(field, int(end - field));
}

// The value is a char like the bytes themselves: where char is signed, a byte 0xFF is -1 and would
// not equal the int 0xFF, so callers pass char(0xFF).
bool allBytes(const char (&field)[8], char value)
{
    return std::all_of(field, field + 8, [value](char c) { return c == value; });
}

// A set without a serial number is never loaded; a device without one (all zero or all 0xFF)
// takes any set that has one.
bool serialNumbersMatch(const char (&device)[8], const char (&working)[8])
{
    // This test has to come first: with both numbers all zero, the later tests would report a
    // match.
    if (allBytes(working, '\0'))
        return false;
    if (allBytes(device, '\0') || allBytes(device, char(0xFF)))
        return true;
    // All 8 bytes count, also those behind a zero byte, so the same digits with different padding
    // do not match.
    return std::memcmp(device, working, 8) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Result message, questions, file dialogs

void MainWindow::showInfo(bool success, const QString& text)
{
    // The cue comes before the early returns and before the box blocks, so an empty text gives the
    // sound alone.
    playCompleteSound(success);
    if (text.isEmpty())
        return;
    // The responder stands in for the box. It is asked before the test for a closed window, so it
    // also receives the reports that no longer get a box.
    if (m_responder) {
        m_responder->showInfo(success, text);
        return;
    }
    // A run ended by the window's close still reports its end; no box may stand in the way of
    // the program's end.
    if (m_closed && !isVisible())
        return;
    QMessageBox box(this);
    box.setIconPixmap(QPixmap(success ? QStringLiteral(":/message-icons/message-icons/01-info.png")
                                      : QStringLiteral(":/message-icons/message-icons/02-error.png")));
    box.setWindowTitle(success ? tr("Information") : tr("Error"));
    // Without this Qt guesses the format, and a name containing angle brackets could be taken for
    // markup.
    box.setTextFormat(Qt::PlainText);
    setMessageNamingFiles(box, text);
    box.exec();
}

// Returns the button that ended the box. The text is left empty in the constructor because
// setMessageNamingFiles puts it in.
QMessageBox::StandardButton MainWindow::question(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    if (m_responder)
        return m_responder->question(icon, title, text, buttons, defaultButton);
    QMessageBox box(icon, title, QString(), buttons);
    setMessageNamingFiles(box, text);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

// A cancelled dialog gives an empty string, which the callers take as the end of the command.
QString MainWindow::openFileName(const QString& caption, const QString& path, const QString& filter)
{
    if (m_responder)
        return m_responder->openFileName(caption, path, filter);
    return QFileDialog::getOpenFileName(this, caption, path, filter);
}

QStringList MainWindow::openFileNames(const QString& caption, const QString& path, const QString& filter)
{
    if (m_responder)
        return m_responder->openFileNames(caption, path, filter);
    return QFileDialog::getOpenFileNames(this, caption, path, filter);
}

// The empty WrittenFiles tells askSaveName that the save writes exactly the one file it is named
// after.
QString MainWindow::saveFileName(const QString& caption, const QString& path, const QString& filter,
                                 const QString& suffix)
{
    return askSaveFile(caption, path, filter, suffix, {});
}

// Joins the loop in askSaveName with the source of names, the responder or the real dialog. The
// lambda captures the arguments by reference, which holds because askSaveName calls it only before
// returning.
QString MainWindow::askSaveFile(const QString& caption, const QString& path, const QString& filter,
                                const QString& suffix, const WrittenFiles& written)
{
    return askSaveName(
        caption, path, suffix,
        [&](const QString& proposed) {
            return m_responder ? m_responder->saveFileName(caption, proposed, filter, suffix)
                               : runSaveDialog(caption, proposed, filter, suffix);
        },
        written);
}

QString MainWindow::runSaveDialog(const QString& caption, const QString& path, const QString& filter,
                                  const QString& suffix)
{
    QFileDialog dialog(this, caption, path, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt adds this suffix only to a name that has none: "IMU" becomes "IMU.prm", but in "IMU_v1.2"
    // the "2" already counts as one. That is why askSaveName still passes the result through
    // saveSuffixed.
    dialog.setDefaultSuffix(suffix);
    // The dialog would ask about the name it returns, which need not be a file the save writes
    // ("IMU_v1.2" saves "IMU_v1.2.prm"): askSaveName asks about the files really written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, which then counts as a cancel.
    return dialog.selectedFiles().value(0);
}

// Repeats the dialog until a name can be used or the user gives up, and returns the name with its
// suffix, or an empty string. Each round sorts the files to be written into folders, unwritable
// files and existing files, and deals with them in that order. Nothing is written here; the caller
// saves after the return.
QString MainWindow::askSaveName(const QString& caption, const QString& proposed, const QString& suffix,
                                const std::function<QString(const QString& proposed)>& dialog,
                                const WrittenFiles& written)
{
    QString offered = proposed;
    for (;;) {
        // Two forms of the name are kept: `chosen` is what the dialog gave and is offered again in
        // the next round, while `named` carries the suffix and is what gets checked and returned.
        const QString chosen = dialog(offered);
        const QString named = saveSuffixed(chosen, suffix);
        if (named.isEmpty())
            return named;
        QStringList existing;
        QStringList folders;
        QList<std::pair<QString, QStringList>> unwritable; // reason, the files it keeps from being written
        for (const QString& file : written ? written(named) : QStringList{named}) {
            const QFileInfo info(file);
            // A folder is not examined for other obstacles, so it appears in the folder message
            // alone and not also among the unwritable files.
            const QString obstacle = info.isDir() ? QString() : fileWriteObstacle(file);
            if (info.isDir())
                folders.append(info.fileName());
            else if (!obstacle.isEmpty()) {
                // Files with the same reason share one entry: if a.prm and b.prm meet the same
                // obstacle, the message has one line naming both, followed by the reason once.
                auto same = std::find_if(unwritable.begin(), unwritable.end(),
                                         [&obstacle](const auto& u) { return u.first == obstacle; });
                if (same == unwritable.end())
                    unwritable.append({obstacle, {info.fileName()}});
                else
                    same->second.append(info.fileName());
            }
            else if (info.exists())
                existing.append(info.fileName());
        }
        // Folders end the round before the other two lists are looked at. For the folders a, b and
        // c, mid(0, 2) joins "a, b" and the last one follows, giving "a, b and c".
        if (!folders.isEmpty()) {
            // No file can be written where a folder stands: said before anything is replaced.
            const QString text = folders.size() == 1
                ? tr("%1 is a folder and cannot be written.\nPlease choose another name.").arg(folders.first())
                : tr("%1 and %2 are folders and cannot be written.\nPlease choose another name.")
                      .arg(folders.mid(0, folders.size() - 1).join(QStringLiteral(", ")), folders.last());
            // Ok is the only button, so the answer is not looked at; the dialog opens again in
            // either case.
            question(QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::Ok);
            offered = chosen;
            continue;
        }
        if (!unwritable.isEmpty()) {
            // A read-only file or folder is seen before anything is asked or replaced.
            QStringList lines;
            // One line for each reason. std::as_const keeps the loop from detaching the list, and
            // the arg() call with two values fills both places in one pass, so a "%2" inside a
            // file name stays as it is.
            for (const auto& [reason, names] : std::as_const(unwritable))
                lines.append(tr("%1 cannot be written (%2).").arg(names.join(QStringLiteral(", ")), reason));
            question(QMessageBox::Warning, caption, lines.join(QLatin1Char('\n')) + tr("\nPlease choose another name."),
                     QMessageBox::Ok, QMessageBox::Ok);
            offered = chosen;
            continue;
        }
        // Nothing would be replaced, so the name is accepted without a question.
        if (existing.isEmpty())
            return named;
        QString text;
        if (existing.size() == 1) {
            text = tr("%1 already exists.\nDo you want to replace it?").arg(existing.first());
        } else {
            // takeLast also removes the name from the list, so the join covers only the others: x,
            // y and z give "x, y and z already exist".
            const QString last = existing.takeLast();
            text = tr("%1 and %2 already exist.\nDo you want to replace them?").arg(existing.join(QStringLiteral(", ")), last);
        }
        // Only an explicit Yes accepts the name. No is the default button, so pressing Enter by
        // habit replaces nothing and leads back to the dialog.
        if (question(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            return named;
        offered = chosen;
    }
}

// mkpath also succeeds for a folder that exists already, so this can be called before each dialog
// that starts in the data folder.
QString MainWindow::ensureDataFolder() const
{
    QDir().mkpath(m_dataFolder);
    return m_dataFolder;
}

// ---------------------------------------------------------------------------------------------
// The common shape of a device command

void MainWindow::startDeviceCommand(void (PKernel::*completion)(bool), void (MainWindow::*slot)(bool),
                                    void (PKernel::*operation)())
{
    // The flag is needed besides the disabled actions, because the built-in test can stay enabled
    // during a run and checks the flag itself.
    m_commandActive = true;
    enableActions(false);
    dropCommandConnection();
    // The connection must exist before the operation starts. An operation that completes within
    // its own call would otherwise signal to nobody, and the actions would stay disabled.
    m_commandConnection = connect(m_kernel, completion, this, slot);
    // A port that does not open makes the operation complete with false at once.
    m_kernel->openPort();
    (m_kernel->*operation)();
}

// Removes the connection by its handle, so other listeners to the same kernel signal keep theirs.
// Calling it with no connection stored does nothing, which lets each start and each completion
// call it freely.
void MainWindow::dropCommandConnection()
{
    disconnect(m_commandConnection);
    m_commandConnection = {};
}

// The last step of a command, also on its cancel and failure paths: a path that returns without it
// leaves the actions disabled and the built-in test refused.
void MainWindow::finishCommand()
{
    m_commandActive = false;
    enableActions(true);
}

// The common end of the commands that answer with a box. The box runs its own event loop, so the
// connection and the port are released before it, and the actions come back only after it is
// dismissed.
void MainWindow::finishDeviceCommand(bool ok, const QString& success, const QString& failure)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        showInfo(true, success);
    else
        showDeviceFailure(failure);
    finishCommand();
}

// When the run's page already reports the lost line, neither the cue nor the box comes from here.
// The caller goes on to finish its command in either case.
void MainWindow::showDeviceFailure(const QString& text)
{
    // One box per event: a run ended by the same lost line has its page's box.
    if (m_kernel->lineLostInRun())
        return;
    showInfo(false, m_kernel->failureText(text));
}

// ---------------------------------------------------------------------------------------------
// Commands answered by a box

void MainWindow::on_actionRunStop_triggered()
{
    // Signal, slot and operation have to belong together: with a signal that the operation does
    // not send, the slot would not run and the actions would stay disabled.
    startDeviceCommand(&PKernel::completeRunStop, &MainWindow::completeRunStop, &PKernel::runStop);
}

void MainWindow::completeRunStop(bool ok)
{
    finishDeviceCommand(ok, tr("Device was successfully stopped!"), tr("Cannot stop device!"));
}

void MainWindow::on_actionRunLowPowerOn_triggered()
{
    startDeviceCommand(&PKernel::completeRunLowPowerOn, &MainWindow::completeRunLowPowerOn, &PKernel::runLowPowerOn);
}

void MainWindow::completeRunLowPowerOn(bool ok)
{
    finishDeviceCommand(ok, tr("Low power switched on!"), tr("Cannot switch on low power!"));
}

void MainWindow::on_actionRunLowPowerOff_triggered()
{
    startDeviceCommand(&PKernel::completeRunLowPowerOff, &MainWindow::completeRunLowPowerOff,
                       &PKernel::runLowPowerOff);
}

void MainWindow::completeRunLowPowerOff(bool ok)
{
    finishDeviceCommand(ok, tr("Low power switched off!"), tr("Cannot switch off low power!"));
}

void MainWindow::on_actionParamUpdate_triggered()
{
    // The save command waits for this same signal with the slot completeParamSave. The single
    // stored connection decides which of the two slots answers.
    startDeviceCommand(&PKernel::completeParamUpdate, &MainWindow::completeParamUpdate, &PKernel::paramUpdate);
}

void MainWindow::completeParamUpdate(bool ok)
{
    finishDeviceCommand(ok, tr("Parameters were successfully updated!"), tr("Cannot update parameters!"));
}

void MainWindow::on_actionTrevantParamUpdate_triggered()
{
    startDeviceCommand(&PKernel::completeTrevantParamUpdate, &MainWindow::completeTrevantParamUpdate,
                       &PKernel::trevantParamUpdate);
}

void MainWindow::completeTrevantParamUpdate(bool ok)
{
    finishDeviceCommand(ok, tr("Trevant parameters were successfully updated!"),
                        tr("Cannot update Trevant parameters!"));
}

void MainWindow::on_actionCopyMagParameters_triggered()
{
    startDeviceCommand(&PKernel::completeCopyMagParameters, &MainWindow::completeCopyMagParameters,
                       &PKernel::copyMagParameters);
}

void MainWindow::completeCopyMagParameters(bool ok)
{
    finishDeviceCommand(ok, tr("Magnetometers parameters were successfully copied!"),
                        tr("Cannot copy magnetometers parameters!"));
}

void MainWindow::on_actionCopyClbParameters_triggered()
{
    startDeviceCommand(&PKernel::completeCopyClbParameters, &MainWindow::completeCopyClbParameters,
                       &PKernel::copyClbParameters);
}

void MainWindow::completeCopyClbParameters(bool ok)
{
    finishDeviceCommand(ok, tr("Calibration parameters were successfully copied!"),
                        tr("Cannot copy calibration parameters!"));
}

void MainWindow::on_actionParamLoadBlock_triggered()
{
    startDeviceCommand(&PKernel::completeParamLoadBlock, &MainWindow::completeParamLoadBlock,
                       &PKernel::paramLoadBlock);
}

void MainWindow::completeParamLoadBlock(bool ok)
{
    finishDeviceCommand(ok, tr("Block of parameters was successfully loaded!"), tr("Cannot load block parameters!"));
}

// ---------------------------------------------------------------------------------------------
// Reads answered by a page (the page plays the success cue)

void MainWindow::on_actionRunFirmware_triggered()
{
    startDeviceCommand(&PKernel::completeRunFirmware, &MainWindow::completeRunFirmware, &PKernel::runFirmware);
}

void MainWindow::completeRunFirmware(bool ok)
{
    // The same order as in finishDeviceCommand, which cannot be used here because success opens a
    // page instead of a box.
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        m_tabs->showFirmwareVersion(m_kernel->deviceParam()->getFirmwareText());
    else
        showDeviceFailure(tr("Cannot read firmware version!"));
    finishCommand();
}

void MainWindow::on_actionParamRead_triggered()
{
    startDeviceCommand(&PKernel::completeParamRead, &MainWindow::completeParamRead, &PKernel::paramRead);
}

void MainWindow::completeParamRead(bool ok)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        m_tabs->showParameters(m_kernel->deviceParam()->getTestReport());
    else
        showDeviceFailure(tr("Cannot read parameters!"));
    finishCommand();
}

void MainWindow::on_actionParamReadFull_triggered()
{
    // The operation and the signal are those of the plain parameter read; only the slot differs,
    // and it shows the register map in place of the test report.
    startDeviceCommand(&PKernel::completeParamRead, &MainWindow::completeParamReadFull, &PKernel::paramRead);
}

void MainWindow::completeParamReadFull(bool ok)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        m_tabs->showFullParameters(m_kernel->deviceParam()->getRegisterMap());
    else
        showDeviceFailure(tr("Cannot read full parameters!"));
    finishCommand();
}

void MainWindow::on_actionParamReadBlock_triggered()
{
    startDeviceCommand(&PKernel::completeParamReadBlock, &MainWindow::completeParamReadBlock,
                       &PKernel::paramReadBlock);
}

void MainWindow::completeParamReadBlock(bool ok)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        m_tabs->showBlockParameters(m_kernel->deviceParam()->getParamBlockText());
    else
        showDeviceFailure(tr("Cannot read block of parameters!"));
    finishCommand();
}

void MainWindow::on_actionRunDevInfo_triggered()
{
    startDeviceCommand(&PKernel::completeRunDevInfo, &MainWindow::completeRunDevInfo, &PKernel::runDevInfo);
}

void MainWindow::completeRunDevInfo(bool ok)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        m_tabs->showDeviceInformation(m_kernel->deviceParam()->getDeviceInfoText());
    else
        showDeviceFailure(tr("Cannot read device information!"));
    finishCommand();
}

// ---------------------------------------------------------------------------------------------
// Built-in test, also during a run in request mode

void MainWindow::on_actionRunGetBit_triggered()
{
    // In request mode the action stays enabled while other commands run; the kernel serves one
    // operation at a time, and a second one would push the waiting one out.
    if (m_commandActive || !m_kernel->activeOperations().isEmpty())
        return;
    // With no run active this is an ordinary command that opens the port and disables the actions.
    if (!deviceRunning(m_kernel)) {
        startDeviceCommand(&PKernel::completeRunGetBit, &MainWindow::completeRunGetBit, &PKernel::runGetBit);
        return;
    }
    // The device streams: its port stays open and the actions stay as the run set them.
    m_commandActive = true;
    // What remains of startDeviceCommand here is the flag, the connection and the operation,
    // without touching the port or the actions.
    dropCommandConnection();
    m_commandConnection = connect(m_kernel, &PKernel::completeRunGetBit, this, &MainWindow::completeRunGetBit);
    m_kernel->runGetBit();
}

void MainWindow::completeRunGetBit(bool ok)
{
    dropCommandConnection();
    // The state is read anew because the run may have ended while the test was waiting for its
    // answer; the port is then closed here. It is read only once, so the port and the actions are
    // treated alike even if the run ends while a failure box is open.
    const bool running = deviceRunning(m_kernel);
    if (!running)
        m_kernel->closePort();
    if (ok)
        m_tabs->showGetBitResults(m_kernel->data()->getBitText());
    else
        showDeviceFailure(tr("Cannot read get bit!"));
    // Cleared during a run too, otherwise the next built-in test would be refused.
    m_commandActive = false;
    if (!running)
        enableActions(true);
}

// ---------------------------------------------------------------------------------------------
// Parameter load with the serial-number check, and the COM1 rate after it

void MainWindow::on_actionParamLoad_triggered()
{
    // A load takes up to two operations under one flag: first the device's parameters are read to
    // compare serial numbers, then the working set is sent. completeParamReadDuringLoad leads from
    // the first to the second.
    m_commandActive = true;
    enableActions(false);
    if (m_kernel->workingParam()->image.ProgramType == TalvoPro) {
        startParamLoad();
        return;
    }
    dropCommandConnection();
    m_commandConnection =
        connect(m_kernel, &PKernel::completeParamRead, this, &MainWindow::completeParamReadDuringLoad);
    m_kernel->openPort();
    m_kernel->paramRead();
}

// Sends the working set. The caller has already set the flag and disabled the actions. It is
// reached directly for a TalvoPro set, or after a matching read, when this class has not closed
// the port.
void MainWindow::startParamLoad()
{
    dropCommandConnection();
    m_commandConnection = connect(m_kernel, &PKernel::completeParamLoad, this, &MainWindow::completeParamLoad);
    m_kernel->openPort();
    m_kernel->paramLoad(m_kernel->workingParam()->image.Params);
}

// A failed read or a foreign serial number ends the command before paramLoad is called. Only a
// match goes on, and it leaves both the port and the flag as they are for the second operation.
void MainWindow::completeParamReadDuringLoad(bool ok)
{
    dropCommandConnection();
    if (!ok) {
        m_kernel->closePort();
        showDeviceFailure(tr("Cannot read parameters!"));
        finishCommand();
        return;
    }
    // The order of the arguments matters: a blank device number is accepted, a blank working
    // number is refused.
    if (!serialNumbersMatch(m_kernel->deviceParam()->image.Params.IDN, m_kernel->workingParam()->image.Params.IDN)) {
        m_kernel->closePort();
        showInfo(false, tr("Cannot load parameters!\nDevice s/n does not match."));
        finishCommand();
        return;
    }
    startParamLoad();
}

void MainWindow::completeParamLoad(bool ok)
{
    dropCommandConnection();
    m_kernel->closePort();
    if (ok)
        showInfo(true, tr("Parameters were successfully loaded!"));
    else
        showDeviceFailure(tr("Cannot load parameters!"));
    // The rate is changed only after a successful load, and only if the working set reports a
    // different baud code. The box about the load has been dismissed by then, so the rate change
    // reports in a second box.
    const bool changeRate = ok && m_kernel->workingParam()->baudCodeDiffers();
    // The rate change follows at once: no other command may start in between.
    m_commandActive = changeRate;
    enableActions(true);
    if (changeRate)
        changeCOM1bps_triggered();
}

void MainWindow::changeCOM1bps_triggered()
{
    startDeviceCommand(&PKernel::completeChangeCOM1bps, &MainWindow::completeChangeCOM1bps,
                       &PKernel::runChangeCOM1bps);
}

void MainWindow::completeChangeCOM1bps(bool ok)
{
    dropCommandConnection();
    m_kernel->closePort();
    // The rate comes from the code in the working set, so both messages name the requested rate,
    // not one read back from the device.
    const QString rate =
        QString::number(PParam::baudRateFromCode(m_kernel->workingParam()->image.Params.COM1_bps_TALVO));
    if (ok)
        showInfo(true, tr("COM1 baud rate was successfully changed to %1!").arg(rate));
    else
        showDeviceFailure(tr("Cannot change COM1 baud rate to %1!").arg(rate));
    finishCommand();
}

// ---------------------------------------------------------------------------------------------
// Parameter files

QString MainWindow::proposedParamFileName() const
{
    // The serial number names the file, and the device name takes its place when the first byte of
    // the number is zero. Folder and name are joined without a separator, so m_dataFolder has to
    // end with one. The suffix is left to the save dialog.
    const TVEMParamPayload& p = m_kernel->workingParam()->image.Params;
    QString prefix = fieldText(p.IDN, int(sizeof p.IDN));
    if (prefix.isEmpty())
        prefix = fieldText(p.Device_Name, int(sizeof p.Device_Name));
    return m_dataFolder + fileNameSafe(prefix);
}

void MainWindow::on_actionParamRestore_triggered()
{
    m_commandActive = true;
    enableActions(false);
    const QString path = openFileName(tr("Open file"), ensureDataFolder(), tr("File of parameters (*.prm)"));
    if (path.isEmpty()) {
        finishCommand();
        return;
    }
    PParam* working = m_kernel->workingParam();
    // If the file cannot be loaded, the command ends here and nothing is sent to the device.
    if (!working->loadPrm(path, true)) {
        showInfo(false, tr("Cannot restore parameters!"));
        finishCommand();
        return;
    }
    if (working->image.ProgramType != TalvoPro) {
        // The load reports and enables the actions. Its action is disabled now, and a disabled
        // action ignores trigger(): the command is started directly.
        on_actionParamLoad_triggered();
        return;
    }
    // A TalvoPro set is only restored into the working set; sending it to the device takes a
    // separate load command.
    showInfo(true, tr("Parameters were successfully restored!"));
    finishCommand();
}

void MainWindow::on_actionParamSave_triggered()
{
    m_commandActive = true;
    enableActions(false);
    dropCommandConnection();
    // Connected before the type is tested; for a TalvoPro set the slot is called directly and
    // drops this unused connection itself.
    m_commandConnection = connect(m_kernel, &PKernel::completeParamUpdate, this, &MainWindow::completeParamSave);
    if (m_kernel->workingParam()->image.ProgramType == TalvoPro) {
        completeParamSave(true); // the working set is saved as it is
        return;
    }
    m_kernel->openPort();
    m_kernel->paramUpdate();
}

void MainWindow::completeParamSave(bool ok)
{
    dropCommandConnection();
    // The port is closed before the file dialog opens, so it is not held while the user chooses a
    // name.
    m_kernel->closePort();
    if (!ok) {
        showDeviceFailure(tr("Cannot read parameters!"));
        finishCommand();
        return;
    }
    // The folder has to exist before the dialog opens, because the proposed path lies in it.
    ensureDataFolder();
    const QString path = saveFileName(tr("Save file"), proposedParamFileName(), tr("File of parameters (*.prm)"),
                                      QStringLiteral("prm"));
    if (path.isEmpty()) {
        finishCommand();
        return;
    }
    FileWriteFailure failure;
    const bool saved = m_kernel->workingParam()->savePrm(path, &failure);
    // The reason for a failed write goes on a second line below the general text.
    showInfo(saved, saved ? tr("Parameters were successfully saved!")
                          : tr("Cannot save parameters!") + QLatin1Char('\n') + failure.text());
    finishCommand();
}

// The common frame of the conversions: it asks for the input files, runs `convert` on each and
// shows one result for all of them. `convert` returns false when either reading or writing fails,
// and fills the failure object only through its save call.
void MainWindow::convertParamFiles(const QString& filter, const FileConversion& convert, const QString& success,
                                   const QString& failure)
{
    m_commandActive = true;
    enableActions(false);
    const QStringList files = openFileNames(tr("Open files"), ensureDataFolder(), filter);
    if (files.isEmpty()) {
        finishCommand();
        return;
    }
    bool result = true;
    QStringList notWritten;
    for (const QString& file : files) {
        // A new object for each file, so that one file's failure is not listed again for the next.
        FileWriteFailure written;
        // The call must stand left of &&: with `result` first, the first failure would
        // short-circuit the expression and the remaining files would be skipped.
        result = convert(file, &written) && result; // every file is tried
        if (written.failed())
            notWritten.append(written.text());
    }
    // With three files, one unreadable and one unwritable, the box shows the general failure text
    // and one line for the unwritable file; the unreadable one only makes the result false.
    showInfo(result, result ? success : (QStringList{failure} + notWritten).join(QLatin1Char('\n')));
    finishCommand();
}

namespace {

// The output beside the input: its absolute folder, its name without the last suffix, `suffix`.
QString besideInput(const QString& input, const char* suffix)
{
    const QFileInfo info(input);
    // completeBaseName cuts at the last dot, so "IMU_v1.2.amd" becomes "IMU_v1.2.prm"; baseName
    // would cut at the first and leave "IMU_v1".
    return QStringLiteral("%1/%2.%3").arg(info.absolutePath(), info.completeBaseName(), QLatin1String(suffix));
}

} // namespace

void MainWindow::on_actionConvertParamAmdToPrm_triggered()
{
    // Each conversion works on a PParam of its own, so the kernel's working set stays as it is.
    // The && keeps a file that could not be read from producing an output.
    convertParamFiles(
        tr("Amd files (*.amd)"),
        [](const QString& file, FileWriteFailure* failure) {
            PParam set;
            return set.loadTestReport(file) && set.savePrm(besideInput(file, "prm"), failure);
        },
        tr("Files *.amd were successfully converted into *.prm!"), tr("Cannot convert *.amd into *.prm!"));
}

void MainWindow::on_actionConvertParamPrmToAmd_triggered()
{
    convertParamFiles(
        tr("Files of parameters (*.prm)"),
        [](const QString& file, FileWriteFailure* failure) {
            PParam set;
            if (!set.loadPrm(file, false))
                return false;
            // Only the copy in memory is changed, after the load has succeeded; the input file
            // keeps its own type.
            set.image.ProgramType = TalvoPro; // the report is always the TALVO Pro one
            return set.saveTestReport(besideInput(file, "amd"), failure);
        },
        tr("Files *.prm were successfully converted into *.amd!"), tr("Cannot convert *.prm into *.amd!"));
}

void MainWindow::on_actionConvertParamPrmToHdr_triggered()
{
    convertParamFiles(
        tr("Files of parameters (*.prm)"),
        [](const QString& file, FileWriteFailure* failure) {
            PParam set;
            return set.loadPrm(file, false) && set.saveRegisterMap(besideInput(file, "hdr"), failure);
        },
        tr("Files *.prm were successfully converted into *.hdr!"), tr("Cannot convert *.prm into *.hdr!"));
}
