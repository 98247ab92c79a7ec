#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/page_copy.h"
#include "engine/pdf_document.h"
#include "platform/paths.h"
#include "support/main_window_fixture.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const question = "提示|合并已经完成，是否打开合并后的pdf所在件夹?";
const char* const done_text = "PDF文件已合并完成！ 合并文件位于：";
const char* const scans_warning =
    "提示|选择扫描件合并选项4或者5时，不得超过2个pdf。且一个命名必须为【正面.pdf】，另一个命名为【"
    "反面.pdf】。请重试！";

class MergeCommandTest : public MainWindowTest {
  protected:
    void settings(const std::string& mode) {
        write_file("settings.ini", "[Options]\r\nmerge_selected_option = " + mode + "\r\n");
    }
    void list(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) {
            auto [folder, name] = platform::split_path(p);
            app->pdf_info_list.push_back(DocumentRecord{name, folder});
        }
    }
    // Presses the merge button with `output` typed into the save dialog.
    void merge(const std::string& output) {
        dialogs.save_answers.push_back(output);
        app->merge_pdfs();
    }
    // The boxes shown after the save dialog.
    std::vector<std::string> boxes() { return dialogs.boxes(); }
    std::string out() { return (dir / "out.pdf").string(); }
    // A stand-in ./bin/qpdf.exe that records its arguments and exits with `status`.
    void stand_in_tool(int status) { install_recorder("bin/qpdf.exe", "args.txt", status); }
};

TEST_F(MergeCommandTest, EmptyListOnlySetsTheStatusText) {
    app->merge_pdfs();
    EXPECT_EQ(status(), "没有PDF需要合并，点击上方的【添加文件】增加pdf。");
    EXPECT_THAT(dialogs.calls, IsEmpty());
}

TEST_F(MergeCommandTest, SaveDialogProposesTheLocalTimeAndOnlyPdfFiles) {
    list({pdf("a.pdf")});
    auto stamp = [] {
        std::time_t now = std::time(nullptr);
        char text[32];
        std::strftime(text, sizeof text, "merge %Y%m%d %H-%M", std::localtime(&now));
        return std::string(text);
    };
    std::string before = stamp();
    merge("");
    std::string after = stamp();
    ASSERT_EQ(dialogs.of_kind("save_file").size(), 1u);
    const std::vector<std::string> args = dialogs.of_kind("save_file")[0].args;
    EXPECT_TRUE(args[0] == before || args[0] == after) << args[0];
    EXPECT_EQ(args[1], ".pdf");
    EXPECT_EQ(args[2], "PDF files=*.pdf;");
}

TEST_F(MergeCommandTest, CancelledSaveDialogShowsTheBoxAndKeepsTheScratchFile) {
    list({pdf("a.pdf")});
    settings("3");
    write_file("bookmark.txt", "kept: Page- 1\r\n");
    merge("");
    EXPECT_THAT(boxes(), ElementsAre("提示|没有指定输出位置，请重试或者退出！"));
    EXPECT_EQ(read_file("bookmark.txt"), "kept: Page- 1\r\n");
    EXPECT_EQ(status(), start_text);
}

TEST_F(MergeCommandTest, ModeThatIsNoWholeNumberEndsWithoutAWord) {
    list({pdf("a.pdf")});
    const char* cases[] = {nullptr, "3.0", "", "three", "1 2", "0x3"};
    for (const char* mode : cases) {
        SCOPED_TRACE(mode ? mode : "no settings.ini");
        fs::remove("settings.ini");
        if (mode) settings(mode);
        write_file("bookmark.txt", "kept: Page- 1\r\n");
        dialogs.calls.clear();
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(merge(out()), std::runtime_error);
        ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(boxes(), IsEmpty());
        EXPECT_EQ(read_file("bookmark.txt"), "kept: Page- 1\r\n");
        EXPECT_FALSE(fs::exists(out()));
        EXPECT_EQ(status(), start_text);
    }
}

