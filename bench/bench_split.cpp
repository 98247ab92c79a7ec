// Split benchmark: a generated 1200-page, 90,000-object document, and the
// largest of the real manuals that bench/real-corpus.sh gathers (1,221
// pages), split in mode 1 (every page) and in mode 2 (a page-range text of
// 600 pages) by the engine code the split button runs, beside
// `qpdf --split-pages` on the same file in the same run; then every page of
// the whole real corpus (ours in one run, qpdf once per file: its times
// added, its largest peak). Every run is a process of its own, so each peak
// memory figure is that run's alone. Last, the table rebuild's page count
// of every real manual, with MuPDF's own file stream and with the buffered
// one, in this process (median of 5).
//
//   bench_split [--no-real] [qpdf-program]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "engine/split.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qw::engine::mupdf_call;
using qw::engine::PdfDocument;

constexpr int page_total = 1200;
constexpr int xobjects_per_page = 30;
constexpr int links_per_page = 43;  // with the page and its contents: 75 objects a page
constexpr int font_total = 8;
const char* const listed_text = "1-200,401-600,801-1000";  // 600 pages

// Plain C inside: it runs between setjmp and longjmp.
void build_document(fz_context* ctx, pdf_document* doc) {
    pdf_obj* fonts[font_total];
    const char* base_fonts[font_total] = {"Helvetica",         "Helvetica-Bold", "Times-Roman",
                                          "Times-Bold",        "Courier",        "Courier-Bold",
                                          "Helvetica-Oblique", "Times-Italic"};
    for (int f = 0; f < font_total; ++f) {
        fonts[f] = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, fonts[f], PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, fonts[f], PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, fonts[f], PDF_NAME(BaseFont), base_fonts[f]);
        pdf_dict_put_name(ctx, fonts[f], PDF_NAME(Encoding), "WinAnsiEncoding");
    }
    char line[256];
    for (int p = 1; p <= page_total; ++p) {
        pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
        pdf_obj* font_dict = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), font_total);
        for (int f = 0; f < font_total; ++f) {
            std::snprintf(line, sizeof line, "F%d", f);
            pdf_dict_puts(ctx, font_dict, line, fonts[f]);
        }
        pdf_obj* xobject_dict =
            pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), xobjects_per_page);
        fz_buffer* contents = fz_new_buffer(ctx, 4096);
        for (int x = 0; x < xobjects_per_page; ++x) {
            fz_buffer* form = fz_new_buffer(ctx, 64);
            fz_append_printf(ctx, form, "0 0 m %d %d l S 2 2 %d 3 re f", 10 + x, 5 + p % 7, x + 1);
            pdf_obj* form_dict = pdf_new_dict(ctx, doc, 4);
            pdf_dict_put(ctx, form_dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, form_dict, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, form_dict, PDF_NAME(BBox), fz_make_rect(0, 0, 50, 20));
            pdf_obj* stream = pdf_add_stream(ctx, doc, form, form_dict, 0);
            std::snprintf(line, sizeof line, "X%d", x);
            pdf_dict_puts(ctx, xobject_dict, line, stream);
            pdf_drop_obj(ctx, stream);
            pdf_drop_obj(ctx, form_dict);
            fz_drop_buffer(ctx, form);
            fz_append_printf(ctx, contents, "q 1 0 0 1 %d %d cm /X%d Do Q\n", 40 + (x % 6) * 90,
                             40 + (x / 6) * 24, x);
        }
        for (int l = 0; l < 40; ++l)
            fz_append_printf(ctx, contents,
                             "BT /F%d 10 Tf 72 %d Td (Section %d.%d: the quick brown fox jumps "
                             "over the lazy dog, line %d) Tj ET\n",
                             l % font_total, 740 - l * 15, p, l, l + 1);
        pdf_obj* page =
            pdf_add_page(ctx, doc, fz_make_rect(0, 0, 612, 792), 0, resources, contents);
        pdf_obj* annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), links_per_page);
        for (int a = 0; a < links_per_page; ++a) {
            pdf_obj* link = pdf_add_new_dict(ctx, doc, 5);
            pdf_dict_put(ctx, link, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(ctx, link, PDF_NAME(Rect),
                              fz_make_rect(72, 700 - a * 15, 300, 712 - a * 15));
            pdf_obj* border = pdf_dict_put_array(ctx, link, PDF_NAME(Border), 3);
            for (int b = 0; b < 3; ++b) pdf_array_push_int(ctx, border, 0);
            pdf_obj* action = pdf_dict_put_dict(ctx, link, PDF_NAME(A), 2);
            pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(URI));
            std::snprintf(line, sizeof line, "https://example.invalid/manual/%d/%d", p, a);
            pdf_dict_put_text_string(ctx, action, PDF_NAME(URI), line);
            pdf_array_push(ctx, annots, link);
            pdf_drop_obj(ctx, link);
        }
        pdf_insert_page(ctx, doc, -1, page);
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
    }
    for (int f = 0; f < font_total; ++f) pdf_drop_obj(ctx, fonts[f]);
}

void generate(const std::string& path) {
    PdfDocument doc = PdfDocument::create();
    const char* name = path.c_str();
    mupdf_call("generate the document", [&](fz_context* ctx) {
        build_document(ctx, doc.raw());
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        pdf_save_document(ctx, doc.raw(), name, &opts);
    });
}

struct Run {
    double seconds = 0;
    double peak_mb = 0;
};

