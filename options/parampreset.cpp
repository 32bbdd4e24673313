/*
 * Lets the user write either a fixed set of algorithm values or chosen fields of a loaded
 * parameter file into the working set. The constructor picks that set first, because the program
 * type stored in it decides which choices are shown. Loaded files wait in sets of their own, so
 * the working set stays untouched until the dialog is accepted and setOptions() runs. That step
 * goes by the two loaded flags, which loadFile() keeps, and copies raw bytes field by field
 * through tables of field names.
 */
#include "options/parampreset.h"

#include "options/optionsmessage.h"
#include "ui_parampreset.h"

#include "app/pdialoghost.h"
#include "app/programfolder.h"
#include "kernel/pkernel.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QDir>
#include <QFileDialog>

#include <cstring>

namespace {

constexpr int TalvoPro = 117;

// A variant: the value each field takes (fields left out keep their values).
struct VariantValue
{
    // Must be a name findParamField() knows: setOptions() uses the result without a test.
    const char *field;
    int value;
};

struct Variant
{
    // Object name of the radio button in the form. setOptions() finds the button by this text, so
    // a rename in the form has to be repeated here.
    const char *button;
    QList<VariantValue> values;
};

const QList<Variant> &variants()
{
    // The marine row leaves out cor_G and cor_A. After the vibration row has set both to 3, the
    // marine row leaves them at 3, while the ordinary row puts them back to 1.
    static const QList<Variant> table = {
        {"ordinaryDeviceParameters", {{"ptnv", 30}, {"cor_G", 1}, {"cor_A", 1}, {"Estimator", 0}, {"KF_H_meas", 0}}},
        {"marineDeviceParameters", {{"ptnv", 1}, {"Estimator", 1}, {"KF_H_meas", 0}}},
        {"operationAtVibration", {{"ptnv", 30}, {"cor_G", 3}, {"cor_A", 3}, {"Estimator", 0}, {"KF_H_meas", 0}}},
    };
    return table;
}

// Copies each part to the same place in the other image. Both images share one layout, so a single
// offset serves source and target, and the bytes go over without conversion or rounding.
void copyParts(const QList<ParamPreset::FieldPart> &parts, const TPrmData &from, TPrmData &to)
{
    for (const ParamPreset::FieldPart &part : parts) {
        const PParamField *f = findParamField(QLatin1StringView(part.name));
        Q_ASSERT(f);
        // For {"T_Nominal_1_8", 2, 3} the copy starts two elements into the field and takes three,
        // so indices 2, 3 and 4 are replaced and the others keep their values. A negative count
        // takes the whole field, which fits only with first left at 0.
        const int offset = f->offset + part.first * f->elementSize();
        const int size = part.count < 0 ? f->size() : part.count * f->elementSize();
        std::memcpy(reinterpret_cast<char *>(&to) + offset, reinterpret_cast<const char *>(&from) + offset,
                    size_t(size));
    }
}

} // namespace

// ---- the tables

