#include "engine/page_copy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/paths.h"

#include "engine/catalog_parts.h"
#include "engine/outline.h"
#include "engine/xref_stream.h"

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

// A link of the source that goes to a place in the document, and the page
// its destination names, by object or by index.
struct Link {
    LinkForm form = LinkForm::other;
    int target_object = 0;      // the page object its destination names, or 0
    int target_index = -1;      // the page index (from 0) its destination names, or -1
    pdf_obj* annot = nullptr;   // the source's annotation, borrowed
    pdf_obj* dest = nullptr;    // the explicit destination array, kept
    pdf_obj* action = nullptr;  // the GoTo action, kept
};

// MuPDF's error stack is only so deep: an object that nests deeper is
// loaded as null while the call that asked for it goes on. A copy (or the
// outline read beside it) that met one must not be written.
void refuse_truncated_copy(unsigned long long overflows_before) {
    if (pdf_stack_overflows() != overflows_before)
        throw PdfError("cannot copy pages: the document nests too deeply");
}

// What one copy into an output needs while it runs inside MuPDF's error
// handling: plain memory from MuPDF's allocator, freed by the caller.
// The source's internal links, for writing them with their targets in this
// output: links are written as the source has them but for their
// destination, which each output gives afresh; the source is never changed.
struct LinkTable {
    std::vector<Link> links;
    std::vector<int> target_copy;  // by link: the output's copy of its target, 0 = none
    // Link annotations by object number, or (written inside the /Annots
    // array) by the dictionary itself; GoTo actions that are objects of
    // their own by object number. One annotation or action may serve several
    // links: the last one with a target gives it.
    std::unordered_map<int, std::vector<size_t>> annot_by_number;
    std::unordered_map<pdf_obj*, std::vector<size_t>> annot_by_dict;
    std::unordered_map<int, std::vector<size_t>> action_by_number;
};

// What a source object is to the pages copied: a copied page brings what it
// shows and nothing of a page that is not copied, so a reference to a page,
// or to what belongs to one, is followed only when that page is copied.
enum Bound : char {
    unbound = 0,  // followed wherever it is reached from
    page = 1,     // a page the page-tree walk reads: followed when copied
    never = 2,    // page-tree nodes and the catalog's own dictionaries
    owned = 3,    // an annotation listed on a page: followed when that page is copied
    field = 4,    // a field of the form: followed when a copied widget descends from it
    bead = 5,     // an article bead: followed when its page is copied
};

struct Renumbering {
    pdf_document* src = nullptr;
    const LinkTable* links = nullptr;
    const char* bound = nullptr;  // by source object number, `bounds` long; nullptr: none
    const char* kept = nullptr;   // by source object number: an owned, field or bead followed
    int bounds = 0;
    // The form's top-level fields that take entries of this output's form,
    // and the fonts a /DA names by another name here.
    const std::unordered_map<int, FormPlan::RootEntries>* roots = nullptr;
    const std::vector<std::pair<std::string, std::string>>* font_names = nullptr;
    // The source's optional-content groups (sorted), and which copy of a
    // source's groups this is in the output (from 1).
    const int* groups = nullptr;
    int group_count = 0;
    int group_copy = 0;
    int* number = nullptr;  // by source object number: the output's number, 0 = none yet
    int length = 0;
    int* queue = nullptr;  // source objects numbered but not yet written
    int queued = 0;
    int done = 0;
    int capacity = 0;
};

}  // namespace

struct PdfOutput::State {
    explicit State() : outline(PdfDocument::create()) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        fz_context* ctx = pdf_context();
        fz_drop_output(ctx, file);
        drop_object_stream(ctx, &pack);
        fz_free(ctx, entries);
    }

    // Where the object being printed goes: the file, or the object stream
    // being filled (for an object that is not a stream).
    fz_output* out = nullptr;
    fz_output* file = nullptr;
    ObjectStream pack;
    XrefEntry* entries = nullptr;  // by object number; free until written
    int count = 1;                 // the next number; 0 heads the free list
    int capacity = 0;
    int pages_root = 0;
    PdfDocument outline;
    std::vector<int> pages;  // the output's page objects, in page order
    CatalogParts parts;      // the catalog's form and layers
};

namespace {

// MuPDF's formatted printing goes character by character; the few shapes
// every object is made of are written whole.
void write_number(fz_context* ctx, fz_output* out, int64_t value) {
    char text[24];
    char* end = text + sizeof text;
    char* at = end;
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--at = '-';
    fz_write_data(ctx, out, at, static_cast<size_t>(end - at));
}

void write_reference(fz_context* ctx, fz_output* out, int num) {
    write_number(ctx, out, num);
    fz_write_data(ctx, out, " 0 R", 4);
}

// A name or number as PDF syntax; anything else as MuPDF prints it.
void write_leaf(fz_context* ctx, fz_output* out, pdf_obj* obj) {
    if (pdf_is_int(ctx, obj)) {
        write_number(ctx, out, pdf_to_int64(ctx, obj));
        return;
    }
    if (pdf_is_name(ctx, obj)) {
        const char* name = pdf_to_name(ctx, obj);
        size_t n = 0;
        for (; name[n]; ++n) {
            unsigned char c = static_cast<unsigned char>(name[n]);
            // Only letters, digits and a few marks are written as they are.
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == '+' || c == ','))
                break;
        }
        if (name[n] == 0) {
            fz_write_byte(ctx, out, '/');
            fz_write_data(ctx, out, name, n);
            return;
        }
    }
    if (pdf_is_real(ctx, obj)) {
        // The shortest digits that read back as the same value, never with
        // an exponent, which PDF has not.
        float value = pdf_to_real(ctx, obj);
        char text[64];
        if (std::isfinite(value) && std::fabs(value) < 1e9f) {
            auto [end, error] =
                std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
            if (error == std::errc()) {
                fz_write_data(ctx, out, text, static_cast<size_t>(end - text));
                return;
            }
        }
    }
    pdf_print_obj(ctx, out, obj, 1, 0);
}

// The output file, which counts what it has written: MuPDF's own file output
// asks the system for its position at every offset the cross-reference
// table needs, one system call per object.
struct CountingFile {
    std::FILE* file;
    int64_t written;
};

void write_counted(fz_context* ctx, void* state, const void* data, size_t n) {
    auto* f = static_cast<CountingFile*>(state);
    if (std::fwrite(data, 1, n, f->file) != n) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write");
    f->written += static_cast<int64_t>(n);
}

int64_t tell_counted(fz_context*, void* state) {
    return static_cast<CountingFile*>(state)->written;
}

void close_counted(fz_context* ctx, void* state) {
    auto* f = static_cast<CountingFile*>(state);
    std::FILE* file = std::exchange(f->file, nullptr);
    if (!platform::flush_and_close(file)) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write");
}

void drop_counted(fz_context*, void* state) {
    auto* f = static_cast<CountingFile*>(state);
    if (f->file) std::fclose(f->file);
    std::free(f);
}

