// The switches of a Linux desktop beside the system's own: XScreenSaver starts its
// savers ("hacks") with -root and the window to draw in named by the environment,
// or with -window-id for its preview; people type --help and --version.
#pragma once

#include "platform/window.h"

enum desktop_action {
    desktop_run,      // run as the switches say
    desktop_help,     // print the usage and end
    desktop_version,  // print the name and version and end
    desktop_bad,      // a switch is wrong: say why and end
};

struct desktop_switches {
    desktop_action action;
    bool hosted;           // run the saver for the desktop's screen-saver host
    bool root_window;      // hosted, drawing into the root window (no window named)
    window_handle window;  // hosted: the host's window
    char problem[160];     // desktop_bad: what is wrong
};

// Reads the program's arguments (without its name) and XScreenSaver's window
// variable (null when unset). Anything it does not know is left to the system's
// switches, so "/s", "/p 123" and the rest keep their meaning.
desktop_switches parse_desktop_switches(int count, const char* const* arguments, const char* saver_window);

// A window number as XScreenSaver writes one: decimal, or hexadecimal after "0x".
// False when `text` is not wholly such a number or it is 0.
bool parse_window_number(const char* text, window_handle* out);

// What --help prints.
extern const char* const k_usage_text;
