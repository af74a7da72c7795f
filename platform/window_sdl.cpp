// platform/window over SDL2: the video start, display facts and the machine's message box.
#include "platform/window.h"
#include "platform/message_box_gtk.h"
#include "platform/window_internal.h"

#include <SDL.h>

bool window_video_ready()
{
    static int state = -1;
    if (state < 0) {
        // The desktop's blanking follows our screen-saver-running flag alone; closing
        // the last window ends nothing by itself (the settings dialog may stay); a
        // full-screen window stays put when another takes the focus; the click that
        // activates a window is a click like any other.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Foreign windows and the preview are X11's; SDL's off-screen stand-in is no display.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // Requests to end the process are the os layer's to catch.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        state = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 1 : 0;
        if (state == 1) window_set_event_source(window_machine_events);
    }
    return state == 1;
}

bool window_display_available() { return window_video_ready(); }

bool window_display_metrics(display_metrics* out)
{
    *out = display_metrics{0, 0, 0};
    if (!window_video_ready()) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    out->width = mode.w;
    out->height = mode.h;
    out->bits_per_pixel = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
    // SDL names 24-bit colour in a 32-bit pixel "24"; the display context says 32.
    if (out->bits_per_pixel == 24 && SDL_BYTESPERPIXEL(mode.format) == 4) out->bits_per_pixel = 32;
    return true;
}

// SDL lists the primary display first.
bool window_primary_monitor(screen_rect* out)
{
    SDL_Rect r;
    if (!window_video_ready() || SDL_GetDisplayBounds(0, &r) != 0) return false;
    *out = screen_rect{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

int window_monitor_rects(screen_rect* out, int capacity)
{
    if (!window_video_ready()) return 0;
    int n = SDL_GetNumVideoDisplays();
    int written = 0;
    for (int i = 0; i < n && written < capacity; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        out[written++] = screen_rect{r.x, r.y, r.x + r.w, r.y + r.h};
    }
    return written;
}

// GTK's box while GTK runs, SDL's otherwise.
int window_machine_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    const int answer = message_box_gtk(owner, text, caption, flags);
    if (answer) return answer;
    // No GTK display: SDL's own box, which has no owner.
    window_video_ready();

    Uint32 sdl_flags = SDL_MESSAGEBOX_INFORMATION;
    switch (flags & 0xF0u) {
    case mb_icon_error: sdl_flags = SDL_MESSAGEBOX_ERROR; break;
    case mb_icon_warning: sdl_flags = SDL_MESSAGEBOX_WARNING; break;
    default: break;
    }
    const bool yes_no = (flags & 0x0Fu) == mb_yes_no;
    const bool ok_cancel = (flags & 0x0Fu) == mb_ok_cancel;
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yes_no) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, id_yes, "Yes"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_no, "No"};
    } else if (ok_cancel) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, id_ok, "OK"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_cancel, "Cancel"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_ok,
                            "OK"};
    }
    SDL_MessageBoxData data{sdl_flags, nullptr, caption, text, count, buttons, nullptr};
    // A box that cannot be shown, or is closed, is answered as the safe button.
    const int refused = window_refused_box_answer(flags);
    int pressed = refused;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return refused;
    return pressed < 0 ? refused : pressed;
}
