#!/usr/bin/env bash
# The document list built as a user builds it: files picked in Wine's open
# dialog from a folder whose name holds a blank and Chinese, a folder picked
# in the folder dialog, rows moved through all four entries of the context
# menu, a row removed with the button; a mode-3 merge then holds the pages
# in the order the table shows. Removing with nothing selected and clearing
# the list answer with their boxes; an empty list merges nothing.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
src="$QW_C/资料 目录"
mkdir -p "$src" "$QW_C/第二 批" "$QW_C/输出"
qw_make_pdf "$src/甲.pdf" 1 A
qw_make_pdf "$src/乙 文件.pdf" 2 B
qw_make_pdf "$src/丙.pdf" 1 C
qw_make_pdf "$QW_C/第二 批/丁.pdf" 1 D
echo "not a pdf" >"$QW_C/第二 批/备注.txt"
qw_options 3 1 1
qw_start

qw_open_files 'C:\资料 目录' '"甲.pdf" "乙 文件.pdf" "丙.pdf"'
# menu ROW N: the context menu on table row ROW, its Nth entry (移至最前,
# 移至最后, 上移一行, 下移一行) chosen with the arrow keys.
# The keys follow the click to the menu once the main window holds the
# keyboard.
menu() {
  qw_keyboard "$QW_TITLE" 300 "$(qw_row_y "$1")" >/dev/null
  qw_click "$QW_MAIN" 300 "$(qw_row_y "$1")" 3
  local keys=()
  for _ in $(seq "$2"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}
menu 2 1 # 丙 to the top: 丙 甲 乙
menu 2 3 # 乙 up: 丙 乙 甲
menu 0 4 # 丙 down: 乙 丙 甲
menu 0 2 # 乙 to the end: 丙 甲 乙
qw_click "$QW_MAIN" 300 "$(qw_row_y 1)" # select 甲
qw_press remove_file_button
sleep 0.5
qw_box_open && qw_fail "a box after removing a selected row"
# The rebuilt table has no selection: the button asks for one.
qw_press remove_file_button
qw_answer Return

qw_press add_folder_button
qw_pick_folder "$QW_FOLDER" 'C:\第二 批'

merge_to() {
  qw_press merge_button
  qw_save_as "$1"
  qw_answer n
}
merge_to 'C:\输出\顺序'
[ "$(qw_pages "$QW_C/输出/顺序.pdf")" = "C1 B1 B2 D1" ] ||
  qw_fail "merged pages: $(qw_pages "$QW_C/输出/顺序.pdf")"

qw_press clear_list_button
qw_answer Return
qw_press merge_button
sleep 2
xdotool search --onlyvisible --name "^$QW_SAVE\$" >/dev/null 2>&1 && qw_fail "a save dialog for an empty list"
qw_no_errors
qw_stop
echo "list: ok"
