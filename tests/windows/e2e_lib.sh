# The Windows program driven as a user drives it, under Wine: helpers for the
# end-to-end scripts, which tests/windows/run.sh starts on a display of their
# own with a window manager (QW_TOOLS and QW_WINE_TEMPLATE come from there).
# Places are in the windows' own coordinates as Wine lays them out on a
# 1920x1080 screen.
: "${QW_TOOLS:?run through tests/windows/run.sh}" "${QW_WINE_TEMPLATE:?run through tests/windows/run.sh}"
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A failure report shows what the program said too.
# A program started traced has its report shown without the trace.
qw_fail() {
  echo "FAIL: $*" >&2
  if [ -n "${QW_TRACED:-}" ]; then
    qw_untraced_errors | sed 's/^/  program: /' >&2
  elif [ -s "$QW_WORK/stderr" ]; then
    sed 's/^/  program: /' "$QW_WORK/stderr" >&2
  fi
  import -window root "/tmp/qw-win-failure-$$.png" 2>/dev/null &&
    echo "screenshot: /tmp/qw-win-failure-$$.png" >&2
  exit 1
}

# qw_expect WHAT GOT WANTED: fails, naming WHAT, unless GOT is WANTED.
qw_expect() { [ "$2" = "$3" ] || qw_fail "$1: got [$2], expected [$3]"; }

QW_TITLE="QuirewellV1.0  作者：公众号@Quellmorn"
QW_MAIN=""
QW_APP=""

# A copy of the booted prefix that cannot see the host's files: without the
# Z: drive neither the build tree nor the host's own qpdf is within reach.
qw_new_prefix() {
  export WINEPREFIX=$QW_WORK/prefix
  cp -a "$QW_WINE_TEMPLATE" "$WINEPREFIX"
  rm -f "$WINEPREFIX/dosdevices/z:"
  QW_C=$WINEPREFIX/drive_c
}

# qw_install FOLDER: a fresh prefix with the zip unpacked into C:\FOLDER;
# the program's folder is $QW_APP.
qw_install() {
  qw_new_prefix
  mkdir -p "$QW_C/$1"
  unzip -q "$QW_ZIP" -d "$QW_C/$1"
  QW_APP=$QW_C/$1/Quirewell
}

# qw_start [NAME=VALUE...]: starts the program in its folder (its working
# directory, as a double-click gives it) and waits for the main window. The
# machine is a Chinese one (ANSI code page 936) unless LANG says otherwise;
# only then does Wine turn typed Chinese into Chinese characters too.
qw_start() {
  (cd "$QW_APP" && exec env LANG=zh_CN.UTF-8 "$@" "$wine" quirewell.exe >"$QW_WORK/stdout" 2>"$QW_WORK/stderr") &
  QW_PID=$!
  QW_MAIN=$(qw_wait_window "$QW_TITLE") || qw_fail "no main window; stderr: $(cat "$QW_WORK/stderr")"
  sleep 0.5
}

# Closes the main window as a window manager's close button does; the
# program must end with status 0.
qw_stop() {
  qw_close "$QW_MAIN"
  local status=0
  wait "$QW_PID" || status=$?
  QW_PID=""
  [ "$status" -eq 0 ] || qw_fail "exit status $status after closing; stderr: $(cat "$QW_WORK/stderr")"
}

# Nothing reported on standard error so far.
qw_no_errors() {
  [ ! -s "$QW_WORK/stderr" ] || qw_fail "the program reported: $(cat "$QW_WORK/stderr")"
}

# The handler errors reported so far, one a line.
qw_errors() { grep -c 'error in handler' "$QW_WORK/stderr" 2>/dev/null || true; }

# qw_wait_errors N: waits until the program has reported N handler errors in
# all (each at the end of its handler, so a box that handler would open is
# open by then), and fails if it reports more.
qw_wait_errors() {
  for _ in $(seq 600); do
    [ "$(qw_errors)" -lt "$1" ] || break
    sleep 0.1
  done
  [ "$(qw_errors)" = "$1" ] || qw_fail "handler errors: $(qw_errors), expected $1"
}

# qw_find TITLE: the id of the visible window of exactly that title (waits).
# The window manager places a new window after it is mapped, and Wine may
# replace a dialog's X window while it sets the dialog up: a moment to
# settle, then the window that is there.
qw_find() {
  local id
  qw_wait_window "$1" >/dev/null || qw_fail "no window titled $1"
  sleep 0.5
  id=$(qw_wait_window "$1") || qw_fail "no window titled $1"
  echo "$id"
}

