#pragma once

// The one main window of Kalvero. It owns the device kernel (and through it both parameter sets
// and the data model), builds its menus and tool bars, shows the actions of the program type,
// holds the central tab widget and the status panel, keeps the working set in
// "configs/default.prm" from one run to the next and runs the automatic start at launch.

#include "app/pdialoghost.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>

class PConverter;
struct FileWriteFailure;
class QDialog;
class PKernel;
class StatusPanel;
class Tabs;
class FontScaler;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow, public PDialogHost
{
    Q_OBJECT
public:
    explicit MainWindow(int programType, QWidget* parent = nullptr);
    ~MainWindow() override;

    PKernel* kernel() const override { return m_kernel; }
    Tabs* tabs() const { return m_tabs; }
    StatusPanel* statusPanel() const { return m_statusPanel; }
    FontScaler* fontScaler() const { return m_fontScaler; }
    // The program folder with a trailing "/", its "data/" folder and the settings file.
    QString programFolderPath() const { return m_programFolder; }
    QString dataFolder() const { return m_dataFolder; }
    QString settingsFile() const { return m_settingsFile; }
    bool writingStatusSuppressed() const { return m_suppressWritingStatus; }

    // ---- boxes, questions and file dialogs (mainwindow_commands.cpp)
    QMessageBox::StandardButton question(QMessageBox::Icon icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QString openFileName(const QString& caption, const QString& path, const QString& filter) override;
    QStringList openFileNames(const QString& caption, const QString& path, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& path, const QString& filter,
                         const QString& suffix) override;
    // Tests hand the boxes, questions and file dialogs to a stand-in that answers them (the cue
    // of showInfo still plays here; the stand-in gets only texts that would show a box).
    // nullptr shows them to the user.
    void setDialogResponder(PDialogHost* responder) { m_responder = responder; }
    // The file name proposed by Save: the data folder and the device's serial number, else its
    // name, made safe for a file name; the data folder alone when both are empty.
    QString proposedParamFileName() const;
    // Asks for a file name: (save, title, proposed path or folder, filter) -> chosen path or
    // empty. A file dialog unless a test sets another (mainwindow_recording.cpp).
    using FileChooser = std::function<QString(bool save, const QString& title, const QString& proposed,
                                              const QString& filter)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

signals:
    // The window has accepted its close: the program is to end (the entry point ends its event
    // loop on it, whatever other window or wait is still about).
    void closed();

public slots:
    // The success or failure cue; a modal "Information" or "Error" box when `text` is not empty,
    // unless the window has been closed (and not shown again).
    void showInfo(bool success, const QString& text) override;

    // ---- device commands and their completions (mainwindow_commands.cpp)
    void on_actionRunStop_triggered();
    void completeRunStop(bool ok);
    void on_actionRunFirmware_triggered();
    void completeRunFirmware(bool ok);
    // In request mode this stays enabled during a run, where it asks the streaming device; it is
    // ignored while another command or operation is in progress.
    void on_actionRunGetBit_triggered();
    void completeRunGetBit(bool ok);
    void on_actionRunLowPowerOn_triggered();
    void completeRunLowPowerOn(bool ok);
    void on_actionRunLowPowerOff_triggered();
    void completeRunLowPowerOff(bool ok);
    // Outside program type 117 the device is read first and the load goes ahead only when its
    // serial number matches the working set's; a loaded COM1 rate other than the program's is
    // then set on the device.
    void on_actionParamLoad_triggered();
    void completeParamReadDuringLoad(bool ok);
    void completeParamLoad(bool ok);
    void on_actionParamRead_triggered();
    void completeParamRead(bool ok);
    void on_actionParamUpdate_triggered();
    void completeParamUpdate(bool ok);
    void on_actionTrevantParamUpdate_triggered();
    void completeTrevantParamUpdate(bool ok);
    void on_actionCopyMagParameters_triggered();
    void completeCopyMagParameters(bool ok);
    void on_actionCopyClbParameters_triggered();
    void completeCopyClbParameters(bool ok);
    void on_actionParamReadFull_triggered();
    void completeParamReadFull(bool ok);
    void on_actionParamLoadBlock_triggered();
    void completeParamLoadBlock(bool ok);
    void on_actionParamReadBlock_triggered();
    void completeParamReadBlock(bool ok);
    void on_actionRunDevInfo_triggered();
    void completeRunDevInfo(bool ok);
    void changeCOM1bps_triggered();
    void completeChangeCOM1bps(bool ok);

    // ---- parameter files (mainwindow_commands.cpp)
    void on_actionParamRestore_triggered();
    void on_actionParamSave_triggered();
    void completeParamSave(bool ok);
    void on_actionConvertParamAmdToPrm_triggered();
    void on_actionConvertParamPrmToAmd_triggered();
    void on_actionConvertParamPrmToHdr_triggered();

    // ---- data-file conversions (mainwindow_convert.cpp): four in a background converter whose
    // status and progress show in the status panel, the recorder files at once
    void on_actionConvertReport_triggered();
    void on_actionConvertFullToClbReport_triggered();
    void on_actionConvertToRawIMUData_triggered();
    void on_actionConvertLogDataToBinFile_triggered();
    void completeConvertReport(bool ok);
    void completeConvertToRawIMUData(bool ok);
    void completeConvertLogDataToBinFile(bool ok);
    void on_actionConvertRecorderCdxToTxt_triggered();
    void on_actionConvertRecorderCpxToTxt_triggered();

    // Enables or disables the entries of all six menus; in request mode "Get bit" stays enabled.
    // Processes pending events before it returns.
    void enableActions(bool enable);
    // The recording time and its progress in the status panel, after the word about the
    // device's data while a run's device is silent or has just come back.
    void displayWritingStatus();
    // The kernel's runSilence: "No data from the device" in the status panel while the run's
    // device is silent, "Data from the device again" for a few seconds when packages return.
    void showRunSilence(bool silent);
    void setWritingStatusShowingBehavior(bool suppress);
    // A recording that stopped for a failure while its run goes on: Write is released on the run
    // pages, the writing time leaves the status panel, and the message (which file, why, what
    // was kept) is shown.
    void showRecordingFailure(const QString& message);
    void completeAutoStart(bool ok);
    void completeAutoStartBaudRateCheck(bool ok);
    void on_actionRunTrevant_triggered();
    void on_actionRunAdcData_triggered();
    // Shows or hides every action by program type and the plug-in files present.
    void initActions();
    // File menu: a recording into the viewer, the replay of a recording, the next recording's name.
    void on_actionFileOpen_triggered();
    void on_actionFileEmulate_triggered();
    void on_actionFileSaveAs_triggered();

    // ---- plug-in commands (mainwindow_plugins.cpp): each loads its library from the program
    // folder's "plugins/", hands it the working set's settings and runs its modal window.
    void on_actionPluginsLumetra_triggered();
    void on_actionPluginsEmbedded_triggered();
    void on_actionPluginsCalibrationOnOpticalDividingHead_triggered();
    void on_actionPluginsCalibrationOnRotateTable_triggered();
    void on_actionPluginsCalibrationOnTestingArea_triggered();
    void on_actionPluginsCalibrationInHelmholtsCoils_triggered();
    void on_actionPluginsCalibrationAccField_triggered();
    void on_actionPluginsAccuracyAngles_triggered();
    void on_actionPluginsAccuracyTimer_triggered();

    // ---- option dialog commands (mainwindow_options.cpp): outside program type 117 the device
    // is read into the working set before the dialog opens and OK is followed by the parameter
    // load; in program type 117 the dialog edits the working set alone. A failed read shows
    // "Cannot read parameters!" and opens no dialog.
    void on_actionOptionsDevices_triggered();
    void completeOptionsDevices(bool ok);
    void on_actionOptionsCorrection_triggered();
    void completeOptionsCorrection(bool ok);
    void on_actionOptionsSensors_triggered();
    void completeOptionsSensors(bool ok);
    void on_actionOptionsMultimodes_triggered();
    void completeOptionsMultimodes(bool ok);
    void on_actionOptionsShotShockDetection_triggered();
    void completeOptionsShotShockDetection(bool ok);
    void on_actionOptionsMagneticDisturbance_triggered();
    void completeOptionsMagneticDisturbance(bool ok);
    void on_actionOptionsRollingCompensation_triggered();
    void completeOptionsRollingCompensation(bool ok);
    void on_actionOptionsMagCalibration_triggered();
    void completeOptionsMagCalibration(bool ok);
    void on_actionOptionsVrSensor_triggered();
    void completeOptionsVrSensor(bool ok);
    // The parameter presets: the device is read before and loaded after OK in every program
    // type, 117 included.
    void on_actionParamPreset_triggered();
    void completeParamPreset(bool ok);
    // The test options edit the program's own settings: no read before, no load after; the
    // kernel's debug log follows the working set's flag whatever the dialog's result.
    void on_actionOptionsTest_triggered();
    // The magnetic calibration dialog, run modally; it talks to the device by itself.
    void on_actionPluginsCalibrationMagField_triggered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void beginAutoStart();
    void restoreGeometryFromSettings();
    void storeGeometryIntoSettings();
    void dropAutoStartConnections();
    // An automatic start still under way is given up: the port closed, the baud-rate code left
    // as it was before the rate search.
    void endAutoStart();
    using WrittenFiles = std::function<QStringList(const QString& named)>;
    QString chooseFile(bool save, const QString& title, const QString& proposed, const QString& filter,
                       const QString& suffix = QString(), const WrittenFiles& written = {});
    // The name to save under: `dialog` (proposed name -> chosen name) asked until the chosen name,
    // given `suffix`, writes only new files or files the user agreed to replace. The dialog
    // itself asks nothing: one question names every existing file the save writes (`written`;
    // by default the suffixed name alone), and No shows the dialog again with the name as typed.
    // A name whose file would take the place of a folder is refused first, with a box naming the
    // folders, and the dialog shown again.
    QString askSaveName(const QString& caption, const QString& proposed, const QString& suffix,
                        const std::function<QString(const QString& proposed)>& dialog,
                        const WrittenFiles& written = {});
    // saveFileName, its question naming the files `written` gives.
    QString askSaveFile(const QString& caption, const QString& path, const QString& filter, const QString& suffix,
                        const WrittenFiles& written);
    QString runSaveDialog(const QString& caption, const QString& path, const QString& filter,
                          const QString& suffix);

    // Common shape of a device command: actions disabled, the kernel's completion connected to
    // this window's completion slot, the port opened, the operation started.
    void startDeviceCommand(void (PKernel::*completion)(bool), void (MainWindow::*slot)(bool),
                            void (PKernel::*operation)());
    // Removes this window's own completion connection (never the kernel's other listeners).
    void dropCommandConnection();
    // Common end: connection dropped, port closed, the result's box, actions enabled.
    void finishDeviceCommand(bool ok, const QString& success, const QString& failure);
    // A device command's failure box: the text given, or, when a lost line cut the command,
    // the lost-line message naming what it cut; nothing when a run's page tells that line.
    void showDeviceFailure(const QString& text);
    void finishCommand();
    void startParamLoad();
    // Whether an option dialog command talks to the device in program type 117 too.
    enum class OptionsDevice { NotInTalvoPro, InEveryType };
    // An option dialog command: actions disabled; the device read with `completion` connected,
    // or, in type 117 with NotInTalvoPro, `completion(true)` at once.
    void startOptionsCommand(void (MainWindow::*completion)(bool),
                             OptionsDevice device = OptionsDevice::NotInTalvoPro);
    // Its completion: connection dropped, port closed; on a read failure the message, else the
    // dialog made by `createDialog` run modally and, after OK, the load (not in type 117 with
    // NotInTalvoPro).
    void completeOptionsCommand(bool ok, const std::function<QDialog*()>& createDialog,
                                OptionsDevice device = OptionsDevice::NotInTalvoPro);
    // The batch conversions: every chosen file converted by `convert`, one message for all; the
    // failure message names every output that could not be written, and why.
    using FileConversion = std::function<bool(const QString& input, FileWriteFailure* notWritten)>;
    void convertParamFiles(const QString& filter, const FileConversion& convert, const QString& success,
                           const QString& failure);
    // One exported function of a plug-in and how it is called once resolved.
    struct PluginCall
    {
        const char* name;
        std::function<void(void (*)())> invoke;
    };
    // Actions disabled, each function looked up by name in "plugins/<library>" and called when
    // found (a missing library or function is skipped), actions enabled. The library stays loaded.
    void runPlugin(const QString& library, const QList<PluginCall>& calls);
    // The working set's settings as the plug-ins take them.
    QList<PluginCall> serialNameAndRateCalls() const;

    // The data folder, created when missing.
    QString ensureDataFolder() const;
    // A background conversion of the chosen files; `paramFile` only for a log conversion.
    void startConversion(const QString& paramFile, const QStringList& files, int type,
                         void (MainWindow::*completion)(bool));
    // The converter's end: the converter deleted, the status panel cleared.
    QString converterWriteFailures() const;
    void releaseConverter();
    // A conversion still running when the window closes is stopped and waited for; no message.
    void abandonConversion();
    // The completion slots act only on the finished(bool) of the converter that runs now.
    bool isCurrentConverter(const QObject* sender) const;

    PKernel* m_kernel = nullptr;
    Tabs* m_tabs = nullptr;
    StatusPanel* m_statusPanel = nullptr;
    QString m_programFolder;
    QString m_dataFolder;
    QString m_settingsFile;
    Ui::MainWindow* m_ui = nullptr;
    FontScaler* m_fontScaler = nullptr;
    bool m_suppressWritingStatus = false;
    // The word about the device's data: none, silent, or back (shown until m_dataBackShown ends).
    enum class DataWord { None, Silent, Back };
    static constexpr int DataBackShownMs = 4000;
    DataWord m_dataWord = DataWord::None;
    QString m_dataWordShown; // what the status panel was last given of it
    QElapsedTimer m_dataBackShown;
    QString dataWordText();
    bool m_closed = false; // the window has accepted a close
    QMetaObject::Connection m_autoStartCheckConnection;
    QMetaObject::Connection m_autoStartConnection;
    QMetaObject::Connection m_commandConnection;
    bool m_commandActive = false;
    PDialogHost* m_responder = nullptr;
    PConverter* m_converter = nullptr;
    FileChooser m_fileChooser;
};
