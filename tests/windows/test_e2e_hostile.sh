#!/usr/bin/env bash
# Names that mean something to Tcl, to cmd.exe or to a command line (every
# such character Windows allows in a name: ' [ ] { } $ ; % & ^ ! ` and a
# leading '-', with blanks and Chinese) in files and folders picked through
# Wine's open and folder dialogs: merged in mode 1 (the file names become the
# outline's titles) and, through bin\qpdf.exe's command line, in mode 5,
# split into such a folder, every output name exact; nothing runs that the
# names spell ("[open pwned w]" would make a file, "& mkdir pwned" a folder).
# The table's cells and the status line are read from what the program draws.
. "$(dirname "$0")/e2e_lib.sh"
qw_install "便携 程序"
docs="[open pwned w] \$x {y} ;'&^!%OS% 资料"
scans="扫描 [open pwned w] & %OS% {"
split_to="分割 [open pwned w] {z} & %OS% ^! '\$x"
mkdir -p "$QW_C/$docs" "$QW_C/$scans" "$QW_C/$split_to"
stems=("[open pwned w]" "{\$x} ; } { & ^ ! %OS% '" "-中文 \$(mkdir pwned) \`x\` & mkdir pwned")
qw_make_pdf "$QW_C/$docs/${stems[0]}.pdf" 1 A
qw_make_pdf "$QW_C/$docs/${stems[1]}.pdf" 2 B
qw_make_pdf "$QW_C/$docs/${stems[2]}.pdf" 1 C
qw_make_pdf "$QW_C/$scans/-{\$x} & mkdir pwned ^ '正面.pdf" 3 F
qw_make_pdf "$QW_C/$scans/[open pwned w] ; %OS% 反面.pdf" 3 R
nothing_ran() {
  local made
  made=$(find "$QW_C" -iname pwned)
  [ -z "$made" ] || qw_fail "a name ran: $made"
}

# shown MARK TEXT...: each text drawn since MARK, as a whole (a table cell,
# the status line).
shown() { qw_wait_drawn "$@"; }
# merge_into MODE FOLDER NAME: a merge in MODE saved as C:\FOLDER\NAME (the
# dialog adds ".pdf"), the question answered No; f is the merged file.
merge_into() {
  qw_options "$1" 1 1
  qw_press merge_button
  qw_save_as "C:\\$2\\$3"
  qw_answer n
  f="$QW_C/$2/$3.pdf"
  [ -f "$f" ] || qw_fail "mode $1: no merged file; the folder holds: $(ls "$QW_C/$2")"
}
# The first row moved to the end through the context menu: the table is drawn
# anew, apart from the dialog's own drawing of the same names.
first_to_end() {
  qw_keyboard "$QW_TITLE" 300 "$(qw_row_y 0)" >/dev/null
  qw_click "$QW_MAIN" 300 "$(qw_row_y 0)" 3
  xdotool key Down Down Return
}

qw_start_traced
mark=$(qw_mark)
qw_open_files "C:\\$docs" "\"${stems[2]}.pdf\" \"${stems[0]}.pdf\" \"${stems[1]}.pdf\""
shown "$mark" "已添加 3 个PDF文件。"
mark=$(qw_mark)
first_to_end
shown "$mark" "${stems[0]}.pdf" "${stems[1]}.pdf" "${stems[2]}.pdf" "C:/$docs"

# Mode 1 into a file of such a name (the dialog adds ".pdf").
out="合并 [open pwned w] & %OS% \$y ^!"
merge_into 1 "$docs" "$out"
qw_expect "mode 1 pages" "$(qw_pages "$f")" "A1 B1 B2 C1"
qw_expect "mode 1 outline" "$(qw_outline "$f" | tr '\n' '|')" \
  "1 ${stems[0]} 1|1 ${stems[1]} 2|1 ${stems[2]} 4|"
nothing_ran

# Every page into a folder of such a name.
qw_options 1 1 1
qw_press split_button
qw_pick_folder "打开文件夹" "C:\\$split_to"
qw_answer n
qw_expect "split files" "$(cd "$QW_C/$split_to" && LC_ALL=C ls -A | tr '\n' '|')" \
  "$(printf '%s\n' "${stems[0]}_页面_1.pdf" "${stems[1]}_页面_1.pdf" "${stems[1]}_页面_2.pdf" \
    "${stems[2]}_页面_1.pdf" | LC_ALL=C sort | tr '\n' '|')"
qw_expect "split page" "$(qw_pages "$QW_C/$split_to/${stems[1]}_页面_2.pdf")" "B2"
nothing_ran

# The scans through the folder dialog, collated by qpdf into such a name.
qw_press clear_list_button
qw_answer Return
qw_press add_folder_button
mark=$(qw_mark)
qw_pick_folder "$QW_FOLDER" "C:\\$scans"
shown "$mark" "已添加 2 个PDF文件来自于 $scans"
mark=$(qw_mark)
first_to_end
shown "$mark" "-{\$x} & mkdir pwned ^ '正面.pdf" "[open pwned w] ; %OS% 反面.pdf" "C:/$scans"
merge_into 5 "$scans" "-[open pwned w] & %OS% {y}"
qw_expect "mode 5 pages" "$(qw_pages "$f")" "F1 R3 F2 R2 F3 R1"
nothing_ran
[ -z "$(qw_temporaries)" ] || qw_fail "temporary files left: $(qw_temporaries)"
qw_expect "the program's errors" "$(qw_untraced_errors)" ""
qw_stop
echo "hostile: ok"
