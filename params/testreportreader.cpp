// Reads a test report (".amd") in the reader's layout back into a parameter set: 157 lines by
// position, each examined line matched against its own pattern, the captures stored into named
// fields of the image.

#include "params/paramfields.h"
#include "params/pparam.h"

#include "kernel/link/numeric.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Says how convert() turns one captured text into a value. Text yields bytes that are copied as
// they are; the other kinds yield a double for setParamFieldValue().
enum class Conv : quint8 {
    Int,       // decimal integer (0 when it does not convert), must fit the field
    Float,     // single-precision number (0 when it does not convert)
    Rounded,   // single-precision number times factor, rounded halves up, must fit the field
    Truncated, // single-precision number truncated toward zero, must fit the field
    Text,      // at most `width` characters copied to the start of the field
    // The three word kinds go through wordValue(), which gives the code that the field stores.
    DeviceWord,
    CorrectionWord,
    EstimatorWord,
    Date       // "dd.MM.yyyy hh:mm:ss" as a day count
};

// One link from a group of a line's pattern to one element of an image field.
struct Capture
{
    int group;
    // Looked up by findImageField() only when the line is converted, so a misspelt name shows up
    // when a report reaches that line, not when the table is built.
    const char *field;
    // Element within an array field; matrices count row by row, so row 1, column 2 of a 3 x 3
    // matrix is 5.
    int index;
    Conv conv;
    // Used by Rounded only.
    double factor;
    // Used by Text only.
    int width;
};

struct LinePattern
{
    // Counted from 1. The table must stay in ascending line order: loadTestReport() walks it with
    // one iterator, and an entry placed too late would never come up and would hold back the
    // entries behind it.
    int line;
    QRegularExpression re;
    std::vector<Capture> captures;
};

Capture cInt(int g, const char *f, int i = 0) { return {g, f, i, Conv::Int, 1, 0}; }
Capture cF(int g, const char *f, int i = 0) { return {g, f, i, Conv::Float, 1, 0}; }
// Mind the argument order: the third argument is the factor here and the index comes fourth, while
// in cInt and cF the third one is the index.
Capture cR(int g, const char *f, double k, int i = 0) { return {g, f, i, Conv::Rounded, k, 0}; }
Capture cT(int g, const char *f) { return {g, f, 0, Conv::Truncated, 1, 0}; }
Capture cText(int g, const char *f, int width) { return {g, f, 0, Conv::Text, 1, width}; }
Capture cWord(int g, const char *f, Conv conv) { return {g, f, 0, conv, 1, 0}; }

// Numbers as a report holds them, each whole: an optional minus sign and digits, for a decimal
// number with an optional point and fraction (or a point and a fraction alone). A number may not
// touch a letter, a digit, a point, a comma or a sign on either side ("2e-2", "0,02" and a
// lone "-" or "." are no numbers), unless a word of the pattern follows it directly.
const QString kDecimal = QStringLiteral(R"(-?(?:\d+(?:\.\d*)?|\.\d+))");
const QString kInteger = QStringLiteral(R"(-?\d+)");
// This and kAfter are lookarounds: they test the neighbouring character without consuming it, so
// the blanks a pattern spells out next to a number are still there to be matched.
const QString kBefore = QStringLiteral(R"((?<![\w.,+-]))");
const QString kAfter = QStringLiteral(R"((?![\w.,+-]))");

// The table writes its number fields as "(-?\d*\.?\d*)" (decimal) and "(-?\d+)" (integer); this
// puts the whole-number forms in their place.
QString wholeNumbers(const QString &pattern)
{
    static const QString decimalField = QStringLiteral(R"((-?\d*\.?\d*))");
    static const QString integerField = QStringLiteral(R"((-?\d+))");
    QString out;
    qsizetype at = 0;
    while (at < pattern.size()) {
        const QString *field = nullptr;
        if (pattern.mid(at, decimalField.size()) == decimalField)
            field = &decimalField;
        else if (pattern.mid(at, integerField.size()) == integerField)
            field = &integerField;
        if (!field) {
            out += pattern.at(at++);
            continue;
        }
        at += field->size();
        // The inserted parts add no capturing group of their own beyond the one replaced, so the
        // group numbers in the captures stay valid.
        out += kBefore + QLatin1Char('(') + (field == &decimalField ? kDecimal : kInteger) + QLatin1Char(')');
        // A word of the pattern right after the number ends it by itself.
        const bool wordFollows = at < pattern.size() && (pattern.at(at).isLetterOrNumber() || pattern.at(at) == u'_');
        if (!wordFollows)
            out += kAfter;
    }
    return out;
}

