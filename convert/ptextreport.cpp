/*
 * Turns the current record of a PData into lines of text, column headers over them and binary
 * inertial records. A table built once maps an output format code to an ordered list of columns;
 * the header and the record line walk the same list, so names stand over their values. The table
 * itself stays constant: flags read from the parameter set at each call choose between names,
 * decimals and renderings. The ADC line, the calibration line and the inertial record bypass the
 * table and have fixed layouts. Callers must have a parameter set in the PData before asking for a
 * table header, a record line or the begset header.
 */
#include "convert/ptextreport.h"

#include "decoding/pdata.h"
#include "kernel/link/headingtext.h"
#include "kernel/link/numeric.h"
#include "kernel/pbegset.h"
#include "params/pparam.h"

#include <QFile>

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- The column table ---------------------------------------------------------------------------

enum class Render : quint8 {
    Fixed,      // %f with the column's decimals
    Heading,    // as Fixed, then brought into [0, 360): a heading or course
    General,    // %g
    Integer,
    Binary8,    // 7 blanks and the byte as 8 binary digits
    Binary16,   // 5 blanks and the word as 16 binary digits
    Usw,        // 5 blanks, low byte, 1 blank, high byte (8 binary digits each)
};

// Decimals of a Fixed column that follow the flags of the parameter set.
enum class Decimals : quint8 {
    // The column's own `decimals` applies; the other values override it in decimalsOf.
    Given,
    Height,     // 4 with high resolution and h_bar_mode 2, else 2
    Motion,     // 3 with high resolution, else 2
    Pressure,   // 2 with Hs_wave (a wave height in m), else 0 (Pa)
    HrHeave,    // 4 with high resolution, else 2
};

// The flag that chooses between a column's two names (and, for Output_Data_Variant, between its
// two renderings).
enum class Flag : quint8 { None, HbarAbove1, HsWave, Variant, Type117, Type117or96 };

using RealFn = double (*)(const P_Data &);
using IntFn = qint64 (*)(const P_Data &);

// One column of a line. The getter must suit the rendering: `real` for Fixed, Heading and General,
// `integer` for Integer, Binary8 and Binary16. Usw needs neither, since appendColumn reads the two
// status bytes itself. The names are kept as bare pointers, so they must be string literals.
struct Column
{
    const char *name = "";
    Render render = Render::Fixed;
    // Characters of the field including leading blanks. Binary8 and Binary16 write their own
    // blanks without looking here, so their width must equal blanks plus digits (15 and 21) or the
    // header drifts from the data.
    quint8 width = 15;
    quint8 decimals = 2;
    Decimals dynamic = Decimals::Given;
    RealFn real = nullptr;
    IntFn integer = nullptr;
    Flag flag = Flag::None;
    const char *flagName = nullptr;           // the name while the flag holds
    Render variantRender = Render::Fixed;     // Flag::Variant: rendering and source while it holds
    IntFn variantInteger = nullptr;
};

// The layout of one output format code. An empty column list marks a code without a layout, for
// which both the header and the record line come out as empty strings.
struct Format
{
    std::vector<Column> columns;
    bool blanksAfterUsw = false;   // the header ends with 7 blanks after a final "USW (L/H)"
};

// The lambdas capture nothing, so they convert to the plain function pointers of Column; the
// expression must name the record `d`. INT widens to 64 bits, so the sign is settled by the
// expression: a word of 0xFFFF cast to qint16 prints as -1.
#define REAL(expr) [](const P_Data &d) -> double { return double(expr); }
#define INT(expr) [](const P_Data &d) -> qint64 { return qint64(expr); }

// The base of the real-valued columns. Width and decimals are narrowed to one byte, so neither may
// exceed 255.
Column fixedCol(const char *name, RealFn f, int decimals, int width = 15)
{
    Column c;
    c.name = name;
    c.real = f;
    c.decimals = quint8(decimals);
    c.width = quint8(width);
    return c;
}

Column headingCol(const char *name, RealFn f, int decimals)
{
    Column c = fixedCol(name, f, decimals);
    c.render = Render::Heading;
    return c;
}

// The 2 is only a placeholder: as `dynamic` is not Given, decimalsOf picks the count from the
// flags for each line.
Column dynamicCol(const char *name, RealFn f, Decimals dynamic)
{
    Column c = fixedCol(name, f, 2);
    c.dynamic = dynamic;
    return c;
}

// Six significant digits are printed, so `decimals` plays no part and large values take an
// exponent: 1234567 becomes 1.23457e+06.
Column generalCol(const char *name, RealFn f)
{
    Column c;
    c.name = name;
    c.render = Render::General;
    c.real = f;
    return c;
}

Column intCol(const char *name, IntFn f, int width = 15)
{
    Column c;
    c.name = name;
    c.render = Render::Integer;
    c.integer = f;
    c.width = quint8(width);
    return c;
}

// The width of 15 taken over from intCol equals the 7 blanks and 8 digits that the rendering
// writes.
Column binary8Col(const char *name, IntFn f)
{
    Column c = intCol(name, f);
    c.render = Render::Binary8;
    return c;
}

// Works on its own copy of the column. With Flag::Variant the caller must also set variantRender
// and variantInteger, because appendColumn then uses them in place of the normal pair.
Column flagged(Column c, Flag flag, const char *flagName)
{
    c.flag = flag;
    c.flagName = flagName;
    return c;
}

using Columns = std::vector<Column>;

