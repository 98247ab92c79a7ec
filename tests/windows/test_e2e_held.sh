#!/usr/bin/env bash
# Outputs that Windows will not let the program write: a file another
# program holds open without sharing it (Wine as root ignores the read-only
# attribute, a sharing violation it does not), and a name that is a folder
# (Wine's save dialog offers to replace one). A merge in modes 1 and 3 and a
# split end at that file with no box and nothing lost: the held file keeps
# its bytes, the folder stays, the pages before it are written, no temporary
# file is left. qpdf cannot write there either: mode 4's failure box. Once
# the file is let go, the same merge replaces it.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
out="$QW_C/输出 文件"
mkdir -p "$QW_C/扫描" "$out/目录.pdf" "$QW_C/分割 一" "$QW_C/分割 二/正面_页面_2.pdf"
qw_make_pdf "$QW_C/扫描/正面.pdf" 3 F
qw_make_pdf "$QW_C/扫描/反面.pdf" 3 R
printf 'previous contents' >"$out/占用.pdf"
printf 'previous page' >"$QW_C/分割 一/正面_页面_2.pdf"
qw_hold 'C:\输出 文件\占用.pdf'
qw_hold 'C:\分割 一\正面_页面_2.pdf'
qw_start
qw_open_files 'C:\扫描' '"正面.pdf" "反面.pdf"'

# merge MODE NAME: the merge button in MODE, NAME (which exists) replaced.
merge() {
  qw_options "$1" 1 1
  qw_press merge_button
  qw_save_over "C:\\输出 文件\\$2"
}
untouched() {
  qw_wait_errors "$2"
  [ "$(cat "$out/占用.pdf")" = "previous contents" ] || qw_fail "$1: the held file changed"
  [ -d "$out/目录.pdf" ] && [ -z "$(ls -A "$out/目录.pdf")" ] || qw_fail "$1: the folder changed"
  [ "$(LC_ALL=C ls -A "$out" | tr '\n' ' ')" = "占用.pdf 目录.pdf " ] ||
    qw_fail "$1: beside the outputs: $(ls -A "$out")"
  [ -z "$(qw_temporaries)" ] || qw_fail "$1: temporary files left: $(qw_temporaries)"
  qw_box_open && qw_fail "$1: a box"
  true
}
merge 1 占用.pdf
untouched "mode 1 over the held file" 1
merge 3 目录.pdf
untouched "mode 3 over a folder" 2
merge 4 占用.pdf
qw_answer "合并失败，请重试或者联系作者！" Return
untouched "mode 4 over the held file" 2

# split FOLDER ERRORS: every page into FOLDER (under C:\); it ends at page 2
# of the first file, page 1 written, the handler's error the ERRORSth.
split() {
  qw_options 3 1 1
  qw_press split_button
  qw_pick_folder "打开文件夹" "C:\\$1"
  qw_wait_errors "$2"
  [ "$(LC_ALL=C ls -A "$QW_C/$1" | tr '\n' ' ')" = "正面_页面_1.pdf 正面_页面_2.pdf " ] ||
    qw_fail "split into $1: $(ls -A "$QW_C/$1")"
  [ "$(qw_pages "$QW_C/$1/正面_页面_1.pdf")" = F1 ] || qw_fail "split into $1: page 1"
}
split "分割 一" 3
[ "$(cat "$QW_C/分割 一/正面_页面_2.pdf")" = "previous page" ] || qw_fail "the held page changed"
untouched "split over the held page" 3
split "分割 二" 4
[ -d "$QW_C/分割 二/正面_页面_2.pdf" ] || qw_fail "the folder of a page's name changed"
untouched "split over a folder" 4

# Each refusal is one line of UTF-8 on standard error, with the system's
# own words for it.
tr -d '\r' <"$QW_WORK/stderr" >"$QW_WORK/errors"
iconv -f UTF-8 -t UTF-8 "$QW_WORK/errors" >/dev/null 2>&1 ||
  qw_fail "standard error is not UTF-8: $(od -c "$QW_WORK/stderr" | head -20)"
[ "$(grep -c '^quirewell: error in handler: cannot write C:/输出 文件/占用.pdf: ..' "$QW_WORK/errors")" = 1 ] &&
  [ "$(wc -l <"$QW_WORK/errors")" = 4 ] || qw_fail "standard error: $(cat "$QW_WORK/errors")"

# The window goes on: let go, the file is replaced.
qw_release
merge 3 占用.pdf
qw_answer n
[ "$(qw_pages "$out/占用.pdf")" = "F1 F2 F3 R1 R2 R3" ] || qw_fail "after release: $(qw_pages "$out/占用.pdf")"
[ -z "$(qw_temporaries)" ] || qw_fail "temporary files left: $(qw_temporaries)"
qw_stop
echo "held: ok"
