/*
 * Checks the solver's rules on small grids whose answers can be worked out by hand: how frame time
 * becomes steps, what border modes leave on the edges, how far a flow carries dye, and how extreme
 * velocities and rates are held in bounds. A test fills an owned_grid, calls grid_step, add_scaled
 * or advect, and reads the arrays back. A step is due once 0.025 s has built up, so tests that
 * need one at once pass at least that much.
 */
#include "fluid/fluid_grid.h"

#include "config/fluid_style.h"
#include "diagnostics/memory.h"
#include "tests/fluid/fluid_test_util.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// A stirred grid: random velocity and dye everywhere.
void stir(owned_grid& t, uint32_t seed)
{
    // The fields take three seeds in a row, so they differ from each other but come out the same
    // for grids stirred with one seed.
    fill_random(t.g.u, t.cells(), seed, 3.0f);
    fill_random(t.g.v, t.cells(), seed + 1, 3.0f);
    fill_random(t.g.channel[0], t.cells(), seed + 2, 1.0f);
    t.g.channel_rate[0] = 5.0f;
}

TEST(solver, steps_are_paid_from_the_accumulator_at_most_one_per_frame)
{
    owned_grid t(12, 16);
    t.g.channel_rate[0] = 5.0f;
    // The fluid is still, so only the spreading at rate 5 can change the dye. One lit cell is
    // enough for a step to show as changed bits.
    t.at(t.g.channel[0], 8, 6) = 1.0f;
    std::vector<float> last(t.g.channel[0], t.g.channel[0] + t.cells());
    auto stepped = [&] {
        const bool changed = !same_bits(last.data(), t.g.channel[0], t.cells());
        last.assign(t.g.channel[0], t.g.channel[0] + t.cells());
        return changed;
    };

    // 100 frames a second: a step on every third frame at first.
    const float owed[] = {0.01f, 0.02f, 0.005f, 0.015f};
    const bool step[] = {false, false, true, false};
    for (int f = 0; f < 4; ++f) {
        grid_step(&t.g, 0.01f);
        EXPECT_EQ(stepped(), step[f]) << "frame " << f;
        EXPECT_NEAR(t.g.step_accumulator, owed[f], 1e-6f) << "frame " << f;
    }

    // 10 frames a second: a step every frame, and the time beyond it is dropped.
    for (int f = 0; f < 3; ++f) {
        // The first of these frames has 0.015 + 0.1 = 0.115 owed; its step leaves 0.09, which is
        // cut to 0.025. The cap is a set value, not a sum, so the test can ask for it exactly.
        grid_step(&t.g, 0.1f);
        EXPECT_TRUE(stepped());
        EXPECT_EQ(t.g.step_accumulator, 0.025f);
    }
}

TEST(solver, a_rate_0_channel_in_still_fluid_keeps_its_values)
{
    // Not vortex: its edges set the fluid moving.
    for (int32_t border : {border_reflect, border_runoff, border_repeat}) {
        owned_grid t(9, 13, border);
        fill_random(t.g.channel[0], t.cells(), 7, 1.0f);
        std::vector<float> before(t.g.channel[0], t.g.channel[0] + t.cells());
        grid_step(&t.g, 0.025f);
        if (border == border_repeat) {
            EXPECT_TRUE(same_bits(before.data(), t.g.channel[0], t.cells()));
            continue;
        }
        // Apart from the edge rule: the interior is untouched.
        std::vector<float> want = before;
        // The step leaves edges that follow from the interior, so the same rule applied to a copy
        // of the start gives the expected cells.
        set_boundary(&t.g, want.data(), field_scalar);
        EXPECT_TRUE(same_bits(want.data(), t.g.channel[0], t.cells())) << border;
    }
}

TEST(solver, runoff_leaves_every_edge_at_0)
{
    owned_grid t(14, 11, border_runoff);
    stir(t, 11);
    grid_add_channel(&t.g, t.g.channel[0]);
    grid_step(&t.g, 0.03f);
    for (const float* a : {t.g.u, t.g.v, t.g.channel[0], t.g.channel[1]}) {
        for (int32_t x = 0; x < t.g.cols; ++x) {
            EXPECT_EQ(a[x], 0.0f);
            EXPECT_EQ(a[x + (t.g.rows - 1) * t.g.cols], 0.0f);
        }
        for (int32_t y = 0; y < t.g.rows; ++y) {
            EXPECT_EQ(a[y * t.g.cols], 0.0f);
            EXPECT_EQ(a[t.g.cols - 1 + y * t.g.cols], 0.0f);
        }
    }
}

