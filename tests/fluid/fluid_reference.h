// The solver written the plain way, one loop per rule, for checking the fast
// one against. Works on the same grid record; allocates nothing.
#pragma once

#include "fluid/fluid_grid.h"

void reference_grid_step(fluid_grid* grid, float dt);
void reference_velocity_step(fluid_grid* grid);
void reference_channel_step(fluid_grid* grid, int32_t k);
void reference_diffuse(fluid_grid* grid, const float* src, float* dst, int32_t kind, float rate);
void reference_advect(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U,
                      const float* V, float step);
void reference_project(fluid_grid* grid, float* U, float* V, float* P, float* D);
void reference_set_boundary(fluid_grid* grid, float* a, int32_t kind);
