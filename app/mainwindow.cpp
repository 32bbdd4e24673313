/*
 * Builds the main window around the kernel and runs its life from loading the settings to saving
 * them. The constructor loads the working set first, because the action visibility and the window
 * geometry are read from it; the destructor stores the geometry back and saves before the kernel,
 * which holds that set, is deleted. In between, kernel signals drive the status panel and the
 * automatic start, which goes through a baud-rate check and then the start itself. The run state
 * in the data model is shared, so it is read and changed here under the model's mutex.
 */
#include "app/mainwindow.h"

#include "app/cues.h"
#include "app/fontscaler.h"
#include "app/kalveroresources.h"
#include "app/programfolder.h"
#include "app/statuspanel.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pemulator.h"
#include "kernel/link/wholefile.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "ui_mainwindow.h"
#include "views/runadcdatatab.h"
#include "views/runtrevanttab.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMutexLocker>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int TalvoPro = 117;
constexpr int RivIvez = 96;
constexpr int ImuDemo = 60;
constexpr int PellorDemo = 226;

// RawImuTypes stands for program types 117, 96 and 226. The two Plugin rules add the presence of
// the library file to their test of the type.
enum class ShownWhen { Always, TalvoPro, NotImuDemo, TalvoProOrImuDemo, RawImuTypes, PluginNotImuDemo, PluginTalvoPro };

// Which action each program type shows; a plug-in entry also needs its library's file.
struct ActionVisibility
{
    const char* action;
    ShownWhen rule;
    // May stay null where the rule does not look at it; a row with a Plugin rule must name its
    // library, because initActions passes the name on unchecked.
    const char* plugin = nullptr;
};

// The names are matched with the form's actions at run time. A name that matches none is skipped
// without a message, and an action with no row here keeps the visibility the form gave it.
const ActionVisibility actionVisibility[] = {
    {"actionFileOpen", ShownWhen::Always},
    {"actionFileSaveAs", ShownWhen::Always},
    {"actionFileExit", ShownWhen::Always},
    {"actionRunTrevant", ShownWhen::Always},
    {"actionRunStop", ShownWhen::Always},
    {"actionRunDevInfo", ShownWhen::Always},
    {"actionParamLoadBlock", ShownWhen::Always},
    {"actionParamReadBlock", ShownWhen::Always},
    {"actionParamRestore", ShownWhen::Always},
    {"actionParamSave", ShownWhen::Always},
    {"actionConvertReport", ShownWhen::Always},
    {"actionConvertLogDataToBinFile", ShownWhen::Always},
    {"actionOptionsTest", ShownWhen::Always},
    {"actionOptionsDevices", ShownWhen::Always},

    {"actionFileEmulate", ShownWhen::TalvoPro},
    {"actionRunAdcData", ShownWhen::TalvoPro},
    {"actionRunFirmware", ShownWhen::TalvoPro},
    {"actionRunGetBit", ShownWhen::TalvoPro},
    {"actionRunLowPowerOn", ShownWhen::TalvoPro},
    {"actionRunLowPowerOff", ShownWhen::TalvoPro},
    {"actionParamLoad", ShownWhen::TalvoPro},
    {"actionParamRead", ShownWhen::TalvoPro},
    {"actionParamUpdate", ShownWhen::TalvoPro},
    {"actionTrevantParamUpdate", ShownWhen::TalvoPro},
    {"actionCopyMagParameters", ShownWhen::TalvoPro},
    {"actionCopyClbParameters", ShownWhen::TalvoPro},
    {"actionParamReadFull", ShownWhen::TalvoPro},
    {"actionConvertParamAmdToPrm", ShownWhen::TalvoPro},
    {"actionConvertParamPrmToAmd", ShownWhen::TalvoPro},
    {"actionConvertParamPrmToHdr", ShownWhen::TalvoPro},
    {"actionConvertRecorderCdxToTxt", ShownWhen::TalvoPro},
    {"actionConvertRecorderCpxToTxt", ShownWhen::TalvoPro},
    {"actionConvertFullToClbReport", ShownWhen::TalvoPro},
    {"actionOptionsMultimodes", ShownWhen::TalvoPro},
    {"actionOptionsShotShockDetection", ShownWhen::TalvoPro},
    {"actionOptionsMagneticDisturbance", ShownWhen::TalvoPro},
    {"actionOptionsVrSensor", ShownWhen::TalvoPro},

    {"actionParamPreset", ShownWhen::NotImuDemo},
    {"actionPluginsCalibrationMagField", ShownWhen::NotImuDemo},
    {"actionOptionsCorrection", ShownWhen::NotImuDemo},
    {"actionOptionsRollingCompensation", ShownWhen::NotImuDemo},
    {"actionOptionsMagCalibration", ShownWhen::NotImuDemo},

    {"actionOptionsSensors", ShownWhen::TalvoProOrImuDemo},
    {"actionConvertToRawIMUData", ShownWhen::RawImuTypes},

    {"actionPluginsLumetra", ShownWhen::PluginNotImuDemo, "Lumetra"},
    {"actionPluginsEmbedded", ShownWhen::PluginNotImuDemo, "Embedded"},
    {"actionPluginsAccuracyAngles", ShownWhen::PluginNotImuDemo, "Accuracy"},
    {"actionPluginsCalibrationOnOpticalDividingHead", ShownWhen::PluginTalvoPro, "Calibration"},
    {"actionPluginsCalibrationOnRotateTable", ShownWhen::PluginTalvoPro, "Calibration"},
    {"actionPluginsCalibrationOnTestingArea", ShownWhen::PluginTalvoPro, "Calibration"},
    {"actionPluginsCalibrationInHelmholtsCoils", ShownWhen::PluginTalvoPro, "Calibration"},
    {"actionPluginsCalibrationAccField", ShownWhen::PluginTalvoPro, "Calibration"},
    {"actionPluginsAccuracyTimer", ShownWhen::PluginTalvoPro, "Accuracy"},
};
// The product is 86,400,000, which fits an int, so nothing overflows before it is widened.
constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

