/*
 * Gathers a written file's /AcroForm and /OCProperties from the catalogs of the sources its pages
 * come from. Each read from a source runs inside `mupdf_call` with the `reading` message, and
 * values that outlive a call are copied into plain C++ values, except the resource objects, which
 * stay borrowed from the source. For the form, `read_source_form` feeds `plan_form` before a copy,
 * and `add_form_objects` records the output object numbers after it. For layers,
 * `read_source_layers` feeds `add_layers` after the copy. `CatalogParts` builds up source by
 * source, and `acroform` and `oc_properties` write the final text from it.
 */
#include "engine/catalog_parts.h"

#include <algorithm>
#include <unordered_set>

namespace qw::engine {
namespace {

// The single message given to every `mupdf_call` in this file, for the layer reads as well as the
// form reads.
const char* const reading = "cannot read the form";

// Writes every byte as two uppercase hex digits between angle brackets, so any byte, a zero byte
// included, survives; for example "Ab" becomes "<4162>".
std::string hex_string(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// UTF-8 text as a PDF text string: as it is when it is ASCII, else UTF-16BE
// with its mark.
std::string text_string(const std::string& utf8) {
    // A string with no byte that has its high bit set is written byte for byte. Any other string
    // is re-encoded starting from the FE FF byte-order mark.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
        return hex_string(utf8);
    std::string bytes = "\xFE\xFF";
    auto unit = [&](unsigned u) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    };
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length. A stray continuation byte (0x80..0xBF) counts
        // as length 1 and is kept as its own value. For "é" (C3 A9), need is 2 and the lead gives
        // C3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, written as one unit 00E9.
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t cp = need == 1 ? c : c & (0x3F >> (need - 1));
        // A sequence cut short by the end of the string takes only the bytes that are there. `i`
        // still advances by `need`, which ends the loop.
        for (size_t k = 1; k < need && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += need;
        // Code points past the BMP become a surrogate pair. For U+1F600, 0xF600 >> 10 = 0x3D gives
        // D83D and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return hex_string(bytes);
}

// Writes a PDF name with every byte outside letters, digits and . - _ + , as #xx, so "My Font"
// becomes "/My#20Font". `rewrite_da` escapes the same set, so a renamed font in a /DA matches its
// /DR key.
std::string name_syntax(const std::string& name) {
    std::string out = "/";
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_' || c == '+' || c == ',';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// An indirect reference, always to generation 0.
std::string reference(int num) { return std::to_string(num) + " 0 R"; }

std::string references(const std::vector<int>& nums) {
    std::string out;
    for (int num : nums) out += (out.empty() ? "" : " ") + reference(num);
    return out;
}

// A linear search, used here only on short per-category name lists.
bool taken(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The form is read in several calls. The first takes the dictionary's scalar entries and the /DR
// category count. Later calls look /DR up again by index for each category and entry rather than
// keeping pointers between calls.
SourceForm read_source_form(pdf_document* src) {
    SourceForm form;
    pdf_obj* acroform = nullptr;
    const char* da = nullptr;
    size_t da_size = 0;
    int categories = 0;
    mupdf_call(reading, [&](fz_context* ctx) {
        acroform = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/AcroForm");
        if (!pdf_is_dict(ctx, acroform)) return;
        form.present = true;
        pdf_obj* value = pdf_dict_get(ctx, acroform, PDF_NAME(DA));
        if (pdf_is_string(ctx, value)) {
            da = pdf_to_str_buf(ctx, value);
            da_size = pdf_to_str_len(ctx, value);
        }
        form.need_appearances = pdf_to_bool(ctx, pdf_dict_gets(ctx, acroform, "NeedAppearances"));
        pdf_obj* q = pdf_dict_get(ctx, acroform, PDF_NAME(Q));
        // `quadding` stays -1 unless /Q is an integer.
        if (pdf_is_int(ctx, q)) form.quadding = pdf_to_int(ctx, q);
        categories = pdf_dict_len(ctx, pdf_dict_get(ctx, acroform, PDF_NAME(DR)));
    });
    // Without an /AcroForm dictionary the result has `present` false and every other member at its
    // default.
    if (!form.present) return form;
    // The /DA bytes are copied with their length, so bytes after a zero byte are kept.
    if (da) {
        form.has_da = true;
        form.da.assign(da, da_size);
    }
    for (int c = 0; c < categories; ++c) {
        const char* category = nullptr;
        int entries = 0;
        mupdf_call(reading, [&](fz_context* ctx) {
            pdf_obj* dr = pdf_dict_get(ctx, acroform, PDF_NAME(DR));
            pdf_obj* dict = pdf_dict_get_val(ctx, dr, c);
            // A /DR category whose value is not a dictionary leaves `entries` at 0, so none of its
            // entries are read.
            if (!pdf_is_dict(ctx, dict)) return;
            category = pdf_to_name(ctx, pdf_dict_get_key(ctx, dr, c));
            entries = pdf_dict_len(ctx, dict);
        });
        for (int e = 0; e < entries; ++e) {
            const char* name = nullptr;
            pdf_obj* value = nullptr;
            mupdf_call(reading, [&](fz_context* ctx) {
                pdf_obj* dict = pdf_dict_get_val(ctx, pdf_dict_get(ctx, acroform, PDF_NAME(DR)), c);
                name = pdf_to_name(ctx, pdf_dict_get_key(ctx, dict, e));
                value = pdf_dict_get_val(ctx, dict, e);
            });
            // Entries with no name, an empty name or no value are skipped. The kept value points
            // into the source document.
            if (name && *name && value) form.resources.push_back({category, name, value});
        }
    }
    return form;
}

namespace {

bool is_ref(fz_context* ctx, pdf_obj* obj) { return pdf_is_indirect(ctx, obj); }

// The object numbers an array of references holds.
std::vector<int> numbers_of(pdf_obj* config, const char* key) {
    // Only indirect entries with a positive object number are kept. Direct objects in the array
    // are dropped.
    int n = 0;
    mupdf_call(reading,
               [&](fz_context* ctx) { n = pdf_array_len(ctx, pdf_dict_gets(ctx, config, key)); });
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        int num = 0;
        mupdf_call(reading, [&](fz_context* ctx) {
            pdf_obj* e = pdf_array_get(ctx, pdf_dict_gets(ctx, config, key), i);
            if (is_ref(ctx, e)) num = pdf_to_num(ctx, e);
        });
        if (num > 0) out.push_back(num);
    }
    return out;
}

// Recursion stops at depth 100. `seen` records each array reached by reference, so a referenced
// array met a second time (a cycle) reads as empty. A nested array is kept even when it reads as
// empty.
std::vector<SourceLayers::OrderItem> read_order(pdf_obj* list, int depth, std::vector<int>& seen) {
    std::vector<SourceLayers::OrderItem> items;
    if (depth > 100) return items;
    int n = 0, num = 0;
    mupdf_call(reading, [&](fz_context* ctx) {
        n = pdf_array_len(ctx, list);
        if (is_ref(ctx, list)) num = pdf_to_num(ctx, list);
    });
    if (num > 0) {
        if (std::find(seen.begin(), seen.end(), num) != seen.end()) return items;
        seen.push_back(num);
    }
    for (int i = 0; i < n; ++i) {
        SourceLayers::OrderItem item;
        pdf_obj* kid = nullptr;
        const char* text = nullptr;
        size_t size = 0;
        bool array = false;
        mupdf_call(reading, [&](fz_context* ctx) {
            pdf_obj* e = pdf_array_get(ctx, list, i);
            if (pdf_is_array(ctx, e)) {
                array = true;
                kid = e;
            } else if (pdf_is_string(ctx, e)) {
                text = pdf_to_str_buf(ctx, e);
                size = pdf_to_str_len(ctx, e);
            } else if (is_ref(ctx, e) && pdf_is_dict(ctx, e)) {
                // Only an indirect dictionary counts as a group. Other objects leave `group` at 0
                // and are skipped below.
                item.group = pdf_to_num(ctx, e);
            }
        });
        if (array) {
            item.kids = read_order(kid, depth + 1, seen);
        } else if (text) {
            item.label = true;
            item.text.assign(text, size);
        } else if (item.group <= 0) {
            continue;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// An /Order list of the copied groups: a nested list that holds none of
// them goes, with its label.
std::string order_text(const std::vector<SourceLayers::OrderItem>& items, const int* copy_of,
                       int length) {
    // A group counts only if `copy_of` maps it inside `length` to a nonzero copy. Labels alone do
    // not make the text worth keeping: a list of a label and one uncopied group yields "", not
    // "<41>".
    std::string out;
    bool any_group = false;
    for (const SourceLayers::OrderItem& item : items) {
        std::string piece;
        if (item.label) {
            piece = hex_string(item.text);
        } else if (item.group > 0) {
            if (item.group >= length || copy_of[item.group] == 0) continue;
            piece = reference(copy_of[item.group]);
            any_group = true;
        } else {
            std::string inner = order_text(item.kids, copy_of, length);
            if (inner.empty()) continue;
            piece = "[" + inner + "]";
            any_group = true;
        }
        out += (out.empty() ? "" : " ") + piece;
    }
    return any_group ? out : std::string();
}

}  // namespace

// Reads the catalog's /OCProperties and its default configuration /D. `base_off` is set only when
// /BaseState is the name OFF.
SourceLayers read_source_layers(pdf_document* src) {
    SourceLayers layers;
    pdf_obj* properties = nullptr;
    pdf_obj* config = nullptr;
    pdf_obj* order = nullptr;
    int rb = 0;
    mupdf_call(reading, [&](fz_context* ctx) {
        properties = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/OCProperties");
        config = pdf_dict_get(ctx, properties, PDF_NAME(D));
        layers.base_off =
            pdf_name_eq(ctx, pdf_dict_get(ctx, config, PDF_NAME(BaseState)), PDF_NAME(OFF));
        order = pdf_dict_gets(ctx, config, "Order");
        rb = pdf_array_len(ctx, pdf_dict_gets(ctx, config, "RBGroups"));
    });
    // With no /OCProperties the result is empty. The reads below happen only when it exists.
    if (!properties) return layers;
    layers.groups = numbers_of(properties, "OCGs");
    layers.on = numbers_of(config, "ON");
    layers.off = numbers_of(config, "OFF");
    layers.locked = numbers_of(config, "Locked");
    std::vector<int> seen;
    layers.order = read_order(order, 0, seen);
    // Each /RBGroups entry becomes one member list, possibly empty, with non-reference members
    // dropped.
    for (int g = 0; g < rb; ++g) {
        pdf_obj* group = nullptr;
        mupdf_call(reading, [&](fz_context* ctx) {
            group = pdf_array_get(ctx, pdf_dict_gets(ctx, config, "RBGroups"), g);
        });
        int n = 0;
        mupdf_call(reading, [&](fz_context* ctx) { n = pdf_array_len(ctx, group); });
        std::vector<int> members;
        for (int i = 0; i < n; ++i) {
            int num = 0;
            mupdf_call(reading, [&](fz_context* ctx) {
                pdf_obj* e = pdf_array_get(ctx, group, i);
                if (is_ref(ctx, e)) num = pdf_to_num(ctx, e);
            });
            if (num > 0) members.push_back(num);
        }
        layers.rb_groups.push_back(std::move(members));
    }
    return layers;
}

void add_layers(CatalogParts& parts, const SourceLayers& layers, const int* copy_of, int length) {
    // `copy_of` is indexed by source object number. Numbers outside 1..length-1 count as not
    // copied.
    auto copy = [&](int num) { return num > 0 && num < length ? copy_of[num] : 0; };
    auto listed = [](const std::vector<int>& list, int num) {
        return std::find(list.begin(), list.end(), num) != list.end();
    };
    const size_t had = parts.groups.size();
    for (int group : layers.groups) {
        int here = copy(group);
        // A group with no copy, or whose copy the output lists already (the same source merged
        // twice), is skipped, so each output group is listed once.
        if (here == 0 || listed(parts.groups, here)) continue;
        parts.groups.push_back(here);
        // The merged configuration's base state is ON: what the source's
        // left off, by its base state or by name, is listed off.
        if (listed(layers.off, group) || (layers.base_off && !listed(layers.on, group)))
            parts.off.push_back(here);
        if (listed(layers.locked, group)) parts.locked.push_back(here);
    }
    // A copy that brought no new group adds no /Order or /RBGroups text and is not counted in
    // `layer_copies`.
    if (parts.groups.size() == had) return;
    ++parts.layer_copies;
    std::string order = order_text(layers.order, copy_of, length);
    // Each source's order items are appended at the top level of the output's /Order, separated by
    // spaces.
    if (!order.empty()) parts.order += (parts.order.empty() ? "" : " ") + order;
    for (const std::vector<int>& members : layers.rb_groups) {
        std::string group;
        // A radio group keeps only its copied members. A group left empty is dropped, and each
        // kept group is wrapped in its own brackets.
        for (int num : members)
            if (copy(num)) group += (group.empty() ? "" : " ") + reference(copy(num));
        if (!group.empty()) parts.rb_groups += (parts.rb_groups.empty() ? "[" : " [") + group + "]";
    }
}

FormPlan plan_form(CatalogParts& parts, const SourceForm& form,
                   const std::vector<SourceRoot>& roots) {
    FormPlan plan;
    // Resources: a font whose name the output's form holds already takes a
    // new one, which the fields' /DA of this copy name; other resources are
    // named by no /DA, and the first of a name serves.
    std::vector<std::string> names_here;
    // The names taken in a category are the output's names for that category plus the names this
    // source has kept so far. A font whose name is taken gets the first free suffix: if F1 and
    // F1_2 are taken it becomes F1_3. Any other taken resource gets an empty name and is left out.
    for (const SourceForm::Resource& resource : form.resources) {
        std::vector<std::string> in_category;
        for (const CatalogParts::Resource& had : parts.resources)
            if (had.category == resource.category) in_category.push_back(had.name);
        for (size_t i = 0; i < names_here.size(); ++i)
            if (!names_here[i].empty() && form.resources[i].category == resource.category)
                in_category.push_back(names_here[i]);
        std::string name = resource.name;
        if (taken(in_category, name)) {
            if (resource.category == "Font") {
                for (int k = 2; taken(in_category, name); ++k)
                    name = resource.name + "_" + std::to_string(k);
                plan.font_names.emplace_back(resource.name, name);
            } else {
                name.clear();
            }
        }
        names_here.push_back(name);
    }
    plan.resource_names = names_here;

    // The source's /DA is rewritten with the new font names, so its text names the fonts as they
    // are keyed in the output's /DR.
    std::string da;
    if (form.has_da)
        rewrite_da(form.da.data(), form.da.size(), plan.font_names,
                   [&](const char* p, size_t n) { da.append(p, n); });
    // The output's form takes its /DA from a source only while it has no /DA and no fields yet, so
    // normally from the first source with a form.
    if (!parts.has_da && form.has_da && parts.fields.empty()) {
        parts.has_da = true;
        parts.da = da;
    }
    // What the output's form gives every field must be what this source's
    // gave its own: else its top-level fields carry it themselves.
    const bool own_da = form.has_da && (!parts.has_da || parts.da != da);
    // `acroform` writes no /Q, so any positive source /Q is carried onto the fields. 0, the
    // default, and -1 (absent) are not.
    const bool own_quadding = form.quadding > 0;
    if (form.need_appearances) parts.need_appearances = true;

    // Looked up, not searched: a form may have tens of thousands of fields.
    std::unordered_set<std::string> names_taken(parts.field_names.begin(), parts.field_names.end());
    for (const SourceRoot& root : roots) {
        FormPlan::RootEntries entries;
        if (root.named) {
            // The same form merged twice keeps both: the later one's fields
            // are named after their own top-level field, renamed name_2.
            std::string name = root.name;
            // With "name" and "name_2" taken, the field becomes "name_3". `names_taken` and
            // `field_names` both record the result, so later roots and later sources see it.
            for (int k = 2; names_taken.count(name); ++k)
                name = root.name + "_" + std::to_string(k);
            if (name != root.name) {
                entries.retitled = true;
                // The new /T is written as a text string, in UTF-16BE when the name is not ASCII.
                entries.text += "/T " + text_string(name);
            }
            parts.field_names.push_back(name);
            names_taken.insert(name);
        }
        if (own_da && !root.has_da) entries.text += "/DA " + hex_string(da);
        if (own_quadding && !root.has_quadding)
            entries.text += "/Q " + std::to_string(form.quadding);
        // Only roots that need added entries get a plan entry.
        if (entries.retitled || !entries.text.empty()) plan.roots[root.object] = entries;
    }
    return plan;
}

void add_form_objects(CatalogParts& parts, const FormPlan& plan, const SourceForm& form,
                      const std::vector<int>& root_objects,
                      const std::vector<int>& resource_objects) {
    // Roots are added once each, even when listed twice or already in the output.
    // `resource_objects` must be indexed like `form.resources`.
    std::unordered_set<int> listed(parts.fields.begin(), parts.fields.end());
    for (int num : root_objects)
        if (num > 0 && listed.insert(num).second) parts.fields.push_back(num);
    // Resources that got no name, or whose copy has no object, are not entered in /DR.
    for (size_t i = 0; i < form.resources.size(); ++i)
        if (!plan.resource_names[i].empty() && resource_objects[i] > 0)
            parts.resources.push_back(
                {form.resources[i].category, plan.resource_names[i], resource_objects[i]});
}

std::string CatalogParts::acroform() const {
    // Without fields nothing is written, even when resources or a /DA were gathered.
    if (fields.empty()) return {};
    std::string out = "<</Fields [" + references(fields) + "]";
    if (has_da) out += "/DA " + hex_string(da);
    if (need_appearances) out += "/NeedAppearances true";
    if (!resources.empty()) {
        out += "/DR <<";
        std::vector<std::string> categories;
        // Categories are written in the order they first appear, each holding its entries as
        // name-reference pairs.
        for (const Resource& r : resources)
            if (!taken(categories, r.category)) categories.push_back(r.category);
        for (const std::string& category : categories) {
            out += name_syntax(category) + " <<";
            for (const Resource& r : resources)
                if (r.category == category) out += name_syntax(r.name) + " " + reference(r.object);
            out += ">>";
        }
        out += ">>";
    }
    return out + ">>";
}

// /BaseState is always ON, so groups off by default are only those listed under /OFF. `order` and
// `rb_groups` are already PDF text and go inside the array brackets as they are.
std::string CatalogParts::oc_properties() const {
    if (groups.empty()) return {};
    std::string out = "<</OCGs [" + references(groups) + "] /D <</BaseState /ON";
    if (!off.empty()) out += " /OFF [" + references(off) + "]";
    if (!order.empty()) out += " /Order [" + order + "]";
    if (!rb_groups.empty()) out += " /RBGroups [" + rb_groups + "]";
    if (!locked.empty()) out += " /Locked [" + references(locked) + "]";
    return out + ">>>>";
}

}  // namespace qw::engine
