#!/bin/sh
# Installs a build into a staging folder as the packages lay it out, then runs the installed
# relief from another folder: with no option or variable it must find the installed plug-in
# and codec modules and write what the built tool writes. Then packs the build as the release
# does and has lintian check the Debian package, and builds the sample host against the header
# the package ships, alone, to drive the package's plug-in as relief does.
# Usage: check_install.sh CMAKE CPACK BUILD_DIR PICTURE CC SAMPLE_HOST_SOURCE FIXTURES_DIR
#   [CFLAGS...] (the flags the build's own objects need, such as its sanitizers)
set -eu
cmake=$1
cpack=$2
build=$3
picture=$4
cc=$5
sample_source=$6
fixtures=$7
shift 7
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_install: $*" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix="$stage/usr"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
completion=share/bash-completion/completions/relief
modules="lib/zy-rlf/libZY_RLF.so lib/zy-rlf/librelief_heif.so lib/zy-rlf/librelief_jxl.so"
for file in bin/relief $modules share/man/man1/relief.1.gz \
  share/doc/zy-rlf/copyright share/doc/zy-rlf/README.txt share/doc/zy-rlf/changelog.gz \
  $completion include/zy_rlf.h; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for module in $modules; do
  [ ! -e "$prefix/bin/${module##*/}" ] || fail "${module##*/} is installed beside the tool"
done
cmp -s "$here/../../plugin/include/zy_rlf.h" "$prefix/include/zy_rlf.h" ||
  fail "the installed header is not the plug-in's"
for file in share/man/man1/relief.1.gz share/doc/zy-rlf/changelog.gz; do
  gzip -t "$prefix/$file" || fail "$file is no gzip file"
done
version=$("$prefix/bin/relief" --version | sed 's/^relief //')
[ "$(gzip -dc "$prefix/share/doc/zy-rlf/changelog.gz" | head -n 1)" = \
  "zy-rlf ($version) unstable; urgency=medium" ] ||
  fail "the changelog's newest entry is not version $version"
"$here/check_completion.sh" "$prefix/$completion" >/dev/null || fail "the completion fails"

mkdir "$stage/elsewhere"
cd "$stage/elsewhere"
"$prefix/bin/relief" --help | grep -qF "(default: $prefix/lib/zy-rlf/libZY_RLF.so)" ||
  fail "the installed relief does not default to the installed plug-in"
"$prefix/bin/relief" -q --direction ul-lr --color "$picture" installed.png ||
  fail "the installed relief failed"
"$build/bin/relief" -q --direction ul-lr --color "$picture" built.png
cmp -s installed.png built.png || fail "the installed relief writes other bytes than the built one"
# HEIF and JPEG XL through the installed codec modules, both ways.
for coded in "$fixtures/codecs/exif6.heic" "$fixtures/codecs/exif6.jxl"; do
  "$prefix/bin/relief" -q "$coded" read.png || fail "the installed relief cannot read $coded"
  "$build/bin/relief" -q "$coded" built-read.png
  cmp -s read.png built-read.png || fail "the installed relief reads $coded otherwise"
  rm read.png built-read.png
done
for extension in avif jxl; do
  "$prefix/bin/relief" -q "$fixtures/rgb.ppm" "written.$extension" ||
    fail "the installed relief cannot write .$extension"
done

# The packages as the release makes them: the tarball holds what the install does, and the
# Debian package is lintian clean but for the Maintainer field, which whoever distributes it
# sets (ZY_RLF_MAINTAINER): without an address the field, and the changelog's signature made
# from it, are all lintian may find.
"$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$stage/packages" >/dev/null ||
  fail "cpack failed"
tarball=$(tar -tzf "$stage"/packages/*.tar.gz)
for file in $completion include/zy_rlf.h $modules; do
  echo "$tarball" | grep -q "/$file\$" || fail "the tarball has no $file"
done
deb=$(echo "$stage"/packages/*.deb)
dpkg-deb -I "$deb" | grep -qE "^ *(postinst|postrm|preinst|prerm) " && fail "the package has scripts"
# Depends follows the libraries the binaries link, the codec modules' among them (Debian 12's
# libheif1 brings its HEVC and AV1 codecs with it).
depends=$(dpkg-deb -f "$deb" Depends)
for library in libheif1 libjxl liblcms2; do
  echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
done
allowed="^$"
dpkg-deb -f "$deb" Maintainer | grep -q "<.*@.*>" ||
  allowed="^[EW]: [^ ]+ (malformed-contact Maintainer|syntax-error-in-debian-changelog .*trailer)"
# Only release builds strip the binaries; the others keep their symbols for debuggers.
grep -q "^CMAKE_BUILD_TYPE:STRING=Release$" "$build/CMakeCache.txt" ||
  allowed="$allowed|^E: [^ ]+ unstripped-binary-or-object "
found=$(lintian --allow-root "$deb" | grep -E "^[EW]:" | grep -vE "$allowed" || true)
[ -z "$found" ] || fail "lintian finds: $found"

# A host developer's build: the package's header alone, the package's plug-in and relief.
dpkg-deb -x "$deb" "$stage/deb"
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$@" -I"$stage/deb/usr/include" "$sample_source" \
  -o "$stage/sample_host" -ldl || fail "the sample host does not build against the packaged header"
"$here/check_sample_host.sh" "$stage/sample_host" "$stage/deb/usr/lib/zy-rlf/libZY_RLF.so" \
  "$stage/deb/usr/bin/relief" "$fixtures" || fail "the sample host and the packaged relief differ"
"$stage/deb/usr/bin/relief" -q "$fixtures/codecs/exif6.jxl" "$stage/packaged.avif" ||
  fail "the packaged relief does not find its codec modules"
echo "check_install: installed into $prefix; the installed relief runs with its plug-in and" \
  "codec modules;" \
  "the packages hold it all and lintian accepts the Debian one;" \
  "a host built against its header alone gets relief's bytes"
