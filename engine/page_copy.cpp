#include "engine/page_copy.h"

#include <unordered_map>

#include "engine/outline.h"

namespace qw::engine {
namespace {

const char* const copying = "cannot copy pages";

// The Annots array of a page object (by object number), or nullptr.
pdf_obj* annots_of(pdf_document* doc, int page_object) {
    pdf_obj* annots = nullptr;
    mupdf_call(copying, [&](fz_context* ctx) {
        pdf_obj* page = pdf_new_indirect(ctx, doc, page_object, 0);
        fz_try(ctx) {
            pdf_obj* found = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            if (pdf_is_array(ctx, found) && pdf_array_len(ctx, found) > 0)
                annots = pdf_resolve_indirect(ctx, found);
        }
        fz_always(ctx) { pdf_drop_obj(ctx, page); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return annots;
}

enum class LinkForm { other, dest, action };

// How an annotation (a link, or a button going to a page) names its target:
// /Dest, a GoTo action's /D, or something else (a URI, another file, no
// target) that is copied as it is.
LinkForm link_form(pdf_obj* annot) {
    LinkForm form = LinkForm::other;
    mupdf_call(copying, [&](fz_context* ctx) {
        if (!pdf_is_dict(ctx, annot)) return;
        if (pdf_dict_get(ctx, annot, PDF_NAME(Dest))) {
            form = LinkForm::dest;
            return;
        }
        pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
        if (pdf_is_dict(ctx, action) &&
            pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            form = LinkForm::action;
    });
    return form;
}

void drop_obj(pdf_obj* obj) {
    fz_context* ctx = pdf_context();
    fz_try(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) {}
}

// A link of the source that goes to a place in the document: where it sits,
// and the page index (in the source) its destination names, or -1.
struct Link {
    int page = 0;
    int slot = 0;  // its position in the page's /Annots
    LinkForm form = LinkForm::other;
    int target = -1;
    pdf_obj* annot = nullptr;  // the source's annotation, borrowed
    pdf_obj* dest = nullptr;   // the explicit destination array, kept
};

// MuPDF's error stack is only so deep: copying objects that nest deeper
// makes the library load them as null while reporting success. Such a copy
// must not be written.
void refuse_truncated_copy() {
    for (const std::string& message : take_pdf_messages())
        if (message.find("exception stack overflow") != std::string::npos)
            throw PdfError("cannot copy pages: the document nests too deeply");
}

}  // namespace

struct PageCopier::State {
    explicit State(PdfDocument& doc) : source(doc), resolver(doc) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        for (Link& link : links) drop_obj(link.dest);
    }

    void collect_links();
    void detach_pages();
    std::vector<int> graft(PdfDocument& target, const std::vector<int>& indices);
    void attach_links(PdfDocument& target, const std::vector<int>& indices,
                      const std::vector<int>& copies);

    PdfDocument& source;
    DestinationResolver resolver;
    std::vector<Link> links;
    std::vector<std::vector<size_t>> links_on_page;  // by page index, into `links`
};

void PageCopier::State::collect_links() {
    const std::vector<int>& pages = resolver.page_objects();
    const int n = static_cast<int>(pages.size());
    links_on_page.assign(pages.size(), {});
    for (int i = 0; i < n; ++i) {
        pdf_obj* annots = annots_of(source.raw(), pages[static_cast<size_t>(i)]);
        if (!annots) continue;
        int count = 0;
        mupdf_call(copying, [&](fz_context* ctx) { count = pdf_array_len(ctx, annots); });
        for (int k = 0; k < count; ++k) {
            pdf_obj* annot = nullptr;
            mupdf_call(copying, [&](fz_context* ctx) { annot = pdf_array_get(ctx, annots, k); });
            LinkForm form = link_form(annot);
            if (form == LinkForm::other) continue;
            links_on_page[static_cast<size_t>(i)].push_back(links.size());
            Link& link = links.emplace_back(Link{i, k, form, -1, annot, nullptr});
            pdf_obj* dest = resolver.explicit_destination(annot);
            DestinationPage value = resolver.page_value(dest);
            if (value.kind == DestinationPage::Kind::reference)
                link.target = resolver.page_index_of_object(static_cast<int>(value.value));
            else if (value.kind == DestinationPage::Kind::number && value.value >= 0 &&
                     value.value < n)
                link.target = static_cast<int>(value.value);
            if (link.target >= 0)
                mupdf_call(copying, [&](fz_context* ctx) { link.dest = pdf_keep_obj(ctx, dest); });
        }
    }
    // Only once every link is resolved (links may share an action): the
    // targets are taken out of the source, in memory, so that copying a link
    // does not copy the page it points at; the copy gets its target after.
    for (const Link& link : links) {
        mupdf_call(copying, [&](fz_context* ctx) {
            if (link.form == LinkForm::dest)
                pdf_dict_del(ctx, link.annot, PDF_NAME(Dest));
            else
                pdf_dict_del(ctx, pdf_dict_get(ctx, link.annot, PDF_NAME(A)), PDF_NAME(D));
        });
    }
}

// The source's pages lose their /Parent (in memory) and hold what they
// inherited themselves, so a copy does not drag the source's page tree
// along.
void PageCopier::State::detach_pages() {
    const std::vector<int>& pages = resolver.page_objects();
    const int n = static_cast<int>(pages.size());
    const int* from = pages.data();
    pdf_document* src = source.raw();
    mupdf_call(copying, [&](fz_context* ctx) {
        pdf_obj* page = nullptr;
        fz_var(page);
        fz_try(ctx) {
            for (int i = 0; i < n; ++i) {
                // A page written inside its parent's /Kids has no number of
                // its own; it is taken as it is.
                page = from[i] > 0 ? pdf_new_indirect(ctx, src, from[i], 0)
                                   : pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, src, i));
                if (pdf_is_dict(ctx, page)) {
                    pdf_flatten_inheritable_page_items(ctx, page);
                    pdf_dict_del(ctx, page, PDF_NAME(Parent));
                    // Article beads chain through every page of their thread,
                    // and the thread itself belongs to the source's catalog.
                    pdf_dict_del(ctx, page, PDF_NAME(B));
                }
                pdf_drop_obj(ctx, page);
                page = nullptr;
            }
        }
        fz_always(ctx) { pdf_drop_obj(ctx, page); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

// Copies the pages through one graft map, the page objects themselves
// included: whatever in the copied pages refers to one of them (an
// annotation's /P, a popup's parent) then refers to that page's copy. The
// copies' object numbers, by position in `indices`.
std::vector<int> PageCopier::State::graft(PdfDocument& target, const std::vector<int>& indices) {
    const std::vector<int>& pages = resolver.page_objects();
    const int n = static_cast<int>(indices.size());
    std::vector<int> objects(indices.size());
    std::vector<int> copies(indices.size());
    // A page object the list holds twice gets a copy of its own each time.
    std::vector<char> repeated(indices.size());
    std::unordered_map<int, int> seen;
    for (int i = 0; i < n; ++i) {
        objects[static_cast<size_t>(i)] = pages[static_cast<size_t>(indices[i])];
        repeated[static_cast<size_t>(i)] =
            objects[i] > 0 && !seen.emplace(objects[static_cast<size_t>(i)], i).second;
    }
    const int* from = objects.data();
    const int* index = indices.data();
    const char* again = repeated.data();
    int* out = copies.data();
    pdf_document* dst = target.raw();
    pdf_document* src = source.raw();
    mupdf_call(copying, [&](fz_context* ctx) {
        pdf_graft_map* map = pdf_new_graft_map(ctx, dst);
        pdf_obj* page = nullptr;
        pdf_obj* copy = nullptr;
        fz_var(page);
        fz_var(copy);
        fz_try(ctx) {
            for (int i = 0; i < n; ++i) {
                page = from[i] > 0 ? pdf_new_indirect(ctx, src, from[i], 0)
                                   : pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, src, index[i]));
                // Something that is no page dictionary among the kids gives
                // an empty page, as MuPDF's own page copy makes of it.
                copy = pdf_is_dict(ctx, page) ? pdf_graft_mapped_object(ctx, map, page)
                                              : pdf_new_dict(ctx, dst, 1);
                if (again[i] || !pdf_is_indirect(ctx, copy)) {
                    pdf_obj* twin = pdf_copy_dict(ctx, copy);
                    pdf_drop_obj(ctx, copy);
                    copy = nullptr;
                    copy = pdf_add_object_drop(ctx, dst, twin);
                }
                // What the page tree holds as a page is a page.
                pdf_dict_put(ctx, copy, PDF_NAME(Type), PDF_NAME(Page));
                pdf_insert_page(ctx, dst, -1, copy);
                out[i] = pdf_to_num(ctx, copy);
                pdf_drop_obj(ctx, copy);
                copy = nullptr;
                pdf_drop_obj(ctx, page);
                page = nullptr;
            }
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, copy);
            pdf_drop_obj(ctx, page);
            pdf_drop_graft_map(ctx, map);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return copies;
}

// Gives the copy of each link on the copied pages its target: the copy of
// the page it names, with the view the source gave; a link whose target is
// no copied page keeps no destination.
void PageCopier::State::attach_links(PdfDocument& target, const std::vector<int>& indices,
                                     const std::vector<int>& copies) {
    pdf_document* dst = target.raw();
    // Where each source page's first copy is.
    std::vector<int> copy_of(links_on_page.size(), 0);
    for (size_t i = indices.size(); i-- > 0;) copy_of[static_cast<size_t>(indices[i])] = copies[i];
    for (size_t position = 0; position < indices.size(); ++position) {
        const int page_copy = copies[position];
        const std::vector<size_t>& on_page = links_on_page[static_cast<size_t>(indices[position])];
        if (on_page.empty()) continue;
        pdf_obj* annots = annots_of(dst, page_copy);
        if (!annots) continue;
        for (size_t id : on_page) {
            const Link& link = links[id];
            const int target_page =
                link.target >= 0 ? copy_of[static_cast<size_t>(link.target)] : 0;
            mupdf_call(copying, [&](fz_context* ctx) {
                pdf_obj* copy = pdf_array_get(ctx, annots, link.slot);
                if (!pdf_is_dict(ctx, copy)) return;
                pdf_obj* action = pdf_dict_get(ctx, copy, PDF_NAME(A));
                if (target_page == 0) {
                    pdf_dict_del(ctx, copy,
                                 link.form == LinkForm::dest ? PDF_NAME(Dest) : PDF_NAME(A));
                    return;
                }
                int n = pdf_array_len(ctx, link.dest);
                pdf_obj* dest = pdf_new_array(ctx, dst, n);
                fz_try(ctx) {
                    pdf_array_push_drop(ctx, dest, pdf_new_indirect(ctx, dst, target_page, 0));
                    // The view after the page is numbers and names; anything
                    // else would drag objects of the source along.
                    for (int i = 1; i < n; ++i) {
                        pdf_obj* e = pdf_resolve_indirect(ctx, pdf_array_get(ctx, link.dest, i));
                        if (pdf_is_number(ctx, e) || pdf_is_name(ctx, e) || pdf_is_bool(ctx, e))
                            pdf_array_push(ctx, dest, e);
                        else
                            pdf_array_push(ctx, dest, PDF_NULL);
                    }
                    if (link.form == LinkForm::dest)
                        pdf_dict_put(ctx, copy, PDF_NAME(Dest), dest);
                    else if (pdf_is_dict(ctx, action))
                        pdf_dict_put(ctx, action, PDF_NAME(D), dest);
                }
                fz_always(ctx) { pdf_drop_obj(ctx, dest); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            });
        }
    }
}

PageCopier::PageCopier(PdfDocument& source) : state_(std::make_unique<State>(source)) {
    take_pdf_messages();
    state_->collect_links();
    state_->detach_pages();
}

PageCopier::~PageCopier() = default;

int PageCopier::page_count() const {
    return static_cast<int>(state_->resolver.page_objects().size());
}

void PageCopier::append_to(PdfDocument& target, const std::vector<int>& indices) {
    for (int index : indices)
        if (index < 0 || index >= page_count()) throw PdfError("cannot copy page: no such page");
    std::vector<int> copies = state_->graft(target, indices);
    state_->attach_links(target, indices, copies);
    refuse_truncated_copy();
}

void PageCopier::append_all_to(PdfDocument& target) {
    std::vector<int> all(static_cast<size_t>(page_count()));
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    append_to(target, all);
}

}  // namespace qw::engine
