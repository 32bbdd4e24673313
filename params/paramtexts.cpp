// Texts of a parameter set: device information, firmware and parameter block, the register map
// and the test report, and the files they are saved to.

#include "params/paramfields.h"
#include "params/pparam.h"

#include "kernel/link/numeric.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Text of a character field: up to the first zero byte, never past its width.
QString fieldText(const char *p, int width)
{
    // The search is limited to `width` bytes because a field filled to its last byte has no
    // terminating zero; its whole width is then the text. Latin-1 maps each byte to one character,
    // so bytes above 127 cannot make the conversion fail.
    const void *zero = std::memchr(p, 0, size_t(width));
    return QString::fromLatin1(p, zero ? int(static_cast<const char *>(zero) - p) : width);
}

// Fills %1..%N of a template in one pass, so that a value that itself holds "%2" stays as it is.
QString fillTemplate(const QString &tmpl, const QStringList &values)
{
    QString out;
    out.reserve(tmpl.size() + 64);
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl.at(i);
        if (c == QLatin1Char('%') && i + 1 < tmpl.size() && tmpl.at(i + 1).isDigit()) {
            int n = tmpl.at(i + 1).digitValue();
            qsizetype used = 1;
            if (i + 2 < tmpl.size() && tmpl.at(i + 2).isDigit()) {
                const int two = n * 10 + tmpl.at(i + 2).digitValue();
                // Two digits are read as one number only if that many values were given. With 12
                // values "%12" is the twelfth; with 9 values it is the first value followed by the
                // character 2.
                if (two >= 1 && two <= values.size()) {
                    n = two;
                    used = 2;
                }
            }
            // A number without a value, such as "%7" with three values, is not replaced: the
            // percent sign is copied below and the digit in the next round, so the gap stays
            // visible in the text.
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                i += used;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString hex2(quint64 v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')); }

// Justifying pads but does not cut. A number whose text is longer than 15 characters is printed
// whole and pushes the later columns of its row out from under the headings that placedNames sets.
QString r15(double v) { return fixedText(v, 6).rightJustified(15, QLatin1Char(' ')); }
QString r10(double v) { return fixedText(v, 6).rightJustified(10, QLatin1Char(' ')); }

// As wide as a table caption with its trailing blank, so the values of uncaptioned rows start in
// the same column.
const QString kBlankCaption(41, QLatin1Char(' '));

// Builds the whole file in memory and hands it over in one call, whose result goes straight to the
// caller. Every line, the last too, gets CR LF here. The local 8-bit encoding makes the bytes of
// non-ASCII characters depend on the system's settings.
bool saveLines(const QString &fileName, const QStringList &lines, FileWriteFailure *failure)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toLocal8Bit();
        bytes += "\r\n";
    }
    return writeFileWhole(fileName, bytes, failure);
}

// ---- texts of coded values in the test report

// Codes come whole from their fields (some are 16 bits wide): a code is never cut to a byte.
template <size_t N>
QString nameOf(const char *const (&names)[N], qint64 code)
{
    // N is deduced from the array, so a name added to a list widens the accepted range by itself.
    // The signed comparison sends negative codes to UNKNOWN too, and 256 is not mistaken for code
    // 0.
    return code >= 0 && code < qint64(N) ? QString::fromLatin1(names[code]) : QStringLiteral("UNKNOWN");
}

QString algorithmTypeText(qint64 code)
{
    // The position in the list is the code: 0 is DEFAULT, 6 is VR, 7 is UNKNOWN. A new name
    // belongs at the end, since one inserted earlier would rename the codes after it.
    static const char *const names[] = {"DEFAULT", "INS", "Quillet", "Dovrel", "VG", "IMU", "VR"};
    return nameOf(names, code);
}

QString correctionTypeText(qint64 code)
{
    static const char *const names[] = {"proportional", "constant", "mixed", "PI", "OFK", "CE"};
    return nameOf(names, code);
}

bool isByte(qint64 code) { return code >= 0 && code <= 255; }

// Unlisted codes fall to one of the two texts instead of UNKNOWN: for the estimator only 1 is On,
// so 2 reads Off, while for the declination source only 0 is fixed, so 2 reads auto.
QString estimatorText(qint64 code) { return code == 1 ? QStringLiteral("On") : QStringLiteral("Off"); }
QString mdecSourceText(qint64 code) { return code == 0 ? QStringLiteral("fixed") : QStringLiteral("auto"); }
QString gnssEnabledText(qint64 code) { return code == 0 ? QStringLiteral("disabled") : QStringLiteral("enabled"); }
// The blanks belong to the value: the receiver line's template has "%1%2Fgps" without spaces, so
// this text alone parts its neighbours, giving "enabled Fgps" or "enabled ext_info Fgps".
QString outputVariantText(qint64 code) { return code == 1 ? QStringLiteral(" ext_info ") : QStringLiteral(" "); }
// The sense is the reverse of gnssEnabledText: here 0 means enabled.
QString alphaKEstText(qint64 code) { return code == 0 ? QStringLiteral("enabled") : QStringLiteral("disabled"); }
QString deviceTypeOf(qint64 code)
{
    return isByte(code) ? PParam::deviceTypeText(quint8(code)) : QStringLiteral("UNKNOWN");
}
QString baroRoleText(qint64 code) { return isByte(code) ? PParam::baroEnabledText(quint8(code)) : QString(); }
QString outputAxesOf(qint64 code) { return PParam::outputAxesText(code == 1 ? 1 : 0); }

// ---- value formats of the test report's parameter lines

enum class Kind : quint8 { Dec, Hex2, Fixed, NonZero, Code };

// One placeholder of a parameter line: which image field to read, which element of it, and how to
// print it. `kind` decides which other members count: `decimals` and `factor` serve Fixed only,
// `text` serves Code only. The helper functions below fill the unused members with neutral values.
struct Value
{
    const char *field;
    quint8 index;
    Kind kind;
    quint8 decimals;
    double factor;
    // valueText calls this without a null test, so a Code value must have a function here.
    QString (*text)(qint64);
};

Value dec(const char *f, quint8 i = 0) { return {f, i, Kind::Dec, 0, 1.0, nullptr}; }
Value hx(const char *f) { return {f, 0, Kind::Hex2, 0, 1.0, nullptr}; }
Value fx(const char *f, quint8 decimals, quint8 i = 0) { return {f, i, Kind::Fixed, decimals, 1.0, nullptr}; }
// For quantities stored as scaled whole numbers. The decimals match the factor so that no stored
// digit is lost: a dt_GE of 250 with factor 0.01 is 2.5 and gets 2 decimals, RefCovLim_H with 1e-8
// gets 8.
Value sc(const char *f, double factor, quint8 decimals, quint8 i = 0) { return {f, i, Kind::Fixed, decimals, factor, nullptr}; }
Value nz(const char *f) { return {f, 0, Kind::NonZero, 0, 1.0, nullptr}; }
Value code(const char *f, QString (*text)(qint64)) { return {f, 0, Kind::Code, 0, 1.0, text}; }

// One line of the report, whose values fill the template's placeholders in order. A null template
// marks a row that getTestReport builds itself: with a null caption too it stands for the pressure
// model's two coefficient lines, with a caption for the auto-mode time. An empty, non-null
// template prints the caption alone, as for the Kalman filter heading.
struct Row
{
    const char *caption; // nullptr: 41 blanks
    const char *tmpl;
    std::vector<Value> values;
};

// Parameter lines 7 to 73 of the full report, except the three built apart (declination,
// pressure sensor, inertial auto mode).
const std::vector<Row> &parameterRows()
{
    // Built once on the first call and shared afterwards, so the returned reference stays valid.
    // Row order is line order in the report. An array field needs one entry for each element
    // printed: AlAngles takes indexes 0, 1 and 2 for %1, %2 and %3. The printed label and the
    // field may differ: "A_est_cut" shows A_cut_dr_est.
    static const std::vector<Row> rows = {
        {"Device type and Sensors set_____________ ", "%1 %2", {code("DeviceType", deviceTypeOf), hx("sensorsSet")}},
        {"Algorithm type__________________________ ", "%1", {code("Algorithm_type", algorithmTypeText)}},
        {"ADC rate,Hz_____________________________ ", "%1   %2   %3", {dec("Period_Brix"), dec("Period"), dec("cnt_Brix")}},
        {"Initial alignment time, s_______________ ", "%1", {dec("ptnv")}},
        {"Orientation filtering and extrapolation_ ", "%1 hk_ext = %2", {sc("BIff", 0.01, 2), sc("hk_ext", 0.001, 3)}},
        {"VGyro filter gain, rad/s/(m/s2) kG______ ", "%1", {fx("kG", 4)}},
        {"Azimuth filter gain, rad/s kA___________ ", "%1", {fx("kA", 4)}},
        {"VGyro correction rate, rad/s wcG_max____ ", "%1 wcG_max_gain = %2", {fx("wcG_max", 4), dec("wcG_max_gain")}},
        {"Azimuth correction rate, rad/s wcA_max__ ", "%1 wcA_max_gain = %2", {fx("wcA_max", 4), dec("wcA_max_gain")}},
        {"VGyro correction type __________________ ", "%1", {code("cor_G", correctionTypeText)}},
        {"Azimuth correction type ________________ ", "%1", {code("cor_A", correctionTypeText)}},
        {"Estimator ______________________________ ", "%1", {code("Estimator", estimatorText)}},
        {"Magnetic declination ___________________ ",
         "Mdec= %1 (%2) Latitude= %3   Longitude= %4   Altitude= %5   Date= %6",
         {fx("Mdec", 2), code("Mdec_AUTO", mdecSourceText), fx("Latitude", 4), fx("Longitude", 4), fx("Altitude", 2),
          fx("Mdec_date", 4)}},
        {"VGyro correction cut variant____________ ", "%1", {dec("A_abs")}},
        {"Filter time constant (s)________________ ", "Ta_cut_1 = %1   Ta_cut_2 = %2", {fx("Ta_cut_1", 4), fx("Ta_cut_2", 4)}},
        {"Filter time constant (s)________________ ", "Tm_cut_1 = %1   Tm_cut_2 = %2", {fx("Tm_cut_1", 4), fx("Tm_cut_2", 4)}},
        {"Correction cutting threshold ___________ ", "A_cut = %1   M_cut = %2   Mag_abs_cut = %3   dI_cut = %4",
         {fx("A_cut", 4), fx("M_cut", 2), fx("Mag_abs_cut", 4), sc("dI_cut", 0.001, 3)}},
        {nullptr, "DUS_cut1 = %1   DUS_cut2 = %2   Td_cut_HP = %3   Td_cut_LP = %4",
         {fx("DUS_cut1", 2), fx("DUS_cut2", 2), fx("Td_cut_HP", 2), fx("Td_cut_LP", 2)}},
        {nullptr, "DUS_LP_cut = %1 TdLP = %2", {fx("DUS_LP_cut", 2), fx("TdLP", 2)}},
        {"I-filter coefficients (1/s2)____________ ", "kGi = %1   kAi = %2", {fx("kGi", 4), fx("kAi", 4)}},
        {"CE correction___________________________ ", "A_est_cut = %1   M_est_cut = %2",
         {fx("A_cut_dr_est", 4), fx("M_cut_dr_est", 4)}},
        {nullptr, "k_G_est = %1   k_A_est = %2   T_est1 = %3   T_est2 = %4",
         {fx("gainG", 4), fx("gainA", 4), fx("T_begin_est", 0), fx("T_est", 0)}},
        {"Gyro drift estimation___________________ ", "T_Wdr = %1   dt_GE = %2   dK_id_GE = %3",
         {dec("T_Wdr"), sc("dt_GE", 0.01, 2), fx("dK_id_GE", 2)}},
        {"Multirate type and frequency increasing_ ", "MultiType = %1   Fadc = %2", {dec("MultiType"), dec("Fadc")}},
        {"Multimode Options_______________________ ", "T_f= %1   ksi= %2   Multi_Modes = %3",
         {fx("T_f", 4), fx("ksi", 4), dec("Multi_Modes")}},
        {nullptr, "t_delay_fa= %1   t_delay_as= %2   t_delay_af= %3",
         {dec("t_delay_fa"), dec("t_delay_as"), dec("t_delay_af")}},
        {nullptr, "T_limit_min= %1   T_limit_max= %2   G_limit= %3",
         {dec("T_limit_minsw"), dec("T_limit_maxsw"), dec("G_limitsw")}},
        {nullptr, "koef_otkl= %1   T_limit_sleep= %2   G_limit_sleep= %3",
         {fx("koef_otkl", 4), dec("T_limit_sleepsw"), dec("G_limit_sleepsw")}},
        {nullptr, "delta_UaksY = %1   time_average = %2   D_aks= %3",
         {dec("delta_UaksY"), dec("time_average"), fx("D_aks", 4)}},
        {"Shot/Shock detection____________________ ", "Shot_detect= %1   shot_lock_time= %2   count_shock_max= %3",
         {dec("Shot_detect"), dec("shot_lock_time"), dec("count_shock_max")}},
        {nullptr, "Acc_lim= %1   %2   %3   DUS_lim= %4   %5",
         {fx("Acc_lim", 4, 0), fx("Acc_lim", 4, 1), fx("Acc_lim", 4, 2), fx("DUS_lim", 4, 0), fx("DUS_lim", 4, 1)}},
        {nullptr, "dDUS_lim = %1   dMag_lim = %2   dMag2_lim = %3", {dec("dDUS_lim"), dec("dMag_lim"), dec("dMag2_lim")}},
        {"Weapon type_____________________________ ", "W_type= %1", {dec("W_type")}},
        {"Rolling compensation____________________ ", "ro = %1   %2   %3   T1aa = %4   DUS_p = %5   toff = %6",
         {sc("ro", 0.01, 2, 0), sc("ro", 0.01, 2, 1), sc("ro", 0.01, 2, 2), sc("T1aa", 0.01, 2), fx("DUS_p", 2),
          dec("toff")}},
        {"OptoVEM options_________________________ ", "DataDelay = %1   GyroLim = %2   RMSOpticLim = %3",
         {dec("optic_time_delay_H"), dec("DUS_threshold_H"), sc("RMS_optic_threshold_H", 0.01, 2)}},
        {nullptr, "RefCovLim = %1   CountLim = %2   VarianceOptic = %3",
         {sc("RefCovLim_H", 1e-8, 8), dec("count_optic_threshold_H"), sc("Do_H", 1e-8, 8)}},
        {nullptr, "RefFrame_Manual = %1   MinInliers = %2   StrongMatchFraction = %3   MaxTrackingFailures = %4",
         {dec("Manual_reference"), dec("Min_inliers"), sc("Strong_match_fraction", 0.01, 2), dec("Max_tracking_failures")}},
        {nullptr, "OH_corrH = %1   OH_corrP = %2   OH_corrP0 = %3",
         {sc("OH_corrH", 0.0001, 4), sc("OH_corrP", 0.0001, 4), sc("OH_corrP0", 0.0001, 4)}},
        {"OptoVEM mag autocalibration_____________ ", "STmc_ii = %1   STmc_ij = %2   SHt0 = %3   SErr = %4",
         {sc("STmc_ii", 0.01, 2), sc("STmc_ij", 0.01, 2), dec("SHt0"), dec("SErr")}},
        {nullptr, "QTmc_ii = %1   QTmc_ij = %2   QHt0 = %3",
         {sc("QTmc_ii", 0.001, 3), sc("QTmc_ij", 0.001, 3), dec("QHt0")}},
        {"Camera extrinsic clb parameters (deg)___ ", "Teta_x = %1   Teta_y = %2   Teta_z = %3",
         {sc("Extrinsics", 0.01, 2, 0), sc("Extrinsics", 0.01, 2, 1), sc("Extrinsics", 0.01, 2, 2)}},
        {"CVEM options____________________________ ", "DataDelay = %1   MeasurementRate = %2",
         {dec("CVEM_time_delay"), dec("CVEM_rate")}},
        {"GNSS receiver___________________________ ", "%1%2Fgps = %3 ro_GPS = %4 %5 %6",
         {code("GNSS_enabled", gnssEnabledText), code("Output_Data_Variant", outputVariantText), dec("Fgps"),
          sc("ro_gps", 0.01, 2, 0), sc("ro_gps", 0.01, 2, 1), sc("ro_gps", 0.01, 2, 2)}},
        {"Pressure Sensor_________________________ ", "%1 h_bar_mode = %2 ",
         {code("baro_enabled", baroRoleText), dec("h_bar_mode")}},
        // lines 51, 52: the pressure-sensor model's coefficient texts
        {nullptr, nullptr, {}},
        {"External Sensor_________________________ ", "ODOM_enabled = %1", {dec("ODOM_enabled")}},
        // line 54: inertial auto mode
        {"Max time of SINS auto mode (s)__________ ", nullptr, {}},
        {"Kalman Filter parameters________________ ", "", {}},
        {"   Gyro noise (deg/s)___________________ ", "STDw = %1 Sw = %2", {fx("STDw", 4), fx("Sw", 4)}},
        {"   Accelerometer noise (m/s2)___________ ", "STDa = %1 Sa = %2", {fx("STDa", 4), sc("Sa", 0.0001, 4)}},
        {"   Magn. Compass noise STD (deg)________ ", "STDk = %1", {fx("STDk", 4)}},
        {"   GNSS and baro noise STD (m, m/s)_____ ",
         "STD_fi_la = %1 STD_h = %2 STD_Vh = %3 STD_Vv = %4 STD_h_bar = %5",
         {sc("STD_fi_la", 0.01, 2), sc("STD_h", 0.01, 2), sc("STD_Vh", 0.01, 2), sc("STD_Vv", 0.01, 2),
          sc("STD_h_bar", 0.01, 2)}},
        {"   GNSS RTK noise STD (m)_______________ ",
         "STD_fi_la_rtk = %1 STD_h_rtk = %2 STD_Vh_rtk = %3 STD_Vv_rtk = %4",
         {sc("STD_fi_la_rtk", 0.01, 2), sc("STD_h_rtk", 0.01, 2), sc("STD_Vh_rtk", 0.001, 3),
          sc("STD_Vv_rtk", 0.001, 3)}},
        {"   Odomether noise STD (m/s)____________ ", "STD_Vh_ODOM = %1", {sc("STD_Vh_ODOM", 0.01, 2)}},
        {"   Coeff. increasing noises variation___ ", "kR_coord = %1 kR_V = %2 kR_Ku = %3",
         {dec("kR_coord"), dec("kR_V"), dec("kR_Ku")}},
        {"   Residuals thresholds_________________ ",
         "k_Sigma_coord = %1 k_Sigma_V = %2 k_Sigma_Ku = %3 k_Sigma_Ku2A = %4 k_Sigma_V_ODOM = %5",
         {dec("k_Sigma_coord"), dec("k_Sigma_V"), dec("k_Sigma_Ku"), dec("k_Sigma_Ku2A"), dec("k_Sigma_V_ODOM")}},
        {"   Residuals thresholds for RTK_________ ",
         "k_Sigma_coord_rtk = %1 k_Sigma_V_rtk = %2 k_Sigma_Ku_rtk = %3 k_Sigma_Ku2A_rtk = %4",
         {dec("k_Sigma_coord_rtk"), dec("k_Sigma_V_rtk"), dec("k_Sigma_Ku_rtk"), dec("k_Sigma_Ku2A_rtk")}},
        {"   Elements of initial cov. matrix P____ ",
         "STD_fi_la_init = %1 STD_Vh_init = %2 Sw_init = %3 Sa_init = %4 Alpha_K_init = %5",
         {sc("STD_fi_la_init", 0.001, 3), sc("STD_Vh_init", 0.001, 3), sc("Sw_init", 0.001, 3),
          sc("Sa_init", 0.0001, 4), sc("Alpha_K_init", 0.1, 1)}},
        {"   Variant of KF meas., threshold_______ ",
         "KF_H_meas = %1 Vh_cut = %2 Use_mags = %3 catapult_start = %4 A_catapult_cut = %5",
         {dec("KF_H_meas"), sc("Vh_cut", 0.1, 1), nz("Use_mags"), nz("catapult_start"), sc("A_catapult_cut", 0.1, 1)}},
        {"   Heading misalignment estimation______ ", "%1 Sw_alpha = %2",
         {code("Alpha_K_est", alphaKEstText), sc("Sw_alpha", 0.01, 2)}},
        {"   ZUPT options_________________________ ", "ZUPT = %1 Vh_zupt = %2 Vv_zupt = %3 Tv_zupt = %4",
         {dec("ZUPT"), sc("Vh_zupt", 0.01, 2), sc("Vv_zupt", 0.01, 2), sc("Tv_zupt", 0.01, 2)}},
        {"Heave calculation_______________________ ",
         "fh_HP = %1 fh_LP = %2 ro_tp = %3 %4 %5 Power_fft_min = %6 Power_fft_HSS = %7 F_fft = %8",
         {sc("fh_HP", 0.01, 2), sc("fh_LP", 0.01, 2), sc("ro_tp", 0.01, 2, 0), sc("ro_tp", 0.01, 2, 1),
          sc("ro_tp", 0.01, 2, 2), dec("Power_fft_min"), dec("Power_fft_HSS"), sc("F_fft", 0.01, 2)}},
        {"Alignment angles, deg___________________ ", "%1   %2   %3",
         {fx("AlAngles", 2, 0), fx("AlAngles", 2, 1), fx("AlAngles", 2, 2)}},
        {"Sensors output axes_____________________ ", "%1", {code("Sensors_output_axes", outputAxesOf)}},
        {"Target offsets, deg_____________________ ", "%1   %2", {fx("TargetOffsets", 4, 0), fx("TargetOffsets", 4, 1)}},
        {"Nominal temperature (code)______________ ", "%1   %2   %3   %4   %5   %6   %7   %8   %9",
         {dec("T_Nominal_0"), dec("T_Nominal_1_8", 0), dec("T_Nominal_1_8", 1), dec("T_Nominal_1_8", 2),
          dec("T_Nominal_1_8", 3), dec("T_Nominal_1_8", 4), dec("T_Nominal_1_8", 5), dec("T_Nominal_1_8", 6),
          dec("T_Nominal_1_8", 7)}},
    };
    return rows;
}

// Element of an image field by name; the names in the tables above are all fields.
double imageValue(const TPrmData &image, const char *name, int index = 0)
{
    // The assertion stops a debug build at an unknown name. Release builds drop it and the value
    // prints as 0, which looks like a real reading, so a renamed image field must be renamed in
    // these tables too.
    const PParamField *f = findImageField(QLatin1StringView(name));
    Q_ASSERT(f);
    return f ? paramFieldValue(&image, *f, index) : 0.0;
}

QString valueText(const TPrmData &image, const Value &v)
{
    const double x = imageValue(image, v.field, v.index);
    switch (v.kind) {
    case Kind::Dec: return QString::number(qint64(x));
    case Kind::Hex2: return hex2(quint64(x));
    case Kind::Fixed: return fixedText(x * v.factor, v.decimals);
    case Kind::NonZero: return x != 0.0 ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Code: return v.text(qint64(x));
    }
    return QString();
}

// A label-free row of three matrix or vector elements of an image field.
QString tripleRow(const TPrmData &image, const char *field, int first, QString (*form)(double))
{
    // Reads elements first to first + 2, so row r of a 3 by 3 matrix starts at 3 * r. With three
    // blanks between numbers a row is 3 * 15 + 6 = 51 characters wide in r15 form and 36 in r10
    // form, as long as no number outgrows its column.
    return form(imageValue(image, field, first)) + QStringLiteral("   ") + form(imageValue(image, field, first + 1)) +
           QStringLiteral("   ") + form(imageValue(image, field, first + 2));
}

QString placedNames(int width, std::initializer_list<std::pair<int, const char *>> names)
{
    // Columns count from 1, hence the minus one below. As many blanks are replaced as the name has
    // characters, so the line keeps its width and later names keep their columns; this holds while
    // each name ends within `width`.
    QString line(width, QLatin1Char(' '));
    for (const auto &[column, name] : names)
        line.replace(column - 1, qsizetype(std::strlen(name)), QLatin1StringView(name));
    return line;
}

} // namespace

