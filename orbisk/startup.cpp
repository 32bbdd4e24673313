#include "orbisk/startup.h"

#include <QFile>

QString styleSheetPath(const QString &programDir)
{
    return programDir + QLatin1String("/configs/orbisk_skin.qss");
}

QString loadStyleSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = file.readAll();
    const qsizetype zero = content.indexOf('\0');
    if (zero >= 0)
        content.truncate(zero);
    return QString::fromLatin1(content);
}

QString programTitle(const QString &formTitle)
{
    return QStringLiteral("%1 v.%2.%3.%4.%5").arg(formTitle).arg(2).arg(0).arg(4).arg(7);
}
