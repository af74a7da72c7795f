// Styles: one complete set of fluid parameters, read from and written to the
// configuration document, taken in rotation for each picture, and the eight
// ready-made ones the settings dialogs offer.
#pragma once

#include "config/config_doc.h"

#include <cstdint>

enum imagewarp_mode : int32_t {
    imagewarp_none = 0,
    imagewarp_soup = 1,
    imagewarp_reflective = 2,
    imagewarp_refractive = 3,
    imagewarp_white = 4,
    imagewarp_sphere = 5,
    imagewarp_mush = 6,
    imagewarp_gelatin = 7,
};
constexpr int k_imagewarp_modes = 8;

enum border_mode : int32_t {
    border_reflect = 0,
    border_runoff = 1,
    border_repeat = 2,
    border_vortex = 3,
};
constexpr int k_border_modes = 4;

// color_rgb is a constant colour, stored as its three numbers rather than a keyword.
enum color_mode : int32_t {
    color_highlights = 0,
    color_density = 1,
    color_velocity = 2,
    color_wheel = 3,
    color_satin = 4,
    color_rgb = 5,
};
constexpr int k_color_keywords = 5;

enum sprite_kind : int32_t {
    sprite_cross = 0,
    sprite_flock = 1,
    sprite_spiral = 2,
    sprite_bubble = 3,
    sprite_matrix = 4,
    sprite_vert_line = 5,
    sprite_horz_line = 6,
    sprite_vert_sine = 7,
    sprite_horz_sine = 8,
    sprite_figure8 = 9,
    sprite_whirlpool = 10,
    sprite_explosions = 11,
};
constexpr int k_sprite_kinds = 12;

// What the file stores, by value, and what the style editor shows.
extern const char* const k_imagewarp_keywords[k_imagewarp_modes];
extern const char* const k_imagewarp_labels[k_imagewarp_modes];
extern const char* const k_border_keywords[k_border_modes];
extern const char* const k_border_labels[k_border_modes];
extern const char* const k_color_mode_keywords[k_color_keywords];
extern const char* const k_color_mode_labels[k_color_keywords];
extern const char* const k_sprite_keywords[k_sprite_kinds];

constexpr std::size_t k_style_name_size = 256;

struct fluid_style {
    int32_t imagewarp;   // imagewarp_mode
    float warp_param;    // run-time form of the soup family: -1 soup, 0.05 gelatin, 0 mush
    int32_t border;      // border_mode
    int32_t color;       // color_mode
    float color_rgb[3];
    float bgcolor[4];    // red, green, blue 0..255, then an alpha kept in memory only
    int32_t time;        // seconds per picture
    float diffusion;
    float viscosity;
    uint8_t sprites[k_sprite_kinds];
    float gravity;
    int32_t warp_channel_u;
    int32_t warp_channel_v;
    int32_t hue_channel;
    int32_t hue_density_channel;
    char name[k_style_name_size];
};

// The editor form keeps gelatin and mush as their own values so that writing a
// style back keeps its keyword; the run-time form folds them into soup.
enum style_form : int32_t {
    style_editor_form = 0,
    style_runtime_form = 1,
};

// Style n (from 0) of the document; absent keys read as 0, empty or the first value.
fluid_style read_style(config_doc* doc, int n, style_form form);

// Writes the style as number n; n equal to the number of styles appends one.
void write_style(config_doc* doc, int n, const fluid_style& style);

// The style for the next picture, in rotation after *style_index, which it
// advances; the fallback style when the document holds none.
fluid_style next_style(config_doc* doc, int32_t* style_index);

// Used when the document has no styles.
fluid_style fallback_style();

// The ready-made styles, in the editor form. Entry 7 is the style editor's working
// style; fill_stock_styles rewrites all eight when the configuration dialog opens.
constexpr int k_stock_styles = 8;
extern fluid_style stock_styles[k_stock_styles];
extern const char* const k_stock_style_labels[k_stock_styles];
void fill_stock_styles();
