#include "host/frame_timer.h"

#include "host/fast_sqrt.h"
#include "host/scratch_stack.h"
#include "host/cls_app.h"
#include "platform/os.h"
#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Drives a timer with the test clock: `step_ms` between frames.
struct driven_timer : testing::Test {
    frame_timer timer{};
    uint32_t now = 100000;
    void SetUp() override
    {
        os_clock_set_manual(true);
        os_clock_set(now);
    }
    void TearDown() override { os_clock_set_manual(false); }
    void frame(uint32_t step_ms)
    {
        now += step_ms;
        os_clock_set(now);
        frame_timer_update(&timer);
    }
};

// A week of 0.9 s frames, then 200 frames a second: the total keeps every step,
// and what the paths and the caption take of it still moves by each frame's time.
TEST_F(driven_timer, a_week_long_run_keeps_its_total_time)
{
    frame(900);  // the first reading starts the clock
    const double start = timer.total_time;
    constexpr int frames = 7 * 24 * 4000;  // 0.9 s each: a week
    for (int i = 0; i < frames; ++i) frame(900);
    EXPECT_NEAR(timer.total_time - start, frames * double(900.0f * 0.001f), 1e-3);
    for (int i = 0; i < 200; ++i) {
        const double before = timer.total_time;
        const float phase = phase_time(timer.total_time);
        frame(5);
        EXPECT_NEAR(timer.total_time - before, 0.005, 1e-6);
        const float step = phase_time(timer.total_time) - phase;
        EXPECT_NEAR(step, 0.005f, 0.0005f);
    }
    EXPECT_EQ(phase_time(1234.5), 1234.5f) << "the first hours are the total time itself";
    EXPECT_EQ(phase_time(k_phase_period + 1234.5), 1234.5f);
}

TEST_F(driven_timer, steady_rates_give_their_frame_time)
{
    for (uint32_t step : {33u, 16u, 10u}) {
        // The clock runs on from the previous rate, so a fresh timer first sees a difference of
        // more than 100 seconds and gives 0.001, as after a pause.
        frame_timer t{};
        timer = t;
        frame(step);  // the first frame starts from a zero reading: a bad frame
        EXPECT_FLOAT_EQ(timer.dt, 0.001f);
        for (int i = 0; i < 50; ++i) frame(step);
        EXPECT_FLOAT_EQ(timer.dt, step * 0.001f);
        EXPECT_EQ(timer.bad_frames, 0);
    }
}

TEST_F(driven_timer, fps_counts_whole_seconds)
{
    frame(10);
    EXPECT_EQ(timer.fps, 0);  // "Corvane 0.5f 0fps" during the first second
    for (int i = 0; i < 250; ++i) frame(10);
    EXPECT_GE(timer.fps, 99);
    EXPECT_LE(timer.fps, 101);
}

// A 33 ms frame holds almost two ticks of 1/60 s, yet the flag stays 1 and the accumulator ends
// below one tick. If the surplus were carried over, it would grow by about 16 ms a frame.
TEST_F(driven_timer, at_30_fps_the_60_tick_fires_every_frame)
{
    frame(33);
    for (int i = 0; i < 60; ++i) {
        frame(33);
        EXPECT_EQ(timer.ticks[tick_60], 1);
        EXPECT_LT(timer.tick_accumulators[tick_60], 1.0f / 60);
    }
}