// Runs inside fz_try: MuPDF errors only, no C++ objects.
int reserve(fz_context* ctx, PdfOutput::State* st) {
    if (st->count >= st->capacity) {
        int grown = st->capacity < 1024 ? 1024 : st->capacity * 2;
        st->entries = fz_realloc_array(ctx, st->entries, grown, XrefEntry);
        st->capacity = grown;
    }
    st->entries[st->count] = XrefEntry{};
    return st->count++;
}

// An object that is not a stream is printed into the object stream being
// filled (ISO 32000-1, 7.5.7), which is compressed into the file once full:
// pdfTeX's and most writers' sources keep theirs so, and written one by one
// as text they would make the output a quarter larger than its sources.
void begin_object(fz_context* ctx, PdfOutput::State* st, int num) {
    ObjectStream* os = &st->pack;
    if (os->number == 0) os->number = reserve(ctx, st);
    os->members[os->count] = num;
    os->starts[os->count] = static_cast<size_t>(fz_tell_output(ctx, os->out));
    st->entries[num] = XrefEntry{os->number, os->count, XrefEntry::packed};
    st->out = os->out;
}

// A stream is an object of the file itself.
void begin_stream_object(fz_context* ctx, PdfOutput::State* st, int num) {
    st->entries[num] = XrefEntry{fz_tell_output(ctx, st->file), 0, XrefEntry::top_level};
    write_number(ctx, st->file, num);
    fz_write_data(ctx, st->file, " 0 obj\n", 7);
}

void end_object(fz_context* ctx, PdfOutput::State* st) {
    if (st->out != st->pack.out) {
        fz_write_string(ctx, st->out, "\nendobj\n");
        return;
    }
    fz_write_byte(ctx, st->out, '\n');
    st->out = st->file;
    ++st->pack.count;
    if (object_stream_full(ctx, &st->pack))
        send_object_stream(ctx, &st->pack, st->file, st->entries);
}

void grow_numbers(fz_context* ctx, Renumbering* r, int at_least) {
    if (at_least <= r->length) return;
    int grown = at_least + at_least / 2 + 16;
    r->number = fz_realloc_array(ctx, r->number, grown, int);
    for (int i = r->length; i < grown; ++i) r->number[i] = 0;
    r->length = grown;
}

// The output's number for a source object, numbered (and queued to be
// written) on first sight; 0 (written as null) for a reference to object 0
// or beyond the source's cross-reference table, which the PDF format reads
// as null (ISO 32000-1, 7.3.10). A page that loses its own contents or
// resources so is refused before it is written (refuse_lost_page).
int output_number(fz_context* ctx, PdfOutput::State* st, Renumbering* r, int num) {
    if (num <= 0 || num >= pdf_xref_len(ctx, r->src)) return 0;
    grow_numbers(ctx, r, num + 1);
    if (r->number[num] == 0) {
        r->number[num] = reserve(ctx, st);
        if (r->queued >= r->capacity) {
            int grown = r->capacity < 1024 ? 1024 : r->capacity * 2;
            r->queue = fz_realloc_array(ctx, r->queue, grown, int);
            r->capacity = grown;
        }
        r->queue[r->queued++] = num;
    }
    return r->number[num];
}

void print_value(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* obj);

// Whether a reference names an object the file no longer holds: beyond its
// cross-reference table, free, or not to be read.
bool is_lost(fz_context* ctx, pdf_obj* value) {
    if (!pdf_is_indirect(ctx, value)) return false;
    pdf_obj* resolved = pdf_resolve_indirect(ctx, value);
    return !resolved || pdf_is_null(ctx, resolved);
}

// A page whose own contents or resources are lost (a file cut short) would
// be drawn empty or without its fonts: the file is damaged, and copying it
// must not pass for success.
void refuse_lost_page(fz_context* ctx, pdf_obj* contents, pdf_obj* resources) {
    bool lost = is_lost(ctx, contents) || is_lost(ctx, resources);
    pdf_obj* parts = pdf_resolve_indirect(ctx, contents);
    if (pdf_is_array(ctx, parts))
        for (int i = 0, n = pdf_array_len(ctx, parts); i < n && !lost; ++i)
            lost = is_lost(ctx, pdf_array_get(ctx, parts, i));
    if (lost) fz_throw(ctx, FZ_ERROR_GENERIC, "a page has lost its contents or resources");
}

// Whether a reference names what the copy must not follow.
bool out_of_bounds(fz_context* ctx, const Renumbering* r, pdf_obj* obj) {
    if (!r->bound || !pdf_is_indirect(ctx, obj)) return false;
    int num = pdf_to_num(ctx, obj);
    if (num <= 0 || num >= r->bounds) return false;
    switch (r->bound[num]) {
        case Bound::unbound:
            return false;
        case Bound::page:
            return num >= r->length || r->number[num] == 0;
        default:
            return !r->kept[num];
    }
}

// A bead that is not followed leaves its thread's list: the next (or, for
// /V, previous) bead along the chain that is, or nullptr when none is.
pdf_obj* next_kept_bead(fz_context* ctx, const Renumbering* r, pdf_obj* bead, pdf_obj* key) {
    for (int steps = 0; steps < r->bounds && pdf_is_indirect(ctx, bead); ++steps) {
        int num = pdf_to_num(ctx, bead);
        if (num <= 0 || num >= r->bounds || r->bound[num] != Bound::bead) return nullptr;
        if (r->kept[num]) return bead;
        bead = pdf_dict_get(ctx, bead, key);
    }
    return nullptr;
}

// One entry's value where the copy's bounds change it: a destination to a
// page not copied goes (as a link's does), a list leaves out what is not
// followed, a thread's chain of beads closes over the beads left out.
// Returns false when the entry is not written at all.
bool print_bounded_entry(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* key,
                         pdf_obj* value) {
    // A go-to action without its destination is no action (ISO 32000-1,
    // 12.6.4.2): the entry holding it goes (a widget's /AA entry, an
    // action's /Next).
    pdf_obj* action = pdf_resolve_indirect(ctx, value);
    if (pdf_is_dict(ctx, action) &&
        pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) {
        pdf_obj* dest = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, action, PDF_NAME(D)));
        if (pdf_is_array(ctx, dest) && out_of_bounds(ctx, r, pdf_array_get(ctx, dest, 0)))
            return false;
    }
    if (pdf_name_eq(ctx, key, PDF_NAME(D)) || pdf_name_eq(ctx, key, PDF_NAME(Dest))) {
        pdf_obj* dest = pdf_resolve_indirect(ctx, value);
        if (pdf_is_array(ctx, dest) && out_of_bounds(ctx, r, pdf_array_get(ctx, dest, 0)))
            return false;
    } else if (pdf_name_eq(ctx, key, PDF_NAME(Kids)) && pdf_is_array(ctx, value)) {
        // Written here even when it is an object of its own, which would
        // otherwise hold null for each kid left out.
        pdf_obj* kids = pdf_resolve_indirect(ctx, value);
        fz_write_string(ctx, st->out, "/Kids [");
        int n = pdf_array_len(ctx, kids);
        bool first = true;
        for (int i = 0; i < n; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (out_of_bounds(ctx, r, kid)) continue;
            if (!first) fz_write_byte(ctx, st->out, ' ');
            first = false;
            print_value(ctx, st, r, kid);
        }
        fz_write_byte(ctx, st->out, ']');
        return false;
    } else if ((pdf_name_eq(ctx, key, PDF_NAME(N)) || pdf_name_eq(ctx, key, PDF_NAME(V)) ||
                pdf_name_eq(ctx, key, PDF_NAME(F))) &&
               out_of_bounds(ctx, r, value)) {
        int num = pdf_to_num(ctx, value);
        if (r->bound[num] == Bound::bead) {
            pdf_obj* along = pdf_name_eq(ctx, key, PDF_NAME(V)) ? PDF_NAME(V) : PDF_NAME(N);
            pdf_obj* bead = next_kept_bead(ctx, r, value, along);
            write_leaf(ctx, st->out, key);
            fz_write_byte(ctx, st->out, ' ');
            print_value(ctx, st, r, bead);
            return false;
        }
    }
    return true;
}

