#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "support/main_window_fixture.h"
#include "support/pdf_fixtures.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const char* const closing_question = "提示|分割已经完成，是否打开合并后的pdf所在件夹?";
const char* const character_box =
    "提示|"
    "输入页码范围不符合要求，请只输入整数数字（≥1）、英文逗号和英文减号。请到【选项设置】重新设置"
    "。";
const char* const comma_box =
    "提示|输入页码范围不符合要求，不能以逗号开头或结尾。请到【选项设置】重新设置。";

class SplitCommandTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        out = dir / "out";
        fs::create_directory(out);
        write_file(dir / "bookmark.txt", "a.pdf: Page- 1\r\n");
    }

    // settings.ini with the given key lines, as the options dialog writes it.
    void settings(const std::vector<std::string>& lines) {
        std::string text = "[Options]\r\n";
        for (const std::string& line : lines) text += line + "\r\n";
        write_file(dir / "settings.ini", text + "\r\n");
    }
    void list(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            auto [folder, name] = platform::split_path(path);
            app->pdf_info_list.push_back(DocumentRecord{name, folder});
        }
    }
    std::string damaged(const std::string& name) {
        std::string path = platform::utf8_path(dir / platform::fs_path(name));
        write_file(path, "not a PDF\n");
        return path;
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string bookmark() { return read_file(dir / "bookmark.txt"); }

    fs::path out;
};

TEST_F(SplitCommandTest, EmptyListOnlySetsTheStatus) {
    settings({"split_selected_option = 1"});
    app->split_pdf();
    EXPECT_EQ(status(), "没有需要分割的PDF。");
    EXPECT_THAT(dialogs.calls, IsEmpty());
    EXPECT_EQ(bookmark(), "a.pdf: Page- 1\r\n");
}

TEST_F(SplitCommandTest, CancelledFolderWarnsBeforeOptionsAreRead) {
    // No settings.ini: a road that read options first would end silently.
    list({pdf("a.pdf", 2)});
    app->split_pdf();
    ASSERT_EQ(dialogs.of_kind("choose_directory").size(), 1u);
    EXPECT_THAT(dialogs.of_kind("choose_directory")[0].args,
                ElementsAre("打开文件夹", platform::utf8_path(fs::current_path())));
    EXPECT_THAT(dialogs.boxes(), ElementsAre("提示|你没有选择输出文件夹，请重试或者退出！"));
    EXPECT_EQ(bookmark(), "a.pdf: Page- 1\r\n");
    EXPECT_THAT(files(), IsEmpty());
    EXPECT_EQ(status(), start_text);
}

TEST_F(SplitCommandTest, EveryPageModeReadAsWholeNumber) {
    settings({"split_selected_option = 01"});
    list({pdf("a.pdf", 2), pdf("b.pdf", 1)});
    dialogs.directory_answers.push_back(out.string());
    app->split_pdf();
    EXPECT_THAT(files(), ElementsAre("a_页面_1.pdf", "a_页面_2.pdf", "b_页面_1.pdf"));
    EXPECT_THAT(page_labels(platform::utf8_path(out / platform::fs_path("a_页面_2.pdf"))),
                ElementsAre("P2"));
    EXPECT_THAT(dialogs.boxes(), ElementsAre(closing_question));
    EXPECT_TRUE(fs::exists(dir / "bookmark.txt"));
    EXPECT_EQ(bookmark(), "");
    EXPECT_EQ(status(), "PDF分割成功！");
}

