#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dialogs/options_file.h"
#include "dialogs/settings_window.h"
#include "support/tk_fixture.h"
#include "support/window_close.h"

namespace qw::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string saved_defaults =
    "[Options]\r\n"
    "split_selected_option = 1\r\n"
    "merge_selected_option = 1\r\n"
    "merge_entry_page_range_num = 1\r\n"
    "split_entry_bookmark_level_range_num = 1\r\n"
    "split_entry_page_range_num = 1\r\n"
    "\r\n";

class SettingsWindowTest : public TkTest {
  protected:
    // Dialogs still open are closed while their bindings can run, so each
    // one's object goes with its window (deleting the interpreter runs none).
    void TearDown() override {
        if (has_main_window(*interp)) {
            for (const auto& child : interp->elements(interp->call({"winfo", "children", "."})))
                interp->call({"destroy", child});
        }
        run_pending(*interp);
        TkTest::TearDown();
    }
    SettingsWindow& open() {
        SettingsWindow& w = SettingsWindow::open(*interp, dialogs, ".");
        interp->update();
        return w;
    }
    // The dialog an open() that threw left on screen: the newest one.
    std::string newest_dialog() {
        std::string newest;
        for (const auto& child : interp->elements(interp->call({"winfo", "children", "."})))
            if (child.str().rfind(".settings_window", 0) == 0) newest = child.str();
        return newest;
    }
    std::string call(std::initializer_list<tk::Obj> words) { return interp->call(words).str(); }
    std::string value(const std::string& variable) { return call({"set", variable}); }
    bool exists(const std::string& path) { return interp->window_exists(path); }
    void settings(const std::string& text) { write_file(dir / "settings.ini", text); }
    bool has_file() { return std::filesystem::exists(dir / "settings.ini"); }
    std::string file() { return read_file(dir / "settings.ini"); }

    // The radio buttons of a dialog whose variable holds their value, by
    // their last path component.
    std::vector<std::string> chosen(const std::string& dialog) {
        std::vector<std::string> out;
        std::vector<std::string> pending{dialog};
        while (!pending.empty()) {
            std::string path = pending.front();
            pending.erase(pending.begin());
            for (const auto& child : interp->elements(interp->call({"winfo", "children", path})))
                pending.push_back(child.str());
            if (call({"winfo", "class", path}) != "Radiobutton") continue;
            std::string variable = call({path, "cget", "-variable"});
            if (value(variable) == call({path, "cget", "-value"}))
                out.push_back(path.substr(path.rfind('.') + 1));
        }
        return out;
    }
    std::string entry(const std::string& dialog) {
        return dialog + ".frame_page.split_entry_page_range";
    }
    std::string save_button(const std::string& dialog) { return dialog + ".save_button"; }
};

