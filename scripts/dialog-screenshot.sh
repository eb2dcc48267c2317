#!/bin/sh
# Takes a screenshot of the real "Relief" dialog: the DLL shows it through FilterOption under
# Wine on a virtual screen, and the picture is cropped to the dialog.
# Usage: scripts/dialog-screenshot.sh [output.png]   (default docs/dialog.png)
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh imagemagick
output=${1:-docs/dialog.png}
jobs=$(nproc 2>/dev/null || echo 2)
[ -f build/win64/CMakeCache.txt ] || cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build/win64 -j "$jobs" --target dialog_host_tests >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A prefix of its own, so a test run in the same build is left alone.
export WINEPREFIX="$PWD/build/win64/wineprefix-screenshot"
# The host passes its settings directory as a Windows path; Wine shows / as Z:.
directory="Z:$(printf '%s/' "$work" | tr '/' '\\')"

xvfb-run -a -s "-screen 0 1024x768x24" sh -eu -c '
  work=$1
  cmake/wine-session.sh start
  # Debian keeps Wine'"'"'s own fonts (Marlett draws the caption buttons) outside the prefix.
  cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  cmake/wine-run.sh build/win64/bin/dialog_host_tests.exe --show-dialog "$2" &
  shown=""
  for _ in $(seq 300); do
    [ -s "$work/shown" ] && { shown=yes; break; }
    sleep 0.1
  done
  [ -n "$shown" ] && import -window root "$work/screen.png"
  touch "$work/release"
  wait
  cmake/wine-session.sh stop
  [ -n "$shown" ] || { echo "dialog-screenshot: the dialog did not appear" >&2; exit 1; }
' sh "$work" "$directory"

# The dialog's screen rectangle: left top right bottom.
read -r left top right bottom <"$work/shown"
mkdir -p "$(dirname "$output")"
convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$output"
echo "dialog-screenshot: $output ($((right - left))x$((bottom - top)))"
