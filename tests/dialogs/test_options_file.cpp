#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dialogs/options_file.h"
#include "support/tk_fixture.h"
#include "support/unprivileged.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

class OptionsFileTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_scratch_dir(); }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string path() const { return (dir / "settings.ini").string(); }
    // Names in the folder other than settings.ini: a failed save must not
    // leave its temporary file behind.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "settings.ini")
                out.push_back(entry.path().filename().string());
        return out;
    }
    fs::path dir;
};

enum class Outcome { value, nothing, error };

struct ReadCase {
    const char* what;
    std::string file;
    const char* key;
    Outcome outcome;
    std::string value = {};
};

TEST_F(OptionsFileTest, ReadsKeysOfSectionOptionsByTheFileRules) {
    const ReadCase cases[] = {
        {"capitalised key, '=' without blanks", "[Options]\r\nMERGE_Selected_Option=3\r\n",
         "merge_selected_option", Outcome::value, "3"},
        {"key asked for in capitals", "[Options]\r\nmerge_selected_option = 3\r\n",
         "Merge_SELECTED_option", Outcome::value, "3"},
        {"':' with blanks around the value",
         "[Options]\r\nsplit_entry_page_range_num :   6,8-10   \r\n", "split_entry_page_range_num",
         Outcome::value, "6,8-10"},
        {"nothing after '=' is the empty text", "[Options]\r\nmerge_selected_option =\r\n",
         "merge_selected_option", Outcome::value, ""},
        {"split at the first delimiter", "[Options]\r\nk : a=b:c\r\n", "k", Outcome::value,
         "a=b:c"},
        {"ideographic spaces trimmed too", "[Options]\r\nk = \u30002\u3000\r\n", "k",
         Outcome::value, "2"},
        {"'#' and ';' inside a value are kept", "[Options]\r\nk = 1 # 2;3\r\n", "k", Outcome::value,
         "1 # 2;3"},
        {"comments and blank lines skipped, also before the section",
         "; note\r\n  # note\r\n\r\n[Options]\r\n;k = 9\r\nk = 1\r\n", "k", Outcome::value, "1"},
        {"blanks around the section line", "  [Options]\t\r\nk = 1\r\n", "k", Outcome::value, "1"},
        {"section name in lower case", "[options]\r\nmerge_selected_option = 2\r\n",
         "merge_selected_option", Outcome::nothing},
        {"blanks inside the brackets", "[ Options ]\r\nk = 2\r\n", "k", Outcome::nothing},
        {"key missing", "[Options]\r\nsplit_selected_option = 1\r\n", "merge_selected_option",
         Outcome::nothing},
        {"key of another section", "[Other]\r\nk = 1\r\n[Options]\r\nj = 2\r\n", "k",
         Outcome::nothing},
        {"the same key in two sections", "[Other]\r\nk = 1\r\n[Options]\r\nk = 2\r\n", "k",
         Outcome::value, "2"},
        {"key line before the first section", "k = 1\r\n[Options]\r\nj = 2\r\n", "j",
         Outcome::error},
        {"same key twice in two letter cases", "[Options]\r\nk = 1\r\nK = 2\r\n", "k",
         Outcome::error},
        {"same key twice in a section never read", "[Other]\r\nk = 1\r\nk = 2\r\n[Options]\r\n",
         "k", Outcome::error},
        {"non-ASCII keys fold their letter case too", "[Options]\r\nÄrger = 1\r\näRGER = 2\r\n",
         "ärger", Outcome::error},
        {"section line twice", "[Options]\r\nk = 1\r\n[Options]\r\nj = 2\r\n", "k", Outcome::error},
        {"line with neither '=' nor ':'", "[Options]\r\nk = 1\r\njunk\r\n", "k", Outcome::error},
        {"nothing before the delimiter", "[Options]\r\n = 1\r\n", "k", Outcome::error},
        {"empty brackets are no section line", "[Options]\r\n[]\r\n", "k", Outcome::error},
        {"continuation lines joined with line breaks",
         "[Options]\r\nk = 1,\r\n    2-5\r\n\t six \r\nj = 3\r\n", "k", Outcome::value,
         "1,\n2-5\nsix"},
        {"the key after a continued value", "[Options]\r\nk = 1,\r\n    2-5\r\nj = 3\r\n", "j",
         Outcome::value, "3"},
        {"blank and comment lines inside a continued value",
         "[Options]\r\nk = a\r\n\r\n  ; note\r\n  b\r\n", "k", Outcome::value, "a\nb"},
        {"indented key lines under a section line are keys", "[Options]\r\n  k = 4\r\n  j = 2\r\n",
         "k", Outcome::value, "4"},
        {"a line indented deeper than an indented key continues it",
         "[Options]\r\n  k = 4\r\n    j = 2\r\n", "k", Outcome::value, "4\nj = 2"},
        {"DEFAULT supplies a key Options lacks",
         "[DEFAULT]\r\nmerge_selected_option = 5\r\n[Options]\r\nsplit_selected_option = 1\r\n",
         "merge_selected_option", Outcome::value, "5"},
        {"Options wins over DEFAULT", "[Options]\r\nk = 1\r\n[DEFAULT]\r\nk = 5\r\n", "k",
         Outcome::value, "1"},
        {"DEFAULT alone is no Options section", "[DEFAULT]\r\nk = 5\r\n", "k", Outcome::nothing},
        {"two percent signs give one", "[Options]\r\nk = 50%%\r\n", "k", Outcome::value, "50%"},
        {"a reference takes the other key's value, in any letter case",
         "[Options]\r\nmerge_selected_option = 3\r\nk = %(MERGE_selected_option)s-9\r\n", "k",
         Outcome::value, "3-9"},
        {"a reference to a key that DEFAULT supplies",
         "[DEFAULT]\r\nd = 7\r\n[Options]\r\nk = %(d)s\r\n", "k", Outcome::value, "7"},
        {"a referred value is read by the same rule", "[Options]\r\nj = 5%%\r\nk = %(j)s!\r\n", "k",
         Outcome::value, "5%!"},
        {"a reference to a missing key", "[Options]\r\nk = %(nobody)s\r\n", "k", Outcome::error},
        {"a lone percent sign", "[Options]\r\nk = 50%\r\n", "k", Outcome::error},
        {"a reference without its s", "[Options]\r\nj = 1\r\nk = %(j)d\r\n", "k", Outcome::error},
        {"an empty reference", "[Options]\r\nk = %()s\r\n", "k", Outcome::error},
        {"a value referring to itself", "[Options]\r\nk = %(k)s\r\n", "k", Outcome::error},
        {"a stray percent sign elsewhere does not spoil other keys",
         "[Options]\r\nk = 50%\r\nj = 1\r\n", "j", Outcome::value, "1"},
        {"lone CR line ends", "[Options]\rk = 2\rj = 1\r", "k", Outcome::value, "2"},
        {"lone LF line ends", "[Options]\nk = 2\nj = 1\n", "k", Outcome::value, "2"},
        {"mixed line ends", "[Options]\r\nj = 1\rk = 2\nl = 3", "k", Outcome::value, "2"},
        {"bytes the code page cannot decode", "[Options]\r\nk = \xff\r\n", "k", Outcome::error},
        {"undecodable bytes in a comment", "; \xc3\x28\r\n[Options]\r\nk = 1\r\n", "k",
         Outcome::error},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), c.file);
        std::optional<std::string> got;
        switch (c.outcome) {
            case Outcome::error:
                EXPECT_THROW(IniDocument::read_file(path()).get(options_section, c.key),
                             OptionsFileError);
                break;
            case Outcome::nothing:
                EXPECT_EQ(IniDocument::read_file(path()).get(options_section, c.key), std::nullopt);
                break;
            case Outcome::value:
                EXPECT_EQ(IniDocument::read_file(path()).get(options_section, c.key), c.value);
                break;
        }
    }
}

