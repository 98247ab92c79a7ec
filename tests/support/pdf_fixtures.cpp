#include "support/pdf_fixtures.h"

#include <filesystem>

#include "engine/pdf_document.h"
#include "platform/paths.h"
#include "support/tk_fixture.h"

namespace qw::test {

void make_pdf(const std::string& path, int pages, const std::string& prefix) {
    auto doc = engine::PdfDocument::create();
    for (int i = 1; i <= pages; ++i) {
        std::string content = "BT /F1 24 Tf 72 720 Td (" + prefix + std::to_string(i) + ") Tj ET";
        const char* text = content.c_str();
        engine::mupdf_call("make fixture page", [&](fz_context* ctx) {
            pdf_document* d = doc.raw();
            pdf_obj* font = pdf_add_new_dict(ctx, d, 4);
            pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
            pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
            pdf_obj* resources = pdf_new_dict(ctx, d, 1);
            pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
            pdf_dict_puts(ctx, fonts, "F1", font);
            fz_buffer* buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(text), strlen(text));
            pdf_obj* page = pdf_add_page(ctx, d, fz_make_rect(0, 0, 612, 792), 0, resources, buf);
            pdf_insert_page(ctx, d, -1, page);
            pdf_drop_obj(ctx, page);
            fz_drop_buffer(ctx, buf);
            pdf_drop_obj(ctx, resources);
            pdf_drop_obj(ctx, font);
        });
    }
    doc.write(path);
}

std::vector<std::string> page_labels(const std::string& path) {
    auto doc = engine::PdfDocument::open(path);
    std::vector<std::string> labels;
    int n = doc.page_count();
    for (int i = 0; i < n; ++i) {
        char text[256] = {0};
        engine::mupdf_call("read fixture page", [&](fz_context* ctx) {
            fz_page* page = fz_load_page(ctx, &doc.raw()->super, i);
            fz_stext_page* stext = nullptr;
            fz_buffer* buf = nullptr;
            fz_try(ctx) {
                stext = fz_new_stext_page_from_page(ctx, page, nullptr);
                buf = fz_new_buffer_from_stext_page(ctx, stext);
                size_t len = fz_buffer_storage(ctx, buf, nullptr);
                if (len > sizeof text - 1) len = sizeof text - 1;
                memcpy(text, fz_string_from_buffer(ctx, buf), len);
            }
            fz_always(ctx) {
                fz_drop_buffer(ctx, buf);
                fz_drop_stext_page(ctx, stext);
                fz_drop_page(ctx, page);
            }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
        std::string label(text);
        while (!label.empty() && (label.back() == '\n' || label.back() == ' ')) label.pop_back();
        labels.push_back(label);
    }
    return labels;
}

}  // namespace qw::test

namespace qw::test {

std::string real_qpdf() {
#ifdef _WIN32
    return QW_STAGE_DIR "/bin/qpdf.exe";
#else
    return "/usr/bin/qpdf";
#endif
}

void install_real_qpdf() {
    std::filesystem::create_directories("bin");
#ifdef _WIN32
    std::filesystem::copy_file(platform::fs_path(real_qpdf()), "bin/qpdf.exe");
#else
    std::filesystem::create_symlink(real_qpdf(), "bin/qpdf.exe");
#endif
}

void install_recorder(const std::string& program, const std::string& record, int status) {
    namespace fs = std::filesystem;
    fs::path where = platform::fs_path(program);
    if (where.has_parent_path()) fs::create_directories(where.parent_path());
#ifdef _WIN32
    fs::copy_file(platform::fs_path(QW_RECORDER), where, fs::copy_options::overwrite_existing);
    write_file(fs::path(where.native() + L".record"),
               record + "\n" + std::to_string(status) + "\n");
#else
    write_file(where, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record +
                          "\"\nexit " + std::to_string(status) + "\n");
    fs::permissions(where, fs::perms::owner_all);
#endif
}

}  // namespace qw::test
