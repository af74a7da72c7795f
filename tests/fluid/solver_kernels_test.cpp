// Every set of solver loops gives the same bits, and grids too large for the
// fast loops still step as the reference does.
#include "fluid/solver_kernels.h"

#include "config/fluid_style.h"
#include "fluid/fluid_grid.h"
#include "fluid/solver_internal.h"
#include "tests/fluid/fluid_reference.h"
#include "tests/fluid/fluid_test_util.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct use_kernels {
    explicit use_kernels(const solver_kernels* k) { solver_use_kernels(k); }
    ~use_kernels() { solver_use_kernels(nullptr); }
};

void stir_and_step(owned_grid& t, int32_t steps)
{
    fill_random(t.g.u, t.cells(), 5, 40.0f / float(t.g.rows));
    fill_random(t.g.v, t.cells(), 6, 40.0f / float(t.g.rows));
    fill_random(t.g.channel[0], t.cells(), 7, 1.0f);
    grid_add_channel(&t.g, t.g.channel[0]);
    t.g.channel_rate[0] = 5.0f;
    for (int32_t s = 0; s < steps; ++s) grid_step(&t.g, 0.025f);
}

TEST(solver_kernels, every_set_this_machine_runs_gives_the_same_bits)
{
    const solver_kernels* sets[] = {&k_sse2_kernels, &k_avx_kernels, &k_avx512_kernels};
    // Sizes around the lane widths, so the remainders are exercised, and
    // diagonals long enough for several groups, wide and tall.
    const int32_t sizes[][2] = {{3, 3}, {5, 7}, {17, 33}, {40, 29}, {9, 100}, {70, 90}, {100, 60}};
    int32_t compared = 0;
    for (const solver_kernels* set : sets) {
        if (!solver_kernels_usable(*set)) continue;
        for (const auto& size : sizes)
            for (int32_t border = 0; border < k_border_modes; ++border) {
                owned_grid plain(size[0], size[1], border), wide(size[0], size[1], border);
                {
                    use_kernels use(&k_portable_kernels);
                    stir_and_step(plain, 4);
                }
                {
                    use_kernels use(set);
                    stir_and_step(wide, 4);
                }
                for (int32_t k = 0; k < 2; ++k)
                    EXPECT_TRUE(same_bits(plain.g.channel[k], wide.g.channel[k], plain.cells()))
                        << set->name << " channel " << k << " on " << size[0] << " x " << size[1] << " mode " << border;
                EXPECT_TRUE(same_bits(plain.g.u, wide.g.u, plain.cells())) << set->name << " mode " << border;
                EXPECT_TRUE(same_bits(plain.g.v, wide.g.v, plain.cells())) << set->name << " mode " << border;
                ++compared;
            }
    }
    EXPECT_GT(compared, 0) << "not even SSE2 on this machine";
}

TEST(solver_kernels, grids_past_the_fast_loops_step_like_the_reference)
{
    // 3 x 4094 has exactly as many diagonals as the fast loops serve; 3 x 4095 one more.
    for (int32_t cols : {4094, 4095}) {
        for (int32_t border = 0; border < k_border_modes; ++border) {
            owned_grid fast(3, cols, border), plain(3, cols, border);
            for (owned_grid* t : {&fast, &plain}) {
                fill_random(t->g.u, t->cells(), 8, 5.0f);
                fill_random(t->g.v, t->cells(), 9, 5.0f);
                fill_random(t->g.channel[0], t->cells(), 10, 1.0f);
                t->g.channel_rate[0] = 5.0f;
            }
            EXPECT_EQ(grid_fits_fast_loops(&fast.g), cols == 4094);
            grid_step(&fast.g, 0.025f);
            reference_grid_step(&plain.g, 0.025f);
            EXPECT_TRUE(same_bits(fast.g.u, plain.g.u, fast.cells())) << cols << " mode " << border;
            EXPECT_TRUE(same_bits(fast.g.channel[0], plain.g.channel[0], fast.cells())) << cols << " mode " << border;
        }
    }
}

}  // namespace
