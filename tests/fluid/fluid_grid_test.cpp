/*
 * Checks how a fluid_grid is created, given channels, released and held to usable sizes. The
 * velocities and each channel have a current and a previous array, all of rows times cols floats,
 * and the first channel exists from the start. Tests about release call grid_create and
 * grid_release by hand and compare the private memory in use before and after; the others leave
 * the lifetime to owned_grid.
 */
#include "fluid/fluid_grid.h"

#include "diagnostics/memory.h"
#include "tests/fluid/fluid_test_util.h"

#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {

bool all_zero(const float* a, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != 0.0f) return false;
    return true;
}

TEST(fluid_grid, new_grid_is_still_reflecting_and_has_only_the_dye)
{
    owned_grid t(106, 141);
    const fluid_grid& g = t.g;
    EXPECT_EQ(g.rows, 106);
    EXPECT_EQ(g.cols, 141);
    EXPECT_EQ(g.border, 0);
    EXPECT_EQ(g.step_accumulator, 0.0f);
    EXPECT_EQ(g.viscosity, 1.0f);
    EXPECT_EQ(g.channel_count, 1);
    EXPECT_EQ(g.channel_rate[0], 0.0f);
    for (const float* a : {g.u, g.v, g.u_prev, g.v_prev, g.channel[0], g.channel_prev[0]}) {
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(all_zero(a, t.cells()));
    }
    for (int k = 1; k < k_max_channels; ++k) {
        EXPECT_EQ(g.channel[k], nullptr);
        EXPECT_EQ(g.channel_prev[k], nullptr);
    }
}

TEST(fluid_grid, channels_copy_their_start_into_both_arrays_and_a_sixth_is_refused)
{
    owned_grid t(4, 5);
    std::vector<float> initial(20);
    for (int i = 0; i < 20; ++i) initial[i] = 0.5f * float(i);
    for (int k = 1; k < k_max_channels; ++k) {
        // Gives the channel before it a rate that the next add must not disturb; the last check
        // finds 4 still in channel 3.
        t.g.channel_rate[k - 1] = float(k);
        EXPECT_EQ(grid_add_channel(&t.g, initial.data()), k);
        EXPECT_EQ(t.g.channel_rate[k], 0.0f);
        EXPECT_TRUE(same_bits(t.g.channel[k], initial.data(), 20));
        EXPECT_TRUE(same_bits(t.g.channel_prev[k], initial.data(), 20));
        EXPECT_NE(t.g.channel[k], t.g.channel_prev[k]);
    }
    float* before[k_max_channels];
    std::memcpy(before, t.g.channel, sizeof before);
    // Five channels are the limit, so this add has to fail without replacing a pointer or changing
    // the count.
    EXPECT_EQ(grid_add_channel(&t.g, nullptr), -1);
    EXPECT_EQ(t.g.channel_count, 5);
    EXPECT_EQ(std::memcmp(before, t.g.channel, sizeof before), 0);
    EXPECT_TRUE(same_bits(t.g.channel[4], initial.data(), 20));
    EXPECT_EQ(t.g.channel_rate[3], 4.0f);
}

TEST(fluid_grid, release_gives_everything_back_once)
{
    const std::size_t before = mem_private_in_use();
    fluid_grid g;
    grid_create(&g, 60, 80);
    grid_add_channel(&g, nullptr);
    // Six arrays of 4800 floats are 115200 bytes, and the added channel brings two more.
    EXPECT_GT(mem_private_in_use(), before + 6 * 60 * 80 * sizeof(float));
    grid_release(&g);
    EXPECT_EQ(g.channel_count, 0);
    EXPECT_EQ(g.u, nullptr);
    EXPECT_EQ(g.channel[1], nullptr);
    // One array left behind would be 19200 bytes, far over the 1024 allowed here.
    EXPECT_LT(mem_private_in_use(), before + 1024);
    grid_release(&g);  // the second time finds nothing to free
    EXPECT_LT(mem_private_in_use(), before + 1024);
}

TEST(fluid_grid, a_half_made_grid_releases_what_it_has)
{
    const std::size_t before = mem_private_in_use();
    fluid_grid g;
    grid_create(&g, 10, 10);
    // As a create that failed after the first two arrays leaves it.
    mem_free(g.u_prev);
    mem_free(g.v_prev);
    mem_free(g.channel[0]);
    mem_free(g.channel_prev[0]);
    // The freed pointers have to be cleared, or the release would free them a second time.
    g.u_prev = g.v_prev = g.channel[0] = g.channel_prev[0] = nullptr;
    g.channel_count = 0;
    grid_release(&g);
    EXPECT_LT(mem_private_in_use(), before + 1024);
}

TEST(fluid_grid, sizes_past_32_bits_fail_like_any_other_allocation)
{
    // 32768 squared is 2^30 cells, or 2^32 bytes, which wraps to 0 in 32 bits. 46341 is the first
    // side whose square no longer fits a signed 32-bit integer.
    for (int32_t side : {32768, 46341, 2147483647}) {
        fluid_grid g;
        EXPECT_THROW(grid_create(&g, side, side), std::bad_alloc) << side;
        EXPECT_EQ(g.u, nullptr);
        grid_release(&g);
    }
}

TEST(fluid_grid, sides_below_three_are_raised_to_three)
{
    struct { int32_t rows, cols, want_rows, want_cols; } cases[] = {
        {0, 0, 3, 3}, {1, 10, 3, 10}, {10, 2, 10, 3}, {-5, 3, 3, 3}, {3, 3, 3, 3}};
    for (const auto& c : cases) {
        owned_grid t(c.rows, c.cols);
        EXPECT_EQ(t.g.rows, c.want_rows);
        EXPECT_EQ(t.g.cols, c.want_cols);
        fill_random(t.g.u, t.cells(), 1, 5.0f);
        // A 3 by 3 grid has a single inner cell with edges all round it, the tightest case for
        // each of these border values.
        for (int32_t b = 0; b < 4; ++b) {
            t.g.border = b;
            grid_step(&t.g, 0.025f);
        }
    }
}

}  // namespace
