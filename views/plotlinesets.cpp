/*
 * Decides which lines a plot has for each output format and feeds them from decoded records.
 * Constant tables give each line its name, colour, starting visibility, value function and unit;
 * lines are grouped into blocks, and each format code lists its blocks in order. The line set and
 * the feed walk the same tables with the same presence test, so a line's index in the plot is also
 * the index of its value function. Lines have to be added before points: a record is matched to
 * them by position alone and dropped when the counts differ.
 */
#include "views/plotlinesets.h"

#include "decoding/pdatarecord.h"
#include "params/pparam.h"
#include "views/trevantplot.h"

#include <QCoreApplication>

#include <array>
#include <mutex>
#include <vector>

// Marks a text for the translation tools but leaves the plain literal in the constant tables. The
// lookup comes later through QCoreApplication::translate, which has to name the same context,
// "TrevantPlot", or the translation is not found.
#define PLOT_TEXT(text) QT_TRANSLATE_NOOP("TrevantPlot", text)

namespace {

using V = PlotLineVisibility;
using A = PlotLineAltName;

// The finest units the formats record their fields in: angles in thousandths of a degree,
// rates in 1e-5 deg/s and accelerations in 1e-6 g (the high-resolution sensor words; the
// parameter set's scales give at most 1/65535), latitude and longitude in 1e-9 degree, heights
// and distances in 1e-4 m (the fine heave scale), speeds in 1e-4 m/s, temperatures,
// pressures and the aiding speeds in hundredths. A calibrated magnetic field is kept to 0.01 nT.
constexpr double kAngle = 1e-3;
constexpr double kRate = 1e-5;
constexpr double kAcceleration = 1e-6;
constexpr double kField = 1e-2;
constexpr double kDegreesC = 1e-2;
constexpr double kLatLong = 1e-9;
constexpr double kHeight = 1e-4;
constexpr double kSpeed = 1e-4;
constexpr double kPressure = 1e-2;
constexpr double kHundredth = 1e-2;

// ---- blocks ----------------------------------------------------------------------------------

constexpr PlotLineSpec kOrientation[] = {
    {PLOT_TEXT("TALVO heading (deg)"), "#ff0000", V::UnlessLenset, [](const P_Data& d) { return d.heading; }, kAngle},
    {PLOT_TEXT("TALVO pitch (deg)"), "#6600ee", V::OnlyLenset, [](const P_Data& d) { return d.pitch; }, kAngle},
    {PLOT_TEXT("TALVO roll (deg)"), "#8800dd", V::OnlyLenset, [](const P_Data& d) { return d.roll; }, kAngle},
};
// Formats 19, 33 and 34 keep these visibilities whatever the device type.
constexpr PlotLineSpec kPitchShownRollHidden[] = {
    {PLOT_TEXT("TALVO pitch (deg)"), "#6600ee", V::Shown, [](const P_Data& d) { return d.pitch; }, kAngle},
    {PLOT_TEXT("TALVO roll (deg)"), "#8800dd", V::Hidden, [](const P_Data& d) { return d.roll; }, kAngle},
};
// The same two lines in the same order as the table above; just the pitch starts differently.
// Format 19 takes that table, formats 33 and 34 this one.
constexpr PlotLineSpec kPitchRollHidden[] = {
    {PLOT_TEXT("TALVO pitch (deg)"), "#6600ee", V::Hidden, [](const P_Data& d) { return d.pitch; }, kAngle},
    {PLOT_TEXT("TALVO roll (deg)"), "#8800dd", V::Hidden, [](const P_Data& d) { return d.roll; }, kAngle},
};
// Kept apart from the tilt lines because this one needs magnetometers: a device without them loses
// the heading and keeps the accelerometer pitch and roll.
constexpr PlotLineSpec kComputedHeading[] = {
    {PLOT_TEXT("Mag/Acc heading (deg)"), "#4400ff", V::Shown, [](const P_Data& d) { return d.accMagHeading; }, kAngle},
};
constexpr PlotLineSpec kComputedTilt[] = {
    {PLOT_TEXT("Accel pitch (deg)"), "#ee0022", V::Hidden, [](const P_Data& d) { return d.accMagPitch; }, kAngle},
    {PLOT_TEXT("Accel roll (deg)"), "#dd0044", V::Hidden, [](const P_Data& d) { return d.accMagRoll; }, kAngle},
};
// Visible at the start in formats 26, 27, 28 and 35. Those formats have no orientation block and
// their other lines all start hidden, so without this rule their plots would open empty.
constexpr PlotLineSpec kGyros[] = {
    {PLOT_TEXT("Gyro X (deg/s)"), "#0000ff", V::InImuFormats, [](const P_Data& d) { return d.gyro[0]; }, kRate},
    {PLOT_TEXT("Gyro Y (deg/s)"), "#ff0000", V::InImuFormats, [](const P_Data& d) { return d.gyro[1]; }, kRate},
    {PLOT_TEXT("Gyro Z (deg/s)"), "#000000", V::InImuFormats, [](const P_Data& d) { return d.gyro[2]; }, kRate},
};
constexpr PlotLineSpec kAccelerometers[] = {
    {PLOT_TEXT("Accelerometer X (g)"), "#0000ff", V::Hidden, [](const P_Data& d) { return d.acc[0]; }, kAcceleration},
    {PLOT_TEXT("Accelerometer Y (g)"), "#ff0000", V::Hidden, [](const P_Data& d) { return d.acc[1]; }, kAcceleration},
    {PLOT_TEXT("Accelerometer Z (g)"), "#000000", V::Hidden, [](const P_Data& d) { return d.acc[2]; }, kAcceleration},
};
// The module stands in the same table as the three axes, so the four lines come and go together
// and the line count changes by four.
constexpr PlotLineSpec kMagnetometers[] = {
    {PLOT_TEXT("Magnetometer X (nT)"), "#0000ff", V::Hidden, [](const P_Data& d) { return d.mag[0]; }, kField},
    {PLOT_TEXT("Magnetometer Y (nT)"), "#ff0000", V::Hidden, [](const P_Data& d) { return d.mag[1]; }, kField},
    {PLOT_TEXT("Magnetometer Z (nT)"), "#000000", V::Hidden, [](const P_Data& d) { return d.mag[2]; }, kField},
    {PLOT_TEXT("Magnetic module (nT)"), "#00cc55", V::Hidden, [](const P_Data& d) { return d.magAbs; }, kField},
};
// The device temperature is the accelerometer X temperature.
constexpr PlotLineSpec kTemperature[] = {
    {PLOT_TEXT("Temperature (deg C)"), "#ffaa00", V::Hidden, [](const P_Data& d) { return d.temperatures[3]; }, kDegreesC},
};
// In heave mode the altitude line changes its name and nothing else: it still reads the height
// field and keeps its place, so the feed does not depend on the mode.
constexpr PlotLineSpec kPosition[] = {
    {PLOT_TEXT("Latitude  (deg)"), "#ee0022", V::Hidden, [](const P_Data& d) { return d.latitude; }, kLatLong},
    {PLOT_TEXT("Longitude (deg)"), "#dd0044", V::Hidden, [](const P_Data& d) { return d.longitude; }, kLatLong},
    {PLOT_TEXT("Altitude (m)"), "#0000ff", V::Hidden, [](const P_Data& d) { return d.height; }, kHeight,
     PLOT_TEXT("Heave (m)"), A::HeaveMode},
};
constexpr PlotLineSpec kVelocity[] = {
    {PLOT_TEXT("V_N (m/s)"), "#ff0000", V::Hidden, [](const P_Data& d) { return d.vNorth; }, kSpeed},
    {PLOT_TEXT("V_E (m/s)"), "#000000", V::Hidden, [](const P_Data& d) { return d.vEast; }, kSpeed},
    {PLOT_TEXT("V_V (m/s)"), "#0000ff", V::Hidden, [](const P_Data& d) { return d.vUp; }, kSpeed},
};
// Just the vertical distance and the vertical rate have a heave name; surge and sway are called
// the same in either mode.
constexpr PlotLineSpec kLinearMotion[] = {
    {PLOT_TEXT("Linear motion altitude (m)"), "#ee0022", V::Hidden, [](const P_Data& d) { return d.heave; }, kHeight,
     PLOT_TEXT("Linear motion heave (m)"), A::HeaveMode},
    {PLOT_TEXT("Linear motion surge (m)"), "#2F4F4F", V::Hidden, [](const P_Data& d) { return d.surge; }, kHeight},
    {PLOT_TEXT("Linear motion sway  (m)"), "#0000ff", V::Hidden, [](const P_Data& d) { return d.sway; }, kHeight},
    {PLOT_TEXT("Linear rate altitude (m/s)"), "#6A5ACD", V::Hidden, [](const P_Data& d) { return d.vHeave; }, kSpeed,
     PLOT_TEXT("Linear rate heave (m/s)"), A::HeaveMode},
    {PLOT_TEXT("Linear rate surge (m/s)"), "#CD853F", V::Hidden, [](const P_Data& d) { return d.vSurge; }, kSpeed},
    {PLOT_TEXT("Linear rate sway  (m/s)"), "#00BFFF", V::Hidden, [](const P_Data& d) { return d.vSway; }, kSpeed},
};
// The last field is the colour for format 11; nullptr and A::None fill the unused places of the
// alternative name before it. Format 11 has no position or velocity block, and its GNSS height and
// speeds take the colours that Altitude, V_N, V_E and V_V have in those blocks.
constexpr PlotLineSpec kGnss[] = {
    {PLOT_TEXT("Latitude GNSS (deg)"), "#ee0022", V::Hidden, [](const P_Data& d) { return d.gnssLatitude; }, kLatLong},
    {PLOT_TEXT("Longitude GNSS (deg)"), "#2F4F4F", V::Hidden, [](const P_Data& d) { return d.gnssLongitude; }, kLatLong},
    {PLOT_TEXT("Height GNSS (m)"), "#f0f0f0", V::Hidden, [](const P_Data& d) { return d.gnssHeight; }, kHeight, nullptr,
     A::None, "#0000ff"},
    {PLOT_TEXT("Trk_gnd (deg)"), "#ffaa00", V::Hidden, [](const P_Data& d) { return d.trackGround; }, kAngle},
    {PLOT_TEXT("V_N GNSS (m/s)"), "#00cc55", V::Hidden, [](const P_Data& d) { return d.gnssVNorth; }, kSpeed, nullptr,
     A::None, "#ff0000"},
    {PLOT_TEXT("V_E GNSS (m/s)"), "#4400ff", V::Hidden, [](const P_Data& d) { return d.gnssVEast; }, kSpeed, nullptr,
     A::None, "#000000"},
    {PLOT_TEXT("V_V GNSS (m/s)"), "#8800dd", V::Hidden, [](const P_Data& d) { return d.gnssVUp; }, kSpeed, nullptr,
     A::None, "#0000ff"},
};
// A block of its own because formats 11, 12, 13 and 24 have the GNSS lines without a heading; the
// lists of formats 29 to 32, 36 and 37 add it.
constexpr PlotLineSpec kGnssHeading[] = {
    {PLOT_TEXT("Heading GNSS (deg)"), "#ff0000", V::Hidden, [](const P_Data& d) { return d.gnssHeading; }, kAngle},
};
// Described once and copied into two tables below, so that a changed colour or unit reaches both.
constexpr PlotLineSpec kBaroTemperature =
    {PLOT_TEXT("Baro Temp.  (deg C)"), "#6600ee", V::Hidden, [](const P_Data& d) { return d.baroTemperature; }, kDegreesC};
// With wave height in use the label changes, but the value function and the unit stay: both
// quantities are read from the pressure field.
constexpr PlotLineSpec kBaroPressure = {PLOT_TEXT("Baro Press. (Pa)"), "#8800dd", V::Hidden, [](const P_Data& d) { return d.pressure; }, kPressure, PLOT_TEXT("Wave Height (m)"),
                                        A::WaveHeight};
constexpr PlotLineSpec kBarometer[] = {
    kBaroTemperature,
    kBaroPressure,
    {PLOT_TEXT("Baro Alt.   (m)"), "#4400ff", V::Hidden, [](const P_Data& d) { return d.baroHeight; }, kHeight},
};
// The shorter barometer sets of the IMU formats: temperature and pressure for 26, pressure alone
// for 27 and 28.
constexpr PlotLineSpec kBaroTemperaturePressure[] = {kBaroTemperature, kBaroPressure};
constexpr PlotLineSpec kBaroPressureOnly[] = {kBaroPressure};
// Has the names of the altitude line in kPosition but reads the height from another field. Its two
// formats, 17 and 18, have no position block, so the name does not appear twice in one plot.
constexpr PlotLineSpec kSentenceHeight[] = {
    {PLOT_TEXT("Altitude (m)"), "#6600ee", V::Hidden, [](const P_Data& d) { return d.nmeaHeight; }, kHeight,
     PLOT_TEXT("Heave (m)"), A::HeaveMode},
};
// The accelerations here are in m/s2 and take the 1e-4 step of the speeds; kAcceleration would not
// fit, being a step in g.
constexpr PlotLineSpec kTss1[] = {
    {PLOT_TEXT("Linear acceleration H_Acc (m/s2)"), "#ee0022", V::Hidden, [](const P_Data& d) { return d.horAcc; }, kSpeed},
    {PLOT_TEXT("Linear acceleration V_Acc (m/s2)"), "#dd0044", V::Hidden, [](const P_Data& d) { return d.verAcc; }, kSpeed},
    {PLOT_TEXT("Heave (cm)"), "#6600ee", V::Hidden, [](const P_Data& d) { return d.heave; }, kHeight},
};
// Shown from the start, since pitch and roll start hidden in format 34 and this is its one other
// line.
constexpr PlotLineSpec kSeatexHeave[] = {
    {PLOT_TEXT("Heave (m)"), "#2F4F4F", V::Shown, [](const P_Data& d) { return d.heave; }, kHeight},
};
// The casts make these value functions return double whatever the type of the field, as the
// table's function type does not adapt to each lambda.
constexpr PlotLineSpec kAiding[] = {
    {PLOT_TEXT("Odometer (m)"), "#336600", V::Hidden, [](const P_Data& d) { return d.odometer; }, kHeight},
    {PLOT_TEXT("Air Speed (kt)"), "#66ccff", V::Hidden, [](const P_Data& d) { return double(d.airSpeed); }, kHundredth},
    {PLOT_TEXT("N_Wind (kt)"), "#ff9999", V::Hidden, [](const P_Data& d) { return double(d.northWind); }, kHundredth},
    {PLOT_TEXT("E_Wind (kt)"), "#660033", V::Hidden, [](const P_Data& d) { return double(d.eastWind); }, kHundredth},
    {PLOT_TEXT("Ext_Lat (deg)"), "#006666", V::Hidden, [](const P_Data& d) { return d.extLatitude; }, kLatLong},
    {PLOT_TEXT("Ext_Long (deg)"), "#0099cc", V::Hidden, [](const P_Data& d) { return d.extLongitude; }, kLatLong},
    {PLOT_TEXT("Ext_Alt (m)"), "#9900ff", V::Hidden, [](const P_Data& d) { return d.extAltitude; }, kHeight},
    {PLOT_TEXT("Dopp_Shift (cm/s)"), "#666699", V::Hidden, [](const P_Data& d) { return double(d.dopplerShift); }, kHundredth},
};

using P = PlotBlockPresence;
// The format lists hold pointers to these objects, so one block can serve many formats. They have
// static storage, which is what allows their addresses in constant tables.
constexpr PlotBlockSpec bOrientation{"orientation", P::Always, kOrientation};
constexpr PlotBlockSpec bPitchShownRollHidden{"pitch shown, roll hidden", P::Always, kPitchShownRollHidden};
constexpr PlotBlockSpec bPitchRollHidden{"pitch and roll hidden", P::Always, kPitchRollHidden};
constexpr PlotBlockSpec bComputedHeading{"computed heading", P::WithMagnetometers, kComputedHeading};
constexpr PlotBlockSpec bComputedTilt{"computed tilt", P::Always, kComputedTilt};
constexpr PlotBlockSpec bGyros{"gyros", P::Always, kGyros};
constexpr PlotBlockSpec bAccelerometers{"accelerometers", P::Always, kAccelerometers};
// The IMU formats keep these lines even on a device without magnetometers, unlike the computed
// heading, which depends on the device alone.
constexpr PlotBlockSpec bMagnetometers{"magnetometers", P::WithMagnetometersOrImu, kMagnetometers};
constexpr PlotBlockSpec bTemperature{"temperature", P::Always, kTemperature};
constexpr PlotBlockSpec bPosition{"position", P::Always, kPosition};
constexpr PlotBlockSpec bVelocity{"velocity", P::Always, kVelocity};
constexpr PlotBlockSpec bLinearMotion{"linear motion", P::Always, kLinearMotion};
constexpr PlotBlockSpec bGnss{"GNSS", P::Always, kGnss};
constexpr PlotBlockSpec bGnssHeading{"GNSS heading", P::Always, kGnssHeading};
constexpr PlotBlockSpec bBarometer{"barometer", P::Always, kBarometer};
constexpr PlotBlockSpec bBaroTemperaturePressure{"barometer temperature and pressure", P::Always,
                                                 kBaroTemperaturePressure};
constexpr PlotBlockSpec bBaroPressure{"barometer pressure", P::Always, kBaroPressureOnly};
constexpr PlotBlockSpec bSentenceHeight{"sentence height", P::Always, kSentenceHeight};
constexpr PlotBlockSpec bTss1{"TSS1", P::Always, kTss1};
constexpr PlotBlockSpec bSeatexHeave{"Seatex heave", P::Always, kSeatexHeave};
constexpr PlotBlockSpec bAiding{"aiding", P::Always, kAiding};

// ---- formats ---------------------------------------------------------------------------------

using B = const PlotBlockSpec*;
// The order of the blocks is the order of the lines in the plot and of the values in the feed.
// With magnetometers this list gives 3 + 1 + 2 + 3 + 3 + 4 + 1 = 17 lines; without them the
// computed heading and the four magnetic lines go, which leaves 12.
constexpr B fOrientationSensors[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros,
                                     &bAccelerometers, &bMagnetometers, &bTemperature};
constexpr B fOrientationTemperature[] = {&bOrientation, &bTemperature};
constexpr B fSensorsGnss[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers,
                              &bMagnetometers, &bTemperature, &bGnss, &bBarometer};
constexpr B fFull[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers, &bMagnetometers,
                       &bTemperature, &bPosition, &bVelocity, &bGnss, &bBarometer};
constexpr B fMin[] = {&bOrientation, &bTemperature, &bPosition, &bVelocity};
constexpr B fQuillet[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers,
                          &bMagnetometers, &bTemperature, &bLinearMotion, &bBarometer};
constexpr B fQuilletMin[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers,
                             &bMagnetometers, &bTemperature, &bSentenceHeight};
constexpr B fQuilletNmea[] = {&bOrientation, &bTemperature, &bSentenceHeight};
// Uses the pitch and roll block with fixed visibilities instead of the orientation block, so there
// is no heading line and the device type has no say in what is shown.
constexpr B fTss1[] = {&bPitchShownRollHidden, &bTss1};
constexpr B fTalvoNmea[] = {&bOrientation, &bTemperature, &bPosition};
constexpr B fInsSensorsNmea[] = {&bOrientation, &bGyros, &bAccelerometers, &bTemperature, &bPosition};
constexpr B fImuAdc[] = {&bGyros, &bAccelerometers, &bMagnetometers, &bTemperature, &bBaroTemperaturePressure};
constexpr B fImu[] = {&bGyros, &bAccelerometers, &bMagnetometers, &bTemperature, &bBaroPressure};
constexpr B fOpvt2a[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers, &bMagnetometers,
                         &bTemperature, &bPosition, &bVelocity, &bGnss, &bGnssHeading, &bBarometer};
constexpr B fHss[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers,
                      &bMagnetometers, &bTemperature, &bPosition, &bVelocity, &bLinearMotion,
                      &bGnss, &bGnssHeading, &bBarometer};
constexpr B fTss1Hehdt[] = {&bPitchRollHidden, &bTss1};
constexpr B fSeatex[] = {&bPitchRollHidden, &bSeatexHeave};
// Without a magnetometer block the set has the same 3 + 3 + 1 = 7 lines on each device.
constexpr B fImuGa[] = {&bGyros, &bAccelerometers, &bTemperature};
// The blocks of format 29 with the aiding lines after them, so the lines both formats share keep
// the same indexes.
constexpr B fAiding[] = {&bOrientation, &bComputedHeading, &bComputedTilt, &bGyros, &bAccelerometers,
                         &bMagnetometers, &bTemperature, &bPosition, &bVelocity, &bGnss, &bGnssHeading,
                         &bBarometer, &bAiding};

// The span does not own its list: it points at one of the constant arrays above, which last as
// long as the program.
struct FormatBlocks
{
    int code;
    std::span<const PlotBlockSpec* const> blocks;
};

// Searched from the top, so the first row with a code counts. A code without a row, such as 1 or
// 22, has no blocks and gives neither lines nor values. A new format needs a row here before its
// data can be plotted.
constexpr FormatBlocks kFormats[] = {
    {0, fOrientationSensors}, {3, fOrientationSensors}, {2, fOrientationTemperature}, {6, fOrientationTemperature},
    {11, fSensorsGnss},       {12, fFull},              {13, fFull},                  {24, fFull},
    {14, fMin},               {15, fQuillet},           {16, fQuillet},               {25, fQuillet},
    {38, fQuillet},           {17, fQuilletMin},        {18, fQuilletNmea},           {19, fTss1},
    {20, fTalvoNmea},         {21, fInsSensorsNmea},    {26, fImuAdc},                {27, fImu},
    {28, fImu},               {29, fOpvt2a},            {30, fOpvt2a},                {31, fOpvt2a},
    {32, fHss},               {37, fHss},               {33, fTss1Hehdt},             {34, fSeatex},
    {35, fImuGa},             {36, fAiding},
};

// Format 35 is left out: its list has no magnetometer block for this test to decide on.
// startVisible adds it by itself for the gyro lines.
bool isImuFormat(int code)
{
    return code == 26 || code == 27 || code == 28;
}

// Both the line set and the feed ask this function. If one of them used another rule, the values
// after the first differing block would belong to other lines, or the counts would differ and
// records would be dropped.
bool blockPresent(const PlotBlockSpec& block, bool hasMagnetometers, int code)
{
    switch (block.presence) {
    case P::Always:
        return true;
    case P::WithMagnetometers:
        return hasMagnetometers;
    case P::WithMagnetometersOrImu:
        return hasMagnetometers || isImuFormat(code);
    }
    return false;
}

// Gives the starting state of a line and has no influence on whether it exists: a hidden line
// still takes its points. A lenset device starts with pitch and roll and without the heading,
// other devices the other way round.
bool startVisible(PlotLineVisibility v, bool lenset, int code)
{
    switch (v) {
    case V::Hidden:
        return false;
    case V::Shown:
        return true;
    case V::UnlessLenset:
        return !lenset;
    case V::OnlyLenset:
        return lenset;
    case V::InImuFormats:
        return isImuFormat(code) || code == 35;
    }
    return false;
}

// ---- ADC lines ---------------------------------------------------------------------------------

constexpr PlotAdcLineSpec kAdcLines[] = {
    {PLOT_TEXT("Gyro X (code)"), "#0000ff", [](const P_Data& d) { return double(d.gyroRaw[0]); }},
    {PLOT_TEXT("Gyro Y (code)"), "#ff0000", [](const P_Data& d) { return double(d.gyroRaw[1]); }},
    {PLOT_TEXT("Gyro Z (code)"), "#000000", [](const P_Data& d) { return double(d.gyroRaw[2]); }},
    {PLOT_TEXT("Accelerometer X (code)"), "#0000ff", [](const P_Data& d) { return double(d.accRaw[0]); }},
    {PLOT_TEXT("Accelerometer Y (code)"), "#ff0000", [](const P_Data& d) { return double(d.accRaw[1]); }},
    {PLOT_TEXT("Accelerometer Z (code)"), "#000000", [](const P_Data& d) { return double(d.accRaw[2]); }},
    {PLOT_TEXT("Magnetometer X (code)"), "#0000ff", [](const P_Data& d) { return double(d.magRaw[0]); }},
    {PLOT_TEXT("Magnetometer Y (code)"), "#ff0000", [](const P_Data& d) { return double(d.magRaw[1]); }},
    {PLOT_TEXT("Magnetometer Z (code)"), "#000000", [](const P_Data& d) { return double(d.magRaw[2]); }},
    // The seven parts of the status word, the two copies of the seventh, the last whole word.
    {PLOT_TEXT("Temperature GX (code)"), "#aa00ff", [](const P_Data& d) { return double(d.thermoWords[0]); }},
    {PLOT_TEXT("Temperature GY (code)"), "#ffaa00", [](const P_Data& d) { return double(d.thermoWords[1]); }},
    {PLOT_TEXT("Temperature GZ (code)"), "#00ffaa", [](const P_Data& d) { return double(d.thermoWords[2]); }},
    {PLOT_TEXT("Temperature AX (code)"), "#aa00ff", [](const P_Data& d) { return double(d.thermoWords[3]); }},
    {PLOT_TEXT("Temperature AY (code)"), "#ffaa00", [](const P_Data& d) { return double(d.thermoWords[4]); }},
    {PLOT_TEXT("Temperature AZ (code)"), "#00ffaa", [](const P_Data& d) { return double(d.thermoWords[5]); }},
    {PLOT_TEXT("Temperature MX (code)"), "#aa00ff", [](const P_Data& d) { return double(d.thermoWords[6]); }},
    {PLOT_TEXT("Temperature MY (code)"), "#ffaa00", [](const P_Data& d) { return double(d.thermoWords[7]); }},
    {PLOT_TEXT("Temperature MZ (code)"), "#00ffaa", [](const P_Data& d) { return double(d.thermoWords[8]); }},
    {PLOT_TEXT("Temperature common (code)"), "#dd0044", [](const P_Data& d) { return double(d.lastSubFrameWord); }},
    {PLOT_TEXT("Zero (code)"), "#00cc55", [](const P_Data& d) { return double(d.adcTemperature); }},
};
// 9 sensor codes, 9 temperature words and the 2 single values at the end. addAdcPoints compares
// the plot's line count with the size of this table, and a row lost or doubled by mistake stops
// the build here.
static_assert(std::size(kAdcLines) == 20);

constexpr double kLineWidth = 4.0;

} // namespace

