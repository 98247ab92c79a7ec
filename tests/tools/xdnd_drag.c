/* A file manager's side of an XDND drag, for the tests: drags files to one
 * point of the screen and drops them there.
 *
 * Usage: xdnd_drag [-w WINDOW] [-n] X Y PATH...
 *   X, Y are in WINDOW's own coordinates (the root window's without -w).
 *   Every PATH becomes one file:// line of a text/uri-list, its bytes
 *   percent-encoded the way file managers do it.
 *   -n: the target never sends XdndFinished (Wine's does not); the drop
 *   counts as accepted once it is sent and the uri-list has been served.
 *
 * It sends XdndEnter and XdndPosition, waits for XdndStatus, then sends
 * XdndDrop (or XdndLeave when the target refuses), answers the target's
 * selection request with the uri-list and waits for XdndFinished.
 * Prints "accepted" and exits 0, or prints "refused" and exits 3; exits 2
 * when the target does not answer in time, 1 on bad usage.
 *
 * tkdnd 2.6 as a target: only bit 0 of XdndStatus's flags means anything
 * (the other bits and l[4] hold garbage when it refuses), and it reports
 * acceptance in XdndFinished with bit 1. Wine as a target reads the
 * uri-list when the drag enters, before it answers XdndPosition. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

enum { exit_accepted = 0, exit_usage = 1, exit_timeout = 2, exit_refused = 3 };
static const int answer_seconds = 30;
static const long our_version = 5;

static Display* dpy;
static Window source;
static Atom xdnd_aware, xdnd_enter, xdnd_position, xdnd_status, xdnd_leave, xdnd_drop,
    xdnd_finished, xdnd_selection, xdnd_action_copy, uri_list, targets, timestamp_atom;

static char* uri_data;
static size_t uri_len, uri_cap;
static int uri_served; /* times the target has read the uri-list */

static void append(const char* bytes, size_t n) {
    if (uri_len + n + 1 > uri_cap) {
        uri_cap = (uri_len + n + 1) * 2;
        uri_data = realloc(uri_data, uri_cap);
        if (!uri_data) {
            perror("xdnd_drag");
            exit(exit_usage);
        }
    }
    memcpy(uri_data + uri_len, bytes, n);
    uri_len += n;
    uri_data[uri_len] = '\0';
}

static int unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

static void append_uri(const char* path) {
    append("file://", 7);
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            perror("xdnd_drag: getcwd");
            exit(exit_usage);
        }
        /* The working folder is encoded like the rest. */
        size_t len = strlen(cwd);
        for (size_t i = 0; i < len; ++i) {
            unsigned char c = (unsigned char)cwd[i];
            char esc[4];
            if (unreserved(c))
                append((const char*)&c, 1);
            else {
                snprintf(esc, sizeof esc, "%%%02X", c);
                append(esc, 3);
            }
        }
        append("/", 1);
    }
    for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
        if (unreserved(*p)) {
            append((const char*)p, 1);
        } else {
            char esc[4];
            snprintf(esc, sizeof esc, "%%%02X", *p);
            append(esc, 3);
        }
    }
    append("\r\n", 2);
}

/* The XDND version a window announces, or 0 when it is no drop target. */
static long aware_version(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long version = 0;
    if (XGetWindowProperty(dpy, w, xdnd_aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && format == 32)
        version = *(long*)data;
    if (data) XFree(data);
    return version;
}

/* The outermost window at root point (x, y) that takes drops. */
static Window find_target(int x, int y, long* version) {
    Window root = DefaultRootWindow(dpy), w = root, child;
    int wx, wy;
    for (;;) {
        if (!XTranslateCoordinates(dpy, root, w, x, y, &wx, &wy, &child)) return None;
        if (child == None) return None;
        w = child;
        *version = aware_version(w);
        if (*version > 0) return w;
    }
}

static void send_message(Window target, Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)source;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

static void answer_selection_request(const XSelectionRequestEvent* req) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = req->requestor;
    reply.xselection.selection = req->selection;
    reply.xselection.target = req->target;
    reply.xselection.time = req->time;
    /* Clients of the old convention name no property: the target serves. */
    Atom property = req->property != None ? req->property : req->target;
    reply.xselection.property = property;
    if (req->selection != xdnd_selection) {
        reply.xselection.property = None;
    } else if (req->target == uri_list) {
        XChangeProperty(dpy, req->requestor, property, uri_list, 8, PropModeReplace,
                        (const unsigned char*)uri_data, (int)uri_len);
        ++uri_served;
    } else if (req->target == targets) {
        Atom offered[2] = {targets, uri_list};
        XChangeProperty(dpy, req->requestor, property, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char*)offered, 2);
    } else {
        reply.xselection.property = None;
    }
    XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

/* Waits for the next event, answering selection requests on the way; 0 when
 * the deadline passes first. */
static int next_event(XEvent* ev, const struct timeval* deadline) {
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, ev);
            if (ev->type == SelectionRequest) {
                answer_selection_request(&ev->xselectionrequest);
                continue;
            }
            return 1;
        }
        struct timeval now, left;
        gettimeofday(&now, NULL);
        if (!timercmp(&now, deadline, <)) return 0;
        timersub(deadline, &now, &left);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(dpy), &fds);
        select(ConnectionNumber(dpy) + 1, &fds, NULL, NULL, &left);
    }
}

static void deadline_in(int seconds, struct timeval* deadline) {
    gettimeofday(deadline, NULL);
    deadline->tv_sec += seconds;
}