TEST_F(MergeCommandTest, ModeOutsideOneToFiveWarnsAndOnlyEmptiesTheScratchFile) {
    list({pdf("a.pdf")});
    for (const char* mode : {"0", "6", "-1", "123456789012345678901234567890"}) {
        SCOPED_TRACE(mode);
        settings(mode);
        write_file("bookmark.txt", "old: Page- 1\r\n");
        dialogs.calls.clear();
        merge(out());
        EXPECT_THAT(boxes(), ElementsAre("提示|没有这个合并选项[1-5]，请勿修改settings.ini。"));
        EXPECT_EQ(read_file("bookmark.txt"), "");
        EXPECT_FALSE(fs::exists(out()));
        EXPECT_EQ(status(), start_text);
    }
}

TEST_F(MergeCommandTest, ContentOnlyAsksAndReportsWhereTheOutputIs) {
    list({pdf("a.pdf", 2), pdf("b.pdf", 1)});
    settings(" +3 ");
    merge(out());
    EXPECT_THAT(page_labels(out()), ElementsAre("P1", "P2", "P1"));
    EXPECT_THAT(boxes(), ElementsAre(question));
    EXPECT_EQ(status(), done_text + out());
    EXPECT_FALSE(fs::exists("bookmark.txt"));
    EXPECT_FALSE(fs::exists("bookmark_new.txt"));
}

TEST_F(MergeCommandTest, OutlineModesRunThroughTheRoad) {
    OutlinePdf a;
    a.pages = 2;
    a.outline = {item("Intro", 0), item("End", 1)};
    make_outline_pdf((dir / "a.pdf").string(), a);
    list({(dir / "a.pdf").string(), (dir / "a.pdf").string()});
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"1",
         {"a -> 1 [count 2]", "  Intro -> 1", "  End -> 2", "a -> 3 [count 2]", "  Intro -> 3",
          "  End -> 4"}},
        {"2", {"Intro -> 1", "End -> 2", "Intro -> 3", "End -> 4"}},
    };
    for (const auto& [mode, outline] : cases) {
        SCOPED_TRACE(mode);
        settings(mode);
        dialogs.calls.clear();
        merge(out());
        EXPECT_EQ(qpdf_outline(out()), outline);
        EXPECT_EQ(read_file("bookmark.txt"),
                  "a: Page- 1\r\n    Intro: Page- 1\r\n    End: Page- 2\r\n"
                  "a: Page- 3\r\n    Intro: Page- 1\r\n    End: Page- 2\r\n");
        EXPECT_THAT(boxes(), ElementsAre(question));
        EXPECT_EQ(status(), done_text + out());
    }
}

// The stand-in opener is an xdg-open script on PATH; on Windows the shell's
// opener is reached through ShellExecuteW (tests/windows/).
#ifndef _WIN32
TEST_F(MergeCommandTest, YesOpensTheFolderThatHoldsTheOutput) {
    // A stand-in file manager opener on PATH records what it was asked to show.
    fs::create_directories("tools");
    write_file("tools/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" +
                                     (dir / "opened.tmp").string() + "\"\nmv \"" +
                                     (dir / "opened.tmp").string() + "\" \"" +
                                     (dir / "opened.txt").string() + "\"\n");
    fs::permissions("tools/xdg-open", fs::perms::owner_all);
    std::string old_path = std::getenv("PATH");
    setenv("PATH", ((dir / "tools").string() + ":" + old_path).c_str(), 1);
    fs::create_directories("out dir");
    list({pdf("a.pdf")});
    settings("3");
    dialogs.yes_no_answers.push_back(true);
    std::string output = (dir / "out dir" / "merged.pdf").string();
    merge(output);
    setenv("PATH", old_path.c_str(), 1);
    for (int i = 0; i < 100 && !fs::exists(dir / "opened.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(dir / "opened.txt"), (dir / "out dir").string());
    EXPECT_EQ(status(), done_text + output);
}
#endif

TEST_F(MergeCommandTest, DamagedSecondSourceLeavesAnExistingOutputAndAsksNothing) {
    write_file(dir / "bad.pdf", "");
    list({pdf("a.pdf"), (dir / "bad.pdf").string(), pdf("c.pdf")});
    settings("3");
    write_file(out(), "previous");
    EXPECT_THROW(merge(out()), engine::PdfError);
    EXPECT_EQ(read_file(out()), "previous");
    EXPECT_THAT(boxes(), IsEmpty());
    EXPECT_EQ(status(), start_text);
}

TEST_F(MergeCommandTest, UnwritableOutputFolderEndsTheMerge) {
    list({pdf("a.pdf")});
    settings("3");
    EXPECT_ANY_THROW(merge((dir / "no such folder" / "out.pdf").string()));
    EXPECT_THAT(boxes(), IsEmpty());
    EXPECT_EQ(status(), start_text);
}

TEST_F(MergeCommandTest, CollatedScansFollowTheToolsExitStatus) {
    struct Case {
        const char* mode;
        int exit_status;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"4", 0, {question}},
        {"5", 0, {question}},
        {"4", 2, {"合并失败，请重试或者联系作者！|"}},
        {"5", 3, {"提示|合并失败，请重试或者联系作者！"}},
    };
    std::string front = platform::utf8_path(dir / platform::fs_path("scan 正面.pdf"));
    std::string back = platform::utf8_path(dir / platform::fs_path("scan 反面.pdf"));
    list({back, front});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.exit_status));
        settings(c.mode);
        stand_in_tool(c.exit_status);
        dialogs.calls.clear();
        app->set_status("before");
        merge(out());
        EXPECT_EQ(read_file("args.txt"), "--empty\n--collate\n--pages\n" + front + "\n" + back +
                                             "\n" + (std::string(c.mode) == "4" ? "1-z" : "z-1") +
                                             "\n--\n" + out() + "\n");
        EXPECT_EQ(boxes(), c.boxes);
        EXPECT_EQ(status(), c.exit_status == 0 ? done_text + out() : "before");
    }
}

