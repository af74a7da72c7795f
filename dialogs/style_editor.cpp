// The style editor: the mapping between a style and the editor's controls, and
// the modal dialog that shows them.
#include "dialogs/style_editor.h"

#include "diagnostics/console_log.h"
#include "dialogs/help_file.h"
#include "render/picture.h"
#include "resources/resources.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Runs parallel to k_time_labels: a list position indexes both, so an entry must be added or moved
// in the two tables together.
const int k_time_seconds[k_time_entries] = {5, 15, 30, 60, 120, 240};
const char* const k_time_labels[k_time_entries] = {"5 Seconds",   "15 Seconds",  "30 Seconds",
                                                   "60 Seconds",  "120 Seconds", "240 Seconds"};

// ---------------------------------------------------------------------------
// Scroll bars

int scroll_bar_position(int minimum, int maximum, int page, int position, uint32_t code, int16_t track)
{
    switch (code) {
    case ui_sb_lineleft: position -= 1; break;
    case ui_sb_lineright: position += 1; break;
    case ui_sb_pageleft: position -= page; break;
    case ui_sb_pageright: position += page; break;
    case ui_sb_thumbposition:
    case ui_sb_thumbtrack: position = track; break;
    default: break;
    }
    // The thumb covers a page, so the range 0 to 100 with page 10 stops at 100 - 9 = 91. A page
    // step right from 85 gives 95 and is pulled back to 91.
    const int highest = maximum - (page - 1);
    if (position < minimum) position = minimum;
    // The upper limit is applied last, so it wins over the minimum if a page is larger than the
    // whole range.
    if (position >= highest) position = highest;
    return position;
}

int bar_position_for(float value, const bar_mapping& bar)
{
    // 32-bit arithmetic on purpose: p * step written out and read back gives p again.
    const float scaled = value * bar.scale;
    // The test is negated because a NaN fails every comparison; written as a plain "less than" it
    // would slip through to the conversion below.
    if (!(scaled >= static_cast<float>(k_bar_minimum))) return k_bar_minimum;  // also NaN
    if (scaled >= static_cast<float>(k_bar_highest)) return k_bar_highest;
    // Here scaled lies between 0 and 91, so the conversion is defined. It drops the fraction: a
    // diffusion of 0.25 gives 2.5 and shows as 2, which reads back as 0.2.
    return static_cast<int>(scaled);
}

// With the highest position, 91, diffusion and viscosity reach about 9.1 and gravity about 0.091.
// A larger stored value is therefore lowered to that when the editor is confirmed.
float bar_value(int position, const bar_mapping& bar) { return static_cast<float>(position) * bar.step; }

// ---------------------------------------------------------------------------
// Lists and values

int time_list_position(int seconds)
{
    for (int i = 0; i < k_time_entries; ++i)
        if (k_time_seconds[i] == seconds) return i;
    return -1;
}

int time_from_list(int position, int previous_seconds)
{
    if (position < 0 || position >= k_time_entries) return previous_seconds;
    return k_time_seconds[position];
}

// A stored list value the list can show, or -1 for no selection.
static int list_position(int value, int entries) { return value >= 0 && value < entries ? value : -1; }

style_editor_values editor_values_from_style(const fluid_style& style)
{
    // Values the controls cannot show are turned into ones they can: unknown list values become
    // -1, bar values are clamped, and a sprite flag other than 0 counts as ticked.
    style_editor_values values{};
    values.imagewarp = list_position(style.imagewarp, k_imagewarp_modes);
    values.border = list_position(style.border, k_border_modes);
    values.color = list_position(style.color, k_color_keywords);
    values.time = time_list_position(style.time);
    values.diffusion = bar_position_for(style.diffusion, k_diffusion_bar);
    values.viscosity = bar_position_for(style.viscosity, k_viscosity_bar);
    values.gravity = bar_position_for(style.gravity, k_gravity_bar);
    for (int k = 0; k < k_sprite_kinds; ++k) values.paths[k] = style.sprites[k] != 0;
    std::snprintf(values.name, sizeof values.name, "%s", style.name);
    return values;
}

