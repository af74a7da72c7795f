// The solver's inner loops eight lanes wide (the advection is in
// solver_avx2_advect.cpp). This file is built for AVX2 and is only called once
// the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

namespace {
// The generic loops eight wide, with this file's own advection.
constexpr solver_kernels avx2_kernels()
{
    solver_kernels k = make_kernels<lanes_avx>("avx2");
    k.advect_span = advect_span_avx2;
    return k;
}
}  // namespace

const solver_kernels k_avx2_kernels = avx2_kernels();

#else

const solver_kernels k_avx2_kernels = {};

#endif
