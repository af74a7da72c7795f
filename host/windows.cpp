/*
 * Makes the full-screen, preview and interactive windows, gives the main one its graphics device
 * and input, and handles their messages. The functions share the settings record behind g_host,
 * which keeps the window handles, the input state, the quit flag and the last size state. Both
 * creation functions register the window class, create the window and store its handle before
 * finish_main_window makes the device, then the input, and shows the result. The main window's
 * procedure deals with closing and size changes itself, then offers what is left to the input and
 * last to the default procedure.
 */
#include "host/windows.h"

#include "diagnostics/memory.h"
#include "host/cls_app.h"
#include "host/input.h"
#include "render/gfx_device.h"
#include "platform/gpu.h"

#include <cstdio>

const char* g_directx_download_address = gpu_runtime_download_address;

namespace {

// A popup without caption or border, so the picture fills the whole rectangle.
constexpr uint32_t k_saver_style = ws_popup | ws_visible | ws_clipsiblings | ws_clipchildren;
constexpr uint32_t k_preview_style = ws_child | ws_visible;
constexpr uint32_t k_extra_style = ws_popup | ws_visible | ws_clipsiblings | ws_clipchildren;
constexpr uint32_t k_interactive_style = ws_caption | ws_sysmenu;

// The class is registered once per run: after a success, later calls return early and their icon
// and cursor have no effect. It has no background brush, because the device draws the picture.
void register_main_class(int32_t icon, int32_t cursor)
{
    host_settings* h = g_host;
    if (h->main_window_class) return;
    const window_class description{cs_owndc, main_window_procedure, h->instance, icon, cursor, background_none,
                                   h->application->name};
    h->main_window_class = window_register_class(&description);
}

// Unlike the main class this one has a background brush, which is what fills these windows, since
// no device is made for them.
void register_extra_class()
{
    host_settings* h = g_host;
    if (h->extra_window_class) return;
    const window_class description{cs_owndc,  extra_window_procedure,  h->instance, resource_none,
                                   resource_transparent_cursor, background_window_frame, k_extra_window_class_name};
    h->extra_window_class = window_register_class(&description);
}

// The blank windows over every monitor but the primary one.
void create_extra_windows()
{
    host_settings* h = g_host;
    register_extra_class();
    // The limit applies to monitor indices, and the primary counts towards it. Slot i of
    // extra_windows belongs to monitor i, so the primary's slot is skipped, not closed up.
    const int count = g_monitors.count < k_max_extra_windows ? g_monitors.count : k_max_extra_windows;
    for (int i = 0; i < count; ++i) {
        const screen_rect& r = g_monitors.rects[i];
        if (i == g_monitors.primary) continue;
        const window_handle w = window_create(k_extra_window_class_name, h->application->name, k_extra_style, r.left,
                                              r.top, r.right - r.left, r.bottom - r.top, 0);
        h->extra_windows[i] = w;
        // A monitor whose window cannot be made stays uncovered; the others still get theirs.
        if (!w) continue;
        window_show(w, sw_show);
        window_update(w);
    }
}

// The device and the input for the new main window. Either fails as a text
// exception; the user is then offered the download page and the program ends.
void finish_main_window(bool tell_saver_running)
{
    host_settings* h = g_host;
    // Declared outside the try so that the handler can release it. It is still null there if the
    // device or the allocation failed.
    input_state* record = nullptr;
    try {
        create_device();
        record = static_cast<input_state*>(mem_alloc_or_throw(sizeof(input_state)));
        h->input = input_setup(record);
        if (tell_saver_running) window_set_screen_saver_running(true);
        window_show(h->main_window, sw_show);
        window_update(h->main_window);
        if (tell_saver_running) window_take_screen(h->main_window);
    } catch (...) {
        // Device and input are given up before any question is asked, and h->input is cleared so
        // that messages arriving during the message box are not passed to a freed record.
        release_device();
        input_free(record);
        h->input = nullptr;
        // A screen-saver host that took its window away while the device was
        // being made has ended the run: nothing failed.
        screen_rect host_window;
        // A failing rectangle query is taken as the sign that the host's window is gone. The
        // function then returns normally, and only the quit flag tells the caller.
        if (h->hosted && h->parent_window && !window_get_rect(h->parent_window, &host_window)) {
            h->quit = 1;
            return;
        }
        // Otherwise nobody is at that screen to answer a question.
        if (h->hosted) throw "its over";
        char text[512];
        std::snprintf(text, sizeof text, "You need updated DirectX get it Free From\n%s\nWould you like to go there now?",
                      g_directx_download_address);
        // Yes opens the page first, but either answer ends in the throw below.
        if (window_message_box(0, text, "Need New DirectX", mb_yes_no | mb_icon_warning) == id_yes)
            os_shell_open(g_directx_download_address);
        throw "its over";
    }
}

// The size message packs the client width in the low word and the height in the high word:
// 31457920 is 480 * 65536 + 640, so 640 x 480.
void resize_to_client(std::intptr_t packed_size)
{
    resize_device(static_cast<int32_t>(low_word(packed_size)), static_cast<int32_t>(high_word(packed_size)));
}

}  // namespace

// The last two members are right and bottom edges, not a size: 740 is 100 + 640 and 580 is 100 +
// 480. With a frame of 4 and a caption of 19 they become 748 and 607.
screen_rect interactive_normal_rect()
{
    const int32_t frame_width = window_system_metric(sm_cxframe);
    const int32_t frame_height = window_system_metric(sm_cyframe);
    const int32_t caption = window_system_metric(sm_cycaption);
    return screen_rect{k_interactive_left, k_interactive_top, 740 + 2 * frame_width,
                       580 + 2 * frame_height + caption};
}

