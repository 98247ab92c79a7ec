/*
 * Tests the split functions, first the naming helpers as plain string functions, then
 * split_every_page and split_listed_pages on PDFs built in a scratch folder. SplitTest's SetUp
 * gives each test a fresh directory with an out folder for the splits to write into, and TearDown
 * deletes it. Its helpers build the inputs (labelled, empty or damaged files) and read back what
 * was written. Every check looks at the sorted file names in an output folder and at each file's
 * page labels, whose prefix shows which source a page came from. Error cases check both what is
 * thrown or returned in ListedSplit and which files are left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/pdf_document.h"
#include "engine/split.h"
#include "platform/paths.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Any extension is dropped, not only .pdf. A name with no dot keeps all of its text, as does a
// name with only dots before its last dot (".pdf", "..pdf"). A trailing dot is dropped with
// nothing after it.
TEST(SplitNames, StemDropsOnlyTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.pdf", "a"},   {"a.b.pdf", "a.b"},    {"a.PDF", "a"},   {"报告 2.pdf", "报告 2"},
        {".pdf", ".pdf"}, {"..pdf", "..pdf"},    {".a.pdf", ".a"}, {"a.", "a"},
        {"none", "none"}, {"a.tar.gz", "a.tar"}, {"", ""},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem(name), stem) << name;
}

// The width is the digit count of total, so page 7 of 120 is padded to three digits as 007, while
// page 1 of 9 stays unpadded.
TEST(SplitNames, PageNumberIsPaddedToTheDigitsOfThePageCount) {
    struct {
        int page, total;
        const char* name;
    } cases[] = {
        {1, 1, "s_页面_1.pdf"},          {1, 9, "s_页面_1.pdf"},     {9, 9, "s_页面_9.pdf"},
        {1, 10, "s_页面_01.pdf"},        {10, 10, "s_页面_10.pdf"},  {1, 100, "s_页面_001.pdf"},
        {100, 100, "s_页面_100.pdf"},    {7, 120, "s_页面_007.pdf"}, {1, 1000, "s_页面_0001.pdf"},
        {1000, 1000, "s_页面_1000.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(split_page_file_name("s", c.page, c.total), c.name);
}

TEST(SplitNames, OutputPathIsFolderTextSeparatorAndName) {
    // The separator comes from the platform, so the expected text holds on both kinds of path.
    std::string sep(1, platform::path_separator);
    EXPECT_EQ(split_output_path("/out", "x.pdf"), "/out" + sep + "x.pdf");
    // The folder text is not inspected, so a trailing separator is doubled.
    EXPECT_EQ(split_output_path("/out/", "x.pdf"), "/out/" + sep + "x.pdf");
    // An empty folder is not special-cased either: the result starts with the separator.
    EXPECT_EQ(split_output_path("", "x.pdf"), sep + "x.pdf");
}

class SplitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The out folder is made up front because the split does not create its output folder (see
        // MissingOutputFolderThrowsAndCreatesNothing).
        dir = test::make_scratch_dir();
        out = dir / "out";
        fs::create_directory(out);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A PDF of `pages` pages labelled prefix1, prefix2, ... in dir/sub.
    std::string pdf(const std::string& sub, const std::string& name, int pages,
                    const std::string& prefix = "P") {
        fs::create_directories(dir / sub);
        std::string path = platform::utf8_path(dir / sub / platform::fs_path(name));
        // Zero pages writes a document from PdfDocument::create with nothing in it; any other
        // count goes to make_pdf, which labels each page.
        if (pages == 0) {
            PdfDocument::create().write(path);
        } else {
            test::make_pdf(path, pages, prefix);
        }
        return path;
    }
    std::string damaged(const std::string& name) {
        std::string path = platform::utf8_path(dir / platform::fs_path(name));
        // The file is plain text under a PDF name, so opening it fails; the tests use this to show
        // whether, and when, a document was opened.
        test::write_file(path, "no PDF at all, just some words\n");
        return path;
    }
    // Every file in the output folder, sorted.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            names.push_back(entry.path().filename().string());
        // Directory iteration order is unspecified, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> labels(const std::string& name) {
        return test::page_labels(platform::utf8_path(out / platform::fs_path(name)));
    }
    std::string folder() { return out.string(); }

    fs::path dir, out;
};

TEST_F(SplitTest, EveryPageOfEveryDocumentInListOrder) {
    // Trace: the 9-page r gives widths of 1 and the 12-page r gives widths of 2, so their names
    // never collide. The 3-page s writes pages 1 to 3, then the 2-page s from five overwrites 1
    // and 2, leaving page 3 from C.
    std::vector<std::string> paths{
        pdf("one", "r.pdf", 9, "A"),
        pdf("two", "r.pdf", 12, "B"),  // same stem, other width: distinct names
        pdf("three", "s.pdf", 3, "C"),
        pdf("four", "empty.pdf", 0),   // writes nothing, and the split goes on
        pdf("five", "s.pdf", 2, "D"),  // same width: replaces pages 1 and 2
        pdf("six", ".pdf", 1, "E"),
    };
    // A file already named like a later output; the C3 label below shows the split overwrites it.
    test::write_file(out / platform::fs_path("s_页面_3.pdf"), "an older file of that name");

    split_every_page(paths, folder());

    // The stem of ".pdf" is the whole name, so its file starts with ".pdf".
    std::vector<std::string> expected{".pdf_页面_1.pdf"};
    for (int i = 1; i <= 9; ++i) expected.push_back("r_页面_" + std::to_string(i) + ".pdf");
    for (int i = 1; i <= 12; ++i)
        expected.push_back("r_页面_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".pdf");
    for (int i = 1; i <= 3; ++i) expected.push_back("s_页面_" + std::to_string(i) + ".pdf");
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(files(), ElementsAreArray(expected));

    EXPECT_THAT(labels("r_页面_1.pdf"), ElementsAre("A1"));
    EXPECT_THAT(labels("r_页面_9.pdf"), ElementsAre("A9"));
    EXPECT_THAT(labels("r_页面_01.pdf"), ElementsAre("B1"));
    EXPECT_THAT(labels("r_页面_12.pdf"), ElementsAre("B12"));
    EXPECT_THAT(labels("s_页面_1.pdf"), ElementsAre("D1"));
    EXPECT_THAT(labels("s_页面_2.pdf"), ElementsAre("D2"));
    EXPECT_THAT(labels("s_页面_3.pdf"), ElementsAre("C3"));
    EXPECT_THAT(labels(".pdf_页面_1.pdf"), ElementsAre("E1"));
}

TEST_F(SplitTest, HundredPagesGetThreeDigits) {
    // With 100 pages every name has three digits, so sorted order is page order from 001 to 100.
    split_every_page({pdf("in", "h.pdf", 100)}, folder());
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names.front(), "h_页面_001.pdf");
    EXPECT_EQ(names.back(), "h_页面_100.pdf");
    EXPECT_THAT(labels("h_页面_042.pdf"), ElementsAre("P42"));
}

TEST_F(SplitTest, UnreadableDocumentEndsTheSplitKeepingEarlierFiles) {
    std::vector<std::string> paths{pdf("in", "a.pdf", 2), damaged("bad.pdf"),
                                   pdf("in", "c.pdf", 1)};
    // The split stops at bad.pdf: a's two pages stay, and c.pdf is never reached.
    EXPECT_THROW(split_every_page(paths, folder()), PdfError);
    EXPECT_THAT(files(), ElementsAre("a_页面_1.pdf", "a_页面_2.pdf"));

    fs::path listed = dir / "listed";
    fs::create_directory(listed);
    // The listed split also throws at bad.pdf, after writing only page 2 of a.
    EXPECT_THROW(split_listed_pages(paths, listed.string(), "2"), PdfError);
    ASSERT_EQ(std::distance(fs::directory_iterator(listed), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(listed / platform::fs_path("a_页面_2.pdf")));
}

TEST_F(SplitTest, MissingOutputFolderThrowsAndCreatesNothing) {
    std::string missing = (dir / "nowhere").string();
    // The split fails before writing, and it does not create the folder.
    EXPECT_ANY_THROW(split_every_page({pdf("in", "a.pdf", 2)}, missing));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_ANY_THROW(split_listed_pages({pdf("in", "a.pdf", 2)}, missing, "1"));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SplitTest, ListedPagesInTextOrderPaddedPerDocument) {
    // Spaces around numbers and empty items between commas are accepted. Pages 3 and 4 are asked
    // for twice but give one file each. Each document gets its own width: 20 pages give x two
    // digits, 5 pages give y one.
    ListedSplit done = split_listed_pages({pdf("in", "x.pdf", 20, "X"), pdf("in", "y.pdf", 5, "Y")},
                                          folder(), "4 ,, 3,3-4");
    EXPECT_TRUE(done.complete());
    EXPECT_THAT(files(),
                ElementsAre("x_页面_03.pdf", "x_页面_04.pdf", "y_页面_3.pdf", "y_页面_4.pdf"));
    EXPECT_THAT(labels("x_页面_03.pdf"), ElementsAre("X3"));
    EXPECT_THAT(labels("y_页面_4.pdf"), ElementsAre("Y4"));

    // Leading zeros name the page; the width is the document's own.
    fs::remove_all(out);
    fs::create_directory(out);
    // "007" asks for page 7. It is named with one digit in the 9-page n and with three digits in
    // the 120-page m.
    EXPECT_TRUE(
        split_listed_pages({pdf("in", "n.pdf", 9), pdf("in", "m.pdf", 120)}, folder(), "007")
            .complete());
    EXPECT_THAT(files(), ElementsAre("m_页面_007.pdf", "n_页面_7.pdf"));
}

TEST_F(SplitTest, TooShortDocumentStopsBeforeAnyOfItsPages) {
    std::vector<std::string> paths{pdf("in", "a.pdf", 5, "A"), pdf("in", "b.pdf", 4, "B"),
                                   damaged("never opened.pdf")};
    // a has 5 pages, so pages 2, 4 and 5 are written. b has only 4, so it is reported before any
    // of its pages are written. The damaged third file would throw if opened, so the split ends at
    // b without opening it.
    ListedSplit done = split_listed_pages(paths, folder(), "2,4-5");
    ASSERT_TRUE(done.too_short);
    EXPECT_EQ(done.too_short->file_name, "b.pdf");
    EXPECT_EQ(done.too_short->total_pages, 4);
    // A page count that is too short is not a range error: the text itself was valid.
    EXPECT_EQ(done.range_error, PageRangeError::none);
    EXPECT_THAT(files(), ElementsAre("a_页面_2.pdf", "a_页面_4.pdf", "a_页面_5.pdf"));
    EXPECT_THAT(labels("a_页面_5.pdf"), ElementsAre("A5"));
}

TEST_F(SplitTest, LargestPageEqualToPageCountIsAccepted) {
    std::string a = pdf("in", "a.pdf", 5);
    EXPECT_TRUE(split_listed_pages({a}, folder(), "5").complete());
    // Page 6 of 5 is too short. The only file left is a's page 5 from the call before.
    ListedSplit beyond = split_listed_pages({a}, folder(), "6");
    ASSERT_TRUE(beyond.too_short);
    EXPECT_EQ(beyond.too_short->file_name, "a.pdf");
    EXPECT_EQ(beyond.too_short->total_pages, 5);
    EXPECT_THAT(files(), ElementsAre("a_页面_5.pdf"));
}

TEST_F(SplitTest, RefusedTextOpensNothing) {
    std::string bad = damaged("bad.pdf");
    // Each text is refused before any document is opened; the damaged file would throw otherwise.
    // Zero counts as a bad character, and a space before the dash makes the range unconvertible.
    const std::pair<const char*, PageRangeError> cases[] = {
        {",1", PageRangeError::comma},
        {"1;2", PageRangeError::character},
        {"0", PageRangeError::character},
        {"2 -4", PageRangeError::unconvertible},
    };
    for (const auto& [text, error] : cases) {
        ListedSplit refused = split_listed_pages({bad}, folder(), text);
        EXPECT_EQ(refused.range_error, error) << text;
        EXPECT_FALSE(refused.too_short);
    }
    EXPECT_THAT(files(), IsEmpty());
}

TEST_F(SplitTest, HugeRangeEndsAtTheFirstDocumentAtOnce) {
    std::string a = pdf("in", "a.pdf", 5), b = damaged("b.pdf");
    // The second text is a run of 30 sevens, beyond any integer type, yet it is reported as a
    // document too short rather than as a range error. The time limit shows the range is checked
    // against the page count without going through each page.
    for (std::string text : {std::string("1-999999999"), "1-" + std::string(30, '7')}) {
        auto start = std::chrono::steady_clock::now();
        ListedSplit done = split_listed_pages({a, b}, folder(), text);
        auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(done.too_short) << text;
        EXPECT_EQ(done.too_short->file_name, "a.pdf");
        EXPECT_EQ(done.too_short->total_pages, 5);
        EXPECT_LT(elapsed, std::chrono::milliseconds(200)) << text;
    }
    // Neither text writes a page, and b is never opened.
    EXPECT_THAT(files(), IsEmpty());
}

// What a reader sees of the annotations on the first page of a PDF: one line
// each, a link's target page (from 1) or URI, a widget's value and whether it
// has an appearance.
std::vector<std::string> annotations(const std::string& path) {
    PdfDocument doc = PdfDocument::open(path);
    std::vector<std::string> seen;
    mupdf_call("read annotations", [&](fz_context* ctx) {
        pdf_document* d = doc.raw();
        // Only the first page's Annots array is read; each output file holds a single page.
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, d, 0), PDF_NAME(Annots));
        for (int i = 0; i < pdf_array_len(ctx, annots); ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots, i);
            std::string line = pdf_to_name(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)));
            pdf_obj* action = pdf_dict_get(ctx, a, PDF_NAME(A));
            // The destination is the annotation's own Dest, or failing that the D of its action,
            // so both ways of linking print the same line.
            pdf_obj* dest = pdf_dict_get(ctx, a, PDF_NAME(Dest));
            if (!dest) dest = pdf_dict_get(ctx, action, PDF_NAME(D));
            if (pdf_is_array(ctx, dest))
                line +=
                    " -> " +
                    std::to_string(pdf_lookup_page_number(ctx, d, pdf_array_get(ctx, dest, 0)) + 1);
            else if (pdf_dict_get(ctx, action, PDF_NAME(URI)))
                line += std::string(" ") +
                        pdf_to_str_buf(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI)));
            else if (!pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)), PDF_NAME(Widget)))
                line += " -> none";
            if (pdf_dict_get(ctx, a, PDF_NAME(V)))
                line += std::string(" \"") +
                        pdf_to_text_string(ctx, pdf_dict_get(ctx, a, PDF_NAME(V))) + "\"";
            // AP/N is a path: the normal appearance inside the AP dictionary.
            if (pdf_dict_getp(ctx, a, "AP/N")) line += " shown";
            seen.push_back(line);
        }
    });
    return seen;
}

// A split page is the page as a reader saw it in its document: its links
// (to itself kept, to other pages without a destination, URIs as they are)
// and its filled form widgets.
TEST_F(SplitTest, PagesKeepTheirAnnotations) {
    test::OutlinePdf spec;
    spec.pages = 3;
    // Each link pairs a page index counted from 0 with a target. Page 1 links to itself twice
    // (directly and through an action), to page 2, and to a URI. Page 2 links back to page 0.
    spec.links = {{1, {test::Target::page, 1}},
                  {1, {test::Target::action, 1}},
                  {1, {test::Target::page, 2}},
                  {1, {test::Target::uri, 0}},
                  {2, {test::Target::page, 0}}};
    fs::create_directories(dir / "in");
    std::string plain = (dir / "in" / "plain.pdf").string();
    std::string source = (dir / "in" / "form.pdf").string();
    test::make_outline_pdf(plain, spec);
    {
        PdfDocument doc = PdfDocument::open(plain);
        mupdf_call("add a filled field", [&](fz_context* ctx) {
            pdf_document* d = doc.raw();
            pdf_obj* page = pdf_lookup_page_obj(ctx, d, 1);
            // The widget's appearance, a form XObject whose bounding box matches the widget's
            // rectangle size.
            pdf_obj* look = pdf_add_new_dict(ctx, d, 4);
            pdf_dict_put(ctx, look, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, look, PDF_NAME(BBox), fz_make_rect(0, 0, 100, 20));
            fz_buffer* text = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>("0 0 1 rg 0 0 100 20 re f"), 24);
            pdf_obj* stream = pdf_add_stream(ctx, d, text, look, 0);
            pdf_obj* widget = pdf_add_new_dict(ctx, d, 8);
            pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
            pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Tx));
            pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), "name");
            pdf_dict_put_text_string(ctx, widget, PDF_NAME(V), "abc potato");
            pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(50, 50, 150, 70));
            pdf_dict_put(ctx, widget, PDF_NAME(P), page);
            pdf_dict_put(ctx, pdf_dict_put_dict(ctx, widget, PDF_NAME(AP), 1), PDF_NAME(N), stream);
            // The page already has an Annots array from its links, so the widget is appended to
            // it.
            pdf_array_push(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots)), widget);
            // The objects now belong to the document, so the local references are dropped.
            pdf_drop_obj(ctx, widget);
            pdf_drop_obj(ctx, stream);
            fz_drop_buffer(ctx, text);
            pdf_drop_obj(ctx, look);
        });
        doc.write(source);
    }
    // After the split, page two is page 1 of its own file: links to itself point there, and its
    // link to another page has no destination.
    const std::vector<std::string> page_two = {"Link -> 1", "Link -> 1", "Link -> none",
                                               "Link http://example.invalid/",
                                               "Widget \"abc potato\" shown"};

    split_every_page({source}, folder());
    EXPECT_THAT(annotations(platform::utf8_path(out / platform::fs_path("form_页面_2.pdf"))),
                ElementsAreArray(page_two));
    EXPECT_THAT(annotations(platform::utf8_path(out / platform::fs_path("form_页面_3.pdf"))),
                ElementsAre("Link -> none"));
    // The first page had no annotations, and the split adds none.
    EXPECT_THAT(annotations(platform::utf8_path(out / platform::fs_path("form_页面_1.pdf"))),
                IsEmpty());

    fs::path listed = dir / "listed";
    fs::create_directory(listed);
    // The listed split is checked on the same pages, in reverse order, into a second folder.
    ASSERT_TRUE(split_listed_pages({source}, listed.string(), "3,2").complete());
    EXPECT_THAT(annotations(platform::utf8_path(listed / platform::fs_path("form_页面_2.pdf"))),
                ElementsAreArray(page_two));
    EXPECT_THAT(annotations(platform::utf8_path(listed / platform::fs_path("form_页面_3.pdf"))),
                ElementsAre("Link -> none"));

    for (const fs::path& file : {out / platform::fs_path("form_页面_2.pdf"),
                                 listed / platform::fs_path("form_页面_3.pdf")}) {
        // Each file is also checked with qpdf, on one page from each way of splitting.
        EXPECT_EQ(test::qpdf_check(file.string()), "0");
        // Nothing of the other pages came along.
        std::string json = test::run_capture({"qpdf", "--json", "--json-key=qpdf", file.string()});
        // find equal to rfind means the page-type text occurs at most once, so only one page
        // object was written. The closing quote keeps the pages tree's type from matching.
        EXPECT_EQ(json.find("\"/Type\": \"/Page\""), json.rfind("\"/Type\": \"/Page\""));
    }
}

}  // namespace
}  // namespace qw::engine
