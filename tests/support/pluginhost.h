#pragma once
// A host for the plug-in libraries, as the main program loads them: the built library is copied
// into a temporary program folder ("<folder>/plugins/<file>"), loaded with QLibrary by its name
// relative to that folder without a suffix, and its exported functions are looked up by name.
// The library stays loaded until the process ends, as in the program.
//
//   PluginHost host(EMBEDDED_PLUGIN_FILE);
//   QVERIFY(host.load("plugins/Embedded"));
//   host.resolve<int (*)(int)>("SetProgramType")(222);

#include <QLibrary>
#include <QString>
#include <QTemporaryDir>

class PluginHost
{
public:
    explicit PluginHost(const QString& builtFile);
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    bool isValid() const { return m_valid; }
    QString programFolder() const; // ends with '/'
    QString dataFolder() const;    // programFolder() + "data/"
    QString pluginFile() const { return m_copied; }

    bool load(const QString& relativeName);
    QString errorString() const { return m_library.errorString(); }
    template<typename F>
    F resolve(const char* symbol)
    {
        return reinterpret_cast<F>(m_library.resolve(symbol));
    }

private:
    QTemporaryDir m_dir;
    QString m_copied;
    bool m_valid = false;
    QLibrary m_library;
};
