// The disturbance stage: the gate, the choice of a kind per picture, the
// gathering of sprite and mouse points and the splats.
#include "tests/fluid/sprite_fixture.h"

#include <cmath>
#include <set>
#include <vector>

namespace {

using sprite_choice = sprite_stage;
using sprite_gate = sprite_stage;

// The kind the choice should take: starting before kind 0, the n-th kind that
// is enabled and unused, counted cyclically; none for n = 0 or no such kind.
int expected_choice(const uint8_t* enabled, const uint8_t* used, int n)
{
    // The open kinds are listed in ascending order, and n - 1 indexes that list modulo its size.
    // With kinds 7 and 11 open, n = 3 gives index 2 % 2 = 0, so kind 7.
    std::vector<int> open;
    for (int k = 0; k < k_sprite_kinds; ++k)
        if (enabled[k] && !used[k]) open.push_back(k);
    if (n == 0 || open.empty()) return -1;
    return open[static_cast<std::size_t>(n - 1) % open.size()];
}

// Tells what the stage's next draw will be by seeding and drawing here. This moves the shared
// generator on by one, so a caller must seed again before running the code that is to make the
// same draw.
int peek_draw(uint32_t seed, int modulus)
{
    random_seed(seed);
    return random_next() % modulus;
}

bool none_used(const cls_corvane& app)
{
    for (uint8_t f : app.kinds_used)
        if (f) return false;
    return true;
}

// Compares the stage's choice with the expected_choice model over 60 seeds for each pattern of
// disabled and used kinds, so that small, large and wrapping draws meet short and long lists of
// open kinds.
TEST_F(sprite_choice, takes_the_nth_open_kind_cyclically)
{
    struct pattern {
        const char* name;
        std::vector<int> disabled;
        std::vector<int> used;
    };
    const pattern patterns[] = {
        {"all open", {}, {}},
        {"some used, one disabled", {7}, {0, 1, 10}},
        {"two open", {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}, {}},
        {"one open", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}},
    };
    for (const pattern& p : patterns) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE(std::string(p.name) + ", seed " + std::to_string(seed));
            // Each seed needs a scene that has not chosen yet, since a chosen kind stays for the
            // picture's life. The used flags belong to app rather than the scene, so they are
            // cleared separately.
            use_grid(41, 31);
            std::memset(app.kinds_used, 0, sizeof app.kinds_used);
            for (int k : p.disabled) scene->style.sprites[k] = 0;
            for (int k : p.used) app.kinds_used[k] = 1;
            // The frame changes the used flags, so the model and the comparison below work from a
            // copy taken before it.
            uint8_t used_before[k_sprite_kinds];
            std::memcpy(used_before, app.kinds_used, sizeof used_before);

            const int n = peek_draw(seed, k_sprite_kinds);
            const int want = expected_choice(scene->style.sprites, used_before, n);
            // Seeding again undoes the draw made by peek_draw, so the frame draws the same n that
            // the model was given.
            random_seed(seed);
            frame_at(0.0f);
            ASSERT_EQ(scene->sprite_choice, want) << "n = " << n;
            // No kind results either from a draw of 0 or from having no open kind. Both clear
            // every flag, so a failed choice also opens the used kinds again for the next frame.
            if (want < 0) {
                EXPECT_TRUE(none_used(app)) << "a round without a kind starts over";
            } else {
                for (int k = 0; k < k_sprite_kinds; ++k)
                    EXPECT_EQ(app.kinds_used[k], k == want ? 1 : used_before[k]);
            }
        }
    }
}

