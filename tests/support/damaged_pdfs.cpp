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

// The base with what its pages share held by the tree's root: a page gets
// its size (A4, so a page that lost it shows) and its font only by
// inheritance.
std::vector<std::string> inheriting_objects() {
    std::vector<std::string> o = base_objects();
    o[1] =
        "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 /MediaBox [0 0 595 842] /Resources "
        "<< /Font << /F1 3 0 R >> >> >>";
    for (int i = 0; i < 3; ++i)
        o[static_cast<size_t>(3 + 2 * i)] =
            "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + 2 * i) + " 0 R >>";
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
    // A tree recovered in memory (a node below the root miscounts its pages)
    // in a file whose first page's contents are not where its table says:
    // MuPDF rebuilds the table only when a copy reads them, and reads the
    // tree afresh from the file.
    {
        auto objects = base_objects();
        objects[1] = "<< /Type /Pages /Kids [14 0 R] /Count 3 >>";
        objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R 8 0 R] /Count 1 >>");
        std::string bytes = serialise(objects);
        // Object 5's entry, the sixth after the free head, points at the header.
        size_t entry = bytes.find("xref\n") + std::string("xref\n0 15\n").size() + 5 * 20;
        bytes.replace(entry, 10, "0000000003");
        out.push_back({"repaired_while_copied", bytes, 3});
    }
    // Trees that lose a page: a kid whose object is gone, a kid that is no
    // page, and a rebuilt file whose tree does not reach its third page.
    with("kid_missing", -1,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 99 0 R 8 0 R] /Count 3 >>"; });
    with("kid_not_page", -1,
         [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 3 0 R 8 0 R] /Count 3 >>"; });
    // A node whose /Kids names an object the file does not hold.
    with("node_kids_missing", -1, [](auto& o) {
        o[1] = "<< /Type /Pages /Kids [4 0 R 14 0 R] /Count 3 >>";
        o.push_back("<< /Type /Pages /Parent 2 0 R /Kids 99 0 R /Count 2 >>");
    });
    // A rebuilt file whose whole tree of two pages leaves the object of a
    // deleted third page behind, as editors do: a leftover, not a page.
    with(
        "page_unreached", 2,
        [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"; }, false);
    // The same tree counting three: it has lost the page it does not reach.
    with(
        "page_lost_rebuilt", -1,
        [](auto& o) { o[1] = "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 3 >>"; }, false);
    // Odd trees that every reader reads with their pages.
    auto inheriting = [&](const std::string& name, int pages, auto change) {
        auto objects = inheriting_objects();
        change(objects);
        out.push_back({name, serialise(objects), pages, true, 595, 842});
    };
    inheriting("inherited", 3, [](auto&) {});
    inheriting("page_without_parent", 3,
               [](auto& o) { o[5] = "<< /Type /Page /Contents 7 0 R >>"; });
    inheriting("page_type_misspelt", 3,
               [](auto& o) { o[5] = "<< /Type /page /Parent 2 0 R /Contents 7 0 R >>"; });
    // A node whose /Type is misspelt holds the last two pages.
    inheriting("node_type_misspelt", 3, [](auto& o) {
        o[1] =
            "<< /Type /Pages /Kids [4 0 R 14 0 R] /Count 3 /MediaBox [0 0 595 842] /Resources "
            "<< /Font << /F1 3 0 R >> >> >>";
        o[5] = "<< /Type /Page /Parent 14 0 R /Contents 7 0 R >>";
        o[7] = "<< /Type /Page /Parent 14 0 R /Contents 9 0 R >>";
        o.push_back("<< /Type /pages /Parent 2 0 R /Kids [6 0 R 8 0 R] /Count 2 >>");
    });
    // The root lists itself again after its pages, its count right.
    inheriting("node_listed_again", 3, [](auto& o) {
        o[1] =
            "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 2 0 R] /Count 3 /MediaBox [0 0 595 842] "
            "/Resources << /Font << /F1 3 0 R >> >> >>";
    });
    inheriting("tree_150_deep", 3, [](auto& o) {
        // A chain of 150 nodes under the root; the last lists the pages.
        const size_t first = o.size() + 1, depth = 150;
        o[1] = "<< /Type /Pages /Kids [" + std::to_string(first) +
               " 0 R] /Count 3 /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> >>";
        for (size_t i = 0; i < depth; ++i) {
            const size_t parent = i == 0 ? 2 : first + i - 1;
            const std::string kids =
                i + 1 < depth ? std::to_string(first + i + 1) + " 0 R" : "4 0 R 6 0 R 8 0 R";
            o.push_back("<< /Type /Pages /Parent " + std::to_string(parent) + " 0 R /Kids [" +
                        kids + "] /Count 3 >>");
        }
        for (size_t page : {3, 5, 7})
            o[page] = "<< /Type /Page /Parent " + std::to_string(first + depth - 1) +
                      " 0 R /Contents " + std::to_string(page + 2) + " 0 R >>";
    });
    // References beyond the cross-reference table's size, which the format
    // reads as null: on a page and in a content stream's dictionary they
    // take nothing from the page; as a page's own contents or resources
    // they lose what it draws.
    with("reference_beyond_table", 3, [](auto& o) {
        o[3] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
            ">> >> /Contents 5 0 R /PieceInfo 98 0 R >>";
        std::string text = "BT /F1 24 Tf 72 720 Td (A1) Tj ET";
        o[4] = "<< /Length " + std::to_string(text.size()) + " /Quack 99 0 R >>\nstream\n" + text +
               "\nendstream";
    });
    for (auto [name, key] : {std::pair{"contents_beyond_table", "/Contents 98 0 R"},
                             {"resources_beyond_table", "/Resources 98 0 R /Contents 9 0 R"}}) {
        auto objects = base_objects();
        objects[7] = std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ") +
                     (std::string(key).find("Resources") == std::string::npos
                          ? "/Resources << /Font << /F1 3 0 R >> >> "
                          : "") +
                     key + " >>";
        out.push_back({name, serialise(objects), 3, false});
    }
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

namespace {

struct EncryptedKind {
    const char* name;
    std::vector<std::string> args;
};

const std::vector<EncryptedKind>& encrypted_kinds() {
    static const std::vector<EncryptedKind> kinds = {
        {"rc4_empty",
         {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
        {"aes128_empty", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
        {"aes256_empty", {"--encrypt", "", "owner", "256", "--"}},
        {needs_password, {"--encrypt", "secret", "owner", "256", "--"}},
    };
    return kinds;
}

}  // namespace

std::vector<std::string> encrypted_pdf_names() {
    std::vector<std::string> names;
    for (const EncryptedKind& k : encrypted_kinds()) names.emplace_back(k.name);
    return names;
}

std::string encrypted_pdf(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    for (const EncryptedKind& k : encrypted_kinds()) {
        if (name != k.name) continue;
        fs::path base = fs::path(folder) / "plain_base.pdf";
        fs::path target = fs::path(folder) / (name + ".pdf");
        write_file(base, healthy_pdf());
        std::vector<std::string> args = k.args;
        args.push_back(base.string());
        args.push_back(target.string());
        int rc = platform::run_program(real_qpdf(), args);
        fs::remove(base);
        if (rc != 0 || !fs::exists(target)) throw std::runtime_error("qpdf could not make " + name);
        return target.string();
    }
    throw std::runtime_error("no encrypted kind " + name);
}

std::vector<std::pair<std::string, std::string>> encrypted_pdfs(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& name : encrypted_pdf_names())
        out.emplace_back(name, encrypted_pdf(folder, name));
    return out;
}

}  // namespace qw::test
