#!/bin/sh
# The main job: installs what is missing, builds the plug-in and the relief tool natively and
# for win64, and writes the relief of the sample picture.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$jobs"
cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/win64 -j "$jobs"
scripts/examples.sh build/examples
echo "built: build/native/bin/libZY_RLF.so build/native/bin/relief" \
  "build/win64/bin/ZY_RLF.dll build/win64/bin/relief.exe"