// Plays 40 pictures with three enabled kinds and mirrors the used flags in this_round. A kind may
// return only after a frame that chose nothing has cleared the round.
TEST_F(sprite_choice, every_enabled_kind_once_before_any_repeats)
{
    const std::set<int> enabled = {2, 5, 9};
    std::memset(app.kinds_used, 0, sizeof app.kinds_used);
    std::set<int> this_round, ever;
    int exhausted_rounds = 0;
    random_seed(12345);
    for (int picture = 0; picture < 40; ++picture) {
        use_grid(41, 31);
        std::memset(scene->style.sprites, 0, sizeof scene->style.sprites);
        for (int k : enabled) scene->style.sprites[k] = 1;
        // Taken before the frames run, because the loop below may empty this_round. With all three
        // kinds used, the first frame cannot choose, so a clearing must come before the next kind.
        const bool round_full = this_round.size() == enabled.size();
        // A frame may choose nothing because it drew 0 or because the round is used up, so the
        // picture gets up to 100 attempts. The loop ends at the first kind chosen.
        for (int f = 0; f < 100 && scene->sprite_choice < 0; ++f) {
            frame_at(0.1f * f);
            if (scene->sprite_choice < 0) {
                ASSERT_TRUE(none_used(app));
                // Counts only the clearings that follow a complete round. A draw of 0 can also
                // clear a partly used round, and that must not pass as an exhausted one.
                if (this_round.size() == enabled.size()) ++exhausted_rounds;
                this_round.clear();
            }
        }
        ASSERT_GE(scene->sprite_choice, 0);
        if (round_full) {
            EXPECT_TRUE(this_round.empty()) << "a full round is cleared first";
        }
        EXPECT_TRUE(enabled.count(scene->sprite_choice));
        EXPECT_FALSE(this_round.count(scene->sprite_choice)) << "picture " << picture;
        this_round.insert(scene->sprite_choice);
        ever.insert(scene->sprite_choice);

        // The kind stays for the picture's life and draws nothing more.
        const int chosen = scene->sprite_choice;
        // The modulus only passes the value through: the comparison with a bare random_next()
        // below needs draws smaller than 32768. If any of the five frames drew a number, the
        // sequence would have moved on and the values would differ.
        const int next_draw = peek_draw(777, 32768);
        random_seed(777);
        for (int f = 0; f < 5; ++f) frame_at(10.0f + f);
        EXPECT_EQ(scene->sprite_choice, chosen);
        if (chosen != sprite_bubble) {  // bubble reseeds the generator itself
            EXPECT_EQ(random_next(), next_draw);
        }
        // The check above leaves the generator at a fixed point after seed 777. A seed of its own
        // for each picture keeps the following choices from all starting at that same point.
        random_seed(1000u + static_cast<uint32_t>(picture));
    }
    EXPECT_EQ(ever, enabled);
    // Guards the test itself: without several completed rounds, the check that a full round is
    // cleared first would hardly have been exercised.
    EXPECT_GT(exhausted_rounds, 3);
}

TEST_F(sprite_choice, a_draw_of_zero_chooses_nothing_and_clears)
{
    uint32_t seed = 1;
    // Searches for a seed whose first draw is 0 modulo 12 and whose second is not. The first frame
    // must fail to choose and the second must succeed, and both draw from the one sequence.
    while (peek_draw(seed, 12) != 0 || [&] {
        random_seed(seed);
        random_next();
        return random_next() % 12 == 0;
    }())
        ++seed;
    // Flags and a point count are planted beforehand, so that the checks below see the frame clear
    // them rather than find them empty already.
    app.kinds_used[4] = 1;
    app.kinds_used[6] = 1;
    scene->sprite_count = 7;
    random_seed(seed);
    frame_at(0.0f);
    EXPECT_EQ(scene->sprite_choice, -1);
    EXPECT_EQ(scene->sprite_count, 0);
    EXPECT_TRUE(none_used(app));

    frame_at(0.02f);  // draws again, with every kind open
    EXPECT_GE(scene->sprite_choice, 0);
}

// A new flag is set before each frame, so every one of the 20 frames has something to clear. With
// no kind enabled the draw cannot matter, and gathering afterwards finds no points.
TEST_F(sprite_choice, a_style_without_sprites_only_clears_the_flags)
{
    std::memset(scene->style.sprites, 0, sizeof scene->style.sprites);
    for (int f = 0; f < 20; ++f) {
        app.kinds_used[f % k_sprite_kinds] = 1;
        frame_at(0.1f * f);
        ASSERT_EQ(scene->sprite_choice, -1);
        ASSERT_EQ(scene->sprite_count, 0);
        ASSERT_TRUE(none_used(app));
    }
    injection_points points{};
    gather_points(scene.get(), &points);
    EXPECT_EQ(points.density_count, 0);
    EXPECT_EQ(points.velocity_count, 0);
}

