// The frame update on a driven frame timer: when the loader starts, the first
// picture, the cross-fade and swap, and the per-frame work on the fluid.
#include "fluid/frame_update.h"

#include "fluid/fluid_grid.h"
#include "fluid/sprites.h"
#include "render/decoded_image.h"
#include "render/scene_build.h"
#include "render/scene_state.h"
#include "tests/render/picture_fixtures.h"
#include "tests/render/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace scene_fixture;

// The default detail: big enough for the sprites' splats to reach past their own cell.
constexpr int k_test_detail = 15000;

class frame_update_test : public scene_env {
protected:
    // One frame of dt seconds.
    void frame(float dt)
    {
        // The clock moves before the update, so frame_update sees the time at the frame's end.
        timer.dt = dt;
        timer.total_time += dt;
        frame_update(app.get());
    }

    // Frames of 20 ms until `done` holds; false when it never did.
    template <typename Done>
    bool frames_until(Done done, int limit = 20000)
    {
        // Tests the condition before each frame, so none is run once it holds; the check after the
        // loop covers the last frame. The default limit is 400 s on the driven clock.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame(0.02f);
        }
        return done();
    }

    void configure_style(const style_spec& style)
    {
        config_setup setup;
        setup.detail = k_test_detail;
        setup.styles = {style};
        configure(setup);
    }

    // Both scenes built here and now, the first one on screen.
    void build_both(const style_spec& style)
    {
        // Builds on the calling thread, so a test needs neither the loader nor five seconds of
        // frames to have its pictures.
        configure_style(style);
        update_image(app.get(), app->current_scene);
        update_image(app.get(), app->next_scene);
        ASSERT_TRUE(scene_is_ready(app->current_scene));
        ASSERT_TRUE(scene_is_ready(app->next_scene));
        timer.total_time = 1.0f;  // before the loader's time
    }

    // Follows current_scene: after a swap it gives the other scene's grid, so pointers taken
    // earlier belong to the outgoing picture.
    fluid_grid* grid() { return app->current_scene->grid; }
    int cells() { return grid()->rows * grid()->cols; }
};

// Seeds this thread's generator so that the first sprite choice finds a kind.
void seed_for_a_sprite_choice()
{
    // Tries seeds in turn until the first draw leaves a remainder other than 0. The tests call it
    // after build_both, so that no draw made while building can come in between.
    for (uint32_t seed = 1;; ++seed) {
        random_seed(seed);
        if (random_next() % k_sprite_kinds != 0) {
            // The trial draw moved the generator on; seeding again makes the next draw that same
            // one.
            random_seed(seed);
            return;
        }
    }
}

TEST_F(frame_update_test, nothing_loads_in_the_first_five_seconds_then_the_first_picture_comes_at_once)
{
    configure_style(style_spec{});
    // The condition looks at the time the coming frame will reach, so the last frame ends at or
    // before 5 s.
    while (timer.total_time + 0.02f <= 5.0f) {
        frame(0.02f);
        ASSERT_EQ(nullptr, app->loader_thread) << "at " << timer.total_time << " s";
    }
    ASSERT_EQ(nullptr, app->current_scene->grid);

    scene_state* first = app->next_scene;
    ASSERT_TRUE(frames_until([&] { return app->current_scene->grid != nullptr; }));
    EXPECT_EQ(first, app->current_scene);
    EXPECT_TRUE(scene_is_ready(first));
    EXPECT_STREQ("Wavelume", first->path);
    EXPECT_EQ(0.0f, first->fade);
    EXPECT_EQ(30.0f, first->time_left) << "the frame of the swap does nothing more";
    EXPECT_EQ(nullptr, app->loader_thread);
    EXPECT_FALSE(scene_is_ready(app->next_scene));

    // The next frame sets the loader on the empty scene; the first picture keeps its time.
    frame(0.02f);
    EXPECT_NE(nullptr, app->loader_thread);
    ASSERT_TRUE(frames_until([&] { return scene_is_ready(app->next_scene); }));
    os_thread* loader = app->loader_thread;
    frame(0.02f);
    EXPECT_EQ(first, app->current_scene);
    EXPECT_EQ(0.0f, first->fade);
    EXPECT_EQ(loader, app->loader_thread) << "closed when the fade starts, and no second loader";
}

