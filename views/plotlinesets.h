#pragma once
// The lines a plot shows for each output data format: one table of blocks (names, colours,
// record fields, start visibility) and one table of formats listing their blocks. The plot's
// addDataLines builds a set from them and addDataPoints feeds it, both walking the same tables,
// so a set and its feeder agree line by line.

#include <QColor>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <span>

class PParam;
struct P_Data;

using PlotValueFn = double (*)(const P_Data&);

enum class PlotLineVisibility : quint8 {
    Hidden,
    Shown,
    UnlessLenset,   // hidden on the Lenset device (device type 5)
    OnlyLenset,     // shown only on the Lenset device
    InImuFormats,   // shown in the formats 26, 27, 28 and 35
};

enum class PlotLineAltName : quint8 {
    None,
    HeaveMode,    // h_bar_mode above 1: the height channels carry heave
    WaveHeight,   // Hs_wave 1 in a format whose payload carries the barometric words
};

struct PlotLineSpec
{
    const char* name;
    const char* colour;
    PlotLineVisibility visibility;
    PlotValueFn value;
    // The finest unit any format records the field in (a plot in single precision keeps each
    // value to half of it).
    double unit;
    const char* altName = nullptr;
    PlotLineAltName alt = PlotLineAltName::None;
    const char* colourFormat11 = nullptr;   // another colour in format 11
};

enum class PlotBlockPresence : quint8 {
    Always,
    WithMagnetometers,        // the device has magnetometers
    WithMagnetometersOrImu,   // ... or the format is 26, 27 or 28
};

struct PlotBlockSpec
{
    const char* name;
    PlotBlockPresence presence;
    std::span<const PlotLineSpec> lines;
};

// The blocks of a format in their order; empty for codes without lines.
std::span<const PlotBlockSpec* const> plotBlocksOfFormat(int outputDataFormat);

// One line of a built set.
struct PlotLineDef
{
    QString name;
    QColor colour;
    bool visible = false;
    PlotValueFn value = nullptr;
    double unit = 0.0;
};

// The data line set of a format for a parameter set (names translated in the context
// "TrevantPlot").
QList<PlotLineDef> plotDataLineSet(const PParam& params, int outputDataFormat);
// The fields the set feeds, in line order: they depend only on the magnetometer flag and the
// format. The list is built once per pair and kept.
std::span<const PlotValueFn> plotDataLineFeed(bool hasMagnetometers, int outputDataFormat);

// The twenty lines of raw analog-to-digital codes.
struct PlotAdcLineSpec
{
    const char* name;
    const char* colour;
    PlotValueFn value;
};
// The unit of the raw codes: one count.
constexpr double PlotAdcUnit = 1.0;
std::span<const PlotAdcLineSpec> plotAdcLines();

// Time of a record in seconds: sample counter / output rate; 0 when the rate is 0.
double plotRecordTime(const P_Data& record, int period);
