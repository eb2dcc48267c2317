#!/bin/sh
# The zip's README.txt is written for Windows users: CRLF line ends, cmd and PowerShell with
# backslashes, the checksum worked out with Windows' own tools, and every file it names in
# the zip. Installs the win64 build as the zip lays it out and reads its README.txt.
# Usage: check_windows_readme.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
fail() { echo "check_windows_readme: $*" >&2; failed=1; }
failed=0
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$cmake" --install "$build" --prefix "$stage/zip" >/dev/null
readme="$stage/zip/README.txt"
[ -f "$readme" ] || { echo "check_windows_readme: no README.txt in the zip" >&2; exit 1; }
lines=$(wc -l <"$readme")
[ "$lines" -gt 0 ] || fail "README.txt is empty"
[ "$(grep -c "$(printf '\r')\$" "$readme")" = "$lines" ] || fail "a line does not end in CR LF"
[ "$(tail -c 2 "$readme" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "the last line is not ended"
for needed in 'certutil -hashfile' 'Get-FileHash' 'cmd:' 'PowerShell:' 'relief.exe --suffix _relief \*.jpg' \
  'C:\\Pictures\\Holiday'; do
  grep -q -- "$needed" "$readme" || fail "it does not show $needed"
done
for foreign in 'sha256sum' '\.md\b' '\./' '#' '`' 'Linux' 'apt ' 'man relief' '\.so\b'; do
  ! grep -qE -- "$foreign" "$readme" || fail "it names what is not for Windows: $(grep -E -- "$foreign" "$readme" | head -n 1)"
done
# Every file of the zip's own it names is there: the names with a dot-extension of a shipped
# kind, and the paths into its folders.
for name in $(tr -d '\r' <"$readme" | grep -oE '[A-Za-z0-9_\\-]+\.(dll|exe|txt|h)\b' | sort -u); do
  path=$(printf '%s' "$name" | tr '\\' '/')
  [ -f "$stage/zip/$path" ] || fail "it names $name, which the zip does not hold"
done
exit "$failed"
