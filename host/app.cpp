// The skeleton of the program: start-up, the run for a run mode, the frame loop,
// and the teardown of a run and of the process.
#include "host/cls_app.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "dialogs/dialog_resources.h"
#include "host/fast_sqrt.h"
#include "host/frame_timer.h"
#include "host/input.h"
#include "host/scratch_stack.h"
#include "host/windows.h"
#include "platform/fault.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "render/gfx_device.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>

// Being static, the record starts out all zero, so its handles and pointers read as "none" until
// program_main and the window code fill them in.
static host_settings g_host_storage;
host_settings* g_host;
monitor_list g_monitors;

// Static initialisation: the square-root table, the host record, the exit handler.
namespace {
// The constructor runs before main, so g_host is valid by the time program_main dereferences it
// unchecked. Exit handlers run in reverse order of registration, so one registered after this one
// runs before final_cleanup.
struct static_start {
    static_start()
    {
        build_sqrt_table();
        g_host = &g_host_storage;
        std::atexit(final_cleanup);
    }
} g_static_start;
}  // namespace

void format_fps_title(char* out, std::size_t size, const char* name, const char* version, int fps)
{
    std::snprintf(out, size, "%s %s %dfps", name, version, fps);
}

static void reset_fpu() { std::feclearexcept(FE_ALL_EXCEPT); }

int run()
{
    host_settings* h = g_host;
    reset_fpu();
    h->application->init();

    switch (h->mode) {
    // Both modes draw, so both need a window and a device; parent_window is the one parsed from
    // the switches. When window creation sets quit, the device objects are skipped and the frame
    // loop returns at once.
    case run_saver:
    case run_preview:
        create_saver_window(h->parent_window);
        if (!h->quit) h->application->create_device_objects();
        break;
    case run_settings: {
        const window_handle parent = h->parent_window;
        h->settings_dialog = create_dialog(h->application->settings_dialog_id(), parent);
        // If the dialog cannot be created, the handle stays 0 and frame_loop returns on its first
        // pass for want of a window.
        if (h->settings_dialog) {
            ui_show(h->settings_dialog);
            if (parent) window_enable(parent, false);
        }
        break;
    }
    case run_none:
    default:
        break;
    }

    frame_loop();
    end_run();
    if (window_screen_saver_running()) window_set_screen_saver_running(false);
    return 0;
}

static bool is_extra_window(window_handle w)
{
    if (!w) return false;
    for (window_handle e : g_host->extra_windows)
        if (e == w) return true;
    return false;
}

void draw_frame_scene()
{
    if (begin_scene() != 0) return;
    if (g_host->hook) g_host->hook();
    const uint32_t stages = gfx_stage_count();
    for (uint32_t stage = 0; stage < stages; ++stage) set_texture(stage, 0);
    end_scene();
}

void render_frame()
{
    draw_frame_scene();
    present();
}

// The timer advances first, so the frame hook sees this frame's dt and tick flags. The title is
// rewritten just on frames where the tick_1 flag is set, and not while the window is minimized.
static void draw_one_frame()
{
    host_settings* h = g_host;
    frame_timer_update(h->timer);
    if (h->timer->ticks[tick_1] && h->last_size_state != size_minimized) {
        char title[128];
        format_fps_title(title, sizeof title, h->application->name, h->application->version, h->timer->fps);
        window_set_title(h->main_window, title);
    }
    input_poll();
    render_frame();
}

void frame_loop()
{
    host_settings* h = g_host;
    for (;;) {
        // A termination request becomes an ordinary quit, so the run still goes through end_run.
        if (os_termination_requested()) h->quit = 1;
        if (h->quit) return;
        if (!h->settings_dialog && !h->main_window) return;
        // With the dialog alone no frame is drawn to pace the loop, so it sleeps 10 ms a pass
        // instead of spinning.
        if (h->settings_dialog && !h->main_window) os_sleep(10);
        // Last frame's events are cleared before the messages are handled; done afterwards, it
        // would wipe new clicks and keys before the frame hook could see them.
        if (h->main_window && h->input) input_frame_start();

        // The dialogs handle their own events, keys included, before the windows'.
        if (h->settings_dialog) ui_pump();
        window_msg msg;
        while (window_peek_message(&msg)) {
            window_handle filter = 0;
            if (h->main_window && msg.window == h->main_window) filter = h->main_window;
            else if (is_extra_window(msg.window)) filter = msg.window;
            if (!window_get_message(&msg, filter)) return;
            window_dispatch(&msg);
        }

        // The handle is tested again because a message dispatched above may have closed the
        // window.
        if (h->main_window) draw_one_frame();
    }
}

// The teardown runs from user to provider: the application releases its scenes while the device
// still exists, and the device goes before the main window. Handles and pointers are cleared as
// they are released.
void end_run()
{
    host_settings* h = g_host;
    if (!h) return;
    if (h->settings_dialog) {
        window_enable(h->settings_dialog, true);
        window_set_active(h->settings_dialog);
    }
    for (window_handle& w : h->extra_windows) {
        if (w) window_destroy(w);
        w = 0;
    }
    if (h->application) h->application->release();
    if (h->input) {
        input_free(h->input);
        h->input = nullptr;
    }
    release_device();
    if (h->main_window) {
        // The handle is cleared before the call, so code that runs during the destruction already
        // finds no main window.
        const window_handle w = h->main_window;
        h->main_window = 0;
        window_destroy(w);
    }
    reset_fpu();
}

void final_cleanup()
{
    host_settings* h = g_host;
    if (!h) return;
    // A handle still set means the process is exiting without a finished end_run. It is zeroed
    // first, so end_run releases the rest and skips destroying the window.
    if (h->main_window) {
        h->main_window = 0;
        end_run();
    }
    scratch_destroy(h->scratch);
    h->scratch = nullptr;
    mem_free(h->timer);
    h->timer = nullptr;
    if (h->log) log_close_file(h->log);
    mem_free(h->log);
    h->log = nullptr;
    g_host = nullptr;
    // The heap goes last because the mem_free calls above still need it.
    mem_heap_destroy();
}
