// The style editor: the mapping between a style and the editor's controls, and
// the modal dialog that shows them.
#include "dialogs/style_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const int k_path_check_ids[k_sprite_kinds] = {1016, 1019, 1024, 1013, 1025, 1023,
                                              1020, 1022, 1026, 1018, 1021, 1017};

const int k_time_seconds[k_time_entries] = {5, 15, 30, 60, 120, 240};
const char* const k_time_labels[k_time_entries] = {"5 Seconds",   "15 Seconds",  "30 Seconds",
                                                   "60 Seconds",  "120 Seconds", "240 Seconds"};

// ---------------------------------------------------------------------------
// Scroll bars

int scroll_bar_position(int minimum, int maximum, int page, int position, int code, int16_t track)
{
    switch (code) {
    case scroll_line_left: position -= 1; break;
    case scroll_line_right: position += 1; break;
    case scroll_page_left: position -= page; break;
    case scroll_page_right: position += page; break;
    case scroll_thumb_position:
    case scroll_thumb_track: position = track; break;
    default: break;
    }
    const int highest = maximum - (page - 1);
    if (position < minimum) position = minimum;
    if (position >= highest) position = highest;
    return position;
}

int bar_position_for(float value, const bar_mapping& bar)
{
    // 32-bit arithmetic on purpose: p * step written out and read back gives p again.
    const float scaled = value * bar.scale;
    if (!(scaled >= static_cast<float>(k_bar_minimum))) return k_bar_minimum;  // also NaN
    if (scaled >= static_cast<float>(k_bar_highest)) return k_bar_highest;
    return static_cast<int>(scaled);
}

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
        style->sprites[k] = values.paths[k] ? 1 : 0;
        checked += values.paths[k] ? 1 : 0;
    }
    return checked;
}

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
    style->time = time_from_list(values.time, style->time);
    style->color = values.color;
}

// ---------------------------------------------------------------------------
// Frame colour

// Truncated toward zero, low eight bits kept. Out-of-range reals (a hand-edited
// colour) must not reach the undefined float-to-int conversion.
static uint32_t colour_byte(float component)
{
    if (!(std::fabs(component) < 2147483648.0f)) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(component)) & 0xffu;
}

uint32_t frame_color_rgb(const float frame_color[4])
{
    return colour_byte(frame_color[0]) | colour_byte(frame_color[1]) << 8 | colour_byte(frame_color[2]) << 16;
}

void take_chosen_color(uint32_t rgb, float frame_color[4])
{
    frame_color[0] = static_cast<float>(rgb & 0xffu);
    frame_color[1] = static_cast<float>(rgb >> 8 & 0xffu);
    frame_color[2] = static_cast<float>(rgb >> 16 & 0xffu);
}
