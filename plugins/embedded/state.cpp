/*
 * Keeps one block of state behind one lock, through which a calibration thread and the window
 * exchange results, control enables, status text and progress. The setters and the refresh copy
 * take the lock themselves, while State() and StartValues() return bare references for callers
 * that already hold it. The lock is not recursive, so calling a setter while holding it deadlocks.
 */
#include "plugins/embedded/state.h"

#include <QMutexLocker>

namespace embedded {

namespace {

struct TLibraryState
{
    QMutex lock;
    TSharedState state;
    TStartValues start;
    QList<TButtonStates>* trace = nullptr;
};

TLibraryState& library()
{
    static TLibraryState s;
    return s;
}

} // namespace

QMutex& StateLock()
{
    return library().lock;
}

TSharedState& State()
{
    return library().state;
}

TStartValues& StartValues()
{
    return library().start;
}

void SetButtons(std::initializer_list<quint8> indices)
{
    TButtonStates states{};
    for (const quint8 i : indices) {
        if (i < ButtonCount)
            states[i] = true;
    }
    SetButtonStates(states);
}

void SetButtonStates(const TButtonStates& states)
{
    QMutexLocker lock(&StateLock());
    State().ButtonStates = states;
    if (library().trace)
        library().trace->append(states);
}

void TraceButtons(QList<TButtonStates>* trace)
{
    QMutexLocker lock(&StateLock());
    library().trace = trace;
}

void SetStatusText(const QString& text)
{
    QMutexLocker lock(&StateLock());
    State().StatusText = text;
}

void SetProgress(qint32 position, qint32 max)
{
    QMutexLocker lock(&StateLock());
    State().ProgressMax = max;
    State().ProgressPosition = position;
}

void SetProgressPosition(qint32 position)
{
    QMutexLocker lock(&StateLock());
    State().ProgressPosition = position;
}

TRefreshCopy TakeRefreshCopy()
{
    TRefreshCopy copy;
    QMutexLocker lock(&StateLock());
    TSharedState& s = State();
    copy.ButtonStates = s.ButtonStates;
    copy.StatusText = s.StatusText;
    copy.ProgressPosition = s.ProgressPosition;
    copy.ProgressMax = s.ProgressMax;
    copy.ShowClbResult = s.ShowClbResult;
    copy.UsedPtsMode = s.UsedPtsMode;
    copy.ShowClbData = s.ShowClbData;
    copy.ShowPositionResult = s.ShowPositionResult;
    if (s.ShowClbResult)
        copy.ClbResult = s.ClbResult;
    if (s.ShowPositionResult)
        copy.PositionResult = s.PositionResult;
    // QByteArray shares its data implicitly, so no bytes are copied under the lock; a later write
    // through the state detaches and leaves this copy unchanged.
    if (s.ShowClbData)
        copy.ClbRawData = s.ClbRawData;
    // UsedPtsMode belongs to the result being printed: cleared with it.
    if (s.ShowClbResult)
        s.UsedPtsMode = false;
    // Cleared under the same lock as the copying, so a record announced meanwhile waits for the
    // next refresh instead of losing its flag.
    s.ShowClbResult = false;
    s.ShowClbData = false;
    s.ShowPositionResult = false;
    return copy;
}

void ResetState()
{
    QMutexLocker lock(&StateLock());
    // The trace pointer lies outside both records and survives the reset.
    State() = TSharedState{};
    StartValues() = TStartValues{};
}

} // namespace embedded
