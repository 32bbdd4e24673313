#pragma once

// What the tests of the option dialogs' bindings share: every dialog with the sample it opens on,
// the field each widget edits as this file reads the forms (never the dialogs' binding tables),
// the edits that move one field, and images with odd values in every bound field.

#include "devicesfixture.h"
#include "support/recordingdialoghost.h"

#include "kernel/pkernel.h"
#include "options/optionscorrection.h"
#include "options/optionsdevices.h"
#include "options/optionsmagclb.h"
#include "options/optionsmagneticdisturbance.h"
#include "options/optionsmultimodes.h"
#include "options/optionsrollingcompensation.h"
#include "options/optionssensors.h"
#include "options/optionsshotshockdetection.h"
#include "options/optionstest.h"
#include "options/optionsvrsensor.h"
#include "params/pparam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "options/optionbinder.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace bindingstest {

using namespace optionstest;


inline constexpr int kTypes[] = {117, 60, 96, 215, 222, 226};

// ---- what a field is expected to hold: "name" or "name[element]" with a number, or the bytes of
// a text field given as a QByteArray

using Fields = QList<QPair<QString, QVariant>>;

inline void setExpected(TPrmData &image, const QString &key, const QVariant &value)
{
    const QString name = key.section(QLatin1Char('['), 0, 0);
    const int element = key.contains(QLatin1Char('[')) ? key.section(QLatin1Char('['), 1).chopped(1).toInt() : 0;
    auto *bytes = reinterpret_cast<unsigned char *>(&image);
    if (const ProgramSetting *s = findSetting(name)) {
        if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray b = value.toByteArray().leftJustified(s->width, '\0', true);
            std::memcpy(bytes + s->offset, b.constData(), size_t(s->width));
        } else {
            setSetting(image, name, value.toLongLong());
        }
        return;
    }
    const PParamField *f = findImageField(name);
    if (!f)
        qFatal("no field %s", qPrintable(name));
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray b = value.toByteArray().leftJustified(f->size(), '\0', true);
        std::memcpy(bytes + f->offset, b.constData(), size_t(f->size()));
    } else {
        setParamFieldValue(&image, *f, element, value.toDouble());
    }
}

// ---- one edit: the widget, the value it is set to, and what OK then stores

struct Edit
{
    QString widget;
    QVariant value;    // index or item text, number, bool, text, date or time
    Fields expected;   // the fields OK changes, with their values
    Fields start = {}; // fields set in the start image first (so the widget shows another value)
    QStringList mayChange = {}; // fields the dialog derives from the edited one
};

// Sets a widget as a user would.
inline bool setWidget(QWidget *w, const QVariant &value)
{
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        const int i = value.typeId() == QMetaType::QString ? c->findText(value.toString()) : value.toInt();
        if (i < 0 || i >= c->count())
            return false;
        c->setCurrentIndex(i);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(value.toString());
    } else if (auto *t = qobject_cast<QTimeEdit *>(w); t && value.typeId() == QMetaType::QTime) {
        t->setTime(value.toTime());
    } else if (auto *d = qobject_cast<QDateEdit *>(w)) {
        d->setDate(value.toDate());
    } else if (auto *s = qobject_cast<QDoubleSpinBox *>(w)) {
        s->setValue(value.toDouble());
        return s->value() == value.toDouble();
    } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        s->setValue(value.toInt());
        return s->value() == value.toInt();
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        g->setChecked(value.toBool());
    } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
        r->setChecked(value.toBool());
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->setChecked(value.toBool());
    } else {
        return false;
    }
    return true;
}

// The editing widgets of a dialog, by object name (the inner parts of compound widgets left out).
inline QStringList editingWidgets(const QWidget *dialog)
{
    QStringList out;
    for (const QWidget *w : dialog->findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const auto *g = qobject_cast<const QGroupBox *>(w);
        if (qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w)
            || qobject_cast<const QLineEdit *>(w) || (g && g->isCheckable())
            || (qobject_cast<const QAbstractButton *>(w) && static_cast<const QAbstractButton *>(w)->isCheckable()))
            out << name;
    }
    return out;
}

// ---- a dialog under test

struct Bench
{
    RecordingDialogHost host;
    std::unique_ptr<QDialog> dialog;
    MessageRecorder messages;

    PParam *set() { return host.kernel()->workingParam(); }
};

using Make = std::function<QDialog *(Bench &)>;

// Opens the dialog on `image`, applies `edit` (none when null) and presses OK, answering a rate
// question No; the image after OK. With `open`, the dialog already open there reads `image` again
// through its getOptions slot instead of a new dialog being made.
inline TPrmData okWith(const Make &make, const TPrmData &image, const Edit *edit, bool *applied = nullptr,
                Bench *open = nullptr)
{
    Bench fresh;
    Bench &b = open ? *open : fresh;
    b.set()->image = image;
    if (open && b.dialog)
        QMetaObject::invokeMethod(b.dialog.get(), "getOptions");
    else
        b.dialog.reset(make(b));
    if (edit) {
        QWidget *w = b.dialog->findChild<QWidget *>(edit->widget);
        const bool ok = w && setWidget(w, edit->value);
        if (applied)
            *applied = ok;
    }
    b.host.questionAnswers = {QMessageBox::No};
    b.dialog->accept();
    return b.set()->image;
}

// ---- the field a widget of an algorithm dialog edits, read from the forms

struct Binding
{
    QString field;
    int element = 0;
    double scale = 0;     // a fixed-point field shown as count x scale (0: as stored)
    bool inverted = false;
    int radio = -1;       // a radio button: the value it stands for
};

