// What the solver's files share beyond the public operations.
#pragma once

#include "fluid/fluid_grid.h"
#include "fluid/solver_kernels.h"

#include <cstddef>

// Whether the grid is small enough for the fast loops (see k_max_diagonals).
bool grid_fits_fast_loops(const fluid_grid* grid);

// The relaxation's sweeps go in passes over the diagonals, this many at once.
constexpr int32_t k_sweeps_per_pass = 5;

// The projection keeps the pressure and the divergence skewed: cell (x, y) at
// offset[x + y] + y, diagonal after diagonal. Each diagonal's rows are stored
// from a multiple of k_skew_align below its first to one above its last, so
// the same row starts on the same alignment in every diagonal and groups of
// rows can be loaded and stored whole. Each diagonal also has room for
// k_skew_spare_rows more rows at either end, which the sweeps done together
// write as they go (a pass's diagonals differ by that many rows); the rest
// of the padding between the diagonals and around the arrays is read past a
// diagonal's ends but never written.
constexpr int32_t k_skew_align = 16;  // reals, one 64-byte line
constexpr int32_t k_skew_spare_rows = 2 * (k_sweeps_per_pass - 1);
constexpr int32_t k_skew_guard = 64;  // reals before, between and after the two arrays

struct skew_layout {
    int32_t offset[k_max_diagonals];
    int32_t size;  // reals of one array, a multiple of k_skew_align

    skew_layout(int32_t rows, int32_t cols);
};

// Bytes of the scratch block of a grid that fits the fast loops.
std::size_t solver_scratch_bytes(int32_t rows, int32_t cols);
// The skewed pressure and divergence in a grid's scratch block (aligned, guarded).
float* skew_pressure(const fluid_grid* grid);
float* skew_divergence(const fluid_grid* grid, int32_t size);

// Advects count arrays by one field: the back-traces are made once for all.
void advect_together(fluid_grid* grid, const float* const* src, float* const* dst, const int32_t* kinds, int32_t count,
                     const float* U, const float* V, float step);

// The plain loops, for grids too large for the fast ones.
void advect_plain(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U, const float* V,
                  float step);
void project_plain(fluid_grid* grid, float* U, float* V, float* P, float* D);
