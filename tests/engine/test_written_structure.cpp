// The structure of the files the page copier writes, as qpdf reads it:
// objects that are not streams in object streams, a cross-reference stream,
// stream data copied as stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "engine/page_copy.h"
#include "engine/pdf_document.h"
#include "engine/xref_stream.h"
#include "support/outline_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/tk_fixture.h"

namespace qw::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

class WrittenStructure : public ScratchDirTest {
  protected:
    std::string path(const std::string& name) { return (dir / name).string(); }

    // Every page of each source, in order, through the page copier.
    void copy_all(const std::vector<std::string>& sources, const std::string& out) {
        engine::write_pdf(out, [&](engine::PdfOutput& output) {
            for (const std::string& source : sources) {
                auto doc = engine::PdfDocument::open(source);
                engine::PageCopier(doc).append_all_to(output);
            }
        });
    }
};

std::string qpdf(const std::vector<std::string>& args, int* status = nullptr) {
    std::vector<std::string> argv = {real_qpdf()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, status);
}

// A stream's data as the file stores it, as qpdf reads it. Through qpdf's
// JSON, whose base64 text crosses a pipe unchanged: under Wine, qpdf's
// --raw-stream-data on a Windows pipe loses carriage returns.
std::string raw_stream(const std::string& file, int object) {
    const std::string json =
        qpdf({"--json", "--json-key=qpdf", "--json-object=" + std::to_string(object),
              "--json-stream-data=inline", "--decode-level=none", file});
    const std::string key = "\"data\": \"";
    size_t at = json.find(key);
    if (at == std::string::npos) return "<no stream data>";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
        const char c = json[at];
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;  // padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// qpdf's cross-reference entries: for each object, the object stream it is
// in, or -1 for an object of the file itself.
std::map<int, int> xref_entries(const std::string& file) {
    std::map<int, int> entries;
    std::istringstream lines(qpdf({"--show-xref", file}));
    const std::regex packed(R"(^(\d+)/0: compressed; stream = (\d+), index = \d+)");
    const std::regex top(R"(^(\d+)/0: uncompressed; offset = \d+)");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, packed))
            entries[std::stoi(m[1])] = std::stoi(m[2]);
        else if (std::regex_search(line, m, top))
            entries[std::stoi(m[1])] = -1;
        else
            ADD_FAILURE() << "unexpected cross-reference line: " << line;
    }
    return entries;
}

// The file's objects as qpdf's JSON gives them: for each, whether it is a
// stream, and the value of its dictionary's /Case entry if it has one.
struct Objects {
    std::map<int, bool> is_stream;
    std::map<std::string, int> by_case;
};

Objects objects_of(const std::string& file) {
    Objects objects;
    std::istringstream lines(qpdf({"--json", "--json-key=qpdf", file}));
    const std::regex head(R"re(^\s*"obj:(\d+) 0 R": \{$)re");
    const std::regex case_entry(R"re("/Case": "/(\w+)")re");
    std::smatch m;
    int current = 0;
    bool first_line = false;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, head)) {
            current = std::stoi(m[1]);
            first_line = true;
            continue;
        }
        if (first_line) objects.is_stream[current] = line.find("\"stream\"") != std::string::npos;
        first_line = false;
        if (std::regex_search(line, m, case_entry)) objects.by_case[m[1]] = current;
    }
    return objects;
}

