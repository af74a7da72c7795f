/*
 * Advances a fluid on a 2D grid in fixed steps of 0.025 s: the velocity is diffused, projected,
 * carried along itself and projected again, then each channel is diffused and carried by the new
 * velocity. The grid's u and v and their _prev twins take turns as field and as scratch. In repeat
 * mode neighbours wrap and every cell is computed; in the other modes only inner cells are, and
 * the outer ring is then rewritten for the field's kind: 0 for a scalar, 1 for u, 2 for v.
 */
#include "tests/fluid/fluid_reference.h"

#include <cmath>

namespace {

// Reflect is never tested for by name: it is what the boundary code does when neither runoff nor
// vortex matches.
constexpr int32_t k_reflect = 0, k_runoff = 1, k_repeat = 2, k_vortex = 3;

struct cells {
    float* a;
    int32_t cols;
    float& operator()(int32_t x, int32_t y) const { return a[x + y * cols]; }
};

// A neighbour index wrapped around the grid; i is at most one step outside.
int32_t wrap(int32_t i, int32_t n) { return i < 0 ? i + n : i >= n ? i - n : i; }

// A floored position reduced into 0 .. n - 1.
int32_t modulo(int32_t i, int32_t n) { return ((i % n) + n) % n; }

}  // namespace

void reference_grid_step(fluid_grid* g, float dt)
{
    g->step_accumulator += dt;
    // At most one step per call, however long dt is. A dt of 0.1 from zero leaves 0.075 after the
    // step, and the cap below cuts that to 0.025, so a slow frame owes one more step at most.
    if (g->step_accumulator >= 0.025f) {
        g->step_accumulator -= 0.025f;
        reference_velocity_step(g);
        for (int32_t k = 0; k < g->channel_count; ++k) reference_channel_step(g, k);
    }
    if (g->step_accumulator > 0.025f) g->step_accumulator = 0.025f;
}

void reference_velocity_step(fluid_grid* g)
{
    reference_diffuse(g, g->u, g->u_prev, 1, g->viscosity);
    reference_diffuse(g, g->v, g->v_prev, 2, g->viscosity);
    // u and v have been diffused into the _prev arrays by now, so they can hold pressure and
    // divergence here; the advection then overwrites them.
    reference_project(g, g->u_prev, g->v_prev, g->u, g->v);
    // Both advections read the same projected velocity, which stays whole because they write to u
    // and v; only the last projection may use it as scratch.
    reference_advect(g, g->u_prev, g->u, 1, g->u_prev, g->v_prev, 0.025f);
    reference_advect(g, g->v_prev, g->v, 2, g->u_prev, g->v_prev, 0.025f);
    reference_project(g, g->u, g->v, g->u_prev, g->v_prev);
}

void reference_channel_step(fluid_grid* g, int32_t k)
{
    reference_diffuse(g, g->channel[k], g->channel_prev[k], 0, g->channel_rate[k]);
    reference_advect(g, g->channel_prev[k], g->channel[k], 0, g->u, g->v, 0.025f);
}

void reference_diffuse(fluid_grid* g, const float* src_array, float* dst_array, int32_t kind, float rate)
{
    const int32_t cols = g->cols, rows = g->rows;
    const cells src{const_cast<float*>(src_array), cols}, dst{dst_array, cols};
    // A rate of 5 gives a = 0.125: a lone cell of 1 among zeros falls to 0.5 and each of its four
    // neighbours gains 0.125.
    const float a = rate * 0.025f;
    if (g->border == k_repeat) {
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) {
                // A plain copy keeps the bits; with a at 0 the formula would still turn an
                // infinite neighbour into NaN.
                if (a == 0.0f) {
                    dst(x, y) = src(x, y);
                    continue;
                }
                const float left = src(wrap(x - 1, cols), y), right = src(wrap(x + 1, cols), y);
                const float above = src(x, wrap(y - 1, rows)), below = src(x, wrap(y + 1, rows));
                dst(x, y) = src(x, y) + a * (left + right + above + below - 4.0f * src(x, y));
            }
        return;
    }
    for (int32_t y = 1; y < rows - 1; ++y)
        for (int32_t x = 1; x < cols - 1; ++x) {
            if (a == 0.0f)
                dst(x, y) = src(x, y);
            else
                dst(x, y) = src(x, y) + a * (src(x - 1, y) + src(x + 1, y) + src(x, y - 1) + src(x, y + 1) -
                                             4.0f * src(x, y));
        }
    reference_set_boundary(g, dst_array, kind);
}

void reference_advect(fluid_grid* g, const float* src_array, float* dst_array, int32_t kind, const float* U_array,
                      const float* V_array, float step)
{
    const int32_t cols = g->cols, rows = g->rows;
    const cells src{const_cast<float*>(src_array), cols}, dst{dst_array, cols};
    const cells U{const_cast<float*>(U_array), cols}, V{const_cast<float*>(V_array), cols};
    const bool repeat = g->border == k_repeat;
    const int32_t first = repeat ? 0 : 1;
    for (int32_t y = first; y < rows - first; ++y)
        for (int32_t x = first; x < cols - first; ++x) {
            // Looks back to where the cell's content came from. With a step of 0.025 and 40 rows,
            // a U of 1 reaches one cell to the left.
            float X = float(x) - step * float(rows) * U(x, y);
            float Y = float(y) - step * float(cols) * V(x, y);
            int32_t x0, x1, y0, y1;
            float fx, fy;
            if (repeat) {
                // floor, not a bare cast, since X may be negative: -0.25 on 10 columns gives x0 =
                // 9, x1 = 0 and fx = 0.75.
                x0 = modulo(int32_t(std::floor(X)), cols);
                x1 = (x0 + 1) % cols;
                fx = X - std::floor(X);
                y0 = modulo(int32_t(std::floor(Y)), rows);
                y1 = (y0 + 1) % rows;
                fy = Y - std::floor(Y);
            } else {
                // Keeps both sample columns on the grid: with 10 columns X ends at 8.5, so x0 is 8
                // and x1 is 9. As X is now positive, the cast rounds down like floor.
                if (X < 0.5f) X = 0.5f;
                if (X > float(cols) - 1.5f) X = float(cols) - 1.5f;
                if (Y < 0.5f) Y = 0.5f;
                if (Y > float(rows) - 1.5f) Y = float(rows) - 1.5f;
                x0 = int32_t(X);
                x1 = x0 + 1;
                fx = X - float(x0);
                y0 = int32_t(Y);
                y1 = y0 + 1;
                fy = Y - float(y0);
            }
            dst(x, y) = (1.0f - fx) * ((1.0f - fy) * src(x0, y0) + fy * src(x0, y1)) +
                        fx * ((1.0f - fy) * src(x1, y0) + fy * src(x1, y1));
        }
    if (!repeat) reference_set_boundary(g, dst_array, kind);
}