TEST_F(MergeCommandTest, WrongScanFilesWarnAndMissingToolIsSilent) {
    settings("5");
    stand_in_tool(0);
    list({platform::utf8_path(dir / platform::fs_path("a正面.pdf")),
          platform::utf8_path(dir / platform::fs_path("b正面.pdf"))});
    merge(out());
    EXPECT_THAT(boxes(), ElementsAre(scans_warning));
    EXPECT_FALSE(fs::exists("args.txt"));

    app->pdf_info_list.clear();
    list({platform::utf8_path(dir / platform::fs_path("正面.pdf")),
          platform::utf8_path(dir / platform::fs_path("反面.pdf")), (dir / "x.pdf").string()});
    dialogs.calls.clear();
    merge(out());
    EXPECT_THAT(boxes(), ElementsAre(scans_warning));

    app->pdf_info_list.pop_back();
    fs::remove_all("bin");
    dialogs.calls.clear();
    EXPECT_THROW(merge(out()), std::system_error);
    EXPECT_THAT(boxes(), IsEmpty());
    EXPECT_EQ(status(), start_text);
}

TEST_F(MergeCommandTest, RealToolGivesPagesOneToSix) {
    install_real_qpdf();
    // Fronts carry pages 1 3 5; backs 2 4 6 in order, or 6 4 2 when scanned in reverse.
    auto labelled = [&](const std::string& name, std::vector<int> pages) {
        std::string path = platform::utf8_path(dir / platform::fs_path(name));
        engine::write_pdf(path, [&](engine::PdfOutput& doc) {
            for (int p : pages) {
                std::string one = (dir / ("page" + std::to_string(p) + ".pdf")).string();
                make_pdf(one, p, "P");
                engine::PdfDocument source = engine::PdfDocument::open(one);
                engine::PageCopier(source).append_to(doc, {p - 1});
            }
        });
        return path;
    };
    std::string front = labelled("正面.pdf", {1, 3, 5});
    for (const auto& [mode, backs] :
         {std::pair{"4", std::vector<int>{2, 4, 6}}, std::pair{"5", std::vector<int>{6, 4, 2}}}) {
        SCOPED_TRACE(mode);
        std::string back = labelled(std::string("m") + mode + "反面.pdf", backs);
        app->pdf_info_list.clear();
        list({front, back});
        settings(mode);
        merge(out());
        EXPECT_THAT(page_labels(out()), ElementsAre("P1", "P2", "P3", "P4", "P5", "P6"));
        EXPECT_EQ(qpdf_check(out()), "0");
    }
}

}  // namespace
}  // namespace qw::test
