// Makes a plain X11 window to host a preview, as the display settings would: prints
// its id in decimal, keeps it until standard input ends, then destroys it.
//
//   make_x_window [width height [rrggbb]]
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 320;
    const int height = argc > 2 ? std::atoi(argv[2]) : 240;
    const unsigned long colour = argc > 3 ? std::strtoul(argv[3], nullptr, 16) : 0x305080;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "make_x_window: bad size\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "make_x_window: no display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, colour);
    XStoreName(display, window, "preview host");
    XMapWindow(display, window);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);

    // Serve the X connection until standard input closes.
    char buffer[64];
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        poll(fds, 2, 200);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            if (read(0, buffer, sizeof buffer) <= 0) break;
        }
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
