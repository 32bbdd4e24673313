#include "views/plotfonts.h"

#include "app/fontscaler.h"

#include <QtGlobal>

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
