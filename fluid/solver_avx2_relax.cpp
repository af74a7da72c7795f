// The relaxation eight lanes wide outside repeat mode (repeat mode takes the
// generic loop). Built for AVX2 and only called once the processor is known
// to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX2__)

#include "fluid/solver_lanes_avx.h"

#include <type_traits>
#include <utility>

namespace {

// Reads as the pressure before the first sweep, at any row a step reaches.
alignas(64) const float k_zero_rows[k_max_diagonals + 4 * k_skew_align] = {};
const float* const k_zero_diagonal = k_zero_rows + 2 * k_skew_align;

constexpr int32_t k_lanes = 8;

// A step's sweeps and where their edge cells lie, worked out from the step
// table: the rows go in groups of eight (half the table's groups, so fewer
// rows past the diagonals' ends are done).
struct step_rows {
    int32_t first_row, groups;
    // The row of each sweep's edge cell of each kind, -1 where it has none.
    int32_t edge_row[edge_kinds][k_sweeps_per_pass];
};

inline step_rows rows_of(const skew_grid& g, const relax_step& s, int32_t t)
{
    step_rows r;
    int32_t top_min = g.rows, bottom_max = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        const int32_t d = t - 2 * (s.lo + i);
        const int32_t top = d < g.cols ? 0 : d - (g.cols - 1), bottom = d < g.rows ? d : g.rows - 1;
        top_min = top < top_min ? top : top_min;
        bottom_max = bottom > bottom_max ? bottom : bottom_max;
        // The corners (the top row's end at d = cols - 1, the left column's at rows - 1) are read by nothing.
        r.edge_row[edge_top][i] = d < g.cols - 1 ? top : -1;
        r.edge_row[edge_right][i] = d > g.cols - 1 ? top : -1;
        r.edge_row[edge_left][i] = d < g.rows - 1 ? bottom : -1;
        r.edge_row[edge_bottom][i] = d > g.rows - 1 ? bottom : -1;
    }
    r.first_row = top_min / k_lanes * k_lanes;
    r.groups = (bottom_max - r.first_row) / k_lanes + 1;
    return r;
}

