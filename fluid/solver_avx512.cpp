// The solver's row loops sixteen lanes wide, the advection and the passes
// in and out of the skewed layout eight wide. This file alone is built for AVX-512 and is only
// called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX512F__)

// GCC 12 sees the deliberately undefined source operand inside its own
// AVX-512 intrinsics as maybe uninitialised wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "fluid/solver_lanes_avx.h"

namespace {

struct lanes_avx512 {
    using reg = __m512;
    using mask = __mmask16;
    static constexpr int32_t width = 16;
    static reg load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, reg a) { _mm512_storeu_ps(p, a); }
    static reg set1(float a) { return _mm512_set1_ps(a); }
    static reg ramp(float a)
    {
        return _mm512_add_ps(_mm512_set1_ps(a), _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f,
                                                               9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f));
    }
    static reg add(reg a, reg b) { return _mm512_add_ps(a, b); }
    static reg sub(reg a, reg b) { return _mm512_sub_ps(a, b); }
    static reg mul(reg a, reg b) { return _mm512_mul_ps(a, b); }
    static reg div(reg a, reg b) { return _mm512_div_ps(a, b); }
    static reg max(reg a, reg b) { return _mm512_max_ps(a, b); }
    static reg min(reg a, reg b) { return _mm512_min_ps(a, b); }
    static mask ordered(reg a) { return _mm512_cmp_ps_mask(a, a, _CMP_ORD_Q); }
    static mask greater(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static mask less(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static mask equal(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
    static mask both(mask a, mask b) { return mask(a & b); }
    static mask abs_less(reg a, float limit)
    {
        return _mm512_cmp_ps_mask(_mm512_abs_ps(a), _mm512_set1_ps(limit), _CMP_LT_OQ);
    }
    static bool all(mask m) { return m == 0xFFFF; }
    static bool none(mask m) { return m == 0; }
    static bool lanes_equal(reg a)
    {
        return all(_mm512_cmp_ps_mask(a, _mm512_broadcastss_ps(_mm512_castps512_ps128(a)), _CMP_EQ_OQ));
    }
    static float first(reg a) { return _mm512_cvtss_f32(a); }
    static reg select(mask m, reg a, reg b) { return _mm512_mask_blend_ps(m, b, a); }
    static reg truncate(reg a) { return _mm512_cvtepi32_ps(_mm512_cvttps_epi32(a)); }
    static void store_int(int32_t* p, reg a) { _mm512_storeu_si512(p, _mm512_cvttps_epi32(a)); }
    static void gather_pairs(const float* src, const int32_t* at, reg* left, reg* right)
    {
        __m128 l[4], r[4];
        for (int32_t q = 0; q < 4; ++q) l[q] = lanes_avx::pairs(src, at + 4 * q, &r[q]);
        *left = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(l[0]), l[1], 1), l[2], 2), l[3], 3);
        *right = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(r[0]), r[1], 1), r[2], 2), r[3], 3);
    }
};

// The relaxation of one diagonal with three loads a group instead of five: the
// upper and lower neighbours are the left and right ones one row off, so they
// come out of the registers already loaded.
template <>
inline void relax_span<lanes_avx512>(float* here, const float* before, const float* after, const float* D,
                                     int32_t first, int32_t last)
{
    const int32_t end = last + 1;
    if (end - first < 16) {
        for (int32_t y = first; y < end; ++y) relax_at<lanes_1>(here, before, after, D, y);
        return;
    }
    const __m512 quarter = _mm512_set1_ps(0.25f);
    auto cells = [&](int32_t y, __m512 above, __m512 below, __m512 left, __m512 right) {
        const __m512 sum = _mm512_add_ps(
            _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(above, below), _mm512_loadu_ps(D + y)), left), right);
        _mm512_storeu_ps(here + y, _mm512_mul_ps(sum, quarter));
    };
    int32_t y = first;
    __m512 left = _mm512_loadu_ps(before + y), right = _mm512_loadu_ps(after + y);
    __m512 above = _mm512_loadu_ps(before + y - 1);
    for (;;) {
        if (y + 32 > end) {
            cells(y, above, _mm512_loadu_ps(after + y + 1), left, right);
            y += 16;
            break;
        }
        const __m512 next_right = _mm512_loadu_ps(after + y + 16);
        const __m512 below = _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(next_right), _mm512_castps_si512(right), 1));
        cells(y, above, below, left, right);
        y += 16;
        const __m512 next_left = _mm512_loadu_ps(before + y);
        above = _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(next_left), _mm512_castps_si512(left), 15));
        left = next_left;
        right = next_right;
    }
    // As in the other lanes: the last group may overlap the one before.
    if (y < end) relax_at<lanes_avx512>(here, before, after, D, end - 16);
}

}  // namespace

const solver_kernels k_avx512_kernels = {"avx512",
                                         diffuse_span<lanes_avx512>,
                                         divergence_skewed<lanes_avx>,
                                         relax<lanes_avx512>,
                                         gradient_skewed<lanes_avx>,
                                         advect_span<lanes_avx>,
                                         add_scaled_span<lanes_avx512>};

#else

const solver_kernels k_avx512_kernels = {};

#endif
