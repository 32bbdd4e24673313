#pragma once

// "Magnetometers calibration options": which stored calibration the device starts with, the
// thresholds of its own hard- and soft-iron calibration and the limits of the zone calibration.

#include <QDialog>

class PParam;
class OptionsMagClbForm;

class OptionsMagClb : public QDialog
{
    Q_OBJECT

public:
    OptionsMagClb(PParam *params, QWidget *parent);
    ~OptionsMagClb() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void setAvailabilities();
    void getOptions();
    void setOptions();

private:
    OptionsMagClbForm *ui;
    PParam *params;
};
