/*
 * Holds its state in function-local statics, each built on first use and reached through an
 * accessor that returns a reference. The port list and the error box each have a replaceable
 * function that is asked first, with the system list or a real message box as the fallback when it
 * is empty. The Lumetra functions share one record, which a run leaves empty again whether or not
 * the call was made.
 */
#include "plugins/accuracy/state.h"

#include "kernel/link/messageboxpaths.h"

#include "plugins/devicelib/services.h"
#include "plugins/devicelib/trevantcom.h"

#include <QLibrary>
#include <QMessageBox>

#include <memory>

namespace accuracy {

namespace {

TPortListSource& portSource()
{
    static TPortListSource source;
    return source;
}

TErrorBoxSink& errorSink()
{
    static TErrorBoxSink sink;
    return sink;
}

struct TLumetra
{
    std::unique_ptr<QLibrary> Library;
    int (*Exec)() = nullptr;
    bool Loaded = false;
};

TLumetra& lumetra()
{
    static TLumetra l;
    return l;
}

} // namespace

TModuleState& ModuleState()
{
    static TModuleState state;
    return state;
}

QStringList SystemPorts(const QString& handedName)
{
    // An empty std::function must not be called, as it would throw, so it is tested first.
    if (portSource())
        return portSource()(handedName);
    return devicelib::TTrevantCOM::GetSystemCOMList(handedName);
}

void SetPortListSource(TPortListSource source)
{
    portSource() = std::move(source);
}

void ShowErrorBox(QWidget* parent, const QString& text)
{
    if (errorSink()) {
        errorSink()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok, parent);
    setMessageNamingFiles(box, text);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void SetErrorBoxSink(TErrorBoxSink sink)
{
    errorSink() = std::move(sink);
}

QString LumetraLibraryName()
{
    // Always under the program folder: a library of that name in the current folder of the
    // process is never picked up.
    return devicelib::GetAppFolder() + QStringLiteral("plugins/Lumetra");
}

bool LoadLumetraLib()
{
    TLumetra& l = lumetra();
    if (!l.Library)
        l.Library = std::make_unique<QLibrary>(LumetraLibraryName());
    if (l.Library->load()) {
        // resolve gives null when there is no such export; the library still counts as loaded, and
        // RunLumetra tests the pointer.
        l.Exec = reinterpret_cast<int (*)()>(l.Library->resolve("Exec"));
        l.Loaded = true;
    } else {
        l.Exec = nullptr;
        l.Loaded = false;
    }
    return l.Loaded;
}

bool FreeLumetraLib()
{
    TLumetra& l = lumetra();
    if (l.Library && l.Library->isLoaded())
        l.Library->unload();
    l.Library.reset();
    // The pointer leads into the unloaded library, so it must not outlive it.
    l.Exec = nullptr;
    l.Loaded = false;
    return true;
}

bool RunLumetra()
{
    TLumetra& l = lumetra();
    if (!l.Loaded && !LoadLumetraLib()) {
        FreeLumetraLib();
        return false;
    }
    // Noted before the library is freed, because FreeLumetraLib clears Exec.
    const bool called = l.Exec != nullptr;
    if (called)
        l.Exec();
    FreeLumetraLib();
    return called;
}

} // namespace accuracy
