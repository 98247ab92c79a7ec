#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/pdf_document.h"
#include "support/main_window_fixture.h"
#include "support/pdf_fixtures.h"
#include "support/window_close.h"

namespace qw::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DocumentListTest : public MainWindowTest {
  protected:
    std::string folder() { return dir.string(); }
    void add(const std::vector<std::string>& paths) {
        dialogs.open_answers.push_back(paths);
        app->add_files();
    }
    void select(const std::vector<int>& positions) {
        std::vector<tk::Obj> items;
        auto all = row_items();
        for (int p : positions) items.emplace_back(all[static_cast<size_t>(p)]);
        interp->call({app->pdf_tree, "selection", "set", tk::Obj::list(items)});
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : app->pdf_info_list) out.push_back(r.name);
        return out;
    }
};

TEST_F(DocumentListTest, AddsChosenFilesInDialogOrderWithPageCounts) {
    std::string a = pdf("a.pdf", 3), b = pdf("b.pdf", 1), c = pdf("c.pdf", 12);
    add({c, a, b});
    EXPECT_THAT(rows(), ElementsAre("1 | c.pdf | 12 | " + folder(), "2 | a.pdf | 3 | " + folder(),
                                    "3 | b.pdf | 1 | " + folder()));
    EXPECT_EQ(status(), "已添加 3 个PDF文件。");
    ASSERT_EQ(dialogs.of_kind("open_files").size(), 1u);
    EXPECT_EQ(dialogs.of_kind("open_files")[0].args[0], "PDF files=*.pdf;");
}

TEST_F(DocumentListTest, SameFileTwiceGivesTwoRows) {
    std::string a = pdf("a.pdf", 2);
    add({a});
    add({a});
    EXPECT_THAT(rows(), ElementsAre("1 | a.pdf | 2 | " + folder(), "2 | a.pdf | 2 | " + folder()));
    EXPECT_EQ(status(), "已添加 1 个PDF文件。");
}

TEST_F(DocumentListTest, CancelledDialogChangesNothing) {
    add({});
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_EQ(status(), start_text);
}

TEST_F(DocumentListTest, FolderTakesNamesEndingInPdfInAnyCase) {
    auto sub = dir / "docs";
    std::filesystem::create_directory(sub);
    make_pdf((sub / "A.PDF").string(), 1);
    make_pdf((sub / "b.pdf").string(), 2);
    make_pdf((sub / "c.pdf.txt").string(), 1);
    make_pdf((sub / ".pdf").string(), 4);
    dialogs.directory_answers.push_back(sub.string());
    app->add_folder();
    std::vector<std::string> got = names();
    std::sort(got.begin(), got.end());
    EXPECT_THAT(got, ElementsAre(".pdf", "A.PDF", "b.pdf"));
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(status(), "已添加 3 个PDF文件来自于 docs");
    EXPECT_EQ(dialogs.of_kind("choose_directory")[0].args,
              (std::vector<std::string>{"<none>", "<none>"}));
}

TEST_F(DocumentListTest, FolderWithoutPdfsStillRebuildsAndReports) {
    auto sub = dir / "empty";
    std::filesystem::create_directory(sub);
    dialogs.directory_answers.push_back(sub.string());
    app->add_folder();
    EXPECT_EQ(status(), "已添加 0 个PDF文件来自于 empty");
}

TEST_F(DocumentListTest, RemovesEverySelectedRow) {
    for (int i = 1; i <= 5; ++i) add({pdf("f" + std::to_string(i) + ".pdf")});
    select({1, 3});
    app->remove_file();
    EXPECT_THAT(names(), ElementsAre("f1.pdf", "f3.pdf", "f5.pdf"));
    EXPECT_THAT(rows(), ElementsAre("1 | f1.pdf | 1 | " + folder(), "2 | f3.pdf | 1 | " + folder(),
                                    "3 | f5.pdf | 1 | " + folder()));
    EXPECT_EQ(status(), "文件已移除。");
}

