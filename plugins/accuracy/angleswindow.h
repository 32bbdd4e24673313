#pragma once
// The angle-accuracy window: up to 16 devices of one kind on a tilter or in Helmholtz coils are
// recorded at up to 15 checking points (positions) and 4 temperature points; per device the
// window keeps the means of each position in its result tables and in a result file, and shows
// the error of the tested angle (heading, pitch or roll) against the reference.

#include "plugins/accuracy/anglestables.h"
#include "plugins/accuracy/shtatthread.h"
#include "plugins/devicelib/records.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QChartView;

namespace devicelib {
class TMUI;
}

namespace accuracy {

class TAnglesDialog;
class TICubeCamera;
class TICubePreview;
class TFDeviceProperties;
class TFTermoSettings;
class TResultFile;
class TSoundThread;

class TAnglesWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr int Devices = kAngleDevices;
    static constexpr int Positions = kAnglePositions;
    static constexpr int Temperatures = kAngleTemperatures;

    // The open-file dialog of "Load Data": (parent, caption, folder, filter) -> chosen file, empty
    // when cancelled. Tests put their own in place of QFileDialog.
    using TOpenFileDialog = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    explicit TAnglesWindow(QWidget* parent = nullptr);
    ~TAnglesWindow() override;

    // Host program type (60: no heading test) and the tested angle (1 heading, 2 pitch, 3 roll).
    qint32 ProgramType = 0;
    quint16 ProgSetPoint = 1;

    // The data folder (ending with '/'); changing it also moves the result file into it.
    QString DataPath() const { return FDataPath; }
    void SetDataPath(const QString& path);
    QString ResultFileName() const { return FTempFilename; }
    const QStringList& ResultLines() const;
    void SetOpenFileDialog(TOpenFileDialog dialog) { FOpenFileDialog = std::move(dialog); }

    // Handlers (the buttons run them; tests and the evaluation may call them directly).
    void AccuracyTypeChange();
    void VEMPropertiesClick();
    void VEM01Click(int device);
    void Temper_clb_CBClick();
    void TempSettingsClick();
    void TermoPointSB1Click(int point);
    void bLumetraClick();
    void AccPropertClick();
    void Acc00Click(int position);
    void rbC00Click();
    void se01Change(int tilter);
    void se02Change(int position);
    void psiChange();
    void btnAccClick();
    void btnStopAccClick();
    void btnLoadClick();
    void UpdateAccuracyPoints();
    void SetSeriesTitles();
    void ShowNoise();
    // Evaluates the selected device: reference attitudes, charts and result texts.
    void CalcAccuracy();

    // Ends a run in progress (every thread terminated and waited for), then closes.
    void done(int result) override;

    bool IsRunning() const { return is_run; }
    bool SequenceStarted() const { return IsStarted; }
    // The device whose current angle the chart shows.
    int FollowedDevice() const { return FFollowed; }
    quint32 SampleCount() const { return Timer; }
    // The coil controller's commands for a field at `degrees`: X = cos, Y = -sin, times 20000,
    // from the angle in single precision, rounded halves to even; then Z46000.
    static QStringList CoilCommands(double degrees);
    // A series of a chart (k = 0..3 for the temperature charts, 0 for Chart3).
    static QLineSeries* Series(QChartView* chart, int k);
    // A point label a chart shows: its series and point, its text and where it stands (chart
    // coordinates).
    struct PointLabel
    {
        int series;
        int point;
        QString text;
        QRectF rect;
    };
    static QList<PointLabel> PointLabels(QChartView* chart);

    // The result tables (positions, temperatures, devices) the statistics, the result file and
    // the evaluation share.
    TAnglesTables& Tables() { return *FTables; }

    // State the evaluation reads.
    quint16 I_Point = 0;
    quint16 I_Pos = 0;
    quint16 I_Temper = 0;
    quint16 NumOfPoints = 0;
    quint16 NumOfTD = 0;
    std::array<qint16, 9> DeltaT{};
    std::array<qint16, 9> kkterm{};

