#!/bin/sh
# Runs one Windows program under Wine, quietly, in the build's private prefix.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/zy_rlf-wine-$(id -u)}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
