#!/usr/bin/env bash
# Runs the Windows build's tests (build-windows/build) under Wine on the X
# server in $DISPLAY, in a fresh Wine prefix made for this run alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d /tmp/qw-wine.XXXXXX)
export WINEPREFIX
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
# A crash ends the program with its status instead of starting Wine's
# debugger, which would wait for someone to look.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /d '' /f >/dev/null 2>&1
/usr/lib/wine/wineserver -w
ctest --test-dir build-windows/build --output-on-failure -j "$(nproc)" "$@"
