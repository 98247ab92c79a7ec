#include <fcntl.h>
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

// The runtime may have marked the stream itself as having no descriptor
// (Wine's msvcrt gives it -2), and freopen refuses such a stream: the
// descriptor is put back first, leading to the null device, and the stream
// then reopened there as usual.
void open_on_null_device(FILE* stream, int fd) {
    if (_fileno(stream) < 0) {
        int null_fd = _open("NUL", _O_WRONLY | _O_TEXT);
        if (null_fd < 0) return;
        if (null_fd != fd) {
            _dup2(null_fd, fd);
            _close(null_fd);
        }
        stream->_file = fd;
    }
    std::freopen("NUL", "w", stream);
}

}  // namespace

void ensure_standard_streams() {
    if (!usable(stdout, STD_OUTPUT_HANDLE)) open_on_null_device(stdout, 1);
    if (!usable(stderr, STD_ERROR_HANDLE)) open_on_null_device(stderr, 2);
}

}  // namespace qw::platform