// `group` must not be `to` itself, since a vector may not insert a range of its own elements.
void add(Columns &to, const Columns &group)
{
    to.insert(to.end(), group.begin(), group.end());
}

Columns attitude(int decimals = 2)
{
    return {headingCol("Heading", REAL(d.heading), decimals), fixedCol("Pitch", REAL(d.pitch), decimals),
            fixedCol("Roll", REAL(d.roll), decimals)};
}

Columns quaternion()
{
    return {fixedCol("Lk0", REAL(d.quaternion[0]), 4), fixedCol("Lk1", REAL(d.quaternion[1]), 4),
            fixedCol("Lk2", REAL(d.quaternion[2]), 4), fixedCol("Lk3", REAL(d.quaternion[3]), 4)};
}

Columns rawSensors()
{
    return {intCol("Gyro_X", INT(d.gyroRaw[0])), intCol("Gyro_Y", INT(d.gyroRaw[1])),
            intCol("Gyro_Z", INT(d.gyroRaw[2])), intCol("Acc_X", INT(d.accRaw[0])),
            intCol("Acc_Y", INT(d.accRaw[1])), intCol("Acc_Z", INT(d.accRaw[2])),
            intCol("Magn_X", INT(d.magRaw[0])), intCol("Magn_Y", INT(d.magRaw[1])),
            intCol("Magn_Z", INT(d.magRaw[2]))};
}

// The naming style of the sensor columns: G gives "Gyro_X" and "Acc_X", R gives "Rate_X" and
// "AccX". The values and the magnetometer names are the same for both.
enum class Names { G, R };

// Gyro, acc and (unless magDecimals is negative) mag columns with the given decimals.
Columns sensors(Names names, int gyroDecimals, int accDecimals, int magDecimals = -1)
{
    const bool g = names == Names::G;
    Columns c{fixedCol(g ? "Gyro_X" : "Rate_X", REAL(d.gyro[0]), gyroDecimals),
              fixedCol(g ? "Gyro_Y" : "Rate_Y", REAL(d.gyro[1]), gyroDecimals),
              fixedCol(g ? "Gyro_Z" : "Rate_Z", REAL(d.gyro[2]), gyroDecimals),
              fixedCol(g ? "Acc_X" : "AccX", REAL(d.acc[0]), accDecimals),
              fixedCol(g ? "Acc_Y" : "AccY", REAL(d.acc[1]), accDecimals),
              fixedCol(g ? "Acc_Z" : "AccZ", REAL(d.acc[2]), accDecimals)};
    // Format codes 21 and 35 leave magDecimals at -1 and so have no magnetometer columns; 0 would
    // still print them, as whole numbers.
    if (magDecimals >= 0) {
        add(c, {fixedCol("Magn_X", REAL(d.mag[0]), magDecimals), fixedCol("Magn_Y", REAL(d.mag[1]), magDecimals),
                fixedCol("Magn_Z", REAL(d.mag[2]), magDecimals)});
    }
    return c;
}

// The two words after the sensors, signed.
Columns shockPair(Flag programTypes)
{
    // The program type changes the names alone; the numbers printed are the same signed words
    // under either name.
    return {flagged(intCol("Reserv1", INT(qint16(d.shock))), programTypes, "Shock"),
            flagged(intCol("Reserv2", INT(qint16(d.shot))), programTypes, "Shot")};
}

// The source and the decimals of the supply columns. The name does not tell the source: "Vdd"
// shows supplyVoltage in S1 and S2 but vinp in S3, and "Vinp" shows vinp in S4 but supplyVoltage
// in S5. Check the case before reusing a form for a new code.
enum class Supply { S1, S2, S3, S4, S5 };

Columns supply(Supply form)
{
    // Form S1 shows the last multiplexed status word as received, index bits included.
    const Column temperature = form == Supply::S1 ? intCol("Temperature", INT(d.lastSubFrameWord))
                                                  : fixedCol("Temperature", REAL(d.temperatures[3]), 1);
    switch (form) {
    case Supply::S1:
    case Supply::S2:
        return {temperature, fixedCol("Vdd", REAL(d.supplyVoltage), 3)};
    case Supply::S3:
        return {temperature, fixedCol("Vdd", REAL(d.vinp), 2)};
    case Supply::S4:
        return {temperature, fixedCol("Vinp", REAL(d.vinp), 2)};
    case Supply::S5:
        return {temperature, fixedCol("Vinp", REAL(d.supplyVoltage), 3)};
    }
    // Reached only by a value outside the enum.
    return {};
}

// The status word column carries no getter. Its 22 characters are 5 blanks, 8 digits, 1 blank and
// 8 digits, and formatColumnHeader treats it specially by its rendering.
Columns status()
{
    Column c;
    c.name = "USW (L/H)";
    c.render = Render::Usw;
    c.width = 22;
    return {c};
}

