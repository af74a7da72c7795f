// Vertex colours by the style's colour mode (the overlay the device adds to and
// multiplies with the picture), the opacity in the diffuse alpha, and the
// hue-to-colour conversion the colour modes share.
#include "render/draw_frame.h"

#include "host/fast_sqrt.h"
#include "render/draw_scene_parts.h"

#include <algorithm>
#include <cmath>

void hue_colour(uint8_t* rgb, float hue, float value)
{
    value = std::min(value, 1.0f);
    // 359, not 360: hue 359 already wraps to blue.
    const float h = std::fmod(hue, 359.0f) / 60.0f;
    // Truncation toward zero, so only h in (-1, 6) gives a sector 0 to 5.
    if (!(h > -1.0f && h < 6.0f)) return;
    const int s = static_cast<int>(h);
    const float f = h - static_cast<float>(s);
    const float v = 255.0f * value;
    const uint8_t V = low_byte(v), P = 0;
    const uint8_t Q = low_byte(v * (1.0f - f));
    const uint8_t T = low_byte(v * f);
    const uint8_t sectors[6][3] = {{V, T, P}, {Q, V, P}, {P, V, T}, {P, Q, V}, {T, P, V}, {V, P, Q}};
    rgb[0] = sectors[s][0];
    rgb[1] = sectors[s][1];
    rgb[2] = sectors[s][2];
}

// Flat dye gives 254 grey and no light; a steep slope darkens towards 127, and a
// highlight (wrapping past 255, as the original arithmetic does) appears where
// the dye rises towards the right and downwards.
static void write_highlights(scene_state* scene)
{
    mesh_vertex* vx = scene->vertices;
    const int shift = scene->style.imagewarp == imagewarp_white ? 1 : 0;
    for_each_slope(scene->grid, [vx, shift](int32_t i, float sx, float sy) {
        const float a = 0.001f * sx, b = 0.001f * sy;
        const float L = fast_sqrt(a * a + b * b + 0.04f);
        // L is at least 0.2, so both values stay far inside the integer range.
        const uint8_t shade = static_cast<uint8_t>(static_cast<int32_t>((1.0f + 0.2f / L) * 127.0f) >> shift);
        const float s = -255.0f * (a + b) / L;
        const uint8_t light = s > 0.0f ? static_cast<uint8_t>(static_cast<int32_t>(s)) : 0;
        set_bgr(&vx[i].diffuse, shade, shade, shade);
        set_bgr(&vx[i].specular, light, light, light);
    });
}

static void write_density(scene_state* scene)
{
    mesh_vertex* vx = scene->vertices;
    const float* rho = scene->grid->channel[0];
    const int32_t n = static_cast<int32_t>(scene->vertex_count);
    for (int32_t i = 0; i < n; ++i) {
        hue_colour(colour_bytes(&vx[i].diffuse), 5.0f * rho[i], 1.0f);
        set_bgr(&vx[i].specular, 0, 0, 0);
    }
}

// Fast flow darkens the picture and shows its direction as a colour.
static void write_velocity(scene_state* scene)
{
    mesh_vertex* vx = scene->vertices;
    const float* U = scene->grid->u;
    const float* V = scene->grid->v;
    if (!U || !V) return;
    const int32_t n = static_cast<int32_t>(scene->vertex_count);
    constexpr float k_degrees = 57.29577951308232f;
    for (int32_t i = 0; i < n; ++i) {
        const float u = U[i], v = V[i];
        const float m = u * u + v * v;
        uint8_t* spec = colour_bytes(&vx[i].specular);
        spec[0] = spec[1] = spec[2] = 0;
        if (m > 0.01f) hue_colour(spec, std::atan2(u, v) * k_degrees + 180.0f, 1.0f);
        const float k = 10.0f * std::min(m, 0.1f);
        for (int c = 0; c < 3; ++c) spec[c] = low_byte(static_cast<float>(spec[c]) * k);
        const uint8_t dim = low_byte(255.0f * (1.0f - k));
        set_bgr(&vx[i].diffuse, dim, dim, dim);
    }
}

static void write_wheel(scene_state* scene)
{
    const float* hue = grid_channel(scene->grid, scene->style.hue_channel);
    const float* density = grid_channel(scene->grid, scene->style.hue_density_channel);
    if (!hue || !density) return;
    mesh_vertex* vx = scene->vertices;
    const int32_t n = static_cast<int32_t>(scene->vertex_count);
    for (int32_t i = 0; i < n; ++i) {
        hue_colour(colour_bytes(&vx[i].specular), hue[i], density[i]);
        set_bgr(&vx[i].diffuse, 128, 128, 128);
    }
}

static uint8_t rgb_byte(float c)
{
    const float v = 255.0f * c;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// A constant tint; the specular colour stays as it was.
static void write_rgb(scene_state* scene)
{
    const float* c = scene->style.color_rgb;
    const uint8_t blue = rgb_byte(c[0]), green = rgb_byte(c[1]), red = rgb_byte(c[2]);
    mesh_vertex* vx = scene->vertices;
    const int32_t n = static_cast<int32_t>(scene->vertex_count);
    for (int32_t i = 0; i < n; ++i) set_bgr(&vx[i].diffuse, blue, green, red);
}

void write_vertex_colours(scene_state* scene)
{
    if (!scene_mesh_matches(scene)) return;
    switch (scene->style.color) {
    case color_highlights: write_highlights(scene); break;
    case color_density: write_density(scene); break;
    case color_velocity: write_velocity(scene); break;
    case color_wheel: write_wheel(scene); break;
    case color_satin: write_satin(scene); break;
    case color_rgb: write_rgb(scene); break;
    default: break;
    }
}

void write_opacity(scene_state* scene, float opacity)
{
    if (!scene->vertices) return;
    const uint8_t alpha = low_byte(255.0f * opacity);
    mesh_vertex* vx = scene->vertices;
    const uint32_t n = scene->vertex_count;
    for (uint32_t i = 0; i < n; ++i) colour_bytes(&vx[i].diffuse)[3] = alpha;
}

void write_scene_vertices(scene_state* scene, float opacity)
{
    if (!scene_mesh_matches(scene)) return;
    write_texture_coords(scene);
    write_vertex_colours(scene);
    write_opacity(scene, opacity);
}
