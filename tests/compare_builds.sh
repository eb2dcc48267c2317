#!/bin/sh
# relief.exe under Wine must write what the native relief writes, in every output format and
# for both directions and colour choices. Our own encoders (BMP, TGA, PPM) must give the same
# bytes; PNG and TIFF come from different libraries in the two builds (libpng and libtiff here,
# the system's imaging component on Windows), so they must decode to the same pixels. Where a
# JPEG is read or written, the two builds' decoders and encoders differ a little: the same
# size and a small mean difference.
# Usage: compare_builds.sh NATIVE_RELIEF WINE_RUN RELIEF_EXE INPUT...
# compare_pictures, built beside the native relief, does the decoding.
# Without the native relief the comparison is skipped (exit 77), unless ZY_RLF_NATIVE_REQUIRED=1
# (as scripts/test.sh sets it), which makes that a failure.
set -eu
native=$1
wine=$2
exe=$3
shift 3
compare=$(dirname "$native")/compare_pictures
if [ ! -x "$native" ] || [ ! -x "$compare" ]; then
  if [ "${ZY_RLF_NATIVE_REQUIRED:-0}" = 1 ]; then
    echo "compare_builds: no native relief and compare_pictures in $(dirname "$native")," \
      "and this run requires them" >&2
    exit 1
  fi
  echo "compare_builds: no native relief at $native (build it first); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compared=0
for input in "$@"; do
  for extension in png tif bmp tga jpg ppm; do
    for choice in "--direction ul-lr --color" "--direction lr-ul --gray"; do
      name=$(basename "$input")-$compared.$extension
      # shellcheck disable=SC2086
      "$native" -q $choice "$input" "$work/native-$name"
      # shellcheck disable=SC2086
      "$wine" "$exe" -q $choice "$input" "$work/win64-$name"
      case "$input:$extension" in
        *.jpg:* | *.jpeg:* | *:jpg) bound=2 ;;
        *) bound="" ;;
      esac
      same=yes
      case "$extension:$bound" in
        bmp: | tga: | ppm:) cmp -s "$work/native-$name" "$work/win64-$name" || same="" ;;
        # shellcheck disable=SC2086
        *) "$compare" "$work/native-$name" "$work/win64-$name" $bound || same="" ;;
      esac
      if [ -z "$same" ]; then
        echo "compare_builds: $input with $choice to .$extension differs" >&2
        exit 1
      fi
      compared=$((compared + 1))
    done
  done
done
echo "compare_builds: $compared outputs alike"
