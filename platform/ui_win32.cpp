// platform/ui over Win32: the records' dialogs as the system's own, made from the
// program's templates in memory, their dialog procedure, modal runs, the pump
// and the keyboard handling of modeless dialogs. The controls' values are
// mirrored in ui_controls_win32.cpp.
#include "platform/ui_win32_internal.h"
#include "platform/window_internal.h"

#include <commctrl.h>

namespace {

ui_dialog_record* record_of_hwnd(HWND hwnd)
{
    return reinterpret_cast<ui_dialog_record*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

INT_PTR handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        // The procedure hears of the start from the records, once every control
        // has been found.
        ui_dialog_record* d = reinterpret_cast<ui_dialog_record*>(lparam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
        d->native->hwnd = hwnd;
        return TRUE;
    }
    ui_dialog_record* d = record_of_hwnd(hwnd);
    if (!d || d->gone || !d->native) return FALSE;
    switch (message) {
    case WM_COMMAND: ui_win32_command(d, wparam, reinterpret_cast<HWND>(lparam)); return TRUE;
    case WM_HSCROLL: ui_win32_scroll(d, wparam, reinterpret_cast<HWND>(lparam)); return TRUE;
    case WM_DRAWITEM: return ui_win32_draw_item(d, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)) ? TRUE : FALSE;
    // The procedure decides; unhandled, the close box is Cancel (the system would
    // post it, which would come after the procedure had ended the dialog).
    case WM_CLOSE: ui_close_request(d); return TRUE;
    default: return FALSE;
    }
}

// user32 calls this: nothing may unwind through it.
INT_PTR CALLBACK dialog_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        ui_native_scope scope;
        return handle_message(hwnd, message, wparam, lparam);
    } catch (...) {
        win32_park_exception(std::current_exception());
        return FALSE;
    }
}

// Our dialog's window, or the machine window behind any other handle.
HWND hwnd_of(window_handle window)
{
    if (const ui_dialog_record* d = ui_record_of(window))
        return d->native && !d->gone ? d->native->hwnd : nullptr;
    return window_win32_hwnd(window);
}

// The controls in template order: the dialog manager makes them in that order,
// each below the one before.
bool find_controls(ui_dialog_record* d)
{
    HWND child = GetWindow(d->native->hwnd, GW_CHILD);
    for (int i = 0; i < d->control_count; ++i) {
        if (!child) return false;
        d->controls[i].native = &d->native->controls[i];
        d->controls[i].native->hwnd = child;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    return true;
}

void release(ui_dialog_record* d)
{
    for (int i = 0; i < d->control_count; ++i) {
        ui_native_control* c = d->controls[i].native;
        if (!c) continue;
        if (c->tooltip) DestroyWindow(c->tooltip);
        if (c->bitmap) DeleteObject(c->bitmap);
        d->controls[i].native = nullptr;
    }
    if (d->native->hwnd) {
        HWND hwnd = d->native->hwnd;
        d->native->hwnd = nullptr;
        // Messages of its end find no record.
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        DestroyWindow(hwnd);
    }
    delete d->native;
    d->native = nullptr;
}

// A right-aligned label that the desktop's font makes longer than its place
// grows to the left, keeping clear of the field it names, rather than wrapping
// its last word out of sight.
void fit_right_label(const ui_control_record* c)
{
    HWND label = c->native->hwnd;
    HDC dc = GetDC(label);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    SIZE text{};
    const bool measured = GetTextExtentPoint32A(dc, c->text.c_str(), static_cast<int>(c->text.size()), &text) != FALSE;
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    RECT r;
    GetWindowRect(label, &r);
    const int width = r.right - r.left;
    if (!measured || text.cx <= width) return;
    MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&r), 2);
    const int grown = text.cx + 1;
    SetWindowPos(label, nullptr, r.right - grown, r.top, grown, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// With nothing selected, the system's list box spends the first key on selecting
// the item under its focus rectangle (the first one), whatever the key was. Home
// and End pick their own end of the list instead, as they do once an entry is
// selected.
LRESULT CALLBACK list_keys(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR)
{
    if (message == WM_KEYDOWN && (wparam == VK_HOME || wparam == VK_END) &&
        SendMessageA(list, LB_GETCURSEL, 0, 0) == LB_ERR) {
        const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
        if (count > 0) {
            SendMessageA(list, LB_SETCURSEL, wparam == VK_HOME ? 0 : static_cast<WPARAM>(count - 1), 0);
            SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(list));
            return 0;
        }
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(list, list_keys, id);
    return DefSubclassProc(list, message, wparam, lparam);
}

// Hands a message to the dialog it belongs to, as the system's dialog loop does.
bool dialog_takes(HWND dialog, MSG* message)
{
    return dialog && (message->hwnd == dialog || IsChild(dialog, message->hwnd)) && IsDialogMessageA(dialog, message);
}

}  // namespace

