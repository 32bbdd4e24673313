// The outside Lumetra library is taken from the program folder's "plugins" only, loaded for one
// call of its Exec and unloaded again.

#include "plugins/accuracy/state.h"
#include "plugins/devicelib/services.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestLumetra : public QObject
{
    Q_OBJECT
private slots:
    void isLookedForUnderTheProgramFolder()
    {
        QCOMPARE(accuracy::LumetraLibraryName(), devicelib::GetAppFolder() + "plugins/Lumetra");
        QVERIFY(QDir::isAbsolutePath(accuracy::LumetraLibraryName()));
    }

    // A Lumetra in the current folder of the process is never picked up.
    void libraryInTheCurrentFolderIsNotLoaded()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("plugins"));
        QVERIFY(QFile::copy(STUB_WITH_EXEC, dir.filePath("plugins/libLumetra.so")));
        const QString before = QDir::currentPath();
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(before);
            accuracy::FreeLumetraLib();
        });
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(!accuracy::LoadLumetraLib());
        QVERIFY(!accuracy::RunLumetra());
    }

    void libraryOfTheProgramFolderRunsOnceAndIsUnloaded()
    {
        const QString dir = devicelib::GetAppFolder() + "plugins";
        const QString file = dir + "/libLumetra.so";
        QFile::remove(file);
        QVERIFY(QDir().mkpath(dir));
        QLibrary check(file);
        // Whatever fails below, the program folder is left as it was found.
        const auto cleanup = qScopeGuard([&] {
            check.unload();
            accuracy::FreeLumetraLib();
            QFile::remove(file);
            QDir().rmdir(dir);
        });
        QVERIFY(QFile::copy(STUB_WITH_EXEC, file));
        QVERIFY(accuracy::RunLumetra());
        // Unloaded after the call: the stand-in's log starts empty at the next load.
        QVERIFY(check.load());
        auto log = reinterpret_cast<const char* (*)()>(check.resolve("StubLog"));
        QVERIFY(log);
        QCOMPARE(QString::fromLatin1(log()), QString());
    }
};

QTEST_GUILESS_MAIN(TestLumetra)
#include "tst_lumetra.moc"
