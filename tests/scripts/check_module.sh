#!/bin/sh
# Checks what a built plug-in module shows the system: its export table, and for the DLL that
# it imports only system DLLs (no compiler runtime). A shared object's exports are the
# plug-in's, or those given (a codec module's).
# Usage: check_module.sh MODULE OBJDUMP|nm [EXPORT...]
set -eu
module=$1
tool=$2
shift 2
[ $# -gt 0 ] || set -- FilterGetTitle FilterOption FilterProc
fail() { echo "check_module: $*" >&2; exit 1; }
case "$module" in
  *.dll)
    dump=$("$tool" -p "$module")
    # Ordinals with an address, and each name with the ordinal it leads to; an empty slot
    # has no address and is not listed.
    table=$(printf '%s\n' "$dump" | awk '
      /^Ordinal Base/ { base = $3 }
      /^Export Address Table --/ { section = "addresses"; next }
      /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
      /^$/ { section = "" }
      section == "addresses" && /Export RVA/ { sub(/.*\+base\[ */, ""); sub(/\].*/, ""); print "ordinal " $0 }
      section == "names" { gsub(/[][]/, " "); print "name " ($1 + base) " " $2 }' | sort)
    expected=$(printf '%s\n' "ordinal 1" "ordinal 2" "ordinal 3" "ordinal 10" \
      "name 1 FilterGetTitle" "name 2 FilterProc" "name 3 FilterOption" "name 10 DllMain" | sort)
    [ "$table" = "$expected" ] ||
      fail "export table is$(printf '\n%s' "$table")
expected$(printf '\n%s' "$expected")"
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
    for dll in $imports; do
      case "$(printf '%s' "$dll" | tr 'A-Z' 'a-z')" in
        kernel32.dll|user32.dll|msvcrt.dll) ;;
        *) fail "imports $dll (only system DLLs allowed)" ;;
      esac
    done
    echo "exports: 1 FilterGetTitle, 2 FilterProc, 3 FilterOption, 10 DllMain; 4-9 empty"
    echo "imports: $imports"
    ;;
  *.so)
    exports=$("$tool" -D --defined-only "$module" | awk '$2 ~ /^[TDBRWV]$/ {print $3}' | sort | tr '\n' ' ')
    expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$exports" = "$expected" ] || fail "exports $exports, not $expected"
    echo "exports: $exports"
    ;;
  *) fail "unknown module type: $module" ;;
esac
