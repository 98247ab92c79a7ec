// Closing a window the way a user does while a handler of the tool is still
// running, e.g. from inside the event loop of a box that handler opened.
#pragma once

#include <functional>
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

// Whether a box of tk_messageBox shows: Tk's own toplevel on X11, the
// system's dialog on Windows (Tk's events run inside its loop there too).
bool message_box_shows(tk::Interp& interp);
// Presses the OK button of the box that shows.
void press_message_box_ok(tk::Interp& interp);

// Runs `post`, which may post `menu` with tk_popup, and dismisses the menu as
// a click elsewhere does; whether it was posted. On X11 tk_popup returns with
// the menu posted; on Windows the menu is the system's, tracked in a loop of
// its own that returns only once the menu is dismissed.
bool popup_menu_posted(tk::Interp& interp, const std::string& menu,
                       const std::function<void()>& post);

}  // namespace qw::test
