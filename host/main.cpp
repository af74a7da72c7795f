// The entry point: the program's switches become one command line, as the system
// hands them to a screen saver, after the desktop's own (help, version, and how
// XScreenSaver starts its savers) are dealt with.
#include "host/cls_app.h"
#include "host/command_line.h"
#include "host/corvane.h"
#include "host/desktop_switches.h"
#include "platform/os.h"
#include "platform/window.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    os_catch_termination();
    cls_corvane application;

    char saver_window[64];
    const bool host_named = os_environment("XSCREENSAVER_WINDOW", saver_window, sizeof saver_window);
    const desktop_switches desktop = parse_desktop_switches(argc - 1, argv + 1, host_named ? saver_window : nullptr);
    switch (desktop.action) {
    case desktop_help: std::fputs(k_usage_text, stdout); return 0;
    case desktop_version: std::printf("Wavelume %s\n", application.version); return 0;
    case desktop_bad:
        std::fprintf(stderr, "wavelume: %s\nTry 'wavelume --help'.\n", desktop.problem);
        return 2;
    case desktop_run: break;
    }

    std::string command_line;
    if (desktop.hosted) {
        // The saver's own run, drawn into the host's window as into a preview pane.
        const window_handle window = desktop.root_window ? window_root() : desktop.window;
        command_line = "/s " + std::to_string(window);
        g_host->hosted = 1;
    } else {
        for (int i = 1; i < argc; ++i) {
            if (i > 1) command_line += ' ';
            command_line += argv[i];
        }
    }

    const run_mode mode = parse_switches(command_line.c_str()).mode;
    if ((mode == run_saver || mode == run_preview) && !window_display_available()) {
        char display[256];
        if (os_environment("DISPLAY", display, sizeof display))
            std::fprintf(stderr, "wavelume: cannot open the display \"%s\"\n", display);
        else
            std::fprintf(stderr, "wavelume: cannot open a display (DISPLAY is not set)\n");
        return 1;
    }
    return program_main(application, nullptr, command_line.c_str());
}