# qw_gone TITLE: waits until no visible window has that title.
qw_gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  qw_fail "the window titled $1 stays open"
}

# qw_click WINDOW X Y [BUTTON]: a click there, once no console window is left
# to open over it (tools/key_ready.c).
qw_click() {
  qw_key_ready --settle || qw_fail "a console window stays: $QW_KEY_READY"
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click "${4:-1}"
  sleep 0.3
}

# The main window's eight buttons by member name.
qw_press() {
  local x y
  case "$1" in
    add_file_button) x=137 y=32 ;; add_folder_button) x=387 y=32 ;;
    remove_file_button) x=625 y=32 ;; clear_list_button) x=851 y=32 ;;
    merge_button) x=137 y=766 ;; split_button) x=387 y=766 ;;
    settings_button) x=625 y=766 ;; about_button) x=851 y=766 ;;
    *) qw_fail "no button $1" ;;
  esac
  qw_click "$QW_MAIN" "$x" "$y"
}

# Row k (from 0) of the document table, in main-window coordinates.
qw_row_y() { echo $((100 + 40 * $1)); }

# Wine's open, save and folder dialogs (Wine's common item dialog, its
# texts in the machine's language): their titles, the "File name" field and
# the accepting button, both placed from the dialog's bottom edge.
QW_OPEN="(打开|Open)"
QW_SAVE="(另存为|保存|Save)"
QW_FOLDER="(选择文件夹|Select Folder)"
qw_dialog_height() { xwininfo -id "$1" | sed -n 's/^ *Height: //p'; }

# qw_keyboard TITLE X Y [OTHER]: the visible window of exactly that title
# (other than the window OTHER: then it must be owned by a window of that
# title) clicked at X,Y (Y below 0: from its bottom edge; X "-": not
# clicked, unless it needs a click to have the keys, then at 20,20, a box's
# icon), once Wine sends it the keys and it holds the keyboard of the
# display; prints its id. The window manager gives the display's keyboard
# to the window the pointer enters, and a window that opens under the
# pointer may not have it.
qw_keyboard() {
  local title=$1 x=$2 y=$3 other=${4:-none} titles id="" n clicked="" status
  IFS='|' read -ra titles <<<"${title//[()]/}"
  for n in $(seq 10); do
    status=0
    qw_key_ready ${4:+--owned} "${titles[@]}" || status=$?
    [ "$status" -eq 3 ] || break
    id=$(qw_wait_window "$title" "$other") || qw_fail "no window titled $title"
    if [ "$x" = - ]; then qw_click_at "$id" 20 20; else qw_click_at "$id" "$x" "$y"; fi
    clicked=1
  done
  [ "$status" -eq 0 ] || qw_fail "keys would not reach a window titled $title: $QW_KEY_READY"
  id=$(qw_wait_window "$title" "$other") || qw_fail "no window titled $title"
  [ "$x" = - ] || [ -n "$clicked" ] || qw_click_at "$id" "$x" "$y"
  for n in $(seq 300); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" != "$id" ] || { echo "$id"; return 0; }
    # Out of the window and back in: the window manager acts on the entry.
    [ $((n % 20)) -ne 0 ] || xdotool mousemove 0 0 sleep 0.1 mousemove --window "$id" 20 20
    sleep 0.1
  done
  qw_fail "the window titled $title never holds the keyboard (focus: $(xdotool getwindowfocus 2>&1))"
}

# qw_click_at WINDOW X Y: a click at X,Y in WINDOW (Y below 0: from its
# bottom edge).
qw_click_at() {
  local at=$3
  [ "$3" -ge 0 ] || at=$(($(qw_dialog_height "$1") + $3))
  xdotool mousemove --window "$1" "$2" "$at" sleep 0.1 click 1
}

# qw_key_ready [--owned] TITLE...: whether Wine sends keys to a window of
# one of the titles once it has settled (tools/key_ready.c; status 3: it
# does not, what it said in QW_KEY_READY). Through the suite's Wine runner,
# which starts again a run that Wine's loader ended before main.
qw_key_ready() {
  local status=0
  QW_KEY_READY=$(cd "$QW_C" && LANG=C.UTF-8 bash "$QW_SOURCE_DIR/scripts/windows/wine-run.sh" \
    'C:\qwtools\key_ready.exe' "$@" 2>&1) || status=$?
  return "$status"
}

# qw_dialog_field TITLE TEXT: TEXT in place of what the dialog's "File name"
# field holds.
qw_dialog_field() {
  qw_keyboard "$1" 426 -45 >/dev/null
  xdotool key End shift+Home BackSpace
  qw_type "$2"
}

