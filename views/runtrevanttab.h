#pragma once

// RunTrevantTab: the "TALVO visualization" page, from which the user runs a device and watches
// it live. Five animated views (3-D model, cockpit, snapshots plot, data plot, position plot)
// share the page with the three numeric panels and the failures and warnings overlays; one view
// is large, the others are thumbnails along the top edge, and a mouse release on a view makes it
// the large one (animated by a state machine). The tool bar starts and stops the device's
// output, records, polls in request mode, takes snapshots, imitates a GNSS outage, starts the
// VG3D calibration and opens the aiding-data imitator.
//
// The same page shows a replay of a recorded ".bin" session: the main window arms it with
// armReplay() before it starts the replay thread, and an automatic start, which it takes over
// at construction. The views read the data model on their own timers; the tab feeds only the
// plots.
//
// Results reach the user through showInfo(bool, QString), which the page factory connects to
// the main window's result display.

#include <QMainWindow>
#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QTime>
#include <QTimer>

#include <array>
#include <vector>

#include "decoding/pdatarecord.h"

class AidingDataImitator;
class DataNotice;
class FiresInput;
class MainWindow;
class PKernel;
class QAction;
class QState;
class QStateMachine;
class QToolBar;
class RunTalvoData;
class RunTrevantData;
class RunTrevantFailures;
class RunTrevantWarnings;
class GNSSExtendedData;
class TrevantPlot;

// The live views that other parts of the program draw: the 3-D model and the cockpit. Made
// here, in one place, so that the page gets whichever widget the build has for them.
enum class TrevantLiveView { Model3D, Cockpit };
QWidget* createTrevantLiveView(TrevantLiveView kind, PKernel* kernel, QWidget* parent);

class RunTrevantTab : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(int currentView READ currentView WRITE setCurrentView)

public:
    enum View { Model3DView = 0, CockpitView = 1, SnapshotsView = 2, DataView = 3, PositionView = 4 };
    static constexpr int ViewCount = 5;
    static constexpr int ThumbnailSize = 80;
    static constexpr int ThumbnailStep = 85;
    static constexpr int AnimationMs = 700;
    static constexpr int WritingStatusMs = 40;
    static constexpr int SoundMs = 1000;
    static constexpr int RelativePositionMs = 1000;
    static constexpr int AlignmentMs = 50;
    static constexpr int SkipCountingDelayMs = 5000;
    static constexpr int PlotSeconds = 10;

    explicit RunTrevantTab(MainWindow* mainWindow);
    // Sends nothing to the device.
    ~RunTrevantTab() override;

    // Rectangles of the layout for a central widget of `size`.
    static QRect thumbnailRect(int view);
    static QRect largeRect(const QSize& size);
    static QRect mainPanelRect(const QSize& size);
    static QRect talvoPanelRect(const QSize& size);
    static QRect gnssPanelRect(const QSize& size, int talvoHeight);
    // The data plot's point limit: ten seconds of output records, guarded against a rate or an
    // averaging count of 0.
    static int pointLimit(int period, int averagingCount);
    // The initial-alignment length in seconds.
    static int alignmentSeconds(quint16 ptnv, quint8 estimator, quint16 corG, quint16 corA, float tEst);

    int currentView() const { return m_currentView; }
    void setCurrentView(int view);

    QWidget* view(int index) const;
    TrevantPlot* snapshotsPlot() const { return m_snapshotsPlot; }
    TrevantPlot* dataPlot() const { return m_dataPlot; }
    TrevantPlot* positionPlot() const { return m_positionPlot; }
    RunTrevantData* mainPanel() const { return m_runTrevantData; }
    RunTalvoData* talvoPanel() const { return m_runTalvoData; }
    GNSSExtendedData* gnssPanel() const { return m_gnssExtendedData; }
    RunTrevantFailures* failures() const { return m_failures; }
    RunTrevantWarnings* warnings() const { return m_warnings; }
    // "No data from the device" over the page while a run's device is silent.
    DataNotice* dataNotice() const { return m_dataNotice; }
    AidingDataImitator* aidingDialog() const { return m_aidingDialog; }
    // The snapshot dialog, made once with the page: it keeps its values between snapshots.
    FiresInput* snapshotDialog() const;
    QStateMachine* stateMachine() const { return m_machine; }
    QString alignmentStatusText() const { return m_alignmentText; }
    int alignmentTotalMs() const { return m_alignmentTotalMs; }
    bool isAlignmentTimerActive() const { return m_alignmentTimer.isActive(); }
    bool isWritingStatusTimerActive() const { return m_writingStatusTimer.isActive(); }
    bool isRelativePositionTimerActive() const { return m_relativePositionTimer.isActive(); }

    // Prepares the page for the replay of a ".bin" session that the caller starts next: the
    // page alone listens to the replay.
    void armReplay();
    // A recording that has ended for a failure: Write is released and the writing time is no
    // longer shown; pressing Write again starts a new recording and shows it again.
    void releaseWrite();

