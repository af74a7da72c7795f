// Window classes and machine windows over SDL2, and the translation of SDL's
// events into the messages of the queue.
#include "platform/window_internal.h"
#include "platform/window_native.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

namespace {

// Keeps a fixed table of the program's own windows, each an SDL window made new or wrapped around
// an X11 child of a foreign window. A handle is a tag bit pattern combined with SDL's window id,
// so an event's id leads straight back to its table entry. Creation registers the pump as the
// event source; the pump drains SDL's events and translates them into posted messages for the
// window's procedure. Size, pointer position and activation are remembered so that repeated
// reports are not passed on as changes. Release empties the entry for the next window.
constexpr int k_max_own_windows = 32;
constexpr uint16_t k_first_atom = 0xC000;  // where the system starts counting class atoms

// A handle of zero marks a free entry. Pointers into this table keep their address after a
// release, but the entry may then be empty or belong to another window, so keep handles, not
// pointers, across calls that can destroy a window.
own_window g_windows[k_max_own_windows];

window_handle g_active;
// Grows by one at each real change of g_active, including a change to none, so a caller can notice
// a switch away and back that comparing handles would miss.
uint32_t g_activation_serial;

own_window* own_by_sdl_id(uint32_t id)
{
    // SDL uses zero for no window; its real ids start at 1.
    if (!id) return nullptr;
    return window_own(k_own_window_tag | id);
}

// Key events may come without a window when SDL does not know the focus; they are
// the active window's then.
own_window* keyboard_target(uint32_t id)
{
    own_window* w = own_by_sdl_id(id);
    // The fallback also covers an id that is not in the table. The result may still be null, when
    // nothing or a foreign window is active, and takes_input turns that away.
    return w ? w : window_own(g_active);
}

// Accepts null, so the translators call it before they touch the window.
bool takes_input(const own_window* w) { return w && window_is_enabled(w->handle); }

uint32_t mouse_flags(uint32_t sdl_buttons)
{
    uint32_t flags = 0;
    if (sdl_buttons & SDL_BUTTON_LMASK) flags |= mk_lbutton;
    if (sdl_buttons & SDL_BUTTON_RMASK) flags |= mk_rbutton;
    if (sdl_buttons & SDL_BUTTON_MMASK) flags |= mk_mbutton;
    // The modifiers come from SDL's current state, not from the event, since mouse events carry
    // none.
    const SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) flags |= mk_shift;
    if (mod & KMOD_CTRL) flags |= mk_control;
    return flags;
}

void set_active(window_handle window)
{
    if (g_active == window) return;
    g_active = window;
    ++g_activation_serial;
}