# Types text into the focused window. Text beyond ASCII is pasted from the
# clipboard instead: xdotool types a character that the keyboard lacks by
# binding it to a spare key just for that press, and Wine, which looks the
# key up later, often finds the binding gone and loses the character. The
# paste waits for Wine's clipboard manager to have seen the new owner, and
# then for the paste to have asked for the text.
qw_type() {
  if LC_ALL=C grep -q '^[ -~]*$' <<<"$1"; then
    xdotool type --delay 20 "$1"
  else
    local log
    log=$(mktemp "$QW_WORK/clipboard.XXXXXX")
    "$QW_TOOLS/clipboard_owner" "$1" "$log" 2>>"$log.err" &
    qw_wait_line "$log" TARGETS "Wine never looked at the clipboard holding $1"
    xdotool key ctrl+v
    qw_wait_line "$log" UTF8_STRING "the paste of $1 never asked for it"
  fi
  sleep 0.3
}

# qw_wait_line FILE LINE WHY: waits until FILE holds LINE, or fails with WHY
# and what the file holds.
qw_wait_line() {
  for _ in $(seq 600); do
    tr -d '\r' <"$1" 2>/dev/null | grep -qx "$2" && return 0
    sleep 0.05
  done
  qw_fail "$3: $(cat "$1" 2>/dev/null)"
}
qw_dialog_accept() { qw_click "$1" 656 $(($(qw_dialog_height "$1") - 17)); }
qw_dialog_cancel() { qw_click "$1" 729 $(($(qw_dialog_height "$1") - 17)); }

# qw_open_files FOLDER NAMES: the open dialog of "添加文件": into FOLDER
# (a Windows path), then NAMES as the dialog's list ("a.pdf" "b c.pdf").
qw_open_files() {
  qw_press add_file_button
  qw_dialog_field "$QW_OPEN" "$1"
  xdotool key Return
  sleep 0.8
  qw_dialog_field "$QW_OPEN" "$2"
  xdotool key Return
  qw_gone "$QW_OPEN"
  sleep 0.5
}

# qw_pick_folder TITLE PATH: a folder typed into the folder dialog, accepted.
qw_pick_folder() {
  qw_dialog_field "$1" "$2"
  qw_dialog_accept "$(qw_wait_window "$1")"
  qw_gone "$1"
  sleep 0.5
}

# qw_save_as PATH: the merge's save dialog answered with PATH.
qw_save_as() {
  qw_dialog_field "$QW_SAVE" "$1"
  xdotool key Return
  qw_gone "$QW_SAVE"
  sleep 0.3
}

