/*
 * Tests the PDF merge engine. merge_with_outline copies every source's pages into one output. It
 * writes bookmark.txt and bookmark_new.txt in the working directory and rebuilds the outline from
 * them. Mode 1 nests each source under an item titled from its file name; mode 2 keeps only the
 * sources' own items. merge_content_only copies pages without any outline. The tests check the
 * scratch lines, the outline and links as qpdf and mutool read them, and attributes a page
 * inherits. They also check that damaged, encrypted, too-deep or unwritable input makes the merge
 * throw without leaving an output file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/merge.h"
#include "engine/outline.h"
#include "engine/page_copy.h"
#include "support/damaged_pdfs.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each test runs in its own working directory, where the scratch outline
// files land.
class Merge : public ScratchDirTest {
  protected:
    // Every fixture and output lives under the per-test scratch directory, so tests cannot see
    // each other's files.
    std::string path(const std::string& name) { return (dir / name).string(); }
    // Writes the fixture PDF described by spec and returns its full path, ready to use as a merge
    // source.
    std::string source(const std::string& name, const OutlinePdf& spec) {
        make_outline_pdf(path(name), spec);
        return path(name);
    }
    // The two sources of the worked example: A.pdf (3 pages: Intro on 1,
    // Part I on 2 with Chapter 1 on 3) and B.pdf (2 pages: Summary on 2).
    std::vector<std::string> worked_example() {
        OutlinePdf a;
        a.pages = 3;
        a.prefix = "A";
        // Fixture item pages are zero-based: item("Intro", 0) is written as Page- 1 and
        // item("Summary", 1) as Page- 2.
        a.outline = {item("Intro", 0), item("Part I", 1, {item("Chapter 1", 2)})};
        OutlinePdf b;
        b.pages = 2;
        b.prefix = "B";
        b.outline = {item("Summary", 1)};
        return {source("A.pdf", a), source("B.pdf", b)};
    }
};

TEST_F(Merge, WorkedExampleScratchFilesHoldTheLinesExactly) {
    engine::merge_with_outline(worked_example(), 1, path("out.pdf"));
    // In bookmark.txt a file line holds the page where that source starts in the merged document.
    // An item line holds the page within its own source, indented four spaces per level, with CRLF
    // line ends.
    EXPECT_EQ(read_file("bookmark.txt"),
              "A: Page- 1\r\n"
              "    Intro: Page- 1\r\n"
              "    Part I: Page- 2\r\n"
              "        Chapter 1: Page- 3\r\n"
              "B: Page- 4\r\n"
              "    Summary: Page- 2\r\n");
    // bookmark_new.txt moves each item page to the merged document: Summary is page 2 of B, and B
    // starts at 4, so 4 + 2 - 1 = 5.
    EXPECT_EQ(read_file("bookmark_new.txt"),
              "A: Page- 1\r\n"
              "    Intro: Page- 1\r\n"
              "    Part I: Page- 2\r\n"
              "        Chapter 1: Page- 3\r\n"
              "B: Page- 4\r\n"
              "    Summary: Page- 5\r\n");
}

// In mode 1 each source sits under a file item whose count is its number of descendants; mode 2
// lifts the source items to the top level and drops the file items.
TEST_F(Merge, WorkedExampleOutlineInBothModes) {
    struct Case {
        int mode;
        std::vector<std::string> outline;
    };
    const Case cases[] = {
        {1,
         {"A -> 1 [count 3]", "  Intro -> 1", "  Part I -> 2 [count 1]", "    Chapter 1 -> 3",
          "B -> 4 [count 1]", "  Summary -> 5"}},
        {2, {"Intro -> 1", "Part I -> 2 [count 1]", "  Chapter 1 -> 3", "Summary -> 5"}},
    };
    std::vector<std::string> sources = worked_example();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string out = path("mode" + std::to_string(c.mode) + ".pdf");
        // Clears the scratch lines left by the previous mode before this merge writes its own.
        engine::empty_bookmark_file();
        engine::merge_with_outline(sources, c.mode, out);
        EXPECT_THAT(qpdf_outline(out), ElementsAreArray(c.outline));
        EXPECT_THAT(page_labels(out), ElementsAre("A1", "A2", "A3", "B1", "B2"));
        EXPECT_EQ(qpdf_check(out), "0");
    }
}

TEST_F(Merge, ItemsAreOpenWithFitDestinationsAndNoStyle) {
    engine::merge_with_outline(worked_example(), 1, path("out.pdf"));
    int status = 0;
    // mutool prints one tab per level plus one, so the nesting can be read straight from the tabs.
    std::string shown = run_capture({"mutool", "show", path("out.pdf"), "outline"}, &status);
    ASSERT_EQ(status, 0);
    // mutool marks open items with children "-", leaves "|"; every target fits the page.
    EXPECT_EQ(shown,
              "-\t\"A\"\t#page=1&view=Fit\n"
              "|\t\t\"Intro\"\t#page=1&view=Fit\n"
              "-\t\t\"Part I\"\t#page=2&view=Fit\n"
              "|\t\t\t\"Chapter 1\"\t#page=3&view=Fit\n"
              "-\t\"B\"\t#page=4&view=Fit\n"
              "|\t\t\"Summary\"\t#page=5&view=Fit\n");
    std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", path("out.pdf")});
    // The outline items carry no /C (color) or /F (style flags) key.
    EXPECT_EQ(json.find("\"/C\""), std::string::npos);
    EXPECT_EQ(json.find("\"/F\""), std::string::npos);
}

// Each item goes to its page through a go-to action fitting the whole page,
// never through a destination of its own.
TEST_F(Merge, ItemsGoToTheirPageThroughAnAction) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        engine::empty_bookmark_file();
        engine::merge_with_outline(worked_example(), mode, path("out.pdf"));
        std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", path("out.pdf")});
        auto count = [&](const std::string& text) {
            size_t n = 0;
            // Searching again from at + 1 counts every occurrence, overlapping ones included.
            for (size_t at = json.find(text); at != std::string::npos; at = json.find(text, at + 1))
                ++n;
            return n;
        };
        // Mode 1 has six items (two file items plus four source items) and mode 2 has four; each
        // has one GoTo action with a /Fit view and no /Dest.
        EXPECT_EQ(count("\"/S\": \"/GoTo\""), mode == 1 ? 6u : 4u);
        EXPECT_EQ(count("\"/Fit\""), mode == 1 ? 6u : 4u);
        EXPECT_EQ(count("\"/Dest\""), 0u);
    }
}

TEST_F(Merge, StartPagesFollowThePageCounts) {
    OutlinePdf three;
    three.pages = 3;
    three.outline = {item("x", 1)};
    OutlinePdf none;
    none.pages = 0;
    OutlinePdf two;
    two.pages = 2;
    // three.pdf is listed twice, so the same source may appear more than once.
    std::vector<std::string> sources = {source("three.pdf", three), source("empty.pdf", none),
                                        source("two.pdf", two), path("three.pdf")};
    engine::merge_with_outline(sources, 1, path("out.pdf"));
    // Start pages add up the earlier page counts: 1, then 1 + 3 = 4. The empty source takes no
    // page, so two.pdf also starts at 4, and the second three.pdf starts at 4 + 2 = 6. Item x
    // stays Page- 2 here.
    EXPECT_EQ(read_file("bookmark.txt"),
              "three: Page- 1\r\n    x: Page- 2\r\n"
              "empty: Page- 4\r\n"
              "two: Page- 4\r\n"
              "three: Page- 6\r\n    x: Page- 2\r\n");
    // The outline adds the start page: the second x lands on 6 + 2 - 1 = 7.
    EXPECT_THAT(qpdf_outline(path("out.pdf")),
                ElementsAre("three -> 1 [count 1]", "  x -> 2", "empty -> 4", "two -> 4",
                            "three -> 6 [count 1]", "  x -> 7"));
}

// Mode 2 with sources that have no outline yields an empty outline, yet all four pages are still
// copied.
TEST_F(Merge, ModeTwoWithoutAnyOutlineAddsNoItem) {
    OutlinePdf plain;
    plain.pages = 2;
    std::vector<std::string> sources = {source("a.pdf", plain), source("b.pdf", plain)};
    engine::merge_with_outline(sources, 2, path("out.pdf"));
    EXPECT_THAT(qpdf_outline(path("out.pdf")), IsEmpty());
    EXPECT_EQ(page_labels(path("out.pdf")).size(), 4u);
    EXPECT_EQ(qpdf_check(path("out.pdf")), "0");
}

TEST_F(Merge, FileLineTitles) {
    // The final ".pdf" is removed, but ".pdf" or "..pdf" on its own is kept whole. A dot in a
    // directory name is ignored, and leading spaces are dropped while trailing ones stay. A CRLF
    // pair or a lone LF becomes one space.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/a.b.pdf", "a.b"},
        {"/d/.pdf", ".pdf"},
        {"/d/..pdf", "..pdf"},
        {"/d/a..pdf", "a."},
        {"/d/noext", "noext"},
        {"/d.x/name", "name"},
        {"/d/trail .pdf", "trail "},
        {"/d/  lead.pdf", "lead"},
        {"rel.pdf", "rel"},
        {"/d/报告.pdf", "报告"},
        {"/d/two\r\nlines\n.pdf", "two lines "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(engine::file_line_title(in), out) << in;
}

// Items that name no page of their source, or a page outside the merged
// document, keep their titles and point nowhere; titles holding the separator
// or line breaks survive the round trip.
TEST_F(Merge, ItemsWithoutAPageAndAwkwardTitles) {
    OutlinePdf a;
    a.pages = 2;
    // "far" names page index 40 of a two-page source. It is written as Page- 41, but the outline
    // points nowhere because the merged file has only four pages.
    a.outline = {FixtureItem{"nowhere", {Target::none, 0}, {}},
                 FixtureItem{"far", {Target::number, 40}, {}}};
    OutlinePdf b;
    b.pages = 2;
    // The title holding the separator comes back whole, so the page is read from the last
    // separator on the line; "two\r\nlines" is written on one line as "two lines".
    b.outline = {FixtureItem{"lost", {Target::missing, 0}, {}}, item("odd: Page- 1 title", 1),
                 item("two\r\nlines", 0)};
    std::vector<std::string> sources = {source("a.pdf", a), source("b.pdf", b)};
    engine::merge_with_outline(sources, 1, path("out.pdf"));
    // Items without a usable target are written as Page- 0, and b's items move by b's start page
    // 3.
    EXPECT_EQ(read_file("bookmark_new.txt"),
              "a: Page- 1\r\n"
              "    nowhere: Page- 0\r\n"
              "    far: Page- 41\r\n"
              "b: Page- 3\r\n"
              "    lost: Page- 0\r\n"
              "    odd: Page- 1 title: Page- 4\r\n"
              "    two lines: Page- 3\r\n");
    EXPECT_THAT(
        qpdf_outline(path("out.pdf")),
        ElementsAre("a -> 1 [count 2]", "  nowhere -> null", "  far -> null", "b -> 3 [count 3]",
                    "  lost -> null", "  odd: Page- 1 title -> 4", "  two lines -> 3"));
    EXPECT_EQ(qpdf_check(path("out.pdf")), "0");
}

TEST_F(Merge, ReadBackTakesAnyLineEndAndNestsDeeperThanThreeHundredLevels) {
    make_pdf(path("four.pdf"), 4);
    // The three lines end in LF, CR and CRLF; bookmark_new.txt rewrites all of them with CRLF.
    std::string lines = "f: Page- 1\n    a: Page- 2\r    b: Page- 3\r\n";
    std::string expected_new = "f: Page- 1\r\n    a: Page- 2\r\n    b: Page- 3\r\n";
    // Levels 2 to 306 each nest under the line above, all on page 4, giving 305 nested items below
    // b.
    for (int level = 2; level <= 306; ++level) {
        lines += std::string(4 * level, ' ') + "d" + std::to_string(level) + ": Page- 4\r\n";
        expected_new += std::string(4 * level, ' ') + "d" + std::to_string(level) + ": Page- 4\r\n";
    }
    write_file("bookmark.txt", lines);
    // Uses write_pdf with a callback so that rebuild_outline reads this hand-written bookmark.txt
    // rather than one produced by merge_with_outline.
    engine::write_pdf(path("out.pdf"), [&](engine::PdfOutput& merger) {
        engine::PdfDocument four = engine::PdfDocument::open(path("four.pdf"));
        engine::PageCopier(four).append_all_to(merger);
        engine::rebuild_outline(merger, 1);
    });
    EXPECT_EQ(read_file("bookmark_new.txt"), expected_new);
    // qpdf reads outlines only some 50 levels deep; mutool reads them all.
    std::vector<std::string> outline = qpdf_outline(path("out.pdf"));
    ASSERT_GE(outline.size(), 4u);
    // f counts a, b and the 305 deep items, so 307; b counts 305 and d2 counts 304.
    EXPECT_EQ(outline[0], "f -> 1 [count 307]");
    EXPECT_EQ(outline[1], "  a -> 2");
    EXPECT_EQ(outline[2], "  b -> 3 [count 305]");
    EXPECT_EQ(outline[3], "    d2 -> 4 [count 304]");
    std::string shown = run_capture({"mutool", "show", path("out.pdf"), "outline"});
    // 308 lines: f, a, b and the 305 deep items.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 308);
    // d306 is at level 307 below the top, so mutool indents it with 307 tabs.
    EXPECT_NE(shown.find("|" + std::string(307, '\t') + "\"d306\"\t#page=4&view=Fit\n"),
              std::string::npos);
    EXPECT_EQ(qpdf_check(path("out.pdf")), "0");
}

TEST_F(Merge, MalformedScratchLinesEndTheMergeWithoutOutput) {
    // The cases are a missing separator, a blank line, a page that is not an integer, an item
    // before any file line, and an indent that skips a level.
    const char* cases[] = {
        "f: Page- 1\r\n    no separator\r\n",
        "f: Page- 1\r\n\r\n",
        "f: Page- 1\r\n    x: Page- 2.5\r\n",
        "    item before any file: Page- 1\r\n",
        "f: Page- 1\r\n        skips a level: Page- 1\r\n",
    };
    for (const char* lines : cases) {
        SCOPED_TRACE(lines);
        write_file("bookmark.txt", lines);
        EXPECT_THROW(engine::write_pdf(
                         path("out.pdf"),
                         [](engine::PdfOutput& merger) { engine::rebuild_outline(merger, 1); }),
                     std::runtime_error);
        // The failure comes from the callback, and no output file is created.
        EXPECT_FALSE(fs::exists(path("out.pdf")));
    }
}

TEST_F(Merge, ContentOnlyCopiesPagesInListOrderWithoutOutline) {
    OutlinePdf a;
    a.pages = 2;
    a.prefix = "A";
    a.outline = {item("gone", 1)};
    std::string src = source("a.pdf", a);
    engine::merge_content_only({src}, path("one.pdf"));
    EXPECT_THAT(page_labels(path("one.pdf")), ElementsAre("A1", "A2"));
    EXPECT_THAT(qpdf_outline(path("one.pdf")), IsEmpty());
    engine::merge_content_only({src, src}, path("twice.pdf"));
    EXPECT_THAT(page_labels(path("twice.pdf")), ElementsAre("A1", "A2", "A1", "A2"));
    EXPECT_EQ(qpdf_check(path("twice.pdf")), "0");
    // merge_content_only never writes the scratch file.
    EXPECT_FALSE(fs::exists("bookmark.txt"));
}

TEST_F(Merge, DamagedSourceWritesNothingAndLeavesAnExistingOutput) {
    make_pdf(path("good.pdf"), 2);
    write_file(path("bad.pdf"), "%PDF-1.7\nnot really\n");
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        // The output already exists with known bytes, so the test can see that a failed merge does
        // not touch it.
        write_file(path("out.pdf"), "previous");
        write_file("bookmark.txt", "");
        std::vector<std::string> sources = {path("good.pdf"), path("bad.pdf"), path("good.pdf")};
        if (mode == 3)
            EXPECT_THROW(engine::merge_content_only(sources, path("out.pdf")), engine::PdfError);
        else
            EXPECT_THROW(engine::merge_with_outline(sources, mode, path("out.pdf")),
                         engine::PdfError);
        EXPECT_EQ(read_file(path("out.pdf")), "previous");
        // In mode 1 only the first good source's line is written before the damaged source ends
        // the merge; bookmark_new.txt is never created.
        EXPECT_EQ(read_file("bookmark.txt"), mode == 1 ? "good: Page- 1\r\n" : "");
        EXPECT_FALSE(fs::exists("bookmark_new.txt"));
    }
}

TEST_F(Merge, EncryptedSourcesWithAnEmptyPasswordAreMergedOthersRefused) {
    for (const auto& [name, file] : encrypted_pdfs(dir.string())) {
        SCOPED_TRACE(name);
        engine::empty_bookmark_file();
        fs::remove(path("out.pdf"));
        // Only the source that needs a password is refused, with no output; the rest open with an
        // empty password and keep their outlines.
        if (name == needs_password) {
            EXPECT_THROW(engine::merge_with_outline({file}, 1, path("out.pdf")), engine::PdfError);
            EXPECT_FALSE(fs::exists(path("out.pdf")));
            continue;
        }
        engine::merge_with_outline({file}, 1, path("out.pdf"));
        EXPECT_THAT(page_labels(path("out.pdf")), ElementsAre("A1", "A2", "A3"));
        EXPECT_THAT(qpdf_outline(path("out.pdf")),
                    ElementsAre(name + " -> 1 [count 3]", "  Intro -> 1", "  Part A -> 2 [count 1]",
                                "    A.1 -> 3"));
    }
}

TEST_F(Merge, UnwritableTargetsEndTheMerge) {
    make_pdf(path("good.pdf"), 1);
    EXPECT_THROW(engine::merge_content_only({path("good.pdf")}, path("missing/out.pdf")),
                 std::exception);
    // bookmark_new.txt that cannot be written ends the merge before any output.
    fs::create_directory("bookmark_new.txt");
    EXPECT_THROW(engine::merge_with_outline({path("good.pdf")}, 1, path("out.pdf")),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(path("out.pdf")));
}

TEST_F(Merge, OutputMayBeOneOfTheSources) {
    OutlinePdf a;
    a.pages = 2;
    a.prefix = "A";
    std::string src = source("a.pdf", a);
    // Writing over one of the sources still gives both copies of its pages and passes qpdf's
    // check.
    engine::merge_with_outline({src, src}, 1, src);
    EXPECT_THAT(page_labels(src), ElementsAre("A1", "A2", "A1", "A2"));
    EXPECT_EQ(qpdf_check(src), "0");
}

TEST_F(Merge, EmptyingTheScratchFileNeverCreatesIt) {
    engine::empty_bookmark_file();
    EXPECT_FALSE(fs::exists("bookmark.txt"));
    write_file("bookmark.txt", "old: Page- 1\r\n");
    // An existing scratch file is cut to empty, while a missing one stays missing.
    engine::empty_bookmark_file();
    EXPECT_EQ(read_file("bookmark.txt"), "");
}

// Links inside a source land on the copies of their target pages; a link
// whose target is no page of its source has no destination.
TEST_F(Merge, LinksPointAtTheCopiesOfTheirTargets) {
    OutlinePdf first;
    first.pages = 5;
    first.prefix = "A";
    // first.pdf fills merged pages 1 to 5 and second.pdf pages 6 to 8, so a target index i in
    // second becomes page 6 + i.
    first.links = {{0, {Target::page, 2}},
                   {1, {Target::tree_dict, 3}},
                   {2, {Target::non_page, 0}},
                   {3, {Target::dests, 0}}};
    OutlinePdf second;
    second.pages = 3;
    second.prefix = "B";
    second.links = {{0, {Target::action_tree, 1}},
                    {1, {Target::uri, 0}},
                    {2, {Target::action, 0}},
                    {2, {Target::missing, 0}}};
    std::vector<std::string> sources = {source("first.pdf", first), source("second.pdf", second)};
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        std::string out = path("out" + std::to_string(mode) + ".pdf");
        engine::empty_bookmark_file();
        if (mode == 3)
            engine::merge_content_only(sources, out);
        else
            engine::merge_with_outline(sources, mode, out);
        // Page 8 has two links: the action one goes to page 6 and the missing one to none; a uri
        // target gives none.
        EXPECT_THAT(qpdf_links(out),
                    ElementsAre("page 1 -> 3", "page 2 -> 4", "page 3 -> none", "page 4 -> 1",
                                "page 6 -> 7", "page 7 -> none", "page 8 -> 6", "page 8 -> none"));
        EXPECT_EQ(qpdf_check(out), "0");
        // No copy of a source page outside the page list is left in the file.
        std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", out});
        size_t pages = 0;
        // Eight page objects means link targets pulled in no extra copies of source pages.
        for (size_t at = json.find("\"/Type\": \"/Page\""); at != std::string::npos;
             at = json.find("\"/Type\": \"/Page\"", at + 1))
            ++pages;
        EXPECT_EQ(pages, 8u);
    }
}

// What a page inherits from its page tree comes along on the page itself;
// links written inside /Annots and links sharing one GoTo action point at
// the copies of their own source's pages.
TEST_F(Merge, InheritedItemsAndSharedLinksFollowTheirPage) {
    make_pdf(path("plain.pdf"), 3, "S");
    {
        engine::PdfDocument doc = engine::PdfDocument::open(path("plain.pdf"));
        engine::mupdf_call("shape the source", [&](fz_context* ctx) {
            pdf_document* d = doc.raw();
            pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, d), "Root/Pages");
            pdf_obj* p0 = pdf_lookup_page_obj(ctx, d, 0);
            pdf_obj* p1 = pdf_lookup_page_obj(ctx, d, 1);
            pdf_obj* p2 = pdf_lookup_page_obj(ctx, d, 2);
            // Deleting MediaBox and Rotate from every page and setting them on the tree root makes
            // the pages inherit them.
            for (pdf_obj* page : {p0, p1, p2}) {
                pdf_dict_del(ctx, page, PDF_NAME(MediaBox));
                pdf_dict_del(ctx, page, PDF_NAME(Rotate));
            }
            pdf_dict_put_rect(ctx, tree, PDF_NAME(MediaBox), fz_make_rect(0, 0, 300, 400));
            pdf_dict_put_int(ctx, tree, PDF_NAME(Rotate), 90);
            auto link = [&](pdf_obj* dict) {
                pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Annot));
                pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Link));
                pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), fz_make_rect(10, 10, 50, 50));
            };
            // Page 1: a link written inside the array, to page 3.
            pdf_obj* annots = pdf_dict_put_array(ctx, p0, PDF_NAME(Annots), 1);
            // The link dictionary is written directly inside the Annots array rather than as its
            // own object.
            pdf_obj* direct = pdf_array_push_dict(ctx, annots, 4);
            link(direct);
            pdf_obj* dest = pdf_dict_put_array(ctx, direct, PDF_NAME(Dest), 2);
            pdf_array_push(ctx, dest, p2);
            pdf_array_push(ctx, dest, PDF_NAME(Fit));
            // Page 2: two links sharing one action, to page 1.
            pdf_obj* action = pdf_add_new_dict(ctx, d, 2);
            pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(GoTo));
            pdf_obj* to = pdf_dict_put_array(ctx, action, PDF_NAME(D), 2);
            pdf_array_push(ctx, to, p0);
            pdf_array_push(ctx, to, PDF_NAME(Fit));
            annots = pdf_dict_put_array(ctx, p1, PDF_NAME(Annots), 2);
            for (int i = 0; i < 2; ++i) {
                pdf_obj* shared = pdf_add_new_dict(ctx, d, 5);
                link(shared);
                pdf_dict_put(ctx, shared, PDF_NAME(A), action);
                // The push_drop call releases this loop's reference once the array holds the
                // annotation.
                pdf_array_push_drop(ctx, annots, shared);
            }
            // Drops the local reference to the action now that both links hold it.
            pdf_drop_obj(ctx, action);
        });
        doc.write(path("src.pdf"));
    }
    engine::merge_content_only({path("src.pdf"), path("src.pdf")}, path("out.pdf"));
    // The second copy starts at page 4, so its links go to 6 and 4: each copy points into its own
    // copy of the source, not the first one.
    EXPECT_THAT(qpdf_links(path("out.pdf")),
                ElementsAre("page 1 -> 3", "page 2 -> 1", "page 2 -> 1", "page 4 -> 6",
                            "page 5 -> 4", "page 5 -> 4"));
    EXPECT_EQ(qpdf_check(path("out.pdf")), "0");
    EXPECT_THAT(page_labels(path("out.pdf")), ElementsAre("S1", "S2", "S3", "S1", "S2", "S3"));
    engine::PdfDocument out = engine::PdfDocument::open(path("out.pdf"));
    engine::mupdf_call("read the copies", [&](fz_context* ctx) {
        for (int i = 0; i < 6; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, out.raw(), i);
            // Each copied page must carry the inherited values itself, since the output's page
            // tree does not give them.
            EXPECT_EQ(pdf_dict_get_int(ctx, page, PDF_NAME(Rotate)), 90) << i;
            fz_rect box = pdf_dict_get_rect(ctx, page, PDF_NAME(MediaBox));
            EXPECT_EQ(box.x1, 300) << i;
            EXPECT_EQ(box.y1, 400) << i;
        }
    });
}

// Links chaining every page to the next reach all through the source; each
// copy must still point at the copy of its target.
TEST_F(Merge, LongLinkChainsKeepEveryLink) {
    OutlinePdf chain;
    chain.pages = 400;
    std::vector<std::string> expected;
    for (int i = 0; i < chain.pages; ++i) {
        // The last page wraps to the first: i = 399 targets 0.
        int target = (i + 1) % chain.pages;
        chain.links.push_back({i, {Target::page, target}});
        // two.pdf takes merged pages 1 and 2, so chain page i becomes i + 3; for example 399 -> 0
        // reads "page 402 -> 3".
        expected.push_back("page " + std::to_string(i + 3) + " -> " + std::to_string(target + 3));
    }
    OutlinePdf two;
    two.pages = 2;
    engine::merge_content_only({source("two.pdf", two), source("chain.pdf", chain)},
                               path("out.pdf"));
    EXPECT_THAT(qpdf_links(path("out.pdf")), ElementsAreArray(expected));
    EXPECT_EQ(qpdf_check(path("out.pdf")), "0");
}

// Objects nested deeper than MuPDF can copy must not come out as nulls in a
// file reported as written.
TEST_F(Merge, TooDeeplyNestedSourceIsRefusedRatherThanTruncated) {
    make_pdf(path("plain.pdf"), 1);
    {
        engine::PdfDocument doc = engine::PdfDocument::open(path("plain.pdf"));
        engine::mupdf_call("nest", [&](fz_context* ctx) {
            pdf_obj* node =
                pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.raw(), 0), PDF_NAME(Resources));
            // Builds a chain of 2000 nested dictionaries under the first page's Resources.
            for (int i = 0; i < 2000; ++i) {
                pdf_obj* next = pdf_add_new_dict(ctx, doc.raw(), 1);
                pdf_dict_puts(ctx, node, "Deeper", next);
                node = next;
                // The parent dictionary now holds next, so the local reference is dropped while
                // node still points to it.
                pdf_drop_obj(ctx, next);
            }
        });
        doc.write(path("deep.pdf"));
    }
    // Either result passes: a refusal with no output, or an output in which no value came out as
    // null.
    try {
        engine::merge_content_only({path("deep.pdf")}, path("out.pdf"));
    } catch (const engine::PdfError&) {
        EXPECT_FALSE(fs::exists(path("out.pdf")));
        return;
    }
    std::string json = run_capture({"qpdf", "--json", "--json-key=qpdf", path("out.pdf")});
    EXPECT_EQ(json.find("\"value\": null"), std::string::npos);
}

// An object nested deeper than MuPDF's error stack reads as null while the
// read goes on. However many warnings came first, such a source is refused
// rather than written with the object lost: on a page, in the outline, or
// met while a damaged file is repaired.
TEST_F(Merge, ObjectTooDeepToReadIsRefusedWhateverCameBefore) {
    std::string deep;
    // 300 nested dictionaries written inline as object 8.
    for (int i = 0; i < 300; ++i) deep += "<< /Deeper ";
    deep += "1";
    for (int i = 0; i < 300; ++i) deep += " >>";
    // 1 catalog, 2 pages, 3 page, 4 contents, 5 font, 6 outlines, 7 item
    // (holding the deep object itself, or not), 8 the deep object, then 150
    // objects that each give a warning.
    auto file = [&](bool deep_on_page, bool deep_item, bool xref) {
        std::string text = "BT /F1 24 Tf 72 720 Td (D1) Tj ET";
        std::string warned;
        // The page refers to objects 9 to 158, each written with trailing junk, so reading the
        // page gives 150 warnings before the deep object.
        for (int i = 0; i < 150; ++i) warned += " " + std::to_string(9 + i) + " 0 R";
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
            "<< /Font << /F1 5 0 R >> >> /Warned [" +
                warned + "]" + (deep_on_page ? " /Deep 8 0 R" : "") + " >>",
            "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
            std::string("<< /Title (Item) /Parent 6 0 R /Dest [3 0 R /Fit]") +
                (deep_item ? " /Deep " + deep : "") + " >>",
            deep,
        };
        for (int i = 0; i < 150; ++i)
            objects.push_back("<< /Warns " + std::to_string(i) + " >> junk");
        // The xref flag is false only in the "repaired" case, where opening the file must rebuild
        // it and meets the deep object while doing so.
        return pdf_of_objects(objects, xref);
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool open_refused;
        bool mode3_refused;  // mode 3 reads no outline
    };
    // Only the repaired file is refused at open; the outline case is refused by mode 1 but not by
    // mode 3, which reads no outline.
    const Case cases[] = {
        {"on the page", file(true, false, true), false, true},
        {"in the outline", file(false, true, true), false, false},
        {"repaired", file(false, false, false), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("out.pdf"));
        write_file(path("deep.pdf"), c.bytes);
        if (c.open_refused) {
            EXPECT_THROW(engine::PdfDocument::open(path("deep.pdf")), engine::PdfError);
            EXPECT_THROW(engine::PdfDocument::open_buffered(path("deep.pdf")), engine::PdfError);
        }
        engine::empty_bookmark_file();
        EXPECT_THROW(engine::merge_with_outline({path("deep.pdf")}, 1, path("out.pdf")),
                     engine::PdfError);
        EXPECT_FALSE(fs::exists(path("out.pdf")));
        if (c.mode3_refused) {
            EXPECT_THROW(engine::merge_content_only({path("deep.pdf")}, path("out.pdf")),
                         engine::PdfError);
            EXPECT_FALSE(fs::exists(path("out.pdf")));
        }
    }
    // The source without the deep object is copied whole, warnings or not.
    write_file(path("deep.pdf"), file(false, false, true));
    engine::merge_with_outline({path("deep.pdf")}, 1, path("out.pdf"));
    EXPECT_THAT(page_labels(path("out.pdf")), ElementsAre("D1"));
}

}  // namespace
}  // namespace qw::test
