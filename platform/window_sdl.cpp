// platform/window over SDL2: the video start, display facts and message boxes.
#include "platform/window.h"
#include "platform/message_box_gtk.h"
#include "platform/window_internal.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Boxes may come from the loader thread too (out of memory).
static std::atomic<message_box_handler> g_message_box_handler;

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

message_box_handler window_set_message_box_handler(message_box_handler handler)
{
    return g_message_box_handler.exchange(handler);
}

namespace {

// GTK and the window system are the main thread's: a box asked for on another
// thread (the loader's "Fatal Error") is shown by the main thread the next time
// it pumps messages, and the asking thread waits for the answer, as a box would
// hold it.
const std::thread::id g_main_thread = std::this_thread::get_id();

// The one box asked for on another thread, while `asked`; `answered` once shown.
struct box_request {
    window_handle owner;
    const char* text;
    const char* caption;
    uint32_t flags;
    int answer;
    bool asked, answered;
};

std::mutex g_box_lock;
std::condition_variable g_box_changed;
box_request g_box;

int show_box(window_handle owner, const char* text, const char* caption, uint32_t flags);

}  // namespace

int window_message_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    if (std::this_thread::get_id() == g_main_thread) return show_box(owner, text, caption, flags);
    std::unique_lock<std::mutex> lock(g_box_lock);
    g_box_changed.wait(lock, [] { return !g_box.asked; });  // one box at a time
    g_box = box_request{owner, text, caption, flags, 0, true, false};
    g_box_changed.wait(lock, [] { return g_box.answered; });
    const int answer = g_box.answer;
    g_box = box_request{};
    lock.unlock();
    g_box_changed.notify_all();
    return answer;
}

void window_serve_boxes()
{
    if (std::this_thread::get_id() != g_main_thread) return;
    box_request request;
    {
        std::lock_guard<std::mutex> guard(g_box_lock);
        if (!g_box.asked || g_box.answered) return;
        request = g_box;
    }
    const int answer = show_box(request.owner, request.text, request.caption, request.flags);
    {
        std::lock_guard<std::mutex> guard(g_box_lock);
        g_box.answer = answer;
        g_box.answered = true;
    }
    g_box_changed.notify_all();
}

namespace {

int show_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    if (const message_box_handler handler = g_message_box_handler.load()) return handler(owner, text, caption, flags);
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
    const int refused = yes_no ? id_no : ok_cancel ? id_cancel : id_ok;
    int pressed = refused;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return refused;
    return pressed < 0 ? refused : pressed;
}

}  // namespace
