#pragma once
// What a device's decimal text stands for once scaled to an integer field: a plain decimal
// ("-12.345") is shifted by the scale's zeros on its digits, so "0.29" times 100 is 29; any other
// form, and a scale that is no power of ten, goes through QString's double. Rounding sends halves
// toward +infinity; truncation goes toward zero; both saturate at the 32-bit limits, and a text
// that is no finite number counts 0. Written on strings, apart from the parsers it checks.

#include <QRegularExpression>
#include <QString>

#include <climits>
#include <cmath>

namespace testsupport {

inline qint32 saturated(double x, bool truncate)
{
    if (x >= 2147483647.0)
        return INT_MAX;
    if (x <= -2147483648.0)
        return INT_MIN;
    if (truncate)
        return qint32(std::trunc(x));
    const double f = std::floor(x);
    return qint32(x - f >= 0.5 ? f + 1.0 : f);
}

inline qint32 decimalScaled(const QString& text, double scale, bool truncate)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    int zeros = -1;
    for (int k = 0; k <= 7; ++k) {
        if (scale == std::pow(10.0, k))
            zeros = k;
    }
    static const QRegularExpression plain(QStringLiteral("^([+-]?)(\\d+)(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch m = plain.match(text);
    if (!m.hasMatch() || zeros < 0)
        return saturated(number * scale, truncate);
    const bool negative = m.captured(1) == QLatin1String("-");
    const QString fraction = m.captured(3);
    QString whole = m.captured(2) + fraction.left(zeros).leftJustified(zeros, QLatin1Char('0'));
    const QString rest = fraction.mid(zeros);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.size() > 11)
        return negative ? INT_MIN : INT_MAX;
    qint64 magnitude = whole.toLongLong();
    if (!truncate && !rest.isEmpty() && rest[0] >= QLatin1Char('5')) {
        const bool exactHalf = rest[0] == QLatin1Char('5') && rest.count(QLatin1Char('0')) == rest.size() - 1;
        if (!(negative && exactHalf))
            ++magnitude;
    }
    const qint64 v = negative ? -magnitude : magnitude;
    return v >= INT_MAX ? INT_MAX : v <= INT_MIN ? INT_MIN : qint32(v);
}

} // namespace testsupport
