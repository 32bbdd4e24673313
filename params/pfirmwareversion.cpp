/*
 * Splits a firmware text at its spaces and dots and turns the middle word into four integers, with
 * a flag that tells whether the text had that shape.
 */
#include "params/pfirmwareversion.h"

#include <QStringList>

PFirmwareVersion::PFirmwareVersion(const QString &text)
{
    valid = parse(text, *this);
}

bool PFirmwareVersion::parse(const QString &text, PFirmwareVersion &out)
{
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    QStringList pieces = parts.at(1).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return false;
    if (!pieces[0].startsWith(QLatin1Char('v')))
        return false;
    pieces[0].remove(QLatin1Char('v'));
    QString digits;
    for (QChar c : pieces[3]) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    pieces[3] = digits;

    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = pieces[i].toInt(&ok, 10);
        if (!ok)
            return false;
    }
    out.major = numbers[0];
    out.minor = numbers[1];
    out.release = numbers[2];
    out.build = numbers[3];
    return true;
}
