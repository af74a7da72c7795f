// The per-vertex work of draw_scene: one small function object per warp (the
// texture coordinates) and per colour mode (the overlay), so that a frame's
// coordinates, colours and alpha are written in one sweep over the mesh.
#pragma once

#include "render/draw_scene_parts.h"

#include "host/fast_sqrt.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A warp is called as f(vertex, i, sx, sy) with the dye slope of cell i. A
// colour mode first sees each run of slopes (prepare), then each vertex of it
// as f(vertex, i, k, sx, sy), k being the cell's place in the run.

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

// The hue conversion of hue_colour, inline for the colour modes.
inline void hue_bytes(uint8_t* rgb, float hue, float value)
{
    value = std::min(value, 1.0f);
    // 359, not 360: hue 359 already wraps to blue. Most hues are in range
    // already, and the remainder of those is the hue itself.
    const float wrapped = hue >= 0.0f && hue < 359.0f ? hue : std::fmod(hue, 359.0f);
    const float h = wrapped / 60.0f;
    // Truncation toward zero, so only h in (-1, 6) gives a sector 0 to 5.
    if (!(h > -1.0f && h < 6.0f)) return;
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
}

// Flat dye gives 254 grey (127 under the white warp) and no light; a steep slope
// darkens towards 127, and where the dye rises towards the right and downwards
// a highlight is added, wrapping past 255 as the original arithmetic does.
struct colour_highlights {
    int shift;
    uint8_t shade[k_slope_run];
    uint8_t light[k_slope_run];

    static void one(float sx, float sy, int shift, uint8_t* shade, uint8_t* light)
    {
        const float a = 0.001f * sx, b = 0.001f * sy;
        const float L = fast_sqrt(a * a + b * b + 0.04f);
        // L is at least 0.2, so both values stay far inside the integer range.
        *shade = static_cast<uint8_t>(static_cast<int32_t>((1.0f + 0.2f / L) * 127.0f) >> shift);
        const float s = -255.0f * (a + b) / L;
        *light = s > 0.0f ? static_cast<uint8_t>(static_cast<int32_t>(s)) : 0;
    }

    void prepare(const slope_run& run)
    {
        int32_t k = 0;
#if defined(__SSE2__)
        // fast_sqrt of a number of 0.04 or more is the root of that number with
        // its low 8 bits cleared; the rest is the same arithmetic, four at a time.
        const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xFFFFFF00u)));
        const __m128 milli = _mm_set1_ps(0.001f), base = _mm_set1_ps(0.04f), fifth = _mm_set1_ps(0.2f);
        const __m128 one_ = _mm_set1_ps(1.0f), k127 = _mm_set1_ps(127.0f), k255 = _mm_set1_ps(-255.0f);
        const __m128i byte = _mm_set1_epi32(0xFF);
        for (; k + 4 <= run.count; k += 4) {
            const __m128 a = _mm_mul_ps(milli, _mm_loadu_ps(run.sx + k));
            const __m128 b = _mm_mul_ps(milli, _mm_loadu_ps(run.sy + k));
            const __m128 L =
                _mm_sqrt_ps(_mm_and_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), base), mask));
            const __m128i sh = _mm_sra_epi32(
                _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(one_, _mm_div_ps(fifth, L)), k127)), _mm_cvtsi32_si128(shift));
            const __m128 s = _mm_div_ps(_mm_mul_ps(k255, _mm_add_ps(a, b)), L);
            const __m128i lit = _mm_and_si128(_mm_and_si128(_mm_cvttps_epi32(s), byte),
                                              _mm_castps_si128(_mm_cmpgt_ps(s, _mm_setzero_ps())));
            alignas(16) int32_t shades[4], lights[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(shades), sh);
            _mm_store_si128(reinterpret_cast<__m128i*>(lights), lit);
            for (int j = 0; j < 4; ++j) {
                shade[k + j] = static_cast<uint8_t>(shades[j]);
                light[k + j] = static_cast<uint8_t>(lights[j]);
            }
        }
#endif
        for (; k < run.count; ++k) one(run.sx[k], run.sy[k], shift, shade + k, light + k);
    }

    void operator()(mesh_vertex& m, int32_t, int32_t k, float, float) const
    {
        set_bgr(&m.diffuse, shade[k], shade[k], shade[k]);
        set_bgr(&m.specular, light[k], light[k], light[k]);
    }
};

struct colour_density : colour_base {
    const float* rho;
    void operator()(mesh_vertex& m, int32_t i, int32_t, float, float) const
    {
        hue_bytes(colour_bytes(&m.diffuse), 5.0f * rho[i], 1.0f);
        set_bgr(&m.specular, 0, 0, 0);
    }
};

// Fast flow darkens the picture and shows its direction as a colour.
struct colour_velocity : colour_base {
    const float* U;
    const float* V;
    void operator()(mesh_vertex& m, int32_t i, int32_t, float, float) const
    {
        constexpr float k_degrees = 57.29577951308232f;
        const float u = U[i], v = V[i];
        const float speed2 = u * u + v * v;
        uint8_t* spec = colour_bytes(&m.specular);
        spec[0] = spec[1] = spec[2] = 0;
        if (speed2 > 0.01f) hue_bytes(spec, std::atan2(u, v) * k_degrees + 180.0f, 1.0f);
        const float k = 10.0f * std::min(speed2, 0.1f);
        for (int c = 0; c < 3; ++c) spec[c] = low_byte(static_cast<float>(spec[c]) * k);
        const uint8_t dim = low_byte(255.0f * (1.0f - k));
        set_bgr(&m.diffuse, dim, dim, dim);
    }
};

struct colour_wheel : colour_base {
    const float* hue;
    const float* density;
    void operator()(mesh_vertex& m, int32_t i, int32_t, float, float) const
    {
        hue_bytes(colour_bytes(&m.specular), hue[i], density[i]);
        set_bgr(&m.diffuse, 128, 128, 128);
    }
};

// Satin's light, one real per cell ready to truncate; negative on the border
// cells, whose specular colour stays. Null when it could not be gathered.
struct colour_satin : colour_base {
    const float* light;
    void operator()(mesh_vertex& m, int32_t i, int32_t, float, float) const
    {
        set_bgr(&m.diffuse, 128, 128, 128);
        if (!light || light[i] < 0.0f) return;
        const uint8_t v = static_cast<uint8_t>(light[i]);
        set_bgr(&m.specular, v, v, v);
    }
};

// A constant tint; the specular colour stays as it was.
struct colour_rgb : colour_base {
    uint8_t blue, green, red;
    void operator()(mesh_vertex& m, int32_t, int32_t, float, float) const { set_bgr(&m.diffuse, blue, green, red); }
};

struct colour_keep : colour_base {
    void operator()(mesh_vertex&, int32_t, int32_t, float, float) const {}
};

struct alpha_set {
    uint8_t alpha;
    void operator()(mesh_vertex& m) const { colour_bytes(&m.diffuse)[3] = alpha; }
};

struct alpha_keep {
    void operator()(mesh_vertex&) const {}
};
