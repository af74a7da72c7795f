// Shared by the dialog seam's Win32 files: what the records keep of the system's
// dialogs and controls. Only platform/*_win32.cpp include this.
#pragma once

#include "platform/ui_records.h"
#include "platform/win32_links.h"

#include <vector>

struct ui_native_control {
    HWND hwnd;
    HWND tooltip;    // the control's own tooltip window, once it has a tip
    HBITMAP bitmap;  // a picture's bitmap, at the control's size
};

struct ui_native_dialog {
    HWND hwnd;
    ui_native_control controls[k_ui_max_controls];
};

// The template as the system's dialog manager reads it: a DLGTEMPLATEEX with its
// items, texts in UTF-16 from the program's code page, DWORD-aligned.
std::vector<WORD> ui_win32_dialog_template(const ui_dialog_template* tmpl);

// The dialog's answer to WM_COMMAND, WM_HSCROLL and WM_DRAWITEM from one of its
// controls: the record follows the control, then the procedure hears of it as
// the records' rules say.
void ui_win32_command(ui_dialog_record* dialog, WPARAM wparam, HWND control);
void ui_win32_scroll(ui_dialog_record* dialog, WPARAM wparam, HWND control);
bool ui_win32_draw_item(ui_dialog_record* dialog, const DRAWITEMSTRUCT* item);
