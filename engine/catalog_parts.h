// What a written file's catalog gathers from the sources of its pages: the
// form its copied widgets belong to (/AcroForm) and the optional content
// (layers) its copied pages use (/OCProperties). The page copier fills it
// source by source; the writer writes it with the catalog.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/pdf_document.h"

namespace qw::engine {

struct CatalogParts {
    // The form: its top-level fields (output objects), the full names they
    // take, and what the sources' forms give every field.
    std::vector<int> fields;
    std::vector<std::string> field_names;  // UTF-8
    bool has_da = false;
    std::string da;  // the first source's default appearance, as its bytes
    bool need_appearances = false;
    struct Resource {
        std::string category;  // Font, ColorSpace... of the form's /DR
        std::string name;
        int object = 0;
    };
    std::vector<Resource> resources;

    // The layers: each copied group (output objects), those off by default,
    // the default configuration's /Order and /RBGroups entries as PDF text.
    std::vector<int> groups;
    std::vector<int> off;
    std::vector<int> locked;
    std::string order;
    std::string rb_groups;
    int layer_copies = 0;  // the copies that brought groups

    // The catalog's /AcroForm and /OCProperties dictionaries as PDF text;
    // empty when no copied page had a widget, or used a group.
    std::string acroform() const;
    std::string oc_properties() const;
};

// A source's form as its catalog's /AcroForm gives it. Values are borrowed
// from the source.
struct SourceForm {
    bool present = false;
    bool has_da = false;
    std::string da;
    bool need_appearances = false;
    int quadding = -1;  // /Q, or -1
    struct Resource {
        std::string category;
        std::string name;
        pdf_obj* value = nullptr;
    };
    std::vector<Resource> resources;
};
SourceForm read_source_form(pdf_document* src);

// A top-level field of the source that copied widgets descend from.
struct SourceRoot {
    int object = 0;
    bool named = false;
    std::string name;  // its /T, UTF-8
    bool has_da = false;
    bool has_quadding = false;
};

// How one copy joins its source's form to the output's.
struct FormPlan {
    // Entries written on a top-level field beside its own: a new /T when its
    // name is taken already (`retitled`: its own /T is left out), what it
    // inherited from its source's form when the output's form gives
    // something else.
    struct RootEntries {
        bool retitled = false;
        std::string text;
    };
    std::unordered_map<int, RootEntries> roots;
    // The source's /DR fonts that take another name here: a field's /DA
    // names them by their new names.
    std::vector<std::pair<std::string, std::string>> font_names;
    // By source resource: its name here, or empty when it is left out (a
    // name taken already, in a category that no /DA names).
    std::vector<std::string> resource_names;
};

// Plans the copy and enters into `parts` what it takes: the roots' names,
// the form's appearance, its resources' names (the objects come after the
// copy, through add_form_objects).
FormPlan plan_form(CatalogParts& parts, const SourceForm& form,
                   const std::vector<SourceRoot>& roots);

// After the copy: the roots' and resources' objects in the output.
void add_form_objects(CatalogParts& parts, const FormPlan& plan, const SourceForm& form,
                      const std::vector<int>& root_objects,
                      const std::vector<int>& resource_objects);

// A source's optional content as its catalog's /OCProperties gives it: its
// groups and its default configuration (/D).
struct SourceLayers {
    std::vector<int> groups;  // object numbers
    bool base_off = false;
    std::vector<int> on, off, locked;
    struct OrderItem {
        int group = 0;       // a group, or
        bool label = false;  // a label (`text`), or
        std::string text;
        std::vector<OrderItem> kids;  // a nested list
    };
    std::vector<OrderItem> order;
    std::vector<std::vector<int>> rb_groups;
};
SourceLayers read_source_layers(pdf_document* src);

// After a copy: the groups it copied (`copy_of` gives a source object's copy
// here, or 0) join the output's layers with the states, order and radio
// groups their source's default configuration gives them.
void add_layers(CatalogParts& parts, const SourceLayers& layers, const int* copy_of, int length);

// A /DA string with the fonts of `font_names` renamed, in pieces for `emit`
// (no allocation, so it may run inside MuPDF's error handling).
// Whether the name written as `written` (without its slash) reads as
// `name`, its #xx escapes decoded.
inline bool name_reads_as(const char* written, size_t size, const std::string& name) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    size_t k = 0;
    for (size_t i = 0; i < size; ++k) {
        char c = written[i];
        if (c == '#' && i + 2 < size && hex(written[i + 1]) >= 0 && hex(written[i + 2]) >= 0) {
            c = static_cast<char>(hex(written[i + 1]) * 16 + hex(written[i + 2]));
            i += 3;
        } else {
            ++i;
        }
        if (k >= name.size() || name[k] != c) return false;
    }
    return k == name.size();
}

template <typename Emit>
void rewrite_da(const char* da, size_t size,
                const std::vector<std::pair<std::string, std::string>>& font_names, Emit&& emit) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
    };
    size_t emitted = 0;
    // The last two tokens before the one at hand.
    size_t before_start[2] = {0, 0}, before_end[2] = {0, 0};
    int seen = 0;
    for (size_t i = 0; i < size;) {
        while (i < size && space(da[i])) ++i;
        if (i >= size) break;
        size_t start = i;
        ++i;
        while (i < size && !space(da[i]) && da[i] != '/') ++i;
        size_t end = i;
        if (end - start == 2 && da[start] == 'T' && da[start + 1] == 'f' && seen >= 2 &&
            da[before_start[0]] == '/') {
            const char* name = da + before_start[0] + 1;
            size_t length = before_end[0] - before_start[0] - 1;
            for (const auto& [from, to] : font_names) {
                if (!name_reads_as(name, length, from)) continue;
                emit(da + emitted, before_start[0] + 1 - emitted);
                for (char c : to) {
                    // Written as the form's /DR writes it.
                    unsigned char u = static_cast<unsigned char>(c);
                    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_' || u == '+' ||
                        u == ',') {
                        emit(&c, 1);
                    } else {
                        static const char digits[] = "0123456789ABCDEF";
                        const char escape[3] = {'#', digits[u >> 4], digits[u & 15]};
                        emit(escape, 3);
                    }
                }
                emitted = before_end[0];
                break;
            }
        }
        before_start[0] = before_start[1];
        before_end[0] = before_end[1];
        before_start[1] = start;
        before_end[1] = end;
        ++seen;
    }
    emit(da + emitted, size - emitted);
}

}  // namespace qw::engine
