#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "engine/catalog_parts.h"
#include "engine/merge.h"
#include "engine/split.h"
#include "platform/paths.h"
#include "support/damaged_pdfs.h"
#include "support/form_fixtures.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The first line of each page's text: its label.
std::vector<std::string> labels(const std::string& file) {
    std::vector<std::string> out = page_labels(file);
    for (std::string& text : out) text = text.substr(0, text.find('\n'));
    return out;
}

class PageCopy : public ScratchDirTest {
  protected:
    std::string path(const std::string& name) {
        return platform::utf8_path(dir / platform::fs_path(name));
    }
    std::string form(const std::string& name, const FormPdf& spec) {
        make_form_pdf(path(name), spec);
        return path(name);
    }
};

// Every way a page of a form reaches the others: each split page's file
// holds that page alone, and a merge holds each source page once.
TEST_F(PageCopy, ACopiedPageBringsNoOtherPage) {
    struct Case {
        const char* name;
        void (*shape)(FormPdf&);
    };
    const Case cases[] = {
        {"fields under one root", [](FormPdf&) {}},
        {"radio group over two pages", [](FormPdf& f) { f.radio = true; }},
        {"article thread", [](FormPdf& f) { f.thread = true; }},
        {"a page's own key", [](FormPdf& f) { f.page_key = true; }},
        {"actions going to another page", [](FormPdf& f) { f.actions = true; }},
        {"all of them", [](FormPdf& f) { f.radio = f.thread = f.page_key = f.actions = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormPdf spec;
        spec.pages = 4;
        c.shape(spec);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        std::string src = form("form.pdf", spec);
        engine::split_every_page({src}, path("out"));
        for (int page = 1; page <= spec.pages; ++page) {
            SCOPED_TRACE(page);
            std::string file = path("out/form_页面_" + std::to_string(page) + ".pdf");
            EXPECT_EQ(page_objects_in(file), 1);
            EXPECT_EQ(qpdf_check(file), "0");
            EXPECT_THAT(labels(file), ElementsAre("F" + std::to_string(page)));
        }
        ASSERT_TRUE(engine::split_listed_pages({src}, path("out"), "3,1").complete());
        EXPECT_EQ(page_objects_in(path("out/form_页面_1.pdf")), 1);

        engine::empty_bookmark_file();
        engine::merge_with_outline({src, src}, 1, path("merged.pdf"));
        EXPECT_EQ(page_objects_in(path("merged.pdf")), 2 * spec.pages);
        EXPECT_EQ(qpdf_check(path("merged.pdf")), "0");
        engine::merge_content_only({src}, path("merged.pdf"));
        EXPECT_EQ(page_objects_in(path("merged.pdf")), spec.pages);
    }
}

// A page tree that opening recovers in memory (wrong counts, a node listed
// again, a page without /Parent, a tree too deep for MuPDF) still marks what
// is a page and a node: each split page's file holds that page alone.
TEST_F(PageCopy, RecoveredPageTreesSplitIntoOnePageEach) {
    for (const PdfVariant& v : damaged_pdfs()) {
        if (v.pages <= 0 || !v.whole) continue;
        SCOPED_TRACE(v.name);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        write_file(path("doc.pdf"), v.bytes);
        engine::split_every_page({path("doc.pdf")}, path("out"));
        for (int page = 1; page <= v.pages; ++page) {
            SCOPED_TRACE(page);
            EXPECT_EQ(page_objects_in(path("out/doc_页面_" + std::to_string(page) + ".pdf")), 1);
        }
    }
}

// What a page reaches of the others is left out or written as null: an
// action going to a page not copied goes with its entry, the thread's
// beads on other pages leave its chain, the page key names nothing.
TEST_F(PageCopy, ReferencesToPagesNotCopiedAreCut) {
    FormPdf spec;
    spec.pages = 4;
    spec.radio = spec.thread = spec.page_key = spec.actions = true;
    std::string src = form("form.pdf", spec);
    engine::split_every_page({src}, path(""));
    std::string one = run_capture({"qpdf", "--json", "--json-key=qpdf", path("form_页面_1.pdf")});
    EXPECT_EQ(one.find("\"/OtherPage\": \""), std::string::npos);  // null, or gone
    // The actions going to page 3 are gone with their entries.
    EXPECT_EQ(one.find("\"/Fit\""), std::string::npos);
    EXPECT_EQ(one.find("\"/GoTo\""), std::string::npos);
    EXPECT_NE(one.find("\"/URI\": \"u:http://example.invalid/\""), std::string::npos);
    // Page 2's bead is the only one of its thread here: it closes on itself.
    std::string two = run_capture({"qpdf", "--json", "--json-key=qpdf", path("form_页面_2.pdf")});
    size_t bead = two.find("\"/Type\": \"/Bead\"");
    ASSERT_NE(bead, std::string::npos);
    EXPECT_EQ(two.find("\"/Type\": \"/Bead\"", bead + 1), std::string::npos);
}

// A field whose /Kids is an object of its own keeps the kids on the copied
// page alone, as a /Kids written inside it does: no null in their place,
// which readers take for a broken field.
TEST_F(PageCopy, KidsHeldApartKeepOnlyTheCopiedWidgets) {
    auto page = [](int p, const std::string& label) {
        const std::string n = std::to_string(p);
        return std::vector<std::string>{
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 "
            "R >> >> /Contents " +
                std::to_string(p + 2) + " 0 R /Annots [" + std::to_string(p + 1) + " 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /Parent 4 0 R /P " + n +
                " 0 R /T (" + label + ") /V (v" + label + ") >>",
            "<< /Length 31 >>\nstream\nBT /F1 24 Tf 72 720 Td (" + label + ") Tj ET\nendstream"};
    };
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [7 0 R 10 0 R] /Count 2 >>",
        "<< /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
        "<< /T (root) /FT /Tx /Kids 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "[8 0 R 11 0 R]"};
    for (const auto& object : page(7, "A1")) o.push_back(object);
    for (const auto& object : page(10, "A2")) o.push_back(object);
    write_file(path("kids.pdf"), pdf_of_objects(o));
    ASSERT_THAT(qpdf_fields(path("kids.pdf")),
                ElementsAre("root.A1 = u:vA1 @1", "root.A2 = u:vA2 @2"));
    engine::split_every_page({path("kids.pdf")}, path(""));
    for (int p : {1, 2}) {
        SCOPED_TRACE(p);
        const std::string file = path("kids_页面_" + std::to_string(p) + ".pdf");
        const std::string label = "A" + std::to_string(p);
        EXPECT_THAT(qpdf_fields(file), ElementsAre("root." + label + " = u:v" + label + " @1"));
        std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", file});
        EXPECT_EQ(json.find("null"), std::string::npos);
    }
}

// A 50-page form whose fields all hang from one root, split page by page:
// each file is its own page, and all of them together about what qpdf's
// split writes (streams as stored).
TEST_F(PageCopy, SplitFormIsAboutTheSizeOfQpdfsSplit) {
    FormPdf spec;
    spec.pages = 50;
    std::string src = form("form.pdf", spec);
    fs::create_directory(dir / "ours");
    fs::create_directory(dir / "theirs");
    engine::split_every_page({src}, path("ours"));
    int status = 0;
    run_capture({real_qpdf(), "--split-pages", "--compress-streams=n", "--decode-level=none", src,
                 path("theirs/page.pdf")},
                &status);
    ASSERT_EQ(status, 0);
    auto total = [](const fs::path& folder) {
        std::uintmax_t bytes = 0;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            bytes += fs::file_size(entry.path());
            ++files;
        }
        EXPECT_EQ(files, 50);
        return bytes;
    };
    std::uintmax_t ours = total(dir / "ours"), theirs = total(dir / "theirs");
    EXPECT_LE(ours * 2, theirs * 3) << ours << " bytes against " << theirs;
    for (int page : {1, 25, 50}) {
        std::string file = path("ours/form_页面_" + std::string(page < 10 ? "0" : "") +
                                std::to_string(page) + ".pdf");
        EXPECT_EQ(page_objects_in(file), 1);
        EXPECT_THAT(labels(file), ElementsAre("F" + std::to_string(page)));
        const std::string n = std::to_string(page);
        EXPECT_THAT(qpdf_fields(file), ElementsAre("topmostSubform[0].Page" + n +
                                                   "[0].Name[0] = u:value " + n + " @1"));
    }
}

// The qpdf reading of a file's form: /NeedAppearances, the /DA of the first
// source, the names /DR gives its fonts, the renamed font in a later
// source's /DA (the form's, and the last widget's own).
std::string acroform_of(const std::string& file) {
    std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", file});
    std::string seen;
    for (const char* key :
         {"\"/NeedAppearances\": true", "\"/DA\": \"u:/F0 0 Tf 0 g\"", "\"/F0\": \"",
          "\"/F0_2\": \"", "\"/DA\": \"u:/F0_2 0 Tf 0 g\"", "\"/DA\": \"u:/F0_2 9 Tf 0 0 1 rg\""})
        seen += json.find(key) != std::string::npos ? "1" : "0";
    return seen;
}

// A written file whose pages hold widgets is a form of exactly the fields
// copied, with the names and values they had; the same form twice keeps
// both, the later one's top-level field renamed name_2.
TEST_F(PageCopy, WrittenFilesAreFormsOfTheCopiedFields) {
    FormPdf spec;
    spec.pages = 3;
    spec.radio = true;
    spec.font = "F0";
    std::string src = form("form.pdf", spec);
    const std::vector<std::string> source_fields = {
        "topmostSubform[0].Page1[0].Name[0] = u:value 1 @1", "topmostSubform[0].choice = /A @1",
        "topmostSubform[0].Page2[0].Name[0] = u:value 2 @2", "topmostSubform[0].choice = /A @2",
        "topmostSubform[0].Page3[0].Name[0] = u:value 3 @3"};
    ASSERT_THAT(qpdf_fields(src), ElementsAreArray(source_fields));

    fs::create_directory(dir / "out");
    engine::split_every_page({src}, path("out"));
    EXPECT_THAT(qpdf_fields(path("out/form_页面_1.pdf")),
                ElementsAre("topmostSubform[0].Page1[0].Name[0] = u:value 1 @1",
                            "topmostSubform[0].choice = /A @1"));
    EXPECT_THAT(qpdf_fields(path("out/form_页面_3.pdf")),
                ElementsAre("topmostSubform[0].Page3[0].Name[0] = u:value 3 @1"));
    EXPECT_EQ(acroform_of(path("out/form_页面_3.pdf")), "011000");

    std::vector<std::string> twice = source_fields;
    for (const std::string& field : source_fields) {
        std::string later = field;
        later.replace(0, std::string("topmostSubform[0]").size(), "topmostSubform[0]_2");
        later.back() = static_cast<char>(later.back() + 3);
        twice.push_back(later);
    }
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        engine::empty_bookmark_file();
        if (mode == 3)
            engine::merge_content_only({src, src}, path("merged.pdf"));
        else
            engine::merge_with_outline({src, src}, mode, path("merged.pdf"));
        EXPECT_THAT(qpdf_fields(path("merged.pdf")), ElementsAreArray(twice));
        // The later copy's font takes a name of its own, which its fields name.
        EXPECT_EQ(acroform_of(path("merged.pdf")), "011111");
        EXPECT_EQ(qpdf_check(path("merged.pdf")), "0");
    }

    // A file without widgets is no form.
    make_pdf(path("plain.pdf"), 2);
    engine::merge_content_only({path("plain.pdf")}, path("plain_out.pdf"));
    std::string json =
        run_capture({"qpdf", "--json", "--json-key=acroform", path("plain_out.pdf")});
    EXPECT_NE(json.find("\"hasacroform\": false"), std::string::npos);
}

