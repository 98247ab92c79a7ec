# Sourced by the scripts that make Wine prefixes, so that all boot one the same
# way. A Wine program that fails at start says why only in its own output
# ("wine: failed to open ...", a status such as c0000135, whose low byte 53 is
# all the exit status keeps); that output is kept and shown with the failure.

# qw_wine_step WHAT PROGRAM [ARG...]: runs a Wine program in $WINEPREFIX with
# its output kept in a file (a pipe would stay open as long as the session
# processes it starts); when it fails, says WHAT failed, its status and what it
# printed, and returns the status.
qw_wine_step() {
  local what=$1 log status=0
  shift
  log=$(mktemp)
  /usr/lib/wine/wine64 "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$what failed with status $status; what Wine printed:" >&2
    sed 's/^/  | /' "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}

# qw_boot_prefix [SETUP]: makes a new prefix in $WINEPREFIX (a directory that
# is empty or not there yet), runs the shell function SETUP in it if one is
# named (its steps through qw_wine_step, each ending it with its status), and
# waits until the prefix's session has ended.
#
# Once on CI a template's boot ended with status 53 and nothing else to show,
# and it has not been seen again in a hundred boots here, busy or not. A boot
# is the tests' ground, not the program under test: one that fails is shown
# whole and made once more from nothing; a second failure stands.
qw_boot_prefix() {
  local setup=${1:-} attempt status
  for attempt in 1 2; do
    status=0
    qw_wine_step "wineboot -i" wineboot -i || status=$?
    if [ "$status" -eq 0 ] && [ -n "$setup" ]; then "$setup" || status=$?; fi
    if [ "$status" -eq 0 ]; then
      /usr/lib/wine/wineserver -w
      return 0
    fi
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    if [ "$attempt" -eq 1 ]; then
      echo "the boot of $WINEPREFIX failed (status $status); it is made once more" >&2
    fi
  done
  return "$status"
}
