/*
 * Builds parameter images with fixed values and walks a dialog through its tab pages. The fill
 * functions each start from an emptied image or set, so they replace what was there; putBeyond
 * only overwrites some fields and therefore runs after one of them. Values go in by direct
 * assignment, or by field name through findImageField and setParamFieldValue. walkPages works on a
 * dialog that is already shown and calls back once for each combination of pages, with a name
 * built from the tab texts.
 */
#pragma once

// The parameter sets the option dialogs' screenshot programs open their dialogs on: plausible
// values of the sizes a device holds. The layout tests open the dialogs on the same sets, so that
// what they check is what the pictures show.

#include "kernel/link/numeric.h"
#include "kernel/link/pmatrix.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QSet>
#include <QTabWidget>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>

namespace screensamples {

// The program types, as the screenshots name them.
struct ProgramType
{
    // Goes into the image's ProgramType as it is.
    quint8 code;
    // Becomes part of a picture's file name, so it should hold only characters that a file name
    // may have.
    const char *name;
};
inline constexpr ProgramType kProgramTypes[] = {{117, "talvo-pro"}, {96, "riv-ivez"}, {222, "quillet-demo"},
                                                {60, "imu-demo"},   {215, "mru-demo"}, {226, "pellor-demo"}};

// Writes a fixed-width text field. The rest of the field is filled with zeros, but a text of
// `width` bytes or more is cut to the width and leaves no terminating zero, so such a field must
// be read by its width.
inline void setText(char *field, int width, const char *text)
{
    // Clearing first removes the tail of a longer earlier text.
    std::memset(field, 0, size_t(width));
    std::memcpy(field, text, qMin<size_t>(std::strlen(text), size_t(width)));
}

// Copies the floats one after another from the address of `field`, whatever its declared type. The
// length of the list sets the number of bytes written (three values take 12), so it must not
// exceed the floats that lie in a row there.
inline void setFloats(void *field, std::initializer_list<float> values)
{
    auto *p = static_cast<char *>(field);
    for (float v : values) {
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
}

// The devices options: an integrated device with a receiver.
inline void fillDevices(TPrmData &image, quint8 programType)
{
    // Zeroes the whole image, DeviceInfo and the program settings included, so that fields not
    // assigned below show as zero and nothing remains from the program type filled before.
    std::memset(&image, 0, sizeof image);
    image.ProgramType = programType;
    TVEMParamPayload &p = image.Params;
    p.DeviceType = 1;
    p.COM1_bps_TALVO = 7;
    p.Period = 100;
    p.ptnv = 60;
    setText(p.Device_Name, sizeof p.Device_Name, "I2304117");
    setText(p.IDN, sizeof p.IDN, "T2311052");
    setText(image.DeviceInfo.ID_fw, sizeof image.DeviceInfo.ID_fw, "TALVO 3.14.2 build 2291");
    setText(image.DeviceInfo.GNSS_hw, sizeof image.DeviceInfo.GNSS_hw, "OEM7");
    setText(image.DeviceInfo.GNSS_model, sizeof image.DeviceInfo.GNSS_model, "OEM719");
    setText(image.DeviceInfo.GNSS_sn, sizeof image.DeviceInfo.GNSS_sn, "BJYA19230041");
    setText(image.DeviceInfo.GNSS_fw, sizeof image.DeviceInfo.GNSS_fw, "OM7MR0810RN0000");
    image.DeviceInfo.GNSS_data_rate = 20;
    p.Latitude = 55.7512f;
    p.Longitude = 37.6184f;
    p.Altitude = 156.0f;
    const QDate date(2024, 5, 20);
    // The declination's date is kept as a decimal year: 20 May 2024 is day 141 of 366, so the
    // value lies near 2024.38. The date is passed again for the rounding.
    p.Mdec_date = roundDecimalYear(dateToDecimalYear(date), date);
    p.Mdec = 11.62f;
    // Only the first angle is set; the other elements stay zero from the memset.
    p.AlAngles[0] = 90.0f;
    p.ro_gps[0] = -25;
    p.ro_gps[1] = 140;
    p.ro_gps[2] = 85;
    p.AutoStart = 0x53;
    p.Use_CAN = 1;
    p.CAN_dev_ID = 0x1F;
    p.CAN_bps = 6;
    p.GNSS_enabled = 1;
    p.Fgps = 10;
    p.GNSS_COM2_data_set = 2;
    p.NMEA_logs_COM2 = 0x19;
    p.GNSS_COM2_data_rate = 1;
    p.GNSS_corr_type = 2;
    p.GNSS_COM3_bps = 5;
    p.baro_enabled = 1;
    p.STD_h_bar = 50;
    p.ODOM_COM4_bps = 7;
    p.MARK_switch = 1;
    p.MARK_timeguard = 20;
    p.PPS_period = 6;
    p.PPS_pulse_width = 1000;
}

// The sensors and magnetometer calibration options: sensor models of the sizes a device holds.
inline void fillSensors(PParam &set, quint8 programType)
{
    // Clears settings as well as sensor values, so a caller that adds settings must do so after
    // this function.
    set.clear();
    TVEMParamPayload &p = set.image.Params;
    setFloats(&p.B_c, {0.012345f, -0.000321f, 0.0f, 0.0005f, 0.01f, 0.0f, 0.0f, 0.0f, 0.011f});
    setFloats(&p.Uw00, {-12.5f, 3.25f, 0.75f});
    setFloats(&p.Ua00, {101.5f, -55.25f, 17.0f});
    setFloats(&p.Um00, {0.0012345678f, -0.5f, 12.25f});
    setFloats(&p.Tm_c, {1.012f, 0.003f, -0.001f, 0.002f, 0.998f, 0.0f, 0.0f, 0.001f, 1.005f});
    setFloats(&p.Hm0, {-1250.5f, 310.25f, 42.0f});
    // One list fills six floats in a row starting at ga1, and the next line does the same from
    // apoly2; both depend on the layout of the payload.
    setFloats(&p.ga1, {0.1f, -0.2f, 0.3f, 0.01f, 0.02f, -0.03f});
    setFloats(&p.apoly2, {-99999.5f, 12.5f, 0.0f, 3.0f, 2.0f, 1.0f});
    p.T_Nominal_0 = -1234;
    setFloats(&p.SFG, {0.123457f});
    setFloats(&p.BiasG, {-273.15f});
    p.sensorsSet = 0x35;
    p.ThermoCompType = 1;
    p.CalibrType = 3;
    p.ClbCount = 12;
    p.ClbSuccess = 1;
    p.InitClbType = 3;
    p.ClbMagDispThreshold = 250000;
    p.ClbInclinationThreshold = 4537;
    p.ClbSuccessThreshold = 1500;
    p.T_H = 255;
    p.PR_treshold_LC = 30;
    p.Az_Zone_min = 45;
    p.P_Zone_min = 20;
    p.Zone_ctr_lim = 10;
    // Nine values for each 3 by 3 matrix. The large ones sit on the diagonal and the small ones
    // off it, some of them negative or zero, so the boxes get numbers of very different lengths.
    const float n[9] = {80.123456f, 0.25f, -0.125f, 0.5f, 79.75f, 0.375f, -0.25f, 0.125f, 81.0f};
    const float q[9] = {4000.5f, 1.5f, -2.5f, 0.75f, 3999.25f, 0.0f, 12.5f, 0.0f, 4001.0f};
    const float m[9] = {0.0123456789f, 0.0000123457f, 0.0f, 0.0f, 0.0119876543f, 0.0f, 0.0f, 0.0f, 0.0125f};
    set.setGyroScaleMatrix(PMatrix(3, 3, n));
    set.setAccScaleMatrix(PMatrix(3, 3, q));
    set.setMagScaleMatrix(PMatrix(3, 3, m));
    set.image.ProgramType = programType;
}

// The test options and the parameter presets: the sensors sample with the program's settings.
inline void fillSettings(PParam &set, quint8 programType)
{
    // Must stay first: it clears the set, and would take the port, the baud code and the recording
    // settings with it.
    fillSensors(set, programType);
    // One of the names that ports() returns, so the saved port is found in the list when that
    // lister is used.
    setText(set.image.portName, sizeof set.image.portName, "ttyUSB0");
    set.image.baudCode = 8;
    set.image.recordDuration = 3725;
    set.image.averagingCount = 10;
    set.image.recordEnabled = 1;
    // Reads as a chain: type 60 gives 27, types 222 and 215 give 25, and any other type, such as
    // 117, gives 13.
    set.image.OutputDataFormat = programType == 60 ? 27 : programType == 222 || programType == 215 ? 25 : 13;
}

// The ports the test options list.
inline QStringList ports()
{
    // Fixed names in place of the machine's own ports, so that the pictures do not depend on where
    // they are made.
    return {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
}

// The correction options and the five small algorithm dialogs.
inline TPrmData fillAlgorithms(quint8 programType)
{
    // Value-initialised to zero, so a field that is not in the table below reads as zero.
    TPrmData image{};
    image.ProgramType = programType;
    // Each row names a field, the element within it and the value to store. A field with several
    // elements takes one row for each: ro_tp gets 150, -320 and 1250 in elements 0, 1 and 2.
    const struct { const char *field; int element; double value; } values[] = {
        {"cor_G", 0, 2}, {"cor_A", 0, 3}, {"A_abs", 0, 1}, {"kG", 0, 0.05}, {"kGi", 0, 0.0025},
        {"Ta_cut_1", 0, 1.5}, {"Ta_cut_2", 0, 3}, {"A_cut", 0, 0.3}, {"wcG_max", 0, 0.005}, {"wcG_max_gain", 0, 10},
        {"kA", 0, 0.02}, {"kAi", 0, 0.0004}, {"Tm_cut_1", 0, 2}, {"Tm_cut_2", 0, 4}, {"M_cut", 0, 3000},
        {"wcA_max", 0, 0.002}, {"wcA_max_gain", 0, 5}, {"Mag_abs_cut", 0, 5000}, {"dI_cut", 0, 150},
        {"Td_cut_HP", 0, 10}, {"Td_cut_LP", 0, 0.5}, {"DUS_cut1", 0, 2.5}, {"DUS_cut2", 0, 20},
        {"STDw", 0, 0.05}, {"Sw", 0, 0.001}, {"STDa", 0, 0.02}, {"Sa", 0, 10}, {"STDk", 0, 2},
        {"Alpha_K_init", 0, 50}, {"Sw_alpha", 0, 5}, {"STD_fi_la", 0, 250}, {"STD_Vh", 0, 10}, {"STD_h", 0, 500},
        {"STD_Vv", 0, 20}, {"STD_fi_la_rtk", 0, 2}, {"STD_Vh_rtk", 0, 20}, {"STD_h_rtk", 0, 5},
        {"STD_Vv_rtk", 0, 30}, {"k_Sigma_coord", 0, 3}, {"k_Sigma_V", 0, 3}, {"k_Sigma_Ku", 0, 4},
        {"k_Sigma_Ku2A", 0, 4}, {"k_Sigma_coord_rtk", 0, 40000}, {"k_Sigma_V_rtk", 0, 30000},
        {"k_Sigma_Ku_rtk", 0, 6}, {"k_Sigma_Ku2A_rtk", 0, 6}, {"kR_coord", 0, 4}, {"kR_V", 0, 4}, {"kR_Ku", 0, 2},
        {"STD_fi_la_init", 0, 100}, {"STD_Vh_init", 0, 50}, {"Sw_init", 0, 10}, {"Sa_init", 0, 20},
        {"MultiType", 0, 1}, {"Fadc", 0, 4}, {"BIff", 0, 150}, {"TdLP", 0, 0.25}, {"DUS_LP_cut", 0, 3},
        {"hk_ext", 0, 20}, {"Dovrel1_data", 0, 1}, {"t_INS_max_new", 0, 600}, {"t_INS_max", 0, 255},
        {"Use_mags", 0, 1}, {"KF_H_meas", 0, 2}, {"Vh_cut", 0, 30}, {"ZUPT", 0, 1}, {"Vh_zupt", 0, 10},
        {"Vv_zupt", 0, 5}, {"Tv_zupt", 0, 50}, {"Stop_on_failure", 0, 1}, {"ms_pos_corr", 0, 1},
        {"catapult_start", 0, 1}, {"A_catapult_cut", 0, 25},
        {"Estimator", 0, 1}, {"A_cut_dr_est", 0, 0.2}, {"M_cut_dr_est", 0, 2000}, {"gainA", 0, 0.5},
        {"gainG", 0, 0.5}, {"T_begin_est", 0, 30}, {"T_est", 0, 300}, {"T_Wdr", 0, 100}, {"dt_GE", 0, 1500},
        {"dK_id_GE", 0, 5},
        {"fh_HP", 0, 3}, {"fh_LP", 0, 100}, {"ro_tp", 0, 150}, {"ro_tp", 1, -320}, {"ro_tp", 2, 1250},
        {"Power_fft_min", 0, 8}, {"Power_fft_HSS", 0, 10}, {"F_fft", 0, 5}, {"Hs_wave", 0, 1}, {"HSS_res", 0, 1},
        {"T_f", 0, 1.5}, {"ksi", 0, 0.7}, {"Multi_Modes", 0, 1}, {"t_delay_fa", 0, 100}, {"t_delay_as", 0, 3000},
        {"t_delay_af", 0, 50}, {"T_limit_minsw", 0, -45}, {"T_limit_maxsw", 0, 60}, {"G_limitsw", 0, 170},
        {"koef_otkl", 0, 1.2}, {"T_limit_sleepsw", 0, 80}, {"G_limit_sleepsw", 0, 175}, {"delta_UaksY", 0, 300},
        {"time_average", 0, 100}, {"D_aks", 0, 0.5},
        {"ro", 0, -150}, {"ro", 1, 2540}, {"ro", 2, 75}, {"T1aa", 0, 200}, {"DUS_p", 0, 1.5}, {"toff", 0, 3},
        {"Shot_detect", 0, 1}, {"W_type", 0, 2}, {"Acc_lim", 0, 1.5}, {"Acc_lim", 1, 2}, {"Acc_lim", 2, 8.25},
        {"DUS_lim", 0, 30}, {"DUS_lim", 1, 100}, {"shot_lock_time", 0, 250}, {"dDUS_lim", 0, 20000},
        {"dMag_lim", 0, 1500}, {"dMag2_lim", 0, 3000}, {"count_shock_max", 0, 10},
    };
    // A name that findImageField does not know is passed over without a message, so after renaming
    // a field its row here must be renamed too, or the field stays zero.
    for (const auto &v : values) {
        if (const PParamField *f = findImageField(QLatin1StringView(v.field)))
            setParamFieldValue(&image, *f, v.element, v.value);
    }
    return image;
}

// Values a device's memory holds that lie beyond the option dialogs' boxes (as a device's
// parameter file gave them), and erased memory (NaN) in a few floats: the boxes show them as
// they are, marked, or as not set.
inline void putBeyond(TPrmData &image)
{
    // One quiet NaN serves every row that stands for erased memory; the setter receives it as a
    // double like any other value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the listed elements change. After fillDevices, for instance, ro_gps goes from -25, 140,
    // 85 to -15000, 140, 85, so ordinary and out-of-range values stand side by side in one group.
    const struct { const char *field; int element; double value; } values[] = {
        {"ptnv", 0, 33059}, {"Period", 0, 4366}, {"Latitude", 0, nan}, {"Altitude", 0, -35.5}, {"ro_gps", 0, -15000},
        {"ClbSuccess", 0, 46}, {"N_c", 1, nan}, {"N_c", 2, nan}, {"Uw00", 0, nan}, {"B_c", 4, 250000},
        {"ClbMagDispThreshold", 0, 1936557598}, {"PR_treshold_LC", 0, 133}, {"Az_Zone_min", 0, 136},
        {"P_Zone_min", 0, 139}, {"Zone_ctr_lim", 0, 142}, {"ClbSuccessThreshold", 0, 60000},
        {"T_limit_maxsw", 0, 65535}, {"Multi_Modes", 0, 227}, {"t_delay_fa", 0, 26253}, {"t_delay_as", 0, 54946},
        {"t_delay_af", 0, 35411}, {"G_limitsw", 0, 245}, {"D_aks", 0, -3.614}, {"koef_otkl", 0, nan},
        {"T_Wdr", 0, 64104}, {"fh_LP", 0, 29949}, {"ro_tp", 0, 13080}, {"ro_tp", 1, 16051}, {"ro_tp", 2, 19022},
        {"MultiType", 0, 209}, {"Fadc", 0, 212}, {"T_est", 0, -3.5}, {"Td_cut_LP", 0, -0.676}, {"kG", 0, nan},
        {"STDw", 0, -2000}, {"t_INS_max_new", 0, 0}, {"t_INS_max", 0, 0}, {"Tm_cut_1", 0, -500.25},
        {"DUS_lim", 1, 150}, {"shot_lock_time", 0, 65535}, {"toff", 0, 200}, {"BIff", 0, 255},
    };
    // Rows with an unknown field name are skipped here as well, leaving the value of the earlier
    // fill in place.
    for (const auto &v : values) {
        if (const PParamField *f = findImageField(QLatin1StringView(v.field)))
            setParamFieldValue(&image, *f, v.element, v.value);
    }
    // These three are assigned directly instead of by name. After fillSettings they replace the
    // duration of 3725 and the averaging count of 10.
    image.Params.Mdec_date = 1700.5f;
    image.recordDuration = 86400;
    image.averagingCount = 0;
}

// A tab text as a part of a file name: lower case, anything but letters and digits one '-'.
inline QString slug(QString text)
{
    // Lower case comes first, then the replacement, then the collapsing: "GNSS / COM2" becomes
    // "gnss / com2", "gnss---com2" and at last "gnss-com2". A dash at either end is kept, and an
    // empty text stays empty.
    text = text.toLower();
    for (QChar &c : text)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('-');
    // One replace pass is not enough for longer runs: it turns "---" into "--", so the loop goes
    // on until no pair is left.
    while (text.contains(QLatin1String("--")))
        text.replace(QLatin1String("--"), QLatin1String("-"));
    return text;
}

// Shows every combination of the dialog's visible tab pages in turn, outer tabs first, and calls
// `visit` on each with `name` followed by the slugs of the pages' tab texts.
inline void walkPages(QDialog *dialog, const QString &name, const std::function<void(const QString &)> &visit,
                      QSet<QTabWidget *> done = {})
{
    // Lets the page switch made by the caller take effect, so that the visibility tested below is
    // that of the current page.
    QApplication::processEvents();
    for (QTabWidget *tabs : dialog->findChildren<QTabWidget *>()) {
        // Tab widgets on a page that is not in front are not visible and are left for the moment
        // their page is. On a dialog that is not shown none is visible, and `visit` is called just
        // once with the bare name.
        if (done.contains(tabs) || !tabs->isVisible())
            continue;
        // `done` is passed by value, so what a deeper call adds is not seen here. With two tab
        // widgets side by side, of 2 and 3 pages, the second is walked again for each page of the
        // first, giving 6 visits; a shared set would skip it the second time.
        done.insert(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // The recursion finds the next tab widget not yet walked, be it on this page or beside
            // it, and lengthens the name by one slug.
            walkPages(dialog, name + QLatin1Char('-') + slug(tabs->tabText(i)), visit, done);
        }
        // Back to the first page, so that the dialog is left the same way after each walk of this
        // widget.
        tabs->setCurrentIndex(0);
        // One tab widget is handled per call; the others have already been walked by the
        // recursion.
        return;
    }
    // Reached only when no visible tab widget is left to walk: the pages now in front form one
    // complete combination.
    visit(name);
}

} // namespace screensamples
