// The solver's row loops sixteen lanes wide, the advection and the passes
// in and out of the skewed layout eight wide. This file alone is built for AVX-512 and is only
// called once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX512F__)

// GCC 12 sees the deliberately undefined source operand inside its own
// AVX-512 intrinsics as maybe uninitialised wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "fluid/solver_lanes_avx.h"

namespace {

struct lanes_avx512 {
    using reg = __m512;
    using mask = __mmask16;
    static constexpr int32_t width = 16;
    static reg load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, reg a) { _mm512_storeu_ps(p, a); }
    static reg set1(float a) { return _mm512_set1_ps(a); }
    static reg ramp(float a)
    {
        return _mm512_add_ps(_mm512_set1_ps(a), _mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f,
                                                               9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f));
    }
    static reg add(reg a, reg b) { return _mm512_add_ps(a, b); }
    static reg sub(reg a, reg b) { return _mm512_sub_ps(a, b); }
    static reg mul(reg a, reg b) { return _mm512_mul_ps(a, b); }
    static reg div(reg a, reg b) { return _mm512_div_ps(a, b); }
    static reg max(reg a, reg b) { return _mm512_max_ps(a, b); }
    static reg min(reg a, reg b) { return _mm512_min_ps(a, b); }
    static mask ordered(reg a) { return _mm512_cmp_ps_mask(a, a, _CMP_ORD_Q); }
    static mask greater(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static mask less(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static mask equal(reg a, reg b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
    static mask both(mask a, mask b) { return mask(a & b); }
    static mask abs_less(reg a, float limit)
    {
        return _mm512_cmp_ps_mask(_mm512_abs_ps(a), _mm512_set1_ps(limit), _CMP_LT_OQ);
    }
    static bool all(mask m) { return m == 0xFFFF; }
    static bool none(mask m) { return m == 0; }
    static bool lanes_equal(reg a)
    {
        return all(_mm512_cmp_ps_mask(a, _mm512_broadcastss_ps(_mm512_castps512_ps128(a)), _CMP_EQ_OQ));
    }
    static float first(reg a) { return _mm512_cvtss_f32(a); }
    static reg select(mask m, reg a, reg b) { return _mm512_mask_blend_ps(m, b, a); }
    static reg truncate(reg a) { return _mm512_cvtepi32_ps(_mm512_cvttps_epi32(a)); }
    static void store_int(int32_t* p, reg a) { _mm512_storeu_si512(p, _mm512_cvttps_epi32(a)); }
    static void gather_pairs(const float* src, const int32_t* at, reg* left, reg* right)
    {
        __m128 l[4], r[4];
        for (int32_t q = 0; q < 4; ++q) l[q] = lanes_avx::pairs(src, at + 4 * q, &r[q]);
        *left = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(l[0]), l[1], 1), l[2], 2), l[3], 3);
        *right = _mm512_insertf32x4(
            _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(r[0]), r[1], 1), r[2], 2), r[3], 3);
    }
};

// The relaxation of one diagonal with three loads a group instead of five: the
// upper and lower neighbours are the left and right ones one row off, so they
// come out of the registers already loaded.
template <>
inline void relax_span<lanes_avx512>(float* here, const float* before, const float* after, const float* D,
                                     int32_t first, int32_t last)
{
    const int32_t end = last + 1;
    if (end - first < 16) {
        for (int32_t y = first; y < end; ++y) relax_at<lanes_1>(here, before, after, D, y);
        return;
    }
    const __m512 quarter = _mm512_set1_ps(0.25f);
    auto cells = [&](int32_t y, __m512 above, __m512 below, __m512 left, __m512 right) {
        const __m512 sum = _mm512_add_ps(
            _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(above, below), _mm512_loadu_ps(D + y)), left), right);
        _mm512_storeu_ps(here + y, _mm512_mul_ps(sum, quarter));
    };
    int32_t y = first;
    __m512 left = _mm512_loadu_ps(before + y), right = _mm512_loadu_ps(after + y);
    __m512 above = _mm512_loadu_ps(before + y - 1);
    for (;;) {
        if (y + 32 > end) {
            cells(y, above, _mm512_loadu_ps(after + y + 1), left, right);
            y += 16;
            break;
        }
        const __m512 next_right = _mm512_loadu_ps(after + y + 16);
        const __m512 below = _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(next_right), _mm512_castps_si512(right), 1));
        cells(y, above, below, left, right);
        y += 16;
        const __m512 next_left = _mm512_loadu_ps(before + y);
        above = _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(next_left), _mm512_castps_si512(left), 15));
        left = next_left;
        right = next_right;
    }
    // As in the other lanes: the last group may overlap the one before.
    if (y < end) relax_at<lanes_avx512>(here, before, after, D, end - 16);
}

