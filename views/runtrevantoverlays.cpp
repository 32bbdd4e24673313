/*
 * Draws two balloon panels that turn the bits of the device's one-second status word into lines of
 * text. A timer in each panel runs its parse method, which rebuilds the current set, signals the
 * status icon and compares the set with the one stored when the panel was last shown or hidden.
 * That stored set is what keeps a dismissed panel away until something changes. Showing and hiding
 * both store the set through the event handlers, so these must keep doing it for the pop-up logic
 * to work. The painting helpers and the theme colour are shared by both panels.
 */
#include "views/runtrevantoverlays.h"

#include "app/fontscaler.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int TalvoPro = 117;
constexpr quint16 GyroFailureBit = 1u << 2;
constexpr quint16 AccFailureBit = 1u << 3;

// The index is the bit number in the status word, so the order must not change: entries 2 and 3
// belong to GyroFailureBit and AccFailureBit.
const char* const failureTexts[RunTrevantFailures::BitCount] = {
    QT_TRANSLATE_NOOP("RunTrevantFailures", "UNSUCCESSFUL INITIAL ALIGNMENT!"),
    QT_TRANSLATE_NOOP("RunTrevantFailures", "PARAMETERS ARE INCORRECT!"),
    QT_TRANSLATE_NOOP("RunTrevantFailures", "GYROS FAILURE!"),
    QT_TRANSLATE_NOOP("RunTrevantFailures", "ACCELEROMETERS FAILURE!"),
    QT_TRANSLATE_NOOP("RunTrevantFailures", "MAGNETOMETERS FAILURE!"),
    QT_TRANSLATE_NOOP("RunTrevantFailures", "ELECTRONICS FAILURE!"),
    QT_TRANSLATE_NOOP("RunTrevantFailures", "GNSS RECEIVER FAILURE!"),
};

QColor themeColor(PKernel* kernel)
{
    const quint8* c = kernel->workingParam()->image.themeColor;
    return QColor(c[0], c[1], c[2], 255);
}

// The balloon both panels draw: a body with a small tab on its bottom edge pointing down to
// the status panel's icons.
void paintBalloon(QPainter& p, int w, int h, const QColor& background)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    // The strip beside the tail lies outside the balloon but inside the widget, so the theme
    // colour is laid down first to make it blend with the tab.
    p.fillRect(0, 0, w, h, background);
    const QBrush brush(QColor(QStringLiteral("#e1e1ff")));

    // The outline is left open at the bottom: filling closes the path by itself, but no line is
    // stroked there, since the second path draws that edge together with the tail.
    QPainterPath body;
    body.moveTo(0, h - 10);
    body.lineTo(0, 0);
    body.lineTo(w, 0);
    body.lineTo(w, h - 10);
    p.setBrush(brush);
    p.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPath(body);

    // For a panel 180 high the edge runs at y = 170 and the tail reaches down to (36, 180). The
    // brush is still set, so the small triangle is filled like the body.
    QPainterPath edge;
    edge.moveTo(0, h - 10);
    edge.lineTo(36, h - 10);
    edge.lineTo(36, h);
    edge.lineTo(46, h - 10);
    edge.lineTo(w, h - 10);
    p.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPath(edge);
}

QFont panelFont(const FontScaler* fonts)
{
    QFont f(QStringLiteral("Arial"));
    const int size = fonts ? fonts->size(3) : 14;
    // QFont needs a point size above zero, so a scaler that gives 0 or less falls back to 14.
    f.setPointSize(size > 0 ? size : 14);
    f.setWeight(QFont::Bold);
    f.setItalic(true);
    return f;
}

} // namespace

// ---- failures -----------------------------------------------------------------------------------

RunTrevantFailures::RunTrevantFailures(PKernel* kernel, QWidget* parent)
    : QLabel(parent), m_parent(parent), m_kernel(kernel), m_fonts(FontScaler::instance())
{
    setObjectName(QStringLiteral("RunTrevantFailures"));
    resize(PanelWidth, PanelHeight);
    // An explicit hide keeps the panel from appearing along with its parent; from here on
    // parseFailures() decides.
    hide();
    placeOverlay();
    connect(&m_timer, &QTimer::timeout, this, &RunTrevantFailures::parseFailures);
    m_timer.start(PollIntervalMs);
}

