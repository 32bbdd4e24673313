#pragma once

// "Devices options": the device-side settings of the working parameter set (identity, rates,
// location and declination, alignment, lever arm, automatic start, CAN adapter, the GNSS
// receiver's ports, data sets and corrections, the barometric altimeter, the odometer and the
// trigger lines), and the two receiver model commands sent through the kernel while it is open.
//
// Every widget shows what its field's load rule gives (rounded to its decimals; a value beyond a
// box's range in the box widened and marked, erased memory as not set), a code without an item as
// an extra item naming it. OK stores what the user changed,
// by the field rules; a field the user leaves alone keeps its stored bytes (see OptionBinder),
// whether or not its widget is visible or enabled, and whatever item its load rule shows.

#include <QDate>
#include <QDialog>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "params/tprmdata.h"

namespace Ui {
class OptionsDevices;
}
class OptionBinder;
class PDialogHost;
class PKernel;
class PParam;
class QCheckBox;
class QTabWidget;

class OptionsDevices : public QDialog
{
    Q_OBJECT

public:
    OptionsDevices(PKernel *kernel, QWidget *parent);
    ~OptionsDevices() override;

    // The two entries of the receiver model list that are not models.
    static const QString chooseModelText;
    static const QString cancelModelText;

    // Start-command byte of a shown automatic-start name (0 for a name not in the table), and
    // back ("No Auto start" for a byte without a name); names as shown, translated.
    static quint8 autoStartCodeFromName(const QString &name);
    static QString autoStartNameFromCode(quint8 code);
    // The names offered for automatic start in a program type, "No Auto start" first.
    static QStringList autoStartNames(int programType);

public slots:
    void accept() override;
    void getOptions();
    void removeTabAtTabWidget(QTabWidget *tabs, int index);
    void setAvailabilities();
    void setOptions();
    void on_autoButton_clicked();
    void getGNSSModels();
    void completeGetNovatelGNSS_ValidModels(bool ok);
    void setGNSSModelName(const QString &name);
    void completeSetNovatelGNSS_Model(bool ok);
    void setGNSSCorrTypeNO(bool checked);
    void setGNSSCorrTypeAuto(bool checked);
    void setGNSSCorrTypeSBAS(bool checked);
    void setGNSSCorrTypeDGPS(bool checked);
    void processGNSS_COM3_DataSetIndexChanged(int index);
    void processGNSS_COM3_DataRateIndexChanged(int index);
    void processGNSS_COM3_bpsBothWidgetsIndexChanged(int index);
    void processAutoStartWidgetIndexChanged(const QString &name);
    void processGNSS_COM2_DataSetIndexChanged(int index);
    void processGNSS_COM2_DataRateIndexChanged(int index);
    void allowHBarModeChange(bool allowed);
    void enableNMEASet(bool enabled);
    void disableGNSS_COM2_DataRate(bool disabled);

private:
    void connectSignals();
    bool checkMeasurementRate();
    // The fields stored by rules of their own (codes, switches, texts, the date, the receiver's
    // corrections and sentences), in the last binder.
    void addRules();
    // Writes what the user changed by the field rules into `image`; the rest keeps its bytes.
    void storeByRules(TPrmData &image) const;
    void setModelControlsEnabled(bool enabled);
    // The NMEA sentence boxes of port 2 in bit order, and the bits they show.
    std::array<QCheckBox *, 6> sentenceBoxes() const;
    quint16 shownSentences() const;
    void showInfo(bool success, const QString &text);
    PDialogHost *host() const;
    int programType() const;

    Ui::OptionsDevices *ui;
    QWidget *parentWindow;
    PKernel *kernel;
    PParam *params = nullptr;
    // Binders of the widgets that map one to one, in load order (getOptions reads them between
    // the widgets with rules of their own), and last the rules.
    std::vector<std::unique_ptr<OptionBinder>> binders;
    // The receiver command running, if any (its completion removes this connection only).
    QMetaObject::Connection receiverCommand;
    bool settingCom3Rates = false;
    // What a data set or data rate handler moved away from when it set the other box to "No" (an
    // index; -1 for none), given back when the choice sends again.
    int com2RateBeforeNone = -1;
    int com2SetBeforeNoRate = -1;
    int com3RateBeforeNone = -1;
    // The data sets of ports 2 and 3 as read: the sentence and raw-data rules apply where the
    // user chose another.
    std::array<int, 2> readDataSets{};
    // The correction type whose radio button is checked, -1 for none.
    int checkedCorrectionType() const;

};