Run measure(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0], status);
        std::exit(2);
    }
    return Run{seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

long files_in(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

int child(int argc, char** argv) {
    std::string what = argv[1];
    if (what == "--generate" && argc == 3) {
        // The generator grows one large table object by object; without room
        // kept at the heap's top, every step is a trip to the kernel.
        mallopt(M_TOP_PAD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        generate(argv[2]);
    } else if (what == "--every" && argc >= 4) {
        qw::engine::split_every_page(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
    } else if (what == "--listed" && argc == 5) {
        if (!qw::engine::split_listed_pages({argv[2]}, argv[3], argv[4]).complete()) return 1;
    } else {
        return 2;
    }
    return 0;
}

void report(const char* label, const Run& ours, const Run& qpdf) {
    std::printf(
        "%-28s ours %6.2f s %7.1f MB | qpdf %6.2f s %7.1f MB | time %4.0f%%, memory %4.0f%%\n",
        label, ours.seconds, ours.peak_mb, qpdf.seconds, qpdf.peak_mb,
        100 * ours.seconds / qpdf.seconds, 100 * ours.peak_mb / qpdf.peak_mb);
}

// The real corpus's paths, from its script (which installs the package).
std::vector<std::string> real_corpus() {
    std::vector<std::string> files;
    std::FILE* list = popen("bash " QW_BENCH_DIR "/real-corpus.sh", "r");
    if (!list) return files;
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (!path.empty()) files.push_back(path);
    }
    if (pclose(list) != 0) files.clear();
    return files;
}

bool compare(const std::string& name, const std::string& self, const std::string& qpdf,
             const std::string& input, const fs::path& work) {
    int objects = 0, pages = 0;
    {
        PdfDocument doc = PdfDocument::open(input);
        pages = doc.page_count();
        mupdf_call("count objects",
                   [&](fz_context* ctx) { objects = pdf_xref_len(ctx, doc.raw()); });
    }
    std::printf("%s: %d pages, %d objects, %.1f MB\n", name.c_str(), pages, objects - 1,
                static_cast<double>(fs::file_size(input)) / 1e6);

    const char* names[] = {"ours-every", "qpdf-every", "ours-listed", "qpdf-listed"};
    for (const char* folder : names) {
        fs::remove_all(work / folder);
        fs::create_directory(work / folder);
    }
    Run ours_every = measure({self, "--every", (work / "ours-every").string(), input});
    Run qpdf_every =
        measure({qpdf, "--split-pages", input, (work / "qpdf-every" / "page.pdf").string()});
    Run ours_listed =
        measure({self, "--listed", input, (work / "ours-listed").string(), listed_text});
    Run qpdf_listed = measure({qpdf, "--split-pages", input, "--pages", input, listed_text, "--",
                               (work / "qpdf-listed" / "page.pdf").string()});
    for (const char* folder : names)
        std::printf("%s: %ld files\n", folder, files_in(work / folder));

    report("mode 1 (every page)", ours_every, qpdf_every);
    report("mode 2 (600 listed pages)", ours_listed, qpdf_listed);
    return ours_every.seconds * 2 <= qpdf_every.seconds &&
           ours_every.peak_mb * 3 <= qpdf_every.peak_mb &&
           ours_listed.seconds * 2 <= qpdf_listed.seconds &&
           ours_listed.peak_mb * 3 <= qpdf_listed.peak_mb;
}

double count_pages(const std::vector<std::string>& files, bool buffered) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& path : files)
            (buffered ? PdfDocument::open_buffered(path) : PdfDocument::open(path)).page_count();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-' && std::string(argv[1]) != "--no-real") {
        try {
            return child(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    bool real = true;
    std::string qpdf = "qpdf";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-real")
            real = false;
        else
            qpdf = argv[i];
    }
    std::string self = fs::canonical("/proc/self/exe").string();
    fs::path work =
        fs::temp_directory_path() / ("qw-bench-split-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    std::string input = (work / "manual.pdf").string();

    Run made = measure({self, "--generate", input});
    std::printf("generated in %.1f s\n", made.seconds);
    bool met = compare("generated manual", self, qpdf, input, work);

    if (real) {
        std::vector<std::string> manuals = real_corpus();
        if (manuals.empty()) {
            std::printf("the real corpus could not be gathered (bench/real-corpus.sh)\n");
            return 1;
        }
        std::string largest;
        int most = 0;
        for (const std::string& path : manuals) {
            int pages = PdfDocument::open(path).page_count();
            if (pages > most) most = pages, largest = path;
        }
        met = compare("real manual " + fs::path(largest).filename().string(), self, qpdf, largest,
                      work) &&
              met;

        // Every page of every real manual.
        fs::remove_all(work / "ours-all");
        fs::create_directory(work / "ours-all");
        std::vector<std::string> command = {self, "--every", (work / "ours-all").string()};
        command.insert(command.end(), manuals.begin(), manuals.end());
        Run ours_all = measure(command);
        Run qpdf_all;
        for (const std::string& path : manuals) {
            fs::path folder = work / "qpdf-all" / fs::path(path).stem();
            fs::create_directories(folder);
            Run one = measure({qpdf, "--split-pages", path, (folder / "page.pdf").string()});
            qpdf_all.seconds += one.seconds;
            qpdf_all.peak_mb = std::max(qpdf_all.peak_mb, one.peak_mb);
        }
        std::printf("ours-all: %ld files\n", files_in(work / "ours-all"));
        report("all real manuals, every page", ours_all, qpdf_all);
        met = met && ours_all.seconds * 2 <= qpdf_all.seconds &&
              ours_all.peak_mb * 3 <= qpdf_all.peak_mb;

        std::printf(
            "table rebuild, page count of %zu manuals: file stream %.3f s, buffered %.3f s\n",
            manuals.size(), count_pages(manuals, false), count_pages(manuals, true));
    }
    std::printf("target (at most half the time, a third of the memory): %s\n",
                met ? "met" : "MISSED");

    if (!std::getenv("QW_BENCH_KEEP")) fs::remove_all(work);
    return met ? 0 : 1;
}