RunTrevantFailures::~RunTrevantFailures() = default;

QString RunTrevantFailures::bitText(int bit)
{
    if (bit < 0 || bit >= BitCount)
        return QString();
    return QCoreApplication::translate("RunTrevantFailures", failureTexts[bit]);
}

void RunTrevantFailures::placeOverlay()
{
    const int h = m_parent ? m_parent->height() : 0;
    move(AnchorX, h - height());
}

QStringList RunTrevantFailures::shownLines() const
{
    QStringList lines;
    for (int i = 0; i < BitCount; ++i)
        if (m_current[size_t(i)])
            lines << bitText(i);
    return lines;
}

void RunTrevantFailures::parseFailures()
{
    const quint16 usw = m_kernel->data()->oneSecondRecord().usw;
    // Kept apart from m_stored: the previous poll decides about repainting, the stored set about
    // popping up.
    const auto previous = m_current;
    bool any = false;
    for (int i = 0; i < BitCount; ++i) {
        m_current[size_t(i)] = (usw >> i) & 1u;
        any = any || m_current[size_t(i)];
    }
    emit enableFailuresIcon(any);
    // After a click m_stored equals m_current, so the same failures do not reopen the panel. If
    // bit 2 was dismissed and bit 3 joins it, the sets differ and the panel returns; if the bits
    // clear while it is open, it hides.
    if (m_current != m_stored)
        setVisible(any);
    // A repaint only for other lines or another background.
    const QColor theme = themeColor(m_kernel);
    if (m_current != previous || theme != m_shownTheme) {
        m_shownTheme = theme;
        update();
    }
    // Emitted again at each poll while either bit is set, so the receiver has to filter repeats. A
    // TalvoPro with Stop_on_failure at 0 is the one case that stays silent.
    if (usw & (GyroFailureBit | AccFailureBit)) {
        const TPrmData& working = m_kernel->workingParam()->image;
        if (working.ProgramType != TalvoPro || working.Params.Stop_on_failure != 0)
            emit keyFailureIsDetected(usw);
    }
}

void RunTrevantFailures::storeFailures()
{
    m_stored = m_current;
}

void RunTrevantFailures::mousePressEvent(QMouseEvent* event)
{
    // Hiding leads to hideEvent(), which stores the set now dismissed.
    setVisible(false);
    event->accept();
}

void RunTrevantFailures::showEvent(QShowEvent* event)
{
    raise();
    storeFailures();
    QLabel::showEvent(event);
}

void RunTrevantFailures::hideEvent(QHideEvent* event)
{
    // Qt also sends this event when a parent is hidden, so leaving the tab stores the set as well.
    storeFailures();
    QLabel::hideEvent(event);
}

void RunTrevantFailures::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBalloon(p, width(), height(), themeColor(m_kernel));
    p.setPen(QColor(QStringLiteral("#a80005")));
    p.setFont(panelFont(m_fonts));
    // Each bit has a fixed row, so lines do not move when others come and go: bit 2 is drawn at y
    // = 70 and bit 6 at y = 150, above the edge at 170.
    for (int i = 0; i < BitCount; ++i)
        if (m_current[size_t(i)])
            p.drawText(QPoint(15, 30 + 20 * i), bitText(i));
}

// ---- warnings -----------------------------------------------------------------------------------

RunTrevantWarnings::RunTrevantWarnings(PKernel* kernel, QWidget* parent)
    : QLabel(parent), m_parent(parent), m_kernel(kernel), m_fonts(FontScaler::instance())
{
    setObjectName(QStringLiteral("RunTrevantWarnings"));
    resize(PanelWidth, PanelHeight);
    hide();
    placeOverlay();
    connect(&m_timer, &QTimer::timeout, this, &RunTrevantWarnings::parseWarnings);
    m_timer.start(PollIntervalMs);
}

