#include "engine/merge.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "engine/outline.h"
#include "engine/page_copy.h"
#include "platform/encoding.h"
#include "platform/paths.h"

namespace qw::engine {
namespace {

[[noreturn]] void text_file_error(const char* what, const char* file) {
    throw std::runtime_error(std::string(what) + " " + file);
}

// Writes each line in the ANSI code page with CR LF; a line the code page
// cannot hold ends the writing there, the lines before it written.
void write_lines(std::ofstream& out, const char* file, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::optional<std::string> bytes = platform::encode_ansi(line);
        if (!bytes) {
            out.close();
            throw std::runtime_error(std::string("the system code page cannot hold the line \"") +
                                     line + "\" of " + file);
        }
        bytes->append("\r\n");
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        if (!out) text_file_error("cannot write", file);
    }
}

// The lines of a text file in the ANSI code page; CR LF, LF and CR end lines.
std::vector<std::string> read_lines(const char* file) {
    std::ifstream in(platform::fs_path(file), std::ios::binary);
    if (!in) text_file_error("cannot read", file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) text_file_error("cannot read", file);
    std::optional<std::string> text = platform::decode_ansi(bytes);
    if (!text) throw std::runtime_error(std::string(file) + " is not in the system code page");
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t i = 0; i < text->size(); ++i) {
        char c = (*text)[i];
        if (c != '\r' && c != '\n') continue;
        lines.push_back(text->substr(begin, i - begin));
        if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < text->size()) lines.push_back(text->substr(begin));
    return lines;
}

// One bookmark line taken apart at its last separator.
struct BookmarkLine {
    size_t space_count = 0;
    std::string head;  // everything before the separator, indentation included
    long long page = 0;
};

long long parse_page(std::string_view text, const std::string& line) {
    std::string digits = trim_white_space(text);
    size_t i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    if (i == digits.size()) throw std::runtime_error("no page number in the bookmark line " + line);
    long long value = 0;
    for (; i < digits.size(); ++i) {
        char c = digits[i];
        if (c < '0' || c > '9')
            throw std::runtime_error("no page number in the bookmark line " + line);
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10)
            throw std::runtime_error("page number out of range in the bookmark line " + line);
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

BookmarkLine parse_line(const std::string& line) {
    size_t sep = line.rfind(page_separator);
    if (sep == std::string::npos)
        throw std::runtime_error("no page separator in the bookmark line " + line);
    BookmarkLine parsed;
    parsed.space_count = leading_white_space_count(line);
    parsed.head = line.substr(0, sep);
    parsed.page = parse_page(std::string_view(line).substr(sep + page_separator.size()), line);
    return parsed;
}

}  // namespace

void empty_bookmark_file() {
    std::filesystem::path path = platform::fs_path(bookmark_file);
    if (!std::filesystem::exists(path)) return;
    std::filesystem::resize_file(path, 0);
}

void append_source(PdfOutput& merger, PdfDocument& source) {
    PageCopier(source).append_all_to(merger);
}

std::string file_line_title(std::string_view path) {
    std::string name = platform::last_component(path);
    size_t dot = name.rfind('.');
    size_t first_other = name.find_first_not_of('.');
    if (dot != std::string::npos && first_other != std::string::npos && first_other < dot)
        name.resize(dot);
    std::string title;
    for (size_t i = leading_white_space_bytes(name); i < name.size(); ++i) {
        if (name[i] == '\r' && i + 1 < name.size() && name[i + 1] == '\n') ++i;
        title.push_back(name[i] == '\r' || name[i] == '\n' ? ' ' : name[i]);
    }
    return title;
}

void merge_content_only(const std::vector<std::string>& pdf_files_ls,
                        const std::string& output_path) {
    write_pdf(output_path, [&](PdfOutput& merger) {
        for (const std::string& path : pdf_files_ls) {
            PdfDocument source = PdfDocument::open_buffered(path);
            append_source(merger, source);
        }
    });
}

