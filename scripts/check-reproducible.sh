#!/bin/sh
# Checks that two builds of the committed tree are byte-identical: it is copied into two
# folders with different paths, scripts/package.sh runs in each, and the shipped binaries
# and the packages are compared. Usage: scripts/check-reproducible.sh [work folder]
set -eu
cd "$(dirname "$0")/.."
work=${1:-$(mktemp -d)}
mkdir -p "$work"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
first="$work/one/zy_rlf"
second="$work/second-build/elsewhere/zy_rlf"
for tree in "$first" "$second"; do
  rm -rf "$tree"
  mkdir -p "$tree"
  git archive HEAD | tar -x -C "$tree"
  echo "check-reproducible: building in $tree" >&2
  "$tree/scripts/package.sh" >"$tree.log" 2>&1 || { tail -n 30 "$tree.log" >&2; exit 1; }
done

files="build/release/native/bin/relief build/release/native/bin/libZY_RLF.so
  build/release/native/bin/librelief_heif.so build/release/native/bin/librelief_jxl.so
  build/release/win64/bin/ZY_RLF.dll build/release/win64/bin/relief.exe"
files="$files $(cd "$first" && ls build/packages/*)"
different=""
for file in $files; do
  if cmp -s "$first/$file" "$second/$file"; then
    echo "same:      $file ($(wc -c <"$first/$file") bytes)"
  else
    echo "DIFFERENT: $file"
    different="$different $file"
  fi
done
[ -z "$different" ] || { echo "check-reproducible: the builds differ in$different" >&2; exit 1; }
echo "check-reproducible: both builds are byte-identical (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
