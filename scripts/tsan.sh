#!/usr/bin/env bash
# Builds the tests of the device link, the kernel, the views and the plug-ins with ThreadSanitizer
# (build/tsan, a tree of its own) and runs them. Fails when the sanitizer reports a race or a lock
# misuse that is not one of the Qt library's own (tests/support/tsan/suppressions.txt names those,
# each with why). Qt's recursive mutex, which the Qt library locks out of the sanitizer's sight,
# is made known to it in the test programs (tests/support/tsan/recursivemutex.cpp).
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
export TSAN_OPTIONS="suppressions=$root/tests/support/tsan/suppressions.txt halt_on_error=0 second_deadlock_stack=1 log_path=$logs/report"
cd "$build"
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
if [ "$#" -eq 0 ]; then
    set -- -R "^(${folders})_"
fi
ctest --output-on-failure -j"$jobs" "$@" || status=$?
reports=$(find "$logs" -type f | wc -l)
if [ "$reports" -gt 0 ]; then
    echo "ThreadSanitizer reports: $reports (in $logs)"
    grep -h -A30 "WARNING: ThreadSanitizer" "$logs"/* | head -200
    status=1
fi
exit "$status"
