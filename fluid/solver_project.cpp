// Pressure projection: divergence, Gauss-Seidel relaxation, gradient.
#include "fluid/fluid_grid.h"

#include "config/fluid_style.h"

static constexpr int k_relaxation_sweeps = 20;

void project(fluid_grid* grid, float* U, float* V, float* P, float* D)
{
    const int32_t cols = grid->cols;
    const int32_t rows = grid->rows;
    const float fr = float(rows);
    const float fc = float(cols);
    const bool wrap = grid->border == border_repeat;
    const int32_t lo = wrap ? 0 : 1;
    auto left = [&](int32_t x) { return x == 0 ? cols - 1 : x - 1; };
    auto right = [&](int32_t x) { return x == cols - 1 ? 0 : x + 1; };
    auto up = [&](int32_t y) { return y == 0 ? rows - 1 : y - 1; };
    auto down = [&](int32_t y) { return y == rows - 1 ? 0 : y + 1; };

    for (int32_t y = lo; y < rows - lo; ++y)
        for (int32_t x = lo; x < cols - lo; ++x) {
            const int32_t i = x + y * cols;
            D[i] = -0.5f * (U[right(x) + y * cols] - U[left(x) + y * cols]) / fr -
                   0.5f * (V[x + down(y) * cols] - V[x + up(y) * cols]) / fc;
            P[i] = 0.0f;
        }
    if (!wrap) {
        set_boundary(grid, D, field_scalar);
        set_boundary(grid, P, field_scalar);
    }

    for (int sweep = 0; sweep < k_relaxation_sweeps; ++sweep) {
        for (int32_t x = lo; x < cols - lo; ++x)
            for (int32_t y = lo; y < rows - lo; ++y) {
                const int32_t i = x + y * cols;
                P[i] = (P[x + up(y) * cols] + P[x + down(y) * cols] + D[i] + P[left(x) + y * cols] +
                        P[right(x) + y * cols]) *
                       0.25f;
            }
        if (!wrap) set_boundary(grid, P, field_scalar);
    }

    const float gx = 0.5f * fc;
    const float gy = 0.5f * fr;
    for (int32_t y = lo; y < rows - lo; ++y)
        for (int32_t x = lo; x < cols - lo; ++x) {
            const int32_t i = x + y * cols;
            U[i] -= gx * (P[right(x) + y * cols] - P[left(x) + y * cols]);
            V[i] -= gy * (P[x + down(y) * cols] - P[x + up(y) * cols]);
        }
    if (!wrap) {
        set_boundary(grid, U, field_u);
        set_boundary(grid, V, field_v);
    }
}
