#pragma once
// RunAdcDataTab: the "ADC data" page. Runs the device in its raw ADC-data output and plots the
// raw codes of its sensors over time; Write records the ".dat" session. It also shows the replay
// of a recorded ".dat" session: the replay thread's started() reaches initStart(); whoever starts
// the replay arms the page first (armReplay()), so that a replay that cannot start is reported.
//
// The tab reaches the main window through three signals, which the main window connects:
// enableMainActions(bool) to MainWindow::enableActions, showInfo(bool, QString) to
// MainWindow::showInfo and displayWritingStatus() to MainWindow::displayWritingStatus.

#include <QMainWindow>
#include <QTimer>

#include "decoding/pdatarecord.h"

class PKernel;
class QAction;
class QToolBar;
class TrevantPlot;

class DataNotice;

class RunAdcDataTab : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int DisplayIntervalMs = 40;
    static constexpr int PointSeconds = 10;   // the plot keeps this many seconds of records

    explicit RunAdcDataTab(PKernel* kernel, QWidget* parent = nullptr);
    // Sends nothing to the device: the page stays open while the device runs.
    ~RunAdcDataTab() override;

    TrevantPlot* plot() const { return m_plot; }
    QAction* startAction() const { return m_actionStart; }
    QAction* stopAction() const { return m_actionStop; }
    QAction* writeAction() const { return m_actionWrite; }
    bool isDisplayTimerActive() const { return m_displayTimer.isActive(); }
    // "No data from the device" over the plot while the run's device is silent.
    DataNotice* dataNotice() const { return m_dataNotice; }

    // The caller starts the replay of a ".dat" session next: a replay that ends before it has
    // started (no usable ".prm", a rate of 0, no whole record) is reported as a failed start.
    void armReplay();
    // A recording that has ended for a failure: Write is released and the writing time is no
    // longer shown; pressing Write again starts a new recording and shows it again.
    void releaseWrite();

signals:
    void enableMainActions(bool enable);
    void showInfo(bool success, const QString& text);
    void displayWritingStatus();

public slots:
    void enableActions(bool enable);
    void on_actionStart_triggered();
    // Prepares a run: actions off, plot emptied, data model reset (unless a replay already
    // drives it), session names, the start result awaited. Reached from Start and from the
    // replay thread's start; a replay of a session of another kind (".bin") leaves the tab idle.
    void initStart();
    void completeRunAdcData(bool success);
    void completeRunAdcData(P_Data record);
    void on_actionStop_triggered();
    void completeRunStop(bool success);
    // The line was lost during the run: the run has ended as a stop would end it.
    void completeRunLineLost(bool recording, quint32 records);
    void on_actionWrite_triggered(bool checked);

private:
    bool running() const;
    bool emulating() const;
    // The run is over: the page lets go of the kernel and the port, Write and the display.
    void endRun();

    PKernel* m_kernel = nullptr;
    QTimer m_displayTimer;
    bool m_replayArmed = false;
    TrevantPlot* m_plot = nullptr;
    QToolBar* m_toolBar = nullptr;
    QAction* m_actionStart = nullptr;
    QAction* m_actionStop = nullptr;
    QAction* m_actionWrite = nullptr;
    DataNotice* m_dataNotice = nullptr;
};
