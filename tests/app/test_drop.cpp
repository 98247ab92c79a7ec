#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/pdf_document.h"
#include "support/main_window_fixture.h"
#include "support/pdf_fixtures.h"
#include "support/xdnd_drop.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DropTest : public MainWindowTest {
  protected:
    std::string folder() { return dir.string(); }
    std::string sub_folder(const std::string& name) {
        fs::create_directories(dir / name);
        return (dir / name).string();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : app->pdf_info_list) out.push_back(r.name);
        return out;
    }
};

TEST_F(DropTest, TakesExistingPdfsInDropOrderAndPassesOverTheRest) {
    std::string c = pdf("c.pdf", 4), a = pdf("a.pdf", 2), b = pdf("b.pdf", 1);
    std::string text = folder() + "/notes.txt";
    write_file(text, "not a pdf");
    app->on_drop({c, text, a, b});
    EXPECT_THAT(rows(), ElementsAre("1 | c.pdf | 4 | " + folder(), "2 | a.pdf | 2 | " + folder(),
                                    "3 | b.pdf | 1 | " + folder()));
    EXPECT_THAT(app->pdf_info_list,
                ElementsAre(DocumentRecord{"c.pdf", folder()}, DocumentRecord{"a.pdf", folder()},
                            DocumentRecord{"b.pdf", folder()}));
    EXPECT_EQ(status(), "已添加 3 个PDF文件通过拖拽.");
}

TEST_F(DropTest, ExtensionOfTheLastComponentDecides) {
    struct Case {
        std::string name;
        bool folder;
        bool taken;
    };
    const Case cases[] = {
        {"upper.PDF", false, true},   {"mixed.Pdf", false, true},
        {".hidden.pdf", false, true}, {"report.pdf.bak", false, false},
        {".pdf", false, false},       {"..pdf", false, false},
        {"pdf", false, false},        {"dotted.pdf.", false, false},
        {"x.pdf", true, false},       {"missing.pdf", false, false},
    };
    std::vector<std::string> files;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::string path = folder() + "/" + c.name;
        if (c.folder)
            fs::create_directory(path);
        else if (c.name != "missing.pdf")
            make_pdf(path, 1);
        files.push_back(path);
        if (c.taken) expected.push_back(c.name);
    }
    app->on_drop(files);
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(status(), "已添加 3 个PDF文件通过拖拽.");
}

TEST_F(DropTest, FolderIsNotLookedInto) {
    std::string docs = sub_folder("docs");
    make_pdf(docs + "/inside.pdf", 1);
    app->on_drop({docs});
    EXPECT_THAT(app->pdf_info_list, IsEmpty());
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_EQ(status(), "已添加 0 个PDF文件通过拖拽.");
}

TEST_F(DropTest, SamePdfInTwoDropsGivesTwoRows) {
    std::string a = pdf("a.pdf", 3);
    app->on_drop({a});
    app->on_drop({a});
    EXPECT_THAT(rows(), ElementsAre("1 | a.pdf | 3 | " + folder(), "2 | a.pdf | 3 | " + folder()));
    EXPECT_EQ(status(), "已添加 1 个PDF文件通过拖拽.");
}

TEST_F(DropTest, NameOutsideTheCodePageLeavesTheWholeDropAlone) {
    std::string a = pdf("a.pdf"), b = pdf("b.pdf");
    // A lone continuation byte and a cut-off sequence: not UTF-8.
    for (std::string bad : {folder() + "/\x80.pdf", folder() + "/\xE4\xB8.pdf"}) {
        EXPECT_ANY_THROW(app->on_drop({a, bad, b}));
        EXPECT_THAT(app->pdf_info_list, IsEmpty());
        EXPECT_THAT(rows(), IsEmpty());
        EXPECT_EQ(status(), start_text);
    }
}

TEST_F(DropTest, UnreadableListedFileStopsTheDropAtItsFirstPdf) {
    std::string gone = pdf("gone.pdf");
    app->on_drop({gone});
    fs::remove(gone);
    std::string a = pdf("a.pdf"), b = pdf("b.pdf");
    EXPECT_THROW(app->on_drop({a, b}), engine::PdfError);
    EXPECT_THAT(names(), ElementsAre("gone.pdf", "a.pdf"));
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_EQ(status(), "已添加 1 个PDF文件通过拖拽.");
}

// The whole road on the tool's own window: X server, tkdnd, the cut to the
// shell's length, the decoding and the handler (on Windows the shell's
// WM_DROPFILES and DragQueryFile's buffer instead of the X server and tkdnd).
TEST_F(DropTest, DropOnTheTableThroughTheXServer) {
    interp->update();
    std::string chinese = pdf("中文 报告.pdf", 2);
    // A name whose first 259 bytes are a PDF that exists.
    std::string stem = folder() + "/";
    std::string cut = stem + std::string(259 - stem.size() - 4, 'n') + ".pdf";
    make_pdf(cut, 5);
    std::string long_name = cut + std::string(300 - cut.size(), 'x');
    EXPECT_EQ(xdnd_drop(*interp, app->pdf_tree, {chinese, long_name}), DropOutcome::taken);
    EXPECT_THAT(rows(),
                ElementsAre("1 | 中文 报告.pdf | 2 | " + folder(),
                            "2 | " + fs::path(cut).filename().string() + " | 5 | " + folder()));
    EXPECT_EQ(status(), "已添加 2 个PDF文件通过拖拽.");

    EXPECT_EQ(xdnd_drop(*interp, app->merge_button, {chinese}), DropOutcome::refused);
    EXPECT_EQ(xdnd_drop(*interp, app->scrollbar, {chinese}), DropOutcome::refused);
    EXPECT_EQ(xdnd_drop(*interp, app->status_label, {chinese}), DropOutcome::refused);
    EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
}  // namespace qw::test
