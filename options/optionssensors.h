#pragma once

// "Sensors options": scale factors, biases and g-sensitivity of the gyros, accelerometers and
// magnetometers, the five iron-correction sets and the last field calibration, the thermal
// compensation, the thermometers and the sensor settings. On OK a scale matrix the user changed
// is stored and the device fields derived from it recomputed (P_c also when the g-sensitivity
// changed); fields derived from a matrix left alone keep what the device stores. A matrix is
// derived from all its elements: OK refuses a changed one with an element not set (erased memory
// the user left as it was), and names it.

#include <QDialog>

class PParam;
class OptionsSensorsForm;

class OptionsSensors : public QDialog
{
    Q_OBJECT

public:
    OptionsSensors(PParam *params, QWidget *parent);
    ~OptionsSensors() override;

    // What is still being typed is taken first; a changed scale matrix with an element that is not
    // set refuses OK, naming it (the dialog stays open).
    void accept() override;

private slots:
    void setAvailabilities();
    void getOptions();
    void setOptions();

private:
    OptionsSensorsForm *ui;
    PParam *params;
};
