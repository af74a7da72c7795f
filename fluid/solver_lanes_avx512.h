// Sixteen lanes of AVX-512 for the solver's loops; for files built for AVX-512.
#pragma once

#include "fluid/solver_lanes_avx.h"

namespace {

// Gives the solver's loops sixteen floats at a time under the same operation names as the narrower
// sets. Comparisons yield a 16-bit mask, one bit a lane, instead of a register, so both, all and
// none are plain integer operations. Gathering goes through lanes_avx::pairs, four lanes at a
// time. The functions declared after the struct are the entry points of the loops built sixteen
// wide.
struct lanes_avx512 {
    using reg = __m512;
    using mask = __mmask16;
    static constexpr int32_t width = 16;
    static reg load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, reg a) { _mm512_storeu_ps(p, a); }
    static reg set1(float a) { return _mm512_set1_ps(a); }
    static reg ramp(float a)
    {
        // Adds each lane's index to a, so ramp(16) runs from 16 to 31.
        return _mm512_add_ps(_mm512_set1_ps(a), _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f,
                                                               9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f));
    }
    static reg add(reg a, reg b) { return _mm512_add_ps(a, b); }
    static reg sub(reg a, reg b) { return _mm512_sub_ps(a, b); }
    static reg mul(reg a, reg b) { return _mm512_mul_ps(a, b); }
    static reg div(reg a, reg b) { return _mm512_div_ps(a, b); }
    // Returns b when either operand is NaN, the same rule as the narrower lanes, so the argument
    // order counts here too.
    static reg max(reg a, reg b) { return _mm512_max_ps(a, b); }
    static reg min(reg a, reg b) { return _mm512_min_ps(a, b); }
    static mask ordered(reg a) { return _mm512_cmp_ps_mask(a, a, _CMP_ORD_Q); }
    static mask greater(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static mask less(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static mask equal(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
    // The & promotes both masks to int; the cast brings the result back to 16 bits.
    static mask both(mask a, mask b) { return mask(a & b); }
    static mask abs_less(reg a, float limit)
    {
        return _mm512_cmp_ps_mask(_mm512_abs_ps(a), _mm512_set1_ps(limit), _CMP_LT_OQ);
    }
    static bool all(mask m) { return m == 0xFFFF; }
    static bool none(mask m) { return m == 0; }
    static bool lanes_equal(reg a)
    {
        // Lane 0 is spread over all sixteen lanes and compared with a. NaN equals nothing, so a
        // register full of NaN gives false.
        return all(_mm512_cmp_ps_mask(a, _mm512_broadcastss_ps(_mm512_castps512_ps128(a)), _CMP_EQ_OQ));
    }
    static float first(reg a) { return _mm512_cvtss_f32(a); }
    // The blend takes its last operand where the bit is set, so a goes last.
    static reg select(mask m, reg a, reg b) { return _mm512_mask_blend_ps(m, b, a); }
    // Goes through int32_t and back, dropping the fraction toward zero; a lane that does not fit
    // becomes -2147483648.
    static reg truncate(reg a) { return _mm512_cvtepi32_ps(_mm512_cvttps_epi32(a)); }
    static void store_int(int32_t* p, reg a) { _mm512_storeu_si512(p, _mm512_cvttps_epi32(a)); }
    static void gather_pairs(const float* src, const int32_t* at, reg* left, reg* right)
    {
        __m128 l[4], r[4];
        // Quarter q covers at[4q] to at[4q + 3] and lands in lanes 4q to 4q + 3 of both results,
        // which keeps lane k matched to at[k].
        for (int32_t q = 0; q < 4; ++q) l[q] = lanes_avx::pairs(src, at + 4 * q, &r[q]);
        *left = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(l[0]), l[1], 1), l[2], 2), l[3], 3);
        *right = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(r[0]), r[1], 1), r[2], 2), r[3], 3);
    }
};

}  // namespace

// The advection's row loop sixteen wide (solver_avx512_advect.cpp).
void advect_span_avx512(const float* const* src, float* const* dst, int32_t count, const float* U, const float* V,
                        int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap);
// The projection's passes into and out of the skewed layout sixteen wide
// (solver_avx512_skew.cpp).
bool divergence_skewed_avx512(const float* U, const float* V, float* D, const int32_t* offset, int32_t rows,
                              int32_t cols, bool wrap);
// U and V are updated in place. In project, scale is what relax_pressure returned: 0.25 when P
// holds four times the pressure, otherwise 1.
void gradient_skewed_avx512(float* U, float* V, const float* P, const int32_t* offset, int32_t rows, int32_t cols,
                            bool wrap, float scale);
