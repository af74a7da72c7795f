// Picks the widest set of solver loops the processor runs.
#include "fluid/solver_kernels.h"

#include "fluid/solver_kernels_impl.h"

const solver_kernels k_portable_kernels = make_kernels<lanes_1>("portable");

const solver_kernels* const k_kernel_sets[4] = {&k_portable_kernels, &k_sse2_kernels, &k_avx2_kernels,
                                                 &k_avx512_kernels};

bool solver_kernels_usable(const solver_kernels& kernels)
{
    if (!kernels.name) return false;
#if defined(__x86_64__) || defined(__i386__)
    // Also false where the system does not save the AVX registers.
    __builtin_cpu_init();
    // The eight-lane set relaxes with fused multiply-adds, which every
    // processor with AVX2 has but for a few of no consequence.
    if (&kernels == &k_avx2_kernels) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (&kernels == &k_avx512_kernels) return __builtin_cpu_supports("avx512f");
#endif
    return true;
}

static const solver_kernels* widest_kernels()
{
    if (solver_kernels_usable(k_avx512_kernels)) return &k_avx512_kernels;
    if (solver_kernels_usable(k_avx2_kernels)) return &k_avx2_kernels;
    if (solver_kernels_usable(k_sse2_kernels)) return &k_sse2_kernels;
    return &k_portable_kernels;
}

static const solver_kernels* g_chosen;

const solver_kernels& solver_kernels_in_use()
{
    static const solver_kernels* const widest = widest_kernels();
    return g_chosen ? *g_chosen : *widest;
}

void solver_use_kernels(const solver_kernels* kernels) { g_chosen = kernels; }

