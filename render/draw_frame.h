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

// The CPU side of draw_scene, which needs no device: texture coordinates by the
// warp, colours by the colour mode, then every vertex's alpha from the opacity.
// A scene whose mesh does not match its grid is left alone.
void write_scene_vertices(scene_state* scene, float opacity);
void write_texture_coords(scene_state* scene);
void write_vertex_colours(scene_state* scene);
// The satin mode: diffuse grey and the gathered light as specular. False when the
// scratch stack had no room for its buffer, so the light was skipped this frame.
bool write_satin(scene_state* scene);
void write_opacity(scene_state* scene, float opacity);
