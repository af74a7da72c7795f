// Input driven by messages, with a stood-in keyboard and no display.
#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/cls_app.h"
#include "host/frame_timer.h"
#include "host/input.h"
#include "host/windows.h"
#include "tests/host/host_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A main window made of the main procedure alone, its input set up, 640 x 480.
class input_run : public testing::Test {
protected:
    void SetUp() override
    {
        saved = *g_host;
        machine = keyboard_machine{true, true, {}};
        keyboard_set_machine(&machine);
        g_host->application = &app;
        g_host->timer = &timer;
        g_host->mode = run_settings;
        g_host->back_buffer_width = 640;
        g_host->back_buffer_height = 480;
        g_host->main_window = k_main;
        window_set_procedure(k_main, main_window_procedure);
        window_set_active(k_main);
        g_host->input = input_setup(static_cast<input_state*>(mem_alloc_or_throw(sizeof(input_state))));
        quit_posted();
    }
    void TearDown() override
    {
        // Destroying the window while its handle is still set runs the whole tear-down of the run,
        // input record included. That has to happen before the saved pointers go back, or the
        // record made in SetUp would no longer be reachable through g_host.
        if (g_host->main_window) window_destroy(g_host->main_window);
        quit_posted();
        window_set_active(0);
        keyboard_set_machine(nullptr);
        // Restored field by field: the settings named here return to their saved values, and all
        // others stay as the test left them.
        host_settings& h = *g_host;
        h.application = saved.application;
        h.timer = saved.timer;
        h.mode = saved.mode;
        h.back_buffer_width = saved.back_buffer_width;
        h.back_buffer_height = saved.back_buffer_height;
        h.main_window = saved.main_window;
        h.input = saved.input;
        h.last_size_state = saved.last_size_state;
        h.hosted = saved.hosted;
    }

    input_state* in() { return g_host->input; }
    // x goes into the low half and y into the high half, in client pixels counted from the top.
    // The result is 1 even when the movement ends the run during the call.
    void move(uint32_t x, uint32_t y) { EXPECT_EQ(input_message(wm_mousemove, 0, pack_low_high(x, y)), 1); }
    // Starts a new frame dt seconds later. The timer is set first, because input_frame_start takes
    // the idle time from it; total_time is what the five-second limit of the saver is compared
    // with.
    void frame(float dt)
    {
        timer.dt = dt;
        timer.total_time += dt;
        input_frame_start();
    }

    // A made-up handle. It is known as a window from window_set_procedure until the window is
    // destroyed, so a test that ends the run has to set the procedure again before reusing it.
    static constexpr window_handle k_main = 0x9001;
    host_settings saved;
    counting_app app;
    frame_timer timer{};
    keyboard_machine machine;
};

