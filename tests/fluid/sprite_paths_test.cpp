// The twelve sprite paths on a 41 x 31 grid (whole halves 20 and 15), at
// chosen times of a driven timer.
#include "tests/fluid/sprite_fixture.h"

#include "platform/os.h"

#include <cmath>
#include <set>
#include <string>

namespace {

constexpr float k_pi = 3.14159265f;
constexpr float k_tol = 2e-3f;

using sprite_paths = sprite_stage;

// Where a single-point path is at time t; velocity checked where it is its own.
struct single_case {
    const char* name;
    int kind;
    float t;
    float x, y;
    float strength;
};

TEST_F(sprite_paths, single_points_at_chosen_times)
{
    const single_case cases[] = {
        // 200 degrees per second on a radius shrinking 5 cells a second from 15.5.
        {"spiral at 90 degrees", sprite_spiral, 0.45f, 20.0f + 13.25f, 15.0f, 0.75f},
        {"spiral at 180 degrees", sprite_spiral, 0.9f, 20.0f, 15.0f - 11.0f, 0.75f},
        {"spiral after its radius restarts", sprite_spiral, 3.2f,
         20.0f + 15.0f * std::sin(280.0f * k_pi / 180), 15.0f + 15.0f * std::cos(280.0f * k_pi / 180),
         0.75f},
        // Six columns in turn, one every 1.5 s, each swept top to bottom.
        {"vert_line first column", sprite_vert_line, 0.75f, 41 * 0.1f, 31 * 0.5f, 1.0f},
        {"vert_line second column", sprite_vert_line, 2.0f, 41 * 0.5f, 31 / 3.0f, 1.0f},
        {"vert_line sixth column", sprite_vert_line, 8.25f, 41 * 0.7f, 31 * 0.5f, 1.0f},
        {"vert_line back to the first", sprite_vert_line, 9.75f, 41 * 0.1f, 31 * 0.5f, 1.0f},
        {"horz_line second row", sprite_horz_line, 2.0f, 41 / 3.0f, 31 * 0.5f, 1.0f},
        {"horz_line fifth row", sprite_horz_line, 6.75f, 41 * 0.5f, 31 * 0.9f, 1.0f},
        // Down (or right) every 5 s, swinging by half the width (height) in radians.
        {"vert_sine", sprite_vert_sine, k_pi, 20.0f - 20.5f, 31 * (0.2f * k_pi - 0.0f), 1.0f},
        {"vert_sine one sweep later", sprite_vert_sine, k_pi + 5.0f,
         20.0f + 20.5f * std::cos(k_pi + 5.0f), 31 * (0.2f * k_pi), 1.0f},
        {"horz_sine", sprite_horz_sine, 2 * k_pi, 41 * (0.4f * k_pi - 1.0f), 15.0f + 15.5f, 1.0f},
        // Both amplitudes are half the height.
        {"figure8", sprite_figure8, k_pi / 4, 20.0f + 15.5f, 15.0f + 15.5f * std::cos(k_pi / 4),
         1.0f},
        {"figure8 quarter period", sprite_figure8, k_pi / 2, 20.0f, 15.0f, 1.0f},
    };
    for (const single_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_grid(41, 31);
        run_kind_at(c.kind, c.t);
        EXPECT_EQ(scene->sprite_count, 1);
        EXPECT_NEAR(x(0), c.x, k_tol);
        EXPECT_NEAR(y(0), c.y, k_tol);
        EXPECT_FLOAT_EQ(scene->sprite_strength[0], c.strength);
    }
}

TEST_F(sprite_paths, spiral_pushes_along_its_circle)
{
    run_kind_at(sprite_spiral, 0.45f);
    const float s = 0.1f * 13.25f / 31.0f;
    EXPECT_NEAR(vx(0), 0.0f, 1e-5f);
    EXPECT_NEAR(vy(0), s, 1e-5f);
}

TEST_F(sprite_paths, moving_points_push_with_their_own_displacement)
{
    // One frame of 1/60 s: the line moves 31 * (2/3) / 60 rows, the sine
    // 31 * 0.2 / 60 rows; factor 0.01.
    run_kind_at(sprite_vert_line, 2.0f);
    EXPECT_NEAR(vx(0), 0.0f, 1e-6f);
    EXPECT_NEAR(vy(0), 0.01f * 31.0f * (2.0f / 3.0f) / 60.0f, 2e-5f);

    use_grid(41, 31);
    run_kind_at(sprite_horz_line, 2.0f);
    EXPECT_NEAR(vx(0), 0.01f * 41.0f * (2.0f / 3.0f) / 60.0f, 2e-5f);
    EXPECT_NEAR(vy(0), 0.0f, 1e-6f);
}

TEST_F(sprite_paths, a_line_that_starts_over_pushes_nothing)
{
    // From the bottom of one column to the top of the next.
    run_kind_at(sprite_vert_line, 1.505f, 0.01f);
    EXPECT_NEAR(y(0), 31 * 0.00333f, 0.01f);
    EXPECT_EQ(vx(0), 0.0f);
    EXPECT_EQ(vy(0), 0.0f);
}

TEST_F(sprite_paths, cross_sweeps_both_diagonals_every_four_seconds)
{
    run_kind_at(sprite_cross, 1.0f);
    ASSERT_EQ(scene->sprite_count, 2);
    EXPECT_NEAR(x(0), 10.25f, k_tol);
    EXPECT_NEAR(y(0), 7.75f, k_tol);
    EXPECT_NEAR(x(1), 10.25f, k_tol);
    EXPECT_NEAR(y(1), 23.25f, k_tol);
    EXPECT_FLOAT_EQ(scene->sprite_strength[0], 0.75f);
    EXPECT_FLOAT_EQ(scene->sprite_strength[1], 0.75f);
    // Factor 0.015 on a sixtieth of a quarter sweep.
    EXPECT_NEAR(vx(0), 0.015f * 41 / 240.0f, 2e-5f);
    EXPECT_NEAR(vy(0), 0.015f * 31 / 240.0f, 2e-5f);
    EXPECT_NEAR(vy(1), -0.015f * 31 / 240.0f, 2e-5f);

    run_kind_at(sprite_cross, 5.0f);
    EXPECT_NEAR(x(0), 10.25f, k_tol) << "the same place one period later";
}

// A saver left on for a week: the sweep goes on in steps of the frame time, just
// where it went in the first minutes (a week is a whole number of sweeps).
TEST_F(sprite_paths, a_week_on_the_cross_still_moves_with_every_frame)
{
    constexpr double week = 7 * 24 * 3600.0;
    float previous = -1.0f;
    for (int frame = 0; frame < 100; ++frame) {
        const float dt = 0.005f;  // 200 frames per second
        run_kind_at(sprite_cross, 1.0 + frame * double(dt), dt);
        const float early = x(0);
        run_kind_at(sprite_cross, week + 1.0 + frame * double(dt), dt);
        EXPECT_NEAR(x(0), early, 0.005f) << "frame " << frame;
        if (frame > 0) {
            EXPECT_NEAR(x(0) - previous, 41 * dt / 4, 0.005f) << "frame " << frame;
        }
        previous = x(0);
    }
}

TEST_F(sprite_paths, cross_wrapping_to_its_start_pushes_nothing)
{
    run_kind_at(sprite_cross, 4.005f, 0.01f);
    EXPECT_LT(x(0), 0.1f);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(vx(k), 0.0f);
        EXPECT_EQ(vy(k), 0.0f);
    }
    splat_points(scene.get(), dye.data(), u.data(), v.data());
    for (std::size_t i = 0; i < u.size(); ++i) {
        ASSERT_EQ(u[i], 0.0f);
        ASSERT_EQ(v[i], 0.0f);
    }
}

