#!/bin/sh
# Every test of both builds: the native suite, then the same suite for win64 under Wine, on a
# virtual screen (Xvfb) where the real dialog is shown and worked; then both again hardened:
# natively under AddressSanitizer and UndefinedBehaviorSanitizer, the tool's tests under
# ThreadSanitizer, and the DLL with UndefinedBehaviorSanitizer in trap mode (a DLL can carry
# no sanitizer runtime).
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
build() {
  directory=$1
  shift
  cmake -S . -B "$directory" --no-warn-unused-cli "$@"
  cmake --build "$directory" -j "$jobs"
}
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZY_RLF_SANITIZE=ON
build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZY_RLF_SANITIZE_THREADS=ON
build build/win64-ubsan -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZY_RLF_SANITIZE_TRAP=ON
(cd build/native && ctest --output-on-failure -j "$jobs")
(cd build/asan && ctest --output-on-failure -j "$jobs")
# The tool's threads (pipeline, band threads, background syncs, batches) under
# ThreadSanitizer; the table of bad inputs, whose pictures of up to 40000x40000 take minutes
# there, is left to the other builds.
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 \
  GTEST_FILTER=-ReliefTest.BadInputAndWrongUsageLoseNothing \
  ctest --output-on-failure -R '^relief_tests$')
# The full run compares relief.exe with the native relief: a missing native build fails it.
export ZY_RLF_NATIVE_REQUIRED=1
(cd build/win64 && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure)
(cd build/win64-ubsan && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure)
echo "all tests passed"
