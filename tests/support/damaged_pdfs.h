// Damaged and odd PDF files, derived from one small healthy document written
// object by object, so each variant breaks exactly one thing.
#pragma once

#include <string>
#include <vector>

namespace qw::test {

struct PdfVariant {
    std::string name;   // short, file-name safe
    std::string bytes;  // the file's content
    // The pages its page tree holds, which a reader must give back, or -1
    // when the tree cannot be read and the file must be refused.
    int pages = -1;
    // False when some page has lost objects: a copy of that page must fail.
    bool whole = true;
    // The size every page is drawn at, in points, as the readers show it;
    // its pages are labelled A1, A2, ... in order.
    int width = 612, height = 792;
};

// A file of objects 1..n in order (object 1 the catalog), each text as it
// stands between "N 0 obj" and "endobj", with a true cross-reference table,
// or none at all.
std::string pdf_of_objects(const std::vector<std::string>& objects, bool xref = true);

// The healthy base: three labelled pages (A1..A3) and a two-level outline
// pointing at them.
std::string healthy_pdf();

// Every damaged or odd variant of the base: cut at several offsets, a broken
// cross-reference table, a page tree that loops, lacks pages or counts them
// wrong, odd trees that every reader reads (a node listed again, a page
// without /Parent or with a misspelt /Type, a tree 150 levels deep, leftover
// page objects beside a whole tree), references beyond the cross-reference
// table, outlines whose /Next loops or that nest thousands deep, a missing
// /Pages, destinations of every wrong kind.
std::vector<PdfVariant> damaged_pdfs();

// Encrypted copies of the base made with the qpdf tool into `folder`: empty
// user password with RC4, AES-128 and AES-256, and one that needs a password.
// Returns (name, path) pairs.
std::vector<std::pair<std::string, std::string>> encrypted_pdfs(const std::string& folder);

// The names of those copies, and one of them made alone into `folder` (its
// path): a case per copy starts the qpdf tool once, not four times.
std::vector<std::string> encrypted_pdf_names();
std::string encrypted_pdf(const std::string& folder, const std::string& name);

// The encrypted copy that cannot be opened without its password.
inline const char* const needs_password = "user_password";

}  // namespace qw::test
