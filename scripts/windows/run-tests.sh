#!/usr/bin/env bash
# Runs the Windows build's tests (build-windows/build) under Wine on the X
# server in $DISPLAY, in a fresh Wine prefix made for this run alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/prefix.sh
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d /tmp/qw-wine.XXXXXX)
export WINEPREFIX
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# A crash ends the program with its status instead of starting Wine's
# debugger, which would wait for someone to look. With no window manager on
# the display, Wine waits two seconds whenever a top-level window is
# destroyed, for a window manager to confirm it (every Tk test ends with its
# main window destroyed); unmanaged windows skip the wait.
suite_settings() {
  qw_wine_step "the debugger setting" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f || return
  qw_wine_step "the unmanaged windows setting" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
}
qw_boot_prefix suite_settings
# The session's own services and its desktop process start with the first
# program that needs them and keep that program's standard streams until the
# session ends; a test's pipe would stay open, and CTest wait for it, that
# long. A program of no test's starts them first, with streams of its own,
# and holds the session.
keeper=$WINEPREFIX/drive_c/keep_session.exe
x86_64-w64-mingw32-gcc -O2 -o "$keeper" tests/windows/tools/keep_session.c
"$wine" "$keeper" </dev/null >"$WINEPREFIX/keeper.out" 2>/dev/null &
keeper_pid=$!
until grep -q "^ready" "$WINEPREFIX/keeper.out" 2>/dev/null; do
  kill -0 "$keeper_pid" 2>/dev/null || { echo "the session keeper ended early" >&2; exit 1; }
  sleep 0.2
done
status=0
ctest --test-dir build-windows/build --output-on-failure -j "$(nproc)" "$@" || status=$?
# Programs that Wine's loader ended before their main and that were started
# again (scripts/windows/wine-run.sh), so that none goes unseen.
[ ! -s "$WINEPREFIX/restarts.log" ] || cat "$WINEPREFIX/restarts.log"
exit "$status"