    // Controls.
    std::array<QToolButton*, Devices> mas_name_VEM{};
    std::array<QToolButton*, Positions> masPosAngles{};
    std::array<QToolButton*, Temperatures> Mas_TermoSB{};
    std::array<QLineEdit*, 3> AnglesMas{};
    QButtonGroup* VEMGroup = nullptr;
    QButtonGroup* AccGroup = nullptr;
    QButtonGroup* TermoGroup = nullptr;
    QPushButton* VEMProperties = nullptr;
    QPushButton* AccPropert = nullptr;
    QComboBox* AccuracyType = nullptr;
    QGroupBox* gbReference = nullptr;
    QRadioButton* rbC00 = nullptr;
    QRadioButton* rbC01 = nullptr;
    QRadioButton* rbC02 = nullptr;
    QSpinBox* se01 = nullptr;
    QSpinBox* se02 = nullptr;
    QLineEdit* psi = nullptr;
    QLineEdit* teta = nullptr;
    QLineEdit* gamma = nullptr;
    QGroupBox* gbErrors = nullptr;
    QLineEdit* TrevantSTD = nullptr;
    QLineEdit* TrevantRMS = nullptr;
    QLineEdit* TrevantMinMax = nullptr;
    QGroupBox* gbTemperature = nullptr;
    QCheckBox* Temper_clb_CB = nullptr;
    QPushButton* TempSettings = nullptr;
    QPushButton* bLumetra = nullptr;
    QPushButton* btnAcc = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnStopAcc = nullptr;
    QTabWidget* PCAccuracy = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QWidget* WoInclTabGraph = nullptr;
    QChartView* Chart1 = nullptr;
    QChartView* Chart2 = nullptr;
    QChartView* Chart3 = nullptr;
    QChartView* Chart4 = nullptr;
    QChartView* Chart5 = nullptr;
    QChartView* Chart6 = nullptr;
    QLabel* lbInitAlign = nullptr;
    // The devices of a run that have failed, named as they fail (on the current-angle page).
    QLabel* lbFailed = nullptr;
    QProgressBar* pbMain = nullptr;

    TFDeviceProperties* DeviceProperties() const { return FDeviceProperties; }
    TAnglesDialog* AnglesDialog() const { return FAnglesDialog; }
    TFTermoSettings* TermoSettings() const { return FTermoSettings; }

