#include "tk/tcl.h"

#include <tk.h>

#include <cstdio>

namespace qw::tk {
namespace {

// Tcl's own encoding object for UTF-8; Tcl keeps it alive for the process.
Tcl_Encoding utf8_encoding() {
    static Tcl_Encoding enc = Tcl_GetEncoding(nullptr, "utf-8");
    return enc;
}

bool plain_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c == 0 || c >= 0x80) return false;
    }
    return true;
}

Tcl_Obj* new_text(std::string_view utf8) {
    if (plain_ascii(utf8)) return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &ds);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

std::string text_of(Tcl_Obj* obj) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj, &len);
    std::string_view view(s, static_cast<size_t>(len));
    if (plain_ascii(view)) return std::string(view);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8_encoding(), s, len, &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

Tcl_Obj* hold(Tcl_Obj* obj) {
    Tcl_IncrRefCount(obj);
    return obj;
}

// A command's client data: its share of the callback. Deleting the command
// (also from inside the callback, e.g. by destroying the window the command
// belongs to) drops only that share; the running dispatch holds another.
using SharedCallback = std::shared_ptr<const Callback>;

int dispatch(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    SharedCallback fn = *static_cast<SharedCallback*>(data);
    try {
        Obj result = (*fn)(Args(objc - 1, objv + 1));
        Tcl_SetObjResult(interp, result.get());
    } catch (const std::exception& e) {
        report_error(e.what());
        Tcl_ResetResult(interp);
    } catch (...) {
        report_error("unknown exception");
        Tcl_ResetResult(interp);
    }
    return TCL_OK;
}

void release(ClientData data) { delete static_cast<SharedCallback*>(data); }

}  // namespace

void report_error(std::string_view what) {
    std::fprintf(stderr, "quirewell: error in handler: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::fflush(stderr);
}

Obj::Obj() : obj_(hold(Tcl_NewObj())) {}
Obj::Obj(const char* utf8) : obj_(hold(new_text(utf8))) {}
Obj::Obj(const std::string& utf8) : obj_(hold(new_text(utf8))) {}
Obj::Obj(std::string_view utf8) : obj_(hold(new_text(utf8))) {}
Obj::Obj(int value) : obj_(hold(Tcl_NewIntObj(value))) {}
Obj::Obj(long value) : obj_(hold(Tcl_NewWideIntObj(value))) {}
Obj::Obj(long long value) : obj_(hold(Tcl_NewWideIntObj(value))) {}
Obj::Obj(double value) : obj_(hold(Tcl_NewDoubleObj(value))) {}
Obj::Obj(Tcl_Obj* borrowed) : obj_(hold(borrowed)) {}
Obj::Obj(const Obj& other) : obj_(hold(other.obj_)) {}
Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
Obj& Obj::operator=(Obj other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
}
Obj::~Obj() {
    if (obj_) Tcl_DecrRefCount(obj_);
}

Obj Obj::list(std::initializer_list<Obj> items) { return list(std::vector<Obj>(items)); }

Obj Obj::list(const std::vector<Obj>& items) {
    std::vector<Tcl_Obj*> raw;
    raw.reserve(items.size());
    for (const Obj& item : items) raw.push_back(item.get());
    return Obj(Tcl_NewListObj(static_cast<int>(raw.size()), raw.data()));
}

Obj Obj::bytes(std::string_view data) {
    return Obj(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size())));
}

std::string Obj::str() const { return text_of(obj_); }

Obj Args::operator[](size_t i) const { return Obj(objv_[i]); }

long long Args::integer(size_t i) const {
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, objv_[i], &value) != TCL_OK)
        throw TclError("expected an integer but got \"" + str(i) + "\"");
    return value;
}

std::unique_ptr<Interp> Interp::create(const char* argv0) {
    Tcl_FindExecutable(argv0);
    std::unique_ptr<Interp> self(new Interp(Tcl_CreateInterp()));
    Tcl_Interp* ip = self->interp_;
    if (Tcl_Init(ip) != TCL_OK) self->throw_error();
#ifndef _WIN32
    // With LANG unset Tcl would take file names for Latin-1.
    Tcl_SetSystemEncoding(ip, "utf-8");
#endif
    if (Tk_Init(ip) != TCL_OK) self->throw_error();
    // `send` would let any client of the X server run Tcl inside the tool.
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(ip, "send", &info)) Tcl_DeleteCommand(ip, "send");
    self->call({"namespace", "eval", "::qw", ""});
    // Errors of idle callbacks and event scripts go to standard error, never
    // to Tk's own "Application Error" dialog.
    std::string bgerror = self->command([](const Args& args) {
        report_error(args.size() > 0 ? args.str(0) : std::string("background error"));
        return Obj();
    });
    self->call({"interp", "bgerror", "", bgerror});
    return self;
}

Interp::~Interp() {
    if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteInterp(interp_);
}

void Interp::throw_error() {
    std::string message = Obj(Tcl_GetObjResult(interp_)).str();
    const char* info = Tcl_GetVar2(interp_, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
    if (info && *info) message = std::string(info);
    Tcl_ResetResult(interp_);
    throw TclError(message);
}

Obj Interp::call(std::initializer_list<Obj> words) { return call(std::vector<Obj>(words)); }

Obj Interp::call(const std::vector<Obj>& words) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const Obj& w : words) objv.push_back(w.get());
    if (Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
        TCL_OK)
        throw_error();
    return Obj(Tcl_GetObjResult(interp_));
}

std::string Interp::command(Callback fn) {
    std::string name = "::qw::cb" + std::to_string(++next_command_);
    Tcl_CreateObjCommand(interp_, name.c_str(), dispatch,
                         new SharedCallback(std::make_shared<const Callback>(std::move(fn))),
                         release);
    return name;
}

std::string Interp::command(std::function<void()> fn) {
    return command([fn = std::move(fn)](const Args&) {
        fn();
        return Obj();
    });
}

void Interp::delete_command(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

void Interp::on_destroy(const std::string& widget, std::function<void()> fn) {
    auto name = std::make_shared<std::string>();
    *name = command([this, widget, name, fn = std::move(fn)](const Args& args) {
        if (args.size() == 1 && args.str(0) == widget) {
            // Gone first, so that fn and what it holds are freed as this call
            // returns, even when fn throws.
            delete_command(*name);
            fn();
        }
        return Obj();
    });
    // The binding script holds only our command name and Tk's %W substitution.
    std::string script = "+" + Obj::list({*name, "%W"}).str();
    call({"bind", widget, "<Destroy>", script});
}

std::vector<Obj> Interp::elements(const Obj& list) {
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(interp_, list.get(), &count, &items) != TCL_OK) throw_error();
    std::vector<Obj> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.emplace_back(items[i]);
    return out;
}

long long Interp::integer(const Obj& value) {
    Tcl_WideInt out = 0;
    if (Tcl_GetWideIntFromObj(interp_, value.get(), &out) != TCL_OK) throw_error();
    return out;
}

bool Interp::boolean(const Obj& value) {
    int out = 0;
    if (Tcl_GetBooleanFromObj(interp_, value.get(), &out) != TCL_OK) throw_error();
    return out != 0;
}

void Interp::main_loop() { Tk_MainLoop(); }

void Interp::update() { call({"update"}); }

bool Interp::window_exists(const std::string& path) {
    return boolean(call({"winfo", "exists", path}));
}

}  // namespace qw::tk
