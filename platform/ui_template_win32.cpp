// The program's dialog templates as the system's dialog manager reads them, made
// in memory from the same records the other platform uses: one source of truth
// for every id, text, place and size.
#include "platform/ui_win32_internal.h"

#include <commctrl.h>

namespace {

// The predefined classes' ordinals in a template.
constexpr WORD k_class_button = 0x0080;
constexpr WORD k_class_edit = 0x0081;
constexpr WORD k_class_static = 0x0082;
constexpr WORD k_class_list_box = 0x0083;
constexpr WORD k_class_scroll_bar = 0x0084;
constexpr WORD k_class_combo_box = 0x0085;

struct writer {
    std::vector<WORD> words;

    void word(WORD w) { words.push_back(w); }
    void dword(DWORD d)
    {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void align()
    {
        if (words.size() % 2) word(0);
    }
    // A text in UTF-16, from the program's code page, ending in a zero.
    void text(const char* s)
    {
        if (s && *s) {
            const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
            if (n > 0) {
                const std::size_t at = words.size();
                words.resize(at + static_cast<std::size_t>(n));
                MultiByteToWideChar(CP_ACP, 0, s, -1, reinterpret_cast<wchar_t*>(&words[at]), n);
                return;
            }
        }
        word(0);
    }
};

struct item_class {
    WORD atom;
    DWORD style, ex_style;
};

item_class class_of(const ui_control_template& c)
{
    const DWORD border = (c.style & ui_style_border) ? WS_EX_CLIENTEDGE : 0;
    switch (c.kind) {
    case ui_label: return {k_class_static, DWORD((c.style & ui_style_right) ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX, 0};
    case ui_button: return {k_class_button, BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ui_default_button: return {k_class_button, BS_DEFPUSHBUTTON | WS_TABSTOP, 0};
    case ui_group_box: return {k_class_button, BS_GROUPBOX, 0};
    // Every list notifies, so its record follows the user; the procedure hears
    // only from those whose template asks.
    case ui_list_box:
        return {k_class_list_box,
                DWORD(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP | ((c.style & ui_style_vscroll) ? WS_VSCROLL : 0)),
                border};
    case ui_dropdown_list: return {k_class_combo_box, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0};
    case ui_dropdown_combo: return {k_class_combo_box, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0};
    case ui_edit:
        return {k_class_edit, DWORD(ES_LEFT | WS_TABSTOP | ((c.style & ui_style_auto_hscroll) ? ES_AUTOHSCROLL : 0)),
                border};
    case ui_check_box: return {k_class_button, BS_AUTOCHECKBOX | WS_TABSTOP, 0};
    case ui_hscroll: return {k_class_scroll_bar, SBS_HORZ | WS_TABSTOP, 0};
    // Fed with a bitmap of its own size; centring keeps the control from taking
    // the bitmap's size.
    case ui_picture: return {k_class_static, SS_BITMAP | SS_CENTERIMAGE, 0};
    // Painted by the dialog; a button, so that a release over it is a click.
    case ui_swatch: return {k_class_button, BS_OWNERDRAW, 0};
    default: return {k_class_static, SS_LEFT, 0};
    }
}

}  // namespace

std::vector<WORD> ui_win32_dialog_template(const ui_dialog_template* t)
{
    writer w;
    DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    if (t->style & ui_dialog_system_menu) style |= WS_SYSMENU;
    if (t->style & ui_dialog_centred) style |= DS_CENTER;
    w.word(1);       // dlgVer
    w.word(0xFFFF);  // signature: the extended template
    w.dword(0);      // helpID
    w.dword(0);      // exStyle
    w.dword(style);
    w.word(static_cast<WORD>(t->control_count));
    w.word(0);  // x, y: the system places it (centred, or over its owner)
    w.word(0);
    w.word(static_cast<WORD>(t->width));
    w.word(static_cast<WORD>(t->height));
    w.word(0);  // no menu
    w.word(0);  // the dialog class
    w.text(t->title);
    w.word(static_cast<WORD>(t->font_points));
    w.word(FW_NORMAL);
    w.word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, character set
    w.text(t->font && *t->font ? t->font : "MS Shell Dlg");

    for (int i = 0; i < t->control_count; ++i) {
        const ui_control_template& c = t->controls[i];
        const item_class k = class_of(c);
        w.align();
        w.dword(0);  // helpID
        w.dword(k.ex_style);
        w.dword(WS_CHILD | WS_VISIBLE | k.style);
        w.word(static_cast<WORD>(c.x));
        w.word(static_cast<WORD>(c.y));
        w.word(static_cast<WORD>(c.width));
        w.word(static_cast<WORD>(c.height));
        w.dword(static_cast<DWORD>(c.id));
        w.word(0xFFFF);
        w.word(k.atom);
        // A picture's text would name a bitmap resource to load.
        w.text(c.kind == ui_picture || c.kind == ui_list_box || c.kind == ui_hscroll ? "" : c.text);
        w.word(0);  // no creation data
    }
    return w.words;
}
