#pragma once

// "VR sensor options": the passband of the device's orientation data filter, the VR sensor mode
// (weapon type 1) and the two gyro thresholds.

#include <QDialog>

class PParam;
class OptionsVrSensorForm;

class OptionsVrSensor : public QDialog
{
    Q_OBJECT

public:
    OptionsVrSensor(PParam *params, QWidget *parent);
    ~OptionsVrSensor() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void getOptions();
    void setOptions();

private:
    OptionsVrSensorForm *ui;
    PParam *params;
};
