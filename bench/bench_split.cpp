// Split benchmark: a generated 1200-page, 90,000-object document, and the
// largest of the real manuals that bench/real-corpus.sh gathers (1,221
// pages), split in mode 1 (every page) and in mode 2 (a page-range text of
// 600 pages) by the engine code the split button runs, beside
// `qpdf --split-pages` on the same file in the same run, as qpdf writes by
// default and with object streams; then every page of the whole real corpus
// (ours in one run, qpdf once per file: its times added, its largest peak).
// Every run is a process of its own, so each peak memory figure is that
// run's alone; the runs take turns, `--runs N` times (3 by default), and the
// medians are shown with the files' total size. Last, the table rebuild's
// page count of every real manual, with MuPDF's own file stream and with the
// buffered one, in this process (median of 5).
//
//   bench_split [--no-real] [--runs N] [qpdf-program]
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

// With the values below, there are 1200 pages of 75 objects, 90,000 in all, plus the fonts shared
// by every page.
constexpr int page_total = 1200;
constexpr int xobjects_per_page = 30;
constexpr int links_per_page = 43;  // with the page and its contents: 75 objects a page
constexpr int font_total = 8;
// The three ranges have 200 pages each. The same text is given to our --listed child and to qpdf's
// --pages.
const char* const listed_text = "1-200,401-600,801-1000";  // 600 pages

// Plain C inside: it runs between setjmp and longjmp.
void build_document(fz_context* ctx, pdf_document* doc) {
    // The fonts are indirect objects, made once. Every page's Font dictionary refers to the same
    // eight objects, so the split has to carry shared resources.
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
        // The resources dictionary is direct, so each page gets its own copy of the Font and
        // XObject maps, with the names F0–F7 and X0–X29.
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
            // Each form's path depends on x and on p % 7, so the 30 forms on a page differ, and
            // the pattern repeats every seven pages.
            fz_append_printf(ctx, form, "0 0 m %d %d l S 2 2 %d 3 re f", 10 + x, 5 + p % 7, x + 1);
            pdf_obj* form_dict = pdf_new_dict(ctx, doc, 4);
            pdf_dict_put(ctx, form_dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, form_dict, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, form_dict, PDF_NAME(BBox), fz_make_rect(0, 0, 50, 20));
            pdf_obj* stream = pdf_add_stream(ctx, doc, form, form_dict, 0);
            std::snprintf(line, sizeof line, "X%d", x);
            pdf_dict_puts(ctx, xobject_dict, line, stream);
            // The XObject dictionary now holds its own reference, so the local reference, the
            // form's dictionary and its buffer are released on each pass.
            pdf_drop_obj(ctx, stream);
            pdf_drop_obj(ctx, form_dict);
            fz_drop_buffer(ctx, form);
            // The forms are placed on a 6-column grid, 90 units apart horizontally and 24 units
            // apart vertically, so x = 29 lands in column 5 of row 4 at (490, 136).
            fz_append_printf(ctx, contents, "q 1 0 0 1 %d %d cm /X%d Do Q\n", 40 + (x % 6) * 90,
                             40 + (x / 6) * 24, x);
        }
        // There are 40 text lines from y = 740 down in steps of 15, ending at 155. They cycle
        // through the eight fonts, so every page uses each font five times.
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
            // The link rectangles step down by 15 from 700–712. The last one, a = 42, spans 70–82.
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
        // The -1 appends the page at the end, keeping page order equal to p. After that, the page,
        // its contents buffer and its resources are released here.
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
        // Compression makes the generated file's streams compressed, so the split reads compressed
        // input like a real file would.
        opts.do_compress = 1;
        pdf_save_document(ctx, doc.raw(), name, &opts);
    });
}

struct Run {
    double seconds = 0;
    double peak_mb = 0;
    double size_mb = 0;  // the files written, together
};

