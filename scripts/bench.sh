#!/bin/sh
# Times the row engines against OpenCV's filter2D and the bare row traffic of the host contract,
# in the native build, under an in-place host and one with separate pictures. Installs Google
# Benchmark and OpenCV's imgproc when they are missing. --o2 times the plug-in's code built at
# -O2 instead of the build's own level.
# Usage: scripts/bench.sh [--o2] [--quick] [Google Benchmark flags]
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh libbenchmark-dev libopencv-imgproc-dev
bench=filter_bench
if [ "${1:-}" = "--o2" ]; then
  bench=filter_bench_o2
  shift
fi
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$jobs" --target "$bench"
exec "build/native/bin/$bench" "$@"