TEST(SettingsWindowCentring, HalvesOfTheFreeSpaceTruncateTowardZero) {
    struct Case {
        int width, height;
        const char* geometry;
    };
    const Case cases[] = {
        {800, 600, "730x580+35+10"},     {639, 600, "730x580+-45+10"},  {729, 579, "730x580+0+0"},
        {1920, 1080, "730x580+595+250"}, {600, 400, "730x580+-65+-90"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsWindow::centred_geometry(c.width, c.height), c.geometry)
            << c.width << "x" << c.height;
}

TEST(SettingsWindowKeyFilter, RefusesIdeographsAndGeneralPunctuationOnly) {
    struct Case {
        const char* text;
        bool allowed;
    };
    const Case cases[] = {
        {"", true},
        {"1,2-5", true},
        {"abc XYZ ;.", true},
        {"6，8－10", true},          // full-width comma, hyphen
        {"1、2。", true},            // ideographic comma and full stop
        {"\u3400\U00020000", true},  // ideographs outside the blocked block
        {"\u1FFF\u2070\u4DFF\uA000", true},
        {"1,中", false},
        {"\u4E00", false},
        {"\u9FFF", false},
        {"“1”", false},
        {"1—2", false},
        {"1…", false},
        {"\u2000", false},
        {"\u206F", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsWindow::page_range_key_filter(c.text), c.allowed) << c.text;
}

TEST_F(SettingsWindowTest, OpensCentredAndTitledWithTheDefaultsWithoutAFile) {
    SettingsWindow& w = open();
    EXPECT_EQ(w.parent, ".");
    EXPECT_EQ(call({"winfo", "toplevel", w.settings_window}), w.settings_window);
    EXPECT_EQ(call({"winfo", "parent", w.settings_window}), ".");
    EXPECT_EQ(call({"wm", "geometry", w.settings_window}), "730x580+595+250");
    EXPECT_EQ(call({"wm", "title", w.settings_window}), "选项设置");
    for (const std::string* variable :
         {&w.merge_selected_option, &w.split_selected_option, &w.merge_entry_page_range_num,
          &w.split_entry_bookmark_level_range_num, &w.split_entry_page_range_num})
        EXPECT_EQ(value(*variable), "1") << *variable;
    EXPECT_THAT(chosen(w.settings_window),
                ElementsAre("merge__radio_btn_bookmark_top_pdf_name", "split_radio_btn_single"));
    EXPECT_EQ(call({entry(w.settings_window), "get"}), "1");
}

TEST_F(SettingsWindowTest, BuildsEveryRowInOrderWithItsTextFontAndPacking) {
    SettingsWindow& w = open();
    struct Row {
        const char* path;  // below the dialog
        const char* tk_class;
        const char* text;
        const char* font;  // nullptr for a frame
        const char* pack;  // the pack options that matter
    };
    const Row rows[] = {
        {"merge_label", "TLabel", ">>>合并选项<<<", "微软雅黑 10 bold",
         "-anchor w -padx 30 -pady 2"},
        {"merge__radio_btn_bookmark_top_pdf_name", "Radiobutton",
         "01 保留原始书签，顶层书签以pdf文件名（不含“.pdf”）构建", "TkDefaultFont",
         "-anchor w -padx 30 -pady 2"},
        {"merge__radio_btn_bookmark_top_origin_pdf", "Radiobutton",
         "02 保留原始书签，顶层书签与源文档相同", "TkDefaultFont", "-anchor w -padx 30 -pady 2"},
        {"merge__radio_btn_bookmark_miss", "Radiobutton", "03 仅合并内容，丢弃所有源文档书签",
         "TkDefaultFont", "-anchor w -padx 30 -pady 2"},
        {"merge_frame_front_seq_back_seq", "Frame", nullptr, nullptr, "-anchor w -padx 30 -pady 2"},
        {"merge_frame_front_seq_back_rev", "Frame", nullptr, nullptr, "-anchor w -padx 30 -pady 2"},
        {"split_label", "TLabel", ">>>分割选项<<<", "微软雅黑 10 bold",
         "-anchor w -padx 30 -pady 5"},
        {"split_radio_btn_single", "Radiobutton", "01 默认分割为单页", "TkDefaultFont",
         "-anchor w -padx 30 -pady 2"},
        {"frame_page", "Frame", nullptr, nullptr, "-anchor w -padx 30 -pady 0"},
        {"skill_label", "TLabel", ">>>彩蛋<<<", "微软雅黑 10 bold", "-anchor w -padx 30 -pady 10"},
        {"message1", "Label", "小技巧1：在列表区域上，右键可以调整文件先后顺序。", "微软雅黑 9",
         "-anchor w -padx 30 -pady 3"},
        {"message2", "Label", "小技巧2：移除文件按钮支持多选文件后进行批量删除。", "微软雅黑 9",
         "-anchor w -padx 30 -pady 3"},
        {"message3", "Label", "小技巧3：您可以通过拖拽文件到空白区域以加载文件。", "微软雅黑 9",
         "-anchor w -padx 30 -pady 3"},
        {"save_button", "Button", "保存设置", "微软雅黑 10 bold",
         "-anchor center -padx 0 -pady 10"},
    };
    const std::string& d = w.settings_window;
    std::vector<std::string> packed;
    for (const auto& slave : interp->elements(interp->call({"pack", "slaves", d})))
        packed.push_back(slave.str());
    ASSERT_EQ(packed.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        std::string path = d + "." + r.path;
        SCOPED_TRACE(path);
        EXPECT_EQ(packed[i], path);
        EXPECT_EQ(call({"winfo", "class", path}), r.tk_class);
        if (r.text) {
            EXPECT_EQ(call({path, "cget", "-text"}), r.text);
        }
        if (r.font) {
            EXPECT_EQ(call({path, "cget", "-font"}), r.font);
        }
        std::string info = call({"pack", "info", path});
        for (const char* option : {"-anchor", "-padx", "-pady"}) {
            std::string expected(r.pack);
            size_t at = expected.find(option);
            size_t end = expected.find(" -", at + 1);
            std::string wanted = expected.substr(at, end == std::string::npos ? end : end - at);
            EXPECT_NE(info.find(wanted), std::string::npos) << info << " lacks " << wanted;
        }
    }
    std::string save = d + ".save_button";
    EXPECT_EQ(call({save, "cget", "-width"}), "12");
    EXPECT_EQ(call({save, "cget", "-height"}), "3");
    EXPECT_EQ(call({save, "cget", "-foreground"}), "red");

    // The rows inside the frames, left to right.
    struct Inner {
        const char* frame;
        std::vector<std::string> children;
    };
    const Inner inner[] = {
        {"merge_frame_front_seq_back_seq",
         {"merge_radio_btn_front_seq_back_seq", "merge_label_front_seq_back_seq"}},
        {"merge_frame_front_seq_back_rev",
         {"merge_radio_btn_front_seq_back_rev", "merge_label_front_seq_back_rev"}},
        {"frame_page", {"split_radio_btn_page", "split_entry_page_range", "question_label_page"}},
    };
    for (const Inner& f : inner) {
        std::vector<std::string> slaves;
        for (const auto& s : interp->elements(interp->call({"pack", "slaves", d + "." + f.frame})))
            slaves.push_back(s.str().substr(d.size() + 1 + std::string(f.frame).size() + 1));
        EXPECT_EQ(slaves, f.children) << f.frame;
        for (const std::string& child : f.children) {
            std::string info = call({"pack", "info", d + "." + f.frame + "." + child});
            EXPECT_NE(info.find("-side left"), std::string::npos) << child;
        }
    }
    const std::pair<const char*, const char*> radios[] = {
        {"merge_frame_front_seq_back_seq.merge_radio_btn_front_seq_back_seq",
         "04 按照正面顺序，反面顺序交叉合并"},
        {"merge_frame_front_seq_back_rev.merge_radio_btn_front_seq_back_rev",
         "05 按照正面顺序，反面逆序交叉合并"},
        {"frame_page.split_radio_btn_page", "02 按照指定页码范围分割，页码范围（例：1,2-5）："},
    };
    for (const auto& [path, text] : radios)
        EXPECT_EQ(call({d + "." + path, "cget", "-text"}), text);
    for (const char* label : {"merge_frame_front_seq_back_seq.merge_label_front_seq_back_seq",
                              "merge_frame_front_seq_back_rev.merge_label_front_seq_back_rev",
                              "frame_page.question_label_page"}) {
        std::string path = d + "." + label;
        EXPECT_EQ(call({path, "cget", "-text"}), "ⓘ");
        EXPECT_EQ(call({path, "cget", "-foreground"}), "blue");
        EXPECT_EQ(call({path, "cget", "-font"}), "微软雅黑 12");
        EXPECT_NE(call({"pack", "info", path}).find("-anchor w"), std::string::npos);
        EXPECT_NE(call({"pack", "info", path}).find("-padx 10"), std::string::npos);
    }
    std::string e = entry(d);
    EXPECT_EQ(call({e, "cget", "-width"}), "14");
    EXPECT_EQ(call({e, "cget", "-justify"}), "right");
    EXPECT_EQ(call({e, "cget", "-textvariable"}), w.split_entry_page_range_num);
    EXPECT_EQ(call({e, "cget", "-validate"}), "key");
}

TEST_F(SettingsWindowTest, StoredModesChooseTheirRadioButtonsAndTheEntryShowsTheText) {
    settings(
        "[Options]\r\nmerge_selected_option = 4\r\nsplit_selected_option = 2\r\n"
        "split_entry_page_range_num = 6,8-10\r\n");
    SettingsWindow& w = open();
    EXPECT_THAT(chosen(w.settings_window),
                ElementsAre("merge_radio_btn_front_seq_back_seq", "split_radio_btn_page"));
    EXPECT_EQ(call({entry(w.settings_window), "get"}), "6,8-10");
}

TEST_F(SettingsWindowTest, SaveWritesTheChoicesConfirmsAndCloses) {
    SettingsWindow& w = open();
    std::string d = w.settings_window;
    call({d + ".merge__radio_btn_bookmark_miss", "invoke"});
    call({d + ".frame_page.split_radio_btn_page", "invoke"});
    call({entry(d), "delete", 0, "end"});
    call({entry(d), "insert", 0, "1,3-4"});
    EXPECT_FALSE(has_file());  // nothing reaches the disk before the save
    call({save_button(d), "invoke"});
    EXPECT_EQ(file(),
              "[Options]\r\n"
              "split_selected_option = 2\r\n"
              "merge_selected_option = 3\r\n"
              "merge_entry_page_range_num = 1\r\n"
              "split_entry_bookmark_level_range_num = 1\r\n"
              "split_entry_page_range_num = 1,3-4\r\n"
              "\r\n");
    EXPECT_THAT(dialogs.boxes(), ElementsAre("提示|设置已保存"));
    EXPECT_FALSE(exists(d));
    interp->update();
    EXPECT_EQ(call({"namespace", "exists", "::qw::" + d.substr(1)}), "0");
}

TEST_F(SettingsWindowTest, SavingUnchangedDefaultsWritesTheDefaultFile) {
    call({save_button(open().settings_window), "invoke"});
    EXPECT_EQ(file(), saved_defaults);
}

TEST_F(SettingsWindowTest, IntegerVariablesSaveTheWholeNumberTheirTextReadsAs) {
    struct Case {
        const char* stored;
        const char* saved;  // nullptr: the save stops
    };
    const Case cases[] = {
        {"7", "7"},      {"2.7", "2"},     {"-2.7", "-2"}, {"0x10", "16"},
        {"1e3", "1000"}, {"abc", nullptr}, {"", nullptr},  {"inf", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string old = std::string("[Options]\r\nmerge_selected_option = ") + c.stored +
                                "\r\nsplit_entry_bookmark_level_range_num = x y\r\n";
        settings(old);
        dialogs.calls.clear();
        std::string d = open().settings_window;
        ::testing::internal::CaptureStderr();
        call({save_button(d), "invoke"});
        ::testing::internal::GetCapturedStderr();
        if (c.saved) {
            IniDocument doc = IniDocument::read_file("settings.ini");
            EXPECT_EQ(doc.get(options_section, "merge_selected_option"), c.saved);
            EXPECT_EQ(doc.get(options_section, "split_entry_bookmark_level_range_num"), "x y");
            EXPECT_FALSE(exists(d));
        } else {
            EXPECT_EQ(file(), old);
            EXPECT_THAT(dialogs.boxes(), IsEmpty());
            EXPECT_TRUE(exists(d));
            call({"destroy", d});
        }
    }
}

TEST_F(SettingsWindowTest, ModeThatIsNoNumberStopsEverySaveUntilOneIsPicked) {
    settings("[Options]\r\nmerge_selected_option = abc\r\nsplit_selected_option = 2\r\n");
    SettingsWindow& w = open();
    std::string d = w.settings_window;
    EXPECT_THAT(chosen(d), ElementsAre("split_radio_btn_page"));
    ::testing::internal::CaptureStderr();
    call({save_button(d), "invoke"});
    call({save_button(d), "invoke"});
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(exists(d));
    EXPECT_THAT(dialogs.boxes(), IsEmpty());
    call({d + ".merge_frame_front_seq_back_rev.merge_radio_btn_front_seq_back_rev", "invoke"});
    call({save_button(d), "invoke"});
    EXPECT_EQ(IniDocument::read_file("settings.ini").get(options_section, "merge_selected_option"),
              "5");
    EXPECT_FALSE(exists(d));
}

TEST_F(SettingsWindowTest, RefusedPageRangeTextWritesNothingShowsNothingAndStaysOpen) {
    settings(saved_defaults);
    std::string d = open().settings_window;
    for (const char* text : {"50%", "\xed\xa0\x80"}) {  // a stray percent sign, a lone surrogate
        SCOPED_TRACE(text);
        call({entry(d), "configure", "-validate", "none"});
        call({entry(d), "delete", 0, "end"});
        interp->call({entry(d), "insert", 0, tk::Obj(Tcl_NewStringObj(text, -1))});
        ::testing::internal::CaptureStderr();
        call({save_button(d), "invoke"});
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(file(), saved_defaults);
        EXPECT_THAT(dialogs.boxes(), IsEmpty());
        EXPECT_TRUE(exists(d));
    }
}

TEST_F(SettingsWindowTest, EscapedPercentSignSavesAndLoadsBackAsOneWhichALaterSaveRefuses) {
    std::string d = open().settings_window;
    call({entry(d), "delete", 0, "end"});
    call({entry(d), "insert", 0, "50%%"});
    call({save_button(d), "invoke"});
    EXPECT_NE(file().find("split_entry_page_range_num = 50%%\r\n"), std::string::npos);
    d = open().settings_window;
    EXPECT_EQ(call({entry(d), "get"}), "50%");
    std::string before = file();
    ::testing::internal::CaptureStderr();
    call({save_button(d), "invoke"});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(exists(d));
}

TEST_F(SettingsWindowTest, MalformedFileLeavesAWorkingDialogWithTheDefaults) {
    settings("merge_selected_option = 4\r\n[Options]\r\nsplit_selected_option = 2\r\n");
    EXPECT_THROW(SettingsWindow::open(*interp, dialogs, "."), OptionsFileError);
    interp->update();
    std::string d = newest_dialog();
    ASSERT_FALSE(d.empty());
    EXPECT_THAT(chosen(d),
                ElementsAre("merge__radio_btn_bookmark_top_pdf_name", "split_radio_btn_single"));
    call({save_button(d), "invoke"});
    EXPECT_EQ(file(), saved_defaults);
    EXPECT_FALSE(exists(d));
}

TEST_F(SettingsWindowTest, UnreadableValueKeepsWhatLoadedBeforeIt) {
    settings(
        "[Options]\r\nsplit_selected_option = 2\r\nmerge_selected_option = 4\r\n"
        "merge_entry_page_range_num = 50%\r\nsplit_entry_page_range_num = 6\r\n");
    EXPECT_THROW(SettingsWindow::open(*interp, dialogs, "."), OptionsFileError);
    std::string d = newest_dialog();
    EXPECT_THAT(chosen(d),
                ElementsAre("merge_radio_btn_front_seq_back_seq", "split_radio_btn_page"));
    EXPECT_EQ(call({entry(d), "get"}), "1");
}

TEST_F(SettingsWindowTest, WithoutItsIconAnEmptyTitledDialogRemains) {
    std::filesystem::remove(dir / "icon.ico");
    EXPECT_ANY_THROW(SettingsWindow::open(*interp, dialogs, "."));
    std::string d = newest_dialog();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(call({"wm", "title", d}), "选项设置");
    EXPECT_EQ(call({"winfo", "children", d}), "");
}

TEST_F(SettingsWindowTest, KeyFilterGuardsEveryEditOfTheEntry) {
    std::string e = entry(open().settings_window);
    struct Case {
        const char* what;
        std::vector<std::string> edit;  // entry subcommand and arguments
        const char* text_after;
    };
    // Each case starts from the text "1".
    const Case cases[] = {
        {"ideograph typed", {"insert", "end", "中"}, "1"},
        {"typographic quote typed", {"insert", "end", "“"}, "1"},
        {"dash typed", {"insert", "end", "—"}, "1"},
        {"digits, comma, hyphen", {"insert", "end", ",2-5"}, "1,2-5"},
        {"space and letters", {"insert", "end", " ab"}, "1 ab"},
        {"full-width comma", {"insert", "end", "，"}, "1，"},
        {"paste with one blocked character", {"insert", "end", ",2-5，第6"}, "1"},
        {"everything deleted", {"delete", "0", "end"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call({e, "delete", 0, "end"});
        call({e, "insert", 0, "1"});
        std::vector<tk::Obj> words{e};
        for (const std::string& word : c.edit) words.emplace_back(word);
        interp->call(words);
        EXPECT_EQ(call({e, "get"}), c.text_after);
        EXPECT_EQ(call({e, "cget", "-validate"}), "key");
    }
}

TEST_F(SettingsWindowTest, StoredBlockedTextIsShownAndEndsFilteringForThatEntry) {
    settings("[Options]\r\nsplit_entry_page_range_num = 第6页\r\n");
    std::string e = entry(open().settings_window);
    EXPECT_EQ(call({e, "get"}), "第6页");
    EXPECT_EQ(call({e, "cget", "-validate"}), "none");
    call({e, "insert", "end", "中"});
    EXPECT_EQ(call({e, "get"}), "第6页中");
}

TEST_F(SettingsWindowTest, DialogsAreIndependentAndTheLastSaveDecides) {
    settings("[Options]\r\nmerge_selected_option = 2\r\n");
    std::string first = open().settings_window;
    std::string second = open().settings_window;
    ASSERT_NE(first, second);
    call({first + ".merge__radio_btn_bookmark_miss", "invoke"});
    EXPECT_THAT(chosen(second),
                ElementsAre("merge__radio_btn_bookmark_top_origin_pdf", "split_radio_btn_single"));
    call({second + ".merge_frame_front_seq_back_rev.merge_radio_btn_front_seq_back_rev", "invoke"});
    call({save_button(first), "invoke"});
    EXPECT_TRUE(exists(second));
    call({save_button(second), "invoke"});
    EXPECT_EQ(IniDocument::read_file("settings.ini").get(options_section, "merge_selected_option"),
              "5");
}

TEST_F(SettingsWindowTest, ClosingTheWindowDiscardsTheChoices) {
    settings(saved_defaults);
    std::string d = open().settings_window;
    call({d + ".merge__radio_btn_bookmark_miss", "invoke"});
    call({entry(d), "insert", "end", "9"});
    call({"destroy", d});
    interp->update();
    EXPECT_EQ(file(), saved_defaults);
    EXPECT_THAT(dialogs.boxes(), IsEmpty());
}

// Tk's box confirms a save and waits in an event loop of its own; the
// user closes a window meanwhile: the dialog itself, or the main window and
// with it the dialog and the box.
TEST_F(SettingsWindowTest, ClosingTheDialogWhileItsSavedBoxShowsEndsTheSaveOnce) {
    struct Case {
        const char* closed;  // nullptr: the dialog itself
        const char* error;   // what the rest of the handler meets, on standard error
    };
    const Case cases[] = {
        {nullptr, ""},
        {".", "application has been destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed ? c.closed : "the dialog");
        if (!has_main_window(*interp)) interp = tk::Interp::create("quirewell_tests");
        settings(saved_defaults);
        tk::TkDialogs boxes(*interp);
        std::string d = SettingsWindow::open(*interp, boxes, ".").settings_window;
        interp->update();
        call({d + ".merge__radio_btn_bookmark_miss", "invoke"});

        const std::string closed = c.closed ? c.closed : d;
        bool closing = false, gone = false, answered = false;
        std::string user = interp->command([&] {
            if (!message_box_shows(*interp)) {
                interp->call({"after", 20, user});
                return;
            }
            closing = true;
            gone = close_as_window_manager(*interp, closed);
            if (has_main_window(*interp) && message_box_shows(*interp)) {
                press_message_box_ok(*interp);
                answered = true;
            }
        });
        interp->call({"after", 20, user});
        ::testing::internal::CaptureStderr();
        call({save_button(d), "invoke"});
        std::string err = ::testing::internal::GetCapturedStderr();

        ASSERT_TRUE(closing);
        EXPECT_TRUE(gone);
        EXPECT_EQ(answered, c.closed == nullptr);
        EXPECT_EQ(file(),
                  "[Options]\r\n"
                  "split_selected_option = 1\r\n"
                  "merge_selected_option = 3\r\n"
                  "merge_entry_page_range_num = 1\r\n"
                  "split_entry_bookmark_level_range_num = 1\r\n"
                  "split_entry_page_range_num = 1\r\n"
                  "\r\n");
        if (*c.error)
            EXPECT_THAT(err, ::testing::HasSubstr(c.error));
        else
            EXPECT_EQ(err, "");
        run_pending(*interp);
        EXPECT_EQ(call({"namespace", "exists", "::qw::" + d.substr(1)}), "0");
    }
}

class TooltipTest : public SettingsWindowTest {
  protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        d = open().settings_window;
    }
    std::vector<std::string> tooltips(const std::string& label) {
        std::vector<std::string> out;
        for (const auto& child : interp->elements(interp->call({"winfo", "children", label})))
            if (call({"winfo", "class", child}) == "Toplevel") out.push_back(child.str());
        return out;
    }
    void event(const std::string& widget, const char* kind) {
        call({"event", "generate", widget, kind});
        interp->update();
    }
    int root(const std::string& widget, const char* axis) {
        return static_cast<int>(interp->integer(interp->call({"winfo", axis, widget})));
    }
    std::string d;
};

TEST_F(TooltipTest, EnteringAnInfoLabelOpensItsTextBesideItAndLeavingClosesIt) {
    const std::pair<const char*, const char*> labels[] = {
        {"merge_frame_front_seq_back_seq.merge_label_front_seq_back_seq",
         "只支持【正面.pdf】与【反面.pdf】合并。一般用于扫描件合并。例：正面按顺序1 3 "
         "5排列、反面按顺序2 4 6排列，最后合并的pdf页码为1 2 3 4 5 6"},
        {"merge_frame_front_seq_back_rev.merge_label_front_seq_back_rev",
         "只支持【正面.pdf】与【反面.pdf】合并。一般用于扫描件合并。例：正面按顺序1 3 "
         "5排列、反面按逆序6 4 2排列，最后合并的pdf页码为1 2 3 4 5 6"},
        {"frame_page.question_label_page",
         "须英文状态下输入。如果是提取多个pdf的相同页码（比如第6页，第8-10页），那么输入6,8-"
         "10即可。也可以提取单个pdf的指定页码范围。"},
    };
    for (const auto& [name, text] : labels) {
        std::string label = d + "." + name;
        SCOPED_TRACE(label);
        EXPECT_THAT(tooltips(label), IsEmpty());
        event(label, "<Enter>");
        auto tips = tooltips(label);
        ASSERT_EQ(tips.size(), 1u);
        std::string tip = tips[0];
        EXPECT_EQ(call({"wm", "overrideredirect", tip}), "1");
        EXPECT_EQ(root(tip, "rootx"), root(label, "rootx") + 30);
        EXPECT_EQ(root(tip, "rooty"), root(label, "rooty") + 30);
        std::vector<std::string> inside;
        for (const auto& c : interp->elements(interp->call({"winfo", "children", tip})))
            inside.push_back(c.str());
        ASSERT_EQ(inside.size(), 1u);
        const std::string& l = inside[0];
        EXPECT_EQ(call({"winfo", "class", l}), "Label");
        EXPECT_EQ(call({l, "cget", "-text"}), text);
        EXPECT_EQ(call({l, "cget", "-background"}), "white");
        EXPECT_EQ(call({l, "cget", "-relief"}), "solid");
        EXPECT_EQ(call({l, "cget", "-borderwidth"}), "1");
        EXPECT_EQ(call({l, "cget", "-wraplength"}), "400");
        EXPECT_EQ(call({l, "cget", "-font"}), "TkDefaultFont");
        EXPECT_LE(root(l, "width"), 400 + 2 * 2);  // wrapped: text width plus border and pad
        event(label, "<Leave>");
        EXPECT_THAT(tooltips(label), IsEmpty());
    }
}

TEST_F(TooltipTest, EachEntryOpensAFreshWindowAndOnlyTheLatestIsClosed) {
    std::string label = d + ".frame_page.question_label_page";
    event(label, "<Enter>");
    std::string first = tooltips(label).at(0);
    event(label, "<Leave>");
    event(label, "<Enter>");
    std::string second = tooltips(label).at(0);
    EXPECT_NE(first, second);
    // A second entry without a leave: the first window stays unrecorded.
    event(label, "<Enter>");
    EXPECT_EQ(tooltips(label).size(), 2u);
    event(label, "<Leave>");
    EXPECT_THAT(tooltips(label), ElementsAre(second));
    event(label, "<Leave>");  // the recorded window is gone already
    EXPECT_THAT(tooltips(label), ElementsAre(second));
    call({"destroy", d});
    interp->update();
    EXPECT_FALSE(exists(second));
}

TEST_F(TooltipTest, MovingFromOneLabelToAnotherSwapsTheTooltips) {
    std::string mode4 = d + ".merge_frame_front_seq_back_seq.merge_label_front_seq_back_seq";
    std::string mode5 = d + ".merge_frame_front_seq_back_rev.merge_label_front_seq_back_rev";
    ::testing::internal::CaptureStderr();
    event(mode5, "<Leave>");  // no entry yet: nothing happens
    event(mode4, "<Enter>");
    event(mode4, "<Leave>");
    event(mode5, "<Enter>");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(tooltips(mode4), IsEmpty());
    EXPECT_EQ(tooltips(mode5).size(), 1u);
}

}  // namespace
}  // namespace qw::test
