// What the solver's files share beyond the public operations.
#pragma once

#include "fluid/fluid_grid.h"
#include "fluid/solver_kernels.h"

#include <cstddef>

// Whether the grid is small enough for the fast loops (see k_max_diagonals).
bool grid_fits_fast_loops(const fluid_grid* grid);

// The projection keeps the pressure and the divergence skewed: cell (x, y) at
// offset[x + y] + y, diagonal after diagonal. Each diagonal's rows are stored
// from a multiple of k_skew_align below its first to one above its last, so
// the same row starts on the same alignment in every diagonal and groups of
// rows can be loaded and stored whole. Each diagonal also has room for
// k_skew_spare_rows more rows at either end, which the sweeps done together
// write as they go (a pass's diagonals differ by that many rows); the rest
// of the padding between the diagonals and around the arrays is read past a
// diagonal's ends but never written.
constexpr int32_t k_skew_spare_rows = 2 * (k_sweeps_per_pass - 1);
constexpr int32_t k_skew_guard = 64;  // reals before, between and after the two arrays

// The projection's working memory in a grid's scratch block, laid out when
// the grid is made.
struct projection_scratch {
    const int32_t* offset;    // where each diagonal starts
    const relax_step* steps;  // the steps of a pass, from t = 2
    float* P;                 // the skewed pressure and divergence, aligned and guarded
    float* D;
    int32_t size;             // reals of each, a multiple of k_skew_align
};

// The relaxation of the projection's skewed pressure from its divergence,
// the edge cells as given (relax_edges), moderate as the divergence found it:
// the factor that takes what P then holds to the pressure, for the gradient
// (1, or 0.25 where it holds four times the pressure).
float relax_pressure(const solver_kernels& k, const projection_scratch& s, int32_t rows, int32_t cols, int32_t edges,
                     bool moderate);

// Bytes of the scratch block of a grid that fits the fast loops.
std::size_t solver_scratch_bytes(int32_t rows, int32_t cols);
// Lays out a new scratch block of those bytes (zeroed) for the grid's size.
void solver_scratch_prepare(fluid_grid* grid);
projection_scratch projection_scratch_of(const fluid_grid* grid);

// Whether diffusion at this rate only copies the array (and, outside repeat
// mode, sets its edges).
bool diffusion_copies(float rate);

// Advects count arrays by one field: the back-traces are made once for all.
void advect_together(fluid_grid* grid, const float* const* src, float* const* dst, const int32_t* kinds, int32_t count,
                     const float* U, const float* V, float step);

// The plain loops, for grids too large for the fast ones.
void advect_plain(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U, const float* V,
                  float step);
void project_plain(fluid_grid* grid, float* U, float* V, float* P, float* D);
