#!/bin/sh
# start: brings up one persistent wineserver (and the prefix, on first use) for a test run;
# stop: ends it. Both are idempotent.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/zy_rlf-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot --init </dev/null >/dev/null 2>&1
    # No window manager runs on the test display: Wine draws whole windows itself instead of
    # waiting for a manager that never answers (two seconds each time a dialog closes).
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    # A crashing test program fails at once instead of waiting on the crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
