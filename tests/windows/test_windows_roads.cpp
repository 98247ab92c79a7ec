// The roads only Windows takes, in a program whose ANSI code page is the
// system's (936 under the Chinese locale the tests run in, as on a Chinese
// Windows): the DPI calls and their fallback, the shell's drop through the
// hook, ShellExecuteW, CreateProcessW, atomic replacement, wide paths and the
// standard streams of a program without a console.
#include <windows.h>
// shellscalingapi.h and shellapi.h need the declarations of windows.h first.
#include <shellapi.h>
#include <shellscalingapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/dpi.h"
#include "platform/drop.h"
#include "platform/encoding.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"
#include "support/xdnd_drop.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test runs in a process of its own (CTest), so each may fix the
// process's DPI awareness once. Wine reports per-monitor awareness before any
// call, so what is examined is which calls were made and what they left.
int awareness() {
    PROCESS_DPI_AWARENESS value = PROCESS_DPI_UNAWARE;
    EXPECT_EQ(GetProcessDpiAwareness(nullptr, &value), S_OK);
    return static_cast<int>(value);
}

std::vector<std::string> asked;  // the functions looked up, in order

void* system_function(const wchar_t* dll, const char* name) {
    HMODULE module = LoadLibraryW(dll);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

void* all_there(const wchar_t* dll, const char* name) {
    asked.push_back(name);
    return system_function(dll, name);
}

void* without_shcore(const wchar_t* dll, const char* name) {
    asked.push_back(name);
    return std::wcscmp(dll, L"shcore.dll") == 0 ? nullptr : system_function(dll, name);
}

void* nothing(const wchar_t*, const char* name) {
    asked.push_back(name);
    return nullptr;
}

TEST(WindowsDpi, PerMonitorAwarenessWhereShcoreHasIt) {
    platform::set_dpi_awareness(&all_there);
    EXPECT_THAT(asked, ElementsAre("SetProcessDpiAwareness"));
    EXPECT_EQ(awareness(), PROCESS_PER_MONITOR_DPI_AWARE);
    // The plain call takes the same road.
    platform::set_dpi_awareness();
    EXPECT_EQ(awareness(), PROCESS_PER_MONITOR_DPI_AWARE);
}

TEST(WindowsDpi, SystemAwarenessWhenSetProcessDpiAwarenessCannotBeFound) {
    platform::set_dpi_awareness(&without_shcore);
    EXPECT_THAT(asked, ElementsAre("SetProcessDpiAwareness", "SetProcessDPIAware"));
    EXPECT_TRUE(IsProcessDPIAware());
}

TEST(WindowsDpi, NeitherCallFoundIsAnError) {
    EXPECT_THROW(platform::set_dpi_awareness(&nothing), std::runtime_error);
    EXPECT_THAT(asked, ElementsAre("SetProcessDpiAwareness", "SetProcessDPIAware"));
}

TEST(WindowsCodePage, TheTestsRunUnderTheChineseCodePage) {
    // Wine takes it from the host locale, and falls back to 1252 silently
    // when zh_CN.UTF-8 is not generated.
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(platform::encode_ansi("文档.pdf"), "\xCE\xC4\xB5\xB5.pdf");
    EXPECT_EQ(platform::decode_ansi("\xCE\xC4\xB5\xB5.pdf"), "文档.pdf");
    EXPECT_EQ(platform::encode_ansi("ก.pdf"), std::nullopt);  // Thai is not in GBK
}

class WindowsDrop : public TkTest {
  protected:
    void SetUp() override {
        TkTest::SetUp();
        interp->call({"frame", ".target", "-width", "200", "-height", "100"});
        interp->call({"button", ".other", "-text", "x"});
        interp->call({"pack", ".target", ".other"});
        interp->update();
        platform::install_drop_hook(
            *interp, ".target", [this](const std::vector<std::string>& f) { drops.push_back(f); });
    }
    std::vector<std::vector<std::string>> drops;
};

TEST_F(WindowsDrop, NamesArriveThroughTheHookInTheAnsiCodePage) {
    std::string a = platform::utf8_path(dir / platform::fs_path("文档 一.pdf"));
    std::string b = platform::utf8_path(dir / "b.pdf");
    ASSERT_EQ(xdnd_drop(*interp, ".target", {a, b}), DropOutcome::taken);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_THAT(drops[0], ElementsAre(platform::encode_ansi(a).value(), b));
    EXPECT_EQ(platform::decode_ansi(drops[0][0]), a);
}

TEST_F(WindowsDrop, OnlyTheHookedWidgetTakesDrops) {
    EXPECT_EQ(xdnd_drop(*interp, ".other", {"C:\\x.pdf"}), DropOutcome::refused);
    EXPECT_EQ(xdnd_drop(*interp, ".", {"C:\\x.pdf"}), DropOutcome::refused);
    EXPECT_THAT(drops, IsEmpty());
}

TEST_F(WindowsDrop, ANameTheCodePageCannotHoldArrivesWithQuestionMarks) {
    // Such a name no longer names the file, and the drop's rules pass over
    // it. "â" is not in GBK either, and DragQueryFileA's best-fit mapping
    // would make it "a": "C:\\a.pdf" is another file, so it must arrive
    // marked too. A marked name is cut where a character ends, so that it
    // still decodes.
    std::string long_tail;
    for (int i = 0; i < 150; ++i) long_tail += "文";
    std::string long_name = "C:\\â" + long_tail + ".pdf";
    std::string long_marked = "C:\\?" + platform::encode_ansi(long_tail.substr(0, 127 * 3)).value();
    ASSERT_EQ(xdnd_drop(*interp, ".target",
                        {"C:\\ก.pdf", "C:\\â.pdf", "C:\\文档 â.pdf", "C:\\文档.pdf", long_name}),
              DropOutcome::taken);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_THAT(drops[0], ElementsAre("C:\\?.pdf", "C:\\?.pdf",
                                      platform::encode_ansi("C:\\文档 ").value() + "?.pdf",
                                      platform::encode_ansi("C:\\文档.pdf").value(), long_marked));
    EXPECT_EQ(long_marked.size(), 258u);
}

TEST_F(WindowsDrop, ALongNameArrivesCutTo259Bytes) {
    std::string name = "C:\\" + std::string(300, 'n') + ".pdf";
    ASSERT_EQ(xdnd_drop(*interp, ".target", {name}), DropOutcome::taken);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0][0], name.substr(0, 259));
}

