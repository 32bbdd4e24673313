// Fuzz target of the test-report reader (".amd" into a parameter set, as "*.amd -> *.prm" reads
// it), then the texts and derived values the program makes of what it read. Checked on every
// input:
// - taken as the file: nothing crashes, hangs or reads outside a buffer, whatever the file holds;
//   a file with LF line ends reads as the same file with CR LF (the same result, the same
//   image); the register map has 364 lines and the test report of the set read 7 (the reader
//   leaves the program type 0);
// - taken as a parameter image (cut or zero-padded to 3072 bytes): a report in the reader's
//   157-line layout is written here from the image, line by line, and read back; the read must
//   succeed and every value the report carries must equal the image's. The image is first made
//   one that a report can carry: finite normal floats, the float fields that the layout writes as
//   whole numbers whole, the scaled integers within what a single-precision number carries to
//   the unit, texts of the characters their places take, words and dates the layout can name.

#include "tests/fuzz/fuzzfiles.h"
#include "params/paramfields.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using fuzzfiles::writeFile;

[[noreturn]] void fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "test-report reader property broken: %s %s\n", what, detail);
    std::abort();
}

void readEverything(PParam& set)
{
    if (set.getRegisterMap().size() != 364)
        fail("the register map is not 364 lines");
    if (set.getTestReport().size() != 7)
        fail("the test report has the wrong number of lines");
    set.getParamBlockText();
    set.getDeviceInfoText();
    set.getFirmwareText();
}

// ---- the reader's layout, written from an image --------------------------------------------

// How a place of the layout shows its field's value.
enum class Kind {
    Integer,  // a whole number
    Decimal,  // a number with its decimals
    Scaled,   // an integer field shown divided by `scale` ("12.34" for 1234 hundredths)
    Word,     // one of `words`, by the field's value
    Text,     // the field's characters: `width` of them (-1: word characters, possibly none)
    Date      // "dd.MM.yyyy hh:mm:ss"
};

struct Place
{
    const PParamField* field;
    int index;
    Kind kind;
    qint64 scale;
    QStringList words;
    int width;
};

// A line: literal text with places written "{name}", "{name[i]}", "{name/100}" (scaled),
// "{name:i}" (a whole number even in a float field), "{name:w}" / "{name:w+}" (word characters,
// none allowed / at least one), "{name:22}" (22 printable characters), "{name:date}",
// "{name:device}", "{name:correction}", "{name:estimator}".
struct Line
{
    QStringList literals; // one more than places
    std::vector<Place> places;
};

const QStringList deviceWords{"VEM", "AHRS", "VG", "MC"};
const QStringList correctionWords{"proportional", "constant", "mixed", "PI", "OFK"};
const QStringList estimatorWords{"Off", "On"};

Place parsePlace(const QString& spec)
{
    QString name = spec;
    QString option;
    if (const qsizetype colon = name.indexOf(u':'); colon >= 0) {
        option = name.mid(colon + 1);
        name.truncate(colon);
    }
    qint64 scale = 0;
    if (const qsizetype slash = name.indexOf(u'/'); slash >= 0) {
        scale = name.mid(slash + 1).toLongLong();
        name.truncate(slash);
    }
    int index = 0;
    if (const qsizetype bracket = name.indexOf(u'['); bracket >= 0) {
        index = name.mid(bracket + 1).chopped(1).toInt();
        name.truncate(bracket);
    }
    const PParamField* field = findImageField(name);
    if (!field)
        fail("no field named", qPrintable(name));
    Place p{field, index, Kind::Decimal, scale, {}, 0};
    if (scale > 0)
        p.kind = Kind::Scaled;
    else if (option == u"i")
        p.kind = Kind::Integer;
    else if (option == u"w" || option == u"w+")
        p = {field, 0, Kind::Text, 0, {}, option == u"w" ? -1 : -2};
    else if (option == u"22")
        p = {field, 0, Kind::Text, 0, {}, 22};
    else if (option == u"date")
        p.kind = Kind::Date;
    else if (option == u"device" || option == u"correction" || option == u"estimator") {
        p.kind = Kind::Word;
        p.words = option == u"device" ? deviceWords : option == u"correction" ? correctionWords : estimatorWords;
    } else if (field->type != PFieldType::F32 && field->type != PFieldType::F64)
        p.kind = Kind::Integer;
    return p;
}

