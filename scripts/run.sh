#!/usr/bin/env bash
# Installs what is missing, builds a release tree and starts Kalvero from its folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVERO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build/bin"
exec ./Kalvero
