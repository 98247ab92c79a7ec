# Shared by the Windows tests that run the program under Wine on the X server
# in $DISPLAY, each in a Wine prefix of its own.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows/prefix.sh"
wine=/usr/lib/wine/wine64
export WINEDEBUG=${WINEDEBUG:--all}
QW_WORK=$(mktemp -d /tmp/qw-win.XXXXXX)
QW_PID=""
qw_cleanup() {
  # Runs started again (scripts/windows/wine-run.sh), so that none goes unseen.
  [ ! -s "${WINEPREFIX:-/nonexistent}/restarts.log" ] || cat "$WINEPREFIX/restarts.log" >&2
  [ -z "$QW_PID" ] || kill "$QW_PID" 2>/dev/null || true
  [ -z "${WINEPREFIX:-}" ] || /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$QW_WORK"
}
trap qw_cleanup EXIT

qw_fail() {
  echo "FAIL: $*" >&2
  import -window root "/tmp/qw-win-failure-$$.png" 2>/dev/null &&
    echo "screenshot: /tmp/qw-win-failure-$$.png" >&2
  exit 1
}

# A fresh prefix in $QW_WORK/prefix that cannot see the host's files: drive
# Z: maps the host's /, and the build's own paths would hide a wrong layout.
qw_new_prefix() {
  export WINEPREFIX=$QW_WORK/prefix
  qw_boot_prefix
  rm -f "$WINEPREFIX/dosdevices/z:"
}

# qw_wait_window TITLE [OTHER]: prints the id of the first mapped window
# named TITLE (other than the window OTHER).
qw_wait_window() {
  local id
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# qw_close WINDOW: what a window manager's close button sends.
qw_close() {
  [ -x "$QW_WORK/close_window" ] ||
    gcc -O2 -o "$QW_WORK/close_window" "$QW_SOURCE_DIR/tests/tools/close_window.c" -lX11
  "$QW_WORK/close_window" "$1"
}
