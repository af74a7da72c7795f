// The advection's row loop eight lanes wide. This file is built for AVX2 and
// is only called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

void advect_span_avx2(const float* const* src, float* const* dst, int32_t count, const float* U, const float* V,
                      int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap)
{
    advect_span<lanes_avx>(src, dst, count, U, V, x, y, n, p, wrap);
}

#endif
