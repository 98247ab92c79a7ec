#include "support/tk_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

namespace qw::test {

std::filesystem::path make_scratch_dir() {
    static std::mt19937_64 rng{std::random_device{}()};
    auto path = std::filesystem::temp_directory_path() / ("qw-test-" + std::to_string(rng()));
    std::filesystem::create_directories(path);
    return path;
}

void write_file(const FileName& file, std::string_view bytes) {
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.path.string());
}

std::string read_file(const FileName& file) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ScratchDirTest::SetUp() {
    previous_dir_ = std::filesystem::current_path();
    dir = make_scratch_dir();
    std::filesystem::current_path(dir);
}

void ScratchDirTest::TearDown() {
    std::filesystem::current_path(previous_dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void TkTest::SetUp() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X server in $DISPLAY";
    previous_dir_ = std::filesystem::current_path();
    dir = make_scratch_dir();
    std::filesystem::copy_file(std::filesystem::path(QW_SOURCE_DIR) / "assets" / "icon.ico",
                               dir / "icon.ico");
    std::filesystem::current_path(dir);
    interp = tk::Interp::create("quirewell_tests");
}

void TkTest::TearDown() {
    interp.reset();
    std::filesystem::current_path(previous_dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace qw::test