// Fills the window with its class's background colour and shows it at once, without a paint
// message.
void paint_background(own_window* w)
{
    const int32_t background = w->window_class->description.background;
    // Such windows are created for OpenGL, and SDL does not allow a window surface to be combined
    // with that.
    if (background == background_none) return;
    SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
    if (!surface) return;
    // The class stores the colour index plus one. The colour comes back with red in the lowest
    // byte: 0x000000FF splits into 255, 0, 0.
    const uint32_t colour = window_system_colour(background - 1);
    SDL_FillRect(surface, nullptr,
                 SDL_MapRGB(surface->format, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    SDL_UpdateWindowSurface(w->sdl);
}

// For SDL events that tell of a new state without giving a size.
void current_size_message(own_window* w, uint32_t type)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(w->sdl, &width, &height);
    window_post_size(w, type, width, height);
}

void translate_window_event(const SDL_WindowEvent& e)
{
    own_window* w = own_by_sdl_id(e.windowID);
    // Events can still be queued for a window already released; they end here.
    if (!w) return;
    switch (e.event) {
    // The window stays alive until its procedure handles the message, so the program can decline
    // to close.
    case SDL_WINDOWEVENT_CLOSE: window_post_message(w->handle, wm_close, 0, 0); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // SDL may report the new size before or after the maximized event. Reading the flag here
        // lets both reports carry the same type, so window_post_size can drop the second.
        const bool maximized = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) != 0;
        window_post_size(w, maximized ? size_maximized : size_restored, e.data1, e.data2);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: window_post_size(w, size_minimized, 0, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED: current_size_message(w, size_maximized); break;
    case SDL_WINDOWEVENT_RESTORED: current_size_message(w, size_restored); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: set_active(w->handle); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // If another of our windows has already become active, a late loss report for the old one
        // must not clear it.
        if (g_active == w->handle) set_active(0);
        break;
    case SDL_WINDOWEVENT_EXPOSED: paint_background(w); break;
    case SDL_WINDOWEVENT_ENTER: window_apply_cursor(w); break;
    default: break;
    }
}

// Posts a key-down message and, where the key stands for a control character, a character message
// after it. Printable characters come separately through translate_text.
void translate_key(const SDL_KeyboardEvent& e)
{
    own_window* w = keyboard_target(e.windowID);
    if (!takes_input(w)) return;
    const key_codes codes = window_key_codes(e.keysym.scancode);
    if (!codes.virtual_key) return;
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    // As the system packs it: repeat count, scan code, extended key, Alt held, repeat.
    uint32_t lparam = 1u | (static_cast<uint32_t>(codes.dik & 0x7F) << 16);
    // The right arrow has code 0xCD: the low seven bits give 0x4D in bits 16 to 22 and the top bit
    // becomes bit 24, so a first press packs to 0x014D0001.
    if (codes.dik & 0x80) lparam |= 1u << 24;
    if (alt) lparam |= 1u << 29;
    if (e.repeat) lparam |= 1u << 30;
    const bool system_key = alt || codes.virtual_key == vk_f10;
    window_post_message(w->handle, system_key ? wm_syskeydown : wm_keydown, codes.virtual_key, lparam);
    // Key presses with Alt, and F10, produce no character message.
    if (system_key) return;

    // The control characters SDL's text input never reports.
    uint8_t character = 0;
    const uint8_t vk = codes.virtual_key;
    // These four virtual keys have the same number as their control character. Ctrl with a letter
    // counts from 1, so Ctrl+C gives 'C' - 'A' + 1 = 3.
    if (vk == vk_back || vk == vk_tab || vk == vk_return || vk == vk_escape) character = vk;
    else if ((e.keysym.mod & KMOD_CTRL) && vk >= 'A' && vk <= 'Z') character = static_cast<uint8_t>(vk - 'A' + 1);
    if (character) window_post_message(w->handle, wm_char, character, lparam);
}

void translate_text(const SDL_TextInputEvent& e)
{
    own_window* w = keyboard_target(e.windowID);
    if (!takes_input(w)) return;
    if (SDL_GetModState() & KMOD_ALT) return;  // Alt with a key is a system key, not a character
    const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text);
    while (*p) {
        // One character per UTF-8 sequence; beyond Latin-1 it has no 8-bit form.
        uint32_t code = *p;
        // The lead byte tells how many bytes follow and loses its marker bits. For 0xC3 0xA9 the
        // lead leaves 3, and (3 << 6) | 0x29 gives 0xE9, which fits and is posted as it is; 0xE2
        // 0x82 0xAC gives 0x20AC and is posted as '?'.
        int extra = 0;
        if (code >= 0xF0) code &= 0x07, extra = 3;
        else if (code >= 0xE0) code &= 0x0F, extra = 2;
        else if (code >= 0xC0) code &= 0x1F, extra = 1;
        ++p;
        // Stops at the first byte that is not a continuation, the terminating zero included, so a
        // sequence cut short cannot carry the read past the end of the text.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) code = (code << 6) | (*p & 0x3F);
        window_post_message(w->handle, wm_char, code <= 0xFF ? code : '?', 1);
    }
}

void translate_motion(const SDL_MouseMotionEvent& e)
{
    own_window* w = own_by_sdl_id(e.windowID);
    if (!takes_input(w)) return;
    // SDL reports the pointer where it already was when a window first appears
    // under it. That first report goes on as a mouse move, as the system's first
    // one does: it tells the input where the pointer rests, so the next small
    // nudge is seen as small and not as a jump from the corner. Later reports of
    // the same place are no movement.
    if (w->mouse_seen && e.x == w->mouse_x && e.y == w->mouse_y) return;
    w->mouse_seen = true;
    w->mouse_x = e.x;
    w->mouse_y = e.y;
    window_post_message(w->handle, wm_mousemove, mouse_flags(e.state), pack_low_high(e.x, e.y));
}

void translate_button(const SDL_MouseButtonEvent& e)
{
    own_window* w = own_by_sdl_id(e.windowID);
    if (!takes_input(w)) return;
    // Remembering the place of the click keeps a later motion report of the same spot from
    // counting as movement. mouse_seen is left alone, so the first motion report still goes out.
    w->mouse_x = e.x;
    w->mouse_y = e.y;
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    uint32_t message;
    switch (e.button) {
    case SDL_BUTTON_LEFT:
        message = down ? wm_lbuttondown : wm_lbuttonup;
        // Only classes that ask for double-clicks get them, for every second click.
        if (down && (w->window_class->description.style & cs_dblclks) && e.clicks % 2 == 0)
            message = wm_lbuttondblclk;
        break;
    case SDL_BUTTON_RIGHT: message = down ? wm_rbuttondown : wm_rbuttonup; break;
    // Other buttons, the middle one among them, post no message of their own; the middle one shows
    // only in the flags.
    default: return;
    }
    // The event names just the button that changed, so the full set of held buttons is asked from
    // SDL.
    window_post_message(w->handle, message, mouse_flags(SDL_GetMouseState(nullptr, nullptr)),
                        pack_low_high(e.x, e.y));
}

void translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT: translate_window_event(e.window); break;
    case SDL_KEYDOWN: translate_key(e.key); break;
    case SDL_TEXTINPUT: translate_text(e.text); break;
    case SDL_MOUSEMOTION: translate_motion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translate_button(e.button); break;
    case SDL_QUIT: window_post_quit(0); break;  // the machine asks the program to end
    default: break;
    }
}

void pump_machine_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
    x11_poll();
}

SDL_Surface* resource_surface(int32_t resource_id)
{
    // The surface made below points at this buffer instead of copying it. A caller must finish
    // with the surface and free it before the next call overwrites the pixels.
    static uint32_t pixels[k_resource_picture_size * k_resource_picture_size];
    if (!window_resource_picture(resource_id, pixels, k_resource_picture_size * k_resource_picture_size))
        return nullptr;
    return SDL_CreateRGBSurfaceWithFormatFrom(pixels, k_resource_picture_size, k_resource_picture_size, 32,
                                              k_resource_picture_size * 4, SDL_PIXELFORMAT_ARGB8888);
}

unsigned long sdl_x11_window(SDL_Window* sdl)
{
    SDL_SysWMinfo info;
    // SDL reads the version from the structure before filling it, and the call fails if it is not
    // set.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

}  // namespace

void window_machine_events() { pump_machine_events(); }

// ---------------------------------------------------------------------------
// Classes

// Classes are the program's own here; the atoms count as the system's do.
uint16_t window_machine_register_class(const window_class*, int slot)
{
    // Slot 3 gives 0xC003.
    return static_cast<uint16_t>(k_first_atom + slot);
}

// ---------------------------------------------------------------------------
// Windows

own_window* window_own(window_handle window)
{
    // Rejects foreign handles and also zero, which would otherwise match the first free entry.
    if (!(window & k_own_window_tag)) return nullptr;
    for (own_window& w : g_windows)
        if (w.handle == window) return &w;
    return nullptr;
}

own_window* window_own_by_child(unsigned long child_xid)
{
    // Top-level windows have a child_xid of zero, so zero must not be searched for.
    if (!child_xid) return nullptr;
    for (own_window& w : g_windows)
        if (w.handle && w.child_xid == child_xid) return &w;
    return nullptr;
}

SDL_Window* window_native_sdl(window_handle window)
{
    const own_window* w = window_own(window);
    return w ? w->sdl : nullptr;
}

