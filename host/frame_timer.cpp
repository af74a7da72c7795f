/*
 * Advances the frame clock: it reads the time, replaces implausible steps and feeds the resulting
 * dt to the total time, the fps counter and the tick accumulators. Call it once per frame, because
 * it also counts frames and rewrites the tick flags.
 */
#include "host/frame_timer.h"

#include "platform/os.h"

const float k_tick_periods[k_tick_rates] = {
    1.0f / 60, 1.0f / 40, 0.04f, 0.05f, 1.0f / 15, 0.1f, 1.0f / 9, 0.125f,
    1.0f / 7, 1.0f / 6, 0.2f, 0.25f, 1.0f / 3, 0.5f, 1.0f,
};

void frame_timer_update(frame_timer* t)
{
    t->previous_time = t->current_time;
    t->current_time = os_milliseconds();
    const float measured = static_cast<float>(t->current_time - t->previous_time) * 0.001f;

    // A stall, a paused run, a timer wrap or two frames on one reading must never
    // give a huge or zero step.
    if (measured >= 1.0f || measured <= 0.0f) {
        t->bad_frames += 1;
        // The first nine bad frames in a row advance by 1 ms, the tenth and later ones by 100 ms.
        t->dt = t->bad_frames >= 10 ? 0.1f : 0.001f;
    } else {
        t->bad_frames = 0;
        t->dt = measured;
    }
    t->total_time += t->dt;

    t->second_accumulator += t->dt;
    if (t->second_accumulator >= 1.0f) {
        t->fps = t->frames_this_second;
        t->frames_this_second = 0;
        t->second_accumulator -= 1.0f;
    }
    t->frames_this_second += 1;

    for (int i = 0; i < k_tick_rates; ++i) t->tick_accumulators[i] += t->dt;
    for (int i = 0; i < k_tick_rates; ++i) {
        t->ticks[i] = 0;
        // Several elapsed periods still give one flag: from an empty accumulator, a dt of 0.04
        // passes the 1/60 period twice and leaves about 0.0067.
        while (t->tick_accumulators[i] >= k_tick_periods[i]) {
            t->tick_accumulators[i] -= k_tick_periods[i];
            t->ticks[i] = 1;
            if (t->tick_accumulators[i] < 0.0f) t->tick_accumulators[i] = 0.0f;
        }
    }
}
