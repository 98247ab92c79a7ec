#include "support/outline_fixtures.h"

#include "support/form_fixtures.h"

#include <functional>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#include <variant>

#include "platform/encoding.h"
#include "platform/process.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "engine/pdf_document.h"
#include "platform/paths.h"
#include "support/pdf_fixtures.h"

namespace qw::test {
namespace {

using engine::mupdf_call;

struct Builder {
    pdf_document* doc;
    std::vector<int> pages;                // page object numbers
    std::map<std::string, int> dests;      // catalog /Dests: name -> page index
    std::map<std::string, int> tree;       // name tree, array values
    std::map<std::string, int> tree_dict;  // name tree, << /D [...] >> values
    int font = 0;                          // an object that is no page

    std::string name_for(const Target& t) {
        std::string n = std::to_string(t.value);
        switch (t.kind) {
            case Target::dests:
                dests["d" + n] = t.value;
                return "d" + n;
            case Target::tree:
                tree["t" + n] = t.value;
                return "t" + n;
            case Target::tree_dict:
            case Target::action_tree:
                tree_dict["u" + n] = t.value;
                return "u" + n;
            case Target::missing:
                return "nowhere";
            default:
                return "";
        }
    }

    // Puts the target into `dict` (an outline item or a link annotation).
    void put_target(fz_context* ctx, pdf_obj* dict, const Target& t, const std::string& name) {
        auto fit_array = [&](pdf_obj* first) {
            pdf_obj* a = pdf_new_array(ctx, doc, 2);
            pdf_array_push_drop(ctx, a, first);
            pdf_array_push(ctx, a, PDF_NAME(Fit));
            return a;
        };
        auto page_ref = [&](int index) { return pdf_new_indirect(ctx, doc, pages.at(index), 0); };
        switch (t.kind) {
            case Target::page:
                pdf_dict_put_drop(ctx, dict, PDF_NAME(Dest), fit_array(page_ref(t.value)));
                break;
            case Target::number:
                pdf_dict_put_drop(ctx, dict, PDF_NAME(Dest), fit_array(pdf_new_int(ctx, t.value)));
                break;
            case Target::real:
                pdf_dict_put_drop(ctx, dict, PDF_NAME(Dest), fit_array(pdf_new_real(ctx, 2.5f)));
                break;
            case Target::dests:
                pdf_dict_put_name(ctx, dict, PDF_NAME(Dest), name.c_str());
                break;
            case Target::tree:
            case Target::tree_dict:
            case Target::missing:
                pdf_dict_put_string(ctx, dict, PDF_NAME(Dest), name.c_str(), name.size());
                break;
            case Target::action:
            case Target::action_tree: {
                pdf_obj* a = pdf_dict_put_dict(ctx, dict, PDF_NAME(A), 2);
                pdf_dict_put(ctx, a, PDF_NAME(S), PDF_NAME(GoTo));
                if (t.kind == Target::action)
                    pdf_dict_put_drop(ctx, a, PDF_NAME(D), fit_array(page_ref(t.value)));
                else
                    pdf_dict_put_string(ctx, a, PDF_NAME(D), name.c_str(), name.size());
                break;
            }
            case Target::non_page:
                pdf_dict_put_drop(ctx, dict, PDF_NAME(Dest),
                                  fit_array(pdf_new_indirect(ctx, doc, font, 0)));
                break;
            case Target::uri: {
                pdf_obj* a = pdf_dict_put_dict(ctx, dict, PDF_NAME(A), 2);
                pdf_dict_put(ctx, a, PDF_NAME(S), PDF_NAME(URI));
                pdf_dict_put_string(ctx, a, PDF_NAME(URI), "http://example.invalid/", 23);
                break;
            }
            case Target::none:
                break;
        }
    }

