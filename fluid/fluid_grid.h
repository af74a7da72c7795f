// The fluid under each picture: a rows x cols grid of 32-bit reals, cell
// (x, y) at x + y * cols with row 0 at the top, and the solver that advances
// it in fixed 0.025 s steps.
#pragma once

#include <cstdint>

constexpr int k_max_channels = 5;
constexpr float k_fixed_step = 0.025f;

// Field kinds for the edge rules.
enum field_kind : int32_t {
    field_scalar = 0,
    field_u = 1,
    field_v = 2,
};

struct fluid_grid {
    int32_t border;            // border_mode
    float step_accumulator;    // simulated seconds owed to the solver
    int32_t cols;
    int32_t rows;
    float viscosity;
    float channel_rate[k_max_channels];
    float* u;
    float* v;
    float* u_prev;
    float* v_prev;
    float* channel[k_max_channels];
    float* channel_prev[k_max_channels];
    int32_t channel_count;
    // The solver's own working memory (the projection's skewed pressure and
    // divergence), made with the grid so that a step allocates nothing.
    void* solver_scratch;
};

// Fills `grid`: zero velocity, viscosity 1, border reflect, channel 0 (dye)
// zeroed. Allocation failures raise std::bad_alloc.
void grid_create(fluid_grid* grid, int32_t rows, int32_t cols);
// Adds a channel copied from `initial` (or zeroed when null); -1 when all
// five slots are in use.
int32_t grid_add_channel(fluid_grid* grid, const float* initial);
// Frees every array; safe twice and after a half-failed create.
void grid_release(fluid_grid* grid);

// One frame: owes dt to the solver and takes at most one fixed step.
void grid_step(fluid_grid* grid, float dt);
void velocity_step(fluid_grid* grid);
void channel_step(fluid_grid* grid, int32_t k);
void diffuse_array(fluid_grid* grid, const float* src, float* dst, int32_t kind, float rate);
void advect(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U,
            const float* V, float step);
// P and D serve as scratch; what they hold afterwards is not the pressure.
void project(fluid_grid* grid, float* U, float* V, float* P, float* D);
void set_boundary(fluid_grid* grid, float* array, int32_t kind);
// dst[i] += k * src[i] for every cell.
void add_scaled(fluid_grid* grid, float* dst, const float* src, float k);
// The same on rows first .. last only.
void add_scaled_rows(fluid_grid* grid, float* dst, const float* src, int32_t first, int32_t last, float k);
