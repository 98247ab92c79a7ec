// Damaged, odd and encrypted PDFs through the table and every merge and split
// mode, pressed as the user presses them: through the buttons, so an error
// ends at the toolkit's callback boundary like in the running program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "platform/paths.h"
#include "support/damaged_pdfs.h"
#include "support/main_window_fixture.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using platform::fs_path;
using ::testing::Contains;
using ::testing::IsEmpty;

const char* const merge_question = "提示|合并已经完成，是否打开合并后的pdf所在件夹?";
const char* const split_question = "提示|分割已经完成，是否打开合并后的pdf所在件夹?";

// Files the atomic writes leave behind only when they fail half-way.
std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".qw", 0) == 0)
            out.push_back(entry.path().string());
    return out;
}

bool readable(const std::string& path) {
    try {
        return engine::PdfDocument::open(path).page_count() >= 0;
    } catch (const engine::PdfError&) {
        return false;
    }
}

// One damaged or encrypted file: a case of its own, so CTest runs the cases
// apart and side by side (under Wine each merge in modes 4 and 5 and each
// check starts a qpdf.exe).
struct Damaged {
    std::string name;
    bool encrypted = false;
};

std::ostream& operator<<(std::ostream& os, const Damaged& d) { return os << d.name; }

std::vector<Damaged> every_damaged_file() {
    std::vector<Damaged> out;
    for (const PdfVariant& v : damaged_pdfs()) out.push_back({v.name});
    for (const std::string& name : encrypted_pdf_names()) out.push_back({name, true});
    return out;
}

class DamagedThroughTheRoads : public MainWindowTest,
                               public ::testing::WithParamInterface<Damaged> {
  protected:
    void settings(const std::string& merge_mode, const std::string& split_mode = "1") {
        write_file("settings.ini", "[Options]\r\nsplit_selected_option = " + split_mode +
                                       "\r\nmerge_selected_option = " + merge_mode +
                                       "\r\nsplit_entry_page_range_num = 1-2\r\n");
    }
    void press(const std::string& button) {
        interp->call({button, "invoke"});
        interp->update();
    }
    void list(const std::vector<std::string>& paths) {
        app->pdf_info_list.clear();
        dialogs.open_answers.push_back(paths);
        press(app->add_file_button);
    }

    // One merge into an output that already exists: either it completes with
    // a sound file, or it leaves the old one as it was and says nothing.
    void check_merge(const std::string& mode, bool collated) {
        SCOPED_TRACE("merge mode " + mode);
        const std::string out = (dir / "out.pdf").string();
        write_file(out, "previous");
        settings(mode);
        dialogs.calls.clear();
        app->set_status("before");
        dialogs.save_answers.push_back(out);
        press(app->merge_button);
        auto boxes = dialogs.boxes();
        if (!boxes.empty() && boxes.back() == merge_question) {
            EXPECT_TRUE(sound(out)) << qpdf_check(out);
            EXPECT_NE(status(), "before");
            // The healthy file, every page the damaged one holds, the healthy
            // file again; the collate tool reads the files itself.
            if (!collated) {
                ASSERT_TRUE(held_pages >= 0 && held_whole)
                    << "a merge that lost pages reported success";
                EXPECT_EQ(run_capture({"qpdf", "--show-npages", out}),
                          std::to_string(6 + held_pages) + "\n");
            }
        } else {
            EXPECT_EQ(status(), "before");
            // The collate tool writes the file itself; only our own writes
            // promise to leave the old file.
            if (!collated) {
                EXPECT_EQ(read_file(out), "previous");
                EXPECT_FALSE(held_pages >= 0 && held_whole) << "a file read whole was not merged";
            }
        }
        EXPECT_THAT(temporary_files(dir), IsEmpty());
    }

    // qpdf accepts the file; a source whose page content is garbage passes
    // that content on unchanged, which qpdf reports as a warning (status 3).
    bool sound(const std::string& path) {
        std::string check = qpdf_check(path);
        return check == "0" || (garbage_content && check.rfind("3:", 0) == 0);
    }
    bool garbage_content = false;
    // What the damaged file holds (see PdfVariant).
    int held_pages = 0;
    bool held_whole = true;

    void check_split(const std::string& mode) {
        SCOPED_TRACE("split mode " + mode);
        fs::path folder = dir / ("split" + mode);
        fs::remove_all(folder);
        fs::create_directory(folder);
        settings("1", mode);
        dialogs.calls.clear();
        app->set_status("before");
        dialogs.directory_answers.push_back(folder.string());
        press(app->split_button);
        auto boxes = dialogs.boxes();
        if (boxes.empty() || boxes.back() != split_question) {
            EXPECT_EQ(status(), "before");
            EXPECT_FALSE(held_pages >= (mode == "1" ? 0 : 2) && held_whole)
                << "a file read whole was not split";
        } else {
            // Range mode asks for pages 1 and 2 only.
            ASSERT_TRUE(mode == "1" ? held_pages >= 0 && held_whole : held_pages >= 2)
                << "a split that lost pages reported success";
            int written = 0;
            for (const auto& entry : fs::directory_iterator(folder))
                written += entry.path().filename().string().rfind("反面_页面_", 0) == 0;
            EXPECT_EQ(written, mode == "1" ? held_pages : 2);
        }
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_TRUE(sound(entry.path().string())) << qpdf_check(entry.path().string());
        EXPECT_THAT(temporary_files(dir), IsEmpty());
    }
};