// A form of tens of thousands of top-level fields, merged twice, names the
// later copy's fields name_2 at once: looked up, not searched through.
TEST_F(PageCopy, ManyFieldsJoinTheFormInLinearTime) {
    // The same form merged twice, its second copy's fields renamed; the
    // best of three runs for each size, so that the machine's load weighs
    // on neither: four times the fields take about four times as long, not
    // sixteen.
    auto join = [](int n) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            engine::SourceForm form;
            std::vector<engine::SourceRoot> roots(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                roots[static_cast<size_t>(i)].object = i + 1;
                roots[static_cast<size_t>(i)].named = true;
                roots[static_cast<size_t>(i)].name = "field" + std::to_string(i);
            }
            engine::CatalogParts parts;
            const auto start = std::chrono::steady_clock::now();
            for (int copy = 0; copy < 2; ++copy) {
                engine::FormPlan plan = engine::plan_form(parts, form, roots);
                std::vector<int> objects(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) objects[static_cast<size_t>(i)] = copy * n + i + 1;
                engine::add_form_objects(parts, plan, form, objects, {});
                if (copy == 1 && n > 10000) {
                    EXPECT_EQ(plan.roots.size(), static_cast<size_t>(n));
                    EXPECT_EQ(plan.roots[10000].text,
                              "/T <6669656C64393939395F32>");  // field9999_2
                }
            }
            best = std::min(best, std::chrono::steady_clock::now() - start);
            EXPECT_EQ(parts.fields.size(), static_cast<size_t>(2 * n));
        }
        return best;
    };
    const auto small = join(5000);
    const auto large = join(20000);
    EXPECT_LT(large, small * 8) << "5,000 fields: " << small.count()
                                << ", 20,000: " << large.count();
}

