// The main window closed by the user while a handler of it waits on a box or
// a file dialog: the handler's remaining steps meet a destroyed application
// and end at the callback boundary; what it wrote before stays, once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/paths.h"
#include "support/main_window_fixture.h"
#include "support/pdf_fixtures.h"
#include "support/window_close.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Case {
    const char* name;
    const char* button;  // the main window's button, by member name
    const char* closed_during;
    const char* settings;
    // What the output holds afterwards: the merged file's page labels, or
    // the split's file names.
    std::vector<std::string> output;
    // Whether a later step needs the window (the status line) and so ends
    // the handler with an error; a cancelled dialog's box is scripted here.
    bool error;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class CloseDuringDialogs : public MainWindowTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CloseDuringDialogs, HandlerEndsAtTheBoundaryAndKeepsWhatItWrote) {
    const Case& c = GetParam();
    write_file(dir / "settings.ini", std::string("[Options]\r\n") + c.settings + "\r\n");
    for (const std::string& path : {pdf("a.pdf", 2), pdf("b.pdf", 1)}) {
        auto [folder, name] = platform::split_path(path);
        app->pdf_info_list.push_back(DocumentRecord{name, folder});
    }
    fs::create_directory(dir / "out");
    dialogs.save_answers.push_back((dir / "out" / "merged.pdf").string());
    dialogs.directory_answers.push_back((dir / "out").string());
    bool closed = false;
    dialogs.while_open = [&](const DialogCall& call) {
        if (call.kind != c.closed_during || closed) return;
        closed = close_as_window_manager(*interp, ".");
        // The real dialog would now give the cancel answer.
        dialogs.save_answers.clear();
        dialogs.directory_answers.clear();
    };
    std::string button =
        c.button == std::string("merge_button") ? app->merge_button : app->split_button;
    ::testing::internal::CaptureStderr();
    interp->call({button, "invoke"});
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(closed);
    EXPECT_FALSE(has_main_window(*interp));
    if (c.error)
        EXPECT_THAT(err, HasSubstr("quirewell: error in handler"));
    else
        EXPECT_EQ(err, "");
    std::vector<std::string> output;
    if (fs::exists(dir / "out" / "merged.pdf")) {
        output = page_labels((dir / "out" / "merged.pdf").string());
    } else {
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            output.push_back(entry.path().filename().string());
        std::sort(output.begin(), output.end());
    }
    EXPECT_EQ(output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, CloseDuringDialogs,
    ::testing::Values(Case{"MergeAtTheClosingQuestion",
                           "merge_button",
                           "yes_no",
                           "merge_selected_option = 3",
                           {"P1", "P2", "P1"},
                           true},
                      Case{"MergeInTheSaveDialog",
                           "merge_button",
                           "save_file",
                           "merge_selected_option = 3",
                           {},
                           false},
                      Case{"SplitAtTheClosingQuestion",
                           "split_button",
                           "yes_no",
                           "split_selected_option = 1\r\nsplit_entry_page_range_num = 1",
                           {"a_页面_1.pdf", "a_页面_2.pdf", "b_页面_1.pdf"},
                           true},
                      Case{"SplitInTheFolderDialog",
                           "split_button",
                           "choose_directory",
                           "split_selected_option = 1\r\nsplit_entry_page_range_num = 1",
                           {},
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qw::test
