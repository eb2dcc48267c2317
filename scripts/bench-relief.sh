#!/bin/sh
# Times the relief tool against libvips (`vips conv`, default threads and one) and ImageMagick
# (`convert -morphology Correlate`) with the same kernel, on pictures it makes once in
# build/bench/. Installs libvips' and ImageMagick's command-line tools when they are missing.
# Usage: scripts/bench-relief.sh [--quick] [--batch] [--encoders] [--phones]
#        [--decoders [--baseline RELIEF]] [--rounds N]
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh libvips-tools imagemagick time python3 libjpeg-turbo-progs parallel
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs" --target relief ZY_RLF
exec python3 bench/relief_bench.py build/native/bin/relief build/bench "$@"
