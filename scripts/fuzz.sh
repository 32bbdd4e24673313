#!/usr/bin/env bash
# Long fuzzing runs with clang's libFuzzer, AddressSanitizer (leaks looked for) and
# UndefinedBehaviorSanitizer; installs clang first where it is missing.
#   scripts/fuzz.sh [target] [seconds] [libFuzzer options...]
#   e.g. scripts/fuzz.sh fuzz_packagereader 600
#   JOBS=2 scripts/fuzz.sh ...   two compilations at a time (default: one per core); libFuzzer's
#                                own -jobs=N -workers=N fuzz in N processes
# The seed corpus in tests/fuzz/corpus/<name>/ is copied to build/fuzz/corpus/<name>/, which
# grows with what libFuzzer finds; crashes and leaks land in build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "JOBS must be a whole number of 1 or more, not '$jobs'" >&2
    exit 2
fi
target=${1:-fuzz_packagereader}
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
name=${target#fuzz_}
build="$root/build/fuzz"

"$root/scripts/deps.sh" fuzz

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVERO_SANITIZE=ON -DKALVERO_LIBFUZZER=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DKALVERO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "$target" -j"$jobs"

corpus="$build/corpus/$name"
mkdir -p "$corpus" "$build/artifacts"
cp -n "$root/tests/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
export ASAN_OPTIONS=detect_leaks=1
# Inputs up to 16 KB: a whole parameter image (3072 bytes) and a test report (about 6 KB) with
# room to grow.
exec "$build/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -detect_leaks=1 \
    -artifact_prefix="$build/artifacts/" "$@" "$corpus"