// Spawns argv[0] through the PATH search of posix_spawnp, waits for it, and takes wall time plus
// the child's peak resident size from wait4's rusage. The size_mb field is left at 0 for the
// caller to fill in. A child that cannot start or that ends with a non-zero status stops the whole
// benchmark with exit code 2.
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
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
    return Run{seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// This counts only direct entries of the folder; files inside subfolders are not counted.
long files_in(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

double size_of(const fs::path& folder) {
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return static_cast<double>(bytes) / 1e6;
}

// One way of splitting: its command (or commands, one per source, whose
// times are added and largest peak kept), writing into `folder`.
struct Way {
    std::string folder;
    std::vector<std::vector<std::string>> commands;
    // When this is not empty it must have one entry per command. Each subfolder is created just
    // before its command runs.
    std::vector<std::string> subfolders;  // by command, inside `folder`; empty for none
};

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// This is set by --runs in main, and it is at least 1.
int runs = 3;

// Runs every way `runs` times in turn, each into an emptied folder; the
// median time, the median peak and the size of what it wrote.
std::vector<Run> take_turns(const std::vector<Way>& ways, const fs::path& work) {
    // The ways run interleaved, one run of each per round, rather than all runs of one way in a
    // row. Any slow drift in the machine is then spread over every way.
    std::vector<std::vector<double>> seconds(ways.size()), peaks(ways.size());
    std::vector<Run> result(ways.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t w = 0; w < ways.size(); ++w) {
            const fs::path folder = work / ways[w].folder;
            // Emptying the folder before each run means the size measured afterwards is only that
            // run's output. The size kept is the size after the last round.
            fs::remove_all(folder);
            fs::create_directory(folder);
            Run total;
            for (size_t c = 0; c < ways[w].commands.size(); ++c) {
                if (!ways[w].subfolders.empty())
                    fs::create_directories(folder / ways[w].subfolders[c]);
                Run one = measure(ways[w].commands[c]);
                total.seconds += one.seconds;
                total.peak_mb = std::max(total.peak_mb, one.peak_mb);
            }
            seconds[w].push_back(total.seconds);
            peaks[w].push_back(total.peak_mb);
            result[w].size_mb = size_of(folder);
        }
    }
    for (size_t w = 0; w < ways.size(); ++w) {
        result[w].seconds = median(seconds[w]);
        result[w].peak_mb = median(peaks[w]);
    }
    return result;
}

// Child mode, entered from main when argv[1] is a flag other than the two the benchmark itself
// uses. Exit code 2 means the arguments matched no mode; measure treats any non-zero code as
// failure.
int child(int argc, char** argv) {
    std::string what = argv[1];
    if (what == "--generate" && argc == 3) {
        // The generator grows one large table object by object; without room
        // kept at the heap's top, every step is a trip to the kernel.
        mallopt(M_TOP_PAD, 256 << 20);
        // 256 << 20 is 268,435,456 bytes of top padding. The trim threshold is twice that, so
        // freed memory at the top is not handed back between steps either.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        generate(argv[2]);
    } else if (what == "--every" && argc >= 4) {
        // argv[2] is the output folder and every argument after it is an input file. This lets one
        // process split a whole corpus.
        qw::engine::split_every_page(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
    } else if (what == "--listed" && argc == 5) {
        // The arguments are the input, the output folder and the range text. An incomplete split
        // returns 1, so the benchmark stops instead of timing partial work.
        if (!qw::engine::split_listed_pages({argv[2]}, argv[3], argv[4]).complete()) return 1;
    } else {
        return 2;
    }
    return 0;
}

// `packed` is qpdf with object streams.
void report(const char* label, const Run& ours, const Run& qpdf, const Run& packed) {
    // The percentages are ours over qpdf, so below 100 means ours used less. The second line
    // passes an empty label to keep its columns under the first, and ends with our output size
    // over that of qpdf with object streams.
    std::printf(
        "%-28s ours %6.2f s %7.1f MB %8.1f MB written | qpdf %6.2f s %7.1f MB %8.1f MB written | "
        "time %4.0f%%, memory %4.0f%%\n"
        "%-28s qpdf with object streams %6.2f s %7.1f MB %8.1f MB written | ours' size %.3fx\n",
        label, ours.seconds, ours.peak_mb, ours.size_mb, qpdf.seconds, qpdf.peak_mb, qpdf.size_mb,
        100 * ours.seconds / qpdf.seconds, 100 * ours.peak_mb / qpdf.peak_mb, "", packed.seconds,
        packed.peak_mb, packed.size_mb, ours.size_mb / packed.size_mb);
}

// The real corpus's paths, from its script (which installs the package).
std::vector<std::string> real_corpus() {
    std::vector<std::string> files;
    // The script prints one path per line. QW_BENCH_DIR is a string macro pasted into the command
    // at compile time.
    std::FILE* list = popen("bash " QW_BENCH_DIR "/real-corpus.sh", "r");
    if (!list) return files;
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (!path.empty()) files.push_back(path);
    }
    // A non-zero exit from the script discards any paths it printed. The empty result then makes
    // main stop with exit code 1.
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
    // The xref length includes the free object 0, which is why one is subtracted.
    std::printf("%s: %d pages, %d objects, %.1f MB\n", name.c_str(), pages, objects - 1,
                static_cast<double>(fs::file_size(input)) / 1e6);

    // qpdf derives each page's file name from this one, inside the way's folder.
    const std::string every = (work / "qpdf-every" / "page.pdf").string();
    const std::string every_os = (work / "qpdf-os-every" / "page.pdf").string();
    const std::string listed = (work / "qpdf-listed" / "page.pdf").string();
    const std::string listed_os = (work / "qpdf-os-listed" / "page.pdf").string();
    const std::vector<Way> ways = {
        {"ours-every", {{self, "--every", (work / "ours-every").string(), input}}, {}},
        {"qpdf-every", {{qpdf, "--split-pages", input, every}}, {}},
        {"qpdf-os-every",
         {{qpdf, "--split-pages", "--object-streams=generate", input, every_os}},
         {}},
        {"ours-listed",
         {{self, "--listed", input, (work / "ours-listed").string(), listed_text}},
         {}},
        {"qpdf-listed",
         {{qpdf, "--split-pages", input, "--pages", input, listed_text, "--", listed}},
         {}},
        {"qpdf-os-listed",
         {{qpdf, "--split-pages", "--object-streams=generate", input, "--pages", input, listed_text,
           "--", listed_os}},
         {}},
    };
    // The entries of m follow the order of ways: 0 to 2 are mode 1, ours, qpdf and qpdf with
    // object streams, and 3 to 5 are mode 2 in the same order.
    std::vector<Run> m = take_turns(ways, work);
    for (const Way& way : ways)
        std::printf("%s: %ld files\n", way.folder.c_str(), files_in(work / way.folder));

    report("mode 1 (every page)", m[0], m[1], m[2]);
    report("mode 2 (600 listed pages)", m[3], m[4], m[5]);
    // The target is met only if, in both modes, our median time is at most half of plain qpdf's
    // and our median peak is at most a third of it.
    return m[0].seconds * 2 <= m[1].seconds && m[0].peak_mb * 3 <= m[1].peak_mb &&
           m[3].seconds * 2 <= m[4].seconds && m[3].peak_mb * 3 <= m[4].peak_mb;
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
    // With five runs, index 2 of the sorted times is the median.
    return times[2];
}

}  // namespace