// Heave, surge and sway with their rates. With fixed names (codes 32 and 37) the names do not
// follow h_bar_mode and heave takes 4 decimals with high resolution alone.
Columns motion(bool fixedNames = false)
{
    // Decimals::Height gives 4 decimals only when high resolution and h_bar_mode 2 come together,
    // while HrHeave looks at high resolution alone.
    Column heave = dynamicCol("Altitude", REAL(d.heave), fixedNames ? Decimals::HrHeave : Decimals::Height);
    Column vHeave = fixedCol("V_Vert", REAL(d.vHeave), 2);
    if (fixedNames) {
        heave.name = "Heave";
        vHeave.name = "V_Heave";
    } else {
        // These two names follow the same h_bar_mode test as the altitude in position() and the
        // fixed headers further down; a change to one needs the others changed too.
        heave = flagged(heave, Flag::HbarAbove1, "Heave");
        vHeave = flagged(vHeave, Flag::HbarAbove1, "V_Heave");
    }
    return {heave, dynamicCol("Surge", REAL(d.surge), Decimals::Motion),
            dynamicCol("Sway", REAL(d.sway), Decimals::Motion), vHeave, fixedCol("V_Surge", REAL(d.vSurge), 2),
            fixedCol("V_Sway", REAL(d.vSway), 2)};
}

Columns pressurePair()
{
    // The name and the decimals hang on the same parameter flag, so they switch together: 101325
    // prints without a decimal point under "P_Bar", a wave height of 1.25 with two decimals under
    // "Hs_wave".
    return {flagged(dynamicCol("P_Bar", REAL(d.pressure), Decimals::Pressure), Flag::HsWave, "Hs_wave"),
            fixedCol("H_Bar", REAL(d.baroHeight), 2)};
}

Columns baroRawPair()
{
    return {intCol("UP", INT(d.up)), intCol("UT", INT(d.ut))};
}

// Height and the letter that followed it in the sentence: 0 'a', 1 'b', 2 anything else.
Columns heightPair()
{
    return {dynamicCol("Height", REAL(d.nmeaHeight), Decimals::Height),
            intCol("B", INT(qint32(d.nmeaB) == 0 ? 0 : qint32(d.nmeaB) == 1 ? 1 : 2))};
}

// `decimals` applies to latitude and longitude alone; the altitude keeps 7. Fixed names are for
// layouts that also hold motion(true), which has a "Heave" column of its own: without them two
// columns could carry that name.
Columns position(int decimals = 7, bool fixedNames = false)
{
    Column altitude = fixedCol("Altitude", REAL(d.height), 7);
    if (!fixedNames)
        altitude = flagged(altitude, Flag::HbarAbove1, "Heave");
    return {fixedCol("Latitude", REAL(d.latitude), decimals), fixedCol("Longitude", REAL(d.longitude), decimals),
            altitude, fixedCol("V_East", REAL(d.vEast), 2), fixedCol("V_North", REAL(d.vNorth), 2),
            fixedCol("V_Up", REAL(d.vUp), 2)};
}

// As in position(), `decimals` covers only the two coordinates, and the height keeps 7.
Columns gnss(int decimals = 7)
{
    return {fixedCol("Lat_GNSS", REAL(d.gnssLatitude), decimals),
            fixedCol("Long_GNSS", REAL(d.gnssLongitude), decimals), fixedCol("Height_GNSS", REAL(d.gnssHeight), 7),
            fixedCol("Hor_spd", REAL(d.horSpeed), 2), headingCol("Trk_gnd", REAL(d.trackGround), 2),
            fixedCol("Ver_spd", REAL(d.verSpeed), 2)};
}

Column gnssTime()
{
    return intCol("ms_gps", INT(d.msGps));
}

Column gpsWeek()
{
    return intCol("GPS_Week", INT(d.gpsWeek));
}

// The GNSS status block as the navigation decoders store it: its first byte (the time status,
// "GNSS_info_1") in solnSVs and gnssSolutionClass, its second byte in gnssInfo1Unpacked and
// gnssInfo1Copy, the satellite count in gnssInfo2 and gnssInfo2Copy.
Column timeStatus()
{
    // A variant parameter set shows this byte as binary digits instead of a number, for example
    // 180 as 10110100. Both forms take 15 characters, so the columns after it do not move.
    Column c = flagged(intCol("TS", INT(d.solnSVs)), Flag::Variant, "GNSS_info_1");
    c.variantRender = Render::Binary8;
    c.variantInteger = INT(d.gnssSolutionClass);
    return c;
}

Columns gnssInfoPair()
{
    // This byte is shown in binary either way; the flag changes its name and the field it is read
    // from.
    Column second = flagged(binary8Col("GNSS_info", INT(d.gnssInfo1Unpacked)), Flag::Variant, "GNSS_info_2");
    second.variantRender = Render::Binary8;
    second.variantInteger = INT(d.gnssInfo1Copy);
    return {timeStatus(), second};
}

Column solutionSatellites()
{
    return intCol("#solnSVs", INT(d.gnssInfo2Copy));
}

Columns latencyBytes()
{
    // One word holds two latencies, position in the low byte and velocity in the high one: 0x0A14
    // prints as 20 and 10.
    return {intCol("Latency_ms_pos", INT(d.gnssLatency & 0xFF), 19),
            intCol("Latency_ms_vel", INT(d.gnssLatency >> 8), 19)};
}

Columns extendedGnss()
{
    // Here gnssLatency is printed whole as one signed word, and the position and velocity
    // latencies come from fields of their own. A layout takes either this group or latencyBytes(),
    // not both.
    return {intCol("latency", INT(qint16(d.gnssLatency))), intCol("anglesPosType", INT(qint32(d.anglesPosType))),
            headingCol("Heading_GNSS", REAL(d.gnssHeading), 2),
            intCol("Latency_ms_head", INT(qint16(d.latencyHead)), 19),
            intCol("Latency_ms_pos", INT(qint16(d.latencyPos)), 19),
            intCol("Latency_ms_vel", INT(qint16(d.latencyVel)), 19)};
}

