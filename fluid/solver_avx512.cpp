// The solver's row loops sixteen lanes wide (the advection is in
// solver_avx512_advect.cpp, the passes in and out of the skewed layout in
// solver_avx512_skew.cpp). This file is built for AVX-512 and is only called
// once the processor is known to have it.
#include "fluid/solver_kernels.h"

#include <type_traits>
#include <utility>

#if defined(__AVX512F__)

// GCC 12 sees the deliberately undefined source operand inside its own
// AVX-512 intrinsics as maybe uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "fluid/solver_lanes_avx512.h"

namespace {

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

// One step of the relaxation on the aligned layout (see relax_aligned below):
// sweeps lo .. lo + N - 1 of the step, on four times the pressure with
// fourfold; with fresh, sweep 0 reads the
// diagonal after its own as zeros (the pressure before the first sweep, and
// so the top row and left column copied from it on that sweep). The edge
// rules put in the first two groups are those in firsts, in the last two
// those in lasts; the top row lies in the first group and the bottom row in
// the last, each column's cells in either of the two at its end.
template <bool fourfold, int N, bool zero_edges, int32_t firsts, int32_t lasts>
__attribute__((always_inline)) inline void relax_rows_at(const skew_grid& g, const relax_step& s, int32_t t, bool fresh)
{
    const __m512 quarter = _mm512_set1_ps(0.25f);
    const float* read[N + 1];  // diagonals t + 1, t - 1, ... from sweep lo on: after of sweep j, before of j - 1
    float* write[N];           // diagonals t, t - 2, ...
    step_diagonals(g, t, s.lo, fresh, read, write);
    // Each diagonal's divergence lies this far from its pressure.
    const std::ptrdiff_t dd = g.D - g.P;
    auto load = [&](int32_t j, int32_t y) { return _mm512_load_ps(read[j] + y); };
    const int32_t y_from = s.first_row;
    __m512 prev[N + 1], cur[N + 1];
    for (int32_t j = 0; j <= N; ++j) {
        prev[j] = load(j, y_from - 16);
        cur[j] = load(j, y_from);
    }
    // kinds: the edge rules whose cells these rows may hold, by edge_bit.
    auto group = [&](int32_t y0, auto kinds, int32_t slot) __attribute__((always_inline)) {
        constexpr int32_t rules = decltype(kinds)::value;
        __m512 next[N + 1];
        for (int32_t j = 0; j <= N; ++j) next[j] = load(j, y0 + 16);
        for (int32_t i = 0; i < N; ++i) {
            // above + below + divergence + left + right, in that order.
            const __m512 above = _mm512_castsi512_ps(
                _mm512_alignr_epi32(_mm512_castps_si512(cur[i + 1]), _mm512_castps_si512(prev[i + 1]), 15));
            const __m512 below =
                _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(next[i]), _mm512_castps_si512(cur[i]), 1));
            const __m512 divergence = _mm512_load_ps(write[i] + dd + y0);
            // Four times the pressure is the sum itself, with a quarter of
            // each fourfold neighbour added.
            const __m512 sum =
                fourfold ? _mm512_fmadd_ps(
                               cur[i], quarter,
                               _mm512_fmadd_ps(cur[i + 1], quarter,
                                               _mm512_fmadd_ps(_mm512_add_ps(above, below), quarter, divergence)))
                         : _mm512_add_ps(
                               _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(above, below), divergence), cur[i + 1]),
                               cur[i]);
            // The edge cells in these rows, held at 0 or copying their inner
            // neighbours: the first rule's (or with zeros all of them) put by
            // the multiplication itself, merging into the other lanes.
            __m512 value;
            if constexpr (rules == 0) value = fourfold ? sum : _mm512_mul_ps(sum, quarter);
            auto put = [&](edge_kind kind, __m512 from) {
                if ((rules & edge_bit(kind)) == 0) return;
                if (edge_bit(kind) == (rules & -rules)) {
                    const __mmask16 inner = __mmask16(s.inner[slot][i]);
                    if constexpr (fourfold)
                        value = zero_edges ? _mm512_maskz_mov_ps(inner, sum) : _mm512_mask_mov_ps(from, inner, sum);
                    else
                        value = zero_edges ? _mm512_maskz_mul_ps(inner, sum, quarter)
                                           : _mm512_mask_mul_ps(from, inner, sum, quarter);
                } else if (!zero_edges) {
                    value = _mm512_mask_mov_ps(value, __mmask16(s.lanes[slot][kind][i]), from);
                }
            };
            put(edge_top, below);
            put(edge_right, cur[i + 1]);
            put(edge_left, cur[i]);
            put(edge_bottom, above);
            _mm512_store_ps(write[i] + y0, value);
        }
        for (int32_t j = 0; j <= N; ++j) {
            prev[j] = cur[j];
            cur[j] = next[j];
        }
    };
    using none = std::integral_constant<int32_t, 0>;
    if (s.groups < 4) {
        using all = std::integral_constant<int32_t, firsts | lasts>;
        for (int32_t k = 0; k < s.groups; ++k) group(y_from + 16 * k, all{}, k);
        return;
    }
    constexpr int32_t right = edge_bit(edge_right), left = edge_bit(edge_left);
    const int32_t y_last = y_from + 16 * (s.groups - 2);
    group(y_from, std::integral_constant<int32_t, firsts>{}, 0);
    group(y_from + 16, std::integral_constant<int32_t, firsts & right>{}, 1);
    for (int32_t y0 = y_from + 32; y0 < y_last; y0 += 16) group(y0, none{}, 0);
    group(y_last, std::integral_constant<int32_t, lasts & left>{}, 2);
    group(y_last + 16, std::integral_constant<int32_t, lasts>{}, 3);
}

