// The style editor's layout, in dialog units.
#include "dialogs/style_editor.h"

namespace {

// The pictures are 32 x 32 pixels, about 21 x 20 dialog units at the template's own
// font; with a larger desktop font they grow with the rest of the dialog.
constexpr int16_t k_picture_w = 21;
// The pictures stand 25 units apart, so a height of 20 leaves 5 between them. The last starts at
// 142 and ends at 162, inside the group box, which reaches 7 + 172 = 179. A height above 25 would
// make neighbours overlap.
constexpr int16_t k_picture_h = 20;

// The labels of the upper fields are right-aligned to end at x = 55, six units before the fields
// at 61: "Image warping" is 7 + 48 and "Name" is 36 + 19. A changed label needs its x and width
// altered together to keep that edge. A check box and its picture take their ids from the same
// sprite kind, so rows can be moved about the layout without breaking the link to the style's
// flags. The table is constexpr, so a kind outside the id arrays stops the build instead of
// reading past them.
constexpr ui_control_template k_controls[] = {
    {ui_label, k_ui_no_id, "Image warping", 7, 9, 48, 8, ui_style_right},
    {ui_dropdown_combo, id_editor_imagewarp, "", 61, 7, 91, 65, ui_style_none},
    {ui_label, k_ui_no_id, "Coloring", 28, 27, 27, 8, ui_style_right},
    {ui_dropdown_combo, id_editor_color, "", 61, 25, 91, 63, ui_style_none},
    {ui_label, k_ui_no_id, "Border style", 15, 45, 40, 8, ui_style_right},
    {ui_dropdown_combo, id_editor_border, "", 61, 43, 91, 61, ui_style_none},
    {ui_label, k_ui_no_id, "Diffusion", 26, 62, 29, 8, ui_style_right},
    {ui_hscroll, id_editor_diffusion, "", 61, 61, 91, 11, ui_style_none},
    {ui_label, k_ui_no_id, "Viscosity", 27, 80, 28, 8, ui_style_right},
    {ui_hscroll, id_editor_viscosity, "", 61, 78, 91, 11, ui_style_none},
    {ui_label, k_ui_no_id, "Gravity", 31, 97, 24, 8, ui_style_right},
    {ui_hscroll, id_editor_gravity, "", 61, 95, 91, 11, ui_style_none},
    {ui_label, k_ui_no_id, "Time Limit", 23, 116, 32, 8, ui_style_right},
    {ui_dropdown_combo, id_editor_time, "", 61, 112, 91, 58, ui_style_none},
    {ui_label, k_ui_no_id, "Name", 36, 131, 19, 8, ui_style_right},
    {ui_edit, id_editor_name, "", 61, 128, 91, 14, ui_style_border | ui_style_auto_hscroll},
    {ui_label, k_ui_no_id, "Frame Color", 28, 151, 40, 8, ui_style_right},
    {ui_swatch, id_editor_swatch, "", 73, 148, 20, 20, ui_style_none},
    {ui_button, id_editor_help, "?", 7, 164, 18, 14, ui_style_none},
    {ui_button, id_editor_cancel, "Cancel", 110, 147, 50, 14, ui_style_none},
    {ui_default_button, id_editor_ok, "OK", 110, 164, 50, 14, ui_style_none},
    {ui_group_box, id_editor_paths, "Paths that disturb the fluid", 163, 7, 106, 172, ui_style_none},
    // The path choices, alphabetically by keyword down two columns: each check box,
    // then the picture beside it.
    {ui_check_box, k_path_check_ids[sprite_bubble], "", 172, 20, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_bubble], "", 191, 17, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_cross], "", 172, 47, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_cross], "", 191, 42, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_explosions], "", 172, 73, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_explosions], "", 191, 67, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_figure8], "", 172, 98, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_figure8], "", 191, 92, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_flock], "", 172, 124, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_flock], "", 191, 117, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_horz_line], "", 172, 151, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_horz_line], "", 191, 142, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_horz_sine], "", 222, 20, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_horz_sine], "", 238, 17, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_matrix], "", 222, 46, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_matrix], "", 238, 42, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_spiral], "", 222, 72, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_spiral], "", 238, 67, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_vert_line], "", 222, 98, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_vert_line], "", 238, 92, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_vert_sine], "", 222, 124, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_vert_sine], "", 238, 117, k_picture_w, k_picture_h, ui_style_none},
    {ui_check_box, k_path_check_ids[sprite_whirlpool], "", 222, 150, 16, 10, ui_style_none},
    {ui_picture, k_path_picture_ids[sprite_whirlpool], "", 238, 142, k_picture_w, k_picture_h, ui_style_none},
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without it a const at this
// level would be private to the file and the dialog table could not refer to it. The system menu
// flag goes with the close message, which the procedure answers by ending with 0. The group box
// ends at 163 + 106 = 269 across and 179 down, leaving margins of 7 and 6 in the 276 by 185 area.
// A new control that holds a value needs, besides its row, an id in the header and handling in
// open_editor and read_controls.
const ui_dialog_template k_style_editor_template = {
    "Create Your Own Style!",
    "MS Shell Dlg",
    8,
    276,
    185,
    ui_dialog_system_menu | ui_dialog_centred,
    k_controls,
    static_cast<int32_t>(sizeof k_controls / sizeof k_controls[0]),
};