TEST_F(sprite_paths, whirlpool_circles_both_ways_on_a_breathing_radius)
{
    run_kind_at(sprite_whirlpool, 0.45f);
    ASSERT_EQ(scene->sprite_count, 2);
    const float r = 0.25f * 31 * (1 + std::sin(0.045f)) + 5;
    const float s = 0.1f * r / 31;
    EXPECT_NEAR(x(0), 20 + r, k_tol);
    EXPECT_NEAR(y(0), 15.0f, k_tol);
    EXPECT_NEAR(x(1), 20 - (r - 3.1f), k_tol);
    EXPECT_NEAR(y(1), 15.0f, k_tol);
    EXPECT_NEAR(vx(0), 0.0f, 1e-5f);
    EXPECT_NEAR(vy(0), s, 1e-5f);
    EXPECT_NEAR(vy(1), -s, 1e-5f);
    EXPECT_FLOAT_EQ(scene->sprite_strength[1], 0.75f);
}

TEST_F(sprite_paths, bubble_keeps_its_circle_for_two_turns)
{
    // The circle of period k is drawn from a generator seeded with k.
    const auto expected = [](uint32_t period, float a_deg, float* ex, float* ey) {
        random_seed(period);
        const float cx = static_cast<float>(random_next() % 41);
        const float cy = static_cast<float>(random_next() % 31);
        const float r = 0.1f * static_cast<float>(random_next() % 41);
        *ex = cx + r * std::sin(a_deg * k_pi / 180);
        *ey = cy + r * std::cos(a_deg * k_pi / 180);
    };
    float ex, ey;
    run_kind_at(sprite_bubble, 1.0f);
    expected(0, 100.0f, &ex, &ey);
    EXPECT_NEAR(x(0), ex, k_tol);
    EXPECT_NEAR(y(0), ey, k_tol);
    EXPECT_FLOAT_EQ(scene->sprite_strength[0], 1.0f);

    const float first_x = x(0), first_y = y(0);
    run_kind_at(sprite_bubble, 4.6f);  // one turn later, same circle
    EXPECT_NEAR(x(0), first_x, k_tol);
    EXPECT_NEAR(y(0), first_y, k_tol);

    run_kind_at(sprite_bubble, 8.2f);  // two turns later: the next circle
    expected(1, 100.0f, &ex, &ey);
    EXPECT_NEAR(x(0), ex, k_tol);
    EXPECT_NEAR(y(0), ey, k_tol);
}