// The result refers to constant arrays and stays valid for the whole run. For an unknown code it
// is empty, so the callers' loops simply do nothing.
std::span<const PlotBlockSpec* const> plotBlocksOfFormat(int code)
{
    for (const FormatBlocks& f : kFormats) {
        if (f.code == code)
            return f.blocks;
    }
    return {};
}

// Turns the tables into finished lines for one device and format. The names are translated at each
// call, so a set made after a change of language has the new texts. The device's parameters choose
// names, visibility and blocks; the order comes from the tables alone.
QList<PlotLineDef> plotDataLineSet(const PParam& params, int code)
{
    const bool mags = params.hasMagnetometers();
    const bool lenset = params.isLensetDevice();
    // Modes 0 and 1 keep the altitude names; from 2 on the lines are called heave.
    const bool heave = params.image.Params.h_bar_mode > 1;
    // The code is clamped before it is narrowed to one byte: a plain cast would turn 256 into 0,
    // the code of another format.
    const bool wave = PParam::hasBaroData(quint8(qBound(0, code, 255))) && params.isHsWave();
    QList<PlotLineDef> set;
    for (const PlotBlockSpec* block : plotBlocksOfFormat(code)) {
        if (!blockPresent(*block, mags, code))
            continue;
        for (const PlotLineSpec& l : block->lines) {
            // Each kind of alternative name answers to its own flag. A line marked A::None keeps
            // its name, so the nullptr in its place is not passed to the translation.
            const bool alt = (l.alt == A::HeaveMode && heave) || (l.alt == A::WaveHeight && wave);
            const char* name = alt ? l.altName : l.name;
            // Most lines have no colour of their own for format 11 and fall back to the common
            // one.
            const char* colour = code == 11 && l.colourFormat11 ? l.colourFormat11 : l.colour;
            set.append({QCoreApplication::translate("TrevantPlot", name), QColor(QString::fromLatin1(colour)),
                        startVisible(l.visibility, lenset, code), l.value, l.unit});
        }
    }
    return set;
}

