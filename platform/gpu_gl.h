// Inside the graphics seam: the records behind the Direct3D-shaped handles and the
// helpers the gpu_*.cpp files share. OpenGL 3.3 core, through EGL (offscreen) or
// SDL (windows).
#pragma once

#include "platform/gpu.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <atomic>
#include <mutex>
#include <thread>

struct SDL_Window;

// Fixed-function texture stages the device offers (the stage count).
constexpr uint32_t k_gpu_stages = 8;

struct gpu_d3d {
    uint32_t sdk_version;
};

struct gpu_texture {
    gpu_device* device;          // null once the device is gone
    uint32_t width, height;
    uint8_t* bits;               // the system-memory copy, A8R8G8B8, pitch width * 4; null while only GL holds it
    std::atomic<int32_t> references;
    // Bumped at every writing unlock; the device copy is current when it has
    // caught up. Both are guarded by the device's texture lock.
    uint32_t version;
    uint32_t uploaded_version;
    bool locked;
    bool lock_writes;
    GLuint name;                 // made and used on the device's thread only
    gpu_texture* prev;
    gpu_texture* next;
};

// Where drawing goes: a multisampled or plain framebuffer of our own, resolved into
// a plain one for reading back and for showing in the window.
struct gpu_target {
    uint32_t width, height, samples;
    GLuint framebuffer, colour, depth;
    GLuint resolve_framebuffer, resolve_colour;  // 0 without multisampling
};

constexpr int k_gpu_programs = 16;

// What a program is made for: the texture stages' operations up to the first
// disabled stage, which of them have a texture, and the per-pixel switches.
struct gpu_program_key {
    uint8_t stages;
    uint8_t ops[k_gpu_stages][6];  // colour op, arg1, arg2, alpha op, arg1, arg2
    uint8_t textured;              // bit per stage
    uint8_t specular;
    uint8_t alpha_func;            // 0: no alpha test
};

struct gpu_program {
    gpu_program_key key;
    GLuint program;  // 0: free
    uint32_t last_used;
    GLint u_transform, u_viewport_size, u_pretransformed, u_lighting;
    GLint u_texture_factor, u_constant, u_alpha_ref;
};

// The programs made so far, and what every draw streams through.
struct gpu_pipeline {
    gpu_program programs[k_gpu_programs];
    uint32_t draws;
    GLuint vertex_array, vertex_buffer, index_buffer;
    std::size_t vertex_capacity, index_capacity;
    GLuint samplers[k_gpu_stages];
};

struct gpu_device {
    gpu_d3d* d3d;
    std::thread::id thread;
    gpu_present_params params;
    uint32_t behaviour_flags;
    gpu_caps caps;

    // The context: EGL without a window, SDL with one.
    void* egl_context;
    SDL_Window* window;
    void* sdl_context;

    gpu_target target;
    gpu_pipeline pipeline;
    bool in_scene;

    // The states as the caller set them; sent to GL when something is drawn.
    uint32_t render_states[gpu_render_state_count];
    uint32_t sampler_states[k_gpu_stages][gpu_sampler_state_count];
    uint32_t stage_states[k_gpu_stages][gpu_stage_state_count];
    gpu_texture* textures[k_gpu_stages];
    gpu_matrix world, view, projection;
    gpu_viewport viewport;
    gpu_rect scissor;
    uint32_t fvf;

    // Every live texture, and the dead ones whose GL names wait for this thread.
    std::mutex texture_lock;
    gpu_texture* live_textures;
    gpu_texture* dead_textures;
};

// GL keeps an error until it is asked; a call that checks its own starts clean.
inline void gpu_forget_gl_errors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// gpu_gl.cpp
bool gpu_on_device_thread(const gpu_device* device);
bool gpu_make_current(gpu_device* device);
// depth_format: gpu_fmt_d16, gpu_fmt_d24s8, or gpu_fmt_unknown for none.
gpu_result gpu_target_create(gpu_target* target, uint32_t width, uint32_t height, uint32_t samples,
                             uint32_t depth_format);
void gpu_target_destroy(gpu_target* target);
// Makes the plain framebuffer hold the picture (resolving the samples); returns it.
GLuint gpu_target_resolve(gpu_target* target);

// gpu_state.cpp
void gpu_default_states(gpu_device* device);

// gpu_program.cpp
bool gpu_pipeline_create(gpu_pipeline* pipeline);
void gpu_pipeline_destroy(gpu_pipeline* pipeline);
// Makes the program for the device's states current, with its uniforms, textures
// and samplers; false when it cannot be made.
bool gpu_use_program(gpu_device* device);
// A D3DCOLOR (0xAARRGGBB) as red, green, blue, alpha from 0 to 1.
void gpu_colour_to_floats(uint32_t colour, float* out);

// gpu_draw.cpp
// Sends the tracked viewport, scissor, depth, blend and mask states to GL.
void gpu_apply_raster_states(gpu_device* device);

// gpu_texture.cpp
// Uploads every texture whose device copy is behind, deletes the GL names of
// dead ones. Device thread only.
void gpu_textures_sync(gpu_device* device);
// Brings one texture's device copy up to date; its GL name (0 when none).
GLuint gpu_texture_sync_one(gpu_texture* texture);
void gpu_textures_forget_device(gpu_device* device);
void gpu_texture_add_reference(gpu_texture* texture);
