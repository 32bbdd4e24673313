#!/usr/bin/env bash
# Installs what is missing, builds a release tree and starts Kalvero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVERO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ -x "$build/bin/Kalvero" ]; then
    cd "$build/bin"
    exec ./Kalvero
fi
echo "Built the libraries and Orbisk into $build/bin."
echo "The Kalvero program window is not built yet: it comes with the application shell."
