#include <cstdio>
#include <exception>

#include "app/pdf_manipulator.h"
#include "platform/dpi.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/std_streams.h"

int main(int, char** argv) {
    qw::platform::ensure_standard_streams();
    try {
        qw::platform::set_dpi_awareness();
        std::string exe_dir = qw::platform::executable_dir(argv[0]);
        qw::platform::set_environment("TCL_LIBRARY", qw::platform::join_path(exe_dir, "tcl"));
        qw::platform::set_environment("TK_LIBRARY", qw::platform::join_path(exe_dir, "tk"));
        qw::platform::prepare_fonts(exe_dir);
        qw::set_program_path(argv[0]);
        qw::PDFManipulator();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quirewell: %s\n", e.what());
        return 1;
    }
    return 0;
}
