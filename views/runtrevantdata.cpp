#include "views/runtrevantdata.h"

#include "app/fontscaler.h"
#include "kernel/link/headingtext.h"
#include "params/pparam.h"
#include "views/panelsnapshot.h"
#include "views/windowedges.h"

#include <QPainter>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr qreal CanvasWidth = 380.0;
constexpr qreal CanvasHeight = 491.0;

enum class Top : quint8 { TwoColumns, TwoColumnsGnss, NarrowWithQuaternion, Device110, Device80, EmptyFrame };
enum class Middle : quint8 { None, SensorsFull, SensorsCalibrated, SensorsSentence, Quaternion };
enum class Lower : quint8 { None, TemperaturesAdditional, TemperaturesAdditionalNoMdec, Short, WaveHeight, Imu };

struct Layout
{
    const char *name = nullptr;   // null: the code has no layout, the panel shows the fill only
    Top top = Top::EmptyFrame;
    Middle middle = Middle::None;
    Lower lower = Lower::None;
};

// Output data format -> sections of the panel.
constexpr std::array<Layout, 39> Layouts = {{
    /* 0 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Full output data"), Top::TwoColumns, Middle::SensorsFull, Lower::TemperaturesAdditional},
    /* 1 */ {},
    /* 2 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quaternion of orientation"), Top::Device80, Middle::Quaternion, Lower::Short},
    /* 3 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Orientation + sensors outputs"), Top::TwoColumns, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 4 */ {},
    /* 5 */ {},
    /* 6 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Main data"), Top::Device110, Middle::None, Lower::Short},
    /* 7 */ {},
    /* 8 */ {},
    /* 9 */ {},
    /* 10 */ {},
    /* 11 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO Sensors output data"), Top::TwoColumns, Middle::SensorsFull, Lower::TemperaturesAdditional},
    /* 12 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO ADC Data"), Top::TwoColumns, Middle::SensorsFull, Lower::TemperaturesAdditional},
    /* 13 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVT output data"), Top::TwoColumns, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 14 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO Minimal output data"), Top::Device110, Middle::None, Lower::Short},
    /* 15 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quillet ADC Data"), Top::TwoColumns, Middle::SensorsFull, Lower::TemperaturesAdditional},
    /* 16 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quillet Calibrated data"), Top::TwoColumns, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 17 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quillet Minimal output data"), Top::TwoColumns, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 18 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quillet NMEA"), Top::Device110, Middle::None, Lower::Short},
    /* 19 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TSS1"), Top::Device110, Middle::None, Lower::None},
    /* 20 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO NMEA"), Top::Device110, Middle::None, Lower::Short},
    /* 21 */ {QT_TRANSLATE_NOOP("RunTrevantData", "INS Sensors NMEA"), Top::Device110, Middle::SensorsSentence, Lower::Short},
    /* 22 */ {},
    /* 23 */ {},
    /* 24 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO QPVT output data"), Top::NarrowWithQuaternion, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 25 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quillet Quaternion data"), Top::NarrowWithQuaternion, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 26 */ {QT_TRANSLATE_NOOP("RunTrevantData", "IMU ADC Data"), Top::EmptyFrame, Middle::SensorsFull, Lower::TemperaturesAdditionalNoMdec},
    /* 27 */ {QT_TRANSLATE_NOOP("RunTrevantData", "IMU Calibrated Data"), Top::EmptyFrame, Middle::SensorsCalibrated, Lower::Imu},
    /* 28 */ {QT_TRANSLATE_NOOP("RunTrevantData", "IMU NMEA"), Top::EmptyFrame, Middle::SensorsCalibrated, Lower::Imu},
    /* 29 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVT2A output data"), Top::TwoColumnsGnss, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 30 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVT2AHR output data"), Top::TwoColumnsGnss, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 31 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVT2AW output data"), Top::TwoColumnsGnss, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 32 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVTHSS output data"), Top::TwoColumnsGnss, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 33 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TSS1+HEHDT"), Top::Device110, Middle::None, Lower::None},
    /* 34 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Seatex Data"), Top::Device110, Middle::None, Lower::None},
    /* 35 */ {QT_TRANSLATE_NOOP("RunTrevantData", "IMU GA Data"), Top::EmptyFrame, Middle::SensorsCalibrated, Lower::Imu},
    /* 36 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVTAD output data"), Top::TwoColumnsGnss, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 37 */ {QT_TRANSLATE_NOOP("RunTrevantData", "TALVO OPVTHSSHR output"), Top::TwoColumnsGnss, Middle::SensorsCalibrated, Lower::WaveHeight},
    /* 38 */ {QT_TRANSLATE_NOOP("RunTrevantData", "Quillet Calibrated HR data"), Top::TwoColumns, Middle::SensorsCalibrated, Lower::WaveHeight},
}};

