#include "engine/outline.h"

#include <limits>
#include <unordered_set>

namespace qw::engine {
namespace {

// Small steps of object access, each inside its own fz_try, so the C++ side
// (containers, recursion) stays outside MuPDF's longjmp.
template <typename T, typename Fn>
T mu(const char* what, Fn&& fn) {
    T result{};
    mupdf_call(what, [&](fz_context* ctx) { result = fn(ctx); });
    return result;
}

const char* const reading = "cannot read the outline";

pdf_obj* get(pdf_obj* dict, pdf_obj* key) {
    return mu<pdf_obj*>(reading, [&](fz_context* ctx) { return pdf_dict_get(ctx, dict, key); });
}

pdf_obj* at(pdf_obj* array, int i) {
    return mu<pdf_obj*>(reading, [&](fz_context* ctx) { return pdf_array_get(ctx, array, i); });
}

int length(pdf_obj* array) {
    return mu<int>(reading, [&](fz_context* ctx) { return pdf_array_len(ctx, array); });
}

bool is_dict(pdf_obj* obj) {
    return mu<bool>(reading, [&](fz_context* ctx) { return pdf_is_dict(ctx, obj) != 0; });
}

bool is_array(pdf_obj* obj) {
    return mu<bool>(reading, [&](fz_context* ctx) { return pdf_is_array(ctx, obj) != 0; });
}

bool is_indirect(pdf_obj* obj) {
    return mu<bool>(reading, [&](fz_context* ctx) { return pdf_is_indirect(ctx, obj) != 0; });
}

bool is_int(pdf_obj* obj) {
    return mu<bool>(reading, [&](fz_context* ctx) { return pdf_is_int(ctx, obj) != 0; });
}

int object_number(pdf_obj* obj) {
    return mu<int>(reading, [&](fz_context* ctx) { return pdf_to_num(ctx, obj); });
}

std::int64_t to_int64(pdf_obj* obj) {
    return mu<std::int64_t>(reading, [&](fz_context* ctx) { return pdf_to_int64(ctx, obj); });
}

// The bytes of a name or a string; nothing for any other object.
std::optional<std::string> name_or_string(pdf_obj* obj) {
    const char* data = nullptr;
    size_t size = 0;
    bool found = false;
    mupdf_call(reading, [&](fz_context* ctx) {
        if (pdf_is_name(ctx, obj)) {
            data = pdf_to_name(ctx, obj);
            size = strlen(data);
            found = true;
        } else if (pdf_is_string(ctx, obj)) {
            data = pdf_to_str_buf(ctx, obj);
            size = pdf_to_str_len(ctx, obj);
            found = true;
        }
    });
    if (!found) return std::nullopt;
    return std::string(data, size);
}

// A text string decoded to UTF-8 (PDFDocEncoding, or UTF-16 with its mark).
std::string text_of(pdf_obj* obj) {
    const char* text = mu<const char*>(reading, [&](fz_context* ctx) {
        return pdf_is_string(ctx, obj) ? pdf_to_text_string(ctx, obj) : "";
    });
    return text ? std::string(text) : std::string();
}

pdf_obj* catalog(const PdfDocument& doc) {
    return mu<pdf_obj*>(reading, [&](fz_context* ctx) {
        return pdf_dict_get(ctx, pdf_trailer(ctx, doc.raw()), PDF_NAME(Root));
    });
}

pdf_obj* keep(pdf_obj* obj) {
    return mu<pdf_obj*>(reading, [&](fz_context* ctx) { return pdf_keep_obj(ctx, obj); });
}

void drop(pdf_obj* obj) {
    fz_context* ctx = pdf_context();
    fz_try(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) {}
}

// UTF-8 decoding of one character at `i`; an invalid byte counts as a
// character of its own that is not white space.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    len = 1;
    if (c < 0x80) return c;
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (need == 0 || i + need > s.size()) return 0xFFFD;
    char32_t cp = c & (0x3F >> (need - 1));
    for (size_t k = 1; k < need; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (cc & 0x3F);
    }
    len = need;
    return cp;
}

struct Harvest {
    DestinationResolver& resolver;
    std::vector<std::string> bookmark_ls;

