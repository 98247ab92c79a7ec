#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/encoding.h"
#include "platform/paths.h"

namespace qw::platform {

std::FILE* open_file(const std::string& utf8, const char* mode) {
    return _wfopen(widen(utf8).c_str(), widen(mode).c_str());
}

std::string executable_dir(const char*) {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) throw std::runtime_error("GetModuleFileNameW failed");
    std::filesystem::path exe(std::wstring(buffer.data(), n));
    return utf8_path(exe.parent_path());
}

void set_environment(const std::string& name, const std::string& value) {
    std::wstring wname = widen(name);
    std::wstring wvalue = widen(value);
    if (_wputenv_s(wname.c_str(), wvalue.c_str()) != 0)
        throw std::runtime_error("cannot set " + name);
}

}  // namespace qw::platform
