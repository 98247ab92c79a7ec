#!/usr/bin/env bash
# Merges as a user makes them on Windows, each output read back by readers
# of their own (mutool for the pages, pypdf for outline and links, qpdf
# --check): modes 1, 2 and 3 from a folder whose names hold blanks and
# Chinese, modes 4 and 5 through bin\qpdf.exe; "yes" to the closing
# question hands the output's folder to the shell.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
src="$QW_C/资料 目录"
scans="$QW_C/扫描 件"
out="$QW_C/输出 文件夹"
mkdir -p "$src" "$scans" "$out"
qw_make_pdf "$src/第一 部分.pdf" 2 A "Intro:1:1,Detail:2:2"
qw_make_pdf "$src/第二.pdf" 3 B "Start:1:1"
qw_make_pdf "$scans/正面.pdf" 3 F
qw_make_pdf "$scans/反面.pdf" 3 R

qw_start
qw_open_files 'C:\资料 目录' '"第一 部分.pdf" "第二.pdf"'

# merge MODE NAME ANSWER: the options saved with MODE, the merge button, NAME
# typed into the save dialog (in the output folder), ANSWER to the question.
merge() {
  qw_options "$1" 1 1
  qw_press merge_button
  qw_save_as "C:\\输出 文件夹\\$2"
  qw_answer "$3"
  local f="$out/$2.pdf"
  [ -f "$f" ] || qw_fail "mode $1: no $2.pdf"
  qpdf --check "$f" >/dev/null 2>&1 || qw_fail "mode $1: qpdf --check: $(qpdf --check "$f" 2>&1 | head -3)"
}

merge 1 "模式 1" Return
qw_expect "mode 1 pages" "$(qw_pages "$out/模式 1.pdf")" "A1 A2 B1 B2 B3"
qw_expect "mode 1 outline" "$(qw_outline "$out/模式 1.pdf" | tr '\n' '|')" \
  "1 第一 部分 1|2 Intro 1|3 Detail 2|1 第二 3|2 Start 3|link 1->2|link 3->5|"
qw_expect "folder opened" "$(qw_opened)" '"C:\输出 文件夹"'
# The scratch outline text is in the ANSI code page, GBK here.
iconv -f GBK -t UTF-8 "$QW_APP/bookmark.txt" | grep -q '第二' || qw_fail "bookmark.txt is not GBK"

merge 2 "模式 2" n
qw_expect "mode 2 outline" "$(qw_outline "$out/模式 2.pdf" | tr '\n' '|')" \
  "1 Intro 1|2 Detail 2|1 Start 3|link 1->2|link 3->5|"
merge 3 "模式 3" n
qw_expect "mode 3 pages" "$(qw_pages "$out/模式 3.pdf")" "A1 A2 B1 B2 B3"
qw_expect "mode 3 outline" "$(qw_outline "$out/模式 3.pdf" | tr '\n' '|')" "link 1->2|link 3->5|"
qw_expect "folder opened once" "$(qw_opened | wc -l)" 1

qw_press clear_list_button
qw_answer Return
qw_open_files 'C:\扫描 件' '"正面.pdf" "反面.pdf"'
merge 4 "扫描 4" n
qw_expect "mode 4 pages" "$(qw_pages "$out/扫描 4.pdf")" "F1 R1 F2 R2 F3 R3"
merge 5 "扫描 5" n
qw_expect "mode 5 pages" "$(qw_pages "$out/扫描 5.pdf")" "F1 R3 F2 R2 F3 R1"
qw_no_errors
qw_stop
echo "merge: ok"