Column newGps()
{
    return intCol("New_GPS", INT(d.newGps));
}

Columns aiding()
{
    // Built as an integer column for its getter, then switched to binary; 21 is the 5 blanks and
    // 16 digits of Binary16.
    Column newAiding = intCol("New_Aiding_Data", INT(d.newAidingData), 21);
    newAiding.render = Render::Binary16;
    return {fixedCol("Odometer", REAL(d.odometer), 3), fixedCol("Air_Speed", REAL(d.airSpeed), 2),
            fixedCol("N_Wind", REAL(d.northWind), 2), fixedCol("E_Wind", REAL(d.eastWind), 2),
            fixedCol("N_Wind_STD", REAL(d.northWindStd), 2), fixedCol("E_Wind_STD", REAL(d.eastWindStd), 2),
            fixedCol("Ext_Lat", REAL(d.extLatitude), 7), fixedCol("Ext_Long", REAL(d.extLongitude), 7),
            fixedCol("Ext_Alt", REAL(d.extAltitude), 3), fixedCol("Ext_Lat_STD", REAL(d.extLatitudeStd), 2),
            fixedCol("Ext_Long_STD", REAL(d.extLongitudeStd), 2), fixedCol("Ext_Alt_STD", REAL(d.extAltitudeStd), 2),
            fixedCol("Latency", REAL(d.extLatency), 3), fixedCol("Loc_Lat", REAL(d.locLatitude), 7),
            fixedCol("Loc_Long", REAL(d.locLongitude), 7), fixedCol("Loc_Alt", REAL(d.locAltitude), 3),
            fixedCol("Dopp_Shift", REAL(d.dopplerShift), 2), fixedCol("Dopp_Shift_STD", REAL(d.dopplerShiftStd), 2, 17),
            newAiding};
}

Columns tss1()
{
    // Heave is printed with six significant digits here, so it ignores the high resolution and
    // h_bar_mode rules that motion() follows.
    return {fixedCol("H_Acc", REAL(d.horAcc), 2), fixedCol("V_Acc", REAL(d.verAcc), 5),
            generalCol("Heave", REAL(d.heave)), fixedCol("Roll", REAL(d.roll), 2), fixedCol("Pitch", REAL(d.pitch), 2)};
}

// Joins the groups in argument order, which is the order of the columns in the line. A single
// column has to be wrapped in braces to count as a group.
Format build(std::initializer_list<Columns> groups, bool blanksAfterUsw = false)
{
    Format f;
    for (const Columns &g : groups)
        add(f.columns, g);
    f.blanksAfterUsw = blanksAfterUsw;
    return f;
}

// Codes 29 to 31: the OPVT2A family.
Format opvt2a(int decimals, bool week)
{
    // The week column, when wanted, comes straight after the time and before the GNSS status
    // bytes.
    Columns time{gnssTime()};
    if (week)
        time.push_back(gpsWeek());
    return build({attitude(), sensors(Names::G, 5, 6, 1), supply(Supply::S3), status(), position(decimals),
                  gnss(decimals), time, gnssInfoPair(), {solutionSatellites()}, extendedGnss(), pressurePair(),
                  {newGps()}});
}

// Codes 32 and 37.
Format opvtHss(int angleDecimals)
{
    // These layouts hold both a position and a motion group, hence the fixed names in both calls.
    // Only the attitude decimals differ between the two codes: 2 for code 32 and 3 for code 37.
    return build({attitude(angleDecimals), sensors(Names::G, 5, 6, 1), supply(Supply::S3), status(),
                  position(9, true), motion(true), gnss(9), {gnssTime(), gpsWeek()}, gnssInfoPair(),
                  {solutionSatellites()}, extendedGnss(), pressurePair(), {newGps()}});
}