void write_hex(fz_context* ctx, fz_output* out, const char* data, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        fz_write_byte(ctx, out, digits[c >> 4]);
        fz_write_byte(ctx, out, digits[c & 15]);
    }
}

// A default appearance naming the fonts this output knows by other names.
void print_da(fz_context* ctx, fz_output* out, pdf_obj* da,
              const std::vector<std::pair<std::string, std::string>>& font_names) {
    fz_write_string(ctx, out, "/DA <");
    rewrite_da(pdf_to_str_buf(ctx, da), pdf_to_str_len(ctx, da), font_names,
               [&](const char* p, size_t n) { write_hex(ctx, out, p, n); });
    fz_write_byte(ctx, out, '>');
}

// A dictionary's entries, less the keys in `skip` (up to three).
void print_entries(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* dict,
                   pdf_obj* skip0 = nullptr, pdf_obj* skip1 = nullptr, pdf_obj* skip2 = nullptr) {
    int n = pdf_dict_len(ctx, dict);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, dict, i);
        if ((skip0 && pdf_name_eq(ctx, key, skip0)) || (skip1 && pdf_name_eq(ctx, key, skip1)) ||
            (skip2 && pdf_name_eq(ctx, key, skip2)))
            continue;
        pdf_obj* value = pdf_dict_get_val(ctx, dict, i);
        if (r->bound && !print_bounded_entry(ctx, st, r, key, value)) continue;
        if (r->font_names && pdf_name_eq(ctx, key, PDF_NAME(DA)) &&
            pdf_is_string(ctx, pdf_resolve_indirect(ctx, value))) {
            print_da(ctx, st->out, pdf_resolve_indirect(ctx, value), *r->font_names);
            continue;
        }
        write_leaf(ctx, st->out, key);
        fz_write_byte(ctx, st->out, ' ');
        print_value(ctx, st, r, value);
    }
}

// The link among `ids` that gives the annotation or action its target here:
// the last one with a target, or -1.
long giving_link(const LinkTable* table, const std::vector<size_t>& ids) {
    for (size_t k = ids.size(); k-- > 0;)
        if (table->target_copy[ids[k]] != 0) return static_cast<long>(ids[k]);
    return -1;
}

// "/key [copy view...]": the copy of the link's target page with the view
// the source gave; the view is numbers and names, anything else would drag
// objects of the source along.
void print_destination(fz_context* ctx, PdfOutput::State* st, const LinkTable* table, pdf_obj* key,
                       long id) {
    const Link& link = table->links[static_cast<size_t>(id)];
    write_leaf(ctx, st->out, key);
    fz_write_data(ctx, st->out, " [", 2);
    write_reference(ctx, st->out, table->target_copy[static_cast<size_t>(id)]);
    int n = pdf_array_len(ctx, link.dest);
    for (int i = 1; i < n; ++i) {
        pdf_obj* e = pdf_resolve_indirect(ctx, pdf_array_get(ctx, link.dest, i));
        fz_write_byte(ctx, st->out, ' ');
        if (pdf_is_number(ctx, e) || pdf_is_name(ctx, e) || pdf_is_bool(ctx, e))
            write_leaf(ctx, st->out, e);
        else
            fz_write_string(ctx, st->out, "null");
    }
    fz_write_byte(ctx, st->out, ']');
}

// A link annotation: a link whose target has no copy here keeps no
// destination (an action going to it is left out).
void print_link(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* annot,
                const std::vector<size_t>& ids, const FormPlan::RootEntries* root = nullptr) {
    const LinkTable* table = r->links;
    long id = giving_link(table, ids);
    fz_write_string(ctx, st->out, "<<");
    pdf_obj* title = root && root->retitled ? PDF_NAME(T) : nullptr;
    if (root) fz_write_string(ctx, st->out, root->text.c_str());
    if (table->links[ids[0]].form == LinkForm::dest) {
        print_entries(ctx, st, r, annot, PDF_NAME(Dest), title);
        if (id >= 0) print_destination(ctx, st, table, PDF_NAME(Dest), id);
    } else {
        pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
        if (id >= 0 && pdf_is_indirect(ctx, action)) {
            print_entries(ctx, st, r, annot, title);
        } else {
            print_entries(ctx, st, r, annot, PDF_NAME(A), title);
            if (id >= 0) {
                fz_write_string(ctx, st->out, "/A <<");
                print_entries(ctx, st, r, action, PDF_NAME(D));
                print_destination(ctx, st, table, PDF_NAME(D), id);
                fz_write_string(ctx, st->out, ">>");
            }
        }
    }
    fz_write_string(ctx, st->out, ">>");
}

// A GoTo action of its own: its destination as the link that uses it gives
// it.
void print_action(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* action,
                  const std::vector<size_t>& ids) {
    long id = giving_link(r->links, ids);
    fz_write_string(ctx, st->out, "<<");
    print_entries(ctx, st, r, action, PDF_NAME(D));
    if (id >= 0) print_destination(ctx, st, r->links, PDF_NAME(D), id);
    fz_write_string(ctx, st->out, ">>");
}