// The stand-in opener is an xdg-open script on PATH; on Windows the shell's
// opener is reached through ShellExecuteW (tests/windows/).
#ifndef _WIN32
TEST_F(SplitCommandTest, ListedPagesThenYesOpensTheFolderAsReturned) {
    // The shell's folder opener, replaced by one that notes its argument.
    fs::create_directory(dir / "bin");
    write_file(dir / "bin" / "xdg-open",
               "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    std::string old_path = std::getenv("PATH");
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);

    fs::remove(dir / "bookmark.txt");
    settings({"split_selected_option = 2", "split_entry_page_range_num = 2,4-5"});
    list({pdf("a.pdf", 5)});
    std::string folder_text = out.string() + "/";
    dialogs.directory_answers.push_back(folder_text);
    dialogs.yes_no_answers.push_back(true);
    app->split_pdf();
    setenv("PATH", old_path.c_str(), 1);

    EXPECT_THAT(files(), ElementsAre("a_页面_2.pdf", "a_页面_4.pdf", "a_页面_5.pdf"));
    EXPECT_FALSE(fs::exists(dir / "bookmark.txt"));
    EXPECT_EQ(status(), "PDF分割成功！");
    for (int i = 0; i < 50 && !fs::exists(dir / "bin" / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(dir / "bin" / "opened"), folder_text);
}
#endif

// Roads that end early: what was shown, what became of bookmark.txt, what
// was written, and whether the handler ended on an error.
struct EarlyEnd {
    std::string name;
    std::vector<std::string> settings;                   // empty: no settings.ini at all
    std::vector<std::pair<std::string, int>> documents;  // pages; -1 for a damaged file
    std::vector<std::string> boxes;
    bool bookmark_emptied;
    std::vector<std::string> files;
    bool throws = false;
    bool missing_folder = false;
};

std::ostream& operator<<(std::ostream& os, const EarlyEnd& c) { return os << c.name; }

class SplitEarlyEnd : public SplitCommandTest, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(SplitEarlyEnd, ShowsWritesAndEmptiesAsExpected) {
    const EarlyEnd& c = GetParam();
    if (!c.settings.empty()) settings(c.settings);
    std::vector<std::string> paths;
    for (const auto& [name, pages] : c.documents)
        paths.push_back(pages < 0 ? damaged(name) : pdf(name, pages));
    list(paths);
    dialogs.directory_answers.push_back(c.missing_folder ? (dir / "gone").string() : out.string());

    if (c.throws) {
        EXPECT_ANY_THROW(app->split_pdf());
    } else {
        app->split_pdf();
    }
    EXPECT_THAT(dialogs.boxes(), ElementsAreArray(c.boxes));
    EXPECT_EQ(bookmark(), c.bookmark_emptied ? "" : "a.pdf: Page- 1\r\n");
    EXPECT_THAT(files(), ElementsAreArray(c.files));
    EXPECT_EQ(status(), start_text);
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

const std::string mode1 = "split_selected_option = 1", mode2 = "split_selected_option = 2";

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitEarlyEnd,
    ::testing::Values(
        EarlyEnd{"NoSettingsFile", {}, {{"a.pdf", 2}}, {}, false, {}, true},
        EarlyEnd{
            "NoModeKey", {"split_entry_page_range_num = 1"}, {{"a.pdf", 2}}, {}, false, {}, true},
        EarlyEnd{
            "ModeNotANumber", {"split_selected_option = abc"}, {{"a.pdf", 2}}, {}, false, {}, true},
        EarlyEnd{"ModeThree",
                 {"split_selected_option = 3", "split_entry_page_range_num = 1"},
                 {{"a.pdf", 2}},
                 {"提示|没有这个分割选项[1-2]，请勿修改settings.ini。"},
                 true,
                 {}},
        EarlyEnd{"RangeKeyMissingInModeTwo", {mode2}, {{"a.pdf", 2}}, {character_box}, true, {}},
        EarlyEnd{"CommaAtTheStart",
                 {mode2, "split_entry_page_range_num = ,1"},
                 {{"a.pdf", 2}},
                 {comma_box},
                 true,
                 {}},
        EarlyEnd{"PageZero",
                 {mode2, "split_entry_page_range_num = 0-1"},
                 {{"a.pdf", 2}},
                 {character_box},
                 true,
                 {}},
        EarlyEnd{"SpaceInsideRange",
                 {mode2, "split_entry_page_range_num = 2 -4"},
                 {{"a.pdf", 5}},
                 {character_box},
                 true,
                 {}},
        EarlyEnd{"ReversedRange",
                 {mode2, "split_entry_page_range_num = 5-2"},
                 {{"a.pdf", 5}},
                 {character_box},
                 true,
                 {}},
        EarlyEnd{"SecondOfThreeTooShort",
                 {mode2, "split_entry_page_range_num = 2,4-5"},
                 {{"a.pdf", 5}, {"b.pdf", 4}, {"c.pdf", -1}},
                 {"提示|指定页码范围超过当前pdf【b.pdf】的最大页码:4"},
                 true,
                 {"a_页面_2.pdf", "a_页面_4.pdf", "a_页面_5.pdf"}},
        EarlyEnd{"HugeRange",
                 {mode2, "split_entry_page_range_num = 1-999999999999999999999999999999"},
                 {{"a.pdf", 3}},
                 {"提示|指定页码范围超过当前pdf【a.pdf】的最大页码:3"},
                 true,
                 {}},
        EarlyEnd{"DamagedDocument",
                 {mode1},
                 {{"a.pdf", 1}, {"bad.pdf", -1}, {"c.pdf", 1}},
                 {},
                 true,
                 {"a_页面_1.pdf"},
                 true},
        EarlyEnd{"DamagedDocumentInModeTwo",
                 {mode2, "split_entry_page_range_num = 1"},
                 {{"a.pdf", 1}, {"bad.pdf", -1}},
                 {},
                 true,
                 {"a_页面_1.pdf"},
                 true},
        EarlyEnd{"UnwritableFolder", {mode1}, {{"a.pdf", 1}}, {}, true, {}, true, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(SplitCommandTest, BookmarkFileThatCannotBeOpenedEndsBeforeWriting) {
    fs::remove(dir / "bookmark.txt");
    fs::create_directory(dir / "bookmark.txt");
    settings({mode1});
    list({pdf("a.pdf", 1)});
    dialogs.directory_answers.push_back(out.string());
    EXPECT_ANY_THROW(app->split_pdf());
    EXPECT_THAT(files(), IsEmpty());
    EXPECT_THAT(dialogs.boxes(), IsEmpty());
}

}  // namespace
}  // namespace qw::test
