#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace qw::platform {

bool create_exclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), "cannot create " + path);
    }
    ::close(fd);
    return true;
}

void check_writable_if_present(const std::string& path) {
    // Opening for writing, without truncating, asks exactly what a direct
    // write would; O_NONBLOCK keeps a FIFO without a reader from hanging.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno == ENOENT) return;
    throw std::system_error(errno, std::generic_category(), "cannot write " + path);
}

}  // namespace qw::platform
