// The solver's row loops sixteen lanes wide, the advection and the passes
// in and out of the skewed layout eight wide. This file alone is built for AVX-512 and is only
// called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX512F__)

#include "fluid/solver_lanes_avx.h"

namespace {

// Only what the stencil loops use.
struct lanes_avx512 {
    using reg = __m512;
    static constexpr int32_t width = 16;
    static reg load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, reg a) { _mm512_storeu_ps(p, a); }
    static reg set1(float a) { return _mm512_set1_ps(a); }
    static reg add(reg a, reg b) { return _mm512_add_ps(a, b); }
    static reg sub(reg a, reg b) { return _mm512_sub_ps(a, b); }
    static reg mul(reg a, reg b) { return _mm512_mul_ps(a, b); }
    static reg div(reg a, reg b) { return _mm512_div_ps(a, b); }
};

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
