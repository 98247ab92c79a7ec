#include "support/form_fixtures.h"

#include <stdexcept>

#include "support/damaged_pdfs.h"
#include "support/outline_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

std::string ref(int num) { return std::to_string(num) + " 0 R"; }

std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

}  // namespace

void make_form_pdf(const std::string& path, const FormPdf& spec) {
    const int n = spec.pages;
    // 1 catalog, 2 pages, 3 AcroForm, 4 root field, 5 font, 6 thread, 7 radio
    // field, 8 and 9 its appearances; per page 5 objects from 10 (page,
    // contents, page field, widget, its appearance); then 3 beads, 2 radio
    // widgets.
    auto page = [](int i) { return 10 + 5 * i; };
    const int beads = 10 + 5 * n, radios = beads + 3;
    std::vector<std::string> o(static_cast<size_t>(radios + 2 - 1));
    auto at = [&](int num) -> std::string& { return o[static_cast<size_t>(num - 1)]; };
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R";
    if (spec.thread) catalog += " /Threads [6 0 R]";
    at(1) = catalog + " >>";
    std::string kids;
    for (int i = 0; i < n; ++i) kids += " " + ref(page(i));
    at(2) = "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(n) + " >>";
    at(3) = "<< /Fields [4 0 R] /DA (/" + spec.font + " 0 Tf 0 g) /DR << /Font << /" + spec.font +
            " 5 0 R >> >>" + (spec.need_appearances ? " /NeedAppearances true" : "") + " >>";
    std::string fields;
    for (int i = 0; i < n; ++i) fields += " " + ref(page(i) + 2);
    if (spec.radio) fields += " 7 0 R";
    at(4) = "<< /T (" + spec.root + ") /Kids [" + fields + " ] >>";
    at(5) = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    at(6) = "<< /Type /Thread /F " + ref(beads) + " /I << /Title (story) >> >>";
    at(7) = "<< /T (choice) /FT /Btn /Ff 49152 /V /A /Parent 4 0 R /Kids [" + ref(radios) + " " +
            ref(radios + 1) + "] >>";
    at(8) = stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
    at(9) = stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
    for (int i = 0; i < n; ++i) {
        const int p = page(i);
        const std::string label = spec.prefix + std::to_string(i + 1);
        std::string text = "BT /F1 24 Tf 72 720 Td (" + label + ") Tj ET\n";
        for (int line = 0; line < 40; ++line)
            text += "BT /F1 10 Tf 72 " + std::to_string(680 - 14 * line) + " Td (line " +
                    std::to_string(line) + " of page " + std::to_string(i + 1) +
                    ", some words that a reader shows) Tj ET\n";
        std::string annots = ref(p + 3);
        if (spec.radio && i < 2) annots += " " + ref(radios + i);
        if (spec.thread && i == 1)
            annots +=
                " << /Type /Annot /Subtype /Link /Rect [10 10 60 60] /A << /S /Thread /D 6 0 R"
                " /B " +
                ref(beads + 1) + " >> >>";
        if (spec.actions && i == 0 && n >= 3)
            annots +=
                " << /Type /Annot /Subtype /Link /Rect [10 10 60 60] /A << /S /URI"
                " /URI (http://example.invalid/) /Next << /S /GoTo /D [" +
                ref(page(2)) + " /Fit] >> >> >>";
        std::string extra;
        if (spec.thread && i < 3) extra += " /B [" + ref(beads + i) + "]";
        if (spec.page_key && i == 0 && n >= 3) extra += " /OtherPage " + ref(page(2));
        at(p) =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
            "5 0 R >> >> /Contents " +
            ref(p + 1) + " /Annots [" + annots + "]" + extra + " >>";
        at(p + 1) = stream("", text);
        at(p + 2) = "<< /T (Page" + std::to_string(i + 1) + "[0]) /Parent 4 0 R /Kids [" +
                    ref(p + 3) + "] >>";
        std::string widget = "<< /Type /Annot /Subtype /Widget /T (Name[0]) /FT /Tx /V (value " +
                             std::to_string(i + 1) + ") /Parent " + ref(p + 2) + " /P " + ref(p) +
                             " /Rect [300 40 500 60]";
        if (!spec.need_appearances) widget += " /AP << /N " + ref(p + 4) + " >>";
        if (i == n - 1) widget += " /DA (/" + spec.font + " 9 Tf 0 0 1 rg)";
        if (spec.actions && i == 0 && n >= 3)
            widget += " /AA << /U << /S /GoTo /D [" + ref(page(2)) + " /Fit] >> >>";
        at(p + 3) = widget + " >>";
        at(p + 4) = stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font "
            "<< /F1 5 0 R >> >>",
            "BT /F1 12 Tf 2 5 Td (value " + std::to_string(i + 1) + ") Tj ET");
    }
    for (int k = 0; k < 3; ++k) {
        const int on = k < n ? page(k) : page(0);
        at(beads + k) = "<< /Type /Bead /T 6 0 R /P " + ref(on) + " /R [72 72 540 720] /N " +
                        ref(beads + (k + 1) % 3) + " /V " + ref(beads + (k + 2) % 3) + " >>";
    }
    for (int k = 0; k < 2; ++k) {
        const int on = k < n ? page(k) : page(0);
        at(radios + k) = "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /P " + ref(on) +
                         " /Rect [72 40 92 60] /AS " + (k == 0 ? "/A" : "/Off") +
                         " /AP << /N << /" + (k == 0 ? "A" : "B") + " 8 0 R /Off 9 0 R >> >> >>";
    }
    write_file(path, pdf_of_objects(o));
}

void make_layer_pdf(const std::string& path, const std::string& prefix, bool base_off) {
    // 1 catalog, 2 pages, 3 font, 4 and 5 page 1, 6 and 7 page 2, 8 to 10 groups.
    std::string one = "BT /F1 20 Tf 72 700 Td (" + prefix +
                      "1 plain) Tj ET\n"
                      "/OC /draft BDC BT /F1 20 Tf 72 650 Td (" +
                      prefix +
                      "1 draft) Tj ET EMC\n"
                      "/OC /extra BDC BT /F1 20 Tf 72 600 Td (" +
                      prefix + "1 extra) Tj ET EMC";
    std::string two = "BT /F1 20 Tf 72 700 Td (" + prefix + "2) Tj ET";
    std::string config = base_off ? "/BaseState /OFF /ON [9 0 R]" : "/OFF [8 0 R]";
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [8 0 R 9 0 R 10 0 R] /D << " +
            config + " /Order [[(Notes) 8 0 R 9 0 R] 10 0 R] /RBGroups [[8 0 R 9 0 R]] >> >> >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        "/Properties << /draft 8 0 R /extra 9 0 R >> >> /Contents 5 0 R >>",
        stream("", one),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents 7 0 R >>",
        stream("", two),
        "<< /Type /OCG /Name (Draft notes) >>",
        "<< /Type /OCG /Name (Extra) >>",
        "<< /Type /OCG /Name (Unused) >>",
    };
    write_file(path, pdf_of_objects(o));
}

int page_objects_in(const std::string& path) {
    int status = 0;
    std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", path}, &status);
    if (status != 0 && status != 3) throw std::runtime_error("qpdf --json failed on " + path);
    const std::string mark = "\"/Type\": \"/Page\"";
    int count = 0;
    for (size_t at = json.find(mark); at != std::string::npos; at = json.find(mark, at + 1))
        ++count;
    return count;
}

}  // namespace qw::test
