#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/std_streams.h"

namespace qw::platform {
namespace {

bool usable(FILE* stream, DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    int fd = _fileno(stream);
    if (fd < 0) return false;
    // The C runtime marks a descriptor it found no handle for with -2.
    intptr_t os = _get_osfhandle(fd);
    return os != -1 && os != -2;
}

}  // namespace

void ensure_standard_streams() {
    if (!usable(stdout, STD_OUTPUT_HANDLE)) std::freopen("NUL", "w", stdout);
    if (!usable(stderr, STD_ERROR_HANDLE)) std::freopen("NUL", "w", stderr);
}

}  // namespace qw::platform
