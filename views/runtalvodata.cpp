#include "views/runtalvodata.h"

#include "app/fontscaler.h"
#include "params/pparam.h"
#include "views/panelsnapshot.h"
#include "views/windowedges.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <vector>

namespace {

constexpr int DesignWidth = 980;
constexpr int DesignHeight = 88;
constexpr qreal CanvasHeight = DesignHeight + 3;

constexpr int TitleRow = 20;
// The data rows stand on base lines 43, 62 and 81 rather than 43, 63 and 83: on 83 the
// descenders of the last row ("Up", "Sway", "Temp. (degC)") sit on the frames' bottom line.
constexpr std::array<int, 3> Rows = {43, 62, 81};
constexpr int FrameBottom = 87;

enum class Layout : quint8 { None, Navigation, Minimal, Nmea, Motion, Quillet17, Sentence18, Tss1, BaroOnly, Seatex34 };
enum class HeightDecimals : quint8 { Two, Angle, AngleMin3 };

struct FormatRow
{
    Layout layout = Layout::None;
    HeightDecimals heightDecimals = HeightDecimals::Two;  // height in "Position abs"
    bool gnssFields = false;      // position, offsets and velocity from the GNSS fields
    bool altitudeLabel = false;   // the position group's height row always reads "Alt."
    bool heaveSurgeSway = false;  // the linear-motion group ends the navigation layout
    bool baroImu = false;         // baro group: no altitude, pressure in general notation
    bool baroTemperature = false; // baro group: the temperature row
};

constexpr FormatRow nav(HeightDecimals h, bool gnss = false, bool alt = false, bool hss = false, bool temp = false)
{
    return {Layout::Navigation, h, gnss, alt, hss, false, temp};
}
constexpr FormatRow of(Layout l, bool baroImu = false, bool temp = false)
{
    return {l, HeightDecimals::Two, false, false, false, baroImu, temp};
}

// Output data format -> layout of the strip.
constexpr std::array<FormatRow, 39> Formats = {{
    /* 0..10 */ {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    /* 11 */ nav(HeightDecimals::Two, true, true, false, true),
    /* 12 */ nav(HeightDecimals::Two, false, false, false, true),
    /* 13 */ nav(HeightDecimals::Angle),
    /* 14 */ of(Layout::Minimal),
    /* 15 */ of(Layout::Motion, false, true),
    /* 16 */ of(Layout::Motion),
    /* 17 */ of(Layout::Quillet17),
    /* 18 */ of(Layout::Sentence18),
    /* 19 */ of(Layout::Tss1),
    /* 20 */ of(Layout::Nmea),
    /* 21 */ of(Layout::Nmea),
    /* 22, 23 */ {}, {},
    /* 24 */ nav(HeightDecimals::Angle),
    /* 25 */ of(Layout::Motion),
    /* 26 */ of(Layout::BaroOnly, true, true),
    /* 27 */ of(Layout::BaroOnly, true),
    /* 28 */ of(Layout::BaroOnly, true),
    /* 29 */ nav(HeightDecimals::Angle),
    /* 30 */ nav(HeightDecimals::AngleMin3),
    /* 31 */ nav(HeightDecimals::Angle),
    /* 32 */ nav(HeightDecimals::Two, false, true, true),
    /* 33 */ of(Layout::Tss1),
    /* 34 */ of(Layout::Seatex34),
    /* 35 */ {},
    /* 36 */ nav(HeightDecimals::AngleMin3),
    /* 37 */ nav(HeightDecimals::Two, false, true, true),
    /* 38 */ of(Layout::Motion),
}};

FormatRow formatRow(quint8 format)
{
    return format < Formats.size() ? Formats[format] : FormatRow{};
}

struct Group
{
    const char *title;   // centred in the frame
    int left, right;
    int labelX, valueX;
};

#define TALVO_TR(text) QT_TRANSLATE_NOOP("RunTalvoData", text)
constexpr const char *PositionAbs = TALVO_TR("Position abs (deg,m)");
constexpr const char *PositionRel = TALVO_TR("Position rel. (m)");
constexpr const char *Velocity = TALVO_TR("Velocity (m/s)");
constexpr const char *GnssData = TALVO_TR("GNSS data");
constexpr const char *GnssPos = TALVO_TR("GNSS pos. (m)");

// Navigation layout, left to right; the linear-motion or baro group follows at 777.
constexpr Group NavAbs{PositionAbs, 1, 190, 5, 60};
constexpr Group NavRel{PositionRel, 194, 348, 199, 249};
constexpr Group NavVel{Velocity, 352, 475, 357, 407};
constexpr Group NavGnss{GnssData, 488, 607, 493, 563};
constexpr Group NavGnssPos{GnssPos, 611, 765, 615, 670};
constexpr int NavRightGroup = 777;
// Minimal navigation layout.
constexpr Group MinAbs{PositionAbs, 370, 559, 374, 429};
constexpr Group MinRel{PositionRel, 563, 717, 568, 618};
constexpr Group MinVel{Velocity, 721, 844, 726, 776};
constexpr Group MinGnss{GnssData, 857, 976, 862, 922};
// NMEA navigation layout.
constexpr Group NmeaAbs{PositionAbs, 596, 814, 604, 659};
constexpr Group NmeaRel{PositionRel, 822, 976, 827, 877};
// Motion layout.
constexpr int MotionLinear = 427;
constexpr int MotionRate = 620;
// Baro group and the groups placed by their left edge.
constexpr Group Baro{TALVO_TR("Baro data"), 777, 976, 782, 903};
constexpr Group linearMotion(int left) { return {TALVO_TR("Linear motion (m)"), left, left + 189, left + 5, left + 75}; }
constexpr Group linearRate(int left) { return {TALVO_TR("Linear rate (m/s)"), left, left + 153, left + 5, left + 75}; }
// Single-value layouts: one frame, a label and a value.
constexpr int SingleLeft = 792;
constexpr int SingleLabelX = 842;
constexpr int SingleLabelRow = 40;
constexpr int SingleValueRow = 63;

// A row of a group: label (empty: none) and value text (empty: none).
struct Row
{
    QString label;
    QString value;
};

// A text at its base-line point and the logical x it keeps clear of.
using Label = panel::Placed;

} // namespace

struct RunTalvoData::Paint
{
    QPainter &p;
    const PanelSnapshot &s;
    const FontScaler *fonts;
    FormatRow format;
    std::vector<Label> titles = {};
    // The frame lines and the texts drawn so far: texts keep clear of them.
    panel::LinePixels lines = {};
    panel::DrawnTexts texts = {};

