#include "views/panelsnapshot.h"

#include "app/fontscaler.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/paramfields.h"
#include "params/pparam.h"
#include "views/plotfonts.h"

#include <QFontMetricsF>
#include <QMutexLocker>
#include <QTimer>
#include <QWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

PanelSnapshot takePanelSnapshot(const PKernel *kernel)
{
    PanelSnapshot s;
    PData *data = kernel ? kernel->data() : nullptr;
    const PParam *work = kernel ? kernel->workingParam() : nullptr;
    const PParam *dev = kernel ? kernel->deviceParam() : nullptr;
    if (!data || !work || !dev)
        return s;

    // The replay thread decodes under this lock and may rewrite the device set's image while
    // setting up a session: records, flags and decimal rules are taken together.
    QMutexLocker lock(data->mutex());
    s.output = data->averaged;
    s.working = data->current;
    s.format = work->image.OutputDataFormat;
    s.theme = QColor(work->image.themeColor[0], work->image.themeColor[1], work->image.themeColor[2]);

    const auto &p = dev->image.Params;
    s.hasMagnetometers = dev->hasMagnetometers();
    s.hsWave = dev->isHsWave();
    s.outputDataVariant = dev->isOutputDataVariant();
    s.ironCorrected = dev->ironCalibrated != 0;
    s.recordEnabled = dev->image.recordEnabled != 0;
    s.recording = dev->image.recording != 0;
    s.hBarMode = p.h_bar_mode;
    s.estimator = p.Estimator;
    s.corA = p.cor_A;
    s.corG = p.cor_G;
    s.tEst = p.T_est;
    s.period = p.Period;
    s.mdec = p.Mdec;
    s.angleDecimals = data->angleDecimals();
    s.angleDecimalsMin3 = data->heightDecimalsMin3();
    s.resolutionDecimals = data->resolutionDecimals();
    s.resolutionDecimalsMax3 = data->resolutionDecimalsMax3();
    return s;
}

quint8 satellitesSeen(const PanelSnapshot &s)
{
    return s.format == 11 ? s.output.gnssInfo2 : s.output.solnSVs;
}

quint8 satellitesInSolution(const PanelSnapshot &s)
{
    return s.format == 11 ? s.output.gnssInfo2Copy : s.output.solnSVs;
}

namespace panel {

void repaintOnChange(QWidget *panel, const PKernel *kernel)
{
    auto *timer = new QTimer(panel);
    QObject::connect(timer, &QTimer::timeout, panel,
                     [panel, kernel, last = takePanelSnapshot(kernel)]() mutable {
                         PanelSnapshot now = takePanelSnapshot(kernel);
                         if (now == last)
                             return;
                         last = std::move(now);
                         panel->update();
                     });
    timer->start(100);
}

QFont arial(const FontScaler *scaler, int nominal, bool bold)
{
    QFont font(QStringLiteral("Arial"), scaler ? scaler->sizeOfNominal(nominal) : nominal);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    return font;
}

QString fixed(double value, int decimals, int width)
{
    const QString s = fixedText(value, decimals);
    return width > 0 ? s.rightJustified(width, QLatin1Char(' ')) : s;
}

void fillBackground(QPainter &p, const QColor &theme, int width, int height)
{
    QColor c = theme;
    c.setAlpha(255);
    p.setPen(QPen(c));
    p.setBrush(QBrush(c, Qt::SolidPattern));
    p.drawRect(QRect(0, 0, width - 1, height - 1) /* w-1 x h-1 outlined: covers w x h pixels */);
}

void frame(QPainter &p, int x1, int y1, int x2, int y2)
{
    // The outline runs through both corners; the one-unit pen then covers x2 - x1 + 1 units.
    // (A QRect from the two corners would be one unit wider and higher: its outline ends at
    // x2 + 1, y2 + 1.)
    p.drawRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)));
}

void text(QPainter &p, qreal x, qreal y, const QString &s)
{
    p.drawText(QPointF(x, y), s);
}

void addFrameLines(std::vector<HorizontalLine> &lines, qreal x1, qreal y1, qreal x2, qreal y2, qreal width)
{
    lines.push_back({x1 - width / 2, x2 + width / 2, y1, width / 2});
    lines.push_back({x1 - width / 2, x2 + width / 2, y2, width / 2});
}

namespace {

// Whether the ink of `text` at (x, y) in `metrics` stays at least a device pixel away from every
// line whose run it overlaps, above and below it.
bool clearOfLines(const QPainter &p, const QFontMetricsF &metrics, const Placed &t,
                  const std::vector<HorizontalLine> &lines)
{
    const QRectF ink = metrics.tightBoundingRect(t.text).translated(t.x, t.y);
    if (ink.isEmpty())
        return true;
    const qreal pixels = std::fabs(p.transform().m22());
    for (const HorizontalLine &l : lines) {
        if (ink.right() <= l.x1 || ink.left() >= l.x2)
            continue;
        const qreal gap = l.y > t.y ? (l.y - l.half) - ink.bottom() : ink.top() - (l.y + l.half);
        if (gap * pixels < 1.0)
            return false;
    }
    return true;
}

} // namespace

QFont fittedFont(const QPainter &p, const FontScaler *scaler, int nominal, bool bold, const std::vector<Placed> &items,
                 qreal clearance, const std::vector<HorizontalLine> &lines)
{
    // The largest size at which every text ends by its limit; then, from there, the largest that
    // also keeps clear of the lines. Where no size does (a base line too near a line), the texts
    // keep the first size: a smaller one would not help.
    const int position = fontPositionOfNominal(nominal);
    const auto fontAt = [&](int pos) { return arial(scaler, FontScaler::NominalSizes[size_t(pos - 1)], bold); };
    const auto fits = [&](const QFont &font, bool vertically) {
        const QFontMetricsF metrics(font, p.device());
        return std::all_of(items.cbegin(), items.cend(), [&](const Placed &t) {
            return metrics.horizontalAdvance(t.text) + clearance * metrics.height() <= t.limit - t.x
                && (!vertically || clearOfLines(p, metrics, t, lines));
        });
    };
    if (position < 1)
        return arial(scaler, nominal, bold);
    int across = position;
    while (across > 1 && !fits(fontAt(across), false))
        --across;
    for (int pos = across; pos >= 1; --pos) {
        if (fits(fontAt(pos), true))
            return fontAt(pos);
    }
    return fontAt(across);
}

} // namespace panel
