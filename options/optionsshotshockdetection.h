#pragma once

// "Shot/shock detection options": the device's detection of shots (kind, weapon type,
// accelerometer and gyro thresholds, lock time) and of shocks (angular-acceleration and
// magnetic-field increment thresholds, maximum shock count).

#include <QDialog>

class PParam;
class OptionsShotShockDetectionForm;

class OptionsShotShockDetection : public QDialog
{
    Q_OBJECT

public:
    OptionsShotShockDetection(PParam *params, QWidget *parent);
    ~OptionsShotShockDetection() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void getOptions();
    void setOptions();

private:
    OptionsShotShockDetectionForm *ui;
    PParam *params;
};
