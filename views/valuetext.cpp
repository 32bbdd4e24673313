/*
 * Formats the number first, then judges its sign on the rounded text.
 */
#include "views/valuetext.h"

#include <algorithm>

QString valueText(double value, int decimals)
{
    QString text = QStringLiteral("%1").arg(value, 0, 'f', std::max(0, decimals), QLatin1Char(' '));
    // With 2 decimals, -0.004 arrives as "-0.00" and loses its sign; "-0.01" keeps it.
    if (text.startsWith(QLatin1Char('-'))
        && std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1);
    return text;
}
