#include "dialogs/options_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/encoding.h"
#include "platform/paths.h"

namespace qw {
namespace {

constexpr const char* default_section = "DEFAULT";
// How deep "%(name)s" references may nest before a read gives up; a value
// that refers to itself ends here too.
constexpr int max_reference_depth = 10;

// One code point of UTF-8 text at byte i and its length in bytes; a byte that
// starts no valid sequence counts as a character of its own.
size_t decode_at(std::string_view s, size_t i, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > s.size()) {
        cp = c;
        return 1;
    }
    cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return len;
}

// The white space that trimming drops and indentation counts.
bool is_blank(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Leading white space of a line: (characters, bytes).
std::pair<size_t, size_t> leading_blanks(std::string_view s) {
    size_t count = 0, i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t len = decode_at(s, i, cp);
        if (!is_blank(cp)) break;
        ++count;
        i += len;
    }
    return {count, i};
}

std::string_view trim(std::string_view s) {
    s.remove_prefix(leading_blanks(s).second);
    size_t end = 0, i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t len = decode_at(s, i, cp);
        i += len;
        if (!is_blank(cp)) end = i;
    }
    return s.substr(0, end);
}

// Lines ended by CR LF, a lone LF or a lone CR.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The length of a "%(name)s" reference at the start of s, or 0 when s does
// not start with one.
size_t reference_length(std::string_view s) {
    if (s.size() < 5 || s[0] != '%' || s[1] != '(') return 0;
    size_t close = s.find(')', 2);
    if (close == std::string_view::npos || close == 2 || close + 1 >= s.size() ||
        s[close + 1] != 's')
        return 0;
    return close + 2;
}

