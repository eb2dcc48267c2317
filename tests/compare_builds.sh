#!/bin/sh
# relief.exe under Wine must write byte for byte what the native relief writes, in every
# output format and for both directions and colour choices.
# Usage: compare_builds.sh NATIVE_RELIEF WINE_RUN RELIEF_EXE INPUT...
# Without the native relief the comparison is skipped (exit 77), unless ZY_RLF_NATIVE_REQUIRED=1
# (as scripts/test.sh sets it), which makes that a failure.
set -eu
native=$1
wine=$2
exe=$3
shift 3
if [ ! -x "$native" ]; then
  if [ "${ZY_RLF_NATIVE_REQUIRED:-0}" = 1 ]; then
    echo "compare_builds: no native relief at $native, and this run requires it" >&2
    exit 1
  fi
  echo "compare_builds: no native relief at $native (build it first); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compared=0
for input in "$@"; do
  for extension in png bmp tga jpg ppm; do
    for choice in "--direction ul-lr --color" "--direction lr-ul --gray"; do
      name=$(basename "$input")-$compared.$extension
      # shellcheck disable=SC2086
      "$native" -q $choice "$input" "$work/native-$name"
      # shellcheck disable=SC2086
      "$wine" "$exe" -q $choice "$input" "$work/win64-$name"
      if ! cmp -s "$work/native-$name" "$work/win64-$name"; then
        echo "compare_builds: $input with $choice to .$extension differs:" >&2
        cmp "$work/native-$name" "$work/win64-$name" >&2 || true
        exit 1
      fi
      compared=$((compared + 1))
    done
  done
done
echo "compare_builds: $compared outputs byte-identical"
