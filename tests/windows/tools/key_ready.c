/* Tells whether keys pressed now would reach a window of one of the given
 * titles: whether it is the foreground window and its thread's keyboard
 * focus is on it or on one of its controls, which is Wine's own record of
 * where keys go and which the display cannot tell. It first waits until
 * such a window is visible and set up (it answers a sent message) and no
 * console window is left: a console program that the program starts
 * (bin\qpdf.exe, what the shell opens) gets a console window, which can
 * show after the program's next window has opened, takes the foreground
 * from it and leaves none when it closes. A window is shown before Wine
 * activates it, and a click in between can leave a message box shown but
 * inactive. With --owned, the window must also be owned by a window of one
 * of the titles (a dialog's own question, titled as the dialog).
 * Usage: key_ready.exe [--owned] TITLE...
 * Ends with 0 ("ready"), 3 when the window does not have the keys (a click
 * gives them), 1 when no such window settles within 60 s.
 * key_ready.exe --settle only waits until no console window is left (a
 * click made before then may land on one), and ends with 0 ("settled").
 * It always prints, so that a run Wine's loader ended before main, silently,
 * shows as one (scripts/windows/wine-run.sh starts it again). */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>
/* After windows.h, whose types it uses. */
#include <tlhelp32.h>

static int count;
static wchar_t** titles;
static int owned;
static HWND found;

static int titled(HWND window) {
    wchar_t text[512];
    if (!window || !GetWindowTextW(window, text, 512)) return 0;
    for (int i = 0; i < count; i++)
        if (wcscmp(text, titles[i]) == 0) return 1;
    return 0;
}

static BOOL CALLBACK look(HWND window, LPARAM unused) {
    (void)unused;
    if (!IsWindowVisible(window) || !titled(window)) return TRUE;
    if (owned && !titled(GetWindow(window, GW_OWNER))) return TRUE;
    found = window;
    return FALSE;
}

static int consoles(void) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {sizeof entry};
    int n = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, L"conhost.exe") == 0) n++;
    CloseHandle(snapshot);
    return n;
}

static void say(const char* what, HWND window) {
    wchar_t text[512] = L"";
    char utf8[2048] = "";
    if (window) GetWindowTextW(window, text, 512);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    printf("%s %p [%s]\n", what, (void*)window, utf8);
}

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    if (argc == 2 && wcscmp(argv[1], L"--settle") == 0) {
        for (int n = 0; consoles(); n++, Sleep(100))
            if (n == 600) {
                puts("a console process stays");
                return 1;
            }
        puts("settled");
        return 0;
    }
    if (argc > 1 && wcscmp(argv[1], L"--owned") == 0) owned = 1, first = 2;
    if (argc <= first) return 2;
    count = argc - first;
    titles = argv + first;
    DWORD_PTR answer;
    int n = 0;
    for (;; n++, Sleep(100)) {
        if (n == 600) {
            printf("no window settled; %d console processes\n", consoles());
            return 1;
        }
        found = NULL;
        EnumWindows(look, 0);
        if (!found || consoles()) continue;
        if (SendMessageTimeoutW(found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 60000, &answer)) break;
    }
    HWND foreground = GetForegroundWindow();
    GUITHREADINFO info = {sizeof info};
    GetGUIThreadInfo(GetWindowThreadProcessId(found, NULL), &info);
    if (foreground == found && (info.hwndFocus == found || IsChild(found, info.hwndFocus))) {
        puts("ready");
        return 0;
    }
    say("window", found);
    say("foreground", foreground);
    say("focus", info.hwndFocus);
    return 3;
}
