// What the passes of draw_scene share: byte conversion, the clamped dye slope
// and the check that a scene's mesh and grid belong together.
#pragma once

#include "fluid/fluid_grid.h"
#include "render/scene_state.h"

#include <algorithm>
#include <cstdint>

// The low 8 bits of x truncated toward zero. Past the 64-bit range those bits
// are 0 anyway (such reals are multiples of 256); NaN gives 0.
inline uint8_t low_byte(float x)
{
    if (!(x > -9.2e18f && x < 9.2e18f)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(x));
}

// Colour bytes in memory: blue, green, red, alpha.
inline uint8_t* colour_bytes(uint32_t* colour) { return reinterpret_cast<uint8_t*>(colour); }

inline void set_bgr(uint32_t* colour, uint8_t blue, uint8_t green, uint8_t red)
{
    uint8_t* b = colour_bytes(colour);
    b[0] = blue;
    b[1] = green;
    b[2] = red;
}

// A grid channel by number, or null when the number names none.
inline const float* grid_channel(const fluid_grid* grid, int32_t k)
{
    if (k < 0 || k >= k_max_channels || k >= grid->channel_count) return nullptr;
    return grid->channel[k];
}

// True when the scene has a grid with its dye and one vertex per cell.
inline bool scene_mesh_matches(const scene_state* scene)
{
    const fluid_grid* g = scene->grid;
    if (!g || !scene->vertices || !g->channel[0] || g->rows <= 0 || g->cols <= 0) return false;
    return static_cast<int64_t>(g->rows) * g->cols == static_cast<int64_t>(scene->vertex_count);
}

// The dye slope of a run of up to 64 cells of one row: sx = rho_P - (rho_R +
// rho_DR) / 2 and sy = rho_P - (rho_D + rho_DR) / 2, with the neighbours R
// (right), D (below) and DR clamped into the grid, so gx(k) = k * sx and
// gy(k) = k * sy. Runs let the arithmetic go several cells at a time before
// the results are spread over the mesh.
constexpr int32_t k_slope_run = 64;
struct slope_run {
    int32_t first;  // cell of entry 0
    int32_t count;
    float sx[k_slope_run];
    float sy[k_slope_run];
};

// Calls f(run) for every run of every row, in cell order.
template <class F>
inline void for_each_slope_run(const fluid_grid* g, F f)
{
    const int32_t cols = g->cols, rows = g->rows;
    const float* rho = g->channel[0];
    slope_run run;
    for (int32_t r = 0; r < rows; ++r) {
        const float* p = rho + static_cast<int64_t>(r) * cols;
        const float* d = r + 1 < rows ? p + cols : p;
        for (int32_t c0 = 0; c0 < cols; c0 += k_slope_run) {
            const int32_t n = std::min(k_slope_run, cols - c0);
            const int32_t inner = c0 + n < cols ? n : n - 1;  // the last column has no right neighbour
            const float* pc = p + c0;
            const float* dc = d + c0;
            for (int32_t k = 0; k < inner; ++k) {
                run.sx[k] = pc[k] - 0.5f * (pc[k + 1] + dc[k + 1]);
                run.sy[k] = pc[k] - 0.5f * (dc[k] + dc[k + 1]);
            }
            if (inner < n) {
                const int32_t k = inner;
                run.sx[k] = pc[k] - 0.5f * (pc[k] + dc[k]);
                run.sy[k] = pc[k] - 0.5f * (dc[k] + dc[k]);
            }
            run.first = r * cols + c0;
            run.count = n;
            f(run);
        }
    }
}

// Satin's gathering into B (rows x cols reals, zero on entry), with `work`
// holding 4 x satin_source_row_size reals, `lanes` targets at a time (1, 4 or
// 8; fewer when the processor lacks the instructions). The sums are the same
// whatever the lanes.
int32_t satin_source_row_size(int32_t cols, int32_t o);
int satin_lanes_available(int lanes);
void satin_gather(const fluid_grid* g, int32_t o, float kk, float* B, float* work, int lanes);
// Satin's light for a scene whose mesh matches its grid: one real per cell
// holding the specular byte, -1 on the border cells. Comes from the scratch
// stack (give it back with scratch_pop(*size)); null when there is no room.
float* satin_light_push(const scene_state* scene, uint32_t* size);
