#pragma once
// Shared by the shell's tests: a program folder of its own in a temporary directory, with the
// settings file written and read back as parameter images.

#include "app/programfolder.h"
#include "params/pparam.h"
#include "params/tprmdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

namespace apptest {

struct ProgramFolder
{
    QTemporaryDir dir;

    ProgramFolder()
    {
        overrideProgramFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("configs"));
    }
    ~ProgramFolder() { overrideProgramFolder(QString()); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    QString settings() const { return path(QStringLiteral("configs/default.prm")); }

    // A settings file from a zeroed image edited by `edit`.
    void writeSettings(const std::function<void(TPrmData&)>& edit) const
    {
        PParam set;
        edit(set.image);
        QVERIFY(set.savePrm(settings()));
    }

    TPrmData readSettings() const
    {
        TPrmData image{};
        QFile f(settings());
        if (!f.open(QIODevice::ReadOnly))
            return image;
        const QByteArray bytes = f.readAll();
        if (bytes.size() == int(sizeof image))
            std::memcpy(&image, bytes.constData(), sizeof image);
        return image;
    }

    qint64 settingsSize() const { return QFileInfo(settings()).size(); }

    // An empty file where QLibrary would load the plug-in `name` from.
    void addPlugin(const QString& name) const
    {
        QDir(dir.path()).mkpath(QStringLiteral("plugins"));
        QFile f(pluginFilePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
};

inline void setPortName(TPrmData& image, const QString& name)
{
    std::memset(image.portName, 0, sizeof image.portName);
    const QByteArray bytes = name.toLatin1().left(int(sizeof image.portName) - 1);
    std::memcpy(image.portName, bytes.constData(), size_t(bytes.size()));
}

} // namespace apptest
