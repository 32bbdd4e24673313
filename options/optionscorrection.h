#pragma once

// "Correction options": the device's horizon and azimuth correction, its Kalman filter, mode
// settings, estimators and heave calculation, one tab each. Tabs and widgets a program type does
// not offer are removed or hidden, and their fields are still written back on OK.

#include <QDialog>

class PParam;
class OptionsCorrectionForm;

class OptionsCorrection : public QDialog
{
    Q_OBJECT

public:
    OptionsCorrection(PParam *params, QWidget *parent);
    ~OptionsCorrection() override;

private slots:
    void connectSignals();
    void setAvailabilities();
    void getOptions();
    void setOptions();
    void processHeadingCorrectionTypeIndexChanged(int index);

private:
    OptionsCorrectionForm *ui;
    PParam *params;
    // What getOptions left shown where OK keeps the stored fields while it is left alone.
    struct Loaded
    {
        int insTime = -1;     // the maximum INS time box, -1 when it shows no stored time (both 0)
        int headingType = -1; // the heading correction type's current index
        bool useMags = false; // Use_mags_ChB, as the heading correction type left it
    } loaded;
};
