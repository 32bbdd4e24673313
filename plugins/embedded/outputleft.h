#pragma once
// What the device was left sending: a raw-data frame whose read was given up (Exit, the window
// closed) goes on coming for as long as the device needs to send it, and the device answers
// nothing else meanwhile. The next command waits for its end first, shown with Exit, instead of
// failing for output the program itself left running.
//
// The note (port, rate, the bytes of the frame still to come, when) lives in the shared state,
// so it outlasts the session that made it and the window. The end is judged on the line, since
// what arrives while no port is open is lost: the device's own output on it (a package with a
// right sum, a "$" sentence with its sum, a TSS1 record of its fixed form: the device was reset,
// or its frame has ended and it streams again), which no frame's bytes make but by a chance of
// about one in ten to the twelfth;
// every byte of the rest seen; or the line quiet for a while once the bytes seen and the most
// the line can have carried while no port listened make up the rest; or the line silent for a
// long reply wait (the device sends no more of it, or pauses as a read lets it); or the rest no
// longer in time even at the slowest pace a read follows (what still comes is no part of it).

#include "plugins/devicelib/trevantcom.h"

#include <QString>

#include <functional>

namespace embedded {

// The device on `port` at `rate` may send `bytesLeft` more bytes of its frame from now on.
void NoteOutputLeft(const QString& port, quint32 rate, qint64 bytesLeft);
// True while a note for this port and rate stands and its rest may still be coming.
bool OutputLeftPending(const QString& port, quint32 rate);
// The note for this port and rate, while it stands: the bytes of the frame still to come when it
// was made, and the milliseconds from now within which they come at the latest.
bool OutputLeftFor(const QString& port, quint32 rate, qint64* bytesLeft, qint64* withinMs);

enum class TOutputEnd {
    Quiet,    // nothing was left running, or its end has been seen
    Left,     // the user left the wait (the note stands)
    LineLost, // the line went meanwhile
};

// Waits, on the open port `com`, for the end of what the device on it was left sending; nothing
// when no note stands for it. Meanwhile the status bar says so, Exit is offered and the bar
// shows how much of the rest has passed; on Quiet the status text, controls and bar are given
// back as they were. `leave` is looked at every wait slice (the user's Exit, the window
// closing).
TOutputEnd AwaitOutputEnd(devicelib::TTrevantCOM& com, const std::function<bool()>& leave);

} // namespace embedded
