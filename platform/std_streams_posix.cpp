#include "platform/std_streams.h"

namespace qw::platform {

// A POSIX program always inherits its streams from whoever started it.
void ensure_standard_streams() {}

}  // namespace qw::platform
