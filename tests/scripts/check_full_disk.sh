#!/bin/sh
# relief onto a full file system, a small tmpfs: every writer says "no space left on device",
# leaves nothing behind, and a batch stops beginning pictures once the disk is full, says so
# once and counts the rest as not done. Skipped (status 77) where no tmpfs can be mounted; it
# needs root, as CI runs it.
# Usage: check_full_disk.sh RELIEF
set -eu
relief=$1
work=$(mktemp -d)
mounted=""
cleanup() {
  # Lazily where a run still holds it busy, so that no mount outlives the test.
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || :
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "check_full_disk: $*" >&2
  failed=1
}
mkdir "$work/full"
if ! mount -t tmpfs -o size=512k tmpfs "$work/full" 2>/dev/null; then
  echo "check_full_disk: cannot mount a tmpfs here; not tested" >&2
  exit 77
fi
mounted=$work/full

# Colour noise, which no format compresses into 512 KB.
{
  printf 'P6\n1200 1200\n255\n'
  head -c 4320000 /dev/urandom
} >"$work/noise.ppm"
for extension in png jpg tif webp bmp ppm tga; do
  status=0
  "$relief" -q --color "$work/noise.ppm" "$work/full/out.$extension" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$extension: status $status, not 1"
  [ "$(cat "$work/err")" = "relief: $work/full/out.$extension: cannot write: no space left on device" ] ||
    fail "$extension: $(cat "$work/err")"
  [ -z "$(ls -A "$work/full")" ] || fail "$extension: left $(ls -A "$work/full")"
done

# A batch with room for one output or two.
umount "$work/full" 2>/dev/null || umount -l "$work/full"
mount -t tmpfs -o size=8m tmpfs "$work/full"
mkdir "$work/in"
for number in 1 2 3 4 5 6 7 8 9 10; do cp "$work/noise.ppm" "$work/in/$number.ppm"; done
status=0
"$relief" -q --color -j 1 -o "$work/full/out" "$work/in" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "batch: status $status, not 1"
[ "$(grep -c "file system is full" "$work/err")" = 1 ] || fail "batch, not said once: $(cat "$work/err")"
[ "$(grep -c "no space left on device" "$work/err")" = 1 ] ||
  fail "batch, the full disk not named once: $(cat "$work/err")"
summary=$(tail -n 1 "$work/err")
done=$(ls "$work/full/out" | wc -l)
case $summary in
  "$done filtered, 1 failed, 0 skipped, "*" not done") ;;
  *) fail "batch summary: $summary ($done written)" ;;
esac
exit "$failed"
