#!/bin/sh
# Packs the win64 build into its zip as the release does and checks what the zip holds; then
# builds the sample host against the zip's header alone, as a host developer would, and has it
# drive the zip's plug-in under Wine to the bytes the zip's relief.exe writes.
# Usage: check_zip.sh CMAKE CPACK BUILD_DIR CC SAMPLE_HOST_SOURCE FIXTURES_DIR WINE_RUN
set -eu
cmake=$1
cpack=$2
build=$3
cc=$4
sample_source=$5
fixtures=$6
run=$7
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_zip: $*" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$stage/packages" >/dev/null ||
  fail "cpack failed"
(cd "$stage" && "$cmake" -E tar xf packages/*.zip) || fail "the zip does not unpack"
root=$(echo "$stage"/ZY_RLF-*-win64)
for file in ZY_RLF.dll relief.exe README.txt LICENSE.txt include/zy_rlf.h; do
  [ -f "$root/$file" ] || fail "the zip has no $file"
done
cmp -s "$here/../../plugin/include/zy_rlf.h" "$root/include/zy_rlf.h" ||
  fail "the zip's header is not the plug-in's"
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -I"$root/include" "$sample_source" -static \
  -luser32 -o "$stage/sample_host.exe" || fail "the sample host does not build against the zip's header"
"$here/check_sample_host.sh" "$stage/sample_host.exe" "$root/ZY_RLF.dll" "$root/relief.exe" \
  "$fixtures" "$run" || fail "the sample host and the zip's relief.exe differ"
echo "check_zip: the zip holds the plug-in, the tool and the header; a host built against the" \
  "header alone gets relief's bytes"
