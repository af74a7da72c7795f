// Operations on windows: title, enabling, showing, placement, rectangles, system
// metrics and colours, the default procedure, the screen-saver-running flag.
#include "platform/window_internal.h"

#include <SDL.h>

namespace {

bool g_screen_saver_running;

// Windows of ours that the system manages; a preview child belongs to its parent.
own_window* top_level(window_handle window)
{
    own_window* w = window_own(window);
    return w && !w->child_xid ? w : nullptr;
}

}  // namespace

void window_set_title(window_handle window, const char* title)
{
    if (own_window* w = top_level(window)) SDL_SetWindowTitle(w->sdl, title);
}

void window_enable(window_handle window, bool enabled)
{
    if (window_state* s = window_state_of(window, !enabled)) s->disabled = !enabled;
}

bool window_is_enabled(window_handle window)
{
    const window_state* s = window_state_of(window, false);
    return !(s && s->disabled);
}

void window_show(window_handle window, int32_t show)
{
    own_window* w = top_level(window);
    if (!w) return;
    const bool sizable = (w->style & ws_thickframe) != 0;
    switch (show) {
    case sw_hide: SDL_HideWindow(w->sdl); return;
    case sw_showminimized:
        SDL_ShowWindow(w->sdl);
        SDL_MinimizeWindow(w->sdl);
        return;
    case sw_showmaximized:
        // The system maximizes a window without a sizing border too; a window manager
        // does that only for a window that may change its size.
        SDL_SetWindowResizable(w->sdl, SDL_TRUE);
        SDL_ShowWindow(w->sdl);
        SDL_MaximizeWindow(w->sdl);
        break;
    case sw_shownormal:
        SDL_ShowWindow(w->sdl);
        if (SDL_GetWindowFlags(w->sdl) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) SDL_RestoreWindow(w->sdl);
        SDL_SetWindowResizable(w->sdl, sizable ? SDL_TRUE : SDL_FALSE);
        break;
    default: SDL_ShowWindow(w->sdl); break;
    }
    window_set_active(window);
}

bool window_get_rect(window_handle window, screen_rect* out)
{
    if (own_window* w = window_own(window)) {
        if (w->child_xid) return x11_foreign_rect(w->child_xid, out);
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w->sdl, &x, &y);
        SDL_GetWindowSize(w->sdl, &width, &height);
        *out = screen_rect{x, y, x + width, y + height};
        return true;
    }
    if (!window || (window & k_own_window_tag)) return false;
    return x11_foreign_rect(window, out);
}

void window_set_placement(window_handle window, const window_placement* placement)
{
    if (window_state* s = window_state_of(window, true)) {
        s->placed = true;
        s->placement = *placement;
    }
    own_window* w = top_level(window);
    if (!w) return;
    const Uint32 flags = SDL_GetWindowFlags(w->sdl);
    // A maximized window that stays maximized keeps its size; the normal rectangle
    // is where it returns to.
    if (!(placement->show == sw_showmaximized && (flags & SDL_WINDOW_MAXIMIZED))) {
        if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) SDL_RestoreWindow(w->sdl);
        const screen_rect& r = placement->normal;
        SDL_SetWindowPosition(w->sdl, r.left, r.top);
        SDL_SetWindowSize(w->sdl, r.right - r.left, r.bottom - r.top);
    }
    window_show(window, placement->show);
}

bool window_get_placement(window_handle window, window_placement* out)
{
    const window_state* s = window_state_of(window, false);
    if (own_window* w = top_level(window)) {
        const Uint32 flags = SDL_GetWindowFlags(w->sdl);
        out->show = (flags & SDL_WINDOW_MINIMIZED)   ? sw_showminimized
                    : (flags & SDL_WINDOW_MAXIMIZED) ? sw_showmaximized
                    : (flags & SDL_WINDOW_HIDDEN)    ? sw_hide
                                                     : sw_shownormal;
        if (s && s->placed && (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))) out->normal = s->placement.normal;
        else window_get_rect(window, &out->normal);
        return true;
    }
    if (!s || !s->placed) return false;
    *out = s->placement;
    return true;
}

// The window manager frames our windows outside their X11 window, so a window's
// rectangle is its client area: no frame or caption lies between them.
int32_t window_system_metric(int32_t) { return 0; }

uint32_t window_system_colour(int32_t index)
{
    switch (index) {
    case color_window_frame: return 0x00646464;  // a dark grey, the frame colour of common desktop themes
    default: return 0;
    }
}

window_result window_default_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam)
{
    switch (message) {
    case wm_close: window_destroy(window); return 0;
    case wm_syskeydown:
        // Alt+F4 (the context bit says Alt is held) asks the window to close.
        if (wparam == vk_f4 && (static_cast<uint32_t>(lparam) & (1u << 29))) window_send(window, wm_close, 0, 0);
        return 0;
    default: return 0;
    }
}

void window_set_screen_saver_running(bool running)
{
    g_screen_saver_running = running;
    // While it runs the desktop neither blanks nor locks the screen under us.
    if (!window_video_ready()) return;
    if (running) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

bool window_screen_saver_running() { return g_screen_saver_running; }

void window_take_screen(window_handle window)
{
    own_window* w = window_own(window);
    if (!w || !w->sdl) return;
    // Full screen on the monitor it covers exactly, which window managers stack
    // above their panels; the keyboard grabbed, as screen savers on X do.
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w->sdl, &x, &y);
    SDL_GetWindowSize(w->sdl, &width, &height);
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0 && r.x == x && r.y == y && r.w == width && r.h == height) {
            SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
            break;
        }
    }
    SDL_RaiseWindow(w->sdl);
    SDL_SetWindowKeyboardGrab(w->sdl, SDL_TRUE);
}