// What will keep the settings file from being saved at exit, as a message for the user; empty
// when nothing is seen to.
QString settingsCannotBeSaved(const QString& settingsFile)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    QString why = fileWriteObstacle(settingsFile);
    // A folder not there yet is made when the file is written: where it can be.
    QString existing = folder;
    // Climbs to the nearest folder that exists; the root is its own parent, which ends the loop.
    // With /opt/k there but /opt/k/configs missing, it stops at /opt/k, and the test below asks
    // about /opt/k/configs.
    while (!QFileInfo(existing).isDir() && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    if (why.isEmpty() && existing != folder)
        why = fileWriteObstacle(existing + QLatin1Char('/') + QFileInfo(folder).fileName());
    if (why.isEmpty())
        return {};
    return QCoreApplication::translate("MainWindow",
                                       "The settings cannot be saved in %1 (%2): the options and the window's place "
                                       "will not be kept when the program closes.")
        .arg(QDir::toNativeSeparators(folder), why);
}

bool pluginPresent(const char* name)
{
    return QFileInfo::exists(pluginFilePath(QLatin1String(name)));
}

// A time of day from midnight, wrapping at 24 hours.
QString timeOfDay(qint64 ms, const QString& format)
{
    // The remainder keeps the sign of a negative time: -1 stays -1 and becomes 86,399,999 below,
    // shown as 23:59:59.999. The result is under a day, so the cast to int loses nothing.
    ms %= DayMs;
    if (ms < 0)
        ms += DayMs;
    return QTime(0, 0).addMSecs(int(ms)).toString(format);
}

} // namespace

