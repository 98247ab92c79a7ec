#include <windows.h>

#include <system_error>

#include "platform/encoding.h"
#include "platform/process.h"

namespace qw::platform {

std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back(L'"');
    return out;
}

namespace {

int system_creator(wchar_t* line, int inherit_handles, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
    return CreateProcessW(nullptr, line, nullptr, nullptr, inherit_handles, 0, nullptr, nullptr, si,
                          pi);
}

}  // namespace

bool create_process(const std::wstring& line, bool inherit_handles, STARTUPINFOW& si,
                    PROCESS_INFORMATION& pi, ProcessCreator create) {
    if (!create) create = &system_creator;
    for (int attempt = 1;; ++attempt) {
        // CreateProcessW may write into the line it is given.
        std::wstring writable = line;
        if (create(writable.data(), inherit_handles, &si, &pi)) return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
    }
}

int wait_for_exit(PROCESS_INFORMATION& pi) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = quote_argument(widen(program));
    for (const std::string& a : args) line += L" " + quote_argument(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!create_process(line, false, si, pi))
        throw windows_error(GetLastError(), "cannot start " + program);
    return wait_for_exit(pi);
}

}  // namespace qw::platform
