/*
 * Builds and shows a Tk "about" window through tk::Interp calls. open picks a window name no other
 * window uses, creates the toplevel, and puts the object into a shared_ptr that only the window's
 * destroy hook keeps. It then calls build, which sizes and centres the window, packs a column of
 * labels and a QR bitmap image, and binds the link label's events to member handlers. The
 * shared_ptr must exist before build runs, because bind_link relies on weak_from_this. On destroy,
 * release deletes the registered commands and the image, so nothing the window made outlives it.
 */
#include "dialogs/about_window.h"

#include <memory>
#include <utility>

#include "dialogs/qr_code.h"
#include "platform/shell.h"
#include "platform/window_icon.h"

namespace qw {
namespace {

constexpr int window_width = 570;
constexpr int window_height = 490;
const char* const font_family = "微软雅黑";

// Set by the build (see CMakeLists.txt).
const char* const donation_link = QW_DONATION_LINK;
const char* const article_url = QW_ARTICLE_URL;
const char* const usage_terms = QW_USAGE_TERMS;

// Halves with rounding toward minus infinity rather than toward zero. For example, 1366 - 570 =
// 796 gives 398, and -71 gives -((1 + 71) / 2) = -36, where plain -71 / 2 would give -35.
long floor_half(long free_space) {
    return free_space >= 0 ? free_space / 2 : -((1 - free_space) / 2);
}

std::string unused_window_name(tk::Interp& interp) {
    // The counter is static, so it keeps rising across calls. A window opened after an earlier one
    // closed still gets a fresh name, and the loop skips any name already taken in the
    // interpreter.
    static unsigned long counter = 0;
    std::string name;
    do name = ".about_window" + std::to_string(++counter);
    while (interp.window_exists(name));
    return name;
}

}  // namespace

std::string AboutWindow::position(int screen_width, int screen_height) {
    // Builds a Tk geometry offset "+x+y" that centres the fixed window size on the screen. The
    // subtraction is done in long, and a screen smaller than the window gives a negative half.
    return "+" + std::to_string(floor_half(static_cast<long>(screen_width) - window_width)) + "+" +
           std::to_string(floor_half(static_cast<long>(screen_height) - window_height));
}

AboutWindow::AboutWindow(tk::Interp& interp, std::string window)
    : interp_(interp), window_(std::move(window)) {}

std::string AboutWindow::open(tk::Interp& interp) {
    std::string window = unused_window_name(interp);
    interp.call({"toplevel", window});
    std::shared_ptr<AboutWindow> self(new AboutWindow(interp, window));
    // The destroy hook holds the only lasting share, so the object lives as
    // long as its window, and past it only while one of its handlers runs.
    interp.on_destroy(window, [self] { self->release(); });
    try {
        self->build();
    } catch (...) {
        // No half-built window stays on screen; the error goes on to the
        // handler that opened it.
        if (interp.window_exists(window)) interp.call({"destroy", window});
        throw;
    }
    return window;
}

void AboutWindow::build() {
    tk::Interp& tcl = interp_;
    // The size is set first; the offset is set separately, once the screen size has been read back
    // from Tk.
    tcl.call({"wm", "geometry", window_,
              std::to_string(window_width) + "x" + std::to_string(window_height)});
    tcl.call({"wm", "resizable", window_, 1, 1});
    int screen_width = static_cast<int>(tcl.integer(tcl.call({"winfo", "screenwidth", window_})));
    int screen_height = static_cast<int>(tcl.integer(tcl.call({"winfo", "screenheight", window_})));
    tcl.call({"wm", "geometry", window_, position(screen_width, screen_height)});
    platform::set_window_icon(tcl, window_, "icon.ico");
    tcl.call({"wm", "title", window_, "关于信息"});

    // Labels are packed in call order, so this order is the top-to-bottom order of the window.
    add_label("heading",
              {"-text", "Quirewell V1.0", "-font", tk::Obj::list({font_family, 12, "bold"}),
               "-foreground", "red", "-padx", 20, "-pady", 10},
              {});
    add_label("message",
              {"-text", "【Quirewell】是一个实现pdf快速合并、分割的免费软件。", "-font",
               tk::Obj::list({font_family, 10}), "-wraplength", 450},
              {"-pady", 10});
    add_label("message2",
              {"-text", usage_terms, "-font", tk::Obj::list({font_family, 10}), "-wraplength", 450},
              {"-pady", 5});
    add_label("version", {"-text", "版本: 1.0   时间: 2023-08-30", "-padx", 20, "-pady", 2}, {});

    // The label keeps the image's name; the image itself is deleted with the
    // window (see release).
    qr_image_ = tcl.call({"image", "create", "bitmap", "-data", qr_xbm(encode_qr(donation_link)),
                          "-foreground", "black", "-background", "white"})
                    .str();
    add_label("lbl_qrcode", {"-image", qr_image_}, {"-pady", 5});

    add_label("messagelast",
              {"-text", "如有帮助，请您【微信】扫一扫随意打赏！", "-font",
               tk::Obj::list({font_family, 9}), "-foreground", "red", "-wraplength", 350},
              {"-pady", 5});
    link_ = add_label(
        "wx",
        {"-text", "点击访问 作者: 微信公众号@Quellmorn", "-font",
         tk::Obj::list({font_family, 10, "underline"}), "-foreground", "blue", "-cursor", "hand2"},
        {"-padx", 20, "-pady", 20});

    bind_link("<Enter>", &AboutWindow::on_link_enter);
    bind_link("<Leave>", &AboutWindow::on_link_leave);
    bind_link("<Button-1>", &AboutWindow::on_link_click);
}

std::string AboutWindow::add_label(const std::string& name, std::vector<tk::Obj> options,
                                   std::vector<tk::Obj> pack_options) {
    // Each label is a child of this window, so destroying the window also destroys it. The
    // returned path is what link_ keeps for the bindings.
    std::string path = window_ + "." + name;
    std::vector<tk::Obj> words{"label", path};
    for (tk::Obj& option : options) words.push_back(std::move(option));
    interp_.call(words);
    std::vector<tk::Obj> pack{"pack", path};
    for (tk::Obj& option : pack_options) pack.push_back(std::move(option));
    interp_.call(pack);
    return path;
}

void AboutWindow::bind_link(const char* event, void (AboutWindow::*handler)()) {
    // The command name is kept in commands_ so that release can delete it. The bind script is the
    // name wrapped as a one-element list.
    std::string command = interp_.command(weak_from_this(), handler);
    commands_.push_back(command);
    interp_.call({"bind", link_, event, tk::Obj::list({command})});
}

void AboutWindow::on_link_enter() { interp_.call({link_, "configure", "-foreground", "purple"}); }

void AboutWindow::on_link_leave() { interp_.call({link_, "configure", "-foreground", "blue"}); }

void AboutWindow::on_link_click() { platform::open_url(article_url); }

void AboutWindow::release() {
    // Clearing both members makes a second call a no-op.
    for (const std::string& command : commands_) interp_.delete_command(command);
    commands_.clear();
    if (!qr_image_.empty()) interp_.call({"image", "delete", qr_image_});
    qr_image_.clear();
}

}  // namespace qw
