// Outlines at the object level: reading a source's outline into bookmark
// lines, resolving destinations (explicit, named through the catalog's /Dests
// or the /Names tree, GoTo actions), and adding outline items to a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/pdf_document.h"

namespace qw::engine {

// The white space that titles are trimmed by and indentation is counted in:
// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);
// Bytes of white space at the start of UTF-8 text, and their count in characters.
size_t leading_white_space_bytes(std::string_view utf8);
size_t leading_white_space_count(std::string_view utf8);
std::string trim_white_space(std::string_view utf8);

// What a destination names, by the kind of its page value alone.
struct DestinationPage {
    enum class Kind {
        none,       // no destination in this document, or not a page reference or whole number
        reference,  // an indirect reference; `value` is its object number
        number,     // a whole number; `value` is that number (a page index from 0)
    };
    Kind kind = Kind::none;
    std::int64_t value = 0;
};

// The source's explicit destination arrays, reached by name, and its page
// list by object number: loaded once per document, on first use.
class DestinationResolver {
  public:
    explicit DestinationResolver(const PdfDocument& doc);
    ~DestinationResolver();
    DestinationResolver(const DestinationResolver&) = delete;
    DestinationResolver& operator=(const DestinationResolver&) = delete;

    // The explicit destination array (borrowed) that an outline item's or a
    // link's /Dest, or its GoTo action's /D, comes to; nullptr when there is
    // none. A name or string is looked up in the catalog's /Dests first and
    // then in the /Names /Dests tree; a named value may be the array itself
    // or a dictionary whose /D holds it.
    pdf_obj* explicit_destination(pdf_obj* item);

    // The page value of an explicit destination array (or of nullptr).
    DestinationPage page_value(pdf_obj* dest_array);

    // The index (from 0) of the page whose object number is `object`, or -1.
    int page_index_of_object(int object);

    // The object numbers of the source's pages, in page order.
    const std::vector<int>& page_objects();
    const PdfDocument& document() const { return doc_; }

  private:
    pdf_obj* lookup_name(const std::string& key);
    void load_names();

    const PdfDocument& doc_;
    bool names_loaded_ = false;
    pdf_obj* catalog_dests_ = nullptr;                // kept
    std::unordered_map<std::string, pdf_obj*> tree_;  // values kept
    std::optional<std::vector<int>> pages_;           // page object numbers by index
    std::unordered_map<int, int> index_of_;           // object number -> first index
};

// Object numbers of a document's pages, in page order; 0 for a page that is
// not an object of its own.
std::vector<int> page_object_numbers(const PdfDocument& doc);

// One item of an outline list, with its children.
struct OutlineEntry {
    std::string title;  // UTF-8, decoded from PDFDocEncoding or UTF-16
    DestinationPage page;
    std::vector<OutlineEntry> children;
};
using OutlineList = std::vector<OutlineEntry>;

// Deeper nesting than this is not read: such outlines come only from broken
// or hostile files, and the walk must not exhaust the stack.
inline constexpr int max_outline_depth = 1000;

// The document's outline, walked at the object level (/First, /Next). An item
// met a second time (a /Next or /First loop) ends that list.
OutlineList read_outline(const PdfDocument& pdf, DestinationResolver& resolver);

// The bookmark lines of one source: its items in outline order, each as
// indentation (4 spaces per level below the top), title, ": Page- " and the
// item's page in the source counted from 1 (0 when it names no page of it).
std::vector<std::string> get_bookmark(const PdfDocument& pdf);
// The same through a resolver of that document that serves others too.
std::vector<std::string> get_bookmark(const PdfDocument& pdf, DestinationResolver& resolver);

// The line format of the scratch outline files.
inline constexpr std::string_view page_separator = ": Page- ";

// A title as it goes into a bookmark line: white space cut at both ends, each
// CR, LF or CR LF inside it made one space (the line format has no escape).
std::string bookmark_title(std::string_view title);

// Adds outline items to a document: each new item is the last child of its
// parent (or the last top-level item), open, with a go-to action to its page
// fitted whole (`/A << /S /GoTo /D [page /Fit] >>`), no colour or style;
// every open ancestor's /Count stays the number of its visible descendants.
class OutlineWriter {
  public:
    struct Item {
        int object = 0;
    };

    // Reads the document's page list; the pages must not change while the
    // writer is used.
    explicit OutlineWriter(PdfDocument& doc);

    // An item whose page index lies outside the document keeps its title and
    // gets no destination.
    Item add_outline_item(const std::string& title, long long page_index,
                          std::optional<Item> parent);

  private:
    PdfDocument& doc_;
    std::vector<int> pages_;
    int root_ = 0;
};

}  // namespace qw::engine