TEST(solver, vortex_edges_blow_outwards_whatever_the_inside_does)
{
    owned_grid t(10, 15, border_vortex);
    stir(t, 21);
    grid_step(&t.g, 0.025f);
    const int32_t c = t.g.cols, r = t.g.rows;
    // Runs evenly from -2 at the first cell to 2 at the last: with 15 columns, column 7 gives 0.
    auto ramp = [](int32_t i, int32_t n) { return 4.0f * float(i) / float(n - 1) - 2.0f; };
    for (int32_t y = 1; y < r - 1; ++y) {
        // The component across an edge is a fixed 2 outwards and the one along it follows the
        // ramp. Corners are left out, since they average their two edge neighbours.
        EXPECT_EQ(t.at(t.g.u, 0, y), -2.0f);
        EXPECT_EQ(t.at(t.g.u, c - 1, y), 2.0f);
        EXPECT_FLOAT_EQ(t.at(t.g.v, 0, y), ramp(y, r));
        EXPECT_FLOAT_EQ(t.at(t.g.v, c - 1, y), ramp(y, r));
    }
    for (int32_t x = 1; x < c - 1; ++x) {
        EXPECT_EQ(t.at(t.g.v, x, 0), -2.0f);
        EXPECT_EQ(t.at(t.g.v, x, r - 1), 2.0f);
        EXPECT_FLOAT_EQ(t.at(t.g.u, x, 0), ramp(x, c));
        EXPECT_FLOAT_EQ(t.at(t.g.u, x, r - 1), ramp(x, c));
    }
    for (float* a : {t.g.u, t.g.v}) {
        EXPECT_EQ(t.at(a, 0, 0), 0.5f * (t.at(a, 1, 0) + t.at(a, 0, 1)));
        EXPECT_EQ(t.at(a, c - 1, 0), 0.5f * (t.at(a, c - 2, 0) + t.at(a, c - 1, 1)));
        EXPECT_EQ(t.at(a, 0, r - 1), 0.5f * (t.at(a, 0, r - 2) + t.at(a, 1, r - 1)));
        EXPECT_EQ(t.at(a, c - 1, r - 1), 0.5f * (t.at(a, c - 2, r - 1) + t.at(a, c - 1, r - 2)));
    }
    // The neighbour along the top brings ramp(1, 15), about -1.714, and the one down the side -2,
    // so the corner is about -1.857.
    EXPECT_EQ(t.at(t.g.u, 0, 0), 0.5f * (ramp(1, c) - 2.0f));
}

TEST(solver, reflect_mirrors_u_at_the_left_edge)
{
    owned_grid t(12, 9, border_reflect);
    stir(t, 31);
    grid_step(&t.g, 0.025f);
    for (int32_t y = 1; y < t.g.rows - 1; ++y) {
        // Opposite signs make u average 0 between the two cells, so no flow crosses there; v and
        // the dye are copied.
        EXPECT_EQ(t.at(t.g.u, 0, y), -t.at(t.g.u, 1, y)) << y;
        EXPECT_EQ(t.at(t.g.v, 0, y), t.at(t.g.v, 1, y)) << y;
        EXPECT_EQ(t.at(t.g.channel[0], 0, y), t.at(t.g.channel[0], 1, y)) << y;
    }
}

// Uniform flow along x on a repeating grid shifts the dye by whole cells.
struct shift_case {
    int32_t rows, cols;
    float u;
    int32_t start_column, shift;
};

TEST(solver, uniform_flow_moves_dye_by_rows_times_u_and_wraps_around)
{
    // Each shift is a whole number of cells, so the dye comes from exactly one column and the test
    // can ask for exactly 1 or 0.
    const shift_case cases[] = {
        {20, 60, 4.0f, 10, 2},      // 0.025 x 20 x 4: by rows, not by the 60 columns
        {16, 24, 7.5f, 22, 3},      // out over the right edge, back in at the left
        {16, 24, 67.5f, 5, 27},     // more than a whole width in one step
        {16, 24, -12.5f, 1, -5},    // out over the left edge
    };
    for (const shift_case& c : cases) {
        owned_grid t(c.rows, c.cols, border_repeat);
        for (int32_t i = 0; i < t.cells(); ++i) t.g.u[i] = c.u;
        for (int32_t y = 0; y < c.rows; ++y) t.at(t.g.channel[0], c.start_column, y) = 1.0f;
        grid_step(&t.g, 0.025f);
        // In C++ % keeps the sign, so a second round brings negatives back: 1 - 5 = -4 becomes 20
        // on 24 columns.
        const int32_t want = ((c.start_column + c.shift) % c.cols + c.cols) % c.cols;
        for (int32_t y = 0; y < c.rows; ++y)
            for (int32_t x = 0; x < c.cols; ++x)
                ASSERT_EQ(t.at(t.g.channel[0], x, y), x == want ? 1.0f : 0.0f)
                    << "u " << c.u << " at " << x << ", " << y;
        // The same velocity everywhere has no divergence and nothing to spread, so the step must
        // leave it as it was.
        EXPECT_EQ(t.g.u[0], c.u);
    }
}

