// The memory MuPDF's context allocates with. Reading a PDF file makes and
// frees millions of small objects (numbers, names, dictionaries, the 4 KiB
// buffer of each object read from an object stream); the C library's
// allocator spends a sixth of a merge on them, most of it merging freed
// blocks that are asked for again a moment later.
#pragma once

#include <mupdf/fitz.h>

namespace qw::engine {

// An allocator that keeps freed blocks of up to 8 KiB in lists by size and
// gives them out again, and hands larger ones to the C library. The memory
// of its small blocks is never given back to the system: the process's
// memory stays at the most that one piece of work held at once. It takes no
// locks: the context it serves is used from one thread only.
//
// Null in builds with the address sanitizer, which must see every block.
const fz_alloc_context* small_block_allocator();

}  // namespace qw::engine
