// The solver's inner loops eight lanes wide. This file alone is built for AVX
// and is only called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX__)

#include "fluid/solver_lanes_avx.h"

const solver_kernels k_avx_kernels = make_kernels<lanes_avx>("avx");

#else

const solver_kernels k_avx_kernels = {};

#endif