    void labelStyle()
    {
        p.setPen(QPen(panel::yellow, 1));
        p.setFont(panel::arial(fonts, 14));
    }
    void frame(int left, int right)
    {
        panel::frame(p, left, 0, right, FrameBottom, &lines);
    }
    // Labels in the label style, one size for them all (a group's column, a row's headers): the
    // nominal size, or the next smaller size of the scaler at which none of them ends less than
    // `clearance` lines clear of its limit (the next column of its row, or its frame's right
    // line) or comes near a frame line.
    void labels(const std::vector<Label> &column)
    {
        if (column.empty())
            return;
        p.setPen(QPen(panel::yellow, 1));
        panel::drawFitted(p, fonts, 14, false, column, 0.5, lines, &texts);
    }
    void valueStyle()
    {
        p.setPen(QPen(panel::white, 1));
        p.setFont(panel::arial(fonts, 16));
    }
    // Frame, title and row labels in the label style, then the values in the value style.
    void group(const Group &g, const std::array<Row, 3> &rows)
    {
        frameAndTitle(g);
        std::vector<Label> column;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].label.isEmpty())
                column.push_back({qreal(g.labelX), qreal(Rows[i]), rows[i].label, qreal(rows[i].value.isEmpty() ? g.right : g.valueX)});
        }
        labels(column);
        std::vector<Label> values;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].value.isEmpty())
                values.push_back({qreal(g.valueX), qreal(Rows[i]), rows[i].value, qreal(g.right)});
        }
        drawValues(values);
    }
    // Values in the value style at one size, each ending a sixth of a line clear of its limit
    // (a longitude of -179.6184272 at the nominal size reaches its frame's right line).
    void drawValues(const std::vector<Label> &values)
    {
        if (values.empty())
            return;
        valueStyle();
        panel::drawFitted(p, fonts, 16, false, values, 0.15, lines, &texts);
    }
    // The frame now; its title with the other titles of the strip, at one size for them all,
    // when the strip is complete (drawTitles). A title is centred in its frame, as the layout's
    // title positions place them at the nominal size; only where a title would come closer
    // than TitleInset to its frame's lines is that size smaller than the nominal one.
    static constexpr qreal TitleInset = 3;
    void frameAndTitle(const Group &g, int titleRow = TitleRow)
    {
        labelStyle();
        frame(g.left, g.right);
        titles.push_back({g.left + TitleInset, qreal(titleRow), RunTalvoData::tr(g.title), g.right - TitleInset});
    }
    void drawTitles()
    {
        if (titles.empty())
            return;
        p.setPen(QPen(panel::yellow, 1));
        panel::drawFitted(p, fonts, 14, false, titles, 0.0, lines, &texts, true);
        titles.clear();
    }
    int heightDecimals() const
    {
        switch (format.heightDecimals) {
        case HeightDecimals::Angle: return s.angleDecimals;
        case HeightDecimals::AngleMin3: return s.angleDecimalsMin3;
        case HeightDecimals::Two: break;
        }
        return 2;
    }
};

