// The advection's row loop eight lanes wide. This file is built for AVX2 and
// is only called once the processor is known to have it.
//
// The samples of a group of eight cells mostly lie in a window eight columns
// wide (sometimes sixteen), starting at the first lane's left sample, of two
// or three rows: each row of the window is loaded whole and each lane picks
// its samples out of it with a permute, rather than loading them one by one
// (gathers are slow on most of the processors this set serves, and were
// slower here too). The samples, and so the numbers, are the same either way.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

namespace {

// The groups of eight in the longest row the fast loops serve, and one more
// for the part group at its end.
constexpr int32_t k_max_groups = k_max_diagonals / 8 + 2;

inline int32_t lowest(__m256i a)
{
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

inline int32_t highest(__m256i a)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

// Lane k: row[at_k], out of a window row 8 cells wide.
inline __m256 pick(const float* row, __m256i at) { return _mm256_permutevar8x32_ps(_mm256_loadu_ps(row), at); }

// Lane k: row[at_k], out of a window row 16 cells wide; `high` has the sign
// bit set in the lanes whose at_k is 8 or more.
inline __m256 pick16(const float* row, __m256i at, __m256 high)
{
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), at),
                            _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 8), at), high);
}

// Rows of a window the careful path takes before it loads a group's samples
// one pair at a time.
constexpr int32_t k_most_rows = 8;

// The window of the careful path, `wide` (8 or 16) columns from `start` of
// rows top .. bottom + 1: each row picked once and merged into the lanes whose
// upper or lower samples it holds.
template <int32_t wide>
inline void sample_window(const float* const* src, float* const* dst, int32_t count, int32_t i, int32_t start,
                          int32_t cols, __m256i at, __m256i y0, int32_t top, int32_t bottom, __m256 fx, __m256 fy)
{
    const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(at, 28));
    auto take = [&](const float* r) { return wide == 8 ? pick(r, at) : pick16(r, at, high); };
    // here[k]: the lanes whose upper samples lie in row top + 1 + k.
    __m256 here[k_most_rows];
    for (int32_t row = top + 1; row <= bottom; ++row)
        here[row - top - 1] = _mm256_castsi256_ps(_mm256_cmpeq_epi32(y0, _mm256_set1_epi32(row)));
    for (int32_t s = 0; s < count; ++s) {
        const float* r = src[s] + start;
        __m256 s00 = take(r), s10 = take(r + 1);
        r += cols;
        __m256 below = take(r), below1 = take(r + 1);
        __m256 s01 = below, s11 = below1;
        for (int32_t k = 0; k < bottom - top; ++k) {
            s00 = _mm256_blendv_ps(s00, below, here[k]);
            s10 = _mm256_blendv_ps(s10, below1, here[k]);
            r += cols;
            below = take(r);
            below1 = take(r + 1);
            s01 = _mm256_blendv_ps(s01, below, here[k]);
            s11 = _mm256_blendv_ps(s11, below1, here[k]);
        }
        _mm256_storeu_ps(dst[s] + i, bilinear<lanes_avx>(fx, fy, s00, s01, s10, s11));
    }
}