// The index is the OutputDataFormat code of the parameter set. Codes not assigned here keep an
// empty Format and produce no text. Moving or inserting a group shifts every later column of that
// code's report.
std::array<Format, 256> makeFormats()
{
    std::array<Format, 256> f{};
    f[0] = build({attitude(), rawSensors(), shockPair(Flag::Type117or96), supply(Supply::S1), status()});
    f[2] = build({attitude(), quaternion(), shockPair(Flag::Type117or96), supply(Supply::S2), status()});
    f[3] = build({attitude(), sensors(Names::R, 4, 6, 1), shockPair(Flag::Type117or96), supply(Supply::S2), status()});
    f[6] = build({attitude(), supply(Supply::S2), status()});
    // In this layout "Latitude", "Longitude" and "Altitude" show the GNSS solution, while
    // position() shows d.latitude, d.longitude and d.height under those names. "Altitude" is not
    // flagged here, so it does not turn into "Heave".
    f[11] = build({attitude(), rawSensors(), shockPair(Flag::Type117), supply(Supply::S1), status(),
                   {fixedCol("Latitude", REAL(d.gnssLatitude), 7), fixedCol("Longitude", REAL(d.gnssLongitude), 7),
                    fixedCol("Altitude", REAL(d.gnssHeight), 7), fixedCol("LatRMS", REAL(d.gnssRms[0]), 3),
                    fixedCol("LonRMS", REAL(d.gnssRms[1]), 3), fixedCol("HgtRMS", REAL(d.gnssRms[2]), 3),
                    fixedCol("hor_spd", REAL(d.horSpeed), 2), headingCol("trk_gnd", REAL(d.trackGround), 2),
                    fixedCol("ver_spd", REAL(d.verSpeed), 2), gnssTime(),
                    // The receiver's ten status bytes in the order the payload carries them.
                    intCol("TS", INT(d.solnSVs)), intCol("sol_stat", INT(d.gnssStatusA)),
                    intCol("pos_type", INT(d.gnssPositionType)), intCol("#SVs", INT(d.gnssInfo2)),
                    intCol("#solnSVs", INT(d.gnssInfo2Copy)), intCol("L1SVs", INT(d.gnssStatusB[0])),
                    intCol("Multi", INT(d.gnssStatusB[1])), intCol("ext_sol", INT(d.gnssInfo1Bits)),
                    intCol("Gal_Bei", INT(d.gnssExtStatus)), intCol("GPS_GLO", INT(d.gnssSignals))},
                   latencyBytes(), baroRawPair(), {newGps()}});
    // The second word after the sensors gives way to the real value "Mdec", so shockPair() does
    // not fit. The satellite count is read from gnssInfo2, where solutionSatellites() reads
    // gnssInfo2Copy.
    f[12] = build({attitude(), rawSensors(),
                   {flagged(intCol("Reserv1", INT(qint16(d.shock))), Flag::Type117, "Shock"),
                    fixedCol("Mdec", REAL(d.mdec), 2)},
                   supply(Supply::S1), status(), position(), gnss(), {gnssTime()}, gnssInfoPair(),
                   {intCol("#solnSVs", INT(d.gnssInfo2))}, latencyBytes(), baroRawPair(), {newGps()}});
    f[13] = build({attitude(), sensors(Names::G, 4, 6, 1), supply(Supply::S3), status(), position(), gnss(),
                   {gnssTime()}, gnssInfoPair(), {solutionSatellites()}, latencyBytes(), pressurePair(), {newGps()}});
    // Only the first GNSS status byte is shown, so timeStatus() is used alone instead of the pair.
    f[14] = build({attitude(), supply(Supply::S3), status(), position(), {gnssTime(), timeStatus(), solutionSatellites()}});
    f[15] = build({attitude(), rawSensors(), shockPair(Flag::Type117), supply(Supply::S1), status(), motion(),
                   baroRawPair()});
    f[16] = build({attitude(), sensors(Names::R, 4, 6, 1), shockPair(Flag::Type117), supply(Supply::S4), status(),
                   motion(), pressurePair()});
    // The one layout that sets blanksAfterUsw, which makes its header as long as its record lines.
    f[17] = build({attitude(), sensors(Names::R, 4, 6, 1),
                   {flagged(dynamicCol("Altitude", REAL(d.nmeaHeight), Decimals::Height), Flag::HbarAbove1, "Heave")},
                   supply(Supply::S4), status()},
                  true);
    f[18] = build({heightPair(), attitude(), supply(Supply::S4), status()});
    f[19] = build({tss1()});
    f[20] = build({{fixedCol("Latitude", REAL(d.latitude), 7), fixedCol("Longitude", REAL(d.longitude), 7)},
                   heightPair(), attitude(), {intCol("Timestamp", INT(d.timestamp))}, supply(Supply::S4), status()});
    f[21] = build({{fixedCol("Latitude", REAL(d.latitude), 7), fixedCol("Longitude", REAL(d.longitude), 7)},
                   heightPair(), attitude(), sensors(Names::G, 2, 4), {intCol("Timestamp", INT(d.timestamp))},
                   supply(Supply::S4), status()});
    f[24] = build({quaternion(), sensors(Names::G, 4, 6, 1), supply(Supply::S3), status(), position(), gnss(),
                   {gnssTime()}, gnssInfoPair(), {solutionSatellites()}, latencyBytes(), pressurePair(), {newGps()}});
    f[25] = build({quaternion(), sensors(Names::R, 4, 6, 1), shockPair(Flag::Type117), supply(Supply::S4), status(),
                   motion(), pressurePair()});
    f[26] = build({rawSensors(), baroRawPair(), {intCol("Reserv", INT(qint16(d.shock)))}, supply(Supply::S1),
                   status()});
    // "P_Bar" is a plain %g column here and in code 28, so neither its name nor its digits react
    // to the wave height flag that pressurePair() obeys.
    f[27] = build({sensors(Names::R, 4, 6, 1),
                   {generalCol("P_Bar", REAL(d.pressure)), intCol("Reserv1", INT(qint16(d.shock))),
                    intCol("Reserv2", INT(qint16(d.shot)))},
                   supply(Supply::S5), status()});
    f[28] = build({sensors(Names::G, 2, 4, 4),
                   {generalCol("P_Bar", REAL(d.pressure)), intCol("Timestamp", INT(d.timestamp))},
                   supply(Supply::S4), status()});
    f[29] = opvt2a(7, false);
    f[30] = opvt2a(9, false);
    f[31] = opvt2a(7, true);
    f[32] = opvtHss(2);
    f[33] = build({tss1(), {headingCol("Heading", REAL(d.heading), 2)}});
    // "Timestamp" comes from psxnTimestamp here, while codes 20, 21 and 28 print the field
    // `timestamp`.
    f[34] = build({{fixedCol("Roll", REAL(d.roll), 2), fixedCol("Pitch", REAL(d.pitch), 2),
                    generalCol("Heave", REAL(d.heave)), intCol("Timestamp", INT(d.psxnTimestamp))}});
    f[35] = build({sensors(Names::R, 4, 6), {intCol("Reserv1", INT(qint16(d.shock)))}, supply(Supply::S5), status()});
    f[36] = build({attitude(), sensors(Names::G, 5, 6, 1), supply(Supply::S3), status(), position(9), gnss(9),
                   {gnssTime()}, gnssInfoPair(), {solutionSatellites()}, latencyBytes(),
                   {intCol("anglesPosType", INT(qint32(d.anglesPosType))),
                    headingCol("Heading_GNSS", REAL(d.gnssHeading), 2),
                    intCol("Latency_ms_head", INT(qint16(d.latencyHead)), 19)},
                   pressurePair(), {newGps()}, aiding()});
    f[37] = opvtHss(3);
    f[38] = build({attitude(3), sensors(Names::R, 5, 6, 1), shockPair(Flag::Type117), supply(Supply::S4), status(),
                   motion(), pressurePair()});
    return f;
}

