// The standard output and error streams of a program that may have none: a
// Windows GUI program started from the desktop has no console, and writing
// the diagnostic line or an error report must still not fail.
#pragma once

namespace qw::platform {

// Opens standard output and standard error on the null device where the
// process was given none; streams that exist are left as they are.
void ensure_standard_streams();

}  // namespace qw::platform