// The relaxation outside repeat mode on the aligned layout. At one step of a
// pass, N sweeps at diagonals t, t - 2, ... go down the rows together, sixteen
// rows at a time: the diagonals between theirs are loaded once for the two
// sweeps that read them, every load and store is aligned, and the upper and
// lower neighbours come out of the registers a row off. The groups cover the
// rows of all N diagonals, so each diagonal's groups also take in its two
// edge cells and some of its spare rows; the edge cells are put right after.
struct relax_step_plan {
    const float* read[k_sweeps_per_pass + 1];  // diagonals t + 1, t - 1, ...: after of sweep j, before of j - 1
    float* write[k_sweeps_per_pass];            // diagonals t, t - 2, ...
    std::ptrdiff_t divergence;                  // D - P: each diagonal's divergence this far from its pressure
    int32_t y_from, y_to;                       // the rows some sweep computes
};

// Sweeps 0 .. N - 1 of the plan; with fresh, sweep 0 reads the diagonal after
// its own as zeros (the pressure before the first sweep).
template <int N, bool fresh>
__attribute__((always_inline)) inline void relax_rows(const relax_step_plan& p)
{
    const __m512 quarter = _mm512_set1_ps(0.25f);
    const float* read[N + 1];
    float* write[N];
    for (int32_t j = 0; j <= N; ++j) read[j] = p.read[j];
    for (int32_t i = 0; i < N; ++i) write[i] = p.write[i];
    const std::ptrdiff_t dd = p.divergence;
    auto load = [&](int32_t j, int32_t y) {
        return fresh && j == 0 ? _mm512_setzero_ps() : _mm512_load_ps(read[j] + y);
    };
    const int32_t y_from = p.y_from / 16 * 16;
    __m512 prev[N + 1], cur[N + 1];
    for (int32_t j = 0; j <= N; ++j) {
        prev[j] = load(j, y_from - 16);
        cur[j] = load(j, y_from);
    }
    for (int32_t y0 = y_from; y0 <= p.y_to; y0 += 16) {
        __m512 next[N + 1];
        for (int32_t j = 0; j <= N; ++j) next[j] = load(j, y0 + 16);
        for (int32_t i = 0; i < N; ++i) {
            // above + below + divergence + left + right, in that order.
            const __m512 above = _mm512_castsi512_ps(
                _mm512_alignr_epi32(_mm512_castps_si512(cur[i + 1]), _mm512_castps_si512(prev[i + 1]), 15));
            const __m512 below =
                _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(next[i]), _mm512_castps_si512(cur[i]), 1));
            const __m512 sum = _mm512_add_ps(
                _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(above, below), _mm512_load_ps(write[i] + dd + y0)),
                              cur[i + 1]),
                cur[i]);
            _mm512_store_ps(write[i] + y0, _mm512_mul_ps(sum, quarter));
        }
        for (int32_t j = 0; j <= N; ++j) {
            prev[j] = cur[j];
            cur[j] = next[j];
        }
    }
}

