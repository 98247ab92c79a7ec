#include "platform/paths.h"

#include <cerrno>

namespace qw::platform {

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && !is_separator(out.back())) out.push_back(path_separator);
    out.append(name);
    return out;
}

namespace {

// Length of the root prefix that trailing-separator stripping must keep:
// "/" on POSIX, "C:\" or "\" on Windows.
size_t root_length(std::string_view path) {
    size_t n = 0;
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') n = 2;
#endif
    while (n < path.size() && is_separator(path[n])) ++n;
    return n;
}

std::string strip_trailing(std::string_view head) {
    size_t keep = root_length(head);
    size_t end = head.size();
    while (end > keep && is_separator(head[end - 1])) --end;
    return std::string(head.substr(0, end));
}

size_t last_separator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1])) return i - 1;
    }
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') return 1;  // "C:name"
#endif
    return std::string_view::npos;
}

}  // namespace

std::pair<std::string, std::string> split_path(std::string_view path) {
    size_t sep = last_separator(path);
    if (sep == std::string_view::npos) return {std::string(), std::string(path)};
    return {strip_trailing(path.substr(0, sep + 1)), std::string(path.substr(sep + 1))};
}

std::string last_component(std::string_view path) { return split_path(path).second; }

std::string folder_of(std::string_view path) { return split_path(path).first; }

std::filesystem::path fs_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_path(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

bool flush_and_close(std::FILE* file) {
    bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    int saved = errno;
    bool closed = std::fclose(file) == 0;
    if (!flushed) errno = saved;
    return flushed && closed;
}

}  // namespace qw::platform
