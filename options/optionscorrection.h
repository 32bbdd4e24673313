#pragma once

// "Correction options": the device's horizon and azimuth correction, its Kalman filter, mode
// settings, estimators and heave calculation, one tab each. Tabs and widgets a program type does
// not offer are removed or hidden; OK keeps what their fields hold.

#include <QDialog>

class PParam;
class OptionsCorrectionForm;

class OptionsCorrection : public QDialog
{
    Q_OBJECT

public:
    OptionsCorrection(PParam *params, QWidget *parent);
    ~OptionsCorrection() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void connectSignals();
    void setAvailabilities();
    void getOptions();
    void setOptions();
    void processHeadingCorrectionTypeIndexChanged(int index);

private:
    OptionsCorrectionForm *ui;
    PParam *params;
    // While "Magnetometers" holds the magnetometers box checked: what the box showed before, which
    // another heading correction type gives back.
    bool useMagsHeld = false;
    bool useMagsBefore = false;
};
