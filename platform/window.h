// The window seam: windows and their procedures, the message queue and pump,
// monitors and display metrics, message boxes.
#pragma once

#include <cstddef>
#include <cstdint>

// A window: 0 is none. Windows of our own and foreign windows (an X11 window id on
// Linux, given in decimal on the command line) share this type.
typedef std::uintptr_t window_handle;

// Messages, with the values the system gives them.
enum window_message : uint32_t {
    wm_destroy = 0x0002,
    wm_size = 0x0005,
    wm_close = 0x0010,
    wm_quit = 0x0012,
    wm_keydown = 0x0100,
    wm_char = 0x0102,
    wm_syskeydown = 0x0104,
    wm_mousemove = 0x0200,
    wm_lbuttondown = 0x0201,
    wm_lbuttonup = 0x0202,
    wm_lbuttondblclk = 0x0203,
    wm_rbuttondown = 0x0204,
    wm_rbuttonup = 0x0205,
};

// Size types of wm_size.
enum size_type : uint32_t {
    size_restored = 0,
    size_minimized = 1,
    size_maximized = 2,
};

typedef std::intptr_t window_result;
typedef window_result (*window_procedure)(window_handle window, uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam);

struct window_msg {
    window_handle window;
    uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

inline std::intptr_t pack_low_high(uint32_t low, uint32_t high)
{
    return static_cast<std::intptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
inline uint32_t low_word(std::intptr_t l) { return static_cast<uint32_t>(l) & 0xFFFFu; }
inline uint32_t high_word(std::intptr_t l) { return (static_cast<uint32_t>(l) >> 16) & 0xFFFFu; }

// ---------------------------------------------------------------------------
// The message queue of the main thread.

// Registers the procedure that receives the messages of `window`.
void window_set_procedure(window_handle window, window_procedure procedure);
void window_forget(window_handle window);
bool window_is_known(window_handle window);

void window_post_message(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void window_post_quit(int exit_code);

// Looks at the next waiting message without removing it (gathering the machine's
// events first). False when nothing waits.
bool window_peek_message(window_msg* out);
// Removes the next message, for `filter` only when it is not 0. False for the
// quit message.
bool window_get_message(window_msg* out, window_handle filter);
// Hands a message to its window's procedure; a message for no known window is dropped.
window_result window_dispatch(const window_msg* message);
// Sends a message straight to a window's procedure.
window_result window_send(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// The machine's events reach the queue through this hook (set by the windows
// layer); the pump calls it before looking at the queue.
typedef void (*window_event_source)();
void window_set_event_source(window_event_source source);

// ---------------------------------------------------------------------------
// Display

struct screen_rect {
    int32_t left, top, right, bottom;
};

struct display_metrics {
    int32_t width, height, bits_per_pixel;
};

// Metrics of the primary display; false with no display (all zero then).
bool window_display_metrics(display_metrics* out);
// Rectangles of the monitors in the system's order; returns how many were written.
int window_monitor_rects(screen_rect* out, int capacity);

// The top-level window whose class name is `class_name`; 0 when there is none.
window_handle window_find_by_class(const char* class_name);

// ---------------------------------------------------------------------------
// Message boxes

enum message_box_flags : uint32_t {
    mb_ok = 0x0000,
    mb_yes_no = 0x0004,
    mb_icon_error = 0x0010,
    mb_icon_question = 0x0020,
    mb_icon_warning = 0x0030,
    mb_icon_information = 0x0040,
};

enum message_box_result : int {
    id_ok = 1,
    id_cancel = 2,
    id_yes = 6,
    id_no = 7,
};

int window_message_box(window_handle owner, const char* text, const char* caption, uint32_t flags);

// Tests see message boxes instead of the user: while a handler is set it answers them.
typedef int (*message_box_handler)(window_handle owner, const char* text, const char* caption, uint32_t flags);
void window_set_message_box_handler(message_box_handler handler);

// ---------------------------------------------------------------------------
// Window operations

// Destroys a window: its procedure receives wm_destroy, then it is forgotten.
void window_destroy(window_handle window);
void window_set_title(window_handle window, const char* title);
void window_enable(window_handle window, bool enabled);