// ---------------------------------------------------------------------------
// create_saver_window
void create_saver_window(window_handle parent)
{
    host_settings* h = g_host;
    if (!parent && h->mode != run_preview) create_extra_windows();

    // Full screen hides the pointer; in a preview pane it stays.
    register_main_class(resource_none, h->mode == run_preview ? cursor_arrow : resource_transparent_cursor);

    // Full screen covers the primary monitor, wherever the desktop put it.
    int32_t left = 0, top = 0, width = h->screen_width, height = h->screen_height;
    // Without a usable primary index the window stays at 0, 0. Only the position comes from the
    // monitor's rectangle; the size remains that of the screen settings.
    if (!parent && g_monitors.primary >= 0 && g_monitors.primary < g_monitors.count) {
        const screen_rect& r = g_monitors.rects[g_monitors.primary];
        left = r.left;
        top = r.top;
    }
    if (h->parent_window) {
        screen_rect r{};
        window_get_rect(h->parent_window, &r);
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    const window_handle w = window_create(h->application->name, h->application->name,
                                          parent ? k_preview_style : k_saver_style, parent ? 0 : left,
                                          parent ? 0 : top, width, height, parent);
    // Failure is reported through the quit flag alone, and no device or input is attempted.
    if (!w) {
        h->quit = 1;
        return;
    }
    // Must be stored first, since finish_main_window shows the window through this field.
    h->main_window = w;
    finish_main_window(!parent);
}

// ---------------------------------------------------------------------------
// create_interactive_window
void create_interactive_window()
{
    host_settings* h = g_host;
    register_main_class(resource_program_icon, cursor_arrow);

    const int32_t frame_width = window_system_metric(sm_cxframe);
    const int32_t frame_height = window_system_metric(sm_cyframe);
    const int32_t caption = window_system_metric(sm_cycaption);
    const window_handle w =
        window_create(h->application->name, h->application->name, k_interactive_style, k_interactive_left,
                      k_interactive_top, h->back_buffer_width + 2 * frame_width,
                      caption + h->back_buffer_height + 2 * frame_height, h->settings_dialog);
    if (!w) {
        h->quit = 1;
        return;
    }
    h->main_window = w;
    // Comes after the check above, so a failed window leaves the dialog usable.
    if (h->settings_dialog) window_enable(h->settings_dialog, false);
    const window_placement normal{sw_shownormal, interactive_normal_rect()};
    window_set_placement(w, &normal);

    // While this is null the window procedure skips input_message, so messages sent during device
    // creation do not reach an input that is not ready.
    h->input = nullptr;
    finish_main_window(false);
}

// ---------------------------------------------------------------------------
// main_window_procedure
window_result main_window_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam)
{
    host_settings* h = g_host;
    switch (message) {
    case wm_destroy:
        // The handle is cleared before end_run, so a further destroy message arriving during or
        // after it does not end the run twice.
        if (h->main_window) {
            h->main_window = 0;
            end_run();
        }
        // Closing the interactive window leaves the settings running.
        if (h->mode != run_settings) window_post_quit(0);
        break;
    case wm_close: window_destroy(window); return 0;
    case wm_syskeydown: return 0;  // no Alt+F4, no system menu from the keyboard
    case wm_size:
        // No resize here, as a minimized window has no useful client area. The state is remembered
        // because the next restore depends on it.
        if (wparam == size_minimized) {
            h->application->on_minimized();
            h->last_size_state = size_minimized;
            break;
        }
        // Leaving the maximized state returns to the fixed normal rectangle and the starting back
        // buffer; the size in the message is ignored.
        if (wparam == size_restored && h->last_size_state == size_maximized) {
            h->application->before_resize();
            const window_placement normal{sw_shownormal, interactive_normal_rect()};
            window_set_placement(window, &normal);
            resize_device(k_start_back_buffer_width, k_start_back_buffer_height);
            h->last_size_state = size_restored;
            return 0;
        }
        if (wparam == size_restored && h->last_size_state == size_minimized) {
            // Restored from the task bar it comes back maximized; the maximize
            // brings its own size message.
            h->application->before_resize();
            const window_placement maximized{sw_showmaximized, interactive_normal_rect()};
            window_set_placement(window, &maximized);
            h->last_size_state = size_restored;
            return 0;
        }
        // Plain size changes and maximizing follow the message's own size. The application is told
        // before the device is resized, as in the branches above.
        if (wparam == size_restored || wparam == size_maximized) {
            h->application->before_resize();
            resize_to_client(lparam);
            h->last_size_state = static_cast<int32_t>(wparam);
            return 0;
        }
        break;
    default: break;
    }
    // Messages that left the switch by break, including destroy and minimize, also come through
    // here. A nonzero answer from the input keeps them from the default procedure.
    if (h->input && input_message(message, wparam, lparam)) return 0;
    return window_default_procedure(window, message, wparam, lparam);
}

// ---------------------------------------------------------------------------
// extra_window_procedure
window_result extra_window_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam)
{
    // Feeds the same input state as the main window, so keys and mouse over another monitor count
    // as well.
    if (g_host->input && input_message(message, wparam, lparam)) return 0;
    return window_default_procedure(window, message, wparam, lparam);
}
