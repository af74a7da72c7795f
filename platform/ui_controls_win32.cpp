// The system's controls of our dialogs: fed from the control records, and what
// they tell the dialog turned into the records' values and notifications.
#include "platform/ui_win32_internal.h"

#include <commctrl.h>

#include <string>

namespace {

bool is_list(const ui_control_record* c)
{
    return c->kind == ui_list_box || c->kind == ui_dropdown_list || c->kind == ui_dropdown_combo;
}

bool is_combo(const ui_control_record* c) { return c->kind == ui_dropdown_list || c->kind == ui_dropdown_combo; }

std::string window_text(HWND hwnd)
{
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    const int got = GetWindowTextA(hwnd, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

void set_window_text(HWND hwnd, const std::string& text)
{
    if (window_text(hwnd) != text) SetWindowTextA(hwnd, text.c_str());
}

ui_control_record* control_of(ui_dialog_record* d, HWND hwnd)
{
    if (!hwnd) return nullptr;
    for (int i = 0; i < d->control_count; ++i)
        if (d->controls[i].native && d->controls[i].native->hwnd == hwnd) return &d->controls[i];
    return nullptr;
}

// The record's picture at the control's size, over the dialog's face colour where
// it is transparent, as a bitmap the static control shows.
HBITMAP picture_bitmap(const ui_control_record* c)
{
    RECT r;
    GetClientRect(c->native->hwnd, &r);
    const int width = r.right, height = r.bottom;
    if (c->picture.empty() || width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const int face_rgb[3] = {GetRValue(face), GetGValue(face), GetBValue(face)};
    uint8_t* out = static_cast<uint8_t*>(bits);
    // Each pixel is the mean of the source pixels it covers.
    for (int y = 0; y < height; ++y) {
        const int y0 = y * c->picture_height / height;
        int y1 = (y + 1) * c->picture_height / height;
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < width; ++x, out += 4) {
            const int x0 = x * c->picture_width / width;
            int x1 = (x + 1) * c->picture_width / width;
            if (x1 <= x0) x1 = x0 + 1;
            int sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &c->picture[(static_cast<std::size_t>(sy) * c->picture_width + sx) * 4];
                    for (int k = 0; k < 3; ++k) sum[k] += p[k] * p[3];
                    sum[3] += p[3];
                }
            const int n = (y1 - y0) * (x1 - x0);
            const int alpha = sum[3] / n;
            for (int k = 0; k < 3; ++k) {
                const int colour = sum[3] ? sum[k] / sum[3] : 0;
                const int blended = (colour * alpha + face_rgb[k] * (255 - alpha) + 127) / 255;
                out[2 - k] = static_cast<uint8_t>(blended);  // blue, green, red
            }
            out[3] = 0;
        }
    }
    return bitmap;
}

void show_picture(ui_control_record* c)
{
    HBITMAP bitmap = picture_bitmap(c);
    HBITMAP old = reinterpret_cast<HBITMAP>(
        SendMessageA(c->native->hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    if (old && old != c->native->bitmap && old != bitmap) DeleteObject(old);
    if (c->native->bitmap) DeleteObject(c->native->bitmap);
    c->native->bitmap = bitmap;
}

// One tooltip window per control, shown whether or not the dialog is active,
// above everything, with one tool over the whole control.
void show_tooltip(ui_control_record* c)
{
    if (c->tooltip.empty() && !c->native->tooltip) return;
    HWND dialog = c->dialog->native->hwnd;
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;  // what comctl32 5 and 6 both take
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(c->native->hwnd);
    tool.lpszText = const_cast<char*>(c->tooltip.c_str());
    if (c->native->tooltip) {
        SendMessageA(c->native->tooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
        return;
    }
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                               window_win32_instance(), nullptr);
    if (!tip) return;
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    c->native->tooltip = tip;
}

}  // namespace

// ---------------------------------------------------------------------------
// From the records to the controls

void ui_native_show_value(ui_control_record* c)
{
    HWND w = c->native ? c->native->hwnd : nullptr;
    if (!w) return;
    if ((IsWindowEnabled(w) != FALSE) != c->enabled) EnableWindow(w, c->enabled ? TRUE : FALSE);
    show_tooltip(c);
    switch (c->kind) {
    case ui_label:
    case ui_button:
    case ui_default_button:
    case ui_group_box:
    case ui_edit: set_window_text(w, c->text); break;
    case ui_dropdown_combo:
        if (c->selection < 0) set_window_text(w, c->text);
        break;
    case ui_check_box: SendMessageA(w, BM_SETCHECK, c->checked ? BST_CHECKED : BST_UNCHECKED, 0); break;
    case ui_hscroll: {
        SCROLLINFO info{sizeof info, SIF_ALL | SIF_DISABLENOSCROLL, c->scroll.minimum, c->scroll.maximum,
                        static_cast<UINT>(c->scroll.page), c->scroll.position, 0};
        SetScrollInfo(w, SB_CTL, &info, TRUE);
        break;
    }
    case ui_picture: show_picture(c); break;
    case ui_swatch:
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        break;
    default: break;
    }
}

void ui_native_show_items(ui_control_record* c)
{
    HWND w = c->native ? c->native->hwnd : nullptr;
    if (!w || !is_list(c)) return;
    const bool list = c->kind == ui_list_box;
    const UINT count_message = list ? LB_GETCOUNT : CB_GETCOUNT;
    const UINT add_message = list ? LB_ADDSTRING : CB_ADDSTRING;
    const std::size_t have = static_cast<std::size_t>(SendMessageA(w, count_message, 0, 0));
    // Entries only ever go all at once or come one at a time at the end.
    if (have + 1 == c->items.size()) {
        SendMessageA(w, add_message, 0, reinterpret_cast<LPARAM>(c->items.back().c_str()));
    } else {
        SendMessageA(w, list ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
        for (const std::string& item : c->items) SendMessageA(w, add_message, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    ui_native_show_selection(c);
}

void ui_native_show_selection(ui_control_record* c)
{
    HWND w = c->native ? c->native->hwnd : nullptr;
    if (!w) return;
    if (c->kind == ui_list_box) {
        SendMessageA(w, LB_SETCURSEL, static_cast<WPARAM>(c->selection), 0);
    } else if (is_combo(c)) {
        SendMessageA(w, CB_SETCURSEL, static_cast<WPARAM>(c->selection), 0);
        if (c->kind == ui_dropdown_combo && c->selection < 0) set_window_text(w, c->text);
    }
}

// ---------------------------------------------------------------------------
// From the controls to the records

void ui_win32_command(ui_dialog_record* d, WPARAM wparam, HWND hwnd)
{
    const uint32_t id = LOWORD(wparam);
    const uint32_t code = HIWORD(wparam);
    ui_control_record* c = control_of(d, hwnd);
    if (!c) {
        // Return and Escape with no such button, from the dialog manager.
        if (!hwnd && !d->quiet) ui_send_command(d, static_cast<int32_t>(static_cast<int16_t>(id)));
        return;
    }
    switch (c->kind) {
    case ui_check_box:
        if (code != BN_CLICKED) return;
        c->checked = SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
        ui_notify(c, ui_bn_clicked);
        return;
    case ui_button:
    case ui_default_button:
    case ui_swatch:
        if (code == BN_CLICKED) ui_notify(c, ui_bn_clicked);
        return;
    case ui_edit:
        if (code != EN_CHANGE || d->quiet) return;
        c->text = window_text(hwnd);
        ui_notify(c, ui_en_change);
        return;
    case ui_list_box: {
        if (code != LBN_SELCHANGE || d->quiet) return;
        const int32_t position = static_cast<int32_t>(SendMessageA(hwnd, LB_GETCURSEL, 0, 0));
        if (position == c->selection) return;
        c->selection = position < 0 ? -1 : position;
        if (position >= 0 && (c->style & ui_style_notify)) ui_notify(c, ui_lbn_selchange);
        return;
    }
    case ui_dropdown_list:
    case ui_dropdown_combo:
        if (d->quiet) return;
        if (code == CBN_SELCHANGE) {
            const int32_t position = static_cast<int32_t>(SendMessageA(hwnd, CB_GETCURSEL, 0, 0));
            if (position < 0 || position >= static_cast<int32_t>(c->items.size())) return;
            c->selection = position;
            ui_notify(c, ui_cbn_selchange);
        } else if (code == CBN_EDITCHANGE) {
            // Typed words choose no entry, and tell no one.
            c->text = window_text(hwnd);
            c->selection = -1;
        }
        return;
    default: return;
    }
}

void ui_win32_scroll(ui_dialog_record* d, WPARAM wparam, HWND hwnd)
{
    const ui_control_record* c = control_of(d, hwnd);
    if (!c || c->kind != ui_hscroll || d->quiet) return;
    ui_user_scroll(d->handle, c->id, LOWORD(wparam), static_cast<int16_t>(HIWORD(wparam)));
}

bool ui_win32_draw_item(ui_dialog_record* d, const DRAWITEMSTRUCT* item)
{
    const ui_control_record* c = control_of(d, item->hwndItem);
    if (!c || c->kind != ui_swatch) return false;
    RECT r = item->rcItem;
    FillRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -1, -1);
    HBRUSH brush = CreateSolidBrush(c->colour & 0x00FFFFFFu);
    FillRect(item->hDC, &r, brush);
    DeleteObject(brush);
    return true;
}
