// The library's entry points: three setters of the values later windows use, and the two modal
// windows.

#include "plugins/accuracy/angleswindow.h"
#include "plugins/accuracy/state.h"
#include "plugins/accuracy/timerwindow.h"
#include "plugins/pluginapi.h"
#include "views/windowedges.h"

#define ACCURACY_EXPORT extern "C" KALVERO_PLUGIN_EXPORT

using namespace accuracy;

// The windows' last device row and column on a fractional scale, where the host does not already
// paint them.
ACCURACY_EXPORT int ExecTimer(void)
{
    const WindowEdges::Scope edges;
    return ExecTimerWindow();
}

ACCURACY_EXPORT int ExecAngles(void)
{
    const WindowEdges::Scope edges;
    return ExecAnglesWindow();
}

ACCURACY_EXPORT int SetSerialBaudRate(int rate)
{
    ModuleState().SerialRate = rate;
    return 0;
}

ACCURACY_EXPORT int SetSerialName(const char* name)
{
    ModuleState().SerialName = name ? QString::fromLocal8Bit(name) : QString();
    return 0;
}

ACCURACY_EXPORT int SetProgramType(int type)
{
    ModuleState().ProgramType = type;
    return 0;
}
