// The library's entry points: eight setters of the start values, the modal window, and what the
// device was left sending when the window closed.

#include "plugins/embedded/mainwindow.h"
#include "plugins/embedded/outputleft.h"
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

// What the device on `port` at `rate` was left sending when a read of its raw data was given up:
// 1 with the bytes of the frame still to come and the milliseconds within which they come at
// the latest; 0 when nothing is left coming there.
EMBEDDED_EXPORT int OutputLeft(const char* port, int rate, long long* bytesLeft, long long* withinMs)
{
    qint64 bytes = 0;
    qint64 within = 0;
    if (!port || rate <= 0 || !OutputLeftFor(QString::fromLocal8Bit(port), quint32(rate), &bytes, &within))
        return 0;
    if (bytesLeft)
        *bytesLeft = bytes;
    if (withinMs)
        *withinMs = within;
    return 1;
}

// The window's last device row and column on a fractional scale, where the host does not already
// paint them.
EMBEDDED_EXPORT int Exec(void)
{
    const WindowEdges::Scope edges;
    return ExecWindow();
}
