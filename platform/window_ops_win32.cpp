// Operations on windows over Win32: title, enabling, showing, placement,
// rectangles, the display and its monitors, system metrics and colours, the
// default procedure, the screen-saver-running flag.
#include "platform/win32_links.h"
#include "platform/window_internal.h"
#include "platform/window_win32_internal.h"

namespace {

// Carries out the window operations by calling Win32 directly on the handle behind a window. Where
// a window has no such handle, enabling and placement fall back to a stored state record, so what
// was set can still be read back. Calls that can run a window procedure before they return are
// mostly followed by win32_rethrow_parked, ahead of any further step. The display functions at the
// end ask the system anew at each call and keep nothing.
bool g_screen_saver_running;

HWND top_level(window_handle window)
{
    // Callers treat null as nothing to do or switch to the stored state.
    return window_win32_is_top_level(window) ? window_win32_hwnd(window) : nullptr;
}

screen_rect to_screen_rect(const RECT& r) { return screen_rect{r.left, r.top, r.right, r.bottom}; }

// Carries the caller's array through the single LPARAM that the enumeration hands to its callback.
struct monitor_list_out {
    screen_rect* out;
    int capacity, written;
};

BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT rect, LPARAM data)
{
    monitor_list_out* l = reinterpret_cast<monitor_list_out*>(data);
    // Monitors beyond the capacity are passed over without being counted.
    if (l->written < l->capacity) l->out[l->written++] = to_screen_rect(*rect);
    return TRUE;  // the enumeration is never stopped early
}

}  // namespace

void window_set_title(window_handle window, const char* title)
{
    if (HWND hwnd = top_level(window)) SetWindowTextA(hwnd, title);
}

void window_enable(window_handle window, bool enabled)
{
    if (HWND hwnd = window_win32_hwnd(window)) {
        EnableWindow(hwnd, enabled ? TRUE : FALSE);
        // EnableWindow can send messages to the window's procedure before it returns, so this
        // comes directly after it.
        win32_rethrow_parked();
        return;
    }
    // A record is asked for only when disabling, because a window without one already counts as
    // enabled.
    if (window_state* s = window_state_of(window, !enabled)) s->disabled = !enabled;
}

bool window_is_enabled(window_handle window)
{
    if (HWND hwnd = window_win32_hwnd(window)) return IsWindowEnabled(hwnd) != FALSE;
    const window_state* s = window_state_of(window, false);
    return !(s && s->disabled);
}

void window_show(window_handle window, int32_t show)
{
    HWND hwnd = top_level(window);
    if (!hwnd) return;
    // The value goes to the system unchanged, so the sw_ constants must keep Win32's numbers.
    ShowWindow(hwnd, show);
    win32_rethrow_parked();
    // Hiding or minimizing must not make the window the active one.
    if (show != sw_hide && show != sw_showminimized) window_set_active(window);
}

void window_update(window_handle window)
{
    if (!window_win32_is_own(window)) return;
    HWND hwnd = window_win32_hwnd(window);
    // The class background, painted now.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
    // The call above erases at once but leaves the area invalid; this one has the paint message
    // handled now instead of when the queue runs empty.
    UpdateWindow(hwnd);
    win32_rethrow_parked();
}

bool window_get_rect(window_handle window, screen_rect* out)
{
    HWND hwnd = window_win32_hwnd(window);
    RECT r;
    // On failure the caller's rectangle is left untouched.
    if (!hwnd || !GetWindowRect(hwnd, &r)) return false;
    *out = to_screen_rect(r);
    return true;
}