    // Outline items below `parent` (object number); returns how many descendants.
    int add_items(const std::vector<FixtureItem>& items, int parent, bool next_loop,
                  bool first_loop) {
        std::vector<int> made;
        int total = 0;
        for (const FixtureItem& it : items) {
            std::string name = name_for(it.target);
            int num = 0;
            mupdf_call("fixture outline item", [&](fz_context* ctx) {
                pdf_obj* o = pdf_add_new_dict(ctx, doc, 6);
                if (it.raw_title)
                    pdf_dict_put_string(ctx, o, PDF_NAME(Title), it.title.data(), it.title.size());
                else
                    pdf_dict_put_text_string(ctx, o, PDF_NAME(Title), it.title.c_str());
                pdf_dict_put_drop(ctx, o, PDF_NAME(Parent), pdf_new_indirect(ctx, doc, parent, 0));
                put_target(ctx, o, it.target, name);
                num = pdf_to_num(ctx, o);
                pdf_drop_obj(ctx, o);
            });
            int below = add_items(it.kids, num, false, false);
            total += 1 + below;
            mupdf_call("fixture outline item", [&](fz_context* ctx) {
                pdf_obj* o = pdf_new_indirect(ctx, doc, num, 0);
                if (below) pdf_dict_put_int(ctx, o, PDF_NAME(Count), below);
                pdf_drop_obj(ctx, o);
            });
            made.push_back(num);
        }
        mupdf_call("fixture outline links", [&](fz_context* ctx) {
            pdf_obj* up = pdf_new_indirect(ctx, doc, parent, 0);
            auto ref = [&](int n) { return pdf_new_indirect(ctx, doc, n, 0); };
            for (size_t i = 0; i < made.size(); ++i) {
                pdf_obj* o = ref(made[i]);
                if (i > 0) pdf_dict_put_drop(ctx, o, PDF_NAME(Prev), ref(made[i - 1]));
                if (i + 1 < made.size())
                    pdf_dict_put_drop(ctx, o, PDF_NAME(Next), ref(made[i + 1]));
                pdf_drop_obj(ctx, o);
            }
            if (!made.empty()) {
                pdf_dict_put_drop(ctx, up, PDF_NAME(First), ref(made.front()));
                pdf_dict_put_drop(ctx, up, PDF_NAME(Last), ref(made.back()));
                if (next_loop && made.size() > 1) {
                    pdf_obj* last = ref(made.back());
                    pdf_dict_put_drop(ctx, last, PDF_NAME(Next), ref(made.front()));
                    pdf_drop_obj(ctx, last);
                }
                if (first_loop) {
                    pdf_obj* first = ref(made.front());
                    pdf_obj* child = pdf_dict_get(ctx, first, PDF_NAME(Last));
                    if (child) pdf_dict_put_drop(ctx, child, PDF_NAME(First), ref(made.front()));
                    pdf_drop_obj(ctx, first);
                }
            }
            pdf_drop_obj(ctx, up);
        });
        return total;
    }

    void add_link(const FixtureLink& link) {
        std::string name = name_for(link.target);
        mupdf_call("fixture link", [&](fz_context* ctx) {
            pdf_obj* page = pdf_new_indirect(ctx, doc, pages.at(link.on_page), 0);
            pdf_obj* annot = pdf_add_new_dict(ctx, doc, 6);
            pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(ctx, annot, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), fz_make_rect(72, 72, 200, 100));
            pdf_dict_put(ctx, annot, PDF_NAME(P), page);
            put_target(ctx, annot, link.target, name);
            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
            pdf_array_push(ctx, annots, annot);
            pdf_drop_obj(ctx, annot);
            pdf_drop_obj(ctx, page);
        });
    }

