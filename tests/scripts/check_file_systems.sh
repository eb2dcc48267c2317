#!/bin/sh
# relief on the file systems of USB sticks and SD cards, FAT and exFAT, mounted through FUSE
# from small images: names there differ by case for nothing, and a folder there has no
# nameless files, no hard links and no rename that refuses to replace: an output is put in
# place all the same, never over a file unless asked, and an interrupted run leaves nothing
# behind. Skipped (status 77)
# only where FUSE cannot mount; it needs root, as CI runs it.
# Usage: check_file_systems.sh RELIEF PICTURE SLOW_PLUGIN
set -eu
relief=$1
picture=$2
slow=$3
work=$(mktemp -d)
mounted=""
loops=""
cleanup() {
  for dir in $mounted; do
    umount "$dir" 2>/dev/null || fusermount -u "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || :
  done
  for loop in $loops; do losetup -d "$loop" 2>/dev/null || :; done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "check_file_systems: $*" >&2
  failed=1
}

# mount_image KIND SIZE: a fresh image of KIND (fat or exfat) mounted on $work/KIND. The exFAT
# driver takes only a block device when run as root, so its image goes through a loop device.
mount_image() {
  mkdir -p "$work/$1"
  truncate -s "$2" "$work/$1.img"
  case $1 in
    fat)
      mkfs.vfat "$work/$1.img" >/dev/null
      fusefat -o rw+ "$work/$1.img" "$work/$1" >/dev/null 2>&1 || return 1
      ;;
    exfat)
      mkfs.exfat "$work/$1.img" >/dev/null
      loop=$(losetup -f --show "$work/$1.img" 2>/dev/null) || return 1
      loops="$loops $loop"
      mount.exfat-fuse "$loop" "$work/$1" >/dev/null 2>&1 || return 1
      ;;
  esac
  mounted="$mounted $work/$1"
}

kinds=""
for kind in fat exfat; do
  if mount_image "$kind" 16M; then
    kinds="$kinds $kind"
  else
    echo "check_file_systems: cannot mount $kind through FUSE here; not tested" >&2
  fi
done
[ -n "$kinds" ] || exit 77

mkdir "$work/in"
cp "$picture" "$work/in/A.png"
cp "$picture" "$work/in/a.png"
"$relief" -q "$picture" "$work/expected.png"
for kind in $kinds; do
  dir=$work/$kind

  # Names that differ only by case collide there, before anything is written.
  status=0
  "$relief" -q --force -o "$dir/o" "$work/in/A.png" "$work/in/a.png" 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "$kind: A.png and a.png into one folder: status $status, not 2"
  grep -q "would both be written to" "$work/err" || fail "$kind: no collision: $(cat "$work/err")"
  [ -e "$dir/o" ] && fail "$kind: a colliding batch wrote $(ls "$dir/o")"

  # A new output; one that exists is kept without --force and replaced with it.
  mkdir "$dir/one"
  "$relief" -q "$picture" "$dir/one/out.png" 2>"$work/err" || fail "$kind: $(cat "$work/err")"
  cmp -s "$work/expected.png" "$dir/one/out.png" || fail "$kind: the output is not the relief"
  printf old >"$dir/one/old.png"
  status=0
  "$relief" -q "$picture" "$dir/one/old.png" 2>"$work/err" || status=$?
  [ "$status" = 1 ] && grep -q "exists (use --force" "$work/err" ||
    fail "$kind: over a file without --force: status $status, $(cat "$work/err")"
  [ "$(cat "$dir/one/old.png")" = old ] || fail "$kind: a file was replaced without --force"
  "$relief" -q --force "$picture" "$dir/one/old.png" 2>"$work/err" || fail "$kind: $(cat "$work/err")"
  cmp -s "$work/expected.png" "$dir/one/old.png" || fail "$kind: --force did not replace the file"
  [ "$(ls -A "$dir/one" | tr '\n' ' ')" = "old.png out.png " ] ||
    fail "$kind: left behind: $(ls -A "$dir/one")"

  # A batch into a folder there.
  "$relief" -q -o "$dir/batch" "$work/in/A.png" "$picture" 2>"$work/err" ||
    fail "$kind: batch: $(cat "$work/err")"
  [ "$(ls -A "$dir/batch" | wc -l)" = 2 ] || fail "$kind: batch wrote $(ls -A "$dir/batch")"

  # Interrupted while the output is written under a name of its own: nothing stays.
  # (A background job of a shell without job control ignores SIGINT.)
  for signal in TERM HUP ALRM; do
    mkdir "$dir/$signal"
    "$relief" -q --plugin "$slow" "$picture" "$dir/$signal/out.png" 2>/dev/null &
    run=$!
    tries=0
    while [ -z "$(ls -A "$dir/$signal")" ] && [ "$tries" -lt 300 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill "-$signal" "$run"
    wait "$run" || :
    [ -z "$(ls -A "$dir/$signal")" ] || fail "$kind: SIG$signal left $(ls -A "$dir/$signal")"
  done
done
exit "$failed"
