// Pressure projection: divergence, 20 Gauss-Seidel sweeps, gradient.
//
// A sweep goes column by column, top to bottom, each cell reading its new left
// and upper neighbours and its old right and lower ones: as a loop over cells it
// is one long chain of dependent additions. Every neighbour read new lies on
// the anti-diagonal (x + y) before the cell's own and every one read old on the
// diagonal after, also the ones that wrap around in repeat mode, so the sweep
// can go diagonal by diagonal and do all cells of a diagonal at once, with the
// very same numbers. The pressure is therefore kept skewed during the sweeps:
// diagonal after diagonal, each one contiguous and indexed by row.
#include "fluid/fluid_grid.h"

#include "config/fluid_style.h"
#include "fluid/solver_internal.h"
#include "fluid/solver_kernels.h"

#include <cstdint>
#include <cstring>

static constexpr int k_relaxation_sweeps = 20;

namespace {

constexpr std::size_t k_line = k_skew_align * sizeof(float);

std::size_t whole_lines(std::size_t bytes) { return (bytes + k_line - 1) / k_line * k_line; }

// The rows stored for diagonal d: from `from` to before `to`, whole groups
// with the spare rows (first - spare may be below zero).
void stored_rows(int32_t d, int32_t rows, int32_t cols, int32_t* from, int32_t* to)
{
    const int32_t first = d < cols ? 0 : d - (cols - 1), last = d < rows ? d : rows - 1;
    *from = (first - k_skew_spare_rows + k_skew_align) / k_skew_align * k_skew_align - k_skew_align;
    *to = (last + 1 + k_skew_spare_rows + k_skew_align - 1) / k_skew_align * k_skew_align;
}

// Where the parts of a scratch block lie, in bytes from its first 64-byte boundary.
struct scratch_parts {
    int32_t diagonals, step_count, size;
    std::size_t offset_at, steps_at, P_at, D_at, end;

    scratch_parts(int32_t rows, int32_t cols)
    {
        diagonals = rows + cols - 1;
        // The steps of a pass, from t = 2 to the last inner diagonal and as far again as the pass is long.
        step_count = (rows + cols - 4) + 2 * (k_sweeps_per_pass - 1) - 1;
        size = 0;
        for (int32_t d = 0; d < diagonals; ++d) {
            int32_t from, to;
            stored_rows(d, rows, cols, &from, &to);
            size += to - from;
        }
        offset_at = 0;
        steps_at = whole_lines(std::size_t(diagonals) * sizeof(int32_t));
        P_at = steps_at + whole_lines(std::size_t(step_count) * sizeof(relax_step)) + k_skew_guard * sizeof(float);
        D_at = P_at + (std::size_t(size) + k_skew_guard) * sizeof(float);
        end = D_at + (std::size_t(size) + k_skew_guard) * sizeof(float);
    }
};

char* scratch_start(const fluid_grid* grid)
{
    const uintptr_t raw = reinterpret_cast<uintptr_t>(grid->solver_scratch);
    return reinterpret_cast<char*>((raw + k_line - 1) / k_line * k_line);
}

uint16_t lane_in(int32_t group, int32_t y) { return y >= group && y < group + 16 ? uint16_t(1u << (y - group)) : 0; }

// The step at t of a pass of k_sweeps_per_pass sweeps.
relax_step step_at(int32_t rows, int32_t cols, int32_t t)
{
    constexpr int32_t n = k_sweeps_per_pass;
    const int32_t first = 2, last = rows + cols - 4;
    relax_step s{};
    s.lo = t - last > 0 ? (t - last + 1) / 2 : 0;
    const int32_t hi = (t - first) / 2 < n - 1 ? (t - first) / 2 : n - 1;
    s.count = hi - s.lo + 1;
    if (s.count <= 0) {
        s.count = 0;  // a small grid: no diagonal at this step
        return s;
    }
    int32_t top[n], bottom[n];
    for (int32_t i = 0; i < s.count; ++i) {
        const int32_t d = t - 2 * (s.lo + i);
        top[i] = d < cols ? 0 : d - (cols - 1);
        bottom[i] = d < rows ? d : rows - 1;
    }
    s.first_row = top[s.count - 1] / k_skew_align * k_skew_align;
    s.groups = (bottom[0] - s.first_row) / k_skew_align + 1;
    // The highest diagonal is t - 2 lo, the lowest t - 2 (lo + count - 1).
    const int32_t d_hi = t - 2 * s.lo, d_lo = d_hi - 2 * (s.count - 1);
    s.firsts = (d_lo < cols - 1 ? edge_bit(edge_top) : 0) | (d_hi > cols - 1 ? edge_bit(edge_right) : 0);
    s.lasts = (d_lo < rows - 1 ? edge_bit(edge_left) : 0) | (d_hi > rows - 1 ? edge_bit(edge_bottom) : 0);
    for (int32_t slot = 0; slot < 4; ++slot) {
        // Which group the slot is, and which ends it looks for.
        const bool short_step = s.groups < 4;
        if (short_step && slot >= s.groups) break;
        const int32_t group = s.first_row + k_skew_align * (short_step ? slot : slot < 2 ? slot : s.groups - 4 + slot);
        const bool firsts = short_step || slot < 2, lasts = short_step || slot >= 2;
        for (int32_t i = 0; i < s.count; ++i) {
            const int32_t d = t - 2 * (s.lo + i);
            // The corners (the top row's end at d = cols - 1, the left column's at rows - 1) are read by nothing.
            const int32_t kind_first = d < cols - 1 ? edge_top : d > cols - 1 ? edge_right : -1;
            const int32_t kind_last = d < rows - 1 ? edge_left : d > rows - 1 ? edge_bottom : -1;
            if (firsts && kind_first >= 0) s.lanes[slot][kind_first][i] = lane_in(group, top[i]);
            if (lasts && kind_last >= 0) s.lanes[slot][kind_last][i] = lane_in(group, bottom[i]);
            uint16_t edge = 0;
            for (int32_t kind = 0; kind < edge_kinds; ++kind) edge |= s.lanes[slot][kind][i];
            s.inner[slot][i] = uint16_t(~edge);
        }
    }
    return s;
}

}  // namespace