TEST_F(WrittenStructure, ObjectsThatAreNoStreamsAreInObjectStreamsWithAnXrefStream) {
    // Each page is a page, a font and a content stream: more objects that
    // are not streams than one object stream takes.
    const int pages = engine::ObjectStream::capacity;
    make_pdf(path("a.pdf"), pages, "A");
    make_pdf(path("b.pdf"), 2, "B");
    copy_all({path("a.pdf"), path("b.pdf")}, path("out.pdf"));
    const std::string out = path("out.pdf");

    EXPECT_EQ(qpdf_check(out), "0");
    const std::string bytes = read_file(out);
    EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.7\n");
    EXPECT_THAT(bytes, Not(HasSubstr("\nxref\n")));
    EXPECT_THAT(bytes, Not(HasSubstr("trailer")));
    std::string trailer = qpdf({"--show-object=trailer", out});
    EXPECT_THAT(trailer, HasSubstr("/Type /XRef"));
    // A file under 64 KiB needs two bytes for an offset, an object stream's
    // place one.
    ASSERT_LT(bytes.size(), 1u << 16);
    EXPECT_THAT(trailer, HasSubstr("/W [ 1 2 1 ]"));

    std::map<int, int> xref = xref_entries(out);
    Objects objects = objects_of(out);
    std::set<int> object_streams;
    int packed = 0;
    for (const auto& [num, stream] : objects.is_stream) {
        SCOPED_TRACE(num);
        ASSERT_TRUE(xref.count(num));
        if (stream) {
            EXPECT_EQ(xref[num], -1) << "a stream is an object of the file itself";
        } else {
            EXPECT_NE(xref[num], -1) << "an object that is no stream is in an object stream";
            object_streams.insert(xref[num]);
            ++packed;
        }
    }
    EXPECT_GE(packed, 2 * pages + 2);
    EXPECT_GE(object_streams.size(), 2u);
    for (int os : object_streams) {
        SCOPED_TRACE(os);
        EXPECT_EQ(xref[os], -1);
        EXPECT_THAT(qpdf({"--show-object=" + std::to_string(os), out}), HasSubstr("/Type /ObjStm"));
    }

    std::vector<std::string> labels;
    for (int i = 1; i <= pages; ++i) labels.push_back("A" + std::to_string(i));
    labels.insert(labels.end(), {"B1", "B2"});
    EXPECT_THAT(page_labels(out), ElementsAreArray(labels));
}

// The other readers: poppler and mutool see the same pages.
TEST_F(WrittenStructure, PopplerAndMutoolReadTheSamePages) {
    make_pdf(path("a.pdf"), 3, "A");
    make_pdf(path("b.pdf"), 2, "B");
    copy_all({path("a.pdf"), path("b.pdf"), path("a.pdf")}, path("out.pdf"));
    int status = -1;
    std::string text = run_capture({"pdftotext", "-layout", path("out.pdf"), "-"}, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> pages;
    std::istringstream split(text);
    for (std::string page; std::getline(split, page, '\f');) {
        page.erase(0, page.find_first_not_of(" \n"));
        page.erase(page.find_last_not_of(" \n") + 1);
        if (!page.empty()) pages.push_back(page);
    }
    EXPECT_THAT(pages, ElementsAreArray({"A1", "A2", "A3", "B1", "B2", "A1", "A2", "A3"}));
    std::string info = run_capture({"mutool", "info", path("out.pdf")}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_THAT(info, HasSubstr("Pages: 8"));
}

// A page whose resources hold one form for each way a stream can be stored,
// each with a /Case entry naming it.
struct StreamCase {
    std::string name;
    std::string stored;     // the bytes as the source stores them
    std::string filter;     // the source's /Filter, empty for none
    bool parameters;        // /DecodeParms without a filter
    bool metadata;          // /Type /Metadata
    bool compressed_after;  // expected: the output stores it compressed, where it was not
};

std::string deflated(const std::string& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

void make_stream_pdf(const std::string& file, const std::vector<StreamCase>& cases) {
    auto doc = engine::PdfDocument::create();
    engine::mupdf_call("make fixture", [&](fz_context* ctx) {
        pdf_document* d = doc.raw();
        pdf_obj* resources = pdf_new_dict(ctx, d, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 4);
        fz_buffer* contents = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>("0 0 m 9 9 l S"), 13);
        pdf_obj* page = pdf_add_page(ctx, d, fz_make_rect(0, 0, 612, 792), 0, resources, contents);
        for (const StreamCase& c : cases) {
            pdf_obj* dict = pdf_new_dict(ctx, d, 6);
            pdf_dict_puts_drop(ctx, dict, "Case", pdf_new_name(ctx, c.name.c_str()));
            if (c.metadata) {
                pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Metadata));
                pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(XML));
            } else {
                pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
                pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
                pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, 10, 10));
            }
            if (!c.filter.empty()) pdf_dict_put_name(ctx, dict, PDF_NAME(Filter), c.filter.c_str());
            if (c.parameters) pdf_dict_put_dict(ctx, dict, PDF_NAME(DecodeParms), 1);
            fz_buffer* data = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(c.stored.data()), c.stored.size());
            // Stored as given: MuPDF writes the bytes and keeps the filter.
            pdf_obj* stream = pdf_add_stream(ctx, d, data, dict, 1);
            if (c.metadata)
                pdf_dict_put(ctx, page, PDF_NAME(Metadata), stream);
            else
                pdf_dict_puts(ctx, xobjects, c.name.c_str(), stream);
            pdf_drop_obj(ctx, stream);
            fz_drop_buffer(ctx, data);
            pdf_drop_obj(ctx, dict);
        }
        pdf_insert_page(ctx, d, -1, page);
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
    });
    doc.write(file);
}