void reference_project(fluid_grid* g, float* U_array, float* V_array, float* P_array, float* D_array)
{
    const int32_t cols = g->cols, rows = g->rows;
    const cells U{U_array, cols}, V{V_array, cols}, P{P_array, cols}, D{D_array, cols};
    const bool repeat = g->border == k_repeat;
    const int32_t first = repeat ? 0 : 1;
    auto l = [&](int32_t x) { return wrap(x - 1, cols); };
    auto r = [&](int32_t x) { return wrap(x + 1, cols); };
    auto a = [&](int32_t y) { return wrap(y - 1, rows); };
    auto b = [&](int32_t y) { return wrap(y + 1, rows); };

    for (int32_t y = first; y < rows - first; ++y)
        for (int32_t x = first; x < cols - first; ++x) {
            D(x, y) = -0.5f * (U(r(x), y) - U(l(x), y)) / float(rows) - 0.5f * (V(x, b(y)) - V(x, a(y))) / float(cols);
            // The array comes in holding old velocity, so each solve has to start from zero.
            P(x, y) = 0.0f;
        }
    if (!repeat) {
        reference_set_boundary(g, D_array, 0);
        reference_set_boundary(g, P_array, 0);
    }

    for (int sweep = 0; sweep < 20; ++sweep) {
        // Updates in place, so inner cells already use this sweep's values from the left and from
        // above. Both the column-by-column order and the order of the sum shape the last bits,
        // which tests compare exactly.
        for (int32_t x = first; x < cols - first; ++x)
            for (int32_t y = first; y < rows - first; ++y)
                P(x, y) = (P(x, a(y)) + P(x, b(y)) + D(x, y) + P(l(x), y) + P(r(x), y)) * 0.25f;
        if (!repeat) reference_set_boundary(g, P_array, 0);
    }

    for (int32_t y = first; y < rows - first; ++y)
        for (int32_t x = first; x < cols - first; ++x) {
            U(x, y) -= 0.5f * float(cols) * (P(r(x), y) - P(l(x), y));
            V(x, y) -= 0.5f * float(rows) * (P(x, b(y)) - P(x, a(y)));
        }
    if (!repeat) {
        reference_set_boundary(g, U_array, 1);
        reference_set_boundary(g, V_array, 2);
    }
}

void reference_set_boundary(fluid_grid* g, float* array, int32_t kind)
{
    const int32_t cols = g->cols, rows = g->rows, mode = g->border;
    const cells c{array, cols};
    // Left and right columns, row by row.
    for (int32_t y = 0; y < rows; ++y) {
        const float ramp = 4.0f * float(y) / float(rows - 1) - 2.0f;
        float left = c(1, y), right = c(cols - 2, y);
        if (mode == k_runoff) {
            left = right = 0.0f;
        } else if (mode == k_vortex) {
            if (kind == 0) left = right = 0.0f;
            if (kind == 1) left = -2.0f, right = 2.0f;
            if (kind == 2) left = right = ramp;
        } else if (kind == 1) {
            // The velocity across the wall is mirrored with its sign turned, so its mean at the
            // wall is zero; other fields are copied from the inner cell.
            left = -left, right = -right;
        }
        c(0, y) = left;
        c(cols - 1, y) = right;
    }
    // Top and bottom rows, column by column.
    for (int32_t x = 0; x < cols; ++x) {
        const float ramp = 4.0f * float(x) / float(cols - 1) - 2.0f;
        float top = c(x, 1), bottom = c(x, rows - 2);
        if (mode == k_runoff) {
            top = bottom = 0.0f;
        } else if (mode == k_vortex) {
            if (kind == 0) top = bottom = 0.0f;
            if (kind == 1) top = bottom = ramp;
            if (kind == 2) top = -2.0f, bottom = 2.0f;
        } else if (kind == 2) {
            top = -top, bottom = -bottom;
        }
        c(x, 0) = top;
        c(x, rows - 1) = bottom;
    }
    if (mode == k_runoff && kind != 0) return;
    // Corners come last because they average the two edge cells beside them, written by the loops
    // above. In vortex mode on 5 columns, u at the top left becomes 0.5 x (-1 - 2) = -1.5.
    c(0, 0) = 0.5f * (c(1, 0) + c(0, 1));
    c(cols - 1, 0) = 0.5f * (c(cols - 2, 0) + c(cols - 1, 1));
    c(0, rows - 1) = 0.5f * (c(0, rows - 2) + c(1, rows - 1));
    c(cols - 1, rows - 1) = 0.5f * (c(cols - 2, rows - 1) + c(cols - 1, rows - 2));
}
