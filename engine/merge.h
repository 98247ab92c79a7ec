// Merge modes 1 to 3: every source's pages appended to one new document, in
// modes 1 and 2 with the sources' outlines carried through the scratch files
// bookmark.txt and bookmark_new.txt in the working directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/page_copy.h"
#include "engine/pdf_document.h"

namespace qw::engine {

inline constexpr const char* bookmark_file = "bookmark.txt";
inline constexpr const char* bookmark_new_file = "bookmark_new.txt";

// Cuts bookmark.txt to length zero when it exists; never creates it.
void empty_bookmark_file();

// Appends every page of `source` to `merger` (what its pages share written once),
// with the pages' annotations and without the source's outline. The source's
// internal links (explicit or named destinations, GoTo actions) point at the
// copies of their target pages; a link whose target is no page of the source
// loses its destination.
void append_source(PdfOutput& merger, PdfDocument& source);

// The title of a source's file line: the file name without folder and
// extension (the extension being the text from the last dot on, when
// something other than a dot stands before that dot), leading white space
// removed so the line stays a file line, and each CR, LF or CR LF made one
// space so it stays one line.
std::string file_line_title(std::string_view path);

// Mode 3: every source's pages in order, no outline, written to output_path.
void merge_content_only(const std::vector<std::string>& pdf_files_ls,
                        const std::string& output_path);

// The per-source loop of modes 1 and 2: appends every source's pages to
// `merger` and appends each source's file line and item lines to bookmark.txt.
void append_sources_with_bookmarks(PdfOutput& merger, const std::vector<std::string>& pdf_files_ls);

// A bookmark.txt line's page renumbered into the merged document: the item's
// page in its source (from 1) moved by the source's start page. Pages below 1
// name no page of the source and stay as they are.
long long renumbered_page(long long ini_num, long long page_number);

// The second half of modes 1 and 2: reads bookmark.txt back, writes the
// renumbered lines to bookmark_new.txt and adds the outline items to
// `merger` (mode 1: one top-level item per source holding its outline; mode
// 2: the sources' top-level items at the top), which write_pdf then writes
// with its pages.
void rebuild_outline(PdfOutput& merger, int mode);

// Modes 1 and 2 whole: a new document, the per-source loop, the rebuild.
void merge_with_outline(const std::vector<std::string>& pdf_files_ls, int mode,
                        const std::string& output_path);

}  // namespace qw::engine