const Layout *layoutOf(quint8 format)
{
    return format < Layouts.size() && Layouts[format].name ? &Layouts[format] : nullptr;
}

struct TopVariant
{
    int frameRight;
    int deviceX;        // c: the device's own angles
    int secondX;        // m: the angles from accelerometers and magnetometers; 0 when absent
    bool gnssColumn;
    bool quaternion;    // the quaternion section beside a narrow frame
    bool empty;         // the frame alone
};

constexpr TopVariant topVariant(Top top)
{
    switch (top) {
    case Top::TwoColumns: return {376, 110, 195, false, false, false};
    case Top::TwoColumnsGnss: return {376, 80, 155, true, false, false};
    case Top::NarrowWithQuaternion: return {231, 80, 155, false, true, false};
    case Top::Device110: return {376, 110, 0, false, false, false};
    case Top::Device80: return {376, 80, 0, false, false, false};
    case Top::EmptyFrame: break;
    }
    return {376, 0, 0, false, false, true};
}

struct SensorsVariant
{
    int rateLabelX;
    int rateDecimals;
    int accDecimals;
    bool magnetometers;   // magnetic items when the device has magnetometers
};

constexpr SensorsVariant sensorsVariant(Middle middle)
{
    switch (middle) {
    case Middle::SensorsFull: return {20, 1, 3, true};
    case Middle::SensorsSentence: return {30, 2, 4, false};
    default: break;
    }
    return {30, 1, 3, true};
}

struct AdditionalVariant
{
    bool temperatures;  // the temperatures section with the narrow additional section beside it
    bool mdec;          // the declination row (also needs magnetometers)
    int vinpRow;        // the row of the input voltage in the full-width section
    bool waveHeight;    // the wave-height row (also needs the barometric pair and Hs_wave)
};

constexpr AdditionalVariant additionalVariant(Lower lower)
{
    switch (lower) {
    case Lower::TemperaturesAdditional: return {true, true, 1, false};
    case Lower::TemperaturesAdditionalNoMdec: return {true, false, 1, false};
    case Lower::WaveHeight: return {false, true, 2, true};
    case Lower::Imu: return {false, false, 1, false};
    default: break;
    }
    return {false, true, 2, false};
}

// The full-width additional section's rows stand 19 units apart, on 290, 309, 328 and 347, not
// 20 (290 to 350): on 350 the wave height's "(m)" sits on the frame's bottom line.
constexpr std::array<qreal, 4> AdditionalRows = {290, 309, 328, 347};

struct PositionType
{
    quint8 code;
    const char *text;
};

constexpr std::array<PositionType, 5> PositionTypes = {{
    {32, QT_TRANSLATE_NOOP("RunTrevantData", "l1_float")},
    {33, QT_TRANSLATE_NOOP("RunTrevantData", "ionofree_float")},
    {34, QT_TRANSLATE_NOOP("RunTrevantData", "narrow_float")},
    {48, QT_TRANSLATE_NOOP("RunTrevantData", "l1_int")},
    {50, QT_TRANSLATE_NOOP("RunTrevantData", "narrow_int")},
}};

