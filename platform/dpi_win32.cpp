#include <windows.h>

#include <stdexcept>

#include "platform/dpi.h"

namespace qw::platform {
namespace {

void* system_function(const wchar_t* dll, const char* name) {
    HMODULE module = LoadLibraryW(dll);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace

void set_dpi_awareness() { set_dpi_awareness(&system_function); }

void set_dpi_awareness(DpiFunctionFinder find) {
    // shcore.dll is there from Windows 8.1 on; before it only the system-wide
    // awareness of user32 exists.
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (auto fn = reinterpret_cast<SetAwareness>(find(L"shcore.dll", "SetProcessDpiAwareness"))) {
        fn(2);  // per-monitor; a refusal (awareness already fixed) is not examined
        return;
    }
    using SetAware = BOOL(WINAPI*)();
    auto fallback = reinterpret_cast<SetAware>(find(L"user32.dll", "SetProcessDPIAware"));
    if (!fallback) throw std::runtime_error("SetProcessDPIAware cannot be called");
    fallback();
}

}  // namespace qw::platform