TEST(solver, add_scaled_adds_k_times_src_to_every_cell)
{
    owned_grid t(3, 4);
    std::vector<float> src(12);
    for (int i = 0; i < 12; ++i) {
        src[i] = float(i);
        t.g.u[i] = 1.0f;
    }
    add_scaled(&t.g, t.g.u, src.data(), 0.5f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t.g.u[i], 1.0f + 0.5f * float(i));
}

}  // namespace

namespace {

TEST(solver, wild_velocities_never_carry_advection_outside_the_grid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Some of these give distances that no int32_t can hold, and converting such a float to an
    // integer is undefined in C++, so they must be bounded first.
    const float wild[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -7e8f, 2e7f, -16777217.0f, 0.3f, -45.0f, 1e-40f};
    const int32_t n_wild = int32_t(sizeof wild / sizeof wild[0]);
    // Wild values everywhere, and calm fluid with a NaN here and there (which
    // the loops for calm stretches, on grids wide enough for them, also take).
    struct { int32_t rows, cols; bool calm; } cases[] = {{11, 17, false}, {20, 70, false}, {20, 70, true}};
    for (const auto& c : cases)
        for (int32_t border = 0; border < k_border_modes; ++border) {
            owned_grid t(c.rows, c.cols, border);
            for (int32_t i = 0; i < t.cells(); ++i) {
                if (c.calm) {
                    // At 0.3 / rows a step shifts things by 0.0075 cells, far below one cell.
                    t.g.u[i] = i % 7 == 3 ? nan : 0.3f / float(c.rows);
                    t.g.v[i] = i % 5 == 1 ? nan : -0.2f / float(c.cols);
                } else {
                    t.g.u[i] = wild[i % n_wild];
                    t.g.v[i] = wild[(i / 3) % n_wild];
                }
                t.g.u_prev[i] = 1.0f + float(i) / float(t.cells());  // the carried values lie in [1, 2)
            }
            // Called directly, so that the result in v_prev can be checked before the rest of a
            // step alters it. A weighted average of cells in [1, 2) stays in that range, so a
            // value outside it shows a read from elsewhere.
            advect(&t.g, t.g.u_prev, t.g.v_prev, field_scalar, t.g.u, t.g.v, k_fixed_step);
            // Edge cells follow their border rule, such as 0 in runoff, and need not lie in the
            // range; a repeating grid has no such cells.
            const int32_t lo = border == border_repeat ? 0 : 1;
            for (int32_t y = lo; y < t.g.rows - lo; ++y)
                for (int32_t x = lo; x < t.g.cols - lo; ++x) {
                    const float value = t.at(t.g.v_prev, x, y);
                    EXPECT_TRUE(value >= 1.0f && value <= 2.0f)
                        << border << " at " << x << ", " << y << " of " << c.rows << " x " << c.cols << ": " << value;
                }
            // And whole steps run through with them.
            std::copy(t.g.u, t.g.u + t.cells(), t.g.u_prev);
            grid_step(&t.g, 0.025f);
            grid_step(&t.g, 0.025f);
        }
}

TEST(solver, rates_past_the_stable_limit_are_held_at_it)
{
    // Rate 10 is the largest the explicit step can take; beyond it, and for
    // rates that make no sense, the fluid behaves as at the nearest sound rate.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct { float rate, acts_as; } cases[] = {{1e6f, 10.0f}, {10.5f, 10.0f}, {-3.0f, 0.0f}, {nan, 0.0f}};
    for (const auto& c : cases)
        for (int32_t border = 0; border < k_border_modes; ++border) {
            owned_grid wild(13, 10, border), sound(13, 10, border);
            for (owned_grid* t : {&wild, &sound}) {
                stir(*t, 41);
                // Set after stir, which puts channel_rate[0] at 5.
                t->g.viscosity = t == &wild ? c.rate : c.acts_as;
                t->g.channel_rate[0] = t->g.viscosity;
                for (int s = 0; s < 30; ++s) grid_step(&t->g, 0.025f);
            }
            EXPECT_TRUE(same_bits(wild.g.u, sound.g.u, wild.cells())) << c.rate << " in mode " << border;
            EXPECT_TRUE(same_bits(wild.g.channel[0], sound.g.channel[0], wild.cells())) << c.rate;
            // Two grids that blew up the same way would pass the comparisons above, so the values
            // must be finite too.
            for (int32_t i = 0; i < wild.cells(); ++i) ASSERT_TRUE(std::isfinite(wild.g.channel[0][i]));
        }
}

TEST(solver, a_step_allocates_nothing)
{
    for (int32_t border = 0; border < k_border_modes; ++border) {
        owned_grid t(40, 30, border);
        stir(t, 51);
        grid_add_channel(&t.g, nullptr);
        // Taken after the set-up, so the memory of the grid and its added channel does not count
        // against the steps.
        const std::size_t before = mem_private_in_use();
        for (int s = 0; s < 5; ++s) grid_step(&t.g, 0.025f);
        EXPECT_EQ(mem_private_in_use(), before) << border;
    }
}

}  // namespace
