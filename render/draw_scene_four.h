// Four vertices at a time: each vertex's diffuse, specular, tu and tv are 16
// consecutive bytes, so four of them are read as four vectors, turned into one
// vector per field, given the warp's, the colour mode's and the alpha rule's
// values and turned back, two stores of the fields that stay aside. Every rule
// is the one-vertex rule of draw_scene_kernels.h with the same operations.
#pragma once

#include "render/draw_scene_kernels.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

static_assert(offsetof(mesh_vertex, rest_tv) == offsetof(mesh_vertex, rest_tu) + sizeof(float),
              "rest_tu and rest_tv are read as one pair");

struct four_fields {
    __m128i diffuse, specular;
    __m128 tu, tv;
    __m128 rest_tu, rest_tv;
};

inline __m128i four_words(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i four_of(uint32_t x) { return _mm_set1_epi32(static_cast<int32_t>(x)); }
inline __m128i keep_rgb_four(__m128i old, __m128i rgb) { return _mm_or_si128(_mm_and_si128(old, four_of(k_alpha_bits)), rgb); }

// The alpha rules.
inline __m128i diffuse_four(const alpha_set& a, __m128i old, __m128i keep, __m128i rgb)
{
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_and_si128(old, keep), four_of(k_rgb_bits)), rgb), four_of(a.bits));
}
inline __m128i diffuse_four(const alpha_keep&, __m128i old, __m128i keep, __m128i rgb)
{
    return _mm_or_si128(_mm_and_si128(old, keep), rgb);
}
inline __m128i alone_four(const alpha_set& a, __m128i old)
{
    return _mm_or_si128(_mm_and_si128(old, four_of(k_rgb_bits)), four_of(a.bits));
}
inline __m128i alone_four(const alpha_keep&, __m128i old) { return old; }

// The warps, with the run's slopes from cell k on and i the first vertex.
inline void warp_four(const warp_rest&, four_fields& f, int32_t, const float*, const float*)
{
    f.tu = f.rest_tu;
    f.tv = f.rest_tv;
}
inline void warp_four(const warp_carried& w, four_fields& f, int32_t i, const float*, const float*)
{
    f.tu = _mm_loadu_ps(w.U + i);
    f.tv = _mm_loadu_ps(w.V + i);
}
inline void warp_four(const warp_reflective&, four_fields& f, int32_t, const float* sx, const float* sy)
{
    f.tu = _mm_add_ps(f.rest_tu, _mm_mul_ps(_mm_set1_ps(0.003f), _mm_loadu_ps(sx)));
    f.tv = _mm_add_ps(f.rest_tv, _mm_mul_ps(_mm_set1_ps(0.003f), _mm_loadu_ps(sy)));
}
inline void warp_four(const warp_refractive&, four_fields& f, int32_t, const float* sx, const float* sy)
{
    f.tu = _mm_sub_ps(f.rest_tu, _mm_mul_ps(_mm_set1_ps(0.003f), _mm_loadu_ps(sx)));
    f.tv = _mm_sub_ps(f.rest_tv, _mm_mul_ps(_mm_set1_ps(0.003f), _mm_loadu_ps(sy)));
}
inline void warp_four(const warp_sphere&, four_fields& f, int32_t, const float* sx, const float* sy)
{
    f.tu = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(_mm_set1_ps(0.006f), _mm_loadu_ps(sx)));
    f.tv = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(_mm_set1_ps(0.006f), _mm_loadu_ps(sy)));
}
inline void warp_four(const warp_keep&, four_fields&, int32_t, const float*, const float*) {}

