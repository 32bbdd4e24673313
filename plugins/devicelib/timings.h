#pragma once
// Every wait of the plug-ins in one record: the reply waits of the port, the attempts of the
// device requests, the initial-alignment margins and the pauses between commands. The values
// are the device's and the plug-ins' own; tests that link the library shorten them.

#include <QtGlobal>

namespace devicelib {

struct TTimings
{
    // Reply wait of a freshly opened port: below FastRate the slow wait, from it the fast one.
    quint32 ReplyWaitSlowMs = 8000;
    quint32 ReplyWaitFastMs = 3000;
    quint32 FastRate = 115200;
    // Reply wait while the device streams or calculates (data frames, calibration results).
    quint32 LongReplyWaitMs = 10000;
    // The raw calibration data may come at as little as this fraction of the line's rate (1 / n),
    // beyond one long reply wait for its pauses: a frame begun that falls further behind is
    // noise behind a false start.
    quint32 RawFramePace = 10;
    // A device left sending the rest of a frame has ended it once its line has been quiet this
    // long after the bytes seen, with what the line can have carried unheard, make up the rest.
    quint32 OutputQuietMs = 500;
    // Reply wait of one read while an accumulation runs, so requests are seen at once.
    quint32 ShortReplyWaitMs = 100;
    // A measuring run's device that sends no valid frame for this many of its sample periods
    // (1 / Period seconds), and at least SilenceMinMs, has gone silent: its part of the run ends.
    quint32 SilencePeriods = 5;
    quint32 SilenceMinMs = 500;
    // Attempts of a request or command that is repeated until it succeeds.
    int Attempts = 10;
    // The start record is awaited for ptnv seconds plus this margin (measuring runs) ...
    quint32 AlignMarginRunS = 5;
    // ... and for ptnv seconds plus this margin (field calibrations).
    quint32 AlignMarginCalibrationS = 10;
    // Pauses.
    quint32 CommandPauseMs = 100;       // before a request's command, after a read, after a stop
    quint32 StopRepeatPauseMs = 50;     // between the two stop commands that end a run
    quint32 SessionStartPauseMs = 200;  // before a calibration session's first command
    quint32 CoilCommandPauseMs = 300;   // after the commands of the Helmholtz-coil controller
    quint32 CoilSettlePauseMs = 500;    // after the coil controller's port is closed
    quint32 RequestPollMs = 100;        // how often a session looks at the window's requests
    quint32 RefreshMs = 50;             // how often worker state is brought into a window
    quint32 SoundPollMs = 50;           // how often the sound thread looks for a cue
    quint32 SoundAfterCueMs = 1000;     // the sound thread's rest after a cue
    // Longest single wait inside a read, so that a stop request is seen within it.
    quint32 WaitSliceMs = 50;
};

// The record in force for the whole library (one per process).
TTimings& Timings();

} // namespace devicelib
