// The line lost under a running operation or session: the serial worker has ended by itself
// (the device was unplugged, its adapter went away) and reported it.

#include "kernel/pkernel.h"

#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"

#include <QMutexLocker>

void PKernel::onLineLost()
{
    // A report that arrives after the port was opened again belongs to the earlier run.
    if (linkOpen())
        return;
    resetExchange();
    m_reader->reset();
    dropAutoStartConnections();

    // The operation that waits (with the ones it runs first) gives up: its caller learns it now
    // rather than at the time-out, or never.
    if (!m_ops.isEmpty()) {
        const Operation waiting = m_ops.first();
        giveUpOperations();
        emitCompletion(waiting, false);
    }

    // A session streaming from the device ends: its files are closed with the records they
    // hold, and its stop reports failure, since no stop command reached the device. A replay
    // does not use the line.
    bool streaming;
    {
        QMutexLocker lock(m_data->mutex());
        streaming = m_data->current.running != 0 && m_data->current.replaying == 0;
    }
    if (!streaming)
        return;
    m_data->terminate();
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.autoStarted = 0;
    }
    setRecording(false);
    emit completeRunStop(false);
}