// The groups the fast trace below turns away: the clamp and the NaN guard, or
// the wrap around the grid, as the generic loop has them, and a window 8 or
// 16 columns wide that starts at the leftmost sample and takes as many rows
// as the lanes' samples lie in. Only where the samples lie more than a window
// wide or high apart, or on both sides of the grid, does the generic loop
// take the group.
__attribute__((noinline)) void advect_group_careful(const float* const* src, float* const* dst, int32_t count,
                                                    const float* U, const float* Vel, int32_t x, int32_t y,
                                                    const trace_params& p, bool wrap)
{
    const int32_t cols = p.cols, rows = p.rows, i = x + y * cols;
    const __m256 hx = lanes_avx::ramp(float(x)), hy = _mm256_set1_ps(float(y));
    __m256 X = _mm256_sub_ps(hx, _mm256_mul_ps(_mm256_set1_ps(p.kx), _mm256_loadu_ps(U + i)));
    __m256 Y = _mm256_sub_ps(hy, _mm256_mul_ps(_mm256_set1_ps(p.ky), _mm256_loadu_ps(Vel + i)));
    __m256 fx, fy;
    __m256i x0, y0;
    if (!wrap) {
        X = clamp_trace<lanes_avx>(X, hx, float(cols) - 1.5f);
        Y = clamp_trace<lanes_avx>(Y, hy, float(rows) - 1.5f);
        // Clamped, so 0 <= x0 <= cols - 2 and 0 <= y0 <= rows - 2.
        x0 = _mm256_cvttps_epi32(X);
        y0 = _mm256_cvttps_epi32(Y);
        fx = _mm256_sub_ps(X, _mm256_cvtepi32_ps(x0));
        fy = _mm256_sub_ps(Y, _mm256_cvtepi32_ps(y0));
    } else {
        if (!lanes_avx::all(lanes_avx::both(lanes_avx::abs_less(X, 4194304.0f), lanes_avx::abs_less(Y, 4194304.0f)))) {
            advect_group<lanes_avx>(src, dst, count, U, Vel, x, y, p, true);
            return;
        }
        const __m256 fx0 = floor_of<lanes_avx>(X), fy0 = floor_of<lanes_avx>(Y);
        fx = _mm256_sub_ps(X, fx0);
        fy = _mm256_sub_ps(Y, fy0);
        x0 = _mm256_cvttps_epi32(wrap_whole<lanes_avx>(fx0, float(cols)));
        y0 = _mm256_cvttps_epi32(wrap_whole<lanes_avx>(fy0, float(rows)));
        // Right or lower samples around the grid: the generic loop.
        if (highest(x0) > cols - 2 || highest(y0) > rows - 2) {
            advect_group<lanes_avx>(src, dst, count, U, Vel, x, y, p, true);
            return;
        }
    }
    const int32_t leftmost = lowest(x0), spread = highest(x0) - leftmost;
    const int32_t top = lowest(y0), bottom = highest(y0);
    if (spread > 15 || bottom - top >= k_most_rows) {
        advect_group<lanes_avx>(src, dst, count, U, Vel, x, y, p, wrap);
        return;
    }
    // The window's rows end at the grid's last column at most (the right
    // samples come from one column on).
    if (spread <= 7) {
        const int32_t left = leftmost < cols - 9 ? leftmost : cols - 9;
        const __m256i at = _mm256_sub_epi32(x0, _mm256_set1_epi32(left));
        sample_window<8>(src, dst, count, i, left + top * cols, cols, at, y0, top, bottom, fx, fy);
    } else {
        const int32_t left = leftmost < cols - 17 ? leftmost : cols - 17;
        const __m256i at = _mm256_sub_epi32(x0, _mm256_set1_epi32(left));
        sample_window<16>(src, dst, count, i, left + top * cols, cols, at, y0, top, bottom, fx, fy);
    }
}

// The samples of a window well inside the grid, 8 or 16 columns wide, of
// three rows or of two when no lane needs the third. The right samples come
// from the window one column on, so that no permute is needed twice.
template <int32_t rows, int32_t wide>
inline __m256 sample_inner(const float* r0, int32_t cols, __m256i at, __m256 lower, __m256 fx, __m256 fy)
{
    const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(at, 28));
    auto take = [&](const float* r) { return wide == 8 ? pick(r, at) : pick16(r, at, high); };
    const float* r1 = r0 + cols;
    const __m256 a0 = take(r0), a1 = take(r0 + 1);
    const __m256 b0 = take(r1), b1 = take(r1 + 1);
    if (rows == 2) return bilinear<lanes_avx>(fx, fy, a0, b0, a1, b1);
    const float* r2 = r1 + cols;
    const __m256 c0 = take(r2), c1 = take(r2 + 1);
    const __m256 s00 = _mm256_blendv_ps(a0, b0, lower), s01 = _mm256_blendv_ps(b0, c0, lower);
    const __m256 s10 = _mm256_blendv_ps(a1, b1, lower), s11 = _mm256_blendv_ps(b1, c1, lower);
    return bilinear<lanes_avx>(fx, fy, s00, s01, s10, s11);
}

