#!/usr/bin/env bash
# Builds with ThreadSanitizer (build/tsan, a tree of its own) the tests that run the program's
# threads, and runs them: the serial workers, the kernel, the replay and the recorder, the
# converter, the views, the plug-ins' threads and Orbisk's. Fails when a test fails, the
# sanitizer reports a race in the program's own code, or the sanitizer itself fails.
# The Qt libraries are not built with the sanitizer: the orders Qt keeps for the program (its
# recursive mutex, queued calls, connections, a thread's end) are made known to it in the test
# programs (tests/support/tsan/qtsync.cpp); what is left of Qt's own work is suppressed
# (tests/support/tsan/suppressions.txt) or sorted out as the libraries' (scripts/tsan_reports.py),
# each with why. Tests that cannot run under the sanitizer skip themselves there and say why.
#
#   bash scripts/tsan.sh                 every test of those folders
#   bash scripts/tsan.sh -R kernel_      a ctest selection of them
#   JOBS=3 bash scripts/tsan.sh          three compilations, then three tests, at a time
#                                        (default: one per core)
#
# CI does not run it: a second instrumented tree would double its build. Run it after a change to
# anything that crosses threads. Reports land in build/tsan/tsan-logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "JOBS must be a whole number of 1 or more, not '$jobs'" >&2
    exit 2
fi
"$root/scripts/deps.sh"
build="$root/build/tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVERO_TSAN=ON \
    -DKALVERO_BUILD_BENCH=OFF >/dev/null
# Every test of these folders, and the check of the check (tsan_: races planted in a copy of the
# serial worker must be found and named, the orders Qt keeps must give no report).
folders='link|kernel|views|devicelib|embedded|accuracy|convert|orbisk|tsan'
# Tests of other folders that run the program's threads: the data model read beside its writer,
# the calibration's collection from a streaming device, recording, replay and conversion started
# from the window.
others='decoding_tst_pdata_model|magcal_tst_magcalruns|app_tst_app_recordingcommands|app_tst_app_convertcommands'
# Views that draw what they are given and start none of the program's threads (plots, panels,
# window edges, the 3-D model): under the sanitizer they would test only Qt GUI's own threads,
# for a third of the check's time.
threadless='views_tst_(model3d|numericpanels_main|numericpanels_talvo|panelpixels|plot|plotlegend|plotlinesets|runtrevanttab_plotstatistics|windowedges)'
targets=$(cd "$build" && ninja -t targets all \
    | sed -n -E "s/^(((${folders})_tst_[A-Za-z0-9_]+)|${others}): .*/\1/p" | grep -v "_autogen" \
    | grep -v -E "^${threadless}$" | sort -u)
# The plug-in libraries the host tests load.
cmake --build "$build" -j"$jobs" --target $targets Embedded Accuracy
logs="$build/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Open to every user, as /tmp is: a test's child that runs as another user writes its reports here
# too (the sanitizer opens a process's report file only when it has something to write).
chmod 1777 "$logs"
export QT_QPA_PLATFORM=offscreen
# Qt Test ends a test function after 5 minutes; the sanitizer runs a test five to fifteen times
# slower, so that only CTest's limit (30 minutes a test in this tree) applies.
export QTEST_FUNCTION_TIMEOUT=1800000
# A report does not fail its test: every report is sorted below, the library's own from the
# program's (scripts/tsan_reports.py).
# The paths quoted: the tree may lie on a path with a space.
export TSAN_OPTIONS="suppressions='$root/tests/support/tsan/suppressions.txt' halt_on_error=0 exitcode=0 second_deadlock_stack=1 log_path='$logs/report'"
cd "$build"
status=0
if [ "$#" -eq 0 ]; then
    # The views drawn under Xvfb with OpenGL are left out: the software renderer under the
    # sanitizer takes many minutes and crosses no thread of the program.
    set -- -R "^((${folders})_|${others}$|tsan_)" -E "_xvfb_|^${threadless}(_[0-9.]+)?$"
fi
ctest --output-on-failure -j"$jobs" "$@" || status=$?
python3 "$root/scripts/tsan_reports.py" "$logs" || status=1
echo "Thread check: $((SECONDS / 60)) min $((SECONDS % 60)) s with JOBS=$jobs."
exit "$status"
