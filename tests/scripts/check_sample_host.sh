#!/bin/sh
# The sample host in C must write the very bytes relief writes, for pictures of one row, one
# column and more, and for each kind of settings folder: none, the four choices of direction
# and grey, values other than 0 and 1, and a file cut short before the grey field.
# Usage: check_sample_host.sh SAMPLE_HOST MODULE RELIEF FIXTURES_DIR [WINE_RUN]
set -eu
sample=$1
module=$2
relief=$3
fixtures=$4
run=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "check_sample_host: $*" >&2
  failed=1
}

# Pictures: the fixtures, and a row and a column cut from one of them.
big=$fixtures/codecs/rgb19.ppm
{ printf 'P6\n7 1\n255\n'; tail -c 21 "$big"; } >"$work/row.ppm"
{ printf 'P6 1 6 255\n'; tail -c 18 "$big"; } >"$work/column.ppm"
pictures="$fixtures/rgb.ppm $big $fixtures/wic/pattern21x17.ppm $work/row.ppm $work/column.ppm"

# A settings file: 56 bytes that every run overwrites, then direction and grey as
# little-endian integers below 256, or only the first LENGTH bytes of that.
settings() {
  mkdir "$work/$1"
  {
    head -c 56 "$big"
    printf "\\$(printf %03o "$2")\\000\\000\\000\\$(printf %03o "$3")\\000\\000\\000"
  } | head -c "$4" >"$work/$1/zy_rlf.dat"
}
mkdir "$work/none"
settings ul-lr-color 0 0 64
settings lr-ul-color 1 0 64
settings ul-lr-gray 0 1 64
settings lr-ul-gray 1 1 64
settings others 2 7 64
settings short 0 1 60

title=$($run "$sample" "$module" "$work/none/" "$fixtures/rgb.ppm" "$work/title.ppm" 2>/dev/null |
  tr -d '\r')
[ "$title" = "filter: Relief (1, 10)" ] || fail "the title is listed as '$title'"
for folder in none ul-lr-color lr-ul-color ul-lr-gray lr-ul-gray others short; do
  for picture in $pictures; do
    case=$folder/$(basename "$picture")
    $run "$sample" "$module" "$work/$folder/" "$picture" "$work/sample.ppm" >/dev/null 2>&1 ||
      { fail "$case: the sample host failed"; continue; }
    $run "$relief" -q --settings-dir "$work/$folder/" "$picture" "$work/relief.ppm" ||
      { fail "$case: relief failed"; continue; }
    cmp -s "$work/sample.ppm" "$work/relief.ppm" || fail "$case: the sample host wrote other bytes"
    rm -f "$work/sample.ppm" "$work/relief.ppm"
  done
done
exit "$failed"
