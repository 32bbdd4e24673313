/*
 * Shows a device's settings in a tabbed dialog shaped by its program type and writes them back on
 * OK. Plain fields pass through numbered binder groups, the rest through rules held by the last
 * binder. getOptions fills the widgets and then settles the binders; storeByRules writes through
 * them in the order they were added. Signal handlers keep the port, rate and correction widgets
 * consistent, while loading as well as later. accept takes typed text, tries the rate on a copy of
 * the image, and then QDialog's accepted signal runs setOptions. Receiver model commands run one
 * at a time, tracked by receiverCommand.
 */
#include "options/optionsdevices.h"

#include "options/optionsmessage.h"
#include "ui_optionsdevices.h"

#include "app/pdialoghost.h"
#include "kernel/link/numeric.h"
#include "kernel/link/pgeomagmodel.h"
#include "kernel/pkernel.h"
#include "options/optionbinder.h"
#include "options/optionsform.h"
#include "options/rangemark.h"
#include "options/typedbox.h"
#include "options/typedspinbox.h"
#include "params/paramfields.h"
#include "params/pdeviceinfo.h"
#include "params/pparam.h"

#include <QCoreApplication>
#include <QDate>
#include <QGridLayout>
#include <QMessageBox>


namespace {

// The output data formats a device can start by itself: shown name and the start-command byte
// stored in AutoStart (the command that starts that format).
struct AutoStartFormat
{
    const char *name;
    quint8 code;
};

// The order matters: autoStartBlock cuts runs out of this table by the names at their ends, so an
// entry inserted between two others joins the runs that span it. The entry with code 0 has to stay
// last, because kNoAutoStart takes its name from the final element. The codes are unique, which
// lets autoStartNameFromCode stop at its first match.
constexpr AutoStartFormat kAutoStart[] = {
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO Sensors"), 0x50},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVT Output"), 0x52},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVT2A Output"), 0x57},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVT2AHR Output"), 0x58},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVT2AW Output"), 0x59},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVTHSS Output"), 0x60},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVTHSSHR Output"), 0x64},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO OPVTAD Output"), 0x61},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO QPVT Output"), 0x56},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO Minimal Data"), 0x53},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO ADC Data"), 0x51},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TALVO NMEA"), 0x54},
    {QT_TRANSLATE_NOOP("OptionsDevices", "INS Sensors NMEA"), 0x55},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Quillet Calibrated Data"), 0x32},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Quillet Calibrated HR Data"), 0x37},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Quillet Quaternion Data"), 0x36},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Quillet Minimal Data"), 0x33},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Quillet ADC Data"), 0x31},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Quillet NMEA"), 0x34},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TSS1"), 0x35},
    {QT_TRANSLATE_NOOP("OptionsDevices", "TSS1+HEHDT"), 0x42},
    {QT_TRANSLATE_NOOP("OptionsDevices", "Seatex Data"), 0x43},
    {QT_TRANSLATE_NOOP("OptionsDevices", "IMU ADC Data"), 0x8C},
    {QT_TRANSLATE_NOOP("OptionsDevices", "IMU Calibrated Data"), 0x8D},
    {QT_TRANSLATE_NOOP("OptionsDevices", "IMU GA Data"), 0x8F},
    {QT_TRANSLATE_NOOP("OptionsDevices", "IMU NMEA"), 0x8E},
    {QT_TRANSLATE_NOOP("OptionsDevices", "No Auto start"), 0},
};
const char *const kNoAutoStart = kAutoStart[std::size(kAutoStart) - 1].name;

// The bits of NMEA_logs_COM2 that the sentence boxes stand for (GGA to HDT).
constexpr quint16 kSentenceBits = 0x3F;

// Untranslated names of the table from `first` to `last` (inclusive), without `except`.
QList<const char *> autoStartBlock(const char *first, const char *last, std::initializer_list<const char *> except = {})
{
    QList<const char *> out;
    bool inside = false;
    for (const AutoStartFormat &f : kAutoStart) {
        if (qstrcmp(f.name, first) == 0)
            inside = true;
        // The flag is raised before this test and the end is checked after it, so both end names
        // belong to the result unless `except` lists them. "IMU ADC Data" to "IMU NMEA" gives four
        // names; a `first` that is not in the table gives an empty list.
        if (inside && std::find_if(except.begin(), except.end(), [&](const char *e) { return qstrcmp(e, f.name) == 0; })
                          == except.end())
            out << f.name;
        if (qstrcmp(f.name, last) == 0)
            break;
    }
    return out;
}

// Shows a port baud-rate code whose items count from `firstCode` (0 meaning the item `zeroItem`,
// the first item when absent). A code without an item is shown as itself: its rate when the code
// table has one ("921600" for 10), else the code.
void showCode(QComboBox *combo, int code, int firstCode, const QString &zeroItem, bool rateCode)
{
    // An extra item left by an earlier call has to go first. It would count in combo->count()
    // below, so a code just past the regular items could select the old extra item instead of
    // getting its own.
    optionsform::removeStoredValueItem(combo);
    if (code == 0) {
        combo->setCurrentIndex(qMax(combo->findText(zeroItem), 0));
        return;
    }
    // With firstCode 1, code 3 is item 2. With firstCode 2, code 1 gives -1 and falls through to
    // the extra item, although the code itself is a known one.
    const int index = code - firstCode;
    if (index >= 0 && index < combo->count()) {
        combo->setCurrentIndex(index);
        return;
    }
    const bool rate = rateCode && code >= 1 && code <= 10;
    // The label and the stored number are separate: the item may read "921600" while it carries
    // 10, and comboValue later returns the 10.
    optionsform::selectStoredValueItem(combo, code, QString::number(rate ? PParam::baudRateFromCode(code) : code));
}

// Shows a value as the item `index`, or as an extra item naming the value when there is no such item.
void showIndex(QComboBox *combo, int index, int value)
{
    optionsform::removeStoredValueItem(combo);
    // `index` and `value` differ where the items are not numbered like the field. For
    // GNSS_COM2_bps the caller finds the item by its text; an unknown code 7 arrives as index -1
    // and value 7, and becomes an extra item labelled "7".
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
    else
        optionsform::selectStoredValueItem(combo, value, QString::number(value));
}

// The value a combo box stores: that of its extra item, else `fromIndex` of its current index.
template <typename F> int comboValue(const QComboBox *combo, F fromIndex)
{
    qint64 kept = 0;
    // The extra item is asked for before the index is used. Its position says nothing about its
    // value: a stored h_bar_mode of 5 would otherwise come back as a number made from the place of
    // the item in the list.
    if (optionsform::storedValueItem(combo, &kept))
        return int(kept);
    return fromIndex(combo->currentIndex());
}

} // namespace

// These two entries share the list with real model names. setGNSSModelName compares against them
// to tell a choice that must not be sent to the receiver, so the text added to the box and the
// text compared have to be the same constants.
const QString OptionsDevices::chooseModelText = QStringLiteral("Choose model");
const QString OptionsDevices::cancelModelText = QStringLiteral("Cancel");