RunTrevantWarnings::~RunTrevantWarnings() = default;

void RunTrevantWarnings::placeOverlay()
{
    const int h = m_parent ? m_parent->height() : 0;
    move(AnchorX, h - height());
}

QList<QPair<int, QString>> RunTrevantWarnings::shownLines() const
{
    QList<QPair<int, QString>> rows;
    const Conditions& c = m_current;
    // Both texts use the row at y = 30, and a rate excess takes precedence over unstable data.
    if (!c.axes.isEmpty())
        rows.append({30, QStringLiteral("%1 %2!").arg(tr("Angular rate is exceeded!"), c.axes)});
    else if (c.unstable)
        rows.append({30, tr("Data are unstable!")});
    if (c.magnetic)
        rows.append({50, tr("Large total magnetic field!")});
    if (c.temperature)
        rows.append({70, tr("Temperature is out of range!")});
    if (c.highVoltage)
        rows.append({90, tr("High input voltage!")});
    if (c.lowVoltage)
        rows.append({110, tr("Low input voltage!")});
    if (!c.skips.isEmpty())
        rows.append({130, QStringLiteral("%1: %2!").arg(tr("Skips"), c.skips)});
    return rows;
}

void RunTrevantWarnings::parseWarnings()
{
    PData* data = m_kernel->data();
    const P_Data average = data->oneSecondRecord();
    // The skip count comes from the current record, unlike the status bits, which come from the
    // one-second record.
    const quint32 skips = data->currentRecord().skipCount;
    const quint16 usw = average.usw;

    Conditions c;
    // The letters add up in axis order, so bits 10 and 12 together give "XZ".
    if (usw & (1u << 10))
        c.axes += QLatin1Char('X');
    if (usw & (1u << 11))
        c.axes += QLatin1Char('Y');
    if (usw & (1u << 12))
        c.axes += QLatin1Char('Z');
    c.magnetic = usw & (1u << 13);
    c.temperature = usw & (1u << 14);
    c.highVoltage = usw & (1u << 9);
    c.lowVoltage = usw & (1u << 8);
    // Zero becomes an empty string, which means no skips. The count is part of the compared set,
    // so a panel dismissed at 3 skips opens again when a poll reads 4.
    c.skips = skips ? QString::number(skips) : QString();
    // Only the Seatex sentences carry the message number that flags unstable data.
    c.unstable = m_kernel->workingParam()->image.OutputDataFormat == SeatexFormat
        && average.psxnValue1 == UnstableMessage;
    // Compared before m_current is overwritten; the result drives the repaint below.
    const bool changed = !(c == m_current);
    m_current = c;

    const bool any = c.unstable || !c.axes.isEmpty() || c.magnetic || c.temperature || c.highVoltage
        || c.lowVoltage || !c.skips.isEmpty();
    emit enableWarningsIcon(any);
    // Same rule as in the failures panel: the set last shown or dismissed decides, not the
    // previous poll.
    if (!(m_current == m_stored))
        setVisible(any);
    // A repaint only for other lines or another background.
    const QColor theme = themeColor(m_kernel);
    if (changed || theme != m_shownTheme) {
        m_shownTheme = theme;
        update();
    }
}

void RunTrevantWarnings::storeWarnings()
{
    m_stored = m_current;
}

void RunTrevantWarnings::mousePressEvent(QMouseEvent* event)
{
    setVisible(false);
    event->accept();
}

void RunTrevantWarnings::showEvent(QShowEvent* event)
{
    raise();
    storeWarnings();
    QLabel::showEvent(event);
}

void RunTrevantWarnings::hideEvent(QHideEvent* event)
{
    storeWarnings();
    QLabel::hideEvent(event);
}

void RunTrevantWarnings::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBalloon(p, width(), height(), themeColor(m_kernel));
    p.setPen(QColor(QStringLiteral("#006da0")));
    p.setFont(panelFont(m_fonts));
    // shownLines() supplies both the text and its baseline, so the rows painted match those
    // reported to callers.
    for (const auto& row : shownLines())
        p.drawText(QPoint(15, row.first), row.second);
}