TEST_F(OptionsFileTest, ReferencesNestTenLevelsDeepAndNoDeeper) {
    // k0 refers to k1, ..., k(n-1) to kn, which holds "end%%": n + 1 values
    // that hold percent signs.
    auto chain = [](int n) {
        std::string text = "[Options]\r\n";
        for (int i = 0; i < n; ++i)
            text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s.\r\n";
        text += "k" + std::to_string(n) + " = end%%\r\n";
        return IniDocument::parse(text);
    };
    EXPECT_EQ(chain(9).get(options_section, "k0"), "end%.........");
    EXPECT_THROW(chain(10).get(options_section, "k0"), OptionsFileError);
}

TEST_F(OptionsFileTest, FileThatCannotBeOpenedCountsAsEmpty) {
    EXPECT_FALSE(IniDocument::read_file(path()).has_section(options_section));
    fs::create_directory(path());
    EXPECT_FALSE(IniDocument::read_file(path()).has_section(options_section));
}

TEST_F(OptionsFileTest, StoringRefusesAStrayPercentSign) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"1,2-5", true},   {"50%%", true},    {"%(merge_selected_option)s", true},
        {"a%%(b)s", true}, {"%(a%%)s", true}, {"50%", false},
        {"%", false},      {"%%%", false},    {"%(a)", false},
        {"%()s", false},   {"%(a)d", false},  {"%(a)s%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniDocument doc;
        doc.add_section(options_section);
        doc.set(options_section, "k", "before");
        if (c.accepted) {
            doc.set(options_section, "k", c.value);
            EXPECT_EQ(doc.raw(options_section, "k"), c.value);
        } else {
            EXPECT_THROW(doc.set(options_section, "k", c.value), OptionsFileError);
            EXPECT_EQ(doc.raw(options_section, "k"), "before");
        }
    }
}

const std::array<std::string, 5> all_ones = {"1", "1", "1", "1", "1"};