// The table is built on the first call, and C++ makes that initialization safe when several
// threads arrive at once. A quint8 cannot exceed the 256 entries, and the reference stays valid
// until the program ends.
const Format &formatOf(quint8 code)
{
    static const std::array<Format, 256> formats = makeFormats();
    return formats[code];
}

// ---- Rendering ----------------------------------------------------------------------------------

struct Flags
{
    bool highResolution;
    bool hbarAbove1;
    bool hbar2;
    bool hsWave;
    bool variant;
    quint8 programType;
};

// Taken once per header or line, so that the columns need not ask the parameter set again. The
// initializer goes by position: five bools stand in a row, and swapping two would still compile.
Flags flagsOf(const PParam &p)
{
    const auto &d = p.image.Params;
    return {p.isHighResolution(), d.h_bar_mode > 1, d.h_bar_mode == 2, p.isHsWave(), p.isOutputDataVariant(),
            p.image.ProgramType};
}

// None never holds, so an unflagged column keeps its first name.
bool holds(Flag flag, const Flags &f)
{
    switch (flag) {
    case Flag::None:
        return false;
    case Flag::HbarAbove1:
        return f.hbarAbove1;
    case Flag::HsWave:
        return f.hsWave;
    case Flag::Variant:
        return f.variant;
    case Flag::Type117:
        return f.programType == 117;
    case Flag::Type117or96:
        return f.programType == 117 || f.programType == 96;
    }
    return false;
}

int decimalsOf(const Column &c, const Flags &f)
{
    switch (c.dynamic) {
    case Decimals::Given:
        return c.decimals;
    case Decimals::Height:
        // Both conditions must hold for 4 decimals: high resolution with h_bar_mode 3 still gives
        // 2.
        return f.highResolution && f.hbar2 ? 4 : 2;
    case Decimals::Motion:
        return f.highResolution ? 3 : 2;
    case Decimals::Pressure:
        return f.hsWave ? 2 : 0;
    case Decimals::HrHeave:
        return f.highResolution ? 4 : 2;
    }
    return c.decimals;
}

// Right-aligns text in width (a wider text is written whole).
void pad(std::string &line, std::size_t textLength, int width)
{
    // The comparison comes before the subtraction because both are unsigned: a text longer than
    // the width would wrap around to a huge count of blanks.
    if (textLength < std::size_t(width))
        line.append(std::size_t(width) - textLength, ' ');
}

// "12.50" in a width of 15 gets ten blanks first. A text wider than its field leaves no gap to the
// column before it and pushes the rest of the line to the right.
void appendRight(std::string &line, const char *text, std::size_t length, int width)
{
    pad(line, length, width);
    line.append(text, length);
}

// Writes the highest bit first, so 5 in 8 digits is 00000101; bits above `digits` are dropped.
// `digits` may be at most 32, as a larger shift of a 32-bit value is undefined.
void appendBinary(std::string &line, quint32 value, int digits)
{
    for (int bit = digits - 1; bit >= 0; --bit)
        line.push_back((value >> bit) & 1 ? '1' : '0');
}

void appendFixed(std::string &line, double value, int decimals, int width)
{
    // %f of the largest double needs 309 digits before the point.
    char text[400];
    // to_chars ignores the locale, so the decimal separator is a point on every system. It adds no
    // terminating zero, hence the length taken from the returned pointer. Should it fail, a length
    // of 0 leaves a blank field and the later columns keep their places.
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    appendRight(line, text, r.ec == std::errc() ? std::size_t(r.ptr - text) : 0, width);
}

void appendHeading(std::string &line, double value, int decimals, int width)
{
    char text[400];
    // headingChars returns the number of characters it wrote, which stands in for a terminating
    // zero.
    const std::size_t n = headingChars(text, sizeof text, value, decimals);
    appendRight(line, text, n, width);
}

void appendGeneral(std::string &line, double value, int width)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    appendRight(line, text, r.ec == std::errc() ? std::size_t(r.ptr - text) : 0, width);
}

void appendInteger(std::string &line, qint64 value, int width)
{
    // The longest value, the lowest qint64, takes 20 characters with its sign, so the conversion
    // cannot run out of room and its error code is not looked at.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    appendRight(line, text, std::size_t(r.ptr - text), width);
}

