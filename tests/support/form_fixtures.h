// PDFs with forms, threads and layers, written object by object, for what a
// copied page must bring along and what it must leave behind; and the
// independent readings of them.
#pragma once

#include <string>
#include <vector>

namespace qw::test {

// A form of the shape form designers write: one root field
// (`<root>`) holding a field per page (`Page<n>[0]`) holding a filled text
// field with its widget (`Name[0]`, value "value <n>", with an appearance).
// The last page's widget has a /DA of its own (the font at 9 points, blue).
// Every page also shows some lines of text, so a page drawn along with
// another is seen in the file's size.
struct FormPdf {
    int pages = 3;
    std::string root = "topmostSubform[0]";
    std::string prefix = "F";  // page labels: F1, F2, ...
    // Beside the form, each a way a page reaches others. A radio group with
    // one widget on page 1, one on page 2:
    bool radio = false;
    // An article thread through pages 1 to 3, a thread action on page 2, /B
    // on each of those pages:
    bool thread = false;
    // Page 1's own key /OtherPage naming page 3:
    bool page_key = false;
    // Page 1's widget with /AA going to page 3; a link on page 1 whose
    // action's /Next goes to page 3:
    bool actions = false;
    bool need_appearances = false;  // /NeedAppearances true, and no appearance streams
    std::string font = "Helv";      // the /DR font the form's /DA names
};

void make_form_pdf(const std::string& path, const FormPdf& spec);

// Two pages with layers: page 1 shows "<prefix>1 plain" outside any group,
// "<prefix>1 draft" in the group "Draft notes" (off by default) and
// "<prefix>1 extra" in "Extra" (on), the two a radio-button group under
// the label "Notes"; page 2 ("<prefix>2") uses no group. A third group is
// used by no page. `base_off` says the same through /BaseState /OFF and an
// /ON list.
void make_layer_pdf(const std::string& path, const std::string& prefix, bool base_off);

// The form's fields as qpdf reads them: "full name = value" for each
// terminal field, in qpdf's order, with its page (from 1) after an @.
std::vector<std::string> qpdf_fields(const std::string& path);

// A file's layers as qpdf reads its catalog's /OCProperties: "none", or the
// lines "groups: ...", "off: ...", "order: ...", "rbgroups: ...", "base: ..."
// with each group by its /Name and nested lists in brackets.
std::vector<std::string> qpdf_layers(const std::string& path);

// How many page objects (a /Type /Page dictionary) a file holds, reachable
// or not, as qpdf lists its objects.
int page_objects_in(const std::string& path);

}  // namespace qw::test
