// Any bytes as settings.ini: read by the file rules and every option asked for
// by the reading percent rule; then the same bytes offered as a value to store
// by the writing percent rule, and the stored document read back.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "dialogs/options_file.h"
#include "platform/atomic_file.h"
#include "scratch_dir.h"

namespace {

std::string scratch_dir() {
    static std::string dir = make_scratch_dir("options");
    return dir;
}

void ask_everything(const qw::IniDocument& document, const std::string& extra_key) {
    for (const char* section : {qw::options_section, "DEFAULT", "options"}) {
        document.has_section(section);
        for (const char* key : qw::option_keys_file_order) {
            try {
                document.get(section, key);
            } catch (const qw::OptionsFileError&) {
            }
        }
        try {
            document.get(section, extra_key);
        } catch (const qw::OptionsFileError&) {
        }
    }
    try {
        qw::load_options(document, [](const std::string&, const std::string&) {});
    } catch (const qw::OptionsFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qw;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = scratch_dir() + "/settings.ini";
    // The first line doubles as a key to look up, so references to keys the
    // fixed list lacks get followed too.
    const std::string extra_key = bytes.substr(0, bytes.find_first_of("\r\n"));

    platform::replace_file_contents(path, bytes);
    try {
        ask_everything(IniDocument::read_file(path), extra_key);
    } catch (const OptionsFileError&) {
    }

    // The writing rule: the bytes as one value next to a key it may refer to.
    IniDocument document;
    document.add_section(options_section);
    try {
        document.set(options_section, "split_selected_option", "1");
        document.set(options_section, "merge_selected_option", bytes);
    } catch (const OptionsFileError&) {
        return 0;
    }
    try {
        document.write_file(path);
        ask_everything(IniDocument::read_file(path), extra_key);
    } catch (const OptionsFileError&) {
    }
    return 0;
}
