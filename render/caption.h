// The caption over the picture and the loading screen before the first one.
#pragma once

#include <cstddef>

struct scene_state;
class cls_corvane;

constexpr std::size_t k_caption_size = 2048;

void draw_loading_screen(cls_corvane* app);
// Expands the caption tokens for `scene` into `out` (cut at 2047 characters).
void expand_caption(cls_corvane* app, const scene_state* scene, char* out, std::size_t out_size);
void draw_caption(cls_corvane* app);
