#include "engine/xref_stream.h"

#include <cstdlib>
#include <cstring>

#include <libdeflate.h>

namespace qw::engine {
namespace {

// libdeflate's levels, measured on the benchmarks' real manuals. A full
// object stream (a file of many objects) takes the fastest: level 2 makes a
// merged file only 0.1 % smaller, level 6 0.6 % smaller for a sixth more of
// the merge's time. The rest (the object stream of a file too small to fill
// one, as a split's pages are, the cross-reference stream, streams stored
// without a filter) takes level 4: its tables are small enough to set up for
// each of a split's small files, which level 5 and above make a quarter
// slower for files 0.04 % smaller.
constexpr int level_full = 1;
constexpr int level_rest = 4;

// The tool works on one thread, so one compressor for each level serves
// every compression, in every file: a split's pages would otherwise each
// make one and free it. They live as long as the process.
libdeflate_compressor* compressor(fz_context* ctx, int level) {
    static libdeflate_compressor* shared[2] = {nullptr, nullptr};
    libdeflate_compressor*& at = shared[level == level_full ? 0 : 1];
    if (!at) {
        at = libdeflate_alloc_compressor(level);
        if (!at) fz_throw(ctx, FZ_ERROR_MEMORY, "cannot compress: out of memory");
    }
    return at;
}

// Compresses `n` bytes at `data` whole into `to` (emptied first), with
// zlib's header and checksum, as /FlateDecode reads them.
void compress(fz_context* ctx, int level, const unsigned char* data, size_t n, fz_buffer* to) {
    libdeflate_compressor* c = compressor(ctx, level);
    const size_t bound = libdeflate_zlib_compress_bound(c, n);
    fz_clear_buffer(ctx, to);
    if (to->cap < bound) fz_resize_buffer(ctx, to, bound);
    const size_t made = libdeflate_zlib_compress(c, data, n, to->data, to->cap);
    if (made == 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot compress");
    to->len = made;
}

}  // namespace

void deflate_into(fz_context* ctx, const unsigned char* data, size_t n, fz_buffer* to) {
    compress(ctx, level_rest, data, n, to);
}

namespace {

// Decimal digits of a value that is not negative, backwards from `end`.
char* digits(char* end, int64_t value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

void write_decimal(fz_context* ctx, fz_output* out, int64_t value) {
    char text[24];
    char* start = digits(text + sizeof text, value);
    fz_write_data(ctx, out, start, static_cast<size_t>(text + sizeof text - start));
}

void write_packed(fz_context* ctx, fz_output* file, int number, int count, size_t first,
                  const unsigned char* data, size_t size, XrefEntry* entries) {
    entries[number] = XrefEntry{fz_tell_output(ctx, file), 0, XrefEntry::top_level};
    write_decimal(ctx, file, number);
    fz_write_string(ctx, file, " 0 obj\n<</Type /ObjStm /N ");
    write_decimal(ctx, file, count);
    fz_write_string(ctx, file, " /First ");
    write_decimal(ctx, file, static_cast<int64_t>(first));
    fz_write_string(ctx, file, " /Filter /FlateDecode /Length ");
    write_decimal(ctx, file, static_cast<int64_t>(size));
    fz_write_string(ctx, file, ">>\nstream\n");
    fz_write_data(ctx, file, data, size);
    fz_write_string(ctx, file, "\nendstream\nendobj\n");
}

// The open object stream, compressed and written; a full one (a file of
// many objects) at the fastest level.
void send(fz_context* ctx, ObjectStream* os, fz_output* file, XrefEntry* entries, bool last) {
    // The header: each object's number and its place after the header.
    char header[ObjectStream::capacity * 48];
    size_t header_len = 0;
    for (int i = 0; i < os->count; ++i) {
        char text[48];
        char* end = text + sizeof text;
        *--end = ' ';
        char* start = digits(end, static_cast<int64_t>(os->starts[i]));
        *--start = ' ';
        start = digits(start, os->members[i]);
        std::memcpy(header + header_len, start, static_cast<size_t>(end + 1 - start));
        header_len += static_cast<size_t>(end + 1 - start);
    }
    fz_flush_output(ctx, os->out);
    unsigned char* body = nullptr;
    const size_t body_len = fz_buffer_storage(ctx, os->body, &body);
    // The header goes before the objects: both are compressed as one.
    fz_clear_buffer(ctx, os->joined);
    fz_append_data(ctx, os->joined, header, header_len);
    fz_append_data(ctx, os->joined, body, body_len);
    unsigned char* joined = nullptr;
    const size_t joined_len = fz_buffer_storage(ctx, os->joined, &joined);
    compress(ctx, last ? level_rest : level_full, joined, joined_len, os->scratch);
    unsigned char* packed = nullptr;
    const size_t packed_len = fz_buffer_storage(ctx, os->scratch, &packed);
    write_packed(ctx, file, os->number, os->count, header_len, packed, packed_len, entries);
    fz_clear_buffer(ctx, os->body);
    os->number = 0;
    os->count = 0;
}

}  // namespace

namespace {

// The object stream's output is buffered as the file's is: the objects are
// printed a few bytes at a time.
void append_to_body(fz_context* ctx, void* body, const void* data, size_t n) {
    fz_append_data(ctx, static_cast<fz_buffer*>(body), data, n);
}

int64_t tell_body(fz_context* ctx, void* body) {
    unsigned char* data = nullptr;
    return static_cast<int64_t>(fz_buffer_storage(ctx, static_cast<fz_buffer*>(body), &data));
}

}  // namespace

void new_object_stream(fz_context* ctx, ObjectStream* os) {
    os->body = fz_new_buffer(ctx, 1 << 16);
    os->out = fz_new_output(ctx, 1 << 16, os->body, append_to_body, nullptr, nullptr);
    os->out->tell = tell_body;
    os->scratch = fz_new_buffer(ctx, 1 << 16);
    os->joined = fz_new_buffer(ctx, 1 << 16);
}

void drop_object_stream(fz_context* ctx, ObjectStream* os) {
    fz_drop_output(ctx, os->out);
    fz_drop_buffer(ctx, os->body);
    fz_drop_buffer(ctx, os->scratch);
    fz_drop_buffer(ctx, os->joined);
    os->joined = nullptr;
    os->out = nullptr;
    os->body = nullptr;
    os->scratch = nullptr;
}

bool object_stream_full(fz_context* ctx, ObjectStream* os) {
    return os->count >= ObjectStream::capacity ||
           fz_tell_output(ctx, os->out) >= static_cast<int64_t>(ObjectStream::byte_limit);
}

void send_object_stream(fz_context* ctx, ObjectStream* os, fz_output* file, XrefEntry* entries) {
    send(ctx, os, file, entries, false);
}

void flush_object_streams(fz_context* ctx, ObjectStream* os, fz_output* file, XrefEntry* entries) {
    if (os->count > 0) send(ctx, os, file, entries, true);
}

void write_xref_stream(fz_context* ctx, fz_output* file, XrefEntry* entries, int count, int number,
                       int root, fz_buffer* scratch) {
    const int64_t at = fz_tell_output(ctx, file);
    entries[0] = XrefEntry{};
    entries[number] = XrefEntry{at, 0, XrefEntry::top_level};
    // Each field as wide as its largest value needs. Free entries, the head
    // of the list (object 0) among them, give 0 for the next generation: no
    // number is used again in a file written whole, and the 65535 of a
    // classic table would widen every entry by a byte.
    int64_t largest = 0;
    int32_t largest_index = 0;
    for (int i = 0; i < count; ++i) {
        if (entries[i].at > largest) largest = entries[i].at;
        if (entries[i].index > largest_index) largest_index = entries[i].index;
    }
    int w2 = 1, w3 = 1;
    while (w2 < 8 && (largest >> (8 * w2)) != 0) ++w2;
    while (w3 < 4 && (static_cast<int64_t>(largest_index) >> (8 * w3)) != 0) ++w3;
    const int row = 1 + w2 + w3;
    const int stride = row + 1;

    // The rows are made whole, then compressed.
    unsigned char* rows =
        static_cast<unsigned char*>(fz_malloc(ctx, static_cast<size_t>(stride) * count));
    unsigned char previous[1 + 8 + 4] = {0};
    fz_try(ctx) {
        for (int k = 0; k < count; ++k) {
            const XrefEntry& e = entries[k];
            unsigned char current[1 + 8 + 4];
            int64_t field2 = e.type == XrefEntry::free ? 0 : e.at;
            int64_t field3 = e.type == XrefEntry::packed ? e.index : 0;
            current[0] = static_cast<unsigned char>(e.type);
            for (int b = 0; b < w2; ++b)
                current[1 + b] = static_cast<unsigned char>(field2 >> (8 * (w2 - 1 - b)));
            for (int b = 0; b < w3; ++b)
                current[1 + w2 + b] = static_cast<unsigned char>(field3 >> (8 * (w3 - 1 - b)));
            unsigned char* out = rows + static_cast<size_t>(stride) * k;
            // PNG's Up predictor: each byte less the one above it, which
            // halves the compressed table (offsets grow slowly, types and
            // streams repeat).
            *out++ = 2;
            for (int b = 0; b < row; ++b)
                out[b] = static_cast<unsigned char>(current[b] - previous[b]);
            std::memcpy(previous, current, static_cast<size_t>(row));
        }
        compress(ctx, level_rest, rows, static_cast<size_t>(stride) * count, scratch);
    }
    fz_always(ctx) { fz_free(ctx, rows); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    unsigned char* packed = nullptr;
    const size_t packed_len = fz_buffer_storage(ctx, scratch, &packed);

    write_decimal(ctx, file, number);
    fz_write_string(ctx, file, " 0 obj\n<</Type /XRef /Size ");
    write_decimal(ctx, file, count);
    fz_write_string(ctx, file, " /Root ");
    write_decimal(ctx, file, root);
    fz_write_string(ctx, file, " 0 R /W [1 ");
    write_decimal(ctx, file, w2);
    fz_write_byte(ctx, file, ' ');
    write_decimal(ctx, file, w3);
    fz_write_string(ctx, file, "] /Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns ");
    write_decimal(ctx, file, row);
    fz_write_string(ctx, file, ">> /Length ");
    write_decimal(ctx, file, static_cast<int64_t>(packed_len));
    fz_write_string(ctx, file, ">>\nstream\n");
    fz_write_data(ctx, file, packed, packed_len);
    fz_write_string(ctx, file, "\nendstream\nendobj\nstartxref\n");
    write_decimal(ctx, file, at);
    fz_write_string(ctx, file, "\n%%EOF\n");
}

}  // namespace qw::engine