// A group's samples out of a window of 2 or 3 rows from `first`.
template <int32_t wide, class A>
inline void sample_group(const A& a, int32_t i, int32_t first, int32_t cols, __m256i at, __m256i down, __m256 fx,
                         __m256 fy)
{
    const __m256i one = _mm256_set1_epi32(1);
    // Every lane's upper samples in the window's first row or every lane's
    // in its second: a window of two rows.
    if (!_mm256_testnzc_si256(down, one)) {
        const int32_t two = _mm256_testz_si256(down, one) ? first : first + cols;
        for (int32_t s = 0; s < a.count; ++s)
            _mm256_storeu_ps(a.dst[s] + i,
                             sample_inner<2, wide>(a.src[s] + two, cols, at, _mm256_setzero_ps(), fx, fy));
    } else {
        const __m256 lower = _mm256_castsi256_ps(_mm256_slli_epi32(down, 31));
        for (int32_t s = 0; s < a.count; ++s)
            _mm256_storeu_ps(a.dst[s] + i, sample_inner<3, wide>(a.src[s] + first, cols, at, lower, fx, fy));
    }
}

template <int32_t N>
void advect_row(const carried<N> a, const float* const* src, float* const* dst, const float* U, const float* Vel,
                int32_t x, const int32_t y, const int32_t n, const trace_params& p, bool wrap)
{
    const int32_t cols = p.cols, rows = p.rows;
    const __m256 kx = _mm256_set1_ps(p.kx), ky = _mm256_set1_ps(p.ky), hy = _mm256_set1_ps(float(y));
    // The window's first column is the first lane's left sample, which must
    // lie in columns 1 .. cols - 10 (1 .. cols - 18 for a window sixteen
    // wide): then every left sample the window holds lies in 1 .. cols - 3,
    // where neither the clamp nor the wrap around the grid could move it.
    const uint32_t columns = uint32_t(cols - 11), wide_columns = uint32_t(cols - 19);
    // The rows of the last window that fitted: groups side by side mostly come
    // from the same rows, so each tries them before looking for its own. Rows
    // 1 .. rows - 2 only, for the same reason as the columns.
    int32_t top = y - 1 < 1 ? 1 : y - 1 > rows - 4 ? rows - 4 : y - 1;
    __m256i top_v = _mm256_set1_epi32(top);
    int32_t top_at = top * cols;
    // The groups the fast trace turns away wait for the end of the row, so
    // that the loop over the others calls nothing and keeps its registers.
    int16_t slow[k_max_groups];
    int32_t slow_count = 0;

    // The fast trace leaves out the clamp, the wrap and the NaN guard: it
    // takes a group only where every lane's position lies so far inside the
    // grid that neither the clamp nor the wrap would move it. A NaN, an
    // infinity or a position too large for an int converts to INT_MIN, which
    // no check lets through. Each group's positions are loaded and worked
    // out while the group before it is sampled, so that they are ready when
    // its window is placed.
    struct back_trace {
        __m256 X, Y;
    };
    auto trace = [&](int32_t x, __m256 hx) __attribute__((always_inline)) {
        const int32_t i = x + y * cols;
        back_trace t;
        t.X = _mm256_sub_ps(hx, _mm256_mul_ps(kx, _mm256_loadu_ps(U + i)));
        t.Y = _mm256_sub_ps(hy, _mm256_mul_ps(ky, _mm256_loadu_ps(Vel + i)));
        return t;
    };
    // Whether every lane's left sample lies in the 16 columns from the first
    // lane's and its upper one in the window's first two rows: the columns
    // and the rows packed side by side (saturated, so that no far lane looks
    // near) and tested at once.
    const __m256i near = _mm256_setr_epi16(-16, -16, -16, -16, -2, -2, -2, -2, -16, -16, -16, -16, -2, -2, -2, -2);
    auto fits = [&](__m256i at, __m256i down) __attribute__((always_inline)) {
        return _mm256_testz_si256(_mm256_packs_epi32(at, down), near);
    };
    auto group = [&](int32_t x, const back_trace& b) __attribute__((always_inline)) {
        const int32_t i = x + y * cols;
        const __m256i x0 = _mm256_cvttps_epi32(b.X), y0 = _mm256_cvttps_epi32(b.Y);
        const __m256 fx = _mm256_sub_ps(b.X, _mm256_cvtepi32_ps(x0));
        const __m256 fy = _mm256_sub_ps(b.Y, _mm256_cvtepi32_ps(y0));
        const int32_t left = _mm256_cvtsi256_si32(x0);
        const __m256i at = _mm256_sub_epi32(x0, _mm256_broadcastd_epi32(_mm256_castsi256_si128(x0)));
        __m256i down = _mm256_sub_epi32(y0, top_v);
        if (!fits(at, down) || (uint32_t(left) - 1u) > columns) {
            const int32_t own = lowest(y0);
            const __m256i own_v = _mm256_set1_epi32(own);
            down = _mm256_sub_epi32(y0, own_v);
            if (!fits(at, down) || (uint32_t(left) - 1u) > columns || own < 1 || own > rows - 4) {
                slow[slow_count++] = int16_t(x);
                return;
            }
            top = own;
            top_v = own_v;
            top_at = own * cols;
        }
        if (_mm256_testz_si256(at, _mm256_set1_epi32(~7))) {
            sample_group<8>(a, i, top_at + left, cols, at, down, fx, fy);
        } else if ((uint32_t(left) - 1u) <= wide_columns) {
            // Lanes apart by more than a window of eight: one of sixteen.
            sample_group<16>(a, i, top_at + left, cols, at, down, fx, fy);
        } else {
            slow[slow_count++] = int16_t(x);
        }
    };
    // The groups of eight, the last of them ending with the span: some
    // cells are done twice, to the same bits.
    const int32_t last = x + n - 8;
    __m256 hx = lanes_avx::ramp(float(x));
    back_trace next = trace(x, hx);
    for (;;) {
        const int32_t here = x;
        const back_trace now = next;
        if (here == last) {
            group(here, now);
            break;
        }
        if (x + 8 <= last) {
            x += 8;
            hx = _mm256_add_ps(hx, _mm256_set1_ps(8.0f));
        } else {
            x = last;
            hx = lanes_avx::ramp(float(x));
        }
        next = trace(x, hx);
        group(here, now);
    }
    for (int32_t k = 0; k < slow_count; ++k) advect_group_careful(src, dst, a.count, U, Vel, slow[k], y, p, wrap);
}

}  // namespace

void advect_span_avx2(const float* const* src, float* const* dst, int32_t count, const float* U, const float* Vel,
                      int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap)
{
    // Grids narrower than the widest window, grids of fewer than five rows,
    // short rows and longer rows than the list of slow groups holds take the
    // generic loop.
    if (p.cols < 19 || p.rows < 5 || n < 10 || n > 8 * (k_max_groups - 2) || count > k_max_carried) {
        advect_span<lanes_avx>(src, dst, count, U, Vel, x, y, n, p, wrap);
        return;
    }
    if (wrap) {
        // The first and the last cell of a row in repeat mode mostly take
        // samples from the other side of the grid: alone, so that the groups
        // next to them need not.
        advect_group<lanes_1>(src, dst, count, U, Vel, x, y, p, true);
        advect_group<lanes_1>(src, dst, count, U, Vel, x + n - 1, y, p, true);
        ++x;
        n -= 2;
    }
    with_carried(src, dst, count, [&](auto a) { advect_row(a, src, dst, U, Vel, x, y, n, p, wrap); });
}

#endif