// The value functions in line order, without names or colours, because it is asked for with each
// record. Heave mode, wave height and the lenset type change how lines look but not which exist,
// so the code and the magnetometer state are enough to find the feed.
std::span<const PlotValueFn> plotDataLineFeed(bool hasMagnetometers, int code)
{
    // Built once for every code of one byte and both magnetometer states.
    static std::array<std::vector<PlotValueFn>, 512> feeds;
    static std::once_flag built;
    // The first call fills all 512 feeds; calls from other threads at that moment wait until it is
    // done. Nothing changes the vectors afterwards, which keeps the returned spans valid.
    std::call_once(built, [] {
        for (int c = 0; c < 256; ++c) {
            for (int m = 0; m < 2; ++m) {
                // Two places for each code, without and with magnetometers: code 13 has places 26
                // and 27, and code 255 ends the array at 511.
                std::vector<PlotValueFn>& feed = feeds[size_t(c * 2 + m)];
                for (const PlotBlockSpec* block : plotBlocksOfFormat(c)) {
                    if (!blockPresent(*block, m != 0, c))
                        continue;
                    for (const PlotLineSpec& l : block->lines)
                        feed.push_back(l.value);
                }
            }
        }
    });
    // Outside one byte there is no place in the array. The empty result makes addDataPoints drop
    // the record.
    if (code < 0 || code > 255)
        return {};
    return feeds[size_t(code * 2 + (hasMagnetometers ? 1 : 0))];
}