void append_sources_with_bookmarks(PdfOutput& merger,
                                   const std::vector<std::string>& pdf_files_ls) {
    long long page_sum = 1;
    long long previous_count = 0;
    bool first = true;
    for (const std::string& path : pdf_files_ls) {
        PdfDocument source = PdfDocument::open_buffered(path);
        // The outline and the links share one reading of the source's
        // named destinations.
        PageCopier copier(source);
        const long long page_count = copier.page_count();
        // Read under the copier's watch: an item MuPDF lost for its nesting
        // refuses the copy.
        std::vector<std::string> bookmark_ls = get_bookmark(source, copier.destinations());
        copier.append_all_to(merger);
        if (!first) page_sum += previous_count;
        first = false;
        previous_count = page_count;

        std::vector<std::string> lines;
        lines.reserve(bookmark_ls.size() + 1);
        lines.push_back(file_line_title(path) + std::string(page_separator) +
                        std::to_string(page_sum));
        for (const std::string& indented_line : bookmark_ls)
            lines.push_back("    " + indented_line);
        std::ofstream out(platform::fs_path(bookmark_file), std::ios::binary | std::ios::app);
        if (!out) text_file_error("cannot open", bookmark_file);
        write_lines(out, bookmark_file, lines);
        out.close();
        if (!out) text_file_error("cannot write", bookmark_file);
    }
}

long long renumbered_page(long long ini_num, long long page_number) {
    if (page_number < 1) return page_number;
    long long new_num = 0;
    if (__builtin_add_overflow(ini_num, page_number - 1, &new_num))
        return std::numeric_limits<long long>::max();
    return new_num;
}

void rebuild_outline(PdfOutput& merger, int mode) {
    std::vector<std::string> bookmarks_lines = read_lines(bookmark_file);

    std::vector<std::string> new_bookmark_ls;
    new_bookmark_ls.reserve(bookmarks_lines.size());
    std::optional<long long> ini_num;
    for (const std::string& line : bookmarks_lines) {
        BookmarkLine parsed = parse_line(line);
        if (parsed.space_count == 0) {
            ini_num = parsed.page;
            new_bookmark_ls.push_back(line);
            continue;
        }
        if (!ini_num) throw std::runtime_error("an item line before the first file line");
        long long new_num = renumbered_page(*ini_num, parsed.page);
        new_bookmark_ls.push_back(parsed.head + std::string(page_separator) +
                                  std::to_string(new_num));
    }

    {
        std::ofstream out(platform::fs_path(bookmark_new_file), std::ios::binary | std::ios::trunc);
        if (!out) text_file_error("cannot open", bookmark_new_file);
        write_lines(out, bookmark_new_file, new_bookmark_ls);
        out.close();
        if (!out) text_file_error("cannot write", bookmark_new_file);
    }

    constexpr int max_bookmark_level = 300;
    std::unordered_map<std::string, std::optional<OutlineWriter::Item>> names_object_dic;
    for (int k = 0; k < max_bookmark_level; ++k)
        names_object_dic["object_" + std::to_string(k)] = std::nullopt;
    auto slot = [&](size_t level) {
        auto it = names_object_dic.find("object_" + std::to_string(level));
        if (it == names_object_dic.end() || !it->second)
            throw std::runtime_error("an outline line without a parent at level " +
                                     std::to_string(level + 1));
        return *it->second;
    };

    OutlineWriter writer(merger.outline_document());
    for (const std::string& line : new_bookmark_ls) {
        BookmarkLine parsed = parse_line(line);
        size_t bookmark_level = parsed.space_count / 4;
        std::string title_name = parsed.head.substr(leading_white_space_bytes(parsed.head));
        long long page_number_new = parsed.page - 1;
        std::optional<OutlineWriter::Item> parent;
        if (mode == 1) {
            if (bookmark_level > 0) parent = slot(bookmark_level - 1);
        } else {
            if (bookmark_level == 0) continue;
            if (bookmark_level > 1) parent = slot(bookmark_level - 1);
        }
        names_object_dic["object_" + std::to_string(bookmark_level)] =
            writer.add_outline_item(title_name, page_number_new, parent);
    }
}

void merge_with_outline(const std::vector<std::string>& pdf_files_ls, int mode,
                        const std::string& output_path) {
    write_pdf(output_path, [&](PdfOutput& merger) {
        append_sources_with_bookmarks(merger, pdf_files_ls);
        rebuild_outline(merger, mode);
    });
}

}  // namespace qw::engine
