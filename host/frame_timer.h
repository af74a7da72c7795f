// The frame timer: clamped frame time, total time, frames per second and the
// fixed-rate tick flags.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int k_tick_rates = 15;

// Tick flag indices, in field order.
enum tick_rate {
    tick_60, tick_40, tick_25, tick_20, tick_15, tick_10, tick_9, tick_8,
    tick_7, tick_6, tick_5, tick_4, tick_3, tick_2, tick_1,
};

extern const float k_tick_periods[k_tick_rates];

struct frame_timer {
    float dt;
    // 64 bits: a 32-bit total stops advancing after a day and a half at 200 frames
    // per second, and runs fast long before.
    double total_time;
    float second_accumulator;
    int32_t frames_this_second;
    int32_t fps;
    int32_t bad_frames;
    uint32_t previous_time;
    uint32_t current_time;
    int32_t ticks[k_tick_rates];
    float tick_accumulators[k_tick_rates];
};

// An hour, a whole number of the periods with which the sprite paths (1.8, 4, 7.2
// and 9 s), the colour circles (36 s) and the caption (60 s) repeat. What takes
// the total time as a 32-bit real takes it modulo this, so it keeps a quarter of a
// millisecond's precision however long the saver runs: in the first hour it is
// the total time itself; the paths that swing with the time's sine jump once an
// hour.
constexpr double k_phase_period = 3600.0;
inline float phase_time(double total_time) { return static_cast<float>(std::fmod(total_time, k_phase_period)); }

// One frame: reads the millisecond clock and advances everything.
void frame_timer_update(frame_timer* timer);