// The table itself in the order in which addAdcLines adds its lines, so an index here is also the
// index of the line in an ADC plot.
std::span<const PlotAdcLineSpec> plotAdcLines()
{
    return kAdcLines;
}

double plotRecordTime(const P_Data& record, int period)
{
    // Both numbers become double before the division, so the fraction is kept: count 250 with
    // period 100 gives 2.5. A period of zero or less gives time 0 instead of a division by it.
    return period > 0 ? double(record.packageCount) / double(period) : 0.0;
}

// ---- the plot's operations ---------------------------------------------------------------------

void TrevantPlot::addDataLines(PData*, PParam* params, uchar, uchar outputDataFormat)
{
    if (!params)
        return;
    // The plot should have no lines at this point. addDataPoints compares the count of all its
    // lines with the feed, so lines left from an earlier set would make it drop the records.
    for (const PlotLineDef& l : plotDataLineSet(*params, outputDataFormat)) {
        addLine(l.name, l.colour, l.visible, kLineWidth);
        // The line just added is the last one, so its resolution has to be set before the next
        // line comes.
        setLineResolution(int(m_lines.size() - 1), l.unit);
    }
}

void TrevantPlot::addDataPoints(double time, const P_Data& record, PParam* params, uchar, uchar outputDataFormat)
{
    if (!params)
        return;
    // Looked up again for each record with the device's present state. If format 0 was set up with
    // magnetometers, the plot has 17 lines; once the parameters say there are none, the feed has
    // 12 values and the record is dropped whole.
    const std::span<const PlotValueFn> feed = plotDataLineFeed(params->hasMagnetometers(), outputDataFormat);
    // A set built for another format or device type is left alone rather than fed past its end.
    if (feed.empty() || qsizetype(feed.size()) != m_lines.size())
        return;
    // One point for each line at the same time, so the lines advance together.
    for (size_t i = 0; i < feed.size(); ++i)
        addPoint(int(i), QPointF(time, feed[i](record)));
}

