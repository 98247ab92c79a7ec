#!/usr/bin/env bash
# The options dialog as a user meets it: opened from the main window, centred
# and titled, a tooltip while the pointer rests on an info label, modes picked
# and a page range typed with mouse and keyboard (an ideograph refused), saved
# with the button, the box dismissed; settings.ini then holds exactly the
# seven CR LF lines. A second dialog is closed by the window manager while
# its "设置已保存" box shows: the save stands, the box still answers.
source "$(dirname "$0")/lib.sh"
qw_setup
stage="$QW_WORK/stage"
rm -f "$stage/settings.ini"

qw_start_tool
qw_click_main settings_button
dialog=$(qw_wait_window --class '^settings_window')
[ "$(xdotool getwindowname "$dialog")" = "选项设置" ] || qw_fail "title $(xdotool getwindowname "$dialog")"
geometry=$(xwininfo -id "$dialog" | sed -n 's/^ *-geometry //p')
[ "$geometry" = "730x580+595+250" ] || qw_fail "geometry $geometry"

# Places in the dialog (730x580 at 595,250 on this 1920x1080 screen).
merge_mode_3=(46 91)
mode_4_info=(313 118)
split_mode_2=(46 229)
page_range_entry=(465 229)
save_button=(365 400)

# The tooltip of merge mode 4 opens 30 pixels right of and below the top-left
# corner of its label: the smallest window of the dialog under the pointer.
xdotool mousemove --window "$dialog" "${mode_4_info[@]}"
tip=$(qw_wait_window --class '^tooltip')
eval "$(xdotool getmouselocation --shell)"
read -r label_x label_y < <(xwininfo -tree -id "$dialog" |
  sed -nE 's/.* ([0-9]+)x([0-9]+)[+-][0-9]+[+-][0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+)$/\1 \2 \3 \4/p' |
  while read -r w h x y; do
    if [ "$X" -ge "$x" ] && [ "$X" -lt $((x + w)) ] && [ "$Y" -ge "$y" ] && [ "$Y" -lt $((y + h)) ]; then
      echo "$((w * h)) $x $y"
    fi
  done | sort -n | head -1 | cut -d' ' -f2-)
tip_at=$(xwininfo -id "$tip" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
[ "$tip_at" = "$((label_x + 30)) $((label_y + 30))" ] ||
  qw_fail "tooltip at $tip_at, label at $label_x $label_y"
xdotool mousemove --window "$dialog" 600 500
qw_wait_gone --class '^tooltip'

qw_click "$dialog" "${merge_mode_3[@]}"
qw_click "$dialog" "${split_mode_2[@]}"
qw_click "$dialog" "${page_range_entry[@]}"
qw_key "$dialog" End BackSpace
qw_type "$dialog" "2,4-6中"
[ ! -e "$stage/settings.ini" ] || qw_fail "settings.ini written before the save"

qw_click "$dialog" "${save_button[@]}"
box=$(qw_wait_window --class __tk__messagebox)
[ "$(xdotool getwindowname "$box")" = "提示" ] || qw_fail "box title $(xdotool getwindowname "$box")"
qw_answer_box Return
qw_wait_gone --class '^settings_window'

printf '[Options]\r\nsplit_selected_option = 2\r\nmerge_selected_option = 3\r\nmerge_entry_page_range_num = 1\r\nsplit_entry_bookmark_level_range_num = 1\r\nsplit_entry_page_range_num = 2,4-6\r\n\r\n' >"$QW_WORK/expected.ini"
cmp "$QW_WORK/expected.ini" "$stage/settings.ini" ||
  qw_fail "settings.ini: $(od -c "$stage/settings.ini" | head -20)"

# A new dialog shows what was saved.
qw_click_main settings_button
dialog=$(qw_wait_window --class '^settings_window')
import -window "$dialog" "$QW_WORK/reopened.png"
[ -z "${QW_KEEP_SHOTS:-}" ] || cp "$QW_WORK/reopened.png" /tmp/qw-options-reopened.png

# The box has its own event loop; the dialog's close box still works meanwhile.
qw_click "$dialog" "${save_button[@]}"
qw_wait_window --class __tk__messagebox >/dev/null
"$QW_BUILD_DIR/tests/close_window" "$dialog"
qw_wait_gone --class '^settings_window'
qw_answer_box Return
cmp "$QW_WORK/expected.ini" "$stage/settings.ini" ||
  qw_fail "settings.ini after the close: $(od -c "$stage/settings.ini" | head -20)"

qw_close_tool
[ ! -s "$QW_WORK/stderr" ] || qw_fail "stderr: $(cat "$QW_WORK/stderr")"
echo "1 passed, 0 failed"
