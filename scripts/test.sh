#!/bin/sh
# Every test of both builds: the native suite, then the same suite for win64 under Wine, on a
# virtual screen (Xvfb) where the real dialog is shown and worked.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
(cd build/native && ctest --output-on-failure -j "$jobs")
(cd build/win64 && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure)
echo "all tests passed"
