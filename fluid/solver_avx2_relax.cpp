// The relaxation eight lanes wide outside repeat mode (repeat mode takes the
// generic loop). Built for AVX2 and only called once the processor is known
// to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

#include <utility>

namespace {

constexpr int32_t k_lanes = 8;

// As the sixteen-lane relaxation does it: at one step of a pass, its N sweeps
// at diagonals t, t - 2, ... go down the rows together, eight rows at a time,
// each diagonal between theirs loaded once (aligned) for the two sweeps that
// read it. The upper and lower neighbours come from loads a row off: across
// the halves of a register they would take two shuffles each, on the one
// port that does them (and split into many parts on the first Zen cores).
//
// The groups take in the diagonals' edge cells too, which then get their
// values one by one, cheaper than masked blends in every sweep: all of them
// are read off diagonals this step does not write. Those at the top lie in
// the first two groups and are put right after them, those at the bottom in
// the last two, so that the next step's loads of these rows find them long
// stored (a load over a store still under way waits for it).
template <bool fourfold, int N, bool zero_edges>
__attribute__((noinline)) void relax_rows(const skew_grid& g, const relax_step& s, int32_t t, bool fresh)
{
    const int32_t rows = g.rows, cols = g.cols;
    const int32_t d_hi = t - 2 * s.lo, d_lo = d_hi - 2 * (N - 1);
    const __m256 quarter = _mm256_set1_ps(0.25f);
    const float* read[N + 1];  // diagonals t + 1, t - 1, ... from sweep lo on: after of sweep j, before of j - 1
    float* write[N];           // diagonals t, t - 2, ...
    step_diagonals(g, t, s.lo, fresh, read, write);
    // Each diagonal's divergence lies this far from its pressure.
    const std::ptrdiff_t dd = g.D - g.P;
    auto group = [&](int32_t y0) __attribute__((always_inline)) {
        // The two diagonals no earlier step of the pass has read (the
        // pressure after sweep 0's, and its divergence) come from further
        // off: fetched four lines ahead.
        _mm_prefetch(reinterpret_cast<const char*>(read[0] + y0 + 64), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(write[0] + dd + y0 + 64), _MM_HINT_T0);
        __m256 cur[N + 1];
        for (int32_t j = 0; j <= N; ++j) cur[j] = _mm256_load_ps(read[j] + y0);
        for (int32_t i = 0; i < N; ++i) {
            // above + below + divergence + left + right, in that order;
            // four times the pressure is the sum itself, with a quarter of
            // each fourfold neighbour added.
            const __m256 above = _mm256_loadu_ps(read[i + 1] + y0 - 1);
            const __m256 below = _mm256_loadu_ps(read[i] + y0 + 1);
            const __m256 divergence = _mm256_load_ps(write[i] + dd + y0);
            if constexpr (fourfold) {
                _mm256_store_ps(write[i] + y0,
                                _mm256_fmadd_ps(cur[i], quarter,
                                                _mm256_fmadd_ps(cur[i + 1], quarter,
                                                                _mm256_fmadd_ps(_mm256_add_ps(above, below), quarter,
                                                                                divergence))));
            } else {
                const __m256 sum = _mm256_add_ps(
                    _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(above, below), divergence), cur[i + 1]), cur[i]);
                _mm256_store_ps(write[i] + y0, _mm256_mul_ps(sum, quarter));
            }
        }
    };
    // The edge cells, held at 0 or copying their inner neighbours: the top
    // row its lower ones, the right column its left ones, the left column its
    // right ones, the bottom row its upper ones. The corners (the top row's
    // end at d = cols - 1, the left column's at rows - 1) are read by nothing.
    auto put = [&](int32_t i, int32_t y, int32_t j, int32_t dy) __attribute__((always_inline)) {
        write[i][y] = zero_edges ? 0.0f : read[j][y + dy];
    };
    // The rows of all N diagonals, in groups of eight (half the step table's
    // groups, so fewer rows past the diagonals' ends are done).
    const int32_t top_lo = d_lo < cols ? 0 : d_lo - (cols - 1), bottom_hi = d_hi < rows ? d_hi : rows - 1;
    const int32_t y_from = top_lo / k_lanes * k_lanes, y_end = (bottom_hi / k_lanes + 1) * k_lanes;
    int32_t y0 = y_from;
    for (; y0 < y_end && y0 < y_from + 2 * k_lanes; y0 += k_lanes) group(y0);
    for (int32_t i = 0; i < N; ++i) {
        const int32_t d = d_hi - 2 * i;
        if (d < cols - 1) put(i, 0, i, 1);
        else if (d > cols - 1) put(i, d - (cols - 1), i + 1, 0);
    }
    for (; y0 < y_end; y0 += k_lanes) group(y0);
    for (int32_t i = 0; i < N; ++i) {
        const int32_t d = d_hi - 2 * i;
        if (d < rows - 1) put(i, d, i, 0);
        else if (d > rows - 1) put(i, rows - 1, i + 1, -1);
    }
}

