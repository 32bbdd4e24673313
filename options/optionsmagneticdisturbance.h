#pragma once

// "Magnetic disturbance options": the thresholds and filter time constants by which the device
// recognises a disturbed magnetic field and cuts its magnetic correction.

#include <QDialog>

class PParam;
class OptionsMagneticDisturbanceForm;

class OptionsMagneticDisturbance : public QDialog
{
    Q_OBJECT

public:
    OptionsMagneticDisturbance(PParam *params, QWidget *parent);
    ~OptionsMagneticDisturbance() override;

    // What is still being typed is taken first: a refusal keeps the dialog open, its reason told.
    void accept() override;

private slots:
    void getOptions();
    void setAvailabilities();
    void setOptions();

private:
    OptionsMagneticDisturbanceForm *ui;
    PParam *params;
};
