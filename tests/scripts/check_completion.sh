#!/bin/bash
# Completes relief command lines with the bash completion file given, as bash-completion loads
# it, and checks what each one offers (relief_tests checks that it knows every option).
# Usage: check_completion.sh COMPLETION_FILE
set -u
fail() { echo "check_completion: $*" >&2; exit 1; }
# bash-completion's helpers, which every completion file it loads relies on.
# shellcheck source=/dev/null
. /usr/share/bash-completion/bash_completion || fail "bash-completion is missing"
# shellcheck source=/dev/null
. "$1" || fail "$1 does not load"
# Outside a completion, compopt only complains.
compopt() { :; }

# What completing the line up to its end offers, sorted, each word followed by a space.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _relief relief "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

work=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"
mkdir pictures
touch photo.png
# line|what it must offer
while IFS='|' read -r line expected; do
  got=$(offered "$line")
  [ "$got" = "$expected" ] || fail "'$line' offers '$got', not '$expected'"
done <<'CASES'
relief --fo|--force --format= 
relief --co|--color --colour 
relief --gr|--gray --grey 
relief -V|-V 
relief --format |avif bmp jpg jxl png ppm tga tif webp 
relief --format=j|jpg jxl 
relief --direction |lr-ul ul-lr 
relief --direction=u|ul-lr 
relief -o |pictures 
relief --output-dir=p|pictures 
relief --quality |
relief --suffix |
relief --files-from=pho|photo.png 
relief --sk|--skip-existing 
relief pho|photo.png 
CASES
echo "check_completion: every line offers what it should"