TEST_F(DocumentListTest, RemoveWithoutSelectionWarns) {
    add({pdf("a.pdf")});
    app->remove_file();
    EXPECT_THAT(dialogs.boxes(), ElementsAre("提示|选择需要移除的文件。"));
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(DocumentListTest, ClearOnEmptyListStillConfirms) {
    app->clear_list();
    EXPECT_THAT(dialogs.boxes(), ElementsAre("提示|列表已清空！"));
    EXPECT_EQ(status(), "列表已清空，程序已就绪。");
}

TEST_F(DocumentListTest, MovesChangeOrderAndStopAtTheBounds) {
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf"}) add({pdf(n)});
    struct Case {
        void (PDFManipulator::*move)();
        int position;
        std::vector<std::string> expected;
        bool moved;
    };
    const Case cases[] = {
        {&PDFManipulator::move_item_top, 2, {"c.pdf", "a.pdf", "b.pdf"}, true},
        {&PDFManipulator::move_item_top, 0, {"c.pdf", "a.pdf", "b.pdf"}, false},
        {&PDFManipulator::move_item_up, 0, {"c.pdf", "a.pdf", "b.pdf"}, false},
        {&PDFManipulator::move_item_last, 0, {"a.pdf", "b.pdf", "c.pdf"}, true},
        {&PDFManipulator::move_item_last, 2, {"a.pdf", "b.pdf", "c.pdf"}, false},
        {&PDFManipulator::move_item_down, 2, {"a.pdf", "b.pdf", "c.pdf"}, false},
        {&PDFManipulator::move_item_down, 0, {"b.pdf", "a.pdf", "c.pdf"}, true},
        {&PDFManipulator::move_item_up, 2, {"b.pdf", "c.pdf", "a.pdf"}, true},
    };
    for (const Case& c : cases) {
        select({c.position});
        auto items_before = row_items();
        (app.get()->*c.move)();
        EXPECT_EQ(names(), c.expected);
        // A move rebuilds the table (new rows, nothing selected); a refused one leaves it be.
        auto selection = interp->elements(interp->call({app->pdf_tree, "selection"}));
        EXPECT_EQ(selection.size(), c.moved ? 0u : 1u);
        EXPECT_EQ(row_items() == items_before, !c.moved);
    }
}

TEST_F(DocumentListTest, UnreadableFileStopsTheRebuildAndTheOperation) {
    std::string a = pdf("a.pdf"), b = pdf("b.pdf"), c = pdf("c.pdf");
    add({a, b});
    std::filesystem::remove(a);
    EXPECT_THROW(add({c, pdf("d.pdf")}), engine::PdfError);
    // c was appended, the rebuild stopped at a, d was never added, no status text.
    EXPECT_THAT(names(), ElementsAre("a.pdf", "b.pdf", "c.pdf"));
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_EQ(status(), "已添加 2 个PDF文件。");
    app->clear_list();
    EXPECT_THAT(names(), IsEmpty());
    EXPECT_EQ(status(), "列表已清空，程序已就绪。");
}

TEST_F(DocumentListTest, HostileNamesShowVerbatimAndNeverRun) {
    const std::string hostile[] = {
        "[exit 3]{$x};\"a\".pdf",     "$(touch pwned) `id`.pdf", "中文 文件.pdf",
        "\xF0\x9F\x98\x80 smile.pdf", "back\\slash.pdf",
    };
    for (const std::string& name : hostile) add({pdf(name)});
    auto shown = rows();
    ASSERT_EQ(shown.size(), std::size(hostile));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], std::to_string(i + 1) + " | " + hostile[i] + " | 1 | " + folder());
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(DocumentListTest, RightClickSelectsOnlyTheRowUnderThePointer) {
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf"}) add({pdf(n)});
    interp->call({"update"});
    select({0, 1, 2});
    // Below the last row: no menu and the selection stays.
    EXPECT_FALSE(
        popup_menu_posted(*interp, app->context_menu, [&] { app->show_context_menu(700, 0, 0); }));
    EXPECT_EQ(interp->elements(interp->call({app->pdf_tree, "selection"})).size(), 3u);
    auto bbox = interp->elements(interp->call({app->pdf_tree, "bbox", row_items()[1]}));
    ASSERT_EQ(bbox.size(), 4u);
    int y = static_cast<int>(interp->integer(bbox[1])) + 5;
    EXPECT_TRUE(
        popup_menu_posted(*interp, app->context_menu, [&] { app->show_context_menu(y, 10, 10); }));
    auto selection = interp->elements(interp->call({app->pdf_tree, "selection"}));
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0].str(), row_items()[1]);
}

}  // namespace
}  // namespace qw::test
