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

skew_layout::skew_layout(int32_t rows, int32_t cols)
{
    int32_t base = 0;
    for (int32_t d = 0; d < rows + cols - 1; ++d) {
        const int32_t first = d < cols ? 0 : d - (cols - 1), last = d < rows ? d : rows - 1;
        // Rounded down and up to whole lines (first - spare may be below zero).
        const int32_t from = (first - k_skew_spare_rows + k_skew_align) / k_skew_align * k_skew_align - k_skew_align;
        const int32_t to = (last + 1 + k_skew_spare_rows + k_skew_align - 1) / k_skew_align * k_skew_align;
        offset[d] = base - from;
        base += to - from;
    }
    size = base;
}

std::size_t solver_scratch_bytes(int32_t rows, int32_t cols)
{
    const skew_layout s(rows, cols);
    // Room to start on a 64-byte boundary whatever the allocator gives.
    return (std::size_t(2) * s.size + 3 * k_skew_guard + k_skew_align) * sizeof(float);
}

static float* scratch_start(const fluid_grid* grid)
{
    const uintptr_t raw = reinterpret_cast<uintptr_t>(grid->solver_scratch);
    const uintptr_t line = k_skew_align * sizeof(float);
    return reinterpret_cast<float*>((raw + line - 1) / line * line);
}

float* skew_pressure(const fluid_grid* grid) { return scratch_start(grid) + k_skew_guard; }

float* skew_divergence(const fluid_grid* grid, int32_t size)
{
    return scratch_start(grid) + 2 * k_skew_guard + size;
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

    const skew_layout s(rows, cols);
    P = skew_pressure(grid);
    D = skew_divergence(grid, s.size);
    k.divergence(U, V, D, s.offset, rows, cols, wrap);
    if (wrap) {
        std::memset(P, 0, std::size_t(s.size) * sizeof(float));
    } else {
        // The edge cells, the two ends of every diagonal, as the edge rule leaves a zero pressure.
        for (int32_t d = 0; d < rows + cols - 1; ++d) {
            P[s.offset[d] + (d < cols ? 0 : d - (cols - 1))] = 0.0f;
            P[s.offset[d] + (d < rows ? d : rows - 1)] = 0.0f;
        }
    }
    const int32_t edges = wrap ? relax_edges_wrap
                          : grid->border == border_runoff || grid->border == border_vortex ? relax_edges_zero
                                                                                           : relax_edges_copy;
    k.relax(P, D, s.offset, rows, cols, k_relaxation_sweeps, edges);
    k.gradient(U, V, P, s.offset, rows, cols, wrap);
    if (!wrap) {
        set_boundary(grid, U, field_u);
        set_boundary(grid, V, field_v);
    }
}