class WindowsPrograms : public ScratchDirTest {
  protected:
    std::vector<std::string> recorded(const fs::path& record) {
        for (int i = 0; i < 200 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> lines;
        std::string text = read_file(record), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    std::string utf8(const fs::path& p) { return platform::utf8_path(p); }
};

TEST_F(WindowsPrograms, CreateProcessWGivesEveryArgumentUnchanged) {
    fs::path program = dir / L"工具 目录" / L"记录.exe";
    fs::path record = dir / L"参数.txt";
    install_recorder(utf8(program), utf8(record), 7);
    const std::vector<std::string> args{
        "a b",       "say \"hi\"", "back\\slash\\", "",
        "中文 参数", "tab\there",  "\\\"quoted\\",  "😀 outside the BMP"};
    EXPECT_EQ(platform::run_program(utf8(program), args), 7);
    EXPECT_EQ(recorded(record), args);
}

TEST_F(WindowsPrograms, MissingProgramCannotStart) {
    EXPECT_THROW(platform::run_program(utf8(dir / "nothing.exe"), {}), std::system_error);
}

// A loader that dies before the program's own code runs is started again; any
// other failure, and a third early death, is the caller's to report.
TEST_F(WindowsPrograms, ProgramWhoseLoaderDiedIsStartedAgain) {
    struct Case {
        const char* name;
        std::vector<DWORD> failures;  // the errors of the first attempts, in order
        bool started;
        DWORD error;
        int attempts;
    };
    const Case cases[] = {
        {"starts at once", {}, true, 0, 1},
        {"loader died once", {ERROR_INTERNAL_ERROR}, true, 0, 2},
        {"loader died twice", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR}, true, 0, 3},
        {"loader died thrice",
         {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR},
         false,
         ERROR_INTERNAL_ERROR,
         3},
        {"no such program", {ERROR_FILE_NOT_FOUND}, false, ERROR_FILE_NOT_FOUND, 1},
        {"died, then no such program",
         {ERROR_INTERNAL_ERROR, ERROR_ACCESS_DENIED},
         false,
         ERROR_ACCESS_DENIED,
         2},
    };
    fs::path program = dir / L"记录.exe";
    fs::path record = dir / L"参数.txt";
    install_recorder(utf8(program), utf8(record), 0);
    static const std::vector<DWORD>* failures;
    static std::vector<std::wstring> lines;
    auto creator = [](wchar_t* line, int inherit, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
        lines.emplace_back(line);
        if (lines.size() <= failures->size()) {
            SetLastError((*failures)[lines.size() - 1]);
            return 0;
        }
        return static_cast<int>(
            CreateProcessW(nullptr, line, nullptr, nullptr, inherit, 0, nullptr, nullptr, si, pi));
    };
    const std::wstring line = platform::quote_argument(program.wstring()) + L" \"a b\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failures = &c.failures;
        lines.clear();
        fs::remove(record);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        bool started = platform::create_process(line, false, si, pi, creator);
        ASSERT_EQ(started, c.started);
        if (started) {
            platform::wait_for_exit(pi);
            EXPECT_THAT(recorded(record), ElementsAre("a b"));
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // Every attempt is given the whole line, whatever the last one did to it.
        EXPECT_EQ(lines, std::vector<std::wstring>(c.attempts, line));
    }
}

// The shell's opener for folders, replaced in this test's own Wine prefix by
// the recorder (Wine's folder class opens through DDE to its explorer first).
void register_folder_opener(const std::wstring& program) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Folder\\shell\\open\\ddeexec");
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Folder\\shell\\open\\command", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    std::wstring command = L"\"" + program + L"\" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST_F(WindowsPrograms, ShellExecuteWOpensTheFolderWithItsWideName) {
    fs::path opener = dir / "opener.exe";
    fs::path record = dir / "opened.txt";
    install_recorder(utf8(opener), utf8(record), 0);
    register_folder_opener(opener.native());
    fs::path folder = dir / L"合并 结果";
    fs::create_directories(folder);
    platform::open_folder(utf8(folder));
    EXPECT_THAT(recorded(record), ElementsAre(utf8(folder)));
}

