// The solver against the plain reference, on grids square and not, small and
// full size, in every border mode.
#include "fluid/fluid_grid.h"

#include "config/fluid_style.h"
#include "tests/fluid/fluid_reference.h"
#include "tests/fluid/fluid_test_util.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct grid_size {
    int32_t rows, cols;
};
// Rows come first. 3 x 3 leaves a single cell off the edges, and the oblong sizes would show rows
// and columns mixed up.
const grid_size k_sizes[] = {{3, 3}, {9, 13}, {16, 16}, {31, 17}, {64, 48}, {212, 282}};

// Two grids with the same start: dye, a rate-0 channel of texture
// coordinates, and a style's rates.
struct twin_grids {
    owned_grid fast, plain;
    twin_grids(grid_size s, int32_t border) : fast(s.rows, s.cols, border), plain(s.rows, s.cols, border)
    {
        std::vector<float> coords(fast.cells());
        // Each cell holds its column as a fraction of the width: on 13 columns, column 12 holds
        // 12/13, so 1 is not reached.
        for (int32_t i = 0; i < fast.cells(); ++i) coords[i] = float(i % s.cols) / float(s.cols);
        for (owned_grid* t : {&fast, &plain}) {
            grid_add_channel(&t->g, coords.data());
            t->g.viscosity = 1.0f;
            t->g.channel_rate[0] = 5.0f;
        }
    }
    // The arrays compared, fast and plain side by side.
    std::vector<std::pair<const float*, const float*>> arrays() const
    {
        // The order must match k_array_names. The pointers are read from the grids at the call, so
        // the tests call this after their steps.
        return {{fast.g.u, plain.g.u},
                {fast.g.v, plain.g.v},
                {fast.g.channel[0], plain.g.channel[0]},
                {fast.g.channel[1], plain.g.channel[1]}};
    }
};

const char* const k_array_names[] = {"u", "v", "dye", "texture"};

// A blob of dye and swirl circling the grid, the same on every run.
struct stirrer {
    std::vector<float> du, dv, dd;
    // Fills the three source arrays for frame f; apply then adds them, so this must run first. The
    // angle grows by 0.07 a frame, about 90 frames to a turn, so 200 frames go round a little more
    // than twice.
    void frame(const fluid_grid& g, int32_t f)
    {
        const int32_t n = g.rows * g.cols;
        du.assign(n, 0.0f);
        dv.assign(n, 0.0f);
        dd.assign(n, 0.0f);
        const float t = 0.07f * float(f);
        const float cx = 0.5f * float(g.cols) + 0.3f * float(g.cols) * std::cos(t);
        const float cy = 0.5f * float(g.rows) + 0.3f * float(g.rows) * std::sin(t);
        // From 1.24 cells on 3 x 3 to about 18 on 212 x 282, so the blob covers some cells even on
        // the smallest grid.
        const float radius = 1.0f + 0.08f * float(std::min(g.rows, g.cols));
        // A step moves things by 0.025 x rows x velocity cells, so 40 / rows is a push of one cell
        // a step at the blob's middle.
        const float speed = 40.0f / float(g.rows);
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                const float dx = (float(x) - cx) / radius, dy = (float(y) - cy) / radius;
                const float w = std::exp(-(dx * dx + dy * dy));
                // The push follows the blob's way round the centre: at frame 0 the blob sits to
                // the right of it and pushes along +y only.
                du[x + y * g.cols] = -std::sin(t) * speed * w;
                dv[x + y * g.cols] = std::cos(t) * speed * w;
                dd[x + y * g.cols] = 0.2f * w;
            }
    }
    void apply(fluid_grid* g)
    {
        add_scaled(g, g->u, du.data(), 1.0f);
        add_scaled(g, g->v, dv.data(), 1.0f);
        add_scaled(g, g->channel[0], dd.data(), 1.0f);
    }
};

class solver_reference : public testing::TestWithParam<int32_t> {};

