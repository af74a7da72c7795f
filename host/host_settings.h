// The one process-wide record of host state, reached through g_host.
#pragma once

#include "platform/os.h"
#include "platform/window.h"

#include <cstdint>

struct scratch_stack;
struct frame_timer;
struct input_state;
struct console_log;
class cls_app;

enum run_mode : int32_t {
    run_saver = 1,
    run_settings = 2,
    run_preview = 3,
    run_none = 4,
};

constexpr int k_max_monitors = 20;
constexpr int k_max_extra_windows = 10;
constexpr int k_start_back_buffer_width = 640;
constexpr int k_start_back_buffer_height = 480;

typedef void (*frame_hook)();

struct monitor_list {
    screen_rect rects[k_max_monitors];
    int32_t count;
    // Which of them is the primary one, the saver's own. On Windows it is the one
    // at (0, 0); an X11 desktop may put it anywhere.
    int32_t primary;
};

struct host_settings {
    scratch_stack* scratch;
    frame_timer* timer;
    input_state* input;
    console_log* log;
    run_mode mode;
    int32_t screen_width;
    int32_t screen_height;
    int32_t bits_per_pixel;
    uint16_t main_window_class;
    window_handle main_window;
    int32_t back_buffer_height;
    int32_t back_buffer_width;
    int32_t last_size_state;
    window_handle extra_windows[k_max_extra_windows];
    uint16_t extra_window_class;
    window_handle settings_dialog;
    void* instance;
    char start_directory[k_max_path];
    int32_t quit;
    frame_hook hook;
    cls_app* application;
    window_handle parent_window;
    int32_t report_started;
    // Non-zero when a desktop's screen-saver host started the saver in a window of
    // its own: the host watches the input and ends the run itself.
    int32_t hosted;
};

extern host_settings* g_host;
extern monitor_list g_monitors;