// ----------------------------------------------------------------------- device information

QString PParam::deviceTypeText(quint8 code)
{
    static const char *const names[] = {"VEM", "AHRS", "VG", "MC", "Parvix", "Lenset", "Kovra"};
    return code < std::size(names) ? QString::fromLatin1(names[code]) : QStringLiteral("UNKNOWN");
}

void PParam::parseDeviceInfo(const TDevInfoPayload &r, PDeviceInfo &info)
{
    // Works on the payload passed in, which need not be the stored one. Each character field goes
    // through fieldText with its own sizeof, which keeps the reading inside the field even without
    // a terminating zero.
    info.serialNumber = fieldText(r.ID_sn, sizeof r.ID_sn);
    info.firmwareVersion = fieldText(r.ID_fw, sizeof r.ID_fw);
    info.pressureSensor = pressureSensorText(r.Press_Sens);
    info.imuType = deviceTypeText(r.IMU_type);
    info.imuSerialNumber = fieldText(r.IMU_sn, sizeof r.IMU_sn);
    info.imuFirmwareVersion = fieldText(r.IMU_fw, sizeof r.IMU_fw);
    info.gnssModel = fieldText(r.GNSS_model, sizeof r.GNSS_model);
    info.gnssSerialNumber = fieldText(r.GNSS_sn, sizeof r.GNSS_sn);
    info.gnssHardware = fieldText(r.GNSS_hw, sizeof r.GNSS_hw);
    info.gnssFirmwareVersion = fieldText(r.GNSS_fw, sizeof r.GNSS_fw);
    info.gnssWeek = QString::number(quint16(r.GNSS_week));
    // The unit is part of this text, so a template using it must not add another; getTestReport
    // prints the bare number and has Hz in its template.
    info.gnssDataRate = QStringLiteral("%1Hz").arg(int(r.GNSS_data_rate));
    info.externalSensor = externalSensorText(r.External_Sens);
}

