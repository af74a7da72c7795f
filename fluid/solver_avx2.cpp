// The solver's inner loops eight lanes wide (the advection is in
// solver_avx2_advect.cpp, the relaxation in solver_avx2_relax.cpp). This file
// is built for AVX2 and is only called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

// The relaxation outside repeat mode (solver_avx2_relax.cpp).
void relax_avx2(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows, int32_t cols,
                int32_t sweeps, int32_t edges);

namespace {
// The generic loops eight wide, with their own advection and relaxation.
constexpr solver_kernels avx2_kernels()
{
    solver_kernels k = make_kernels<lanes_avx>("avx2");
    k.advect_span = advect_span_avx2;
    k.relax = relax_avx2;
    return k;
}
}  // namespace

const solver_kernels k_avx2_kernels = avx2_kernels();

#else

const solver_kernels k_avx2_kernels = {};

#endif
