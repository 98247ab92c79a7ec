// The one way a page of a PDF becomes a page of another: the merge and the
// split both copy pages through a PageCopier, so a copied page keeps what a
// reader sees on it (contents, resources, boxes, rotation, and every
// annotation: links, comments, form widgets with their values and
// appearances).
#pragma once

#include <memory>
#include <vector>

#include "engine/pdf_document.h"

namespace qw::engine {

class PageCopier {
  public:
    // Reads every internal link of `source` (explicit or named
    // destinations, GoTo actions) and takes the links' targets and the
    // pages' ties to the page tree out of the source's objects, in memory,
    // so that a copied page drags no other page along. The source serves for
    // nothing else afterwards (read its page count and outline first), and
    // it must outlive the copier.
    explicit PageCopier(PdfDocument& source);
    ~PageCopier();
    PageCopier(const PageCopier&) = delete;
    PageCopier& operator=(const PageCopier&) = delete;

    // The source's pages.
    int page_count() const;

    // Appends the source's pages `indices` (from 0, in that order) after the
    // pages of `target`, through one graft map, so resources they share are
    // copied once. A link to a page among `indices` points at that page's
    // copy, with the view the source gave; a link to any other place loses
    // its destination and stays a link; links that leave the document (a
    // URI, another file) are copied as they are. May be called for as many
    // targets as needed: each gets its own copies.
    void append_to(PdfDocument& target, const std::vector<int>& indices);

    // Every page of the source, in order.
    void append_all_to(PdfDocument& target);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qw::engine