PDeviceInfo::PDeviceInfo(const PParam &set)
{
    PParam::parseDeviceInfo(set.image.DeviceInfo, *this);
}

void PParam::setFirmVer(QByteArrayView payload)
{
    // Clearing comes first so that a shorter version text leaves no tail of a longer earlier one.
    // A payload longer than the field is cut to it, and one that fills it leaves no terminating
    // zero, which fieldText allows for.
    std::memset(image.FirmVer, 0, sizeof image.FirmVer);
    std::memcpy(image.FirmVer, payload.data(), size_t(qMin<qsizetype>(payload.size(), sizeof image.FirmVer)));
}

bool PParam::setParamBlock(QByteArrayView payload)
{
    // The last byte read is at offset 58, so 59 bytes are the minimum; extra bytes are ignored.
    // The test stands before the first write, so a refused payload leaves the image untouched.
    if (payload.size() < 59)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(payload.data());
    // Low byte first, put together byte by byte, so neither the payload's alignment nor the
    // machine's byte order matters: 0x10 0x27 gives 10000.
    auto u16 = [b](int at) { return quint16(b[at] | (b[at + 1] << 8)); };
    // The same bits read as signed: 0x38 0xff is 65336 as u16 and -200 here.
    auto i16 = [&](int at) { return qint16(u16(at)); };
    // Each byte is widened to quint32 before the shift, because a top byte of 128 or more shifted
    // as an int would run into the sign bit.
    auto i32 = [b](int at) { return qint32(quint32(b[at]) | quint32(b[at + 1]) << 8 | quint32(b[at + 2]) << 16 |
                                           quint32(b[at + 3]) << 24); };
    TVEMParamPayload &p = image.Params;
    p.Period = u16(0);
    p.ptnv = u16(2);
    p.Mdec = float(i32(4) * 0.01);
    // Scaled in double and only then narrowed: 450000000 becomes 45 degrees. A float keeps about
    // seven significant digits, so the finest steps of latitude and longitude are lost in the
    // image.
    p.Latitude = float(i32(8) * 1e-7);
    p.Longitude = float(i32(12) * 1e-7);
    p.Altitude = float(i32(16) * 0.01);
    // A date the device could not have meant keeps the stored one.
    const QDate date(2000 + b[20], b[21], b[22]);
    // Month 13 or 30 February fails here. Only the date is skipped then: the other fields are
    // still stored and the method still returns true.
    if (date.isValid())
        p.Mdec_date = dateToDecimalYear(date);
    // Four signed vectors start at offsets 23, 29, 35 and 44, two bytes an element; bytes 41 to 43
    // hold the single-byte values stored below. Only the angles are converted, -200 to -2 degrees;
    // the other three vectors stay whole hundredths and are scaled where they are printed.
    for (int i = 0; i < 3; ++i) {
        p.AlAngles[i] = float(i16(23 + 2 * i) * 0.01);
        p.ro[i] = i16(29 + 2 * i);
        p.ro_gps[i] = i16(35 + 2 * i);
        p.ro_tp[i] = i16(44 + 2 * i);
    }
    p.h_bar_mode = b[41];
    p.fh_HP = b[42];
    p.fh_LP = b[43];
    // Copies the field's full width. The check for 59 bytes covers this only while the field is no
    // wider than 9 bytes, so a wider name needs a larger minimum size. A name that fills the field
    // has no terminating zero and must be read with fieldText.
    std::memcpy(p.Device_Name, b + 50, sizeof p.Device_Name);
    p.baro_enabled = b[58];
    return true;
}

