#!/usr/bin/env bash
# Runs the Windows program's end-to-end scripts (every tests/windows/test_e2e_*.sh,
# or the ones named) against build-windows/Quirewell-win64.zip under Wine,
# a few side by side. Each script gets an Xvfb display of its own
# (1920x1080) with a small window manager on it, because keyboard input
# reaches Wine's own dialogs only through one, and a fresh copy of one
# freshly booted Wine prefix.
#
# Usage: tests/windows/run.sh [test_NAME.sh...]   (QW_WIN_JOBS: how many at once)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
QW_SOURCE_DIR=$(cd "$here/../.." && pwd)
QW_ZIP=${QW_ZIP:-$QW_SOURCE_DIR/build-windows/Quirewell-win64.zip}
export QW_SOURCE_DIR QW_ZIP
. "$QW_SOURCE_DIR/scripts/windows/prefix.sh"
[ -f "$QW_ZIP" ] || { echo "no $QW_ZIP: run scripts/build-windows.sh first" >&2; exit 1; }
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all

shared=$(mktemp -d /tmp/qw-winrun.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$shared"
}
trap cleanup EXIT

# The tools the scripts drive: a window manager's close, an X11 drag source,
# a clipboard that tells when it is read, a Windows stand-in for what the
# shell opens, and the fault stand-ins below.
export QW_TOOLS=$shared/tools
mkdir -p "$QW_TOOLS"
gcc -O2 -o "$QW_TOOLS/close_window" "$QW_SOURCE_DIR/tests/tools/close_window.c" -lX11
gcc -O2 -o "$QW_TOOLS/xdnd_drag" "$QW_SOURCE_DIR/tests/tools/xdnd_drag.c" -lX11
gcc -O2 -o "$QW_TOOLS/clipboard_owner" "$QW_SOURCE_DIR/tests/tools/clipboard_owner.c" -lX11
x86_64-w64-mingw32-gcc -O2 -o "$QW_TOOLS/record.exe" "$here/tools/shell_open_recorder.c"
# Windows stand-ins for faults: a program holding a file open without
# sharing it, and a bin\qpdf.exe that fails.
x86_64-w64-mingw32-gcc -O2 -municode -o "$QW_TOOLS/hold_file.exe" "$here/tools/hold_file.c"
x86_64-w64-mingw32-gcc -O2 -o "$QW_TOOLS/qpdf_stand_in.exe" "$here/tools/qpdf_stand_in.c"
# Wine's own word on where keys go, which the scripts wait for.
x86_64-w64-mingw32-gcc -O2 -municode -o "$QW_TOOLS/key_ready.exe" "$here/tools/key_ready.c"

# Chinese Windows is the program's home: its ANSI code page 936 needs the
# host's zh_CN.UTF-8 locale (Wine silently falls back to 1252 without it).
if ! locale -a 2>/dev/null | grep -qx 'zh_CN.utf8'; then
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# One prefix booted once; every script starts from a copy of it. The shell's
# answer for a folder and for a web address is the recorder in C:\qwtools,
# which writes what it was asked to open into C:\qwtools\opened.txt.
export QW_WINE_TEMPLATE=$shared/prefix
start=$SECONDS
shell_answers() {
  mkdir -p "$WINEPREFIX/drive_c/qwtools" || return
  cp "$QW_TOOLS/record.exe" "$QW_TOOLS/key_ready.exe" "$WINEPREFIX/drive_c/qwtools/" || return
  local class
  for class in Folder Directory http https; do
    qw_wine_step "the shell's answer for $class" reg add "HKCR\\$class\\shell\\open\\command" /ve \
      /d '"C:\qwtools\record.exe" "%1"' /f || return
    "$wine" reg delete "HKCR\\$class\\shell\\open\\ddeexec" /f >/dev/null 2>&1 || true
  done
}
(
  export WINEPREFIX=$QW_WINE_TEMPLATE
  cd "$shared"
  qw_boot_prefix shell_answers
)
echo "windows e2e: prefix booted in $((SECONDS - start)) s"

# Runs one script on a display of its own; its output goes to $shared/NAME.log.
run_one() {
  local script=$1 name n xvfb="" wm="" status=0
  name=$(basename "$script" .sh)
  for n in $(seq 600 900); do
    mkdir "/tmp/qw-win-display-$n.lock" 2>/dev/null || continue
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
      rmdir "/tmp/qw-win-display-$n.lock"
      continue
    fi
    break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  # evilwm looks for a core font that Xvfb may lack; "fixed" is always there.
  # A script that measures where the program itself puts its window asks for
  # no window manager, which would place windows its own way.
  if ! grep -q '^# qw: no window manager' "$script"; then
    DISPLAY=":$n" evilwm -fn fixed >/dev/null 2>&1 &
    wm=$!
    sleep 0.3
  fi
  local t=$SECONDS
  DISPLAY=":$n" timeout 600 bash ${QW_TRACE:+-x} "$script" >"$shared/$name.log" 2>&1 || status=$?
  echo "$name: status $status, $((SECONDS - t)) s" >>"$shared/$name.log"
  kill $wm "$xvfb" 2>/dev/null || true
  wait $wm "$xvfb" 2>/dev/null || true
  rmdir "/tmp/qw-win-display-$n.lock" 2>/dev/null || true
  return "$status"
}

if [ $# -gt 0 ]; then
  scripts=()
  for s in "$@"; do
    if [ -f "$s" ]; then scripts+=("$(cd "$(dirname "$s")" && pwd)/$(basename "$s")"); else scripts+=("$here/$s"); fi
  done
else
  scripts=("$here"/test_e2e_*.sh)
fi
jobs=${QW_WIN_JOBS:-$(($(nproc) / 2))}
[ "$jobs" -ge 1 ] || jobs=1

start=$SECONDS
declare -A job_of=()
failed=()
# Waits for any one running script and reports it.
reap_one() {
  local done_pid="" status=0
  wait -n -p done_pid || status=$?
  local name=${job_of[$done_pid]}
  unset "job_of[$done_pid]"
  if [ "$status" -eq 0 ]; then
    echo "windows e2e: $name passed ($(tail -1 "$shared/$name.log" | sed 's/.*, //'))"
    grep '^wine-run: ' "$shared/$name.log" | sed 's/^/  | /' || true
  else
    echo "windows e2e: $name FAILED"
    sed 's/^/  | /' "$shared/$name.log"
    failed+=("$name")
  fi
}
for script in "${scripts[@]}"; do
  while [ "${#job_of[@]}" -ge "$jobs" ]; do reap_one; done
  run_one "$script" &
  job_of[$!]=$(basename "$script" .sh)
  pids+=("$!")
done
while [ "${#job_of[@]}" -gt 0 ]; do reap_one; done
echo "windows e2e: ${#scripts[@]} scripts in $((SECONDS - start)) s, ${#failed[@]} failed"
[ "${#failed[@]}" -eq 0 ]
