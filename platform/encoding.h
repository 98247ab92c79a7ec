// The system's "ANSI" code page, in which the tool's text files (settings.ini,
// the scratch outline files) are written and dropped names arrive: the
// system's active code page on Windows (GBK on Chinese systems), UTF-8 on
// POSIX. Inside the program every text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qw::platform {

// Bytes in the ANSI code page to UTF-8; nothing when a byte sequence does not
// decode (the conversion is strict).
std::optional<std::string> decode_ansi(std::string_view bytes);

// UTF-8 to the ANSI code page; nothing when a character has no representation.
std::optional<std::string> encode_ansi(std::string_view utf8);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// Unicode lower case of valid UTF-8 text, the same in every locale (keys of
// settings.ini are compared without regard to letter case).
std::string lower_case(std::string_view utf8);

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The error of a failed Windows call, from its GetLastError code: its text in
// UTF-8 like the rest of an error report (the runtime's own system category
// gives it in the ANSI code page, with a line end of its own).
std::system_error windows_error(unsigned long code, const std::string& what);
#endif

}  // namespace qw::platform
