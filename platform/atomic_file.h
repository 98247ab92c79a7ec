#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qw::platform {

// Replaces the file at `path` whole or not at all. `writer` fills a fresh,
// exclusively created temporary file in the same folder (given by its UTF-8
// path); only when it returns does the temporary file take the name `path`.
// If anything fails, the temporary file is removed, an existing file at
// `path` is left as it was, and the error propagates. An existing file that
// could not be written to as it stands (read-only, or not a file) is refused
// before anything is written: the rename alone would replace it anyway.
void replace_file(const std::string& path, const std::function<void(const std::string&)>& writer);

// replace_file for bytes held in memory.
void replace_file_contents(const std::string& path, std::string_view bytes);

}  // namespace qw::platform