    void add_names() {
        mupdf_call("fixture names", [&](fz_context* ctx) {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            auto fit = [&](int index) {
                pdf_obj* a = pdf_new_array(ctx, doc, 2);
                pdf_array_push_drop(ctx, a, pdf_new_indirect(ctx, doc, pages.at(index), 0));
                pdf_array_push(ctx, a, PDF_NAME(Fit));
                return a;
            };
            if (!dests.empty()) {
                pdf_obj* d = pdf_add_new_dict(ctx, doc, 4);
                for (const auto& [name, index] : dests)
                    pdf_dict_puts_drop(ctx, d, name.c_str(), fit(index));
                pdf_dict_put(ctx, root, PDF_NAME(Dests), d);
                pdf_drop_obj(ctx, d);
            }
            if (tree.empty() && tree_dict.empty()) return;
            // One leaf below an intermediate node, keys in order as readers
            // that search the tree expect.
            std::map<std::string, pdf_obj*> values;
            for (const auto& [name, index] : tree) values[name] = fit(index);
            for (const auto& [name, index] : tree_dict) {
                pdf_obj* v = pdf_new_dict(ctx, doc, 1);
                pdf_dict_put_drop(ctx, v, PDF_NAME(D), fit(index));
                values[name] = v;
            }
            pdf_obj* leaf = pdf_add_new_dict(ctx, doc, 2);
            pdf_obj* names = pdf_dict_put_array(ctx, leaf, PDF_NAME(Names), 8);
            for (const auto& [name, value] : values) {
                pdf_array_push_string(ctx, names, name.c_str(), name.size());
                pdf_array_push_drop(ctx, names, value);
            }
            pdf_obj* limits = pdf_dict_put_array(ctx, leaf, PDF_NAME(Limits), 2);
            const std::string& lo = values.begin()->first;
            const std::string& hi = values.rbegin()->first;
            pdf_array_push_string(ctx, limits, lo.c_str(), lo.size());
            pdf_array_push_string(ctx, limits, hi.c_str(), hi.size());
            pdf_obj* top = pdf_add_new_dict(ctx, doc, 1);
            pdf_obj* kids = pdf_dict_put_array(ctx, top, PDF_NAME(Kids), 1);
            pdf_array_push(ctx, kids, leaf);
            pdf_obj* names_dict = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
            pdf_dict_put(ctx, names_dict, PDF_NAME(Dests), top);
            pdf_drop_obj(ctx, top);
            pdf_drop_obj(ctx, leaf);
        });
    }
};

}  // namespace

FixtureItem item(const std::string& title, int page, std::vector<FixtureItem> kids) {
    return FixtureItem{title, Target{Target::page, page}, std::move(kids)};
}

void make_outline_pdf(const std::string& path, const OutlinePdf& spec) {
    // Built from a plain document of its own: Windows cannot replace a file
    // that is open.
    const std::string plain = path + ".plain";
    make_pdf(plain, spec.pages, spec.prefix);
    std::optional<engine::PdfDocument> held(engine::PdfDocument::open(plain));
    engine::PdfDocument& doc = *held;
    Builder b{doc.raw(), {}, {}, {}, {}, 0};
    mupdf_call("fixture pages", [&](fz_context* ctx) {
        pdf_obj* font = pdf_add_new_dict(ctx, b.doc, 3);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Courier");
        b.font = pdf_to_num(ctx, font);
        pdf_drop_obj(ctx, font);
    });
    for (int i = 0; i < spec.pages; ++i) {
        mupdf_call("fixture pages", [&](fz_context* ctx) {
            b.pages.push_back(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, b.doc, i)));
        });
    }
    if (!spec.outline.empty()) {
        int root = 0;
        mupdf_call("fixture outline", [&](fz_context* ctx) {
            pdf_obj* o = pdf_add_new_dict(ctx, b.doc, 4);
            pdf_dict_put(ctx, o, PDF_NAME(Type), PDF_NAME(Outlines));
            pdf_dict_put(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, b.doc), PDF_NAME(Root)),
                         PDF_NAME(Outlines), o);
            root = pdf_to_num(ctx, o);
            pdf_drop_obj(ctx, o);
        });
        int total = b.add_items(spec.outline, root, spec.next_loop, spec.first_loop);
        mupdf_call("fixture outline", [&](fz_context* ctx) {
            pdf_obj* o = pdf_new_indirect(ctx, b.doc, root, 0);
            pdf_dict_put_int(ctx, o, PDF_NAME(Count), total);
            pdf_drop_obj(ctx, o);
        });
    }
    for (const FixtureLink& link : spec.links) b.add_link(link);
    b.add_names();
    doc.write(path);
    held.reset();
    std::filesystem::remove(platform::fs_path(plain));
}