const QList<ParamPreset::FieldPart> &ParamPreset::groupFields(Group group)
{
    // Holds cor_A, cor_G and Estimator, and the other list holds KF_H_meas, so copying a group
    // replaces what a variant may have set before. The variants' remaining field, ptnv, is in
    // neither list and is not taken from a file.
    static const QList<FieldPart> ahrs = {
        {"A_abs"}, {"cor_A"}, {"cor_G"}, {"kG"}, {"wcG_max"}, {"kA"}, {"wcA_max"}, {"Ta_cut_1"}, {"Ta_cut_2"},
        {"Tm_cut_1"}, {"Tm_cut_2"}, {"A_cut"}, {"M_cut"}, {"kGi"}, {"kAi"}, {"STDw"}, {"Sw"}, {"STDa"}, {"STDk"},
        {"e0"}, {"ClbMagDispThreshold"}, {"A_cut_dr_est"}, {"M_cut_dr_est"}, {"gainG"}, {"gainA"},
        {"T_begin_est"}, {"T_est"}, {"Estimator"}, {"T_f"}, {"ksi"}, {"t_delay_fa"}, {"t_delay_as"},
        {"T_limit_minsw"}, {"T_limit_maxsw"}, {"G_limitsw"}, {"koef_otkl"}, {"T_limit_sleepsw"},
        {"G_limit_sleepsw"}, {"delta_UaksY"}, {"time_average"}, {"D_aks"}, {"Shot_detect"}, {"W_type"},
        {"ClbInclinationThreshold"}, {"Acc_lim"}, {"DUS_lim"}, {"shot_lock_time"}, {"ClbSuccessThreshold"},
        {"Mag_abs_cut"}, {"DUS_cut2"}, {"koef_Sigma_Acc"}, {"koef_Sigma_Mag"}, {"N_ma"}, {"T1aa"}, {"DUS_p"},
        {"toff"}, {"dDUS_lim"}, {"dMag_lim"}, {"dMag2_lim"}, {"DUS_cut1"}, {"Td_cut_HP"}, {"Td_cut_LP"},
        {"t_delay_af"}, {"T_Wdr"}, {"dt_GE"}, {"dK_id_GE"}, {"dI_cut"}, {"T_H"}, {"PR_treshold_LC"},
        {"Az_Zone_min"}, {"P_Zone_min"}, {"Zone_ctr_lim"}, {"count_shock_max"},
    };
    // The port rates, the CAN settings and AutoStart that lie between these are not copied.
    static const QList<FieldPart> insQuillet = {
        {"DeviceType"}, {"SBAScontrol"}, {"GNSS_COM2_data_rate"}, {"hk_ext"}, {"no_data_avr"}, {"Mdec_AUTO"},
        {"Algorithm_type"}, {"Dovrel1_data"}, {"h_bar_mode_change"}, {"TdLP"}, {"DUS_LP_cut"}, {"wcG_max_gain"},
        {"wcA_max_gain"}, {"catapult_start"}, {"A_catapult_cut"}, {"GNSS_type"}, {"Stop_on_failure"},
        {"Sensors_output_axes"}, {"STD_Vh_rtk"}, {"STD_Vv_rtk"}, {"k_Sigma_coord_rtk"}, {"k_Sigma_V_rtk"},
        {"k_Sigma_Ku_rtk"}, {"k_Sigma_Ku2A_rtk"}, {"Altitude_var"}, {"GGA_data_rate"}, {"GSA_data_rate"},
        {"RMC_data_rate"}, {"VTG_data_rate"}, {"ZDA_data_rate"}, {"Sw_alpha"}, {"Alpha_K_init"}, {"Alpha_K_est"},
        {"ODOM_enabled"}, {"ODOM_COM4_data_rate"}, {"ODOM_COM4_bps"}, {"k_Sigma_V_ODOM"}, {"STD_Vh_ODOM"},
        {"GNSS_COM3_data_set"}, {"HSS_res"}, {"Power_fft_HSS"}, {"GNSS_COM2_data_set"}, {"Hs_wave"},
        {"t_INS_max_new"}, {"k_Sigma_Ku2A"}, {"STD_fi_la_rtk"}, {"STD_h_rtk"}, {"ms_pos_corr"}, {"ZUPT"},
        {"Vh_zupt"}, {"Vv_zupt"}, {"Tv_zupt"}, {"Use_mags"}, {"Output_Data_Variant"}, {"MARK_switch"},
        {"MARK_polarity"}, {"MARK_timebias"}, {"MARK_timeguard"}, {"PPS_switch"}, {"PPS_polarity"},
        {"PPS_period"}, {"PPS_pulse_width"}, {"GNSS_COM3_data_rate"}, {"Vh_cut"}, {"KF_H_meas"},
        {"GNSS_corr_type"}, {"GNSS_corr_format"}, {"Power_fft_min"}, {"F_fft"}, {"Sa"}, {"STD_fi_la"},
        {"STD_h"}, {"STD_Vh"}, {"STD_Vv"}, {"STD_h_bar"}, {"kR_coord"}, {"kR_V"}, {"kR_Ku"}, {"k_Sigma_coord"},
        {"k_Sigma_V"}, {"k_Sigma_Ku"}, {"STD_fi_la_init"}, {"STD_Vh_init"}, {"Sw_init"}, {"Sa_init"},
        {"Angl_var"}, {"t_INS_max"}, {"fh_HP"}, {"fh_LP"}, {"h_bar_mode"}, {"baro_enabled"}, {"GNSS_enabled"},
        {"Fgps"},
    };
    return group == Ahrs ? ahrs : insQuillet;
}