// The colour modes, with k the run's cell of the first vertex and i the vertex.
template <class Alpha>
void colour_four(const colour_highlights& c, four_fields& f, int32_t k, int32_t, const Alpha& a)
{
    f.diffuse = diffuse_four(a, f.diffuse, four_of(k_write_rgb), four_words(c.shade + k));
    f.specular = keep_rgb_four(f.specular, four_words(c.light + k));
}
template <class Alpha>
void colour_four(const colour_density& c, four_fields& f, int32_t k, int32_t, const Alpha& a)
{
    f.diffuse = diffuse_four(a, f.diffuse, four_words(c.keep + k), four_words(c.word + k));
    f.specular = _mm_and_si128(f.specular, four_of(k_alpha_bits));
}
template <class Alpha>
void colour_four(const colour_velocity& c, four_fields& f, int32_t k, int32_t, const Alpha& a)
{
    f.diffuse = diffuse_four(a, f.diffuse, four_of(k_write_rgb), four_words(c.dim + k));
    f.specular = keep_rgb_four(f.specular, four_words(c.hue + k));
}
template <class Alpha>
void colour_four(const colour_wheel& c, four_fields& f, int32_t k, int32_t, const Alpha& a)
{
    f.specular = _mm_or_si128(_mm_and_si128(f.specular, four_words(c.keep + k)), four_words(c.word + k));
    f.diffuse = diffuse_four(a, f.diffuse, four_of(k_write_rgb), four_of(grey_word(128)));
}
template <class Alpha>
void colour_four(const colour_satin& c, four_fields& f, int32_t, int32_t i, const Alpha& a)
{
    f.diffuse = diffuse_four(a, f.diffuse, four_of(k_write_rgb), four_of(grey_word(128)));
    if (!c.light) return;
    const __m128i w = four_words(c.light + i);
    const __m128i border = _mm_cmpeq_epi32(w, four_of(k_satin_border));
    const __m128i lit = keep_rgb_four(f.specular, w);
    f.specular = _mm_or_si128(_mm_and_si128(border, f.specular), _mm_andnot_si128(border, lit));
}
template <class Alpha>
void colour_four(const colour_rgb& c, four_fields& f, int32_t, int32_t, const Alpha& a)
{
    f.diffuse = diffuse_four(a, f.diffuse, four_of(k_write_rgb), four_of(c.tint));
}
template <class Alpha>
void colour_four(const colour_keep&, four_fields& f, int32_t, int32_t, const Alpha& a)
{
    f.diffuse = alone_four(a, f.diffuse);
}

// Vertices m[0 .. 3], cells k .. k + 3 of the run, vertex i = run.first + k.
template <class Warp, class Colour, class Alpha>
inline void write_four(mesh_vertex* m, const slope_run& run, int32_t k, const Warp& warp, const Colour& colour,
                       const Alpha& alpha)
{
    float* block[4];
    __m128 b[4], rest[4];
    for (int j = 0; j < 4; ++j) {
        block[j] = reinterpret_cast<float*>(&m[j].diffuse);  // diffuse, specular, tu, tv
        b[j] = _mm_loadu_ps(block[j]);
        // rest_tu and rest_tv as one 8-byte load; they need not be 8-byte aligned.
        double rest_uv;
        std::memcpy(&rest_uv, &m[j].rest_tu, sizeof rest_uv);
        rest[j] = _mm_castpd_ps(_mm_set_sd(rest_uv));
    }
    _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
    four_fields f;
    f.diffuse = _mm_castps_si128(b[0]);
    f.specular = _mm_castps_si128(b[1]);
    f.tu = b[2];
    f.tv = b[3];
    const __m128 r01 = _mm_unpacklo_ps(rest[0], rest[1]), r23 = _mm_unpacklo_ps(rest[2], rest[3]);
    f.rest_tu = _mm_movelh_ps(r01, r23);
    f.rest_tv = _mm_movehl_ps(r23, r01);

    const int32_t i = run.first + k;
    warp_four(warp, f, i, run.sx + k, run.sy + k);
    colour_four(colour, f, k, i, alpha);

    b[0] = _mm_castsi128_ps(f.diffuse);
    b[1] = _mm_castsi128_ps(f.specular);
    b[2] = f.tu;
    b[3] = f.tv;
    _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
    for (int j = 0; j < 4; ++j) _mm_storeu_ps(block[j], b[j]);
}
#endif
