#!/bin/sh
# Checks what a built plug-in module shows the system: its exports, and for the DLL that it
# needs no compiler runtime. Usage: check_module.sh MODULE OBJDUMP|nm
set -eu
module=$1
tool=$2
fail() { echo "check_module: $*" >&2; exit 1; }
case "$module" in
  *.dll)
    dump=$("$tool" -p "$module")
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
    for dll in $imports; do
      case "$(printf '%s' "$dll" | tr 'A-Z' 'a-z')" in
        kernel32.dll|user32.dll|msvcrt.dll) ;;
        *) fail "imports $dll (only system DLLs allowed)" ;;
      esac
    done
    echo "imports: $imports"
    ;;
  *.so)
    exports=$("$tool" -D --defined-only "$module" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort | tr '\n' ' ')
    expected="FilterGetTitle FilterOption FilterProc "
    for name in $exports; do
      case " $expected" in *" $name "*) ;; *) fail "exports $name" ;; esac
    done
    case " $exports" in *" FilterProc "*) ;; *) fail "does not export FilterProc" ;; esac
    echo "exports: $exports"
    ;;
  *) fail "unknown module type: $module" ;;
esac