Line parseLine(const QString& text)
{
    Line line;
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'{', at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'}', open);
        line.literals.append(text.mid(at, open - at));
        line.places.push_back(parsePlace(text.mid(open + 1, close - open - 1)));
        at = close + 1;
    }
    line.literals.append(text.mid(at));
    return line;
}

QString row(const char* field, int first, int count)
{
    QStringList v;
    for (int i = 0; i < count; ++i)
        v << QStringLiteral("{%1[%2]}").arg(QLatin1String(field)).arg(first + i);
    return QStringLiteral("  ") + v.join(QStringLiteral("   "));
}

// The 157 lines of the reader's layout, from its first line (the header) to its last.
const std::vector<Line>& layout()
{
    static const std::vector<Line> lines = [] {
        const QString b41(41, u' ');
        QStringList t;
        t << "O{OutputDataFormat}   Test report {IDN:w} ({Device_Name:w+})   Firmware Version {FirmVer:22}   "
             "Date\\Time {CreationDate:date}"
          << "Device type and Sensors set_____________ {DeviceType:device} {sensorsSet}"
          << "ADC rate,Hz_____________________________ {Period_Brix}   {Period}   {cnt_Brix}"
          << "Initial alignment time, s_______________ {ptnv}"
          << "Orientation data filter passband, Hz____ {BIff/100}"
          << "VGyro filter gain, rad/s/(m/s2) kG______ {kG}"
          << "Azimuth filter gain, rad/s kA___________ {kA}"
          << "VGyro correction rate, rad/s wcG_max____ {wcG_max}"
          << "Azimuth correction rate, rad/s wcA_max__ {wcA_max}"
          << "VGyro correction type __________________ {cor_G:correction}"
          << "Azimuth correction type ________________ {cor_A:correction}"
          << "Estimator ______________________________ {Estimator:estimator}"
          << "Magnetic declination ___________________ Mdec= {Mdec}   Latitude= {Latitude}   Longitude= {Longitude}"
             "   Altitude= {Altitude}   Date= {Mdec_date}"
          << "VGyro correction cut variant____________ {A_abs}"
          << "Filter time constant (s)________________ Ta_cut_1 = {Ta_cut_1}   Ta_cut_2 = {Ta_cut_2}"
          << "Filter time constant (s)________________ Tm_cut_1 = {Tm_cut_1}   Tm_cut_2 = {Tm_cut_2}"
          << "Correction cutting threshold ___________ A_cut = {A_cut}   M_cut = {M_cut}   "
             "Mag_abs_cut = {Mag_abs_cut}dI_cut = {dI_cut/1000}"
          << b41 + "DUS_cut1 = {DUS_cut1}   DUS_cut2 = {DUS_cut2}   Td_cut_HP = {Td_cut_HP}   Td_cut_LP = {Td_cut_LP}"
          << "I-filter coefficients (1/s2)____________ kGi = {kGi}   kAi = {kAi}"
          << "Gyro noise STD (deg/s)__________________ STDw = {STDw}"
          << "Drift excitation noise STD (deg/s2)_____ Sw = {Sw}"
          << "Accel noise STD (m/s2)__________________ STDa = {STDa}"
          << "Magn noise STD (Gauss)__________________ STDk = {STDk}"
          << "KF parameters___________________________ e0 = {e0}   SigmaGainAcc = {koef_Sigma_Acc}   "
             "SigmaGainMag = {koef_Sigma_Mag}"
          << "CE correction___________________________ A_est_cut = {A_cut_dr_est}   M_est_cut = {M_cut_dr_est}"
          << b41 + "k_G_est = {gainG}   k_A_est = {gainA}   T_est1 = {T_begin_est:i}   T_est2 = {T_est:i}"
          << "Gyro drift estimation___________________ T_Wdr = {T_Wdr}   dt_GE = {dt_GE/100}   dK_id_GE = {dK_id_GE}"
          << "Multirate type and frequency increasing_ MultiType = {MultiType}   Fadc = {Fadc}"
          << "Multimode Options_______________________ T_f= {T_f}   ksi= {ksi}   Multi_Modes = {Multi_Modes}"
          << b41 + "t_delay_fa= {t_delay_fa}   t_delay_as= {t_delay_as}   t_delay_af= {t_delay_af}"
          << b41 + "T_limit_min= {T_limit_minsw}   T_limit_max= {T_limit_maxsw}   G_limit= {G_limitsw}"
          << b41 + "koef_otkl= {koef_otkl}   T_limit_sleep= {T_limit_sleepsw}   G_limit_sleep= {G_limit_sleepsw}"
          << b41 + "delta_UaksY = {delta_UaksY}   time_average = {time_average:i}   D_aks= {D_aks}"
          << "Shot/Shock detection____________________ Shot_detect=  {Shot_detect}   shot_lock_time= {shot_lock_time}"
          << b41 + "Acc_lim= {Acc_lim[0]}   {Acc_lim[1]}   {Acc_lim[2]}   DUS_lim= {DUS_lim[0]}   {DUS_lim[1]}"
          << b41 + "dDUS_lim = {dDUS_lim}   dMag_lim = {dMag_lim}   dMag2_lim = {dMag2_lim}"
          << "Weapon type_____________________________ W_type= {W_type}"
          << "Rolling compensation____________________ ro = {ro[0]/100}   {ro[1]/100}   {ro[2]/100}   "
             "T1aa = {T1aa/100}   DUS_p = {DUS_p}   toff = {toff}"
          << "OptoVEM options_________________________ DataDelay = {optic_time_delay_H}   GyroLim = {DUS_threshold_H}"
             "   RMSOpticLim = {RMS_optic_threshold_H/100}"
          << b41 + "RefCovLim = {RefCovLim_H/100000000}   CountLim = {count_optic_threshold_H}   "
                   "VarianceOptic = {Do_H/100000000}"
          << b41 + "RefFrame_Manual = {Manual_reference}   MinInliers = {Min_inliers}   "
                   "StrongMatchFraction = {Strong_match_fraction/100}   MaxTrackingFailures = {Max_tracking_failures}"
          << b41 + "OH_corrH = {OH_corrH/10000}   OH_corrP = {OH_corrP/10000}   OH_corrP0 = {OH_corrP0/10000}"
          << "OptoVEM mag autocalibration_____________ STmc_ii = {STmc_ii/100}   STmc_ij = {STmc_ij/100}   "
             "SHt0 = {SHt0}   SErr = {SErr}"
          << b41 + "QTmc_ii = {QTmc_ii/1000}   QTmc_ij = {QTmc_ij/1000}   QHt0 = {QHt0}"
          << "CVEM options____________________________ DataDelay = {CVEM_time_delay}   MeasurementRate = {CVEM_rate}"
          << "Alignment angles, deg___________________ {AlAngles[0]}   {AlAngles[1]}   {AlAngles[2]}"
          << "Target offsets, deg_____________________ {TargetOffsets[0]}   {TargetOffsets[1]}";
        QString nominal = "Nominal temperature (code)______________ {T_Nominal_0}";
        for (int i = 0; i < 8; ++i)
            nominal += QStringLiteral("   {T_Nominal_1_8[%1]}").arg(i);
        t << nominal;                                                                      // 48
        t << "" << "GYROS PARAMETERS" << "" << "Scale factors, N_c (code/deg/s)";          // 49..52
        t << row("N_c", 0, 3) << row("N_c", 3, 3) << row("N_c", 6, 3);                     // 53..55
        t << "G-drift coefficients, B_c (code/g)";                                         // 56
        t << row("B_c", 0, 3) << row("B_c", 3, 3) << row("B_c", 6, 3);                     // 57..59
        t << "Biases (code)" << "Uw00 = {Uw00[0]}   {Uw00[1]}   {Uw00[2]}";                // 60, 61
        t << "" << "ACCELEROMETERS PARAMETERS" << "" << "Scale factors, Q_c (code/g)";     // 62..65
        t << row("Q_c", 0, 3) << row("Q_c", 3, 3) << row("Q_c", 6, 3);                     // 66..68
        t << "Biases (code)" << "Ua00 = {Ua00[0]}   {Ua00[1]}   {Ua00[2]}";                // 69, 70
        t << "" << "" << "MAGNETOMETERS PARAMETERS" << "" << "Scale factors, H_c";         // 71..75
        t << row("M_c", 0, 3) << row("M_c", 3, 3) << row("M_c", 6, 3);                     // 76..78
        t << "Biases (code)" << "Um00 = {Um00[0]}   {Um00[1]}   {Um00[2]}";                // 79, 80
        t << "Soft-iron correction matrices (InitClbType = {InitClbType})" << "headings";  // 81, 82
        const char* const soft[] = {"Tm_c", "Tm_c_OptoVEM", "Tm_c_2D2T", "Tm_c_Z", "Tm_c_AC"};
        const char* const hard[] = {"Hm0", "Hm0_OptoVEM", "Hm0_2D2T", "Hm0_Z", "Hm0_AC"};
        for (int r = 0; r < 3; ++r) {                                                      // 83..85
            QStringList parts;
            for (const char* m : soft)
                parts << row(m, 3 * r, 3);
            t << parts.join(QString());
        }
        t << "Hard-iron correction vectors" << "headings";                                 // 86, 87
        for (int r = 0; r < 3; ++r) {                                                      // 88..90
            QStringList parts;
            for (const char* m : hard)
                parts << row(m, r, 1);
            t << parts.join(QString());
        }
        t << "Calibration type, points, success_______ {CalibrType}  {ClbCount}  {ClbSuccess}"; // 91
        // 92..143: the piecewise-linear tables, then the polynomial ones; per sensor a blank line
        // (two before the first), its name, and two tables of a title and two rows each.
        const struct
        {
            const char* title;
            char tag;
            const char* fields[6];
        } thermo[] = {{"PIECEWISE-LINEAR THERMO COMPENSATION", 'l', {"ga1", "ga2", "aa1", "aa2", "ma1", "ma2"}},
                      {"POLYNOMIAL THERMO COMPENSATION", 'p',
                       {"gpoly1", "gpoly2", "apoly1", "apoly2", "mpoly1", "mpoly2"}}};
        const char* const sensors[] = {"Gyros:", "Accelerometers:", "Magnetometers:"};
        for (const auto& block : thermo) {
            t << "" << "" << block.title;
            for (int s = 0; s < 3; ++s) {
                if (s > 0)
                    t << "";
                t << sensors[s];
                for (int k = 0; k < 2; ++k) {
                    const char* field = block.fields[2 * s + k];
                    t << QStringLiteral("%1 correction, %2%3%4")
                             .arg(k == 0 ? "Biases" : "Scale factor")
                             .arg(QChar::fromLatin1("gam"[s]))
                             .arg(QChar::fromLatin1(block.tag))
                             .arg(k + 1)
                      << row(field, 0, 3) << row(field, 3, 3);
                }
            }
        }
        t << "" << "" << "Type of thermo compensation" << "type {ThermoCompType} of them"; // 144..147
        t << "" << "" << "THERMO SENSOR PARAMETERS" << "  (Gyros       Accels       Mags)"
          << "Scale factors, K_t (deg C/code)";                                            // 148..152
        t << "  {SFG}   {SFA}   {SFM}" << "Biases, U0_t (deg C)" << "  {BiasG}   {BiasA}   {BiasM}"; // 153..155
        t << "" << "";                                                                     // 156, 157
        if (t.size() != 157)
            fail("the layout is not 157 lines");
        std::vector<Line> parsed;
        for (const QString& text : std::as_const(t))
            parsed.push_back(parseLine(text));
        return parsed;
    }();
    return lines;
}

