#pragma once
// The replay thread runs at idle priority: on a busy machine (eight sanitizer tests on two cores)
// the scheduler gives it a slice now and then, and a replay of a few hundred records takes minutes.
// Tests of what a replay does raise it to normal priority once it has started.

#include "kernel/pemulator.h"

#include <QThread>

namespace replaytest {

inline void runAtNormalPriority(PEmulator* replay)
{
    if (replay->isRunning())
        replay->setPriority(QThread::NormalPriority);
}

} // namespace replaytest
