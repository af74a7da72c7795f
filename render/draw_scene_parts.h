// What the passes of draw_scene share: byte conversion, the clamped dye slope
// and the check that a scene's mesh and grid belong together.
#pragma once

#include "fluid/fluid_grid.h"
#include "render/scene_state.h"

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

// Calls f(i, sx, sy) for every cell i, where sx = rho_P - (rho_R + rho_DR) / 2 and
// sy = rho_P - (rho_D + rho_DR) / 2 with the neighbours R (right), D (below) and
// DR clamped into the grid, so gx(k) = k * sx and gy(k) = k * sy.
template <class F>
inline void for_each_slope(const fluid_grid* g, F f)
{
    const int32_t cols = g->cols, rows = g->rows;
    const float* rho = g->channel[0];
    for (int32_t r = 0; r < rows; ++r) {
        const float* p = rho + static_cast<int64_t>(r) * cols;
        const float* d = r + 1 < rows ? p + cols : p;
        const int32_t row = r * cols;
        for (int32_t c = 0; c + 1 < cols; ++c)
            f(row + c, p[c] - 0.5f * (p[c + 1] + d[c + 1]), p[c] - 0.5f * (d[c] + d[c + 1]));
        const int32_t c = cols - 1;
        f(row + c, p[c] - 0.5f * (p[c] + d[c]), p[c] - 0.5f * (d[c] + d[c]));
    }
}
