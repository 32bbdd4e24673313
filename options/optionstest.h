#pragma once

// "Test options": the program's own settings in the working parameter set (the port and baud
// rate the device is reached by, the processing flags, the record time, the averaging count,
// the operating mode and the output data format a run starts), and the baud-rate probe
// ("Auto") run through the kernel.
//
// OK stores what the user changed (see OptionBinder); what the user left alone keeps its bytes:
// the stored port stays in the list while the system does not list it, a baud code without an item
// is shown as an extra item naming its rate, and a mode or format without a button checks none.
// A record time the box cannot show (a day or more, a negative one) is shown beside it in place of
// a time, marked, and kept unless the user changes it; "00:00:00" is no limit. After
// "Auto" found the device the baud box shows the rate found and OK stores its code; a probe that
// finds nothing changes nothing, and Cancel gives back the port and code the dialog opened on.

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class OptionsTest;
}
class OptionBinder;
class PDialogHost;
class PKernel;
class PParam;
class QAbstractButton;
class QButtonGroup;
class QComboBox;

// Selects the item whose text equals `text` exactly (case-sensitive); no item when there is none.
void selectComboItemByText(QComboBox *combo, const QString &text);

class OptionsTest : public QDialog
{
    Q_OBJECT

public:
    // `parent` is the main window or another dialog host (PDialogHost), which gives the kernel,
    // the result messages and the warning boxes.
    explicit OptionsTest(QWidget *parent);
    ~OptionsTest() override;

    // Where the names of the serial ports present come from (the system's list by default); an
    // empty lister restores it. Every dialog opened afterwards uses it.
    using PortLister = std::function<QStringList()>;
    static void setPortLister(PortLister lister);

    // The record time shown for a duration in seconds: a time of day for 0 to 86399 (0: no
    // limit), an invalid time for any other duration; and back.
    static QTime recordTimeFromSeconds(qint32 seconds);
    static qint32 secondsFromRecordTime(const QTime &time);
    // A duration as hours, minutes and seconds, the hours as many as it has ("26:40:00", "-00:00:05").
    static QString durationText(qint32 seconds);

    // Closing the dialog while a probe runs gives the probe up (see giveUpProbe).
    void done(int result) override;

public slots:
    void accept() override;
    void updateSerialLists();
    void odfChanged(bool checked);
    void getOptions();
    void setAvailabilities();
    void setOptions();
    void on_checkCOM1bps_Btn_clicked();
    void completeCheckCOM1bps(bool ok);

private:
    // Stores the code of the checked format button into the working set, where the user chose one.
    void readOutputDataFormat();
    void readBaudCode();
    // The baud code the box shows: its item's, or that of its extra item.
    int shownBaudCode() const;
    void addRules();
    QList<QWidget *> formatButtons() const;
    // Gives the working set back the port and code it held before the probe.
    void restoreProbeStart();
    void fillBaudRateList();
    void setSerialWidgetsEnabled(bool enabled);
    void checkMeasurementRate();
    void checkTss1VerticalPosition();
    // Ends a running probe without its result: the port closed, the port and code from before it
    // back in the working set (the kernel leaves the code it was trying there).
    void giveUpProbe();
    int programType() const;
    void showInfo(bool success, const QString &text);

    Ui::OptionsTest *ui;
    QWidget *parentWindow;
    PDialogHost *host;
    QPointer<PKernel> kernel;
    PParam *params;
    QButtonGroup *formatGroup;
    QStringList serialPorts;
    QString storedPort; // the port name the working set held when the widgets were filled
    QTimer portListTimer;
    // The probe's own connection to the kernel while it runs.
    QMetaObject::Connection probe;
    // Port name and baud code the working set held when the dialog read it, and before the probe.
    struct PortAndCode
    {
        char port[20] = {};
        quint8 baudCode = 0;
    } opened, probeStart;
    std::unique_ptr<OptionBinder> binder;
};
