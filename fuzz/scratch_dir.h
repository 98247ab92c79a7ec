#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

// A fresh directory for the files one fuzzing run writes, under $TMPDIR (which
// scripts/fuzz.sh points into its own scratch, so that a run leaves nothing
// behind), or under /tmp without it.
inline std::string make_scratch_dir(const std::string& name) {
    std::string templ =
        (std::filesystem::temp_directory_path() / ("qw-fuzz-" + name + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) std::abort();
    return templ;
}