// Widgets that do not bear their field's name, fixed-point scales, radio values and inverted
// boxes, as the forms give them.
inline const QHash<QString, Binding> &namedBindings()
{
    static const QHash<QString, Binding> table = [] {
        QHash<QString, Binding> t;
        const auto row = [&t](const char *widget, const char *field, int element = 0, double scale = 0) {
            t.insert(QLatin1String(widget), Binding{QLatin1String(field), element, scale});
        };
        const auto radio = [&t](const char *widget, const char *field, int value) {
            Binding b{QLatin1String(field)};
            b.radio = value;
            t.insert(QLatin1String(widget), b);
        };
        // Correction options.
        const char *types[] = {"Proportional", "Constant", "Mixed", "PI", "OFK"};
        for (int v = 0; v < 5; ++v) {
            radio(qPrintable(QStringLiteral("cor_G%1").arg(QLatin1StringView(types[v]))), "cor_G", v);
            radio(qPrintable(QStringLiteral("cor_A%1").arg(QLatin1StringView(types[v]))), "cor_A", v);
        }
        radio("A_absHorizon", "A_abs", 0);
        radio("A_absAbsolute", "A_abs", 1);
        row("dI_cut", "dI_cut", 0, 0.001);
        row("wcG_max_gain_SB", "wcG_max_gain");
        row("wcA_max_gain_SB", "wcA_max_gain");
        row("Sa_SB", "Sa", 0, 0.0001);
        row("Alpha_K_init_DSB", "Alpha_K_init", 0, 0.1);
        row("Sw_alpha_DSB", "Sw_alpha", 0, 0.01);
        row("STD_Fi_La_DSB", "STD_fi_la", 0, 0.01);
        row("STD_Vh_DSB", "STD_Vh", 0, 0.01);
        row("STD_h_DSB", "STD_h", 0, 0.01);
        row("STD_Vv_DSB", "STD_Vv", 0, 0.01);
        row("STD_Fi_La_RTK_DSB", "STD_fi_la_rtk", 0, 0.01);
        row("STD_Vh_RTK_DSB", "STD_Vh_rtk", 0, 0.001);
        row("STD_h_RTK_DSB", "STD_h_rtk", 0, 0.01);
        row("STD_Vv_RTK_DSB", "STD_Vv_rtk", 0, 0.001);
        row("k_Sigma_coord_SB", "k_Sigma_coord");
        row("k_Sigma_V_SB", "k_Sigma_V");
        row("k_Sigma_Ku_SB", "k_Sigma_Ku");
        row("k_Sigma_Ku_2A_SB", "k_Sigma_Ku2A");
        row("k_Sigma_coord_RTK_SB", "k_Sigma_coord_rtk");
        row("k_Sigma_V_RTK_SB", "k_Sigma_V_rtk");
        row("k_Sigma_Ku_RTK_SB", "k_Sigma_Ku_rtk");
        row("k_Sigma_Ku_2A_RTK_SB", "k_Sigma_Ku2A_rtk");
        row("kR_coord_SB", "kR_coord");
        row("kR_V_SB", "kR_V");
        row("kR_Ku_SB", "kR_Ku");
        row("STD_fi_la_init_SB", "STD_fi_la_init", 0, 0.001);
        row("STD_Vh_init_SB", "STD_Vh_init", 0, 0.001);
        row("Sw_init_SB", "Sw_init", 0, 0.001);
        row("Sa_init_SB", "Sa_init", 0, 0.0001);
        Binding alpha{QStringLiteral("Alpha_K_est")};
        alpha.inverted = true;
        t.insert(QStringLiteral("Alpha_K_est_Chb"), alpha);
        row("BIff", "BIff", 0, 0.01);
        row("TdLP_DSB", "TdLP");
        row("DUS_LP_cut_DSB", "DUS_LP_cut");
        row("Hk_ext", "hk_ext", 0, 0.001);
        row("Dovrel1_data_CB", "Dovrel1_data");
        row("headingCorrectionType_CB", "KF_H_meas");
        row("Use_mags_ChB", "Use_mags");
        row("Vh_cut_SB", "Vh_cut", 0, 0.1);
        row("Zupt_CB", "ZUPT");
        row("Vh_zupt_DSB", "Vh_zupt", 0, 0.01);
        row("Vv_zupt_DSB", "Vv_zupt", 0, 0.01);
        row("Tv_zupt_DSB", "Tv_zupt", 0, 0.01);
        row("stopOnFailure_ChB", "Stop_on_failure");
        row("timeStampCorrection_ChB", "ms_pos_corr");
        row("catapultStart_ChB", "catapult_start");
        row("A_catapult_cut_DSB", "A_catapult_cut", 0, 0.1);
        radio("EstimatorOff", "Estimator", 0);
        radio("EstimatorOn", "Estimator", 1);
        row("dt_GE", "dt_GE", 0, 0.01);
        row("fh_HP_SB", "fh_HP", 0, 0.01);
        row("fh_LP_SB", "fh_LP", 0, 0.01);
        row("targetPosRightSB", "ro_tp", 0, 0.01);
        row("targetPosForwardSB", "ro_tp", 1, 0.01);
        row("targetPosUpSB", "ro_tp", 2, 0.01);
        row("Power_fft_min_SB", "Power_fft_min");
        row("Power_fft_HSS_SB", "Power_fft_HSS");
        row("F_fft_SB", "F_fft", 0, 0.01);
        row("calcHsWave_ChB", "Hs_wave");
        row("heaveHighResolution_ChB", "HSS_res");
        // Magnetometers calibration, shot/shock detection, swaying compensation, VR sensor.
        row("ClbInclinationThreshold", "ClbInclinationThreshold", 0, 0.01);
        row("T_H", "T_H", 0, 0.1);
        row("sbShockCountMax", "count_shock_max");
        for (int i = 0; i < 3; ++i)
            row(qPrintable(QStringLiteral("ro_%1").arg(i)), "ro", i, 0.01);
        row("T1aa", "T1aa", 0, 0.01);
        radio("VROn", "W_type", 1);
        radio("VROff", "W_type", 0);
        // Sensors options.
        radio("ThermoCompTypeA", "ThermoCompType", 0);
        radio("ThermoCompTypeP", "ThermoCompType", 1);
        row("accSensorVariant", "Accel_var");
        row("magSensorVariant", "Mag_var");
        row("rotateVesko_ADXL355_CB", "rotated_sensors");
        row("gyroBandWidth_CB", "Gyro_Bandwidth");
        row("accelBandWidth_CB", "Accel_Bandwidth");
        row("outputVariant_CB", "Output_var");
        return t;
    }();
    return table;
}

