#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tk_fixture.h"

namespace qw::test {
namespace {

using ::testing::HasSubstr;

using TclLayerTest = TkTest;

TEST_F(TclLayerTest, TextRoundTripsAsRealUtf8) {
    const std::string texts[] = {
        "plain",
        "中文 文件",
        "\xF0\x9F\x98\x80 outside the BMP",
        std::string("nul\0byte", 8),
        "[exit 3]{$x};\"a\"\\",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(tk::Obj(text).str(), text);
        // Through Tcl itself: a list element and a variable keep it intact.
        EXPECT_EQ(interp->call({"set", "::v", text}).str(), text);
        auto items = interp->elements(interp->call({"list", text, "x"}));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].str(), text);
    }
    // Tcl holds U+1F600 as a surrogate pair: two characters to Tcl.
    EXPECT_EQ(interp->call({"string", "length", "\xF0\x9F\x98\x80"}).str(), "2");
}

TEST_F(TclLayerTest, WordsAreNeverEvaluated) {
    interp->call({"set", "::x", "untouched"});
    EXPECT_EQ(interp->call({"set", "::y", "[set ::x changed]$::x"}).str(), "[set ::x changed]$::x");
    EXPECT_EQ(interp->call({"set", "::x"}).str(), "untouched");
}

TEST_F(TclLayerTest, HandlerErrorsAreReportedAndEndOnlyTheHandler) {
    bool after_throw = false;
    std::string cmd = interp->command([&] {
        throw std::runtime_error("handler failed");
        after_throw = true;
    });
    std::string tcl_error = interp->command([&] { interp->call({"error", "tcl failed"}); });
    interp->call({"button", ".b1", "-command", cmd});
    interp->call({"button", ".b2", "-command", tcl_error});
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(interp->call({".b1", "invoke"}));
    EXPECT_NO_THROW(interp->call({".b2", "invoke"}));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("handler failed"));
    EXPECT_THAT(err, HasSubstr("tcl failed"));
    EXPECT_FALSE(after_throw);
}

TEST_F(TclLayerTest, BackgroundErrorsGoToStandardErrorNotToADialog) {
    ::testing::internal::CaptureStderr();
    interp->call({"after", "0", "error {idle boom}"});
    interp->update();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("idle boom"));
    EXPECT_FALSE(interp->window_exists(".bgerrorDialog"));
}

TEST_F(TclLayerTest, SendIsGoneAndFileNamesAreUtf8) {
    EXPECT_EQ(interp->call({"info", "commands", "send"}).str(), "");
    EXPECT_EQ(interp->call({"encoding", "system"}).str(), "utf-8");
}

TEST_F(TclLayerTest, CommandReceivesItsArgumentsAsWords) {
    std::vector<std::string> seen;
    std::string cmd = interp->command([&](const tk::Args& args) {
        for (size_t i = 0; i < args.size(); ++i) seen.push_back(args.str(i));
        return tk::Obj("result");
    });
    EXPECT_EQ(interp->call({cmd, "a b", "中", "[x]"}).str(), "result");
    EXPECT_EQ(seen, (std::vector<std::string>{"a b", "中", "[x]"}));
}

TEST_F(TclLayerTest, OnDestroyRunsOnceForTheWidgetItself) {
    int runs = 0;
    interp->call({"toplevel", ".t"});
    interp->call({"label", ".t.child"});
    interp->on_destroy(".t", [&] { ++runs; });
    interp->call({"destroy", ".t.child"});
    EXPECT_EQ(runs, 0);
    interp->call({"destroy", ".t"});
    EXPECT_EQ(runs, 1);
    interp->update();
}

// A handler whose window is destroyed while it runs (as a box's event loop
// lets happen) keeps its object and its own callback until it returns,
// though the destroy hook deletes the command and drops the last lasting
// share of the object right then.
TEST_F(TclLayerTest, WindowDestroyedInsideAHandlerFreesItsObjectOnlyAfterTheHandler) {
    struct Owned {
        int* alive;
        std::string seen;
        ~Owned() { --*alive; }
    };
    int alive = 1;
    interp->call({"toplevel", ".t"});
    auto object = std::make_shared<Owned>(&alive, "");
    std::string captured = "captured by the handler";
    std::string cmd = interp->command(std::weak_ptr<Owned>(object), [&, captured](Owned& self) {
        interp->call({"destroy", ".t"});
        self.seen = captured;  // the object and the handler's own copy are both still here
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(interp->call({"info", "commands", cmd}).str(), "");
    });
    interp->on_destroy(".t", [this, object, cmd] { interp->delete_command(cmd); });
    object.reset();
    interp->call({"button", ".t.b", "-command", cmd});
    interp->call({".t.b", "invoke"});
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(interp->window_exists(".t"));
}

// The object-holding command does nothing once its object is gone.
TEST_F(TclLayerTest, CommandOfAGoneObjectDoesNothing) {
    int calls = 0;
    auto object = std::make_shared<int>(0);
    std::string cmd = interp->command(std::weak_ptr<int>(object), [&](int&, const tk::Args& args) {
        ++calls;
        return tk::Obj(args.str(0));
    });
    EXPECT_EQ(interp->call({cmd, "x"}).str(), "x");
    object.reset();
    EXPECT_EQ(interp->call({cmd, "x"}).str(), "");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qw::test