TEST_F(OptionsFileTest, SavedFileIsSevenCrLfLinesInFileOrder) {
    save_options(path(), all_ones);
    const std::string expected =
        "[Options]\r\n"
        "split_selected_option = 1\r\n"
        "merge_selected_option = 1\r\n"
        "merge_entry_page_range_num = 1\r\n"
        "split_entry_bookmark_level_range_num = 1\r\n"
        "split_entry_page_range_num = 1\r\n"
        "\r\n";
    EXPECT_EQ(expected.size(), 173u);
    EXPECT_EQ(read_file(path()), expected);
}

TEST_F(OptionsFileTest, SavedValuesReadBackAsSaved) {
    write_file(path(), "; hand-written\r\n[Other]\r\nx = 1\r\n[Options]\r\nextra = 2\r\n");
    save_options(path(), {"2", "-3", "", "a\nb", "50%%"});
    EXPECT_EQ(read_file(path()),
              "[Options]\r\n"
              "split_selected_option = 2\r\n"
              "merge_selected_option = -3\r\n"
              "merge_entry_page_range_num = \r\n"
              "split_entry_bookmark_level_range_num = a\r\n\tb\r\n"
              "split_entry_page_range_num = 50%%\r\n"
              "\r\n");
    IniDocument doc = IniDocument::read_file(path());
    EXPECT_EQ(doc.get(options_section, "merge_entry_page_range_num"), "");
    EXPECT_EQ(doc.get(options_section, "split_entry_bookmark_level_range_num"), "a\nb");
    EXPECT_EQ(doc.get(options_section, "split_entry_page_range_num"), "50%");
    EXPECT_FALSE(doc.has_option(options_section, "extra"));
    EXPECT_FALSE(doc.has_section("Other"));
}

TEST_F(OptionsFileTest, EveryKindOfLineBreakInAValueIsWrittenAsAContinuation) {
    // A lone CR written as it stands would end the line and spoil the file.
    save_options(path(), {"1", "1", "1", "1", "a\rb\r\nc\nd"});
    EXPECT_EQ(IniDocument::read_file(path()).get(options_section, "split_entry_page_range_num"),
              "a\nb\nc\nd");
}

TEST_F(OptionsFileTest, RefusedSaveLeavesTheOldFileWhole) {
    const std::string old = "[Options]\r\nmerge_selected_option = 4\r\n";
    struct Case {
        const char* what;
        std::array<std::string, 5> values;
    };
    const Case cases[] = {
        {"stray percent sign", {"1", "1", "1", "1", "50%"}},
        {"character the code page cannot hold", {"1", "1", "1", "1", "\xff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(), old);
        EXPECT_THROW(save_options(path(), c.values), OptionsFileError);
        EXPECT_EQ(read_file(path()), old);
        EXPECT_TRUE(strays().empty());
    }
}

TEST_F(OptionsFileTest, SaveThatCannotWriteLeavesWhatWasThere) {
    // A folder of that name.
    fs::create_directory(path());
    write_file(fs::path(path()) / "inside", "x");
    EXPECT_ANY_THROW(save_options(path(), all_ones));
    EXPECT_EQ(read_file(fs::path(path()) / "inside"), "x");
    EXPECT_TRUE(strays().empty());
    // A folder that does not exist.
    std::string missing = (dir / "missing" / "settings.ini").string();
    EXPECT_ANY_THROW(save_options(missing, all_ones));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

#ifndef _WIN32
TEST_F(OptionsFileTest, SaveOverAReadOnlyFileOrFolderLeavesTheOldFileWhole) {
    const std::string old = "[Options]\r\nmerge_selected_option = 4\r\n";
    write_file(path(), old);
    Unprivileged as_user(dir);
    // As that user the folder and the file are writable to begin with.
    save_options(path(), all_ones);
    EXPECT_EQ(read_file(path()).size(), 173u);

    write_file(path(), old);
    fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_ANY_THROW(save_options(path(), all_ones));
    EXPECT_EQ(read_file(path()), old);
    EXPECT_TRUE(strays().empty());

    fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_ANY_THROW(save_options(path(), all_ones));
    EXPECT_EQ(read_file(path()), old);
    fs::permissions(dir, fs::perms::owner_all);
}
#endif

TEST_F(OptionsFileTest, LoadTakesKeysInLoadOrderAndStopsAtAnUnreadableValue) {
    write_file(path(),
               "[Options]\r\n"
               "split_selected_option = 2\r\n"
               "merge_selected_option = 4\r\n"
               "merge_entry_page_range_num = 50%\r\n"
               "split_entry_page_range_num = 6\r\n");
    std::vector<std::string> assigned;
    auto assign = [&](const std::string& key, const std::string& value) {
        assigned.push_back(key + "=" + value);
    };
    EXPECT_THROW(load_options(IniDocument::read_file(path()), assign), OptionsFileError);
    EXPECT_EQ(assigned,
              (std::vector<std::string>{"merge_selected_option=4", "split_selected_option=2"}));

    assigned.clear();
    write_file(path(), "[Options]\r\nsplit_entry_page_range_num = 6\r\n");
    load_options(IniDocument::read_file(path()), assign);
    EXPECT_EQ(assigned, (std::vector<std::string>{"split_entry_page_range_num=6"}));
}

}  // namespace
}  // namespace qw::test
