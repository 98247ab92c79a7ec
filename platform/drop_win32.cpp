// Windows shell drop: the widget's own window accepts files dropped from
// Explorer, and a replacement window procedure hands each drop to the
// handler before the message goes on to Tk's own procedure.
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/drop.h"

namespace qw::platform {
namespace {

// GWL_WNDPROC; 64-bit headers spell it GWLP_WNDPROC.
constexpr int window_procedure_index = -4;
static_assert(GWLP_WNDPROC == window_procedure_index);

// DragQueryFile's buffer: a name longer than 259 bytes arrives cut.
constexpr UINT name_buffer_size = 260;

struct Hook {
    LONG_PTR previous = 0;  // the earlier window procedure, at its full width
    tk::Interp* interp = nullptr;
    std::string deliver;  // our Tcl command that runs the handler
};

// One entry per hooked window; touched only on the GUI thread.
std::map<HWND, Hook>& hooks() {
    static std::map<HWND, Hook> table;
    return table;
}

// The name in the ANSI code page with every character that the code page
// cannot hold as it is replaced by '?', cut at a character boundary to the
// bytes a name may have; nothing when the code page holds the whole name.
std::optional<std::string> marked_name(std::wstring_view wide) {
    std::string marked;
    bool altered = false;
    for (size_t i = 0; i < wide.size();) {
        size_t units = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() ? 2 : 1;
        std::wstring_view character = wide.substr(i, units);
        i += units;
        char bytes[8];
        BOOL defaulted = FALSE;
        int n =
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, character.data(),
                                static_cast<int>(units), bytes, sizeof bytes, nullptr, &defaulted);
        wchar_t back[4];
        int m = n > 0 ? MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, n, back, 4) : 0;
        std::string_view piece(bytes, n > 0 ? static_cast<size_t>(n) : 0);
        if (n <= 0 || defaulted || std::wstring_view(back, m > 0 ? m : 0) != character) {
            piece = "?";
            altered = true;
        }
        if (marked.size() + piece.size() > name_buffer_size - 1) break;
        marked += piece;
    }
    if (!altered) return std::nullopt;
    return marked;
}

// DragQueryFileA converts the shell's wide names with the system's best-fit
// mapping, as Windows' WideCharToMultiByte does by default: under code page
// 1252 "C:\docs\ā.pdf" arrives as "C:\docs\a.pdf", the name of another
// file, which the drop would then list in place of the one the user dropped
// (Wine does the same). A name the code page cannot hold exactly arrives with
// '?' for each such character instead: Windows allows no '?' in a file name,
// so it names nothing and the drop passes over it.
std::string dropped_name(HDROP drop, UINT index) {
    char buffer[name_buffer_size];
    buffer[0] = '\0';
    DragQueryFileA(drop, index, buffer, name_buffer_size);
    std::string name(buffer, strnlen(buffer, name_buffer_size));

    UINT length = DragQueryFileW(drop, index, nullptr, 0);
    std::wstring wide(length + 1, L'\0');
    wide.resize(DragQueryFileW(drop, index, wide.data(), length + 1));
    if (std::optional<std::string> marked = marked_name(wide)) return *marked;
    return name;
}

std::vector<std::string> dropped_names(HDROP drop) {
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> names;
    names.reserve(count);
    for (UINT i = 0; i < count; ++i) names.push_back(dropped_name(drop, i));
    return names;
}

LRESULT CALLBACK drop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto found = hooks().find(window);
    if (found == hooks().end()) return DefWindowProcW(window, message, wparam, lparam);
    // Copied: the handler may destroy the window, and its entry with it.
    WNDPROC previous = reinterpret_cast<WNDPROC>(found->second.previous);
    if (message == WM_DROPFILES) {
        HDROP drop = reinterpret_cast<HDROP>(wparam);
        Tcl_Interp* tcl = found->second.interp->raw();
        // The names go to Tcl as byte arrays, not text: they are ANSI bytes,
        // which only the handler decodes. Running the handler as a Tcl
        // command puts it behind the same error boundary as every other
        // handler, so nothing it throws crosses this window procedure.
        std::vector<tk::Obj> names;
        for (const std::string& name : dropped_names(drop)) names.push_back(tk::Obj::bytes(name));
        tk::Obj words[] = {tk::Obj(found->second.deliver), tk::Obj::list(names)};
        Tcl_Obj* objv[] = {words[0].get(), words[1].get()};
        int code = Tcl_EvalObjv(tcl, 2, objv, TCL_EVAL_GLOBAL);
        if (code != TCL_OK) Tcl_BackgroundException(tcl, code);
        DragFinish(drop);
    }
    LRESULT result = CallWindowProcW(previous, window, message, wparam, lparam);
    // A later window may get the same handle.
    if (message == WM_NCDESTROY) hooks().erase(window);
    return result;
}

HWND native_window(tk::Interp& interp, const std::string& widget) {
    std::string id = interp.call({"winfo", "id", widget}).str();
    char* end = nullptr;
    unsigned long long value = std::strtoull(id.c_str(), &end, 0);
    if (end == id.c_str() || *end != '\0' || value == 0)
        throw std::runtime_error("no native window for " + widget + ": " + id);
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}

}  // namespace

void install_drop_hook(tk::Interp& interp, const std::string& widget, DropHandler handler) {
    HWND window = native_window(interp, widget);
    Hook hook;
    hook.interp = &interp;
    hook.deliver = interp.command([handler](const tk::Args& args) {
        if (args.size() != 1) throw std::logic_error("one list of dropped names expected");
        tk::Obj list = args[0];
        std::vector<std::string> files;
        int count = 0;
        Tcl_Obj** items = nullptr;
        if (Tcl_ListObjGetElements(nullptr, list.get(), &count, &items) != TCL_OK)
            throw std::logic_error("dropped names are not a list");
        for (int i = 0; i < count; ++i) {
            int length = 0;
            const unsigned char* bytes = Tcl_GetByteArrayFromObj(items[i], &length);
            files.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        handler(files);
        return tk::Obj();
    });

    DragAcceptFiles(window, TRUE);
    hook.previous = GetWindowLongPtrA(window, window_procedure_index);
    hooks()[window] = hook;
    SetWindowLongPtrA(window, window_procedure_index, reinterpret_cast<LONG_PTR>(&drop_procedure));
}

}  // namespace qw::platform