TEST_F(WindowsPrograms, ShellExecuteWOnAFolderThatIsGoneIsAnError) {
    EXPECT_THROW(platform::open_folder(utf8(dir / "gone")), std::system_error);
}

using WindowsFiles = ScratchDirTest;

TEST_F(WindowsFiles, WidePathsRoundTripThroughUtf8) {
    for (const char* name : {"设置.ini", "a b.pdf", "😀.pdf", "ก.pdf"}) {
        fs::path p = dir / platform::fs_path(name);
        platform::replace_file_contents(platform::utf8_path(p), name);
        EXPECT_EQ(read_file(p), name);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(platform::utf8_path(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("a b.pdf", "ก.pdf", "设置.ini", "😀.pdf"));
}

TEST_F(WindowsFiles, ReplacementIsWholeAndLeavesNoTemporaryFile) {
    std::string target = platform::utf8_path(dir / L"文件夹 名" / L"设置.ini");
    fs::create_directories(dir / L"文件夹 名");
    platform::replace_file_contents(target, "old");
    platform::replace_file_contents(target, "new contents");
    EXPECT_EQ(read_file(platform::fs_path(target)), "new contents");
    EXPECT_THROW(platform::replace_file(target,
                                        [](const std::string& temp) {
                                            write_file(platform::fs_path(temp), "half");
                                            throw std::runtime_error("disk on fire");
                                        }),
                 std::runtime_error);
    EXPECT_EQ(read_file(platform::fs_path(target)), "new contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / L"文件夹 名"), {}), 1);
}

TEST_F(WindowsFiles, AFileOpenElsewhereIsNotReplacedAndStaysWhole) {
    // Windows refuses to rename over an open file, whatever its sharing.
    std::string target = platform::utf8_path(dir / L"打开的.pdf");
    platform::replace_file_contents(target, "old");
    HANDLE open = CreateFileW(platform::fs_path(target).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_ANY_THROW(platform::replace_file_contents(target, "new"));
    CloseHandle(open);
    EXPECT_EQ(read_file(platform::fs_path(target)), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST(WindowsPaths, BothSeparatorsSplitAndJoinUsesTheBackslash) {
    EXPECT_EQ(platform::join_path("C:\\a", "b.pdf"), "C:\\a\\b.pdf");
    EXPECT_EQ(platform::join_path("C:/a/", "b.pdf"), "C:/a/b.pdf");
    EXPECT_EQ(platform::folder_of("C:\\a/b\\c.pdf"), "C:\\a/b");
    EXPECT_EQ(platform::folder_of("C:\\c.pdf"), "C:\\");
    EXPECT_EQ(platform::last_component("C:name.pdf"), "name.pdf");
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(platform::fs_path(platform::executable_dir(nullptr)),
              fs::path(std::wstring(self, n)).parent_path());
}

// The standard streams of a GUI program like the tool: started from the
// desktop it has none, and what it writes there must go nowhere rather than
// fail; streams it is given stay where they lead.
class WindowsStreams : public ScratchDirTest {
  protected:
    // Runs the test's GUI program with these standard handles (nullptr: none)
    // and gives its exit status (see windows/standard_streams.cpp).
    int run(const std::wstring& argument, HANDLE out, HANDLE err) {
        std::wstring line = platform::quote_argument(platform::widen(QW_STREAMS_PROGRAM));
        if (!argument.empty()) line += L" " + argument;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi{};
        if (!platform::create_process(line, true, si, pi)) {
            ADD_FAILURE() << "cannot start " << QW_STREAMS_PROGRAM;
            return -1;
        }
        return platform::wait_for_exit(pi);
    }
    HANDLE inheritable_file(const fs::path& path) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(WindowsStreams, WithoutStandardHandlesTheWritesGoToTheNullDevice) {
    EXPECT_EQ(run(L"", nullptr, nullptr), 0);
    // What the start mends: left as they are, writing fails.
    EXPECT_NE(run(L"--as-is", nullptr, nullptr), 0);
}

TEST_F(WindowsStreams, GivenStreamsStayWhereTheyLead) {
    HANDLE out = inheritable_file(dir / "out.txt"), err = inheritable_file(dir / "err.txt");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(L"", out, err), 0);
    CloseHandle(out);
    CloseHandle(err);
    // Text streams: a line ends in CR LF on Windows.
    EXPECT_EQ(read_file(dir / "out.txt"), "diagnostic line\r\n");
    EXPECT_EQ(read_file(dir / "err.txt"), "quirewell: error in handler: report\r\n");
}

}  // namespace
}  // namespace qw::test
