// A position's collection cut short: the line lost under the run, or a device that sends nothing
// (no initial-alignment record in the time it gives for it, or no records). The run's stop never
// comes, so the collection ends here rather than wait for it.

#include "magcal/pmagfieldclb.h"

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

void PMagFieldClb::cutCollection(bool lineLost)
{
    if (!(statusWord & IS_STARTED) || !(statusWord & (INIT_ALIGNMENT | DATA_ACCUMULATING)))
        return;
    ++m_cuts;
    const bool aligned = awaitingAlignment == 0;
    dropConnections();
    // A silent device is told to stop (its files are closed); a lost line has ended the run.
    if (!lineLost)
        m_kernel->runStop();
    m_kernel->closePort();
    workingSet()->image.OutputDataFormat = savedOutputDataFormat;
    // The position's files and lists go as a refused run's do; an accepted result is offered again.
    rejectRun();
    if (calibrationType == MagFieldClb2D2T || calibrationType == MagFieldClbZone3D) {
        statusWord = quint16((statusWord & ACCEPT_REQUESTED) | IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED);
    } else {
        reset();
        deviceSet()->image.recordDuration = savedRecordDuration;
        m_kernel->data()->setBaseName(savedDataBaseName);
    }
    emit collectionCut(lineLost, aligned);
}
