#pragma once

// "Swaying compensation options": the lever arm of the device's mounting point and the device's
// compensation of swaying accelerations (high-pass filter, gyro threshold, switch-off delay).

#include <QDialog>

class PParam;
class OptionsRollingCompensationForm;

class OptionsRollingCompensation : public QDialog
{
    Q_OBJECT

public:
    OptionsRollingCompensation(PParam *params, QWidget *parent);
    ~OptionsRollingCompensation() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void getOptions();
    void setAvailabilities();
    void setOptions();

private:
    OptionsRollingCompensationForm *ui;
    PParam *params;
};
