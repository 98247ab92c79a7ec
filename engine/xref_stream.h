// The compressed structure of a PDF file being written (ISO 32000-1, 7.5.7
// and 7.5.8): the objects that are not streams gathered into object streams,
// and the cross-reference table written as a stream. Used by the page
// copier's writer; the functions run inside MuPDF's error handling, so their
// errors are MuPDF's.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mupdf/fitz.h>

namespace qw::engine {

// Where an object of the file is, as its cross-reference entry gives it.
struct XrefEntry {
    enum Type : int32_t { free = 0, top_level = 1, packed = 2 };
    int64_t at = 0;     // top_level: the file offset; packed: the object stream's number
    int32_t index = 0;  // packed: the object's place in its object stream
    Type type = free;
};

// Compresses `n` bytes at `data` whole into `to` (emptied first).
void deflate_into(fz_context* ctx, const unsigned char* data, size_t n, fz_buffer* to);

// The object stream being filled: objects are printed into `out` one after
// the other; once it is full, send_object_stream writes it.
struct ObjectStream {
    static constexpr int capacity = 200;
    static constexpr size_t byte_limit = 1 << 18;

    fz_buffer* body = nullptr;  // the objects, one after the other
    fz_output* out = nullptr;   // writes into `body`
    int number = 0;             // its object number; 0 while none is open
    int count = 0;              // objects in it
    int members[capacity];      // their object numbers
    size_t starts[capacity];    // their places in `body`

    fz_buffer* joined = nullptr;   // its header and body, as compressed
    fz_buffer* scratch = nullptr;  // compressed bytes on their way to the file
};

// Makes the buffers of an object stream (none open).
void new_object_stream(fz_context* ctx, ObjectStream* os);

// Frees them.
void drop_object_stream(fz_context* ctx, ObjectStream* os);

// True when the stream holds as many objects or bytes as it takes.
bool object_stream_full(fz_context* ctx, ObjectStream* os);

// Writes the open (full) object stream into `file`, compressed, with its
// entry in `entries`, and leaves none open.
void send_object_stream(fz_context* ctx, ObjectStream* os, fz_output* file, XrefEntry* entries);

// Writes the last object stream, if one is open.
void flush_object_streams(fz_context* ctx, ObjectStream* os, fz_output* file, XrefEntry* entries);

// Writes the cross-reference stream as object `number` (whose entry it
// fills in), for `count` objects from 0 and the catalog `root`, then the end
// of the file.
void write_xref_stream(fz_context* ctx, fz_output* file, XrefEntry* entries, int count, int number,
                       int root, fz_buffer* scratch);

}  // namespace qw::engine
