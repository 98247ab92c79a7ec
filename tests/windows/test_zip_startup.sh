#!/usr/bin/env bash
# The zip as a user has it: unpacked under drive C: of a fresh prefix that
# cannot see the build tree, into a folder whose name holds blanks and
# Chinese, and started there. The script folders beside the executable are
# the only ones within reach, the main window appears, and closing it ends
# the program with status 0.
: "${QW_ZIP:?QW_ZIP names Quirewell-win64.zip}" "${QW_SOURCE_DIR:?}"
. "$(dirname "$0")/lib.sh"

qw_new_prefix
dir="$WINEPREFIX/drive_c/便携 程序"
mkdir -p "$dir"
unzip -q "$QW_ZIP" -d "$dir"
cd "$dir/Quirewell"
"$wine" quirewell.exe >"$QW_WORK/out" 2>&1 &
QW_PID=$!
main=$(qw_wait_window "QuirewellV1.0  作者：公众号@Quellmorn") ||
  qw_fail "no main window; the program said: $(cat "$QW_WORK/out")"
qw_close "$main"
status=0
wait "$QW_PID" || status=$?
QW_PID=""
[ "$status" = 0 ] || qw_fail "exit status $status after closing; output: $(cat "$QW_WORK/out")"
echo "zip startup: ok"
