#!/bin/sh
# Times the row engines against OpenCV's filter2D and the bare row traffic of the host contract,
# in the native build. Installs Google Benchmark and OpenCV's imgproc when they are missing.
# Usage: scripts/bench.sh [--quick] [Google Benchmark flags]
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh libbenchmark-dev libopencv-imgproc-dev
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$jobs" --target filter_bench
exec build/native/bin/filter_bench "$@"
