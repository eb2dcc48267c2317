#!/bin/sh
# A batch split by GNU parallel, as docs/batch.md shows it, here on one machine: find lists
# the pictures zero-separated, parallel hands each job a share of the list on standard input,
# and each relief takes it with -0 --files-from -. Every picture comes out once, as a single
# run writes it, and a second pass with --skip-existing leaves them all alone.
# Usage: check_parallel.sh RELIEF PICTURE
set -eu
relief=$1
picture=$2
if ! command -v parallel >/dev/null 2>&1; then
  echo "check_parallel: GNU parallel is missing (Debian's parallel; scripts/setup.sh" \
    "installs it)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub" "$work/out"
for name in IMG_1 IMG_2 IMG_3 "two words" sub/IMG_4; do cp "$picture" "$work/in/$name.jpg"; done
"$relief" -q "$picture" "$work/single.jpg"
cd "$work"
split() {
  find in -name '*.jpg' -print0 |
    parallel --will-cite --pipe --recend '\0' -N 2 -j 3 "$relief" -q --skip-existing -0 \
      --files-from - -o out
}
split
failed=0
count=0
for output in out/*.jpg; do
  count=$((count + 1))
  cmp -s "$output" single.jpg || { echo "check_parallel: $output differs" >&2; failed=1; }
done
[ "$count" = 5 ] || { echo "check_parallel: $count outputs, not 5" >&2; failed=1; }
before=$(ls -l --time-style=+%s.%N out)
split
[ "$(ls -l --time-style=+%s.%N out)" = "$before" ] ||
  { echo "check_parallel: the second pass rewrote outputs" >&2; failed=1; }
exit "$failed"