// Writes one field. The three binary renderings produce a fixed number of characters and ignore
// c.width; the others are right-aligned in it.
void appendColumn(std::string &line, const Column &c, const P_Data &d, const Flags &f)
{
    Render render = c.render;
    IntFn integer = c.integer;
    // Flag::Variant is the one flag that changes the data as well as the name, so rendering and
    // source have to be swapped together.
    if (c.flag == Flag::Variant && f.variant) {
        render = c.variantRender;
        integer = c.variantInteger;
    }
    switch (render) {
    case Render::Fixed:
        appendFixed(line, c.real(d), decimalsOf(c, f), c.width);
        break;
    case Render::Heading:
        appendHeading(line, c.real(d), decimalsOf(c, f), c.width);
        break;
    case Render::General:
        appendGeneral(line, c.real(d), c.width);
        break;
    case Render::Integer:
        appendInteger(line, integer(d), c.width);
        break;
    case Render::Binary8:
        line.append(7, ' ');
        appendBinary(line, quint32(integer(d)) & 0xFF, 8);
        break;
    case Render::Binary16:
        line.append(5, ' ');
        appendBinary(line, quint32(integer(d)) & 0xFFFF, 16);
        break;
    case Render::Usw:
        line.append(5, ' ');
        // The low byte goes first, as the column name "USW (L/H)" says.
        appendBinary(line, d.uswLow, 8);
        line.push_back(' ');
        appendBinary(line, d.uswHigh, 8);
        break;
    }
}