#ifdef _WIN32
namespace {

// The readers the tests use, as Windows programs: qpdf is the one the
// distribution ships.
std::wstring windows_program(const std::string& name) {
    if (name == "qpdf") return platform::widen(QW_STAGE_DIR "/bin/qpdf.exe");
    return platform::widen(name);
}

}  // namespace

std::string run_capture(const std::vector<std::string>& argv, int* status,
                        const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
        !CreatePipe(&out_read, &out_write, &inherit, 0))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "pipe");
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = platform::quote_argument(windows_program(argv[0]));
    for (size_t i = 1; i < argv.size(); ++i)
        line += L" " + platform::quote_argument(platform::widen(argv[i]));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    bool started = platform::create_process(line, true, si, pi);
    DWORD error = GetLastError();
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot start " + argv[0]);
    }
    std::thread feeder([&] {
        DWORD written = 0;
        if (!input.empty())
            WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        CloseHandle(in_write);
    });
    std::string output;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(out_read, buf, sizeof buf, &n, nullptr) && n > 0) output.append(buf, n);
    feeder.join();
    CloseHandle(out_read);
    int code = platform::wait_for_exit(pi);
    if (status) *status = code;
    // Text as a POSIX program writes it.
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    return output;
}
#else
std::string run_capture(const std::vector<std::string>& argv, int* status,
                        const std::string& input) {
    int out_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
    }
    // The inputs here are small enough for the pipe's buffer.
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) < 0) {
    }
    close(in_pipe[1]);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    close(out_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return output;
}

#endif

namespace {

[[maybe_unused]] std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string qpdf_json(const std::string& path, const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"qpdf", "--json"};
    for (const std::string& k : keys) argv.push_back("--json-key=" + k);
    argv.push_back(path);
    int status = 0;
    std::string json = run_capture(argv, &status);
    if (status != 0 && status != 3) throw std::runtime_error("qpdf --json failed on " + path);
    return json;
}

#ifdef _WIN32
// No jq for Windows: the same readings of qpdf's JSON, spelt out.
struct Json {
    enum Kind { null, boolean, number, string, array, object } kind = null;
    std::string text;  // a string decoded, a number or boolean as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json& operator[](const std::string& key) const {
        static const Json none;
        for (const auto& [k, v] : members)
            if (k == key) return v;
        return none;
    }
    // A value as jq's string interpolation shows it.
    std::string shown() const { return kind == null ? "null" : text; }
};

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : s_(text) {}
    Json value() {
        space();
        Json v;
        char c = peek();
        if (c == '{') {
            v.kind = Json::object;
            ++at_;
            space();
            if (peek() == '}') return ++at_, v;
            for (;;) {
                space();
                std::string key = string();
                space();
                expect(':');
                v.members.emplace_back(key, value());
                space();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::array;
            ++at_;
            space();
            if (peek() == ']') return ++at_, v;
            for (;;) {
                v.items.push_back(value());
                space();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::string;
            v.text = string();
            return v;
        }
        size_t start = at_;
        while (at_ < s_.size() && std::string_view(",]} \n\t\r").find(s_[at_]) == std::string::npos)
            ++at_;
        v.text = s_.substr(start, at_ - start);
        if (v.text == "null")
            v.kind = Json::null;
        else if (v.text == "true" || v.text == "false")
            v.kind = Json::boolean;
        else
            v.kind = Json::number;
        return v;
    }

  private:
    char peek() const {
        if (at_ >= s_.size()) throw std::runtime_error("JSON ends early");
        return s_[at_];
    }
    void space() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    void expect(char c) {
        if (peek() != c) throw std::runtime_error(std::string("JSON: expected ") + c);
        ++at_;
    }
    unsigned hex4() {
        unsigned u = static_cast<unsigned>(std::stoul(s_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        return u;
    }
    static void put_utf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            char c = peek();
            ++at_;
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = peek();
            ++at_;
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    char32_t u = hex4();
                    if (u >= 0xD800 && u < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
                        at_ += 2;
                        u = 0x10000 + ((u - 0xD800) << 10) + (hex4() - 0xDC00);
                    }
                    put_utf8(out, u);
                    break;
                }
                default:
                    out += e;
            }
        }
    }
    const std::string& s_;
    size_t at_ = 0;
};

