#pragma once

// "Multimodes options": the device's switching between its operating modes (sleep, readiness,
// awake, full): mode filter, switching, time delays, pitch, roll and accelerometer thresholds and
// the averaging.

#include <QDialog>

class PParam;
class OptionsMultimodesForm;

class OptionsMultimodes : public QDialog
{
    Q_OBJECT

public:
    OptionsMultimodes(PParam *params, QWidget *parent);
    ~OptionsMultimodes() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void getOptions();
    void setOptions();

private:
    OptionsMultimodesForm *ui;
    PParam *params;
};
