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

private slots:
    void getOptions();
    void setAvailabilities();
    void setOptions();

private:
    OptionsRollingCompensationForm *ui;
    PParam *params;
};