// As the sixteen-lane relaxation does it: at one step of a pass, its N sweeps
// at diagonals t, t - 2, ... go down the rows together, eight rows at a time,
// each diagonal between theirs loaded once (aligned) for the two sweeps that
// read it, with its edge cells put in the same stores. The upper and lower
// neighbours come from loads a row off: across the halves of a register
// that would take two shuffles each, on the one port that does them.
//
// The top row and the right column lie in the first two groups, the left
// column and the bottom row in the last two (each column's cells spread over
// nine rows); firsts and lasts are the rules that may come up there.
template <int N, bool zero_edges, int32_t firsts, int32_t lasts>
__attribute__((noinline)) void relax_rows(const skew_grid& g, const relax_step& s, int32_t t, bool fresh)
{
    const step_rows sr = rows_of(g, s, t);
    const __m256 quarter = _mm256_set1_ps(0.25f);
    const float* read[N + 1];  // diagonals t + 1, t - 1, ... from sweep lo on: after of sweep j, before of j - 1
    float* write[N];           // diagonals t, t - 2, ...
    for (int32_t j = 0; j <= N; ++j) read[j] = g.P + g.offset[t - 2 * s.lo + 1 - 2 * j];
    if (fresh) read[0] = k_zero_diagonal;
    for (int32_t i = 0; i < N; ++i) write[i] = g.P + g.offset[t - 2 * s.lo - 2 * i];
    // Each diagonal's divergence lies this far from its pressure.
    const std::ptrdiff_t dd = g.D - g.P;
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // kinds: the edge rules whose cells these rows may hold, by edge_bit.
    auto group = [&](int32_t y0, auto kinds) __attribute__((always_inline)) {
        constexpr int32_t rules = decltype(kinds)::value;
        __m256 cur[N + 1];
        for (int32_t j = 0; j <= N; ++j) cur[j] = _mm256_load_ps(read[j] + y0);
        const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(y0), ramp);
        for (int32_t i = 0; i < N; ++i) {
            // above + below + divergence + left + right, in that order.
            const __m256 above = _mm256_loadu_ps(read[i + 1] + y0 - 1);
            const __m256 below = _mm256_loadu_ps(read[i] + y0 + 1);
            const __m256 sum = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(above, below), _mm256_load_ps(write[i] + dd + y0)),
                              cur[i + 1]),
                cur[i]);
            __m256 value = _mm256_mul_ps(sum, quarter);
            // The edge cells in these rows, held at 0 or copying their inner neighbours.
            auto lanes = [&](edge_kind kind) {
                return _mm256_castsi256_ps(_mm256_cmpeq_epi32(row, _mm256_set1_epi32(sr.edge_row[kind][i])));
            };
            if constexpr (zero_edges) {
                if constexpr (rules != 0) {
                    __m256 m = _mm256_setzero_ps();
                    for (edge_kind kind : {edge_top, edge_right, edge_left, edge_bottom})
                        if (rules & edge_bit(kind)) m = _mm256_or_ps(m, lanes(kind));
                    value = _mm256_andnot_ps(m, value);
                }
            } else {
                auto put = [&](edge_kind kind, __m256 from) {
                    if ((rules & edge_bit(kind)) == 0) return;
                    value = _mm256_blendv_ps(value, from, lanes(kind));
                };
                put(edge_top, below);
                put(edge_right, cur[i + 1]);
                put(edge_left, cur[i]);
                put(edge_bottom, above);
            }
            _mm256_store_ps(write[i] + y0, value);
        }
    };
    using none = std::integral_constant<int32_t, 0>;
    const int32_t y_from = sr.first_row;
    if (sr.groups < 4) {
        using all = std::integral_constant<int32_t, firsts | lasts>;
        for (int32_t k = 0; k < sr.groups; ++k) group(y_from + k_lanes * k, all{});
        return;
    }
    constexpr int32_t right = edge_bit(edge_right), left = edge_bit(edge_left);
    const int32_t y_last = y_from + k_lanes * (sr.groups - 2);
    group(y_from, std::integral_constant<int32_t, firsts>{});
    group(y_from + k_lanes, std::integral_constant<int32_t, firsts & right>{});
    for (int32_t y0 = y_from + 2 * k_lanes; y0 < y_last; y0 += k_lanes) group(y0, none{});
    group(y_last, std::integral_constant<int32_t, lasts & left>{});
    group(y_last + k_lanes, std::integral_constant<int32_t, lasts>{});
}

using relax_rows_fn = void (*)(const skew_grid&, const relax_step&, int32_t, bool);

constexpr int32_t k_first_rules = edge_bit(edge_top) | edge_bit(edge_right);
constexpr int32_t k_last_rules = edge_bit(edge_left) | edge_bit(edge_bottom);

// relax_rows for every count of sweeps a step may hold, by zero_edges, with
// all the rules at both ends.
template <int32_t... n>
constexpr auto relax_rows_table(std::integer_sequence<int32_t, n...>)
{
    using entry = relax_rows_fn[2];
    struct table {
        entry e[sizeof...(n)];
    };
    return table{{{relax_rows<n + 1, false, k_first_rules, k_last_rules>,
                   relax_rows<n + 1, true, k_first_rules, k_last_rules>}...}};
}
constexpr auto k_relax_rows_table = relax_rows_table(std::make_integer_sequence<int32_t, k_sweeps_per_pass>{});
constexpr const relax_rows_fn (&k_relax_rows)[k_sweeps_per_pass][2] = k_relax_rows_table.e;