TEST_F(frame_update_test, time_zero_fades_at_once_and_the_fade_takes_four_seconds)
{
    style_spec still;
    still.time = 0;
    build_both(still);
    scene_state* outgoing = app->current_scene;
    scene_state* incoming = app->next_scene;

    // With no display time and a ready successor, the first frame already fades: 0.02 s of 4 s is
    // 0.005.
    frame(0.02f);
    EXPECT_FLOAT_EQ(0.005f, outgoing->fade);
    int frames = 1;
    float before = outgoing->fade;
    while (app->current_scene == outgoing && frames < 1000) {
        before = outgoing->fade;
        frame(0.02f);
        ++frames;
    }
    // 1 / 0.005 is 200 frames, the one before the loop included; one either way allows for
    // rounding in the repeated sums.
    EXPECT_GE(frames, 199);
    EXPECT_LE(frames, 201);
    EXPECT_LT(before, 1.0f) << "the swap comes on the frame the fade first reaches 1";
    EXPECT_GE(outgoing->fade, 1.0f);
    EXPECT_EQ(incoming, app->current_scene);
    EXPECT_EQ(outgoing, app->next_scene);
    EXPECT_FALSE(scene_is_ready(outgoing)) << "handed back to be rebuilt";
    EXPECT_EQ(0.0f, incoming->fade);
}

TEST_F(frame_update_test, an_overdue_picture_keeps_moving_until_the_next_is_ready)
{
    style_spec still;
    still.time = 0;
    build_both(still);
    scene_state* current = app->current_scene;
    scene_set_ready(app->next_scene, false);  // as if its build were still running
    // Fifty frames are 1 s, taking time_left from 0 to about -1; the bound of -0.9 leaves room for
    // rounding. The clock only gets to 2 s, too early for a loader to start on the scene marked
    // unready.
    for (int i = 0; i < 50; ++i) frame(0.02f);
    EXPECT_EQ(0.0f, current->fade);
    EXPECT_LT(current->time_left, -0.9f);
    EXPECT_EQ(current, app->current_scene);

    scene_set_ready(app->next_scene, true);
    frame(0.02f);
    EXPECT_FLOAT_EQ(0.005f, current->fade) << "the fade starts from 0 all the same";
}

TEST_F(frame_update_test, gravity_pulls_dense_dye_down_and_the_dye_fades)
{
    // Gravity of zero or below must leave v untouched, even in cells at 1.5; only a positive one
    // pulls, damps and caps v at 1.
    for (float g : {0.0f, -1.0f, 0.5f}) {
        build_both(style_spec{});
        app->current_scene->style.gravity = g;
        const int n = cells();
        float* v = grid()->v;
        float* dye = grid()->channel[0];
        for (int i = 0; i < n; ++i) {
            v[i] = (i % 7 - 3) * 0.5f;
            dye[i] = static_cast<float>(i % 5) * 2.5f;
        }
        // Chosen to run into the cap at gravity 0.5: (0.99 + 0.5 x 0.01 x 10) x 0.99 = 1.0296,
        // which becomes 1.
        v[0] = 0.99f;
        dye[0] = 10.0f;
        const std::vector<float> v0(v, v + n), dye0(dye, dye + n);

        frame(0.01f);  // too short for a solver step
        ASSERT_FLOAT_EQ(0.01f, grid()->step_accumulator);
        for (int i = 0; i < n; ++i) {
            float want = v0[i];
            if (g > 0.0f) want = std::min((v0[i] + g * 0.01f * dye0[i]) * (1.0f - 2.0f * g * 0.01f), 1.0f);
            ASSERT_FLOAT_EQ(want, v[i]) << "gravity " << g << ", cell " << i;
            ASSERT_NEAR(dye0[i] * (1.0f - 0.25f * 0.01f), dye[i], 1e-5f) << "cell " << i;
        }
        if (g > 0.0f) {
            EXPECT_EQ(1.0f, v[0]) << "v stops at 1";
        }
        app->release();
    }
}

