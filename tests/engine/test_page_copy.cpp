#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/merge.h"
#include "engine/split.h"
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
    std::string path(const std::string& name) { return (dir / name).string(); }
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

// What a page reaches of the others is left out or written as null: the
// action going to a page not copied loses its destination, the thread's
// beads on other pages leave its chain, the page key names nothing.
TEST_F(PageCopy, ReferencesToPagesNotCopiedAreCut) {
    FormPdf spec;
    spec.pages = 4;
    spec.radio = spec.thread = spec.page_key = spec.actions = true;
    std::string src = form("form.pdf", spec);
    engine::split_every_page({src}, path(""));
    std::string one = run_capture({"qpdf", "--json", "--json-key=qpdf", path("form_页面_1.pdf")});
    EXPECT_EQ(one.find("\"/OtherPage\": \""), std::string::npos);  // null, or gone
    EXPECT_EQ(one.find("\"/Fit\""), std::string::npos);  // no destination is left
    // Page 2's bead is the only one of its thread here: it closes on itself.
    std::string two = run_capture({"qpdf", "--json", "--json-key=qpdf", path("form_页面_2.pdf")});
    size_t bead = two.find("\"/Type\": \"/Bead\"");
    ASSERT_NE(bead, std::string::npos);
    EXPECT_EQ(two.find("\"/Type\": \"/Bead\"", bead + 1), std::string::npos);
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
    }
}

}  // namespace
}  // namespace qw::test
