// The solver's inner loops eight lanes wide (the advection is in
// solver_avx2_advect.cpp, the relaxation in solver_avx2_relax.cpp). This file
// is built for AVX2 and is only called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

// The relaxation outside repeat mode (solver_avx2_relax.cpp), of the
// pressure or of four times it.
void relax_avx2(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows, int32_t cols,
                int32_t sweeps, int32_t edges);
void relax_fourfold_avx2(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows,
                         int32_t cols, int32_t sweeps, int32_t edges);

namespace {

// Whether every one of n reals is 0 or lies between 2^-86 and 2^100 in size:
// the least and the most of their bits without the sign, zero left out of the
// least (as the largest, less one).
bool divergence_moderate(const float* D, int32_t n)
{
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF), one = _mm256_set1_epi32(1);
    __m256i least = _mm256_set1_epi32(-1), most = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i bits =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i)), magnitude);
        least = _mm256_min_epu32(least, _mm256_sub_epi32(bits, one));
        most = _mm256_max_epu32(most, bits);
    }
    // The least and the most of the lanes, halving them three times.
    __m128i lo4 = _mm_min_epu32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    __m128i hi4 = _mm_max_epu32(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
    lo4 = _mm_min_epu32(lo4, _mm_shuffle_epi32(lo4, _MM_SHUFFLE(1, 0, 3, 2)));
    hi4 = _mm_max_epu32(hi4, _mm_shuffle_epi32(hi4, _MM_SHUFFLE(1, 0, 3, 2)));
    lo4 = _mm_min_epu32(lo4, _mm_shuffle_epi32(lo4, _MM_SHUFFLE(2, 3, 0, 1)));
    hi4 = _mm_max_epu32(hi4, _mm_shuffle_epi32(hi4, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t lo = uint32_t(_mm_cvtsi128_si32(lo4)), hi = uint32_t(_mm_cvtsi128_si32(hi4));
    for (; i < n; ++i) {
        const uint32_t bits = __builtin_bit_cast(uint32_t, D[i]) & 0x7FFFFFFFu;
        lo = bits - 1 < lo ? bits - 1 : lo;
        hi = bits > hi ? bits : hi;
    }
    return lo >= __builtin_bit_cast(uint32_t, 0x1p-86f) - 1 && hi <= __builtin_bit_cast(uint32_t, 0x1p100f);
}

// The generic loops eight wide, with their own advection and relaxation.
constexpr solver_kernels avx2_kernels()
{
    solver_kernels k = make_kernels<lanes_avx>("avx2");
    k.advect_span = advect_span_avx2;
    k.relax = relax_avx2;
    k.relax_fourfold = relax_fourfold_avx2;
    k.divergence_moderate = divergence_moderate;
    return k;
}

}  // namespace

const solver_kernels k_avx2_kernels = avx2_kernels();

#else

const solver_kernels k_avx2_kernels = {};

#endif
