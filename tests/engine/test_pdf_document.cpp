#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "engine/page_copy.h"
#include "engine/pdf_document.h"
#include "platform/process.h"
#include "support/damaged_pdfs.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

// "A1", "A2", ...: the labels of a variant's pages.
std::vector<std::string> labels(int pages) {
    std::vector<std::string> out;
    for (int i = 1; i <= pages; ++i) out.push_back("A" + std::to_string(i));
    return out;
}

class PdfDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_scratch_dir(); }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(PdfDocumentTest, AppendsPagesInOrderAndWritesOverAnInput) {
    make_pdf(path("a.pdf"), 2, "A");
    make_pdf(path("b.pdf"), 3, "B");
    // The output may be one of the inputs, read while the output is written:
    // the write goes through a temporary file, which takes the name once the
    // inputs are closed again (Windows renames over no open file).
    engine::write_pdf(path("a.pdf"), [&](engine::PdfOutput& merged) {
        auto a = engine::PdfDocument::open(path("a.pdf"));
        auto b = engine::PdfDocument::open(path("b.pdf"));
        engine::PageCopier from_a(a), from_b(b);
        from_a.append_all_to(merged);
        from_b.append_all_to(merged);
        from_a.append_to(merged, {1});
    });
    EXPECT_THAT(page_labels(path("a.pdf")),
                ::testing::ElementsAre("A1", "A2", "B1", "B2", "B3", "A2"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
}

// Every page a damaged file holds comes through, or the file is refused:
// never a document that quietly lacks pages.
TEST_F(PdfDocumentTest, DamagedFilesGiveEveryPageTheyHoldOrAreRefused) {
    for (const PdfVariant& v : damaged_pdfs()) {
        SCOPED_TRACE(v.name);
        const std::string in = path(v.name + ".pdf"), out = path(v.name + ".out.pdf");
        write_file(in, v.bytes);
        // Every page once, and the last one again by its index.
        auto copy_pages = [&](bool buffered) {
            auto doc =
                buffered ? engine::PdfDocument::open_buffered(in) : engine::PdfDocument::open(in);
            const int pages = doc.page_count();
            engine::PageCopier copier(doc);
            engine::write_pdf(out, [&](engine::PdfOutput& copy) {
                copier.append_all_to(copy);
                if (pages > 0) copier.append_to(copy, {pages - 1});
            });
            return pages;
        };
        if (v.pages < 0) {
            EXPECT_THROW(engine::PdfDocument::open(in), engine::PdfError);
            EXPECT_THROW(engine::PdfDocument::open_buffered(in), engine::PdfError);
            continue;
        }
        if (!v.whole) {
            EXPECT_EQ(engine::PdfDocument::open(in).page_count(), v.pages);
            EXPECT_THROW(copy_pages(false), engine::PdfError);
            EXPECT_THROW(copy_pages(true), engine::PdfError);
            continue;
        }
        ASSERT_EQ(copy_pages(false), v.pages);
        std::vector<std::string> expected = labels(v.pages);
        expected.push_back(expected.back());
        // Garbage page content is passed on as it is, which qpdf warns of.
        if (v.name != "content_garbage") {
            EXPECT_EQ(page_labels(out), expected);
            EXPECT_EQ(platform::run_program(real_qpdf(), {"--check", out}), 0);
        }
    }
    engine::take_pdf_messages();
}

// As poppler draws the copies: each page at the size the source's tree
// gives it, with its own text in its own font (without the font poppler
// draws no text), whatever odd road the page inherits it by.
TEST_F(PdfDocumentTest, CopiedPagesDrawTheirTextAtTheirSizeAsPopplerShowsThem) {
    for (const PdfVariant& v : damaged_pdfs()) {
        if (v.pages <= 0 || !v.whole || v.name == "content_garbage") continue;
        SCOPED_TRACE(v.name);
        const std::string in = path(v.name + ".pdf"), out = path(v.name + ".out.pdf");
        write_file(in, v.bytes);
        auto doc = engine::PdfDocument::open(in);
        engine::PageCopier copier(doc);
        engine::write_pdf(out, [&](engine::PdfOutput& copy) { copier.append_all_to(copy); });
        // "Page    1 size:  420 x 595 pts (A5)" for each page.
        std::vector<std::string> sizes;
        std::istringstream info(
            run_capture({"pdfinfo", "-f", "1", "-l", std::to_string(v.pages), out}));
        for (std::string line; std::getline(info, line);) {
            int page = 0;
            double width = 0, height = 0;
            if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &width, &height) == 3)
                sizes.push_back(std::to_string(std::lround(width)) + "x" +
                                std::to_string(std::lround(height)));
        }
        EXPECT_EQ(sizes, std::vector<std::string>(
                             static_cast<size_t>(v.pages),
                             std::to_string(v.width) + "x" + std::to_string(v.height)));
        const std::vector<std::string> expected = labels(v.pages);
        for (int page = 1; page <= v.pages; ++page) {
            SCOPED_TRACE(page);
            std::string text = run_capture(
                {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), out, "-"});
            while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
            EXPECT_EQ(text, expected[static_cast<size_t>(page - 1)]);
        }
    }
    engine::take_pdf_messages();
}

// The objects the walk reached as pages and as tree nodes, which the
// copier tells other pages' references by: a leftover page object beside a
// whole tree is neither, nor is the font the pages share.
TEST_F(PdfDocumentTest, TellsThePagesAndNodesItsTreeReaches) {
    for (const PdfVariant& v : damaged_pdfs()) {
        if (v.name != "page_unreached" && v.name != "tree_150_deep") continue;
        SCOPED_TRACE(v.name);
        write_file(path("in.pdf"), v.bytes);
        auto doc = engine::PdfDocument::open(path("in.pdf"));
        const std::vector<int> pages =
            v.name == "page_unreached" ? std::vector<int>{4, 6} : std::vector<int>{4, 6, 8};
        EXPECT_EQ(doc.page_objects(), pages);
        for (int page : pages) EXPECT_TRUE(doc.is_page_object(page) && !doc.is_tree_node(page));
        EXPECT_TRUE(doc.is_tree_node(2));
        EXPECT_FALSE(doc.is_page_object(3) || doc.is_tree_node(3));
        if (v.name == "page_unreached") {
            EXPECT_FALSE(doc.is_page_object(8));
        } else {
            EXPECT_TRUE(doc.is_tree_node(13 + 150));  // the chain's deepest node
        }
    }
}

TEST_F(PdfDocumentTest, AWellFormedDocumentWithoutPagesHasNone) {
    engine::PdfDocument::create().write(path("empty.pdf"));
    EXPECT_EQ(engine::PdfDocument::open(path("empty.pdf")).page_count(), 0);
}

TEST_F(PdfDocumentTest, EmptyUserPasswordOpensAndARealPasswordDoesNot) {
    for (const auto& [name, file] : encrypted_pdfs(dir.string())) {
        if (name == needs_password) {
            EXPECT_THROW(engine::PdfDocument::open(file), engine::PdfError);
        } else {
            EXPECT_EQ(engine::PdfDocument::open(file).page_count(), 3) << name;
        }
    }
}

TEST_F(PdfDocumentTest, FailedWriteLeavesTheExistingOutputUntouched) {
    make_pdf(path("a.pdf"), 1);
    write_file(path("out.pdf"), "previous");
    auto doc = engine::PdfDocument::open(path("a.pdf"));
    EXPECT_THROW(doc.write(path("missing/out.pdf")), std::exception);
    EXPECT_EQ(read_file(path("out.pdf")), "previous");
}

}  // namespace
}  // namespace qw::test