int main(int argc, char** argv) {
    // Any first argument starting with "--" other than the two benchmark flags is taken as a child
    // mode. As a result, a qpdf program path given first cannot begin with "--".
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-' && std::string(argv[1]) != "--no-real" &&
        std::string(argv[1]) != "--runs") {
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
        else if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            qpdf = argv[i];
    }
    // The benchmark runs itself as the child for our side, so our code also runs in a process of
    // its own.
    std::string self = fs::canonical("/proc/self/exe").string();
    // The random suffix keeps work folders of concurrent or earlier runs from colliding.
    fs::path work =
        fs::temp_directory_path() / ("qw-bench-split-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    std::string input = (work / "manual.pdf").string();

    // Generation runs in a child too, so its malloc settings and its memory stay out of this
    // process and out of later measurements.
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
            // Only a strictly larger count replaces the choice, so on a tie the first file listed
            // is kept.
            if (pages > most) most = pages, largest = path;
        }
        met = compare("real manual " + fs::path(largest).filename().string(), self, qpdf, largest,
                      work) &&
              met;

        // Every page of every real manual.
        std::vector<Way> ways = {
            {"ours-all", {{self, "--every", (work / "ours-all").string()}}, {}},
            {"qpdf-all", {}, {}},
            {"qpdf-os-all", {}, {}}};
        // Every manual is appended to the one --every command, so our side splits the whole corpus
        // in a single process.
        ways[0].commands[0].insert(ways[0].commands[0].end(), manuals.begin(), manuals.end());
        for (const std::string& path : manuals) {
            const std::string stem = fs::path(path).stem().string();
            // 1 and 2 are the indices of the two qpdf ways. Each manual gets its own command and
            // its own subfolder named by its stem, so the output names qpdf derives do not clash
            // between manuals.
            for (size_t w : {1u, 2u}) {
                std::vector<std::string> command = {qpdf, "--split-pages"};
                if (w == 2) command.push_back("--object-streams=generate");
                command.push_back(path);
                command.push_back((work / ways[w].folder / stem / "page.pdf").string());
                ways[w].commands.push_back(command);
                ways[w].subfolders.push_back(stem);
            }
        }
        std::vector<Run> m = take_turns(ways, work);
        std::printf("ours-all: %ld files\n", files_in(work / "ours-all"));
        report("all real manuals, every page", m[0], m[1], m[2]);
        // The corpus-wide check compares only with plain qpdf, using its summed times and its
        // largest peak.
        met = met && m[0].seconds * 2 <= m[1].seconds && m[0].peak_mb * 3 <= m[1].peak_mb;

        std::printf(
            "table rebuild, page count of %zu manuals: file stream %.3f s, buffered %.3f s\n",
            manuals.size(), count_pages(manuals, false), count_pages(manuals, true));
    }
    std::printf("target (at most half the time, a third of the memory): %s\n",
                met ? "met" : "MISSED");

    // Setting QW_BENCH_KEEP, to any value, keeps the work folder and its outputs for inspection.
    if (!std::getenv("QW_BENCH_KEEP")) fs::remove_all(work);
    // The exit code is 0 only when every target was met, which makes a missed target a failed run.
    return met ? 0 : 1;
}
