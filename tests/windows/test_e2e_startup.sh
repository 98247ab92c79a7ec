#!/usr/bin/env bash
# Start-up of the unzipped program as a user meets it: the exact title, a
# 1000x800 window centred on the 1920x1080 screen, exit status 0 when it is
# closed; without icon.ico, exit status 1, a report naming it and no window.
# qw: no window manager
. "$(dirname "$0")/e2e_lib.sh"
qw_install "Program Files/工具 集"

qw_start
[ "$(xdotool getwindowname "$QW_MAIN")" = "$QW_TITLE" ] || qw_fail "title $(xdotool getwindowname "$QW_MAIN")"
# Tk on Windows places the window's frame at the centred position, so the
# 1000x800 client area sits inside Wine's frame (4-pixel border, 19-pixel
# caption): the frame's corner is at 460,140 = ((1920-1000)/2, (1080-800)/2).
geometry=$(xwininfo -id "$QW_MAIN" | sed -n 's/^ *-geometry //p')
[ "$geometry" = "1000x800+464+163" ] || qw_fail "client area $geometry, not 1000x800 in a frame at 460,140"
qw_stop
qw_no_errors

rm "$QW_APP/icon.ico"
status=0
(cd "$QW_APP" && timeout 60 "$wine" quirewell.exe >"$QW_WORK/stdout" 2>"$QW_WORK/stderr") || status=$?
[ "$status" -eq 1 ] || qw_fail "exit status without icon.ico: $status"
grep -q 'icon.ico' "$QW_WORK/stderr" || qw_fail "no report naming icon.ico: $(cat "$QW_WORK/stderr")"
if xdotool search --name '^QuirewellV1' >/dev/null 2>&1; then qw_fail "a window appeared"; fi
echo "startup: ok"
