/*
 * Answers the program folder from an override kept for the whole process, or else from where the
 * executable lies.
 */
#include "kernel/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& overriddenFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    if (!overriddenFolder().isEmpty())
        return overriddenFolder();
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();   // no application object
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

void overrideProgramFolder(const QString& folder)
{
    QString f = folder;
    // A lone "/" is kept: cut to empty text, it would drop the override instead of pointing at the
    // root.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    overriddenFolder() = f.isEmpty() ? QString() : QDir(f).absolutePath();
}
