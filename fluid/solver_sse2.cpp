// The solver's inner loops four lanes wide (SSE2, always there on x86-64).
#include "fluid/solver_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "fluid/solver_kernels_impl.h"

namespace {

// Supplies the four-lane operations from which make_kernels builds the solver's loops for SSE2.
// Masks are registers with all bits set or clear in each lane, and select depends on that. The
// unnamed namespace keeps the struct and the loops instantiated from it private to this file. Only
// the table k_sse2_kernels at the end is meant for use elsewhere, and it is defined with or
// without SSE2.
struct lanes_sse2 {
    using reg = __m128;
    using mask = __m128;
    static constexpr int32_t width = 4;
    static reg load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, reg a) { _mm_storeu_ps(p, a); }
    static reg set1(float a) { return _mm_set1_ps(a); }
    static reg ramp(float a) { return _mm_add_ps(_mm_set1_ps(a), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f)); }
    static reg add(reg a, reg b) { return _mm_add_ps(a, b); }
    static reg sub(reg a, reg b) { return _mm_sub_ps(a, b); }
    static reg mul(reg a, reg b) { return _mm_mul_ps(a, b); }
    static reg div(reg a, reg b) { return _mm_div_ps(a, b); }
    // A NaN in either operand yields b, as in the one-lane version.
    static reg max(reg a, reg b) { return _mm_max_ps(a, b); }
    static reg min(reg a, reg b) { return _mm_min_ps(a, b); }
    static mask ordered(reg a) { return _mm_cmpord_ps(a, a); }
    static mask greater(reg a, reg b) { return _mm_cmpgt_ps(a, b); }
    static mask less(reg a, reg b) { return _mm_cmplt_ps(a, b); }
    static mask equal(reg a, reg b) { return _mm_cmpeq_ps(a, b); }
    static mask both(mask a, mask b) { return _mm_and_ps(a, b); }
    static mask abs_less(reg a, float limit)
    {
        // Clearing the sign bit gives the absolute value; NaN lanes are false.
        return _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), a), _mm_set1_ps(limit));
    }
    // movemask gathers the four sign bits, so 0xF means every lane is true.
    static bool all(mask m) { return _mm_movemask_ps(m) == 0xF; }
    static bool none(mask m) { return _mm_movemask_ps(m) == 0; }
    static float first(reg a) { return _mm_cvtss_f32(a); }
    // Shuffle 0 repeats lane 0 in all four places.
    static bool lanes_equal(reg a) { return all(_mm_cmpeq_ps(a, _mm_shuffle_ps(a, a, 0))); }
    static void transpose(reg* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
    // SSE2 has no blend instruction, so a and b are each masked and then merged; a partly set lane
    // would mix their bits.
    static reg select(mask m, reg a, reg b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static reg truncate(reg a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a)); }
    static void store_int(int32_t* p, reg a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(a)); }
    static void gather_pairs(const float* src, const int32_t* at, reg* left, reg* right)
    {
        // Reads src[at[0]] and the float after it; loadh then fills the zeroed upper half from
        // at[1]. The even places end up in left, the odd ones in right.
        __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + at[0]));
        lo = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(src + at[1]));
        __m128 hi = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(src + at[2]));
        hi = _mm_loadh_pi(hi, reinterpret_cast<const __m64*>(src + at[3]));
        *left = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        *right = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
};

}  // namespace

// The template argument picks the lane type for the whole table.
const solver_kernels k_sse2_kernels = make_kernels<lanes_sse2>("sse2");

#else

// Without SSE2 the table still exists, but with empty-initialized members.
const solver_kernels k_sse2_kernels = {};

#endif
