// The graphics device layer: the one device of the process, its texture table with
// small-integer handles, the stage programs, and the few cached states the drawing
// changes every frame.
#pragma once

#include "platform/gpu.h"

#include <cstdint>

struct decoded_image;

// The device-failure exceptions: thrown as text.
extern const char* const k_no_d3d;     // "no d3d"
extern const char* const k_d3d_error;  // "d3d error"

struct gfx_device {
    uint32_t fvf;
    gpu_caps caps;
    uint32_t clear_colour;  // 0x00RRGGBB
    float clear_depth;
    gpu_viewport viewport;
    gpu_rect scissor_rect;
    int32_t src_blend;   // 0 none set yet, 2 ONE, 5 SRCALPHA
    int32_t dest_blend;  // 0 none set yet, 1 ZERO, 6 INVSRCALPHA
    int32_t alpha_func;  // 0 none set yet, 8 ALWAYS
    float alpha_ref;
    gpu_d3d* d3d;
    gpu_device* device;
    gpu_font* font;
};

// Null while no device exists.
extern gfx_device* g_gfx;

constexpr int k_texture_slots = 1000;  // handle 0 means no texture
constexpr int k_stage_slots = 32;

// Sampling flags of a texture entry.
enum texture_flags : uint32_t {
    clamp_u = 1,
    clamp_v = 2,
    linear_filter = 4,
    mip_linear = 8,
};

struct texture_entry {
    uint32_t flags;
    gpu_texture* texture;
};

struct texture_table {
    texture_entry* slots[k_texture_slots];
    texture_entry* stage_textures[k_stage_slots];  // what each stage was given last
};

// Null until the first create_device, and after release_all_textures.
extern texture_table* g_texture_table;

// Throws k_d3d_error when the device refused a call.
void gfx_check(gpu_result result);

// Device life (main thread).
void create_device();
void release_device();
// Resets the device for a new back-buffer size. A font made before is made
// again after the reset, so the caption outlives a resize.
void resize_device(int32_t width, int32_t height);
// The one text font: 20 pixels, bold, "arial"; replaces the one there is.
void create_caption_font();
void choose_multisample(gpu_present_params* params);

// Textures: also on the picture loader thread.
int create_texture(const decoded_image* picture);
void release_texture(int handle);
void release_all_textures();

void set_texture(uint32_t stage, uint32_t handle);
void set_stage_program(const char* text);

// 0, or gpu_err_invalid_call when the scene cannot begin (or there is no device).
int32_t begin_scene();
// The frame loop ends and presents the scene itself; these are its calls.
void end_scene();
void present();
// The stage count of the device's capabilities; 0 without a device.
uint32_t gfx_stage_count();

void set_alpha_blend();
void set_alpha_test_off();
void set_clear_colour(float red, float green, float blue);
void clear_target();
void set_viewport(int32_t width, int32_t height);
void set_scissor(int32_t width, int32_t height);
void apply_viewport();
void set_projection(float right, float bottom, float top);
void set_fvf_bit(int index, bool on);
void draw_text(int32_t x, int32_t y, const char* text, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
               int32_t width, int32_t height);

// A frame's drawing and a texture release never overlap: begin_scene enters this
// until end_scene, release_texture enters it too. A thread inside may enter again.
void gfx_frame_enter();
void gfx_frame_leave();
