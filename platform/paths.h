// Paths as the tool's texts hold them: UTF-8 strings, joined and split with the
// platform's own separator.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace qw::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// A separator of this platform: '/' everywhere, '\\' on Windows too.
bool is_separator(char c);

// folder + separator + name, the separator left out when the folder is empty
// or already ends in one.
std::string join_path(std::string_view folder, std::string_view name);

// (folder, last component), like the shell hands a file's path to a list: the
// folder loses trailing separators unless it is the root.
std::pair<std::string, std::string> split_path(std::string_view path);

// The last component of a path ("" for a root or a path ending in a separator).
std::string last_component(std::string_view path);

// The folder part of a path: up to its last separator, trailing separators
// dropped unless that leaves a root.
std::string folder_of(std::string_view path);

// UTF-8 text to a file-system path and back (wide on Windows, bytes on POSIX).
std::filesystem::path fs_path(std::string_view utf8);
std::string utf8_path(const std::filesystem::path& path);

// fopen for a UTF-8 path (the wide call on Windows); nullptr with errno set
// when it fails.
std::FILE* open_file(const std::string& utf8, const char* mode);

// Writes out what the C runtime still buffers for `file` and closes it; false
// when anything written was lost. fclose alone does not say so everywhere:
// Wine's msvcrt returns 0 from an fclose whose last write failed.
bool flush_and_close(std::FILE* file);

// The folder that holds the running executable.
std::string executable_dir(const char* argv0);

// Sets an environment variable, replacing any earlier value.
void set_environment(const std::string& name, const std::string& value);

}  // namespace qw::platform
