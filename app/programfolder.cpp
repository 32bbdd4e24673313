#include "app/programfolder.h"

#include <QCoreApplication>
#include <QDir>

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
    return QCoreApplication::applicationDirPath();
}

void overrideProgramFolder(const QString& folder)
{
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    overriddenFolder() = f.isEmpty() ? QString() : QDir(f).absolutePath();
}

QString pluginFilePath(const QString& name)
{
#if defined(Q_OS_WIN)
    const QString file = name + QLatin1String(".dll");
#elif defined(Q_OS_MACOS)
    const QString file = QLatin1String("lib") + name + QLatin1String(".dylib");
#else
    const QString file = QLatin1String("lib") + name + QLatin1String(".so");
#endif
    return programFolder() + QLatin1String("/plugins/") + file;
}