// The text that remains of a value once every "%%" and then every reference
// is taken out of it.
std::string without_escapes(std::string_view value) {
    std::string pairs_out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            ++i;
            continue;
        }
        pairs_out += value[i];
    }
    std::string out;
    std::string_view rest = pairs_out;
    while (!rest.empty()) {
        if (size_t n = reference_length(rest)) {
            rest.remove_prefix(n);
        } else {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    return out;
}

// A value as the file writes it: each line break continued on a new line
// that starts with a tab.
std::string continued(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "\r\n\t";
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    std::set<std::string> seen_sections;
    // Both point into the section being read; each is replaced before that
    // section or the list of sections grows.
    Section* current = nullptr;
    std::string* continued_value = nullptr;  // the value an indented line continues
    size_t indent_level = 0;                 // of the last section or key line
    size_t line_number = 0;
    for (std::string_view line : split_lines(text)) {
        ++line_number;
        auto where = [&] { return " (line " + std::to_string(line_number) + ")"; };
        std::string_view body = trim(line);
        if (body.empty() || body.front() == '#' || body.front() == ';') continue;
        size_t indent = leading_blanks(line).first;
        if (continued_value && indent > indent_level) {
            *continued_value += '\n';
            *continued_value += body;
            continue;
        }
        indent_level = indent;
        continued_value = nullptr;
        if (body.size() >= 3 && body.front() == '[' && body.back() == ']') {
            std::string name(body.substr(1, body.size() - 2));
            if (!seen_sections.insert(name).second)
                throw OptionsFileError("section " + in_quotes(name) + " occurs twice" + where());
            if (name == default_section) {
                doc.defaults_ = Section{name, {}};
                current = &*doc.defaults_;
            } else {
                doc.sections_.push_back(Section{name, {}});
                current = &doc.sections_.back();
            }
            continue;
        }
        if (!current) throw OptionsFileError("a line comes before the first section" + where());
        size_t delimiter = body.find_first_of("=:");
        std::string_view key = delimiter == std::string_view::npos
                                   ? std::string_view()
                                   : trim(body.substr(0, delimiter));
        if (key.empty())
            throw OptionsFileError("line " + in_quotes(body) + " is no key line" + where());
        std::string lower = platform::lower_case(key);
        for (const auto& option : current->options)
            if (option.first == lower)
                throw OptionsFileError("key " + in_quotes(lower) + " occurs twice in section " +
                                       in_quotes(current->name) + where());
        current->options.emplace_back(lower, std::string(trim(body.substr(delimiter + 1))));
        continued_value = &current->options.back().second;
    }
    return doc;
}

IniDocument IniDocument::read_file(const std::string& path) {
    std::filesystem::path file = platform::fs_path(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return IniDocument();
    std::ifstream in(file, std::ios::binary);
    if (!in) return IniDocument();
    std::string bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + path);
    std::optional<std::string> text = platform::decode_ansi(bytes);
    if (!text) throw OptionsFileError(path + " holds bytes that the code page cannot decode");
    return parse(*text);
}

const IniDocument::Section* IniDocument::find_section(const std::string& name) const {
    for (const Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

IniDocument::Section* IniDocument::find_section(const std::string& name) {
    for (Section& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

const std::string* IniDocument::find_value(const std::string& section,
                                           const std::string& lower_key) const {
    const Section* s = find_section(section);
    if (!s) return nullptr;
    for (const auto& option : s->options)
        if (option.first == lower_key) return &option.second;
    if (defaults_)
        for (const auto& option : defaults_->options)
            if (option.first == lower_key) return &option.second;
    return nullptr;
}

bool IniDocument::has_section(const std::string& section) const {
    return find_section(section) != nullptr;
}

bool IniDocument::has_option(const std::string& section, const std::string& key) const {
    return find_value(section, platform::lower_case(key)) != nullptr;
}

std::optional<std::string> IniDocument::raw(const std::string& section,
                                            const std::string& key) const {
    const std::string* value = find_value(section, platform::lower_case(key));
    if (!value) return std::nullopt;
    return *value;
}

std::optional<std::string> IniDocument::get(const std::string& section,
                                            const std::string& key) const {
    std::optional<std::string> value = raw(section, key);
    if (!value || value->find('%') == std::string::npos) return value;
    std::string out;
    expand(section, key, *value, 1, out);
    return out;
}

void IniDocument::expand(const std::string& section, const std::string& key, std::string_view value,
                         int depth, std::string& out) const {
    if (depth > max_reference_depth)
        throw OptionsFileError("value of " + in_quotes(key) + " nests references more than " +
                               std::to_string(max_reference_depth) + " levels deep");
    std::string_view rest = value;
    while (!rest.empty()) {
        size_t p = rest.find('%');
        if (p == std::string_view::npos) {
            out += rest;
            return;
        }
        out += rest.substr(0, p);
        rest.remove_prefix(p);
        if (rest.size() > 1 && rest[1] == '%') {
            out += '%';
            rest.remove_prefix(2);
            continue;
        }
        size_t n = reference_length(rest);
        if (n == 0)
            throw OptionsFileError("value of " + in_quotes(key) + " has a stray percent sign at " +
                                   in_quotes(rest));
        std::string name(rest.substr(2, n - 4));
        rest.remove_prefix(n);
        const std::string* referred = find_value(section, platform::lower_case(name));
        if (!referred)
            throw OptionsFileError("value of " + in_quotes(key) + " refers to " + in_quotes(name) +
                                   ", which section " + in_quotes(section) + " lacks");
        if (referred->find('%') == std::string::npos)
            out += *referred;
        else
            expand(section, key, *referred, depth + 1, out);
    }
}

void IniDocument::add_section(const std::string& section) {
    if (section == default_section || find_section(section))
        throw std::logic_error("section " + in_quotes(section) + " exists");
    sections_.push_back(Section{section, {}});
}

void IniDocument::set(const std::string& section, const std::string& key,
                      const std::string& value) {
    Section* s = find_section(section);
    if (!s) throw std::logic_error("no section " + in_quotes(section));
    std::string remains = without_escapes(value);
    if (size_t p = remains.find('%'); p != std::string::npos)
        throw OptionsFileError("value " + in_quotes(value) + " of " + in_quotes(key) +
                               " has a stray percent sign");
    std::string lower = platform::lower_case(key);
    for (auto& option : s->options) {
        if (option.first == lower) {
            option.second = value;
            return;
        }
    }
    s->options.emplace_back(lower, value);
}

std::string IniDocument::text() const {
    std::string out;
    auto write_section = [&out](const Section& s) {
        out += "[" + s.name + "]\r\n";
        for (const auto& [key, value] : s.options) out += key + " = " + continued(value) + "\r\n";
        out += "\r\n";
    };
    if (defaults_ && !defaults_->options.empty()) write_section(*defaults_);
    for (const Section& s : sections_) write_section(s);
    return out;
}

void IniDocument::write_file(const std::string& path) const {
    std::optional<std::string> bytes = platform::encode_ansi(text());
    if (!bytes) throw OptionsFileError("a value has a character that the code page cannot hold");
    platform::replace_file_contents(path, *bytes);
}

void load_options(
    const IniDocument& document,
    const std::function<void(const std::string& key, const std::string& value)>& assign) {
    for (const char* key : option_keys_load_order) {
        std::optional<std::string> value = document.get(options_section, key);
        if (value) assign(key, *value);
    }
}

void save_options(const std::string& path, const std::array<std::string, 5>& values_in_file_order) {
    IniDocument document;
    document.add_section(options_section);
    for (size_t i = 0; i < option_keys_file_order.size(); ++i)
        document.set(options_section, option_keys_file_order[i], values_in_file_order[i]);
    document.write_file(path);
}

}  // namespace qw