// The steps at t_from .. t_to - 1 of a pass, all taking the same kernel, in
// one call: a call a step, with the spills and reloads around it, costs more
// than the loop over the steps.
template <bool fourfold, int N, bool zero_edges, int32_t firsts, int32_t lasts>
__attribute__((noinline)) void relax_rows(const skew_grid& g, const relax_step* steps, int32_t t_from, int32_t t_to,
                                          bool first_pass)
{
    for (int32_t t = t_from; t < t_to; ++t) {
        const relax_step& s = steps[t - 2];
        relax_rows_at<fourfold, N, zero_edges, firsts, lasts>(g, s, t, first_pass && s.lo == 0);
    }
}

using relax_rows_fn = void (*)(const skew_grid&, const relax_step*, int32_t, int32_t, bool);

constexpr int32_t k_first_rules = edge_bit(edge_top) | edge_bit(edge_right);
constexpr int32_t k_last_rules = edge_bit(edge_left) | edge_bit(edge_bottom);

// relax_rows for every count of sweeps a step may hold, by zero_edges, with
// all the rules at both ends.
template <bool fourfold, int32_t... n>
constexpr auto relax_rows_table(std::integer_sequence<int32_t, n...>)
{
    using entry = relax_rows_fn[2];
    struct table {
        entry e[sizeof...(n)];
    };
    return table{{{relax_rows<fourfold, n + 1, false, k_first_rules, k_last_rules>,
                   relax_rows<fourfold, n + 1, true, k_first_rules, k_last_rules>}...}};
}
template <bool fourfold>
constexpr auto k_relax_rows =
    relax_rows_table<fourfold>(std::make_integer_sequence<int32_t, k_sweeps_per_pass>{});

// A step that holds all the pass's sweeps, with its diagonals all on one side
// of the one through the top right corner and all on one side of the one
// through the bottom left corner, needs one rule at either end (the top row
// or the right column first, the left column or the bottom row last), and so
// half the masked moves or fewer: relax_rows with just those, by zero_edges,
// the first rule and the last.
template <bool fourfold, bool zero_edges>
constexpr relax_rows_fn one_rule_rows[2][2] = {
    {relax_rows<fourfold, k_sweeps_per_pass, zero_edges, edge_bit(edge_top), edge_bit(edge_left)>,
     relax_rows<fourfold, k_sweeps_per_pass, zero_edges, edge_bit(edge_top), edge_bit(edge_bottom)>},
    {relax_rows<fourfold, k_sweeps_per_pass, zero_edges, edge_bit(edge_right), edge_bit(edge_left)>,
     relax_rows<fourfold, k_sweeps_per_pass, zero_edges, edge_bit(edge_right), edge_bit(edge_bottom)>}};

