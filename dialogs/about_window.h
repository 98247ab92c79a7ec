// The About window: product texts, the donation QR code and the link to the
// author's article page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tk/tcl.h"

namespace qw {

class AboutWindow : public std::enable_shared_from_this<AboutWindow> {
  public:
    // Opens one more About window on the main window's root and returns its
    // path. The window owns the object: its QR image and its link commands
    // go when its toplevel is destroyed, the object itself once no handler of
    // it runs any more.
    static std::string open(tk::Interp& interp);

    // The "+x+y" position that centres the 570x490 window on a screen, each
    // half of the free space rounded toward minus infinity.
    static std::string position(int screen_width, int screen_height);

    // The link label's handlers.
    void on_link_enter();
    void on_link_leave();
    void on_link_click();

  private:
    AboutWindow(tk::Interp& interp, std::string window);
    void build();
    std::string add_label(const std::string& name, std::vector<tk::Obj> options,
                          std::vector<tk::Obj> pack_options);
    void bind_link(const char* event, void (AboutWindow::*handler)());
    void release();

    tk::Interp& interp_;
    std::string window_;
    std::string link_;
    std::string qr_image_;
    std::vector<std::string> commands_;
};

}  // namespace qw
