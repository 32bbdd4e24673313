/*
 * Paints a heading dial and an attitude dial on one canvas that is scaled to the view. A timer
 * compares shown(), the averaged angles plus the theme colour, with m_lastShown and requests a
 * frame on a difference. paintGL() opens a painter on the frame and goes through the two
 * paintCockpit() overloads: the first reads the values afresh, the second, which uses no member
 * data, fills the background, sets the scale and calls the two dial painters. Both dials draw back
 * to front around a translated origin, with y pointing down.
 */
#include "views/runtrevantcockpit.h"

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QFont>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// A label and the x of its text origin relative to its tick.
struct Label
{
    const char* text;
    int x;
};

// Clockwise in steps of 30 degrees, in the order the tick loop takes them: 36 ticks with a label
// on each third use up the 12 entries. The negative x roughly centres the text on its tick.
constexpr std::array<Label, 12> headingCard = {{
    {"N", -6}, {"30", -9}, {"60", -9}, {"E", -6}, {"120", -14}, {"150", -14},
    {"S", -6}, {"210", -14}, {"240", -14}, {"W", -8}, {"300", -14}, {"330", -14},
}};
constexpr std::array<Label, 12> rollScale = {{
    {"0", -4}, {"30", -9}, {"60", -9}, {"90", -9}, {"120", -14}, {"150", -14},
    {"180", -14}, {"-150", -18}, {"-120", -18}, {"-90", -14}, {"-60", -14}, {"-30", -14},
}};
// From top to bottom, tens only: the ladder loop adds the closing "0" to the right of the rung, so
// "+8" reads as +80.
constexpr std::array<Label, 9> pitchLadder = {{
    {"+8", -36}, {"+6", -36}, {"+4", -36}, {"+2", -36}, {"0", -28},
    {"-2", -32}, {"-4", -32}, {"-6", -32}, {"-8", -32},
}};

const QColor cardColour(QStringLiteral("#785d54"));
const QColor dialColour(QStringLiteral("#3185ac"));
const QColor outerSky(QStringLiteral("#70b1d4"));
const QColor outerGround(QStringLiteral("#a18077"));
const QColor innerSky(QStringLiteral("#3185ac"));
const QColor innerGround(QStringLiteral("#785d54"));
const QColor gridColour(QStringLiteral("#d0d0d0"));
const QColor aircraftColour(QStringLiteral("#ffd800"));

const QFont& labelFont()
{
    // Built on first use, since a QFont needs the application object and one at namespace scope
    // would be constructed before it.
    static const QFont font(QStringLiteral("Arial"), 12, QFont::Bold);
    return font;
}

void disc(QPainter* p, double r)
{
    p->drawEllipse(QPointF(0, 0), r, r);
}

void fillTriangle(QPainter* p, QPointF a, QPointF b, QPointF c, const QColor& colour)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p->fillPath(path, colour);
}

void fillBar(QPainter* p, double x0, double y0, double x1, double y1)
{
    p->fillRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)), Qt::black);
}

QPainterPath circle(double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), r, r);
    return path;
}

} // namespace

namespace {

QSurfaceFormat cockpitFormat()
{
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setSamples(4);
    // QPainter clips the instruments' discs through the stencil buffer.
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    return f;
}

} // namespace

RunTrevantCockpit::RunTrevantCockpit(PKernel* kernel, QWidget* parent)
    : OpenGLView(cockpitFormat(), parent, Rendering::RasterWithoutGraphicsCard), m_kernel(kernel)
{
    m_lastShown = shown();
    setBackgroundColour(QColor(m_lastShown.background));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &RunTrevantCockpit::updateIfChanged);
    m_timer->start(40);
}

RunTrevantCockpit::~RunTrevantCockpit() = default;

RunTrevantCockpit::Shown RunTrevantCockpit::shown() const
{
    Shown s;
    {
        // This block releases the lock once the angles are copied; the theme colour is read
        // without it. Until the sub-frames are complete the angles keep their defaults.
        PData* data = m_kernel->data();
        QMutexLocker lock(data->mutex());
        const P_Data& out = data->averaged;
        if (subFramesComplete(out.previousSubFrameMask)) {
            s.heading = out.heading;
            s.pitch = out.pitch;
            s.roll = out.roll;
        }
    }
    const quint8* c = m_kernel->workingParam()->image.themeColor;
    s.background = qRgb(c[0], c[1], c[2]);
    return s;
}

