#include "support/main_window_fixture.h"

#include "support/pdf_fixtures.h"

namespace qw::test {

void MainWindowTest::SetUp() {
    TkTest::SetUp();
    app = std::make_unique<PDFManipulator>(*interp, dialogs);
}

void MainWindowTest::TearDown() {
    app.reset();
    TkTest::TearDown();
}

std::vector<std::string> MainWindowTest::row_items() {
    std::vector<std::string> out;
    for (const auto& item : interp->elements(interp->call({app->pdf_tree, "children", ""})))
        out.push_back(item.str());
    return out;
}

std::vector<std::string> MainWindowTest::rows() {
    std::vector<std::string> out;
    for (const std::string& item : row_items()) {
        std::string row;
        for (const auto& value :
             interp->elements(interp->call({app->pdf_tree, "item", item, "-values"}))) {
            if (!row.empty()) row += " | ";
            row += value.str();
        }
        out.push_back(row);
    }
    return out;
}

std::string MainWindowTest::status() {
    return interp->call({app->status_label, "cget", "-text"}).str();
}

std::string MainWindowTest::pdf(const std::string& name, int pages) {
    std::string path = platform::utf8_path(dir / platform::fs_path(name));
    make_pdf(path, pages);
    return path;
}

}  // namespace qw::test
