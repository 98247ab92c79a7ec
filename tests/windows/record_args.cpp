// A stand-in program for the tests on Windows (what a shell script is on
// Linux): writes each argument it was given, as CommandLineToArgvW reads its
// command line, on a line of its own in UTF-8, then exits. Where to write and
// the exit status come from the file beside it named after itself plus
// ".record" (first line the output file, second the status).
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include <fstream>
#include <string>

namespace {

std::string utf8(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain() {
    wchar_t self[32768];
    DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    if (n == 0 || n >= 32768) return 100;
    std::wstring output;
    int status = 0;
    std::string line;
    std::ifstream raw((std::wstring(self, n) + L".record").c_str());
    if (!std::getline(raw, line)) return 101;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int wide_length =
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    output.resize(static_cast<size_t>(wide_length));
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), output.data(),
                        wide_length);
    raw >> status;

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string text;
    for (int i = 1; i < argc; ++i) text += utf8(argv[i]) + "\n";
    // Whole or not at all, as a reader polling for the file expects.
    std::wstring temp = output + L".tmp";
    {
        std::ofstream out(temp.c_str(), std::ios::binary);
        out << text;
        if (!out) return 102;
    }
    if (!MoveFileExW(temp.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING)) return 103;
    return status;
}
