// Inside the graphics seam on Windows: the records behind the handles, each
// holding the real Direct3D 9 or D3DX interface, and what the gpu_*_win32.cpp
// files share. Only those include this.
#pragma once

#include "platform/gpu.h"
#include "platform/win32_links.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <atomic>
#include <mutex>

// Sampler stages a texture may be bound to (D3D9's pixel samplers).
constexpr uint32_t k_gpu_samplers = 16;

struct gpu_d3d {
    IDirect3D9* d3d;
};

struct gpu_texture {
    gpu_device* device;  // null once the device is gone
    IDirect3DTexture9* texture;
    std::atomic<int32_t> references;
    // Guarded by the device's texture lock: whether the video-memory copy is
    // behind the system-memory one, and the lock the caller holds.
    bool behind;
    bool locked;
    bool lock_writes;
    gpu_texture* prev;
    gpu_texture* next;
};

struct gpu_device {
    gpu_d3d* d3d;
    IDirect3DDevice9* device;
    DWORD thread;
    gpu_present_params params;  // as the device took them, with the caller's window
    HWND own_window;            // the hidden window of a device made without one
    gpu_caps caps;
    bool in_scene;
    // What each sampler holds, with a reference of ours, as the device holds its own.
    gpu_texture* bound[k_gpu_samplers];

    std::mutex texture_lock;
    gpu_texture* live_textures;
};

struct gpu_font {
    ID3DXFont* font;
};

// gpu_texture_win32.cpp
// Sends every texture whose video copy is behind to the device (at BeginScene).
void gpu_textures_preload(gpu_device* device);
// The same for the textures bound to the samplers (before a draw).
void gpu_textures_preload_bound(gpu_device* device);
void gpu_textures_forget_device(gpu_device* device);
void gpu_texture_add_reference(gpu_texture* texture);