// Recorded messages answer 1, the others 0. The steps build on each other: each position expected
// at a button message is the one left by the movement before it.
TEST_F(input_run, every_message_of_the_table_is_recorded)
{
    EXPECT_EQ(input_message(wm_keydown, 'Q', 0), 1);
    EXPECT_EQ(in()->keyboard->last_key, 'Q');
    // 0x1E1 keeps its low eight bits, 0xE1.
    EXPECT_EQ(input_message(wm_char, 0x1E1, 0), 1);
    EXPECT_EQ(in()->keyboard->last_character, 0xE1) << "the low byte";

    // At 640 x 480 a pixel is one unit, so this is (320, 480 - 240). The distance is the straight
    // line from (0, 0): the root of 320 * 320 + 240 * 240 is 400.
    move(320, 240);
    EXPECT_FLOAT_EQ(in()->mouse_position.x, 320.0f);
    EXPECT_FLOAT_EQ(in()->mouse_position.y, 240.0f);
    EXPECT_NEAR(in()->move_distance, 400.0f, 0.01f) << "from the frame-start position (0, 0)";

    EXPECT_EQ(input_message(wm_lbuttondown, mk_lbutton, pack_low_high(1, 1)), 1);
    EXPECT_EQ(in()->left_pressed, 1);
    EXPECT_EQ(in()->left_held, 1);
    EXPECT_FLOAT_EQ(in()->press_position.x, 320.0f) << "the last movement, not the button message";
    move(64, 48);
    // The release carries (0, 0) in its own coordinates, which would give x 0 and y 480. The
    // expected 64 and 480 - 48 = 432 come from the movement before it.
    EXPECT_EQ(input_message(wm_lbuttonup, 0, 0), 1);
    EXPECT_EQ(in()->left_held, 0);
    EXPECT_EQ(in()->left_released, 1);
    EXPECT_FLOAT_EQ(in()->release_position.x, 64.0f);
    EXPECT_FLOAT_EQ(in()->release_position.y, 432.0f);

    EXPECT_EQ(input_message(wm_rbuttondown, mk_rbutton, 0), 1);
    EXPECT_EQ(in()->right_pressed, 1);
    EXPECT_EQ(in()->right_held, 1);
    move(0, 0);
    // Both buttons write the same release_position, so the left button's values are overwritten
    // here.
    EXPECT_EQ(input_message(wm_rbuttonup, 0, 0), 1);
    EXPECT_EQ(in()->right_held, 0);
    EXPECT_EQ(in()->right_released, 1);
    EXPECT_FLOAT_EQ(in()->release_position.y, 480.0f);

    EXPECT_EQ(input_message(wm_lbuttondblclk, mk_lbutton, 0), 0);
    EXPECT_EQ(input_message(wm_size, size_restored, pack_low_high(640, 480)), 0);
    EXPECT_EQ(input_message(wm_syskeydown, 'X', 0), 0);
    EXPECT_EQ(g_host->main_window, k_main) << "outside the saver nothing ends the run";
}

// The mouse space is 640 x 480 whatever the back buffer measures: x is x / width * 640 and y is
// 480 * (1 - y / height). Pixel (400, 300) of 800 x 600 gives 0.5 * 640 = 320 and 0.5 * 480 = 240.
TEST_F(input_run, client_pixels_map_to_the_mouse_space_with_y_up)
{
    struct mapping {
        int32_t width, height;
        uint32_t x, y;
        float mouse_x, mouse_y;
    };
    // In the last row 65535 / 1280 * 640 is 32767.5. Read as a signed 16-bit number the same bits
    // would be -1 and give -0.5.
    const mapping cases[] = {
        {640, 480, 0, 0, 0.0f, 480.0f},
        {640, 480, 0, 479, 0.0f, 1.0f},
        {800, 600, 0, 599, 0.0f, 480.0f * (1.0f - 599.0f / 600.0f)},
        {800, 600, 400, 300, 320.0f, 240.0f},
        {1920, 1080, 1919, 0, 640.0f * 1919.0f / 1920.0f, 480.0f},
        {1280, 1024, 65535, 0, 65535.0f / 1280.0f * 640.0f, 480.0f},  // the coordinates are unsigned
    };
    for (const mapping& c : cases) {
        // The size is read anew at each movement, so changing it here is enough and no size
        // message is needed. The big jumps end nothing, as the mode is run_settings.
        g_host->back_buffer_width = c.width;
        g_host->back_buffer_height = c.height;
        move(c.x, c.y);
        EXPECT_NEAR(in()->mouse_position.x, c.mouse_x, 1e-3f) << c.width << "x" << c.height << " at " << c.x;
        EXPECT_NEAR(in()->mouse_position.y, c.mouse_y, 1e-3f) << c.width << "x" << c.height << " at " << c.y;
        // The lowest pixel row is height - 1, so y stops one row above 0: row 599 of 600 gives 480
        // / 600 = 0.8.
        EXPECT_GT(in()->mouse_position.y, 0.0f);
    }
}