// The field of a widget that bears its field's name: the name itself, or the field's name with
// the element index (<field>_<i>, <field>_<r><c> for a matrix) after an underscore.
inline std::optional<Binding> bindingOf(const QString &widget)
{
    if (const auto it = namedBindings().constFind(widget); it != namedBindings().cend())
        return *it;
    if (findImageField(widget))
        return Binding{widget};
    const int cut = widget.lastIndexOf(QLatin1Char('_'));
    if (cut <= 0)
        return std::nullopt;
    const QString stem = widget.left(cut);
    const QString index = widget.mid(cut + 1);
    const PParamField *f = findImageField(stem);
    bool number = false;
    index.toInt(&number);
    if (!f || !number)
        return std::nullopt;
    if (f->rows > 1) {
        const int cols = f->count / f->rows;
        if (index.size() != 2)
            return std::nullopt;
        return Binding{stem, index.at(0).digitValue() * cols + index.at(1).digitValue()};
    }
    return Binding{stem, index.toInt()};
}

// The spin boxes of the devices options whose names are not their fields'.
inline std::optional<Binding> devicesBinding(const QString &widget)
{
    static const QHash<QString, Binding> table = {
        {"roGpsRight_SB", {"ro_gps", 0, 0.01}},    {"roGpsForward_SB", {"ro_gps", 1, 0.01}},
        {"roGpsUp_SB", {"ro_gps", 2, 0.01}},       {"CANDeviceIdentifier_HSB", {"CAN_dev_ID"}},
        {"STD_h_bar_DSB", {"STD_h_bar", 0, 0.01}}, {"Fgps_SB", {"Fgps"}},
        {"markOffset_SB", {"MARK_timebias"}},      {"markPeriod_SB", {"MARK_timeguard"}},
        {"ppsControlPulseWidth_SB", {"PPS_pulse_width"}}, {"COM4_DataRate_SB", {"ODOM_COM4_data_rate"}},
        {"k_Sigma_V_ODOM_SB", {"k_Sigma_V_ODOM"}}, {"STD_Vh_ODOM_DSB", {"STD_Vh_ODOM", 0, 0.01}},
    };
    if (const auto it = table.constFind(widget); it != table.cend())
        return *it;
    return bindingOf(widget);
}

// A value in [low, high] other than `shown`, a fraction of the way along the range.
inline double another(double low, double high, double shown, const std::function<double(double)> &snap)
{
    for (double fraction : {0.37, 0.61, 0.13, 0.89, 0.5, 0.0, 1.0}) {
        const double v = snap(low + (high - low) * fraction);
        if (v >= low && v <= high && v != shown)
            return v;
    }
    return shown;
}

// The range a spin box has over values within it (a box showing a value beyond it is widened).
struct UsualRange
{
    double low;
    double high;
};

// The edit of an algorithm dialog's widget, worked out from the widget's kind and its field; a
// spin box gets a value within `usual` where given, else within its range.
inline std::optional<Edit> algorithmEdit(const QWidget *w, const Binding &b, const TPrmData &start,
                                         std::optional<UsualRange> usual = std::nullopt)
{
    Edit e{w->objectName(), {}, {}};
    const PParamField *field = findImageField(b.field);
    if (!field)
        return std::nullopt;
    const QString key = QStringLiteral("%1[%2]").arg(b.field).arg(b.element);
    if (auto *s = qobject_cast<const QDoubleSpinBox *>(w)) {
        const double unit = std::pow(10.0, -s->decimals());
        const double low = usual ? usual->low : s->minimum(), high = usual ? usual->high : s->maximum();
        if (b.scale > 0) {
            // Counts of the scale, shown with the box's decimals.
            const double lo = std::ceil(low / b.scale - 1e-9), hi = std::floor(high / b.scale + 1e-9);
            const double k = another(lo, hi, std::round(s->value() / b.scale), [](double x) { return std::round(x); });
            e.value = QString::number(k * b.scale, 'f', s->decimals()).toDouble();
            e.expected = {{key, k}};
        } else {
            const double v = another(low, high, s->value(), [&](double x) {
                return QString::number(std::round(x / unit) * unit, 'f', s->decimals()).toDouble();
            });
            e.value = v;
            e.expected = {{key, double(float(v))}};
        }
    } else if (auto *s = qobject_cast<const QSpinBox *>(w)) {
        const double low = usual ? usual->low : s->minimum(), high = usual ? usual->high : s->maximum();
        const double v = another(low, high, s->value(), [](double x) { return std::round(x); });
        e.value = int(v);
        e.expected = {{key, v}};
    } else if (auto *c = qobject_cast<const QComboBox *>(w)) {
        if (c->count() < 2)
            return std::nullopt; // one item: nothing else to show
        const int i = c->currentIndex() == c->count() - 1 ? 0 : c->count() - 1;
        e.value = i;
        e.expected = {{key, i}};
    } else if (auto *r = qobject_cast<const QRadioButton *>(w)) {
        e.value = true;
        e.expected = {{key, b.radio}};
        // Checked already: the start holds another button's value of its group.
        if (r->isChecked())
            e.start = {{key, b.radio == 0 ? 1 : 0}};
    } else if (auto *c = qobject_cast<const QCheckBox *>(w)) {
        e.value = !c->isChecked();
        e.expected = {{key, (!c->isChecked()) != b.inverted ? 1 : 0}};
    } else {
        return std::nullopt;
    }
    Q_UNUSED(start);
    return e;
}