TEST_F(WrittenStructure, FilteredStreamsAreCopiedByteForByteAndPlainOnesCompressedWhereThatPays) {
    std::string drawing;
    for (int i = 0; i < 100; ++i) drawing += "0 0 m " + std::to_string(i % 10) + " 9 l S\n";
    const std::string xml = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>" +
                            std::string(400, ' ') + "<?xpacket end='w'?>";
    const std::vector<StreamCase> cases = {
        // At level 9, unlike what the writer would make of it.
        {"flate", deflated(drawing, 9), "FlateDecode", false, false, false},
        {"hex", "30203020 6d2039 2039206c2053>", "ASCIIHexDecode", false, false, false},
        {"plain", drawing, "", false, false, true},
        {"short", "0 0 m 9 9 l S", "", false, false, false},
        {"parameters", drawing, "", true, false, false},
        {"metadata", xml, "", false, true, false},
    };
    make_stream_pdf(path("in.pdf"), cases);
    copy_all({path("in.pdf")}, path("out.pdf"));
    ASSERT_EQ(qpdf_check(path("out.pdf")), "0");

    Objects in = objects_of(path("in.pdf"));
    Objects out = objects_of(path("out.pdf"));
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(in.by_case.count(c.name) && out.by_case.count(c.name));
        const std::string was = "--show-object=" + std::to_string(in.by_case[c.name]);
        const std::string is = "--show-object=" + std::to_string(out.by_case[c.name]);
        const std::string raw = raw_stream(path("out.pdf"), out.by_case[c.name]);
        // What a reader decodes is the same, whatever the output stores.
        EXPECT_EQ(qpdf({is, "--filtered-stream-data", path("out.pdf")}),
                  qpdf({was, "--filtered-stream-data", path("in.pdf")}));
        const std::string dict = qpdf({is, path("out.pdf")});
        if (c.compressed_after) {
            EXPECT_THAT(dict, HasSubstr("/Filter /FlateDecode"));
            EXPECT_LT(raw.size(), c.stored.size());
        } else {
            EXPECT_EQ(raw, c.stored);
            if (c.filter.empty())
                EXPECT_THAT(dict, Not(HasSubstr("/Filter")));
            else
                EXPECT_THAT(dict, HasSubstr("/Filter /" + c.filter));
        }
    }
}

// Offsets past 16 MiB take four bytes in the cross-reference stream.
TEST_F(WrittenStructure, LargeFileGetsWiderOffsets) {
    // An image of noise, stored without a filter, which no compression
    // shrinks: it is copied as it is.
    std::mt19937 rng(21);
    std::string noise(4096 * 4200, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    auto doc = engine::PdfDocument::create();
    engine::mupdf_call("make fixture", [&](fz_context* ctx) {
        pdf_document* d = doc.raw();
        pdf_obj* resources = pdf_new_dict(ctx, d, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_obj* dict = pdf_new_dict(ctx, d, 6);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_puts_drop(ctx, dict, "Case", pdf_new_name(ctx, "noise"));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), 4096);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), 4200);
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
        fz_buffer* data = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(noise.data()), noise.size());
        pdf_obj* image = pdf_add_stream(ctx, d, data, dict, 1);
        pdf_dict_puts(ctx, xobjects, "Im0", image);
        fz_buffer* contents = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>("q 100 0 0 100 0 0 cm /Im0 Do Q"), 30);
        pdf_obj* page = pdf_add_page(ctx, d, fz_make_rect(0, 0, 612, 792), 0, resources, contents);
        pdf_insert_page(ctx, d, -1, page);
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, image);
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, dict);
        pdf_drop_obj(ctx, resources);
    });
    doc.write(path("big.pdf"));
    make_pdf(path("small.pdf"), 2, "S");
    // The small file's pages come after the image, past 16 MiB.
    copy_all({path("big.pdf"), path("small.pdf")}, path("out.pdf"));

    EXPECT_EQ(qpdf_check(path("out.pdf")), "0");
    EXPECT_THAT(qpdf({"--show-object=trailer", path("out.pdf")}), HasSubstr("/W [ 1 4 1 ]"));
    EXPECT_THAT(page_labels(path("out.pdf")), ElementsAreArray({"", "S1", "S2"}));
    Objects out = objects_of(path("out.pdf"));
    ASSERT_TRUE(out.by_case.count("noise"));
    EXPECT_TRUE(raw_stream(path("out.pdf"), out.by_case["noise"]) == noise);
}

}  // namespace
}  // namespace qw::test
