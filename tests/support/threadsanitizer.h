#pragma once

// Whether a test program runs under ThreadSanitizer (scripts/tsan.sh), and what a test cannot do
// there. A test that cannot run under it skips itself there with one of these reasons, so that the
// thread check says what it left out; everywhere else it runs as usual.

#include <QTest>

#if defined(__SANITIZE_THREAD__)
#define KALVERO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KALVERO_UNDER_TSAN 1
#endif
#endif
#ifndef KALVERO_UNDER_TSAN
#define KALVERO_UNDER_TSAN 0
#endif

namespace threadsanitizer {

inline constexpr bool Active = KALVERO_UNDER_TSAN;

// How much slower a test runs under the sanitizer on a loaded machine: a wait that only bounds
// what a test waits for, or the time a program gives a device that a test's machine delays,
// stretches by it there.
inline constexpr int SlowerBy = Active ? 10 : 1;

// The sanitizer ends a child forked from a process with threads (every Qt Test program has its
// watchdog) as soon as the child starts a thread of its own.
inline constexpr const char* ForkedChildThreads =
    "not under ThreadSanitizer: it ends a child forked from a threaded process once the child starts a thread";

// QProcess starts its program through a child that shares this process's memory: the sanitizer
// then takes this process for a child forked from a threaded one, and ends it, with status 0 under
// the thread check's settings, at the next thread it starts (every later test function unrun).
inline constexpr const char* ProcessStarted =
    "not under ThreadSanitizer: after QProcess starts a program it ends this process at its next thread";

} // namespace threadsanitizer

// Skips the calling test function under ThreadSanitizer, saying why.
#define SKIP_UNDER_THREAD_SANITIZER(reason)                                                                            \
    do {                                                                                                               \
        if constexpr (threadsanitizer::Active)                                                                         \
            QSKIP(reason);                                                                                             \
    } while (false)
