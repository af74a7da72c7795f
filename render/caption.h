// The caption over the picture and the loading screen before the first one.
#pragma once

#include <cstddef>
#include <cstdint>

struct scene_state;
class cls_corvane;

constexpr std::size_t k_caption_size = 2048;

void draw_loading_screen(cls_corvane* app);
// Expands the tokens of `caption` for `scene` into `out`, cut to out_size - 1
// characters (2047 with k_caption_size).
void expand_caption(const char* caption, const scene_state* scene, char* out, std::size_t out_size);
void draw_caption(cls_corvane* app);

// The caption's alpha byte and the top of its line at total time T: it fades in
// and out every 30 seconds and changes between top and bottom while invisible.
struct caption_fade {
    uint8_t alpha;
    int32_t y;
};
caption_fade caption_fade_at(float total_time, int32_t back_buffer_height);
// "Loading initial image." with a dot more every half second, up to four.
void loading_text(float total_time, char* out, std::size_t out_size);
// The "time" token: month name, day, year, hour modulo 12, minute.
void format_caption_time(char* out, std::size_t out_size, int year, int month, int day, int hour, int minute);