TEST_F(input_run, in_the_saver_any_key_character_or_button_ends_it_at_once)
{
    const uint32_t enders[] = {wm_keydown, wm_char, wm_lbuttondown, wm_lbuttonup, wm_rbuttondown, wm_rbuttonup};
    // Each message destroys the window and frees the input, so every round puts both back first.
    // The first round still has the record from SetUp.
    for (uint32_t message : enders) {
        g_host->mode = run_saver;
        g_host->main_window = k_main;
        window_set_procedure(k_main, main_window_procedure);
        if (!g_host->input)
            g_host->input = input_setup(static_cast<input_state*>(mem_alloc_or_throw(sizeof(input_state))));
        // Keys, characters and buttons have no waiting time, unlike the mouse movement, which is
        // ignored this early.
        timer.total_time = 0.5f;  // well inside the first five seconds
        EXPECT_EQ(input_message(message, 0, 0), 1) << message;
        EXPECT_EQ(g_host->main_window, 0u) << message;
        EXPECT_FALSE(window_is_known(k_main)) << message;
        EXPECT_EQ(g_host->input, nullptr) << message << ": the run was torn down";
        // Checking also empties the queue, so the next round cannot pass on this round's quit
        // message.
        EXPECT_TRUE(quit_posted()) << message;
    }
}

// Under a desktop's screen-saver host the host watches the input and ends the run.
TEST_F(input_run, a_hosted_saver_records_input_and_ends_on_none)
{
    // The mode and the time would let any of these messages end the run; hosted alone prevents it.
    g_host->mode = run_saver;
    g_host->hosted = 1;
    timer.total_time = 10.0f;
    move(100, 100);
    // The new frame makes (100, 380) the start position, so the later movement is measured from
    // there and not from (0, 0).
    frame(0.02f);
    for (uint32_t message : {wm_keydown, wm_char, wm_lbuttondown, wm_lbuttonup, wm_rbuttondown, wm_rbuttonup})
        EXPECT_EQ(input_message(message, 0, 0), 1) << message;
    move(600, 400);
    // The button has gone down and up within the frame, and the press is still recorded: events
    // stay until the next frame start.
    EXPECT_EQ(in()->left_pressed, 1);
    EXPECT_GT(in()->move_distance, 100.0f);
    EXPECT_EQ(g_host->main_window, k_main);
    EXPECT_FALSE(quit_posted());
}

// A movement ends the saver when it is more than 2.0 units from the frame's start position and the
// run is past its first five seconds. Both conditions are tried separately before they are met
// together.
TEST_F(input_run, in_the_saver_only_a_quick_move_after_five_seconds_ends_it)
{
    g_host->mode = run_saver;
    // This is far more than 2 units from (0, 0), but the time is still 0. The frame after it makes
    // the new place the start position.
    move(100, 100);
    frame(0.1f);

    // A jump of 3 units within the first five seconds.
    timer.total_time = 4.9f;
    move(103, 100);
    EXPECT_NEAR(in()->move_distance, 3.0f, 1e-3f);
    EXPECT_EQ(g_host->main_window, k_main);

    // Jitter of one unit per frame, long after.
    timer.total_time = 10.0f;
    // x alternates between 103 and 104, so no frame sees more than one unit. The distance starts
    // again from each frame's start position, and fifty small steps do not add up.
    for (int i = 0; i < 50; ++i) {
        frame(0.02f);
        move(103 + static_cast<uint32_t>(i % 2), 100);
    }
    EXPECT_EQ(g_host->main_window, k_main);

    // Exactly 2.0 is not more than 2.0; 3 is.
    frame(0.02f);
    // The loop ends at x = 104, so this goes to 106 and the next one to 109. A mouse position can
    // be passed back as a pixel because the back buffer is 640 wide.
    move(static_cast<uint32_t>(in()->mouse_position.x) + 2, 100);
    EXPECT_EQ(g_host->main_window, k_main);
    frame(0.02f);
    // The position is read before the message is sent; afterwards the run is over and its input
    // record is gone.
    move(static_cast<uint32_t>(in()->mouse_position.x) + 3, 100);
    EXPECT_EQ(g_host->main_window, 0u);
    EXPECT_TRUE(quit_posted());
}

