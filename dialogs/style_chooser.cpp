/*
 * Offers the ready-made styles in a list and ends the dialog as soon as one is selected, with the
 * entry's number as the result. The last entry opens the style editor on top instead, and its
 * answer decides between that entry's number and -1.
 */
#include "dialogs/style_chooser.h"

#include "config/fluid_style.h"
#include "dialogs/dialog_resources.h"

namespace {

const ui_control_template k_controls[] = {
    {ui_list_box, k_chooser_list_id, "", 7, 7, 172, 75, ui_style_notify | ui_style_vscroll | ui_style_border},
};

// The last list entry, 8 - 1 = 7, is also the slot of stock_styles that the editor changes.
constexpr int k_do_it_yourself = k_stock_styles - 1;

void chosen(ui_dialog dialog, int entry)
{
    if (entry < 0 || entry >= k_stock_styles) return;
    if (entry != k_do_it_yourself) {
        ui_end_dialog(dialog, entry);
        return;
    }
    // The editor works on the working style, entry 7, as it stands.
    ui_end_dialog(dialog, run_dialog(dialog, k_style_editor_dialog_id) == 1 ? k_do_it_yourself : -1);
}

}  // namespace

const ui_dialog_template k_style_chooser_template = {
    "Choose A Style To Add",
    "MS Shell Dlg",
    8,
    186,
    89,
    ui_dialog_centred,
    k_controls,
    static_cast<int32_t>(sizeof k_controls / sizeof k_controls[0]),
};

std::intptr_t style_chooser_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    switch (message) {
    case ui_msg_init:
        // Labels are added in table order, because the selected position is returned unchanged as
        // the style's number.
        for (const char* label : k_stock_style_labels) ui_list_add(dialog, k_chooser_list_id, label);
        return 1;
    case ui_msg_command:
        if (ui_command_id(wparam) == k_chooser_list_id && ui_command_code(wparam) == ui_lbn_selchange)
            chosen(dialog, ui_list_selection(dialog, k_chooser_list_id));
        // Escape, and the close box through it: nothing chosen.
        else if (ui_command_id(wparam) == ui_id_cancel)
            ui_end_dialog(dialog, -1);
        return 1;
    default: return 0;
    }
}
