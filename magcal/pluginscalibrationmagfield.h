#pragma once
// The magnetic field calibration dialog. It hands the user's inputs to the kernel's calibration
// engine, polls the engine's status word every 100 ms to show it and to enable its controls,
// plots and grades each result, and asks whether to keep each run of a multi-position
// calibration. It also clears the device's magnetic calibration through the kernel.
//
// The dialog reaches the kernel, result messages and questions through the PDialogHost among
// its parents (the main window, or a test host). Leaving it in any way (Exit, Esc, the close
// button, a reject()) abandons the calibration, so the device never streams on without it.

#include <QDialog>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class PDialogHost;
class PKernel;
class PMagFieldClb;
class QCloseEvent;

namespace Ui {
class PluginsCalibrationMagField;
}

class PluginsCalibrationMagField : public QDialog
{
    Q_OBJECT
public:
    // parent: the main window, or any widget with a PDialogHost among its parents.
    explicit PluginsCalibrationMagField(QWidget* parent);
    ~PluginsCalibrationMagField() override;

public slots:
    void setAvailabilities();
    void getStatus();
    void falseStart();
    // The engine's collection was cut (a lost line, a silent device): said here, where the user
    // looks, with what to do.
    void collectionCut(bool lineLost, bool aligned);
    void calculated(bool ok);
    void completeClearMagFieldClb(bool ok);
    void reject() override;

private slots:
    void on_calibrationType_currentIndexChanged(int index);
    void on_biasType_currentIndexChanged(int index);
    void on_clearButton_clicked();
    void on_startButton_clicked();
    void on_nextButton_clicked();
    void on_stopButton_clicked();
    void on_acceptButton_clicked();
    void on_exitButton_clicked();
    void paramLoadFailed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PMagFieldClb* engine() const;
    // The calibration type code of the selected type (0 when none is selected).
    int selectedType() const;
    bool isZone3D() const;
    void tell(bool success, const QString& text);
    // Exit of the engine; a run still starting is stopped as soon as the device answers.
    void abandonCalibration();

    std::unique_ptr<Ui::PluginsCalibrationMagField> ui;
    PDialogHost* m_host = nullptr;
    QPointer<PKernel> m_kernel;
    QTimer m_statusTimer;
    QElapsedTimer m_progressClock;
    bool m_askAcceptance = false;
    // The dialog's own connection to the kernel while the clearing runs.
    QMetaObject::Connection m_clearConnection;
    // Set while a run that was still starting when the dialog was left waits to be stopped.
    QMetaObject::Connection m_abandonConnection;
};
