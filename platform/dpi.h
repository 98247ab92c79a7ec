#pragma once

namespace qw::platform {

// Per-monitor DPI awareness before any window exists, falling back to system
// awareness where the per-monitor call cannot be made. Results are ignored;
// throws only when the fallback itself cannot be called.
void set_dpi_awareness();

#ifdef _WIN32
// Finds the function `name` of the system DLL `dll`, or nothing.
using DpiFunctionFinder = void* (*)(const wchar_t* dll, const char* name);

// set_dpi_awareness with the DPI functions looked up through `find` (what
// the plain call uses is LoadLibraryW and GetProcAddress), so that a system
// without SetProcessDpiAwareness can be stood in for.
void set_dpi_awareness(DpiFunctionFinder find);
#endif

}  // namespace qw::platform
