// The satin colour mode. Every cell's dye slope displaces it by up to o cells;
// a cell of the picture gathers light from the cells of the window around it
// whose displaced points land near it, so light collects where many land.
//
// Written as a scatter: each source cell works out its slope and displaced point
// once and hands its contribution to the targets whose window holds it. Sources
// are visited rows outer, columns inner, so every target adds up its
// contributions in the very order a per-target gather would; and targets too
// far from the displaced point to receive anything are not visited at all.
#include "render/draw_frame.h"

#include "host/fast_sqrt.h"
#include "host/scratch_stack.h"
#include "render/draw_scene_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The gathering into B (one real per cell, zero on entry).
static void gather_light(const fluid_grid* g, int32_t o, float kk, float* B)
{
    const int32_t rows = g->rows, cols = g->cols;
    const float* rho = g->channel[0];
    // Source (xx, yy) lies in the window of target (x, y) when
    // max(y - o, 0) <= yy < min(y + o, rows - 1), the same across: so sources
    // come from all but the last row and column, and reach targets
    // yy - o < y <= yy + o.
    for (int32_t yy = 0; yy + 1 < rows; ++yy) {
        const float* p = rho + static_cast<int64_t>(yy) * cols;
        const float* below = p + cols;
        const int32_t y_lo = std::max(yy - o + 1, 0), y_hi = std::min(yy + o, rows - 1);
        for (int32_t xx = 0; xx + 1 < cols; ++xx) {
            const float P = p[xx];
            const float dx = p[xx + 1] - P;
            const float dy = below[xx] - P;
            const float L = fast_sqrt(dx * dx + dy * dy + 0.01f);
            const float px = static_cast<float>(xx) + static_cast<float>(o) * dx / L;
            const float py = static_cast<float>(yy) + static_cast<float>(o) * dy / L;
            const float t = 0.001f * kk * (L + P);
            // c = kk - dist + t is positive only for dist < reach.
            const float reach = kk + t;
            if (!(reach > 0.0f) || !std::isfinite(px) || !std::isfinite(py)) continue;
            // fast_sqrt never exceeds the true root by more than a few parts in
            // 10^5: the bound keeps a wide margin and the test below decides.
            const float bound = reach * 1.001f + 0.01f;
            const int32_t x_lo = std::max(xx - o + 1, 0), x_hi = std::min(xx + o, cols - 1);
            for (int32_t y = y_lo; y <= y_hi; ++y) {
                const float ey = py - static_cast<float>(y);
                const float room = bound * bound - ey * ey;
                if (!(room > 0.0f)) continue;
                const float half = std::sqrt(room);
                const float first = std::ceil(px - half), last = std::floor(px + half);
                const int32_t x0 = first > static_cast<float>(x_lo) ? static_cast<int32_t>(first) : x_lo;
                const int32_t x1 = last < static_cast<float>(x_hi) ? static_cast<int32_t>(last) : x_hi;
                float* row = B + static_cast<int64_t>(y) * cols;
                const float ey2 = ey * ey;
                for (int32_t x = x0; x <= x1; ++x) {
                    const float ex = px - static_cast<float>(x);
                    const float dist = fast_sqrt(ex * ex + ey2);
                    const float c = kk - dist + t;
                    if (c > 0.0f) row[x] += c;
                }
            }
        }
    }
}

bool write_satin(scene_state* scene)
{
    if (!scene_mesh_matches(scene)) return false;
    const fluid_grid* g = scene->grid;
    mesh_vertex* vx = scene->vertices;
    const int32_t rows = g->rows, cols = g->cols;
    const uint32_t n = scene->vertex_count;
    for (uint32_t i = 0; i < n; ++i) set_bgr(&vx[i].diffuse, 128, 128, 128);

    const uint64_t bytes = static_cast<uint64_t>(n) * 4;
    if (bytes >= k_scratch_capacity) return false;
    const uint32_t size = static_cast<uint32_t>(bytes);
    float* B = static_cast<float*>(scratch_push(size));
    if (!B) return false;
    std::memset(B, 0, size);

    const int32_t o = static_cast<int32_t>(n / 28000) + 2;
    const float kk = 255.0f / static_cast<float>((2 * o + 1) * (2 * o + 1));
    gather_light(g, o, kk, B);

    // The border cells keep their specular colour.
    const float floor_level = static_cast<float>(255 - 63 * o);
    for (int32_t y = 1; y + 1 < rows; ++y)
        for (int32_t x = 1; x + 1 < cols; ++x) {
            const int32_t i = y * cols + x;
            const float v = 4.0f * (B[i] - floor_level);
            const uint8_t light = v > 0.0f ? (v < 255.0f ? static_cast<uint8_t>(v) : 255) : 0;
            set_bgr(&vx[i].specular, light, light, light);
        }
    scratch_pop(size);
    return true;
}
