#!/bin/sh
# The main job: installs what is missing, then builds the plug-in natively and for win64.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$jobs"
cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/win64 -j "$jobs"
echo "built: build/native/bin/libZY_RLF.so build/win64/bin/ZY_RLF.dll"
