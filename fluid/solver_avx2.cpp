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

// The least and the most, as unsigned, of the bits of each real without its
// sign, the bits of zero less one left out of the least.
struct magnitudes {
    __m256i least = _mm256_set1_epi32(-1), most = _mm256_setzero_si256();

    void take(float d) { take(_mm256_set1_ps(d)); }
    void take(__m256 d)
    {
        const __m256i bits = _mm256_and_si256(_mm256_castps_si256(d), _mm256_set1_epi32(0x7FFFFFFF));
        least = _mm256_min_epu32(least, _mm256_sub_epi32(bits, _mm256_set1_epi32(1)));
        most = _mm256_max_epu32(most, bits);
    }

    // Every one 0 or between 2^-86 and 2^100 in size (and so a whole
    // multiple of 2^-109): the lanes halved three times.
    bool moderate() const
    {
        __m128i lo = _mm_min_epu32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
        __m128i hi = _mm_max_epu32(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
        lo = _mm_min_epu32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = _mm_max_epu32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = _mm_min_epu32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
        hi = _mm_max_epu32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
        return uint32_t(_mm_cvtsi128_si32(lo)) >= __builtin_bit_cast(uint32_t, 0x1p-86f) - 1 &&
               uint32_t(_mm_cvtsi128_si32(hi)) <= __builtin_bit_cast(uint32_t, 0x1p100f);
    }
};

bool divergence_avx2(const float* U, const float* V, float* D, const int32_t* offset, int32_t rows, int32_t cols,
                     bool wrap)
{
    if (wrap) return divergence_skewed<lanes_avx>(U, V, D, offset, rows, cols, true);
    magnitudes m;
    divergence_cells<lanes_avx>(U, V, D, offset, rows, cols, false, [&](auto d) { m.take(d); });
    return m.moderate();
}

// The generic loops eight wide, with their own advection and relaxation.
constexpr solver_kernels avx2_kernels()
{
    solver_kernels k = make_kernels<lanes_avx>("avx2");
    k.advect_span = advect_span_avx2;
    k.relax = relax_avx2;
    k.divergence = divergence_avx2;
    k.relax_fourfold = relax_fourfold_avx2;
    return k;
}

}  // namespace

const solver_kernels k_avx2_kernels = avx2_kernels();

#else

const solver_kernels k_avx2_kernels = {};

#endif
