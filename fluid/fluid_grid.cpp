// The grid record's arrays and the fixed-step driver of the solver.
#include "fluid/fluid_grid.h"

#include "diagnostics/memory.h"
#include "fluid/solver_internal.h"

#include <cstdint>
#include <cstring>
#include <utility>

// The edge rules read the second and second-to-last row and column.
static constexpr int32_t k_min_grid_side = 3;

static std::size_t array_bytes(const fluid_grid* grid)
{
    const uint64_t bytes = uint64_t(uint32_t(grid->rows)) * uint32_t(grid->cols) * sizeof(float);
    // A size past 32 bits is asked for as the largest one, so it fails like any other.
    if (bytes > UINT32_MAX) return SIZE_MAX;
    return std::size_t(bytes);
}

static float* new_array(const fluid_grid* grid, const float* initial)
{
    const std::size_t bytes = array_bytes(grid);
    float* a = static_cast<float*>(mem_alloc_or_throw(bytes));
    if (initial) std::memcpy(a, initial, bytes);
    else std::memset(a, 0, bytes);
    return a;
}

void grid_create(fluid_grid* grid, int32_t rows, int32_t cols)
{
    // Everything empty first, so a release after a failed allocation is safe.
    std::memset(grid, 0, sizeof *grid);
    grid->border = 0;
    grid->step_accumulator = 0.0f;
    grid->rows = rows < k_min_grid_side ? k_min_grid_side : rows;
    grid->cols = cols < k_min_grid_side ? k_min_grid_side : cols;
    grid->viscosity = 1.0f;
    grid->u = new_array(grid, nullptr);
    grid->v = new_array(grid, nullptr);
    grid->u_prev = new_array(grid, nullptr);
    grid->v_prev = new_array(grid, nullptr);
    if (grid_fits_fast_loops(grid)) {
        const std::size_t bytes = solver_scratch_bytes(grid->rows, grid->cols);
        grid->solver_scratch = mem_alloc_or_throw(bytes);
        // The padding is read, never written: zeros keep it harmless.
        std::memset(grid->solver_scratch, 0, bytes);
        solver_scratch_prepare(grid);
    }
    grid->channel_count = 0;
    grid_add_channel(grid, nullptr);
}

int32_t grid_add_channel(fluid_grid* grid, const float* initial)
{
    if (grid->channel_count >= k_max_channels) return -1;
    const int32_t k = grid->channel_count;
    float* current = new_array(grid, initial);
    float* second;
    try {
        second = new_array(grid, initial);
    } catch (...) {
        mem_free(current);
        throw;
    }
    grid->channel_rate[k] = 0.0f;
    grid->channel[k] = current;
    grid->channel_prev[k] = second;
    grid->channel_count = k + 1;
    return k;
}

static void free_array(float** a)
{
    mem_free(*a);
    *a = nullptr;
}

void grid_release(fluid_grid* grid)
{
    free_array(&grid->u);
    free_array(&grid->v);
    free_array(&grid->u_prev);
    free_array(&grid->v_prev);
    mem_free(grid->solver_scratch);
    grid->solver_scratch = nullptr;
    // Every slot, not only the counted ones: unused slots are empty anyway.
    for (int k = 0; k < k_max_channels; ++k) {
        free_array(&grid->channel[k]);
        free_array(&grid->channel_prev[k]);
    }
    grid->channel_count = 0;
}

static void all_channels_step(fluid_grid* grid);

void grid_step(fluid_grid* grid, float dt)
{
    // A NaN frame time would stop the fluid for good; it owes nothing.
    if (dt != dt) dt = 0.0f;
    grid->step_accumulator += dt;
    if (grid->step_accumulator >= k_fixed_step) {
        grid->step_accumulator -= k_fixed_step;
        velocity_step(grid);
        all_channels_step(grid);
    }
    if (grid->step_accumulator > k_fixed_step) grid->step_accumulator = k_fixed_step;
}

// The array a channel is advected from: its second array diffused from the
// current one, or, where the rate diffuses nothing, the current array itself
// with its edges set as the copy would have them; the advection then writes
// the second array, and the two swap (which the step may do: only the
// current array carries anything from one step to the next).
static const float* channel_diffused(fluid_grid* grid, int32_t k)
{
    if (!diffusion_copies(grid->channel_rate[k])) {
        diffuse_array(grid, grid->channel[k], grid->channel_prev[k], field_scalar, grid->channel_rate[k]);
        return grid->channel_prev[k];
    }
    set_boundary(grid, grid->channel[k], field_scalar);
    return grid->channel[k];
}

// The channels are independent of each other, so diffusing all of them first
// and then advecting them together by the one field gives what channel_step
// in turn gives.
static void all_channels_step(fluid_grid* grid)
{
    const float* src[k_max_channels];
    float* dst[k_max_channels];
    int32_t kinds[k_max_channels];
    const int32_t count = grid->channel_count;
    for (int32_t k = 0; k < count; ++k) {
        src[k] = channel_diffused(grid, k);
        dst[k] = src[k] == grid->channel[k] ? grid->channel_prev[k] : grid->channel[k];
        kinds[k] = field_scalar;
    }
    advect_together(grid, src, dst, kinds, count, grid->u, grid->v, k_fixed_step);
    for (int32_t k = 0; k < count; ++k)
        if (dst[k] != grid->channel[k]) std::swap(grid->channel[k], grid->channel_prev[k]);
}

void velocity_step(fluid_grid* grid)
{
    diffuse_array(grid, grid->u, grid->u_prev, field_u, grid->viscosity);
    diffuse_array(grid, grid->v, grid->v_prev, field_v, grid->viscosity);
    project(grid, grid->u_prev, grid->v_prev, grid->u, grid->v);
    // Both components by the same field: one back-trace serves the two.
    const float* src[2] = {grid->u_prev, grid->v_prev};
    float* dst[2] = {grid->u, grid->v};
    const int32_t kinds[2] = {field_u, field_v};
    advect_together(grid, src, dst, kinds, 2, grid->u_prev, grid->v_prev, k_fixed_step);
    project(grid, grid->u, grid->v, grid->u_prev, grid->v_prev);
}

void channel_step(fluid_grid* grid, int32_t k)
{
    if (k < 0 || k >= grid->channel_count) return;
    const float* src = channel_diffused(grid, k);
    float* dst = src == grid->channel[k] ? grid->channel_prev[k] : grid->channel[k];
    advect(grid, src, dst, field_scalar, grid->u, grid->v, k_fixed_step);
    if (dst != grid->channel[k]) std::swap(grid->channel[k], grid->channel_prev[k]);
}

