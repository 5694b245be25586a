#!/bin/sh
# Builds and runs the image signing/encryption benchmark.
# Usage: bench/run_image_bench.sh [build-dir] [work-folder]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_image -j2 >/dev/null
if [ -n "$2" ]; then
    exec "$build/bench/bench_image" "$2"
fi
exec "$build/bench/bench_image"