signals:
    void initialProcessProgressBarIsShowing(bool showing);
    void showInfo(bool success, const QString& text);

public slots:
    void displayInitialAlignmentStatus();
    void startInitialAlignment(ushort ptnv);
    void completeStartInitialAlignment();
    void createViewStateMachine();
    void updateViewStates();
    void enableActions(bool enable);
    void setVisibilities();
    void setAvailabilities();
    void clearTrevantLinesVisibilities();
    void applySavedTrevantLinesVisibilities();
    void playUswErrors();

    void on_actionStart_triggered();
    void initStart();
    void completeRunTrevant(bool success);
    void completeRunTrevant(P_Data record);
    void showRecord(const P_Data& record);
    void on_actionStop_triggered();
    void completeRunStop(bool success);
    // The line was lost during the run: the run has ended as a stop would end it.
    void completeRunLineLost(bool recording, quint32 records);

    void on_actionRequest_triggered();
    void on_actionWrite_triggered(bool checked);
    void on_actionFire_triggered();
    void completeRunTrevantFire(bool success);
    void on_actionGNSSSwitchOn_triggered(bool checked);
    void on_actionVG3DClb_triggered(bool checked);
    void on_actionAidingDataImitation_triggered();

    void addReletivePositionOnGraph();
    void processKeyFailureIsDetected(ushort usw);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void layoutViews();
    bool running() const;
    bool emulating() const;
    void dropKernelConnections();
    // The run is over: the page lets go of the kernel, the port (not a replay's) and every
    // command of the run.
    void endRun(bool replay);

    // form
    QWidget* m_centralWidget = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_actionStart = nullptr;
    QAction* m_actionStop = nullptr;
    QAction* m_actionRequest = nullptr;
    QAction* m_actionWrite = nullptr;
    QAction* m_actionFire = nullptr;
    QAction* m_actionGNSSSwitchOn = nullptr;
    QAction* m_actionVG3DClb = nullptr;
    QAction* m_actionAidingDataImitation = nullptr;

    MainWindow* m_mainWindow = nullptr;
    PKernel* m_kernel = nullptr;
    QWidget* m_model3D = nullptr;
    QWidget* m_cockpit = nullptr;
    TrevantPlot* m_snapshotsPlot = nullptr;
    TrevantPlot* m_dataPlot = nullptr;
    TrevantPlot* m_positionPlot = nullptr;
    RunTrevantData* m_runTrevantData = nullptr;
    RunTalvoData* m_runTalvoData = nullptr;
    GNSSExtendedData* m_gnssExtendedData = nullptr;
    RunTrevantWarnings* m_warnings = nullptr;
    DataNotice* m_dataNotice = nullptr;
    RunTrevantFailures* m_failures = nullptr;
    AidingDataImitator* m_aidingDialog = nullptr;
    // A child of the main window, which may go first.
    QPointer<FiresInput> m_snapshotDialog;
    QTimer m_writingStatusTimer;
    QTimer m_soundTimer;
    QTimer m_relativePositionTimer;
    bool m_quilletDemo = false;
    bool m_imuDemo = false;
    bool m_mruDemo = false;
    std::array<QState*, ViewCount> m_states{};
    std::array<QWidget*, ViewCount> m_views{};
    QStateMachine* m_machine = nullptr;
    int m_currentView = 0;
    QTime m_alignmentEnd;
    QTime m_alignmentCurrent;
    QElapsedTimer m_alignmentClock;
    QTimer m_alignmentTimer;
    int m_alignmentTotalMs = 0;
    int m_alignmentElapsedMs = 0;
    bool m_recordArrived = false;
    // The start was reported: the lines follow the run's format and take its records.
    bool m_started = false;
    // Records that came before the start's report was seen (the packages in the chunk of the
    // start's acknowledgement): shown, in order, once it is.
    std::vector<P_Data> m_early;

    QString m_alignmentText;
    QMetaObject::Connection m_keyFailureConnection;
    // A key failure is reported once per session.
    bool m_keyFailureReported = false;
    // The page was armed for a replay that has not reported its start yet.
    bool m_replayArmed = false;
    bool m_replayStarted = false;
};
