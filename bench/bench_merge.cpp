// Merge benchmark, run on demand: makes a corpus of text PDFs with three-level
// outlines and internal links, and gathers the real manuals that a Debian
// documentation package ships (bench/real-corpus.sh installs it when
// missing); merges each set in modes 1 and 3 with the engine the merge button
// runs, and the same inputs with `mutool merge` and with qpdf writing object
// streams, each run a child process, taking turns, and prints the median wall
// time and median peak memory side by side, with the size of each output
// (and its ratio to qpdf's) and the objects it holds.
//
//   bench_merge [--keep DIR] [--runs N] [--no-real]
//
// (`bench_merge --merge MODE OUTPUT FILE...` is the child that merges.)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "engine/outline.h"
#include "engine/pdf_document.h"

namespace fs = std::filesystem;
using namespace qw;

namespace {

// One page of text lines in a shared font, `forms` small form XObjects of
// its own and `links` links to other pages (filled in once all pages exist).
void add_page(engine::PdfDocument& doc, int font, int number, int forms, std::mt19937& rng) {
    std::string text = "BT /F1 10 Tf 12 TL 56 770 Td (Page " + std::to_string(number) + ") Tj\n";
    static const char* words[] = {"merge",   "outline", "split", "document", "page",
                                  "section", "chapter", "scan",  "front",    "back"};
    for (int line = 0; line < 50; ++line) {
        text += "(";
        for (int w = 0; w < 9; ++w) text += std::string(words[rng() % 10]) + " ";
        text += ") '\n";
    }
    text += "ET\n";
    for (int f = 0; f < forms; ++f) text += "/X" + std::to_string(f) + " Do\n";
    const char* data = text.c_str();
    size_t size = text.size();
    engine::mupdf_call("bench page", [&](fz_context* ctx) {
        pdf_document* d = doc.raw();
        pdf_obj* resources = pdf_add_new_dict(ctx, d, 2);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_dict_puts_drop(ctx, fonts, "F1", pdf_new_indirect(ctx, d, font, 0));
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), forms);
        char name[16];
        for (int f = 0; f < forms; ++f) {
            pdf_obj* form = pdf_new_dict(ctx, d, 4);
            pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), fz_make_rect(0, 0, 10, 10));
            fz_buffer* body = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>("0 0 m 5 5 l S"), 13);
            pdf_obj* stream = pdf_add_stream(ctx, d, body, form, 0);
            std::snprintf(name, sizeof name, "X%d", f);
            pdf_dict_puts_drop(ctx, xobjects, name, stream);
            fz_drop_buffer(ctx, body);
            pdf_drop_obj(ctx, form);
        }
        fz_buffer* contents =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data), size);
        pdf_obj* page = pdf_add_page(ctx, d, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
        pdf_insert_page(ctx, d, -1, page);
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
    });
}

void add_links(engine::PdfDocument& doc, int links, std::mt19937& rng) {
    std::vector<int> pages = engine::page_object_numbers(doc);
    const int n = static_cast<int>(pages.size());
    std::vector<int> targets(static_cast<size_t>(n * links));
    for (int& t : targets) t = pages[rng() % static_cast<unsigned>(n)];
    const int* target = targets.data();
    engine::mupdf_call("bench links", [&](fz_context* ctx) {
        pdf_document* d = doc.raw();
        for (int i = 0; i < n; ++i) {
            pdf_obj* page = pdf_new_indirect(ctx, d, pages[static_cast<size_t>(i)], 0);
            pdf_obj* annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), links);
            for (int k = 0; k < links; ++k) {
                pdf_obj* link = pdf_add_new_dict(ctx, d, 5);
                pdf_dict_put(ctx, link, PDF_NAME(Type), PDF_NAME(Annot));
                pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
                pdf_dict_put_rect(ctx, link, PDF_NAME(Rect),
                                  fz_make_rect(56, 700 - 14.0f * k, 300, 712 - 14.0f * k));
                pdf_dict_put(ctx, link, PDF_NAME(P), page);
                pdf_obj* dest = pdf_dict_put_array(ctx, link, PDF_NAME(Dest), 5);
                pdf_array_push_drop(ctx, dest, pdf_new_indirect(ctx, d, target[i * links + k], 0));
                pdf_array_push(ctx, dest, PDF_NAME(XYZ));
                for (int z = 0; z < 3; ++z) pdf_array_push(ctx, dest, PDF_NULL);
                pdf_array_push(ctx, annots, link);
                pdf_drop_obj(ctx, link);
            }
            pdf_drop_obj(ctx, page);
        }
    });
}

