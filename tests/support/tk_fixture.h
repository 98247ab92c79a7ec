// A fresh Tk interpreter per test, in the X server named by $DISPLAY, and a
// scratch working directory that the test's relative files resolve against.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "support/scripted_dialogs.h"
#include "tk/tcl.h"

namespace qw::test {

// Runs each test in a scratch working directory of its own, where the tool's
// relative files (settings.ini, the scratch outline files, bin/) land.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;

  private:
    std::filesystem::path previous_dir_;
};

class TkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The folder the test runs in; icon.ico is copied into it.
    std::filesystem::path dir;
    std::unique_ptr<tk::Interp> interp;
    ScriptedDialogs dialogs;

  private:
    std::filesystem::path previous_dir_;
};

// A scratch folder under the system's temporary folder, removed by the test's end.
std::filesystem::path make_scratch_dir();

// A file the helpers below act on: a std::filesystem path as it is, text as
// the tool's UTF-8 (std::filesystem reads a narrow string in the ANSI code
// page on Windows).
struct FileName {
    FileName(const std::filesystem::path& path) : path(path) {}
    FileName(const std::string& utf8) : path(platform::fs_path(utf8)) {}
    FileName(const char* utf8) : path(platform::fs_path(utf8)) {}
    std::filesystem::path path;
};

// Writes bytes to a file, replacing it.
void write_file(const FileName& file, std::string_view bytes);
std::string read_file(const FileName& file);

}  // namespace qw::test