int store_path_flags(const style_editor_values& values, fluid_style* style)
{
    int checked = 0;
    for (int k = 0; k < k_sprite_kinds; ++k) {
        // Flags are written as exactly 0 or 1, whatever non-zero number the style held before.
        style->sprites[k] = values.paths[k] ? 1 : 0;
        checked += values.paths[k] ? 1 : 0;
    }
    return checked;
}

// The sprite flags are not written here; confirm_editor stores them first through
// store_path_flags, because it needs their count before going on.
void store_editor_values(const style_editor_values& values, const float frame_color[4], fluid_style* style)
{
    // The whole field is rewritten so that no earlier, longer name lingers after the end.
    std::memset(style->name, 0, sizeof style->name);
    std::snprintf(style->name, sizeof style->name, "%s", values.name);
    style->imagewarp = values.imagewarp;
    style->border = values.border;
    style->diffusion = bar_value(values.diffusion, k_diffusion_bar);
    style->viscosity = bar_value(values.viscosity, k_viscosity_bar);
    style->gravity = bar_value(values.gravity, k_gravity_bar);
    for (int c = 0; c < 4; ++c) style->bgcolor[c] = frame_color[c];
    // The old time is passed in before it is overwritten. A style with 45 seconds opens with
    // position -1, and 45 is then stored again.
    style->time = time_from_list(values.time, style->time);
    style->color = values.color;
}

// ---------------------------------------------------------------------------
// Frame colour

// Truncated toward zero, low eight bits kept. Out-of-range reals (a hand-edited
// colour) must not reach the undefined float-to-int conversion.
static uint32_t colour_byte(float component)
{
    // A NaN also fails this comparison and gives 0.
    if (!(std::fabs(component) < 2147483648.0f)) return 0;
    // Keeping the low eight bits wraps rather than clamps: 300.7 becomes 300 and then 44, and -1
    // becomes 255.
    return static_cast<uint32_t>(static_cast<int32_t>(component)) & 0xffu;
}

uint32_t frame_color_rgb(const float frame_color[4])
{
    // Red sits in the lowest byte, so the components 255, 128, 0 pack to 0x000080ff.
    return colour_byte(frame_color[0]) | colour_byte(frame_color[1]) << 8 | colour_byte(frame_color[2]) << 16;
}

void take_chosen_color(uint32_t rgb, float frame_color[4])
{
    // The components stay on the 0 to 255 scale of the bytes. Shifts bind tighter than the mask,
    // so each line moves its byte down first and then cuts it out.
    frame_color[0] = static_cast<float>(rgb & 0xffu);
    frame_color[1] = static_cast<float>(rgb >> 8 & 0xffu);
    frame_color[2] = static_cast<float>(rgb >> 16 & 0xffu);
}

// ---------------------------------------------------------------------------
// The dialog

float editor_frame_color[4];