bool isFloat(const PParamField& f)
{
    return f.type == PFieldType::F32 || f.type == PFieldType::F64;
}

char* fieldBytes(PParam& set, const PParamField& f)
{
    return reinterpret_cast<char*>(&set.image) + f.offset;
}

// The shortest fixed-point text that reads back as the same single-precision number.
QString decimalText(float v)
{
    char buf[128];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return QString::fromLatin1(buf, result.ptr - buf);
}

// `v` of a scaled field as the report shows it: 1234 in hundredths is "12.34", -5 is "-0.05".
QString scaledText(qint64 v, qint64 scale)
{
    const qint64 magnitude = v < 0 ? -v : v;
    const int digits = int(QString::number(scale).size()) - 1;
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / scale)
        .arg(magnitude % scale, digits, 10, QLatin1Char('0'));
}

// Makes the place's value one the layout can carry, in `set`, and returns its text.
QString carry(PParam& set, const Place& p)
{
    const PParamField& f = *p.field;
    void* image = &set.image;
    double v = paramFieldValue(image, f, p.index);
    switch (p.kind) {
    case Kind::Decimal: {
        float x = float(v);
        if (!std::isfinite(x) || (x != 0 && std::fabs(x) < std::numeric_limits<float>::min()))
            x = 0;
        setParamFieldValue(image, f, p.index, double(x));
        return decimalText(x);
    }
    case Kind::Integer:
        if (isFloat(f)) {
            v = std::isfinite(v) ? std::fmod(std::trunc(v), 1e6) : 0.0;
            setParamFieldValue(image, f, p.index, v);
        }
        return QString::number(qint64(paramFieldValue(image, f, p.index)));
    case Kind::Scaled: {
        // Read back through a single-precision number: whole to the unit up to 2^22 units.
        qint64 units = std::isfinite(v) ? qint64(std::trunc(v)) % (qint64(1) << 22) : 0;
        setParamFieldValue(image, f, p.index, double(units));
        units = qint64(paramFieldValue(image, f, p.index));
        return scaledText(units, p.scale);
    }
    case Kind::Word: {
        const qint64 i = qint64(v) % p.words.size();
        setParamFieldValue(image, f, p.index, double(i));
        return p.words.at(i);
    }
    case Kind::Text: {
        char* bytes = fieldBytes(set, f);
        const int size = f.elementSize() * f.count;
        QByteArray text;
        if (p.width == 22) {
            for (int i = 0; i < 22; ++i) {
                const uchar c = uchar(bytes[i]);
                text.append(c >= 0x20 && c < 0x7F ? char(c) : char('a' + c % 26));
            }
        } else {
            for (int i = 0; i < size && bytes[i] != '\0'; ++i) {
                const uchar c = uchar(bytes[i]);
                text.append(std::isalnum(c) && c < 0x80 ? char(c) : c % 3 == 0 ? '_' : char('A' + c % 26));
            }
            if (text.isEmpty() && p.width == -2)
                text = "X";
        }
        std::memset(bytes, 0, size_t(size));
        std::memcpy(bytes, text.constData(), size_t(qMin<qsizetype>(text.size(), size)));
        return QString::fromLatin1(text);
    }
    case Kind::Date: {
        quint64 bits = 0;
        std::memcpy(&bits, fieldBytes(set, f), sizeof bits);
        const QDate date = QDate(2000, 1, 1).addDays(qint64(bits % 13000));
        // Midday hours: no clock change of any zone falls there.
        const QTime time = QTime(10, 0).addSecs(int((bits / 13000) % 28800));
        // The day count from 30 December 1899 of the moment three hours after the time given.
        const double days = double(QDateTime(date, time).toSecsSinceEpoch()) / 86400.0 + 25569.0 + 0.125;
        setParamFieldValue(image, f, p.index, days);
        return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d", date.day(), date.month(), date.year(),
                                 time.hour(), time.minute(), time.second());
    }
    }
    return QString();
}