// A /DA names a renamed font as the written /DR does: by its name read
// with its #xx escapes, and written with them.
TEST_F(PageCopy, DefaultAppearancesNameRenamedFontsAsTheFormsResources) {
    const std::vector<std::pair<std::string, std::string>> renamed = {{"Helv", "Helv_2"},
                                                                      {"Helv X", "Helv X_2"}};
    const std::pair<const char*, const char*> cases[] = {
        {"/Helv 0 Tf 0 g", "/Helv_2 0 Tf 0 g"},
        {"0 g /Helv#20X 9 Tf", "0 g /Helv#20X_2 9 Tf"},
        {"/H#65lv 12 Tf", "/Helv_2 12 Tf"},
        {"/Helvetica 12 Tf /Helv#2 1 Tf", "/Helvetica 12 Tf /Helv#2 1 Tf"},
    };
    for (const auto& [da, expected] : cases) {
        std::string written;
        engine::rewrite_da(da, std::strlen(da), renamed,
                           [&](const char* p, size_t n) { written.append(p, n); });
        EXPECT_EQ(written, expected) << da;
    }
}

// A form whose fields have no appearance streams is drawn by the viewer it
// tells to: merged with a manual, its fields stay and the viewer is still
// told, which the other source's fields, drawn by their own appearance
// streams, do not suffer from.
TEST_F(PageCopy, NeedAppearancesComesAlong) {
    FormPdf bare;
    bare.pages = 2;
    bare.need_appearances = true;
    bare.font = "F0";
    std::string drawn = form("drawn.pdf", FormPdf{});
    std::string filled = form("filled.pdf", bare);
    make_pdf(path("manual.pdf"), 2, "M");
    engine::merge_content_only({path("manual.pdf"), filled, drawn}, path("out.pdf"));
    EXPECT_THAT(qpdf_fields(path("out.pdf")),
                ElementsAre("topmostSubform[0].Page1[0].Name[0] = u:value 1 @3",
                            "topmostSubform[0].Page2[0].Name[0] = u:value 2 @4",
                            "topmostSubform[0]_2.Page1[0].Name[0] = u:value 1 @5",
                            "topmostSubform[0]_2.Page2[0].Name[0] = u:value 2 @6",
                            "topmostSubform[0]_2.Page3[0].Name[0] = u:value 3 @7"));
    EXPECT_EQ(acroform_of(path("out.pdf")).substr(0, 3), "111");
    std::string json = run_capture({"qpdf", "--json", "--json-key=acroform", path("out.pdf")});
    EXPECT_NE(json.find("\"needappearances\": true"), std::string::npos);
    // The later form's default appearance named Helv: its fields carry it.
    std::string objects = run_capture({"qpdf", "--json", "--json-key=qpdf", path("out.pdf")});
    EXPECT_NE(objects.find("\"/DA\": \"u:/Helv 0 Tf 0 g\""), std::string::npos);
}

