#pragma once
// The timer-accuracy window: runs the device's output for a chosen time, counts the samples and
// compares the device's own time (sample index / Period) with the wall-clock time between the
// first and the last sample, giving the real measurement rate beside the set one.

#include "plugins/accuracy/shtatthread.h"
#include "plugins/devicelib/records.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimeEdit;

namespace devicelib {
class TMUI;
}

namespace accuracy {

class TFDeviceProperties;
class TSoundThread;

class TTimerWindow : public QDialog
{
    Q_OBJECT
public:
    explicit TTimerWindow(QWidget* parent = nullptr);
    ~TTimerWindow() override;

    // The device time of sample `index` at `period` samples per second, "hh:mm:ss.zzz", cut (not
    // rounded) to whole milliseconds after its conversion to single precision.
    static QString DeviceTimeText(int index, int period);
    // Seconds of a "hh:mm:ss.zzz" text (characters 1-2, 4-5, 7-8, 10-12), in single precision.
    static float SecondsOfText(const QString& text);
    // The sample count of a run: whole seconds times Period.
    static qint64 SampleCount(int seconds, int period);

    QString SerialName;
    quint32 SerialRate = 0;

    void BtnStartClick();
    bool IsStarted() const { return FIsStarted; }
    // True while the device's parameters are read before a run (Stop leaves the read).
    bool IsReading() const { return FReading; }
    // Ends a running measurement and waits for it with the event loop running, then closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape does not close the window while a run is in progress.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    // A sample's report, with the time its frame came in: the times shown and the real rate
    // are those of the samples' arrival, whenever the window gets to the report.
    void WMShtatData(int userId, int index, const QDateTime& arrived);
    void WMShtatEnd(int userId, int count, TTrevantShtatThread::TEnd end);
    void StopThreadAndWait();
    QString t(int n) const;

    std::unique_ptr<devicelib::TMUI> FMUI;
    TSoundThread* FSoundThread = nullptr;
    TFDeviceProperties* FDeviceProperties = nullptr;
    TTrevantShtatThread* FThread = nullptr;
    devicelib::TSmallintMatrix FData;
    devicelib::TPrmData FPrmData{};
    int FPeriod = 0;
    bool FIsStarted = false;
    bool FReading = false;
    bool FClosed = false;
    bool FShown = false;
    QDateTime StartTime; // the plug-in's clock (devicelib::Now) as the first sample came in

    QGroupBox* gbPreferences = nullptr;
    QLabel* lbCOMPort = nullptr;
    QComboBox* cbCOMPort = nullptr;
    QLabel* lbAccumulationTime = nullptr;
    QTimeEdit* seAccumulationTime = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QPushButton* BtnStart = nullptr;
    QProgressBar* pbMain = nullptr;
};

// Runs the window modally with the module's port name and baud rate; 2 when it was closed (0
// without a QApplication, where no window can be shown).
int ExecTimerWindow();

} // namespace accuracy
