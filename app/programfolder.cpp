/*
 * Joins the program folder, "/plugins/" and the name, wrapped in the platform's library prefix and
 * suffix, into one path.
 */
#include "app/programfolder.h"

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