// The layers a written file's pages use are listed with the states, order
// and radio-button groups their sources' default configurations give them;
// a merge joins the sources' configurations into one default.
TEST_F(PageCopy, LayersKeepTheirDefaultStates) {
    make_layer_pdf(path("on.pdf"), "L", false);
    make_layer_pdf(path("off.pdf"), "K", true);
    const std::vector<std::string> one = {"groups: Draft notes, Extra", "off: Draft notes",
                                          "order: [Notes, Draft notes, Extra]",
                                          "rbgroups: [Draft notes, Extra]", "base: /ON"};
    for (const char* source : {"on", "off"}) {
        SCOPED_TRACE(source);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        engine::split_every_page({path(std::string(source) + ".pdf")}, path("out"));
        EXPECT_THAT(qpdf_layers(path("out/" + std::string(source) + "_页面_1.pdf")),
                    ElementsAreArray(one));
        EXPECT_THAT(qpdf_layers(path("out/" + std::string(source) + "_页面_2.pdf")),
                    ElementsAre("none"));
    }
    engine::merge_content_only({path("on.pdf"), path("off.pdf")}, path("merged.pdf"));
    EXPECT_THAT(qpdf_layers(path("merged.pdf")),
                ElementsAre("groups: Draft notes, Extra, Draft notes, Extra",
                            "off: Draft notes, Draft notes",
                            "order: [Notes, Draft notes, Extra], [Notes, Draft notes, Extra]",
                            "rbgroups: [Draft notes, Extra], [Draft notes, Extra]", "base: /ON"));
    EXPECT_EQ(qpdf_check(path("merged.pdf")), "0");
    make_pdf(path("plain.pdf"), 2);
    engine::merge_with_outline({path("plain.pdf"), path("plain.pdf")}, 1, path("plain_out.pdf"));
    EXPECT_THAT(qpdf_layers(path("plain_out.pdf")), ElementsAre("none"));
}