// Must have the same spelling as decimalField in wholeNumbers(), or the matrix rows would keep
// this loose form, which also matches an empty text.
const QString kNumber = QStringLiteral(R"((-?\d*\.?\d*))");
// Stands in place of the label on continuation lines. The patterns built with it are not anchored,
// so 41 blanks are the least a line needs, not the exact count.
const QString kBlanks41(41, QLatin1Char(' '));

// n numbers separated by white space. Rows of a matrix part begin the line (with optional white
// space before the first number): see rowAt.
QString numbers(int n)
{
    // White space before the first number is optional, between numbers it is required. n must be
    // at least 1.
    QString p = QStringLiteral(R"(\s*)") + kNumber;
    for (int i = 1; i < n; ++i)
        p += QStringLiteral(R"(\s+)") + kNumber;
    return p;
}

// Anchored at the start only: for n = 3 the line "1 0 0 4" matches and its fourth number is
// ignored, while "1 0" or a row behind a label fails.
QString rowAt(int n)
{
    return QLatin1Char('^') + numbers(n);
}

// The patterns of every examined line, in line order.
const std::vector<LinePattern> &linePatterns()
{
    // Built once, at the first call, and shared by later loads; compiling this many expressions
    // for each report would be wasted work.
    static const std::vector<LinePattern> table = [] {
        std::vector<LinePattern> t;
        // The one way into the table, so every pattern passes through wholeNumbers(). With Unicode
        // properties on, \w also takes letters outside ASCII, both in names and in the border
        // checks of numbers.
        auto add = [&t](int line, const QString &pattern, std::vector<Capture> captures) {
            t.push_back({line,
                         QRegularExpression(wholeNumbers(pattern), QRegularExpression::UseUnicodePropertiesOption),
                         std::move(captures)});
        };
        auto B = [](const char *rest) { return kBlanks41 + QLatin1StringView(rest); };
        auto S = [](const char *p) { return QString::fromLatin1(p); };

        // The word after "Test report" may be missing; its capture is then empty and IDN keeps the
        // zeros left by clear(). The blanks around it must still be there. The \S on both sides of
        // the device name stand for its brackets, and 19 characters are the exact length of the
        // date format.
        add(1, S(R"(O(\d+)   Test report (\w+)? \S(\w+)\S   Firmware Version (.{22})   Date\STime (.{19}))"),
            {cInt(1, "OutputDataFormat"), cText(2, "IDN", 8), cText(3, "Device_Name", 8), cText(4, "FirmVer", 22),
             {5, "CreationDate", 0, Conv::Date, 1, 0}});
        add(2, S(R"(Device type and Sensors set_____________ (\w+)(\s*)(-?\d+))"),
            {cWord(1, "DeviceType", Conv::DeviceWord), cInt(3, "sensorsSet")});
        // The blanks are groups too, so the numbers are groups 1, 3 and 5. Although \s* may match
        // nothing, the border checks force a blank between the numbers: "100200" cannot be read as
        // 100 and 200.
        add(3, S(R"(ADC rate,Hz_____________________________ (-?\d+)(\s*)(-?\d+)(\s*)(-?\d+))"),
            {cInt(1, "Period_Brix"), cInt(3, "Period"), cInt(5, "cnt_Brix")});
        add(4, S(R"(Initial alignment time, s_______________ (-?\d+))"), {cInt(1, "ptnv")});
        add(5, S(R"(Orientation data filter passband, Hz____ (-?\d*\.?\d*))"), {cR(1, "BIff", 100)});
        // The field holds hundredths: 12.5 in the report is stored as 1250. The factors of the
        // other cR entries work the same way.
        add(6, S(R"(VGyro filter gain, rad/s/\Sm/s2\S kG______ (-?\d*\.?\d*))"), {cF(1, "kG")});
        add(7, S(R"(Azimuth filter gain, rad/s kA___________ (-?\d*\.?\d*))"), {cF(1, "kA")});
        add(8, S(R"(VGyro correction rate, rad/s wcG_max____ (-?\d*\.?\d*))"), {cF(1, "wcG_max")});
        add(9, S(R"(Azimuth correction rate, rad/s wcA_max__ (-?\d*\.?\d*))"), {cF(1, "wcA_max")});
        add(10, S(R"(VGyro correction type __________________ (\w+))"), {cWord(1, "cor_G", Conv::CorrectionWord)});
        add(11, S(R"(Azimuth correction type ________________ (\w+))"), {cWord(1, "cor_A", Conv::CorrectionWord)});
        add(12, S(R"(Estimator ______________________________ (\w+))"), {cWord(1, "Estimator", Conv::EstimatorWord)});
        add(13,
            S(R"(Magnetic declination ___________________ Mdec= (-?\d*\.?\d*)   Latitude= (-?\d*\.?\d*)   )"
              R"(Longitude= (-?\d*\.?\d*)   Altitude= (-?\d*\.?\d*)   Date= (-?\d*\.?\d*))"),
            {cF(1, "Mdec"), cF(2, "Latitude"), cF(3, "Longitude"), cF(4, "Altitude"), cF(5, "Mdec_date")});
        add(14, S(R"(VGyro correction cut variant____________ (-?\d+))"), {cInt(1, "A_abs")});
        add(15, S(R"(Filter time constant \Ss\S________________ Ta_cut_1 = (-?\d*\.?\d*)   Ta_cut_2 = (-?\d*\.?\d*))"),
            {cF(1, "Ta_cut_1"), cF(2, "Ta_cut_2")});
        add(16, S(R"(Filter time constant \Ss\S________________ Tm_cut_1 = (-?\d*\.?\d*)   Tm_cut_2 = (-?\d*\.?\d*))"),
            {cF(1, "Tm_cut_1"), cF(2, "Tm_cut_2")});
        add(17,
            S(R"(Correction cutting threshold ___________ A_cut = (-?\d*\.?\d*)   M_cut = (-?\d*\.?\d*)   )"
              R"(Mag_abs_cut = (-?\d*\.?\d*)dI_cut = (-?\d*\.?\d*))"),
            {cF(1, "A_cut"), cF(2, "M_cut"), cF(3, "Mag_abs_cut"), cR(4, "dI_cut", 1000)});
        add(18,
            B(R"(DUS_cut1 = (-?\d*\.?\d*)   DUS_cut2 = (-?\d*\.?\d*)   Td_cut_HP = (-?\d*\.?\d*)   )"
              R"(Td_cut_LP = (-?\d*\.?\d*))"),
            {cF(1, "DUS_cut1"), cF(2, "DUS_cut2"), cF(3, "Td_cut_HP"), cF(4, "Td_cut_LP")});
        add(19, S(R"(I-filter coefficients \S1/s2\S____________ kGi = (-?\d*\.?\d*)   kAi = (-?\d*\.?\d*))"),
            {cF(1, "kGi"), cF(2, "kAi")});
        add(20, S(R"(Gyro noise STD \Sdeg/s\S__________________ STDw = (-?\d*\.?\d*))"), {cF(1, "STDw")});
        add(21, S(R"(Drift excitation noise STD \Sdeg/s2\S_____ Sw = (-?\d*\.?\d*))"), {cF(1, "Sw")});
        add(22, S(R"(Accel noise STD \Sm/s2\S__________________ STDa = (-?\d*\.?\d*))"), {cF(1, "STDa")});
        add(23, S(R"(Magn noise STD \SGauss\S__________________ STDk = (-?\d*\.?\d*))"), {cF(1, "STDk")});
        add(24,
            S(R"(KF parameters___________________________ e0 = (-?\d*\.?\d*)   SigmaGainAcc = (-?\d+)   )"
              R"(SigmaGainMag = (-?\d+))"),
            {cF(1, "e0"), cInt(2, "koef_Sigma_Acc"), cInt(3, "koef_Sigma_Mag")});
        add(25, S(R"(CE correction___________________________ A_est_cut = (-?\d*\.?\d*)   M_est_cut = (-?\d*\.?\d*))"),
            {cF(1, "A_cut_dr_est"), cF(2, "M_cut_dr_est")});
        // T_est1 and T_est2 must be written without a fraction, yet they are stored as Float and
        // so get no range check.
        add(26, B(R"(k_G_est = (-?\d*\.?\d*)   k_A_est = (-?\d*\.?\d*)   T_est1 = (-?\d+)   T_est2 = (-?\d+))"),
            {cF(1, "gainG"), cF(2, "gainA"), cF(3, "T_begin_est"), cF(4, "T_est")});
        add(27,
            S(R"(Gyro drift estimation___________________ T_Wdr = (-?\d+)   dt_GE = (-?\d*\.?\d*)   )"
              R"(dK_id_GE = (-?\d*\.?\d*))"),
            {cInt(1, "T_Wdr"), cR(2, "dt_GE", 100), cF(3, "dK_id_GE")});
        add(28, S(R"(Multirate type and frequency increasing_ MultiType = (-?\d+)   Fadc = (-?\d+))"),
            {cInt(1, "MultiType"), cInt(2, "Fadc")});
        add(29,
            S(R"(Multimode Options_______________________ T_f= (-?\d*\.?\d*)   ksi= (-?\d*\.?\d*)   )"
              R"(Multi_Modes = (-?\d+))"),
            {cF(1, "T_f"), cF(2, "ksi"), cInt(3, "Multi_Modes")});
        add(30, B(R"(t_delay_fa= (-?\d+)   t_delay_as= (-?\d+)   t_delay_af= (-?\d+))"),
            {cInt(1, "t_delay_fa"), cInt(2, "t_delay_as"), cInt(3, "t_delay_af")});
        add(31, B(R"(T_limit_min= (-?\d+)   T_limit_max= (-?\d+)   G_limit= (-?\d+))"),
            {cInt(1, "T_limit_minsw"), cInt(2, "T_limit_maxsw"), cInt(3, "G_limitsw")});
        add(32, B(R"(koef_otkl= (-?\d*\.?\d*)   T_limit_sleep= (-?\d+)   G_limit_sleep= (-?\d+))"),
            {cF(1, "koef_otkl"), cInt(2, "T_limit_sleepsw"), cInt(3, "G_limit_sleepsw")});
        add(33, B(R"(delta_UaksY = (-?\d+)   time_average = (-?\d+)   D_aks= (-?\d*\.?\d*))"),
            {cInt(1, "delta_UaksY"), cT(2, "time_average"), cF(3, "D_aks")});
        add(34, S(R"(Shot/Shock detection____________________ Shot_detect=  (-?\d+)   shot_lock_time= (-?\d+))"),
            {cInt(1, "Shot_detect"), cInt(2, "shot_lock_time")});
        add(35,
            B(R"(Acc_lim= (-?\d*\.?\d*)   (-?\d*\.?\d*)   (-?\d*\.?\d*)   DUS_lim= (-?\d*\.?\d*)   )"
              R"((-?\d*\.?\d*))"),
            {cF(1, "Acc_lim", 0), cF(2, "Acc_lim", 1), cF(3, "Acc_lim", 2), cF(4, "DUS_lim", 0), cF(5, "DUS_lim", 1)});
        add(36, B(R"(dDUS_lim = (-?\d+)   dMag_lim = (-?\d+)   dMag2_lim = (-?\d+))"),
            {cInt(1, "dDUS_lim"), cInt(2, "dMag_lim"), cInt(3, "dMag2_lim")});
        add(37, S(R"(Weapon type_____________________________ W_type= (-?\d+))"), {cInt(1, "W_type")});
        add(38,
            S(R"(Rolling compensation____________________ ro = (-?\d*\.?\d*)   (-?\d*\.?\d*)   (-?\d*\.?\d*)   )"
              R"(T1aa = (-?\d*\.?\d*)   DUS_p = (-?\d*\.?\d*)   toff = (-?\d+))"),
            {cR(1, "ro", 100, 0), cR(2, "ro", 100, 1), cR(3, "ro", 100, 2), cR(4, "T1aa", 100), cF(5, "DUS_p"),
             cInt(6, "toff")});
        add(39,
            S(R"(OptoVEM options_________________________ DataDelay = (-?\d+)   GyroLim = (-?\d+)   )"
              R"(RMSOpticLim = (-?\d*\.?\d*))"),
            {cInt(1, "optic_time_delay_H"), cInt(2, "DUS_threshold_H"), cR(3, "RMS_optic_threshold_H", 100)});
        // With the factor of 100000000 a report value of 0.00000025 is stored as 25. It has to be
        // written out in full, because the number form takes no exponent.
        add(40, B(R"(RefCovLim = (-?\d*\.?\d*)   CountLim = (-?\d+)   VarianceOptic = (-?\d*\.?\d*))"),
            {cR(1, "RefCovLim_H", 100000000), cInt(2, "count_optic_threshold_H"), cR(3, "Do_H", 100000000)});
        add(41,
            B(R"(RefFrame_Manual = (-?\d+)   MinInliers = (-?\d+)   StrongMatchFraction = (-?\d*\.?\d*)   )"
              R"(MaxTrackingFailures = (-?\d+))"),
            {cInt(1, "Manual_reference"), cInt(2, "Min_inliers"), cR(3, "Strong_match_fraction", 100),
             cInt(4, "Max_tracking_failures")});
        add(42, B(R"(OH_corrH = (-?\d*\.?\d*)   OH_corrP = (-?\d*\.?\d*)   OH_corrP0 = (-?\d*\.?\d*))"),
            {cR(1, "OH_corrH", 10000), cR(2, "OH_corrP", 10000), cR(3, "OH_corrP0", 10000)});
        add(43,
            S(R"(OptoVEM mag autocalibration_____________ STmc_ii = (-?\d*\.?\d*)   STmc_ij = (-?\d*\.?\d*)   )"
              R"(SHt0 = (-?\d+)   SErr = (-?\d+))"),
            {cR(1, "STmc_ii", 100), cR(2, "STmc_ij", 100), cInt(3, "SHt0"), cInt(4, "SErr")});
        add(44, B(R"(QTmc_ii = (-?\d*\.?\d*)   QTmc_ij = (-?\d*\.?\d*)   QHt0 = (-?\d+))"),
            {cR(1, "QTmc_ii", 1000), cR(2, "QTmc_ij", 1000), cInt(3, "QHt0")});
        add(45, S(R"(CVEM options____________________________ DataDelay = (-?\d+)   MeasurementRate = (-?\d+))"),
            {cInt(1, "CVEM_time_delay"), cInt(2, "CVEM_rate")});
        add(46, S(R"(Alignment angles, deg___________________ (-?\d*\.?\d*)   (-?\d*\.?\d*)   (-?\d*\.?\d*))"),
            {cF(1, "AlAngles", 0), cF(2, "AlAngles", 1), cF(3, "AlAngles", 2)});
        add(47, S(R"(Target offsets, deg_____________________ (-?\d*\.?\d*)   (-?\d*\.?\d*))"),
            {cF(1, "TargetOffsets", 0), cF(2, "TargetOffsets", 1)});
        {
            QString p = S(R"(Nominal temperature \Scode\S______________ (-?\d+))");
            std::vector<Capture> c{cInt(1, "T_Nominal_0")};
            // The line holds nine numbers: group 1 goes to the single field, groups 2 to 9 to
            // elements 0 to 7 of the array field.
            for (int i = 0; i < 8; ++i) {
                p += QStringLiteral(R"(   (-?\d+))");
                c.push_back(cInt(2 + i, "T_Nominal_1_8", i));
            }
            add(48, p, c);
        }

        // The calibration part: rows of three numbers.
        auto rowsOf = [&](int firstLine, const char *field, int rows) {
            for (int r = 0; r < rows; ++r)
                add(firstLine + r, rowAt(3),
                    {cF(1, field, 3 * r), cF(2, field, 3 * r + 1), cF(3, field, 3 * r + 2)});
        };
        // Line numbers left out between the blocks are not examined, so headings and blank lines
        // there may hold anything. Adding or removing a report line shifts every number after it.
        rowsOf(53, "N_c", 3);
        rowsOf(57, "B_c", 3);
        add(61, QStringLiteral("Uw00 = ") + numbers(3), {cF(1, "Uw00", 0), cF(2, "Uw00", 1), cF(3, "Uw00", 2)});
        rowsOf(66, "Q_c", 3);
        add(70, QStringLiteral("Ua00 = ") + numbers(3), {cF(1, "Ua00", 0), cF(2, "Ua00", 1), cF(3, "Ua00", 2)});
        rowsOf(76, "M_c", 3);
        add(80, QStringLiteral("Um00 = ") + numbers(3), {cF(1, "Um00", 0), cF(2, "Um00", 1), cF(3, "Um00", 2)});
        add(81, S(R"(Soft-iron correction matrices \SInitClbType = (-?\d+)\S)"), {cInt(1, "InitClbType")});
        // The order of the names in both lists is the column order of the report; swapping two
        // names would load one matrix into another without any error.
        static const char *const soft[] = {"Tm_c", "Tm_c_OptoVEM", "Tm_c_2D2T", "Tm_c_Z", "Tm_c_AC"};
        static const char *const hard[] = {"Hm0", "Hm0_OptoVEM", "Hm0_2D2T", "Hm0_Z", "Hm0_AC"};
        for (int r = 0; r < 3; ++r) {
            std::vector<Capture> c;
            for (int m = 0; m < 5; ++m)
                for (int k = 0; k < 3; ++k)
                    c.push_back(cF(1 + 3 * m + k, soft[m], 3 * r + k));
            add(83 + r, rowAt(15), c);
        }
        for (int r = 0; r < 3; ++r) {
            std::vector<Capture> c;
            for (int m = 0; m < 5; ++m)
                c.push_back(cF(1 + m, hard[m], r));
            add(88 + r, rowAt(5), c);
        }
        add(91, S(R"(Calibration type, points, success_______ (-?\d+)  (-?\d+)  (-?\d+))"),
            {cInt(1, "CalibrType"), cInt(2, "ClbCount"), cInt(3, "ClbSuccess")});
        rowsOf(97, "ga1", 2);
        rowsOf(100, "ga2", 2);
        rowsOf(105, "aa1", 2);
        rowsOf(108, "aa2", 2);
        rowsOf(113, "ma1", 2);
        rowsOf(116, "ma2", 2);
        rowsOf(123, "gpoly1", 2);
        rowsOf(126, "gpoly2", 2);
        rowsOf(131, "apoly1", 2);
        rowsOf(134, "apoly2", 2);
        rowsOf(139, "mpoly1", 2);
        rowsOf(142, "mpoly2", 2);
        // Not anchored: the first whole number found anywhere on the line is taken.
        add(147, S(R"((-?\d+))"), {cInt(1, "ThermoCompType")});
        add(153, rowAt(3), {cF(1, "SFG"), cF(2, "SFA"), cF(3, "SFM")});
        add(155, rowAt(3), {cF(1, "BiasG"), cF(2, "BiasA"), cF(3, "BiasM")});
        return t;
    }();
    return table;
}