std::size_t solver_scratch_bytes(int32_t rows, int32_t cols)
{
    // Room to start on a 64-byte boundary whatever the allocator gives.
    return scratch_parts(rows, cols).end + k_line;
}

void solver_scratch_prepare(fluid_grid* grid)
{
    const int32_t rows = grid->rows, cols = grid->cols;
    const scratch_parts parts(rows, cols);
    char* start = scratch_start(grid);
    int32_t* offset = reinterpret_cast<int32_t*>(start + parts.offset_at);
    int32_t base = 0;
    for (int32_t d = 0; d < parts.diagonals; ++d) {
        int32_t from, to;
        stored_rows(d, rows, cols, &from, &to);
        offset[d] = base - from;
        base += to - from;
    }
    relax_step* steps = reinterpret_cast<relax_step*>(start + parts.steps_at);
    for (int32_t k = 0; k < parts.step_count; ++k) steps[k] = step_at(rows, cols, k + 2);
    const int32_t last = rows + cols - 4;
    for (int32_t k = parts.step_count - 1; k >= 0; --k) {
        const relax_step& s = steps[k];
        const int32_t t = k + 2, d_first = t - 2 * s.lo, d_last = d_first - 2 * (s.count - 1);
        const bool ends = k == parts.step_count - 1 || s.count == 0 || d_last == 2 || d_first == last ||
                          steps[k + 1].count != s.count || steps[k + 1].firsts != s.firsts ||
                          steps[k + 1].lasts != s.lasts;
        steps[k].run_to = ends ? t + 1 : steps[k + 1].run_to;
    }
}

projection_scratch projection_scratch_of(const fluid_grid* grid)
{
    const scratch_parts parts(grid->rows, grid->cols);
    char* start = scratch_start(grid);
    return {reinterpret_cast<const int32_t*>(start + parts.offset_at),
            reinterpret_cast<const relax_step*>(start + parts.steps_at), reinterpret_cast<float*>(start + parts.P_at),
            reinterpret_cast<float*>(start + parts.D_at), parts.size};
}

// The sweeps may keep four times the pressure (relax_fourfold) and still give
// the pressure's very bits wherever a quarter of every sum they work out is
// exact: each fused multiply-add then rounds once what the plain sweep's
// addition rounds once, and a quarter of the fourfold result is the pressure.
// A quarter is exact unless it lies below 2^-126 with bits below 2^-149.
// Sums of whole multiples of a unit round to whole multiples of it, so every
// pressure the sweeps work out is a whole multiple of the unit of the
// divergences divided by 4 once a sweep, 2^40 after 20. Divergences that are
// all whole multiples of 2^-109 (as every real of at least 2^-86 is) so make
// every pressure a whole multiple of 2^-149 and every sum one of four times
// that. Divergences of at most 2^100 keep every sum, and every difference the
// gradient takes of four times the pressure, far from overflowing. The sets'
// divergences tell whether theirs are such. Fields that have been stirred for
// a few steps have no divergences smaller than some 1e-11; the tails of a
// fresh stirring take the plain sweeps.
static bool relax_fourfold_exact(const solver_kernels& k, int32_t edges, bool moderate)
{
    return k.relax_fourfold && relax_in_whole_passes(k_relaxation_sweeps, edges) && moderate;
}

float relax_pressure(const solver_kernels& k, const projection_scratch& s, int32_t rows, int32_t cols, int32_t edges,
                     bool moderate)
{
    if (relax_fourfold_exact(k, edges, moderate)) {
        k.relax_fourfold(s.P, s.D, s.offset, s.steps, rows, cols, k_relaxation_sweeps, edges);
        return 0.25f;
    }
    k.relax(s.P, s.D, s.offset, s.steps, rows, cols, k_relaxation_sweeps, edges);
    return 1.0f;
}

void project(fluid_grid* grid, float* U, float* V, float* P, float* D)
{
    if (!grid_fits_fast_loops(grid) || !grid->solver_scratch) {
        project_plain(grid, U, V, P, D);
        return;
    }
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    const bool wrap = grid->border == border_repeat;
    const solver_kernels& k = solver_kernels_in_use();

    const projection_scratch s = projection_scratch_of(grid);
    P = s.P;
    D = s.D;
    const bool moderate = k.divergence(U, V, D, s.offset, rows, cols, wrap);
    // Outside repeat mode each set of loops starts the pressure from zero its own way.
    if (wrap) std::memset(P, 0, std::size_t(s.size) * sizeof(float));
    const int32_t edges = wrap ? relax_edges_wrap
                          : grid->border == border_runoff || grid->border == border_vortex ? relax_edges_zero
                                                                                           : relax_edges_copy;
    const float scale = relax_pressure(k, s, rows, cols, edges, moderate);
    k.gradient(U, V, P, s.offset, rows, cols, wrap, scale);
    if (!wrap) {
        set_boundary(grid, U, field_u);
        set_boundary(grid, V, field_v);
    }
}