QStringList PParam::getDeviceInfoText() const
{
    // Parses the stored payload anew at each call, so the text follows the image. The receiver
    // entry holds a line break of its own: six list entries make seven visible lines.
    PDeviceInfo info;
    parseDeviceInfo(image.DeviceInfo, info);
    return {
        fillTemplate(QStringLiteral("Integrated device s/n: %1 firmware version: %2"),
                     {info.serialNumber, info.firmwareVersion}),
        fillTemplate(QStringLiteral("*IMU: %1 s/n %2 firmware version: %3"),
                     {info.imuType, info.imuSerialNumber, info.imuFirmwareVersion}),
        fillTemplate(QStringLiteral("*GNSS receiver: %1 model: %2 s/n: %3 firmware version: %4\n maximum data rate: %5"),
                     {info.gnssHardware, info.gnssModel, info.gnssSerialNumber, info.gnssFirmwareVersion,
                      info.gnssDataRate}),
        QStringLiteral("*GPS reference week number: ") + info.gnssWeek,
        QStringLiteral("*Pressure sensor: ") + info.pressureSensor,
        QStringLiteral("*External sensor: ") + info.externalSensor,
    };
}

QStringList PParam::getFirmwareText() const
{
    return {fieldText(image.FirmVer, sizeof image.FirmVer)};
}

