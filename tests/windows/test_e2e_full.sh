#!/usr/bin/env bash
# Writes that fail part-way, as on a full disk: the program runs with a
# file-size limit of 1 KiB (a write beyond it fails), and each output is
# larger, yet smaller than the C runtime's 4 KiB buffer, so the failure comes
# only when the file is closed (where Wine's msvcrt does not report it). The
# split ends at its first page and the merge leaves the file it would replace
# whole: no box, no temporary file, nothing truncated taken for a finished
# output, and the window goes on.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
mkdir -p "$QW_C/分割" "$QW_C/输出"
# Pages of about 3 KiB each, of text that compression cannot shrink below
# the limit (the writer compresses a page's contents stored without a filter).
qw_make_pdf "$QW_C/文档.pdf" 1 "$(head -c 2400 /dev/urandom | base64 -w0)"
printf 'previous contents' >"$QW_C/输出/旧.pdf"
qw_options 3 1 1
# The limit binds the program only: Wine's server, started first, can save
# the registry.
/usr/lib/wine/wineserver -p
qw_start sh -c 'ulimit -f 2; trap "" XFSZ; exec "$0" "$@"'
qw_open_files 'C:\' '"文档.pdf"'

qw_press split_button
qw_pick_folder "打开文件夹" 'C:\分割'
qw_wait_errors 1
qw_box_open && qw_fail "the split asks its closing question"
[ -z "$(ls -A "$QW_C/分割")" ] || qw_fail "split files: $(ls -la "$QW_C/分割")"

qw_press merge_button
qw_save_over 'C:\输出\旧.pdf'
qw_wait_errors 2
qw_box_open && qw_fail "the merge asks its closing question"
[ "$(cat "$QW_C/输出/旧.pdf")" = "previous contents" ] ||
  qw_fail "the replaced file: $(wc -c <"$QW_C/输出/旧.pdf") bytes"
[ "$(qw_errors)" = 2 ] || qw_fail "handler errors after the merge: $(qw_errors)"

# The window goes on: a page small enough for the limit is written.
qw_make_pdf "$QW_C/小.pdf" 1 S
qw_press clear_list_button
qw_answer Return
qw_open_files 'C:\' '"小.pdf"'
qw_press split_button
qw_pick_folder "打开文件夹" 'C:\分割'
qw_answer n
[ "$(qw_pages "$QW_C/分割/小_页面_1.pdf")" = S1 ] || qw_fail "the small page: $(ls -la "$QW_C/分割")"
[ -z "$(qw_temporaries)" ] || qw_fail "temporary files left: $(qw_temporaries)"
qw_stop
echo "full: ok"
