// Drawing the warped picture: texture coordinates by the style's warp,
// vertex colours by its colour mode, both scenes blended by the fade.
#pragma once

#include <cstdint>

struct scene_state;
class cls_corvane;

// The whole frame; main thread, inside the device scene.
void draw_frame(cls_corvane* app);
// One scene, when ready and its opacity is above 0.1.
void draw_scene(scene_state* scene, cls_corvane* app, float opacity);
// A fully saturated hue (degrees) at `value` into three bytes.
void hue_colour(uint8_t* rgb, float hue, float value);
