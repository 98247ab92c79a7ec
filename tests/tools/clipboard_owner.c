/* Holds TEXT as the CLIPBOARD selection and tells, one line each in LOG,
 * what happens to it: "owner" once it holds the selection, then the name of
 * each target a client asks for ("TARGETS", "UTF8_STRING"...), and ends when
 * another client takes the selection over. A script that pastes into Wine
 * waits for these instead of for a guessed time: Wine's clipboard manager
 * asks for TARGETS when it sees a new owner, and only a paste asks for the
 * text itself. xclip gives no such word, and returns before it owns
 * anything.
 * Usage: clipboard_owner TEXT LOG */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: clipboard_owner TEXT LOG\n");
        return 2;
    }
    const char* text = argv[1];
    FILE* log = fopen(argv[2], "w");
    if (!log) {
        perror(argv[2]);
        return 1;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "clipboard_owner: cannot open display\n");
        return 1;
    }
    Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    Atom targets = XInternAtom(dpy, "TARGETS", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    /* A real timestamp, from a property change on our own window: ICCCM
     * owners must not use CurrentTime. */
    XSelectInput(dpy, win, PropertyChangeMask);
    XChangeProperty(dpy, win, XA_WM_NAME, XA_STRING, 8, PropModeAppend, NULL, 0);
    XEvent ev;
    do XNextEvent(dpy, &ev);
    while (ev.type != PropertyNotify);
    Time owned_at = ev.xproperty.time;
    XSetSelectionOwner(dpy, clipboard, win, owned_at);
    if (XGetSelectionOwner(dpy, clipboard) != win) {
        fprintf(stderr, "clipboard_owner: could not take the clipboard\n");
        return 1;
    }
    fputs("owner\n", log);
    fflush(log);
    for (;;) {
        XNextEvent(dpy, &ev);
        if (ev.type == SelectionClear) break;
        if (ev.type != SelectionRequest) continue;
        XSelectionRequestEvent* req = &ev.xselectionrequest;
        char* name = XGetAtomName(dpy, req->target);
        fprintf(log, "%s\n", name ? name : "?");
        fflush(log);
        if (name) XFree(name);
        XSelectionEvent reply = {0};
        reply.type = SelectionNotify;
        reply.requestor = req->requestor;
        reply.selection = req->selection;
        reply.target = req->target;
        reply.time = req->time;
        /* Obsolete clients name no property: the target is the property. */
        Atom property = req->property != None ? req->property : req->target;
        reply.property = property;
        if (req->target == targets) {
            Atom offered[] = {targets, utf8};
            XChangeProperty(dpy, req->requestor, property, XA_ATOM, 32, PropModeReplace,
                            (unsigned char*)offered, 2);
        } else if (req->target == utf8) {
            /* Only UTF-8: the text is Chinese, which STRING (Latin-1)
             * cannot carry. */
            XChangeProperty(dpy, req->requestor, property, req->target, 8, PropModeReplace,
                            (const unsigned char*)text, (int)strlen(text));
        } else {
            reply.property = None;
        }
        XSendEvent(dpy, req->requestor, False, NoEventMask, (XEvent*)&reply);
        XFlush(dpy);
    }
    fputs("cleared\n", log);
    fclose(log);
    XCloseDisplay(dpy);
    return 0;
}
