// The configuration dialog's template: its controls, ids, texts, places and sizes.
#include "dialogs/config_dialog.h"

namespace {

// Both list boxes below share this style, so the picture list and the style list look and report
// to the dialog alike.
constexpr uint32_t k_list_style = ui_style_notify | ui_style_vscroll | ui_style_border;

// A row gives kind, id, text, x, y, width, height and style. The two group boxes stack without
// touching: the first ends at 3 + 71 = 74 and the second starts at 76. The second ends at 76 + 71
// = 147, level with the OK button's 131 + 16. The drop-down rows' height of 63 runs over the rows
// below them (27 + 63 = 90, while the next field starts at 40), so it must not be read as the room
// the closed field takes.
const ui_control_template k_controls[] = {
    {ui_group_box, k_ui_no_id, "Pictures", 5, 3, 165, 71, ui_style_none},
    {ui_list_box, config_id_pictures, "", 8, 13, 158, 43, k_list_style},
    {ui_button, config_id_add_album, "Add Album", 8, 59, 53, 11, ui_style_none},
    {ui_button, config_id_add_picture, "Add Picture", 61, 59, 53, 11, ui_style_none},
    {ui_button, config_id_remove_picture, "Remove Item", 114, 59, 53, 11, ui_style_none},
    {ui_group_box, k_ui_no_id, "Style", 5, 76, 165, 71, ui_style_none},
    {ui_list_box, config_id_styles, "", 8, 85, 158, 45, k_list_style},
    {ui_button, config_id_add_style, "Add Style", 9, 132, 51, 11, ui_style_none},
    {ui_button, config_id_edit_style, "Edit Style", 62, 132, 51, 11, ui_style_none},
    {ui_button, config_id_remove_style, "Remove Style", 115, 132, 51, 11, ui_style_none},
    {ui_picture, config_id_banner, "", 173, 3, 150, 21, ui_style_none},
    // The labels end where their fields begin.
    {ui_label, k_ui_no_id, "Picture Sorting", 179, 28, 49, 8, ui_style_right},
    {ui_dropdown_list, config_id_sort, "", 228, 27, 96, 63, ui_style_none},
    {ui_label, k_ui_no_id, "Starting Picture", 177, 41, 51, 8, ui_style_right},
    {ui_dropdown_list, config_id_start, "", 228, 40, 96, 63, ui_style_none},
    {ui_button, config_id_help, "?", 180, 53, 19, 12, ui_style_none},
    {ui_label, k_ui_no_id, "Caption", 202, 55, 26, 8, ui_style_right},
    {ui_edit, config_id_caption, "", 228, 53, 96, 12, ui_style_auto_hscroll | ui_style_border},
    {ui_label, k_ui_no_id, "Detail", 206, 67, 20, 8, ui_style_right},
    {ui_dropdown_list, config_id_detail, "", 228, 66, 96, 63, ui_style_none},
    {ui_button, config_id_interactive, "Enable Interactive Mode", 175, 97, 149, 16, ui_style_none},
    {ui_button, config_id_cancel, "Cancel", 175, 114, 149, 16, ui_style_none},
    {ui_button, config_id_ok, "OK", 175, 131, 149, 16, ui_style_none},
};

}  // namespace

// The size leaves a margin round the controls: the fields on the right end at 228 + 96 = 324 of
// 329. The count is computed from the table, so a new row needs no change here.
const ui_dialog_template k_config_dialog_template = {
    "Wavelume Screensaver Configuration",
    "System",
    8,
    329,
    151,
    ui_dialog_centred,
    k_controls,
    static_cast<int32_t>(sizeof k_controls / sizeof k_controls[0]),
};
