// Faults from outside with nothing lost: a full disk during a merge, a split
// and an options save, an output folder that is gone, a read-only output,
// the collate tool killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "dialogs/options_file.h"
#include "engine/merge.h"
#include "engine/split.h"
#include "support/main_window_fixture.h"
#include "support/pdf_fixtures.h"
#include "support/unprivileged.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".qw", 0) == 0)
            out.push_back(entry.path().string());
    return out;
}

#ifndef _WIN32
// A full disk is made with a file-size limit and signals end the collate
// tool: both are POSIX's, so those cases are Linux-only.
// Runs `work` in a child whose files may grow to `limit` bytes, as on a disk
// that fills up; a write beyond it fails with EFBIG instead of a signal.
// The child's exit status: 0 when `work` returned, 1 when it threw.
int with_file_size_limit(rlim_t limit, const std::function<void()>& work) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit cap{limit, limit};
        setrlimit(RLIMIT_FSIZE, &cap);
        int status = 0;
        try {
            work();
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

class Faults : public MainWindowTest {};

#ifndef _WIN32
TEST_F(Faults, FullDiskLeavesThePreviousFileWholeAndNoTemporaryFile) {
    const std::string source = pdf("source.pdf", 40);
    const std::string previous = "previous contents";
    struct Case {
        const char* what;
        std::string target;  // the file that exists before and must survive
        std::function<void()> work;
        rlim_t room = 200;  // fewer bytes than the file needs
    };
    fs::create_directory("split");
    const std::string out = (dir / "out.pdf").string();
    const Case cases[] = {
        {"merge mode 3", out, [&] { engine::merge_content_only({source}, out); }},
        {"merge mode 1", out,
         [&] {
             engine::merge_with_outline({source, source}, 1, out);
         }},
        {"split", (dir / "split" / "source_页面_01.pdf").string(),
         [&] { engine::split_every_page({source}, (dir / "split").string()); }},
        {"options save", (dir / "settings.ini").string(),
         [&] {
             save_options("settings.ini", {"1", "2", "", "", "1-5"});
         },
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.target, previous);
        EXPECT_EQ(with_file_size_limit(c.room, c.work), 1);
        EXPECT_EQ(read_file(c.target), previous);
        EXPECT_THAT(temporary_files(dir), IsEmpty());
        // With room again the same work succeeds.
        EXPECT_EQ(with_file_size_limit(RLIM_INFINITY, c.work), 0);
        EXPECT_NE(read_file(c.target), previous);
    }
}

#endif

TEST_F(Faults, OutputFolderThatIsGoneEndsTheOperationAndTheWindowGoesOn) {
    pdf("a.pdf", 2);
    app->pdf_info_list.push_back({"a.pdf", dir.string()});
    fs::create_directory("gone");
    const std::string gone = (dir / "gone").string();
    fs::remove("gone");
    app->set_status("before");
    for (const char* mode : {"1", "2", "3"}) {
        write_file("settings.ini", std::string("[Options]\r\nmerge_selected_option = ") + mode +
                                       "\r\nsplit_selected_option = 1\r\n");
        dialogs.save_answers.push_back(gone + "/out.pdf");
        interp->call({app->merge_button, "invoke"});
    }
    dialogs.directory_answers.push_back(gone);
    interp->call({app->split_button, "invoke"});
    EXPECT_THAT(dialogs.boxes(), IsEmpty());
    EXPECT_EQ(status(), "before");
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_THAT(temporary_files(dir), IsEmpty());

    dialogs.save_answers.push_back((dir / "out.pdf").string());
    interp->call({app->merge_button, "invoke"});
    EXPECT_EQ(status(), "PDF文件已合并完成！ 合并文件位于：" + (dir / "out.pdf").string());
}

// Renaming a finished temporary file over the output would replace a
// read-only file that a direct write could not touch.
TEST_F(Faults, ReadOnlyOutputIsNeverReplaced) {
    pdf("a.pdf", 3);
    app->pdf_info_list.push_back({"a.pdf", dir.string()});
    const std::string previous = "previous contents";
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
    write_file("out.pdf", previous);
    fs::create_directory("split");
    write_file("split/a_页面_2.pdf", previous);
    fs::permissions("out.pdf", read_only);
    fs::permissions(platform::fs_path("split/a_页面_2.pdf"), read_only);
#ifndef _WIN32
    // Windows' read-only attribute binds administrators too.
    Unprivileged as_user(dir);
#endif
    app->set_status("before");
    for (const char* mode : {"1", "2", "3"}) {
        write_file("settings.ini", std::string("[Options]\r\nmerge_selected_option = ") + mode +
                                       "\r\nsplit_selected_option = 1\r\n");
        dialogs.save_answers.push_back((dir / "out.pdf").string());
        interp->call({app->merge_button, "invoke"});
        EXPECT_EQ(read_file("out.pdf"), previous) << "mode " << mode;
    }
    // The split ends at the page it cannot write; the page before it stays.
    dialogs.directory_answers.push_back((dir / "split").string());
    interp->call({app->split_button, "invoke"});
    EXPECT_EQ(read_file("split/a_页面_2.pdf"), previous);
    EXPECT_TRUE(fs::exists(platform::fs_path("split/a_页面_1.pdf")));
    EXPECT_FALSE(fs::exists(platform::fs_path("split/a_页面_3.pdf")));
    EXPECT_THAT(dialogs.boxes(), IsEmpty());
    EXPECT_EQ(status(), "before");
    EXPECT_THAT(temporary_files(dir), IsEmpty());
}

#ifndef _WIN32
TEST_F(Faults, CollateToolKilledBySignalShowsTheFailureBox) {
    pdf("正面.pdf", 1);
    pdf("反面.pdf", 1);
    app->pdf_info_list.push_back({"正面.pdf", dir.string()});
    app->pdf_info_list.push_back({"反面.pdf", dir.string()});
    fs::create_directories("bin");
    write_file("bin/qpdf.exe", "#!/bin/sh\nkill -KILL $$\n");
    fs::permissions("bin/qpdf.exe", fs::perms::owner_all);
    write_file("settings.ini", "[Options]\r\nmerge_selected_option = 5\r\n");
    app->set_status("before");
    dialogs.save_answers.push_back((dir / "out.pdf").string());
    interp->call({app->merge_button, "invoke"});
    EXPECT_THAT(dialogs.boxes(), ElementsAre("提示|合并失败，请重试或者联系作者！"));
    EXPECT_EQ(status(), "before");
}

#endif

}  // namespace
}  // namespace qw::test