bool ui_win32_dialog_message(MSG* message)
{
    ui_dialog_record* records = ui_records();
    for (int i = 0; i < k_ui_max_dialogs; ++i) {
        const ui_dialog_record& d = records[i];
        if (d.handle && !d.gone && d.native && dialog_takes(d.native->hwnd, message)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// What the records ask of the platform

bool ui_native_ready()
{
    static const bool ready = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    return ready;
}

bool ui_native_build(ui_dialog_record* d)
{
    d->native = new ui_native_dialog{};
    const std::vector<WORD> words = ui_win32_dialog_template(d->tmpl);
    HWND hwnd = CreateDialogIndirectParamA(window_win32_instance(), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                           hwnd_of(d->owner), dialog_procedure, reinterpret_cast<LPARAM>(d));
    if (!hwnd || !find_controls(d)) {
        if (hwnd && !d->native->hwnd) DestroyWindow(hwnd);
        release(d);
        return false;
    }
    d->handle = static_cast<ui_dialog>(reinterpret_cast<std::uintptr_t>(hwnd));
    for (int i = 0; i < d->control_count; ++i) {
        ui_control_record& c = d->controls[i];
        if (c.kind == ui_label && (c.style & ui_style_right)) fit_right_label(&c);
        if (c.kind == ui_list_box) SetWindowSubclass(c.native->hwnd, list_keys, 1, 0);
        ui_native_show_value(&c);
    }
    return true;
}

void ui_native_destroy(ui_dialog_record* d)
{
    if (d->native) release(d);
    // A headless dialog's enabled state is kept by the window seam.
    window_state_forget(d->handle);
}

void ui_native_show(ui_dialog_record* d)
{
    ShowWindow(d->native->hwnd, SW_SHOW);
    SetForegroundWindow(d->native->hwnd);
}

// The system's own modal loop, over a dialog made as the modeless ones are, so
// that the procedure starts and ends the same way in both.
void ui_native_run_modal(ui_dialog_record* d)
{
    const ui_dialog handle = d->handle;
    HWND hwnd = d->native->hwnd;
    for (;;) {
        d = ui_find(handle);
        if (!d || d->ended) return;
        MSG msg;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) return;
        if (got == 0) {
            // The quit is for the program's loop, once this run is over.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!IsDialogMessageA(hwnd, &msg) && !ui_win32_dialog_message(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

void ui_native_end_modal(ui_dialog_record* d)
{
    // Wakes the loop, which then sees the end.
    if (d->native->hwnd) PostMessageA(d->native->hwnd, WM_NULL, 0, 0);
}

void ui_native_owner_back(window_handle owner)
{
    if (HWND hwnd = hwnd_of(owner)) SetActiveWindow(hwnd);
}

void ui_native_pump()
{
    ui_dialog_record* records = ui_records();
    for (int i = 0; i < k_ui_max_dialogs; ++i) {
        MSG msg;
        HWND tips[k_ui_max_controls + 1];
        int count = 0;
        {
            const ui_dialog_record& d = records[i];
            if (!d.handle || d.gone || !d.native || !d.native->hwnd) continue;
            tips[count++] = d.native->hwnd;
            for (int c = 0; c < d.control_count; ++c)
                if (d.controls[c].native && d.controls[c].native->tooltip) tips[count++] = d.controls[c].native->tooltip;
        }
        // The dialog's own messages and its tooltips'; the rest wait for the
        // program's pump.
        for (int w = 0; w < count; ++w) {
            while (IsWindow(tips[w]) && PeekMessageA(&msg, tips[w], 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    window_post_quit(static_cast<int>(msg.wParam));
                    break;
                }
                if (!IsDialogMessageA(tips[0], &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
        }
    }
}

void ui_native_sync_enabled() {}  // EnableWindow greys a dialog out by itself

void ui_native_park(std::exception_ptr exception) { win32_park_exception(exception); }

void ui_native_rethrow() { win32_rethrow_parked(); }