// Diagonal d's own edge cells again, after its groups wrote over them: held
// at 0, or as they stood, copies of their inner neighbours: on the diagonal
// after for the top row and the left column (not yet swept, or zero on the
// first sweep), on the diagonal before for the right column and the bottom
// row (just swept). The corners are read by nothing.
inline void relax_restore_edges(const skew_grid& g, int32_t d, bool fresh, int32_t edges)
{
    const int32_t rows = g.rows, cols = g.cols;
    float* here = g.P + g.offset[d];
    const float* before = g.P + g.offset[d - 1];
    const float* after = g.P + g.offset[d + 1];
    const bool zero = edges == relax_edges_zero || fresh;
    if (d <= cols - 2) here[0] = zero ? 0.0f : after[1];           // top row
    if (d <= rows - 2) here[d] = zero ? 0.0f : after[d];           // left column
    if (edges == relax_edges_zero) {
        if (d >= cols) here[d - (cols - 1)] = 0.0f;                // right column
        if (d >= rows) here[rows - 1] = 0.0f;                      // bottom row
        return;
    }
    if (d >= cols) here[d - (cols - 1)] = before[d - (cols - 1)];  // right column
    if (d >= rows) here[rows - 1] = before[rows - 2];              // bottom row
}

// Sweeps lo .. lo + N - 1 of a pass at step t.
template <int N>
inline void relax_step(const skew_grid& g, int32_t t, int32_t lo, bool fresh, int32_t edges)
{
    relax_step_plan p;
    p.divergence = g.D - g.P;
    for (int32_t j = 0; j <= N; ++j) p.read[j] = g.P + g.offset[t - 2 * lo + 1 - 2 * j];
    for (int32_t i = 0; i < N; ++i) p.write[i] = g.P + g.offset[t - 2 * (lo + i)];
    // Interior rows: from the first of the last diagonal to the last of the first.
    const int32_t d_first = t - 2 * lo, d_last = t - 2 * (lo + N - 1);
    p.y_from = d_last - (g.cols - 2) > 1 ? d_last - (g.cols - 2) : 1;
    p.y_to = d_first - 1 < g.rows - 2 ? d_first - 1 : g.rows - 2;
    if (fresh && lo == 0) relax_rows<N, true>(p);
    else relax_rows<N, false>(p);
    for (int32_t i = 0; i < N; ++i) {
        const int32_t d = t - 2 * (lo + i);
        relax_restore_edges(g, d, fresh && lo + i == 0, edges);
        if (edges == relax_edges_copy) relax_copy_edges(g, d);
    }
}

void relax_aligned(float* P, const float* D, const int32_t* offset, int32_t rows, int32_t cols, int32_t sweeps,
                   int32_t edges)
{
    if (edges == relax_edges_wrap) {
        relax<lanes_avx512>(P, D, offset, rows, cols, sweeps, edges);
        return;
    }
    const skew_grid g{P, D, offset, rows, cols};
    relax_passes(rows, cols, sweeps, k_sweeps_per_pass, [&](int32_t t, int32_t lo, int32_t hi, int32_t n, bool fresh) {
        if (hi - lo + 1 == k_sweeps_per_pass) {
            relax_step<k_sweeps_per_pass>(g, t, lo, fresh, edges);
            return;
        }
        // The start and the end of a pass, and a short last pass.
        (void)n;
        for (int32_t i = lo; i <= hi; ++i) relax_step<1>(g, t - 2 * i, 0, fresh && i == 0, edges);
    });
}

}  // namespace

const solver_kernels k_avx512_kernels = {"avx512",
                                         diffuse_span<lanes_avx512>,
                                         divergence_skewed<lanes_avx>,
                                         relax_aligned,
                                         gradient_skewed<lanes_avx>,
                                         advect_span<lanes_avx>,
                                         add_scaled_span<lanes_avx512>};

#else

const solver_kernels k_avx512_kernels = {};

#endif