# qw_answer [TITLE] KEY: a message box (user32's) answered by keyboard:
# Return presses its default button (OK, Yes), n presses No.
qw_answer() {
  local title="提示"
  [ $# -lt 2 ] || { title=$1; shift; }
  qw_keyboard "$title" - - >/dev/null
  xdotool key "$1"
  qw_gone "$title"
  sleep 0.3
}

# True while a message box titled TITLE is open.
qw_box_open() { xdotool search --onlyvisible --name "^${1:-提示}\$" >/dev/null 2>&1; }

# qw_options MERGE SPLIT RANGE: settings.ini as the options dialog writes it.
qw_options() {
  printf '[Options]\r\nsplit_selected_option = %s\r\nmerge_selected_option = %s\r\nmerge_entry_page_range_num = 1\r\nsplit_entry_bookmark_level_range_num = 1\r\nsplit_entry_page_range_num = %s\r\n\r\n' \
    "$2" "$1" "$3" >"$QW_APP/settings.ini"
}

# What the shell was asked to open, one request a line (the recorder's
# command line without its own name).
qw_opened() {
  sed 's/^"C:\\qwtools\\record.exe" //' "$QW_C/qwtools/opened.txt" 2>/dev/null | tr -d '\r' || true
}

# qw_make_pdf PATH PAGES [PREFIX] [OUTLINE]: a PDF of labelled pages; with
# OUTLINE, an outline of "title:page:level" items (level 1 or 2), the first
# one with a link on page 1 to the last page.
qw_make_pdf() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
path, pages = sys.argv[1], int(sys.argv[2])
prefix = sys.argv[3] if len(sys.argv) > 3 else "P"
outline = [o.split(":") for o in sys.argv[4].split(",")] if len(sys.argv) > 4 and sys.argv[4] else []
objs = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
page_ids = []
for i in range(1, pages + 1):
    text = f"BT /F1 24 Tf 72 720 Td ({prefix}{i}) Tj ET".encode()
    objs.append(f"<< /Length {len(text)} >>\nstream\n".encode() + text + b"\nendstream")
    content = len(objs)
    objs.append(None)
    page_ids.append((len(objs), content))
annots = {}
if outline:
    objs.append(f"<< /Type /Annot /Subtype /Link /Rect [72 600 300 640] /Border [0 0 0] /Dest [{page_ids[-1][0]} 0 R /Fit] >>")
    annots[0] = len(objs)
for i, (pid, content) in enumerate(page_ids):
    extra = f" /Annots [{annots[i]} 0 R]" if i in annots else ""
    objs[pid - 1] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {content} 0 R{extra} >>"
objs[1] = f"<< /Type /Pages /Kids [{' '.join(f'{p} 0 R' for p, _ in page_ids)}] /Count {pages} >>"
if outline:
    root = len(objs) + 1
    objs.append(None)
    items = []
    for title, page, level in outline:
        objs.append(None)
        items.append([len(objs), title, int(page), int(level), []])
    tops, parent_of = [], {}
    for it in items:
        if it[3] == 1 or not tops:
            tops.append(it)
            parent_of[it[0]] = root
        else:
            tops[-1][4].append(it)
            parent_of[it[0]] = tops[-1][0]
    def fill(siblings):
        for k, it in enumerate(siblings):
            fields = [f"/Title ({it[1]})", f"/Parent {parent_of[it[0]]} 0 R",
                      f"/Dest [{page_ids[it[2] - 1][0]} 0 R /Fit]"]
            if k > 0: fields.append(f"/Prev {siblings[k - 1][0]} 0 R")
            if k + 1 < len(siblings): fields.append(f"/Next {siblings[k + 1][0]} 0 R")
            if it[4]:
                fields.append(f"/First {it[4][0][0]} 0 R /Last {it[4][-1][0]} 0 R /Count {len(it[4])}")
                fill(it[4])
            objs[it[0] - 1] = "<< " + " ".join(fields) + " >>"
    fill(tops)
    objs[root - 1] = f"<< /Type /Outlines /First {tops[0][0]} 0 R /Last {tops[-1][0]} 0 R /Count {len(tops)} >>"
    objs[0] = f"<< /Type /Catalog /Pages 2 0 R /Outlines {root} 0 R >>"
out = bytearray(b"%PDF-1.7\n")
offsets = []
for n, o in enumerate(objs, 1):
    offsets.append(len(out))
    body = o if isinstance(o, bytes) else o.encode()
    out += f"{n} 0 obj\n".encode() + body + b"\nendobj\n"
xref = len(out)
out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
for off in offsets:
    out += f"{off:010d} 00000 n \n".encode()
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
open(path, "wb").write(out)
PY
}

# The text label of every page of a PDF, blank-separated.
qw_pages() { mutool draw -q -F txt "$1" 2>/dev/null | sed '/^\s*$/d' | tr '\n' ' ' | sed 's/ $//'; }

# The outline of a PDF read by pypdf: "level title page" per item (pages
# from 1), then "links: N->P..." for each page's link targets.
qw_outline() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from pypdf import PdfReader
r = PdfReader(sys.argv[1])
def walk(items, level):
    for it in items:
        if isinstance(it, list):
            walk(it, level + 1)
        else:
            print(level, it.title, r.get_destination_page_number(it) + 1)
walk(r.outline, 1)
for n, page in enumerate(r.pages, 1):
    for a in page.get("/Annots") or []:
        a = a.get_object()
        if a.get("/Subtype") != "/Link":
            continue
        dest = a.get("/Dest")
        if dest is None and "/A" in a:
            dest = a["/A"].get_object().get("/D")
        if isinstance(dest, list) or hasattr(dest, "__getitem__") and not isinstance(dest, str):
            print(f"link {n}->{r._get_page_number_by_indirect(dest[0]) + 1}")
        else:
            print(f"link {n}->{dest}")
PY
}

# The program's drawing read back: started with qw_start_traced, Wine traces
# every text GDI draws (ExtTextOutW) onto its standard error. qw_mark gives
# the place there reached so far; qw_drawn [MARK] prints the texts drawn
# since, one a line, oldest first. A text drawn in pieces, one per font that
# has its characters (Chinese under a Western code page), is joined again.
qw_start_traced() {
  QW_TRACED=1
  qw_start WINEDEBUG=-all,trace+font "$@"
}
qw_mark() { stat -c %s "$QW_WORK/stderr"; }
qw_drawn() {
  /usr/bin/python3 - "$QW_WORK/stderr" "${1:-0}" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]):].decode("ascii", "replace")