TEST_F(sprite_gate, opens_by_run_mode_and_idle_time)
{
    struct gate_case {
        const char* name;
        run_mode mode;
        bool has_input;
        float idle;
        bool open;
    };
    // Saver and preview ignore the idle time. The interactive mode with an input record needs
    // strictly more than 5 seconds, hence the pair 5.0 and 5.01; without a record it is open, and
    // run_none is closed whatever the idle time.
    const gate_case cases[] = {
        {"saver, buttons just used", run_saver, true, 0.0f, true},
        {"preview", run_preview, true, 0.0f, true},
        {"interactive, button used", run_settings, true, 0.0f, false},
        {"interactive, exactly 5 s idle", run_settings, true, 5.0f, false},
        {"interactive, past 5 s idle", run_settings, true, 5.01f, true},
        {"settings without a window", run_settings, false, 0.0f, true},
        {"no run", run_none, true, 100.0f, false},
    };
    for (const gate_case& c : cases) {
        SCOPED_TRACE(c.name);
        g_host->mode = c.mode;
        g_host->input = c.has_input ? &input : nullptr;
        input.idle_time = c.idle;
        EXPECT_EQ(sprites_running(), c.open);

        use_grid(41, 31);
        // A preset kind, a stale count of 3 and a position of -7 make both outcomes visible: an
        // open gate replaces the count and moves the point, while a closed one only zeroes the
        // count.
        scene->sprite_choice = sprite_spiral;
        scene->sprite_count = 3;
        scene->sprite_position[0][0] = -7.0f;
        frame_at(0.45f);
        if (c.open) {
            EXPECT_EQ(scene->sprite_count, 1);
            EXPECT_NEAR(x(0), 33.25f, 1e-3f);
            // An open frame saves the old position before moving the point, so the planted -7
            // turns up here. In the closed branch the previous position stays 0, which shows that
            // this saving is skipped too.
            EXPECT_EQ(scene->sprite_previous[0][0], -7.0f);
        } else {
            EXPECT_EQ(scene->sprite_count, 0) << "closed: no points this frame";
            EXPECT_EQ(x(0), -7.0f) << "closed: nothing moves";
            EXPECT_EQ(scene->sprite_previous[0][0], 0.0f);
            EXPECT_EQ(scene->sprite_choice, sprite_spiral) << "the kind stays";
        }
    }
}

// Unlike a draw of 0, a closed gate does not touch the used flags: kind 3 stays marked, so a pause
// does not restart the round.
TEST_F(sprite_gate, a_closed_gate_chooses_nothing)
{
    g_host->mode = run_settings;
    input.idle_time = 1.0f;
    app.kinds_used[3] = 1;
    frame_at(0.0f);
    EXPECT_EQ(scene->sprite_choice, -1);
    EXPECT_EQ(app.kinds_used[3], 1);
}

// Using a mouse button pauses the sprites; five seconds later they resume,
// except the flock, whose points only its start-up makes.
TEST_F(sprite_gate, the_flock_does_not_come_back_after_a_pause)
{
    struct pause_case {
        int kind;
        int count_after;
    };
    for (const pause_case c : {pause_case{sprite_flock, 0}, pause_case{sprite_spiral, 1},
                               pause_case{sprite_matrix, 3}}) {
        SCOPED_TRACE(k_sprite_keywords[c.kind]);
        g_host->mode = run_settings;
        input.idle_time = 6.0f;
        use_grid(41, 31);
        choose_only(c.kind);
        frame_at(0.5f);
        EXPECT_GT(scene->sprite_count, 0);

        input.idle_time = 0.0f;
        frame_at(1.0f);
        EXPECT_EQ(scene->sprite_count, 0);

        // An idle time above 5 seconds opens the gate again with the kind still chosen. Spiral and
        // matrix make their points anew in the frame, so their counts recover, while the flock's
        // count stays at the 0 left by the pause.
        input.idle_time = 5.5f;
        frame_at(6.5f);
        EXPECT_EQ(scene->sprite_count, c.count_after);
        EXPECT_EQ(scene->sprite_choice, c.kind);
    }
}

