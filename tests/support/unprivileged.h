// Permission checks as an ordinary user, also when the tests run as root.
#pragma once

#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>

namespace qw::test {

// While it lives, the file-system user id is that of nobody (when the tests
// run as root), which alone drops root's right to override permissions; the
// tree is given to nobody first.
class Unprivileged {
  public:
    explicit Unprivileged(const std::filesystem::path& tree) {
        if (geteuid() != 0) return;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            if (::chown(entry.path().c_str(), nobody, nobody) != 0) ADD_FAILURE() << "chown";
        if (::chown(tree.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "chown";
        setfsuid(nobody);
        setfsgid(nobody);
        active_ = true;
    }
    ~Unprivileged() {
        if (!active_) return;
        setfsuid(0);
        setfsgid(0);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

  private:
    static constexpr unsigned nobody = 65534;
    bool active_ = false;
};

}  // namespace qw::test
#endif
