#include "dialogs/settings_window.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <utility>

#include "dialogs/options_file.h"
#include "platform/window_icon.h"

namespace qw {
namespace {

constexpr int dialog_width = 730;
constexpr int dialog_height = 580;
const char* const font_family = "微软雅黑";
const char* const info_mark = "ⓘ";

const char* const merge_mode_4_tip =
    "只支持【正面.pdf】与【反面.pdf】合并。一般用于扫描件合并。例：正面按顺序1 3 "
    "5排列、反面按顺序2 4 6排列，最后合并的pdf页码为1 2 3 4 5 6";
const char* const merge_mode_5_tip =
    "只支持【正面.pdf】与【反面.pdf】合并。一般用于扫描件合并。例：正面按顺序1 3 "
    "5排列、反面按逆序6 4 2排列，最后合并的pdf页码为1 2 3 4 5 6";
const char* const page_range_tip =
    "须英文状态下输入。如果是提取多个pdf的相同页码（比如第6页，第8-10页），那么输入6,8-"
    "10即可。也可以提取单个pdf的指定页码范围。";

}  // namespace

SettingsWindow& SettingsWindow::open(tk::Interp& interp, tk::Dialogs& dialogs,
                                     const std::string& parent) {
    std::shared_ptr<SettingsWindow> window(new SettingsWindow(interp, dialogs, parent));
    interp.call({"toplevel", window->settings_window});
    // The destroy hook holds the only lasting share: the dialog goes with its
    // window, or later, once the handler that was running then has returned.
    interp.on_destroy(window->settings_window, [window] { window->closed(); });
    window->build();
    return *window;
}

SettingsWindow::SettingsWindow(tk::Interp& interp, tk::Dialogs& dialogs,
                               const std::string& parent_window)
    : parent(parent_window), interp_(interp), dialogs_(dialogs) {
    static unsigned long dialogs_opened = 0;
    std::string name = "settings_window" + std::to_string(++dialogs_opened);
    settings_window = (parent == "." ? "" : parent) + "." + name;
    namespace_ = "::qw::" + name;
}

void SettingsWindow::build() {
    center_window();
    interp_.call({"wm", "title", settings_window, "选项设置"});
    platform::set_window_icon(interp_, settings_window, "icon.ico");

    interp_.call({"namespace", "eval", namespace_, ""});
    auto make_variable = [this](std::string& member, const char* key) {
        member = namespace_ + "::" + key;
        interp_.call({"set", member, 1});
    };
    make_variable(merge_selected_option, "merge_selected_option");
    make_variable(split_selected_option, "split_selected_option");
    make_variable(merge_entry_page_range_num, "merge_entry_page_range_num");
    make_variable(split_entry_bookmark_level_range_num, "split_entry_bookmark_level_range_num");
    make_variable(split_entry_page_range_num, "split_entry_page_range_num");

    create_widgets();
    load_settings();
}

void SettingsWindow::closed() {
    // Deleting the command that runs now (the save button's) is safe: the
    // Tk layer holds a running command until it returns.
    for (const std::string& name : commands_) interp_.delete_command(name);
    commands_.clear();
    // The widgets that used the variables are gone before their toplevel;
    // a build that failed early made no namespace.
    if (interp_.boolean(interp_.call({"namespace", "exists", namespace_})))
        interp_.call({"namespace", "delete", namespace_});
}

template <class F>
std::string SettingsWindow::command(F handler) {
    std::string name = interp_.command(weak_from_this(), std::move(handler));
    commands_.push_back(name);
    return name;
}

std::string SettingsWindow::centred_geometry(int screen_width, int screen_height) {
    // Integer division truncates toward zero, as this dialog's centring wants
    // (the main window's floors instead).
    int x = (screen_width - dialog_width) / 2;
    int y = (screen_height - dialog_height) / 2;
    return std::to_string(dialog_width) + "x" + std::to_string(dialog_height) + "+" +
           std::to_string(x) + "+" + std::to_string(y);
}

void SettingsWindow::center_window() {
    int screen_width =
        static_cast<int>(interp_.integer(interp_.call({"winfo", "screenwidth", settings_window})));
    int screen_height =
        static_cast<int>(interp_.integer(interp_.call({"winfo", "screenheight", settings_window})));
    interp_.call(
        {"wm", "geometry", settings_window, centred_geometry(screen_width, screen_height)});
}

void SettingsWindow::create_widgets() {
    tk::Interp& tcl = interp_;
    const std::string& w = settings_window;
    auto row = [&](const std::string& path, int pady) {
        tcl.call({"pack", path, "-anchor", "w", "-padx", 30, "-pady", pady});
    };
    auto heading = [&](const char* name, const char* text, int pady) {
        std::string path = w + "." + name;
        tcl.call(
            {"ttk::label", path, "-text", text, "-font", tk::Obj::list({font_family, 10, "bold"})});
        row(path, pady);
    };
    auto radio = [&](const std::string& path, const char* text, const std::string& variable,
                     int value) {
        tcl.call({"radiobutton", path, "-text", text, "-variable", variable, "-value", value});
    };
    auto info_label = [&](const std::string& path, const char* tip) {
        tcl.call({"label", path, "-text", info_mark, "-foreground", "blue", "-font",
                  tk::Obj::list({font_family, 12})});
        tcl.call({"pack", path, "-side", "left", "-anchor", "w", "-padx", 10});
        show_tooltip(path, tip);
    };
    auto frame = [&](const char* name, int pady) {
        std::string path = w + "." + name;
        tcl.call({"frame", path});
        row(path, pady);
        return path;
    };
    auto left = [&](const std::string& path) { tcl.call({"pack", path, "-side", "left"}); };

    heading("merge_label", ">>>合并选项<<<", 2);
    const std::pair<const char*, const char*> merge_rows[] = {
        {"merge__radio_btn_bookmark_top_pdf_name",
         "01 保留原始书签，顶层书签以pdf文件名（不含“.pdf”）构建"},
        {"merge__radio_btn_bookmark_top_origin_pdf", "02 保留原始书签，顶层书签与源文档相同"},
        {"merge__radio_btn_bookmark_miss", "03 仅合并内容，丢弃所有源文档书签"},
    };
    int value = 0;
    for (const auto& [name, text] : merge_rows) {
        std::string path = w + "." + name;
        radio(path, text, merge_selected_option, ++value);
        row(path, 2);
    }

    std::string front_back_seq = frame("merge_frame_front_seq_back_seq", 2);
    radio(front_back_seq + ".merge_radio_btn_front_seq_back_seq",
          "04 按照正面顺序，反面顺序交叉合并", merge_selected_option, 4);
    left(front_back_seq + ".merge_radio_btn_front_seq_back_seq");
    info_label(front_back_seq + ".merge_label_front_seq_back_seq", merge_mode_4_tip);

    std::string front_back_rev = frame("merge_frame_front_seq_back_rev", 2);
    radio(front_back_rev + ".merge_radio_btn_front_seq_back_rev",
          "05 按照正面顺序，反面逆序交叉合并", merge_selected_option, 5);
    left(front_back_rev + ".merge_radio_btn_front_seq_back_rev");
    info_label(front_back_rev + ".merge_label_front_seq_back_rev", merge_mode_5_tip);

    heading("split_label", ">>>分割选项<<<", 5);
    radio(w + ".split_radio_btn_single", "01 默认分割为单页", split_selected_option, 1);
    row(w + ".split_radio_btn_single", 2);

    std::string frame_page = frame("frame_page", 0);
    radio(frame_page + ".split_radio_btn_page", "02 按照指定页码范围分割，页码范围（例：1,2-5）：",
          split_selected_option, 2);
    left(frame_page + ".split_radio_btn_page");
    std::string entry = frame_page + ".split_entry_page_range";
    tcl.call({"entry", entry, "-width", 14, "-justify", "right", "-textvariable",
              split_entry_page_range_num});
    std::string validate_input_ch = command([](SettingsWindow&, const tk::Args& args) {
        return tk::Obj(page_range_key_filter(args.str(0)) ? 1 : 0);
    });
    tcl.call({entry, "configure", "-validate", "key", "-validatecommand",
              tk::Obj::list({validate_input_ch, "%P"})});
    left(entry);
    info_label(frame_page + ".question_label_page", page_range_tip);

    heading("skill_label", ">>>彩蛋<<<", 10);
    const std::pair<const char*, const char*> tips[] = {
        {"message1", "小技巧1：在列表区域上，右键可以调整文件先后顺序。"},
        {"message2", "小技巧2：移除文件按钮支持多选文件后进行批量删除。"},
        {"message3", "小技巧3：您可以通过拖拽文件到空白区域以加载文件。"},
    };
    for (const auto& [name, text] : tips) {
        std::string path = w + "." + name;
        tcl.call({"label", path, "-text", text, "-font", tk::Obj::list({font_family, 9}),
                  "-wraplength", 450});
        row(path, 3);
    }

    std::string save_button = w + ".save_button";
    tcl.call({"button", save_button, "-text", "保存设置", "-command",
              command(&SettingsWindow::save_settings), "-width", 12, "-height", 3, "-foreground",
              "red"});
    tcl.call({save_button, "configure", "-font", tk::Obj::list({font_family, 10, "bold"})});
    tcl.call({"pack", save_button, "-pady", 10});
}

bool SettingsWindow::page_range_key_filter(std::string_view P) {
    size_t i = 0;
    while (i < P.size()) {
        unsigned char c = static_cast<unsigned char>(P[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > P.size()) len = 1;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(P[i + k]) & 0x3F);
        if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x2000 && cp <= 0x206F)) return false;
        i += len;
    }
    return true;
}

