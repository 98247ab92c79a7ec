// A GUI-subsystem program like the tool, for the tests of its standard
// streams: makes sure of them as the tool's start does (unless its argument
// is "--as-is"), then writes a diagnostic line to standard output and an
// error report to standard error as the tool does. Its exit status has bit 0
// set when the first write failed, bit 1 when the second did.
#include <cstdio>
#include <cstring>

#include "platform/std_streams.h"

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--as-is") != 0) qw::platform::ensure_standard_streams();
    int failed = 0;
    const char line[] = "diagnostic line\n";
    if (std::fwrite(line, 1, sizeof line - 1, stdout) != sizeof line - 1 ||
        std::fflush(stdout) != 0)
        failed |= 1;
    if (std::fprintf(stderr, "quirewell: error in handler: %s\n", "report") < 0 ||
        std::fflush(stderr) != 0)
        failed |= 2;
    return failed;
}
