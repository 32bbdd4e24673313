// The line lost under a running operation or session: the serial worker has ended by itself
// (the device was unplugged, its adapter went away) and reported it.

#include "kernel/pkernel.h"

#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"
#include "params/pparam.h"

#include <QMutexLocker>

void PKernel::onLineLost()
{
    // A report that arrives after the port was opened again belongs to the earlier run.
    if (linkOpen())
        return;
    // Every chunk the worker read came before its report. What came whole behind a unit that
    // will now never complete is read first: a reply reaches the operation waiting for it, a
    // record reaches the file.
    m_reader->settle();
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
    // hold. No stop command reached the device and none was asked for: the run reports that its
    // line was lost. A replay does not use the line.
    bool streaming;
    {
        QMutexLocker lock(m_data->mutex());
        streaming = m_data->current.running != 0 && m_data->current.replaying == 0;
    }
    if (!streaming)
        return;
    bool recording;
    {
        QMutexLocker lock(m_data->mutex());
        recording = m_data->recordingGateOpen();
    }
    m_data->terminate();
    quint32 records;
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.autoStarted = 0;
        records = m_data->current.recordCount;
    }
    setRecording(false);
    emit runLineLost(recording, records);
}