Json read_json(const std::string& text) { return JsonReader(text).value(); }

void outline_items(const Json& items, const Json& objects, int depth,
                   std::vector<std::string>& out) {
    for (const Json& item : items.items) {
        std::string line(static_cast<size_t>(depth) * 2, ' ');
        line += item["title"].text + " -> " + item["destpageposfrom1"].shown();
        const Json& count = objects["obj:" + item["object"].text]["value"]["/Count"];
        if (count.kind != Json::null) line += " [count " + count.shown() + "]";
        out.push_back(line);
        outline_items(item["kids"], objects, depth + 1, out);
    }
}

}  // namespace

std::vector<std::string> qpdf_outline(const std::string& path) {
    Json root = read_json(qpdf_json(path, {"outlines", "qpdf"}));
    std::vector<std::string> out;
    outline_items(root["outlines"], root["qpdf"].items.at(1), 0, out);
    return out;
}

std::vector<std::string> qpdf_layers(const std::string& path) {
    Json root = read_json(qpdf_json(path, {"qpdf"}));
    const Json& objects = root["qpdf"].items.at(1);
    auto ref = [](const Json& v) {
        return v.kind == Json::string && v.text.size() > 2 &&
               v.text.compare(v.text.size() - 2, 2, " R") == 0;
    };
    auto val = [&](const Json& v) -> const Json& {
        return ref(v) ? objects["obj:" + v.text]["value"] : v;
    };
    auto plain = [](const std::string& text) {
        return text.compare(0, 2, "u:") == 0 ? text.substr(2) : text;
    };
    std::function<std::string(const Json&)> list = [&](const Json& a) {
        std::string out;
        for (const Json& e : val(a).items) {
            if (!out.empty()) out += ", ";
            if (e.kind == Json::array)
                out += "[" + list(e) + "]";
            else if (ref(e))
                out += plain(val(e)["/Name"].text);
            else
                out += plain(e.text);
        }
        return out;
    };
    const Json& props = val(val(objects["trailer"]["value"]["/Root"])["/OCProperties"]);
    if (props.kind == Json::null) return {"none"};
    const Json& d = val(props["/D"]);
    return {"groups: " + list(props["/OCGs"]), "off: " + list(d["/OFF"]),
            "order: " + list(d["/Order"]), "rbgroups: " + list(d["/RBGroups"]),
            "base: " + d["/BaseState"].shown()};
}

std::vector<std::string> qpdf_fields(const std::string& path) {
    Json root = read_json(qpdf_json(path, {"acroform"}));
    std::vector<std::string> out;
    for (const Json& f : root["acroform"]["fields"].items)
        if (f["fullname"].kind != Json::null)
            out.push_back(f["fullname"].text + " = " + f["value"].shown() + " @" +
                          f["pageposfrom1"].shown());
    return out;
}

std::vector<std::string> qpdf_links(const std::string& path) {
    Json root = read_json(qpdf_json(path, {"pages", "qpdf"}));
    const Json& objects = root["qpdf"].items.at(1);
    auto val = [&](const Json& ref) -> const Json& { return objects["obj:" + ref.text]["value"]; };
    auto deref = [&](const Json& v) -> const Json& { return v.kind == Json::string ? val(v) : v; };
    std::map<std::string, size_t> position;
    const Json& pages = root["pages"];
    for (size_t i = 0; i < pages.items.size(); ++i) position[pages.items[i]["object"].text] = i + 1;
    std::vector<std::string> out;
    for (size_t i = 0; i < pages.items.size(); ++i) {
        const Json& annots = deref(val(pages.items[i]["object"])["/Annots"]);
        for (const Json& entry : annots.items) {
            const Json& a = deref(entry);
            if (a["/Subtype"].text != "/Link") continue;
            const Json* d = nullptr;
            if (a["/Dest"].kind != Json::null)
                d = &a["/Dest"];
            else if (a["/A"].kind != Json::null)
                d = &deref(a["/A"])["/D"];
            std::string target = "none";
            if (d && d->kind == Json::array) {
                const std::string& first = d->items.at(0).shown();
                auto found = position.find(first);
                target = found != position.end() ? std::to_string(found->second) : "stray " + first;
            }
            out.push_back("page " + std::to_string(i + 1) + " -> " + target);
        }
    }
    return out;
}

