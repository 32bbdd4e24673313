#pragma once
// What the library keeps between calls: the values the host hands over through the setters, the
// loader of the outside Lumetra library, and the one source of the serial port list that the
// windows fill their port lists from (tests put their own list in its place).

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace accuracy {

struct TModuleState
{
    int ProgramType = 0;
    QString SerialName = QStringLiteral("COM1");
    int SerialRate = 0;
};

// The one instance of the loaded library.
TModuleState& ModuleState();

// The serial ports the windows offer: by default the system's list, with the name handed over
// joined when it exists but is not listed (TTrevantCOM::GetSystemCOMList).
using TPortListSource = std::function<QStringList(const QString& handedName)>;
QStringList SystemPorts(const QString& handedName = QString());
// An empty function restores the system's list.
void SetPortListSource(TPortListSource source);

// The error boxes of the windows (an OK button). Tests take the texts instead; an empty
// function shows the boxes again.
using TErrorBoxSink = std::function<void(const QString& text)>;
void ShowErrorBox(QWidget* parent, const QString& text);
void SetErrorBoxSink(TErrorBoxSink sink);

// Lumetra: "plugins/Lumetra" under the program folder, export "Exec". Load gives the loaded
// flag; Free unloads it and always gives true.
bool LoadLumetraLib();
bool FreeLumetraLib();
// Loads the library for one call of its Exec and unloads it again; false when it cannot be
// loaded or has no Exec (then nothing is called).
bool RunLumetra();
// The file QLibrary is given for Lumetra (program folder + "plugins/Lumetra").
QString LumetraLibraryName();

} // namespace accuracy
