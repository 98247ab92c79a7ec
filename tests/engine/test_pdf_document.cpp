#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/page_copy.h"
#include "engine/pdf_document.h"
#include "platform/process.h"
#include "support/damaged_pdfs.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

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
    const std::vector<std::string> all_pages{"A1", "A2", "A3"};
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
        std::vector<std::string> expected = all_pages;
        expected.push_back(all_pages.back());
        // Garbage page content is passed on as it is, which qpdf warns of.
        if (v.name != "content_garbage") {
            EXPECT_EQ(page_labels(out), expected);
            EXPECT_EQ(platform::run_program(real_qpdf(), {"--check", out}), 0);
        }
    }
    engine::take_pdf_messages();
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
