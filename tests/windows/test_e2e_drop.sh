#!/usr/bin/env bash
# Files dragged from an X11 file manager and dropped onto the program under
# Wine, which hands them on as WM_DROPFILES: under code page 936, Chinese
# names with blanks join the list in drop order, other files, folders and
# missing names are passed over, a drop onto a button is refused, and names
# full of Tcl's and the shell's special characters are shown as they are and
# run nothing; under code page 1252 a name the code page cannot hold is
# passed over, also where its best-fit form would name another file. The
# status line is read from what the program draws.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
src="$QW_C/拖放 来源"
odd="$QW_C/恶意 {名 [set x] \$y;"
west="$QW_C/west"
mkdir -p "$src/子 文件夹" "$odd" "$west" "$QW_C/输出" "$QW_C/out"
qw_make_pdf "$src/乙 报告.pdf" 2 B
qw_make_pdf "$src/甲.pdf" 1 A
echo "not a pdf" >"$src/说明.txt"
odd_names=('[file mkdir pwned].pdf' "-x {a \$y;z %PATH% 'q'.pdf" 'b} [exec cmd] (1) &^!.pdf')
for k in 0 1 2; do qw_make_pdf "$odd/${odd_names[$k]}" 1 "H$k"; done
qw_make_pdf "$west/a.pdf" 1 W
qw_make_pdf "$west/ā.pdf" 1 M
qw_make_pdf "$west/中文.pdf" 1 Z
qw_options 3 1 1

# The last status text a drop wrote since MARK (empty when none).
drop_status() { qw_drawn "$1" | grep '^已添加 ' | tail -1 || true; }
# drop_onto_table EXPECTED-STATUS PATH...: the drop in the table's middle.
drop_onto_table() {
  local expected=$1 mark verdict
  shift
  mark=$(qw_mark)
  verdict=$(qw_drop 500 300 "$@")
  qw_expect "drop of $*" "$verdict" accepted
  qw_wait_drawn "$mark" "$expected"
  qw_expect "status after the drop of $*" "$(drop_status "$mark")" "$expected"
}

qw_start_traced
drop_onto_table "已添加 2 个PDF文件通过拖拽." \
  "$src/乙 报告.pdf" "$src/说明.txt" "$src/子 文件夹" "$src/不在.pdf" "$src/甲.pdf"
qw_wait_drawn 0 'C:\拖放 来源'

# "添加文件" takes no drop: the drag source is told no, nothing is added.
mark=$(qw_mark)
qw_expect "drop onto a button" "$(qw_drop 137 32 "$src/甲.pdf")" refused
qw_expect "status after the drop onto a button" "$(drop_status "$mark")" ""

drop_onto_table "已添加 0 个PDF文件通过拖拽." "$src/子 文件夹"

odd_paths=()
for name in "${odd_names[@]}"; do odd_paths+=("$odd/$name"); done
mark=$(qw_mark)
drop_onto_table "已添加 3 个PDF文件通过拖拽." "${odd_paths[@]}"
qw_wait_drawn "$mark" "${odd_names[@]}" 'C:\恶意 {名 [set x] $y;'
[ -z "$(find "$QW_C" -name pwned)" ] || qw_fail "a dropped name was run"

qw_press merge_button
qw_save_as 'C:\输出\拖放'
qw_answer n
qw_expect "merged pages" "$(qw_pages "$QW_C/输出/拖放.pdf")" "B1 B2 A1 H01 H11 H21"
qw_expect "the program's errors" "$(qw_untraced_errors)" ""
qw_stop

# A Western machine: "ā" is not in code page 1252, whose best-fit mapping
# turns it into "a"; Chinese is not in it at all.
: >"$QW_WORK/stderr"
qw_start_traced LANG=C.UTF-8
drop_onto_table "已添加 0 个PDF文件通过拖拽." "$west/ā.pdf"
drop_onto_table "已添加 1 个PDF文件通过拖拽." "$west/中文.pdf" "$west/a.pdf"
qw_press merge_button
qw_save_as 'C:\out\west'
qw_answer n
qw_expect "merged pages under code page 1252" "$(qw_pages "$QW_C/out/west.pdf")" "W1"
qw_expect "the program's errors under code page 1252" "$(qw_untraced_errors)" ""
qw_stop
echo "drop: ok"
