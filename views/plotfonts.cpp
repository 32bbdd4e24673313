/*
 * Makes the "Arial" fonts of the plots from 1-based positions in the font scaler's table.
 * plotFontSize clamps a position before it asks the scaler, while fittedArial steps down the
 * positions until a text fits.
 */
#include "views/plotfonts.h"

#include "app/fontscaler.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QString>
#include <QtGlobal>

namespace {

QFont arialAt(int points, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    // Qt refuses a point size of zero or less, so 1 is the floor.
    f.setPointSize(qMax(1, points));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(false);
    return f;
}

} // namespace

int plotFontSize(int position)
{
    return FontScaler::instance()->size(qBound(1, position, FontScaler::Count));
}

QFont plotFont(int position, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(plotFontSize(position));
    if (bold)
        f.setWeight(QFont::Bold);
    return f;
}

int fontPositionOfNominal(int nominal)
{
    // Indexes count from 0 and positions from 1: nominal 14, at index 2, gives 3.
    for (int i = 0; i < FontScaler::Count; ++i) {
        if (FontScaler::NominalSizes[size_t(i)] == nominal)
            return i + 1;
    }
    return 0;
}

QFont fittedArial(const FontScaler* scaler, int position, bool bold, const QString& text, qreal room, qreal clearance,
                  const QPaintDevice* device)
{
    auto sizeAt = [&](int pos) {
        return scaler ? scaler->size(pos) : FontScaler::NominalSizes[size_t(qBound(1, pos, FontScaler::Count) - 1)];
    };
    // A position below 1 skips the loop, so the font needs its value here.
    QFont font = arialAt(sizeAt(position), bold);
    for (int pos = position; pos >= 1; --pos) {
        font = arialAt(sizeAt(pos), bold);
        const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
        if (metrics.horizontalAdvance(text) + clearance * metrics.height() <= room)
            break;
    }
    return font;
}
