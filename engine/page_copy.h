// The one way a page of a PDF becomes a page of another: the merge and the
// split both copy pages through a PageCopier into a PdfOutput, so a copied
// page keeps what a reader sees on it (contents, resources, boxes, rotation,
// and every annotation: links, comments, form widgets with their values and
// appearances).
//
// Pages are not gathered into a document in memory and saved at the end:
// each page and every object it reaches goes straight from its source into
// the output file, stream data included (the objects that are not streams
// by way of a compressed object stream of a few hundred), so a merge holds
// one source at a time and never a second copy of what it writes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pdf_document.h"

namespace qw::engine {

class DestinationResolver;
class PageCopier;

// A PDF file being written, page by page. Its page tree and outline live in a
// small document of their own (one placeholder page for each page written),
// written with the cross-reference stream by finish().
class PdfOutput {
  public:
    // Writes into the empty file at `path` (UTF-8), as replace_file makes
    // it, opened as it is.
    explicit PdfOutput(const std::string& path);
    ~PdfOutput();
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;

    int page_count() const;

    // The document that holds the output's page tree: page i of it stands for
    // page i of the output. Outline items added to it (OutlineWriter) are
    // written by finish(), pointing at the pages they name.
    PdfDocument& outline_document();

    // Writes the page tree, the outline and the cross-reference stream and
    // closes the file.
    void finish();

    // The file's writing state, shared with the page copier.
    struct State;

  private:
    friend class PageCopier;
    std::unique_ptr<State> state_;
};

// Writes the file at `path` whole or not at all: `fill` appends the pages
// (and outline) to a PdfOutput on a temporary file in the same folder, which
// takes the name `path` once complete. `path` may name one of the sources.
void write_pdf(const std::string& path, const std::function<void(PdfOutput&)>& fill);

class PageCopier {
  public:
    // Copies pages of `source`, which must outlive the copier and is never
    // changed. A page's internal links (explicit or named destinations,
    // GoTo actions) are read when the page is first copied; a copied page is
    // written without its ties to the source's page tree and with what it
    // inherits from it, so it drags no other page along.
    explicit PageCopier(PdfDocument& source);
    ~PageCopier();
    PageCopier(const PageCopier&) = delete;
    PageCopier& operator=(const PageCopier&) = delete;

    // The source's pages.
    int page_count() const;

    // The resolver of the source's destinations the copier uses, for
    // reading the source's outline without reading its names twice.
    DestinationResolver& destinations();

    // Appends the source's pages `indices` (from 0, in that order) after the
    // pages of `target`; what they share is written once. A link to a page
    // among `indices` points at that page's copy, with the view the source
    // gave; a link to any other place loses its destination and stays a
    // link; links that leave the document (a URI, another file) are copied
    // as they are. Nothing of a page not among `indices` comes along: a
    // reference to such a page or to the source's page tree (a widget's
    // /P, an action's destination, a page's own key) is written as null or,
    // for a destination or a go-to action, left out; a field keeps of its /Kids those that
    // lead to widgets of the copied pages, an article thread the beads on
    // them. May be called for as many targets as needed: each gets its own
    // copies.
    void append_to(PdfOutput& target, const std::vector<int>& indices);

    // Every page of the source, in order.
    void append_all_to(PdfOutput& target);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qw::engine