    void review_and_print_bookmarks(const OutlineList& bookmarks, int lvl = 0) {
        for (const OutlineEntry& item : bookmarks) {
            std::int64_t pg_num = 0;
            if (item.page.kind == DestinationPage::Kind::reference) {
                pg_num = resolver.page_index_of_object(static_cast<int>(item.page.value)) + 1;
            } else if (item.page.kind == DestinationPage::Kind::number) {
                pg_num = item.page.value < std::numeric_limits<std::int64_t>::max()
                             ? item.page.value + 1
                             : item.page.value;
            }
            std::string pg_title = bookmark_title(item.title);
            bookmark_ls.push_back(std::string(static_cast<size_t>(lvl), ' ') + pg_title +
                                  std::string(page_separator) + std::to_string(pg_num));
            if (!item.children.empty()) review_and_print_bookmarks(item.children, lvl + 4);
        }
    }
};

OutlineList read_list(pdf_obj* first, int depth, DestinationResolver& resolver,
                      std::unordered_set<int>& seen) {
    OutlineList list;
    for (pdf_obj* node = first; node && is_dict(node); node = get(node, PDF_NAME(Next))) {
        if (is_indirect(node) && !seen.insert(object_number(node)).second) break;
        OutlineEntry entry;
        entry.title = text_of(get(node, PDF_NAME(Title)));
        entry.page = resolver.page_value(resolver.explicit_destination(node));
        if (depth + 1 < max_outline_depth)
            entry.children = read_list(get(node, PDF_NAME(First)), depth + 1, resolver, seen);
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

size_t leading_white_space_bytes(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        size_t len = 0;
        if (!is_white_space(decode_at(utf8, i, len))) break;
        i += len;
    }
    return i;
}

size_t leading_white_space_count(std::string_view utf8) {
    size_t i = 0, count = 0;
    while (i < utf8.size()) {
        size_t len = 0;
        if (!is_white_space(decode_at(utf8, i, len))) break;
        i += len;
        ++count;
    }
    return count;
}

std::string trim_white_space(std::string_view utf8) {
    size_t begin = leading_white_space_bytes(utf8);
    size_t end = begin;
    for (size_t i = begin; i < utf8.size();) {
        size_t len = 0;
        bool white = is_white_space(decode_at(utf8, i, len));
        i += len;
        if (!white) end = i;
    }
    return std::string(utf8.substr(begin, end - begin));
}

std::string bookmark_title(std::string_view title) {
    std::string trimmed = trim_white_space(title);
    std::string out;
    out.reserve(trimmed.size());
    for (size_t i = 0; i < trimmed.size(); ++i) {
        char c = trimmed[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// The page list by a walk of the page tree, each node's kids in order; nothing
// when the tree is anything but plain (a stray kid, a loop, a page written
// inside its parent, counts that do not add up), where MuPDF's own lookups
// decide what the pages are.
std::optional<std::vector<int>> walk_page_tree(const PdfDocument& doc, int count) {
    std::vector<int> numbers;
    numbers.reserve(static_cast<size_t>(count));
    std::unordered_set<int> seen;
    // A node's kids, the next one to take, its /Count and the pages found
    // before it: MuPDF finds a page by the counts, so they must be right.
    struct Node {
        pdf_obj* kids;
        int next;
        long long declared;
        size_t before;
    };
    std::vector<Node> stack;
    auto enter = [&](pdf_obj* node) {
        pdf_obj* kids = get(node, PDF_NAME(Kids));
        if (!is_array(kids)) return false;
        long long declared = mu<long long>(
            reading, [&](fz_context* ctx) { return pdf_dict_get_int(ctx, node, PDF_NAME(Count)); });
        stack.push_back(Node{kids, 0, declared, numbers.size()});
        return true;
    };
    pdf_obj* root = get(catalog(doc), PDF_NAME(Pages));
    if (!is_dict(root) || !enter(root)) return std::nullopt;
    while (!stack.empty()) {
        Node& node = stack.back();
        if (node.next >= length(node.kids)) {
            if (static_cast<long long>(numbers.size() - node.before) != node.declared)
                return std::nullopt;
            stack.pop_back();
            continue;
        }
        pdf_obj* kid = at(node.kids, node.next++);
        if (!is_indirect(kid) || !seen.insert(object_number(kid)).second) return std::nullopt;
        pdf_obj* type = get(kid, PDF_NAME(Type));
        bool is_pages = mu<bool>(
            reading, [&](fz_context* ctx) { return pdf_name_eq(ctx, type, PDF_NAME(Pages)) != 0; });
        bool is_page = mu<bool>(
            reading, [&](fz_context* ctx) { return pdf_name_eq(ctx, type, PDF_NAME(Page)) != 0; });
        if (is_page) {
            numbers.push_back(object_number(kid));
            if (static_cast<int>(numbers.size()) > count) return std::nullopt;
        } else if (!is_pages || !enter(kid)) {
            return std::nullopt;
        }
    }
    if (static_cast<int>(numbers.size()) != count) return std::nullopt;
    return numbers;
}

}  // namespace

std::vector<int> page_object_numbers(const PdfDocument& doc) {
    const int count = doc.page_count();
    if (std::optional<std::vector<int>> walked = walk_page_tree(doc, count)) return *walked;
    std::vector<int> numbers(static_cast<size_t>(count));
    int* out = numbers.data();
    mupdf_call("cannot read the page list", [&](fz_context* ctx) {
        for (int i = 0; i < count; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc.raw(), i);
            out[i] = pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
        }
    });
    return numbers;
}

DestinationResolver::DestinationResolver(const PdfDocument& doc) : doc_(doc) {}

DestinationResolver::~DestinationResolver() {
    drop(catalog_dests_);
    for (auto& [key, value] : tree_) drop(value);
}

void DestinationResolver::load_names() {
    names_loaded_ = true;
    pdf_obj* root = catalog(doc_);
    pdf_obj* dests = get(root, PDF_NAME(Dests));
    if (is_dict(dests)) catalog_dests_ = keep(dests);

    // The /Names /Dests tree, flattened; a node met twice is not read again.
    pdf_obj* tree = get(get(root, PDF_NAME(Names)), PDF_NAME(Dests));
    std::vector<pdf_obj*> pending;
    std::unordered_set<int> seen;
    if (is_dict(tree)) pending.push_back(tree);
    while (!pending.empty()) {
        pdf_obj* node = pending.back();
        pending.pop_back();
        if (is_indirect(node) && !seen.insert(object_number(node)).second) continue;
        pdf_obj* names = get(node, PDF_NAME(Names));
        if (is_array(names)) {
            int n = length(names);
            for (int i = 0; i + 1 < n; i += 2) {
                std::optional<std::string> key = name_or_string(at(names, i));
                if (!key) continue;
                auto [it, fresh] = tree_.try_emplace(std::move(*key), nullptr);
                if (fresh) it->second = keep(at(names, i + 1));
            }
        }
        pdf_obj* kids = get(node, PDF_NAME(Kids));
        if (is_array(kids)) {
            // Reversed onto the stack so the leftmost kid is read first and
            // wins over a later duplicate.
            for (int i = length(kids) - 1; i >= 0; --i) {
                pdf_obj* kid = at(kids, i);
                if (is_dict(kid)) pending.push_back(kid);
            }
        }
    }
}

pdf_obj* DestinationResolver::lookup_name(const std::string& key) {
    if (!names_loaded_) load_names();
    if (catalog_dests_ && key.find('\0') == std::string::npos) {
        pdf_obj* found = mu<pdf_obj*>(reading, [&](fz_context* ctx) {
            return pdf_dict_gets(ctx, catalog_dests_, key.c_str());
        });
        if (found) return found;
    }
    auto it = tree_.find(key);
    return it == tree_.end() ? nullptr : it->second;
}

pdf_obj* DestinationResolver::explicit_destination(pdf_obj* item) {
    pdf_obj* dest = get(item, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = get(item, PDF_NAME(A));
        bool go_to = mu<bool>(reading, [&](fz_context* ctx) {
            return pdf_is_dict(ctx, action) &&
                   pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo));
        });
        if (!go_to) return nullptr;
        dest = get(action, PDF_NAME(D));
    }
    if (std::optional<std::string> name = name_or_string(dest)) {
        dest = lookup_name(*name);
        if (dest && is_dict(dest)) dest = get(dest, PDF_NAME(D));
    }
    return dest && is_array(dest) ? dest : nullptr;
}

DestinationPage DestinationResolver::page_value(pdf_obj* dest_array) {
    if (!dest_array || length(dest_array) < 1) return {};
    pdf_obj* first = at(dest_array, 0);
    if (is_indirect(first)) return {DestinationPage::Kind::reference, object_number(first)};
    if (is_int(first)) return {DestinationPage::Kind::number, to_int64(first)};
    return {};
}

const std::vector<int>& DestinationResolver::page_objects() {
    if (!pages_) {
        pages_ = page_object_numbers(doc_);
        for (size_t i = 0; i < pages_->size(); ++i)
            if ((*pages_)[i] > 0) index_of_.emplace((*pages_)[i], static_cast<int>(i));
    }
    return *pages_;
}

int DestinationResolver::page_index_of_object(int object) {
    page_objects();
    auto it = index_of_.find(object);
    return it == index_of_.end() ? -1 : it->second;
}

OutlineList read_outline(const PdfDocument& pdf, DestinationResolver& resolver) {
    std::unordered_set<int> seen;
    pdf_obj* first = get(get(catalog(pdf), PDF_NAME(Outlines)), PDF_NAME(First));
    return read_list(first, 0, resolver, seen);
}

std::vector<std::string> get_bookmark(const PdfDocument& pdf) {
    DestinationResolver resolver(pdf);
    return get_bookmark(pdf, resolver);
}

std::vector<std::string> get_bookmark(const PdfDocument& pdf, DestinationResolver& resolver) {
    Harvest harvest{resolver, {}};
    harvest.review_and_print_bookmarks(read_outline(pdf, resolver), 0);
    return std::move(harvest.bookmark_ls);
}

OutlineWriter::OutlineWriter(PdfDocument& doc) : doc_(doc), pages_(page_object_numbers(doc)) {}

OutlineWriter::Item OutlineWriter::add_outline_item(const std::string& title, long long page_index,
                                                    std::optional<Item> parent) {
    pdf_document* doc = doc_.raw();
    if (root_ == 0) {
        mupdf_call("cannot add the outline", [&](fz_context* ctx) {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            pdf_obj* outlines = pdf_dict_get(ctx, root, PDF_NAME(Outlines));
            if (pdf_is_indirect(ctx, outlines) && pdf_is_dict(ctx, outlines)) {
                root_ = pdf_to_num(ctx, outlines);
                return;
            }
            outlines = pdf_add_new_dict(ctx, doc, 4);
            fz_try(ctx) {
                pdf_dict_put(ctx, outlines, PDF_NAME(Type), PDF_NAME(Outlines));
                pdf_dict_put(ctx, root, PDF_NAME(Outlines), outlines);
                root_ = pdf_to_num(ctx, outlines);
            }
            fz_always(ctx) { pdf_drop_obj(ctx, outlines); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
    }
    int page_object = page_index >= 0 && page_index < static_cast<long long>(pages_.size())
                          ? pages_[static_cast<size_t>(page_index)]
                          : 0;
    int parent_object = parent ? parent->object : root_;
    const char* text = title.c_str();
    Item made;
    mupdf_call("cannot add an outline item", [&](fz_context* ctx) {
        pdf_obj* up = nullptr;
        pdf_obj* item = nullptr;
        fz_var(up);
        fz_var(item);
        fz_try(ctx) {
            up = pdf_new_indirect(ctx, doc, parent_object, 0);
            item = pdf_add_new_dict(ctx, doc, 6);
            pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), text);
            pdf_dict_put(ctx, item, PDF_NAME(Parent), up);
            if (page_object > 0) {
                pdf_obj* action = pdf_dict_put_dict(ctx, item, PDF_NAME(A), 2);
                pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(GoTo));
                pdf_obj* dest = pdf_dict_put_array(ctx, action, PDF_NAME(D), 2);
                pdf_array_push_drop(ctx, dest, pdf_new_indirect(ctx, doc, page_object, 0));
                pdf_array_push(ctx, dest, PDF_NAME(Fit));
            }
            pdf_obj* last = pdf_dict_get(ctx, up, PDF_NAME(Last));
            if (last) {
                pdf_dict_put(ctx, last, PDF_NAME(Next), item);
                pdf_dict_put(ctx, item, PDF_NAME(Prev), last);
            } else {
                pdf_dict_put(ctx, up, PDF_NAME(First), item);
            }
            pdf_dict_put(ctx, up, PDF_NAME(Last), item);
            // Every item is open, so each ancestor up to the outline root
            // gains one visible descendant.
            for (pdf_obj* node = up; node; node = pdf_dict_get(ctx, node, PDF_NAME(Parent)))
                pdf_dict_put_int(ctx, node, PDF_NAME(Count),
                                 pdf_dict_get_int(ctx, node, PDF_NAME(Count)) + 1);
            made.object = pdf_to_num(ctx, item);
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, item);
            pdf_drop_obj(ctx, up);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return made;
}

}  // namespace qw::engine
