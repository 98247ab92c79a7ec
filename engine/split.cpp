#include "engine/split.h"

#include "engine/page_copy.h"
#include "engine/pdf_document.h"
#include "platform/paths.h"

namespace qw::engine {
namespace {

void write_page(PageCopier& pages, int index, const std::string& output_path_split) {
    write_pdf(output_path_split, [&](PdfOutput& single) { pages.append_to(single, {index}); });
}

std::string page_path(const std::string& folder_path, const SplitSource& record, int page) {
    return split_output_path(folder_path,
                             split_page_file_name(record.name, page, record.total_pages));
}

}  // namespace

std::string file_stem(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::string(file_name);
    if (file_name.find_first_not_of('.') >= dot) return std::string(file_name);
    return std::string(file_name.substr(0, dot));
}

std::string split_page_file_name(std::string_view stem, int page, int total_pages) {
    std::string number = std::to_string(page);
    size_t width = std::to_string(total_pages).size();
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return std::string(stem) + "_页面_" + number + ".pdf";
}

std::string split_output_path(std::string_view folder, std::string_view file_name) {
    std::string path(folder);
    path.push_back(platform::path_separator);
    path.append(file_name);
    return path;
}

void split_every_page(const std::vector<std::string>& pdf_files_ls,
                      const std::string& folder_path) {
    for (const std::string& path : pdf_files_ls) {
        PdfDocument source = PdfDocument::open_buffered(path);
        SplitSource record{file_stem(platform::last_component(path)), source.page_count()};
        PageCopier pages(source);
        for (int i = 0; i < record.total_pages; ++i)
            write_page(pages, i, page_path(folder_path, record, i + 1));
    }
}

ListedSplit split_listed_pages(const std::vector<std::string>& pdf_files_ls,
                               const std::string& folder_path, std::string_view page_range_text) {
    PageRange range(page_range_text);
    if (range.error() != PageRangeError::none) return ListedSplit{range.error(), std::nullopt};

    // Expanded only once the first document has shown the largest page fits,
    // so a range far beyond any page count never costs anything per page.
    std::optional<std::vector<int>> specific_page_num_list;
    for (const std::string& path : pdf_files_ls) {
        PdfDocument source = PdfDocument::open_buffered(path);
        std::string file_name = platform::last_component(path);
        SplitSource record{file_stem(file_name), source.page_count()};
        if (static_cast<std::uint64_t>(record.total_pages) < range.largest())
            return ListedSplit{PageRangeError::none, ShortDocument{file_name, record.total_pages}};
        if (!specific_page_num_list) specific_page_num_list = range.page_list();
        PageCopier pages(source);
        for (int page : *specific_page_num_list)
            write_page(pages, page - 1, page_path(folder_path, record, page));
    }
    return {};
}

}  // namespace qw::engine