namespace {

struct editor_tooltip {
    int32_t id;
    const char* text;
};
constexpr editor_tooltip k_tooltips[] = {
    {id_editor_imagewarp, "The way your photographs are manipulated by the fluid."},
    {id_editor_border, "What happens to the water when it reaches the edge."},
    {id_editor_diffusion, "Does fluid displacement spread out."},
    {id_editor_viscosity, "Does fluid velocity spread out."},
    {id_editor_gravity, "Lets the fluid fall to the bottom of the screen."},
    {id_editor_time, "How soon should Wavelume switch pictures."},
    {id_editor_color, "An overlay effect on your photos."},
    {id_editor_name, "How do you want this customized style to show up in the style viewer."},
};

// The size is held by address and read when the picture is decoded, so the table does not depend
// on the sizes being initialised before it.
struct embedded_picture {
    const unsigned char* data;
    const std::size_t* size;
};
// In sprite kind order.
const embedded_picture k_path_pictures[k_sprite_kinds] = {
    {path_cross_picture, &path_cross_picture_size},         {path_flock_picture, &path_flock_picture_size},
    {path_spiral_picture, &path_spiral_picture_size},       {path_bubble_picture, &path_bubble_picture_size},
    {path_matrix_picture, &path_matrix_picture_size},       {path_vert_line_picture, &path_vert_line_picture_size},
    {path_horz_line_picture, &path_horz_line_picture_size}, {path_vert_sine_picture, &path_vert_sine_picture_size},
    {path_horz_sine_picture, &path_horz_sine_picture_size}, {path_figure8_picture, &path_figure8_picture_size},
    {path_whirlpool_picture, &path_whirlpool_picture_size}, {path_explosions_picture, &path_explosions_picture_size},
};

constexpr int32_t k_bar_ids[3] = {id_editor_diffusion, id_editor_viscosity, id_editor_gravity};

// The slot is shared with the style chooser and the editor's caller. It is returned by reference,
// so what confirm_editor stores is visible to them at once.
fluid_style& working_style() { return stock_styles[k_stock_styles - 1]; }

void fill_list(ui_dialog dialog, int32_t id, const char* const* labels, int count, int selection)
{
    // Emptying the list first keeps the positions equal to the label indexes; leftover entries
    // would shift them.
    ui_list_reset(dialog, id);
    for (int i = 0; i < count; ++i) ui_list_add(dialog, id, labels[i]);
    ui_list_select(dialog, id, selection);
}

void set_bar(ui_dialog dialog, int32_t id, int position)
{
    const ui_scroll_info info = {k_bar_minimum, k_bar_maximum, k_bar_page, position};
    ui_scroll_set_info(dialog, id, &info);
}

void show_path_pictures(ui_dialog dialog)
{
    for (int k = 0; k < k_sprite_kinds; ++k) {
        decoded_image* picture = decode_png_memory(k_path_pictures[k].data, *k_path_pictures[k].size);
        // Only three or four components per pixel are accepted. A picture that fails is logged and
        // the loop goes on, so its check box stays usable without it.
        if (picture && picture->pixels[0] && (picture->components == 3 || picture->components == 4))
            ui_set_picture(dialog, k_path_picture_ids[k], picture->width, picture->height, picture->components,
                           picture->width * picture->components, picture->pixels[0]);
        else
            log_warning("the picture of the %s path cannot be decoded", k_sprite_keywords[k]);
        // Freed within the same pass, on the failure path too, so one decoded picture at most is
        // held at a time.
        free_picture(picture);
    }
}

void open_editor(ui_dialog dialog)
{
    for (const editor_tooltip& tip : k_tooltips) ui_add_tooltip(dialog, tip.id, tip.text);
    show_path_pictures(dialog);

    const fluid_style& style = working_style();
    // The style is converted once and the controls are filled from the result, so nothing out of
    // range reaches a list or bar.
    const style_editor_values values = editor_values_from_style(style);
    for (int k = 0; k < k_sprite_kinds; ++k) ui_set_check(dialog, k_path_check_ids[k], values.paths[k]);
    ui_set_text(dialog, id_editor_name, values.name);
    fill_list(dialog, id_editor_imagewarp, k_imagewarp_labels, k_imagewarp_modes, values.imagewarp);
    fill_list(dialog, id_editor_border, k_border_labels, k_border_modes, values.border);
    set_bar(dialog, id_editor_diffusion, values.diffusion);
    set_bar(dialog, id_editor_viscosity, values.viscosity);
    set_bar(dialog, id_editor_gravity, values.gravity);
    fill_list(dialog, id_editor_time, k_time_labels, k_time_entries, values.time);
    fill_list(dialog, id_editor_color, k_color_mode_labels, k_color_keywords, values.color);

    // The colour is edited in this copy, so Cancel leaves the style's own bgcolor alone. The
    // fourth component is copied too, since confirm_editor writes all four back.
    for (int c = 0; c < 4; ++c) editor_frame_color[c] = style.bgcolor[c];
    paint_swatch(dialog, frame_color_rgb(editor_frame_color));
}

// Mirrors open_editor control by control and changes no style. A control added to one of the two
// needs its counterpart in the other.
style_editor_values read_controls(ui_dialog dialog)
{
    style_editor_values values{};
    for (int k = 0; k < k_sprite_kinds; ++k) values.paths[k] = ui_get_check(dialog, k_path_check_ids[k]);
    ui_get_text(dialog, id_editor_name, values.name, sizeof values.name);
    values.imagewarp = ui_list_selection(dialog, id_editor_imagewarp);
    values.border = ui_list_selection(dialog, id_editor_border);
    values.diffusion = ui_scroll_get_position(dialog, id_editor_diffusion);
    values.viscosity = ui_scroll_get_position(dialog, id_editor_viscosity);
    values.gravity = ui_scroll_get_position(dialog, id_editor_gravity);
    values.time = ui_list_selection(dialog, id_editor_time);
    values.color = ui_list_selection(dialog, id_editor_color);
    return values;
}

// OK: the controls go into the working style, unless the user, warned that no
// path is ticked, goes back to the editor (the flags are stored by then).
void confirm_editor(ui_dialog dialog)
{
    // The controls are read once, before the warning box, so the flags and the later values come
    // from the same snapshot.
    const style_editor_values values = read_controls(dialog);
    fluid_style& style = working_style();
    if (store_path_flags(values, &style) == 0) {
        const int answer = window_message_box(
            dialog, "If no sprites are selected than there will be no water motion during the screensaver!",
            "WARNING", mb_ok_cancel);
        if (answer != id_ok) return;
    }
    store_editor_values(values, editor_frame_color, &style);
    // The style chooser tests for exactly 1; the other ways out of this dialog end with 0.
    ui_end_dialog(dialog, 1);
}

void scroll_bar(ui_dialog dialog, int32_t id, std::uintptr_t wparam)
{
    ui_scroll_info info;
    if (!ui_scroll_get_info(dialog, id, &info)) return;
    // In a scroll message the part of wparam that ui_command_id extracts is the scroll code, not a
    // control id. The cast to 16 signed bits keeps a negative thumb position negative, so it
    // clamps to the minimum instead of the far end.
    const int position = scroll_bar_position(info.minimum, info.maximum, info.page, info.position,
                                             ui_command_id(wparam), static_cast<int16_t>(ui_scroll_position(wparam)));
    ui_scroll_set_position(dialog, id, position);
}

}  // namespace