#else
std::vector<std::string> jq(const std::string& program, const std::string& json) {
    int status = 0;
    std::string out = run_capture({"jq", "-r", program}, &status, json);
    if (status != 0) throw std::runtime_error("jq failed");
    return split_lines(out);
}

}  // namespace

std::vector<std::string> qpdf_outline(const std::string& path) {
    const char* program = R"JQ(
        .qpdf[1] as $objects
        | def count($o): ($objects["obj:" + $o].value["/Count"]) as $c
            | if $c == null then "" else " [count \($c)]" end;
        def items($d): .[] | ("\([range($d)] | map("  ") | join(""))\(.title) -> \(.destpageposfrom1)\(count(.object))"),
            (.kids | items($d + 1));
        .outlines | items(0))JQ";
    return jq(program, qpdf_json(path, {"outlines", "qpdf"}));
}

std::vector<std::string> qpdf_layers(const std::string& path) {
    const char* program = R"JQ(
        .qpdf[1] as $o
        | def v(r): if (r | type) == "string" and (r | endswith(" R")) then $o["obj:" + r].value else r end;
        def plain: if startswith("u:") then .[2:] else . end;
        def list(a): [(v(a) // [])[] | if type == "array" then "[" + list(.) + "]"
            elif endswith(" R") then (v(.)["/Name"] | plain) else plain end] | join(", ");
        (v(v($o.trailer.value["/Root"])["/OCProperties"])) as $p
        | if $p == null then "none" else
            (v($p["/D"])) as $d
            | "groups: " + list($p["/OCGs"]), "off: " + list($d["/OFF"]),
              "order: " + list($d["/Order"]), "rbgroups: " + list($d["/RBGroups"]),
              "base: \($d["/BaseState"])" end)JQ";
    return jq(program, qpdf_json(path, {"qpdf"}));
}

std::vector<std::string> qpdf_fields(const std::string& path) {
    const char* program = R"JQ(.acroform.fields[] | select(.fullname != null)
        | "\(.fullname) = \(.value) @\(.pageposfrom1)")JQ";
    return jq(program, qpdf_json(path, {"acroform"}));
}

std::vector<std::string> qpdf_links(const std::string& path) {
    const char* program = R"JQ(
        . as $root | .qpdf[1] as $objects
        | (reduce range($root.pages | length) as $i ({}; . + {($root.pages[$i].object): ($i + 1)})) as $pos
        | ([.pages[] | .object]) as $order
        | def val($r): $objects["obj:" + $r].value;
        def target($a): (if $a["/Dest"] != null then $a["/Dest"]
            elif $a["/A"] != null then (if ($a["/A"] | type) == "string" then val($a["/A"]) else $a["/A"] end)["/D"]
            else null end) as $d
            | if ($d | type) == "array" then ($pos[$d[0]] // "stray \($d[0])") else "none" end;
        range($order | length) as $i
        | (val($order[$i])["/Annots"] // []) as $annots
        | ($annots | if type == "string" then val(.) else . end)[]
        | (if type == "string" then val(.) else . end) as $a
        | select($a["/Subtype"] == "/Link")
        | "page \($i + 1) -> \(target($a))")JQ";
    return jq(program, qpdf_json(path, {"pages", "qpdf"}));
}

#endif

std::string qpdf_check(const std::string& path) {
    int status = 0;
    std::string out = run_capture({"qpdf", "--check", path}, &status);
    return status == 0 ? "0" : std::to_string(status) + ": " + out;
}

}  // namespace qw::test