    // The camera's preview window (shown by Ctrl + double click on the progress bar).
    TICubePreview* Preview() const { return ICubePreview; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape does not close the window while a run or a sequence of runs is in progress.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Camera library and preview; pictures of the result pages when the window closes.
    void LoadICubeLib();
    void FreeICubeLib();
    void StartCamera();
    void StopCamera();
    void FormClose();
    // The series of one chart (one per temperature point) and axes that hold them: x from the
    // first to the last checking point in use, point labels that would overlap left out.
    void ShowSeries(QChartView* view, const std::array<QList<QPointF>, Temperatures>& series, double firstPoint,
                    double lastPoint);
    void BuildForm();
    void FormShow();
    void WMBegset(int userId);
    void WMShtatData(int userId, int index);
    void WMShtatEnd(int userId, int count, TTrevantShtatThread::TEnd end);
    // The run's display (the current-angle chart and the progress bar) follows the device that
    // sent its start record first, for as long as it measures or has finished its count; a device
    // whose record comes later joins without changing what is shown. Only when the followed
    // device fails does the display go on with the device that aligned next, and the bar never
    // goes back. The alignment label shows until a device has stored a sample. A device still
    // aligning (or that never sends its record) holds none of it.
    void ShowRunProgress();
    // A device's start record came (the first of its samples stands for it).
    void DeviceAligned(int device);
    void RefollowDevice();
    void FollowDevice(int device);
    // The tested angle of a device's stored sample, as the chart shows it.
    double CurrentAngle(int device, int index) const;
    // "name (port): " of a device of the run, so that twins are told apart.
    // Why a device's part of a run failed, in the words a failing port or a lost line has.
    QString EndText(TTrevantShtatThread::TEnd end) const;
    QString NamedDevice(int device) const;
    void CalcPositionStatistics();
    // Terminates every measuring thread of the run and waits for each with the event loop
    // running.
    void StopThreadsAndWait();
    bool CommandCoils();
    bool ReferencesDistinct(int devices);
    int DeviceCount() const;
    // The devices a run measures: those the device dialog left (loaded results may show others).
    int ConnectedDeviceCount() const;
    void ShowConnectedDevices(int devices);
    QString AngleName(int progSetPoint) const;
    QString CurrentPageCaption() const;
    void ShowReference(int device);
    void SetAngleEdits(float psiValue, float tetaValue, float gammaValue);
    void ClearChart3();
    void AddResultLines(const QStringList& lines);
    QString t(int n) const;

    std::unique_ptr<devicelib::TMUI> FMUI;
    std::unique_ptr<TAnglesTables> FTables;
    std::unique_ptr<TResultFile> FResultFile;
    TSoundThread* FSoundThread = nullptr;
    TFDeviceProperties* FDeviceProperties = nullptr;
    TFTermoSettings* FTermoSettings = nullptr;
    TAnglesDialog* FAnglesDialog = nullptr;
    TOpenFileDialog FOpenFileDialog;

    QString FDataPath;
    QString FTempFilename;
    QDateTime FCreated;
    QString AccurType = QStringLiteral("-H");
    quint16 CntThread = 0;
    quint32 Timer = 0;
    int FRunDevices = 0;
    int FConnectedDevices = 0; // 0 until the device dialog was shown
    // Per device of the current run, from its end message: samples stored and why it ended.
    std::array<int, Devices> FStored{};
    std::array<TTrevantShtatThread::TEnd, Devices> FEnds{};
    // Per device of the current run: samples stored so far, and whether its thread still runs.
    std::array<int, Devices> FCounts{};
    std::array<bool, Devices> FRunning{};
    std::array<bool, Devices> FAligned{}; // its start record came
    std::array<int, Devices> FAlignedOrder{}; // 1 for the first device to align, 2 the next, ...
    int FAlignedCount = 0;
    bool FMeasured = false; // a device of the run has stored a sample
    int FFollowed = 0;
    bool FStopped = false; // the user stopped the run
    // A coil sequence that ended before its last point (Stop, a failure): the next Accumulate
    // goes on from the selected position instead of starting again at the first.
    bool FSequenceBroken = false;
    bool is_run = false;
    bool IsStarted = false;
    bool AnglesMasLogic = false;
    bool NextTrevant = false;
    bool FShown = false;
    bool FClosing = false;
    std::unique_ptr<TICubeCamera> FCamera;
    TICubePreview* ICubePreview = nullptr;

    std::array<devicelib::TSmallintMatrix, Devices> FData;
    std::array<TTrevantShtatThread*, Devices> FThreads{};
    std::array<devicelib::TVEMBegsetPayload, Devices> FBegSets{};
    std::array<devicelib::TPrmData, Devices> FRunPrmData{};

    QGroupBox* gbDevices = nullptr;
    QGroupBox* gbPositions = nullptr;
    QLabel* lbTilter = nullptr;
    QLabel* lbPosition = nullptr;
    QLabel* lbNoise = nullptr;
    QLabel* lbRMS = nullptr;
    QLabel* lbMinMax = nullptr;
    QLabel* lbAccuracy = nullptr;
};

// Runs the window modally with the module's program type; 2 when it was closed (0 without a
// QApplication, where no window can be shown).
int ExecAnglesWindow();

} // namespace accuracy