// What a layer off by default hides stays hidden to poppler and MuPDF,
// after a split and a merge, the same file merged twice included.
TEST_F(PageCopy, HiddenLayersStayHidden) {
    make_layer_pdf(path("on.pdf"), "L", false);
    make_layer_pdf(path("off.pdf"), "K", true);
    engine::split_listed_pages({path("on.pdf")}, path(""), "1");
    engine::merge_content_only({path("on.pdf"), path("off.pdf")}, path("merged.pdf"));
    engine::merge_content_only({path("off.pdf"), path("off.pdf")}, path("twice.pdf"));
    struct Case {
        const char* file;
        std::string shown;
    };
    const Case cases[] = {
        {"on_页面_1.pdf", "L1 plain|L1 extra|"},
        {"merged.pdf", "L1 plain|L1 extra|L2|K1 plain|K1 extra|K2|"},
        {"twice.pdf", "K1 plain|K1 extra|K2|K1 plain|K1 extra|K2|"},
    };
    auto lines = [](const std::string& text) {
        std::string out, line;
        for (char c : text + "\n") {
            if (c != '\n' && c != '\f') {
                line += c;
                continue;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) out += line + "|";
            line.clear();
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int status = 0;
        EXPECT_EQ(lines(run_capture({"pdftotext", path(c.file), "-"}, &status)), c.shown);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(lines(run_capture({"mutool", "draw", "-q", "-F", "txt", path(c.file)}, &status)),
                  c.shown);
        EXPECT_EQ(status, 0);
    }
}

// Files in which reading a page's parts makes MuPDF rebuild the table, and
// the rebuilt table holds none of the pages the walk listed: the copy fails
// rather than writing empty pages as a success.
TEST_F(PageCopy, PagesLostToATableRebuiltWhileCopyingFailTheCopy) {
    const fs::path kept = fs::path(QW_SOURCE_DIR) / "fuzz" / "regressions" / "pdf";
    for (const char* name :
         {"table-rebuilt-empty-while-copying.pdf", "table-rebuilt-empty-while-copying-2.pdf"}) {
        SCOPED_TRACE(name);
        fs::copy_file(kept / name, dir / "doc.pdf", fs::copy_options::overwrite_existing);
        EXPECT_THROW(engine::merge_content_only({path("doc.pdf")}, path("merged.pdf")),
                     std::exception);
        EXPECT_FALSE(fs::exists(dir / "merged.pdf"));
        fs::create_directories(dir / "out");
        EXPECT_THROW(engine::split_every_page({path("doc.pdf")}, path("out")), std::exception);
    }
}

}  // namespace
}  // namespace qw::test
