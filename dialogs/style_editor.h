// The style editor: a modal dialog over the working style (stock_styles[7]) that
// lets the user change every parameter of one style. Its caller copies the style
// to edit into the working style first and stores it afterwards.
#pragma once

#include "config/fluid_style.h"
#include "platform/ui.h"

#include <cstdint>

// The editor's template and dialog procedure (resource k_style_editor_dialog_id).
// Run modally, it edits the working style, stock_styles[7], and ends with 1 when
// the user confirmed with OK (the working style then holds the new values), 0 for
// Cancel or the close box.
extern const ui_dialog_template k_style_editor_template;
std::intptr_t style_editor_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// The system colour chooser, starting on `colour` (0x00bbggrr), with the process's
// sixteen custom colours; the chosen colour, or `colour` when the user cancels.
uint32_t pick_color(uint32_t colour, ui_dialog owner);

// Fills the swatch (control 1027) with the colour.
void paint_swatch(ui_dialog dialog, uint32_t colour);

// The frame colour the editor shows: the working style's bgcolor, copied at each
// opening; the colour chooser changes its red, green and blue.
extern float editor_frame_color[4];

// Control ids of the editor's template.
enum style_editor_id : int {
    id_editor_ok = 1,
    id_editor_cancel = 2,
    id_editor_help = 9,
    id_editor_imagewarp = 1008,
    id_editor_border = 1009,
    id_editor_diffusion = 1010,
    id_editor_viscosity = 1011,
    id_editor_color = 1012,
    id_editor_time = 1014,
    id_editor_gravity = 1015,
    id_editor_swatch = 1027,
    id_editor_name = 1028,
    id_editor_paths = 1031,
};

// The path check box of each sprite kind, in kind order.
inline constexpr int32_t k_path_check_ids[k_sprite_kinds] = {1016, 1019, 1024, 1013, 1025, 1023,
                                                            1020, 1022, 1026, 1018, 1021, 1017};
// The picture beside each check box, in kind order. Only the editor itself
// addresses them, so their ids are ours.
inline constexpr int32_t k_path_picture_ids[k_sprite_kinds] = {1100, 1101, 1102, 1103, 1104, 1105,
                                                              1106, 1107, 1108, 1109, 1110, 1111};

// The three bars share one range; the thumb covers a page, so the highest
// position a user can reach is maximum - (page - 1), that is 91.
constexpr int k_bar_minimum = 0;
constexpr int k_bar_maximum = 100;
constexpr int k_bar_page = 10;
constexpr int k_bar_highest = k_bar_maximum - (k_bar_page - 1);

// The new position of a bar after a scroll notification (ui_sb_* codes); `track`
// is the thumb's tracked position, a signed 16-bit value. Other codes leave the
// position as it is.
int scroll_bar_position(int minimum, int maximum, int page, int position, uint32_t code, int16_t track);

// How each bar maps to its style value: the bar shows value * scale (truncated),
// and position p means p * step.
struct bar_mapping {
    float scale;
    float step;
};
constexpr bar_mapping k_diffusion_bar = {10.0f, 0.1f};
constexpr bar_mapping k_viscosity_bar = {10.0f, 0.1f};
constexpr bar_mapping k_gravity_bar = {1000.0f, 0.001f};

// The bar position that shows `value`, kept within the reachable range so a
// hand-edited or non-numeric value cannot put the thumb off the bar.
int bar_position_for(float value, const bar_mapping& bar);
float bar_value(int position, const bar_mapping& bar);

// The time list: entry positions and the seconds they stand for.
constexpr int k_time_entries = 6;
extern const int k_time_seconds[k_time_entries];
extern const char* const k_time_labels[k_time_entries];

// -1 when `seconds` is none of the six listed times.
int time_list_position(int seconds);
// The seconds of a list position; with no position selected the previous time stays,
// so a style opened with an unlisted time keeps it unless the user picks another.
int time_from_list(int position, int previous_seconds);

// What the editor's controls hold, in the style's own terms: list positions
// (-1 for no selection), bar positions, the check boxes and the name.
struct style_editor_values {
    int imagewarp;
    int border;
    int color;
    int time;  // list position
    int diffusion;
    int viscosity;
    int gravity;
    bool paths[k_sprite_kinds];
    char name[k_style_name_size];
};

// The controls as the editor opens them on `style`. Colour mode rgb has no entry
// in the colouring list, so it opens with no colouring selected.
style_editor_values editor_values_from_style(const fluid_style& style);

// Stores the check boxes as the style's sprite flags; returns how many are set.
int store_path_flags(const style_editor_values& values, fluid_style* style);

// Stores everything else the controls hold. A list with no selection stores -1
// (the style writer then writes white, vortex, or the style's rgb colour), except
// the time, which keeps the style's previous time.
void store_editor_values(const style_editor_values& values, const float frame_color[4], fluid_style* style);

// The frame colour as the swatch paints it: each component truncated and cut to its
// low eight bits, packed as 0x00bbggrr.
uint32_t frame_color_rgb(const float frame_color[4]);

// A colour the chooser returned (0x00bbggrr) becomes the frame colour's red, green
// and blue; the alpha stays.
void take_chosen_color(uint32_t rgb, float frame_color[4]);
