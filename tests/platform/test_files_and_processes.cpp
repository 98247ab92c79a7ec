#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/window_icon.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_scratch_dir(); }
    void TearDown() override { fs::remove_all(dir); }
    size_t entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
    fs::path dir;
};

using AtomicFile = ScratchDir;

TEST_F(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    auto target = (dir / "out.txt").string();
    write_file(target, "old");
    platform::replace_file_contents(target, "new contents");
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailedWriterLeavesTheOldFileAndNoTemporaryFile) {
    auto target = (dir / "out.txt").string();
    write_file(target, "old");
    EXPECT_THROW(platform::replace_file(target,
                                        [](const std::string& temp) {
                                            write_file(temp, "half");
                                            throw std::runtime_error("disk on fire");
                                        }),
                 std::runtime_error);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(), 1u);
}

#ifndef _WIN32
// A full disk through a file-size limit, programs as shell scripts and
// signals: POSIX's (tests/windows/ has the Windows roads).
TEST_F(AtomicFile, FullDiskLeavesTheOldFileWhole) {
    auto target = (dir / "out.txt").string();
    write_file(target, "old");
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            platform::replace_file_contents(target, std::string(4096, 'x'));
            _exit(0);
        } catch (const std::exception&) {
            _exit(3);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(), 1u);
}

#endif

TEST_F(AtomicFile, MissingFolderIsAnError) {
    EXPECT_THROW(platform::replace_file_contents((dir / "gone" / "x").string(), "x"),
                 std::system_error);
}

using Processes = ScratchDir;

#ifndef _WIN32
TEST_F(Processes, ArgumentsArriveOneByOneWithoutAShell) {
    auto script = dir / "record.sh";
    auto log = dir / "args.txt";
    write_file(script,
               "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > \"$LOG\"\nexit 7\n");
    fs::permissions(script, fs::perms::owner_all);
    setenv("LOG", log.c_str(), 1);
    int status = platform::run_program(script.string(), {"a b", "$(id)", "", "中;文"});
    EXPECT_EQ(status, 7);
    EXPECT_EQ(read_file(log), "<a b>\n<$(id)>\n<>\n<中;文>\n");
}

TEST_F(Processes, MissingProgramCannotStartAndASignalIsNotSuccess) {
    EXPECT_THROW(platform::run_program((dir / "nothing").string(), {}), std::system_error);
    auto script = dir / "die.sh";
    write_file(script, "#!/bin/sh\nkill -9 $$\n");
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(platform::run_program(script.string(), {}), -9);
}

#endif

TEST(WindowIcon, TakesTheLargestImageOfTheIconFile) {
    auto ico = read_file(fs::path(QW_SOURCE_DIR) / "assets" / "icon.ico");
    auto image = platform::decode_ico(ico);
    EXPECT_EQ(image.width, 128);
    EXPECT_EQ(image.height, 128);
    EXPECT_EQ(image.rgba.size(), 128u * 128u * 4u);
    EXPECT_THROW(platform::decode_ico("not an icon"), std::runtime_error);
    EXPECT_THROW(platform::decode_ico(ico.substr(0, 200)), std::runtime_error);
}

}  // namespace
}  // namespace qw::test
