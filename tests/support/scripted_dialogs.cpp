#include "support/scripted_dialogs.h"

namespace qw::test {
namespace {

std::string describe(const std::vector<tk::FileType>& filetypes) {
    std::string out;
    for (const auto& t : filetypes) out += t.description + "=" + t.pattern + ";";
    return out;
}

}  // namespace

void ScriptedDialogs::record(DialogCall call) {
    calls.push_back(std::move(call));
    // A copy: what the user does may open further boxes.
    if (while_open) while_open(DialogCall(calls.back()));
}

std::vector<DialogCall> ScriptedDialogs::of_kind(const std::string& kind) const {
    std::vector<DialogCall> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

std::vector<std::string> ScriptedDialogs::boxes() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.kind == "info" || c.kind == "warning" || c.kind == "yes_no")
            out.push_back(c.args[0] + "|" + c.args[1]);
    return out;
}

std::vector<std::string> ScriptedDialogs::open_files(const std::vector<tk::FileType>& filetypes) {
    record({"open_files", {describe(filetypes)}});
    if (open_answers.empty()) return {};
    auto answer = open_answers.front();
    open_answers.pop_front();
    return answer;
}

std::string ScriptedDialogs::choose_directory(const std::optional<std::string>& title,
                                              const std::optional<std::string>& initialdir) {
    record({"choose_directory", {title.value_or("<none>"), initialdir.value_or("<none>")}});
    if (directory_answers.empty()) return {};
    auto answer = directory_answers.front();
    directory_answers.pop_front();
    return answer;
}

std::string ScriptedDialogs::save_file(const std::string& initialfile,
                                       const std::string& defaultextension,
                                       const std::vector<tk::FileType>& filetypes) {
    record({"save_file", {initialfile, defaultextension, describe(filetypes)}});
    if (save_answers.empty()) return {};
    auto answer = save_answers.front();
    save_answers.pop_front();
    return answer;
}

void ScriptedDialogs::info(const std::string& title, const std::string& message) {
    record({"info", {title, message}});
}

void ScriptedDialogs::warning(const std::string& title, const std::string& message) {
    record({"warning", {title, message}});
}

bool ScriptedDialogs::yes_no(const std::string& title, const std::string& message) {
    record({"yes_no", {title, message}});
    if (yes_no_answers.empty()) return false;
    bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
}

}  // namespace qw::test
