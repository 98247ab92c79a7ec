#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "engine/collate.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(CollateScans, ClassifiesByContainedText) {
    struct Case {
        std::vector<std::string> paths;
        // A null front means classify_scans must return an empty result, and back is then not
        // read.
        const char* front;  // nullptr: refused
        const char* back;
    };
    // The cases cover either order, longer file names, a directory name holding both words, an
    // upper-case extension, two fronts, two backs, an unrelated file, a single path and three
    // paths; only the first four are accepted.
    const Case cases[] = {
        {{"/s/正面.pdf", "/s/反面.pdf"}, "/s/正面.pdf", "/s/反面.pdf"},
        {{"/s/反面.pdf", "/s/正面.pdf"}, "/s/正面.pdf", "/s/反面.pdf"},
        {{"/s/扫描正面.pdf", "/s/扫描反面.pdf"}, "/s/扫描正面.pdf", "/s/扫描反面.pdf"},
        {{"/正面.pdf/反面.pdf", "/s/反面.pdf"}, "/正面.pdf/反面.pdf", "/s/反面.pdf"},
        {{"/s/正面.PDF", "/s/反面.pdf"}, nullptr, nullptr},
        {{"/s/a 正面.pdf", "/s/b 正面.pdf"}, nullptr, nullptr},
        {{"/s/a反面.pdf", "/s/b反面.pdf"}, nullptr, nullptr},
        {{"/s/正面.pdf", "/s/other.pdf"}, nullptr, nullptr},
        {{"/s/正面.pdf"}, nullptr, nullptr},
        {{"/s/正面.pdf", "/s/反面.pdf", "/s/x.pdf"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Tracing the first and last path names the failing case, since a case has no name of its
        // own.
        SCOPED_TRACE(c.paths.front() + " " + c.paths.back());
        auto scans = engine::classify_scans(c.paths);
        if (!c.front) {
            EXPECT_FALSE(scans);
            continue;
        }
        ASSERT_TRUE(scans);
        EXPECT_EQ(scans->front, c.front);
        EXPECT_EQ(scans->back, c.back);
    }
}

// Paths with spaces stay single items, and the two modes differ only in the back range: 4 gives
// "1-z" and 5 gives "z-1".
TEST(CollateScans, CommandHasNineItemsAndModesDifferInTheBackRange) {
    engine::ScanPair scans{"/a b/正面.pdf", "/a b/反面.pdf"};
    EXPECT_THAT(engine::collate_command(scans, "/out/merge 20230830 14-05.pdf", 4),
                ElementsAre("./bin/qpdf.exe", "--empty", "--collate", "--pages", "/a b/正面.pdf",
                            "/a b/反面.pdf", "1-z", "--", "/out/merge 20230830 14-05.pdf"));
    EXPECT_THAT(engine::collate_command(scans, "o.pdf", 5),
                ElementsAre("./bin/qpdf.exe", "--empty", "--collate", "--pages", "/a b/正面.pdf",
                            "/a b/反面.pdf", "z-1", "--", "o.pdf"));
}

// Runs in a scratch working directory that has (or lacks) ./bin/qpdf.exe.
class CollateTool : public ScratchDirTest {
  protected:
    // A stand-in tool that writes each argument on a line of args.txt and
    // exits with `status`.
    void stand_in(int status) {
        install_recorder("bin/qpdf.exe", (dir / "args.txt").string(), status);
    }
};

TEST_F(CollateTool, EveryItemArrivesAsOneArgumentAndTheStatusComesBack) {
    // Nonzero statuses 2 and 3 show that run_collate hands back the tool's exact exit code, not
    // just success or failure.
    for (int status : {0, 2, 3}) {
        stand_in(status);
        engine::ScanPair scans{platform::utf8_path(dir / platform::fs_path("my scans/正面.pdf")),
                               platform::utf8_path(dir / platform::fs_path("my scans/反面.pdf"))};
        auto cmd = engine::collate_command(scans, (dir / "merge 20230830 14-05.pdf").string(), 5);
        EXPECT_EQ(engine::run_collate(cmd), status);
        std::string expected;
        // cmd[0] is the program path, not an argument, so the recorded lines start from index 1.
        for (size_t i = 1; i < cmd.size(); ++i) expected += cmd[i] + "\n";
        EXPECT_EQ(read_file("args.txt"), expected);
    }
}

TEST_F(CollateTool, MissingToolCannotBeStarted) {
    engine::ScanPair scans{"正面.pdf", "反面.pdf"};
    // The scratch directory has no bin/qpdf.exe, so the process cannot start and run_collate
    // throws instead of returning a status.
    EXPECT_THROW(engine::run_collate(engine::collate_command(scans, "o.pdf", 4)),
                 std::system_error);
}

TEST_F(CollateTool, RealToolInterleavesFrontsWithBacksInEitherOrder) {
    install_real_qpdf();
    make_pdf("正面.pdf", 3, "F");
    make_pdf("反面.pdf", 3, "B");
    engine::ScanPair scans{platform::utf8_path(dir / platform::fs_path("正面.pdf")),
                           platform::utf8_path(dir / platform::fs_path("反面.pdf"))};
    ASSERT_EQ(engine::run_collate(engine::collate_command(scans, "four.pdf", 4)), 0);
    // With "1-z" the backs are taken first to last, so each front is followed by the back of the
    // same number.
    EXPECT_THAT(page_labels("four.pdf"), ElementsAre("F1", "B1", "F2", "B2", "F3", "B3"));
    ASSERT_EQ(engine::run_collate(engine::collate_command(scans, "five.pdf", 5)), 0);
    // With "z-1" the backs are taken last to first, so F1 pairs with B3 and F3 with B1.
    EXPECT_THAT(page_labels("five.pdf"), ElementsAre("F1", "B3", "F2", "B2", "F3", "B1"));
}

}  // namespace
}  // namespace qw::test
