// Diffusion, advection and the edge rules of the four border modes.
#include "fluid/fluid_grid.h"

#include "config/fluid_style.h"

#include <cmath>
#include <cstring>

// Past this factor the explicit diffusion step is unstable (rate 10).
static constexpr float k_max_diffusion_factor = 0.25f;

static float edge_value(const fluid_grid* grid, int32_t kind, float inner, bool vertical_edge, float ramp,
                        float sign)
{
    switch (grid->border) {
    case border_runoff:
        return 0.0f;
    case border_vortex:
        if (kind == field_scalar) return 0.0f;
        // u points out of the left and right edges, v out of the top and bottom.
        if ((kind == field_u) == vertical_edge) return 2.0f * sign;
        return ramp;
    default:  // reflect
        if ((kind == field_u && vertical_edge) || (kind == field_v && !vertical_edge)) return -inner;
        return inner;
    }
}

void set_boundary(fluid_grid* grid, float* a, int32_t kind)
{
    if (grid->border == border_repeat) return;
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    for (int32_t y = 0; y < rows; ++y) {
        float* row = a + y * cols;
        const float ramp = 4.0f * float(y) / float(rows - 1) - 2.0f;
        row[0] = edge_value(grid, kind, row[1], true, ramp, -1.0f);
        row[cols - 1] = edge_value(grid, kind, row[cols - 2], true, ramp, 1.0f);
    }
    float* top = a;
    float* bottom = a + (rows - 1) * cols;
    for (int32_t x = 0; x < cols; ++x) {
        const float ramp = 4.0f * float(x) / float(cols - 1) - 2.0f;
        top[x] = edge_value(grid, kind, top[x + cols], false, ramp, -1.0f);
        bottom[x] = edge_value(grid, kind, bottom[x - cols], false, ramp, 1.0f);
    }
    if (grid->border == border_runoff && kind != field_scalar) return;
    top[0] = 0.5f * (top[1] + top[cols]);
    top[cols - 1] = 0.5f * (top[cols - 2] + top[2 * cols - 1]);
    bottom[0] = 0.5f * (bottom[-cols] + bottom[1]);
    bottom[cols - 1] = 0.5f * (bottom[cols - 2] + bottom[-1]);
}

static float diffusion_factor(float rate)
{
    const float a = rate * k_fixed_step;
    // Negative, NaN and unstable rates are held to what the explicit step can take.
    if (!(a > 0.0f)) return 0.0f;
    return a < k_max_diffusion_factor ? a : k_max_diffusion_factor;
}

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
        for (int32_t y = 1; y < rows - 1; ++y)
            std::memcpy(dst + y * cols + 1, src + y * cols + 1, std::size_t(cols - 2) * sizeof(float));
        set_boundary(grid, dst, kind);
        return;
    }
    const int32_t lo = wrap ? 0 : 1;
    for (int32_t y = lo; y < rows - lo; ++y) {
        const int32_t up = (y == 0 ? rows - 1 : y - 1) * cols;
        const int32_t down = (y == rows - 1 ? 0 : y + 1) * cols;
        for (int32_t x = lo; x < cols - lo; ++x) {
            const int32_t left = x == 0 ? cols - 1 : x - 1;
            const int32_t right = x == cols - 1 ? 0 : x + 1;
            const float s = src[x + y * cols];
            dst[x + y * cols] = s + a * (src[left + y * cols] + src[right + y * cols] + src[x + up] +
                                         src[x + down] - 4.0f * s);
        }
    }
    if (!wrap) set_boundary(grid, dst, kind);
}

// Floor of a back-traced position reduced into 0 .. size - 1, and its fraction.
// Positions too large for an int are whole numbers already, so reducing them
// first by fmod keeps the result exact; a NaN or infinite position stays put.
static void wrap_position(float p, float home, int32_t size, int32_t* i0, float* f)
{
    if (!(std::fabs(p) < 16777216.0f)) p = std::isfinite(p) ? std::fmod(p, float(size)) : home;
    const float fl = std::floor(p);
    int32_t i = int32_t(fl) % size;
    if (i < 0) i += size;
    *i0 = i;
    *f = p - fl;
}

// The clamp of the closed modes; a NaN position stays put.
static float clamp_position(float p, float home, int32_t size)
{
    if (p != p) p = home;
    const float hi = float(size) - 1.5f;
    if (p < 0.5f) return 0.5f;
    return p > hi ? hi : p;
}

void advect(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U, const float* V,
            float step)
{
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    const float kx = step * float(rows);
    const float ky = step * float(cols);
    const bool wrap = grid->border == border_repeat;
    const int32_t lo = wrap ? 0 : 1;
    for (int32_t y = lo; y < rows - lo; ++y) {
        for (int32_t x = lo; x < cols - lo; ++x) {
            const int32_t i = x + y * cols;
            const float X = float(x) - kx * U[i];
            const float Y = float(y) - ky * V[i];
            int32_t x0, x1, y0, y1;
            float fx, fy;
            if (wrap) {
                wrap_position(X, float(x), cols, &x0, &fx);
                wrap_position(Y, float(y), rows, &y0, &fy);
                x1 = x0 + 1 == cols ? 0 : x0 + 1;
                y1 = y0 + 1 == rows ? 0 : y0 + 1;
            } else {
                const float cx = clamp_position(X, float(x), cols);
                const float cy = clamp_position(Y, float(y), rows);
                x0 = int32_t(cx);
                y0 = int32_t(cy);
                fx = cx - float(x0);
                fy = cy - float(y0);
                x1 = x0 + 1;
                y1 = y0 + 1;
            }
            const float s00 = src[x0 + y0 * cols], s01 = src[x0 + y1 * cols];
            const float s10 = src[x1 + y0 * cols], s11 = src[x1 + y1 * cols];
            dst[i] = (1.0f - fx) * ((1.0f - fy) * s00 + fy * s01) + fx * ((1.0f - fy) * s10 + fy * s11);
        }
    }
    if (!wrap) set_boundary(grid, dst, kind);
}
