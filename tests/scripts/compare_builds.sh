#!/bin/sh
# relief.exe under Wine must write what the native relief writes, in every output format and
# for both directions and colour choices. Our own encoders (BMP, TGA, PPM) must give the same
# bytes; PNG and TIFF come from different libraries in the two builds (libpng and libtiff here,
# the system's imaging component on Windows), so they must decode to the same pixels. Where a
# JPEG is written, the two builds' encoders differ a little: the same size and a mean luma
# difference of at most 2 (0.5 to 1 on the fixtures). Where a JPEG is read, the decoders
# upsample its chroma each their own way, which on photo.jpg (a sharp pattern, 2x2-subsampled)
# moves single bytes by up to 80 while the decoded luma agrees within 0.5 (wic_codecs_test holds
# each decoder to libjpeg-turbo's); the relief works on each channel and clamps, so the outputs
# keep those differences: mean luma within 16 (4 to 13 measured). Wine's JPEG encoder ignores
# the quality it is given and writes at libjpeg's default of 75: when the Windows tool writes
# the same JPEG at quality 10 and 95, the native tool writes its JPEGs at 75 for the comparison.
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
"$wine" "$exe" -q --quality 10 "$1" "$work/quality10.jpg"
"$wine" "$exe" -q --quality 95 "$1" "$work/quality95.jpg"
jpeg_quality=95
if cmp -s "$work/quality10.jpg" "$work/quality95.jpg"; then jpeg_quality=75; fi
compared=0
for input in "$@"; do
  for extension in png tif bmp tga jpg ppm; do
    for choice in "--direction ul-lr --color" "--direction lr-ul --gray"; do
      name=$(basename "$input")-$compared.$extension
      # shellcheck disable=SC2086
      "$native" -q --quality "$jpeg_quality" $choice "$input" "$work/native-$name"
      # shellcheck disable=SC2086
      "$wine" "$exe" -q $choice "$input" "$work/win64-$name"
      case "$input:$extension" in
        *.jpg:* | *.jpeg:*) bound=16 ;;
        *:jpg) bound=2 ;;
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
