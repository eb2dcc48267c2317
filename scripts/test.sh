#!/bin/sh
# Every test of both builds: the native suite, then the same suite for win64 under Wine.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build/native && ctest --output-on-failure -j "$jobs")
(cd build/win64 && ctest --output-on-failure)
echo "all tests passed"
