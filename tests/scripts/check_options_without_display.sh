#!/bin/sh
# relief.exe --options where no dialog can be shown: Wine with no X display, in a session of
# its own (a session that has a desktop shows dialogs whatever a process's DISPLAY says). It
# must say so and fail, leaving the settings directory as it was.
# Usage: check_options_without_display.sh WINE-SESSION-SCRIPT RELIEF.EXE PREFIX
set -eu
session=$1
relief=$2
WINEPREFIX=$3
export WINEPREFIX WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap '"$session" stop; rm -rf "$work"' EXIT
"$session" start
status=0
wine "$relief" --options --settings-dir "Z:$(printf '%s' "$work" | tr / "\\\\")" \
  </dev/null >"$work.out" 2>"$work.err" || status=$?
err=$(cat "$work.err")
rm -f "$work.out" "$work.err"
fail() {
  echo "check_options_without_display: $*" >&2
  exit 1
}
[ "$status" -eq 1 ] || fail "exit status $status, not 1 ($err)"
case "$err" in
  *"relief: no display to show the options dialog on"*) ;;
  *) fail "no message saying why: '$err'" ;;
esac
[ -z "$(ls -A "$work")" ] || fail "the settings directory changed: $(ls -A "$work")"
echo "check_options_without_display: refused with: $err"
