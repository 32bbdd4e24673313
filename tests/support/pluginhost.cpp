/*
 * Copies a built library into a "plugins" folder under the object's own directory; load() opens
 * libraries by names relative to that directory, and refuses when the copy failed.
 */
#include "tests/support/pluginhost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

PluginHost::PluginHost(const QString& builtFile)
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("plugins")))
        return;
    m_copied = m_dir.path() + QStringLiteral("/plugins/") + QFileInfo(builtFile).fileName();
    m_valid = QFile::copy(builtFile, m_copied);
}

QString PluginHost::programFolder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString PluginHost::dataFolder() const
{
    return programFolder() + QStringLiteral("data/");
}

bool PluginHost::load(const QString& relativeName)
{
    if (!m_valid)
        return false;
    // The copy itself is reached as "plugins/" plus its file name; programFolder() already ends in
    // "/".
    m_library.setFileName(programFolder() + relativeName);
    return m_library.load();
}
