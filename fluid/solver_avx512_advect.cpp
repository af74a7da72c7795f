// The advection sixteen lanes wide. This file alone with solver_avx512.cpp is
// built for AVX-512 and only called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX512F__)

// GCC 12 sees the deliberately undefined source operand inside its own
// AVX-512 intrinsics as maybe uninitialised wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "fluid/solver_lanes_avx512.h"

namespace {

// The advection sixteen cells at a time outside repeat mode. In a stretch of
// fluid that moves less than about a cell across sixteen cells and eight to
// either side, the samples of a group lie in a window 32 cells wide of at
// most three rows: the window is loaded whole and each lane picks its four
// samples out of it with permutes, rather than loading them one by one. The
// samples, and so the numbers, are the same either way.
struct window_trace {
    __m512 fx, fy;
    __m512i at;        // the left samples' column in the window
    __mmask16 lower;   // the lanes whose upper samples are in the window's second row
    int32_t first;     // the index of the window's first cell
};

// False when the group's samples do not fit one window.
inline bool trace_window(const float* U, const float* Vel, int32_t x, int32_t y, const trace_params& p,
                         window_trace* w)
{
    const int32_t i = x + y * p.cols;
    const __m512 hx = lanes_avx512::ramp(float(x)), hy = _mm512_set1_ps(float(y));
    const __m512 X = clamp_trace<lanes_avx512>(
        _mm512_sub_ps(hx, _mm512_mul_ps(_mm512_set1_ps(p.kx), _mm512_loadu_ps(U + i))), hx, float(p.cols) - 1.5f);
    const __m512 Y = clamp_trace<lanes_avx512>(
        _mm512_sub_ps(hy, _mm512_mul_ps(_mm512_set1_ps(p.ky), _mm512_loadu_ps(Vel + i))), hy, float(p.rows) - 1.5f);
    const __m512i x0 = _mm512_cvttps_epi32(X), y0 = _mm512_cvttps_epi32(Y);
    const int32_t top = _mm512_reduce_min_epi32(y0);
    const int32_t left = x - 8 < 0 ? 0 : x - 8 > p.cols - 32 ? p.cols - 32 : x - 8;
    const __m512i at = _mm512_sub_epi32(x0, _mm512_set1_epi32(left));
    const __m512i down = _mm512_sub_epi32(y0, _mm512_set1_epi32(top));
    // Both samples of a row inside the 32 columns, and two rows of upper samples at most.
    if (_mm512_cmpgt_epu32_mask(at, _mm512_set1_epi32(30)) | _mm512_cmpgt_epu32_mask(down, _mm512_set1_epi32(1)))
        return false;
    w->fx = _mm512_sub_ps(X, _mm512_cvtepi32_ps(x0));
    w->fy = _mm512_sub_ps(Y, _mm512_cvtepi32_ps(y0));
    w->at = at;
    w->lower = _mm512_cmpeq_epi32_mask(down, _mm512_set1_epi32(1));
    w->first = left + top * p.cols;
    return true;
}

inline __m512 sample_window(const float* src, const window_trace& w, const trace_params& p, bool third_row)
{
    const float* r0 = src + w.first;
    const float* r1 = r0 + p.cols;
    // The third row only when some lane needs it (it may lie past the grid otherwise).
    const float* r2 = third_row ? r1 + p.cols : r1;
    const __m512i at1 = _mm512_add_epi32(w.at, _mm512_set1_epi32(1));
    auto pick = [](const float* row, __m512i at) {
        return _mm512_permutex2var_ps(_mm512_loadu_ps(row), at, _mm512_loadu_ps(row + 16));
    };
    const __m512 a0 = pick(r0, w.at), a1 = pick(r0, at1);
    const __m512 b0 = pick(r1, w.at), b1 = pick(r1, at1);
    const __m512 c0 = pick(r2, w.at), c1 = pick(r2, at1);
    const __m512 s00 = _mm512_mask_mov_ps(a0, w.lower, b0), s01 = _mm512_mask_mov_ps(b0, w.lower, c0);
    const __m512 s10 = _mm512_mask_mov_ps(a1, w.lower, b1), s11 = _mm512_mask_mov_ps(b1, w.lower, c1);
    return bilinear<lanes_avx512>(w.fx, w.fy, s00, s01, s10, s11);
}

}  // namespace

void advect_span_avx512(const float* const* src, float* const* dst, int32_t count, const float* U, const float* Vel,
                        int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap)
{
    if (wrap || p.cols < 32) {
        advect_span<lanes_avx>(src, dst, count, U, Vel, x, y, n, p, wrap);
        return;
    }
    // A few groups are traced before any is sampled, so that the samples of
    // one group do not wait on the long chain of its back-trace.
    constexpr int32_t k_batch = 8;
    window_trace w[k_batch];
    bool fits[k_batch];
    const int32_t end = x + n;
    while (x + 16 <= end) {
        const int32_t groups = (end - x) / 16 < k_batch ? (end - x) / 16 : k_batch;
        for (int32_t k = 0; k < groups; ++k) fits[k] = trace_window(U, Vel, x + 16 * k, y, p, &w[k]);
        for (int32_t k = 0; k < groups; ++k, x += 16) {
            if (!fits[k]) {
                // Fast fluid: the samples one pair at a time.
                advect_group<lanes_avx>(src, dst, count, U, Vel, x, y, p, false);
                advect_group<lanes_avx>(src, dst, count, U, Vel, x + 8, y, p, false);
                continue;
            }
            const bool third_row = w[k].lower != 0;
            const int32_t i = x + y * p.cols;
            for (int32_t s = 0; s < count; ++s)
                _mm512_storeu_ps(dst[s] + i, sample_window(src[s], w[k], p, third_row));
        }
    }
    advect_span<lanes_avx>(src, dst, count, U, Vel, x, y, end - x, p, false);
}

#endif
