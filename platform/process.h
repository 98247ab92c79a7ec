#pragma once

#include <string>
#include <vector>

namespace qw::platform {

// Starts `program` with `args` (argv[1..]), each item reaching it as one
// argument, unchanged: no shell, the tool's own working directory, environment
// and standard streams. Waits for it without a time limit and returns its exit
// status (a negative signal number if a signal ended it). Throws
// std::system_error when the program cannot be started.
int run_program(const std::string& program, const std::vector<std::string>& args);

#ifdef _WIN32
// One command-line word by the rules CommandLineToArgvW reads back.
std::wstring quote_argument(const std::wstring& arg);
#endif

}  // namespace qw::platform

#ifdef _WIN32
struct _STARTUPINFOW;
struct _PROCESS_INFORMATION;

namespace qw::platform {

// What starts one process: CreateProcessW(nullptr, line, nullptr, nullptr,
// inherit_handles, 0, nullptr, nullptr, si, pi), its result and GetLastError.
using ProcessCreator = int (*)(wchar_t* line, int inherit_handles, _STARTUPINFOW* si,
                               _PROCESS_INFORMATION* pi);

// Starts the command line `line` through `create` (nullptr: CreateProcessW),
// and starts it again, three attempts in all, while the new process ends
// before any of its own code has run: Wine reports a loader that died that
// early as ERROR_INTERNAL_ERROR, and now and then one does under load.
// Nothing of the program ran, so the next attempt is safe. Returns whether
// it started; on failure GetLastError holds the last attempt's error.
bool create_process(const std::wstring& line, bool inherit_handles, _STARTUPINFOW& si,
                    _PROCESS_INFORMATION& pi, ProcessCreator create = nullptr);

// Waits for the process that `pi` names to end, closes both of its handles
// and gives its exit status.
int wait_for_exit(_PROCESS_INFORMATION& pi);

}  // namespace qw::platform
#endif
