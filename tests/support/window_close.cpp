#include "support/window_close.h"

#include <gtest/gtest.h>
#include <tk.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace qw::test {
namespace {

// The build's tools folder sits beside the staged folder.
[[maybe_unused]] std::string close_tool() {
    return (std::filesystem::path(QW_STAGE_DIR).parent_path() / "tests" / "close_window").string();
}

#ifdef _WIN32
// The first visible top-level window of this thread of the given class.
HWND thread_window(const wchar_t* window_class) {
    struct Search {
        const wchar_t* window_class;
        HWND found;
    } search{window_class, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64];
            if (!IsWindowVisible(window) || !GetClassNameW(window, name, 64) ||
                std::wcscmp(name, s->window_class) != 0)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The classes of the system's dialogs (a message box) and popup menus.
constexpr const wchar_t* dialog_class = L"#32770";
constexpr const wchar_t* menu_class = L"#32768";

bool menu_seen = false;

// Runs inside the menu's own loop, which dispatches timer messages.
void CALLBACK dismiss_menu(HWND, UINT, UINT_PTR, DWORD) {
    if (!thread_window(menu_class)) return;
    menu_seen = true;
    EndMenu();
}
#endif

}  // namespace

bool close_as_window_manager(tk::Interp& interp, const std::string& window) {
    interp.update();
#ifdef _WIN32
    // The close button of the toplevel's wrapper window sends it WM_CLOSE.
    std::string frame = interp.call({"wm", "frame", window}).str();
    HWND wrapper = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(frame, nullptr, 0)));
    if (!PostMessageW(wrapper, WM_CLOSE, 0, 0)) {
        ADD_FAILURE() << "cannot post WM_CLOSE to " << frame;
        return false;
    }
#else
    // The window manager talks to the toplevel's wrapper, which carries
    // WM_PROTOCOLS; without a window manager that is what `wm frame` names.
    int status = platform::run_program(close_tool(), {interp.call({"wm", "frame", window}).str()});
    if (status != 0) {
        ADD_FAILURE() << "close_window failed with status " << status;
        return false;
    }
#endif
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (has_main_window(interp) && interp.window_exists(window)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        run_pending(interp);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool has_main_window(tk::Interp& interp) {
    bool there = Tk_MainWindow(interp.raw()) != nullptr;
    Tcl_ResetResult(interp.raw());
    return there;
}

void run_pending(tk::Interp& interp) {
    (void)interp;  // Tcl's event queue is the thread's, not the interpreter's
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

bool message_box_shows(tk::Interp& interp) {
#ifdef _WIN32
    (void)interp;
    return thread_window(dialog_class) != nullptr;
#else
    const std::string box = ".__tk__messagebox";
    return interp.window_exists(box) && interp.call({"winfo", "viewable", box}).str() == "1";
#endif
}

void press_message_box_ok(tk::Interp& interp) {
#ifdef _WIN32
    (void)interp;
    HWND box = thread_window(dialog_class);
    if (!box || !PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                              reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK))))
        ADD_FAILURE() << "no message box to answer";
#else
    interp.call({".__tk__messagebox.ok", "invoke"});
#endif
}

bool popup_menu_posted(tk::Interp& interp, const std::string& menu,
                       const std::function<void()>& post) {
#ifdef _WIN32
    (void)interp;
    (void)menu;
    menu_seen = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, dismiss_menu);
    if (!timer) {
        ADD_FAILURE() << "SetTimer failed";
        return false;
    }
    post();
    KillTimer(nullptr, timer);
    return menu_seen;
#else
    post();
    interp.update();
    bool posted = interp.call({"winfo", "ismapped", menu}).str() == "1";
    interp.call({menu, "unpost"});
    interp.update();
    return posted;
#endif
}

}  // namespace qw::test
