#pragma once

// "Sensors options": scale factors, biases and g-sensitivity of the gyros, accelerometers and
// magnetometers, the five iron-correction sets and the last field calibration, the thermal
// compensation, the thermometers and the sensor settings. On OK the edited scale matrices are
// stored and the device fields derived from them recomputed.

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
    // The range items getOptions left current (gyro, accelerometer).
    int loadedRanges[2] = {-1, -1};
};
