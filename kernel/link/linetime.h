#pragma once
// How long bytes take on the serial line, for every reader that holds received bytes while what
// they may begin can still arrive: a frame claiming n bytes cannot have come whole sooner than
// the line time of n bytes after its first byte came; later than that plus HoldMarginMs, it
// counts as one that cannot come whole.

#include "kernel/link/pserial.h"

#include <QtGlobal>

namespace PLineTime {

// Beyond its bytes' line time, what a frame may take to arrive (a sender's pause, the serial
// worker's and the window's delays) before it counts as one that cannot be whole.
constexpr int HoldMarginMs = 1000;

// The clock every time of the line is taken on (steady, milliseconds), whatever thread takes it:
// the serial worker stamps each chunk it reads with it, and the readers judge held bytes by it.
qint64 nowMs();

// Milliseconds `bytes` bytes take on the line at least (rounded up); -1 at an unknown rate.
// A character is a start bit, the data bits, a parity bit when there is one, and the stop bits
// (one and a half counted as one: the time is the least it can be).
qint64 ms(const P_SerialSettings& line, qint64 bytes);

} // namespace PLineTime
