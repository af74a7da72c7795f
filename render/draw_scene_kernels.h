// The per-vertex work of draw_scene: one small function object per warp (the
// texture coordinates) and per colour mode (the overlay), so that a frame's
// coordinates, colours and alpha are written in one sweep over the mesh.
#pragma once

#include "render/draw_scene_parts.h"

#include "host/fast_sqrt.h"

#include <algorithm>
#include <cmath>

// A warp is called as f(vertex, i, sx, sy) with the dye slope of cell i. A
// colour mode first sees each run of slopes (prepare), where it works out the
// run's colour words several cells at a time, then each vertex of it as
// f(vertex, i, k, alpha), k being the cell's place in the run: it writes whole
// colour words, the diffuse one through the alpha rule so that a colour and
// its opacity go to memory together.

// What colour modes without work of their own per run inherit.
struct colour_base {
    void prepare(const slope_run&) {}
};

struct warp_rest {
    void operator()(mesh_vertex& m, int32_t, float, float) const
    {
        m.tu = m.rest_tu;
        m.tv = m.rest_tv;
    }
};

// The soup family: the fluid carries the coordinates.
struct warp_carried {
    const float* U;
    const float* V;
    void operator()(mesh_vertex& m, int32_t i, float, float) const
    {
        m.tu = U[i];
        m.tv = V[i];
    }
};

// Reflective and refractive shift the picture by the slope, in opposite directions.
struct warp_reflective {
    void operator()(mesh_vertex& m, int32_t, float sx, float sy) const
    {
        m.tu = m.rest_tu + 0.003f * sx;
        m.tv = m.rest_tv + 0.003f * sy;
    }
};

struct warp_refractive {
    void operator()(mesh_vertex& m, int32_t, float sx, float sy) const
    {
        m.tu = m.rest_tu - 0.003f * sx;
        m.tv = m.rest_tv - 0.003f * sy;
    }
};

// The water texture near its centre, by the slope alone.
struct warp_sphere {
    void operator()(mesh_vertex& m, int32_t, float sx, float sy) const
    {
        m.tu = 0.5f + 0.006f * sx;
        m.tv = 0.5f + 0.006f * sy;
    }
};

// White draws no texture, and other values never reach the display.
struct warp_keep {
    void operator()(mesh_vertex&, int32_t, float, float) const {}
};

// The hue conversion of hue_colour, inline for the colour modes; false when
// the hue has no sector and nothing was written.
inline bool hue_bytes(uint8_t* rgb, float hue, float value)
{
    value = std::min(value, 1.0f);
    // 359, not 360: hue 359 already wraps to blue. Most hues are in range
    // already, and the remainder of those is the hue itself.
    const float wrapped = hue >= 0.0f && hue < 359.0f ? hue : std::fmod(hue, 359.0f);
    const float h = wrapped / 60.0f;
    // Truncation toward zero, so only h in (-1, 6) gives a sector 0 to 5.
    if (!(h > -1.0f && h < 6.0f)) return false;
    const int s = static_cast<int>(h);
    const float f = h - static_cast<float>(s);
    const float v = 255.0f * value;
    const uint8_t V = low_byte(v), P = 0;
    const uint8_t Q = low_byte(v * (1.0f - f));
    const uint8_t T = low_byte(v * f);
    switch (s) {
    case 0: rgb[0] = V, rgb[1] = T, rgb[2] = P; break;
    case 1: rgb[0] = Q, rgb[1] = V, rgb[2] = P; break;
    case 2: rgb[0] = P, rgb[1] = V, rgb[2] = T; break;
    case 3: rgb[0] = P, rgb[1] = Q, rgb[2] = V; break;
    case 4: rgb[0] = T, rgb[1] = P, rgb[2] = V; break;
    default: rgb[0] = V, rgb[1] = P, rgb[2] = Q; break;
    }
    return true;
}

// The one-cell rules, into colour words (see draw_scene_parts.h). The lanes of
// draw_scene_lanes.h give the same words and fall back on these.

// hue_bytes into a word, with the keep mask that tells whether it wrote.
inline void hue_cell(float hue, float value, uint32_t* word, uint32_t* keep)
{
    uint8_t rgb[3] = {0, 0, 0};
    const bool wrote = hue_bytes(rgb, hue, value);
    *word = bgr_word(rgb[0], rgb[1], rgb[2]);
    *keep = wrote ? k_write_rgb : k_keep_all;
}

// Flat dye gives 254 grey (127 under the white warp, shift 1) and no light; a
// steep slope darkens towards 127, and where the dye rises towards the right and
// downwards a highlight is added, wrapping past 255 as the original arithmetic does.
inline void highlights_cell(float sx, float sy, int shift, uint32_t* diffuse, uint32_t* specular)
{
    const float a = 0.001f * sx, b = 0.001f * sy;
    const float L = fast_sqrt(a * a + b * b + 0.04f);
    // L is at least 0.2, so both values stay far inside the integer range.
    const uint8_t shade = static_cast<uint8_t>(static_cast<int32_t>((1.0f + 0.2f / L) * 127.0f) >> shift);
    const float s = -255.0f * (a + b) / L;
    // A slope of infinity gives s = infinity, whose low byte is 0 as the lanes' is.
    const uint8_t light = s > 0.0f ? low_byte(s) : 0;
    *diffuse = grey_word(shade);
    *specular = grey_word(light);
}

