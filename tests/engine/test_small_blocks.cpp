#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/small_blocks.h"

namespace qw::test {
namespace {

// A block's bytes, from its size and a seed, so that a block that another
// overwrote or a move that lost bytes shows.
unsigned char byte_at(size_t i, unsigned seed) { return static_cast<unsigned char>(i * 31 + seed); }

void fill(void* block, size_t n, unsigned seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < n; ++i) bytes[i] = byte_at(i, seed);
}

bool holds(const void* block, size_t n, unsigned seed) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != byte_at(i, seed)) return false;
    return true;
}

const fz_alloc_context& allocator() { return *engine::small_block_allocator(); }

class SmallBlocks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!engine::small_block_allocator())
            GTEST_SKIP() << "the sanitizers' builds use the C library's allocator";
    }
};

// Sizes at the edges of the size classes and of the small blocks.
const size_t edges[] = {1,   15,  16,   17,   128,  129,  160,  161,  256,   257,   511,
                        512, 513, 4095, 4096, 4097, 8191, 8192, 8193, 32768, 100000};

TEST_F(SmallBlocks, BlocksOfEverySizeAreAlignedAndHoldTheirBytesApart) {
    std::vector<std::pair<void*, size_t>> blocks;
    for (int round = 0; round < 3; ++round)
        for (size_t n : edges) {
            void* block = allocator().malloc(nullptr, n);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << n;
            fill(block, n, static_cast<unsigned>(blocks.size()));
            blocks.emplace_back(block, n);
        }
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(blocks[i].first, blocks[i].second, static_cast<unsigned>(i))) << i;
    for (auto& [block, n] : blocks) allocator().free(nullptr, block);
}

TEST_F(SmallBlocks, FreedBlocksAreGivenOutAgainForTheirSize) {
    void* first = allocator().malloc(nullptr, 100);
    allocator().free(nullptr, first);
    // 97 to 112 bytes share the class of 100.
    void* again = allocator().malloc(nullptr, 112);
    EXPECT_EQ(again, first);
    allocator().free(nullptr, again);
}

// Enough small blocks that the table of their pages grows several times:
// each is still told apart from the C library's blocks when it is freed.
TEST_F(SmallBlocks, BlocksOfManyPagesAreFreedAsTheirOwn) {
    std::vector<void*> blocks;
    for (int i = 0; i < 6000; ++i) {
        void* block = allocator().malloc(nullptr, 8192);
        ASSERT_NE(block, nullptr);
        fill(block, 8192, static_cast<unsigned>(i));
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_TRUE(holds(blocks[i], 8192, static_cast<unsigned>(i))) << i;
    for (void* block : blocks) allocator().free(nullptr, block);
}

// A block moved to a new size keeps what fitted in both sizes, between and
// across the classes and the large blocks.
TEST_F(SmallBlocks, ReallocationKeepsTheBytesThatFit) {
    for (size_t from : edges)
        for (size_t to : edges) {
            void* block = allocator().malloc(nullptr, from);
            ASSERT_NE(block, nullptr);
            fill(block, from, 7);
            void* moved = allocator().realloc(nullptr, block, to);
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(holds(moved, from < to ? from : to, 7)) << from << " -> " << to;
            fill(moved, to, 9);
            EXPECT_TRUE(holds(moved, to, 9));
            allocator().free(nullptr, moved);
        }
    void* fresh = allocator().realloc(nullptr, nullptr, 40);
    ASSERT_NE(fresh, nullptr);
    allocator().free(nullptr, fresh);
    allocator().free(nullptr, nullptr);
}

}  // namespace
}  // namespace qw::test
