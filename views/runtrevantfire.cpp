/*
 * Turns one fire record into a page of angles, shown as a widget and saved as a JPG. The record
 * becomes a list of texts with boxes in canvas units, which the page painter scales to the target
 * and draws. Both the paint event and the image saving go through that painter, so screen and file
 * share one layout. A save that fails returns false and leaves the file name and reason in a
 * member.
 */
#include "views/runtrevantfire.h"

#include "app/fontscaler.h"
#include "decoding/pdata.h"
#include "kernel/link/headingtext.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/plotfonts.h"
#include "views/valuetext.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Free functions have no tr(), so the context is named here; it must match the one in the
// translation catalogue or the text stays untranslated.
QString label(const char* text)
{
    return QCoreApplication::translate("RunTrevantFire", text);
}

QString degrees(double value)
{
    return valueText(value, 2) + QChar(0x00B0);
}

// A heading: rounded, then within [0, 360).
QString headingDegrees(double value)
{
    return headingText(value, 2) + QChar(0x00B0);
}

} // namespace

RunTrevantFire::RunTrevantFire(const P_FireData& fire, PKernel* kernel, QWidget* parent)
    : QWidget(parent), m_fire(fire), m_kernel(kernel)
{
    resize(800, 400);
}

QList<RunTrevantFire::Text> RunTrevantFire::pageTexts(const P_FireData& f)
{
    const int centre = Qt::AlignHCenter;
    const int right = Qt::AlignRight;
    QList<Text> texts = {
        {label("Heading"), {265, 7, 200, 39}, centre, 7},
        {label("Pitch"), {465, 7, 200, 39}, centre, 7},
        {label("Roll"), {665, 7, 200, 39}, centre, 7},
        {label("Measured:"), {0, 50, 263, 70}, right, 10},
        {headingDegrees(f.measuredHeading), {265, 50, 200, 70}, centre, 10},
        {degrees(f.measuredPitch), {460, 50, 200, 70}, centre, 10},
        {degrees(f.measuredRoll), {659, 50, 200, 70}, centre, 10},
    };
    // NaN marks a target angle that was not given. Each angle is tested alone and has a fixed box,
    // so a lone roll still stands in the roll column; one present angle is enough for the row's
    // label.
    const bool heading = !std::isnan(f.targetHeading);
    const bool pitch = !std::isnan(f.targetPitch);
    const bool roll = !std::isnan(f.targetRoll);
    if (heading || pitch || roll)
        texts.append({label("Target:"), {0, 120, 263, 55}, right, 9});
    if (heading)
        texts.append({headingDegrees(f.targetHeading), {265, 120, 200, 51}, centre, 9});
    if (pitch)
        texts.append({degrees(f.targetPitch), {465, 120, 200, 51}, centre, 9});
    if (roll)
        texts.append({degrees(f.targetRoll), {665, 120, 200, 51}, centre, 9});
    texts.append({
        {label("System headings:"), {0, 345, 200, 20}, right, 2},
        {label("TALVO"), {10, 375, 100, 24}, centre, 4},
        {headingDegrees(f.heading), {10, 405, 100, 24}, centre, 4},
        {label("Magnetic"), {122, 375, 100, 24}, centre, 4},
        {headingDegrees(f.accMagHeading), {122, 405, 100, 24}, centre, 4},
    });
    return texts;
}

void RunTrevantFire::paintPage(QPainter* p, const QSize& size) const
{
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->setPen(QPen(Qt::black));
    p->setBrush(Qt::white);
    // Drawn before scaling, so the frame follows the device's edge; the outline reaches one pixel
    // past the given size, hence the -1.
    p->drawRect(0, 0, size.width() - 1, size.height() - 1);

    // The smaller ratio keeps the proportions and fits the whole canvas: ratios of 2.0 and 1.5
    // give 1.5. The spare space stays white at the right or bottom.
    const double s = std::min(size.height() / double(CanvasHeight), size.width() / double(CanvasWidth));
    p->scale(s, s);
    FontScaler* fonts = FontScaler::instance();
    for (const Text& t : pageTexts(m_fire)) {
        // A text wider than its box (at the page's left edge it would run into the frame) takes
        // the scaler's next smaller size.
        p->setFont(fittedArial(fonts, t.fontPosition, true, t.text, t.rect.width(), 0.0, p->device()));
        p->drawText(t.rect, t.alignment, t.text);
    }
    // Two cells 112 wide and two rows 30 high. The text boxes of pageTexts sit inside: x 10 to 110
    // between the lines at 4 and 116, y 375 to 399 between 372 and 402. Move both together.
    const QLineF grid[] = {{4, 372, 228, 372}, {4, 402, 228, 402}, {4, 432, 228, 432},
                           {4, 372, 4, 432},   {116, 372, 116, 432}, {228, 372, 228, 432}};
    p->drawLines(grid, int(std::size(grid)));
    p->restore();
}

void RunTrevantFire::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPage(&painter, size());
}

QString RunTrevantFire::imageFileName() const
{
    // Local time to the second; the fire number keeps apart two fires within one second.
    const QString time = QDateTime::fromMSecsSinceEpoch(m_fire.time).toLocalTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    return QStringLiteral("%1fire-%2-no-%3.jpg").arg(m_kernel->data()->dataDir(), time).arg(m_fire.fireNo);
}

bool RunTrevantFire::saveImage()
{
    // With recording off there is nothing to save, which counts as success.
    if (!m_kernel->deviceParam()->image.recordEnabled)
        return true;

    QImage image(size(), QImage::Format_RGB32);
    {
        // The inner scope ends this painter before render() opens its own on the same image.
        QPainter painter(&image);
        paintPage(&painter, image.size());
    }
    render(&image, QPoint(0, 0), QRegion(), RenderFlags(DrawWindowBackground | DrawChildren));
    {
        // The frame is drawn again because child widgets rendered at the edge may have covered it;
        // without NoBrush a fill could hide the picture.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    }

    m_saveFailure = {};
    const QString folder = m_kernel->data()->dataDir();
    if (!QDir().mkpath(folder)) {
        qWarning("Snapshot image not saved: the folder %s cannot be created", qPrintable(QDir::toNativeSeparators(folder)));
        m_saveFailure = {imageFileName(), fileWriteReason(imageFileName(), QString())};
        return false;
    }
    // Encoded in memory, then written whole or not at all.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG")) {
        m_saveFailure = {imageFileName(), tr("the picture cannot be encoded")};
        return false;
    }
    if (!writeFileWhole(imageFileName(), jpeg, &m_saveFailure)) {
        qWarning("Snapshot image not saved: %s cannot be written (%s)", qPrintable(m_saveFailure.nativeFileName()),
                 qPrintable(m_saveFailure.reason));
        return false;
    }
    return true;
}
