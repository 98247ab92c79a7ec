#include "engine/pdf_document.h"

#include "engine/small_blocks.h"

#include <algorithm>
#include <array>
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

// The keys a page inherits from the tree nodes above it (ISO 32000-1, 7.7.3.4).
pdf_obj* inheritable_key(int k) {
    switch (k) {
        case 0:
            return PDF_NAME(Resources);
        case 1:
            return PDF_NAME(MediaBox);
        case 2:
            return PDF_NAME(CropBox);
        default:
            return PDF_NAME(Rotate);
    }
}
constexpr int inheritable_keys = 4;

// Deeper than this, MuPDF's own lookups of inherited keys up a page's
// /Parent chain fail.
constexpr size_t deepest_plain_tree = 100;

enum Role : char { none = 0, page_role = 1, node_role = 2 };

bool is_intermediate(fz_context* ctx, pdf_obj* node) {
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    // A node whose /Type is missing or misspelt (/pages) still lists its
    // kids: read as a page, it would lose them.
    return pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
           (!pdf_name_eq(ctx, type, PDF_NAME(Page)) &&
            pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))));
}

// A leaf that is a page although its /Type is missing or misspelt (/page):
// it carries nothing that marks another kind of object (fonts, images,
// annotations have a /Subtype; a stream is no page), and a leaf that names
// another type carries what only pages carry.
bool is_page_by_its_keys(fz_context* ctx, pdf_obj* leaf, pdf_obj* type) {
    if (pdf_dict_get(ctx, leaf, PDF_NAME(Subtype)) || pdf_dict_get(ctx, leaf, PDF_NAME(Length)))
        return false;
    return !type || pdf_dict_get(ctx, leaf, PDF_NAME(Contents)) ||
           pdf_dict_get(ctx, leaf, PDF_NAME(MediaBox)) ||
           pdf_dict_get(ctx, leaf, PDF_NAME(Resources)) ||
           pdf_dict_get(ctx, leaf, PDF_NAME(Parent));
}

// A growable array of plain values in MuPDF's memory, for use inside
// fz_try, where a C++ container may neither throw nor be jumped over.
template <typename T>
struct FzArray {
    T* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

template <typename T>
void push(fz_context* ctx, FzArray<T>& array, const T& value) {
    if (array.length == array.capacity) {
        size_t grown = array.capacity ? array.capacity * 2 : 64;
        array.data = static_cast<T*>(fz_realloc(ctx, array.data, grown * sizeof(T)));
        array.capacity = grown;
    }
    array.data[array.length++] = value;
}

template <typename T>
void release(FzArray<T>& array) {
    fz_free(pdf_context(), array.data);
    array = {};
}

// A node of the tree being walked, and what it passes down.
struct Frame {
    pdf_obj* node;  // resolved
    int num;        // its object number; 0 for the root written in the catalog
    pdf_obj* kids;
    int next;
    int length;
    size_t pages_before;
    pdf_obj* inherit[inheritable_keys];
};

// The page tree read node by node (without recursion, so any depth goes),
// its stored counts not trusted. Its arrays are freed by the caller.
struct TreeWalk {
    FzArray<pdf_obj*> leaves;  // the page objects in page order, borrowed
    FzArray<int> numbers;      // their object numbers, 0 for a direct one
    // What each page inherits, as an index into `shared`: the pages under
    // one node share what it passes down.
    FzArray<int> inherits;
    FzArray<std::array<pdf_obj*, inheritable_keys>> shared;  // borrowed
    FzArray<Frame> stack;
    char* role = nullptr;  // per object number
    int xref_len = 0;
    bool counts_wrong = false;  // some node's /Count is not the pages below it
    bool met_again = false;     // some node was listed again and skipped
    bool odd = false;           // readable, but not as MuPDF's own lookups read it