void window_post_size(own_window* w, uint32_t type, int32_t width, int32_t height)
{
    // One maximize can arrive as a size change and as a maximized event; the second finds the same
    // three values and is dropped.
    if (type == w->size_type && width == w->size_width && height == w->size_height) return;
    w->size_type = type;
    w->size_width = width;
    w->size_height = height;
    window_post_message(w->handle, wm_size, type, pack_low_high(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
}

// Returns zero on failure. The new window is built in a local and copied to the table only when
// complete, so a failed attempt leaves the slot free.
window_handle window_create(const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                            int32_t width, int32_t height, window_handle parent)
{
    const window_class_entry* c = window_find_class(class_name);
    if (!c || width <= 0 || height <= 0 || !window_video_ready()) return 0;
    own_window* slot = nullptr;
    for (own_window& w : g_windows)
        if (!w.handle) {
            slot = &w;
            break;
        }
    if (!slot) return 0;

    // Classes without a background are drawn by the graphics device.
    const bool drawn_by_device = c->description.background == background_none;
    own_window w{};
    w.window_class = c;
    w.style = style;
    if (style & ws_child) {
        if (!parent || window_own(parent)) return 0;  // a child lives in a foreign window
        w.child_xid = x11_create_child(parent, x, y, width, height);
        if (!w.child_xid) return 0;
        // SDL reads this hint while wrapping the window, so it must be set before the next call.
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, drawn_by_device ? "1" : "0");
        w.sdl = SDL_CreateWindowFrom(reinterpret_cast<void*>(w.child_xid));
        if (!w.sdl) {
            // SDL has not taken over the X11 child, so it is removed here.
            x11_destroy_child(w.child_xid);
            return 0;
        }
    } else {
        Uint32 flags = drawn_by_device ? SDL_WINDOW_OPENGL : 0;
        if (!(style & ws_caption)) flags |= SDL_WINDOW_BORDERLESS;
        if (style & ws_thickframe) flags |= SDL_WINDOW_RESIZABLE;
        if (!(style & ws_visible)) flags |= SDL_WINDOW_HIDDEN;
        w.sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
        if (!w.sdl) return 0;
        if (c->description.icon != resource_none) {
            SDL_Surface* icon = resource_surface(c->description.icon);
            if (icon) {
                SDL_SetWindowIcon(w.sdl, icon);
                SDL_FreeSurface(icon);
            }
        }
        // An owner keeps its owned windows above it.
        const unsigned long xid = parent ? sdl_x11_window(w.sdl) : 0;
        // A foreign owner is known only by its X11 id and needs the X11 call; one of our own goes
        // through SDL. Without an X11 window a foreign owner is not set.
        if (xid && !window_own(parent)) x11_set_owner(xid, parent);
        else if (own_window* owner = window_own(parent)) SDL_SetWindowModalFor(w.sdl, owner->sdl);

        // Where the pointer is now: SDL reports it once the window appears, though
        // nothing moved.
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(w.sdl, &wx, &wy);
        w.mouse_x = gx - wx;
        w.mouse_y = gy - wy;
    }
    w.handle = k_own_window_tag | SDL_GetWindowID(w.sdl);
    *slot = w;
    // Must come before the size message below, which is sent to this procedure.
    window_set_procedure(w.handle, c->description.procedure);
    window_set_event_source(pump_machine_events);
    if (!w.child_xid) window_apply_cursor(slot);

    // The first size message arrives before creation returns.
    int client_width = 0, client_height = 0;
    SDL_GetWindowSize(slot->sdl, &client_width, &client_height);
    // Recorded before sending, so SDL's own later report of the same size is not posted again.
    slot->size_type = size_restored;
    slot->size_width = client_width;
    slot->size_height = client_height;
    const window_handle handle = slot->handle;
    window_send(handle, wm_size, size_restored,
                pack_low_high(static_cast<uint32_t>(client_width), static_cast<uint32_t>(client_height)));
    // The procedure may have destroyed the window while handling the size message. It is looked up
    // anew by handle, and creation then reports zero.
    if ((style & ws_visible) && window_own(handle)) paint_background(window_own(handle));
    return window_own(handle) ? handle : 0;
}

void window_release_machine(window_handle window)
{
    window_state_forget(window);
    own_window* w = window_own(window);
    if (!w) return;
    if (g_active == window) set_active(0);
    // The SDL window goes first because it wraps the X11 child; SDL does not destroy a window it
    // did not create, so the child is destroyed separately.
    SDL_DestroyWindow(w->sdl);
    if (w->child_xid) x11_destroy_child(w->child_xid);
    *w = own_window{};
}

void window_update(window_handle window)
{
    own_window* w = window_own(window);
    if (w) paint_background(w);
}

// ---------------------------------------------------------------------------
// Activation and cursors

window_handle window_active() { return g_active; }

uint32_t window_activation_serial() { return g_activation_serial; }

void window_set_active(window_handle window)
{
    own_window* w = window_own(window);
    if (w && !w->child_xid) {
        SDL_RaiseWindow(w->sdl);
        SDL_SetWindowInputFocus(w->sdl);
    }
    // Takes effect at once instead of waiting for SDL's focus event. When that event comes, the
    // handle is already active and the serial does not grow twice. Zero and foreign handles are
    // accepted too.
    set_active(window);
}

void window_apply_cursor(const own_window* w)
{
    // Both cursors are made on first need and then shared by all windows. If making one fails, the
    // pointer stays null and the next call tries again.
    static SDL_Cursor* transparent;
    static SDL_Cursor* arrow;
    SDL_Cursor* cursor = nullptr;
    switch (w->window_class->description.cursor) {
    case resource_transparent_cursor:
        if (!transparent) {
            SDL_Surface* surface = resource_surface(resource_transparent_cursor);
            if (surface) {
                transparent = SDL_CreateColorCursor(surface, 0, 0);
                SDL_FreeSurface(surface);
            }
        }
        cursor = transparent;
        break;
    case cursor_arrow:
        if (!arrow) arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        cursor = arrow;
        break;
    default: break;
    }
    // Any other cursor id, or a failed creation, leaves the current cursor as it is.
    if (cursor) SDL_SetCursor(cursor);
}