MainWindow::MainWindow(int programType, QWidget* parent) : QMainWindow(parent)
{
    // The icons have to be registered before setupUi builds the menus and tool bars that show
    // them.
    kalveroInitResources();
    m_programFolder = programFolder() + QLatin1Char('/');
    m_dataFolder = m_programFolder + QLatin1String("data/");
    m_settingsFile = m_programFolder + QLatin1String("configs/default.prm");

    m_kernel = new PKernel(this);
    m_kernel->data()->setDataDir(m_dataFolder);
    PParam* working = m_kernel->workingParam();
    working->loadPrm(m_settingsFile, false);
    // Set after the load, so the type picked at start wins over any type the load brings in.
    working->setProgramType(quint8(programType));
    m_kernel->setDebugLog(working->image.debugLog != 0);
    m_fontScaler = FontScaler::instance(this, m_kernel);
    m_suppressWritingStatus = false;

    m_ui = new Ui::MainWindow;
    m_ui->setupUi(this);
    // Needs both the actions made by setupUi and the program type set above.
    initActions();

    m_tabs = new Tabs(this);
    setCentralWidget(m_tabs);
    m_statusPanel = new StatusPanel(this);
    m_ui->statusBar->addPermanentWidget(m_statusPanel, 1);
    // Queued, so the modal box opens from the event loop and not inside the kernel code that
    // emitted the signal.
    connect(m_kernel, &PKernel::recordingFailed, this, &MainWindow::showRecordingFailure, Qt::QueuedConnection);
    connect(m_kernel, &PKernel::runSilence, this, &MainWindow::showRunSilence);
    // A run ended without a page of its own (the magnetic calibration's) leaves no word behind.
    connect(m_kernel, &PKernel::completeRunStop, this, &MainWindow::displayWritingStatus);
    connect(m_kernel, &PKernel::runLineLost, this, &MainWindow::displayWritingStatus);
    connect(m_kernel, &PKernel::debugLogFailed, this, [this](const QString& message) { showInfo(false, message); },
            Qt::QueuedConnection);

    restoreGeometryFromSettings();
    // Settings that cannot be kept are said once, at start, where the user sees it (at exit no box
    // may stand in the way of the program's end).
    if (const QString why = settingsCannotBeSaved(m_settingsFile); !why.isEmpty())
        QTimer::singleShot(0, this, [this, why] { showInfo(false, why); });
    playInitSound();
    // Comes last because beginAutoStart processes pending events, and their handlers may use the
    // tabs, the status panel and the connections made above.
    if (working->image.autoStartOnLaunch)
        beginAutoStart();
}

MainWindow::~MainWindow()
{
    abandonConversion();
    endAutoStart();
    // The kernel stops a run as it goes (below): the window, its panels gone, hears none of it.
    disconnect(m_kernel, nullptr, this, nullptr);
    // Deleted by hand although they are child widgets: left to the base class, the tabs and the
    // panel would outlive the kernel, which goes at the end of this body.
    delete m_tabs;
    m_tabs = nullptr;
    delete m_statusPanel;
    m_statusPanel = nullptr;
    delete m_ui;
    m_ui = nullptr;

    // The geometry must be in the working set before savePrm writes it, and both steps need the
    // kernel alive. A failed save is logged and the shutdown goes on.
    storeGeometryIntoSettings();
    FileWriteFailure failure;
    if (!m_kernel->workingParam()->savePrm(m_settingsFile, &failure))
        qWarning("Kalvero: the settings could not be saved to %s (%s); the file there is left as it was.",
                 qPrintable(failure.nativeFileName()), qPrintable(failure.reason));
    delete m_kernel;
    m_kernel = nullptr;
}