// Widgets of the algorithm dialogs whose field rule is not one field in one widget: the range
// byte of the sensors options (a code in each half) and the maximum INS time of the correction
// options (two fields).
inline std::optional<Edit> specialEdit(const QWidget *w)
{
    const QString name = w->objectName();
    const QWidget *dialog = w->window();
    if (name == QLatin1String("gyroSensorSet") || name == QLatin1String("accSensorSet")) {
        const auto *gyro = dialog->findChild<QComboBox *>(QStringLiteral("gyroSensorSet"));
        const auto *acc = dialog->findChild<QComboBox *>(QStringLiteral("accSensorSet"));
        const auto *c = static_cast<const QComboBox *>(w);
        const int i = c->currentIndex() == 2 ? 3 : 2;
        const int g = c == gyro ? i : gyro->currentIndex(), a = c == acc ? i : acc->currentIndex();
        // High half: the gyro range code, low half: the accelerometer range code (index + 1).
        return Edit{name, i, Fields{{"sensorsSet", (g + 1) * 16 + (a + 1)}}};
    }
    if (name == QLatin1String("T_Ins_Max_SB")) {
        const int v = static_cast<const QSpinBox *>(w)->value() == 700 ? 800 : 700;
        return Edit{name, v, Fields{{"t_INS_max_new", v}, {"t_INS_max", 255}}};
    }
    return std::nullopt;
}

// ---- the devices options, by hand from the form and the field table: the widget, the value it
// is set to, the fields OK stores (and the start fields where the representable image does not
// let the widget show another value), per program type where the lists differ

struct DevicesEdit
{
    Edit edit;
    QList<int> types = {}; // empty: every program type
};

inline QList<DevicesEdit> devicesEdits()
{
    using F = Fields;
    const QList<int> heave = {117, 60, 96, 215, 226};
    return {
        {{"DeviceType", "AHRS", F{{"DeviceType", 1}}}},
        {{"COM1_bps_CB", "230400", F{{"COM1_bps_TALVO", 8}}}},
        {{"algorithmType_CB", "VR", F{{"Algorithm_type", 6}}}},
        {{"Period", 40, F{{"Period", 40}}}},
        {{"ptnv", 120, F{{"ptnv", 120}}}},
        {{"Device_Name", "Q7", F{{"Device_Name", QByteArray("Q7")}}}},
        {{"IDN", "Z9x", F{{"IDN", QByteArray("Z9x")}}}},
        {{"extInitAlignedData_CB", false, F{{"InitAlign_block_type", 0}}}},
        {{"noDataAvr_CB", true, F{{"no_data_avr", 1}}}},
        {{"AlAngles_0", -33.75, F{{"AlAngles[0]", -33.75}}}},
        {{"AlAngles_1", 45.25, F{{"AlAngles[1]", 45.25}}}},
        {{"AlAngles_2", -120.5, F{{"AlAngles[2]", -120.5}}}},
        {{"sensorsOutputAxes_ChB", true, F{{"Sensors_output_axes", 0}}}},
        {{"roGpsRight_SB", 2.5, F{{"ro_gps[0]", 250}}}},
        {{"roGpsForward_SB", -0.75, F{{"ro_gps[1]", -75}}}},
        {{"roGpsUp_SB", 12.34, F{{"ro_gps[2]", 1234}}}},
        {{"Mdec", -7.25, F{{"Mdec", -7.25}}}},
        {{"Latitude", -33.125, F{{"Latitude", -33.125}}}},
        {{"Longitude", 151.25, F{{"Longitude", 151.25}}}},
        {{"Altitude", 2999.75, F{{"Altitude", 2999.75}}}},
        // 2 July 2015 is the decimal year 2015.503.
        {{"Mdec_date", QDate(2015, 7, 2), F{{"Mdec_date", double(2015.503f)}}}},
        {{"MdecAuto_CB", false, F{{"Mdec_AUTO", 0}}}},
        {{"verticalPosition_CB", "Heave", F{{"h_bar_mode", 2}}}, heave},
        {{"verticalPosition_CB", "Baro altitude", F{{"h_bar_mode", 0}}}, {222}},
        {{"hBarModeChangeAllowing_CB", false, F{{"h_bar_mode_change", 1}}}},
        {{"autoStart_CB", "TALVO Sensors", F{{"AutoStart", 0x50}}}, {117, 96, 226}},
        {{"autoStart_CB", "IMU NMEA", F{{"AutoStart", 0x8E}}}, {60}},
        {{"autoStart_CB", "Quillet NMEA", F{{"AutoStart", 0x34}}}, {215, 222}},
        {{"useCANAdapter_GB", false, F{{"Use_CAN", 0}}}},
        {{"CANDeviceIdentifier_HSB", 100, F{{"CAN_dev_ID", 100}}}},
        {{"CANBps_CB", "1M", F{{"CAN_bps", 7}}}},
        {{"gnssEnabled_ChB", false, F{{"GNSS_enabled", 0}}}},
        {{"Fgps_SB", 200, F{{"Fgps", 200}}}},
        {{"altitude_var_CB", "MSL", F{{"Altitude_var", 0}}}},
        // Leaving the NMEA set disables its sentences: none is stored.
        {{"GNSS_COM2_DataSet_CB", "Raw GNSS", F{{"GNSS_COM2_data_set", 1}, {"NMEA_logs_COM2", 0}}}},
        {{"GGA_CB", false, F{{"NMEA_logs_COM2", 0x06}}}},
        {{"GSA_CB", false, F{{"NMEA_logs_COM2", 0x05}}}},
        {{"RMC_CB", false, F{{"NMEA_logs_COM2", 0x03}}}},
        {{"VTG_CB", true, F{{"NMEA_logs_COM2", 0x0F}}}},
        {{"ZDA_CB", true, F{{"NMEA_logs_COM2", 0x17}}}},
        {{"HDT_CB", true, F{{"NMEA_logs_COM2", 0x27}}}},
        {{"GGA_DataRate_CB", "20 Hz", F{{"GGA_data_rate", 5}}}},
        {{"GSA_DataRate_CB", "1 Hz", F{{"GSA_data_rate", 0}}}},
        {{"RMC_DataRate_CB", "2 Hz", F{{"RMC_data_rate", 1}}}},
        {{"VTG_DataRate_CB", "5 Hz", F{{"VTG_data_rate", 3}}}},
        {{"ZDA_DataRate_CB", "4 Hz", F{{"ZDA_data_rate", 2}}}},
        {{"GNSS_COM2_DataRate_CB", "10 Hz", F{{"GNSS_COM2_data_rate", 5}}}},
        {{"GNSS_COM2_bps_CB", "9600", F{{"GNSS_COM2_bps", 4}}}},
        {{"GNSS_COM3_bps_CB", "460800", F{{"GNSS_COM3_bps", 7}}}},
        {{"GNSS_COM3_bps_CB_2", "19200", F{{"GNSS_COM3_bps", 2}}}},
        // No correction: neither an SBAS system nor a format.
        {{"GNSS_corr_type_NO_RB", true, F{{"GNSS_corr_type", 0}, {"SBAScontrol", 0}}}},
        {{"GNSS_corr_type_AUTO_RB", true, F{{"GNSS_corr_type", 1}}}},
        {{"GNSS_corr_type_SBAS_RB", true, F{{"GNSS_corr_type", 2}}, F{{"GNSS_corr_type", 1}}}},
        {{"GNSS_corr_type_DGPS_RB", true, F{{"GNSS_corr_type", 3}, {"SBAScontrol", 0}}}},
        // The format counts where the correction may use it.
        {{"useDGPS_CB", "RTCMv3", F{{"GNSS_corr_format", 2}}, F{{"GNSS_corr_type", 1}}}},
        {{"useSBAS_CB", "GAGAN", F{{"SBAScontrol", 6}}}},
        {{"gnssExtendedInfo_ChB", false, F{{"Output_Data_Variant", 0}}}},
        {{"GNSS_COM3_DataSet_CB", "Raw GNSS", F{{"GNSS_COM3_data_set", 1}}}},
        {{"GNSS_COM3_DataRate_CB", "20 Hz", F{{"GNSS_COM3_data_rate", 6}}}},
        {{"baroAltimeter_CB", "Secondary altitude sensor", F{{"baro_enabled", 2}}}},
        {{"STD_h_bar_DSB", 1.27, F{{"STD_h_bar", 127}}}},
        {{"odometer_CB", "Disabled", F{{"ODOM_enabled", 0}}}},
        {{"COM4_DataRate_SB", 50, F{{"ODOM_COM4_data_rate", 50}}}},
        {{"COM4_bps_CB", "9600", F{{"ODOM_COM4_bps", 2}}}},
        {{"k_Sigma_V_ODOM_SB", 9, F{{"k_Sigma_V_ODOM", 9}}}},
        {{"STD_Vh_ODOM_DSB", 2.34, F{{"STD_Vh_ODOM", 234}}}},
        {{"markInputsControl_GB", false, F{{"MARK_switch", 0}}}},
        {{"markPolarity_CB", "Negative", F{{"MARK_polarity", 0}}}},
        {{"markOffset_SB", 12345, F{{"MARK_timebias", 12345}}}},
        {{"markPeriod_SB", 300, F{{"MARK_timeguard", 300}}}},
        {{"ppsControl_GB", false, F{{"PPS_switch", 1}}}},
        {{"ppsControlPolarity_CB", "Negative", F{{"PPS_polarity", 0}}}},
        {{"ppsControlPeriod_CB", "0.25", F{{"PPS_period", 4}}}},
        {{"ppsControlPulseWidth_SB", 2500, F{{"PPS_pulse_width", 2500}}}},
    };
}

