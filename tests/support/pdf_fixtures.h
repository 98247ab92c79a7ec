// PDF files made by the tests themselves: every page carries a short text
// label, so a test can tell which source page landed where.
#pragma once

#include <string>
#include <vector>

namespace qw::test {

// Writes a PDF of `pages` pages labelled "<prefix>1", "<prefix>2", ...
void make_pdf(const std::string& path, int pages, const std::string& prefix = "P");

// The text label of every page of a PDF, in page order.
std::vector<std::string> page_labels(const std::string& path);

}  // namespace qw::test

namespace qw::test {

// The real qpdf: the system's on Linux, the one the distribution ships on
// Windows.
std::string real_qpdf();

// Puts the real qpdf at ./bin/qpdf.exe, where the tool looks for it.
void install_real_qpdf();

// Puts a stand-in program at `program` that writes each argument it gets on
// a line of `record` (a relative name is taken in the working directory it
// runs in) and exits with `status`: a shell script on Linux, a copy of
// tests/windows/record_args on Windows.
void install_recorder(const std::string& program, const std::string& record, int status);

}  // namespace qw::test