void print_value(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* obj) {
    if (pdf_is_indirect(ctx, obj)) {
        int num = out_of_bounds(ctx, r, obj) ? 0 : output_number(ctx, st, r, pdf_to_num(ctx, obj));
        if (num)
            write_reference(ctx, st->out, num);
        else
            fz_write_string(ctx, st->out, "null");
    } else if (pdf_is_array(ctx, obj)) {
        fz_write_byte(ctx, st->out, '[');
        int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            if (i) fz_write_byte(ctx, st->out, ' ');
            print_value(ctx, st, r, pdf_array_get(ctx, obj, i));
        }
        fz_write_byte(ctx, st->out, ']');
    } else if (pdf_is_dict(ctx, obj)) {
        if (r->links && !r->links->annot_by_dict.empty()) {
            auto it = r->links->annot_by_dict.find(obj);
            if (it != r->links->annot_by_dict.end()) {
                print_link(ctx, st, r, obj, it->second);
                return;
            }
        }
        fz_write_string(ctx, st->out, "<<");
        print_entries(ctx, st, r, obj);
        fz_write_string(ctx, st->out, ">>");
    } else if (obj) {
        write_leaf(ctx, st->out, obj);
    } else {
        fz_write_string(ctx, st->out, "null");
    }
}

// A stream stored without any filter, compressed where that makes it
// smaller: *data and *size then give the compressed bytes (held until the
// next compression). Metadata stays readable as text, as ISO 32000-1 (14.3.2)
// advises; parameters without a filter would change the new filter's
// meaning, and an external file's data is not here.
bool deflate_plain_stream(fz_context* ctx, PdfOutput::State* st, pdf_obj* dict,
                          unsigned char** data, size_t* size) {
    if (*size < 64 || pdf_dict_get(ctx, dict, PDF_NAME(Filter)) ||
        pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms)) || pdf_dict_get(ctx, dict, PDF_NAME(F)) ||
        pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)), PDF_NAME(Metadata)))
        return false;
    deflate_into(ctx, *data, *size, st->pack.scratch);
    unsigned char* packed = nullptr;
    const size_t packed_len = fz_buffer_storage(ctx, st->pack.scratch, &packed);
    // "/Filter /FlateDecode " costs 21 bytes.
    if (packed_len + 21 >= *size) return false;
    *data = packed;
    *size = packed_len;
    return true;
}

// Writes every queued source object, and what they reach in turn. A stream
// keeps its data as stored (still filtered, no longer encrypted); one stored
// without a filter may be compressed.
void drain(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj** held,
           fz_buffer** held_data) {
    while (r->done < r->queued) {
        int num = r->queue[r->done++];
        *held = pdf_new_indirect(ctx, r->src, num, 0);
        pdf_obj* obj = pdf_resolve_indirect(ctx, *held);
        const std::vector<size_t>* link = nullptr;
        const std::vector<size_t>* action = nullptr;
        const FormPlan::RootEntries* root = nullptr;
        if (r->links && pdf_is_dict(ctx, obj)) {
            auto it = r->links->annot_by_number.find(num);
            if (it != r->links->annot_by_number.end()) link = &it->second;
            auto at = r->links->action_by_number.find(num);
            if (at != r->links->action_by_number.end()) action = &at->second;
        }
        if (r->roots && pdf_is_dict(ctx, obj)) {
            auto it = r->roots->find(num);
            if (it != r->roots->end()) root = &it->second;
        }
        const bool stream = !link && !action && !root && pdf_is_dict(ctx, obj) &&
                            pdf_obj_num_is_stream(ctx, r->src, num);
        if (stream)
            begin_stream_object(ctx, st, r->number[num]);
        else
            begin_object(ctx, st, r->number[num]);
        if (link) {
            print_link(ctx, st, r, obj, *link, root);
        } else if (root) {
            fz_write_string(ctx, st->out, "<<");
            fz_write_string(ctx, st->out, root->text.c_str());
            print_entries(ctx, st, r, obj, root->retitled ? PDF_NAME(T) : nullptr);
            fz_write_string(ctx, st->out, ">>");
        } else if (r->group_copy > 1 && pdf_is_dict(ctx, obj) &&
                   std::binary_search(r->groups, r->groups + r->group_count, num)) {
            // Readers may take two groups whose dictionaries read alike for
            // one (MuPDF sets the state of the first only): each copy after
            // the first is told apart by an entry no reader heeds.
            fz_write_string(ctx, st->out, "<<");
            print_entries(ctx, st, r, obj);
            fz_write_string(ctx, st->out, "/QuirewellCopy ");
            write_number(ctx, st->out, r->group_copy);
            fz_write_string(ctx, st->out, ">>");
        } else if (action) {
            print_action(ctx, st, r, obj, *action);
        } else if (stream) {
            *held_data = pdf_load_raw_stream_number(ctx, r->src, num);
            unsigned char* data = nullptr;
            size_t size = fz_buffer_storage(ctx, *held_data, &data);
            const bool deflated = deflate_plain_stream(ctx, st, obj, &data, &size);
            fz_write_string(ctx, st->out, "<<");
            print_entries(ctx, st, r, obj, PDF_NAME(Length), deflated ? PDF_NAME(Filter) : nullptr);
            if (deflated) fz_write_string(ctx, st->out, "/Filter /FlateDecode ");
            fz_write_printf(ctx, st->out, "/Length %zu>>\nstream\n", size);
            fz_write_data(ctx, st->out, data, size);
            fz_write_string(ctx, st->out, "\nendstream");
            fz_drop_buffer(ctx, *held_data);
            *held_data = nullptr;
        } else {
            print_value(ctx, st, r, obj);
        }
        end_object(ctx, st);
        pdf_drop_obj(ctx, *held);
        *held = nullptr;
    }
}

// The catalog's entries gathered from the pages' sources (`texts`, by
// `keys`; empty: none): each is an object of its own, which the output
// document's catalog names through a stand-in, as it names its pages.
void write_catalog_parts(fz_context* ctx, PdfOutput::State* st, Renumbering* r, pdf_obj* catalog,
                         const char* const* keys, const char* const* texts, int n) {
    for (int i = 0; i < n; ++i) {
        if (!*texts[i]) continue;
        pdf_obj* stand_in = pdf_add_new_dict(ctx, r->src, 1);
        int at = pdf_to_num(ctx, stand_in);
        pdf_dict_puts_drop(ctx, catalog, keys[i], stand_in);
        grow_numbers(ctx, r, at + 1);
        r->number[at] = reserve(ctx, st);
        begin_object(ctx, st, r->number[at]);
        fz_write_string(ctx, st->out, texts[i]);
        end_object(ctx, st);
    }
}

void free_renumbering(fz_context* ctx, Renumbering* r) {
    fz_free(ctx, r->number);
    fz_free(ctx, r->queue);
    r->number = r->queue = nullptr;
}

}  // namespace

PdfOutput::PdfOutput(const std::string& path) : state_(std::make_unique<State>()) {
    State* st = state_.get();
    // Not truncated: ext4 takes the truncation of a file to the start of its
    // replacement and writes the file out when it is closed, which made a
    // split of a thousand pages wait for the disk a thousand times.
    std::FILE* file = platform::open_file(path, "r+b");
    if (!file) throw PdfError("cannot write PDF: cannot open " + path);
    mupdf_call("cannot write PDF", [&](fz_context* ctx) {
        auto* counted = static_cast<CountingFile*>(std::malloc(sizeof(CountingFile)));
        if (!counted) {
            std::fclose(file);
            fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
        }
        *counted = CountingFile{file, 0};
        st->file = fz_new_output(ctx, 1 << 16, counted, write_counted, close_counted, drop_counted);
        st->file->tell = tell_counted;
        st->out = st->file;
        new_object_stream(ctx, &st->pack);
        fz_write_string(ctx, st->out, "%PDF-1.7\n%\xC2\xB5\xC2\xB6\n\n");
        st->pages_root = reserve(ctx, st);
    });
}

