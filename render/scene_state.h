// Everything needed to show one picture: the picture, its texture, the fluid
// under it, the mesh drawn over the screen, the style chosen for it and the
// state of its disturbance sprites. The application owns two.
#pragma once

#include "config/fluid_style.h"

#include <atomic>
#include <cstdint>

struct fluid_grid;
struct decoded_image;
class cls_corvane;

constexpr int k_max_sprite_points = 10;
constexpr int k_scene_path_size = 1024;

// Scene status word.
constexpr int32_t k_status_normal = 0;
constexpr int32_t k_status_cancel = 1;
constexpr int32_t k_status_cancelled = 2;

// One vertex per grid cell. The device reads the first 28 bytes
// (XYZ | DIFFUSE | SPECULAR | TEX1, stride 36); the rest coordinates are ours.
struct mesh_vertex {
    float x, y, z;
    uint32_t diffuse;   // bytes in memory: blue, green, red, alpha
    uint32_t specular;
    float tu, tv;
    float rest_tu, rest_tv;
};
static_assert(sizeof(mesh_vertex) == 36, "the device reads a 36-byte stride");

struct scene_state {
    std::atomic<int32_t> status;   // k_status_*; written by both threads
    float fade;                    // share of the next scene in the drawn frame
    std::atomic<bool> ready;       // published last with release, read with acquire
    fluid_grid* grid;
    decoded_image* picture;
    int32_t texture;
    char path[k_scene_path_size];
    mesh_vertex* vertices;
    uint32_t vertex_count;
    uint16_t* indices;
    uint32_t index_count;
    float* rest_u;
    float* rest_v;
    fluid_style style;
    float time_left;
    float sprite_velocity[k_max_sprite_points][2];
    float sprite_position[k_max_sprite_points][2];
    float sprite_previous[k_max_sprite_points][2];
    float sprite_strength[k_max_sprite_points];
    int32_t sprite_count;
    int32_t sprite_choice;         // sprite_kind, or -1 while none is chosen
    int32_t placed_width;          // the back buffer the mesh was laid out for
    int32_t placed_height;
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a released scene is all zero bytes");

inline bool scene_is_ready(const scene_state* scene) {
    return scene->ready.load(std::memory_order_acquire);
}
inline void scene_set_ready(scene_state* scene, bool ready) {
    scene->ready.store(ready, std::memory_order_release);
}

// What a build reads of the frame loop's state, taken on the main thread as
// the build starts, so that a loader thread never reads what the frame loop is
// writing.
struct build_inputs {
    double now;                         // the run's clock, seconds
    int32_t screen_width, screen_height;  // the back buffer
};
build_inputs build_inputs_now();

// Builds `scene` for the next picture (loader thread, or main thread when no
// thread could be made). Sets ready last, or leaves status 2 when cancelled.
void update_image(cls_corvane* app, scene_state* scene, const build_inputs& inputs);
// The same with the inputs as they are now (main thread).
void update_image(cls_corvane* app, scene_state* scene);
// Releases everything the scene owns and zeroes the record.
void delete_state(scene_state* scene);

// Lays a built scene's mesh out again for a back buffer of another size (the
// window was resized), as a build for that size would have: the vertices move,
// the texture coordinates and colours stay. Nothing when it is laid out so.
void place_scene(scene_state* scene, int32_t screen_width, int32_t screen_height);
