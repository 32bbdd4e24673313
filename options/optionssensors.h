#pragma once

// "Sensors options": scale factors, biases and g-sensitivity of the gyros, accelerometers and
// magnetometers, the five iron-correction sets and the last field calibration, the thermal
// compensation, the thermometers and the sensor settings. On OK a scale matrix the user changed
// is stored and the device fields derived from it recomputed (P_c also when the g-sensitivity
// changed); fields derived from a matrix left alone keep what the device stores.

#include <QDialog>

class PParam;
class OptionsSensorsForm;

class OptionsSensors : public QDialog
{
    Q_OBJECT

public:
    OptionsSensors(PParam *params, QWidget *parent);
    ~OptionsSensors() override;

private slots:
    void setAvailabilities();
    void getOptions();
    void setOptions();

private:
    OptionsSensorsForm *ui;
    PParam *params;
};
