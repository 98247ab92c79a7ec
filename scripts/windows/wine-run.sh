#!/usr/bin/env bash
# CTest's cross-compiling emulator: runs a Windows program under Wine in the
# prefix the test run made for itself ($WINEPREFIX), never in ~/.wine.
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of this test run}"
export WINEDEBUG=${WINEDEBUG:--all}
exec /usr/lib/wine/wine64 "$@"