    TreeWalk() = default;
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;
    ~TreeWalk() {
        release(leaves);
        release(numbers);
        release(inherits);
        release(shared);
        release(stack);
    }
};

// Walks the tree under `root`. A kid that is no dictionary (a page whose
// object is gone) or a leaf that is plainly no page means the tree cannot be
// read: an error. A node met again is skipped; the counts then tell whether
// pages were lost.
void walk_tree(fz_context* ctx, TreeWalk& walk, pdf_obj* root) {
    FzArray<Frame>& stack = walk.stack;
    auto enter = [&](pdf_obj* node, int num, const Frame* above) {
        Frame frame{node, num, pdf_dict_get(ctx, node, PDF_NAME(Kids)), 0, 0, walk.leaves.length,
                    {}};
        // A /Kids that names what the file does not hold has lost its pages.
        if (frame.kids && !pdf_is_array(ctx, frame.kids))
            fz_throw(ctx, FZ_ERROR_GENERIC, "a node of the page tree has lost its kids");
        frame.length = pdf_array_len(ctx, frame.kids);
        for (int k = 0; k < inheritable_keys; ++k) {
            pdf_obj* own = pdf_dict_get(ctx, node, inheritable_key(k));
            frame.inherit[k] = own ? own : above ? above->inherit[k] : nullptr;
        }
        push(ctx, stack, frame);
        if (stack.length > deepest_plain_tree) walk.odd = true;
    };
    int root_num = pdf_is_indirect(ctx, root) ? pdf_to_num(ctx, root) : 0;
    if (root_num > 0 && root_num < walk.xref_len) walk.role[root_num] = node_role;
    enter(pdf_resolve_indirect(ctx, root), root_num, nullptr);
    while (stack.length > 0) {
        Frame* frame = &stack.data[stack.length - 1];
        if (frame->next >= frame->length) {
            pdf_obj* count = pdf_dict_get(ctx, frame->node, PDF_NAME(Count));
            const size_t pages = walk.leaves.length - frame->pages_before;
            if (!pdf_is_int(ctx, count) || pdf_to_int64(ctx, count) != static_cast<int64_t>(pages))
                walk.counts_wrong = true;
            --stack.length;
            continue;
        }
        pdf_obj* kid = pdf_array_get(ctx, frame->kids, frame->next++);
        // Resolved once: every key below is read from the dictionary itself.
        pdf_obj* dict = pdf_resolve_indirect(ctx, kid);
        if (!pdf_is_dict(ctx, dict))
            fz_throw(ctx, FZ_ERROR_GENERIC, "a page of the tree is missing");
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        const bool numbered = num > 0 && num < walk.xref_len;
        pdf_obj* type = pdf_dict_get(ctx, dict, PDF_NAME(Type));
        if (is_intermediate(ctx, dict)) {
            if (numbered && walk.role[num] == node_role) {
                walk.met_again = true;
                continue;
            }
            if (numbered) walk.role[num] = node_role;
            if (!pdf_name_eq(ctx, type, PDF_NAME(Pages))) walk.odd = true;
            enter(dict, num, frame);  // may move the stack: `frame` is not used again
            continue;
        }
        if (!pdf_name_eq(ctx, type, PDF_NAME(Page))) {
            if (!is_page_by_its_keys(ctx, dict, type))
                fz_throw(ctx, FZ_ERROR_GENERIC, "a page of the tree is no page");
            walk.odd = true;
        }
        if (numbered) walk.role[num] = page_role;
        // MuPDF's lookups go up /Parent, which must then be the node that
        // lists the page.
        pdf_obj* parent = pdf_dict_get(ctx, dict, PDF_NAME(Parent));
        if (!pdf_is_indirect(ctx, parent) || pdf_to_num(ctx, parent) != frame->num) walk.odd = true;
        std::array<pdf_obj*, inheritable_keys> from_path{};
        for (int k = 0; k < inheritable_keys; ++k)
            if (frame->inherit[k] && !pdf_dict_get(ctx, dict, inheritable_key(k)))
                from_path[static_cast<size_t>(k)] = frame->inherit[k];
        if (walk.shared.length == 0 || walk.shared.data[walk.shared.length - 1] != from_path)
            push(ctx, walk.shared, from_path);
        push(ctx, walk.leaves, kid);
        push(ctx, walk.numbers, num);
        push(ctx, walk.inherits, static_cast<int>(walk.shared.length - 1));
    }
}

// Whether the file holds a page object that the tree does not reach.
bool has_unreached_page(fz_context* ctx, pdf_document* doc, const TreeWalk& walk) {
    for (int i = 1; i < walk.xref_len; ++i) {
        if (walk.role[i] == page_role) continue;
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
// only: every road (the count, the page list, a page by index, a page's
// inherited keys) then sees the pages the walk found rather than what the
// counts, types and /Parent chains of the file claim.
pdf_obj* indirect_root(fz_context* ctx, pdf_document* doc, pdf_obj* root) {
    if (pdf_is_indirect(ctx, root)) return root;
    root = pdf_add_object(ctx, doc, root);
    pdf_dict_put_drop(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)),
                      PDF_NAME(Pages), root);
    return root;
}

void flatten_tree(fz_context* ctx, pdf_document* doc, pdf_obj* root, const TreeWalk& walk) {
    const size_t n = walk.leaves.length;
    pdf_obj* leaves = pdf_new_array(ctx, doc, static_cast<int>(n));
    fz_try(ctx) {
        // What a page inherits comes from the nodes that are about to go.
        for (size_t i = 0; i < n; ++i) {
            pdf_obj* page = walk.leaves.data[i];
            const auto& inherits = walk.shared.data[walk.inherits.data[i]];
            for (int k = 0; k < inheritable_keys; ++k)
                if (pdf_obj* value = inherits[static_cast<size_t>(k)])
                    pdf_dict_put(ctx, page, inheritable_key(k), value);
            pdf_array_push(ctx, leaves, page);
        }
        for (size_t i = 0; i < n; ++i) {
            pdf_obj* page = walk.leaves.data[i];
            pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
            if (!pdf_name_eq(ctx, pdf_dict_get(ctx, page, PDF_NAME(Type)), PDF_NAME(Page)))
                pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
        }
        pdf_dict_put(ctx, root, PDF_NAME(Kids), leaves);
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), static_cast<int64_t>(n));
        pdf_dict_del(ctx, root, PDF_NAME(Type));
        pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Pages));
    }
    fz_always(ctx) { pdf_drop_obj(ctx, leaves); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

// What opening found of the page tree; the inherited values are kept.
struct PdfDocument::PageTree {
    std::vector<int> pages;
    std::vector<char> role;     // by object number: none, page_role, node_role
    std::vector<int> inherits;  // by page, into `shared`
    std::vector<std::array<pdf_obj*, inheritable_keys>> shared;
    PageTree() = default;
    PageTree(const PageTree&) = delete;
    PageTree& operator=(const PageTree&) = delete;
    ~PageTree() {
        fz_context* ctx = pdf_context();
        for (auto& values : shared)
            for (pdf_obj* value : values) pdf_drop_obj(ctx, value);
    }
};

fz_context* pdf_context() {
    static fz_context* ctx = [] {
        fz_context* c = fz_new_context(small_block_allocator(), nullptr, FZ_STORE_DEFAULT);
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
    auto tree = std::make_unique<PageTree>();
    tree->role.assign(static_cast<size_t>(std::max(xref_len, 1)), none);
    TreeWalk walk;
    walk.role = tree->role.data();
    walk.xref_len = xref_len;
    bool no_tree = false, unreached = false, lost = false;
    mupdf_call("cannot open PDF", [&](fz_context* ctx) {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (!pdf_is_dict(ctx, root)) {
            no_tree = true;
            return;
        }
        walk_tree(ctx, walk, root);
        // A node listed again was skipped: the counts tell whether that
        // lost pages (a loop in place of a page) or not (a node listed
        // again beside its pages).
        if (walk.met_again && walk.counts_wrong) {
            lost = true;
            return;
        }
        // A tree whose counts agree with its pages is whole, and page
        // objects beside it are leftovers of editing. Counts that do not
        // add up after a rebuilt cross-reference table, or a tree without
        // pages, may mean the tree lost pages that the file still holds.
        if (walk.leaves.length == 0 || (walk.counts_wrong && pdf_was_repaired(ctx, doc)))
            unreached = has_unreached_page(ctx, doc, walk);
        if (!unreached && (walk.counts_wrong || walk.met_again || walk.odd))
            flatten_tree(ctx, doc, indirect_root(ctx, doc, root), walk);
    });
    if (no_tree) throw PdfError("cannot open PDF: " + path + " has no page tree");
    if (lost) throw PdfError("cannot open PDF: " + path + " has a page tree that loops");
    if (unreached)
        throw PdfError("cannot open PDF: " + path + " holds pages its page tree does not reach");
    const size_t n = walk.leaves.length;
    tree->pages.assign(walk.numbers.data, walk.numbers.data + n);
    tree->inherits.assign(walk.inherits.data, walk.inherits.data + n);
    tree->shared.assign(walk.shared.data, walk.shared.data + walk.shared.length);
    fz_context* ctx = pdf_context();
    for (auto& values : tree->shared)
        for (pdf_obj*& value : values) value = pdf_keep_obj(ctx, value);
    tree_ = std::move(tree);
}

const std::vector<int>& PdfDocument::page_objects() const noexcept {
    static const std::vector<int> none;
    return tree_ ? tree_->pages : none;
}

bool PdfDocument::is_page_object(int num) const noexcept {
    return tree_ && num > 0 && static_cast<size_t>(num) < tree_->role.size() &&
           tree_->role[static_cast<size_t>(num)] == page_role;
}

bool PdfDocument::is_tree_node(int num) const noexcept {
    return tree_ && num > 0 && static_cast<size_t>(num) < tree_->role.size() &&
           tree_->role[static_cast<size_t>(num)] == node_role;
}

pdf_obj* PdfDocument::inherited(int index, pdf_obj* key) const noexcept {
    if (!tree_ || index < 0 || static_cast<size_t>(index) >= tree_->inherits.size()) return nullptr;
    const auto& values =
        tree_->shared[static_cast<size_t>(tree_->inherits[static_cast<size_t>(index)])];
    for (int k = 0; k < inheritable_keys; ++k)
        if (key == inheritable_key(k)) return values[static_cast<size_t>(k)];
    return nullptr;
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

PdfDocument::PdfDocument(pdf_document* doc) : doc_(doc) {}

PdfDocument::PdfDocument(PdfDocument&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)), tree_(std::move(other.tree_)) {}

PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept {
    if (this != &other) {
        PdfDocument dropped(std::move(*this));
        doc_ = std::exchange(other.doc_, nullptr);
        tree_ = std::move(other.tree_);
    }
    return *this;
}

PdfDocument::~PdfDocument() {
    // The tree's kept objects go before the document they belong to.
    tree_.reset();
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