// Each sprite gives one density and one velocity point in the same cell, and its strength serves
// both. Truncation puts -0.5 in cell 0 but -3.2 in cell -3: gathering does not clip, which is left
// to the splat.
TEST_F(sprite_stage, gathering_takes_each_point_cell_truncated)
{
    scene->sprite_count = 3;
    const float positions[3][2] = {{3.9f, 4.2f}, {-0.5f, 40.7f}, {12.0f, -3.2f}};
    for (int k = 0; k < 3; ++k) {
        scene->sprite_position[k][0] = positions[k][0];
        scene->sprite_position[k][1] = positions[k][1];
        scene->sprite_velocity[k][0] = 0.1f * k;
        scene->sprite_velocity[k][1] = -0.2f * k;
        scene->sprite_strength[k] = 0.5f + k;
    }
    injection_points p{};
    gather_points(scene.get(), &p);
    ASSERT_EQ(p.density_count, 3);
    ASSERT_EQ(p.velocity_count, 3);
    const int32_t cells[3][2] = {{3, 4}, {0, 40}, {12, -3}};  // towards zero
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(p.density[k].x, cells[k][0]);
        EXPECT_EQ(p.density[k].y, cells[k][1]);
        EXPECT_FLOAT_EQ(p.density[k].amount, 0.5f + k);
        EXPECT_EQ(p.velocity[k].x, cells[k][0]);
        EXPECT_EQ(p.velocity[k].y, cells[k][1]);
        EXPECT_FLOAT_EQ(p.velocity[k].vx, 0.1f * k);
        EXPECT_FLOAT_EQ(p.velocity[k].vy, -0.2f * k);
        EXPECT_FLOAT_EQ(p.velocity[k].strength, 0.5f + k);
    }
}

// The interactive window's mesh: 41 x 31 vertices over (0, 0) - (640, 480).
class sprite_mouse_run : public sprite_stage {
protected:
    // The base fixture is set up first, and the interactive mode and the window-sized mesh are
    // then laid over it.
    void SetUp() override
    {
        sprite_stage::SetUp();
        g_host->mode = run_settings;
        use_mesh(0.0f, 0.0f, 640.0f, 480.0f);
    }
    // Sets a whole mouse state at once. The first pair is the pointer at the start of the frame
    // and the second is where it is now; points land at the second, and the difference between
    // their cells gives the push.
    void mouse(float x0, float y0, float x1, float y1, bool left, bool right)
    {
        input.frame_start_position = {x0, y0};
        input.mouse_position = {x1, y1};
        input.left_held = left;
        input.right_held = right;
    }
};

TEST_F(sprite_mouse_run, buttons_add_dye_and_push)
{
    struct mouse_case {
        const char* name;
        bool left, right;
        float x0, y0;  // at frame start
        int density, velocity;
    };
    // The left button adds dye and pushes, the right one only pushes. A push needs a change of
    // cell, not of pixel: (321, 239) also maps to column 20, row 15, so it gives none, while a
    // change of row alone is enough.
    const mouse_case cases[] = {
        {"left, moved", true, false, 100.0f, 300.0f, 1, 1},
        {"left, still", true, false, 320.0f, 240.0f, 1, 0},
        {"right, moved", false, true, 100.0f, 300.0f, 0, 1},
        {"right, moved within the cell", false, true, 321.0f, 239.0f, 0, 0},
        {"right, moved up only", false, true, 320.0f, 300.0f, 0, 1},
        {"no button", false, false, 100.0f, 300.0f, 0, 0},
    };
    for (const mouse_case& c : cases) {
        SCOPED_TRACE(c.name);
        mouse(c.x0, c.y0, 320.0f, 240.0f, c.left, c.right);
        injection_points p{};
        gather_points(scene.get(), &p);
        ASSERT_EQ(p.density_count, c.density);
        ASSERT_EQ(p.velocity_count, c.velocity);
        // (320, 240) is half way: column trunc(41 * 0.5), row trunc(31 * 0.5).
        if (c.density) {
            EXPECT_EQ(p.density[0].x, 20);
            EXPECT_EQ(p.density[0].y, 15);
            EXPECT_FLOAT_EQ(p.density[0].amount, 1.0f);
        }
        if (c.velocity) {
            // From (100, 300): column trunc(41 * 100 / 640) = 6, row trunc(31 * 180 / 480) = 11.
            const int32_t start_column = c.x0 == 320.0f ? 20 : 6;
            EXPECT_EQ(p.velocity[0].x, 20);
            EXPECT_EQ(p.velocity[0].y, 15);
            // The push is 0.01 for each cell moved. From column 6 to 20 that is 0.14, and from row
            // 11 to 15 it is 0.04; rows count downwards although the mouse's y grows upwards.
            EXPECT_FLOAT_EQ(p.velocity[0].vx, 0.01f * static_cast<float>(20 - start_column));
            EXPECT_FLOAT_EQ(p.velocity[0].vy, 0.01f * (15 - 11));
            EXPECT_FLOAT_EQ(p.velocity[0].strength, 1.0f);
        }
    }
}