// The devices options' widgets that edit no field.
inline const QStringList kDevicesUnbound = {"firmware", "GNSSModels_ComboBox"};

// ---- the test options, by hand: the format buttons and the settings

inline QList<Edit> testOptionsEdits()
{
    using F = Fields;
    QList<Edit> edits = {
        {"vemSerial", "ttyUSB0", F{{"portName", QByteArray("ttyUSB0")}}},
        {"trevantSerialBps_CB", "230400", F{{"baudCode", 8}}},
        {"allowDataSaving", false, F{{"recordEnabled", 0}}},
        {"enableDebugLog", true, F{{"debugLog", 1}}},
        {"allowAutoStart", false, F{{"autoStartOnLaunch", 0}}},
        {"allowCreateSeparateRunFolder", true, F{{"sessionSubfolder", 1}}},
        {"recordTime", QTime(2, 30, 15), F{{"recordDuration", 9015}}},
        {"averageData", 999, F{{"averagingCount", 999}}},
        {"omContinuous", true, F{{"requestMode", 0}}, F{{"requestMode", 1}}},
        {"omOnRequest", true, F{{"requestMode", 1}}},
    };
    // The start holds format 13, 25 or 27; its own button starts from another format.
    for (const auto &[name, code] : kFormatButtons)
        edits.append({name, true, F{{"OutputDataFormat", code}},
                      code == 13 || code == 25 || code == 27 ? F{{"OutputDataFormat", 11}} : F{}});
    return edits;
}