TEST_F(sprite_paths, matrix_falls_at_three_speeds_and_reappears)
{
    choose_only(sprite_matrix);
    ASSERT_EQ(scene->sprite_count, 3);
    float start_y[3];
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(scene->sprite_strength[i], 1.0f);
        EXPECT_EQ(x(i), std::floor(x(i)));
        EXPECT_EQ(2 * y(i), std::floor(2 * y(i))) << "half a whole row";
        EXPECT_LE(y(i), 15.0f) << "starts in the upper half";
        start_y[i] = y(i);
    }
    frame_at(0.3f, 0.1f);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float lane = static_cast<float>(i + 1);
        EXPECT_NEAR(y(i) - start_y[i], 31 * 0.1f * lane * 0.1f, 1e-4f);
        const float b = 200 * 0.3f / lane * k_pi / 180;
        EXPECT_NEAR(vx(i), 0.025f * std::sin(b), 1e-5f);
        EXPECT_NEAR(vy(i), 0.025f * std::cos(b), 1e-5f);
    }

    scene->sprite_position[2][1] = 30.9f;  // past the bottom after this frame
    frame_at(0.4f, 0.1f);
    EXPECT_EQ(x(2), std::floor(x(2)));
    EXPECT_EQ(y(2), std::floor(y(2))) << "a random whole cell";
    EXPECT_LT(y(2), 31.0f);
    EXPECT_GE(x(2), 0.0f);
    EXPECT_LT(x(2), 41.0f);
}

TEST_F(sprite_paths, flock_starts_ten_points_in_the_upper_half)
{
    choose_only(sprite_flock);
    ASSERT_EQ(scene->sprite_count, 10);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(scene->sprite_strength[k], 0.25f);
        EXPECT_NEAR(std::hypot(vx(k), vy(k)), 0.02f, 1e-5f);
        EXPECT_LE(y(k), 15.5f);
    }
}

// One frame of the flock from hand-placed points at T = 0, dt 0.1: the target
// is (20, 15 + 7.75); a point steers half way between its neighbours' weighted
// middle and the target.
TEST_F(sprite_paths, flock_steers_between_its_neighbours_and_the_target)
{
    struct flock_case {
        const char* name;
        int count;
        float second_x;      // the other point at (second_x, 0)
        float steer_x;       // expected velocity change of point 0 / 1e-4
    };
    const flock_case cases[] = {
        {"alone", 1, 0.0f, 10.0f},
        {"neighbour at half the height weighs one half", 2, 15.5f,
         0.5f * ((0.5f * 15.5f) / 1.5f + 20.0f)},
        {"neighbour beyond the height is left out", 2, 40.0f, 10.0f},
    };
    for (const flock_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_grid(41, 31);
        scene->sprite_choice = sprite_flock;
        scene->sprite_count = c.count;
        scene->sprite_position[1][0] = c.second_x;
        frame_at(0.0f, 0.1f);
        EXPECT_NEAR(vx(0), 1e-4f * c.steer_x, 1e-7f);
        EXPECT_NEAR(vy(0), 1e-4f * 0.5f * 22.75f, 1e-7f);
        // Every point moves by its velocity times dt * 10 rows.
        EXPECT_NEAR(x(0), vx(0) * 31.0f, 1e-6f);
        EXPECT_NEAR(y(0), vy(0) * 31.0f, 1e-6f);
        EXPECT_EQ(scene->sprite_count, c.count);
    }
}

