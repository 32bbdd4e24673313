#pragma once

// "Aiding data imitator": a non-modal window in which a tester enters odometer, air-speed,
// wind, external-position and Doppler values, chooses the kinds to send and the interval, and
// switches the imitation on and off. The generator PAidingDataImitator builds the packages and
// queues them on the serial worker.
//
// The imitation sends only while the port is open: Imitate does not start on a closed port, and
// the imitation stops when the port closes or the run stops (stopImitation), so that no package
// waits in the worker's queue to go out inside a later operation.

#include <QDialog>

class PAidingDataImitator;
class PSerial;
class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSpinBox;

class AidingDataImitator : public QDialog
{
    Q_OBJECT
public:
    AidingDataImitator(PSerial* serial, QWidget* parent = nullptr);
    ~AidingDataImitator() override;

    PAidingDataImitator* generator() const { return m_generator; }

public slots:
    // Unchecks Imitate, which stops the generator.
    void stopImitation();

    void imitate_PB_clicked(bool on);
    void closeButtonClicked();
    void insertOdometerDataType(bool on);
    void insertAirSpeedDataType(bool on);
    void insertWindDataType(bool on);
    void insertExternalPositionDataType(bool on);
    void insertDopplerShiftDataType(bool on);
    void odometerValuesChanged(double);
    void airSpeedValuesChanged(double);
    void windDataValuesChanged(double);
    void externalPositionValuesChanged(double);
    void dopplerShiftValuesChanged(double);

private:
    QDoubleSpinBox* spin(const char* name) const;

    PSerial* m_serial = nullptr;
    PAidingDataImitator* m_generator = nullptr;
    QPushButton* m_imitate = nullptr;
};
