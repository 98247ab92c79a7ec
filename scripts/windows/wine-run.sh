#!/usr/bin/env bash
# CTest's cross-compiling emulator: runs a Windows program under Wine in the
# prefix the test run made for itself ($WINEPREFIX), never in ~/.wine.
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of this test run}"
export WINEDEBUG=${WINEDEBUG:--all}
# Now and then, on two busy cores, Wine's loader ends a process with status 1
# within milliseconds and without a word, before any code of the program has
# run (seen twice in fourteen runs of the suite so, never on eight cores).
# Every program run here prints as soon as its main starts, so one that ends
# with an error and no output at all never ran: it is started again, twice
# at most. A program that ran keeps its verdict.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for attempt in 1 2 3; do
  { /usr/lib/wine/wine64 "$@" 2>"$dir/err"; echo $? >"$dir/status"; } | tee "$dir/out"
  status=$(cat "$dir/status")
  cat "$dir/err" >&2
  if [ "$status" -eq 0 ] || [ -s "$dir/out" ] || [ -s "$dir/err" ]; then break; fi
  echo "wine-run: $1 ended with status $status before its main, started again" >>"$WINEPREFIX/restarts.log"
done
exit "$status"