namespace {

QString decimal(double v, int decimals, int width = 0)
{
    return panel::fixed(v, decimals, width);
}

std::array<Row, 3> northEastUp(double north, double east, double up, int width)
{
    return {{{RunTalvoData::tr("North"), decimal(north, 2, width)},
             {RunTalvoData::tr("East"), decimal(east, 2, width)},
             {RunTalvoData::tr("Up"), decimal(up, 2, width)}}};
}

// Offsets by value: the record is packed, its arrays are not aligned.
std::array<Row, 3> offsets(const P_Data &r, bool gnss)
{
    return gnss ? northEastUp(r.gnssOffset[0], r.gnssOffset[1], r.gnssOffset[2], 9)
                : northEastUp(r.insOffset[0], r.insOffset[1], r.insOffset[2], 9);
}

std::array<Row, 3> velocity(double north, double east, double up)
{
    return northEastUp(north, east, up, 6);
}

std::array<Row, 3> latLongHeight(double lat, double lon, const QString &heightLabel, double height, int heightDecimals)
{
    return {{{RunTalvoData::tr("Lat"), decimal(lat, 7)},
             {RunTalvoData::tr("Long"), decimal(lon, 7)},
             {heightLabel, decimal(height, heightDecimals)}}};
}

QString satellites(const PanelSnapshot &s)
{
    return QStringLiteral("%1/%2").arg(satellitesSeen(s)).arg(satellitesInSolution(s));
}

} // namespace

RunTalvoData::RunTalvoData(PKernel *kernel, QWidget *parent)
    : QWidget(parent)
    , m_kernel(kernel)
    , m_fonts(FontScaler::instance(this))
{
    panel::repaintOnChange(this, m_kernel);
}

RunTalvoData::~RunTalvoData() = default;

QSize RunTalvoData::sizeHint() const
{
    return {DesignWidth, DesignHeight};
}

QString RunTalvoData::heightLabel(quint8 mode, bool shortForm)
{
    if (mode > 1)
        return tr("Heave");
    return shortForm ? tr("Alt.") : tr("Altitude");
}