TEST_F(frame_update_test, velocity_injected_between_solver_steps_is_kept)
{
    style_spec spiral;
    spiral.sprites = {"spiral"};
    build_both(spiral);
    seed_for_a_sprite_choice();
    const int n = cells();
    std::vector<float> u_in(n), v_in(n), dye_in(n);

    // Frames of 0.01 s add up to 0.01, 0.02 and 0.03 against a step of 0.025, so the first two
    // show injection alone and only the third solves.
    frame(0.01f);
    ASSERT_EQ(sprite_spiral, app->current_scene->sprite_choice);
    const std::vector<float> u1(grid()->u, grid()->u + n), v1(grid()->v, grid()->v + n);
    // Without some velocity from the first frame, the sums below could not tell adding from
    // overwriting.
    ASSERT_TRUE(std::any_of(u1.begin(), u1.end(), [](float x) { return x != 0.0f; }));

    frame(0.01f);
    ASSERT_FLOAT_EQ(0.02f, grid()->step_accumulator) << "still no solver step";
    // Repeats the second frame's splat into zeroed arrays, from the points that frame left behind;
    // the grid must hold the earlier velocity plus dt times this.
    splat_gathered(grid(), frame_points(), dye_in.data(), u_in.data(), v_in.data());
    for (int i = 0; i < n; ++i) {
        ASSERT_FLOAT_EQ(u1[i] + 0.01f * u_in[i], grid()->u[i]) << "cell " << i;
        ASSERT_FLOAT_EQ(v1[i] + 0.01f * v_in[i], grid()->v[i]) << "cell " << i;
    }

    frame(0.01f);
    EXPECT_NEAR(0.005f, grid()->step_accumulator, 1e-6f) << "the third frame steps the solver";
}

TEST_F(frame_update_test, colour_wheel_paints_each_point_its_hue)
{
    style_spec wheel;
    wheel.color = "wheel";
    wheel.sprites = {"whirlpool"};
    build_both(wheel);
    seed_for_a_sprite_choice();
    // Set by hand rather than through frame(), which would add dt first and make the time 10.01
    // and the first hue 100.1.
    timer.total_time = 10.0f;
    timer.dt = 0.01f;
    frame_update(app.get());
    ASSERT_EQ(sprite_whirlpool, app->current_scene->sprite_choice);
    const injection_points* points = frame_points();
    // Hue is 90 per point index plus 10 per second: the first point shows the time part alone,
    // 100, and the second adds 90.
    ASSERT_EQ(2, points->density_count);

    const fluid_style& style = app->current_scene->style;
    const float* hue = grid()->channel[style.hue_channel];
    const density_point& second = points->density[1];
    EXPECT_FLOAT_EQ(190.0f, hue[second.x + second.y * grid()->cols]) << "90 x 1 + 10 x 10";
    const density_point& first = points->density[0];
    EXPECT_FLOAT_EQ(100.0f, hue[first.x + first.y * grid()->cols]);
    // The hue density took the frame's dye and faded by half a second's share.
    const float* density = grid()->channel[style.hue_density_channel];
    EXPECT_GT(density[second.x + second.y * grid()->cols], 0.0f);
}

TEST_F(frame_update_test, texture_spring_pulls_the_soup_family_back_to_rest)
{
    const struct {
        const char* imagewarp;
        float k;  // -1: no spring
    } cases[] = {{"gelatin", 0.05f}, {"mush", 0.0f}, {"soup", -1.0f}};
    for (const auto& c : cases) {
        style_spec style;
        style.imagewarp = c.imagewarp;
        build_both(style);
        const fluid_style& s = app->current_scene->style;
        ASSERT_FLOAT_EQ(c.k, s.warp_param) << c.imagewarp;
        const int i = grid()->cols * 3 + 4;
        float* tu = grid()->channel[s.warp_channel_u];
        float* tv = grid()->channel[s.warp_channel_v];
        tu[i] = app->current_scene->rest_u[i] + 0.1f;
        tv[i] = app->current_scene->rest_v[i] - 0.2f;
        grid()->u[i] = 0.2f;
        grid()->v[i] = 0.4f;

        // Too short for a solver step, which would carry the velocity away from the sums below.
        frame(0.01f);
        // The pull is a quarter of the offset from rest less k times the velocity. For gelatin u
        // becomes 0.2 + 0.25 x (0.1 - 0.01) = 0.2225 and v becomes 0.4 + 0.25 x (-0.2 - 0.02) =
        // 0.345; soup leaves both alone.
        const float want_u = c.k < 0.0f ? 0.2f : 0.2f + 0.25f * (0.1f - c.k * 0.2f);
        const float want_v = c.k < 0.0f ? 0.4f : 0.4f + 0.25f * (-0.2f - c.k * 0.4f);
        EXPECT_NEAR(want_u, grid()->u[i], 1e-6f) << c.imagewarp;
        EXPECT_NEAR(want_v, grid()->v[i], 1e-6f) << c.imagewarp;
        app->release();
    }
}

