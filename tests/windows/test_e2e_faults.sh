#!/usr/bin/env bash
# Faults on Windows: bin\qpdf.exe missing or failing, and a damaged PDF in the list.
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
qw_wait_errors 1
qw_box_open && qw_fail "a box without qpdf.exe"
[ -z "$(ls -A "$out")" ] || qw_fail "left in the output folder: $(ls -A "$out")"

# Back in place, the same list merges.
mv "$QW_WORK/qpdf.exe" "$QW_APP/bin/qpdf.exe"
qw_press merge_button
qw_save_as 'C:\输出\有'
qw_answer n
[ "$(qw_pages "$out/有.pdf")" = "F1 R1 F2 R2" ] || qw_fail "pages: $(qw_pages "$out/有.pdf")"

# A qpdf that fails: whatever its status other than 0 (2 for errors, 3 for
# warnings), the mode's failure box and no closing question; what the tool
# left at the output is left as it is.
cp "$QW_TOOLS/qpdf_stand_in.exe" "$QW_APP/bin/qpdf.exe"
# collate MODE NAME STATUS LENGTH: the stand-in set to exit with STATUS after
# writing LENGTH bytes of the front file (-1 all), a merge in MODE to NAME
# (replacing it when it exists), the failure box answered.
collate() {
  echo "$3 $4" >"$QW_APP/bin/stand-in.txt"
  qw_options "$1" 1 1
  qw_press merge_button
  if [ -e "$out/$2.pdf" ]; then qw_save_over "C:\\输出\\$2.pdf"; else qw_save_as "C:\\输出\\$2"; fi
  if [ "$1" = 4 ]; then qw_answer "合并失败，请重试或者联系作者！" Return; else qw_answer Return; fi
  sleep 0.5
  qw_box_open && qw_fail "mode $1, status $3: a box after the failure box"
  [ -z "$(qw_opened)" ] || qw_fail "mode $1, status $3: the folder was opened: $(qw_opened)"
}
cp "$out/有.pdf" "$QW_WORK/有.pdf"
collate 4 有 2 0
cmp -s "$out/有.pdf" "$QW_WORK/有.pdf" || qw_fail "the file the tool left alone changed"
collate 4 半 2 100
cmp -s "$out/半.pdf" <(head -c 100 "$scans/正面.pdf") || qw_fail "not what the tool left: $(wc -c <"$out/半.pdf")"
collate 5 警告 3 -1
cmp -s "$out/警告.pdf" "$scans/正面.pdf" || qw_fail "the output of a run with warnings changed"
# Each item reached the tool as one argument.
[ "$(tr -d '\r' <"$QW_APP/bin/args.txt" | tr '\n' '|')" = \
  '--empty|--collate|--pages|C:/扫描 件\正面.pdf|C:/扫描 件\反面.pdf|z-1|--|C:/输出/警告.pdf|' ] ||
  qw_fail "the tool's arguments: $(cat "$QW_APP/bin/args.txt")"
[ "$(qw_errors)" = 1 ] || qw_fail "handler errors after the failing tool: $(qw_errors)"

# A damaged file joins the list, stops its rebuild; a merge stops at it.
qw_press clear_list_button
qw_answer Return
qw_open_files 'C:\' '"好.pdf" "坏.pdf"'
qw_wait_errors 2
qw_options 3 1 1
qw_press merge_button
qw_save_as 'C:\输出\坏'
qw_wait_errors 3
qw_box_open && qw_fail "a box for the damaged file"
[ "$(LC_ALL=C ls -A "$out" | tr '\n' ' ')" = "半.pdf 有.pdf 警告.pdf " ] || qw_fail "in the output folder: $(ls -A "$out")"
qw_stop
echo "faults: ok"
