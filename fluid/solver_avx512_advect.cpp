// The advection sixteen lanes wide. This file alone with solver_avx512.cpp is
// built for AVX-512 and only called once the processor is known to have it.
//
// The samples of a group of sixteen cells mostly lie in a window 32 columns
// wide of a few rows: each row of the window is loaded whole and each lane
// picks its samples out of it with permutes, rather than loading them one by
// one. The samples, and so the numbers, are the same either way.
#include "fluid/solver_kernels.h"

#if defined(__AVX512F__)

// GCC 12 sees the deliberately undefined source operand inside its own
// AVX-512 intrinsics as uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "fluid/solver_lanes_avx512.h"

namespace {

inline bool all_lanes(__mmask16 m) { return _kortestc_mask16_u8(m, m); }

// The groups of sixteen in the longest row the fast loops serve, and one more
// for the part group at its end.
constexpr int32_t k_max_groups = k_max_diagonals / 16 + 2;

// Lane k: row[at_k], out of a window row 32 cells wide.
inline __m512 pick(const float* row, __m512i at)
{
    return _mm512_permutex2var_ps(_mm512_loadu_ps(row), at, _mm512_loadu_ps(row + 16));
}

// Rows of a window the slow path takes before it loads a group's samples one
// pair at a time.
constexpr int32_t k_most_rows = 8;

// The groups the fast trace below turns away. In repeat mode they take the
// eight-lane loops; otherwise the clamp and the NaN guard, and a window that
// starts at the leftmost sample and takes as many rows as the lanes' samples
// lie in, each row picked once and merged into the lanes whose upper or lower
// samples it holds. Only where the samples lie more than a window wide or high
// apart are they loaded one pair at a time.
__attribute__((noinline)) void advect_group_slow(const float* const* src, float* const* dst, int32_t count,
                                                 const float* U, const float* Vel, int32_t x, int32_t y,
                                                 const trace_params& p, bool wrap)
{
    if (wrap) {
        advect_group<lanes_avx>(src, dst, count, U, Vel, x, y, p, true);
        advect_group<lanes_avx>(src, dst, count, U, Vel, x + 8, y, p, true);
        return;
    }
    const int32_t i = x + y * p.cols;
    const __m512 hx = lanes_avx512::ramp(float(x)), hy = _mm512_set1_ps(float(y));
    const __m512 X = clamp_trace<lanes_avx512>(
        _mm512_sub_ps(hx, _mm512_mul_ps(_mm512_set1_ps(p.kx), _mm512_loadu_ps(U + i))), hx, float(p.cols) - 1.5f);
    const __m512 Y = clamp_trace<lanes_avx512>(
        _mm512_sub_ps(hy, _mm512_mul_ps(_mm512_set1_ps(p.ky), _mm512_loadu_ps(Vel + i))), hy, float(p.rows) - 1.5f);
    const __m512i x0 = _mm512_cvttps_epi32(X), y0 = _mm512_cvttps_epi32(Y);
    const int32_t leftmost = _mm512_reduce_min_epi32(x0);
    const int32_t left = leftmost > p.cols - 32 ? p.cols - 32 : leftmost;
    const __m512i at = _mm512_sub_epi32(x0, _mm512_set1_epi32(left));
    const int32_t top = _mm512_reduce_min_epi32(y0), bottom = _mm512_reduce_max_epi32(y0);
    if (_mm512_cmpgt_epu32_mask(at, _mm512_set1_epi32(30)) || bottom - top >= k_most_rows) {
        advect_group<lanes_avx>(src, dst, count, U, Vel, x, y, p, false);
        advect_group<lanes_avx>(src, dst, count, U, Vel, x + 8, y, p, false);
        return;
    }
    const __m512i at1 = _mm512_add_epi32(at, _mm512_set1_epi32(1));
    const __m512 fx = _mm512_sub_ps(X, _mm512_cvtepi32_ps(x0));
    const __m512 fy = _mm512_sub_ps(Y, _mm512_cvtepi32_ps(y0));
    // here[k]: the lanes whose upper samples lie in row top + 1 + k.
    __mmask16 here[k_most_rows];
    for (int32_t row = top + 1; row <= bottom; ++row)
        here[row - top - 1] = _mm512_cmpeq_epi32_mask(y0, _mm512_set1_epi32(row));
    for (int32_t s = 0; s < count; ++s) {
        const float* r = src[s] + left + top * p.cols;
        __m512 s00 = pick(r, at), s10 = pick(r, at1);
        r += p.cols;
        __m512 below = pick(r, at), below1 = pick(r, at1);
        __m512 s01 = below, s11 = below1;
        for (int32_t k = 0; k < bottom - top; ++k) {
            s00 = _mm512_mask_mov_ps(s00, here[k], below);
            s10 = _mm512_mask_mov_ps(s10, here[k], below1);
            r += p.cols;
            below = pick(r, at);
            below1 = pick(r, at1);
            s01 = _mm512_mask_mov_ps(s01, here[k], below);
            s11 = _mm512_mask_mov_ps(s11, here[k], below1);
        }
        _mm512_storeu_ps(dst[s] + i, bilinear<lanes_avx512>(fx, fy, s00, s01, s10, s11));
    }
}

// The samples of a window well inside the grid, of three rows or of two when
// no lane needs the third. The right samples come from the window one column
// on, so that no loaded table is used twice.
template <int32_t rows>
inline __m512 sample_inner(const float* r0, int32_t cols, __m512i at, __mmask16 lower, __m512 fx, __m512 fy)
{
    const float* r1 = r0 + cols;
    const __m512 a0 = pick(r0, at), a1 = pick(r0 + 1, at);
    const __m512 b0 = pick(r1, at), b1 = pick(r1 + 1, at);
    if (rows == 2) return bilinear<lanes_avx512>(fx, fy, a0, b0, a1, b1);
    const float* r2 = r1 + cols;
    const __m512 c0 = pick(r2, at), c1 = pick(r2 + 1, at);
    const __m512 s00 = _mm512_mask_mov_ps(a0, lower, b0), s01 = _mm512_mask_mov_ps(b0, lower, c0);
    const __m512 s10 = _mm512_mask_mov_ps(a1, lower, b1), s11 = _mm512_mask_mov_ps(b1, lower, c1);
    return bilinear<lanes_avx512>(fx, fy, s00, s01, s10, s11);
}

// The columns of a group's window, and the columns its left samples may take
// on the fast path: at - lo <=u span keeps them off the first and the last two
// columns, where the clamp or the wrap around the grid could move them.
struct window_columns {
    int32_t left, lo, span;
};

inline window_columns columns_at(int32_t x, int32_t cols)
{
    const int32_t left = x - 8 < 0 ? 0 : x - 8 > cols - 32 ? cols - 32 : x - 8;
    const int32_t lo = left < 1 ? 1 - left : 0;
    const int32_t hi = cols - 3 - left < 30 ? cols - 3 - left : 30;
    return {left, lo, hi - lo};
}

template <int32_t N>
void advect_row(const carried<N> a, const float* const* src, float* const* dst, const float* U, const float* Vel,
                int32_t x, const int32_t y, const int32_t n, const trace_params& p, bool wrap)
{
    const int32_t cols = p.cols, rows = p.rows;
    const __m512 kx = _mm512_set1_ps(p.kx), ky = _mm512_set1_ps(p.ky), hy = _mm512_set1_ps(float(y));
    const __m512i one = _mm512_set1_epi32(1);
    // The rows of the last window that fitted: groups side by side mostly come
    // from the same rows, so each tries them before looking for its own. Rows
    // 1 .. rows - 2 only, for the same reason as the columns.
    int32_t top = y - 1 < 1 ? 1 : y - 1 > rows - 4 ? rows - 4 : y - 1;
    __m512i top_v = _mm512_set1_epi32(top);
    // The window of the group at i starts at i + offset, for the groups whose
    // window starts eight columns left of them.
    int32_t offset = (top - y) * cols - 8;
    // The groups the fast trace turns away wait for the end of the row, so
    // that the loop over the others calls nothing and keeps its registers.
    int16_t slow[k_max_groups];
    int32_t slow_count = 0;

    auto group = [&](int32_t x, __m512 hx, __m512i left_v, int32_t shift, __m512i lo_v,
                     __m512i span_v) __attribute__((always_inline)) {
        const int32_t i = x + y * cols;
        // The fast trace leaves out the clamp, the wrap and the NaN guard: it
        // takes a group only where every lane's position lies so far inside
        // the grid that neither the clamp nor the wrap would move it. A NaN,
        // an infinity or a position too large for an int converts to INT_MIN,
        // which no check lets through.
        const __m512 X = _mm512_sub_ps(hx, _mm512_mul_ps(kx, _mm512_loadu_ps(U + i)));
        const __m512 Y = _mm512_sub_ps(hy, _mm512_mul_ps(ky, _mm512_loadu_ps(Vel + i)));
        const __m512i x0 = _mm512_cvttps_epi32(X), y0 = _mm512_cvttps_epi32(Y);
        const __m512i at = _mm512_sub_epi32(x0, left_v);
        const __mmask16 in_columns = _mm512_cmple_epu32_mask(_mm512_sub_epi32(at, lo_v), span_v);
        __m512i down = _mm512_sub_epi32(y0, top_v);
        if (!all_lanes(_mm512_mask_cmple_epu32_mask(in_columns, down, one))) {
            const int32_t own = _mm512_reduce_min_epi32(y0);
            const __m512i own_v = _mm512_set1_epi32(own);
            down = _mm512_sub_epi32(y0, own_v);
            if (!all_lanes(_mm512_mask_cmple_epu32_mask(in_columns, down, one)) || own < 1 || own > rows - 4) {
                slow[slow_count++] = int16_t(x);
                return;
            }
            top = own;
            top_v = own_v;
            offset = (top - y) * cols - 8;
        }
        const __m512 fx = _mm512_sub_ps(X, _mm512_cvtepi32_ps(x0));
        const __m512 fy = _mm512_sub_ps(Y, _mm512_cvtepi32_ps(y0));
        const __mmask16 lower = _mm512_test_epi32_mask(down, down);
        const int32_t first = i + offset + shift;
        if (lower) {
            for (int32_t s = 0; s < a.count; ++s)
                _mm512_storeu_ps(a.dst[s] + i, sample_inner<3>(a.src[s] + first, cols, at, lower, fx, fy));
        } else {
            for (int32_t s = 0; s < a.count; ++s)
                _mm512_storeu_ps(a.dst[s] + i, sample_inner<2>(a.src[s] + first, cols, at, lower, fx, fy));
        }
    };
    auto edge_group = [&](int32_t x) {
        const window_columns c = columns_at(x, cols);
        group(x, lanes_avx512::ramp(float(x)), _mm512_set1_epi32(c.left), c.left - (x - 8), _mm512_set1_epi32(c.lo),
              _mm512_set1_epi32(c.span));
    };
    const int32_t end = x + n;
    // The groups whose window lies whole between the edges (left >= 1,
    // left + 30 <= cols - 3) share their bounds.
    for (; x + 16 <= end && x < 9; x += 16) edge_group(x);
    __m512 hx = lanes_avx512::ramp(float(x));
    __m512i left_v = _mm512_set1_epi32(x - 8);
    const int32_t middle_end = end < cols - 9 ? end : cols - 9;
    for (; x + 16 <= middle_end; x += 16) {
        group(x, hx, left_v, 0, _mm512_setzero_si512(), _mm512_set1_epi32(30));
        hx = _mm512_add_ps(hx, _mm512_set1_ps(16.0f));
        left_v = _mm512_add_epi32(left_v, _mm512_set1_epi32(16));
    }
    for (; x + 16 <= end; x += 16) edge_group(x);
    // The last few cells as the last sixteen: some are done twice, to the same bits.
    if (x < end) edge_group(end - 16);
    for (int32_t k = 0; k < slow_count; ++k) advect_group_slow(src, dst, a.count, U, Vel, slow[k], y, p, wrap);
}

}  // namespace

void advect_span_avx512(const float* const* src, float* const* dst, int32_t count, const float* U, const float* Vel,
                        int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap)
{
    // Narrow rows, grids of fewer than five rows and longer rows than the
    // list of slow groups holds take the eight-lane loops.
    if (p.cols < 32 || p.rows < 5 || n < 16 || n > 16 * (k_max_groups - 2) || count > k_max_carried) {
        advect_span<lanes_avx>(src, dst, count, U, Vel, x, y, n, p, wrap);
        return;
    }
    with_carried(src, dst, count, [&](auto a) { advect_row(a, src, dst, U, Vel, x, y, n, p, wrap); });
}

#endif