// A frame only when the angles or the background differ from the last tick's; a resize or an
// expose draws one of its own.
void RunTrevantCockpit::updateIfChanged()
{
    const Shown now = shown();
    if (now == m_lastShown)
        return;
    m_lastShown = now;
    setBackgroundColour(QColor(now.background));
    update();
}

void RunTrevantCockpit::paintGL()
{
    // The frame's whole extent in the widget's pixels: where the widget's size times the
    // screen's scale is not whole (1000 x 333 at 1.5), the frame's last row or column reaches
    // past the widget's own size, and is painted as well.
    QPaintDevice* device = paintDevice();
    const qreal ratio = device->devicePixelRatioF();
    QPainter painter(device);
    // Device pixels over the ratio give logical units: 500 rows at 1.5 are 333.33, slightly more
    // than a widget height of 333.
    paintCockpit(&painter, QSizeF(device->width() / ratio, device->height() / ratio));
}

void RunTrevantCockpit::paintCockpit(QPainter* painter, const QSizeF& size) const
{
    const Shown s = shown();
    paintCockpit(painter, size, QColor(s.background), s.heading, s.pitch, s.roll);
}

void RunTrevantCockpit::paintCockpit(QPainter* p, const QSizeF& size, const QColor& background,
                                     double heading, double pitch, double roll)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // Filled before scaling, so the background covers the full size. The smaller of the two ratios
    // keeps the canvas complete and undistorted; spare room falls to the right or below.
    p->fillRect(QRectF(QPointF(0, 0), size), background);
    const double s = std::min(size.height() / double(CanvasHeight), size.width() / double(CanvasWidth));
    p->scale(s, s);
    paintHeadingIndicator(p, heading);
    paintAttitudeIndicator(p, pitch, roll);
    p->restore();
}