TEST_F(input_run, frame_start_clears_events_and_counts_idle_time)
{
    // Ten quiet frames of 0.1 seconds add up to 1.0.
    frame(0.1f);
    for (int i = 0; i < 9; ++i) frame(0.1f);
    EXPECT_NEAR(in()->idle_time, 1.0f, 1e-4f);

    move(10, 10);
    input_message(wm_lbuttondown, mk_lbutton, 0);
    input_message(wm_keydown, 'A', 0);
    input_message(wm_char, 'a', 0);
    frame(0.1f);
    // It is 0 and not 0.1, so a frame start after activity sets the count back instead of adding
    // its dt.
    EXPECT_EQ(in()->idle_time, 0.0f);
    EXPECT_EQ(in()->left_pressed, 0) << "events last one frame";
    EXPECT_EQ(in()->left_held, 1);
    EXPECT_EQ(in()->keyboard->last_key, 0);
    EXPECT_EQ(in()->keyboard->last_character, 0);
    EXPECT_FLOAT_EQ(in()->frame_start_position.x, in()->mouse_position.x);
    EXPECT_EQ(in()->move_distance, 0.0f);

    // Holding the button keeps the idle time at 0.
    for (int i = 0; i < 30; ++i) frame(0.1f);
    EXPECT_EQ(in()->idle_time, 0.0f);

    input_message(wm_lbuttonup, 0, 0);
    // From 0 at the release, 49 frames can add no more than 4.9 seconds; the two frames below take
    // the count past 5.
    for (int i = 0; i < 49; ++i) frame(0.1f);
    EXPECT_LT(in()->idle_time, 5.0f);
    EXPECT_EQ(in()->left_released, 0);
    frame(0.1f);
    frame(0.1f);
    EXPECT_GT(in()->idle_time, 5.0f);
}

// The keyboard has two buffers, and each poll of an active window swaps current and previous
// before it reads. The swap happens even when the device is not acquired and nothing is read, so
// current then shows the content from two polls earlier.
TEST_F(input_run, poll_reads_the_keyboard_while_the_window_is_active)
{
    machine.keys[0x1E] = k_key_down;
    keyboard_state* k = in()->keyboard;
    input_poll();  // not acquired yet: acquires, the buffer keeps its older content
    EXPECT_EQ(k->current[0x1E], 0);
    input_poll();
    EXPECT_EQ(k->current[0x1E], k_key_down);
    EXPECT_EQ(k->previous[0x1E], 0);
    EXPECT_NE(k->current, k->previous);

    // Away and back: the device lost the keyboard and is acquired again on the way.
    window_set_active(0x9002);
    // The window is active again before the next poll, so the clearing done for an inactive window
    // does not happen; just the acquisition is lost.
    window_set_active(k_main);
    input_poll();
    EXPECT_EQ(k->current[0x1E], 0) << "the older buffer, from two polls ago";
    EXPECT_EQ(k->previous[0x1E], k_key_down);
    input_poll();
    EXPECT_EQ(k->current[0x1E], k_key_down);
}

