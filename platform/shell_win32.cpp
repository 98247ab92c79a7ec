#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include <system_error>

#include "platform/encoding.h"
#include "platform/shell.h"

namespace qw::platform {

void open_folder(const std::string& path) {
    std::wstring wpath = widen(path);
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wpath.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc <= 32) throw windows_error(GetLastError(), "cannot open " + path);
}

void open_url(const std::string& url) {
    std::wstring wurl = widen(url);
    ShellExecuteW(nullptr, L"open", wurl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace qw::platform
