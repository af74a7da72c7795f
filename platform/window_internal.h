// Shared by the window seam's own files: the table of machine windows, the video
// start, the X11 connection for foreign windows, and the key codes.
#pragma once

#include "platform/window.h"

#include <cstdint>

struct SDL_Window;

// SDL's video part, started on first use with our hints. False with no display.
bool window_video_ready();
// Gathers SDL's events into the queue. Once video runs they are gathered even
// before any window exists: a request to end the program (SIGTERM, SIGINT) comes
// as one of them, and a settings run with only its dialog must hear it.
void window_machine_events();

// The machine's own message box, on the main thread; 0 when none could be shown.
int window_machine_box(window_handle owner, const char* text, const char* caption, uint32_t flags);
// The answer of a box that cannot be shown or is closed: its safe button.
int window_refused_box_answer(uint32_t flags);

// A registered class.
struct window_class_entry {
    window_class description;
    char name[64];
    uint16_t atom;
};
const window_class_entry* window_find_class(const char* name);
// The machine's registration of the class in table slot `slot`: its atom, 0 when
// the machine refuses it.
uint16_t window_machine_register_class(const window_class* description, int slot);

// One of our machine windows.
struct own_window {
    window_handle handle;
    SDL_Window* sdl;
    const window_class_entry* window_class;
    uint32_t style;
    unsigned long child_xid;   // preview: our X11 window inside the foreign parent
    int32_t mouse_x, mouse_y;  // the pointer as last seen over the window
    bool mouse_seen;           // a mouse move has told where it is
    uint32_t size_type;        // the last wm_size given, so repeats are not given twice
    int32_t size_width, size_height;
};

own_window* window_own(window_handle window);
own_window* window_own_by_child(unsigned long child_xid);

// Called by window_destroy once the procedure has seen wm_destroy.
void window_release_machine(window_handle window);

// The per-window state kept by the operations (enabled, placement); null when
// there is none (and, with `create`, no room for one).
struct window_state {
    window_handle handle;
    bool disabled;
    bool placed;
    window_placement placement;
};
window_state* window_state_of(window_handle window, bool create);
void window_state_forget(window_handle window);

// Gives a wm_size unless it repeats the last one of that window.
void window_post_size(own_window* w, uint32_t type, int32_t width, int32_t height);

// Changes whenever the active window changes, so a foreground device can tell
// that it lost the keyboard in between.
uint32_t window_activation_serial();

// Applies the class cursor of `w` (the system's cursor is one for all windows).
void window_apply_cursor(const own_window* w);

// ---------------------------------------------------------------------------
// Foreign X11 windows, on a connection of our own: SDL reports nothing about a
// window it did not make. The preview is our child inside one of them.

// Creates our child inside `parent` and watches the parent; 0 when the parent
// does not exist.
unsigned long x11_create_child(unsigned long parent, int32_t x, int32_t y, int32_t width, int32_t height);
void x11_destroy_child(unsigned long child);
// Size changes of watched parents become size messages of our child's window, and
// their destruction destroys it.
void x11_poll();
// The rectangle of a foreign window on the screen; false when it does not exist.
bool x11_foreign_rect(unsigned long window, screen_rect* out);
// Keeps our top-level window `xid` above its foreign owner.
void x11_set_owner(unsigned long xid, unsigned long owner);

// ---------------------------------------------------------------------------
// Keys: an SDL scancode's virtual-key code and DirectInput key code (0: none).

struct key_codes {
    uint8_t virtual_key;
    uint8_t dik;
};
key_codes window_key_codes(int scancode);

// Virtual-key codes the translation needs by name.
enum virtual_key : uint8_t {
    vk_back = 0x08,
    vk_tab = 0x09,
    vk_return = 0x0D,
    vk_menu = 0x12,
    vk_escape = 0x1B,
    vk_f4 = 0x73,
    vk_f10 = 0x79,
};

// Fills a 256-byte DirectInput key state from SDL's scancode-indexed one.
void window_dik_state(const uint8_t* sdl_state, int sdl_count, uint8_t* dik_state);