QStringList PParam::getParamBlockText() const
{
    const TVEMParamPayload &p = image.Params;
    const QDate date = decimalYearToDate(p.Mdec_date);
    // Rounds to single precision before formatting, so a product computed in double, such as 15 *
    // 0.01, is printed from the same kind of value as Mdec, which setParamBlock narrows to float.
    auto single = [](double v) { return double(float(v)); };
    const QString name = fieldText(p.Device_Name, sizeof p.Device_Name);
    return {
        QStringLiteral("Measurement rate (Hz)        = ") + QString::number(p.Period),
        QStringLiteral("Initial alignment time (s)   = ") + QString::number(p.ptnv),
        QStringLiteral("Magnetic declination (deg)   = ") + fixedText(p.Mdec, 2),
        QStringLiteral("Latitude (deg)               = ") + fixedText(p.Latitude, 4),
        QStringLiteral("Longitude (deg)              = ") + fixedText(p.Longitude, 4),
        QStringLiteral("Altitude (m)                 = ") + fixedText(p.Altitude, 2),
        QStringLiteral("Date (Year from 2000)        = ") + QString::number(date.year() - 2000),
        QStringLiteral("Date (Month)                 = ") + QString::number(date.month()),
        QStringLiteral("Date (Day)                   = ") + QString::number(date.day()),
        QStringLiteral("Alignment angle A1 (deg)     = ") + fixedText(p.AlAngles[0], 2),
        QStringLiteral("Alignment angle A2 (deg)     = ") + fixedText(p.AlAngles[1], 2),
        QStringLiteral("Alignment angle A3 (deg)     = ") + fixedText(p.AlAngles[2], 2),
        QStringLiteral("AHRS mount, right (m)        = ") + fixedText(single(p.ro[0] * 0.01), 2),
        QStringLiteral("AHRS mount, forward (m)      = ") + fixedText(single(p.ro[1] * 0.01), 2),
        QStringLiteral("AHRS mount, up (m)           = ") + fixedText(single(p.ro[2] * 0.01), 2),
        QStringLiteral("Antenna pos., right (m)      = ") + fixedText(single(p.ro_gps[0] * 0.01), 2),
        QStringLiteral("Antenna pos., forward (m)    = ") + fixedText(single(p.ro_gps[1] * 0.01), 2),
        QStringLiteral("Antenna pos., up (m)         = ") + fixedText(single(p.ro_gps[2] * 0.01), 2),
        QStringLiteral("Barometric altitude          = ") + QString::number(p.h_bar_mode),
        QStringLiteral("Cutoff freq. for Heave HP filter = ") + fixedText(single(p.fh_HP * 0.01), 2),
        QStringLiteral("Cutoff freq. for Heave LP filter = ") + fixedText(single(p.fh_LP * 0.1), 1),
        QStringLiteral("Target position, right (m)   = ") + fixedText(single(p.ro_tp[0] * 0.01), 2),
        QStringLiteral("Target position, forward (m) = ") + fixedText(single(p.ro_tp[1] * 0.01), 2),
        QStringLiteral("Target position, up (m)      = ") + fixedText(single(p.ro_tp[2] * 0.01), 2),
        QStringLiteral("Device name                  = ") + name,
        QStringLiteral("Baro enabled                 = ") + QString::number(p.baro_enabled),
    };
}

