// Every set of solver loops gives the same bits, and grids too large for the
// fast loops still step as the reference does.
#include "fluid/solver_kernels.h"

#include "config/fluid_style.h"
#include "fluid/fluid_grid.h"
#include "fluid/solver_internal.h"
#include "tests/fluid/fluid_reference.h"
#include "tests/fluid/fluid_test_util.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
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
    const solver_kernels* sets[] = {&k_sse2_kernels, &k_avx2_kernels, &k_avx512_kernels};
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

// A smooth swirl that carries a cell about `reach` cells at most, a drift of
// (dx, dy) cells, random jitter of up to `jitter` cells, and every `wild`-th
// cell NaN, infinite or huge: calm and fast fluid, windows of a few rows and
// of many, flow off the edges, and positions no window holds.
struct flow_case {
    const char* name;
    float reach, dx, dy, jitter;
    int32_t wild;
};

void fill_flow(owned_grid& t, const flow_case& f)
{
    const float kx = 0.025f * float(t.g.rows), ky = 0.025f * float(t.g.cols);
    const float wild[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3e9f, -7e8f, 1e30f};
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> jitter(-f.jitter, f.jitter);
    for (int32_t y = 0; y < t.g.rows; ++y)
        for (int32_t x = 0; x < t.g.cols; ++x) {
            const float a = 6.2831853f * float(x) / float(t.g.cols), b = 6.2831853f * float(y) / float(t.g.rows);
            float du = f.reach * std::sin(b) * std::cos(a) + f.dx + jitter(gen);
            float dv = -f.reach * std::sin(a) * std::cos(b) + f.dy + jitter(gen);
            const int32_t i = x + y * t.g.cols;
            if (f.wild && i % f.wild == 3) du = wild[(i / f.wild) % 6];
            if (f.wild && i % f.wild == 5) dv = wild[(i / f.wild + 2) % 6];
            t.g.u[i] = du / kx;
            t.g.v[i] = dv / ky;
            t.g.channel[0][i] = std::sin(0.37f * float(x) + 0.71f * float(y));
            t.g.u_prev[i] = std::cos(0.53f * float(x) - 0.29f * float(y));
            t.g.v_prev[i] = float(i % 97) / 97.0f;
        }
}

TEST(solver_kernels, advection_gives_the_same_bits_in_every_set_for_calm_fast_and_wild_flows)
{
    const flow_case flows[] = {
        {"still", 0.0f, 0.0f, 0.0f, 0.0f, 0},         {"gentle swirl", 0.7f, 0.0f, 0.0f, 0.0f, 0},
        {"swirl", 3.0f, 0.0f, 0.0f, 0.0f, 0},         {"drift", 0.4f, 5.3f, -2.6f, 0.0f, 0},
        {"ripples", 0.5f, 0.0f, 0.3f, 0.45f, 0},      {"storm", 2.0f, 0.0f, 0.0f, 20.0f, 0},
        {"gentle with wild cells", 0.7f, 0.0f, 0.0f, 0.0f, 41},
    };
    // The narrowest grid the eight-lane windows take, narrower than one
    // sixteen-lane window, just one window wide, and a few windows wide with a
    // part group at the end of each row.
    const int32_t sizes[][2] = {{9, 19}, {7, 31}, {40, 32}, {6, 64}, {37, 101}, {50, 282}};
    for (const solver_kernels* set : {&k_sse2_kernels, &k_avx2_kernels, &k_avx512_kernels}) {
        if (!solver_kernels_usable(*set)) continue;
        for (const flow_case& f : flows)
            for (const auto& size : sizes)
                for (int32_t border = 0; border < k_border_modes; ++border) {
                    owned_grid t(size[0], size[1], border);
                    fill_flow(t, f);
                    const std::size_t n = std::size_t(t.cells());
                    const float* src[3] = {t.g.channel[0], t.g.u_prev, t.g.v_prev};
                    const int32_t kinds[3] = {field_scalar, field_u, field_v};
                    // One array, two (as the velocity goes) and three.
                    for (int32_t count = 1; count <= 3; ++count) {
                        std::vector<float> plain(3 * n), wide(3 * n);
                        float* plain_dst[3] = {&plain[0], &plain[n], &plain[2 * n]};
                        float* wide_dst[3] = {&wide[0], &wide[n], &wide[2 * n]};
                        {
                            use_kernels use(&k_portable_kernels);
                            advect_together(&t.g, src, plain_dst, kinds, count, t.g.u, t.g.v, 0.025f);
                        }
                        {
                            use_kernels use(set);
                            advect_together(&t.g, src, wide_dst, kinds, count, t.g.u, t.g.v, 0.025f);
                        }
                        EXPECT_TRUE(same_bits(plain.data(), wide.data(), 3 * t.cells()))
                            << set->name << " " << f.name << " on " << size[0] << " x " << size[1] << " mode "
                            << border << ", " << count << " arrays";
                    }
                }
    }
}