void RunTalvoData::paintEvent(QPaintEvent *)
{
    // It fills every pixel of itself.
    WindowEdges::opaqueWhileWhole(this);
    const PanelSnapshot s = takePanelSnapshot(m_kernel);
    QPainter p(this);
    draw(p, size(), s);
}

void RunTalvoData::drawBaroGroup(Paint &d) const
{
    const P_Data &r = d.s.output;
    std::array<Row, 3> rows;
    if (d.format.baroImu) {
        rows[1] = {tr("Press. (Pa)"), QString::number(r.pressure, 'g', 6)};
    } else {
        rows[0] = {tr("Alt. (m)"), decimal(r.baroHeight, 1)};
        // With Hs_wave the pressure field of the barometric formats holds the wave height.
        if (!(PParam::hasBaroData(d.s.format) && d.s.hsWave))
            rows[1] = {tr("Press. (Pa)"), decimal(r.pressure, 0)};
    }
    if (d.format.baroTemperature)
        rows[2] = {tr("Temp. (degC)"), decimal(r.baroTemperature, 1)};
    d.group(Baro, rows);
}

void RunTalvoData::drawLinearMotionGroup(Paint &d, int left) const
{
    const P_Data &r = d.s.output;
    const bool hss = d.format.heaveSurgeSway;
    const int heaveDecimals = hss ? d.s.resolutionDecimals : d.s.angleDecimals;
    d.group(linearMotion(left),
            {{{heightLabel(hss ? 2 : d.s.hBarMode, false), decimal(r.heave, heaveDecimals)},
              {tr("Surge"), decimal(r.surge, d.s.resolutionDecimalsMax3)},
              {tr("Sway"), decimal(r.sway, d.s.resolutionDecimalsMax3)}}});
}

void RunTalvoData::drawLinearRateGroup(Paint &d, int left) const
{
    const P_Data &r = d.s.output;
    d.group(linearRate(left),
            {{{heightLabel(d.s.hBarMode, false), decimal(r.vHeave, 2, 6)},
              {tr("Surge"), decimal(r.vSurge, 2, 6)},
              {tr("Sway"), decimal(r.vSway, 2, 6)}}});
}