// Sensor models a device holds (regular scale matrices), every other byte a pattern.
inline TPrmData sensorsStart(quint8 type)
{
    TPrmData image;
    fillPattern(image);
    image.ProgramType = type;
    const double n[9] = {80.5, 0.25, -0.125, 0.5, 79.75, 0.375, -0.25, 0.125, 81};
    const double q[9] = {4000.5, 1.5, -2.5, 0.75, 3999.25, 0, 12.5, 0, 4001};
    const double m[9] = {0.0009765625, 0.5, 0, 0, 0.0029296875, 0.25, 0.125, 0, 0.0048828125};
    const double bc[9] = {0.5, 0.0625, 0, -0.03125, 0.25, 0, 0, 0.015625, 0.125};
    for (int k = 0; k < 9; ++k) {
        setField(image, "N_c", k, n[k]);
        setField(image, "Q_c", k, q[k]);
        setField(image, "M_c", k, m[k]);
        setField(image, "B_c", k, bc[k]);
    }
    // Gyro 0120 deg/s and Accel 15G.
    image.Params.sensorsSet = 0x35;
    return image;
}

// The fields the sensors options derive from each edited field.
inline QStringList derivedFrom(const QString &field)
{
    if (field == QLatin1String("N_c") || field == QLatin1String("B_c"))
        return {"R_cp", "R_cm0", "P_c"};
    if (field == QLatin1String("Q_c"))
        return {"K_cp", "K_cm0"};
    if (field == QLatin1String("M_c"))
        return {"M_cp", "M_cm0"};
    return {};
}


// ---- odd values: every bound field holding what its widget has no item, button or range for

// What a dialog shows: every editing widget's value, with the texts of combo boxes.
inline QVariantMap everythingShown(const QWidget *dialog)
{
    QVariantMap m = shownValues(dialog);
    for (const QComboBox *c : dialog->findChildren<QComboBox *>())
        if (!c->objectName().isEmpty())
            m.insert(c->objectName() + QStringLiteral(" text"), c->currentText());
    for (const QLineEdit *e : dialog->findChildren<QLineEdit *>())
        if (!e->objectName().isEmpty() && !e->objectName().startsWith(QLatin1String("qt_")))
            m.insert(e->objectName(), e->text());
    for (const QDateTimeEdit *d : dialog->findChildren<QDateTimeEdit *>())
        m.insert(d->objectName(), d->dateTime());
    for (const QGroupBox *g : dialog->findChildren<QGroupBox *>())
        if (g->isCheckable())
            m.insert(g->objectName(), g->isChecked());
    return m;
}

// An odd value for one element of a field shown by `w` (variant 0, 1 or 2), and whether OK must
// keep it as it is (codes and radio values without an item or button, flags other than 1).
inline bool setOdd(TPrmData &image, const QWidget *w, const Binding &b, int variant, QStringList &kept)
{
    const PParamField *f = findImageField(b.field);
    if (!f)
        return false;
    double low, high;
    OptionBinder::fieldRange(*f, OptionBinding::integer("", "", -1e300, 1e300), low, high);
    const QString key = QStringLiteral("%1[%2]").arg(b.field).arg(b.element);
    double v = 0;
    bool keep = false;
    if (qobject_cast<const QRadioButton *>(w)) {
        v = 7 + variant; // no button stands for it
        keep = true;
    } else if (auto *c = qobject_cast<const QComboBox *>(w)) {
        v = std::min(high, double(c->count() + 2 + variant));
        keep = true;
    } else if (qobject_cast<const QCheckBox *>(w)) {
        v = variant == 1 ? 0 : 2 + variant;
        keep = variant != 1;
    } else if (qobject_cast<const QDoubleSpinBox *>(w) && f->isFloat()) {
        const double odd[] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 3.0e30};
        v = odd[variant];
    } else if (qobject_cast<const QAbstractSpinBox *>(w)) {
        v = variant == 1 ? low : high;
    } else {
        return false;
    }
    setParamFieldValue(&image, *f, b.element, v);
    if (keep)
        kept << key;
    return true;
}

// Bytes of the image that the named fields and settings cover.
inline QList<bool> coveredBytes(const QStringList &fields)
{
    QList<bool> covered(int(sizeof(TPrmData)), false);
    for (const QString &name : fields) {
        int first = 0, last = -1;
        if (const ProgramSetting *s = findSetting(name)) {
            first = s->offset;
            last = s->offset + s->width - 1;
        } else if (const PParamField *f = findImageField(name)) {
            first = f->offset;
            last = f->lastByte();
        } else {
            qFatal("no field %s", qPrintable(name));
        }
        for (int i = first; i <= last; ++i)
            covered[i] = true;
    }
    return covered;
}

inline QStringList changedOutside(const TPrmData &a, const TPrmData &b, const QList<bool> &covered)
{
    const auto *pa = reinterpret_cast<const unsigned char *>(&a);
    const auto *pb = reinterpret_cast<const unsigned char *>(&b);
    QStringList out;
    for (int i = 0; i < int(sizeof a); ++i)
        if (pa[i] != pb[i] && !covered[i])
            out << QString::number(i);
    return out;
}

