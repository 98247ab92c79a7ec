// The Windows shell's drop, as Explorer makes it: the window under the
// pointer or its nearest ancestor that accepts files (WS_EX_ACCEPTFILES, set
// by DragAcceptFiles) gets WM_DROPFILES with the names in a DROPFILES block;
// a drop where no window accepts files is refused.
#include <windows.h>
// shlobj.h (DROPFILES) needs the declarations of windows.h before it.
#include <shlobj.h>

#include <cstring>
#include <stdexcept>

#include "platform/encoding.h"
#include "support/xdnd_drop.h"

namespace qw::test {

DropOutcome xdnd_drop(tk::Interp& interp, const std::string& widget,
                      const std::vector<std::string>& paths) {
    interp.update();
    std::string id = interp.call({"winfo", "id", widget}).str();
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(id, nullptr, 0)));
    while (window && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
        window = GetAncestor(window, GA_PARENT);
    if (!window || window == GetDesktopWindow()) return DropOutcome::refused;

    std::wstring names;
    for (const std::string& path : paths) {
        names += platform::widen(path);
        names.push_back(L'\0');
    }
    names.push_back(L'\0');
    size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return DropOutcome::failed;
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    // The receiver frees the block (DragFinish).
    if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
        GlobalFree(block);
        return DropOutcome::failed;
    }
    interp.update();
    return DropOutcome::taken;
}

}  // namespace qw::test