constexpr std::array<const char *, 3> ModeTexts = {"READINESS", "AWAKE", "SLEEP"};

QString tr(const char *text)
{
    return RunTrevantData::tr(text);
}

// Where a text must end: clear of the inner side of a frame line through `x` (`halfPen` is half
// the line's width), or clear of the next column starting at `x`.
constexpr qreal LineClearance = 1.5;
constexpr qreal ColumnClearance = 3.0;
constexpr qreal beforeLine(qreal x, qreal halfPen = 0.5) { return x - halfPen - LineClearance; }
constexpr qreal beforeColumn(qreal x) { return x - ColumnClearance; }

using panel::Placed;

// One paint: the painter, the copy it draws from, the fonts, and the frame lines and texts drawn
// so far (every text is drawn after the frames around it, and keeps clear of the texts before).
struct Paint
{
    QPainter &p;
    const PanelSnapshot &s;
    const FontScaler *fonts;
    panel::LinePixels lines = {};
    panel::DrawnTexts texts = {};

    void pen(const QColor &c) { p.setPen(QPen(c, 1)); }
    void frame(int x1, int y1, int x2, int y2)
    {
        pen(panel::yellow);
        panel::frame(p, x1, y1, x2, y2, &lines);
    }
    // Texts that share one size (a column, a row of headers, the values of a section): the
    // scaler's size of `nominal`, or the next smaller one at which every text ends by its limit
    // and its ink keeps clear of the frame lines (the smallest one when none does).
    void fitted(const QColor &colour, int nominal, bool bold, const std::vector<Placed> &items)
    {
        if (items.empty())
            return;
        pen(colour);
        panel::drawFitted(p, fonts, nominal, bold, items, 0.0, lines, &texts);
    }
    // Titles and labels: yellow, nominal 14.
    void labels(const std::vector<Placed> &items) { fitted(panel::yellow, 14, false, items); }
    // Values: white, nominal 16 unless said otherwise.
    void values(const std::vector<Placed> &items, int nominal = 16, bool bold = false)
    {
        fitted(panel::white, nominal, bold, items);
    }
    Placed value(qreal x, qreal y, double v, int decimals, qreal limit) const
    {
        return {x, y, panel::fixed(v, decimals), limit};
    }
    // A heading: rounded as the panel rounds every value, then within [0, 360).
    Placed heading(qreal x, qreal y, double v, qreal limit) const
    {
        return {x, y, headingText(v, 2, HeadingRounding::HalvesUp), limit};
    }
};