// The kernel for a step: one with a rule at either end where that serves,
// with all of them otherwise.
template <bool fourfold>
inline relax_rows_fn relax_rows_for(const relax_step& s, bool zero_edges)
{
    const bool one_first = s.firsts == edge_bit(edge_top) || s.firsts == edge_bit(edge_right);
    const bool one_last = s.lasts == edge_bit(edge_left) || s.lasts == edge_bit(edge_bottom);
    if (s.count < k_sweeps_per_pass || !one_first || !one_last)
        return k_relax_rows<fourfold>.e[s.count - 1][zero_edges];
    const int32_t first = s.firsts == edge_bit(edge_right), last = s.lasts == edge_bit(edge_bottom);
    return zero_edges ? one_rule_rows<fourfold, true>[first][last] : one_rule_rows<fourfold, false>[first][last];
}

// The relaxation outside repeat mode on the aligned layout. At one step of a
// pass, its sweeps at diagonals t, t - 2, ... go down the rows together,
// sixteen rows at a time: the diagonals between theirs are loaded once for
// the two sweeps that read them, every load and store is aligned, and the
// upper and lower neighbours come out of the registers a row off. The groups
// cover the rows of all the step's diagonals, so each diagonal's groups also
// take in its two edge cells and some of its spare rows.
//
// The edge cells get their values in the same stores (a store of fewer lanes,
// or of one real, would hold up the next step's loads of the group): held at
// 0, or copies of their inner neighbours as the sweep finds them, on the
// diagonal after for the top row and the left column (not swept yet, or zero
// before the first sweep) and on the diagonal before for the right column and
// the bottom row (just swept). Either way the next sweep reads them as the
// edge rule after this one leaves them. The top row and the left column take
// the last sweep's values at the end; the corners are read by nothing.
// With fourfold, P holds four times the pressure throughout.
template <bool fourfold>
void relax_aligned(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows,
                   int32_t cols, int32_t sweeps, int32_t edges)
{
    if (!relax_in_whole_passes(sweeps, edges)) {
        // (The projection only asks for four times the pressure in whole passes.)
        relax<lanes_avx512>(P, D, offset, steps, rows, cols, sweeps, edges);
        return;
    }
    const skew_grid g{P, D, offset, rows, cols};
    const bool zero_edges = edges == relax_edges_zero;
    const int32_t last = rows + cols - 4;
    relax_zero_unswept_edges(g);
    const int32_t t_end = last + 2 * (k_sweeps_per_pass - 1) + 1;
    for (int32_t done = 0; done < sweeps; done += k_sweeps_per_pass) {
        for (int32_t t = 2; t < t_end;) {
            const relax_step& s = steps[t - 2];
            const int32_t to = s.run_to;
            if (s.count != 0) relax_rows_for<fourfold>(s, zero_edges)(g, steps, t, to, done == 0);
            // A run ends at a step that sweeps next to a diagonal never swept.
            if (edges == relax_edges_copy) relax_copy_unswept_edges(g, steps[to - 1 - 2], to - 1);
            t = to;
        }
    }
    if (edges == relax_edges_copy) relax_final_edges(g);
}

}  // namespace

const solver_kernels k_avx512_kernels = {"avx512",
                                         diffuse_span<lanes_avx512>,
                                         divergence_skewed_avx512,
                                         relax_aligned<false>,
                                         relax_aligned<true>,
                                         gradient_skewed_avx512,
                                         advect_span_avx512,
                                         add_scaled_span<lanes_avx512>};

#else

const solver_kernels k_avx512_kernels = {};

#endif