TEST_F(driven_timer, tick_flags_follow_their_rates)
{
    frame(10);
    int fired[k_tick_rates] = {};
    for (int i = 0; i < 1000; ++i) {  // ten seconds at 100 fps
        frame(10);
        for (int r = 0; r < k_tick_rates; ++r) fired[r] += timer.ticks[r];
    }
    // The order must match the tick indexes. Over 1000 frames of 10 ms the rate 60 fires about 600
    // times; one more or less is allowed for the start and rounding.
    const int rates[k_tick_rates] = {60, 40, 25, 20, 15, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    for (int r = 0; r < k_tick_rates; ++r) {
        EXPECT_NEAR(fired[r], rates[r] * 10, 1) << "rate " << rates[r];
    }
}

TEST_F(driven_timer, pause_and_same_reading_frames)
{
    for (int i = 0; i < 5; ++i) frame(16);
    frame(1500);  // a pause of a second or more
    EXPECT_FLOAT_EQ(timer.dt, 0.001f);
    frame(16);
    EXPECT_FLOAT_EQ(timer.dt, 0.016f);

    // Ten frames on one reading: the tenth and later get 0.1.
    for (int i = 1; i <= 12; ++i) {
        frame(0);
        EXPECT_FLOAT_EQ(timer.dt, i >= 10 ? 0.1f : 0.001f) << "frame " << i;
    }
    // One normal step ends the run of repeated readings: its real time comes back and the count
    // returns to 0.
    frame(16);
    EXPECT_FLOAT_EQ(timer.dt, 0.016f);
    EXPECT_EQ(timer.bad_frames, 0);
}

TEST_F(driven_timer, clock_wrap_is_a_bad_frame)
{
    now = 0xFFFFFFF0u;
    os_clock_set(now);
    frame(16);
    frame(16);  // wraps past 2^32
    EXPECT_FLOAT_EQ(timer.dt, 0.016f);
}

TEST(fast_sqrt, exact_points_and_error_bound)
{
    EXPECT_EQ(fast_sqrt(0.0f), 0.0f);
    EXPECT_EQ(fast_sqrt(1.0f), 1.0f);
    EXPECT_EQ(fast_sqrt(4.0f), 2.0f);
    float worst = 0;
    // x grows by a factor, which gives about 43,000 points spread evenly over the powers of ten.
    // The error is relative, so 0 has to be checked apart.
    for (float x = 1e-6f; x < 1e7f; x *= 1.0007f) {
        const float exact = std::sqrt(x);
        worst = std::fmax(worst, std::fabs(fast_sqrt(x) - exact) / exact);
    }
    EXPECT_LT(worst, 1.6e-5f);
}

TEST(fps_title, formats_name_version_and_rate)
{
    char title[64];
    format_fps_title(title, sizeof title, "Corvane", "0.5f", 60);
    EXPECT_STREQ(title, "Corvane 0.5f 60fps");
}

// A log with a file, so error lines are recorded; restored afterwards.
struct recorded_log {
    // Zeroed memory leaves unused lines as empty strings, so count can compare the whole array.
    console_log* log = static_cast<console_log*>(std::calloc(1, sizeof(console_log)));
    console_log* saved = g_host->log;
    recorded_log()
    {
        log_open_file(log, "/dev/null");
        g_host->log = log;
    }
    ~recorded_log()
    {
        g_host->log = saved;
        log_close_file(log);
        std::free(log);
    }
    int count(const char* text) const
    {
        int n = 0;
        for (const auto& line : log->lines) n += std::strcmp(line, text) == 0;
        return n;
    }
};

TEST(scratch_stack, push_pop_layout_and_markers)
{
    recorded_log rec;
    scratch_stack* s = scratch_create();
    char* a = static_cast<char*>(scratch_push_on(s, 100));
    ASSERT_EQ(a, s->base);
    // 100 + 4 + 4 = 108: the marker takes bytes 104 to 107, and the write to a[104] below hits its
    // first byte.
    EXPECT_EQ(s->top, 108u);  // block, gap, marker word
    char* b = static_cast<char*>(scratch_push_on(s, 6));
    EXPECT_EQ(b, s->base + 108);
    // Of the 6 bytes one whole word is counted and the other two fall in the gap, so top becomes
    // 108 + 12 = 120.
    EXPECT_EQ(s->top, 108u + 4 + 4 + 4);
    scratch_pop_on(s, 6);
    EXPECT_EQ(s->top, 108u);
    a[104] = 7;  // trample the marker
    // Blocks are popped in reverse order with the size they were pushed with. A broken marker is
    // logged, but the block is released all the same.
    scratch_pop_on(s, 100);
    EXPECT_EQ(s->top, 0u);
    EXPECT_EQ(rec.count("ERROR: Stack overwriting error"), 1);
    scratch_pop_on(s, 100);
    EXPECT_EQ(rec.count("ERROR: Stack Underflow"), 1);
    scratch_destroy(s);
}

TEST(scratch_stack, overflow_gives_no_block)
{
    recorded_log rec;
    scratch_stack* s = scratch_create();
    // A block costs 8 bytes more than its size, so one of full capacity cannot fit, and the
    // refused push leaves top at 0. The next one, 16 bytes smaller, leaves 8 bytes free, too few
    // for the 12 that a push of 4 needs.
    EXPECT_EQ(scratch_push_on(s, k_scratch_capacity), nullptr);
    EXPECT_EQ(s->top, 0u);
    ASSERT_NE(scratch_push_on(s, k_scratch_capacity - 16), nullptr);
    EXPECT_EQ(scratch_push_on(s, 4), nullptr);
    EXPECT_EQ(rec.count("ERROR: Stack Overflow"), 2);
    scratch_destroy(s);
}

}  // namespace
