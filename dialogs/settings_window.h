// The options dialog: merge mode, split mode and page-range text, loaded from
// settings.ini when it opens and written back by its save button.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tk/dialogs.h"
#include "tk/tcl.h"

namespace qw {

class SettingsWindow : public std::enable_shared_from_this<SettingsWindow> {
  public:
    // Opens one more options dialog on `parent`. The window owns the dialog,
    // which lives as long as the window and, past that, as long as one of its
    // handlers still runs; the reference is good while the window is there.
    // An error of the construction propagates after the window and what was
    // built of it are in place, and the window stays.
    static SettingsWindow& open(tk::Interp& interp, tk::Dialogs& dialogs,
                                const std::string& parent);

    // The geometry that centres the 730 x 580 dialog on a screen, each half of
    // the free space truncated toward zero.
    static std::string centred_geometry(int screen_width, int screen_height);

    // Whether the page-range entry may hold `P`, the text an edit would leave
    // in it: no CJK ideograph of U+4E00..U+9FFF and nothing of the General
    // Punctuation block (an input method's quotes, dashes and ellipsis).
    static bool page_range_key_filter(std::string_view P);

    void center_window();
    void create_widgets();
    // Shows `text` in a borderless window beside `widget` while the pointer
    // is over it.
    void show_tooltip(const std::string& widget, const std::string& text);
    void load_settings();
    // Writes settings.ini from the five variables, confirms and closes the
    // dialog. A value that cannot be stored or a file that cannot be written
    // ends it early with an error: nothing written, nothing shown. The file is
    // written before the box, so a window closed while it shows loses nothing.
    void save_settings();

    std::string parent;
    std::string settings_window;
    // The dialog's Tk variables, by their global names.
    std::string merge_selected_option;
    std::string split_selected_option;
    std::string merge_entry_page_range_num;
    std::string split_entry_bookmark_level_range_num;
    std::string split_entry_page_range_num;

    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

  private:
    SettingsWindow(tk::Interp& interp, tk::Dialogs& dialogs, const std::string& parent);
    void build();
    // The window is gone: its commands and variables go with it.
    void closed();

    void enter(const std::string& widget, const std::string& text);
    void leave(const std::string& widget);
    // The decimal text of the whole number an integer variable holds.
    std::string integer_text(const std::string& variable);
    const std::string& variable_of(const std::string& key) const;
    // A command of this dialog: it holds the dialog while it runs.
    template <class F>
    std::string command(F handler);

    tk::Interp& interp_;
    tk::Dialogs& dialogs_;
    std::string namespace_;
    std::vector<std::string> commands_;
    // Per widget, the tooltip window its latest pointer entry opened.
    std::map<std::string, std::string> tooltip_;
    unsigned long tooltips_opened_ = 0;
};

}  // namespace qw
