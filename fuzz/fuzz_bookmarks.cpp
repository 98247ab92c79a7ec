// Any bytes as bookmark.txt: read back, renumbered into bookmark_new.txt and
// rebuilt into the outline of a small merged document, in modes 1 and 2.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/merge.h"
#include "engine/outline.h"
#include "engine/pdf_document.h"
#include "platform/atomic_file.h"
#include "scratch_dir.h"

namespace {

// A new document of five blank pages to point at.
qw::engine::PdfDocument five_pages() {
    auto doc = qw::engine::PdfDocument::create();
    qw::engine::mupdf_call("blank pages", [&](fz_context* ctx) {
        pdf_document* pdf = doc.raw();
        fz_rect box = {0, 0, 100, 100};
        for (int i = 0; i < 5; ++i) {
            pdf_obj* page = pdf_add_page(ctx, pdf, box, 0, nullptr, nullptr);
            fz_try(ctx) { pdf_insert_page(ctx, pdf, -1, page); }
            fz_always(ctx) { pdf_drop_obj(ctx, page); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        }
    });
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (chdir(make_scratch_dir("bookmarks").c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qw::engine;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bookmark_title(bytes);
    file_line_title(bytes);
    leading_white_space_count(bytes);
    trim_white_space(bytes);
    qw::platform::replace_file_contents(bookmark_file, bytes);
    for (int mode : {1, 2}) {
        try {
            auto blank = five_pages();
            write_pdf("out.pdf", [&](PdfOutput& merger) {
                PageCopier(blank).append_all_to(merger);
                rebuild_outline(merger, mode);
            });
            // The written outline must read back.
            auto written = PdfDocument::open("out.pdf");
            get_bookmark(written);
        } catch (const std::exception&) {
        }
    }
    take_pdf_messages();
    return 0;
}