/* Waits for a client message of `type` from `target`; 0 on timeout. */
static int wait_message(Window target, Atom type, XClientMessageEvent* out) {
    struct timeval deadline;
    deadline_in(answer_seconds, &deadline);
    XEvent ev;
    while (next_event(&ev, &deadline)) {
        if (ev.type == ClientMessage && ev.xclient.message_type == type &&
            (Window)ev.xclient.data.l[0] == target) {
            *out = ev.xclient;
            return 1;
        }
    }
    return 0;
}

/* For a target that sends no XdndFinished: waits until it has read the
 * uri-list, then a moment more for a second read; 0 when it never reads it. */
static int wait_served(void) {
    struct timeval deadline;
    deadline_in(answer_seconds, &deadline);
    XEvent ev;
    while (!uri_served && next_event(&ev, &deadline)) {
    }
    if (!uri_served) return 0;
    gettimeofday(&deadline, NULL);
    deadline.tv_usec += 200000;
    if (deadline.tv_usec >= 1000000) {
        deadline.tv_sec += 1;
        deadline.tv_usec -= 1000000;
    }
    while (next_event(&ev, &deadline)) {
    }
    return 1;
}

/* A server timestamp, which selection ownership wants instead of CurrentTime. */
static Time server_time(void) {
    XChangeProperty(dpy, source, timestamp_atom, XA_STRING, 8, PropModeAppend, NULL, 0);
    XFlush(dpy);
    struct timeval deadline;
    deadline_in(answer_seconds, &deadline);
    XEvent ev;
    while (next_event(&ev, &deadline)) {
        if (ev.type == PropertyNotify && ev.xproperty.atom == timestamp_atom)
            return ev.xproperty.time;
    }
    return CurrentTime;
}

int main(int argc, char** argv) {
    int arg = 1;
    Window origin = None;
    int no_finished = 0;
    for (;;) {
        if (arg + 1 < argc && strcmp(argv[arg], "-w") == 0) {
            origin = (Window)strtoul(argv[arg + 1], NULL, 0);
            arg += 2;
        } else if (arg < argc && strcmp(argv[arg], "-n") == 0) {
            no_finished = 1;
            ++arg;
        } else {
            break;
        }
    }
    if (argc - arg < 3) {
        fprintf(stderr, "usage: xdnd_drag [-w WINDOW] [-n] X Y PATH...\n");
        return exit_usage;
    }
    int x = atoi(argv[arg]), y = atoi(argv[arg + 1]);
    for (int i = arg + 2; i < argc; ++i) append_uri(argv[i]);

    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xdnd_drag: cannot open display\n");
        return exit_usage;
    }
    Window root = DefaultRootWindow(dpy);
    if (origin != None) {
        Window child;
        int rx, ry;
        if (!XTranslateCoordinates(dpy, origin, root, x, y, &rx, &ry, &child)) {
            fprintf(stderr, "xdnd_drag: window 0x%lx is on another screen\n", origin);
            return exit_usage;
        }
        x = rx;
        y = ry;
    }
#define ATOM(var, name) var = XInternAtom(dpy, name, False)
    ATOM(xdnd_aware, "XdndAware");
    ATOM(xdnd_enter, "XdndEnter");
    ATOM(xdnd_position, "XdndPosition");
    ATOM(xdnd_status, "XdndStatus");
    ATOM(xdnd_leave, "XdndLeave");
    ATOM(xdnd_drop, "XdndDrop");
    ATOM(xdnd_finished, "XdndFinished");
    ATOM(xdnd_selection, "XdndSelection");
    ATOM(xdnd_action_copy, "XdndActionCopy");
    ATOM(uri_list, "text/uri-list");
    ATOM(targets, "TARGETS");
    ATOM(timestamp_atom, "_QW_XDND_DRAG_TIME");
#undef ATOM

    XSetWindowAttributes attrs;
    attrs.event_mask = PropertyChangeMask;
    source = XCreateWindow(dpy, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                           CWEventMask, &attrs);
    Time t = server_time();
    XSetSelectionOwner(dpy, xdnd_selection, source, t);
    if (XGetSelectionOwner(dpy, xdnd_selection) != source) {
        fprintf(stderr, "xdnd_drag: cannot own XdndSelection\n");
        return exit_usage;
    }

    long version = 0;
    Window target = find_target(x, y, &version);
    if (target == None) {
        printf("refused\n");
        return exit_refused;
    }
    if (version > our_version) version = our_version;

    send_message(target, xdnd_enter, version << 24, (long)uri_list, None, None);
    send_message(target, xdnd_position, 0, ((long)x << 16) | (y & 0xFFFF), (long)t,
                 (long)xdnd_action_copy);
    XClientMessageEvent status;
    if (!wait_message(target, xdnd_status, &status)) {
        fprintf(stderr, "xdnd_drag: no XdndStatus\n");
        return exit_timeout;
    }
    if (!(status.data.l[1] & 1)) {
        send_message(target, xdnd_leave, 0, 0, 0, 0);
        printf("refused\n");
        return exit_refused;
    }

    send_message(target, xdnd_drop, 0, (long)t, 0, 0);
    if (no_finished) {
        int served = wait_served();
        XDestroyWindow(dpy, source);
        XCloseDisplay(dpy);
        if (!served) {
            fprintf(stderr, "xdnd_drag: the target never read the uri-list\n");
            return exit_timeout;
        }
        printf("accepted\n");
        return exit_accepted;
    }
    XClientMessageEvent finished;
    if (!wait_message(target, xdnd_finished, &finished)) {
        fprintf(stderr, "xdnd_drag: no XdndFinished\n");
        return exit_timeout;
    }
    int accepted = (finished.data.l[1] & 2) != 0;
    printf(accepted ? "accepted\n" : "refused\n");
    XDestroyWindow(dpy, source);
    XCloseDisplay(dpy);
    return accepted ? exit_accepted : exit_refused;
}
