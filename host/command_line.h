// Reading the screen-saver switches.
#pragma once

#include "host/host_settings.h"

struct switch_result {
    run_mode mode;
    window_handle parent;
    bool install;  // /i was given
};

// Scans the command line (without the program name) as the system's switches.
switch_result parse_switches(const char* command_line);

// Makes the program the system's default screen saver; false (after telling the
// user) when it cannot.
bool install_as_default_saver();

// Which monitor of the list is the primary one: the system's primary, else the
// one at (0, 0), else the first.
int32_t primary_monitor_index(const monitor_list& monitors);

// The parent window named by `text`: the "Scrprev" window, a decimal id, or 0.
window_handle parse_parent_window(const char* text);