PdfOutput::~PdfOutput() = default;

int PdfOutput::page_count() const { return static_cast<int>(state_->pages.size()); }

PdfDocument& PdfOutput::outline_document() { return state_->outline; }

void PdfOutput::finish() {
    State* st = state_.get();
    std::vector<int> placeholders = page_object_numbers(st->outline);
    if (placeholders.size() != st->pages.size())
        throw PdfError("cannot write PDF: the page tree changed");
    const int* stand_in = placeholders.data();
    const int* pages = st->pages.data();
    const int n = static_cast<int>(st->pages.size());
    pdf_document* doc = st->outline.raw();
    const std::string acroform = st->parts.acroform(), layers = st->parts.oc_properties();
    const char* const part_keys[] = {"AcroForm", "OCProperties"};
    const char* const part_texts[] = {acroform.c_str(), layers.c_str()};
    mupdf_call("cannot write PDF", [&](fz_context* ctx) {
        Renumbering r;
        r.src = doc;
        pdf_obj* held = nullptr;
        fz_buffer* held_data = nullptr;
        fz_var(held);
        fz_var(held_data);
        fz_try(ctx) {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
            grow_numbers(ctx, &r, pdf_xref_len(ctx, doc));
            // The stand-ins and the tree are written already, or below.
            for (int i = 0; i < n; ++i) r.number[stand_in[i]] = pages[i];
            r.number[pdf_to_num(ctx, tree)] = st->pages_root;
            write_catalog_parts(ctx, st, &r, root, part_keys, part_texts, 2);
            int catalog = output_number(ctx, st, &r, pdf_to_num(ctx, root));
            drain(ctx, st, &r, &held, &held_data);

            begin_object(ctx, st, st->pages_root);
            fz_write_printf(ctx, st->out, "<</Type /Pages /Count %d /Kids [", n);
            for (int i = 0; i < n; ++i) {
                if (i) fz_write_byte(ctx, st->out, ' ');
                write_reference(ctx, st->out, pages[i]);
            }
            fz_write_string(ctx, st->out, "]>>");
            end_object(ctx, st);

            // The cross-reference table as a stream (ISO 32000-1, 7.5.8),
            // which object streams need, and its own entry last.
            flush_object_streams(ctx, &st->pack, st->file, st->entries);
            const int xref = reserve(ctx, st);
            write_xref_stream(ctx, st->file, st->entries, st->count, xref, catalog,
                              st->pack.scratch);
            fz_close_output(ctx, st->file);
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, held);
            fz_drop_buffer(ctx, held_data);
            free_renumbering(ctx, &r);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

void write_pdf(const std::string& path, const std::function<void(PdfOutput&)>& fill) {
    platform::replace_file(path, [&](const std::string& temp) {
        PdfOutput output(temp);
        fill(output);
        output.finish();
    });
}

struct PageCopier::State {
    explicit State(PdfDocument& doc) : source(doc), resolver(doc) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        for (Link& link : table.links) {
            drop_obj(link.dest);
            drop_obj(link.action);
        }
    }

    int page_object(int index);
    void collect_links_on(int index);
    void read_bounds();
    void keep_within(const std::vector<int>& copied_pages, const int* number);
    std::vector<SourceRoot> form_roots(const std::vector<int>& copied_pages);

    PdfDocument& source;
    DestinationResolver resolver;
    // Since the copier was made: what it or its resolver read, the source's
    // outline included.
    unsigned long long overflows = pdf_stack_overflows();
    int count = 0;
    std::vector<int> objects;  // by page index: the page's object, 0 for none, -1 not yet read
    LinkTable table;
    // Links are read page by page as pages are copied, so a split of a few
    // pages reads no more than those.
    std::vector<char> collected;
    std::vector<std::vector<size_t>> links_on_page;  // by page index, into the table
    // What each source object is to a copy (Bound), read once on the first
    // copy; what one copy follows of them, cleared after it.
    bool bounds_read = false;
    std::vector<char> bound;
    std::vector<char> kept;
    std::unordered_map<int, std::vector<int>> annots_of_page;  // by page object
    std::vector<std::pair<int, int>> beads;                    // bead, its page object
    bool form_read = false;
    SourceForm form;
    bool layers_read = false;
    SourceLayers layers;
    std::vector<int> sorted_groups;
};

namespace {

// Marks the page-tree nodes below `node` (the pages themselves are marked
// already); what is no page of the walk's list is a node, never a page.
void mark_tree(fz_context* ctx, pdf_obj* node, char* bound, int length, int depth) {
    if (depth > 1000 || !pdf_is_indirect(ctx, node)) return;
    int num = pdf_to_num(ctx, node);
    if (num <= 0 || num >= length || bound[num] != Bound::unbound) return;
    bound[num] = Bound::never;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i)
        mark_tree(ctx, pdf_array_get(ctx, kids, i), bound, length, depth + 1);
}

// Marks the form's fields below `node`; a widget listed on no page's
// /Annots belongs to no copied page and is never followed.
void mark_fields(fz_context* ctx, pdf_obj* node, char* bound, int length, int depth) {
    if (depth > 1000 || !pdf_is_indirect(ctx, node)) return;
    int num = pdf_to_num(ctx, node);
    if (num <= 0 || num >= length || bound[num] != Bound::unbound) return;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids) &&
        pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Subtype)), PDF_NAME(Widget))) {
        bound[num] = Bound::owned;
        return;
    }
    bound[num] = Bound::field;
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i)
        mark_fields(ctx, pdf_array_get(ctx, kids, i), bound, length, depth + 1);
}

// Keeps the fields a copied widget descends from.
void keep_ancestors(fz_context* ctx, pdf_obj* widget, const char* bound, char* kept, int length) {
    pdf_obj* node = pdf_dict_get(ctx, widget, PDF_NAME(Parent));
    for (int depth = 0; depth < 1000 && pdf_is_indirect(ctx, node); ++depth) {
        int num = pdf_to_num(ctx, node);
        if (num <= 0 || num >= length || bound[num] != Bound::field || kept[num]) return;
        kept[num] = 1;
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
}

}  // namespace

