// The thin C++ layer over the Tcl/Tk C API. Every value reaches Tcl as a
// Tcl_Obj word of its own (Tcl_EvalObjv), so no text from outside is ever
// parsed as a script.
#pragma once

#include <tcl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qw::tk {

// A Tcl error that reached C++: the message and Tcl's errorInfo.
class TclError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Owning reference to a Tcl_Obj. Text crosses as real UTF-8: Tcl 8.6 holds a
// character outside the BMP as a surrogate pair, which the conversion joins.
class Obj {
  public:
    Obj();
    Obj(const char* utf8);
    Obj(const std::string& utf8);
    Obj(std::string_view utf8);
    Obj(int value);
    Obj(long value);
    Obj(long long value);
    Obj(double value);
    explicit Obj(Tcl_Obj* borrowed);  // takes its own reference
    Obj(const Obj& other);
    Obj(Obj&& other) noexcept;
    Obj& operator=(Obj other) noexcept;
    ~Obj();

    static Obj list(std::initializer_list<Obj> items);
    static Obj list(const std::vector<Obj>& items);
    static Obj bytes(std::string_view data);  // a byte array, for binary image data

    Tcl_Obj* get() const { return obj_; }
    std::string str() const;  // real UTF-8 (surrogate pairs joined)

  private:
    Tcl_Obj* obj_;
};

// The arguments a C++ command receives, without the command name.
class Args {
  public:
    Args(int objc, Tcl_Obj* const objv[]) : objv_(objv, static_cast<size_t>(objc)) {}
    size_t size() const { return objv_.size(); }
    Obj operator[](size_t i) const;
    std::string str(size_t i) const { return (*this)[i].str(); }
    long long integer(size_t i) const;

  private:
    std::span<Tcl_Obj* const> objv_;
};

using Callback = std::function<Obj(const Args&)>;

class Interp {
  public:
    // Tcl_FindExecutable, Tcl_CreateInterp, Tcl_Init, Tk_Init, then the
    // hardening every interpreter of this program gets (see tcl.cpp).
    static std::unique_ptr<Interp> create(const char* argv0);
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    // Runs one command, one word per item; throws TclError when Tcl reports one.
    Obj call(std::initializer_list<Obj> words);
    Obj call(const std::vector<Obj>& words);

    // Registers a C++ command and returns its name. Whatever the callback
    // throws is reported on standard error and the command returns TCL_OK, so
    // an unforeseen error ends the running handler and the event loop goes on.
    // The callback lives until its command is deleted and, when that happens
    // while it runs, until it returns.
    std::string command(Callback fn);
    std::string command(std::function<void()> fn);

    // A command that runs `handler` on `object` (a member function, or a
    // callable taking the object and perhaps the Args) and holds the object
    // for the whole call. A handler may open a box or a file dialog, whose
    // event loop may destroy the window that owns the object; the object still
    // outlives the handler. Once the object is gone the command does nothing.
    template <class T, class F>
    std::string command(std::weak_ptr<T> object, F handler);

    void delete_command(const std::string& name);

    // Runs fn once `widget` itself is destroyed (not for its children), then
    // frees fn with all it holds. An object whose lifetime a window owns is
    // held by this hook alone, and reached by its handlers through the
    // object-holding command above.
    void on_destroy(const std::string& widget, std::function<void()> fn);

    // Tcl's list view of an object.
    std::vector<Obj> elements(const Obj& list);
    long long integer(const Obj& value);
    bool boolean(const Obj& value);

    void main_loop();  // until the last main window is gone
    void update();     // process pending events, for tests
    bool window_exists(const std::string& path);
    Tcl_Interp* raw() const { return interp_; }

  private:
    explicit Interp(Tcl_Interp* interp) : interp_(interp) {}
    [[noreturn]] void throw_error();
    Tcl_Interp* interp_;
    unsigned long next_command_ = 0;
};

// Writes an unforeseen error of a handler to standard error.
void report_error(std::string_view what);

template <class T, class F>
std::string Interp::command(std::weak_ptr<T> object, F handler) {
    return command([object = std::move(object), handler = std::move(handler)](const Args& args) {
        std::shared_ptr<T> held = object.lock();
        if (!held) return Obj();
        if constexpr (std::is_invocable_r_v<Obj, const F&, T&, const Args&>) {
            return std::invoke(handler, *held, args);
        } else {
            std::invoke(handler, *held);
            return Obj();
        }
    });
}

}  // namespace qw::tk
