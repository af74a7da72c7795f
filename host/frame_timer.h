// The frame timer: clamped frame time, total time, frames per second and the
// fixed-rate tick flags.
#pragma once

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
    float total_time;
    float second_accumulator;
    int32_t frames_this_second;
    int32_t fps;
    int32_t bad_frames;
    uint32_t previous_time;
    uint32_t current_time;
    int32_t ticks[k_tick_rates];
    float tick_accumulators[k_tick_rates];
};

// One frame: reads the millisecond clock and advances everything.
void frame_timer_update(frame_timer* timer);
