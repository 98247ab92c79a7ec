#include "support/window_close.h"

#include <gtest/gtest.h>
#include <tk.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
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

}  // namespace qw::test
