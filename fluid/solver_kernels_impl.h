// The inner loops of the solver over a lane type V (one, four, eight or
// sixteen reals).
// Included once per instruction set by a file built for it; everything here has
// internal linkage, so no copy built for a wider set can stand in for another.
// Only compiler built-ins are used, for the same reason.
//
// The remainders of a row are done one lane at a time with the very same
// operations, so a set's width never shows in the numbers.
#pragma once

#include "fluid/solver_advect_impl.h"
#include "fluid/solver_internal.h"
#include "fluid/solver_kernels.h"
#include "fluid/solver_lanes.h"

namespace {

template <class V>
inline void diffuse_at(const float* row, const float* up, const float* down, float* dst, int32_t i,
                       typename V::reg a)
{
    using r = typename V::reg;
    const r s = V::load(row + i);
    const r sum = V::add(V::add(V::add(V::load(row + i - 1), V::load(row + i + 1)), V::load(up + i)),
                         V::load(down + i));
    V::store(dst + i, V::add(s, V::mul(a, V::sub(sum, V::mul(V::set1(4.0f), s)))));
}

template <class V>
void diffuse_span(const float* row, const float* up, const float* down, float* dst, int32_t n, float a)
{
    int32_t i = 0;
    for (; i + V::width <= n; i += V::width) diffuse_at<V>(row, up, down, dst, i, V::set1(a));
    for (; i < n; ++i) diffuse_at<lanes_1>(row, up, down, dst, i, a);
}

template <class V>
inline void relax_at(float* here, const float* before, const float* after, const float* D, int32_t y)
{
    // above + below + divergence + left + right, in that order.
    const typename V::reg sum =
        V::add(V::add(V::add(V::add(V::load(before + y - 1), V::load(after + y + 1)), V::load(D + y)),
                      V::load(before + y)),
               V::load(after + y));
    V::store(here + y, V::mul(sum, V::set1(0.25f)));
}

template <class V>
__attribute__((always_inline)) inline void relax_span(float* here, const float* before, const float* after,
                                                      const float* D, int32_t first, int32_t last)
{
    const int32_t end = last + 1;
    if (end - first < V::width) {
        for (int32_t y = first; y < end; ++y) relax_at<lanes_1>(here, before, after, D, y);
        return;
    }
    // A diagonal reads only its neighbours, so the last group may overlap the
    // one before and write the same values again.
    int32_t y = first;
    for (; y + V::width <= end; y += V::width) relax_at<V>(here, before, after, D, y);
    if (y < end) relax_at<V>(here, before, after, D, end - V::width);
}

// The relaxation on the skewed pressure, cell (x, y) at offset[x + y] + y.
struct skew_grid {
    float* P;
    const float* D;
    const int32_t* offset;
    int32_t rows, cols;
    int32_t at(int32_t x, int32_t y) const { return offset[x + y] + y; }
};

// An edge cell in repeat mode, its neighbours reaching around the grid.
inline void relax_wrapped(const skew_grid& g, int32_t x, int32_t y)
{
    const int32_t left = x == 0 ? g.cols - 1 : x - 1, right = x == g.cols - 1 ? 0 : x + 1;
    const int32_t above = y == 0 ? g.rows - 1 : y - 1, below = y == g.rows - 1 ? 0 : y + 1;
    float* P = g.P;
    const int32_t i = g.at(x, y);
    P[i] = (P[g.at(x, above)] + P[g.at(x, below)] + g.D[i] + P[g.at(left, y)] + P[g.at(right, y)]) * 0.25f;
}

// Outside repeat mode the edge cells copying diagonal d's cells: each one's
// only reader in the sweep has just read it, so it can take its new value now
// rather than after the sweep. (The corners are read by nothing.)
inline void relax_copy_edges(const skew_grid& g, int32_t d)
{
    const int32_t rows = g.rows, cols = g.cols;
    const float* here = g.P + g.offset[d];
    float* before = g.P + g.offset[d - 1];
    float* after = g.P + g.offset[d + 1];
    if (d - 1 <= rows - 2) before[d - 1] = here[d - 1];                     // left column
    if (d - 1 <= cols - 2) before[0] = here[1];                             // top row
    if (d - (cols - 2) >= 1) after[d - (cols - 2)] = here[d - (cols - 2)];  // right column
    if (d - (rows - 2) >= 1) after[rows - 1] = here[rows - 2];              // bottom row
}

// Before aligned loops whose first sweep reads every diagonal after its own
// as zeros and puts the edge cells of its own: only those of the two
// diagonals never swept are read as they stand, and start at zero: (1, 0) and
// (0, 1), and (cols - 1, rows - 2) and (cols - 2, rows - 1).
inline void relax_zero_unswept_edges(const skew_grid& g)
{
    const int32_t after_last = g.rows + g.cols - 3;
    g.P[g.offset[1]] = g.P[g.offset[1] + 1] = 0.0f;
    g.P[g.offset[after_last] + g.rows - 2] = g.P[g.offset[after_last] + g.rows - 1] = 0.0f;
}

// The top row and the left column after the last sweep, as its edge rule leaves them.
inline void relax_final_edges(const skew_grid& g)
{
    for (int32_t d = 2; d <= g.cols - 2; ++d) g.P[g.offset[d]] = g.P[g.offset[d + 1] + 1];
    for (int32_t d = 2; d <= g.rows - 2; ++d) g.P[g.offset[d] + d] = g.P[g.offset[d + 1] + d];
}

// After the step at t of the aligned loops, with copied edges: the diagonals
// next to the first and the last inner one are never swept, so their edge
// cells follow the inner neighbours as soon as the step sweeping those is
// done (they are read two steps on, when these stores are long done).
inline void relax_copy_unswept_edges(const skew_grid& g, const relax_step& s, int32_t t)
{
    if (s.count == 0) return;
    const int32_t last = g.rows + g.cols - 4;
    const int32_t d_first = t - 2 * s.lo, d_last = d_first - 2 * (s.count - 1);
    if (d_last == 2) relax_copy_edges(g, 2);
    if (d_first == last) relax_copy_edges(g, last);
}

// Reads as the pressure before the first sweep, which is zero everywhere, at
// any row a step of the loops reaches (from two groups before the first).
alignas(64) const float k_zero_rows[k_max_diagonals + 4 * k_skew_align] = {};
const float* const k_zero_pressure = k_zero_rows + 2 * k_skew_align;

// The diagonals of a step of the aligned loops at t, sweeps lo .. lo + N - 1:
// read[j] is diagonal t + 1 - 2 (lo + j), the after of sweep j and the before
// of sweep j - 1 (zeros where fresh, for the first sweep of all), and write[i]
// diagonal t - 2 (lo + i).
template <int N>
__attribute__((always_inline)) inline void step_diagonals(const skew_grid& g, int32_t t, int32_t lo, bool fresh,
                                                          const float* (&read)[N + 1], float* (&write)[N])
{
    for (int32_t j = 0; j <= N; ++j) read[j] = g.P + g.offset[t - 2 * lo + 1 - 2 * j];
    if (fresh) read[0] = k_zero_pressure;
    for (int32_t i = 0; i < N; ++i) write[i] = g.P + g.offset[t - 2 * lo - 2 * i];
}

// One diagonal of one sweep. The first sweep reads the diagonal after its own
// as it was before the relaxation, all zeros, whatever that memory holds.
template <class V>
inline void relax_diagonal(const skew_grid& g, int32_t d, int32_t edges, bool first_sweep)
{
    const int32_t rows = g.rows, cols = g.cols;
    // The interior cells of the diagonal; in repeat mode its two ends are edge cells.
    const int32_t first = d - (cols - 2) > 1 ? d - (cols - 2) : 1;
    const int32_t last = d - 1 < rows - 2 ? d - 1 : rows - 2;
    float* here = g.P + g.offset[d];
    float* before = g.P + g.offset[d - 1];
    float* after = g.P + g.offset[d + 1];
    if (first <= last)
        relax_span<V>(here, before, first_sweep ? k_zero_pressure : after, g.D + g.offset[d], first, last);
    if (edges == relax_edges_wrap) {
        const int32_t top = d < cols ? 0 : d - (cols - 1), bottom = d < rows ? d : rows - 1;
        relax_wrapped(g, d - top, top);
        if (bottom != top) relax_wrapped(g, d - bottom, bottom);
    } else if (edges == relax_edges_copy) {
        relax_copy_edges(g, d);
    }
}

// The sweeps outside repeat mode go in groups, each group in one pass over the
// diagonals with sweep n two diagonals behind sweep n - 1: it then finds the
// diagonal before its own done by itself and the one after done by the sweep
// before, as a sweep after the other would. Calls step(t, i) for sweep i of
// the group at diagonal t - 2 i, every sweep of one t before the next t; the
// diagonals of one t depend on none of each other.
template <class step_fn>
inline void relax_passes(int32_t rows, int32_t cols, int32_t sweeps, int32_t per_pass, step_fn step)
{
    const int32_t first = 2, last = rows + cols - 4;
    for (int32_t done = 0; done < sweeps; done += per_pass) {
        const int32_t n = sweeps - done < per_pass ? sweeps - done : per_pass;
        for (int32_t t = first; t <= last + 2 * (n - 1); ++t) {
            const int32_t lo = t - last > 0 ? (t - last + 1) / 2 : 0;
            const int32_t hi = (t - first) / 2 < n - 1 ? (t - first) / 2 : n - 1;
            step(t, lo, hi, n, done == 0);
        }
    }
}

// Outside repeat mode the edge cells start at zero here and the inside reads
// as zeros on the first sweep; in repeat mode the caller clears all of it.
template <class V>
void relax(float* P, const float* D, const int32_t* offset, const relax_step*, int32_t rows, int32_t cols,
           int32_t sweeps, int32_t edges)
{
    const skew_grid g{P, D, offset, rows, cols};
    const int32_t diagonals = rows + cols - 1;
    if (edges == relax_edges_wrap) {
        // The wrapped neighbours lie on far diagonals: one sweep after the other.
        for (int32_t sweep = 0; sweep < sweeps; ++sweep)
            for (int32_t d = 0; d < diagonals; ++d) relax_diagonal<V>(g, d, edges, false);
        return;
    }
    // The edge cells, the two ends of every diagonal, as the edge rule leaves a zero pressure.
    for (int32_t d = 0; d < diagonals; ++d) {
        P[offset[d] + (d < cols ? 0 : d - (cols - 1))] = 0.0f;
        P[offset[d] + (d < rows ? d : rows - 1)] = 0.0f;
    }
    relax_passes(rows, cols, sweeps, k_sweeps_per_pass, [&](int32_t t, int32_t lo, int32_t hi, int32_t, bool fresh) {
        for (int32_t i = lo; i <= hi; ++i) relax_diagonal<V>(g, t - 2 * i, edges, fresh && i == 0);
    });
}

// Calls cell(x, y) once for every cell on the grid's four edges: in repeat
// mode the only cells whose neighbours reach around the grid.
template <class cell_fn>
inline void for_each_edge_cell(int32_t rows, int32_t cols, cell_fn cell)
{
    for (int32_t x = 0; x < cols; ++x) {
        cell(x, 0);
        cell(x, rows - 1);
    }
    for (int32_t y = 1; y < rows - 1; ++y) {
        cell(0, y);
        cell(cols - 1, y);
    }
}

// The projection's passes between rows and the skewed layout work on blocks of
// W rows by W diagonals: in the block at rows y0 .. y0 + W - 1 and diagonals
// d0 .. d0 + W - 1, row y0 + k holds W side-by-side cells from column
// d0 - y0 - k, which a transpose turns into W pieces of diagonals.
//
// Covers columns x_lo .. x_hi of rows y_lo .. y_hi: whole blocks where they
// fit, single cells around them.
template <int32_t W, class block_fn, class cell_fn>
inline void cover_blocks(int32_t x_lo, int32_t x_hi, int32_t y_lo, int32_t y_hi, block_fn block, cell_fn cell)
{
    int32_t y0 = y_lo;
    for (; W > 1 && y0 + W - 1 <= y_hi; y0 += W) {
        const int32_t first = x_lo + y0 + W - 1;  // the first diagonal whole in these rows
        int32_t d0 = first;
        for (; d0 + W - 1 - y0 <= x_hi; d0 += W) block(y0, d0);
        for (int32_t y = y0; y < y0 + W; ++y) {
            const int32_t before = first - y <= x_hi ? first - y : x_hi + 1;
            for (int32_t x = x_lo; x < before; ++x) cell(x, y);
            for (int32_t x = d0 - y; x <= x_hi; ++x) cell(x, y);
        }
    }
    for (int32_t y = y0; y <= y_hi; ++y)
        for (int32_t x = x_lo; x <= x_hi; ++x) cell(x, y);
}

// The divergence of (U, V), written skewed into D; outside repeat mode only
// the inner cells, the only ones the relaxation reads. Every cell worked out
// is also handed to watch, a lane group or one real at a time.
template <class V, class watch_fn>
void divergence_cells(const float* U, const float* Vel, float* D, const int32_t* offset, int32_t rows, int32_t cols,
                      bool wrap, watch_fn watch)
{
    using r = typename V::reg;
    const float fr = float(rows), fc = float(cols);
    auto one = [&](int32_t x, int32_t y) {
        const int32_t left = x == 0 ? cols - 1 : x - 1, right = x == cols - 1 ? 0 : x + 1;
        const int32_t above = y == 0 ? rows - 1 : y - 1, below = y == rows - 1 ? 0 : y + 1;
        const float d = -0.5f * (U[right + y * cols] - U[left + y * cols]) / fr -
                        0.5f * (Vel[x + below * cols] - Vel[x + above * cols]) / fc;
        watch(d);
        D[offset[x + y] + y] = d;
    };
    auto block = [&](int32_t y0, int32_t d0) {
        r d[V::width];
        for (int32_t k = 0; k < V::width; ++k) {
            const int32_t i = (d0 - y0 - k) + (y0 + k) * cols;
            const r across =
                V::div(V::mul(V::set1(-0.5f), V::sub(V::load(U + i + 1), V::load(U + i - 1))), V::set1(fr));
            const r along =
                V::div(V::mul(V::set1(0.5f), V::sub(V::load(Vel + i + cols), V::load(Vel + i - cols))), V::set1(fc));
            d[k] = V::sub(across, along);
            watch(d[k]);
        }
        V::transpose(d);
        for (int32_t j = 0; j < V::width; ++j) V::store(D + offset[d0 + j] + y0, d[j]);
    };
    cover_blocks<V::width>(1, cols - 2, 1, rows - 2, block, one);
    if (wrap) for_each_edge_cell(rows, cols, one);
}

// The same, without telling whether the divergences are moderate.
template <class V>
bool divergence_skewed(const float* U, const float* Vel, float* D, const int32_t* offset, int32_t rows, int32_t cols,
                       bool wrap)
{
    divergence_cells<V>(U, Vel, D, offset, rows, cols, wrap, [](auto) {});
    return false;
}

// U -= cols / 2 (P right - P left), V -= rows / 2 (P below - P above), with P
// skewed (times scale: 0.25 of four times the pressure differences is exactly
// the pressure's, and cols / 8 exact); outside repeat mode the inner cells only.
template <class V>
void gradient_skewed(float* U, float* Vel, const float* P, const int32_t* offset, int32_t rows, int32_t cols, bool wrap,
                     float scale)
{
    using r = typename V::reg;
    const float gx = 0.5f * float(cols) * scale, gy = 0.5f * float(rows) * scale;
    auto at = [&](int32_t x, int32_t y) { return offset[x + y] + y; };
    auto one = [&](int32_t x, int32_t y) {
        const int32_t left = x == 0 ? cols - 1 : x - 1, right = x == cols - 1 ? 0 : x + 1;
        const int32_t above = y == 0 ? rows - 1 : y - 1, below = y == rows - 1 ? 0 : y + 1;
        const int32_t i = x + y * cols;
        U[i] -= gx * (P[at(right, y)] - P[at(left, y)]);
        Vel[i] -= gy * (P[at(x, below)] - P[at(x, above)]);
    };
    auto block = [&](int32_t y0, int32_t d0) {
        // Along each diagonal the right and left neighbours lie on the diagonals
        // after and before at the same row, the lower and upper ones a row off.
        r across[V::width], along[V::width];
        for (int32_t j = 0; j < V::width; ++j) {
            const float* after = P + offset[d0 + j + 1] + y0;
            const float* before = P + offset[d0 + j - 1] + y0;
            across[j] = V::sub(V::load(after), V::load(before));
            along[j] = V::sub(V::load(after + 1), V::load(before - 1));
        }
        V::transpose(across);
        V::transpose(along);
        for (int32_t k = 0; k < V::width; ++k) {
            const int32_t i = (d0 - y0 - k) + (y0 + k) * cols;
            V::store(U + i, V::sub(V::load(U + i), V::mul(V::set1(gx), across[k])));
            V::store(Vel + i, V::sub(V::load(Vel + i), V::mul(V::set1(gy), along[k])));
        }
    };
    cover_blocks<V::width>(1, cols - 2, 1, rows - 2, block, one);
    if (wrap) for_each_edge_cell(rows, cols, one);
}

template <class V>
void add_scaled_span(float* dst, const float* src, int32_t n, float k)
{
    int32_t i = 0;
    for (; i + V::width <= n; i += V::width)
        V::store(dst + i, V::add(V::load(dst + i), V::mul(V::set1(k), V::load(src + i))));
    for (; i < n; ++i) dst[i] += k * src[i];
}

template <class V>
constexpr solver_kernels make_kernels(const char* name)
{
    return {name,           diffuse_span<V>, divergence_skewed<V>, relax<V>, nullptr, gradient_skewed<V>,
            advect_span<V>, add_scaled_span<V>};
}

}  // namespace