// Takes the width before the decimals, while appendFixed takes the decimals first; both are ints,
// so a mix-up compiles.
QString fixedText(double value, int width, int decimals)
{
    std::string s;
    appendFixed(s, value, decimals, width);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString binaryText(quint32 value, int digits)
{
    std::string s;
    appendBinary(s, value, digits);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

} // namespace

// Must agree with formatRecordLine for the same parameter set: both use the same format and flags,
// and a header made before the parameters change no longer describes later lines.
QString formatColumnHeader(const PData &data)
{
    const PParam &param = *data.param();
    const Format &format = formatOf(param.image.OutputDataFormat);
    const Flags f = flagsOf(param);
    std::string line;
    line.reserve(1024);
    bool afterUsw = false;
    for (const Column &c : format.columns) {
        // A name without an alternative skips the flag test and stays as it is.
        const char *name = c.flagName && holds(c.flag, f) ? c.flagName : c.name;
        // The status column's name stands over 15 of its 22 characters; the next name takes
        // the other 7, so that every later name stands over its data again.
        const int width = c.render == Render::Usw ? 15 : afterUsw ? 22 : c.width;
        // After the status column, "Latitude" is set in 22 characters: the header reaches 15 + 22
        // = 37, just as the data does with 22 + 15. This holds because the columns that follow a
        // status column are 15 wide.
        appendRight(line, name, std::strlen(name), width);
        afterUsw = c.render == Render::Usw;
    }
    // afterUsw is still true here only when the status column was the last one; the 7 blanks then
    // bring its 15 header characters up to the 22 of the data.
    if (afterUsw && format.blanksAfterUsw)
        line.append(7, ' ');
    return QString::fromLatin1(line.data(), qsizetype(line.size()));
}

QString formatRecordLine(const PData &data)
{
    const PParam &param = *data.param();
    const Format &format = formatOf(param.image.OutputDataFormat);
    // Returns before the flags are read, as a code without a layout has nothing to render.
    if (format.columns.empty())
        return {};
    const Flags f = flagsOf(param);
    // Kept between calls so that its memory is reused for record after record, with one buffer per
    // thread so that threads do not share it. It must be cleared first, or the previous record
    // would stay in front.
    thread_local std::string line;
    line.clear();
    for (const Column &c : format.columns)
        appendColumn(line, c, data.current, f);
    return QString::fromLatin1(line.data(), qsizetype(line.size()));
}

// This and the next five functions give the headers of single column groups without the table.
// Each name is right-aligned in 15 characters and follows the same flag as its column, so a change
// of name or width in the table has to be repeated here.
QString positionHeader(const PParam &param)
{
    return param.image.Params.h_bar_mode > 1 ? QStringLiteral("       Latitude      Longitude          Heave")
                                             : QStringLiteral("       Latitude      Longitude       Altitude");
}

QString motionHeader(const PParam &param)
{
    return param.image.Params.h_bar_mode > 1 ? QStringLiteral("          Heave          Surge           Sway")
                                             : QStringLiteral("       Altitude          Surge           Sway");
}

QString motionRateHeader(const PParam &param)
{
    return param.image.Params.h_bar_mode > 1 ? QStringLiteral("        V_Heave        V_Surge         V_Sway")
                                             : QStringLiteral("         V_Vert        V_Surge         V_Sway");
}

QString pressureHeader(const PParam &param)
{
    return param.isHsWave() ? QStringLiteral("        Hs_wave") : QStringLiteral("          P_Bar");
}

QString gnssInfoHeader(const PParam &param)
{
    return param.isOutputDataVariant() ? QStringLiteral("    GNSS_info_1    GNSS_info_2")
                                       : QStringLiteral("             TS      GNSS_info");
}

// Pairs the first status byte with the satellite count and leaves out the second byte, the order
// used by format code 14.
QString gnssSatellitesHeader(const PParam &param)
{
    return param.isOutputDataVariant() ? QStringLiteral("    GNSS_info_1       #solnSVs")
                                       : QStringLiteral("             TS       #solnSVs");
}

// The lines to put between the parameters and the records, chosen by program type. The last
// element is an empty line in each case. Without a begset, type 117 gives two empty lines and the
// default case one.
QStringList formatBegsetHeader(const PData &data)
{
    const PBegset *begset = data.begset();
    QStringList lines;
    switch (data.param()->image.ProgramType) {
    case 117:
        lines << QString();
        if (begset)
            lines << begset->toText();
        lines << QString();
        break;
    case 60:
        // For this program type the begset is left out even when there is one.
        lines << QString();
        break;
    default:
        if (begset)
            lines << begset->toLine();
        lines << QString();
        break;
    }
    return lines;
}

// Eleven names of 12 characters each; formatAdcLine must keep the same count and width.
QString formatAdcColumnHeader()
{
    return QStringLiteral("      Gyro_X      Gyro_Y      Gyro_Z       Acc_X       Acc_Y       Acc_Z"
                          "      Magn_X      Magn_Y      Magn_Z Temperature        Zero");
}

QString formatAdcLine(const PData &data)
{
    const P_Data &d = data.current;
    // Under "Temperature" the eleventh word (the status word as received), under "Zero" the tenth.
    const qint64 words[11] = {d.gyroRaw[0], d.gyroRaw[1], d.gyroRaw[2], d.accRaw[0], d.accRaw[1],
                              d.accRaw[2], d.magRaw[0], d.magRaw[1], d.magRaw[2], d.lastSubFrameWord,
                              d.adcTemperature};
    std::string line;
    // 11 words of 12 characters make 132.
    line.reserve(132);
    for (qint64 w : words)
        appendInteger(line, w, 12);
    return QString::fromLatin1(line.data(), qsizetype(line.size()));
}

// The columns and their decimals are fixed here and depend on neither the output format code nor
// the flags, so any header written over this line has to be kept in step by hand.
QString formatClbReportLine(const PData &data)
{
    const P_Data &d = data.current;
    std::string line;
    line.reserve(256);
    appendHeading(line, d.heading, 2, 15);
    for (double v : {d.pitch, d.roll})
        appendFixed(line, v, 2, 15);
    for (double v : {d.gyro[0], d.gyro[1], d.gyro[2]})
        appendFixed(line, v, 4, 15);
    for (double v : {d.acc[0], d.acc[1], d.acc[2]})
        appendFixed(line, v, 6, 15);
    for (double v : {d.mag[0], d.mag[1], d.mag[2]})
        appendFixed(line, v, 1, 15);
    appendInteger(line, qint16(d.shock), 15);
    appendInteger(line, qint16(d.shot), 15);
    // The mean of three temperatures, where the table's "Temperature" column shows only the first
    // of them: 30, 33 and 36 print as 33.0 here and as 30.0 there.
    appendFixed(line, (d.temperatures[3] + d.temperatures[4] + d.temperatures[5]) / 3, 1, 15);
    appendFixed(line, d.vinp, 3, 15);
    line.append(5, ' ');
    appendBinary(line, d.uswLow, 8);
    line.push_back(' ');
    appendBinary(line, d.uswHigh, 8);
    return QString::fromLatin1(line.data(), qsizetype(line.size()));
}

// Appends one binary record to the file. True also covers a record that was left out on purpose,
// so the result tells only whether a write failed, not whether anything was written.
bool writeImuRecord(PData &data, QIODevice &file, bool skipFirst)
{
    const P_Data &d = data.current;
    // Records are left out until the mask reports the sub-frames as complete.
    if (!subFramesComplete(d.subFrameMask))
        return true;
    // With skipFirst, one complete record is dropped. The flag that remembers this lives in
    // `data`, so the drop happens once across calls and not again until that flag is cleared.
    if (skipFirst && !data.imuTimeReferenceTaken) {
        data.imuTimeReferenceTaken = true;
        return true;
    }
    // 1 g = 9.8106 m/s^2, in units of 0.0001 m/s^2.
    constexpr double kAccScale = 98106.00000000001;
    // Milliseconds become seconds: 345600250 gives 345600.25. The cast to unsigned keeps a count
    // with its top bit set from turning negative.
    const double time = double(quint32(d.msGps)) / 1000.0;
    // Values are stored as rounded integers: a rate of 1.2345 becomes 12345 and an acceleration of
    // 0.5 g becomes 49053.
    const qint32 values[6] = {roundToInt(d.gyro[0] * 10000.0), roundToInt(d.gyro[1] * 10000.0),
                              roundToInt(d.gyro[2] * 10000.0), roundToInt(d.acc[0] * kAccScale),
                              roundToInt(d.acc[1] * kAccScale), roundToInt(d.acc[2] * kAccScale)};
    // An 8-byte time and six 4-byte integers, 32 bytes together. kImuRecordSize must match that
    // sum, as the copies below rely on it.
    char record[kImuRecordSize];
    // The bytes are copied as they lie in memory, so the file takes the byte order of the machine
    // that writes it.
    std::memcpy(record, &time, sizeof time);
    std::memcpy(record + 8, values, sizeof values);
    // A short write counts as a failure just like the -1 of a failed one.
    return file.write(record, kImuRecordSize) == kImuRecordSize;
}

// Lets other converters print numbers exactly as the table does: 1.5 with width 10 and 5 decimals
// gives three blanks and 1.50000.
QString fixedField(double value, int width, int decimals)
{
    return fixedText(value, width, decimals);
}

// Adds no blanks in front, unlike the binary columns of the table; the caller supplies its own
// spacing.
QString binaryField(quint32 value, int digits)
{
    return binaryText(value, digits);
}
