#!/usr/bin/env bash
# Splits as a user makes them on Windows: files picked in the open dialog,
# the options saved, the split button, a folder whose name holds blanks and
# Chinese typed into the folder dialog, the closing question answered. Every
# written file is read back on the host: its exact name (the page padded to
# the digits of its own file's page count), that it is a sound PDF of one
# page, and which page it is.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
src="$QW_C/资料 目录"
mkdir -p "$src" "$QW_C/分割 结果 一" "$QW_C/分割 结果 二"
qw_make_pdf "$src/长 文档.pdf" 12 L
qw_make_pdf "$src/短.pdf" 5 S

qw_start
qw_open_files 'C:\资料 目录' '"长 文档.pdf" "短.pdf"'

# split MODE RANGE FOLDER ANSWER: the options saved with MODE and RANGE, the
# split button, FOLDER (under C:\) picked, ANSWER to the closing question.
split() {
  qw_options 1 "$1" "$2"
  qw_press split_button
  qw_pick_folder "打开文件夹" "C:\\$3"
  qw_answer "$4"
}
# check FOLDER STEM:LABEL:PAGE...: exactly these files in FOLDER, in name
# order, each one page labelled LABEL and named STEM_页面_PAGE.pdf.
check() {
  local dir="$QW_C/$1" want=() got item stem label page f
  shift
  for item in "$@"; do
    IFS=: read -r stem label page <<<"$item"
    want+=("${stem}_页面_$page.pdf")
    f="$dir/${stem}_页面_$page.pdf"
    [ -f "$f" ] || qw_fail "no $f; the folder holds: $(ls "$dir" | tr '\n' ' ')"
    qpdf --check "$f" >/dev/null 2>&1 || qw_fail "qpdf --check $f: $(qpdf --check "$f" 2>&1 | head -3)"
    [ "$(qpdf --show-npages "$f")" = 1 ] || qw_fail "$f: $(qpdf --show-npages "$f") pages"
    [ "$(qw_pages "$f")" = "$label" ] || qw_fail "$f holds [$(qw_pages "$f")], expected [$label]"
  done
  got=$(cd "$dir" && LC_ALL=C ls -A | tr '\n' '|')
  [ "$got" = "$(printf '%s\n' "${want[@]}" | LC_ALL=C sort | tr '\n' '|')" ] ||
    qw_fail "files in $1: [$got], expected [$(printf '%s|' "${want[@]}")]"
}

# Every page; "yes" hands the folder to the shell.
split 1 1 "分割 结果 一" Return
expected=()
for p in $(seq 12); do expected+=("长 文档:L$p:$(printf %02d "$p")"); done
for p in $(seq 5); do expected+=("短:S$p:$p"); done
check "分割 结果 一" "${expected[@]}"
[ "$(qw_opened)" = '"C:\分割 结果 一"' ] || qw_fail "the shell was asked to open [$(qw_opened)]"

# The pages a range names, from both files.
split 2 "1,3-4" "分割 结果 二" n
check "分割 结果 二" "长 文档:L1:01" "长 文档:L3:03" "长 文档:L4:04" "短:S1:1" "短:S3:3" "短:S4:4"
[ "$(qw_opened | wc -l)" = 1 ] || qw_fail "the shell was asked again: $(qw_opened)"
qw_no_errors
qw_stop
echo "split: ok"
