// platform/window over Win32: the module handle, window classes, our machine
// windows and the one window procedure they all share, the pump that feeds the
// message queue, and the exceptions parked while user32 is on the stack.
//
// The host's window procedures are called by window_dispatch and window_send
// (window_queue.cpp), never by user32: the machine's window procedure turns what
// the system tells it into messages of our queue, as the Linux layer does with
// SDL's events. So a throw in the host never unwinds through the system, and
// windows made only of a procedure (a test's) go through the same queue.
#include "platform/win32_links.h"
#include "platform/window_internal.h"
#include "platform/window_win32_internal.h"

#include <cstring>
#include <exception>

namespace {

constexpr int k_max_machine_windows = 32;

HINSTANCE g_instance;

// One of our machine windows; its handle is its HWND.
struct machine_window {
    HWND hwnd;
    const window_class_entry* window_class;
    uint32_t style;
    HWND parent;                 // the window a child lives in
    bool system_destroying;      // the system took it down; DestroyWindow is not called again
    uint32_t size_type;          // the last wm_size given, so repeats are not given twice
    int32_t size_width, size_height;
    bool mouse_seen;             // a mouse move told where the pointer is
    LPARAM mouse_at;
};

machine_window g_windows[k_max_machine_windows];

// What the host's procedures threw while user32 was on the stack: one at a time,
// rethrown as soon as the system returns.
std::exception_ptr g_parked;

window_handle g_fake_active;  // a window made only of a procedure, made active by window_set_active
uint32_t g_activation_serial;
window_handle g_last_active;

HINSTANCE instance_or_module(const void* instance)
{
    if (instance) return static_cast<HINSTANCE>(const_cast<void*>(instance));
    return window_win32_instance();
}

machine_window* machine_by_hwnd(HWND hwnd)
{
    if (!hwnd) return nullptr;
    for (machine_window& w : g_windows)
        if (w.hwnd == hwnd) return &w;
    return nullptr;
}

machine_window* machine(window_handle window) { return machine_by_hwnd(reinterpret_cast<HWND>(window)); }

window_handle handle_of(HWND hwnd) { return reinterpret_cast<window_handle>(hwnd); }

void note_activation()
{
    const window_handle now = window_active();
    if (now == g_last_active) return;
    g_last_active = now;
    ++g_activation_serial;
}

void post_size(machine_window* w, uint32_t type, int32_t width, int32_t height)
{
    if (type == w->size_type && width == w->size_width && height == w->size_height) return;
    w->size_type = type;
    w->size_width = width;
    w->size_height = height;
    window_post_message(handle_of(w->hwnd), wm_size, type,
                        pack_low_high(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
}

// ---------------------------------------------------------------------------
// The window procedure of every class we register.

LRESULT translate(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    machine_window* w = machine_by_hwnd(hwnd);
    // Before CreateWindowExA returns the window is not ours yet; after window_destroy
    // forgot it, the system's default handling takes it down.
    if (!w || !window_is_known(handle_of(hwnd))) return DefWindowProcA(hwnd, message, wparam, lparam);
    const window_handle handle = handle_of(hwnd);
    switch (message) {
    case WM_CLOSE: window_post_message(handle, wm_close, 0, 0); return 0;
    case WM_DESTROY:
        // The system destroys it (its parent or owner went): the procedure hears of
        // it as of any destruction.
        w->system_destroying = true;
        window_destroy(handle);
        return 0;
    case WM_SIZE:
        if (wparam <= SIZE_MAXIMIZED)
            post_size(w, static_cast<uint32_t>(wparam), LOWORD(lparam), HIWORD(lparam));
        return 0;
    case WM_MOUSEMOVE:
        // The system repeats a move where nothing moved (a window shown, a cursor
        // set): the first tells where the pointer rests, the repeats are no movement.
        if (w->mouse_seen && w->mouse_at == lparam) return 0;
        w->mouse_seen = true;
        w->mouse_at = lparam;
        window_post_message(handle, message, wparam, lparam);
        return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        window_post_message(handle, message, wparam, lparam);
        return 0;
    case WM_SYSKEYDOWN:
        // The procedure decides what a system key does; the system's own answers
        // (Alt+F4, the system menu from Alt or F10) never happen behind its back.
        window_post_message(handle, wm_syskeydown, wparam, lparam);
        return 0;
    case WM_SYSKEYUP:
    case WM_SYSCHAR: return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    case WM_ACTIVATE:
        note_activation();
        break;
    case WM_ERASEBKGND:
        // Without a class background the graphics device draws every pixel.
        if (w->window_class->description.background == background_none) return 1;
        break;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK machine_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        return translate(hwnd, message, wparam, lparam);
    } catch (...) {
        win32_park_exception(std::current_exception());
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The pump: the thread's Win32 messages, modeless dialogs first, then our
// windows' procedure, which fills the queue.

// A preview pane may change its size; the child drawn in it follows.
void follow_parents()
{
    for (machine_window& w : g_windows) {
        if (!w.hwnd || !w.parent || w.system_destroying) continue;
        RECT r;
        if (!GetClientRect(w.parent, &r)) continue;
        RECT own;
        GetClientRect(w.hwnd, &own);
        if (own.right != r.right || own.bottom != r.bottom)
            SetWindowPos(w.hwnd, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
}

void pump_machine_messages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Messages sent from other threads were handled inside PeekMessageA.
        win32_rethrow_parked();
        if (msg.message == WM_QUIT) {
            window_post_quit(static_cast<int>(msg.wParam));
            continue;
        }
        const bool taken = ui_win32_dialog_message(&msg);
        win32_rethrow_parked();
        if (taken) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        win32_rethrow_parked();
    }
    win32_rethrow_parked();
    follow_parents();
    win32_rethrow_parked();
}

// Our queue gathers the thread's messages from the start: a settings run with its
// dialog alone pumps through it too.
const bool g_source_set = (window_set_event_source(pump_machine_messages), true);

HICON picture_icon(int32_t resource_id, bool cursor)
{
    constexpr int k_size = k_resource_picture_size;
    uint32_t pixels[k_size * k_size];
    if (!window_resource_picture(resource_id, pixels, k_size * k_size)) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = k_size;
    header.bV5Height = -k_size;  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour) return nullptr;
    std::memcpy(bits, pixels, sizeof pixels);
    // The mask says transparent wherever alpha does, for displays without alpha.
    uint8_t mask_bits[k_size * k_size / 8];
    for (int i = 0; i < k_size * k_size; ++i) {
        const bool clear = (pixels[i] >> 24) < 0x80;
        if (clear) mask_bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        else mask_bits[i / 8] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
    }
    HBITMAP mask = CreateBitmap(k_size, k_size, 1, 1, mask_bits);
    ICONINFO info{};
    info.fIcon = cursor ? FALSE : TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

// The program's own pictures come from its resources; a program without them
// (the tests) draws them from the same pictures the resources were made of.
HICON class_icon(HINSTANCE instance, int32_t id)
{
    if (id == resource_none) return nullptr;
    if (HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(id))) return icon;
    return picture_icon(id, false);
}

HCURSOR class_cursor(HINSTANCE instance, int32_t id)
{
    if (id == resource_none) return nullptr;
    if (id == cursor_arrow) return LoadCursorA(nullptr, IDC_ARROW);
    if (HCURSOR cursor = LoadCursorA(instance, MAKEINTRESOURCEA(id))) return cursor;
    return picture_icon(id, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// The links to the other Windows pieces

void window_win32_set_instance(HINSTANCE instance) { g_instance = instance; }

HINSTANCE window_win32_instance() { return g_instance ? g_instance : GetModuleHandleA(nullptr); }

HWND window_win32_hwnd(window_handle window)
{
    HWND hwnd = reinterpret_cast<HWND>(window);
    return window && IsWindow(hwnd) ? hwnd : nullptr;
}

uint32_t window_win32_activation_serial()
{
    note_activation();
    return g_activation_serial;
}

void win32_park_exception(std::exception_ptr exception)
{
    if (!g_parked) g_parked = exception;
}

void win32_rethrow_parked()
{
    if (!g_parked) return;
    std::exception_ptr parked = g_parked;
    g_parked = nullptr;
    std::rethrow_exception(parked);
}

// ---------------------------------------------------------------------------
// Classes

uint16_t window_machine_register_class(const window_class* description, int)
{
    HINSTANCE instance = instance_or_module(description->instance);
    WNDCLASSA wc{};
    wc.style = description->style;
    wc.lpfnWndProc = machine_procedure;
    wc.hInstance = instance;
    wc.hIcon = class_icon(instance, description->icon);
    wc.hCursor = class_cursor(instance, description->cursor);
    // A system colour counted from one stands for that colour's brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(description->background));
    wc.lpszClassName = description->name;
    return RegisterClassA(&wc);
}

// ---------------------------------------------------------------------------
// Windows

window_handle window_create(const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                            int32_t width, int32_t height, window_handle parent)
{
    const window_class_entry* c = window_find_class(class_name);
    if (!c || width <= 0 || height <= 0) return 0;
    machine_window* slot = nullptr;
    for (machine_window& w : g_windows)
        if (!w.hwnd) {
            slot = &w;
            break;
        }
    if (!slot) return 0;

    HWND parent_hwnd = window_win32_hwnd(parent);
    // A child needs a window to live in; an owner that is no window owns nothing.
    if ((style & ws_child) && !parent_hwnd) return 0;
    HWND hwnd = CreateWindowExA(0, c->name, title ? title : "", style, x, y, width, height, parent_hwnd, nullptr,
                                instance_or_module(c->description.instance), nullptr);
    win32_rethrow_parked();
    if (!hwnd) return 0;

    machine_window w{};
    w.hwnd = hwnd;
    w.window_class = c;
    w.style = style;
    w.parent = (style & ws_child) ? parent_hwnd : nullptr;
    RECT client{};
    GetClientRect(hwnd, &client);
    w.size_type = size_restored;
    w.size_width = client.right;
    w.size_height = client.bottom;
    *slot = w;
    const window_handle handle = handle_of(hwnd);
    window_set_procedure(handle, c->description.procedure);

    // The first size message arrives before creation returns.
    window_send(handle, wm_size, size_restored,
                pack_low_high(static_cast<uint32_t>(client.right), static_cast<uint32_t>(client.bottom)));
    return machine(handle) ? handle : 0;
}

void window_release_machine(window_handle window)
{
    window_state_forget(window);
    machine_window* w = machine(window);
    if (!w) return;
    const machine_window gone = *w;
    *w = machine_window{};
    if (g_fake_active == window) g_fake_active = 0;
    if (!gone.system_destroying) {
        DestroyWindow(gone.hwnd);
        win32_rethrow_parked();
    }
}

bool window_win32_is_own(window_handle window) { return machine(window) != nullptr; }

bool window_win32_is_top_level(window_handle window)
{
    const machine_window* w = machine(window);
    return w && !w->parent;
}

int32_t window_win32_class_background(window_handle window)
{
    const machine_window* w = machine(window);
    return w ? w->window_class->description.background : background_none;
}

// ---------------------------------------------------------------------------
// Activation

window_handle window_active()
{
    if (g_fake_active) return g_fake_active;
    return handle_of(GetActiveWindow());
}

void window_set_active(window_handle window)
{
    HWND hwnd = window_win32_hwnd(window);
    if (hwnd) {
        g_fake_active = 0;
        SetForegroundWindow(hwnd);
        SetActiveWindow(hwnd);
        SetFocus(hwnd);
        win32_rethrow_parked();
    } else {
        g_fake_active = window;
    }
    note_activation();
}