void PageCopier::State::read_bounds() {
    if (bounds_read) return;
    bounds_read = true;
    pdf_document* src = source.raw();
    int length = 0;
    mupdf_call(copying, [&](fz_context* ctx) { length = pdf_xref_len(ctx, src); });
    bound.assign(static_cast<size_t>(length), Bound::unbound);
    kept.assign(static_cast<size_t>(length), 0);
    char* marks = bound.data();
    const std::vector<int>& pages = resolver.page_objects();
    for (int p : pages)
        if (p > 0 && p < length) marks[p] = Bound::page;
    // The nodes that the page-tree walk went through, which a tree recovered
    // in memory no longer lists below its root.
    for (int num = 1; num < length; ++num)
        if (source.is_tree_node(num) && marks[num] == Bound::unbound) marks[num] = Bound::never;
    mupdf_call(copying, [&](fz_context* ctx) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, src), PDF_NAME(Root));
        mark_tree(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)), marks, length, 0);
        if (pdf_is_indirect(ctx, root) && pdf_to_num(ctx, root) < length)
            marks[pdf_to_num(ctx, root)] = Bound::never;
        for (const char* key :
             {"AcroForm", "StructTreeRoot", "Outlines", "Names", "Dests", "OCProperties"}) {
            pdf_obj* part = pdf_dict_gets(ctx, root, key);
            int num = pdf_is_indirect(ctx, part) ? pdf_to_num(ctx, part) : 0;
            if (num > 0 && num < length && marks[num] == Bound::unbound) marks[num] = Bound::never;
        }
    });
    // A page's own parent chain, should it lead off the tree.
    for (int p : pages) {
        if (p <= 0 || p >= length) continue;
        mupdf_call(copying, [&](fz_context* ctx) {
            pdf_obj* page_obj = pdf_new_indirect(ctx, src, p, 0);
            fz_try(ctx) {
                pdf_obj* up = pdf_dict_get(ctx, page_obj, PDF_NAME(Parent));
                for (int depth = 0; depth < 1000 && pdf_is_indirect(ctx, up); ++depth) {
                    int num = pdf_to_num(ctx, up);
                    if (num <= 0 || num >= length || marks[num] != Bound::unbound) break;
                    marks[num] = Bound::never;
                    up = pdf_dict_get(ctx, up, PDF_NAME(Parent));
                }
            }
            fz_always(ctx) { pdf_drop_obj(ctx, page_obj); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
        pdf_obj* annots = annots_of(src, p);
        if (!annots) continue;
        int n = 0;
        mupdf_call(copying, [&](fz_context* ctx) { n = pdf_array_len(ctx, annots); });
        std::vector<int>& listed = annots_of_page[p];
        for (int k = 0; k < n; ++k) {
            int num = 0;
            mupdf_call(copying, [&](fz_context* ctx) {
                pdf_obj* a = pdf_array_get(ctx, annots, k);
                if (pdf_is_indirect(ctx, a)) num = pdf_to_num(ctx, a);
            });
            if (num <= 0 || num >= length) continue;
            if (marks[num] == Bound::unbound) marks[num] = Bound::owned;
            if (marks[num] == Bound::owned) listed.push_back(num);
        }
    }
    mupdf_call(copying, [&](fz_context* ctx) {
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/AcroForm/Fields");
        int n = pdf_array_len(ctx, fields);
        for (int i = 0; i < n; ++i)
            mark_fields(ctx, pdf_array_get(ctx, fields, i), marks, length, 0);
    });
    // Article threads: each bead of each, with its page.
    int threads = 0;
    mupdf_call(copying, [&](fz_context* ctx) {
        threads = pdf_array_len(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/Threads"));
    });
    for (int t = 0; t < threads; ++t) {
        pdf_obj* bead_obj = nullptr;
        mupdf_call(copying, [&](fz_context* ctx) {
            pdf_obj* list = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/Threads");
            bead_obj = pdf_dict_get(ctx, pdf_array_get(ctx, list, t), PDF_NAME(F));
        });
        for (int steps = 0; steps < length; ++steps) {
            int num = 0, on = 0;
            pdf_obj* next = nullptr;
            mupdf_call(copying, [&](fz_context* ctx) {
                if (!pdf_is_indirect(ctx, bead_obj)) return;
                num = pdf_to_num(ctx, bead_obj);
                pdf_obj* p = pdf_dict_get(ctx, bead_obj, PDF_NAME(P));
                if (pdf_is_indirect(ctx, p)) on = pdf_to_num(ctx, p);
                next = pdf_dict_get(ctx, bead_obj, PDF_NAME(N));
            });
            if (num <= 0 || num >= length || marks[num] != Bound::unbound) break;
            marks[num] = Bound::bead;
            beads.emplace_back(num, on);
            bead_obj = next;
        }
    }
}

// The top-level fields that the widgets on the copied pages descend from, in
// the order the pages list them, each once.
std::vector<SourceRoot> PageCopier::State::form_roots(const std::vector<int>& copied_pages) {
    std::vector<SourceRoot> roots;
    std::unordered_set<int> seen;
    pdf_document* src = source.raw();
    for (int p : copied_pages) {
        auto it = annots_of_page.find(p);
        if (it == annots_of_page.end()) continue;
        for (int num : it->second) {
            int top = 0;
            mupdf_call(copying, [&](fz_context* ctx) {
                pdf_obj* widget = pdf_new_indirect(ctx, src, num, 0);
                fz_try(ctx) {
                    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, widget, PDF_NAME(Subtype)),
                                     PDF_NAME(Widget)))
                        break;
                    top = num;
                    pdf_obj* up = pdf_dict_get(ctx, widget, PDF_NAME(Parent));
                    for (int depth = 0;
                         depth < 1000 && pdf_is_indirect(ctx, up) && pdf_is_dict(ctx, up);
                         ++depth) {
                        top = pdf_to_num(ctx, up);
                        up = pdf_dict_get(ctx, up, PDF_NAME(Parent));
                    }
                }
                fz_always(ctx) { pdf_drop_obj(ctx, widget); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            });
            if (top <= 0 || !seen.insert(top).second) continue;
            SourceRoot root;
            root.object = top;
            const char* name = nullptr;
            mupdf_call(copying, [&](fz_context* ctx) {
                pdf_obj* field = pdf_new_indirect(ctx, src, top, 0);
                fz_try(ctx) {
                    pdf_obj* t = pdf_dict_get(ctx, field, PDF_NAME(T));
                    if (pdf_is_string(ctx, t)) name = pdf_to_text_string(ctx, t);
                    root.has_da = pdf_dict_get(ctx, field, PDF_NAME(DA)) != nullptr;
                    root.has_quadding = pdf_dict_get(ctx, field, PDF_NAME(Q)) != nullptr;
                }
                fz_always(ctx) { pdf_drop_obj(ctx, field); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            });
            if (name) {
                root.named = true;
                root.name = name;
            }
            roots.push_back(std::move(root));
        }
    }
    return roots;
}

// Marks what one copy follows: the annotations its pages list, the fields
// their widgets descend from, the beads on its pages. `number` holds the
// copies of the pages copied.
void PageCopier::State::keep_within(const std::vector<int>& copied_pages, const int* number) {
    pdf_document* src = source.raw();
    const char* marks = bound.data();
    char* keep = kept.data();
    const int length = static_cast<int>(bound.size());
    for (int p : copied_pages) {
        auto it = annots_of_page.find(p);
        if (it == annots_of_page.end()) continue;
        for (int num : it->second) {
            keep[num] = 1;
            mupdf_call(copying, [&](fz_context* ctx) {
                pdf_obj* annot = pdf_new_indirect(ctx, src, num, 0);
                fz_try(ctx) { keep_ancestors(ctx, annot, marks, keep, length); }
                fz_always(ctx) { pdf_drop_obj(ctx, annot); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            });
        }
    }
    for (const auto& [num, on] : beads)
        if (on > 0 && on < length && number[on] != 0) keep[num] = 1;
}

// A page's object number; 0 for a page written inside its parent's /Kids.
int PageCopier::State::page_object(int index) {
    int& known = objects[static_cast<size_t>(index)];
    // As the walk that opened the source found it: a table MuPDF rebuilt
    // since (reading a damaged object while copying) reads the tree afresh
    // from the file, without what opening recovered of it.
    const std::vector<int>& walked = source.page_objects();
    if (known < 0 && walked.size() == objects.size() && walked[static_cast<size_t>(index)] > 0)
        known = walked[static_cast<size_t>(index)];
    if (known < 0) {
        pdf_document* src = source.raw();
        mupdf_call(copying, [&](fz_context* ctx) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, src, index);
            known = pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
        });
    }
    return known;
}

void PageCopier::State::collect_links_on(int index) {
    if (collected[static_cast<size_t>(index)]) return;
    collected[static_cast<size_t>(index)] = 1;
    const int object = page_object(index);
    if (object <= 0) return;
    pdf_obj* annots = annots_of(source.raw(), object);
    if (!annots) return;
    std::vector<Link>& links = table.links;
    int length = 0;
    mupdf_call(copying, [&](fz_context* ctx) { length = pdf_array_len(ctx, annots); });
    for (int k = 0; k < length; ++k) {
        pdf_obj* annot = nullptr;
        mupdf_call(copying, [&](fz_context* ctx) { annot = pdf_array_get(ctx, annots, k); });
        LinkForm form = link_form(annot);
        if (form == LinkForm::other) continue;
        const size_t id = links.size();
        links_on_page[static_cast<size_t>(index)].push_back(id);
        table.target_copy.push_back(0);
        Link& link = links.emplace_back(Link{form, 0, -1, annot, nullptr, nullptr});
        pdf_obj* dest = resolver.explicit_destination(annot);
        DestinationPage value = resolver.page_value(dest);
        if (value.kind == DestinationPage::Kind::reference && value.value > 0)
            link.target_object = static_cast<int>(value.value);
        else if (value.kind == DestinationPage::Kind::number && value.value >= 0 &&
                 value.value < count)
            link.target_index = static_cast<int>(value.value);
        int annot_number = 0;
        int action_number = 0;
        mupdf_call(copying, [&](fz_context* ctx) {
            if (link.target_object > 0 || link.target_index >= 0)
                link.dest = pdf_keep_obj(ctx, dest);
            if (pdf_is_indirect(ctx, annot)) annot_number = pdf_to_num(ctx, annot);
            if (form == LinkForm::action) {
                pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
                link.action = pdf_keep_obj(ctx, action);
                if (pdf_is_indirect(ctx, action)) action_number = pdf_to_num(ctx, action);
            }
        });
        if (annot_number > 0)
            table.annot_by_number[annot_number].push_back(id);
        else
            table.annot_by_dict[annot].push_back(id);
        if (action_number > 0) table.action_by_number[action_number].push_back(id);
    }
}

PageCopier::PageCopier(PdfDocument& source) : state_(std::make_unique<State>(source)) {
    take_pdf_messages();
    State& self = *state_;
    self.count = source.page_count();
    self.objects.assign(static_cast<size_t>(self.count), -1);
    self.collected.assign(static_cast<size_t>(self.count), 0);
    self.links_on_page.assign(static_cast<size_t>(self.count), {});
}

PageCopier::~PageCopier() = default;

int PageCopier::page_count() const { return state_->count; }

DestinationResolver& PageCopier::destinations() { return state_->resolver; }

void PageCopier::append_to(PdfOutput& target, const std::vector<int>& indices) {
    for (int index : indices)
        if (index < 0 || index >= page_count()) throw PdfError("cannot copy page: no such page");
    PdfOutput::State* st = target.state_.get();
    State* self = state_.get();
    const int n = static_cast<int>(indices.size());
    std::vector<int> copies(indices.size());
    std::vector<int> objects(indices.size());
    for (int i = 0; i < n; ++i) {
        objects[static_cast<size_t>(i)] = self->page_object(indices[static_cast<size_t>(i)]);
        self->collect_links_on(indices[static_cast<size_t>(i)]);
    }
    self->read_bounds();
    if (!self->layers_read) {
        self->layers = read_source_layers(self->source.raw());
        self->layers_read = true;
        self->sorted_groups = self->layers.groups;
        std::sort(self->sorted_groups.begin(), self->sorted_groups.end());
    }
    const int* from = objects.data();
    const int* index = indices.data();
    int* out = copies.data();
    pdf_document* src = self->source.raw();
    const PdfDocument& source = self->source;

    Renumbering r;
    r.src = src;
    std::vector<SourceRoot> roots;
    FormPlan plan;
    std::vector<int> resource_objects;
    std::vector<int> root_objects;
    try {
        mupdf_call(copying, [&](fz_context* ctx) {
            // Every page is numbered first, so that whatever refers to one of
            // them (an annotation's /P, a popup's parent) refers to its copy;
            // a page object listed twice gets a copy of its own each time.
            // The walk read the pages before anything was copied; a table
            // MuPDF rebuilt since may be shorter than their numbers.
            int length = pdf_xref_len(ctx, src);
            for (int i = 0; i < n; ++i) length = std::max(length, from[i] + 1);
            grow_numbers(ctx, &r, length);
            for (int i = 0; i < n; ++i) {
                out[i] = reserve(ctx, st);
                if (from[i] > 0 && r.number[from[i]] == 0) r.number[from[i]] = out[i];
            }
        });
        // Each link on the copied pages points at the copy of its target
        // here, or nowhere.
        std::vector<int> copy_of_index(static_cast<size_t>(self->count), 0);
        std::unordered_map<int, int> copy_of_object;
        copy_of_object.reserve(indices.size());
        for (size_t i = indices.size(); i-- > 0;) {
            copy_of_index[static_cast<size_t>(indices[i])] = copies[i];
            if (objects[i] > 0) copy_of_object[objects[i]] = copies[i];
        }
        for (int page_index : indices)
            for (size_t id : self->links_on_page[static_cast<size_t>(page_index)]) {
                const Link& link = self->table.links[id];
                int copy = 0;
                if (link.target_object > 0) {
                    auto it = copy_of_object.find(link.target_object);
                    if (it != copy_of_object.end()) copy = it->second;
                } else if (link.target_index >= 0) {
                    copy = copy_of_index[static_cast<size_t>(link.target_index)];
                }
                self->table.target_copy[id] = copy;
            }
        r.links = &self->table;
        self->keep_within(objects, r.number);
        r.bound = self->bound.data();
        r.kept = self->kept.data();
        r.bounds = static_cast<int>(self->bound.size());
        r.groups = self->sorted_groups.data();
        r.group_count = static_cast<int>(self->sorted_groups.size());
        r.group_copy = st->parts.layer_copies + 1;
        // The form the copied widgets belong to joins the output's.
        roots = self->form_roots(objects);
        if (!roots.empty()) {
            if (!self->form_read) {
                self->form = read_source_form(src);
                self->form_read = true;
            }
            plan = plan_form(st->parts, self->form, roots);
            r.roots = &plan.roots;
            if (!plan.font_names.empty()) r.font_names = &plan.font_names;
            resource_objects.assign(self->form.resources.size(), 0);
        }
        int* resource_out = resource_objects.data();
        const int resources = static_cast<int>(resource_objects.size());
        const SourceForm::Resource* resource_in = self->form.resources.data();
        mupdf_call(copying, [&](fz_context* ctx) {
            pdf_obj* page = nullptr;
            pdf_obj* held = nullptr;
            fz_buffer* held_data = nullptr;
            fz_var(page);
            fz_var(held);
            fz_var(held_data);
            fz_try(ctx) {
                for (int i = 0; i < n; ++i) {
                    page = from[i] > 0 ? pdf_new_indirect(ctx, src, from[i], 0)
                                       : pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, src, index[i]));
                    begin_object(ctx, st, out[i]);
                    fz_write_string(ctx, st->out, "<<");
                    // Something that is no page dictionary among the kids
                    // gives an empty page, as MuPDF's own page copy makes of
                    // it; what the page tree holds as a page is a page.
                    // The page holds what it inherited itself, and leaves its
                    // source's page tree behind; article beads chain through
                    // every page of their thread, which belongs to the
                    // source's catalog.
                    // What it inherits comes from the tree's path down to
                    // it, as the walk that opened the source found it.
                    // A page the walk read that the table MuPDF rebuilt
                    // while copying no longer holds would come out empty.
                    if (from[i] > 0 && !pdf_is_dict(ctx, page))
                        fz_throw(ctx, FZ_ERROR_GENERIC, "a page of the file is lost");
                    if (pdf_is_dict(ctx, page)) {
                        pdf_obj* dict = pdf_resolve_indirect(ctx, page);
                        pdf_obj* resources = pdf_dict_get(ctx, dict, PDF_NAME(Resources));
                        if (!resources) resources = source.inherited(index[i], PDF_NAME(Resources));
                        refuse_lost_page(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Contents)),
                                         resources);
                        print_entries(ctx, st, &r, dict, PDF_NAME(Type), PDF_NAME(Parent),
                                      PDF_NAME(B));
                        for (pdf_obj* key : {PDF_NAME(Resources), PDF_NAME(MediaBox),
                                             PDF_NAME(CropBox), PDF_NAME(Rotate)}) {
                            if (pdf_dict_get(ctx, dict, key)) continue;
                            pdf_obj* inherited = source.inherited(index[i], key);
                            if (!inherited) continue;
                            write_leaf(ctx, st->out, key);
                            fz_write_byte(ctx, st->out, ' ');
                            print_value(ctx, st, &r, inherited);
                        }
                    }
                    fz_write_string(ctx, st->out, "/Type /Page /Parent ");
                    write_reference(ctx, st->out, st->pages_root);
                    fz_write_string(ctx, st->out, ">>");
                    end_object(ctx, st);
                    pdf_drop_obj(ctx, page);
                    page = nullptr;
                    drain(ctx, st, &r, &held, &held_data);
                }
                // The form's resources, shared with the pages where they
                // are the same objects.
                for (int k = 0; k < resources; ++k) {
                    pdf_obj* value = resource_in[k].value;
                    if (pdf_is_indirect(ctx, value)) {
                        if (!out_of_bounds(ctx, &r, value))
                            resource_out[k] = output_number(ctx, st, &r, pdf_to_num(ctx, value));
                    } else {
                        resource_out[k] = reserve(ctx, st);
                        begin_object(ctx, st, resource_out[k]);
                        print_value(ctx, st, &r, value);
                        end_object(ctx, st);
                    }
                }
                drain(ctx, st, &r, &held, &held_data);
            }
            fz_always(ctx) {
                pdf_drop_obj(ctx, page);
                pdf_drop_obj(ctx, held);
                fz_drop_buffer(ctx, held_data);
            }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
    } catch (...) {
        fz_context* ctx = pdf_context();
        free_renumbering(ctx, &r);
        std::fill(self->table.target_copy.begin(), self->table.target_copy.end(), 0);
        std::fill(self->kept.begin(), self->kept.end(), 0);
        throw;
    }
    for (const SourceRoot& root : roots)
        root_objects.push_back(root.object < r.length ? r.number[root.object] : 0);
    if (!self->layers.groups.empty()) add_layers(st->parts, self->layers, r.number, r.length);
    {
        fz_context* ctx = pdf_context();
        free_renumbering(ctx, &r);
    }
    std::fill(self->kept.begin(), self->kept.end(), 0);
    if (!roots.empty())
        add_form_objects(st->parts, plan, self->form, root_objects, resource_objects);
    for (int page_index : indices)
        for (size_t id : self->links_on_page[static_cast<size_t>(page_index)])
            self->table.target_copy[id] = 0;

    // The output's page tree: one stand-in page for each page written.
    pdf_document* doc = st->outline.raw();
    mupdf_call("cannot write PDF", [&](fz_context* ctx) {
        pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        pdf_obj* kids = pdf_dict_get(ctx, tree, PDF_NAME(Kids));
        for (int i = 0; i < n; ++i) {
            pdf_obj* stand_in = pdf_add_new_dict(ctx, doc, 2);
            pdf_dict_put(ctx, stand_in, PDF_NAME(Type), PDF_NAME(Page));
            pdf_dict_put(ctx, stand_in, PDF_NAME(Parent), tree);
            pdf_array_push_drop(ctx, kids, stand_in);
        }
        pdf_dict_put_int(ctx, tree, PDF_NAME(Count), pdf_array_len(ctx, kids));
    });
    st->pages.insert(st->pages.end(), copies.begin(), copies.end());
    refuse_truncated_copy(self->overflows);
}

void PageCopier::append_all_to(PdfOutput& target) {
    // Every page is needed: the page tree is read in one walk.
    const std::vector<int>& walked = state_->resolver.page_objects();
    if (walked.size() == state_->objects.size()) state_->objects = walked;
    std::vector<int> all(static_cast<size_t>(page_count()));
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    append_to(target, all);
}

}  // namespace qw::engine
