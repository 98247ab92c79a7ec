#include "engine/pdf_document.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace qw::engine {
namespace {

std::vector<std::string>& messages() {
    static std::vector<std::string> kept;
    return kept;
}

unsigned long long& stack_overflows() {
    static unsigned long long seen = 0;
    return seen;
}

void keep_message(void*, const char* message) {
    // Counted apart from the capped list: whatever came before it, an
    // object MuPDF loaded as null this way must not go unseen.
    if (std::strstr(message, "exception stack overflow")) ++stack_overflows();
    auto& kept = messages();
    if (kept.size() < 100) kept.emplace_back(message);
}

// A file read in large blocks; a seek that lands inside the block at hand
// moves the read pointer only. The file's own position is always `pos`, the
// end of the block.
struct BufferedFile {
    std::FILE* file;
    unsigned char block[1 << 16];
};

int next_block(fz_context* ctx, fz_stream* stm, size_t) {
    auto* state = static_cast<BufferedFile*>(stm->state);
    size_t n = std::fread(state->block, 1, sizeof state->block, state->file);
    if (n == 0 && std::ferror(state->file)) fz_throw(ctx, FZ_ERROR_GENERIC, "read error");
    stm->rp = state->block;
    stm->wp = state->block + n;
    stm->pos += static_cast<int64_t>(n);
    if (n == 0) return EOF;
    return *stm->rp++;
}

void seek_block(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
    auto* state = static_cast<BufferedFile*>(stm->state);
    int64_t start = stm->pos - (stm->wp - state->block);
    if (whence == SEEK_SET && offset >= start && offset <= stm->pos) {
        stm->rp = state->block + (offset - start);
        return;
    }
#ifdef _WIN32
    bool failed = _fseeki64(state->file, offset, whence) != 0;
    int64_t at = failed ? -1 : _ftelli64(state->file);
#else
    bool failed = fseeko(state->file, offset, whence) != 0;
    int64_t at = failed ? -1 : ftello(state->file);
#endif
    if (at < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek");
    stm->pos = at;
    stm->rp = stm->wp = state->block;
}

void drop_block(fz_context*, void* state) {
    std::fclose(static_cast<BufferedFile*>(state)->file);
    std::free(state);
}

// A page tree read node by node, its stored counts not trusted.
struct TreeWalk {
    pdf_obj* leaves;  // the page objects in page order, kept
    char* on_path;    // per object number: an intermediate node being walked
    char* is_leaf;    // per object number: a page the tree reaches
    int xref_len;
    bool counts_wrong;  // some node's /Count is not the pages below it
};

bool is_intermediate(fz_context* ctx, pdf_obj* node) {
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
           (!type && pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))));
}

// Returns the pages below `node`. A kid that is no dictionary (a page whose
// object is gone), a leaf of another type, a loop or an absurd depth means
// the tree cannot be read: an error.
int walk_tree(fz_context* ctx, TreeWalk& walk, pdf_obj* node, int depth) {
    if (depth > 1000) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
    int num = pdf_is_indirect(ctx, node) ? pdf_to_num(ctx, node) : 0;
    if (num > 0 && num < walk.xref_len) {
        if (walk.on_path[num]) fz_throw(ctx, FZ_ERROR_GENERIC, "cycle in page tree");
        walk.on_path[num] = 1;
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    int pages = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!pdf_is_dict(ctx, kid))
            fz_throw(ctx, FZ_ERROR_GENERIC, "a page of the tree is missing");
        if (is_intermediate(ctx, kid)) {
            pages += walk_tree(ctx, walk, kid, depth + 1);
            continue;
        }
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        if (type && !pdf_name_eq(ctx, type, PDF_NAME(Page)))
            fz_throw(ctx, FZ_ERROR_GENERIC, "a page of the tree is no page");
        int kid_num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        if (kid_num > 0 && kid_num < walk.xref_len) walk.is_leaf[kid_num] = 1;
        pdf_array_push(ctx, walk.leaves, kid);
        ++pages;
    }
    pdf_obj* count = pdf_dict_get(ctx, node, PDF_NAME(Count));
    if (!pdf_is_int(ctx, count) || pdf_to_int(ctx, count) != pages) walk.counts_wrong = true;
    if (num > 0 && num < walk.xref_len) walk.on_path[num] = 0;
    return pages;
}

// Whether the file holds a page object that the tree does not reach.
bool has_unreached_page(fz_context* ctx, pdf_document* doc, const TreeWalk& walk) {
    for (int i = 1; i < walk.xref_len; ++i) {
        if (walk.is_leaf[i]) continue;
        bool page = false;
        pdf_obj* obj = nullptr;
        fz_var(obj);
        fz_var(page);
        fz_try(ctx) {
            obj = pdf_load_object(ctx, doc, i);
            page = pdf_is_dict(ctx, obj) &&
                   pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
        }
        fz_always(ctx) { pdf_drop_obj(ctx, obj); }
        fz_catch(ctx) {}
        if (page) return true;
    }
    return false;
}

// The page tree made one level under its root with true counts, in memory
// only: every road (the count, the page list, a page by index) then sees the
// pages the tree holds rather than what its counts claim.
void flatten_tree(fz_context* ctx, pdf_document* doc, pdf_obj* root, pdf_obj* leaves) {
    int n = pdf_array_len(ctx, leaves);
    // What a page inherits comes from the nodes that are about to go.
    for (int i = 0; i < n; ++i)
        pdf_flatten_inheritable_page_items(ctx, pdf_array_get(ctx, leaves, i));
    if (!pdf_is_indirect(ctx, root)) {
        root = pdf_add_object(ctx, doc, root);
        pdf_dict_put_drop(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)),
                          PDF_NAME(Pages), root);
    }
    for (int i = 0; i < n; ++i)
        pdf_dict_put(ctx, pdf_array_get(ctx, leaves, i), PDF_NAME(Parent), root);
    pdf_dict_put(ctx, root, PDF_NAME(Kids), leaves);
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), n);
    pdf_dict_del(ctx, root, PDF_NAME(Type));
    pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Pages));
}

}  // namespace