// ------------------------------------------------------------------------------ register map

QStringList PParam::getRegisterMap() const
{
    // As wide as the padded label, so that values continued on a further line stand under those of
    // the first.
    static const QString continuation(39, QLatin1Char(' '));
    QStringList lines;
    lines.reserve(364);
    for (const PParamField &f : kParamFields) {
        QString name = QLatin1StringView(f.name);
        if (f.altName)
            name += QStringLiteral(" / ") + QLatin1StringView(f.altName);
        // Offsets are zero-filled to four digits: bytes 12 to 15 give "{0012..0015} ", 13
        // characters, which leaves 26 of the 39 for the name. A name that long or longer is not
        // cut, and its value follows without a blank.
        const QString label = QStringLiteral("{%1..%2} %3")
                                  .arg(f.offset, 4, 10, QLatin1Char('0'))
                                  .arg(f.lastByte(), 4, 10, QLatin1Char('0'))
                                  .arg(name)
                                  .leftJustified(39, QLatin1Char(' '));

        QStringList elements;
        switch (f.format) {
        case PFieldFormat::Reserved: elements << QStringLiteral("-"); break;
        case PFieldFormat::Text: elements << paramFieldText(&image, f); break;
        default:
            for (int i = 0; i < f.count; ++i) {
                const double v = paramFieldValue(&image, f, i);
                // The order of the tests matters: Hex and Column15 override the field's own type,
                // so a float field marked Column15 gets six decimals, not f.decimals. Hex digits
                // get no leading zeros.
                if (f.format == PFieldFormat::Hex)
                    elements << QString::number(quint64(v), 16);
                else if (f.format == PFieldFormat::Column15)
                    elements << fixedText(v, 6).leftJustified(15, QLatin1Char(' '));
                else if (f.isFloat())
                    elements << fixedText(v, f.decimals);
                else
                    elements << QString::number(qint64(v));
            }
        }
        // A perLine of 0 puts all elements on one line. With 9 elements and perLine 3 the loop
        // runs for 0, 3 and 6, the label standing on the first line only. A field without elements
        // makes the step 0, but the loop is then not entered and no line is written.
        const int perLine = f.perLine ? f.perLine : int(elements.size());
        for (int first = 0; first < elements.size(); first += perLine) {
            const QString value = elements.mid(first, perLine).join(QLatin1Char(' '));
            lines << (first == 0 ? label : continuation) + value;
        }
    }
    return lines;
}