uint32_t pick_color(uint32_t colour, ui_dialog owner)
{
    uint32_t chosen = colour;
    // On cancel the colour passed in is returned, whatever the chooser may have left in chosen.
    if (!ui_choose_colour(owner, &chosen)) return colour;
    return chosen;
}

void paint_swatch(ui_dialog dialog, uint32_t colour) { ui_set_swatch_colour(dialog, id_editor_swatch, colour); }

std::intptr_t style_editor_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    switch (message) {
    case ui_msg_init:
        open_editor(dialog);
        return 1;
    case ui_msg_hscroll:
        // The scroll message names its bar by control id in lparam; an id outside the three bars
        // changes nothing.
        for (int32_t id : k_bar_ids)
            if (lparam == id) scroll_bar(dialog, id, wparam);
        return 1;
    case ui_msg_close:
        ui_end_dialog(dialog, 0);
        return 1;
    case ui_msg_command:
        switch (static_cast<int32_t>(ui_command_id(wparam))) {
        case id_editor_ok:
            confirm_editor(dialog);
            return 1;
        case id_editor_cancel:
            ui_end_dialog(dialog, 0);
            return 1;
        case id_editor_help:
            open_help_file(dialog);
            return 1;
        case id_editor_swatch:
            // Other notifications from the swatch count as handled but do not open the chooser.
            if (ui_command_code(wparam) == ui_bn_clicked) {
                // The result is stored after a cancel too. The components then come back as whole
                // bytes, so a hand-edited 300.7 turns into 44 once the chooser has been opened.
                take_chosen_color(pick_color(frame_color_rgb(editor_frame_color), dialog), editor_frame_color);
                paint_swatch(dialog, frame_color_rgb(editor_frame_color));
            }
            return 1;
        default:
            // List, edit and check box notifications end up here; nothing needs to follow them,
            // because the controls are read when OK is pressed.
            return 0;
        }
    default:
        return 0;
    }
}
