#include "engine/xref_stream.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <zlib.h>

namespace qw::engine {
namespace {

// zlib's levels, measured on the benchmarks' real manuals. The compressing
// thread of a large file takes the fastest: level 6 needs about three times
// its processor time, falls behind the copy and makes the merged file only
// 0.9 % smaller. What is compressed on the writing thread (the object
// stream of a file too small to fill one, as a split's pages are, the
// cross-reference stream, streams stored without a filter) takes level 6,
// which makes a split's files 0.2 % smaller together than level 1 does: as
// small as qpdf's.
constexpr int thread_level = 1;
constexpr int level_here = 6;

// The engine works on one thread (MuPDF's one context), so one zlib set-up
// serves every compression made here, in every file: a split's pages would
// otherwise each set one up and free it. It lives as long as the process.
z_stream* shared_stream(fz_context* ctx) {
    static z_stream* shared = nullptr;
    if (!shared) {
        auto* zs = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (!zs) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        if (deflateInit(zs, level_here) != Z_OK) {
            std::free(zs);
            fz_throw(ctx, FZ_ERROR_MEMORY, "cannot compress: out of memory");
        }
        shared = zs;
    }
    return shared;
}

// Runs zlib over the input it holds until `flush` is done, growing `to`.
void pump(fz_context* ctx, z_stream* zs, int flush, fz_buffer* to) {
    for (;;) {
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, to, &data);
        if (to->cap - len < 1024) {
            fz_resize_buffer(ctx, to, to->cap + to->cap / 2 + 4096);
            len = fz_buffer_storage(ctx, to, &data);
        }
        const size_t room = to->cap - len;
        zs->next_out = data + len;
        zs->avail_out = static_cast<uInt>(room);
        int status = deflate(zs, flush);
        to->len = len + (room - zs->avail_out);
        if (status == Z_STREAM_END) return;
        if (status != Z_OK && status != Z_BUF_ERROR)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot compress (zlib %d)", status);
        if (zs->avail_out != 0 && zs->avail_in == 0 && flush == Z_NO_FLUSH) return;
    }
}

}  // namespace

namespace {

void deflate_begin(fz_context* ctx, fz_buffer* to) {
    z_stream* zs = shared_stream(ctx);
    if (deflateReset(zs) != Z_OK) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot compress");
    fz_clear_buffer(ctx, to);
}

void deflate_add(fz_context* ctx, const unsigned char* data, size_t n, fz_buffer* to) {
    z_stream* zs = shared_stream(ctx);
    // zlib counts in 32 bits.
    while (n > 0) {
        const size_t part = n < (1u << 30) ? n : (1u << 30);
        zs->next_in = const_cast<unsigned char*>(data);
        zs->avail_in = static_cast<uInt>(part);
        pump(ctx, zs, Z_NO_FLUSH, to);
        data += part;
        n -= part;
    }
}

void deflate_end(fz_context* ctx, fz_buffer* to) {
    z_stream* zs = shared_stream(ctx);
    zs->next_in = nullptr;
    zs->avail_in = 0;
    pump(ctx, zs, Z_FINISH, to);
}

}  // namespace

void deflate_into(fz_context* ctx, const unsigned char* data, size_t n, fz_buffer* to) {
    deflate_begin(ctx, to);
    deflate_add(ctx, data, n, to);
    deflate_end(ctx, to);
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

// An object stream on its way: its header and objects, then its compressed
// bytes. Plain memory, for it crosses threads; kept from one stream to the
// next, so a merge does not hand large blocks to the allocator and back
// hundreds of times.
struct Job {
    int number = 0;
    int count = 0;
    size_t first = 0;  // the header's length
    unsigned char* input = nullptr;
    size_t input_len = 0, input_cap = 0;
    unsigned char* output = nullptr;
    size_t output_len = 0, output_cap = 0;
    bool failed = false;
};

// One compression; false when zlib or the memory fails.
bool compress_job(z_stream* zs, Job* job) {
    if (deflateReset(zs) != Z_OK) return false;
    const uLong bound = deflateBound(zs, static_cast<uLong>(job->input_len));
    if (bound > job->output_cap) {
        void* grown = std::realloc(job->output, bound);
        if (!grown) return false;
        job->output = static_cast<unsigned char*>(grown);
        job->output_cap = bound;
    }
    zs->next_in = job->input;
    zs->avail_in = static_cast<uInt>(job->input_len);
    zs->next_out = job->output;
    zs->avail_out = static_cast<uInt>(bound);
    if (deflate(zs, Z_FINISH) != Z_STREAM_END) return false;
    job->output_len = bound - zs->avail_out;
    return true;
}

}  // namespace

// Compresses object streams while the writing thread goes on copying, which
// would otherwise wait for each: a merge of the real manuals spends a tenth
// of its processor time compressing. It holds a few streams at a time, in
// the order given.
class CompressingThread {
  public:
    static constexpr int in_flight = 4;