void RunTalvoData::draw(QPainter &p, const QSize &size, const PanelSnapshot &s) const
{
    panel::fillBackground(p, s.theme, size.width(), size.height());
    p.scale(size.width() / qreal(DesignWidth), size.height() / CanvasHeight);
    p.setRenderHint(QPainter::TextAntialiasing);

    Paint d{p, s, m_fonts, formatRow(s.format)};
    const P_Data &r = s.output;
    // Every group's title waits for the others, to be drawn at one size with them.
    [&] {
    switch (d.format.layout) {
    case Layout::None:
        return;

    case Layout::Navigation: {
        const bool g = d.format.gnssFields;
        const QString height = heightLabel(d.format.altitudeLabel ? 0 : s.hBarMode, true);
        d.group(NavAbs, g ? latLongHeight(r.gnssLatitude, r.gnssLongitude, height, r.gnssHeight, d.heightDecimals())
                          : latLongHeight(r.latitude, r.longitude, height, r.height, d.heightDecimals()));
        d.group(NavRel, offsets(r, g));
        d.group(NavVel, g ? velocity(r.gnssVNorth, r.gnssVEast, r.gnssVUp) : velocity(r.vNorth, r.vEast, r.vUp));

        // GNSS data: counts, constellation marks, and the extended solution status unless the
        // device reports its variant output.
        const bool extended = s.format == 11 || !s.outputDataVariant;
        d.frameAndTitle(NavGnss);
        std::vector<Label> gnssLabels{{qreal(NavGnss.labelX), qreal(Rows[0]), tr("#Sat"), qreal(NavGnss.valueX - 10)}};
        if (extended)
            gnssLabels.push_back({qreal(NavGnss.labelX), qreal(Rows[2]), tr("Ext.sol."), qreal(NavGnss.valueX)});
        d.labels(gnssLabels);
        std::vector<Label> gnssValues{{qreal(NavGnss.valueX - 10), qreal(Rows[0]), satellites(s), qreal(NavGnss.right)}};
        if (extended)
            gnssValues.push_back({qreal(NavGnss.valueX), qreal(Rows[2]), QString::number(r.gnssInfo1Bits), qreal(NavGnss.right)});
        d.drawValues(gnssValues);
        p.setFont(panel::arial(m_fonts, 10));
        const struct { bool shown; int x; const char *text; } marks[] = {
            {(r.gnssSignals & 0x07) != 0, 493, "GPS"},
            {(r.gnssSignals & 0x30) != 0, 526, "GLO"},
            {(r.gnssExtStatus & 0x01) != 0, 556, "Gal"},
            {(r.gnssExtStatus & 0x30) != 0, 583, "Bei"},
        };
        for (const auto &m : marks) {
            if (m.shown)
                panel::text(p, m.x, Rows[1], QString::fromLatin1(m.text));
        }

        d.group(NavGnssPos, offsets(r, true));
        if (d.format.heaveSurgeSway)
            drawLinearMotionGroup(d, NavRightGroup);
        else
            drawBaroGroup(d);
        return;
    }

    case Layout::Minimal:
        d.group(MinAbs, latLongHeight(r.latitude, r.longitude, heightLabel(s.hBarMode, true), r.height, 2));
        d.group(MinRel, offsets(r, false));
        d.group(MinVel, velocity(r.vNorth, r.vEast, r.vUp));
        d.group(MinGnss, {{{tr("#Sat"), satellites(s)}, {}, {}}});
        return;

    case Layout::Nmea:
        d.group(NmeaAbs, latLongHeight(r.latitude, r.longitude, heightLabel(quint8(r.nmeaB & 0xFF), true), r.height,
                                       s.angleDecimals));
        d.group(NmeaRel, offsets(r, false));
        return;

    case Layout::Motion:
        drawLinearMotionGroup(d, MotionLinear);
        drawLinearRateGroup(d, MotionRate);
        drawBaroGroup(d);
        return;

    case Layout::BaroOnly:
        drawBaroGroup(d);
        return;

    case Layout::Quillet17:
    case Layout::Sentence18:
    case Layout::Seatex34: {
        QString label;
        QString value;
        int x = 867;
        if (d.format.layout == Layout::Seatex34) {
            label = tr("Heave (m)");
            value = decimal(r.heave, 5);
            x = 860;
        } else {
            const quint8 mode = d.format.layout == Layout::Quillet17 ? s.hBarMode : quint8(r.nmeaB & 0xFF);
            label = heightLabel(mode, false) + tr(" (m)");
            value = decimal(r.nmeaHeight, s.angleDecimals);
        }
        d.labelStyle();
        d.frame(SingleLeft, 976);
        d.labels({{SingleLabelX, SingleLabelRow, label, 976}});
        d.drawValues({{qreal(x), SingleValueRow, value, 976}});
        return;
    }

    case Layout::Tss1: {
        // TSS1 delivers heave in centimetres; its heave frame ends one unit short of the others.
        d.frameAndTitle({TALVO_TR("Linear acceleration (m/s2)"), 596, 817, 650, 720});
        d.labels({{650, 48, tr("H_Acc"), 720}, {650, 68, tr("V_Acc"), 720}});
        d.drawValues({{720, 48, decimal(r.horAcc, 2, 6), 817}, {720, 68, decimal(r.verAcc, 2, 6), 817}});
        d.frameAndTitle({TALVO_TR("Heave (cm)"), 821, 975, 852, 887}, 40);
        d.drawValues({{887, 63, decimal(r.heave, 0), 975}});
        return;
    }
    }
    }();
    d.drawTitles();
}