TEST_F(sprite_mouse_run, maps_through_the_mesh_with_y_up_and_clamps)
{
    // The mesh now spans x 64 to 576 and y 48 to 432, and rows are measured down from y = 432. For
    // (575, 49) this gives trunc(41 * 511 / 512) = 40 and trunc(31 * 383 / 384) = 30.
    use_mesh(64.0f, 48.0f, 512.0f, 384.0f);  // a smaller centred picture
    struct map_case {
        float x, y;
        int32_t column, row;
    };
    const map_case cases[] = {
        {64.0f, 432.0f, 0, 0},       // the mesh's top-left corner
        {575.0f, 49.0f, 40, 30},     // just inside its bottom-right corner
        {320.0f, 240.0f, 20, 15},
        {192.0f, 336.0f, 10, 7},     // a quarter in: trunc(41 / 4), trunc(31 / 4)
        {0.0f, 480.0f, 0, 0},        // outside, clamped
        {640.0f, 0.0f, 40, 30},
        {-500.0f, 9000.0f, 0, 0},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // Start and end are the same, so the left button yields a dye point and no push, and only
        // the mapping is tested. Positions beyond the mesh are held to the first or last column
        // and row.
        mouse(c.x, c.y, c.x, c.y, true, false);
        injection_points p{};
        gather_points(scene.get(), &p);
        ASSERT_EQ(p.density_count, 1);
        EXPECT_EQ(p.density[0].x, c.column);
        EXPECT_EQ(p.density[0].y, c.row);
    }
}

TEST_F(sprite_mouse_run, a_maximized_window_keeps_the_cell_under_the_pointer)
{
    // The back buffer grew to 1280 x 960 and the picture's mesh with it; the
    // mouse still reports in the 640 x 480 space.
    g_host->back_buffer_width = 1280;
    g_host->back_buffer_height = 960;
    use_mesh(0.0f, 0.0f, 1280.0f, 960.0f);
    // The position must be scaled by 2 to (320, 720) before it is compared with the mesh. Then the
    // column is trunc(41 * 320 / 1280) = 10 and the row trunc(31 * 240 / 960) = 7.
    mouse(160.0f, 360.0f, 160.0f, 360.0f, true, false);
    injection_points p{};
    gather_points(scene.get(), &p);
    ASSERT_EQ(p.density_count, 1);
    EXPECT_EQ(p.density[0].x, 10);  // a quarter across
    EXPECT_EQ(p.density[0].y, 7);   // a quarter down
}

TEST_F(sprite_mouse_run, the_mouse_stirs_only_the_interactive_window)
{
    // Both buttons are held and the pointer has moved, so in the interactive mode this state would
    // give dye and a push. Empty results can therefore come only from the mode or the absent input
    // record.
    mouse(100.0f, 300.0f, 320.0f, 240.0f, true, true);
    for (run_mode mode : {run_saver, run_preview, run_none}) {
        g_host->mode = mode;
        injection_points p{};
        gather_points(scene.get(), &p);
        EXPECT_EQ(p.density_count, 0) << mode;
        EXPECT_EQ(p.velocity_count, 0) << mode;
    }
    g_host->mode = run_settings;
    g_host->input = nullptr;
    injection_points p{};
    gather_points(scene.get(), &p);
    EXPECT_EQ(p.density_count, 0) << "no input record, no mouse";
}

TEST_F(sprite_mouse_run, mouse_points_come_after_the_sprites_even_while_they_pause)
{
    input.idle_time = 10.0f;
    run_kind_at(sprite_spiral, 0.45f);
    mouse(100.0f, 300.0f, 320.0f, 240.0f, true, false);
    injection_points p{};
    gather_points(scene.get(), &p);
    ASSERT_EQ(p.density_count, 2);
    ASSERT_EQ(p.velocity_count, 2);
    EXPECT_EQ(p.density[0].x, 33);  // the spiral point
    EXPECT_EQ(p.density[1].x, 20);  // the mouse
    EXPECT_FLOAT_EQ(p.velocity[1].strength, 1.0f);

    input.idle_time = 0.0f;  // the button in use: sprites pause, the mouse goes on
    frame_at(0.5f);
    // The same record is gathered into again and its count falls from 2 to 1, so gathering starts
    // the counts afresh rather than appending. With the sprite count at 0, the mouse moves up to
    // index 0.
    gather_points(scene.get(), &p);
    ASSERT_EQ(p.density_count, 1);
    EXPECT_EQ(p.density[0].x, 20);
}