void SettingsWindow::show_tooltip(const std::string& widget, const std::string& text) {
    std::string on_enter =
        command([widget, text](SettingsWindow& self) { self.enter(widget, text); });
    std::string on_leave = command([widget](SettingsWindow& self) { self.leave(widget); });
    interp_.call({"bind", widget, "<Enter>", tk::Obj::list({on_enter})});
    interp_.call({"bind", widget, "<Leave>", tk::Obj::list({on_leave})});
}

void SettingsWindow::enter(const std::string& widget, const std::string& text) {
    long long x = interp_.integer(interp_.call({"winfo", "rootx", widget})) + 30;
    long long y = interp_.integer(interp_.call({"winfo", "rooty", widget})) + 30;
    std::string tooltip = widget + ".tooltip" + std::to_string(++tooltips_opened_);
    interp_.call({"toplevel", tooltip});
    interp_.call({"wm", "overrideredirect", tooltip, 1});
    interp_.call({"wm", "geometry", tooltip, "+" + std::to_string(x) + "+" + std::to_string(y)});
    std::string label = tooltip + ".label";
    interp_.call({"label", label, "-text", text, "-background", "white", "-relief", "solid",
                  "-borderwidth", 1, "-wraplength", 400});
    interp_.call({"pack", label});
    tooltip_[widget] = tooltip;
}

