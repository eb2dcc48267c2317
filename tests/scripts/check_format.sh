#!/bin/sh
# Every tracked C++ source laid out as .clang-format says: a file clang-format would change
# fails, naming the lines.
# Usage: check_format.sh CLANG_FORMAT SOURCE_DIR
set -eu
clang_format=$1
cd "$2"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing tells which sources are tracked" >&2
  exit 77
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run -Werror
