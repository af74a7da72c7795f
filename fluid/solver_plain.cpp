// The solver's loops written cell by cell, for grids too large for the fast ones.
#include "fluid/solver_internal.h"

#include "config/fluid_style.h"

#include <cmath>

// Carries fields along the velocity and takes the divergence out of the velocity, on row-major
// arrays indexed x + y * cols. project falls back on project_plain when the grid does not fit the
// fast loops or has no scratch block. In repeat mode the loops cover every cell and neighbours
// wrap around; otherwise they skip the outer ring, which set_boundary fills after each stage that
// needs it. The sweep count has to equal the one in solver_project.cpp for both paths to give the
// same pressure.
static constexpr int k_relaxation_sweeps = 20;

// Floor of a back-traced position reduced into 0 .. size - 1, and its fraction.
// Positions too large for an int are whole numbers already, so reducing them
// first by fmod keeps the result exact; a NaN or infinite position stays put.
static void wrap_position(float p, float home, int32_t size, int32_t* i0, float* f)
{
    // The negated test also catches NaN. From 2^24 on a float has no fraction left.
    if (!(std::fabs(p) < 16777216.0f)) p = std::isfinite(p) ? std::fmod(p, float(size)) : home;
    const float fl = std::floor(p);
    int32_t i = int32_t(fl) % size;
    // % keeps the sign of its left side: p = -0.25 with size 8 has floor -1, which becomes cell 7
    // with fraction 0.75.
    if (i < 0) i += size;
    *i0 = i;
    *f = p - fl;
}

// The clamp of the closed modes; a NaN position stays put.
static float clamp_position(float p, float home, int32_t size)
{
    // Both comparisons below are false for NaN, which would otherwise reach the conversion to int.
    if (p != p) p = home;
    // For size 8 this is 6.5, so the left cell is at most 6 and its right neighbour 7 is still
    // inside.
    const float hi = float(size) - 1.5f;
    if (p < 0.5f) return 0.5f;
    return p > hi ? hi : p;
}

// src and dst must be different arrays, since later cells still read old values around their
// traced position.
void advect_plain(fluid_grid* grid, const float* src, float* dst, int32_t kind, const float* U, const float* V,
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
                // The right neighbour of the last column is column 0.
                x1 = x0 + 1 == cols ? 0 : x0 + 1;
                y1 = y0 + 1 == rows ? 0 : y0 + 1;
            } else {
                const float cx = clamp_position(X, float(x), cols);
                const float cy = clamp_position(Y, float(y), rows);
                // The clamped position is at least 0.5, so truncating equals floor.
                x0 = int32_t(cx);
                y0 = int32_t(cy);
                fx = cx - float(x0);
                fy = cy - float(y0);
                x1 = x0 + 1;
                y1 = y0 + 1;
            }
            const float s00 = src[x0 + y0 * cols], s01 = src[x0 + y1 * cols];
            const float s10 = src[x1 + y0 * cols], s11 = src[x1 + y1 * cols];
            // The four weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375 to s00 and s01 and
            // 0.125 to s10 and s11.
            dst[i] = (1.0f - fx) * ((1.0f - fy) * s00 + fy * s01) + fx * ((1.0f - fy) * s10 + fy * s11);
        }
    }
    if (!wrap) set_boundary(grid, dst, kind);
}
// U and V are corrected in place; whatever P and D held before is overwritten.
void project_plain(fluid_grid* grid, float* U, float* V, float* P, float* D)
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
        // The first sweep already reads the outer ring of P.
        set_boundary(grid, P, field_scalar);
    }

    for (int sweep = 0; sweep < k_relaxation_sweeps; ++sweep) {
        for (int32_t x = lo; x < cols - lo; ++x)
            for (int32_t y = lo; y < rows - lo; ++y) {
                const int32_t i = x + y * cols;
                // Updated in place, so inside the grid the upper and left values are from this
                // sweep and the lower and right ones from the last. Each addition rounds, so the
                // order of the terms decides the exact bits.
                P[i] = (P[x + up(y) * cols] + P[x + down(y) * cols] + D[i] + P[left(x) + y * cols] +
                        P[right(x) + y * cols]) *
                       0.25f;
            }
        // Inner cells have changed, so the ring is refreshed before the next sweep or the gradient
        // reads it.
        if (!wrap) set_boundary(grid, P, field_scalar);
    }

    const float gx = 0.5f * fc;
    const float gy = 0.5f * fr;
    for (int32_t y = lo; y < rows - lo; ++y)
        for (int32_t x = lo; x < cols - lo; ++x) {
            const int32_t i = x + y * cols;
            // Only P is read from neighbours, so changing U and V here does not disturb later
            // cells.
            U[i] -= gx * (P[right(x) + y * cols] - P[left(x) + y * cols]);
            V[i] -= gy * (P[x + down(y) * cols] - P[x + up(y) * cols]);
        }
    if (!wrap) {
        set_boundary(grid, U, field_u);
        set_boundary(grid, V, field_v);
    }
}
