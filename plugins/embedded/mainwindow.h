#pragma once
// The one window of the plug-in: the device's calibration site, the port and calibration type,
// the tool bar of device actions and requests, the response memo and the status bar. A 50 ms
// timer in the GUI thread brings the shared state into it.

#include "plugins/devicelib/services.h"
#include "plugins/embedded/session.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimeEdit;
class QTimer;
class QToolBar;

namespace devicelib {
class TMUI;
}

namespace embedded {

// Device information and parameter memory into the image, sensor matrices derived; false when
// either request fails (the image keeps what was read before the failure).
bool ReadDeviceParameters(const QString& PortName, quint32 Rate, TPrmData& PrmData,
                          devicelib::TRequestFailure* Failure = nullptr);

class TMainWindow : public QDialog
{
    Q_OBJECT
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Set before the window is shown.
    qint32 ProgramType = 0;
    QString SerialName;
    qint32 SerialRate = 115200;
    quint16 AccumulationTime = 10;
    float Latitude = 0.0f;
    float Longitude = 0.0f;
    float Altitude = 0.0f;
    float MdecDate = 0.0f;
    // Where the Zone 3D logs and the response logs go (the plug-ins' data folder by default).
    QString DataFolder;

    bool Is2DSelected() const;
    bool Is2D2TSelected() const;
    bool Is3DSelected() const;
    bool IsZone3DSelected() const;
    bool IsVG3DSelected() const;

    // The running session (none when idle).
    TFieldCalibrationThread* Session() const;
    // True while the device parameters are being read (the window stays responsive meanwhile).
    bool ReadingParameters() const { return FParamReader != nullptr; }
    // One refresh step now (the timer runs it every 50 ms).
    void RefreshWindow();
    void AddResponseLine(const QString& text = QString());

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildForm();
    void FormShow();
    void FormClose();
    void RunButtonClicked(QAction* sender);
    void FinishButtonClicked(QAction* sender);
    void ClearResponse();
    void SaveResponse();
    void AutoDeclination();
    void StartSession(quint8 kind, const TVEMStartClbPayload& payload);
    QString PortPath() const;
    // Reads the device parameters into the shared image in a thread of its own, every control
    // disabled and the status bar saying so meanwhile; `done` follows in this thread with the
    // outcome, unless the window closes first.
    void ReadParameters(std::function<void(bool)> done);
    void ShowParameters(bool read);

    std::shared_ptr<devicelib::TMUI> FTexts;
    QPointer<TFieldCalibrationThread> FieldCalibrationThread;
    std::unique_ptr<QThread> FParamReader;
    // Exit was pressed while the parameters were read (a thread that has ended keeps no request).
    bool FParamReadExited = false;
    QTimer* FRefreshTimer = nullptr;
    bool FShown = false;
    bool FClosed = false;
    QString CLb2DName;
    QString CLb2D2TName;
    QString CLb3DName;
    QString Zone3DName;
    QString VG3DName;

    QToolBar* tbMain = nullptr;
    QAction* tbGet = nullptr;
    QAction* tbClear = nullptr;
    QAction* tbRead = nullptr;
    QAction* tbStart = nullptr;
    QAction* tbStopRun = nullptr;
    QAction* tbNext = nullptr;
    QAction* tbFinish = nullptr;
    QAction* tbAccept = nullptr;
    QAction* tbExit = nullptr;
    QAction* tbClearResponse = nullptr;
    QAction* tbSaveResponse = nullptr;
    QGroupBox* gbPreferences = nullptr;
    QGroupBox* gbInputData = nullptr;
    QGroupBox* gbResponse = nullptr;
    QComboBox* cbCOMPort = nullptr;
    QComboBox* cbCalibrationType = nullptr;
    QDoubleSpinBox* edRefAzimuth = nullptr;
    QTimeEdit* seAccumulationTime = nullptr;
    QDoubleSpinBox* edMdec = nullptr;
    QPushButton* edMdecAuto = nullptr;
    QDoubleSpinBox* edLatitude = nullptr;
    QDoubleSpinBox* edLongitude = nullptr;
    QDoubleSpinBox* edAltitude = nullptr;
    QDateEdit* dtpDate = nullptr;
    QComboBox* cbRelativePositionsIn = nullptr;
    QDoubleSpinBox* edBias = nullptr;
    QPlainTextEdit* mResponse = nullptr;
    QStatusBar* sbMain = nullptr;
    QLabel* sbText = nullptr;
    QProgressBar* sbProgress = nullptr;
    QLabel* lbRefAzimuth = nullptr;
    QLabel* lbAccumulationTime = nullptr;
    QLabel* lbMdec = nullptr;
    QLabel* lbLatitude = nullptr;
    QLabel* lbLongitude = nullptr;
    QLabel* lbAltitude = nullptr;
    QLabel* lbDate = nullptr;
    QLabel* lbRelativePositionsIn = nullptr;
    QLabel* lbBias = nullptr;
    QLabel* lbCOMPort = nullptr;
    QLabel* lbCalibrationType = nullptr;
};

// Runs the window modally with the start values; 2 when it closes, 0 without a QApplication.
int ExecWindow();

} // namespace embedded