// The relaxation of four times the pressure, where the projection takes it,
// leaves exactly four times the pressure's bits, and the gradient of it at a
// quarter the gradient's.
TEST(solver_kernels, four_times_the_pressure_gives_the_pressures_bits)
{
    const int32_t sizes[][2] = {{212, 282}, {17, 40}, {40, 17}, {5, 7}};
    int32_t compared = 0;
    for (const solver_kernels* set : {&k_avx2_kernels, &k_avx512_kernels}) {
        if (!solver_kernels_usable(*set) || !set->relax_fourfold) continue;
        for (const auto& size : sizes)
            for (int32_t edges : {relax_edges_copy, relax_edges_zero}) {
                owned_grid t(size[0], size[1]);
                const projection_scratch s = projection_scratch_of(&t.g);
                std::vector<float> U(t.cells()), V(t.cells());
                fill_random(U.data(), t.cells(), 11, 0.2f);
                fill_random(V.data(), t.cells(), 12, 0.2f);
                ASSERT_TRUE(set->divergence(U.data(), V.data(), s.D, s.offset, size[0], size[1], false)) << set->name;
                set->relax(s.P, s.D, s.offset, s.steps, size[0], size[1], 20, edges);
                const std::vector<float> P(s.P, s.P + s.size);
                std::vector<float> U4 = U, V4 = V;
                set->gradient(U.data(), V.data(), s.P, s.offset, size[0], size[1], false, 1.0f);
                EXPECT_EQ(relax_pressure(*set, s, size[0], size[1], edges, true), 0.25f);
                set->gradient(U4.data(), V4.data(), s.P, s.offset, size[0], size[1], false, 0.25f);
                // Every cell but the corners, which nothing reads.
                int32_t wrong = 0;
                for (int32_t y = 0; y < size[0]; ++y)
                    for (int32_t x = 0; x < size[1]; ++x) {
                        if ((x == 0 || x == size[1] - 1) && (y == 0 || y == size[0] - 1)) continue;
                        const int32_t i = s.offset[x + y] + y;
                        const float four = 4.0f * P[i];
                        wrong += !same_bits(&s.P[i], &four, 1);
                    }
                EXPECT_EQ(wrong, 0) << set->name << " on " << size[0] << " x " << size[1] << " edges " << edges;
                EXPECT_TRUE(same_bits(U.data(), U4.data(), t.cells()) && same_bits(V.data(), V4.data(), t.cells()))
                    << set->name << " on " << size[0] << " x " << size[1] << " edges " << edges;
                ++compared;
            }
    }
    if (compared == 0) GTEST_SKIP() << "this processor has no set that relaxes four times the pressure";
}

// Tiny, huge and not finite divergences anywhere in the grid keep the sweeps
// from taking four times the pressure; zeros and the sizes of stirred fluid
// let them (the sets draw the line where they find it cheapest, between 2^-86
// and 2^-80). On 16 rows a u of -32 c at one cell gives the cell left of it a
// divergence of exactly c, the one right of it -c, and the others 0.
TEST(solver_kernels, only_moderate_divergences_take_four_times_the_pressure)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float divergence;
        bool moderate;
    } cases[] = {{0.0f, true},       {0x1p-60f, true},  {-3e-9f, true},     {0x1.8p90f, true},
                 {0x1p-100f, false}, {0x1p-140f, false}, {0x1p110f, false}, {-inf, false},
                 {std::nanf(""), false}};
    const int32_t rows = 16, cols = 61;
    int32_t compared = 0;
    for (const solver_kernels* set : {&k_avx2_kernels, &k_avx512_kernels}) {
        if (!solver_kernels_usable(*set) || !set->relax_fourfold) continue;
        for (const auto& c : cases)
            for (const auto& at : {std::pair{1, 1}, std::pair{30, 7}, std::pair{58, 14}}) {
                owned_grid t(rows, cols);
                const projection_scratch s = projection_scratch_of(&t.g);
                std::vector<float> U(t.cells(), 0.0f), V(t.cells(), 0.0f);
                U[std::size_t(at.first + 1 + at.second * cols)] = -32.0f * c.divergence;
                EXPECT_EQ(set->divergence(U.data(), V.data(), s.D, s.offset, rows, cols, false), c.moderate)
                    << set->name << ": " << c.divergence << " at " << at.first << ", " << at.second;
                ++compared;
            }
        // Repeat mode takes the plain sweeps, which the divergence tells too.
        owned_grid t(rows, cols);
        const projection_scratch s = projection_scratch_of(&t.g);
        const std::vector<float> U(t.cells(), 0.0f), V = U;
        EXPECT_FALSE(set->divergence(U.data(), V.data(), s.D, s.offset, rows, cols, true)) << set->name;
    }
    if (compared == 0) GTEST_SKIP() << "this processor has no set that relaxes four times the pressure";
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