TEST_F(frame_update_test, a_grid_too_big_for_the_scratch_stack_skips_the_fluid_work)
{
    build_both(style_spec{});
    const int n = cells();
    std::fill(grid()->v, grid()->v + n, 0.5f);
    std::fill(grid()->channel[0], grid()->channel[0] + n, 2.0f);

    scratch_stack* full = g_host->scratch;
    std::vector<char> small(static_cast<std::size_t>(n) * 8);  // two arrays' worth, not four
    scratch_stack tight{small.data(), 0, static_cast<uint32_t>(small.size())};
    g_host->scratch = &tight;
    frame(0.03f);
    // Put back before anything else runs: tight and small are locals, and the host must not keep
    // pointing at them.
    g_host->scratch = full;

    EXPECT_TRUE(logged("Stack Overflow"));
    EXPECT_EQ(0u, tight.top) << "the blocks taken are given back";
    // Had the solver run, about 0.005 would be left; 0 shows that the frame's time was not even
    // counted.
    EXPECT_EQ(0.0f, grid()->step_accumulator) << "no solver step";
    EXPECT_EQ(2.0f, grid()->channel[0][n / 2]) << "no dye fade";
    EXPECT_NEAR(30.0f - 0.03f, app->current_scene->time_left, 1e-5f) << "the picture's time still runs";

    frame(0.03f);
    EXPECT_EQ(0u, full->top);
    EXPECT_LT(grid()->channel[0][n / 2], 2.0f);
}

// A mistyped detail gets the largest grid the mesh can index, and that grid's
// frames fit the scratch stack: the picture is drawn whole and keeps moving.
TEST_F(frame_update_test, a_mistyped_detail_still_gives_a_whole_moving_picture)
{
    config_setup setup;
    setup.detail = 999999999;
    configure(setup);
    update_image(app.get(), app->current_scene);
    update_image(app.get(), app->next_scene);
    ASSERT_TRUE(scene_is_ready(app->current_scene));
    timer.total_time = 1.0f;

    const scene_state* scene = app->current_scene;
    EXPECT_LE(scene->vertex_count, static_cast<uint32_t>(k_max_grid_cells));
    // The lower bound, nine tenths of the cap, shows that the figure is cut to the limit rather
    // than replaced by some small default.
    EXPECT_GT(scene->vertex_count, static_cast<uint32_t>(k_max_grid_cells) * 9 / 10);
    EXPECT_FALSE(logged("too many vertices"));
    uint32_t highest = 0;
    // Looks through the whole strip: a highest index short of the last vertex would mean part of
    // the mesh is never drawn.
    for (uint32_t i = 0; i < scene->index_count; ++i) highest = std::max<uint32_t>(highest, scene->indices[i]);
    EXPECT_EQ(scene->vertex_count - 1, highest) << "the strip reaches the last vertex";

    const int n = cells();
    std::fill(grid()->v, grid()->v + n, 0.5f);
    std::fill(grid()->channel[0], grid()->channel[0] + n, 2.0f);
    frame(0.03f);
    EXPECT_FALSE(logged("Stack Overflow"));
    EXPECT_LT(grid()->channel[0][n / 2], 2.0f) << "the dye fades";
    EXPECT_EQ(0u, g_host->scratch->top);
}

TEST_F(frame_update_test, release_cancels_a_running_build_and_waits_for_it)
{
    // A picture of 12 million pixels keeps the loader busy, so that release comes while the build
    // is still running.
    picture_fixture::jpeg_setup big;
    big.width = 4000;
    big.height = 3000;
    config_setup setup;
    setup.detail = k_test_detail;
    setup.files = {write_file("big.jpg", picture_fixture::make_jpeg(big))};
    configure(setup);
    random_seed(3);
    // Past the loader's five seconds, so a single frame starts it.
    timer.total_time = 6.0f;
    frame(0.02f);
    ASSERT_NE(nullptr, app->loader_thread);

    app->release();
    EXPECT_EQ(nullptr, app->loader_thread);
    // Reading the scene without a lock is sound here only because release has waited for the
    // thread that writes to it.
    EXPECT_FALSE(scene_is_ready(app->next_scene));
    EXPECT_EQ(nullptr, app->next_scene->grid);
    EXPECT_EQ(nullptr, app->next_scene->picture);
    EXPECT_EQ(0u, app->pictures.count);
    EXPECT_EQ(k_status_normal, app->next_scene->status.load()) << "released, so all zero";
}

}  // namespace
