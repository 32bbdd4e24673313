/*
 * Finds a dialog's host by walking up QObject parents, and completes file names for saving.
 */
#include "app/pdialoghost.h"

#include <QFileInfo>
#include <QObject>

PDialogHost* PDialogHost::of(const QObject* object)
{
    // PDialogHost is not a QObject, so this sideways cast needs dynamic_cast.
    for (const QObject* o = object; o; o = o->parent())
        if (auto* host = dynamic_cast<PDialogHost*>(const_cast<QObject*>(o)))
            return host;
    return nullptr;
}

QString PDialogHost::saveSuffixed(const QString& path, const QString& suffix)
{
    // "dir/" has no file name; appending would give "dir/.prm".
    if (path.isEmpty() || suffix.isEmpty() || QFileInfo(path).fileName().isEmpty())
        return path;
    const QString dotted = QLatin1Char('.') + suffix;
    if (path.endsWith(dotted, Qt::CaseInsensitive))
        return path;
    // "name." has no suffix either: its dot is kept as the separator.
    return path + (path.endsWith(QLatin1Char('.')) ? suffix : dotted);
}
