#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/test"
# Qt's moc step of an existing tree can miss classes in files that appeared since the last build
# (new files from a merge); start those steps afresh whenever the set of source files changed.
stamp="$build/.source-list"
list=$(cd "$root" && find kernel decoding params magcal convert orbisk plugins views options app tests bench -name '*.h' 2>/dev/null | sort | sha1sum)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" != "$list" ]; then
    find "$build" -maxdepth 4 -type d -name '*_autogen' -prune -exec rm -rf {} +
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVERO_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "$list" > "$stamp"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Most tests wait on device time-outs rather than compute: run at least eight at once.
jobs=$(nproc)
[ "$jobs" -lt 8 ] && jobs=8
ctest --output-on-failure -j"$jobs" "$@"