TEST_F(input_run, poll_of_an_inactive_window_forgets_all_but_the_held_buttons)
{
    machine.keys[0x1E] = k_key_down;
    // The first poll acquires and the second reads the key, so that one buffer has something to
    // clear.
    input_poll();
    input_poll();
    frame(0.5f);
    input_message(wm_lbuttondown, mk_lbutton, 0);
    input_message(wm_rbuttondown, mk_rbutton, 0);
    input_message(wm_rbuttonup, 0, 0);
    // Set by hand, as the events above would already keep it at 0.
    in()->idle_time = 3.0f;

    window_set_active(0x9002);
    input_poll();
    EXPECT_EQ(in()->idle_time, 0.0f);
    EXPECT_EQ(in()->left_pressed, 0);
    EXPECT_EQ(in()->right_pressed, 0);
    EXPECT_EQ(in()->right_released, 0);
    // The hold outlives the poll, while presses and releases, which last one frame, are dropped.
    EXPECT_EQ(in()->left_held, 1);
    // Both buffers must be empty, since the next swap would otherwise bring an old key back as
    // current.
    for (int i = 0; i < k_key_state_size; ++i) {
        ASSERT_EQ(in()->keyboard->states_a[i], 0) << i;
        ASSERT_EQ(in()->keyboard->states_b[i], 0) << i;
    }
}

// ---------------------------------------------------------------------------
// input_setup with a log to read

class input_setup_log : public testing::Test {
protected:
    void SetUp() override
    {
        // Zeroed memory makes an empty log with next at 0. The file is /dev/null because the tests
        // read the lines kept in memory.
        log = static_cast<console_log*>(std::calloc(1, sizeof(console_log)));
        ASSERT_TRUE(log_open_file(log, "/dev/null"));
        saved_log = g_host->log;
        g_host->log = log;
        machine = keyboard_machine{true, true, {}};
        keyboard_set_machine(&machine);
        record = static_cast<input_state*>(mem_alloc_or_throw(sizeof(input_state)));
        std::memset(record, 0x5A, sizeof *record);  // set-up zeroes it itself
    }
    void TearDown() override
    {
        // Runs after failed set-ups too, so input_free has to accept a record whose keyboard or
        // input object is null.
        input_free(record);
        keyboard_set_machine(nullptr);
        // The host gets its own log back before this one is closed and freed, so g_host does not
        // point to freed memory.
        g_host->log = saved_log;
        log_close_file(log);
        std::free(log);
    }
    // The lines before next are the ones written so far, oldest first. They are copied, so the
    // result stays valid when the log is freed.
    std::vector<std::string> lines() const
    {
        return std::vector<std::string>(log->lines, log->lines + log->next);
    }
    // The text of the exception set-up throws, "" when it does not.
    std::string setup_failure()
    {
        try {
            input_setup(record);
        } catch (const char* text) {
            return text;
        }
        return "";
    }

    console_log* log = nullptr;
    console_log* saved_log = nullptr;
    keyboard_machine machine;
    input_state* record = nullptr;
};

TEST_F(input_setup_log, success)
{
    EXPECT_EQ(setup_failure(), "");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Querying IID_IDirectInput2", "Initiailzing Keyboard..."}));
    ASSERT_NE(record->keyboard, nullptr);
    EXPECT_NE(record->direct_input, nullptr);
    // The two pointers must start on different buffers, as each poll swaps them.
    EXPECT_EQ(record->keyboard->current, record->keyboard->states_a);
    EXPECT_EQ(record->keyboard->previous, record->keyboard->states_b);
    EXPECT_EQ(record->idle_time, 0.0f);
    EXPECT_EQ(record->left_held, 0);
}

TEST_F(input_setup_log, no_input_object)
{
    machine.input_available = false;
    EXPECT_EQ(setup_failure(), "no dinput");
    EXPECT_TRUE(lines().empty());
    // Null although the memory was filled with 0x5A, so the record is zeroed before set-up can
    // throw.
    EXPECT_EQ(record->direct_input, nullptr);
}

TEST_F(input_setup_log, no_keyboard)
{
    // The input object is there, so both lines are logged before the failure. The keyboard pointer
    // is null afterwards, which is what input_free meets in TearDown.
    machine.keyboard_attached = false;
    EXPECT_EQ(setup_failure(), "no keyboard");
    EXPECT_EQ(lines(), (std::vector<std::string>{"Querying IID_IDirectInput2", "Initiailzing Keyboard..."}));
    EXPECT_EQ(record->keyboard, nullptr);
}

}  // namespace