void writeAndReadBack(const QByteArray& input, const QString& path)
{
    PParam source;
    std::memcpy(&source.image, input.constData(), size_t(qMin<qsizetype>(input.size(), sizeof source.image)));
    QByteArray report;
    for (const Line& line : layout()) {
        QString text = line.literals.first();
        for (size_t i = 0; i < line.places.size(); ++i)
            text += carry(source, line.places[i]) + line.literals.at(qsizetype(i) + 1);
        report += text.toLatin1() + "\r\n";
    }
    writeFile(path, report);

    PParam read;
    if (!read.loadTestReport(path))
        fail("a report written from an image is refused");
    for (const Line& line : layout()) {
        for (const Place& p : line.places) {
            const PParamField& f = *p.field;
            if (p.kind == Kind::Text) {
                const size_t size = size_t(f.elementSize() * f.count);
                if (std::memcmp(fieldBytes(read, f), fieldBytes(source, f), size) != 0)
                    fail("a text read back differs:", f.name);
            } else if (paramFieldValue(&read.image, f, p.index) != paramFieldValue(&source.image, f, p.index)) {
                char detail[160];
                std::snprintf(detail, sizeof detail, "%s[%d]: %.17g written, %.17g read", f.name, p.index,
                              paramFieldValue(&source.image, f, p.index), paramFieldValue(&read.image, f, p.index));
                fail("a value read back differs:", detail);
            }
        }
    }
    readEverything(read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = dir.filePath(QStringLiteral("r.amd"));
    writeFile(path, file);

    PParam set;
    const bool read = set.loadTestReport(path);
    readEverything(set);

    // Lines cut at the reader's limit would be cut elsewhere once longer.
    if (!file.contains('\r') && file.size() < 60000) {
        QByteArray crlf = file;
        crlf.replace("\n", "\r\n");
        writeFile(path, crlf);
        PParam other;
        if (other.loadTestReport(path) != read)
            fail("CR LF line ends changed the result");
        if (std::memcmp(&other.image, &set.image, sizeof set.image) != 0)
            fail("CR LF line ends changed the image");
    }

    writeAndReadBack(file, dir.filePath(QStringLiteral("written.amd")));
    return 0;
}
