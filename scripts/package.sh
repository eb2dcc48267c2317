#!/bin/sh
# Builds the release packages into build/packages/: the win64 zip, the Debian package and the
# Linux tarball, with SHA256SUMS over them. Release builds of their own (no tests), in
# build/release/. Two runs on the same commit give the same bytes; SOURCE_DATE_EPOCH (default:
# the last commit's time) stamps the archives; ZY_RLF_MAINTAINER ("Name <address>") is the
# Debian package's Maintainer.
# Usage: [ZY_RLF_MAINTAINER="Name <address>"] scripts/package.sh
set -eu
cd "$(dirname "$0")/.."
# dpkg-shlibdeps (dpkg-dev) works out the Debian package's Depends, on the binaries that file
# finds; zip packs the win64 one.
scripts/setup.sh dpkg-dev file zip unzip
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
packages="$PWD/build/packages"
rm -rf "$packages"
mkdir -p "$packages"

package() {
  directory=$1
  shift
  cmake -S . -B "$directory" -DCMAKE_BUILD_TYPE=Release -DZY_RLF_TESTS=OFF --no-warn-unused-cli "$@"
  cmake --build "$directory" -j "$jobs"
  (cd "$directory" && cpack -B "$packages/cpack")
}
# Whoever distributes the packages names themselves as the .deb's Maintainer.
package build/release/native ${ZY_RLF_MAINTAINER:+"-DZY_RLF_MAINTAINER=$ZY_RLF_MAINTAINER"}
package build/release/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

# CPack stamps its archives with the time of the build and takes the files in the order the
# file system lists them, so each package is packed again from its content: names sorted,
# every time SOURCE_DATE_EPOCH, owner root, no extra fields; the .deb by dpkg-deb, which
# clamps to SOURCE_DATE_EPOCH by itself.
cd "$packages/cpack"
content=$(mktemp -d)
trap 'rm -rf "$content"' EXIT
export TZ=UTC
for deb in *.deb; do
  dpkg-deb -R "$deb" "$content/deb"
  dpkg-deb --root-owner-group -Zgzip --build "$content/deb" "../$deb" >/dev/null
done
for tarball in *.tar.gz; do
  mkdir "$content/tar"
  tar -xzf "$tarball" -C "$content/tar"
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -C "$content/tar" -cf - "${tarball%.tar.gz}" | gzip -9n >"../$tarball"
done
for archive in *.zip; do
  mkdir "$content/zip"
  unzip -q "$archive" -d "$content/zip"
  find "$content/zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$content/zip" && find . -type f | LC_ALL=C sort | zip -X -9 -q "$packages/$archive" -@)
done
cd "$packages"
rm -rf cpack
sha256sum -- *.zip *.deb *.tar.gz >SHA256SUMS
ls -l
