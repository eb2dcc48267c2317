#!/bin/sh
# Installs a build into a staging folder as the packages lay it out, then runs the installed
# relief from another folder: with no option or variable it must find the installed plug-in
# and write what the built tool writes. Usage: check_install.sh CMAKE BUILD_DIR PICTURE
set -eu
cmake=$1
build=$2
picture=$3
fail() { echo "check_install: $*" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix="$stage/usr"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for file in bin/relief lib/zy-rlf/libZY_RLF.so share/man/man1/relief.1.gz \
  share/doc/zy-rlf/copyright share/doc/zy-rlf/README.txt; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ ! -e "$prefix/bin/libZY_RLF.so" ] || fail "the plug-in is installed beside the tool"
gzip -t "$prefix/share/man/man1/relief.1.gz" || fail "the man page is no gzip file"

mkdir "$stage/elsewhere"
cd "$stage/elsewhere"
"$prefix/bin/relief" --help | grep -qF "(default: $prefix/lib/zy-rlf/libZY_RLF.so)" ||
  fail "the installed relief does not default to the installed plug-in"
"$prefix/bin/relief" -q --direction ul-lr --color "$picture" installed.png ||
  fail "the installed relief failed"
"$build/bin/relief" -q --direction ul-lr --color "$picture" built.png
cmp -s installed.png built.png || fail "the installed relief writes other bytes than the built one"
echo "check_install: installed into $prefix; the installed relief runs with its plug-in"