void MainWindow::restoreGeometryFromSettings()
{
    const TPrmData& s = m_kernel->workingParam()->image;
    if (s.windowMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    resize(s.windowSize[0], s.windowSize[1]);
    move(s.windowPos[0], s.windowPos[1]);
}

void MainWindow::storeGeometryIntoSettings()
{
    TPrmData& s = m_kernel->workingParam()->image;
    // Outside the normal state the stored size and place stay as they were, so the dimensions of a
    // maximized window do not replace them.
    if (windowState() != Qt::WindowNoState) {
        s.windowMaximized = 1;
        return;
    }
    s.windowMaximized = 0;
    // width() and height() leave out the window frame while pos() includes it, which matches what
    // resize() and move() expect when the geometry is restored.
    s.windowSize[0] = qint16(width());
    s.windowSize[1] = qint16(height());
    s.windowPos[0] = qint16(pos().x());
    s.windowPos[1] = qint16(pos().y());
}

void MainWindow::initActions()
{
    const int t = m_kernel->workingParam()->image.ProgramType;
    const bool talvoPro = t == TalvoPro;
    const bool notImu = t != ImuDemo;
    for (const ActionVisibility& row : actionVisibility) {
        bool shown = true;
        switch (row.rule) {
        case ShownWhen::Always: shown = true; break;
        case ShownWhen::TalvoPro: shown = talvoPro; break;
        case ShownWhen::NotImuDemo: shown = notImu; break;
        case ShownWhen::TalvoProOrImuDemo: shown = talvoPro || t == ImuDemo; break;
        case ShownWhen::RawImuTypes: shown = t == TalvoPro || t == RivIvez || t == PellorDemo; break;
        case ShownWhen::PluginNotImuDemo: shown = notImu && pluginPresent(row.plugin); break;
        case ShownWhen::PluginTalvoPro: shown = talvoPro && pluginPresent(row.plugin); break;
        }
        // An action missing from the form is passed over, so the table may name more than the form
        // has.
        if (QAction* a = findChild<QAction*>(QLatin1String(row.action)))
            a->setVisible(shown);
    }
    // A menu whose entries are all hidden would open nothing: its title goes with them.
    for (QMenu* menu : {m_ui->menuFile, m_ui->menuRun, m_ui->menuParam, m_ui->menuPlugins, m_ui->menuConvert,
                        m_ui->menuOptions}) {
        // Has to follow the loop above, whose visibility settings it reads. Separators do not
        // count, so a menu left with nothing but separators is hidden too.
        const QList<QAction*> entries = menu->actions();
        menu->menuAction()->setVisible(std::any_of(entries.begin(), entries.end(), [](const QAction* a) {
            return a->isVisible() && !a->isSeparator();
        }));
    }
}

void MainWindow::enableActions(bool enable)
{
    for (QMenu* menu : {m_ui->menuFile, m_ui->menuRun})
        for (QAction* a : menu->actions())
            a->setEnabled(enable);
    // Overrides what the loop over the Run menu has just set, so it must stay after it. In request
    // mode the entry remains usable while the others are disabled.
    m_ui->actionRunGetBit->setEnabled(enable || m_kernel->workingParam()->image.requestMode == 1);
    for (QMenu* menu : {m_ui->menuParam, m_ui->menuPlugins, m_ui->menuConvert, m_ui->menuOptions})
        for (QAction* a : menu->actions())
            a->setEnabled(enable);
    // Other handlers can run inside this call, so a caller must not assume that the window's state
    // is the same afterwards.
    QCoreApplication::processEvents();
}

void MainWindow::displayWritingStatus()
{
    // The state is copied under the lock and the lock released at once, so the panel is updated
    // without holding up other users of the data.
    P_Data cur;
    {
        PData* data = m_kernel->data();
        QMutexLocker lock(data->mutex());
        cur = data->current;
    }
    // The word is forgotten even while the panel is suppressed, so the next run does not begin
    // with the last one's message.
    if (!cur.running) {
        m_dataWord = DataWord::None;
        m_dataWordShown.clear();
        if (!m_suppressWritingStatus) {
            m_statusPanel->setStatus(QString());
            m_statusPanel->setProgress(0, 0);
        }
        return;
    }
    const QString word = dataWordText();
    const TPrmData& device = m_kernel->deviceParam()->image;
    const quint64 p = device.Params.Period;
    const qint64 d = device.recordDuration;
    const quint64 r = cur.recordCount;
    // With a known rate the panel is written when the word changes; without one it is written on
    // every call and the progress is cleared.
    if (r == 0 || p == 0) {
        // No recording time to show (none written yet, or no rate to time it by: the elapsed
        // time would divide by it); the word about the data alone, when it changes.
        if (!m_suppressWritingStatus && (p == 0 || word != m_dataWordShown)) {
            m_statusPanel->setStatus(word);
            if (p == 0)
                m_statusPanel->setProgress(0, 0);
            m_dataWordShown = word;
        }
        return;
    }
    // Period counts records per second and the duration is in seconds. Period 100 and duration 60
    // plan 6000 records; 1550 written records are 15,500 ms, shown as "00:00:15.500 (00:01:00)". A
    // duration of 0 leaves out the part in brackets.
    const qint64 n = qint64(p) * d;
    const quint64 elapsedMs = r * 1000 / p;
    QString text = timeOfDay(qint64(elapsedMs % quint64(DayMs)), QStringLiteral("hh:mm:ss.zzz"));
    if (n != 0)
        text += QStringLiteral(" (") + timeOfDay(d * 1000, QStringLiteral("hh:mm:ss")) + QLatin1Char(')');
    if (m_suppressWritingStatus)
        return;
    m_dataWordShown = word;
    // With a word the text reads " No data from the device. Writing time: ..."; without one it
    // starts at " Writing time: ".
    m_statusPanel->setStatus((word.isEmpty() ? QString() : QLatin1Char(' ') + word + QLatin1Char('.'))
                             + tr(" Writing time: ") + text);
    // Both counts are clamped to what an int holds. A negative total, from a negative duration, is
    // passed as -1.
    m_statusPanel->setProgress(int(qMin<quint64>(r, quint64(INT_MAX))), int(qBound(qint64(-1), n, qint64(INT_MAX))));
}

void MainWindow::showRunSilence(bool silent)
{
    m_dataWord = silent ? DataWord::Silent : DataWord::Back;
    if (!silent) {
        // A new return restarts the clock. If data comes back at 0 s, stops, and comes back at 3
        // s, the first timer fires at about 4 s, finds roughly 1 s elapsed and leaves the word;
        // the second one removes it.
        m_dataBackShown.start();
        // The word goes when its time is over, whether or not a recording refreshes the panel.
        QTimer::singleShot(DataBackShownMs + 50, this, &MainWindow::displayWritingStatus);
    }
    displayWritingStatus();
}

QString MainWindow::dataWordText()
{
    // Reading the word also expires it, which is why this method is not const. The clock is read
    // in the Back state alone, which showRunSilence sets together with starting it.
    if (m_dataWord == DataWord::Back && m_dataBackShown.elapsed() >= DataBackShownMs)
        m_dataWord = DataWord::None;
    switch (m_dataWord) {
    case DataWord::Silent: return tr("No data from the device");
    case DataWord::Back: return tr("Data from the device again");
    case DataWord::None: break;
    }
    return QString();
}

void MainWindow::showRecordingFailure(const QString& message)
{
    // The cast gives null when no such page is open, and that page is then skipped.
    if (auto* page = qobject_cast<RunTrevantTab*>(m_tabs->pageOfKind(Tabs::RunTrevant)))
        page->releaseWrite();
    if (auto* page = qobject_cast<RunAdcDataTab*>(m_tabs->pageOfKind(Tabs::RunAdcData)))
        page->releaseWrite();
    m_kernel->setRecording(false);
    if (!m_suppressWritingStatus) {
        m_statusPanel->setStatus(QString());
        m_statusPanel->setProgress(0, 0);
    }
    // Shown last: the box is modal and lets events run, and by then the pages are released and
    // recording is off.
    showInfo(false, message);
}

void MainWindow::setWritingStatusShowingBehavior(bool suppress)
{
    m_suppressWritingStatus = suppress;
}

void MainWindow::beginAutoStart()
{
    enableActions(false);
    // Connected before the check starts, so a result emitted during the call is not lost. The
    // handle is kept because it marks the automatic start as under way.
    m_autoStartCheckConnection = connect(m_kernel, &PKernel::completeAutoStartBaudRateCheck, this,
                                         &MainWindow::completeAutoStartBaudRateCheck);
    m_kernel->runCheckAutoStartBaudRate();
}

// Either handle may be empty; disconnecting an empty one does nothing. Afterwards both test false,
// which endAutoStart relies on.
void MainWindow::dropAutoStartConnections()
{
    // Only the main window's own connections go: the kernel chains its steps through its own
    // signals.
    disconnect(m_autoStartCheckConnection);
    disconnect(m_autoStartConnection);
}

void MainWindow::endAutoStart()
{
    // A live handle is the sign that a step is still running. Without this test, closing the
    // window would also close a port that the automatic start no longer has a part in.
    if (!m_autoStartCheckConnection && !m_autoStartConnection)
        return;
    dropAutoStartConnections();
    m_kernel->closePort();
}

void MainWindow::completeAutoStartBaudRateCheck(bool ok)
{
    // The check's connection goes before the next one is made, so one step at a time is listened
    // to.
    dropAutoStartConnections();
    if (!ok) {
        enableActions(true);
        return;
    }
    m_autoStartConnection = connect(m_kernel, &PKernel::completeAutoStart, this, &MainWindow::completeAutoStart);
    m_kernel->autoStart();
}

void MainWindow::completeAutoStart(bool ok)
{
    dropAutoStartConnections();
    if (ok) {
        // The call reports no result, so success is judged by whether the page exists afterwards.
        m_tabs->showRunTrevantTab();
        if (m_tabs->indexOfKind(Tabs::RunTrevant) >= 0)
            return; // the visualization tab takes the stream over and holds the commands
        // No visualization page to take the stream: let go of the port instead of streaming
        // into nothing with every command disabled.
        m_kernel->closePort();
        m_kernel->data()->terminate();
        {
            QMutexLocker lock(m_kernel->data()->mutex());
            m_kernel->data()->current.autoStarted = 0;
        }
    }
    // Reached when the start failed and when no page took the stream; in both cases
    // beginAutoStart's disabling has to be undone here.
    enableActions(true);
}

// Tied to its action by name when setupUi runs. Renaming the slot or the action breaks the link
// without a compile error.
void MainWindow::on_actionRunTrevant_triggered()
{
    m_tabs->showRunTrevantTab();
}

void MainWindow::on_actionRunAdcData_triggered()
{
    m_tabs->showRunAdcDataTab();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Everything below ends at once: nothing on the way out waits for the device or runs a
    // nested event loop, which would swallow the application's quit.
    if (m_converter) {
        abandonConversion();
        enableActions(true);
    }
    // Comes before the flags are read, so that they show the state after the automatic start has
    // been given up.
    endAutoStart();
    // The flags are copied out so that the stop calls below are made without holding the mutex.
    bool replaying = false;
    bool running = false;
    {
        QMutexLocker lock(m_kernel->data()->mutex());
        replaying = m_kernel->data()->current.replaying != 0;
        running = m_kernel->data()->current.running != 0;
    }
    // A replay ends by itself once asked (it keeps the run flag until it has closed its
    // recording); only a device that runs is sent the stop command.
    if (replaying && m_kernel->emulator())
        m_kernel->emulator()->stopEmulation();
    else if (running)
        m_kernel->runStop();
    QMainWindow::closeEvent(event);
    // The signal goes out once the close is accepted; the entry point answers it by ending the
    // event loop. The flag is set first, so a slot called directly by the signal already finds the
    // window marked as closed.
    if (event->isAccepted()) {
        m_closed = true;
        emit closed();
    }
}
