#!/usr/bin/env bash
# Faults on Windows: bin\qpdf.exe missing, and a damaged PDF in the list.
# Each ends the running handler only: no output, no temporary file, no box,
# the window goes on and the next merge works.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
scans="$QW_C/扫描 件"
out="$QW_C/输出"
mkdir -p "$scans" "$out"
qw_make_pdf "$scans/正面.pdf" 2 F
qw_make_pdf "$scans/反面.pdf" 2 R
qw_make_pdf "$QW_C/好.pdf" 2 G
head -c 300 "$QW_C/好.pdf" >"$QW_C/坏.pdf"
mv "$QW_APP/bin/qpdf.exe" "$QW_WORK/qpdf.exe"
qw_options 4 1 1
qw_start
qw_open_files 'C:\扫描 件' '"正面.pdf" "反面.pdf"'
qw_press merge_button
qw_save_as 'C:\输出\无'
sleep 1
qw_box_open && qw_fail "a box without qpdf.exe"
[ "$(qw_errors)" = 1 ] || qw_fail "handler errors: $(qw_errors)"
[ -z "$(ls -A "$out")" ] || qw_fail "left in the output folder: $(ls -A "$out")"

# Back in place, the same list merges.
mv "$QW_WORK/qpdf.exe" "$QW_APP/bin/qpdf.exe"
qw_press merge_button
qw_save_as 'C:\输出\有'
qw_answer n
[ "$(qw_pages "$out/有.pdf")" = "F1 R1 F2 R2" ] || qw_fail "pages: $(qw_pages "$out/有.pdf")"

# A damaged file joins the list, stops its rebuild; a merge stops at it.
qw_press clear_list_button
qw_answer Return
qw_open_files 'C:\' '"好.pdf" "坏.pdf"'
[ "$(qw_errors)" = 2 ] || qw_fail "handler errors after the damaged file: $(qw_errors)"
qw_options 3 1 1
qw_press merge_button
qw_save_as 'C:\输出\坏'
sleep 1
qw_box_open && qw_fail "a box for the damaged file"
[ "$(qw_errors)" = 3 ] || qw_fail "handler errors after the merge: $(qw_errors)"
[ "$(ls -A "$out")" = "有.pdf" ] || qw_fail "in the output folder: $(ls -A "$out")"
qw_stop
echo "faults: ok"
