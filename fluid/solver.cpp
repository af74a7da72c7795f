// Diffusion, advection and the edge rules of the four border modes.
#include "fluid/fluid_grid.h"

#include "fluid/solver_internal.h"
#include "fluid/solver_kernels.h"

#include "config/fluid_style.h"

#include <cstring>

// Past this factor the explicit diffusion step is unstable (rate 10).
static constexpr float k_max_diffusion_factor = 0.25f;

// Gives one edge cell its value: inner is the neighbour one cell inside, sign is -1 on the left
// and top edges and 1 on the right and bottom, and ramp is the cell's place along the edge, from
// -2 to 2.
static float edge_value(const fluid_grid* grid, int32_t kind, float inner, bool vertical_edge, float ramp,
                        float sign)
{
    switch (grid->border) {
    case border_runoff:
        return 0.0f;
    case border_vortex:
        // Scalars must leave here: on a horizontal edge the test below would read false == false
        // and treat them as the outward component.
        if (kind == field_scalar) return 0.0f;
        // u points out of the left and right edges, v out of the top and bottom.
        if ((kind == field_u) == vertical_edge) return 2.0f * sign;
        return ramp;
    default:  // reflect
        // The component that crosses the edge is negated, so it averages to zero halfway between
        // the edge cell and its neighbour; the rest is copied and has no slope there.
        if ((kind == field_u && vertical_edge) || (kind == field_v && !vertical_edge)) return -inner;
        return inner;
    }
}

// The edges are derived from the cells just inside, so the interior of the array must be final
// before this is called. The ramps divide by rows - 1 and cols - 1, so the grid needs at least two
// of each.
void set_boundary(fluid_grid* grid, float* a, int32_t kind)
{
    if (grid->border == border_repeat) return;
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    for (int32_t y = 0; y < rows; ++y) {
        float* row = a + y * cols;
        // With 5 rows this gives -2, -1, 0, 1, 2 from top to bottom.
        const float ramp = 4.0f * float(y) / float(rows - 1) - 2.0f;
        row[0] = edge_value(grid, kind, row[1], true, ramp, -1.0f);
        row[cols - 1] = edge_value(grid, kind, row[cols - 2], true, ramp, 1.0f);
    }
    float* top = a;
    float* bottom = a + (rows - 1) * cols;
    // At both ends this reads side cells written by the loop above, so its corner values are
    // provisional until the averages below.
    for (int32_t x = 0; x < cols; ++x) {
        const float ramp = 4.0f * float(x) / float(cols - 1) - 2.0f;
        top[x] = edge_value(grid, kind, top[x + cols], false, ramp, -1.0f);
        bottom[x] = edge_value(grid, kind, bottom[x - cols], false, ramp, 1.0f);
    }
    if (grid->border == border_runoff && kind != field_scalar) return;
    // Each corner is the mean of its two edge neighbours. For u in reflect mode with 1 in the
    // nearest inner cell, these are 1 and -1, so the corner is 0.
    top[0] = 0.5f * (top[1] + top[cols]);
    top[cols - 1] = 0.5f * (top[cols - 2] + top[2 * cols - 1]);
    bottom[0] = 0.5f * (bottom[-cols] + bottom[1]);
    bottom[cols - 1] = 0.5f * (bottom[cols - 2] + bottom[-1]);
}

static float diffusion_factor(float rate)
{
    // Rate 1 gives 0.025, and rate 20 gives 0.5, which is cut to 0.25. At 0.25 a cell's own
    // weight, 1 - 4a, has just reached zero.
    const float a = rate * k_fixed_step;
    // Negative, NaN and unstable rates are held to what the explicit step can take.
    if (!(a > 0.0f)) return 0.0f;
    return a < k_max_diffusion_factor ? a : k_max_diffusion_factor;
}

// A grid has rows + cols - 1 diagonals; 3 x 4 cells have 6. Larger grids take advect_plain in
// advect_together.
bool grid_fits_fast_loops(const fluid_grid* grid) { return grid->rows + grid->cols - 1 <= k_max_diagonals; }

bool diffusion_copies(float rate) { return diffusion_factor(rate) == 0.0f; }