void SettingsWindow::leave(const std::string& widget) {
    auto it = tooltip_.find(widget);
    // Destroying a window that is already gone is no error in Tk.
    if (it != tooltip_.end()) interp_.call({"destroy", it->second});
}

const std::string& SettingsWindow::variable_of(const std::string& key) const {
    if (key == "merge_selected_option") return merge_selected_option;
    if (key == "split_selected_option") return split_selected_option;
    if (key == "merge_entry_page_range_num") return merge_entry_page_range_num;
    if (key == "split_entry_bookmark_level_range_num") return split_entry_bookmark_level_range_num;
    if (key == "split_entry_page_range_num") return split_entry_page_range_num;
    throw std::logic_error("no option variable for " + key);
}

void SettingsWindow::load_settings() {
    // Values go in as they are stored, also into the integer variables: a
    // stored mode that is no number leaves its radio buttons all unchosen.
    load_options(IniDocument::read_file(options_file_name),
                 [this](const std::string& key, const std::string& value) {
                     interp_.call({"set", variable_of(key), value});
                 });
}

std::string SettingsWindow::integer_text(const std::string& variable) {
    // The whole number the text reads as, else the real number cut toward
    // zero; a text that is neither throws, which ends the save.
    tk::Obj whole = interp_.call({"::tcl::mathfunc::entier", interp_.call({"set", variable})});
    return interp_.call({"::tcl::mathop::+", 0, whole}).str();
}

void SettingsWindow::save_settings() {
    std::array<std::string, 5> values = {
        integer_text(split_selected_option),
        integer_text(merge_selected_option),
        interp_.call({"set", merge_entry_page_range_num}).str(),
        interp_.call({"set", split_entry_bookmark_level_range_num}).str(),
        interp_.call({"set", split_entry_page_range_num}).str(),
    };
    save_options(options_file_name, values);
    // The box's event loop may see the window closed under it; this object
    // stays until the handler returns, and destroying a window that is
    // already gone does nothing.
    dialogs_.info("提示", "设置已保存");
    interp_.call({"destroy", settings_window});
}

}  // namespace qw
