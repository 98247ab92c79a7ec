#include "platform/atomic_file.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/paths.h"

namespace qw::platform {

// atomic_file_{posix,win32}.cpp:
// Creates the file exclusively and closes it; false when the name is taken.
bool create_exclusive(const std::string& path);
// Throws when a file exists at `path` that a direct write would be refused.
void check_writable_if_present(const std::string& path);

namespace {

std::string fresh_temporary(const std::string& target) {
    static std::mt19937_64 rng{std::random_device{}()};
    std::string folder = folder_of(target);
    // A short fixed-length name: the target's own name may already be as long
    // as the file system allows.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".qw%012llx.tmp",
                      static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        std::string candidate = join_path(folder, name);
        if (create_exclusive(candidate)) return candidate;
    }
    throw std::system_error(EEXIST, std::generic_category(), "no temporary name beside " + target);
}

// Into the empty temporary file, opened as it is (see PdfOutput).
void write_bytes(const std::string& path, std::string_view bytes) {
    std::FILE* f = open_file(path, "r+b");
    if (!f) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    int err = written == bytes.size() ? 0 : errno;
    if (!flush_and_close(f) && err == 0) err = errno;
    if (err != 0 || written != bytes.size())
        throw std::system_error(err ? err : EIO, std::generic_category(), "cannot write " + path);
}

}  // namespace

void replace_file(const std::string& path, const std::function<void(const std::string&)>& writer) {
    check_writable_if_present(path);
    std::string temp = fresh_temporary(path);
    try {
        writer(temp);
        std::filesystem::rename(fs_path(temp), fs_path(path));
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(fs_path(temp), ignored);
        throw;
    }
}

void replace_file_contents(const std::string& path, std::string_view bytes) {
    replace_file(path, [&](const std::string& temp) { write_bytes(temp, bytes); });
}

}  // namespace qw::platform