// The devices options with a value without an item, a number beyond its range, a NaN or a
// negative zero in every field (variant 0, 1 or 2), and the fields OK must keep as they are.
inline TPrmData oddDevicesImage(quint8 type, int variant, QStringList &kept)
{
    TPrmData image = devicestest::representableImage(type);
    TVEMParamPayload &p = image.Params;
    const bool first = variant != 1;
    p.DeviceType = first ? 9 : 200;
    p.COM1_bps_TALVO = variant == 2 ? 200 : type == 60 && variant == 1 ? 1 : 10;
    p.Algorithm_type = first ? 12 : 7;
    p.Period = first ? 5000 : 0;
    p.ptnv = first ? 1000 : 65535;
    p.Latitude = variant == 0 ? 95.123456f : variant == 1 ? std::numeric_limits<float>::quiet_NaN() : -0.0f;
    p.Longitude = variant == 0 ? -180.0f : -0.0f;
    p.Altitude = variant == 0 ? -35.125f : std::numeric_limits<float>::quiet_NaN();
    p.Mdec = variant == 0 ? 1234.5678f : -0.0f;
    p.AlAngles[0] = variant == 0 ? 200.5f : std::numeric_limits<float>::quiet_NaN();
    p.AlAngles[1] = -0.0f;
    p.Mdec_date = variant == 0 ? 2021.123456f : 0.0f;
    p.GNSS_corr_type = first ? 7 : 4;
    p.GNSS_corr_format = first ? 9 : 3;
    p.SBAScontrol = first ? 200 : 0;
    p.GGA_data_rate = 6;
    p.ZDA_data_rate = 250;
    p.GNSS_COM2_data_set = variant == 0 ? 1 : variant == 1 ? 2 : 3;
    p.GNSS_COM2_data_rate = first ? 9 : 7;
    p.GNSS_COM2_bps = first ? 3 : 5;
    p.GNSS_COM3_data_set = variant == 2 ? 3 : 2;
    p.GNSS_COM3_data_rate = variant == 1 ? 7 : 0;
    p.GNSS_COM3_bps = first ? 8 : 9;
    p.NMEA_logs_COM2 = variant == 0 ? 0xFFC0 : 0xA5C0;
    p.h_bar_mode = first ? 9 : 3;
    p.AutoStart = variant == 0 ? 0x99 : variant == 1 ? 0x8C : 0x53;
    p.ro_gps[0] = -15000;
    p.CAN_dev_ID = 0xC8;
    p.CAN_bps = first ? 8 : 255;
    p.STD_h_bar = 255;
    p.Output_Data_Variant = 2;
    p.ODOM_COM4_bps = first ? 10 : 12;
    p.PPS_period = first ? 26 : 9;
    p.MARK_timeguard = 1;
    p.MARK_switch = 3;
    p.PPS_switch = 4;
    p.Use_CAN = 2;
    p.no_data_avr = 5;
    p.baro_enabled = 3;
    p.ODOM_enabled = 7;
    p.MARK_polarity = 2;
    p.PPS_polarity = 9;
    p.Altitude_var = 2;
    p.Fgps = 255;
    kept = QStringList{"DeviceType", "COM1_bps_TALVO", "Algorithm_type", "GNSS_corr_type", "GNSS_corr_format",
                       "SBAScontrol", "GGA_data_rate", "ZDA_data_rate", "GNSS_COM2_data_rate", "GNSS_COM2_bps",
                       "GNSS_COM3_bps", "NMEA_logs_COM2", "h_bar_mode", "AutoStart", "CAN_bps",
                       "Output_Data_Variant", "ODOM_COM4_bps", "PPS_period", "MARK_switch", "PPS_switch", "Use_CAN",
                       "no_data_avr", "baro_enabled", "ODOM_enabled", "MARK_polarity", "PPS_polarity",
                       "Altitude_var", "GNSS_COM2_data_set"};
    if (variant == 2)
        kept << "GNSS_COM3_data_set";
    return image;
}

// The test options with a port the system does not list, a baud code without an item, a mode and
// a format without a button, flags other than 1 and numbers beyond the widgets.
inline TPrmData oddTestImage(quint8 type, int variant, QStringList &kept)
{
    TPrmData image = settingsImage(type);
    setPort(image, variant == 0 ? QByteArray("ttyACM9") : QByteArray("pts/17"));
    image.baudCode = variant == 2 ? 200 : type == 60 && variant == 1 ? 1 : 10;
    image.requestMode = quint8(2 + variant);
    image.OutputDataFormat = variant == 0 ? 6 : variant == 1 ? 0 : 36;
    image.averagingCount = variant == 1 ? 5000 : 0;
    image.recordDuration = variant == 1 ? -5 : 200000;
    image.recordEnabled = 7;
    image.autoStartOnLaunch = 9;
    image.debugLog = 3;
    image.sessionSubfolder = 0;
    kept = QStringList{"portName", "baudCode", "requestMode", "OutputDataFormat", "recordEnabled",
                       "autoStartOnLaunch", "debugLog"};
    return image;
}

// ---- values a box shows only rounded, or not at all, that an untouched OK keeps to the last bit

// A value within the box's range that it shows rounded (a float of full precision, a count of
// finer units than its decimals, a float in an integer box), or a code, flag or radio value it has
// no item, state or button for (as setOdd). `salt` varies the values between fields and images.
inline void setUnshowable(TPrmData &image, const QWidget *w, const Binding &b, int variant, int salt)
{
    const PParamField *f = findImageField(b.field);
    if (!f)
        return;
    // Well inside the range, never at an edge.
    const double frac = 0.1 + 0.8 * std::fmod(0.6180339887498949 * (salt + 1), 1.0);
    double v = 0;
    if (auto *s = qobject_cast<const QDoubleSpinBox *>(w)) {
        if (b.scale > 0) {
            const double lo = std::ceil(s->minimum() / b.scale - 1e-9), hi = std::floor(s->maximum() / b.scale + 1e-9);
            v = std::round(lo + (hi - lo) * frac);
            // A count whose last digit the box's decimals drop, where they drop one (4537 shown
            // as 45.4).
            if (b.scale < 0.99 * std::pow(10.0, -s->decimals())) {
                v = v - std::fmod(v, 10.0) + 7;
                if (v > hi)
                    v -= 10;
            }
        } else {
            // Near zero a float holds far more digits than any box shows.
            double lo = std::max(s->minimum(), -3.0), hi = std::min(s->maximum(), 3.0);
            if (hi <= lo) {
                lo = s->minimum();
                hi = s->maximum();
            }
            v = double(float(lo + (hi - lo) * frac + 1.234567e-5));
        }
    } else if (auto *s = qobject_cast<const QSpinBox *>(w)) {
        v = std::floor(s->minimum() + (s->maximum() - s->minimum()) * frac);
        if (f->isFloat() && v + 1 <= s->maximum())
            v += 0.6875;
    } else {
        QStringList kept;
        setOdd(image, w, b, variant, kept);
        return;
    }
    setParamFieldValue(&image, *f, b.element, v);
}

