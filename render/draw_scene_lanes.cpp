// The colour modes' words several cells at a time: the lanes of
// draw_scene_lanes.h built once for SSE2 and once for AVX2, the latter chosen
// when the processor reports it, and the one-cell rules everywhere else.
#include "render/draw_scene_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#define DRAW_SSE2 1
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DRAW_AVX2 1
#endif

namespace {

#if defined(DRAW_SSE2)
namespace lanes4 {
#define DRAW_LANES 4
#include "render/draw_scene_lanes.h"
#undef DRAW_LANES
}  // namespace lanes4
#endif

#if defined(DRAW_AVX2)
// Everything from here to the pop is compiled for AVX2 (without FMA, which
// would change the sums), and runs only where the processor has it. Clang has
// no target pragma; it puts the attribute on each function instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace lanes8 {
#define DRAW_LANES 8
#include "render/draw_scene_lanes.h"
#undef DRAW_LANES
}  // namespace lanes8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool processor_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

int draw_lanes_available(int lanes)
{
    (void)lanes;  // without SSE2 there is only one lane
#if defined(DRAW_AVX2)
    if (lanes >= 8 && processor_has_avx2()) return 8;
#endif
#if defined(DRAW_SSE2)
    if (lanes >= 4) return 4;
#endif
    return 1;
}

// Each: eight cells at a time, then four, then one, as far as `lanes` allows.

void highlights_words(const float* sx, const float* sy, int32_t n, int shift, uint32_t* diffuse,
                      uint32_t* specular, int lanes)
{
    lanes = draw_lanes_available(lanes);
    int32_t k = 0;
#if defined(DRAW_AVX2)
    if (lanes == 8) k = lanes8::highlights_all(sx, sy, n, shift, diffuse, specular);
#endif
#if defined(DRAW_SSE2)
    if (lanes >= 4) k += lanes4::highlights_all(sx + k, sy + k, n - k, shift, diffuse + k, specular + k);
#endif
    for (; k < n; ++k) highlights_cell(sx[k], sy[k], shift, diffuse + k, specular + k);
}

void hue_words(const float* hue, float scale, const float* value, int32_t n, uint32_t* word, uint32_t* keep,
               int lanes)
{
    lanes = draw_lanes_available(lanes);
    int32_t k = 0;
#if defined(DRAW_AVX2)
    if (lanes == 8) k = lanes8::hue_words_all(hue, scale, value, n, word, keep);
#endif
#if defined(DRAW_SSE2)
    if (lanes >= 4) k += lanes4::hue_words_all(hue + k, scale, value ? value + k : nullptr, n - k, word + k, keep + k);
#endif
    for (; k < n; ++k) hue_cell(scale * hue[k], value ? value[k] : 1.0f, word + k, keep + k);
}

void velocity_words(const float* u, const float* v, int32_t n, uint32_t* diffuse, uint32_t* specular, int lanes)
{
    lanes = draw_lanes_available(lanes);
    int32_t k = 0;
#if defined(DRAW_AVX2)
    if (lanes == 8) k = lanes8::velocity_all(u, v, n, diffuse, specular);
#endif
#if defined(DRAW_SSE2)
    if (lanes >= 4) k += lanes4::velocity_all(u + k, v + k, n - k, diffuse + k, specular + k);
#endif
    for (; k < n; ++k) velocity_cell(u[k], v[k], diffuse + k, specular + k);
}