void drawTop(Paint &d, Top top)
{
    const TopVariant v = topVariant(top);
    const P_Data &r = d.s.output;
    d.frame(0, 2, v.frameRight, 123);
    if (v.empty)
        return;
    const int c = v.deviceX;
    const int m = v.secondX;
    const qreal right = beforeLine(v.frameRight);
    // The column right of the device's: the computed angles, else the GNSS column, else none.
    const qreal afterDevice = m != 0 ? beforeColumn(m) : v.gnssColumn ? beforeColumn(240) : right;
    const qreal afterSecond = v.gnssColumn ? beforeColumn(240) : right;

    QPen highlight(panel::cyan, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    d.p.setPen(highlight);
    panel::frame(d.p, c - 2, 42, c + 72, 102, &d.lines);

    d.labels({{qreal(v.frameRight == 376 ? 95 : 15), 20, tr("Orientation angles (deg)"), right}});
    // The column headers stand two units above the highlight's usual 40: on 40 the device's
    // header sits on the highlight's top line.
    constexpr qreal headerY = 38;
    std::vector<Placed> headers{{qreal(c), headerY, tr("TALVO"), afterDevice}};
    if (m != 0)
        headers.push_back({qreal(m), headerY, tr("Mag/Acc"), afterSecond});
    if (v.gnssColumn)
        headers.push_back({240, headerY, tr("GNSS"), right});
    d.labels(headers);
    const qreal beforeHighlight = beforeLine(c - 2, 1.0);
    d.labels({{5, 60, tr("Heading"), beforeHighlight}, {5, 80, tr("Pitch"), beforeHighlight}, {5, 100, tr("Roll"), beforeHighlight}});

    // The device's angles stay inside the highlight frame. They stand two units above the
    // layout's 61, 81 and 101: on 101 the roll sits on the highlight's bottom line.
    const qreal insideHighlight = beforeLine(c + 72, 1.0);
    d.values({d.heading(c, 59, r.heading, insideHighlight), d.value(c, 79, r.pitch, 2, insideHighlight),
              d.value(c, 99, r.roll, 2, insideHighlight)},
             18, true);

    std::vector<Placed> computed;
    if (m != 0) {
        if (d.s.hasMagnetometers)
            computed.push_back(d.heading(m, 60, r.accMagHeading, afterSecond));
        computed.push_back(d.value(m, 80, r.accMagPitch, 2, afterSecond));
        computed.push_back(d.value(m, 100, r.accMagRoll, 2, afterSecond));
    }
    if (v.gnssColumn)
        computed.push_back(d.heading(240, 60, r.gnssHeading, right));
    d.values(computed);

    // The angle's position type stands on 116 and its label on 97, not on 120 and 100: on 120
    // the underscore of "l1_float" crosses the frame's bottom line.
    if (v.gnssColumn) {
        d.labels({{240, 97, tr("Angle pos. type"), right}});
        d.values({{240, 116, RunTrevantData::positionTypeText(r.anglesPosType), right}}, 14);
    }

    if (v.quaternion) {
        d.frame(235, 2, 376, 123);
        const qreal qRight = beforeLine(376);
        d.labels({{260, 20, tr("Quaternion"), qRight}});
        std::vector<Placed> q;
        for (int i = 0; i < 4; ++i)
            q.push_back(d.value(275, 42 + 20 * i, r.quaternion[i], 4, qRight));
        d.values(q);
    }
}

void drawQuaternionMiddle(Paint &d)
{
    d.frame(0, 127, 376, 248);
    const qreal right = beforeLine(376);
    d.labels({{120, 145, tr("Quaternion of orientation"), right}});
    d.labels({{5, 165, QStringLiteral("Lk0"), beforeColumn(80)},
              {5, 185, QStringLiteral("Lk1"), beforeColumn(80)},
              {5, 205, QStringLiteral("Lk2"), beforeColumn(80)},
              {5, 225, QStringLiteral("Lk3"), beforeColumn(80)}});
    std::vector<Placed> q;
    for (int i = 0; i < 4; ++i)
        q.push_back(d.value(80, 165 + 20 * i, d.s.output.quaternion[i], 4, right));
    d.values(q);
}

void drawSensors(Paint &d, Middle middle)
{
    const SensorsVariant v = sensorsVariant(middle);
    const bool mag = v.magnetometers && d.s.hasMagnetometers;
    const P_Data &r = d.s.output;
    const qreal right = beforeLine(376);
    d.frame(0, 127, 376, 248);
    d.labels({{120, 145, tr("Sensors output"), right}});
    std::vector<Placed> headers{{qreal(v.rateLabelX), 165, tr("Rate (deg/s)"), beforeColumn(155)},
                                {155, 165, tr("Accel (g)"), mag ? beforeColumn(240) : right}};
    if (mag)
        headers.push_back({240, 165, tr("Magn (nT)"), right});
    d.labels(headers);
    std::vector<Placed> rows{{5, 185, QStringLiteral("X"), beforeColumn(80)},
                             {5, 205, QStringLiteral("Y"), beforeColumn(80)},
                             {5, 225, QStringLiteral("Z"), beforeColumn(80)}};
    // The total field's row stands on 242, not 245, where the "g" of its label sits on the
    // frame's bottom line.
    constexpr qreal totalRow = 242;
    if (mag)
        rows.push_back({75, totalRow, tr("Total magnetic field:"), beforeColumn(250)});
    d.labels(rows);
    std::vector<Placed> values;
    for (int i = 0; i < 3; ++i) {
        values.push_back(d.value(80, 185 + 20 * i, r.gyro[i], v.rateDecimals, beforeColumn(155)));
        values.push_back(d.value(155, 185 + 20 * i, r.acc[i], v.accDecimals, mag ? beforeColumn(250) : right));
        if (mag)
            values.push_back(d.value(250, 185 + 20 * i, r.mag[i], 0, right));
    }
    if (mag)
        values.push_back(d.value(250, totalRow, r.magAbs, 0, right));
    d.values(values);
}

void drawLower(Paint &d, Lower lower)
{
    const AdditionalVariant v = additionalVariant(lower);
    const P_Data &r = d.s.output;
    const bool mdec = v.mdec && d.s.hasMagnetometers;
    if (v.temperatures) {
        const bool mag = d.s.hasMagnetometers;
        const qreal right = beforeLine(199);
        d.frame(0, 252, 199, 353);
        d.labels({{7, 270, tr("Temperatures (deg C)"), right}});
        std::vector<Placed> headers{{10, 290, tr("Gyro"), beforeColumn(75)},
                                    {75, 290, tr("Acc"), mag ? beforeColumn(140) : right}};
        if (mag)
            headers.push_back({140, 290, tr("Mag"), right});
        d.labels(headers);
        std::vector<Placed> values;
        for (int i = 0; i < 3; ++i) {
            const qreal y = 310 + 20 * i;
            values.push_back(d.value(10, y, r.temperatures[i], 1, beforeColumn(75)));
            values.push_back(d.value(75, y, r.temperatures[3 + i], 1, mag ? beforeColumn(140) : right));
            if (mag)
                values.push_back(d.value(140, y, r.temperatures[6 + i], 1, right));
        }
        d.values(values);

        const qreal narrowRight = beforeLine(376);
        d.frame(203, 252, 376, 353);
        d.labels({{245, 270, tr("Additional"), narrowRight}});
        std::vector<Placed> labels;
        if (mdec)
            labels.push_back({207, 290, tr("Mdec (deg)"), beforeColumn(310)});
        labels.push_back({207, 310, tr("Vinp (V)"), beforeColumn(310)});
        labels.push_back({207, 330, tr("Vstab (V)"), beforeColumn(310)});
        d.labels(labels);
        std::vector<Placed> extra;
        if (mdec)
            extra.push_back(d.value(310, 290, d.s.mdec, 2, narrowRight));
        extra.push_back(d.value(310, 310, r.vinp, 2, narrowRight));
        extra.push_back(d.value(310, 330, r.vdd, 3, narrowRight));
        d.values(extra);
        return;
    }

    const bool wave = v.waveHeight && PParam::hasBaroData(d.s.format) && d.s.hsWave;
    const qreal right = beforeLine(376);
    d.frame(0, 252, 376, 353);
    d.labels({{120, 270, tr("Additional"), right}});
    const auto row = [](int i) { return AdditionalRows[size_t(i)]; };
    std::vector<Placed> labels{{5, row(0), tr("Temperature (deg C)"), beforeColumn(185)}};
    if (mdec)
        labels.push_back({5, row(1), tr("Mdec (deg)"), beforeColumn(185)});
    labels.push_back({5, row(v.vinpRow), tr("Vinp (V)"), beforeColumn(185)});
    if (wave)
        labels.push_back({5, row(3), tr("Wave Hs (m)"), beforeColumn(185)});
    d.labels(labels);
    std::vector<Placed> values{d.value(185, row(0), r.temperatures[3], 1, right)};
    if (mdec)
        values.push_back(d.value(185, row(1), d.s.mdec, 2, right));
    values.push_back(d.value(185, row(v.vinpRow), r.vinp, 2, right));
    if (wave)
        values.push_back(d.value(185, row(3), r.pressure, 2, right));
    d.values(values);
}

// The device adjusts its parameters during the first T_est x Period samples of a run when its
// estimator or a correction mode 5 is on.
bool adjusting(const PanelSnapshot &s)
{
    if (s.estimator != 1 && s.corG != 5 && s.corA != 5)
        return false;
    // Product in double, truncated toward zero; NaN compares false, so a bad T_est never hangs
    // the message on.
    const double threshold = std::trunc(double(s.tEst) * double(s.period));
    return double(s.working.packageCount) < threshold;
}

void drawBottom(Paint &d, const char *formatName)
{
    const PanelSnapshot &s = d.s;
    const qreal right = beforeLine(376);
    d.frame(0, 357, 376, 487);
    d.labels({{5, 375, tr("Output data format:"), beforeColumn(260)}, {260, 375, tr("Mode:"), right}});
    std::vector<Placed> shown{{5, 395, tr(formatName), beforeColumn(260)}};
    if (s.working.deviceMode < ModeTexts.size())
        shown.push_back({260, 395, tr(ModeTexts[s.working.deviceMode]), right});
    d.values(shown, 14);

    if (!s.working.running)
        return;
    const bool writing = s.recordEnabled && s.recording;
    const bool iron = s.ironCorrected && s.hasMagnetometers;
    std::vector<Placed> messages;
    if (adjusting(s)) {
        messages.push_back({5, 415, tr("Don't move TALVO"), right});
        messages.push_back({5, 435, tr("while its parameters being adjusted!"), right});
        if (writing)
            messages.push_back({5, 455, tr("Data are writing in file!"), right});
        if (iron)
            messages.push_back({5, 475, tr("Soft/hard iron corrected!"), right});
    } else {
        if (!s.working.begsetReceived)
            messages.push_back({5, 415, tr("Initial alignment. Please wait!"), right});
        if (writing)
            messages.push_back({5, 435, tr("Data are writing in file!"), right});
        if (iron)
            messages.push_back({5, 455, tr("Soft/hard iron corrected!"), right});
    }
    d.fitted(panel::red, 16, true, messages);
}

} // namespace