// A step holding all the pass's sweeps whose diagonals need one rule at
// either end: relax_rows with just those, by zero_edges, the first rule and the last.
template <bool zero_edges>
constexpr relax_rows_fn one_rule_rows[2][2] = {
    {relax_rows<k_sweeps_per_pass, zero_edges, edge_bit(edge_top), edge_bit(edge_left)>,
     relax_rows<k_sweeps_per_pass, zero_edges, edge_bit(edge_top), edge_bit(edge_bottom)>},
    {relax_rows<k_sweeps_per_pass, zero_edges, edge_bit(edge_right), edge_bit(edge_left)>,
     relax_rows<k_sweeps_per_pass, zero_edges, edge_bit(edge_right), edge_bit(edge_bottom)>}};

inline relax_rows_fn relax_rows_for(const relax_step& s, bool zero_edges)
{
    const bool one_first = s.firsts == edge_bit(edge_top) || s.firsts == edge_bit(edge_right);
    const bool one_last = s.lasts == edge_bit(edge_left) || s.lasts == edge_bit(edge_bottom);
    if (s.count < k_sweeps_per_pass || !one_first || !one_last) return k_relax_rows[s.count - 1][zero_edges];
    const int32_t first = s.firsts == edge_bit(edge_right), last = s.lasts == edge_bit(edge_bottom);
    return zero_edges ? one_rule_rows<true>[first][last] : one_rule_rows<false>[first][last];
}

// The top row and the left column after the last sweep, as its edge rule leaves them.
inline void relax_final_edges(const skew_grid& g)
{
    for (int32_t d = 2; d <= g.cols - 2; ++d) g.P[g.offset[d]] = g.P[g.offset[d + 1] + 1];
    for (int32_t d = 2; d <= g.rows - 2; ++d) g.P[g.offset[d] + d] = g.P[g.offset[d + 1] + d];
}

}  // namespace

// The edge cells get their values in the same stores as the inner ones: held
// at 0, or copies of their inner neighbours as the sweep finds them, on the
// diagonal after for the top row and the left column (not swept yet, or zero
// before the first sweep) and on the diagonal before for the right column and
// the bottom row (just swept). Either way the next sweep reads them as the
// edge rule after this one leaves them. The top row and the left column take
// the last sweep's values at the end; the corners are read by nothing.
void relax_avx2(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows, int32_t cols,
                int32_t sweeps, int32_t edges)
{
    const int32_t whole = sweeps / k_sweeps_per_pass * k_sweeps_per_pass;
    if (edges == relax_edges_wrap || whole != sweeps) {
        relax<lanes_avx>(P, D, offset, steps, rows, cols, sweeps, edges);
        return;
    }
    const skew_grid g{P, D, offset, rows, cols};
    const bool zero_edges = edges == relax_edges_zero;
    const int32_t last = rows + cols - 4;
    // The first sweep reads every diagonal after its own as zeros and puts
    // the edge cells of its own; only those of the two diagonals never swept
    // are read as they stand, and start at zero: (1, 0) and (0, 1), and
    // (cols - 1, rows - 2) and (cols - 2, rows - 1).
    P[offset[1]] = P[offset[1] + 1] = 0.0f;
    P[offset[last + 1] + rows - 2] = P[offset[last + 1] + rows - 1] = 0.0f;
    relax_passes(rows, cols, sweeps, k_sweeps_per_pass, [&](int32_t t, int32_t, int32_t, int32_t, bool first_pass) {
        const relax_step& s = steps[t - 2];
        const bool fresh = first_pass && s.lo == 0;
        if (s.count == 0) return;  // (a small grid: no diagonal at this step)
        relax_rows_for(s, zero_edges)(g, s, t, fresh);
        // The diagonals next to the first and the last inner one are never
        // swept: their edge cells follow the inner neighbours (read two steps
        // on, when these stores are long done).
        if (edges == relax_edges_copy) {
            const int32_t d_first = t - 2 * s.lo, d_last = d_first - 2 * (s.count - 1);
            if (d_last == 2) relax_copy_edges(g, 2);
            if (d_first == last) relax_copy_edges(g, last);
        }
    });
    if (edges == relax_edges_copy) relax_final_edges(g);
}

#endif
