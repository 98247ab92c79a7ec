// Dialogs and message boxes answered from a script, with every call recorded.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tk/dialogs.h"

namespace qw::test {

struct DialogCall {
    std::string kind;  // open_files, choose_directory, save_file, info, warning, yes_no
    std::vector<std::string> args;
};

class ScriptedDialogs : public tk::Dialogs {
  public:
    // Answers, taken in order by the matching kind of call. A call with no
    // answer queued gets the cancel answer (no files, empty text, "no").
    std::deque<std::vector<std::string>> open_answers;
    std::deque<std::string> directory_answers;
    std::deque<std::string> save_answers;
    std::deque<bool> yes_no_answers;

    std::vector<DialogCall> calls;

    // What the user does while a box or dialog is open, run inside the call
    // after it is recorded and before it answers.
    std::function<void(const DialogCall&)> while_open;

    // The calls of one kind.
    std::vector<DialogCall> of_kind(const std::string& kind) const;
    // "title|message" of every info, warning and yes/no box, in order.
    std::vector<std::string> boxes() const;

    std::vector<std::string> open_files(const std::vector<tk::FileType>& filetypes) override;
    std::string choose_directory(const std::optional<std::string>& title,
                                 const std::optional<std::string>& initialdir) override;
    std::string save_file(const std::string& initialfile, const std::string& defaultextension,
                          const std::vector<tk::FileType>& filetypes) override;
    void info(const std::string& title, const std::string& message) override;
    void warning(const std::string& title, const std::string& message) override;
    bool yes_no(const std::string& title, const std::string& message) override;

  private:
    void record(DialogCall call);
};

}  // namespace qw::test