// Fast flow darkens the picture and shows its direction as a colour.
inline void velocity_cell(float u, float v, uint32_t* diffuse, uint32_t* specular)
{
    const float speed2 = u * u + v * v;
    uint8_t shine[3] = {0, 0, 0};
    if (speed2 > 0.01f) hue_bytes(shine, std::atan2(u, v) * k_degrees + 180.0f, 1.0f);
    const float k = 10.0f * std::min(speed2, 0.1f);
    for (int c = 0; c < 3; ++c) shine[c] = low_byte(static_cast<float>(shine[c]) * k);
    *specular = bgr_word(shine[0], shine[1], shine[2]);
    *diffuse = grey_word(low_byte(255.0f * (1.0f - k)));
}

// The opacity: as a rule for the diffuse word that a colour mode writes, with
// `keep` the part of the old word it keeps and `rgb` its new bytes; or alone
// on a vertex whose colours stay.
struct alpha_set {
    uint32_t bits;  // the alpha byte in place
    explicit alpha_set(float opacity) : bits(static_cast<uint32_t>(low_byte(255.0f * opacity)) << 24) {}
    uint32_t diffuse(uint32_t old, uint32_t keep, uint32_t rgb) const { return (old & keep & k_rgb_bits) | rgb | bits; }
    void operator()(mesh_vertex& m) const { m.diffuse = (m.diffuse & k_rgb_bits) | bits; }
};

struct alpha_keep {
    uint32_t diffuse(uint32_t old, uint32_t keep, uint32_t rgb) const { return (old & keep) | rgb; }
    void operator()(mesh_vertex&) const {}
};

inline uint32_t with_rgb(uint32_t old, uint32_t rgb) { return (old & k_alpha_bits) | rgb; }

struct colour_highlights {
    int shift;
    uint32_t shade[k_slope_run];
    uint32_t light[k_slope_run];

    void prepare(const slope_run& run)
    {
        highlights_words(run.sx, run.sy, run.count, shift, shade, light, k_max_lanes);
    }
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t, int32_t k, const Alpha& alpha) const
    {
        m.diffuse = alpha.diffuse(m.diffuse, k_write_rgb, shade[k]);
        m.specular = with_rgb(m.specular, light[k]);
    }
};

struct colour_density {
    const float* rho;
    uint32_t word[k_slope_run];
    uint32_t keep[k_slope_run];

    void prepare(const slope_run& run)
    {
        hue_words(rho + run.first, 5.0f, nullptr, run.count, word, keep, k_max_lanes);
    }
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t, int32_t k, const Alpha& alpha) const
    {
        m.diffuse = alpha.diffuse(m.diffuse, keep[k], word[k]);
        m.specular = with_rgb(m.specular, 0);
    }
};

struct colour_velocity {
    const float* U;
    const float* V;
    uint32_t dim[k_slope_run];
    uint32_t hue[k_slope_run];

    void prepare(const slope_run& run)
    {
        velocity_words(U + run.first, V + run.first, run.count, dim, hue, k_max_lanes);
    }
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t, int32_t k, const Alpha& alpha) const
    {
        m.diffuse = alpha.diffuse(m.diffuse, k_write_rgb, dim[k]);
        m.specular = with_rgb(m.specular, hue[k]);
    }
};

struct colour_wheel {
    const float* hue;
    const float* density;
    uint32_t word[k_slope_run];
    uint32_t keep[k_slope_run];

    void prepare(const slope_run& run)
    {
        hue_words(hue + run.first, 1.0f, density + run.first, run.count, word, keep, k_max_lanes);
    }
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t, int32_t k, const Alpha& alpha) const
    {
        m.specular = (m.specular & keep[k]) | word[k];
        m.diffuse = alpha.diffuse(m.diffuse, k_write_rgb, grey_word(128));
    }
};

// Satin's light, one word per cell (k_satin_border on the border cells, whose
// specular colour stays). Null when it could not be gathered.
struct colour_satin : colour_base {
    const uint32_t* light;
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t i, int32_t, const Alpha& alpha) const
    {
        m.diffuse = alpha.diffuse(m.diffuse, k_write_rgb, grey_word(128));
        if (!light) return;
        const uint32_t w = light[i];
        m.specular = w == k_satin_border ? m.specular : with_rgb(m.specular, w);
    }
};

// A constant tint; the specular colour stays as it was.
struct colour_rgb : colour_base {
    uint32_t tint;
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t, int32_t, const Alpha& alpha) const
    {
        m.diffuse = alpha.diffuse(m.diffuse, k_write_rgb, tint);
    }
};

struct colour_keep : colour_base {
    template <class Alpha>
    void operator()(mesh_vertex& m, int32_t, int32_t, const Alpha& alpha) const
    {
        alpha(m);
    }
};
