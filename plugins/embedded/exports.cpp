// The library's entry points: eight setters of the start values and the modal window.

#include "plugins/embedded/mainwindow.h"
#include "plugins/pluginapi.h"
#include "plugins/embedded/state.h"
#include "views/windowedges.h"

#include <QMutexLocker>

#define EMBEDDED_EXPORT extern "C" KALVERO_PLUGIN_EXPORT

using namespace embedded;

EMBEDDED_EXPORT int SetProgramType(int type)
{
    QMutexLocker lock(&StateLock());
    StartValues().ProgramType = type;
    return 0;
}

EMBEDDED_EXPORT int SetSerialName(const char* name)
{
    QMutexLocker lock(&StateLock());
    StartValues().SerialName = name ? QString::fromLocal8Bit(name) : QString();
    return 0;
}

EMBEDDED_EXPORT int SetSerialBaudRate(int rate)
{
    QMutexLocker lock(&StateLock());
    StartValues().SerialRate = rate;
    return 0;
}

EMBEDDED_EXPORT int SetAccumulationTime(unsigned short seconds)
{
    QMutexLocker lock(&StateLock());
    StartValues().AccumulationTime = seconds;
    return 0;
}

EMBEDDED_EXPORT int SetLatitude(float value)
{
    QMutexLocker lock(&StateLock());
    StartValues().Latitude = value;
    return 0;
}

EMBEDDED_EXPORT int SetLongitude(float value)
{
    QMutexLocker lock(&StateLock());
    StartValues().Longitude = value;
    return 0;
}

EMBEDDED_EXPORT int SetAltitude(float value)
{
    QMutexLocker lock(&StateLock());
    StartValues().Altitude = value;
    return 0;
}

EMBEDDED_EXPORT int SetMdecDate(float value)
{
    QMutexLocker lock(&StateLock());
    StartValues().MdecDate = value;
    return 0;
}

// The window's last device row and column on a fractional scale, where the host does not already
// paint them.
EMBEDDED_EXPORT int Exec(void)
{
    const WindowEdges::Scope edges;
    return ExecWindow();
}
