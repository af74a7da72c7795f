// Eight lanes of AVX for the solver's loops; for files built for AVX or wider.
#pragma once

#include <immintrin.h>

#include "fluid/solver_kernels_impl.h"

namespace {

// Puts eight floats in one AVX register behind the operation names of lanes_1, so loops written
// against a lane type can be built from either. Comparisons give a full register with all bits set
// in each true lane, and both, all, none and select take such masks. Loads and stores accept
// unaligned addresses. gather_pairs is put together from two calls of pairs, which the
// sixteen-lane set uses as well.
struct lanes_avx {
    using reg = __m256;
    using mask = __m256;
    static constexpr int32_t width = 8;
    static reg load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, reg a) { _mm256_storeu_ps(p, a); }
    static reg set1(float a) { return _mm256_set1_ps(a); }
    static reg ramp(float a)
    {
        // Lane k gets a + k, so ramp(3) is 3, 4, ... 10: the x positions of eight neighbouring
        // cells.
        return _mm256_add_ps(_mm256_set1_ps(a), _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
    }
    static reg add(reg a, reg b) { return _mm256_add_ps(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_ps(a, b); }
    static reg mul(reg a, reg b) { return _mm256_mul_ps(a, b); }
    static reg div(reg a, reg b) { return _mm256_div_ps(a, b); }
    // If either operand is NaN the second one comes back, as with a > b ? a : b in lanes_1, so
    // swapping the arguments changes the result for NaN.
    static reg max(reg a, reg b) { return _mm256_max_ps(a, b); }
    static reg min(reg a, reg b) { return _mm256_min_ps(a, b); }
    static mask ordered(reg a) { return _mm256_cmp_ps(a, a, _CMP_ORD_Q); }
    static mask greater(reg a, reg b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static mask less(reg a, reg b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static mask equal(reg a, reg b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static mask both(mask a, mask b) { return _mm256_and_ps(a, b); }
    static mask abs_less(reg a, float limit)
    {
        // -0.0f has only the sign bit set, so the andnot clears the sign and leaves the magnitude.
        // A NaN lane compares false.
        return _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a), _mm256_set1_ps(limit), _CMP_LT_OQ);
    }
    static bool all(mask m) { return _mm256_movemask_ps(m) == 0xFF; }
    static bool none(mask m) { return _mm256_movemask_ps(m) == 0; }
    static float first(reg a) { return _mm256_cvtss_f32(a); }
    static bool lanes_equal(reg a)
    {
        // This copies within each 128-bit half, so the upper half now holds lane 4. The
        // permute2f128 below repeats the lower half to get lane 0 everywhere. A NaN in any lane
        // makes the answer false.
        const __m256 first = _mm256_permute_ps(a, 0);
        return all(_mm256_cmp_ps(a, _mm256_permute2f128_ps(first, first, 0x00), _CMP_EQ_OQ));
    }
    static void transpose(reg* r)
    {
        // With rows a, b, c, d, ... t0 is a0 b0 a1 b1 | a4 b4 a5 b5, and q0 below becomes a0 b0 c0
        // d0 | a4 b4 c4 d4.
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const __m256 q0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 q2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 q4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 q6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 q7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        // 0x20 joins the two lower halves, giving column 0 of all eight rows; 0x31 further down
        // joins the upper halves, giving column 4. All inputs are already in q0 to q7, so r can be
        // overwritten in place.
        r[0] = _mm256_permute2f128_ps(q0, q4, 0x20);
        r[1] = _mm256_permute2f128_ps(q1, q5, 0x20);
        r[2] = _mm256_permute2f128_ps(q2, q6, 0x20);
        r[3] = _mm256_permute2f128_ps(q3, q7, 0x20);
        r[4] = _mm256_permute2f128_ps(q0, q4, 0x31);
        r[5] = _mm256_permute2f128_ps(q1, q5, 0x31);
        r[6] = _mm256_permute2f128_ps(q2, q6, 0x31);
        r[7] = _mm256_permute2f128_ps(q3, q7, 0x31);
    }
    // blendv takes its second operand where the mask's sign bit is set, hence b before a.
    static reg select(mask m, reg a, reg b) { return _mm256_blendv_ps(b, a, m); }
    // Rounds toward zero, so -1.5 gives -1. NaN and values outside int32_t come out as
    // -2147483648.
    static reg truncate(reg a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a)); }
    static void store_int(int32_t* p, reg a)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvttps_epi32(a));
    }
    static __m128 pairs(const float* src, const int32_t* at, __m128* right)
    {
        // Each load takes two adjacent floats, so src must be readable at at[k] + 1 too.
        __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + at[0]));
        lo = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(src + at[1]));
        __m128 hi = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + at[2]));
        hi = _mm_loadh_pi(hi, reinterpret_cast<const __m64*>(src + at[3]));
        *right = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        // For at = {5, 9, ...} lo holds src[5], src[6], src[9], src[10]: the even places are the
        // left values, the odd ones the right.
        return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    }
    static void gather_pairs(const float* src, const int32_t* at, reg* left, reg* right)
    {
        __m128 right_lo, right_hi;
        const __m128 left_lo = pairs(src, at, &right_lo);
        const __m128 left_hi = pairs(src, at + 4, &right_hi);
        *left = _mm256_insertf128_ps(_mm256_castps128_ps256(left_lo), left_hi, 1);
        *right = _mm256_insertf128_ps(_mm256_castps128_ps256(right_lo), right_hi, 1);
    }
};

}  // namespace

// The advection's row loop eight wide (solver_avx2_advect.cpp).
void advect_span_avx2(const float* const* src, float* const* dst, int32_t count, const float* U, const float* V,
                      int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap);