    CompressingThread() : worker_([this] { run(); }) {}
    ~CompressingThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        worker_.join();
        for (Job& job : jobs_) {
            std::free(job.input);
            std::free(job.output);
        }
    }
    CompressingThread(const CompressingThread&) = delete;
    CompressingThread& operator=(const CompressingThread&) = delete;

    // The job to fill next, or nullptr while every one is on its way.
    Job* next_free() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (submitted_ - taken_ >= in_flight) return nullptr;
        return &jobs_[submitted_ % in_flight];
    }

    // Hands the job next_free gave to the thread.
    void submit() noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++submitted_;
        }
        work_.notify_one();
    }

    // The oldest job on its way once compressed (waiting for it with
    // `wait`), or nullptr; it stays taken until release().
    Job* oldest(bool wait) noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ == submitted_) return nullptr;
        if (compressed_ == taken_) {
            if (!wait) return nullptr;
            done_.wait(lock, [this] { return compressed_ > taken_; });
        }
        return &jobs_[taken_ % in_flight];
    }

    void release() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        ++taken_;
    }

  private:
    void run() {
        z_stream zs{};
        const bool ready = deflateInit(&zs, thread_level) == Z_OK;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stop_ || compressed_ < submitted_; });
            if (stop_) break;
            Job* job = &jobs_[compressed_ % in_flight];
            lock.unlock();
            job->failed = !ready || !compress_job(&zs, job);
            lock.lock();
            ++compressed_;
            done_.notify_one();
        }
        if (ready) deflateEnd(&zs);
    }

    std::mutex mutex_;
    std::condition_variable work_, done_;
    Job jobs_[in_flight];
    uint64_t submitted_ = 0, compressed_ = 0, taken_ = 0;
    bool stop_ = false;
    std::thread worker_;  // last: started once the rest is ready
};

namespace {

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

// Writes the oldest job the thread has compressed, if there is one (waiting
// for it with `wait`); false when none was written.
bool write_oldest(fz_context* ctx, CompressingThread* thread, bool wait, fz_output* file,
                  XrefEntry* entries) {
    Job* job = thread->oldest(wait);
    if (!job) return false;
    if (job->failed) fz_throw(ctx, FZ_ERROR_MEMORY, "cannot compress: out of memory");
    write_packed(ctx, file, job->number, job->count, job->first, job->output, job->output_len,
                 entries);
    thread->release();
    return true;
}

// A thread of its own is worth starting for a file of many objects only;
// one that fails to start leaves the compression here.
CompressingThread* start_thread() noexcept {
    try {
        return new CompressingThread;
    } catch (...) {
        return nullptr;
    }
}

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
    if (!os->thread && !last && body_len < (1u << 30)) os->thread = start_thread();
    if (os->thread && body_len < (1u << 30)) {
        Job* job = nullptr;
        while (!(job = os->thread->next_free())) write_oldest(ctx, os->thread, true, file, entries);
        const size_t need = header_len + body_len;
        if (need > job->input_cap) {
            void* grown = std::realloc(job->input, need);
            if (!grown) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
            job->input = static_cast<unsigned char*>(grown);
            job->input_cap = need;
        }
        std::memcpy(job->input, header, header_len);
        std::memcpy(job->input + header_len, body, body_len);
        job->number = os->number;
        job->count = os->count;
        job->first = header_len;
        job->input_len = need;
        os->thread->submit();
        while (write_oldest(ctx, os->thread, false, file, entries)) {
        }
    } else {
        deflate_begin(ctx, os->scratch);
        deflate_add(ctx, reinterpret_cast<unsigned char*>(header), header_len, os->scratch);
        deflate_add(ctx, body, body_len, os->scratch);
        deflate_end(ctx, os->scratch);
        unsigned char* packed = nullptr;
        const size_t packed_len = fz_buffer_storage(ctx, os->scratch, &packed);
        write_packed(ctx, file, os->number, os->count, header_len, packed, packed_len, entries);
    }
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
}

void drop_object_stream(fz_context* ctx, ObjectStream* os) {
    delete os->thread;
    os->thread = nullptr;
    fz_drop_output(ctx, os->out);
    fz_drop_buffer(ctx, os->body);
    fz_drop_buffer(ctx, os->scratch);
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
    if (os->thread)
        while (write_oldest(ctx, os->thread, true, file, entries)) {
        }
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

    // Rows are made and compressed a few thousand at a time.
    constexpr int chunk = 4096;
    unsigned char* rows =
        static_cast<unsigned char*>(fz_malloc(ctx, static_cast<size_t>(stride) * chunk));
    unsigned char previous[1 + 8 + 4] = {0};
    fz_try(ctx) {
        deflate_begin(ctx, scratch);
        for (int first = 0; first < count; first += chunk) {
            const int n = count - first < chunk ? count - first : chunk;
            for (int k = 0; k < n; ++k) {
                const XrefEntry& e = entries[first + k];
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
                // halves the compressed table (offsets grow slowly, types
                // and streams repeat).
                *out++ = 2;
                for (int b = 0; b < row; ++b)
                    out[b] = static_cast<unsigned char>(current[b] - previous[b]);
                std::memcpy(previous, current, static_cast<size_t>(row));
            }
            deflate_add(ctx, rows, static_cast<size_t>(stride) * n, scratch);
        }
        deflate_end(ctx, scratch);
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
