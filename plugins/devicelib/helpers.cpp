#include "plugins/devicelib/helpers.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cmath>
#include <limits>

namespace devicelib {

qint64 Round(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (r >= limit)
        return std::numeric_limits<qint64>::max();
    if (r < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(r);
}

QString FormatFloat(double value, int decimals)
{
    // The locale's decimal separator, no group separators: numbers stay one field in a line.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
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
    return QLocale().toString(date, QLocale::ShortFormat);
}

bool SaveTextFile(const QString& fileName, const QStringList& lines)
{
    QStringEncoder encode(QStringConverter::System);
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += encode(line);
        bytes += "\r\n";
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
