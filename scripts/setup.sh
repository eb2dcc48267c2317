#!/bin/sh
# Installs what this project needs from Debian's packages, when it is missing. Safe to re-run.
# Usage: scripts/setup.sh [extra package ...]
set -eu
# clang and libclang-rt-dev come from the same source package (llvm-defaults), so the
# sanitizer and fuzzer runtimes always match the clang installed.
packages="cmake make g++ googletest libgtest-dev binutils g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 wine wine64 xvfb xauth
  libjpeg-dev libpng-dev libtiff-dev libwebp-dev libgif-dev zlib1g-dev pkg-config
  libjpeg-turbo-progs libtiff-tools webp libimage-exiftool-perl exiv2 liblcms2-dev parallel
  openssh-client openssh-server clang libclang-rt-dev valgrind dpkg-dev file lintian
  bash-completion clang-format git
  libheif-dev libheif-examples libjxl-dev libjxl-tools libavif-bin libvips-tools
  exfat-fuse fusefat dosfstools exfatprogs $*"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "setup: installing$missing" >&2
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -q
# shellcheck disable=SC2086
$as_root apt-get install -y -q $missing