TEST_F(sprite_paths, explosions_burst_only_on_the_five_per_second_tick)
{
    scene->sprite_choice = sprite_explosions;
    frame_at(1.0f, 1.0f / 60, true);
    ASSERT_EQ(scene->sprite_count, 1);
    EXPECT_EQ(x(0), std::floor(x(0)));
    EXPECT_EQ(y(0), std::floor(y(0)));
    EXPECT_NEAR(std::hypot(vx(0), vy(0)), 0.1f, 1e-5f);

    // Strengths are the ten steps 0.2 to 2.0.
    std::set<int> steps;
    for (int i = 0; i < 300; ++i) {
        frame_at(1.0f + 0.2f * i, 1.0f / 60, true);
        const float fifths = scene->sprite_strength[0] / 0.2f;
        ASSERT_NEAR(fifths, std::round(fifths), 1e-4f);
        steps.insert(static_cast<int>(std::lround(fifths)));
    }
    EXPECT_EQ(steps.size(), 10u);
    EXPECT_EQ(*steps.begin(), 1);
    EXPECT_EQ(*steps.rbegin(), 10);

    frame_at(1.02f, 1.0f / 60, false);
    EXPECT_EQ(scene->sprite_count, 0);
    splat_points(scene.get(), dye.data(), u.data(), v.data());
    for (float d : dye) ASSERT_EQ(d, 0.0f) << "nothing on a frame without the tick";
}

TEST_F(sprite_paths, explosions_come_five_times_a_second_of_the_frame_timer)
{
    scene->sprite_choice = sprite_explosions;
    os_clock_set_manual(true);
    uint32_t now = 50000;
    os_clock_set(now);
    frame_timer_update(&timer);
    int bursts = 0;
    for (int i = 0; i < 625; ++i) {  // 10 s at 16 ms a frame
        now += 16;
        os_clock_set(now);
        frame_timer_update(&timer);
        choose_sprite_kind(&app, scene.get());
        move_sprites(scene.get());
        bursts += scene->sprite_count;
    }
    os_clock_set_manual(false);
    EXPECT_NEAR(bursts, 50, 1);
}

// Every kind over 40 s of frames: the right number of points, all finite, and
// splats that stay inside the arrays.
TEST_F(sprite_paths, every_kind_runs_long_with_finite_points)
{
    const int counts[k_sprite_kinds] = {2, 10, 1, 1, 3, 1, 1, 1, 1, 1, 2, 1};
    for (int kind = 0; kind < k_sprite_kinds; ++kind) {
        SCOPED_TRACE(k_sprite_keywords[kind]);
        use_grid(141, 106);  // splats of five cells
        if (kind == sprite_flock || kind == sprite_matrix)
            choose_only(kind);
        else
            scene->sprite_choice = kind;
        int seen_points = 0;
        for (int i = 0; i < 2400; ++i) {
            const bool tick = i % 12 == 0;
            frame_at(static_cast<float>(i) / 60.0f, 1.0f / 60.0f, tick);
            if (kind == sprite_explosions)
                ASSERT_EQ(scene->sprite_count, tick ? 1 : 0);
            else
                ASSERT_EQ(scene->sprite_count, counts[kind]);
            for (int k = 0; k < scene->sprite_count; ++k) {
                ASSERT_TRUE(std::isfinite(x(k)) && std::isfinite(y(k))) << "frame " << i;
                ASSERT_TRUE(std::isfinite(vx(k)) && std::isfinite(vy(k))) << "frame " << i;
            }
            seen_points += scene->sprite_count;
            splat_points(scene.get(), dye.data(), u.data(), v.data());
        }
        EXPECT_GT(seen_points, 0);
        for (std::size_t i = 0; i < dye.size(); ++i)
            ASSERT_TRUE(std::isfinite(dye[i]) && std::isfinite(u[i]) && std::isfinite(v[i]));
    }
}

}  // namespace