constexpr int kReportLines = 157;

// A capture with digits that still does not convert (too many of them) is no value at all. (The
// patterns let no capture without digits through.)
bool unconvertible(const QString &text, bool ok)
{
    if (ok)
        return false;
    // Tells "no digits" from "too many": a 20-digit 99999999999999999999 overflows the 64-bit
    // conversion and must fail the line instead of being stored as 0.
    for (QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// Whole numbers a field can hold.
bool fits(const PParamField &f, double v)
{
    // The limits are compared as doubles, before the value is narrowed to the field: 256 for a U8
    // is refused here and not wrapped to 0.
    switch (f.type) {
    case PFieldType::U8: return v >= 0 && v <= 255;
    case PFieldType::I8: return v >= -128 && v <= 127;
    case PFieldType::U16: return v >= 0 && v <= 65535;
    case PFieldType::I16: return v >= -32768 && v <= 32767;
    case PFieldType::U32: return v >= 0 && v <= 4294967295.0;
    // Types not listed, such as floating-point ones, are not limited here.
    default: return true;
    }
}

int wordValue(Conv conv, const QString &word)
{
    static const char *const deviceWords[] = {"VEM", "AHRS", "VG", "MC"};
    static const char *const correctionWords[] = {"proportional", "constant", "mixed", "PI", "OFK"};
    const char *const *words = conv == Conv::DeviceWord ? deviceWords : correctionWords;
    const int count = conv == Conv::DeviceWord ? 4 : 5;
    // Has to come before the search, since words points to the correction names for this kind.
    if (conv == Conv::EstimatorWord)
        return word == QLatin1StringView("On") ? 1 : 0;
    // The position in the list is the code: "VG" gives 2, "constant" gives 1. The comparison is
    // case-sensitive.
    for (int i = 0; i < count; ++i) {
        if (word == QLatin1StringView(words[i]))
            return i;
    }
    // An unknown word does not fail the line; it gets the same code as the first word of its list.
    return 0;
}

// A converted value waiting to be written. A line's values are gathered first and written
// together, so a line whose last number does not fit leaves none of its fields changed.
struct Store
{
    const PParamField *field;
    // Not used for text, which goes to the start of the field.
    int index;
    double value;   // numeric stores
    QByteArray text; // text stores
    bool isText;
};

// Converts the captures of a matched line; false when a value does not fit its field.
bool convert(const QRegularExpressionMatch &m, const std::vector<Capture> &captures, std::vector<Store> &out)
{
    // On false, out may already hold the values of earlier captures; the caller must drop them.
    for (const Capture &c : captures) {
        const PParamField *f = findImageField(QLatin1StringView(c.field));
        Q_ASSERT(f);
        // Q_ASSERT vanishes in release builds, so this test keeps an unknown field name from being
        // dereferenced there.
        if (!f)
            return false;
        const QString text = m.captured(c.group);
        Store s{f, c.index, 0.0, {}, false};
        bool ok = false;
        switch (c.conv) {
        case Conv::Int: {
            const qlonglong v = text.toLongLong(&ok);
            s.value = ok ? double(v) : 0.0;
            if (unconvertible(text, ok) || !fits(*f, s.value))
                return false;
            break;
        }
        case Conv::Float: {
            // Converted in single precision; a number too large for a float fails the conversion
            // and, having digits, the line.
            const float v = text.toFloat(&ok);
            if (unconvertible(text, ok))
                return false;
            s.value = ok ? double(v) : 0.0;
            break;
        }
        case Conv::Rounded: {
            const float v = text.toFloat(&ok);
            // Rounding is needed because the product seldom comes out whole: 0.29 as a float times
            // 100 is 28.9999992, which truncation would store as 28 instead of 29.
            s.value = double(roundToInt64(double(ok ? v : 0.0f) * c.factor));
            if (unconvertible(text, ok) || !fits(*f, s.value))
                return false;
            break;
        }
        case Conv::Truncated: {
            const float v = text.toFloat(&ok);
            s.value = std::trunc(double(ok ? v : 0.0f));
            if (unconvertible(text, ok) || !fits(*f, s.value))
                return false;
            break;
        }
        case Conv::Text:
            // Cut to the smaller of width and field size, so the later copy cannot run past the
            // field.
            s.text = text.toLatin1().left(qMin(c.width, f->size()));
            s.isText = true;
            break;
        case Conv::DeviceWord:
        case Conv::CorrectionWord:
        case Conv::EstimatorWord:
            s.value = wordValue(c.conv, text);
            break;
        case Conv::Date: {
            // Without an AM/PM part hh is read as a 24-hour value. The text must be in this order,
            // day first.
            const QDateTime t = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
            s.value = dateTimeToOleDate(t);
            break;
        }
        }
        out.push_back(std::move(s));
    }
    return true;
}

} // namespace

// Walks the report and the pattern table side by side, writes the values of each matching line at
// once, and derives the remaining calibration fields at the end. After a false return the image
// may hold the values of the lines before the first mismatch, so a caller who needs the former set
// must keep a copy.
bool PParam::loadTestReport(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    // Done after the open, so a file that cannot be opened leaves the set as it was.
    clear();
    const std::vector<LinePattern> &patterns = linePatterns();
    auto next = patterns.begin();
    bool ok = true;
    constexpr qint64 kLineLimit = 1 << 16; // longer lines are cut; the rest is skipped
    for (int line = 1; line <= kReportLines; ++line) {
        QByteArray raw;
        // Past the end of a short file raw stays empty; the next examined line then fails its
        // pattern and the load returns false.
        if (!file.atEnd()) {
            raw = file.readLine(kLineLimit);
            // No newline means either a line cut at the limit or a last line without one. In the
            // second case the file is at its end and the inner loop does not run. Skipping the
            // rest keeps the line count right for the patterns that follow.
            if (!raw.endsWith('\n')) {
                while (!file.atEnd()) { // skip the rest of an overlong line
                    const QByteArray rest = file.readLine(kLineLimit);
                    // An empty read also ends the loop, so that a read error before the end cannot
                    // keep it running forever.
                    if (rest.isEmpty() || rest.endsWith('\n'))
                        break;
                }
            }
            // LF goes first, then CR, so lines ended by CR LF and by LF alone are both read.
            if (raw.endsWith('\n'))
                raw.chop(1);
            if (raw.endsWith('\r'))
                raw.chop(1);
        }
        if (next == patterns.end() || next->line != line)
            continue; // not examined
        // The iterator moves on even when the line fails, to stay in step with the line count.
        const LinePattern &pattern = *next++;
        const QRegularExpressionMatch m = pattern.re.match(QString::fromLocal8Bit(raw));
        std::vector<Store> stores;
        const bool found = m.hasMatch() && convert(m, pattern.captures, stores);
        // Once false, ok stays false; the remaining lines are still read but change nothing.
        ok = ok && found;
        if (!ok)
            continue; // from the first mismatch on nothing is stored
        for (const Store &s : stores) {
            // No zero byte is added: a 5-letter name in an 8-byte field is followed by the zeros
            // from clear(), and one of 8 letters fills the field.
            if (s.isText)
                std::memcpy(reinterpret_cast<char *>(&image) + s.field->offset, s.text.constData(),
                            size_t(s.text.size()));
            else
                setParamFieldValue(&image, *s.field, s.index, s.value);
        }
    }

    // The report holds N_c, Q_c and M_c but not the device fields derived from them, so the
    // setters compute those here. This must wait until the loop is done, because the gyro setter
    // also uses B_c. The matrices go through local copies since the setters write these same image
    // fields.
    if (ok) {
        float n[9], q[9], m[9];
        std::memcpy(n, &image.N_c, sizeof n);
        std::memcpy(q, &image.Q_c, sizeof q);
        std::memcpy(m, &image.M_c, sizeof m);
        // The results of the three setters do not affect the return value: for a singular matrix
        // the setter changes nothing and the load still reports true.
        setGyroScaleMatrix(PMatrix(3, 3, n));
        setAccScaleMatrix(PMatrix(3, 3, q));
        setMagScaleMatrix(PMatrix(3, 3, m));
    }
    return ok;
}
