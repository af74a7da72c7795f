/*
 * Turns the switch text into a run mode, a parent window and an install flag, then fills the host
 * record and starts the run. Control enters at program_main, which parses the switches, installs
 * the saver if asked, records the screen and monitor layout and calls run. The results travel
 * through g_host and g_monitors, which the run reads later. g_host must already point to its
 * record, and the log must exist before the first line is logged.
 */
#include "host/command_line.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/cls_app.h"
#include "host/frame_timer.h"
#include "host/scratch_stack.h"
#include "platform/fault.h"
#include "platform/os.h"
#include "platform/saver_host.h"
#include "platform/window.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// The digits may follow white space and end at the first other character: " 123 x" gives 123,
// while "x 123" gives 0. The "scrprev" test is case-sensitive and matches anywhere in the text, so
// it wins over a number.
window_handle parse_parent_window(const char* text)
{
    if (std::strstr(text, "scrprev")) return window_find_by_class("Scrprev");
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
    window_handle value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) value = value * 10 + static_cast<window_handle>(*text - '0');
    return value;
}

// Without a switch the result is the settings with no parent. For "/p 123" the slash at index 0
// makes the parent text " 123", giving run_preview and 123. Just the one letter after a slash
// counts, in either case, and a later known letter replaces the mode: "/s /c" ends as
// run_settings.
switch_result parse_switches(const char* command_line)
{
    switch_result result{run_settings, 0, false};
    const std::size_t length = std::strlen(command_line);
    for (std::size_t i = 0; i < length; ++i) {
        if (command_line[i] != '/') continue;
        // Every switch reads the parent window anew from two characters on, so the
        // last switch wins.
        if (length > 2) result.parent = i + 2 <= length ? parse_parent_window(command_line + i + 2) : 0;
        // A slash at the very end has no letter; the 0 falls to the default case and leaves the
        // mode alone.
        const char letter = i + 1 < length ? static_cast<char>(std::tolower(static_cast<unsigned char>(command_line[i + 1]))) : 0;
        switch (letter) {
        case 's': result.mode = run_saver; break;
        case 'c': result.mode = run_settings; break;
        case 'p': result.mode = run_preview; break;
        case 'a':
            result.parent = i + 2 <= length ? parse_parent_window(command_line + i + 2) : 0;
            result.mode = run_none;
            break;
        case 'i':
            // A later switch does not clear this flag, so "/i /s" both installs and runs the
            // saver.
            result.install = true;
            result.mode = run_none;
            break;
        default: break;
        }
    }
    return result;
}

bool install_as_default_saver()
{
    char path[k_max_path];
    char message[1024] = "";
    // If the program's own path is not found, the install is not tried and the message stays
    // empty, so the box below shows the bare sentence without the blank line.
    const bool ok = os_module_path(path, sizeof path) && saver_host_install(path, message, sizeof message);
    if (!ok) {
        char text[1200];
        std::snprintf(text, sizeof text, "Could Not Install Wavelume As The Default Screensaver%s%s",
                      message[0] ? "\n\n" : "", message);
        window_message_box(0, text, "ERROR", mb_icon_error);
    } else if (message[0]) {
        std::printf("%s\n", message);
    }
    return ok;
}

// The list is walked from the end, so the origin fallback finishes on the lowest index at (0, 0).
// With monitors at (-1920, 0) and (0, 0) and no primary reported, the result is 1. An empty list
// gives 0.
int32_t primary_monitor_index(const monitor_list& monitors)
{
    screen_rect primary{};
    const bool known = window_primary_monitor(&primary);
    int32_t at_origin = 0;
    for (int32_t i = monitors.count - 1; i >= 0; --i) {
        const screen_rect& r = monitors.rects[i];
        if (known && r.left == primary.left && r.top == primary.top && r.right == primary.right &&
            r.bottom == primary.bottom)
            return i;
        if (r.left == 0 && r.top == 0) at_origin = i;
    }
    return at_origin;
}

static void* zeroed_or_throw(std::size_t size)
{
    void* p = mem_alloc_or_throw(size);
    std::memset(p, 0, size);
    return p;
}

int program_main(cls_app& application, void* instance, const char* command_line)
{
    host_settings* h = g_host;
    // The pointers are nulled before the first allocation, so if one throws, final_cleanup does
    // not meet stale values from here.
    h->application = &application;
    h->scratch = nullptr;
    h->timer = nullptr;
    h->input = nullptr;
    h->log = nullptr;
    h->mode = static_cast<run_mode>(0);

    fault_guard_begin(g_crash_reporter);

    h->log = static_cast<console_log*>(zeroed_or_throw(sizeof(console_log)));
    h->timer = static_cast<frame_timer*>(zeroed_or_throw(sizeof(frame_timer)));
    h->scratch = scratch_create();

    log_info("Command line is: (%s)", command_line);

    h->quit = 0;
    const switch_result switches = parse_switches(command_line);
    h->mode = switches.mode;
    h->parent_window = switches.parent;
    // With /i alone the mode is run_none, so the run that follows opens no window and ends after
    // init and teardown.
    if (switches.install) install_as_default_saver();

    h->instance = instance;
    h->back_buffer_height = k_start_back_buffer_height;
    h->back_buffer_width = k_start_back_buffer_width;

    display_metrics metrics;
    window_display_metrics(&metrics);
    h->screen_width = metrics.width;
    h->screen_height = metrics.height;
    h->bits_per_pixel = metrics.bits_per_pixel;

    // Monitors past the list's capacity are ignored.
    g_monitors.count = window_monitor_rects(g_monitors.rects, k_max_monitors);
    // This reads the count stored just above, so the order of the two lines matters.
    g_monitors.primary = primary_monitor_index(g_monitors);

    os_current_directory(h->start_directory, sizeof h->start_directory);

    // The hook starts empty; the application sets it in create_device_objects, which run calls
    // once the window is there.
    h->hook = nullptr;
    const int result = run();
    fault_guard_end();
    return result;
}
