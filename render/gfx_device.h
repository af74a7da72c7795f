// The graphics device layer over the one Direct3D-9-shaped device.
#pragma once

#include <cstdint>

// Begins the frame's scene; false when there is no device or it refuses.
bool begin_scene();
void end_scene();
// Shows the back buffer; the result is not examined.
void present();
// Binds texture `handle` (0: none) to `stage`.
void set_texture(int handle, int stage);
// Texture stages the device offers (0 without a device).
int gfx_stage_count();
// Makes the device for the main window; throws "no d3d" or "d3d error".
void create_device();
// Releases the device and everything made on it; safe to call again.
void release_device();
// Resizes the back buffer; without a device it only records the size.
void resize_device(int32_t width, int32_t height);