OptionsDevices::OptionsDevices(PKernel *kernel_, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(new Ui::OptionsDevices),
      parentWindow(parent),
      kernel(kernel_)
{
    // Besides creating the widgets, setupUi connects slots by their names. on_autoButton_clicked
    // gets its click this way and has no line in connectSignals, so renaming the slot or the
    // button would cut the connection without a compile error.
    ui->setupUi(this);
    // The box's first day stands for a date that is not set (or that the box cannot show).
    ui->Mdec_date->setSpecialValueText(QStringLiteral("--.--.----"));

    using B = OptionBinding;
    // Each call appends one binder, and its position in `binders` becomes the number getOptions
    // reads it by. The assertion stops a debug build when a binder reports a problem with its
    // rows.
    const auto bind = [this](QList<OptionBinding> rows) {
        binders.push_back(std::make_unique<OptionBinder>(this, std::move(rows)));
        Q_ASSERT(binders.back()->problems().isEmpty());
    };
    // The trailing numbers are the arguments of read() in getOptions. A group inserted in the
    // middle shifts all later ones, so those calls have to change with it. The split lets
    // getOptions set ranges, fill lists or run handlers between two groups.
    bind({B::combo("DeviceType", "DeviceType")});                                   // 0
    bind({B::combo("algorithmType_CB", "Algorithm_type"), B::integer("Period", "Period", 1, 800),
          B::integer("ptnv", "ptnv", 0, 600)});                                             // 1
    bind({B::check("extInitAlignedData_CB", "InitAlign_block_type"), B::check("noDataAvr_CB", "no_data_avr"),
          B::decimal("AlAngles_0", "AlAngles", 2, -180, 180).at(0), B::decimal("AlAngles_1", "AlAngles", 2, -90, 90).at(1),
          B::decimal("AlAngles_2", "AlAngles", 2, -180, 180).at(2),
          B::check("sensorsOutputAxes_ChB", "Sensors_output_axes", B::Inverted),
          B::fixedPoint("roGpsRight_SB", "ro_gps", 0.01, 2, -100, 100).at(0),
          B::fixedPoint("roGpsForward_SB", "ro_gps", 0.01, 2, -100, 100).at(1),
          B::fixedPoint("roGpsUp_SB", "ro_gps", 0.01, 2, -100, 100).at(2), B::decimal("Mdec", "Mdec", 2, -360, 1000),
          B::decimal("Latitude", "Latitude", 4, -90, 90), B::decimal("Longitude", "Longitude", 4, -179.99, 180),
          B::decimal("Altitude", "Altitude", 2, 0, 3000)});                                 // 2
    bind({B::check("MdecAuto_CB", "Mdec_AUTO")});                                           // 3
    bind({B::check("hBarModeChangeAllowing_CB", "h_bar_mode_change", B::Inverted)});        // 4
    bind({B::integer("CANDeviceIdentifier_HSB", "CAN_dev_ID", 0, 127), B::combo("CANBps_CB", "CAN_bps"),
          B::combo("baroAltimeter_CB", "baro_enabled"),
          B::fixedPoint("STD_h_bar_DSB", "STD_h_bar", 0.01, 2, 0, 2.55, 0.01)});            // 5
    bind({B::check("gnssEnabled_ChB", "GNSS_enabled"), B::integer("Fgps_SB", "Fgps", 0, 255),
          B::combo("altitude_var_CB", "Altitude_var"),
          B::combo("GNSS_COM2_DataSet_CB", "GNSS_COM2_data_set")});                         // 6
    bind({B::combo("GGA_DataRate_CB", "GGA_data_rate"), B::combo("GSA_DataRate_CB", "GSA_data_rate"),
          B::combo("RMC_DataRate_CB", "RMC_data_rate"), B::combo("VTG_DataRate_CB", "VTG_data_rate"),
          B::combo("ZDA_DataRate_CB", "ZDA_data_rate")});                           // 7
    // The values 0 to 3 given to the buttons are the same numbers checkedCorrectionType returns,
    // and the rules for GNSS_corr_format and SBAScontrol decide by them.
    bind({B::radio("GNSS_corr_type_NO_RB", "GNSS_corr_type", 0),
          B::radio("GNSS_corr_type_AUTO_RB", "GNSS_corr_type", 1),
          B::radio("GNSS_corr_type_SBAS_RB", "GNSS_corr_type", 2),
          B::radio("GNSS_corr_type_DGPS_RB", "GNSS_corr_type", 3)});                        // 8
    bind({B::combo("markPolarity_CB", "MARK_polarity"), B::integer("markOffset_SB", "MARK_timebias", 0, 65535),
          B::integer("markPeriod_SB", "MARK_timeguard", 2, 65535)});                        // 9
    bind({B::combo("ppsControlPolarity_CB", "PPS_polarity"),
          B::integer("ppsControlPulseWidth_SB", "PPS_pulse_width", 0, 65535)});             // 10
    bind({B::combo("GNSS_COM3_DataSet_CB", "GNSS_COM3_data_set")});                         // 11
    bind({B::combo("GNSS_COM3_DataRate_CB", "GNSS_COM3_data_rate")});                       // 12
    bind({B::combo("odometer_CB", "ODOM_enabled"),
          B::integer("COM4_DataRate_SB", "ODOM_COM4_data_rate", 0, 200)});                  // 13
    bind({B::integer("k_Sigma_V_ODOM_SB", "k_Sigma_V_ODOM", 0, 255),
          B::fixedPoint("STD_Vh_ODOM_DSB", "STD_Vh_ODOM", 0.01, 2, 0, 2.55, 0.01)});        // 14
    bind({});                                                                               // the rules
    // addRules works on binders.back(), so it has to follow the empty bind and no further group
    // may be added between the two.
    addRules();

    // The signals are connected before anything is loaded, so changes made by getOptions already
    // run through the handlers. That is why getOptions clears the remembered rates and data sets
    // at its end.
    connectSignals();
    resize(0, 0);
    // A caller may pass no kernel; the one of the host window is taken then. It has to be known
    // before the next step, as the working parameters come from it.
    if (!kernel)
        if (PDialogHost *h = host())
            kernel = h->kernel();
    params = kernel->workingParam();
    ui->optionsDeviceTabs->setCurrentIndex(0);
    // The list has to be filled before getOptions runs, because showCode turns the stored
    // baud-rate code into a position among these items and gives a code without a position an
    // extra item.
    ui->COM1_bps_CB->clear();
    ui->COM1_bps_CB->addItems(params->baudRateList());
    getOptions();
    setAvailabilities();
    // When this becomes the current item, the connected handler calls setGNSSModelName, which
    // returns at once for this text. No command goes out while the dialog is being built.
    ui->GNSSModels_ComboBox->addItem(chooseModelText);
    // Sized to what this program type shows, with the lists filled above.
    optionsform::fitCombosToItems(this);
    optionsform::settleLayouts(this);
}

OptionsDevices::~OptionsDevices()
{
    delete ui;
}

// The result can be null when the parent belongs to no host. Code that asks the user a question
// checks for that and falls back to a plain QMessageBox.
PDialogHost *OptionsDevices::host() const
{
    return PDialogHost::of(parentWindow);
}

int OptionsDevices::programType() const
{
    return params->image.ProgramType;
}

// Where a list changes at run time, the lambdas pass on the item's text instead of its index: the
// same index means another format under another program type, and another model after the list was
// read from the receiver.
void OptionsDevices::connectSignals()
{
    connect(ui->GNSSModelsList_Button, &QPushButton::clicked, this, &OptionsDevices::getGNSSModels);
    connect(ui->GNSSModels_ComboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { setGNSSModelName(ui->GNSSModels_ComboBox->itemText(index)); });
    connect(ui->GNSS_COM2_DataSet_CB, &QComboBox::currentIndexChanged, this,
            &OptionsDevices::processGNSS_COM2_DataSetIndexChanged);
    connect(ui->GNSS_COM2_DataRate_CB, &QComboBox::currentIndexChanged, this,
            &OptionsDevices::processGNSS_COM2_DataRateIndexChanged);
    connect(ui->GNSS_corr_type_NO_RB, &QRadioButton::toggled, this, &OptionsDevices::setGNSSCorrTypeNO);
    connect(ui->GNSS_corr_type_AUTO_RB, &QRadioButton::toggled, this, &OptionsDevices::setGNSSCorrTypeAuto);
    connect(ui->GNSS_corr_type_SBAS_RB, &QRadioButton::toggled, this, &OptionsDevices::setGNSSCorrTypeSBAS);
    connect(ui->GNSS_corr_type_DGPS_RB, &QRadioButton::toggled, this, &OptionsDevices::setGNSSCorrTypeDGPS);
    connect(ui->GNSS_COM3_DataSet_CB, &QComboBox::currentIndexChanged, this,
            &OptionsDevices::processGNSS_COM3_DataSetIndexChanged);
    connect(ui->GNSS_COM3_DataRate_CB, &QComboBox::currentIndexChanged, this,
            &OptionsDevices::processGNSS_COM3_DataRateIndexChanged);
    connect(ui->GNSS_COM3_bps_CB_2, &QComboBox::currentIndexChanged, this,
            &OptionsDevices::processGNSS_COM3_bpsBothWidgetsIndexChanged);
    connect(ui->GNSS_COM3_bps_CB, &QComboBox::currentIndexChanged, this,
            &OptionsDevices::processGNSS_COM3_bpsBothWidgetsIndexChanged);
    connect(ui->autoStart_CB, &QComboBox::currentIndexChanged, this,
            [this](int index) { processAutoStartWidgetIndexChanged(ui->autoStart_CB->itemText(index)); });
    connect(ui->hBarModeChangeAllowing_CB, &QCheckBox::toggled, this, &OptionsDevices::allowHBarModeChange);
    // QDialog emits accepted from QDialog::accept, which the override below reaches only after its
    // checks have passed. Cancelling therefore never stores anything, and a refused OK does not
    // either.
    connect(this, &QDialog::accepted, this, &OptionsDevices::setOptions);
}

// ---- automatic start

quint8 OptionsDevices::autoStartCodeFromName(const QString &name)
{
    // Names are compared in their translated form, since the caller passes what the box shows. The
    // result 0 is ambiguous: it stands for "No Auto start" as well as for a name the table does
    // not have.
    for (const AutoStartFormat &f : kAutoStart)
        if (tr(f.name) == name)
            return f.code;
    return 0;
}

// An unknown code gets the same name as code 0. A caller that must tell the two apart converts the
// name back and looks at the code, as getOptions does.
QString OptionsDevices::autoStartNameFromCode(quint8 code)
{
    for (const AutoStartFormat &f : kAutoStart)
        if (f.code == code)
            return tr(f.name);
    return tr(kNoAutoStart);
}

// Lists the formats a program type offers, with "No Auto start" in front. For type 96 the first
// block has 13 names, three are left out and "TSS1" is added, which makes 11, or 12 with the
// leading entry. The names come back translated, ready for the box and for autoStartCodeFromName.
QStringList OptionsDevices::autoStartNames(int type)
{
    const auto talvo = [](std::initializer_list<const char *> except) {
        return autoStartBlock("TALVO Sensors", "INS Sensors NMEA", except);
    };
    const auto quillet = [](std::initializer_list<const char *> except) {
        return autoStartBlock("Quillet Calibrated Data", "Quillet NMEA", except);
    };
    const QList<const char *> imu = autoStartBlock("IMU ADC Data", "IMU NMEA");
    const QList<const char *> sentences = {"TSS1", "TSS1+HEHDT", "Seatex Data"};
    QList<const char *> names;
    switch (type) {
    case 60: names = imu; break;
    case 96: names = talvo({"TALVO OPVTHSS Output", "TALVO OPVTHSSHR Output", "TALVO ADC Data"}) << "TSS1"; break;
    case 226:
        names = talvo({"TALVO OPVT2AHR Output", "TALVO OPVT2AW Output", "TALVO OPVTAD Output", "TALVO OPVTHSS Output",
                       "TALVO ADC Data"})
                + sentences;
        break;
    case 215: names = quillet({"Quillet Calibrated Data"}) + sentences; break;
    case 222: names = quillet({"Quillet Calibrated HR Data"}) << "TSS1"; break;
    // A type without a case of its own gets the whole table: 13 + 6 + 3 + 4 formats, 26 in all,
    // plus the leading "No Auto start".
    default: names = talvo({}) + quillet({}) + sentences + imu; break;
    }
    QStringList out{tr(kNoAutoStart)};
    for (const char *n : std::as_const(names))
        out << tr(n);
    return out;
}

void OptionsDevices::processAutoStartWidgetIndexChanged(const QString &name)
{
    // The CAN adapter settings belong to that format, where the program type offers it (not to
    // the extra item of a stored format the type does not offer).
    const QString minimal = tr("TALVO Minimal Data");
    // Hiding the group leaves its check mark alone, so choosing another format and coming back
    // does not lose the setting. The test of params covers a signal that arrives before the
    // constructor has set it.
    ui->useCANAdapter_GB->setVisible(name == minimal && params && autoStartNames(programType()).contains(minimal));
}

// ---- availability by program type

void OptionsDevices::removeTabAtTabWidget(QTabWidget *tabs, int index)
{
    if (tabs && index < ui->optionsDeviceTabs->count())
        tabs->removeTab(index);
}

// Fits the dialog to the program type once, after the values are loaded. Type 117 is the one that
// keeps all tabs and groups and can edit the device type, name, serial and firmware fields; the
// other types lose parts of it below.
void OptionsDevices::setAvailabilities()
{
    const int t = programType();
    const bool pro = t == 117;
    ui->DeviceType->setEnabled(pro);
    ui->Device_Name->setReadOnly(!pro);
    ui->IDN->setReadOnly(!pro);
    ui->firmware->setReadOnly(!pro);

    QList<int> removed;
    switch (t) {
    // The indexes run from high to low, because each removal moves the later tabs down by one.
    // With 1 removed first, the tab that was 2 would be 1 and the next removal would hit the wrong
    // page.
    case 60: removed = {4, 3, 2, 1}; break;
    case 215: case 222: removed = {3, 1}; break;
    case 96: case 226: removed = {3}; break;
    default: break;
    }
    // removeTab takes the page out of the tab bar but does not delete it. The widgets on it still
    // exist, so the binders and rules that refer to them keep working for types that do not show
    // the tab.
    for (int index : std::as_const(removed))
        removeTabAtTabWidget(ui->optionsDeviceTabs, index);
    if (t == 60) {
        ui->extInitAlignedData_LB->hide();
        ui->extInitAlignedData_CB->hide();
        // The location and vertical-position groups above and beside "Auto start" are hidden
        // here: it moves up beside the device's own settings, into the location's place.
        if (auto *grid = qobject_cast<QGridLayout *>(ui->talvoTab->layout())) {
            grid->removeWidget(ui->autoStart_GroupBox);
            grid->addWidget(ui->autoStart_GroupBox, 0, 1, 1, 2, Qt::AlignTop);
        }
    }
    if (t == 222)
        ui->markInputsControl_GB->hide();
    if (t == 96 || t == 226)
        ui->gnssEnabled_ChB->setEnabled(false);

    ui->algorithmType_LB->setVisible(pro);
    ui->algorithmType_CB->setVisible(pro);
    for (QWidget *w : {static_cast<QWidget *>(ui->Device_NameLabel), static_cast<QWidget *>(ui->Device_Name),
                       static_cast<QWidget *>(ui->alignmentAngles), static_cast<QWidget *>(ui->magneticModel)})
        w->setVisible(t != 60);
    ui->sensorsOutputAxes_ChB->setVisible(pro || t == 96);
    ui->verticalPosition_GroupBox->setVisible(t != 60 && t != 96 && t != 215);
    ui->noDataAvr_GroupBox->setVisible(pro);
    ui->hBarModeChangeAllowing_CB->setVisible(pro);
    ui->pressureSensorNoiseSTD_GB->setVisible(pro);
    ui->antennaPosition_GB->setVisible(pro || t == 96 || t == 226);
    ui->MdecAuto_CB->setVisible(pro || t == 96 || t == 226);
}

// ---- working set -> widgets

void OptionsDevices::getOptions()
{
    // Lists and ranges are prepared before the value that needs them is shown. Several handlers
    // are also called directly after a read: Qt signals an index or check change only when it
    // differs from before, so a stored value equal to the initial state would leave the dependent
    // widgets unset.
    const TPrmData &img = params->image;
    const TVEMParamPayload &p = img.Params;
    const int t = programType();
    const auto read = [&](int binder) { binders.at(size_t(binder))->read(img); };

    ui->ptnv->setMinimum(0);
    read(0);
    // The port's baud-rate code counts the items from 1 ("4800"); program type 60 offers no 4800.
    showCode(ui->COM1_bps_CB, p.COM1_bps_TALVO, t == 60 ? 2 : 1, QStringLiteral("115200"), true);
    // The binding allows a period of up to 800, but types other than 60 and 117 stop at 200. The
    // limit is set before read(1) so that it is in force when the value is shown.
    ui->Period->setMaximum(t == 60 || t == 117 ? 800 : 200);
    read(1);
    ui->Device_Name->setText(optionsform::fixedText(p.Device_Name, int(sizeof p.Device_Name)));
    ui->IDN->setText(optionsform::fixedText(p.IDN, int(sizeof p.IDN)));
    ui->firmware->setText(optionsform::fixedText(img.DeviceInfo.ID_fw, int(sizeof img.DeviceInfo.ID_fw)));
    read(2);
    {
        // A date the box cannot show as a date of its own (before its first day, after its last)
        // is shown as it is in place of one, marked; 0, NaN and what is no year are not set.
        OptionalDateEdit *box = ui->Mdec_date;
        RangeMark::drop(box);
        const float stored = p.Mdec_date;
        const QDate date = decimalYearToDate(stored);
        const bool within = date.isValid() && date > box->minimumDate() && date <= box->maximumDate();
        box->setDate(within ? date : box->minimumDate());
        if (!within && date.isValid() && stored >= 1.0f) {
            const QString text = date.toString(QStringLiteral("dd.MM.yyyy"));
            binders.back()->showStandIn(box, text, QStringLiteral("%1 (%2)").arg(double(stored), 0, 'f', 3).arg(text), true,
                                        double(date.toJulianDay()));
        }
    }
    read(3);

    ui->autoStart_CB->clear();
    ui->autoStart_CB->addItems(autoStartNames(t));
    {
        // A format this program type does not offer is shown by its name, a byte without a name
        // as the number; either is stored back.
        const QString name = autoStartNameFromCode(p.AutoStart);
        // A code with a name is looked up in the list, a nameless byte skips the lookup. On type
        // 222, 0x37 has a name that is not offered, so findText gives -1 and the extra item shows
        // the name. Byte 0x99 has no name: its name converts back to 0, and the item shows "153".
        const int i = p.AutoStart == 0 || autoStartCodeFromName(name) != 0 ? ui->autoStart_CB->findText(name) : -1;
        if (i >= 0)
            ui->autoStart_CB->setCurrentIndex(i);
        else
            optionsform::selectStoredValueItem(ui->autoStart_CB, p.AutoStart,
                                               autoStartCodeFromName(name) != 0 ? name : QString::number(p.AutoStart));
    }

    ui->verticalPosition_CB->clear();
    const bool altitudeHeave = t == 96 || t == 226;
    if (t == 222)
        ui->verticalPosition_CB->addItems({tr("Baro altitude"), tr("Relative altitude")});
    else if (altitudeHeave)
        ui->verticalPosition_CB->addItems({tr("Altitude"), tr("Heave")});
    else
        ui->verticalPosition_CB->addItems({tr("Baro altitude"), tr("Relative altitude"), tr("Heave")});
    {
        const int v = p.h_bar_mode;
        // Types 96 and 226 count their two items from 1: a stored 1 is "Altitude", 2 is "Heave",
        // and 0 is shown as "Altitude" too. A stored 3 gives index 2, which the two items do not
        // have, so it becomes an extra item. The other types use the value as the index.
        showIndex(ui->verticalPosition_CB, altitudeHeave && v > 0 ? v - 1 : v, v);
    }
    read(4);
    allowHBarModeChange(ui->hBarModeChangeAllowing_CB->isChecked());
    ui->useCANAdapter_GB->setChecked(p.Use_CAN != 0);
    read(5);

    const PDeviceInfo info(*params);
    ui->GNSSInfo_LB->setText(
        QStringLiteral("*GNSS receiver: %1 model: %2 s/n: %3\n firmware version: %4 maximum data rate: %5")
            .arg(info.gnssHardware, info.gnssModel, info.gnssSerialNumber, info.gnssFirmwareVersion,
                 QStringLiteral("%1Hz").arg(img.DeviceInfo.GNSS_data_rate)));

    read(6);
    // With a data set chosen and the rate box still at its first item, this call moves the rate to
    // a default. The stored rate is shown a few lines further down and replaces it, so that order
    // has to stay.
    processGNSS_COM2_DataSetIndexChanged(ui->GNSS_COM2_DataSet_CB->currentIndex());
    for (int bit = 0; bit < 6; ++bit)
        sentenceBoxes()[bit]->setChecked(p.NMEA_logs_COM2 & (1u << bit));
    read(7);
    {
        const int v = p.GNSS_COM2_data_rate;
        showIndex(ui->GNSS_COM2_DataRate_CB, v, v);
        // A stored rate of 0 means the port is silent, so the data set goes to its first item too,
        // even when the stored data set says otherwise.
        if (v == 0)
            ui->GNSS_COM2_DataSet_CB->setCurrentIndex(0);
    }
    {
        // Receiver port codes: 4 is 9600, 0 115200, 1 230400, 2 460800; another code as itself.
        const char *text = nullptr;
        switch (p.GNSS_COM2_bps) {
        case 0: text = "115200"; break;
        case 1: text = "230400"; break;
        case 2: text = "460800"; break;
        case 4: text = "9600"; break;
        default: break;
        }
        const int i = text ? ui->GNSS_COM2_bps_CB->findText(QLatin1StringView(text)) : -1;
        showIndex(ui->GNSS_COM2_bps_CB, i, p.GNSS_COM2_bps);
    }
    {
        const QString rate = QStringLiteral("115200");
        showCode(ui->GNSS_COM3_bps_CB, p.GNSS_COM3_bps, 1, rate, false);
        showCode(ui->GNSS_COM3_bps_CB_2, p.GNSS_COM3_bps, 1, rate, false);
    }
    read(8);
    showIndex(ui->useDGPS_CB, p.GNSS_corr_format, p.GNSS_corr_format);
    // The items count the SBAS systems from 1: a stored 3 is item 2. The stored 0 has no item of
    // its own and is shown as item 0, the same as a stored 1.
    showIndex(ui->useSBAS_CB, p.SBAScontrol == 0 ? 0 : p.SBAScontrol - 1, p.SBAScontrol);
    ui->gnssExtendedInfo_ChB->setChecked(p.Output_Data_Variant == 1);
    ui->markInputsControl_GB->setChecked(p.MARK_switch != 0);
    read(9);
    // This switch is stored the other way round from Use_CAN and MARK_switch: 0 means the pulse
    // output is on. The rule that stores it follows the same sense.
    ui->ppsControl_GB->setChecked(p.PPS_switch == 0);
    read(10);
    showCode(ui->ppsControlPeriod_CB, p.PPS_period, 1, QStringLiteral("1.0"), false);
    read(11);
    processGNSS_COM3_DataSetIndexChanged(ui->GNSS_COM3_DataSet_CB->currentIndex());
    read(12);
    processGNSS_COM3_DataRateIndexChanged(ui->GNSS_COM3_DataRate_CB->currentIndex());

    // A port that sends at a rate sends some data set.
    const QString no = tr("No");
    // The rate box already stands on a rate here, so the handler started by the new data set finds
    // nothing to replace and leaves the stored rate shown.
    if (ui->GNSS_COM2_DataSet_CB->currentText() == no && ui->GNSS_COM2_DataRate_CB->currentText() != no)
        ui->GNSS_COM2_DataSet_CB->setCurrentIndex(1);
    if (ui->GNSS_COM3_DataSet_CB->currentText() == no && ui->GNSS_COM3_DataRate_CB->currentText() != no)
        ui->GNSS_COM3_DataSet_CB->setCurrentIndex(2);

    read(13);
    showCode(ui->COM4_bps_CB, p.ODOM_COM4_bps, 1, QStringLiteral("115200"), true);
    read(14);

    // These are the stored values, not the shown ones: the lines above may show data set 1 for a
    // stored 0. Rules compare against them to see whether the user ended on another data set than
    // the device had.
    readDataSets = {p.GNSS_COM2_data_set, p.GNSS_COM3_data_set};
    // What the handlers set while loading is no user's choice to give back.
    com2RateBeforeNone = com2SetBeforeNoRate = com3RateBeforeNone = -1;
    // Everything is shown: what OK keeps unless the user changes it.
    for (const auto &binder : binders)
        binder->settle();
}

// Gives the number of the checked button, or -1 when none is checked, as can happen with a stored
// type outside 0 to 3. The rules treat -1 like a type that uses both boxes, so neither setting is
// cleared then.
int OptionsDevices::checkedCorrectionType() const
{
    const QRadioButton *buttons[] = {ui->GNSS_corr_type_NO_RB, ui->GNSS_corr_type_AUTO_RB, ui->GNSS_corr_type_SBAS_RB,
                                     ui->GNSS_corr_type_DGPS_RB};
    for (int type = 0; type < 4; ++type)
        if (buttons[type]->isChecked())
            return type;
    return -1;
}

// ---- widgets -> working set

std::array<QCheckBox *, 6> OptionsDevices::sentenceBoxes() const
{
    // The position in this array is the bit number in NMEA_logs_COM2: GGA is bit 0 and HDT bit 5.
    // Loading and storing both rely on it, and kSentenceBits has to cover exactly these six bits.
    return {ui->GGA_CB, ui->GSA_CB, ui->RMC_CB, ui->VTG_CB, ui->ZDA_CB, ui->HDT_CB};
}

// Collects the checked sentences as bits: GGA and ZDA checked give 1 + 16, that is 0x11. With no
// box checked the result is 0, for which the rule in addRules puts in a default set.
quint16 OptionsDevices::shownSentences() const
{
    quint16 bits = 0;
    for (int bit = 0; bit < 6; ++bit)
        if (sentenceBoxes()[bit]->isChecked())
            bits |= quint16(1u << bit);
    return bits;
}

// Writes into whichever image it is given. setOptions passes the working set, checkMeasurementRate
// a copy, so the rate check sees exactly what OK would store. The binder with the rules comes last
// and can build on fields the earlier groups have written.
void OptionsDevices::storeByRules(TPrmData &img) const
{
    for (const auto &binder : binders)
        binder->write(img);
}

// Adds the settings that need more than a direct copy between widget and field. Each rule names
// the widgets it depends on. The functions run long after this method has returned, so the small
// helpers are captured by value; a reference to them would dangle.
void OptionsDevices::addRules()
{
    OptionBinder &rules = *binders.back();
    const auto plus = [](int offset) { return [offset](int index) { return index + offset; }; };
    const auto firstCode = [this] { return programType() == 60 ? 2 : 1; };

    rules.addRule({ui->COM1_bps_CB}, [=, this](TPrmData &img) {
        // The reverse of showCode in getOptions: item 0 is code 1, or code 2 for program type 60,
        // whose list has no 4800. Both places have to use the same first code.
        img.Params.COM1_bps_TALVO = quint8(comboValue(ui->COM1_bps_CB, plus(firstCode())));
    });
    rules.addRule({ui->Device_Name}, [this](TPrmData &img) {
        optionsform::setFixedText(img.Params.Device_Name, int(sizeof img.Params.Device_Name), ui->Device_Name->text());
    });
    rules.addRule({ui->IDN}, [this](TPrmData &img) {
        optionsform::setFixedText(img.Params.IDN, int(sizeof img.Params.IDN), ui->IDN->text());
    });
    // The box's first day stands for no date (stored as 0).
    rules.addRule({ui->Mdec_date}, [this](TPrmData &img) {
        const QDate date = ui->Mdec_date->date();
        img.Params.Mdec_date = ui->Mdec_date->isUnset() ? 0.0f : roundDecimalYear(dateToDecimalYear(date), date);
    });
    rules.addRule({ui->verticalPosition_CB}, [=, this](TPrmData &img) {
        const int t = programType();
        // For types 96 and 226 item 0 is stored as 1 and item 1 as 2, undoing the shift made when
        // the value was shown.
        img.Params.h_bar_mode = quint8(comboValue(ui->verticalPosition_CB, plus(t == 96 || t == 226 ? 1 : 0)));
    });
    rules.addRule({ui->autoStart_CB}, [this](TPrmData &img) {
        // The item is converted by its text because its index depends on the program type. "TSS1"
        // is item 11 for type 96 and item 6 for type 222, but 0x35 in both.
        img.Params.AutoStart = quint8(
            comboValue(ui->autoStart_CB, [this](int i) { return autoStartCodeFromName(ui->autoStart_CB->itemText(i)); }));
    });
    // The switches keep a value other than 1 that they were set with.
    rules.addRule({ui->useCANAdapter_GB}, [this](TPrmData &img) {
        quint8 &v = img.Params.Use_CAN;
        // The old value is read from the image being written. A stored 3 stays 3 while the box is
        // checked, unchecking gives 0, and checking it over a stored 0 gives 1.
        v = !ui->useCANAdapter_GB->isChecked() ? 0 : v != 0 ? v : 1;
    });
    rules.addRule({ui->markInputsControl_GB}, [this](TPrmData &img) {
        quint8 &v = img.Params.MARK_switch;
        v = !ui->markInputsControl_GB->isChecked() ? 0 : v != 0 ? v : 1;
    });
    rules.addRule({ui->ppsControl_GB}, [this](TPrmData &img) {
        quint8 &v = img.Params.PPS_switch;
        // The senses are swapped against the two switches above: checked stores 0, unchecked keeps
        // a value that is not 0 or else stores 1.
        v = ui->ppsControl_GB->isChecked() ? 0 : v != 0 ? v : 1;
    });
    // Any variant but 1 is not the extended one.
    rules.addRule({ui->gnssExtendedInfo_ChB}, [this](TPrmData &img) {
        quint8 &v = img.Params.Output_Data_Variant;
        if (ui->gnssExtendedInfo_ChB->isChecked())
            v = 1;
        else if (v == 1)
            v = 0;
    });

    // The sentence bits of port 2, by its data set and the boxes; the bits above them have no box
    // and keep their values.
    QList<QWidget *> sentences{ui->GNSS_COM2_DataSet_CB};
    for (QCheckBox *box : sentenceBoxes())
        sentences << box;
    // The binder is captured as a pointer because copying `rules` into the lambda would copy the
    // binder itself. The pointer stays valid while `binders` owns the object.
    rules.addRule(sentences, [=, this, binder = &rules](TPrmData &img) {
        // The data set picked away and back (or picked as shown, for the set read) with the boxes
        // left alone: the bits as they were.
        const auto boxes = sentenceBoxes();
        if (comboValue(ui->GNSS_COM2_DataSet_CB, plus(0)) == readDataSets[0]
            && std::none_of(boxes.cbegin(), boxes.cend(), [&](const QCheckBox *b) { return binder->touched(b); }))
            return;
        const quint16 shown = shownSentences();
        const quint16 others = quint16(img.Params.NMEA_logs_COM2 & ~kSentenceBits);
        // For a stored 0x145 the bits above the boxes are 0x140. GGA alone then gives 0x141. With
        // no box checked 0x19 is used, that is GGA, VTG and ZDA, giving 0x159. When the data set
        // is not the sentence one, the group is disabled and only 0x140 remains.
        img.Params.NMEA_logs_COM2 = ui->NMEA_Set_GB->isEnabled() ? quint16(others | (shown ? shown : 0x19)) : others;
    });
    rules.addRule({ui->GNSS_COM2_DataRate_CB}, [=, this](TPrmData &img) {
        img.Params.GNSS_COM2_data_rate = quint8(comboValue(ui->GNSS_COM2_DataRate_CB, plus(0)));
    });
    rules.addRule({ui->GNSS_COM2_bps_CB}, [this](TPrmData &img) {
        img.Params.GNSS_COM2_bps = quint8(comboValue(ui->GNSS_COM2_bps_CB, [this](int i) {
            const QString text = ui->GNSS_COM2_bps_CB->itemText(i);
            // The texts must match the items getOptions looks for. A text that is none of the
            // first three is stored as 2, the code of 460800.
            return text == QLatin1String("9600") ? 4 : text == QLatin1String("115200") ? 0 : text == QLatin1String("230400") ? 1 : 2;
        }));
    });
    rules.addRule({ui->GNSS_COM3_bps_CB, ui->GNSS_COM3_bps_CB_2}, [=, this](TPrmData &img) {
        // Reading one of the two boxes is enough, since
        // processGNSS_COM3_bpsBothWidgetsIndexChanged keeps both on the same index. Both are named
        // for the rule because the user can change either.
        img.Params.GNSS_COM3_bps = quint8(comboValue(ui->GNSS_COM3_bps_CB, plus(1)));
    });

    // No correction clears the SBAS system and the DGPS format, SBAS the format and DGPS the
    // system, when the user chooses them; a type without a button stores the boxes.
    const QList<QWidget *> types{ui->GNSS_corr_type_NO_RB, ui->GNSS_corr_type_AUTO_RB, ui->GNSS_corr_type_SBAS_RB,
                                 ui->GNSS_corr_type_DGPS_RB};
    rules.addRule(types + QList<QWidget *>{ui->useDGPS_CB}, [=, this](TPrmData &img) {
        // Type 1 keeps both the format and the SBAS system, type 2 only the system, type 3 only
        // the format and type 0 neither. The disabled boxes still show their old choice, so the
        // clearing has to happen here when the values are stored.
        const int correction = checkedCorrectionType();
        img.Params.GNSS_corr_format =
            correction == 0 || correction == 2 ? 0 : quint8(comboValue(ui->useDGPS_CB, plus(0)));
    });
    rules.addRule(types + QList<QWidget *>{ui->useSBAS_CB}, [=, this](TPrmData &img) {
        const int correction = checkedCorrectionType();
        img.Params.SBAScontrol = correction == 0 || correction == 3 ? 0 : quint8(comboValue(ui->useSBAS_CB, plus(1)));
    });

    rules.addRule({ui->ppsControlPeriod_CB}, [=, this](TPrmData &img) {
        img.Params.PPS_period = quint8(comboValue(ui->ppsControlPeriod_CB, plus(1)));
    });
    rules.addRule({ui->COM4_bps_CB}, [=, this](TPrmData &img) {
        img.Params.ODOM_COM4_bps = quint8(comboValue(ui->COM4_bps_CB, plus(1)));
    });

    // Raw receiver data goes out on port 2 only (after both data sets are stored), where the user
    // chose another data set than was read.
    rules.addRule({ui->GNSS_COM2_DataSet_CB, ui->GNSS_COM3_DataSet_CB}, [=, this](TPrmData &img) {
        if (comboValue(ui->GNSS_COM2_DataSet_CB, plus(0)) == readDataSets[0]
            && comboValue(ui->GNSS_COM3_DataSet_CB, plus(0)) == readDataSets[1])
            return;
        // Value 1 is the raw data set. When both ports ask for it, port 2 keeps it and port 3 is
        // set to none. The fields tested here were written by earlier binders, which is why this
        // cannot be an ordinary binding.
        if (img.Params.GNSS_COM2_data_set == 1 && img.Params.GNSS_COM3_data_set == 1)
            img.Params.GNSS_COM3_data_set = 0;
    });
}

void OptionsDevices::setOptions()
{
    storeByRules(params->image);
}

// ---- receiver models

void OptionsDevices::setModelControlsEnabled(bool enabled)
{
    ui->GNSSModelsList_Button->setEnabled(enabled);
    ui->GNSSModels_ComboBox->setEnabled(enabled);
}

void OptionsDevices::showInfo(bool success, const QString &text)
{
    showOptionsInfo(host(), parentWindow, success, text);
}

void OptionsDevices::getGNSSModels()
{
    // receiverCommand is both the connection to the awaited reply and the sign that a command is
    // under way. While it is set, neither reading the models nor choosing one starts another
    // command on the port.
    if (receiverCommand)
        return;
    setModelControlsEnabled(false);
    // The reply is connected before the command is sent, so it cannot be missed however soon it
    // comes. The port opened below is closed by the completion slot, for success and failure
    // alike.
    receiverCommand = connect(kernel, &PKernel::completeGetNovatelGNSS_ValidModels, this,
                              &OptionsDevices::completeGetNovatelGNSS_ValidModels);
    kernel->openPort();
    kernel->getNovatelGNSS_ValidModels();
}

void OptionsDevices::completeGetNovatelGNSS_ValidModels(bool ok)
{
    // The connection lasts for one command only, so a later completion signal that some other user
    // of the kernel causes does not reach this dialog. Clearing the handle allows the next
    // command.
    disconnect(receiverCommand);
    receiverCommand = {};
    kernel->closePort();
    if (ok) {
        const QStringList models = kernel->gnssValidModels();
        if (!models.isEmpty()) {
            // Clearing and refilling the box signals index changes while receiverCommand is
            // already empty. Only the name test in setGNSSModelName stops them: clear gives an
            // empty text, and the first new item is chooseModelText. That entry therefore has to
            // stay first.
            ui->GNSSModels_ComboBox->clear();
            ui->GNSSModels_ComboBox->addItems(QStringList{chooseModelText, cancelModelText} + models);
            optionsform::fitComboToItems(ui->GNSSModels_ComboBox);
        }
    }
    setModelControlsEnabled(true);
    showInfo(ok, ok ? tr("GNSS receiver models have been read successfully!")
                    : tr("Cannot read the GNSS receiver models!"));
}

// Runs on each index change of the model box and sends the name to the receiver at once, without
// waiting for OK. Cancelling the dialog afterwards does not take the model change back.
void OptionsDevices::setGNSSModelName(const QString &name)
{
    if (name.isEmpty() || name == chooseModelText || name == cancelModelText || receiverCommand)
        return;
    setModelControlsEnabled(false);
    receiverCommand = connect(kernel, &PKernel::completeSetNovatelGNSS_Model, this,
                              &OptionsDevices::completeSetNovatelGNSS_Model);
    kernel->openPort();
    kernel->setNovatelGNSS_Model(name);
}

void OptionsDevices::completeSetNovatelGNSS_Model(bool ok)
{
    disconnect(receiverCommand);
    receiverCommand = {};
    kernel->closePort();
    setModelControlsEnabled(true);
    showInfo(ok, ok ? tr("GNSS receiver model have been changed successfully!")
                    : tr("Cannot change the GNSS receiver model!"));
}

// ---- receiver corrections and ports

void OptionsDevices::setGNSSCorrTypeNO(bool checked)
{
    // toggled also fires for the button that is being switched off. The four handlers ignore that
    // call, so only the newly checked type decides which boxes are enabled.
    if (!checked)
        return;
    ui->useSBAS_CB->setEnabled(false);
    ui->useDGPS_CB->setEnabled(false);
}

void OptionsDevices::setGNSSCorrTypeAuto(bool checked)
{
    if (!checked)
        return;
    ui->useSBAS_CB->setEnabled(true);
    ui->useDGPS_CB->setEnabled(true);
}

void OptionsDevices::setGNSSCorrTypeSBAS(bool checked)
{
    if (!checked)
        return;
    ui->useSBAS_CB->setEnabled(true);
    ui->useDGPS_CB->setEnabled(false);
}

void OptionsDevices::setGNSSCorrTypeDGPS(bool checked)
{
    if (!checked)
        return;
    ui->useSBAS_CB->setEnabled(false);
    ui->useDGPS_CB->setEnabled(true);
}

// Keeps rate, speed and sentence widgets in step with the data set of port 2. Going from a set
// with rate item 3 to "No" remembers 3 and sets the rate to item 0; choosing a set again restores
// 3. The rate handler this triggers finds the data set already as it wants it, so the two do not
// loop.
void OptionsDevices::processGNSS_COM2_DataSetIndexChanged(int index)
{
    const bool sends = index != 0;
    ui->GNSS_COM2_DataRate_LB->setEnabled(sends);
    ui->GNSS_COM2_DataRate_CB->setEnabled(sends);
    ui->GNSS_COM2_bps_CB->setEnabled(sends);
    ui->GNSS_COM2_bps_LB->setEnabled(sends);
    enableNMEASet(index == 2);
    // This call comes after the lines above and has the last word on the rate box: it is disabled
    // for data set 2, whose sentences have rate boxes of their own, and enabled for the others.
    // Under "No" a rate can thus still be picked, which brings the data set back.
    disableGNSS_COM2_DataRate(index == 2);
    // A port that sends again sends at the rate it had before "No" (1 Hz where it had none).
    QComboBox *rate = ui->GNSS_COM2_DataRate_CB;
    if (sends && rate->currentIndex() == 0) {
        const int before = com2RateBeforeNone;
        // The remembered rate is dropped before the box is set, because setCurrentIndex runs the
        // rate handler before it returns. The value is used once; a later "No" records a new one.
        com2RateBeforeNone = -1;
        rate->setCurrentIndex(before > 0 && before < rate->count() ? before : 1);
    } else if (!sends) {
        if (rate->currentIndex() > 0)
            com2RateBeforeNone = rate->currentIndex();
        rate->setCurrentIndex(0);
    }
}

// The counterpart of the data set handler. With data set 2 shown, choosing no rate remembers 2 and
// sets the data set to "No"; choosing a rate again puts 2 back. The range test guards against a
// remembered index the box no longer has.
void OptionsDevices::processGNSS_COM2_DataRateIndexChanged(int index)
{
    // No rate, no data set; a rate again gives back the data set "No" replaced.
    QComboBox *set = ui->GNSS_COM2_DataSet_CB;
    if (index == 0) {
        if (set->currentIndex() > 0)
            com2SetBeforeNoRate = set->currentIndex();
        set->setCurrentIndex(0);
    } else if (set->currentIndex() == 0 && com2SetBeforeNoRate > 0 && com2SetBeforeNoRate < set->count()) {
        const int before = com2SetBeforeNoRate;
        com2SetBeforeNoRate = -1;
        set->setCurrentIndex(before);
    }
}

void OptionsDevices::disableGNSS_COM2_DataRate(bool disabled)
{
    ui->GNSS_COM2_DataRate_CB->setEnabled(!disabled);
    ui->GNSS_COM2_DataRate_LB->setEnabled(!disabled);
}

void OptionsDevices::enableNMEASet(bool enabled)
{
    ui->NMEA_Set_GB->setEnabled(enabled);
}

// Works like the port 2 handler for the rate and speed widgets. Setting the rate also runs the
// port 3 rate handler, and through it choosing "No" makes the corrections that need the port
// available again.
void OptionsDevices::processGNSS_COM3_DataSetIndexChanged(int index)
{
    const bool sends = index != 0;
    ui->GNSS_COM3_DataRate_LB->setEnabled(sends);
    ui->GNSS_COM3_DataRate_CB->setEnabled(sends);
    ui->GNSS_COM3_bps_CB->setEnabled(sends);
    ui->GNSS_COM3_bps_LB->setEnabled(sends);
    // As on port 2: a port that sends again sends at the rate it had before "No".
    QComboBox *rate = ui->GNSS_COM3_DataRate_CB;
    if (sends && rate->currentIndex() == 0) {
        const int before = com3RateBeforeNone;
        com3RateBeforeNone = -1;
        rate->setCurrentIndex(before > 0 && before < rate->count() ? before : 1);
    } else if (!sends) {
        if (rate->currentIndex() > 0)
            com3RateBeforeNone = rate->currentIndex();
        rate->setCurrentIndex(0);
    }
}

void OptionsDevices::processGNSS_COM3_DataRateIndexChanged(int index)
{
    // While port 3 sends data, the corrections that need the port are off.
    const bool sends = index != 0;
    ui->GNSS_COM3_bps_LB->setEnabled(sends);
    ui->GNSS_COM3_bps_CB->setEnabled(sends);
    // Disabling a button does not uncheck it. A stored correction type 1 or 3 stays checked, and
    // is stored as such, while port 3 sends data; the user just cannot pick it anew.
    for (QWidget *w : {static_cast<QWidget *>(ui->GNSS_corr_type_AUTO_RB), static_cast<QWidget *>(ui->GNSS_corr_type_DGPS_RB),
                       static_cast<QWidget *>(ui->GNSS_COM3_bps_LB_2), static_cast<QWidget *>(ui->GNSS_COM3_bps_CB_2)})
        w->setEnabled(!sends);
    // The DGPS format stays off under a correction type that does not use it (OK clears it there).
    ui->useDGPS_CB->setEnabled(!sends && !ui->GNSS_corr_type_NO_RB->isChecked()
                               && !ui->GNSS_corr_type_SBAS_RB->isChecked());
}

// Both boxes stand for the one field GNSS_COM3_bps: one is enabled while the port sends data, the
// other while the port is free for corrections. Whichever the user changes, the other follows.
void OptionsDevices::processGNSS_COM3_bpsBothWidgetsIndexChanged(int index)
{
    // Each setting below signals again; the second round has nothing left to do.
    if (settingCom3Rates)
        return;
    settingCom3Rates = true;
    for (QComboBox *c : {ui->GNSS_COM3_bps_CB, ui->GNSS_COM3_bps_CB_2})
        if (c->currentIndex() != index)
            c->setCurrentIndex(index);
    settingCom3Rates = false;
}

void OptionsDevices::allowHBarModeChange(bool allowed)
{
    ui->verticalPosition_CB->setEnabled(allowed);
}

// ---- declination

void OptionsDevices::on_autoButton_clicked()
{
    // What is still being typed is taken first; a refusal is told, and nothing is calculated.
    if (!TypedBox::commitAll(this))
        return;
    // The model is evaluated only at a place the boxes show: one that shows no number is asked for.
    QStringList missing;
    for (const auto &[box, name] : {std::pair{ui->Latitude, tr("the latitude")}, std::pair{ui->Longitude, tr("the longitude")},
                                    std::pair{ui->Altitude, tr("the altitude")}}) {
        const RangeMark *mark = RangeMark::of(box);
        if (mark && mark->notSet())
            missing << name;
    }
    if (!missing.isEmpty()) {
        showOptionsMessage(this, windowTitle(),
                           tr("The declination needs %1: enter %2 first.")
                               .arg(missing.join(tr(" and ")), missing.size() > 1 ? tr("them") : tr("it")));
        return;
    }
    // The number a box stands for: beyond what it can show, the value read.
    const auto number = [](const QDoubleSpinBox *box) {
        if (const RangeMark *mark = RangeMark::of(box); mark && mark->showsStandIn())
            return mark->look().value;
        const auto *typed = qobject_cast<const TypedDoubleSpinBox *>(box);
        return typed ? typed->number() : box->value();
    };
    // A latitude read beyond the poles is no place: the model has nothing to say there.
    const double latitude = number(ui->Latitude);
    // The condition is written as a negated range test so that NaN is refused too; comparing with
    // `<` and `>` would let it pass.
    if (!(latitude >= -90.0 && latitude <= 90.0)) {
        showOptionsMessage(this, windowTitle(),
                           tr("The latitude %1 lies beyond the poles (-90 to 90): enter the latitude first.")
                               .arg(ui->Latitude->text()));
        return;
    }
    // The day is the one the box shows; with none shown, today's once the user agrees (the box
    // then shows it, and OK stores the declination with the day it was computed for).
    if (ui->Mdec_date->isUnset()) {
        // The earliest day allowed is one after the minimum, since the minimum itself means "not
        // set". A computer clock outside the range of the box is pulled to the nearest day it can
        // show.
        const QDate today = std::clamp(QDate::currentDate(), ui->Mdec_date->minimumDate().addDays(1),
                                       ui->Mdec_date->maximumDate());
        const QString day = today.toString(QStringLiteral("dd.MM.yyyy"));
        const QString text = !ui->Mdec_date->showsStandIn()
                                 ? tr("The date of the declination is not set.\nCalculate it for today, %1?").arg(day)
                                 : tr("The date of the declination (%1) lies outside the dates the box takes.\n"
                                      "Calculate it for today, %2?")
                                       .arg(ui->Mdec_date->text(), day);
        QMessageBox::StandardButton answer = QMessageBox::No;
        if (PDialogHost *h = host())
            answer = h->question(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes);
        else
            answer = QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
        ui->Mdec_date->setToday();
    }
    // The button is disabled before events are processed. Otherwise a second click waiting in the
    // queue would start another calculation inside this one. Processing events also lets the
    // disabled state be drawn before the model runs.
    ui->autoButton->setEnabled(false);
    QCoreApplication::processEvents();
    const QDate date = ui->Mdec_date->date();
    PGeoMagModel model(latitude, number(ui->Longitude), number(ui->Altitude), date.year(), date.month(),
                       date.day());
    model.calculate();
    // The result goes into the widget only. It reaches the parameters with OK, along with the date
    // shown beside it.
    ui->Mdec->setValue(model.declination());
    ui->autoButton->setEnabled(true);
}

// ---- OK

bool OptionsDevices::checkMeasurementRate()
{
    // The rate and port code OK would store.
    TPrmData stored = params->image;
    // Storing into a copy leaves the working set untouched, so the user can still cancel after
    // this question. It also gives the rate and port code after all the rules, including values
    // that were only shown and never changed.
    storeByRules(stored);
    const int baud = PParam::baudRateFromCode(stored.Params.COM1_bps_TALVO);
    const int limit = params->maxOutputRate(baud);
    // A limit of 0 is taken as no limit. The return value says whether the period was changed, not
    // whether it fits: with a limit of 200 and a period of 400, "Yes" sets 200 and returns true,
    // while "No" returns false and the 400 is stored.
    if (limit == 0 || stored.Params.Period <= limit)
        return false;
    const QString text = tr("Measurement rate exceeds %1Hz.\nDo you want to correct it?").arg(limit);
    QMessageBox::StandardButton answer = QMessageBox::No;
    if (PDialogHost *h = host())
        answer = h->question(QMessageBox::Warning, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    else
        answer = QMessageBox::warning(nullptr, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return false;
    ui->Period->setValue(limit);
    return true;
}

void OptionsDevices::accept()
{
    // What is still being typed is taken; a refusal keeps the dialog open, its reason told.
    if (!TypedBox::commitAll(this))
        return;
    // After a correction the dialog stays open, so the user sees the new rate and confirms it with
    // a second OK, which then passes the check. Typed text has to be taken before this, or the
    // check would judge an old period.
    if (checkMeasurementRate())
        return;
    QDialog::accept();
}