// The codes are listed here apart from kFormats, so a new format with a position needs an entry in
// both places. Codes not named get no position lines.
void TrevantPlot::addPositionLines(uchar, uchar code)
{
    switch (code) {
    case 11: case 12: case 13: case 15: case 24: case 25: case 29: case 30: case 31: case 32: case 36: case 37:
        addLine(tr("Position Rel. (m)"), Qt::red, true, kLineWidth);
        addLine(tr("GNSS pos. (m)"), Qt::cyan, true, kLineWidth);
        break;
    case 14: case 20: case 21:
        addLine(tr("Position Rel. (m)"), Qt::red, true, kLineWidth);
        break;
    default:
        break;
    }
}

void TrevantPlot::addAdcLines(uchar)
{
    int i = 0;
    for (const PlotAdcLineSpec& l : kAdcLines) {
        // The first three rows, the gyro codes, start visible and the other 17 hidden. The counter
        // goes up with each line, so the order of the table decides this.
        addLine(QCoreApplication::translate("TrevantPlot", l.name), QColor(QString::fromLatin1(l.colour)), i++ < 3,
                kLineWidth);
        setLineResolution(int(m_lines.size() - 1), PlotAdcUnit);
    }
}

void TrevantPlot::addAdcPoints(double time, const P_Data& record, uchar)
{
    // A plot that does not hold exactly the 20 ADC lines, for example one not yet set up, is left
    // as it is.
    if (m_lines.size() != qsizetype(std::size(kAdcLines)))
        return;
    int i = 0;
    // Walks the table in the same order as addAdcLines; the running index is the one link between
    // a value and its line.
    for (const PlotAdcLineSpec& l : kAdcLines)
        addPoint(i++, QPointF(time, l.value(record)));
}
