// The one place the tool meets MuPDF. Every MuPDF call runs inside
// fz_try/fz_catch here and a MuPDF error leaves as a PdfError; MuPDF's own
// warnings are kept instead of printed.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qw::engine {

class PdfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The process's MuPDF context; the tool runs on one thread.
fz_context* pdf_context();

// Warnings and errors MuPDF reported since the last call (the first 100);
// clears them.
std::vector<std::string> take_pdf_messages();

// How many times MuPDF's error stack overflowed in this process: each time,
// what it was loading (an object nested too deeply) came out as null while
// the call that asked for it went on. Never cleared, never capped: compare
// the count before and after a piece of work.
unsigned long long pdf_stack_overflows();

// Runs fn(ctx) inside fz_try and turns a MuPDF error into a PdfError naming
// `what`. fn runs between setjmp and a possible longjmp: it must hold no C++
// object with a destructor and let no C++ exception out.
template <typename Fn>
void mupdf_call(const char* what, Fn&& fn) {
    fz_context* ctx = pdf_context();
    bool failed = false;
    char message[512];
    fz_try(ctx) { fn(ctx); }
    fz_catch(ctx) {
        failed = true;
        std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
    }
    if (failed) throw PdfError(std::string(what) + ": " + message);
}

// An open PDF document, owned.
class PdfDocument {
  public:
    // Opens the file at a UTF-8 path. An encrypted file is opened when its
    // user password is empty (RC4 and AES alike); one that needs a password
    // is an error. So is a file whose pages cannot all be read: no page
    // tree, a page of the tree missing or plainly no page (a font, say), a
    // tree node met again on the walk where the counts then show pages
    // lost, or (where the counts do not add up after MuPDF rebuilt a damaged
    // cross-reference table, or when the tree holds no page) page objects
    // that the tree does not reach. A whole tree (its /Count values agree
    // with the pages it reaches) is what counts: page objects it does not
    // reach are leftovers. A tree that is odd but readable (wrong counts, a
    // node listed again, a page without /Parent or with a misspelt /Type,
    // more than 100 levels deep) is recovered in memory as one level of the
    // pages it holds, each with what it inherits from its path.
    // A file holding an object nested too deeply for MuPDF to read, met on
    // the way, is refused too.
    static PdfDocument open(const std::string& path);
    // The same, reading the file through a large buffer that also serves
    // seeks within it: for copying every object of a file, which MuPDF's own
    // file stream does with a seek and a small read per object.
    static PdfDocument open_buffered(const std::string& path);
    // A new document without pages or outline.
    static PdfDocument create();

    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    int page_count() const;

    // Writes the whole document to `path` (UTF-8): into a temporary file in
    // the same folder first, renamed over `path` only when complete, so a
    // failure never leaves a partial file, never harms an existing one, and
    // `path` may name one of the inputs.
    void write(const std::string& path) const;

    pdf_document* raw() const { return doc_; }

    // The page tree as opening walked it; a created document has none (no
    // pages, no objects of a tree).
    // The object number of each page, in page order; 0 for a page written
    // inside its parent's /Kids.
    const std::vector<int>& page_objects() const noexcept;
    // Whether object `num` is a page, or an intermediate node, that the walk
    // reached.
    bool is_page_object(int num) const noexcept;
    bool is_tree_node(int num) const noexcept;
    // What page `index` inherits for `key` (Resources, MediaBox, CropBox or
    // Rotate) from the nodes on the walk's path down to it, when the page
    // lacks the key itself; nullptr otherwise. Borrowed. Read from the path
    // rather than the page's /Parent chain, which may be missing, point
    // elsewhere, or be too long for MuPDF to follow.
    pdf_obj* inherited(int index, pdf_obj* key) const noexcept;

    struct PageTree;

  private:
    explicit PdfDocument(pdf_document* doc);
    // Tries the empty user password on an encrypted document, then checks
    // its page tree.
    static PdfDocument unlocked(PdfDocument owned, const std::string& path,
                                unsigned long long overflows_before);
    void check_page_tree(const std::string& path);
    pdf_document* doc_;
    std::unique_ptr<PageTree> tree_;
};

}  // namespace qw::engine