// A document of `pages` pages with a three-level outline (chapters every
// ten pages, two sections each, two subsections per section).
void make_document(const std::string& path, int pages, int forms, int links, unsigned seed) {
    std::mt19937 rng(seed);
    engine::PdfDocument doc = engine::PdfDocument::create();
    int font = 0;
    engine::mupdf_call("bench font", [&](fz_context* ctx) {
        pdf_obj* f = pdf_add_new_dict(ctx, doc.raw(), 4);
        pdf_dict_put(ctx, f, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, f, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, f, PDF_NAME(BaseFont), "Times-Roman");
        pdf_dict_put(ctx, f, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        font = pdf_to_num(ctx, f);
        pdf_drop_obj(ctx, f);
    });
    for (int p = 1; p <= pages; ++p) add_page(doc, font, p, forms, rng);
    if (links > 0) add_links(doc, links, rng);
    engine::OutlineWriter outline(doc);
    for (int chapter = 0; chapter * 10 < pages; ++chapter) {
        int first = chapter * 10;
        auto c = outline.add_outline_item("Chapter " + std::to_string(chapter + 1), first, {});
        for (int s = 0; s < 2; ++s) {
            auto sec = outline.add_outline_item("Section " + std::to_string(s + 1),
                                                std::min(first + 5 * s, pages - 1), c);
            for (int u = 0; u < 2; ++u)
                outline.add_outline_item("Subsection " + std::to_string(u + 1),
                                         std::min(first + 5 * s + 2 * u, pages - 1), sec);
        }
    }
    doc.write(path);
}

struct Measure {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

// Runs a command in `cwd` and measures it. The measuring is done by a fresh
// process of this program (`--time`), never by this one: a child forked from
// a process counts that process's memory in its own peak.
// One shell word holding `text` exactly, whatever quotes it has.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

Measure run(const std::vector<std::string>& argv, const std::string& cwd) {
    std::string command =
        shell_word(fs::canonical("/proc/self/exe").string()) + " --time " + shell_word(cwd);
    for (const std::string& a : argv) command += " " + shell_word(a);
    Measure m;
    m.status = -1;
    std::FILE* timer = popen(command.c_str(), "r");
    if (!timer) return m;
    if (std::fscanf(timer, "%lf %ld %d", &m.seconds, &m.peak_kib, &m.status) != 3) m.status = -1;
    if (pclose(timer) != 0) m.status = -1;
    return m;
}

// The `--time CWD COMMAND...` child: runs the command and prints its wall
// time, peak resident memory (KiB) and exit status.
int child_time(int argc, char** argv) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(argv[2]) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    (void)argc;
    return 0;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs every command `runs` times, taking turns so that a slow spell of the
// machine falls on all of them alike; the median time and the median peak
// memory of each. Each command's output is removed before it runs, as a
// save to a new name finds it: replacing a file is another case (ext4 writes
// the new file out before a rename over the old one is done).
std::vector<Measure> take_turns(int runs, const std::vector<std::vector<std::string>>& commands,
                                const std::vector<std::string>& outputs, const std::string& cwd) {
    std::vector<std::vector<double>> seconds(commands.size());
    std::vector<std::vector<long>> peaks(commands.size());
    std::vector<Measure> result(commands.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t c = 0; c < commands.size(); ++c) {
            fs::remove(outputs[c]);
            Measure m = run(commands[c], cwd);
            seconds[c].push_back(m.seconds);
            peaks[c].push_back(m.peak_kib);
            if (m.status != 0) result[c].status = m.status;
        }
    }
    for (size_t c = 0; c < commands.size(); ++c) {
        result[c].seconds = median(seconds[c]);
        result[c].peak_kib = median(peaks[c]);
    }
    return result;
}

// The objects of a PDF file (its cross-reference table's size less one).
int object_count(const std::string& path) {
    int count = 0;
    engine::PdfDocument doc = engine::PdfDocument::open(path);
    engine::mupdf_call("count objects",
                       [&](fz_context* ctx) { count = pdf_xref_len(ctx, doc.raw()) - 1; });
    return count;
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

int child_merge(int argc, char** argv) {
    int mode = std::atoi(argv[2]);
    std::string output = argv[3];
    std::vector<std::string> files(argv + 4, argv + argc);
    engine::empty_bookmark_file();
    if (mode == 3)
        engine::merge_content_only(files, output);
    else
        engine::merge_with_outline(files, mode, output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--merge") return child_merge(argc, argv);
    if (argc >= 4 && std::string(argv[1]) == "--time") return child_time(argc, argv);
    std::string keep;
    int runs = 5;
    bool real = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--no-real") real = false;
        if (i + 1 < argc && arg == "--keep") keep = argv[++i];
        if (i + 1 < argc && arg == "--runs") runs = std::max(1, std::atoi(argv[++i]));
    }
    fs::path dir = keep.empty()
                       ? fs::temp_directory_path() / ("qw-bench-" + std::to_string(getpid()))
                       : fs::path(keep);
    fs::create_directories(dir / "work");
    std::string self = fs::canonical("/proc/self/exe").string();

    std::printf("making the corpus in %s ...\n", dir.c_str());
    std::fflush(stdout);
    std::mt19937 rng(2024);
    std::vector<std::string> many;
    for (int i = 0; i < 80; ++i) {
        std::string path = (dir / ("doc" + std::to_string(i) + ".pdf")).string();
        if (!fs::exists(path)) make_document(path, 10 + static_cast<int>(rng() % 51), 2, 2, rng());
        many.push_back(path);
    }
    std::string big = (dir / "manual.pdf").string();
    // 1200 pages of some 75 objects each: page, contents, 64 forms, 8 links, ...
    if (!fs::exists(big)) make_document(big, 1200, 64, 8, 7);
    const int big_objects = object_count(big);

    struct Set {
        std::string name;
        std::vector<std::string> files;
    };
    std::vector<Set> sets = {{"80 files", many}, {"1200-page manual", {big}}};
    if (real) {
        std::vector<std::string> manuals = real_corpus();
        if (manuals.empty()) {
            std::printf("the real corpus could not be gathered (bench/real-corpus.sh)\n");
            return 1;
        }
        long long pages = 0, bytes = 0, objects = 0;
        for (const std::string& path : manuals) {
            engine::PdfDocument doc = engine::PdfDocument::open(path);
            pages += doc.page_count();
            bytes += static_cast<long long>(fs::file_size(path));
            objects += object_count(path);
        }
        std::printf("real corpus: %zu files, %lld pages, %.1f MB, %lld objects\n", manuals.size(),
                    pages, static_cast<double>(bytes) / 1e6, objects);
        sets.push_back({std::to_string(manuals.size()) + " real manuals", manuals});
    }
    std::printf("\n%-18s %-22s %10s %12s %10s %10s %10s %8s %10s\n", "inputs", "merge", "wall s",
                "peak MiB", "time x", "memory x", "size MB", "size x", "objects");
    std::fflush(stdout);
    const char* names[] = {"mutool merge", "ours, mode 1 (outline)", "ours, mode 3 (pages)",
                           "qpdf, object streams"};
    for (const Set& set : sets) {
        std::vector<std::string> outs;
        std::vector<std::vector<std::string>> commands;
        for (size_t c = 0; c < 4; ++c)
            outs.push_back((dir / "work" / ("out" + std::to_string(c) + ".pdf")).string());
        commands.push_back({"mutool", "merge", "-o", outs[0]});
        commands.push_back({self, "--merge", "1", outs[1]});
        commands.push_back({self, "--merge", "3", outs[2]});
        for (auto& command : commands)
            command.insert(command.end(), set.files.begin(), set.files.end());
        std::vector<std::string> qpdf = {"qpdf", "--empty", "--pages"};
        qpdf.insert(qpdf.end(), set.files.begin(), set.files.end());
        qpdf.insert(qpdf.end(), {"--", "--object-streams=generate", outs[3]});
        commands.push_back(qpdf);
        std::vector<Measure> m = take_turns(runs, commands, outs, (dir / "work").string());
        // qpdf's 3 is success with warnings.
        if (m[3].status == 3) m[3].status = 0;
        const double qpdf_size = static_cast<double>(fs::file_size(outs[3]));
        for (size_t c = 0; c < m.size(); ++c) {
            const double size = static_cast<double>(fs::file_size(outs[c]));
            std::printf(
                "%-18s %-22s %10.3f %12.1f %10.2f %10.2f %10.2f %8.3f %10d%s\n", set.name.c_str(),
                names[c], m[c].seconds, m[c].peak_kib / 1024.0, m[c].seconds / m[0].seconds,
                static_cast<double>(m[c].peak_kib) / static_cast<double>(m[0].peak_kib), size / 1e6,
                size / qpdf_size, object_count(outs[c]), m[c].status ? "  FAILED" : "");
        }
        std::fflush(stdout);
    }
    std::printf(
        "\nthe generated manual has %d objects; %d runs each in turn, median time and peak\n",
        big_objects, runs);
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
