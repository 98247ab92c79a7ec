#!/usr/bin/env bash
# The options dialog and the About window on Windows: modes picked with the
# mouse, a page range typed (a pasted ideograph refused by the key filter),
# saved with the button: settings.ini holds exactly the seven CR LF lines.
# The About window asks for its centred place, its QR code on screen scans
# back to the donation link, and its author link reaches the shell.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
qw_start

qw_press settings_button
dialog=$(qw_find 选项设置)
# Tk on Windows places the frame; Wine asks the window manager for the
# client area 4 and 23 pixels further in: the frame centred at 595,250.
xprop -id "$dialog" WM_NORMAL_HINTS | grep -q 'program specified location: 599, 273' ||
  qw_fail "options dialog placed at $(xprop -id "$dialog" WM_NORMAL_HINTS | grep location)"
qw_click "$dialog" 40 61   # merge mode 2
qw_click "$dialog" 40 225  # split mode 2
qw_keyboard 选项设置 375 226 >/dev/null # the page-range entry
xdotool key End BackSpace
qw_type "2,4-6"
qw_type "中"
[ ! -e "$QW_APP/settings.ini" ] || qw_fail "settings.ini written before the save"
qw_click "$dialog" 365 393
qw_answer Return
qw_gone 选项设置
printf '[Options]\r\nsplit_selected_option = 2\r\nmerge_selected_option = 2\r\nmerge_entry_page_range_num = 1\r\nsplit_entry_bookmark_level_range_num = 1\r\nsplit_entry_page_range_num = 2,4-6\r\n\r\n' >"$QW_WORK/expected.ini"
cmp "$QW_WORK/expected.ini" "$QW_APP/settings.ini" || qw_fail "settings.ini: $(od -c "$QW_APP/settings.ini")"

setting() { sed -n "s/^$1:STRING=//p" "$QW_SOURCE_DIR/build-windows/build/CMakeCache.txt"; }
qw_press about_button
about=$(qw_find 关于信息)
xprop -id "$about" WM_NORMAL_HINTS | grep -q 'program specified location: 679, 318' ||
  qw_fail "About window placed at $(xprop -id "$about" WM_NORMAL_HINTS | grep location)"
import -window "$about" "$QW_WORK/about.png"
decoded=$(zbarimg -q --raw "$QW_WORK/about.png" 2>/dev/null || true)
[ "$decoded" = "$(setting QW_DONATION_LINK)" ] || qw_fail "QR code decodes to [$decoded]"
qw_click "$about" 283 345
for _ in $(seq 50); do [ -s "$QW_C/qwtools/opened.txt" ] && break; sleep 0.1; done
[ "$(qw_opened)" = "\"$(setting QW_ARTICLE_URL)\"" ] || qw_fail "the shell got [$(qw_opened)]"
qw_no_errors
qw_stop
echo "options and about: ok"