TEST_F(sprite_mouse_run, a_one_column_mesh_maps_to_its_column)
{
    use_grid(1, 31);
    // A single column gives the mesh no width, so there is no span to divide the pointer's x by.
    // Column 0 is expected wherever the pointer is, while the row is mapped as usual: trunc(31 *
    // 0.5) = 15.
    use_mesh(320.0f, 0.0f, 0.0f, 480.0f);
    mouse(500.0f, 240.0f, 500.0f, 240.0f, true, false);
    injection_points p{};
    gather_points(scene.get(), &p);
    ASSERT_EQ(p.density_count, 1);
    EXPECT_EQ(p.density[0].x, 0);
    EXPECT_EQ(p.density[0].y, 15);
}

// Splats on the 141 x 106 grid, where R is exactly 5.
class sprite_splat_grid : public sprite_stage {
protected:
    void SetUp() override
    {
        sprite_stage::SetUp();
        use_grid(141, 106);
    }
    // Splats hand-made points without going through a scene. They are stored in list order, which
    // matters because later splats overwrite earlier ones; the lists must fit the capacity of
    // injection_points.
    void splat(std::vector<density_point> d, std::vector<velocity_point> vel)
    {
        injection_points p{};
        for (const density_point& q : d) p.density[p.density_count++] = q;
        for (const velocity_point& q : vel) p.velocity[p.velocity_count++] = q;
        splat_gathered(&grid, &p, dye.data(), u.data(), v.data());
    }
    // Cells that no longer hold `mark`, as (column, row) bounds and a count.
    struct touched {
        // The bounds start inverted, so the first changed cell sets all four. With a count of 0
        // they mean nothing and must not be compared.
        int count = 0;
        int32_t min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
    };
    // Works only if the array was filled with mark beforehand and the splat cannot write that
    // value itself. The comparison is exact, so a cell assigned 0 counts as changed when the mark
    // is -1.
    touched changed(const std::vector<float>& a, float mark) const
    {
        touched t;
        for (int32_t r = 0; r < grid.rows; ++r)
            for (int32_t c = 0; c < grid.cols; ++c)
                if (a[cell(c, r)] != mark) {
                    ++t.count;
                    t.min_x = std::min(t.min_x, c);
                    t.max_x = std::max(t.max_x, c);
                    t.min_y = std::min(t.min_y, r);
                    t.max_y = std::max(t.max_y, r);
                }
        return t;
    }
};

TEST_F(sprite_splat_grid, radius_factor_is_five_on_this_grid)
{
    // Exact equality matters because the square's half-width is the truncated radius: a factor
    // slightly below 5 would give 4 and shift every bound expected in the tests below.
    EXPECT_EQ(splat_radius_factor(&grid), 5.0f);
    EXPECT_EQ(static_cast<int>(splat_radius_factor(&grid)), 5);
}