call = re.compile(r':trace:font:NtGdiExtTextOutW (0x[0-9a-f]+), (-?\d+), (-?\d+), [0-9a-f]+, .*?, L"(.*)"(?:\.\.\.)?, \d+, \S+\)$')
def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c != "\\":
            out.append(ord(c)); i += 1
        elif s[i + 1] in 'nrt"\\':
            out.append(ord({"n": "\n", "r": "\r", "t": "\t"}.get(s[i + 1], s[i + 1]))); i += 2
        else:
            out.append(int(s[i + 1:i + 5], 16)); i += 5
    return b"".join(u.to_bytes(2, "little") for u in out).decode("utf-16-le", "replace")
texts, last = [], None
for line in data.splitlines():
    m = call.search(line)
    if not m:
        continue
    key = (m.group(1), m.group(3))
    if key == last:
        texts[-1] += unescape(m.group(4))
    else:
        texts.append(unescape(m.group(4)))
    last = key
for t in texts:
    print(t)
PY
}

# qw_wait_drawn MARK TEXT...: waits until the program has drawn each TEXT
# (a whole line of qw_drawn MARK).
qw_wait_drawn() {
  local mark=$1 text drawn missing
  shift
  for _ in $(seq 150); do
    drawn=$(qw_drawn "$mark")
    missing=""
    for text in "$@"; do grep -qxF -- "$text" <<<"$drawn" || { missing=$text; break; }; done
    [ -n "$missing" ] || return 0
    sleep 0.1
  done
  qw_fail "not shown: [$missing]"
}

# What the program itself wrote to standard error, without Wine's trace
# (whose text metrics take several lines).
qw_untraced_errors() {
  grep -av -E '^[0-9a-f]{4}:trace:|^    [A-Za-z]+ = |^    -+$' "$QW_WORK/stderr" || true
}

# qw_drop X Y PATH...: files (host paths under the prefix's drive C:) dragged
# from an X11 file manager to X,Y of the main window and dropped there;
# prints the drag source's verdict (accepted or refused). Wine sends no
# XdndFinished, so the source does not wait for one.
qw_drop() {
  local x=$1 y=$2 status=0
  shift 2
  "$QW_TOOLS/xdnd_drag" -n -w "$QW_MAIN" "$x" "$y" "$@" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || qw_fail "the drag source failed ($status)"
  sleep 1
}

# qw_save_over PATH: the merge's save dialog answered with PATH, a name that
# exists (a file, or under Wine a folder too), and the dialog's question
# whether to replace it answered yes.
qw_save_over() {
  local dialog
  qw_dialog_field "$QW_SAVE" "$1"
  dialog=$(xdotool getwindowfocus)
  xdotool key Return
  # The question is a box of the dialog's own title.
  qw_keyboard "$QW_SAVE" - - "$dialog" >/dev/null
  xdotool key Return
  qw_gone "$QW_SAVE"
  sleep 0.3
}

# qw_hold PATH: another Windows program holds the file PATH (a Windows path)
# open with share mode 0 until qw_release; waits until it does.
qw_hold() {
  mkdir -p "$QW_C/qwtools"
  cp "$QW_TOOLS/hold_file.exe" "$QW_C/qwtools/"
  rm -f "$QW_C/qwtools/release"
  local log
  log=$(mktemp "$QW_WORK/hold.XXXXXX")
  (cd "$QW_C" && exec "$wine" 'C:\qwtools\hold_file.exe' "$1" 'C:\qwtools\release' >"$log" 2>&1) &
  echo "$!" >"$log.pid"
  qw_wait_line "$log" held "cannot hold $1"
}
# qw_release: every held file let go; waits until each holder says so or
# has ended.
qw_release() {
  touch "$QW_C/qwtools/release"
  local log
  for log in "$QW_WORK"/hold.??????; do
    for _ in $(seq 300); do
      ! tr -d '\r' <"$log" | grep -qx released || continue 2
      kill -0 "$(cat "$log.pid")" 2>/dev/null || continue 2
      sleep 0.1
    done
    qw_fail "a holder did not let go: $(cat "$log")"
  done
}

# Temporary files the program's writes leave anywhere on drive C: (none).
qw_temporaries() { find "$QW_C" -name '.qw*.tmp' 2>/dev/null; }
