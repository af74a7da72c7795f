// Foreign X11 windows on a connection of our own: the preview's parent is watched
// here for size changes and destruction, which SDL never reports for a window it
// did not make; top-level windows are found by class. Every error on this
// connection is answered here, since the windows belong to other programs.
#include "platform/window_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

// Preview windows whose X11 errors are ours to swallow. Entries outlive their
// windows: errors about a window that is gone can arrive on SDL's connection well
// after we tore it down.
constexpr int k_max_watched = 8;

struct watched_window {
    unsigned long parent;
    unsigned long child;
    bool live;
};

Display* g_display;
XErrorHandler g_previous_handler;
watched_window g_watched[k_max_watched];
int g_next_watched;
int g_last_error;

// The parent belongs to another program and may vanish at any moment, taking our
// child with it; a request that fails for that reason is no fault of ours.
int on_x_error(Display* display, XErrorEvent* error)
{
    if (display == g_display) {
        g_last_error = error->error_code;
        return 0;
    }
    for (const watched_window& w : g_watched)
        if (w.parent && (error->resourceid == w.parent || error->resourceid == w.child)) return 0;
    return g_previous_handler ? g_previous_handler(display, error) : 0;
}

Display* connection()
{
    if (!g_display) {
        // SDL installs its handler when its video starts; ours goes in front of it.
        window_video_ready();
        g_display = XOpenDisplay(nullptr);
        if (g_display) g_previous_handler = XSetErrorHandler(on_x_error);
    }
    return g_display;
}

watched_window* watched_by_parent(unsigned long parent)
{
    for (watched_window& w : g_watched)
        if (w.live && w.parent == parent) return &w;
    return nullptr;
}

}  // namespace

unsigned long x11_create_child(unsigned long parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Display* d = connection();
    if (!d) return 0;
    g_last_error = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, parent, &attributes) || g_last_error) return 0;

    XSetWindowAttributes set{};
    set.background_pixmap = None;  // the device draws everything; nothing is erased
    const Window child = XCreateWindow(d, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap, &set);
    XSelectInput(d, parent, StructureNotifyMask);
    XMapWindow(d, child);
    XSync(d, False);
    if (g_last_error) {
        XDestroyWindow(d, child);
        XSync(d, False);
        return 0;
    }
    g_watched[g_next_watched] = watched_window{parent, child, true};
    g_next_watched = (g_next_watched + 1) % k_max_watched;
    return child;
}

void x11_destroy_child(unsigned long child)
{
    if (!g_display) return;
    for (watched_window& w : g_watched)
        if (w.live && w.child == child) {
            w.live = false;
            XSelectInput(g_display, w.parent, NoEventMask);
        }
    XDestroyWindow(g_display, child);
    XSync(g_display, False);
}

void x11_poll()
{
    if (!g_display) return;
    while (XPending(g_display)) {
        XEvent e;
        XNextEvent(g_display, &e);
        if (e.type == ConfigureNotify) {
            watched_window* w = watched_by_parent(e.xconfigure.window);
            if (!w) continue;
            XResizeWindow(g_display, w->child, static_cast<unsigned>(e.xconfigure.width),
                          static_cast<unsigned>(e.xconfigure.height));
            XFlush(g_display);
            if (own_window* own = window_own_by_child(w->child))
                window_post_size(own, size_restored, e.xconfigure.width, e.xconfigure.height);
        } else if (e.type == DestroyNotify) {
            watched_window* w = watched_by_parent(e.xdestroywindow.window);
            if (!w) continue;
            // Our child went with its parent; the window procedure hears of it.
            if (own_window* own = window_own_by_child(w->child)) window_destroy(own->handle);
        }
    }
}

bool x11_foreign_rect(unsigned long window, screen_rect* out)
{
    Display* d = connection();
    if (!d) return false;
    g_last_error = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes) || g_last_error) return false;
    int x = 0, y = 0;
    Window unused;
    XTranslateCoordinates(d, window, attributes.root, 0, 0, &x, &y, &unused);
    if (g_last_error) return false;
    // The inside of the window, where a child can draw; the border lies outside it.
    *out = screen_rect{x, y, x + attributes.width, y + attributes.height};
    return true;
}

void x11_set_owner(unsigned long xid, unsigned long owner)
{
    Display* d = connection();
    if (!d) return;
    XSetTransientForHint(d, xid, owner);
    XFlush(d);
}

window_handle window_root()
{
    Display* d = connection();
    return d ? DefaultRootWindow(d) : 0;
}

// Top-level windows come and go while we look at them; one that went is skipped.
window_handle window_find_by_class(const char* class_name)
{
    Display* d = connection();
    if (!d) return 0;
    window_handle found = 0;
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent_return, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XClassHint hint;
            if (XGetClassHint(d, children[i], &hint)) {
                if (hint.res_class && std::strcmp(hint.res_class, class_name) == 0) found = children[i];
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
    }
    return found;
}