fz_context* pdf_context() {
    static fz_context* ctx = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!c) throw PdfError("cannot create the MuPDF context");
        fz_set_warning_callback(c, keep_message, nullptr);
        fz_set_error_callback(c, keep_message, nullptr);
        return c;
    }();
    return ctx;
}

std::vector<std::string> take_pdf_messages() { return std::exchange(messages(), {}); }

unsigned long long pdf_stack_overflows() { return stack_overflows(); }

PdfDocument PdfDocument::unlocked(PdfDocument owned, const std::string& path,
                                  unsigned long long overflows_before) {
    pdf_document* doc = owned.doc_;
    bool locked = false;
    mupdf_call("cannot open PDF", [&](fz_context* ctx) {
        locked = pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, "");
    });
    if (locked) throw PdfError("cannot open PDF: " + path + " needs a password");
    owned.check_page_tree(path);
    // An object that could not be read for its nesting (while the file was
    // repaired, or its page tree walked) would be read as null later on.
    if (pdf_stack_overflows() != overflows_before)
        throw PdfError("cannot open PDF: " + path + " nests objects too deeply");
    return owned;
}

void PdfDocument::check_page_tree(const std::string& path) {
    pdf_document* doc = doc_;
    int xref_len = 0;
    mupdf_call("cannot open PDF", [&](fz_context* ctx) { xref_len = pdf_xref_len(ctx, doc); });
    std::vector<char> on_path(static_cast<size_t>(std::max(xref_len, 1)));
    std::vector<char> is_leaf(on_path.size());
    bool no_tree = false, unreached = false;
    mupdf_call("cannot open PDF", [&](fz_context* ctx) {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (!pdf_is_dict(ctx, root)) {
            no_tree = true;
            return;
        }
        TreeWalk walk{pdf_new_array(ctx, doc, 16), on_path.data(), is_leaf.data(), xref_len, false};
        fz_try(ctx) {
            int pages = walk_tree(ctx, walk, root, 0);
            // A rebuilt cross-reference table, or a tree without pages, may
            // have lost pages that the file still holds.
            if (pdf_was_repaired(ctx, doc) || pages == 0)
                unreached = has_unreached_page(ctx, doc, walk);
            if (!unreached && walk.counts_wrong) flatten_tree(ctx, doc, root, walk.leaves);
        }
        fz_always(ctx) { pdf_drop_obj(ctx, walk.leaves); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    if (no_tree) throw PdfError("cannot open PDF: " + path + " has no page tree");
    if (unreached)
        throw PdfError("cannot open PDF: " + path + " holds pages its page tree does not reach");
}

PdfDocument PdfDocument::open(const std::string& path) {
    const unsigned long long overflows = pdf_stack_overflows();
    pdf_document* doc = nullptr;
    const char* name = path.c_str();
    mupdf_call("cannot open PDF", [&](fz_context* ctx) { doc = pdf_open_document(ctx, name); });
    return unlocked(PdfDocument(doc), path, overflows);
}

PdfDocument PdfDocument::open_buffered(const std::string& path) {
    const unsigned long long overflows = pdf_stack_overflows();
    std::FILE* file = platform::open_file(path, "rb");
    if (!file) throw PdfError("cannot open PDF: cannot open " + path);
    pdf_document* doc = nullptr;
    mupdf_call("cannot open PDF", [&](fz_context* ctx) {
        auto* state = static_cast<BufferedFile*>(std::malloc(sizeof(BufferedFile)));
        if (!state) {
            std::fclose(file);
            fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
        }
        state->file = file;
        fz_stream* stm = fz_new_stream(ctx, state, next_block, drop_block);
        stm->rp = stm->wp = state->block;
        stm->seek = seek_block;
        fz_try(ctx) { doc = pdf_open_document_with_stream(ctx, stm); }
        fz_always(ctx) { fz_drop_stream(ctx, stm); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return unlocked(PdfDocument(doc), path, overflows);
}

PdfDocument PdfDocument::create() {
    pdf_document* doc = nullptr;
    mupdf_call("cannot create PDF", [&](fz_context* ctx) { doc = pdf_create_document(ctx); });
    return PdfDocument(doc);
}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        PdfDocument dropped(std::exchange(doc_, std::exchange(other.doc_, nullptr)));
    }
    return *this;
}

PdfDocument::~PdfDocument() {
    if (!doc_) return;
    fz_context* ctx = pdf_context();
    fz_try(ctx) { pdf_drop_document(ctx, doc_); }
    fz_catch(ctx) {}
}

int PdfDocument::page_count() const {
    // Opening made the tree's stored count true, or refused the file.
    int count = 0;
    mupdf_call("cannot count pages", [&](fz_context* ctx) { count = pdf_count_pages(ctx, doc_); });
    return count;
}

void PdfDocument::write(const std::string& path) const {
    platform::replace_file(path, [&](const std::string& temp) {
        mupdf_call("cannot write PDF", [&](fz_context* ctx) {
            pdf_write_options opts = pdf_default_write_options;
            opts.do_garbage = 1;
            pdf_save_document(ctx, doc_, temp.c_str(), &opts);
        });
    });
}

}  // namespace qw::engine
