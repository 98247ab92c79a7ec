// Closing a window the way a user does while a handler of the tool is still
// running, e.g. from inside the event loop of a box that handler opened.
#pragma once

#include <string>

#include "tk/tcl.h"

namespace qw::test {

// Asks the toplevel `window` to close as a window manager does, with a
// WM_DELETE_WINDOW message from another X client (tests/tools/close_window),
// and runs Tk's events, as an open box's event loop would, until the window
// is gone. False if it is still there after five seconds.
bool close_as_window_manager(tk::Interp& interp, const std::string& window);

// Whether the main window is still there: once it is destroyed, every Tk
// command (winfo and update among them) fails.
bool has_main_window(tk::Interp& interp);

// Runs every pending event and idle callback, also without a main window.
void run_pending(tk::Interp& interp);

}  // namespace qw::test
