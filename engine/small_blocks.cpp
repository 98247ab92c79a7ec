#include "engine/small_blocks.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qw::engine {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Small blocks live in pages of 64 KiB, each page given to one size class;
// a table of the pages tells a small block's size from its address, so no
// block carries a header (MuPDF's numbers are 16 bytes, which the C
// library's allocator makes 32). Larger blocks are the C library's own.
constexpr int page_shift = 16;
constexpr uintptr_t page_size = uintptr_t{1} << page_shift;
// Pages are cut from chunks taken from the C library, wherever it puts them:
// only the pages wholly inside a chunk are used.
constexpr size_t pages_per_chunk = 16;
constexpr size_t chunk_size = (pages_per_chunk + 1) * page_size;

// Up to 128 bytes by 16, then four classes to each doubling up to 8 KiB:
// the 4 KiB buffer MuPDF gives each object it reads from an object stream
// is among them.
constexpr size_t largest_small = 8192;
constexpr int class_count = 8 + 4 * 6;

int class_of(size_t n) {
    if (n <= 128) return n == 0 ? 0 : static_cast<int>((n + 15) / 16) - 1;
    // n lies in (2^k, 2^(k+1)]; each quarter of that span is a class.
    const int k = static_cast<int>(std::bit_width(n - 1)) - 1;
    const int quarter = static_cast<int>((n - 1 - (size_t{1} << k)) >> (k - 2));
    return 8 + (k - 7) * 4 + quarter;
}

size_t size_of_class(int c) {
    if (c < 8) return static_cast<size_t>(c + 1) * 16;
    const int k = 7 + (c - 8) / 4;
    return (size_t{1} << k) + static_cast<size_t>((c - 8) % 4 + 1) * (size_t{1} << (k - 2));
}

struct FreeBlock {
    FreeBlock* next;
};

// The pages in use, by page number: open addressing, never shrunk (a page
// keeps its class for the life of the process). An entry holds the page
// number and its class + 1 in the low byte; 0 is an empty slot.
struct PageTable {
    uintptr_t* slots = nullptr;
    size_t capacity = 0;  // a power of two
    size_t used = 0;

    static size_t hash(uintptr_t page) { return static_cast<size_t>(page * 0x9E3779B97F4A7C15ull); }

    // The class of the page holding `address`, or -1 for a block not ours.
    int class_at(const void* address) const {
        const uintptr_t page = reinterpret_cast<uintptr_t>(address) >> page_shift;
        if (capacity == 0) return -1;
        for (size_t i = hash(page) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
            const uintptr_t slot = slots[i];
            if (slot == 0) return -1;
            if ((slot >> 8) == page) return static_cast<int>(slot & 0xFF) - 1;
        }
    }

    void put(uintptr_t* into, size_t size, uintptr_t slot) {
        for (size_t i = hash(slot >> 8) & (size - 1);; i = (i + 1) & (size - 1))
            if (into[i] == 0) {
                into[i] = slot;
                return;
            }
    }

    bool add(uintptr_t page, int size_class) {
        if (2 * (used + 1) > capacity) {
            const size_t grown = capacity ? 2 * capacity : 1024;
            auto* fresh = static_cast<uintptr_t*>(std::calloc(grown, sizeof(uintptr_t)));
            if (!fresh) return false;
            for (size_t i = 0; i < capacity; ++i)
                if (slots[i]) put(fresh, grown, slots[i]);
            std::free(slots);
            slots = fresh;
            capacity = grown;
        }
        put(slots, capacity, (page << 8) | static_cast<uintptr_t>(size_class + 1));
        ++used;
        return true;
    }
};

struct Pool {
    FreeBlock* free_lists[class_count] = {};
    unsigned char* cut[class_count] = {};  // the next new block of each class's page
    unsigned char* cut_end[class_count] = {};
    uintptr_t next_page = 0;  // the current chunk's next page not given out
    uintptr_t chunk_end = 0;
    PageTable pages;
};

Pool& pool() {
    static Pool p;
    return p;
}

bool new_page(Pool& p, int c) {
    if (p.next_page == p.chunk_end) {
        void* chunk = std::malloc(chunk_size);
        if (!chunk) return false;
        const uintptr_t start = reinterpret_cast<uintptr_t>(chunk);
        p.next_page = (start + page_size - 1) & ~(page_size - 1);
        p.chunk_end = p.next_page + pages_per_chunk * page_size;
    }
    const uintptr_t page = p.next_page;
    if (!p.pages.add(page >> page_shift, c)) return false;
    p.next_page += page_size;
    p.cut[c] = reinterpret_cast<unsigned char*>(page);
    p.cut_end[c] = p.cut[c] + page_size;
    return true;
}

void* give_small(int c) {
    Pool& p = pool();
    if (FreeBlock* block = p.free_lists[c]) {
        p.free_lists[c] = block->next;
        return block;
    }
    const size_t size = size_of_class(c);
    if (static_cast<size_t>(p.cut_end[c] - p.cut[c]) < size && !new_page(p, c)) return nullptr;
    void* block = p.cut[c];
    p.cut[c] += size;
    return block;
}

void take_back(int c, void* block) {
    auto* freed = static_cast<FreeBlock*>(block);
    FreeBlock*& list = pool().free_lists[c];
    freed->next = list;
    list = freed;
}

void* allocate(void*, size_t n) {
    return n <= largest_small ? give_small(class_of(n)) : std::malloc(n);
}

void release(void*, void* block) {
    if (!block) return;
    const int c = pool().pages.class_at(block);
    if (c < 0)
        std::free(block);
    else
        take_back(c, block);
}

void* reallocate(void* user, void* block, size_t n) {
    if (!block) return allocate(user, n);
    const int c = pool().pages.class_at(block);
    if (c < 0) {
        if (n > largest_small) return std::realloc(block, n);
        // A large block holds more than any small one.
        void* moved = give_small(class_of(n));
        if (!moved) return nullptr;
        std::memcpy(moved, block, n);
        std::free(block);
        return moved;
    }
    if (n <= largest_small && class_of(n) == c) return block;
    const size_t have = size_of_class(c);
    void* moved = allocate(user, n);
    if (!moved) return nullptr;
    std::memcpy(moved, block, have < n ? have : n);
    take_back(c, block);
    return moved;
}

const fz_alloc_context allocator = {nullptr, allocate, reallocate, release};

}  // namespace

const fz_alloc_context* small_block_allocator() { return sanitized ? nullptr : &allocator; }

}  // namespace qw::engine
