// What the solver's files share beyond the public operations.
#pragma once

#include "fluid/fluid_grid.h"

// Whether the grid is small enough for the fast loops (see k_max_diagonals).
bool grid_fits_fast_loops(const fluid_grid* grid);

// Advects count arrays by one field: the back-traces are made once for all.
void advect_together(fluid_grid* grid, const float* const* src, float* const* dst, const int32_t* kinds, int32_t count,
                     const float* U, const float* V, float step);

// The plain loops, for grids too large for the fast ones.
void advect_plain(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U, const float* V,
                  float step);
void project_plain(fluid_grid* grid, float* U, float* V, float* P, float* D);
