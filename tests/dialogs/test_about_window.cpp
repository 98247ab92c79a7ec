#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/pdf_manipulator.h"
#include "dialogs/about_window.h"
#include "support/tk_fixture.h"

namespace qw {
namespace {

TEST(AboutWindowPosition, HalvesOfTheFreeSpaceRoundTowardMinusInfinity) {
    struct Case {
        int screen_width, screen_height;
        const char* expected;
    };
    const Case cases[] = {
        {1920, 1080, "+675+295"}, {1366, 768, "+398+139"}, {569, 489, "+-1+-1"},
        {570, 490, "+0+0"},       {567, 487, "+-2+-2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutWindow::position(c.screen_width, c.screen_height), c.expected)
            << c.screen_width << "x" << c.screen_height;
}

class AboutWindowTest : public test::TkTest {
  protected:
    std::string cget(const std::string& widget, const char* option) {
        return interp->call({widget, "cget", option}).str();
    }
    std::string pack_option(const std::string& widget, const char* option) {
        return interp->call({"dict", "get", interp->call({"pack", "info", widget}), option}).str();
    }
    size_t image_count() { return interp->elements(interp->call({"image", "names"})).size(); }
};

TEST_F(AboutWindowTest, BuildsTheCentredTitledWindowWithItsSevenLabels) {
    std::string w = AboutWindow::open(*interp);
    interp->update();
    EXPECT_EQ(interp->call({"winfo", "class", w}).str(), "Toplevel");
    EXPECT_EQ(interp->call({"winfo", "parent", w}).str(), ".");
    EXPECT_EQ(interp->call({"wm", "title", w}).str(), "关于信息");
    EXPECT_EQ(interp->call({"wm", "resizable", w}).str(), "1 1");
    // The test display is 1920x1080.
    EXPECT_EQ(interp->call({"wm", "geometry", w}).str(), "570x490+675+295");

    std::vector<std::string> packed;
    for (const auto& slave : interp->elements(interp->call({"pack", "slaves", w})))
        packed.push_back(slave.str());
    const std::vector<std::string> names = {"heading",    "message",     "message2", "version",
                                            "lbl_qrcode", "messagelast", "wx"};
    ASSERT_EQ(packed.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(packed[i], w + "." + names[i]);

    struct Expect {
        const char* label;
        const char* option;
        std::string value;
    };
    const Expect table[] = {
        {"heading", "-text", "Quirewell V1.0"},
        {"heading", "-font", "微软雅黑 12 bold"},
        {"heading", "-foreground", "red"},
        {"heading", "-padx", "20"},
        {"heading", "-pady", "10"},
        {"message", "-text", "【Quirewell】是一个实现pdf快速合并、分割的免费软件。"},
        {"message", "-font", "微软雅黑 10"},
        {"message", "-wraplength", "450"},
        {"message2", "-font", "微软雅黑 10"},
        {"message2", "-wraplength", "450"},
        {"version", "-text", "版本: 1.0   时间: 2023-08-30"},
        {"version", "-font", "TkDefaultFont"},
        {"version", "-padx", "20"},
        {"version", "-pady", "2"},
        {"messagelast", "-text", "如有帮助，请您【微信】扫一扫随意打赏！"},
        {"messagelast", "-font", "微软雅黑 9"},
        {"messagelast", "-foreground", "red"},
        {"messagelast", "-wraplength", "350"},
        {"wx", "-text", "点击访问 作者: 微信公众号@Quellmorn"},
        {"wx", "-font", "微软雅黑 10 underline"},
        {"wx", "-foreground", "blue"},
        {"wx", "-cursor", "hand2"},
    };
    for (const Expect& e : table)
        EXPECT_EQ(cget(w + "." + e.label, e.option), e.value) << e.label << " " << e.option;
    EXPECT_FALSE(cget(w + ".message2", "-text").empty());

    struct Padding {
        const char* label;
        const char* padx;
        const char* pady;
    };
    const Padding paddings[] = {
        {"heading", "0", "0"}, {"message", "0", "10"},   {"message2", "0", "5"},
        {"version", "0", "0"}, {"lbl_qrcode", "0", "5"}, {"messagelast", "0", "5"},
        {"wx", "20", "20"},
    };
    for (const Padding& p : paddings) {
        std::string label = w + "." + p.label;
        EXPECT_EQ(pack_option(label, "-padx"), p.padx) << p.label;
        EXPECT_EQ(pack_option(label, "-pady"), p.pady) << p.label;
        EXPECT_EQ(pack_option(label, "-side"), "top") << p.label;
        EXPECT_EQ(pack_option(label, "-fill"), "none") << p.label;
        EXPECT_EQ(pack_option(label, "-anchor"), "center") << p.label;
    }
}

TEST_F(AboutWindowTest, QrLabelShowsA135PixelBitmapBlackOnWhite) {
    std::string w = AboutWindow::open(*interp);
    std::string image = cget(w + ".lbl_qrcode", "-image");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(interp->call({"image", "type", image}).str(), "bitmap");
    EXPECT_EQ(interp->call({"image", "width", image}).str(), "135");
    EXPECT_EQ(interp->call({"image", "height", image}).str(), "135");
    EXPECT_EQ(interp->call({image, "cget", "-foreground"}).str(), "black");
    EXPECT_EQ(interp->call({image, "cget", "-background"}).str(), "white");
}

TEST_F(AboutWindowTest, LinkTurnsPurpleUnderThePointerAndBlueAgainOffIt) {
    std::string w = AboutWindow::open(*interp);
    interp->update();
    std::string link = w + ".wx";
    interp->call({"event", "generate", link, "<Enter>"});
    EXPECT_EQ(cget(link, "-foreground"), "purple");
    interp->call({"event", "generate", link, "<Leave>"});
    EXPECT_EQ(cget(link, "-foreground"), "blue");
    EXPECT_EQ(cget(link, "-font"), "微软雅黑 10 underline");
}

// The stand-in opener is an xdg-open script on PATH; on Windows the shell's
// opener is reached through ShellExecuteW (tests/windows/).
#ifndef _WIN32
TEST_F(AboutWindowTest, PressingTheLinkOpensThePageAndKeepsTheWindow) {
    // A stand-in for the desktop's opener, first on PATH, records its argument.
    std::filesystem::create_directories(dir / "bin");
    auto record = dir / "opened.txt";
    test::write_file(dir / "bin" / "xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + record.string() + ".tmp'\nmv '" +
                         record.string() + ".tmp' '" + record.string() + "'\n");
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);

    std::string w = AboutWindow::open(*interp);
    interp->update();
    // The press alone opens the page; no release follows.
    interp->call({"event", "generate", w + ".wx", "<ButtonPress-1>"});
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setenv("PATH", old_path.c_str(), 1);

    ASSERT_TRUE(std::filesystem::exists(record));
    std::string opened = test::read_file(record);
    EXPECT_TRUE(opened.starts_with("http")) << opened;
    EXPECT_EQ(opened.find(' '), std::string::npos) << opened;
    EXPECT_TRUE(interp->window_exists(w));
}
#endif

TEST_F(AboutWindowTest, EachPressOpensAnotherWindowAndClosingOneFreesOnlyIts) {
    test::ScriptedDialogs dialogs;
    PDFManipulator app(*interp, dialogs);
    interp->update();
    size_t images_before = image_count();
    for (int i = 0; i < 3; ++i) interp->call({app.about_button, "invoke"});
    interp->update();

    std::vector<std::string> windows;
    for (const auto& child : interp->elements(interp->call({"winfo", "children", "."}))) {
        std::string path = child.str();
        if (path.starts_with(".about_window")) windows.push_back(path);
    }
    ASSERT_EQ(windows.size(), 3u);
    for (const std::string& w : windows)
        EXPECT_EQ(interp->call({"wm", "geometry", w}).str(), "570x490+675+295") << w;
    EXPECT_EQ(image_count(), images_before + 3);

    interp->call({"destroy", windows[0]});
    interp->update();
    EXPECT_EQ(image_count(), images_before + 2);
    // The others still answer their link.
    interp->call({"event", "generate", windows[1] + ".wx", "<Enter>"});
    EXPECT_EQ(cget(windows[1] + ".wx", "-foreground"), "purple");
    EXPECT_TRUE(interp->window_exists(app.root));
}

TEST_F(AboutWindowTest, WithoutItsIconTheWindowIsNotLeftHalfBuilt) {
    std::filesystem::remove(dir / "icon.ico");
    size_t images_before = image_count();
    EXPECT_THROW(AboutWindow::open(*interp), std::exception);
    interp->update();
    for (const auto& child : interp->elements(interp->call({"winfo", "children", "."})))
        EXPECT_FALSE(child.str().starts_with(".about_window")) << child.str();
    EXPECT_EQ(image_count(), images_before);
}

}  // namespace
}  // namespace qw
