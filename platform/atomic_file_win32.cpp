#include <windows.h>

#include <string>
#include <system_error>

#include "platform/encoding.h"

namespace qw::platform {

bool create_exclusive(const std::string& path) {
    std::wstring wpath = widen(path);
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS) return false;
        throw windows_error(err, "cannot create " + path);
    }
    CloseHandle(h);
    return true;
}

void check_writable_if_present(const std::string& path) {
    // Opening for writing fails on the read-only attribute, on a folder and
    // on what the file's security denies, as a direct write would.
    std::wstring wpath = widen(path);
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return;
    }
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return;
    throw windows_error(err, "cannot write " + path);
}

}  // namespace qw::platform