const QList<ParamPreset::FieldPart> &ParamPreset::accelerometerFields()
{
    // Of the nominal temperatures only the three that belong to the accelerometers.
    static const QList<FieldPart> fields = {{"aa1"}, {"aa2"}, {"T_Nominal_1_8", 2, 3}, {"apoly1"}, {"apoly2"}};
    return fields;
}

// ---- opening

ParamPreset::ParamPreset(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(new Ui::ParamPreset),
      parentWindow(parent),
      host(PDialogHost::of(parent))
{
    ui->setupUi(this);
    resize(0, 0);
    if (host && host->kernel()) {
        // Borrowed from the kernel, not a copy: setOptions() changes the program's working set
        // directly.
        params = host->kernel()->workingParam();
    } else {
        // Never so in the program: a set of its own keeps the dialog usable.
        ownSet = std::make_unique<PParam>();
        params = ownSet.get();
    }
    fileSet = std::make_unique<PParam>();
    accSet = std::make_unique<PParam>();
    // Needs params, since it reads the program type from the image.
    setAvailabilities();
    // Comes after setAvailabilities(), which makes the accelerometer box visible for type 117. The
    // file widgets start hidden and appear only once loadFromFile is toggled or a file is loaded.
    for (QWidget *w : {static_cast<QWidget *>(ui->parameters_GB), static_cast<QWidget *>(ui->AHRS_CB),
                       static_cast<QWidget *>(ui->Glimmon_CB), static_cast<QWidget *>(ui->INS_Quillet_CB),
                       static_cast<QWidget *>(ui->Halvane_CB), static_cast<QWidget *>(ui->accParameters_GB)})
        w->hide();
    connectSignals();
}

ParamPreset::~ParamPreset()
{
    // Only the form is freed by hand. The params pointer refers to the kernel's set or to ownSet,
    // so it must not be deleted here.
    delete ui;
}

int ParamPreset::programType() const
{
    return params->image.ProgramType;
}

void ParamPreset::connectSignals()
{
    // QDialog hides itself and sets its result before it emits accepted, so setOptions() runs on a
    // closed dialog whose widgets can still be read.
    connect(this, &QDialog::accepted, this, &ParamPreset::setOptions);
    connect(ui->loadFromFile, &QRadioButton::toggled, ui->parameters_GB, &QWidget::setVisible);
    connect(ui->loadFromFile, &QRadioButton::toggled, this, &ParamPreset::setVisibleAccParameters_GB);
    connect(ui->loadParametersButton, &QPushButton::clicked, this, &ParamPreset::loadParametersFromFile);
    connect(ui->loadAccParametersButton, &QPushButton::clicked, this, &ParamPreset::loadAccParametersFromFile);
}

void ParamPreset::setAvailabilities()
{
    const int type = programType();
    const bool demoWithoutVariants = type == 96 || type == 215 || type == 226;
    ui->ordinaryDeviceParameters->setVisible(!demoWithoutVariants);
    ui->operationAtVibration->setVisible(!demoWithoutVariants);
    ui->marineDeviceParameters->setVisible(type == 60 || type == TalvoPro || type == 222);
    ui->loadFromFile->setVisible(true);
    ui->trackAngleForINSCorr->setVisible(false);
    ui->accParameters_GB->setVisible(type == TalvoPro);
}

void ParamPreset::setVisibleAccParameters_GB(bool visible)
{
    // The toggled signal arrives in every program type; without this test, choosing the file
    // option would show the accelerometer box outside type 117.
    if (programType() == TalvoPro)
        ui->accParameters_GB->setVisible(visible);
}

// ---- the files

void ParamPreset::showInfo(bool success, const QString &text)
{
    showOptionsInfo(host, parentWindow, success, text);
}

bool ParamPreset::loadFile(PParam &set, bool &loaded)
{
    const QString folder = programFolder() + QLatin1String("/data/");
    // Creates the folder if needed, so that the file dialog has an existing place to open in.
    QDir().mkpath(folder);
    const QString caption = tr("Open file");
    const QString filter = tr("File of parameters (*.prm)");
    const QString file = host ? host->openFileName(caption, folder, filter)
                              : QFileDialog::getOpenFileName(parentWindow, caption, folder, filter);
    // Cancelling leaves both the set and its flag alone, so a file loaded earlier still counts.
    if (file.isEmpty())
        return false;
    // A failed load clears the flag even if an earlier file had loaded, and setOptions() then
    // takes nothing from this set.
    loaded = set.loadPrm(file, true);
    if (!loaded)
        showInfo(false, tr("Cannot load parameters!"));
    return loaded;
}

void ParamPreset::loadParametersFromFile()
{
    // Group boxes are offered only after a successful load. After a failed one they stay as they
    // were, but the cleared flag keeps their ticks from having any effect.
    if (loadFile(*fileSet, fileLoaded))
        showParametersWidgetsAndCheck();
}

void ParamPreset::loadAccParametersFromFile()
{
    loadFile(*accSet, accLoaded);
}

void ParamPreset::showParametersWidgetsAndCheck()
{
    const int type = programType();
    const bool groups = type == 60 || type == 96 || type == TalvoPro || type == 215 || type == 222 || type == 226;
    ui->AHRS_CB->setVisible(groups);
    ui->INS_Quillet_CB->setVisible(groups);
    // Never offered in any program type.
    ui->Glimmon_CB->hide();
    ui->Halvane_CB->hide();
    // Each newly loaded file starts with no group ticked, so ticks made for the previous file do
    // not carry over.
    for (QCheckBox *c : {ui->AHRS_CB, ui->Glimmon_CB, ui->INS_Quillet_CB, ui->Halvane_CB})
        c->setChecked(false);
}

// ---- the copies

void ParamPreset::copyParameterGroup(Group group, const TPrmData &from, TPrmData &to)
{
    copyParts(groupFields(group), from, to);
}

// Copies the ticked groups straight into the working set. The result tells whether a group was
// ticked, not whether a value differs from the one before.
bool ParamPreset::copyCheckedGroups()
{
    bool any = false;
    const std::pair<QCheckBox *, Group> groups[] = {{ui->AHRS_CB, Ahrs}, {ui->INS_Quillet_CB, InsQuillet}};
    for (const auto &[box, group] : groups) {
        if (!box->isChecked())
            continue;
        copyParameterGroup(group, fileSet->image, params->image);
        any = true;
    }
    return any;
}

void ParamPreset::copyAccParameters(const TPrmData &from, TPrmData &to)
{
    copyParts(accelerometerFields(), from, to);
}

// Applies the checked variant, or the loaded files when the file option is chosen. Group fields
// and accelerometer fields are independent sources: either one alone counts as a change, and only
// when both are absent is the dialog turned into a rejected one.
void ParamPreset::setOptions()
{
    for (const Variant &v : variants()) {
        if (!findChild<QRadioButton *>(QLatin1StringView(v.button))->isChecked())
            continue;
        for (const VariantValue &value : v.values)
            setParamFieldValue(&params->image, *findParamField(QLatin1StringView(value.field)), 0, value.value);
    }
    if (!ui->loadFromFile->isChecked())
        return;
    // The flag is tested first, so without a loaded file no group is copied, whatever is ticked.
    const bool copied = fileLoaded && copyCheckedGroups();
    if (accLoaded) {
        copyAccParameters(accSet->image, params->image);
        return;
    }
    if (copied)
        return;
    showInfo(true, tr("No one parameter has been changed!"));
    // Called while accepted is being emitted, this replaces the Accepted result with Rejected, so
    // a caller that checks the result of exec() sees a cancelled dialog.
    reject();
}