RunTrevantData::RunTrevantData(PKernel *kernel, QWidget *parent)
    : QWidget(parent)
    , m_kernel(kernel)
    , m_fonts(FontScaler::instance(this))
{
    panel::repaintOnChange(this, m_kernel);
}

RunTrevantData::~RunTrevantData() = default;

QString RunTrevantData::formatName(quint8 format)
{
    const Layout *layout = layoutOf(format);
    return layout ? tr(layout->name) : QString();
}

QString RunTrevantData::positionTypeText(quint32 anglesPosType)
{
    const quint8 code = quint8(anglesPosType & 0xFF);
    for (const PositionType &t : PositionTypes) {
        if (t.code == code)
            return tr(t.text);
    }
    return QStringLiteral("none");
}

void RunTrevantData::paintEvent(QPaintEvent *)
{
    // It fills every pixel of itself.
    WindowEdges::opaqueWhileWhole(this);
    const PanelSnapshot s = takePanelSnapshot(m_kernel);
    QPainter p(this);
    draw(p, size(), s);
}

void RunTrevantData::draw(QPainter &p, const QSize &size, const PanelSnapshot &s) const
{
    panel::fillBackground(p, s.theme, size.width(), size.height());
    p.scale(size.width() / CanvasWidth, size.height() / CanvasHeight);
    p.setRenderHint(QPainter::TextAntialiasing);

    const Layout *layout = layoutOf(s.format);
    if (!layout)
        return;
    Paint d{p, s, m_fonts};
    drawTop(d, layout->top);
    if (layout->middle == Middle::Quaternion)
        drawQuaternionMiddle(d);
    else if (layout->middle != Middle::None)
        drawSensors(d, layout->middle);
    if (layout->lower != Lower::None)
        drawLower(d, layout->lower);
    drawBottom(d, layout->name);
}
