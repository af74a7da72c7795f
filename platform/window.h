// The window seam: window classes, windows and their procedures, the message queue
// and pump, monitors and display metrics, cursors and icons, message boxes, the
// screen-saver-running flag.
#pragma once

#include <cstddef>
#include <cstdint>

// A window: 0 is none. Windows of our own and foreign windows (an X11 window id on
// Linux, given in decimal on the command line) share this type.
typedef std::uintptr_t window_handle;

// Our own machine windows carry this bit, which no X11 window id has (their top
// three bits are always clear), so the two kinds never collide.
constexpr window_handle k_own_window_tag = 0x40000000u;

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

// wparam of the mouse messages: buttons and modifier keys held.
enum mouse_key_flags : uint32_t {
    mk_lbutton = 0x0001,
    mk_rbutton = 0x0002,
    mk_shift = 0x0004,
    mk_control = 0x0008,
    mk_mbutton = 0x0010,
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
// The primary monitor's rectangle; false with no display.
bool window_primary_monitor(screen_rect* out);

// The top-level window whose class name is `class_name`; 0 when there is none.
window_handle window_find_by_class(const char* class_name);

// False when no display can be opened, so nothing can be shown.
bool window_display_available();
// The root window of the display's default screen, a foreign window like a preview
// pane; 0 with no display.
window_handle window_root();

// ---------------------------------------------------------------------------
// Message boxes

enum message_box_flags : uint32_t {
    mb_ok = 0x0000,
    mb_ok_cancel = 0x0001,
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
// Returns the handler it replaces, so a test can put that one back.
typedef int (*message_box_handler)(window_handle owner, const char* text, const char* caption, uint32_t flags);
message_box_handler window_set_message_box_handler(message_box_handler handler);

// Boxes belong to the main thread: one asked for on another thread waits until
// the main thread shows it, which it does whenever it looks for messages, or here.
void window_serve_boxes();

// ---------------------------------------------------------------------------
// Window operations

// Destroys a window: its procedure receives wm_destroy, then it is forgotten and
// its machine window goes. A window already being destroyed is left alone.
void window_destroy(window_handle window);
// Sets the caption of one of our own windows; foreign windows keep theirs.
void window_set_title(window_handle window, const char* title);
// A disabled window receives no keyboard or mouse messages.
void window_enable(window_handle window, bool enabled);
bool window_is_enabled(window_handle window);

// The procedure's answer for everything it leaves to the system: a close request
// destroys the window, Alt+F4 as a system key asks to close it, the rest gives 0.
window_result window_default_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam);

// ---------------------------------------------------------------------------
// Window classes and machine windows

// Class styles, with the system's values. Only a class with cs_dblclks receives
// wm_lbuttondblclk; the others get a second button-down instead.
enum class_style : uint32_t {
    cs_dblclks = 0x0008,
    cs_owndc = 0x0020,
};

// Window styles, with the system's values.
enum window_style : uint32_t {
    ws_popup = 0x80000000,
    ws_child = 0x40000000,
    ws_visible = 0x10000000,
    ws_clipsiblings = 0x04000000,
    ws_clipchildren = 0x02000000,
    ws_caption = 0x00C00000,
    ws_sysmenu = 0x00080000,
    ws_thickframe = 0x00040000,
};

// Cursors and icons: the system's arrow, or one of the program's own resources.
enum window_resource_id : int32_t {
    resource_none = 0,
    resource_transparent_cursor = 153,  // 32 x 32, entirely transparent
    resource_program_icon = 154,
    cursor_arrow = 32512,
};

// System colours, with the system's indices.
enum system_colour : int32_t {
    color_window_frame = 6,
};

// Class backgrounds: none (the graphics device draws everything), or a system
// colour counted from one, as the system does.
enum window_background : int32_t {
    background_none = 0,
    background_window_frame = color_window_frame + 1,
};

struct window_class {
    uint32_t style;
    window_procedure procedure;
    void* instance;
    int32_t icon;    // window_resource_id
    int32_t cursor;  // window_resource_id
    int32_t background;
    const char* name;
};

// Registers a class; returns its atom, 0 when it cannot (already registered, full,
// or no name or procedure).
uint16_t window_register_class(const window_class* description);

// Creates a window of a registered class at x, y with the given size: with ws_child
// inside `parent` (a foreign X11 window on Linux), otherwise on the screen, `parent`
// then being its owner. The procedure receives a first wm_size with the client size
// before this returns. 0 when it cannot be made (no display, unknown class, a
// parent that does not exist).
window_handle window_create(const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                            int32_t width, int32_t height, window_handle parent);

// Show commands, with the system's values.
enum show_command : int32_t {
    sw_hide = 0,
    sw_shownormal = 1,
    sw_showminimized = 2,
    sw_showmaximized = 3,
    sw_show = 5,
};

// Showing a window other than minimized activates it.
void window_show(window_handle window, int32_t show);
// Paints what the system paints: the class background, if it has one.
void window_update(window_handle window);

// The window's rectangle on the screen; false for a window that does not exist.
bool window_get_rect(window_handle window, screen_rect* out);

struct window_placement {
    int32_t show;         // show_command
    screen_rect normal;   // the window's rectangle when neither minimized nor maximized
};
void window_set_placement(window_handle window, const window_placement* placement);
// The placement of a window as last set or, for a machine window, as it is now;
// false when none is known.
bool window_get_placement(window_handle window, window_placement* out);

// The active window of this program (the one with the keyboard focus); 0 when none.
window_handle window_active();
void window_set_active(window_handle window);
// The full-screen saver's window takes the screen as a screen saver does: above
// every panel and dock, and the keyboard its own, so no window manager's keys
// (Alt+F4) reach anything but it.
void window_take_screen(window_handle window);

// System metrics, with the system's indices: the sizes by which a captioned
// window's rectangle exceeds its client area.
enum system_metric : int32_t {
    sm_cycaption = 4,
    sm_cxframe = 32,
    sm_cyframe = 33,
};
int32_t window_system_metric(int32_t index);

// A system colour as 0x00BBGGRR.
uint32_t window_system_colour(int32_t index);

// The pictures of the program's cursor and icon as 0xAARRGGBB pixels, rows from the
// top; false for an unknown id or too small a buffer.
constexpr int k_resource_picture_size = 32;
bool window_resource_picture(int32_t resource_id, uint32_t* pixels, int capacity);

// ---------------------------------------------------------------------------
// The system's flag that a screen saver is running: while it is set the
// desktop's own blanking and locking stay away.

void window_set_screen_saver_running(bool running);
bool window_screen_saver_running();