void RunTrevantCockpit::paintHeadingIndicator(QPainter* p, double heading)
{
    p->save();
    p->translate(100, 150);
    p->setPen(QPen(Qt::black));
    p->setBrush(Qt::black);
    disc(p, 100);
    p->setBrush(cardColour);
    disc(p, 92);

    p->save();
    // QPainter turns clockwise for positive angles, so a heading of 90 turns the card a quarter
    // anticlockwise and brings E to the top, at the aircraft's nose.
    p->rotate(-heading);
    p->setFont(labelFont());
    p->setPen(QPen(Qt::black));
    int label = 0;
    for (int i = 0; i < 36; ++i) {
        if (i % 3 == 0) {
            const Label& l = headingCard[label++];
            p->drawText(QPointF(l.x, -76), QString::fromLatin1(l.text));
        }
        // Tick i stands at 10 x i degrees. A multiple of 9 is a multiple of 3 too, so the test for
        // the cardinal points comes first.
        if (i % 9 == 0)
            fillTriangle(p, {0, -60}, {-3, -74}, {3, -74}, Qt::black);
        else if (i % 3 == 0)
            fillBar(p, -1, -60, 1, -72);
        else
            fillBar(p, -0.4, -60, 0.4, -70);
        p->rotate(10);
    }
    p->restore();

    p->setPen(Qt::NoPen);
    p->setBrush(dialColour);
    disc(p, 61);

    QPen outline(aircraftColour, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p->setPen(outline);
    p->setBrush(Qt::NoBrush);
    QPainterPath aircraft;
    // The card's rotation is already undone here, so the nose stays up. The outline runs round the
    // left side, the tail and the right side back to (0, -53).
    aircraft.moveTo(0, -70);
    aircraft.lineTo(0, -53);
    aircraft.cubicTo(0, -53, -6, -44, -10, -15);
    const QPointF body[] = {{-42, 3}, {-39, 17}, {-8, 10}, {-5, 26}, {-18, 38}, {-16, 50}, {-4, 40}, {-3, 47},
                            {3, 47},  {4, 40},   {16, 50}, {18, 38}, {5, 26},   {8, 10},   {39, 17}, {42, 3},
                            {10, -15}};
    for (const QPointF& pt : body)
        aircraft.lineTo(pt);
    aircraft.cubicTo(10, -15, 6, -44, 0, -53);
    p->drawPath(aircraft);
    p->restore();
}

void RunTrevantCockpit::paintAttitudeIndicator(QPainter* p, double pitch, double roll)
{
    // 1.8 units a degree matches the ladder, whose rungs lie 18 units apart for 10 degrees: a
    // pitch of 10 moves the horizon down by 18 and brings the +10 rung to the centre.
    const double d = pitch * 1.8;
    p->save();
    p->translate(400, 250);
    p->setPen(QPen(Qt::black));
    p->setBrush(Qt::black);
    disc(p, 200);

    // Outer band: the horizon of the roll scale.
    p->save();
    // The clip is set before the shift and the turn, so it stays on the dial while the horizon
    // moves. Because the shift comes before the turn, pitch moves the horizon straight up or down
    // the screen whatever the roll.
    p->setClipPath(circle(192));
    p->translate(0, d);
    p->rotate(-roll);
    p->setPen(Qt::NoPen);
    p->fillRect(QRectF(-500, -500, 1000, 500), outerSky);
    p->fillRect(QRectF(-500, 0, 1000, 500), outerGround);
    p->setPen(QPen(Qt::white, 1.5));
    p->drawLine(QPointF(-500, 0), QPointF(500, 0));
    p->restore();

    // Roll scale.
    p->save();
    // Turned by the roll but not shifted by the pitch: a roll of 30 brings the label "30" to the
    // top, above the fixed index.
    p->rotate(-roll);
    p->setFont(labelFont());
    p->setPen(QPen(Qt::black));
    int label = 0;
    for (int i = 0; i < 72; ++i) {
        if (i % 6 == 0) {
            const Label& l = rollScale[label++];
            p->drawText(QPointF(l.x, -176), QString::fromLatin1(l.text));
        }
        // Ticks are 5 degrees apart and the tests run from coarse to fine, 90, 30, 10 and then 5
        // degrees; i = 18 would pass the later ones too.
        if (i % 18 == 0)
            fillTriangle(p, {0, -156}, {-3, -174}, {3, -174}, Qt::black);
        else if (i % 6 == 0)
            fillBar(p, -1, -156, 1, -172);
        else if (i % 2 == 0)
            fillBar(p, -0.4, -156, 0.4, -170);
        else
            fillBar(p, -0.2, -156, 0.2, -168);
        p->rotate(5);
    }
    p->restore();

    // Inner ball with the perspective grid on the ground.
    p->save();
    p->setClipPath(circle(157));
    p->translate(0, d);
    p->rotate(-roll);
    p->setPen(Qt::NoPen);
    p->fillRect(QRectF(-500, -500, 1000, 500), innerSky);
    p->fillRect(QRectF(-500, 0, 1000, 500), innerGround);
    p->setPen(QPen(gridColour, 1.5));
    // The rays meet at the middle of the horizon, and the cross lines at 27, 79 and 136 crowd
    // towards it, which gives the ground its depth.
    const QLineF grid[] = {{-500, 0, 500, 0},  {-154, 27, 154, 27}, {-154, 27, 0, 0}, {0, 0, 154, 27},
                           {-135, 79, 135, 79}, {-135, 79, 0, 0},   {0, 0, 135, 79},  {-78, 136, 78, 136},
                           {-78, 136, 0, 0},   {0, 0, 78, 136},     {0, 156.5, 0, 0}};
    p->drawLines(grid, int(std::size(grid)));
    p->restore();

    // Pitch ladder: follows the pitch, stays level.
    p->save();
    p->setClipPath(circle(157));
    p->translate(0, d);
    p->setFont(labelFont());
    p->setPen(QPen(Qt::black, 1.5));
    p->setBrush(Qt::NoBrush);
    label = 0;
    for (int j = -9; j <= 9; ++j) {
        const double y = 18.0 * j;
        // In C++ -9 % 2 is -1, hence the comparison with 0 rather than 1. The nine even values of
        // j, -8 to 8, take the nine labels.
        if (j % 2 != 0) {
            p->drawLine(QPointF(-7, y), QPointF(7, y));
        } else {
            const Label& l = pitchLadder[label++];
            p->drawText(QPointF(l.x, y + 6), QString::fromLatin1(l.text));
            p->drawText(QPointF(19, y + 6), QStringLiteral("0"));
            p->drawLine(QPointF(-15, y), QPointF(15, y));
        }
    }
    p->restore();

    // The fixed aircraft symbol and the roll index.
    p->setPen(QPen(aircraftColour, 4));
    p->setBrush(Qt::NoBrush);
    QPainterPath wing;
    wing.moveTo(-150, 0);
    wing.lineTo(-25, 0);
    // Qt counts arc angles anticlockwise from three o'clock, so a sweep of 180 from 180 passes
    // below the centre and ends at (25, 0).
    wing.arcTo(QRectF(-25, -25, 50, 50), 180, 180);
    wing.lineTo(150, 0);
    p->drawPath(wing);
    fillTriangle(p, {0, 0}, {-3, 14}, {3, 14}, aircraftColour);
    fillTriangle(p, {0, -157}, {-4, -125}, {4, -125}, aircraftColour);
    p->restore();
}