TEST_P(solver_reference, one_step_gives_the_same_cells)
{
    for (const grid_size& s : k_sizes) {
        twin_grids t(s, GetParam());
        for (owned_grid* g : {&t.fast, &t.plain}) {
            fill_random(g->g.u, g->cells(), 1, 40.0f / float(s.rows));
            fill_random(g->g.v, g->cells(), 2, 40.0f / float(s.rows));
            fill_random(g->g.channel[0], g->cells(), 3, 1.0f);
        }
        grid_step(&t.fast.g, 0.025f);
        reference_grid_step(&t.plain.g, 0.025f);

        int which = 0;
        for (auto [fast, plain] : t.arrays()) {
            float scale = 0.0f;
            for (int32_t i = 0; i < t.fast.cells(); ++i) scale = std::max(scale, std::fabs(plain[i]));
            int32_t bad = 0;
            for (int32_t i = 0; i < t.fast.cells(); ++i) {
                // One part in a million of the reference value, with a floor for cells near zero.
                // If the array's largest value is 1, a cell of 0.5 may be off by 5e-7 and a cell
                // of 0 by 1e-9.
                const float allowed = 1e-6f * std::max(std::fabs(plain[i]), 1e-3f * scale);
                // Written as a negated <= so that a NaN difference counts as bad too. Up to three
                // cells are reported for an array.
                if (!(std::fabs(fast[i] - plain[i]) <= allowed) && bad++ < 3)
                    ADD_FAILURE() << k_array_names[which] << " at " << i % s.cols << ", " << i / s.cols << " on "
                                  << s.rows << " x " << s.cols << ": " << fast[i] << " vs " << plain[i];
            }
            ++which;
        }
    }
}

// Every reordering in the fast loops keeps each cell's operations and their
// order, so at rates the reference takes the steps give its very bits.
TEST_P(solver_reference, steps_give_the_reference_bits)
{
    for (const grid_size& s : k_sizes) {
        twin_grids t(s, GetParam());
        for (owned_grid* g : {&t.fast, &t.plain}) {
            fill_random(g->g.u, g->cells(), 4, 40.0f / float(s.rows));
            fill_random(g->g.v, g->cells(), 5, 40.0f / float(s.rows));
            fill_random(g->g.channel[0], g->cells(), 6, 1.0f);
        }
        for (int32_t step = 0; step < 8; ++step) {
            grid_step(&t.fast.g, 0.025f);
            reference_grid_step(&t.plain.g, 0.025f);
        }
        int which = 0;
        for (auto [fast, plain] : t.arrays())
            EXPECT_TRUE(same_bits(fast, plain, t.fast.cells()))
                << k_array_names[which++] << " on " << s.rows << " x " << s.cols;
    }
}

struct moments {
    double sum = 0, sum_abs = 0, sum_squares = 0;
};

// Sums in double, since adding up to 59784 floats in single precision would bring rounding errors
// of its own into the comparison.
moments moments_of(const float* a, int32_t n)
{
    moments m;
    for (int32_t i = 0; i < n; ++i) {
        m.sum += a[i];
        m.sum_abs += std::fabs(a[i]);
        m.sum_squares += double(a[i]) * a[i];
    }
    return m;
}

TEST_P(solver_reference, two_hundred_stirred_steps_keep_the_same_sums)
{
    for (const grid_size& s : k_sizes) {
        twin_grids t(s, GetParam());
        stirrer stir;
        for (int32_t f = 0; f < 200; ++f) {
            stir.frame(t.fast.g, f);
            stir.apply(&t.fast.g);
            stir.apply(&t.plain.g);
            grid_step(&t.fast.g, 0.025f);
            reference_grid_step(&t.plain.g, 0.025f);
        }
        int which = 0;
        for (auto [fast, plain] : t.arrays()) {
            const moments a = moments_of(fast, t.fast.cells()), b = moments_of(plain, t.fast.cells());
            // Only the reference needs this check: a NaN or infinity in the fast sums makes the
            // comparisons below fail by themselves.
            ASSERT_TRUE(std::isfinite(b.sum_squares));
            // The sum can cancel to nearly nothing; measure it against the sum of magnitudes.
            EXPECT_LE(std::fabs(a.sum - b.sum), 1e-4 * b.sum_abs)
                << k_array_names[which] << " on " << s.rows << " x " << s.cols;
            EXPECT_LE(std::fabs(a.sum_squares - b.sum_squares), 1e-4 * b.sum_squares)
                << k_array_names[which] << " on " << s.rows << " x " << s.cols;
            // Two arrays of zeros would pass both comparisons, so the reference must hold
            // something.
            EXPECT_GT(b.sum_squares, 0.0) << k_array_names[which];
            ++which;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(border, solver_reference,
                         testing::Values(border_reflect, border_runoff, border_repeat, border_vortex),
                         [](const testing::TestParamInfo<int32_t>& p) {
                             // The parameter is the border mode and also the index of its keyword,
                             // which becomes part of the test's name.
                             return std::string(k_border_keywords[p.param]);
                         });

}  // namespace
