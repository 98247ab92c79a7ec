#include "support/damaged_pdfs.h"

#include <filesystem>
#include <stdexcept>

#include "platform/process.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

// Objects 1..n in order; `xref` false leaves the cross-reference table out.
std::string serialise(const std::vector<std::string>& objects, bool xref = true,
                      long size_override = -1) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t start = out.size();
    if (xref) {
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (size_t off : offsets) {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
    }
    long size = size_override >= 0 ? size_override : static_cast<long>(objects.size() + 1);
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(start) + "\n%%EOF\n";
    return out;
}

std::string content(const std::string& label) {
    std::string text = "BT /F1 24 Tf 72 720 Td (" + label + ") Tj ET";
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// 1 catalog, 2 pages, 3 font, 4-9 pages and contents, 10 outlines, 11-13 items.
std::vector<std::string> base_objects() {
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int i = 0; i < 3; ++i) {
        o.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
            "/F1 3 0 R >> >> /Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        o.push_back(content("A" + std::to_string(i + 1)));
    }
    o.push_back("<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 3 >>");
    o.push_back("<< /Title (Intro) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] >>");
    o.push_back(
        "<< /Title (Part A) /Parent 10 0 R /Prev 11 0 R /First 13 0 R /Last 13 0 R /Count 1 "
        "/Dest [6 0 R /Fit] >>");
    o.push_back("<< /Title (A.1) /Parent 12 0 R /Dest [8 0 R /Fit] >>");
    return o;
}

}  // namespace

std::string pdf_of_objects(const std::vector<std::string>& objects, bool xref) {
    return serialise(objects, xref);
}

std::string healthy_pdf() { return serialise(base_objects()); }

std::vector<PdfVariant> damaged_pdfs() {
    std::vector<PdfVariant> out;
    const std::string healthy = healthy_pdf();
    // Cut at 25 % the file has lost the objects of its second and third
    // pages, at 50 % the content of its third; at 90 % the three are whole.
    for (auto [percent, pages] : {std::pair{5, -1}, {25, -1}, {50, 3}, {75, -1}, {90, 3}, {99, 3}})
        out.push_back({"cut" + std::to_string(percent),
                       healthy.substr(0, healthy.size() * static_cast<size_t>(percent) / 100),
                       pages, percent != 50});
    out.push_back({"empty", "", -1});
    out.push_back({"header_only", "%PDF-1.7\n", -1});

    auto with = [&](const std::string& name, int pages, auto change, bool xref = true) {
        auto objects = base_objects();
        change(objects);
        out.push_back({name, serialise(objects, xref), pages});
    };
    with(
        "no_xref", 3, [](auto&) {}, false);
    {
        std::string broken = healthy;
        size_t at = broken.find("xref\n");
        for (size_t i = at + 30; i < broken.size() && i < at + 120; ++i)
            if (broken[i] >= '0' && broken[i] <= '9') broken[i] = '7';
        out.push_back({"broken_xref", broken, 3});
    }
    with("pages_loop", -1,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 2 0 R 8 0 R] /Count 3 >>"; });
    with("page_parent_loop", -1,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [2 0 R] /Count 3 /Parent 2 0 R >>"; });
    with("huge_count", 3,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 999999999 >>"; });
    with("negative_count", 3,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count -5 >>"; });
    // Counts that are missing or wrong while the tree itself holds its pages.
    with("count_missing", 3,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] >>"; });
    with("count_zero", 3,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 0 >>"; });
    with("inner_count_wrong", 3, [](auto& o) {
        // The root counts right; the node below it claims one page of three.
        o[1] = "<< /Type /Pages /Kids [14 0 R] /Count 3 >>";
        o.push_back("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R 8 0 R] /Count 1 >>");
    });
    // Trees that lose a page: a kid whose object is gone, a kid that is no
    // page, and a rebuilt file whose tree does not reach its third page.
    with("kid_missing", -1,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 99 0 R 8 0 R] /Count 3 >>"; });
    with("kid_not_page", -1,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 3 0 R 8 0 R] /Count 3 >>"; });
    with(
        "page_unreached", -1,
        [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"; }, false);
    with("no_pages", -1, [](auto& o) { o[0] = "<< /Type /Catalog /Outlines 10 0 R >>"; });
    with("pages_not_dict", -1,
         [](auto& o) { o[0] = "<< /Type /Catalog /Pages 3 /Outlines 10 0 R >>"; });
    with("outline_next_loop", 3, [](auto& o) {
        o[11] = "<< /Title (Part A) /Parent 10 0 R /Prev 11 0 R /Next 11 0 R /Dest [6 0 R /Fit] >>";
    });
    with("outline_self_child", 3, [](auto& o) {
        o[12] = "<< /Title (A.1) /Parent 12 0 R /First 13 0 R /Dest [8 0 R /Fit] >>";
    });
    with("outline_deep", 3, [](auto& o) {
        // A chain of 5000 items, each the only child of the one before.
        const int depth = 5000;
        size_t first = o.size() + 1;
        o[9] = "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Count 1 >>";
        for (int i = 0; i < depth; ++i) {
            size_t self = first + static_cast<size_t>(i);
            std::string item = "<< /Title (L" + std::to_string(i) + ") /Dest [4 0 R /Fit]";
            if (i + 1 < depth) item += " /First " + std::to_string(self + 1) + " 0 R /Count 1";
            o.push_back(item + " >>");
        }
    });
    with("odd_destinations", 3, [](auto& o) {
        o[10] = "<< /Title (num) /Next 12 0 R /Dest [99999 /Fit] >>";
        o[11] =
            "<< /Title <FEFF00DC006E0069> /Prev 11 0 R /First 13 0 R /Dest (missing-name) /A << "
            "/S /URI /URI (http://x) >> >>";
        o[12] = "<< /Title 42 /Dest [3 0 R /XYZ null null null] >>";
    });
    with("titles_with_line_breaks", 3, [](auto& o) {
        o[10] = "<< /Title (two\\nlines) /Next 12 0 R /Dest [4 0 R /Fit] >>";
        o[11] = "<< /Title (sep: Page- 7 \\r end) /Prev 11 0 R /Dest [6 0 R /Fit] >>";
    });
    with("content_garbage", 3,
         [](auto& o) { o[4] = "<< /Length 999999 >>\nstream\nBT ((( Tj\nendstream"; });
    return out;
}

std::vector<std::pair<std::string, std::string>> encrypted_pdfs(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path base = fs::path(folder) / "plain_base.pdf";
    write_file(base, healthy_pdf());
    struct Kind {
        const char* name;
        std::vector<std::string> args;
    };
    const Kind kinds[] = {
        {"rc4_empty",
         {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
        {"aes128_empty", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
        {"aes256_empty", {"--encrypt", "", "owner", "256", "--"}},
        {"user_password", {"--encrypt", "secret", "owner", "256", "--"}},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const Kind& k : kinds) {
        fs::path target = fs::path(folder) / (std::string(k.name) + ".pdf");
        std::vector<std::string> args = k.args;
        args.push_back(base.string());
        args.push_back(target.string());
        int rc = platform::run_program(real_qpdf(), args);
        if (rc != 0 || !fs::exists(target))
            throw std::runtime_error(std::string("qpdf could not make ") + k.name);
        out.emplace_back(k.name, target.string());
    }
    fs::remove(base);
    return out;
}

}  // namespace qw::test
