// Any bytes as a PDF file: open, count, copy every page, write; harvest its
// outline; merge it in modes 1 and 3; split it in both modes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/merge.h"
#include "engine/outline.h"
#include "engine/page_copy.h"
#include "engine/pdf_document.h"
#include "engine/split.h"
#include "platform/atomic_file.h"
#include "scratch_dir.h"

namespace {

// Splitting writes one file per page; beyond this the input only costs time.
constexpr int max_split_pages = 8;
// Merging copies every page twice (the source is listed twice).
constexpr int max_merge_pages = 200;

std::string scratch_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch_dir = make_scratch_dir("pdf");
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    std::filesystem::create_directory(scratch_dir + "/split");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qw;
    const std::string input = scratch_dir + "/in.pdf";
    const std::string output = scratch_dir + "/out.pdf";
    platform::replace_file_contents(input, std::string(reinterpret_cast<const char*>(data), size));
    int pages = -1;
    try {
        auto doc = engine::PdfDocument::open(input);
        pages = doc.page_count();
        engine::get_bookmark(doc);
        engine::PageCopier copier(doc);
        engine::write_pdf(output, [&](engine::PdfOutput& merged) {
            copier.append_all_to(merged);
            if (pages > 0) copier.append_to(merged, {pages - 1});
        });
    } catch (const std::exception&) {
    }
    if (pages >= 0 && pages <= max_merge_pages) {
        for (int mode : {1, 3}) {
            try {
                if (mode == 3)
                    engine::merge_content_only({input, input}, output);
                else
                    engine::merge_with_outline({input, input}, mode, output);
            } catch (const std::exception&) {
            }
        }
    }
    if (pages >= 0 && pages <= max_split_pages) {
        try {
            engine::split_every_page({input}, scratch_dir + "/split");
        } catch (const std::exception&) {
        }
        try {
            engine::split_listed_pages({input}, scratch_dir + "/split", "1, 2-3");
        } catch (const std::exception&) {
        }
    }
    engine::take_pdf_messages();
    return 0;
}