TEST_F(sprite_splat_grid, the_density_square_runs_to_r_minus_one_and_is_clipped)
{
    struct square_case {
        const char* name;
        int32_t x, y;
        int count;
        int32_t min_x, max_x, min_y, max_y;
    };
    // With r = 5 the square covers x - 5 to x + 4, ten cells a side. At (2, 60) columns -3 to 6
    // are clipped to 0 to 6, giving 7 * 10 = 70 cells; at column 145 only column 140 remains,
    // giving 10.
    const square_case cases[] = {
        {"inside", 50, 60, 100, 45, 54, 55, 64},
        {"top-left corner: a quarter", 0, 0, 25, 0, 4, 0, 4},
        {"bottom-right corner", 140, 105, 36, 135, 140, 100, 105},
        {"left edge", 2, 60, 70, 0, 6, 55, 64},
        {"just off the right edge", 145, 60, 10, 140, 140, 55, 64},
        {"far off the grid", 1000000, -1000000, 0, 0, 0, 0, 0},
    };
    for (const square_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is -1 because the dye splat also writes 0 to cells of the square outside the
        // circle. Filling with 0 would hide those writes and make the counts too small.
        dye.assign(dye.size(), -1.0f);
        splat({{c.x, c.y, 1.0f}}, {});
        const touched t = changed(dye, -1.0f);
        EXPECT_EQ(t.count, c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(t.min_x, c.min_x);
        EXPECT_EQ(t.max_x, c.max_x);
        EXPECT_EQ(t.min_y, c.min_y);
        EXPECT_EQ(t.max_y, c.max_y);
    }
}

TEST_F(sprite_splat_grid, density_falls_off_to_zero_at_the_radius)
{
    dye.assign(dye.size(), -1.0f);
    // The value is 1000 * (R - d) / R at distance d: (3, 0) gives 1000 * 2 / 5 = 400, and (3, 4)
    // lies at distance 5 and gives 0. Beyond the circle the result is held at 0 instead of going
    // negative.
    splat({{0, 0, 1.0f}}, {});
    EXPECT_FLOAT_EQ(dye[cell(0, 0)], 1000.0f);
    EXPECT_NEAR(dye[cell(3, 0)], 400.0f, 0.05f);
    EXPECT_NEAR(dye[cell(3, 4)], 0.0f, 0.05f);  // on the circle
    EXPECT_EQ(dye[cell(4, 4)], 0.0f) << "outside the circle, assigned 0";

    // A strength of 2 doubles the radius and keeps the peak.
    dye.assign(dye.size(), 0.0f);
    // The radius is now 10, so five cells out the value is 1000 * 5 / 10 = 500, and nine cells out
    // there is still dye.
    splat({{70, 50, 2.0f}}, {});
    EXPECT_FLOAT_EQ(dye[cell(70, 50)], 1000.0f);
    EXPECT_NEAR(dye[cell(75, 50)], 500.0f, 0.05f);
    EXPECT_GT(dye[cell(79, 50)], 0.0f);
}

TEST_F(sprite_splat_grid, later_density_overwrites_and_clears_the_corners)
{
    splat({{50, 50, 1.0f}, {55, 55, 1.0f}}, {});
    // (51, 51) lies in both squares, outside the later circle: cleared.
    EXPECT_EQ(dye[cell(51, 51)], 0.0f);
    // This cell is in both circles. The later one, at distance sqrt(8), gives about 434, and the
    // earlier value of about 151 is replaced, not added.
    EXPECT_NEAR(dye[cell(53, 53)], 1000.0f * (5.0f - std::sqrt(8.0f)) / 5.0f, 0.05f);
    EXPECT_NEAR(dye[cell(48, 50)], 600.0f, 0.05f) << "outside the later square: kept";
}

TEST_F(sprite_splat_grid, velocity_is_written_only_inside_its_circle)
{
    u.assign(u.size(), 7.0f);
    v.assign(v.size(), 7.0f);
    // Inside the circle the velocity is multiplied by 1000 and by the same falloff as the dye: two
    // cells out, 0.5 * 1000 * 3 / 5 = 300. Unlike dye, cells without a positive weight are
    // skipped, so the fill of 7 survives there.
    splat({}, {{50, 50, 0.5f, -0.25f, 1.0f}});
    EXPECT_FLOAT_EQ(u[cell(50, 50)], 500.0f);
    EXPECT_FLOAT_EQ(v[cell(50, 50)], -250.0f);
    EXPECT_NEAR(u[cell(52, 50)], 0.5f * 1000.0f * 3.0f / 5.0f, 0.05f);
    EXPECT_EQ(u[cell(45, 50)], 7.0f) << "weight 0 on the circle: left alone";
    EXPECT_EQ(u[cell(46, 46)], 7.0f) << "a corner keeps the earlier value";
    EXPECT_EQ(v[cell(46, 46)], 7.0f);
    EXPECT_EQ(u[cell(55, 50)], 7.0f) << "the square stops at r - 1";
    const touched t = changed(u, 7.0f);
    // The square begins at column 45, but the weight there is 0 at best, so the first written
    // column is 46. On the other side the square itself ends at 54.
    EXPECT_EQ(t.min_x, 46);
    EXPECT_EQ(t.max_x, 54);

    // Corner of the grid: only the quarter inside.
    u.assign(u.size(), 0.0f);
    splat({}, {{0, 0, 1.0f, 1.0f, 1.0f}});
    const touched q = changed(u, 0.0f);
    EXPECT_EQ(q.max_x, 4);
    EXPECT_EQ(q.max_y, 4);
}

TEST_F(sprite_splat_grid, splats_smaller_than_a_cell_write_nothing)
{
    dye.assign(dye.size(), -1.0f);
    u.assign(u.size(), -1.0f);
    // A radius of 0.19 * 5 = 0.95 truncates to 0, which makes the square empty, so not even the
    // centre cell is written.
    splat({{50, 50, 0.19f}}, {{50, 50, 1.0f, 1.0f, 0.19f}});  // radius 0.95
    EXPECT_EQ(changed(dye, -1.0f).count, 0);
    EXPECT_EQ(changed(u, -1.0f).count, 0);

    use_grid(41, 31);  // R below 1: even strength 1 writes nothing
    scene->sprite_choice = sprite_spiral;
    frame_at(1.0f);
    splat_points(scene.get(), dye.data(), u.data(), v.data());
    for (float d : dye) ASSERT_EQ(d, 0.0f);
    // The spiral's point is still recorded although it wrote nothing, so whoever reads the frame's
    // points does not depend on the splat having left a mark.
    EXPECT_EQ(frame_points()->density_count, 1);
}

TEST_F(sprite_splat_grid, broken_positions_stay_off_the_grid)
{
    scene->sprite_choice = -1;
    scene->sprite_count = 3;
    // Each point has one coordinate that is not a number or is far outside the range of a 32-bit
    // cell index. A strength of 2 gives a radius of 10, so a point landing on or near the grid
    // would leave dye to be seen.
    scene->sprite_position[0][0] = NAN;
    scene->sprite_position[1][1] = 1e30f;
    scene->sprite_position[2][0] = -1e30f;
    for (int k = 0; k < 3; ++k) scene->sprite_strength[k] = 2.0f;
    splat_points(scene.get(), dye.data(), u.data(), v.data());
    for (float d : dye) ASSERT_EQ(d, 0.0f);
}

TEST_F(sprite_splat_grid, the_frame_keeps_its_points_for_the_colour_wheel)
{
    g_host->mode = run_settings;
    // The long idle time keeps the sprites running even though the left button is set as held,
    // because the gate goes by idle_time. That gives two whirlpool points plus the mouse.
    input.idle_time = 10.0f;
    use_mesh(0.0f, 0.0f, 640.0f, 480.0f);
    input.mouse_position = {320.0f, 240.0f};
    input.left_held = 1;
    run_kind_at(sprite_whirlpool, 0.45f);
    splat_points(scene.get(), dye.data(), u.data(), v.data());
    const injection_points* p = frame_points();
    ASSERT_EQ(p->density_count, 3);
    // The window's centre falls on column trunc(141 * 0.5) = 70 and row trunc(106 * 0.5) = 53.
    // These are read back through frame_points after the splat, which must leave the gathered
    // points intact.
    EXPECT_EQ(p->density[2].x, 70) << "the mouse last";
    EXPECT_EQ(p->density[2].y, 53);

    // At T = 10 s the second point's circle gets hue 190, the first's 100.
    std::vector<float> hue(dye.size(), -1.0f);
    injection_points two{};
    two.density[0] = {20, 20, 1.0f};
    two.density[1] = {80, 60, 1.0f};
    two.density_count = 2;
    // The hue includes cells exactly on the circle, where a velocity splat skips them for their
    // zero weight. It shares the square that stops at r - 1, so (75, 60) is painted and (85, 60)
    // is not.
    paint_hue_circles(&grid, hue.data(), &two, 10.0f);
    EXPECT_FLOAT_EQ(hue[cell(20, 20)], 100.0f);
    EXPECT_FLOAT_EQ(hue[cell(80, 60)], 190.0f);
    EXPECT_FLOAT_EQ(hue[cell(75, 60)], 190.0f) << "on the circle";
    EXPECT_FLOAT_EQ(hue[cell(76, 56)], -1.0f) << "outside the circle: untouched";
    EXPECT_FLOAT_EQ(hue[cell(85, 60)], -1.0f) << "the square stops at r - 1";
    EXPECT_EQ(changed(hue, -1.0f).count, 2 * 79) << "the 81 cells of the circle less (5, 0) and (0, 5)";
}

}  // namespace
