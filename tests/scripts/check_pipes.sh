#!/bin/sh
# relief in a pipeline: - as INPUT reads the picture from standard input, sniffed as a file
# is; - as OUTPUT writes it to standard output, nothing but the picture, in the --format given
# (wrong usage without one); a reader that goes away fails the run with one line and status 1.
# Usage: check_pipes.sh RELIEF PICTURE BIG_PICTURE [WINE_RUN]
# (BIG_PICTURE must fill more than a pipe's buffer as a BMP.)
set -eu
relief=$1
picture=$2
big=$3
run=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Where the native tool's copies of the streams go, to see them all gone afterwards. Not for
# Wine: it keeps its server's socket under TMPDIR, so a program run with another one gets a
# second server on the same prefix, which knows only what the first has saved to the disk
# (on a new prefix, not yet the imaging component).
mkdir "$work/tmp"
if [ -z "$run" ]; then
  TMPDIR=$work/tmp
  export TMPDIR
fi
failed=0
fail() {
  echo "check_pipes: $*" >&2
  failed=1
}

$run "$relief" -q "$picture" "$work/file.png"
$run "$relief" -q - "$work/from-stdin.png" <"$picture" || fail "- as INPUT failed"
cmp -s "$work/file.png" "$work/from-stdin.png" || fail "- as INPUT wrote another picture"
$run "$relief" -q --format png "$picture" - >"$work/stdout.png" || fail "- as OUTPUT failed"
cmp -s "$work/file.png" "$work/stdout.png" || fail "- as OUTPUT wrote more or other than the picture"
$run "$relief" -q --format png - - <"$picture" >"$work/both.png" || fail "- - failed"
cmp -s "$work/file.png" "$work/both.png" || fail "- - wrote another picture"
left=$(find "$work/tmp" -maxdepth 1 -name '.relief-*')
[ -z "$left" ] || fail "temporary files were left behind: $left"

# A TGA, which has no magic, is told by its header; a stream that is no picture is refused on
# its first bytes, before any of it is copied: here a long run of zeros, whose head would pass
# for a TGA's size.
tga=$(dirname "$picture")/rle.tga
$run "$relief" -q "$tga" "$work/tga-file.png"
$run "$relief" -q - "$work/tga-stdin.png" <"$tga" || fail "a TGA as INPUT failed"
cmp -s "$work/tga-file.png" "$work/tga-stdin.png" || fail "a TGA as INPUT wrote another picture"
status=0
head -c 300000000 /dev/zero | $run "$relief" -q --format png - - >"$work/none" 2>"$work/err" ||
  status=$?
[ "$status" = 1 ] || fail "zeros as INPUT: status $status, not 1"
[ "$(cat "$work/err")" = "relief: -: not a picture in a format this build reads" ] ||
  fail "zeros as INPUT, not refused on sight: $(cat "$work/err")"
[ -s "$work/none" ] && fail "zeros as INPUT wrote to standard output"
left=$(find "$work/tmp" -maxdepth 1 -name '.relief-*')
[ -z "$left" ] || fail "temporary files were left behind: $left"

status=0
$run "$relief" -q "$picture" - >"$work/none" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "- as OUTPUT without --format: status $status, not 2"
[ -s "$work/none" ] && fail "- as OUTPUT without --format wrote to standard output"

# Wine reports a write to a closed pipe as done, so only the native tool can be held to this.
[ -n "$run" ] && exit "$failed"
# A reader that stops at once: the picture cannot all go into the pipe.
{
  status=0
  $run "$relief" -q --format bmp "$big" - 2>"$work/err" || status=$?
  echo "$status" >"$work/status"
} | true
[ "$(cat "$work/status")" = 1 ] || fail "a closed pipe: status $(cat "$work/status"), not 1"
[ "$(wc -l <"$work/err")" = 1 ] || fail "a closed pipe: not one line: $(cat "$work/err")"
grep -q '^relief: -: cannot write' "$work/err" || fail "a closed pipe: $(cat "$work/err")"
exit "$failed"
