#!/usr/bin/env bash
# Builds the tests of the device link, the kernel, the views and the plug-ins with ThreadSanitizer
# (build/tsan, a tree of its own) and runs them. Fails when a test fails or the sanitizer reports
# a race in the program's own code. The Qt libraries are not built with the sanitizer: their
# recursive mutex and the hand-over of queued calls are made known to it in the test programs
# (tests/support/tsan/qtsync.cpp); what is left of Qt's own work is suppressed
# (tests/support/tsan/suppressions.txt) or sorted out as the libraries' (scripts/tsan_reports.py),
# each with why.
#
#   bash scripts/tsan.sh                 every test of those folders
#   bash scripts/tsan.sh -R kernel_      a ctest selection of them
#
# CI does not run it: a second instrumented tree would double its build. Run it after a change to
# anything that crosses threads (the serial worker, the replay, the recorders, the plug-ins'
# threads).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVERO_TSAN=ON \
    -DKALVERO_BUILD_BENCH=OFF >/dev/null
folders='link|kernel|views|devicelib|embedded|accuracy'
targets=$(cd "$build" && ninja -t targets all | sed -n -E "s/^((${folders})_tst_[A-Za-z0-9_]+): .*/\1/p" | grep -v "_autogen" | sort -u)
# The plug-in libraries the host tests load.
cmake --build "$build" -j"$(nproc)" --target $targets Embedded Accuracy
logs="$build/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen
# A report does not fail its test: every report is sorted below, the library's own from the
# program's (scripts/tsan_reports.py).
export TSAN_OPTIONS="suppressions=$root/tests/support/tsan/suppressions.txt halt_on_error=0 exitcode=0 second_deadlock_stack=1 log_path=$logs/report"
cd "$build"
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
if [ "$#" -eq 0 ]; then
    # The views drawn under Xvfb with OpenGL are left out: the software renderer under the
    # sanitizer takes many minutes and crosses no thread of the program.
    set -- -R "^(${folders})_" -E "_xvfb_"
fi
ctest --output-on-failure -j"$jobs" "$@" || status=$?
python3 "$root/scripts/tsan_reports.py" "$logs" || status=1
exit "$status"