using relax_rows_fn = void (*)(const skew_grid&, const relax_step&, int32_t, bool);

// relax_rows for every count of sweeps a step may hold, by zero_edges.
template <bool fourfold, int32_t... n>
constexpr auto relax_rows_table(std::integer_sequence<int32_t, n...>)
{
    using entry = relax_rows_fn[2];
    struct table {
        entry e[sizeof...(n)];
    };
    return table{{{relax_rows<fourfold, n + 1, false>, relax_rows<fourfold, n + 1, true>}...}};
}
template <bool fourfold>
constexpr auto k_relax_rows = relax_rows_table<fourfold>(std::make_integer_sequence<int32_t, k_sweeps_per_pass>{});

// The edge cells get their values as the groups holding them are done: held
// at 0, or copies of their inner neighbours as the sweep finds them, on the
// diagonal after for the top row and the left column (not swept yet, or zero
// before the first sweep) and on the diagonal before for the right column and
// the bottom row (just swept). Either way the next sweep reads them as the
// edge rule after this one leaves them. The top row and the left column take
// the last sweep's values at the end; the corners are read by nothing. With
// fourfold, P holds four times the pressure throughout.
template <bool fourfold>
void relax_aligned(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows,
                   int32_t cols, int32_t sweeps, int32_t edges)
{
    if (!relax_in_whole_passes(sweeps, edges)) {
        // (The projection only asks for four times the pressure in whole passes.)
        relax<lanes_avx>(P, D, offset, steps, rows, cols, sweeps, edges);
        return;
    }
    const skew_grid g{P, D, offset, rows, cols};
    const bool zero_edges = edges == relax_edges_zero;
    relax_zero_unswept_edges(g);
    relax_passes(rows, cols, sweeps, k_sweeps_per_pass, [&](int32_t t, int32_t, int32_t, int32_t, bool first_pass) {
        const relax_step& s = steps[t - 2];
        const bool fresh = first_pass && s.lo == 0;
        if (s.count == 0) return;  // (a small grid: no diagonal at this step)
        k_relax_rows<fourfold>.e[s.count - 1][zero_edges](g, s, t, fresh);
        if (edges == relax_edges_copy) relax_copy_unswept_edges(g, s, t);
    });
    if (edges == relax_edges_copy) relax_final_edges(g);
}

}  // namespace

void relax_avx2(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows, int32_t cols,
                int32_t sweeps, int32_t edges)
{
    relax_aligned<false>(P, D, offset, steps, rows, cols, sweeps, edges);
}

void relax_fourfold_avx2(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows,
                         int32_t cols, int32_t sweeps, int32_t edges)
{
    relax_aligned<true>(P, D, offset, steps, rows, cols, sweeps, edges);
}

#endif