void window_set_placement(window_handle window, const window_placement* placement)
{
    HWND hwnd = top_level(window);
    if (!hwnd) {
        // Without a top-level window there is nothing to move; the placement is kept for
        // window_get_placement to return.
        if (window_state* s = window_state_of(window, true)) {
            s->placed = true;
            s->placement = *placement;
        }
        return;
    }
    WINDOWPLACEMENT p{};
    // The system checks this length, so it must be set before the call, here and when reading.
    p.length = sizeof p;
    p.showCmd = static_cast<UINT>(placement->show);
    p.ptMinPosition = POINT{-1, -1};
    p.ptMaxPosition = POINT{-1, -1};
    p.rcNormalPosition = RECT{placement->normal.left, placement->normal.top, placement->normal.right,
                              placement->normal.bottom};
    SetWindowPlacement(hwnd, &p);
    win32_rethrow_parked();
    if (placement->show != sw_hide && placement->show != sw_showminimized) window_set_active(window);
}

bool window_get_placement(window_handle window, window_placement* out)
{
    if (HWND hwnd = top_level(window)) {
        WINDOWPLACEMENT p{};
        p.length = sizeof p;
        if (!GetWindowPlacement(hwnd, &p)) return false;
        // showCmd does not tell that a window is hidden, so visibility is asked separately.
        out->show = IsWindowVisible(hwnd) ? static_cast<int32_t>(p.showCmd) : sw_hide;
        out->normal = to_screen_rect(p.rcNormalPosition);
        return true;
    }
    const window_state* s = window_state_of(window, false);
    // False when no placement was ever stored, with the output unchanged.
    if (!s || !s->placed) return false;
    *out = s->placement;
    return true;
}

int32_t window_system_metric(int32_t index) { return GetSystemMetrics(index); }

// Red is in the lowest byte, so 0x000000FF is pure red.
uint32_t window_system_colour(int32_t index) { return GetSysColor(index); }

window_result window_default_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam)
{
    switch (message) {
    case wm_close: window_destroy(window); return 0;
    // The close request is sent through the window's own procedure, which may refuse it; if it
    // passes the message on, the case above destroys the window.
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
    // While it is set the system neither starts its own saver nor locks under us.
    BOOL previous = FALSE;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, &previous, 0);
}

bool window_screen_saver_running() { return g_screen_saver_running; }

void window_take_screen(window_handle window)
{
    HWND hwnd = top_level(window);
    if (!hwnd) return;
    // The two flags for no move and no size make the system ignore the four zeros, so the window
    // keeps its place and is only shown and put above the ordinary windows.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    win32_rethrow_parked();
    window_set_active(window);
}

// ---------------------------------------------------------------------------
// Display

bool window_display_available() { return GetDesktopWindow() != nullptr; }

window_handle window_root() { return reinterpret_cast<window_handle>(GetDesktopWindow()); }

window_handle window_find_by_class(const char* class_name)
{
    // FindWindowA takes a null class as a match for any window, so null must not reach it.
    if (!class_name) return 0;
    return reinterpret_cast<window_handle>(FindWindowA(class_name, nullptr));
}

bool window_display_metrics(display_metrics* out)
{
    *out = display_metrics{0, 0, 0};
    // This context is created, not borrowed from a window, so it is given back with DeleteDC.
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc) return false;
    out->width = GetDeviceCaps(dc, HORZRES);
    out->height = GetDeviceCaps(dc, VERTRES);
    out->bits_per_pixel = GetDeviceCaps(dc, BITSPIXEL);
    DeleteDC(dc);
    return out->width > 0 && out->height > 0;
}

int window_monitor_rects(screen_rect* out, int capacity)
{
    monitor_list_out list{out, capacity, 0};
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // With a null context the enumeration still runs, over the whole virtual screen, so a failed
    // creation needs no separate path.
    EnumDisplayMonitors(dc, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    if (dc) DeleteDC(dc);
    // At most the capacity; a result equal to it may mean that there are more monitors.
    return list.written;
}

bool window_primary_monitor(screen_rect* out)
{
    // The primary monitor has its top left corner at the origin of the virtual screen, so this
    // point finds it.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoA(monitor, &info)) return false;
    *out = to_screen_rect(info.rcMonitor);
    return true;
}
