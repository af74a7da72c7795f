// The disturbance stage: sprites moving along twelve kinds of paths, and the
// mouse in the interactive window, inject dye and velocity each frame.
#pragma once

struct scene_state;
class cls_corvane;

// Gate and choice of the kind for this picture.
void choose_sprite_kind(cls_corvane* app, scene_state* scene);
void move_sprites(scene_state* scene);
// Gathers sprite and mouse points and splats them into the frame's injection
// arrays (rows x cols reals each, zero on entry).
void splat_points(scene_state* scene, float* dye_in, float* u_in, float* v_in);