TEST_P(DamagedThroughTheRoads, EveryModeEitherCompletesSoundlyOrStopsCleanly) {
    const Damaged& file = GetParam();
    install_real_qpdf();
    const std::string good = (dir / "good.pdf").string();
    write_file(good, healthy_pdf());
    fs::create_directories(dir / "damaged");
    const std::string bad = platform::utf8_path(dir / "damaged" / fs_path("反面.pdf"));
    if (file.encrypted) {
        fs::rename(fs_path(encrypted_pdf(dir.string(), file.name)), fs_path(bad));
        held_pages = file.name == needs_password ? -1 : 3;
    } else {
        for (const PdfVariant& v : damaged_pdfs()) {
            if (v.name != file.name) continue;
            write_file(bad, v.bytes);
            held_pages = v.pages;
            held_whole = v.whole;
        }
    }
    garbage_content = file.name == "content_garbage";

    // A file whose tree cannot be read is refused; any other is listed.
    EXPECT_EQ(readable(bad), held_pages >= 0);
    // The table stops at the damaged file, and so does the add that listed
    // it; a later add still lists its file behind it.
    list({good, bad, good});
    ASSERT_EQ(app->pdf_info_list.size(), readable(bad) ? 3u : 2u);
    if (!readable(bad)) {
        dialogs.open_answers.push_back({good});
        press(app->add_file_button);
    }
    ASSERT_EQ(app->pdf_info_list.size(), 3u);
    EXPECT_EQ(rows().size(), readable(bad) ? 3u : 1u);

    for (const char* mode : {"1", "2", "3"}) check_merge(mode, false);
    for (const char* mode : {"1", "2"}) check_split(mode);

    const std::string front = platform::utf8_path(dir / fs_path("正面.pdf"));
    write_file(front, healthy_pdf());
    list({front, bad});
    for (const char* mode : {"4", "5"}) check_merge(mode, true);

    // The window still works after all of it.
    dialogs.calls.clear();
    list({good});
    EXPECT_EQ(rows().size(), 1u);
    settings("3");
    dialogs.save_answers.push_back((dir / "last.pdf").string());
    press(app->merge_button);
    EXPECT_THAT(dialogs.boxes(), Contains(merge_question));
    engine::take_pdf_messages();
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedThroughTheRoads, ::testing::ValuesIn(every_damaged_file()),
                         [](const auto& info) { return info.param.name; });

// The cases above meet the refusal road too, not only files that open.
TEST(DamagedFiles, SomeMustBeRefused) {
    int refused = 0;
    for (const PdfVariant& v : damaged_pdfs()) refused += v.pages < 0;
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qw::test