bool PParam::saveRegisterMap(const QString &fileName, FileWriteFailure *failure) const
{
    return saveLines(fileName, getRegisterMap(), failure);
}

// ------------------------------------------------------------------------------- test report

QStringList PParam::getTestReport() const
{
    // The program type sets the length of the report. Type 60 ends after four lines; other types
    // except 117 end after seven, the last being the declination; type 117 goes on through the
    // parameter table, calibration matrices and thermal tables. Lines are appended in printing
    // order, so the order of the statements is the layout.
    const TVEMParamPayload &p = image.Params;
    const TDevInfoPayload &d = image.DeviceInfo;
    const QString date = oleDateToDateTime(image.CreationDate).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));

    QStringList lines;
    if (image.ProgramType == 60) {
        lines << fillTemplate(QStringLiteral("P%1   Test report Date\\Time %2"),
                              {QString::number(image.OutputDataFormat), date});
    } else {
        lines << fillTemplate(QStringLiteral("P%1   Test report Date\\Time %2, GPS reference week number %3"),
                              {QString::number(image.OutputDataFormat), date, QString::number(d.GNSS_week)});
    }
    // The serial number is IDN of the parameters, whereas getDeviceInfoText takes ID_sn of the
    // device information; the firmware version is ID_fw in both.
    lines << fillTemplate(QStringLiteral("Integrated device s/n: %1 firmware version: %2"),
                          {fieldText(p.IDN, sizeof p.IDN), fieldText(d.ID_fw, sizeof d.ID_fw)});

    const QString imuLine = fillTemplate(QStringLiteral("*IMU: %1 s/n %2 firmware version: %3"),
                                         {deviceTypeText(d.IMU_type), fieldText(d.IMU_sn, sizeof d.IMU_sn),
                                          fieldText(d.IMU_fw, sizeof d.IMU_fw)});
    const QString gnssLine =
        fillTemplate(QStringLiteral("*GNSS receiver: %1 model: %2 s/n: %3 firmware version: %4 maximum data rate: %5Hz"),
                     {fieldText(d.GNSS_hw, sizeof d.GNSS_hw), fieldText(d.GNSS_model, sizeof d.GNSS_model),
                      fieldText(d.GNSS_sn, sizeof d.GNSS_sn), fieldText(d.GNSS_fw, sizeof d.GNSS_fw),
                      QString::number(d.GNSS_data_rate)});
    const QString pressureLine = QStringLiteral("*Pressure sensor: ") + pressureSensorText(d.Press_Sens);
    const QString rateLine = QStringLiteral("Measurement rate, Hz ___________________ ") + QString::number(p.Period);

    if (image.ProgramType == 60) {
        lines << pressureLine << rateLine;
        return lines;
    }
    if (image.ProgramType != 117) {
        // The row is found by the first 20 characters of its caption and used without a comparison
        // with end(), so the table must keep a caption that begins this way. The null test comes
        // first because strncmp must not get the null caption of a continuation row.
        const Row &declination = *std::find_if(parameterRows().begin(), parameterRows().end(), [](const Row &r) {
            return r.caption && std::strncmp(r.caption, "Magnetic declination", 20) == 0;
        });
        QStringList values;
        for (const Value &v : declination.values)
            values << valueText(image, v);
        lines << imuLine << gnssLine << pressureLine << rateLine
              << QLatin1StringView(declination.caption) + fillTemplate(QLatin1StringView(declination.tmpl), values);
        return lines;
    }

    // The rate line is left out of the full report; there the ADC rate row shows Period as its
    // second number.
    lines << imuLine << gnssLine << pressureLine
          << QStringLiteral("*External sensor: ") + externalSensorText(d.External_Sens);

    for (const Row &row : parameterRows()) {
        const QString caption = row.caption ? QString::fromLatin1(row.caption) : kBlankCaption;
        // This test has to precede the one for a null template alone: the marker row has neither
        // caption nor template and would otherwise be printed as a t_INS_max line.
        if (!row.caption && !row.tmpl) {
            // The pressure-sensor model's coefficients, as the model for this set prints them.
            std::unique_ptr<PPressureAltimeter> model(
                const_cast<PParam *>(this)->createPressureAltimeter());
            // One table row becomes two lines. The model is made for them alone and deleted by
            // unique_ptr when the block ends.
            lines << kBlankCaption + model->coefficientsLine1() << kBlankCaption + model->coefficientsLine2();
            continue;
        }
        if (!row.tmpl) {
            // t_INS_max_new wins unless it is 0: with t_INS_max at 300, a new value of 0 prints
            // 300 and one of 600 prints 600.
            const quint16 t = p.t_INS_max_new ? p.t_INS_max_new : p.t_INS_max;
            lines << caption + QStringLiteral("t_INS_max = ") + QString::number(t);
            continue;
        }
        QStringList values;
        for (const Value &v : row.values)
            values << valueText(image, v);
        lines << caption + fillTemplate(QLatin1StringView(row.tmpl), values);
    }

    const QString empty;
    // Prints a nine-element field as three lines: elements 0 to 2, 3 to 5 and 6 to 8. This helper
    // and the next append to `lines` directly, so their calls must follow the headings they belong
    // to.
    auto matrixRows = [&](const char *field, QString (*form)(double)) {
        for (int r = 0; r < 3; ++r)
            lines << tripleRow(image, field, 3 * r, form);
    };
    // A title line and two rows of three, elements 0 to 5. The title is only printed while `field`
    // is the name looked up, so the two may differ: "gl1" in a title goes with the field ga1.
    auto tableRows = [&](const char *title, const char *field) {
        lines << QLatin1StringView(title);
        for (int r = 0; r < 2; ++r)
            lines << tripleRow(image, field, 3 * r, r10);
    };
    lines << empty << QStringLiteral("GYROS PARAMETERS") << empty << QStringLiteral("Scale factors, N_c (code/deg/s)");
    matrixRows("N_c", r15);
    lines << QStringLiteral("G-drift coefficients, B_c (code/g)");
    matrixRows("B_c", r15);
    lines << QStringLiteral("Biases (code)") << QStringLiteral("Uw00 = ") + tripleRow(image, "Uw00", 0, r15);
    lines << empty << QStringLiteral("ACCELEROMETERS PARAMETERS") << empty << QStringLiteral("Scale factors, Q_c (code/g)");
    matrixRows("Q_c", r15);
    lines << QStringLiteral("Biases (code)") << QStringLiteral("Ua00 = ") + tripleRow(image, "Ua00", 0, r15);
    lines << empty << empty << QStringLiteral("MAGNETOMETERS PARAMETERS") << empty << QStringLiteral("Scale factors, H_c");
    // The values under the H_c heading are read from the image field M_c.
    matrixRows("M_c", r15);
    lines << QStringLiteral("Biases (code)") << QStringLiteral("Um00 = ") + tripleRow(image, "Um00", 0, r15);
    lines << QStringLiteral("Soft-iron correction matrices (InitClbType = %1)").arg(int(p.InitClbType));
    // A matrix row takes 51 characters and three blanks follow, so the five blocks start at
    // columns 1, 55, 109, 163 and 217, and each name stands above its block. The width 231 is
    // where the last name ends: 225 + 7 - 1.
    lines << placedNames(231, {{12, "Tm_c"}, {58, "Tm_c_OptoVEM"}, {115, "Tm_c_2D2T"}, {172, "Tm_c_Z"}, {225, "Tm_c_AC"}});
    // The order has to match the names in the heading line, as nothing else ties a block to its
    // title; the same goes for hardIron and its own heading.
    static const char *const softIron[] = {"Tm_c", "Tm_c_OptoVEM", "Tm_c_2D2T", "Tm_c_Z", "Tm_c_AC"};
    static const char *const hardIron[] = {"Hm0", "Hm0_OptoVEM", "Hm0_2D2T", "Hm0_Z", "Hm0_AC"};
    // The matrices stand side by side: line r collects row r of all five, 5 * 51 + 4 * 3 = 267
    // characters.
    for (int r = 0; r < 3; ++r) {
        QStringList row;
        for (const char *m : softIron)
            row << tripleRow(image, m, 3 * r, r15);
        lines << row.join(QStringLiteral("   "));
    }
    lines << QStringLiteral("Hard-iron correction vectors");
    // The vector columns are 15 characters wide with three blanks between, so they end at 15, 33,
    // 51, 69 and 87. Each name is placed to end there too: Hm0 starts at 13, Hm0_OptoVEM with its
    // 11 characters at 23.
    lines << placedNames(87, {{13, "Hm0"}, {23, "Hm0_OptoVEM"}, {44, "Hm0_2D2T"}, {65, "Hm0_Z"}, {82, "Hm0_AC"}});
    for (int r = 0; r < 3; ++r) {
        QStringList row;
        for (const char *v : hardIron)
            row << r15(imageValue(image, v, r));
        lines << row.join(QStringLiteral("   "));
    }
    lines << QStringLiteral("Calibration type, points, success_______ ") + hex2(p.CalibrType) + QStringLiteral("  ") +
                 QString::number(p.ClbCount) + QStringLiteral("  ") + QString::number(p.ClbSuccess);
    lines << empty << empty << QStringLiteral("PIECEWISE-LINEAR THERMO COMPENSATION") << QStringLiteral("Gyros:");
    tableRows("Biases correction, gl1", "ga1");
    tableRows("Scale factor correction, gl2", "ga2");
    lines << empty << QStringLiteral("Accelerometers:");
    tableRows("Biases correction, al1", "aa1");
    tableRows("Scale factor correction, al2", "aa2");
    lines << empty << QStringLiteral("Magnetometers:");
    tableRows("Biases correction, ml1", "ma1");
    tableRows("Scale factor correction, ml2", "ma2");
    lines << empty << empty << QStringLiteral("POLYNOMIAL THERMO COMPENSATION") << QStringLiteral("Gyros:");
    tableRows("Biases correction, gp1", "gpoly1");
    tableRows("Scale factor correction, gp2", "gpoly2");
    lines << empty << QStringLiteral("Accelerometers:");
    tableRows("Biases correction, ap1", "apoly1");
    tableRows("Scale factor correction, ap2", "apoly2");
    lines << empty << QStringLiteral("Magnetometers:");
    tableRows("Biases correction, mp1", "mpoly1");
    tableRows("Scale factor correction, mp2", "mpoly2");
    lines << empty << empty << QStringLiteral("Type of thermo compensation") << QString::number(p.ThermoCompType);
    lines << empty << empty << QStringLiteral("THERMO SENSOR PARAMETERS") << QStringLiteral("  (Gyros       Accels       Mags)");
    // Three numbers of 10 characters in the order of the bracketed heading: gyros, accelerometers,
    // magnetometers. The biases below keep that order.
    lines << QStringLiteral("Scale factors, K_t (deg C/code)")
          << r10(p.SFG) + QStringLiteral("   ") + r10(p.SFA) + QStringLiteral("   ") + r10(p.SFM);
    lines << QStringLiteral("Biases, U0_t (deg C)")
          << r10(p.BiasG) + QStringLiteral("   ") + r10(p.BiasA) + QStringLiteral("   ") + r10(p.BiasM);
    // Two blank lines close the full report; the shorter variants return earlier and end without
    // them.
    lines << empty << empty;
    return lines;
}

bool PParam::saveTestReport(const QString &fileName, FileWriteFailure *failure) const
{
    return saveLines(fileName, getTestReport(), failure);
}
