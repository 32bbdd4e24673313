/*
 * Converts numbers, dates and text files between program values and the user's locale, and
 * supplies a clock that can be replaced. Loading fills the caller's list only after the whole file
 * was read, so a failed load leaves that list as it was. Now and SetClock share one function
 * object guarded by one mutex.
 */
#include "plugins/devicelib/helpers.h"

#include "kernel/link/headingtext.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cmath>
#include <limits>

namespace devicelib {

qint64 Round(double value)
{
    // Every comparison with NaN is false, so it would slip past both range tests and reach the
    // integer cast, whose result is then undefined.
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (r >= limit)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself fits in 64 bits, hence the strict comparison here against >= at the upper end.
    if (r < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(r);
}

QString FormatFloat(double value, int decimals)
{
    // ASCII digits and signs, no group separators, so that a number stays one field of a line
    // whatever the locale; the locale gives only the decimal separator.
    QString text = QString::number(value, 'f', qMax(0, decimals));
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString FormatHeading(double value, int decimals)
{
    QString text = headingText(value, decimals);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

double ParseFloat(const QString& text, bool* ok)
{
    bool good = false;
    const double v = QLocale().toDouble(text.trimmed(), &good);
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

QString FormatDate(const QDate& date)
{
    // The locale's short date, its digits in ASCII.
    QString text = QLocale().toString(date, QLocale::ShortFormat);
    for (QChar& c : text) {
        // Only digits change, letters and separators of the date stay: U+0663 has digit value 3
        // and becomes '3'.
        if (c.unicode() >= 0x80 && c.isDigit() && c.digitValue() >= 0)
            c = QChar(u'0' + c.digitValue());
    }
    return text;
}

bool SaveTextFile(const QString& fileName, const QStringList& lines, FileWriteFailure* failure)
{
    QStringEncoder encode(QStringConverter::System);
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += encode(line);
        bytes += "\r\n";
    }
    return writeFileWhole(fileName, bytes, failure);
}

bool LoadTextFile(const QString& fileName, QStringList* lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QStringDecoder decode(QStringConverter::System);
    QString text = decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList out = text.split(QLatin1Char('\n'));
    // The text "a\r\nb\r\n" splits into "a", "b" and "", and that last piece goes; an empty file
    // gives an empty list.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    if (lines)
        *lines = out;
    return true;
}

namespace {

QMutex& clockMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime Now()
{
    std::function<QDateTime()> clock;
    {
        QMutexLocker lock(&clockMutex());
        // Copied under the lock but called after its release, so a clock function that itself
        // calls SetClock does not deadlock.
        clock = clockFunction();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&clockMutex());
    clockFunction() = std::move(clock);
}

} // namespace devicelib