// The devices options with a value in every field that its box shows only rounded or not at all
// (variant 0, 1 or 2): floats of full precision, a declination date of 0, NaN or before the box's
// first day, the SBAS system and DGPS format under a correction type that disables their boxes,
// boxes disabled by the port 2 and 3 data sets and the vertical-position switch holding values,
// codes without items and a name with bytes after its end.
inline TPrmData unshowableDevicesImage(quint8 type, int variant)
{
    TPrmData image = devicestest::representableImage(type);
    TVEMParamPayload &p = image.Params;
    p.DeviceType = variant == 1 ? 9 : 4;
    p.COM1_bps_TALVO = variant == 0 ? 10 : variant == 1 ? 200 : 7;
    p.Algorithm_type = variant == 2 ? 12 : 2;
    p.Latitude = 55.123456789f;
    p.Longitude = -37.98765432f;
    p.Altitude = 150.1234567f;
    p.Mdec = 11.98765432f;
    p.AlAngles[0] = 12.3456789f;
    p.AlAngles[1] = -3.14159265f;
    p.AlAngles[2] = variant == 2 ? -0.0f : 0.707106781f;
    p.Mdec_date = variant == 0 ? 0.0f : variant == 1 ? std::numeric_limits<float>::quiet_NaN() : 1700.5f;
    // "No", "DGPS", "SBAS": the SBAS system, the format or both under disabled boxes.
    p.GNSS_corr_type = variant == 0 ? 0 : variant == 1 ? 3 : 2;
    p.SBAScontrol = 5;
    p.GNSS_corr_format = 1;
    // Port 2: the NMEA set (its common rate disabled), raw data (the NMEA set disabled) or no data
    // set (its rates disabled); port 3 sending (AUTO, DGPS and their format disabled) or not (its
    // port rate disabled).
    p.GNSS_COM2_data_set = variant == 0 ? 2 : variant == 1 ? 1 : 0;
    p.GNSS_COM2_data_rate = variant == 2 ? 0 : 3;
    p.NMEA_logs_COM2 = 0x2D;
    p.GNSS_COM2_bps = 1;
    p.GNSS_COM3_data_set = variant == 2 ? 0 : 2;
    p.GNSS_COM3_data_rate = variant == 2 ? 0 : 4;
    p.GNSS_COM3_bps = 3;
    // The vertical position's box disabled by its switch; in types 96 and 226 "GNSS enabled" too.
    p.h_bar_mode_change = 1;
    p.h_bar_mode = variant == 1 ? 9 : 2;
    p.GNSS_enabled = 3;
    p.AutoStart = 0x53;
    p.Use_CAN = 2;
    p.CAN_bps = 8;
    p.PPS_period = variant == 2 ? 26 : 6;
    p.MARK_switch = 3;
    p.PPS_switch = 4;
    p.Output_Data_Variant = 2;
    std::memcpy(p.Device_Name, devicestest::kNameWithTail, sizeof devicestest::kNameWithTail);
    return image;
}

// The test options with a port name with bytes after its end, codes, a mode and a format without
// an item or button and flags other than 1.
inline TPrmData unshowableTestImage(quint8 type, int variant)
{
    TPrmData image = settingsImage(type);
    const char port[20] = {'t', 't', 'y', 'A', 'C', 'M', '9', 0, 'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    std::memcpy(image.portName, port, sizeof port);
    image.baudCode = variant == 0 ? 10 : variant == 1 ? 200 : type == 60 ? 1 : 3;
    image.requestMode = quint8(2 + variant);
    image.OutputDataFormat = variant == 0 ? 6 : variant == 1 ? 0 : 36;
    image.recordEnabled = 7;
    image.autoStartOnLaunch = 9;
    image.debugLog = 3;
    image.recordDuration = 86399;
    image.averagingCount = 1000;
    return image;
}

struct DialogRow
{
    const char *name;
    Make make;
    std::function<TPrmData(quint8)> sample;
    // A new dialog for every edit; the algorithm dialogs, whose construction is only building the
    // form and reading the image, read each start again in one dialog.
    bool newForEachEdit = false;
};

inline const QList<DialogRow> &dialogRows()
{
    const auto pattern = [](quint8 type) {
        TPrmData image;
        fillPattern(image);
        image.ProgramType = type;
        return image;
    };
    static const QList<DialogRow> rows = {
        {"OptionsDevices", [](Bench &b) { return new OptionsDevices(b.host.kernel(), &b.host); },
         devicestest::representableImage, true},
        {"OptionsTest", [](Bench &b) { return new OptionsTest(&b.host); }, settingsImage, true},
        {"OptionsSensors", [](Bench &b) { return new OptionsSensors(b.set(), nullptr); }, sensorsStart},
        {"OptionsMagClb", [](Bench &b) { return new OptionsMagClb(b.set(), nullptr); }, pattern},
        {"OptionsCorrection", [](Bench &b) { return new OptionsCorrection(b.set(), nullptr); }, pattern},
        {"OptionsMagneticDisturbance", [](Bench &b) { return new OptionsMagneticDisturbance(b.set(), nullptr); },
         pattern},
        {"OptionsMultimodes", [](Bench &b) { return new OptionsMultimodes(b.set(), nullptr); }, pattern},
        {"OptionsRollingCompensation", [](Bench &b) { return new OptionsRollingCompensation(b.set(), nullptr); },
         pattern},
        {"OptionsShotShockDetection", [](Bench &b) { return new OptionsShotShockDetection(b.set(), nullptr); },
         pattern},
        {"OptionsVrSensor", [](Bench &b) { return new OptionsVrSensor(b.set(), nullptr); }, pattern},
    };
    return rows;
}


} // namespace bindingstest
