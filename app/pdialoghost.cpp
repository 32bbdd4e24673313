#include "app/pdialoghost.h"

#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>

PDialogHost* PDialogHost::of(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent())
        if (auto* host = dynamic_cast<PDialogHost*>(const_cast<QObject*>(o)))
            return host;
    return nullptr;
}

QString PDialogHost::saveSuffixed(const QString& path, const QString& filter)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    if (!m.hasMatch())
        return path;
    // "name." has no suffix either: its dot is kept as the separator.
    return path + (path.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + m.captured(1);
}