// The arrays must not overlap, as each result needs the old values of its four neighbours.
void diffuse_array(fluid_grid* grid, const float* src, float* dst, int32_t kind, float rate)
{
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    const float a = diffusion_factor(rate);
    const bool wrap = grid->border == border_repeat;
    if (a == 0.0f) {
        if (wrap) {
            std::memcpy(dst, src, std::size_t(rows) * cols * sizeof(float));
            return;
        }
        // Only the interior is copied, because set_boundary writes the edge cells anew from dst.
        for (int32_t y = 1; y < rows - 1; ++y)
            std::memcpy(dst + y * cols + 1, src + y * cols + 1, std::size_t(cols - 2) * sizeof(float));
        set_boundary(grid, dst, kind);
        return;
    }
    const solver_kernels& k = solver_kernels_in_use();
    if (!wrap) {
        for (int32_t y = 1; y < rows - 1; ++y) {
            const float* row = src + y * cols;
            k.diffuse_span(row + 1, row + 1 - cols, row + 1 + cols, dst + y * cols + 1, cols - 2, a);
        }
        set_boundary(grid, dst, kind);
        return;
    }
    for (int32_t y = 0; y < rows; ++y) {
        const float* row = src + y * cols;
        // Row 0 has the last row above it, and the last row has row 0 below it.
        const float* up = src + (y == 0 ? rows - 1 : y - 1) * cols;
        const float* down = src + (y == rows - 1 ? 0 : y + 1) * cols;
        float* out = dst + y * cols;
        // The end columns are left out because the element before row[0] belongs to another row,
        // not to this row's far end.
        k.diffuse_span(row + 1, up + 1, down + 1, out + 1, cols - 2, a);
        // The first and last columns reach around to each other.
        const float first = row[0], last = row[cols - 1];
        out[0] = first + a * (last + row[1] + up[0] + down[0] - 4.0f * first);
        out[cols - 1] = last + a * (row[cols - 2] + first + up[cols - 1] + down[cols - 1] - 4.0f * last);
    }
}

// One back-trace through U and V serves all the arrays, which saves repeating it for each. No dst
// may be a src, since a sample can come from a row already written.
void advect_together(fluid_grid* grid, const float* const* src, float* const* dst, const int32_t* kinds,
                     int32_t count, const float* U, const float* V, float step)
{
    if (!grid_fits_fast_loops(grid)) {
        for (int32_t s = 0; s < count; ++s) advect_plain(grid, src[s], dst[s], kinds[s], U, V, step);
        return;
    }
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    const trace_params p{cols, rows, step * float(rows), step * float(cols)};
    const bool wrap = grid->border == border_repeat;
    // Closed modes compute columns 1 to cols - 2 and leave the edges to set_boundary; repeat mode
    // computes every cell. Closed traces can still sample the edge cells of src, so those must be
    // set beforehand.
    const int32_t lo = wrap ? 0 : 1;
    const solver_kernels& k = solver_kernels_in_use();
    for (int32_t y = lo; y < rows - lo; ++y) k.advect_span(src, dst, count, U, V, lo, y, cols - 2 * lo, p, wrap);
    if (!wrap)
        for (int32_t s = 0; s < count; ++s) set_boundary(grid, dst[s], kinds[s]);
}

void advect(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U, const float* V,
            float step)
{
    advect_together(grid, &src, &dst, &kind, 1, U, V, step);
}

void add_scaled(fluid_grid* grid, float* dst, const float* src, float k)
{
    solver_kernels_in_use().add_scaled(dst, src, grid->rows * grid->cols, k);
}

void add_scaled_rows(fluid_grid* grid, float* dst, const float* src, int32_t first, int32_t last, float k)
{
    if (first < 0) first = 0;
    if (last > grid->rows - 1) last = grid->rows - 1;
    // Also catches spans wholly outside the grid: rows -3 to -1 become 0 to -1. Without it the
    // kernel would get a zero or negative count.
    if (first > last) return;
    const std::size_t from = std::size_t(first) * grid->cols;
    solver_kernels_in_use().add_scaled(dst + from, src + from, (last - first + 1) * grid->cols, k);
}
